// ticart's copy loader run on the model of the console: started from the menu as a
// cartridge, on a 378 and a 379 board and from every bank a board may start in, it must
// leave what Editor/Assembler option 5 leaves: the files copied, the scratch pad, the
// program's registers and status, the VDP's registers and tables, and the PC at the start.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/program.hpp"
#include "formats/tifiles.hpp"
#include "ticart/cartridge.hpp"
#include "option5_state.hpp"

namespace {

using namespace ti99_model;
using namespace option5_state;

// A PROGRAM file as memsnap writes one (a TIFILES header, then the 6-byte header and the
// bytes in whole sectors), or headerless as assemblers write one.
bytes program_file(const file& f)
{
    const auto header = formats::make_program_header(f.flag, static_cast<std::uint16_t>(f.image.size()), f.address);
    bytes body(header.begin(), header.end());
    body.insert(body.end(), f.image.begin(), f.image.end());
    if (!f.tifiles) return body;
    const auto info = formats::tifiles_program_info(body.size());
    const auto tifiles = formats::make_tifiles_header(info);
    bytes out(tifiles.begin(), tifiles.end());
    out.insert(out.end(), body.begin(), body.end());
    out.resize(formats::tifiles_header_size + std::size_t{info.sectors} * formats::sector_size, 0);
    return out;
}

bytes image_of(std::size_t n, std::uint8_t seed)
{
    bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 11 + (i >> 7));
    return b;
}

// The cartridge's file as ticart writes it for `cart` (NAME8.bin or NAME9.bin).
bytes cartridge_of(const std::vector<file>& chain, const std::string& cart)
{
    auto name = ticart::parse_cart_name(cart);
    EXPECT_TRUE(name);
    ticart::cartridge c(*name, false, false);
    EXPECT_TRUE(c.add_input(chain.front().name, program_file(chain.front())));
    for (std::size_t i = 1; i < chain.size(); ++i) {
        EXPECT_EQ(c.next_chain_file(), chain[i].name);
        EXPECT_TRUE(c.add_chain_file(chain[i].name, program_file(chain[i])));
    }
    EXPECT_FALSE(c.next_chain_file());
    const auto plan = c.plan();
    EXPECT_TRUE(plan) << plan.message();
    bytes out;
    if (plan)
        for (const auto piece : plan->files.front().pieces) out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

std::vector<option5_state::loaded> loaded_of(const std::vector<file>& chain)
{
    std::vector<option5_state::loaded> out;
    for (const file& f : chain) out.push_back({f.address, f.image});
    return out;
}

struct program {
    const char* what;
    std::vector<file> chain;
};

std::vector<program> programs()
{
    std::vector<file> full;
    for (const std::uint16_t at : {0xA000, 0x2000, 0xBFFA, 0xDFF4})
        full.push_back({"FULL" + std::to_string(full.size() + 1), 0xFFFF, at, image_of(0x1FFA, static_cast<std::uint8_t>(at >> 8))});
    full.back().flag = 0x0000;
    return {
        {"one file", {{"ONE1", 0x0000, 0xA000, image_of(0x0400, 1)}}},
        {"a chain >A000, >2000, >C000 with an odd length",
         {{"GAME1", 0xFFFF, 0xA000, image_of(0x0200, 2)}, {"GAME2", 0xFFFF, 0x2000, image_of(0x1FFA, 3)},
          {"GAME3", 0x0000, 0xC000, image_of(0x1235, 4)}}},
        {"a program that fills the 32K card", full},
        {"a headerless chain, an odd address among it",
         {{"HL1", 0xFFFF, 0xB000, image_of(0x0100, 5), false}, {"HL2", 0xFFFF, 0xA001, image_of(0x0101, 6), false},
          {"HL3", 0x0000, 0x3001, image_of(0x0003, 7), false}}},
    };
}

TEST(CopyLoader, GivesTheProgramWhatOption5GivesItOnEveryBoardFromEveryBank)
{
    for (const program& p : programs()) {
        const bytes rom378 = cartridge_of(p.chain, "GAME8.bin"), rom379 = cartridge_of(p.chain, "GAME9.bin");
        ASSERT_EQ(rom378.size(), rom379.size()) << p.what;
        const std::size_t banks = rom378.size() / 0x2000;
        for (const auto& [b, rom] : {std::pair{board::paged378, &rom378}, std::pair{board::paged379i, &rom379}}) {
            for (std::size_t first = 0; first < banks; ++first) {
                const std::string what = std::string(p.what) + (b == board::paged378 ? ", 378" : ", 379") +
                                         " board starting in bank " + std::to_string(first);
                console m = menu(b, *rom, first, expansion::present);
                EXPECT_TRUE(m.run_to(p.chain.front().address, 3'000'000)) << what << ": PC >" << std::hex << m.pc;
                EXPECT_EQ(m.faults, std::vector<std::string>{}) << what;
                expect_option5_state(m, loaded_of(p.chain), what);
            }
        }
    }
}

// One bank is a standard board's cartridge: no write switches it.
TEST(CopyLoader, RunsOnAStandardBoard)
{
    const std::vector<file> chain = {{"ONE1", 0x0000, 0xA000, image_of(0x0400, 1)}};
    const bytes rom = cartridge_of(chain, "GAMEC.bin");
    ASSERT_EQ(rom.size(), 0x2000u);
    console m = menu(board::standard, rom, 0, expansion::present);
    EXPECT_TRUE(m.run_to(0xA000, 3'000'000));
    expect_option5_state(m, loaded_of(chain), "standard");
}

// Without the 32K card, whether the bus reads >0000 or holds what was written last, the
// screen says so and the console waits; nothing is copied.
TEST(CopyLoader, SaysThatTheProgramNeedsThe32KCard)
{
    const std::vector<file> chain = {{"ONE1", 0x0000, 0xA000, image_of(0x0400, 1)}};
    const bytes rom = cartridge_of(chain, "GAME8.bin");
    for (const expansion e : {expansion::absent_reads_zero, expansion::absent_holds_last_write}) {
        console m = menu(board::paged378, rom, 0, e);
        m.run_to(0xA000, 200'000);
        const std::uint16_t waiting = m.pc;
        m.step();
        EXPECT_EQ(m.pc, waiting) << "the console waits";
        EXPECT_TRUE(m.faults.empty());
        const std::string row11(m.vdp.ram.begin() + 11 * 32 + 5, m.vdp.ram.begin() + 11 * 32 + 27);
        const std::string row12(m.vdp.ram.begin() + 12 * 32 + 5, m.vdp.ram.begin() + 12 * 32 + 26);
        EXPECT_EQ(row11, "THIS PROGRAM NEEDS THE");
        EXPECT_EQ(row12, "32K MEMORY EXPANSION.");
    }
}

} // namespace
