// TMS9900 machine code, written as the instructions it is: a small assembler of the
// instructions the suite's own TI code uses, with the encodings of the data manual.
//
// An operand is a general address (the T field, two bits, and the register, four):
//   T=00  Rn       the workspace register           T=01  *Rn    the word Rn points to
//   T=10  @a       symbolic (register 0), or        T=11  *Rn+   that word, then Rn += 2
//         @a(Rn)  indexed: a word a follows                    (+= 1 for a byte instruction)
// The formats of the instructions, bit 0 the most significant:
//   I    two general operands  op(4, with the byte bit) Td(2) D(4) Ts(2) S(4)   MOV C000
//   II   jumps                 op(8) displacement(8), in words from the next    JMP 1000
//   III  a register and one    op(6) D(4) Ts(2) S(4)                            XOR 2800
//   V    shifts                op(8) count(4) register(4)                       SRL 0900
//   VI   one general operand   op(10) Ts(2) S(4)                                CLR 04C0
//   VII  no operand            op(16)                                           RTWP 0380
//   VIII immediates            op(12) register(4), then the word                LI 0200
// Words are high byte first, as the TI stores them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/expected.hpp"

namespace ticart::tms9900 {

using formats::expected;

// A place in the code, known once the code is placed (for jumps and addresses ahead). Only
// an assembler makes one (new_label), so that every label placed or named is one it knows.
class label {
private:
    friend class assembler;
    explicit label(std::size_t id) : id(id) {}
    std::size_t id;
};

// An address: a number, or a label's address plus an offset.
struct address {
    std::uint16_t value = 0;
    std::optional<label> at;
    address(std::uint16_t v) : value(v) {}
    address(label l, std::uint16_t offset = 0) : value(offset), at(l) {}
};

struct operand {
    unsigned mode = 0;     // T
    unsigned reg = 0;      // the register
    std::optional<address> word; // the word that follows, for @a and @a(Rn)
};
inline operand R(unsigned n) { return {0, n, std::nullopt}; }
inline operand ind(unsigned n) { return {1, n, std::nullopt}; }        // *Rn
inline operand ind_inc(unsigned n) { return {3, n, std::nullopt}; }    // *Rn+
inline operand at(address a) { return {2, 0, a}; }                    // @a
inline operand at(address a, unsigned n) { return {2, n, a}; }        // @a(Rn), n of 1-15

// The instructions, each as its word (and the words that follow), appended at the next
// address from `origin` on.
class assembler {
public:
    explicit assembler(std::uint16_t origin) : origin_(origin) {}

    label new_label();
    void place(label l);                 // here
    std::uint16_t here() const { return static_cast<std::uint16_t>(origin_ + 2 * words_.size()); }

    // Format I.
    void a(operand s, operand d) { two(0xA000, s, d); }
    void ab(operand s, operand d) { two(0xB000, s, d); }
    void c(operand s, operand d) { two(0x8000, s, d); }
    void cb(operand s, operand d) { two(0x9000, s, d); }
    void s(operand s, operand d) { two(0x6000, s, d); }
    void sb(operand s, operand d) { two(0x7000, s, d); }
    void soc(operand s, operand d) { two(0xE000, s, d); }
    void socb(operand s, operand d) { two(0xF000, s, d); }
    void szc(operand s, operand d) { two(0x4000, s, d); }
    void szcb(operand s, operand d) { two(0x5000, s, d); }
    void mov(operand s, operand d) { two(0xC000, s, d); }
    void movb(operand s, operand d) { two(0xD000, s, d); }
    // Format II: jumps to a label within -128..127 words of the next instruction.
    void jmp(label l) { jump(0x1000, l); }
    void jlt(label l) { jump(0x1100, l); }
    void jle(label l) { jump(0x1200, l); }
    void jeq(label l) { jump(0x1300, l); }
    void jhe(label l) { jump(0x1400, l); }
    void jgt(label l) { jump(0x1500, l); }
    void jne(label l) { jump(0x1600, l); }
    void jnc(label l) { jump(0x1700, l); }
    void joc(label l) { jump(0x1800, l); }
    void jl(label l) { jump(0x1A00, l); }
    void jh(label l) { jump(0x1B00, l); }
    // Format V: a count of 1-15, or 0 for the count in R0.
    void sra(unsigned w, unsigned count) { shift(0x0800, w, count); }
    void srl(unsigned w, unsigned count) { shift(0x0900, w, count); }
    void sla(unsigned w, unsigned count) { shift(0x0A00, w, count); }
    void src(unsigned w, unsigned count) { shift(0x0B00, w, count); }
    // Format VI.
    void b(operand s) { one(0x0440, s); }
    void bl(operand s) { one(0x0680, s); }
    void clr(operand s) { one(0x04C0, s); }
    void seto(operand s) { one(0x0700, s); }
    void inv(operand s) { one(0x0540, s); }
    void neg(operand s) { one(0x0500, s); }
    void inc(operand s) { one(0x0580, s); }
    void inct(operand s) { one(0x05C0, s); }
    void dec(operand s) { one(0x0600, s); }
    void dect(operand s) { one(0x0640, s); }
    void swpb(operand s) { one(0x06C0, s); }
    // Format VII.
    void rtwp() { words_.push_back(0x0380); }
    // Format VIII.
    void li(unsigned w, address v) { immediate(0x0200, w, v); }
    void ai(unsigned w, address v) { immediate(0x0220, w, v); }
    void andi(unsigned w, address v) { immediate(0x0240, w, v); }
    void ori(unsigned w, address v) { immediate(0x0260, w, v); }
    void ci(unsigned w, address v) { immediate(0x0280, w, v); }
    void lwpi(address v) { immediate(0x02E0, 0, v); }
    void limi(std::uint16_t v) { immediate(0x0300, 0, v); }

    // Data: a word, and bytes (an odd count padded with >00).
    void word(address v);
    void bytes(const std::vector<std::uint8_t>& data);

    // The code's bytes, high byte first, with every label's address in place; refused
    // (naming the jump) for a label never placed or a jump out of reach.
    expected<std::vector<std::uint8_t>> finish() const;
    // A placed label's address.
    std::uint16_t address_of(label l) const;

private:
    struct fixup {
        std::size_t index; // of the word to complete
        address target;
        bool jump;         // a displacement in the low byte, from the word after
    };
    void two(std::uint16_t op, const operand& s, const operand& d);
    void one(std::uint16_t op, const operand& s);
    void jump(std::uint16_t op, label l);
    void shift(std::uint16_t op, unsigned w, unsigned count);
    void immediate(std::uint16_t op, unsigned w, address v);
    void follow(const operand& o); // the word of @a or @a(Rn)
    void push(address v);

    std::uint16_t origin_;
    std::vector<std::uint16_t> words_;
    std::vector<fixup> fixups_;
    std::vector<std::optional<std::uint16_t>> labels_;
};

} // namespace ticart::tms9900
