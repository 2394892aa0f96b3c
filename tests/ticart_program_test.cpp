// ticart on option 5 PROGRAM files, as a user runs it: memsnap's files, a chain followed
// file by file, every form, the refusals; and a cartridge of the whole 32K card, started
// from the menu on the model of the console, that finds what option 5 gives it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/program.hpp"
#include "formats/text.hpp"
#include "formats/zip.hpp"
#include "option5_state.hpp"
#include "tool_runner.hpp"

namespace {

using namespace testing_support;

// An object that loads a word at each address, for memsnap.
std::string object_of(const std::vector<std::uint16_t>& addresses)
{
    // Each address becomes one record: a 9 tag with the address, then a B tag with the word to
    // load. The word is the address XOR >5A5A, so no two addresses share a word: >A000 gives
    // 9A000BFA5AF. The line with the colon closes the object.
    std::string text;
    for (std::uint16_t a : addresses) text += formats::format_text("9%04XB%04XF\n", a, a ^ 0x5A5A);
    return text + ":\n";
}

// A headerless PROGRAM file, as assemblers write one.
bytes headerless(std::uint16_t flag, std::uint16_t address, std::size_t length)
{
    // The flag decides whether the chain goes on: with >FFFF ticart looks for the next file, with
    // >0000 this file is the last. Keep `length` within 16 bits, or the cast drops its upper part
    // and the header no longer matches the body.
    const auto header = formats::make_program_header(flag, static_cast<std::uint16_t>(length), address);
    bytes file(header.begin(), header.end());
    // The body runs 1, 4, 7 and so on, and wraps in a byte: i = 85 gives 256, stored as 0.
    for (std::size_t i = 0; i < length; ++i) file.push_back(static_cast<std::uint8_t>(i * 3 + 1));
    return file;
}

bytes rom_of_package(const std::string& path)
{
    // The result is empty when no entry is called rom.bin, and the callers' checks of size or
    // content then fail. The reader is given a limit of 1 MiB for the entry.
    const bytes archive = read_file(path);
    const auto directory = formats::read_zip_directory(archive);
    EXPECT_TRUE(directory);
    for (const auto& e : *directory)
        if (e.name == "rom.bin") return *formats::read_zip_entry(archive, e, 1 << 20);
    return {};
}

// memsnap's files of an object in `dir`: SMALL1-3 (trimmed: >A000, >2000, >BFFA) and BIG1-3
// (whole: 8186 bytes each).
void lay_out(const scratch_dir& dir)
{
    // The third word lies in the stretch that begins at >BFFA, which is >A000 plus the 8186 bytes
    // of a full file. Trimmed, the files hold 2, 2 and 8 bytes (>BFFA to >C001), the 12 that
    // ticart reports. Whole, they hold 3 x 8186 = 24558.
    write_text(dir / "three.obj", object_of({0xA000, 0x2000, 0xC000}));
    ASSERT_EQ(memsnap(dir, {"three.obj", "SMALL1", "-trim"}).status, 0);
    ASSERT_EQ(memsnap(dir, {"three.obj", "BIG1"}).status, 0);
    // A plain 8K ROM bank, for the cases that mix a bank with PROGRAM files.
    bytes bank(0x2000, 0x11);
    bank[0] = 0xAA;
    write_file(dir / "A.bin", bank);
    // >3F00 + >200 - 1 = >40FF, so this file starts in low memory and runs past its end at >3FFF.
    write_file(dir / "OUT1", headerless(0x0000, 0x3F00, 0x200));
    // The flag leads on to OV2, whose >A080->A08F falls inside the >A000->A0FF loaded here.
    write_file(dir / "OV1", headerless(0xFFFF, 0xA000, 0x100));
    write_file(dir / "OV2", headerless(0x0000, 0xA080, 0x10));
    // The flag asks for a GONE2, which must stay unwritten for the broken chain to be seen.
    write_file(dir / "GONE1", headerless(0xFFFF, 0xA000, 0x10));
    write_file(dir / "g.grm", bytes(100, 0x47));
}

TEST(TicartPrograms, MakesEveryFormOfACopyLoader)
{
    // Three banks hold 24576 bytes, only 18 more than these files, and each bank also repeats a
    // header, so the cartridge takes four.
    const std::string big = "A copy loader of 3 PROGRAM files (24558 bytes) starts it at >A000 from the menu's 'BIG1'\n";
    const struct {
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        {{"SMALL.rpk", "SMALL1"}, "Wrote 'SMALL.rpk': 1 bank, board standard\nA copy loader of 3 PROGRAM files (12 "
                                  "bytes) starts it at >A000 from the menu's 'SMALL1'\n"},
        {{"BIG.rpk", "BIG1"}, "Wrote 'BIG.rpk': 4 banks, board paged378\n" + big},
        {{"BIGI.rpk", "BIG1", "-379"}, "Wrote 'BIGI.rpk': 4 banks, board paged379i\n" + big},
        {{"BIG8.bin", "BIG1"}, "Wrote 'BIG8.bin': 4 banks, 378 order\n" + big},
        {{"BIGC.bin", "BIG1"}, "Wrote 'BIGC.bin': 4 banks, 378 order\n" + big},
        {{"BIG9.bin", "BIG1"}, "Wrote 'BIG9.bin': 4 banks, 379 order\n" + big},
        {{"BIG3.bin", "BIG1"}, "Wrote 'BIG3.bin': 4 banks, 379 order\n" + big},
        // The later files of the chain may be listed too: nothing changes.
        {{"LISTED8.bin", "BIG1", "BIG2", "BIG3"}, "Wrote 'LISTED8.bin': 4 banks, 378 order\n" + big},
        {{"NAMED.rpk", "SMALL1", "-name", "My game"}, "Wrote 'NAMED.rpk': 1 bank, board standard\nA copy loader of 3 "
                                                      "PROGRAM files (12 bytes) starts it at >A000 from the menu's "
                                                      "'MY GAME'\n"},
    };
    // One directory serves all the cases, because the checks after the loop compare the cartridges
    // they leave behind. Each case therefore needs an output name of its own.
    scratch_dir dir;
    lay_out(dir);
    for (const auto& c : cases) {
        const run_result r = ticart(dir, c.args);
        EXPECT_EQ(r.output, c.output) << c.args[0];
        EXPECT_EQ(r.status, 0) << c.args[0];
    }
    // The forms hold the same banks, in the order of their board.
    const bytes rom378 = read_file(dir / "BIG8.bin"), rom379 = read_file(dir / "BIG9.bin");
    // The comparisons below step through four banks by iterator, so a wrong size has to stop the
    // test here.
    ASSERT_EQ(rom378.size(), 4u * 0x2000);
    EXPECT_EQ(read_file(dir / "BIGC.bin"), rom378);
    EXPECT_EQ(read_file(dir / "LISTED8.bin"), rom378);
    EXPECT_EQ(rom_of_package(dir / "BIG.rpk"), rom378);
    EXPECT_EQ(read_file(dir / "BIG3.bin"), rom379);
    EXPECT_EQ(rom_of_package(dir / "BIGI.rpk"), rom379);
    // Bank 0 of the 378 image is the last of the 379 image, at 3 x >2000 = >6000, and bank 3 is
    // its first.
    for (std::size_t bank = 0; bank < 4; ++bank)
        EXPECT_TRUE(std::equal(rom379.begin() + (3 - bank) * 0x2000, rom379.begin() + (4 - bank) * 0x2000,
                               rom378.begin() + bank * 0x2000));
    // The menu's header in every bank: >AA, the program list at >600C, the name at >6010.
    const bytes named = rom_of_package(dir / "NAMED.rpk");
    ASSERT_EQ(named.size(), 0x2000u);
    // Offsets in the bank are console addresses less >6000: the name's length byte is at >10 and
    // its text starts at >11. The 'My game' of the command line arrives in capitals.
    EXPECT_EQ(named[0], 0xAA);
    EXPECT_EQ(std::string(named.begin() + 0x11, named.begin() + 0x11 + named[0x10]), "MY GAME");
    // The console may start with any bank switched in, so the first >40 bytes have to be the same
    // in all four.
    for (std::size_t bank = 1; bank < 4; ++bank)
        EXPECT_TRUE(std::equal(rom378.begin(), rom378.begin() + 0x40, rom378.begin() + bank * 0x2000)) << bank;
}

TEST(TicartPrograms, RefusesWhatACopyLoaderCannotLoad)
{
    // The message names the input that differs in kind from the one before it: SMALL1 after A.bin,
    // but A.bin after SMALL1.
    const std::string mixed = " here: PROGRAM files make a cartridge of their own, with no bank, object or .rpk beside "
                              "them\n";
    const struct {
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        {{"G.rpk", "GONE1"}, "Can't read 'GONE2', the file after 'GONE1' in its chain: No such file or directory\n"},
        {{"G.rpk", "OUT1"}, "Can't use 'OUT1': it loads >3F00->40FF, and a copy loader copies only into >2000->3FFF "
                            "and >A000->FFFF (elsewhere it would overwrite the loader or switch banks)\n"},
        {{"G.rpk", "OV1"}, "Can't use 'OV2': it loads >A080->A08F, over 'OV1' (>A000->A0FF)\n"},
        {{"G.rpk", "A.bin", "SMALL1"}, "Can't use 'SMALL1'" + mixed},
        {{"G.rpk", "SMALL1", "A.bin"}, "Can't use 'A.bin'" + mixed},
        {{"G.rpk", "SMALL1", "three.obj"}, "Can't use 'three.obj'" + mixed},
        {{"G.rpk", "SMALL1", "-name", "A NAME OF MORE THAN TWENTY-SEVEN"},
         "Can't name the program 'A NAME OF MORE THAN TWENTY-SEVEN': the menu shows at most 27 characters\n"},
        {{"G.rpk", "A.bin", "-name", "GAME"},
         "Can't use -name with 'G.rpk': it names the program of a cartridge made from PROGRAM files\n"},
        {{"G.rpk", "SMALL1", "-grom", "g.grm"}, "Can't use -grom with 'SMALL1': a cartridge of PROGRAM files holds no "
                                                "GROM\n"},
    };
    scratch_dir dir;
    lay_out(dir);
    // A refusal must leave the directory as it was, with no G.rpk, whole or partial. This also
    // lets the cases share one directory.
    const auto before = dir.listing();
    for (const auto& c : cases) {
        const run_result r = ticart(dir, c.args);
        EXPECT_EQ(r.output, c.output) << c.args[1];
        EXPECT_EQ(r.status, 1) << c.args[1];
        EXPECT_EQ(dir.listing(), before) << c.args[1];
    }
}

// The whole 32K card, four files of 32,744 bytes as memsnap writes them, as a paged378
// package: started from the menu, from every bank, the program finds what option 5 gives it.
TEST(TicartPrograms, AChainThatFillsThe32KCardStartsAsOption5StartsIt)
{
    scratch_dir dir;
    // The counters are 32 bits wide because >10000 does not fit in 16: a 16-bit one would wrap to
    // 0 and the second loop would never end.
    std::vector<std::uint16_t> words;
    for (std::uint32_t a = 0x2000; a < 0x4000; a += 2) words.push_back(static_cast<std::uint16_t>(a));
    for (std::uint32_t a = 0xA000; a < 0x10000; a += 2) words.push_back(static_cast<std::uint16_t>(a));
    write_text(dir / "full.obj", object_of(words));
    ASSERT_EQ(memsnap(dir, {"full.obj", "GAME1"}).status, 0);
    // The four files hold 4 x 8186 = 32744 bytes. Four banks have room for only 24 more, too
    // little for their headers, so the count goes up to 8, the next power of two.
    const run_result r = ticart(dir, {"GAME.rpk", "GAME1", "-name", "MY GAME"});
    EXPECT_EQ(r.output, "Wrote 'GAME.rpk': 8 banks, board paged378\nA copy loader of 4 PROGRAM files (32744 bytes) "
                        "starts it at >A000 from the menu's 'MY GAME'\n");
    const bytes rom = rom_of_package(dir / "GAME.rpk");
    ASSERT_EQ(rom.size(), 8u * 0x2000);
    // The files as memsnap wrote them, in chain order, are the reference for memory: where each
    // image loads and what it holds.
    std::vector<option5_state::loaded> chain;
    for (const char* name : {"GAME1", "GAME2", "GAME3", "GAME4"}) {
        const bytes file = read_file(dir / name);
        const auto program = formats::read_program_file(file);
        ASSERT_TRUE(program) << name;
        chain.push_back({program->load_address, bytes(program->image.begin(), program->image.end())});
    }
    // The ROM is the same each time; only the bank switched in at the start changes. The program
    // must reach its start at >A000 within the limit, with memory and console as option 5 leaves
    // them.
    for (std::size_t first = 0; first < 8; ++first) {
        auto m = option5_state::menu(ti99_model::board::paged378, rom, first, ti99_model::expansion::present);
        EXPECT_TRUE(m.run_to(0xA000, 3'000'000)) << first;
        option5_state::expect_option5_state(m, chain, "from bank " + std::to_string(first));
    }
}

} // namespace
