// The state Editor/Assembler option 5 leaves, as the tests of the copy loader check it on
// the model of the console: the console as the menu leaves it when it starts a cartridge,
// and the checks of every byte option 5 sets.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tms9900_model.hpp"

namespace option5_state {

using namespace ti99_model;
using bytes = std::vector<std::uint8_t>;

// What the 32K card, the VDP's RAM and the console's GROM hold before the run: known
// patterns, so that every byte the loader writes, and every one it must not, shows.
inline std::uint8_t ram_pattern(std::size_t a)
{
    return static_cast<std::uint8_t>(a * 7 + (a >> 8) * 3 + 0x21);
}
inline std::uint8_t vram_pattern(std::size_t a)
{
    return static_cast<std::uint8_t>(a * 5 + (a >> 8) + 0x44);
}
inline std::uint8_t grom_pattern(std::size_t a)
{
    return static_cast<std::uint8_t>(a * 13 + (a >> 8) * 7 + 0x3D);
}

struct file {
    std::string name;
    std::uint16_t flag, address;
    bytes image;
    bool tifiles = true;
};

// A file of the chain: where it loads and the bytes it loads.
struct loaded {
    std::uint16_t address;
    bytes image;
};

// The console as the menu leaves it when it starts a cartridge's program.
inline console menu(board b, const bytes& rom, std::size_t first_bank, expansion e)
{
    console m(b, rom, first_bank, e);
    for (std::size_t a = 0; a < m.ram.size(); ++a) m.ram[a] = ram_pattern(a);
    for (std::size_t a = 0; a < m.vdp.ram.size(); ++a) m.vdp.ram[a] = vram_pattern(a);
    for (std::size_t a = 0; a < m.grom.size(); ++a) m.grom[a] = grom_pattern(a);
    m.vdp.registers = {0x00, 0xE0, 0x00, 0x0E, 0x01, 0x06, 0x00, 0xF7};
    const std::uint16_t registers[16] = {0x6018, 0x8380, 0x1860, 0x8302, 0x6018, 0x0270, 0x0664, 0x06BA,
                                         0x019E, 0x001E, 0x0800, 0x061C, 0x0000, 0x9800, 0x0108, 0x8C02};
    for (unsigned r = 0; r < 16; ++r) m.write_word(static_cast<std::uint16_t>(0x83E0 + 2 * r), registers[r]);
    for (const auto& [at, value] : {std::pair{0x8370, 0x37D7}, std::pair{0x8372, 0x9E7E}, std::pair{0x8374, 0x0001},
                                    std::pair{0x8376, 0x0000}, std::pair{0x8378, 0xFF00}, std::pair{0x837A, 0x009F},
                                    std::pair{0x837C, 0xD800}, std::pair{0x83C2, 0x0000}, std::pair{0x83C4, 0x0000},
                                    std::pair{0x83C6, 0x0000}, std::pair{0x83C8, 0x0B0B}, std::pair{0x83CC, 0x0484},
                                    std::pair{0x83CE, 0x0000}, std::pair{0x83D4, 0xE000}})
        m.write_word(static_cast<std::uint16_t>(at), static_cast<std::uint16_t>(value));
    m.wp = 0x83E0;
    m.st = 0xC000;
    // The menu starts the program of the selected bank's list.
    const std::uint16_t program = static_cast<std::uint16_t>(m.peek(0x6006) << 8 | m.peek(0x6007));
    m.pc = static_cast<std::uint16_t>(m.peek(program + 2) << 8 | m.peek(program + 3));
    return m;
}

// The patterns >0800->0FFF that option 5 leaves, as measured on the console's ROMs: the
// upper case >20->5F from GROM >06B4 and the lower case >60->7E from GROM >0874, each
// character 7 bytes under a zero top row; option 5's own >0A, >1E and >1F; zeros elsewhere.
inline bytes option5_patterns()
{
    bytes p(0x800, 0x00);
    const bytes copyright = {0x3C, 0x42, 0x99, 0xA1, 0xA1, 0x99, 0x42, 0x3C};
    const bytes bar = {0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70};
    const bytes box = {0x00, 0x7E, 0x42, 0x42, 0x42, 0x42, 0x7E, 0x00};
    std::copy(copyright.begin(), copyright.end(), p.begin() + 0x0A * 8);
    std::copy(bar.begin(), bar.end(), p.begin() + 0x1E * 8);
    std::copy(box.begin(), box.end(), p.begin() + 0x1F * 8);
    const auto font = [&p](std::size_t first, std::size_t count, std::size_t grom) {
        for (std::size_t c = 0; c < count; ++c)
            for (std::size_t row = 0; row < 7; ++row)
                p[(first + c) * 8 + 1 + row] = grom_pattern(grom + 7 * c + row);
    };
    font(0x20, 64, 0x06B4);
    font(0x60, 31, 0x0874);
    // The measured places themselves: character >20 at >0900 (VDP), >21 at >0908.
    EXPECT_EQ(p[0x0900 - 0x0800], 0x00);
    EXPECT_EQ(p[0x0901 - 0x0800], grom_pattern(0x06B4));
    EXPECT_EQ(p[0x0907 - 0x0800], grom_pattern(0x06BA));
    EXPECT_EQ(p[0x0908 - 0x0800], 0x00);
    EXPECT_EQ(p[0x0909 - 0x0800], grom_pattern(0x06BB));
    EXPECT_EQ(p[0x090F - 0x0800], grom_pattern(0x06C1));
    return p;
}

// Checks the state option 5 leaves, after a run of the cartridge from the menu.
inline void expect_option5_state(const console& m, const std::vector<loaded>& chain, const std::string& what)
{
    const std::uint16_t start = chain.front().address;
    EXPECT_EQ(m.pc, start) << what;
    EXPECT_EQ(m.wp, 0x83E0) << what;
    EXPECT_EQ(m.st, 0x8000) << what;
    // The 32K card: as it was, but for the word at >2000, cleared, and the files.
    std::vector<std::uint8_t> expected(0x10000);
    for (std::size_t a = 0; a < expected.size(); ++a) expected[a] = ram_pattern(a);
    expected[0x2000] = expected[0x2001] = 0;
    for (const loaded& f : chain) std::copy(f.image.begin(), f.image.end(), expected.begin() + f.address);
    std::size_t wrong = 0;
    for (std::uint32_t a = 0x2000; a <= 0xFFFF; ++a) {
        if (a == 0x4000) a = 0xA000;
        if (m.ram[a] != expected[a] && wrong++ < 5) ADD_FAILURE() << what << ": CPU >" << std::hex << a;
    }
    // The scratch pad: the bytes that matter, and zeros where option 5's loader kept its own.
    std::vector<std::uint8_t> pad(0x100);
    for (std::size_t i = 0; i < 0x100; ++i) pad[i] = m.peek(static_cast<std::uint16_t>(0x8300 + i));
    const std::uint16_t registers[16] = {0x13F5, 0x09F0, 0x00A0, 0x4381, start,  0x0270, 0x0664, 0x4FF3,
                                         0x0000, 0x001E, 0x3800, 0x061C, 0x0000, 0x9800, 0x0108, 0x8C02};
    for (unsigned r = 0; r < 16; ++r) {
        EXPECT_EQ(pad[0xE0 + 2 * r] << 8 | pad[0xE1 + 2 * r], registers[r]) << what << ": R" << r;
    }
    EXPECT_EQ(pad[0x00] << 8 | pad[0x01], start) << what;
    for (std::size_t i = 0x02; i < 0x70; ++i) EXPECT_EQ(pad[i], 0) << what << ": >83" << std::hex << i;
    const std::pair<std::size_t, std::uint8_t> bytes_set[] = {
        {0x70, 0x37}, {0x71, 0xD7}, {0x72, 0x9E}, {0x73, 0x7E}, {0x74, 0x00}, {0x75, 0x0D}, {0x76, 0x00},
        {0x77, 0x00}, {0x78, 0x00}, {0x7A, 0x00}, {0x7B, 0x80}, {0x7C, 0x00}, {0x7D, 0x00},
        {0xC2, 0x00}, {0xC4, 0x00}, {0xC5, 0x00}, {0xC6, 0x02}, {0xC7, 0x04}, {0xC8, 0x05}, {0xC9, 0xFF},
        {0xCC, 0x04}, {0xCD, 0x84}, {0xCE, 0x00}, {0xCF, 0x00}, {0xD4, 0xE0}};
    for (const auto& [at, value] : bytes_set) EXPECT_EQ(pad[at], value) << what << ": >83" << std::hex << at;
    // The VDP.
    EXPECT_EQ(m.vdp.registers, (std::array<std::uint8_t, 8>{0x00, 0xE0, 0x00, 0x0E, 0x01, 0x06, 0x00, 0xF3})) << what;
    const auto& v = m.vdp.ram;
    EXPECT_EQ(bytes(v.begin(), v.begin() + 0x300), bytes(0x300, 0x20)) << what;
    bytes sprites(0x80, 0x00);
    sprites[0] = 0xD0;
    EXPECT_EQ(bytes(v.begin() + 0x300, v.begin() + 0x380), sprites) << what;
    EXPECT_EQ(bytes(v.begin() + 0x380, v.begin() + 0x3A0), bytes(0x20, 0x13)) << what;
    EXPECT_EQ(bytes(v.begin() + 0x800, v.begin() + 0x1000), option5_patterns()) << what;
    for (std::size_t a = 0x37D8; a < 0x4000; ++a)
        if (v[a] != vram_pattern(a)) {
            ADD_FAILURE() << what << ": the disk controller's VDP buffers changed at >" << std::hex << a;
            break;
        }
}

} // namespace option5_state
