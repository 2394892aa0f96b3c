// The TMS9900 encoder against words worked out by hand from the data manual's formats, and
// the model of the processor against the manual's status rules.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ticart/tms9900.hpp"
#include "tms9900_model.hpp"

namespace {

using namespace ticart::tms9900;
using bytes = std::vector<std::uint8_t>;

// The words of one instruction, assembled at >A000.
template <typename Emit>
std::vector<std::uint16_t> words_of(Emit emit)
{
    assembler s(0xA000);
    emit(s);
    const auto code = s.finish();
    EXPECT_TRUE(code) << code.message();
    std::vector<std::uint16_t> words;
    for (std::size_t i = 0; code && i + 1 < code->size(); i += 2) words.push_back(static_cast<std::uint16_t>((*code)[i] << 8 | (*code)[i + 1]));
    return words;
}

using words = std::vector<std::uint16_t>;

TEST(Tms9900, EncodesEachFormatAsTheDataManualLaysItOut)
{
    // Each word: the opcode's bits, then the fields at their places (Td at bit 4, D at 6,
    // Ts at 10, S at 12 of a format I word, counting bit 0 as the most significant).
    EXPECT_EQ(words_of([](assembler& s) { s.li(1, 0x1234); }), (words{0x0201, 0x1234}));           // 0200 | 1
    EXPECT_EQ(words_of([](assembler& s) { s.mov(ind_inc(1), R(2)); }), words{0xC0B1});             // C000 | 2<<6 | 3<<4 | 1
    EXPECT_EQ(words_of([](assembler& s) { s.mov(ind_inc(1), ind_inc(2)); }), words{0xCCB1});       // | 3<<10
    EXPECT_EQ(words_of([](assembler& s) { s.movb(ind_inc(1), at(0x8C00)); }), (words{0xD831, 0x8C00}));
    EXPECT_EQ(words_of([](assembler& s) { s.movb(R(0), at(0x8C00)); }), (words{0xD800, 0x8C00}));
    // The source's word comes before the destination's.
    EXPECT_EQ(words_of([](assembler& s) { s.movb(at(0x9800), at(0x8C00)); }), (words{0xD820, 0x9800, 0x8C00}));
    EXPECT_EQ(words_of([](assembler& s) { s.mov(R(5), at(2, 2)); }), (words{0xC885, 0x0002}));      // Td 2, D 2
    EXPECT_EQ(words_of([](assembler& s) { s.c(ind(2), R(5)); }), words{0x8152});                   // 8000 | 5<<6 | 1<<4 | 2
    EXPECT_EQ(words_of([](assembler& s) { s.clr(at(0x6000, 9)); }), (words{0x04E9, 0x6000}));      // 04C0 | 2<<4 | 9
    EXPECT_EQ(words_of([](assembler& s) { s.clr(ind_inc(1)); }), words{0x04F1});
    EXPECT_EQ(words_of([](assembler& s) { s.b(ind(11)); }), words{0x045B});                        // B *R11
    EXPECT_EQ(words_of([](assembler& s) { s.bl(at(0xA100)); }), (words{0x06A0, 0xA100}));
    EXPECT_EQ(words_of([](assembler& s) { s.inc(R(1)); }), words{0x0581});
    EXPECT_EQ(words_of([](assembler& s) { s.inct(R(9)); }), words{0x05C9});
    EXPECT_EQ(words_of([](assembler& s) { s.dec(R(3)); }), words{0x0603});
    EXPECT_EQ(words_of([](assembler& s) { s.swpb(R(0)); }), words{0x06C0});
    EXPECT_EQ(words_of([](assembler& s) { s.srl(3, 1); }), words{0x0913});                         // 0900 | 1<<4 | 3
    EXPECT_EQ(words_of([](assembler& s) { s.ci(3, 1); }), (words{0x0283, 0x0001}));
    EXPECT_EQ(words_of([](assembler& s) { s.lwpi(0x83E0); }), (words{0x02E0, 0x83E0}));
    EXPECT_EQ(words_of([](assembler& s) { s.limi(0); }), (words{0x0300, 0x0000}));
    EXPECT_EQ(words_of([](assembler& s) { s.rtwp(); }), words{0x0380});
    // Jumps count words from the instruction after the jump: to itself is -1 (>FF).
    EXPECT_EQ(words_of([](assembler& s) {
                  const label here = s.new_label();
                  s.place(here);
                  s.jmp(here);
              }),
              words{0x10FF});
    EXPECT_EQ(words_of([](assembler& s) {
                  const label ahead = s.new_label();
                  s.jeq(ahead);
                  s.inc(R(1));
                  s.inc(R(2));
                  s.place(ahead);
              }),
              (words{0x1302, 0x0581, 0x0582}));
    // An address ahead, as a label plus an offset.
    EXPECT_EQ(words_of([](assembler& s) {
                  const label data = s.new_label();
                  s.li(1, address(data, 2));
                  s.place(data);
              }),
              (words{0x0201, 0xA006}));
}

TEST(Tms9900, RefusesAJumpOutOfReachAndALabelNeverPlaced)
{
    assembler far(0xA000);
    const label end = far.new_label();
    far.jmp(end);
    for (int i = 0; i < 200; ++i) far.inc(R(1));
    far.place(end);
    EXPECT_EQ(far.finish().message(), "the jump at >A000 cannot reach >A192");
    assembler lost(0xA000);
    lost.b(at(lost.new_label()));
    EXPECT_EQ(lost.finish().message(), "the word at >A002 names a label that is never placed");
}

// The model runs code placed in the 32K card: each row an instruction on R0 and R1 and
// the status bits it leaves, as the data manual gives them.
TEST(Tms9900Model, SetsTheStatusBitsAsTheDataManualSays)
{
    using namespace ti99_model;
    const struct {
        const char* what;
        std::uint16_t r0, r1;
        std::vector<std::uint16_t> code;
        std::uint16_t result; // R1 after
        std::uint16_t status; // L> A> EQ C OV OP after
    } cases[] = {
        {"MOV of zero", 0x0000, 0x1234, {0xC040}, 0x0000, st_eq},
        {"MOV of a negative word", 0x8000, 0, {0xC040}, 0x8000, st_lgt},
        {"A with a carry", 0xFFFF, 0x0001, {0xA040}, 0x0000, st_eq | st_c},
        {"A with an overflow", 0x7FFF, 0x0001, {0xA040}, 0x8000, st_lgt | st_ov},
        {"S without a borrow", 0x0001, 0x0003, {0x6040}, 0x0002, st_lgt | st_agt | st_c},
        {"S with a borrow", 0x0003, 0x0001, {0x6040}, 0xFFFE, st_lgt},
        {"C of equal words", 0x1234, 0x1234, {0x8040}, 0x1234, st_eq},
        {"C of a larger source", 0xFFFF, 0x0001, {0x8040}, 0x0001, st_lgt},   // logically greater, arithmetically less
        {"MOVB of an odd parity byte", 0x0700, 0x0000, {0xD040}, 0x0700, st_lgt | st_agt | st_op},
        {"DEC to zero", 0x0000, 0x0001, {0x0601}, 0x0000, st_eq | st_c},
        {"INC past >FFFF", 0x0000, 0xFFFF, {0x0581}, 0x0000, st_eq | st_c},
        {"SRL by 1 with a carry", 0x0000, 0x0003, {0x0911}, 0x0001, st_lgt | st_agt | st_c},
        {"CI of a smaller register", 0x0000, 0x0001, {0x0281, 0x0002}, 0x0001, 0},
        {"SWPB", 0x0000, 0x12AB, {0x06C1}, 0xAB12, 0},
    };
    for (const auto& c : cases) {
        console m(board::standard, bytes(0x2000), 0, expansion::present);
        m.wp = 0x8300;
        m.write_word(0x8300, c.r0);
        m.write_word(0x8302, c.r1);
        std::uint16_t at = 0xA000;
        for (std::uint16_t w : c.code) m.write_word(at, w), at = static_cast<std::uint16_t>(at + 2);
        m.pc = 0xA000;
        m.st = 0;
        m.step();
        EXPECT_TRUE(m.faults.empty()) << c.what;
        EXPECT_EQ(m.read_word(0x8302), c.result) << c.what;
        EXPECT_EQ(m.st & 0xFC00, c.status) << c.what;
    }
}

} // namespace
