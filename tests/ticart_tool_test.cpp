// ticart run as a user runs it: banks from objects, ROM images and .rpk packages, the
// cartridge in every form, the board's rules, and xas99's banked package as the peer.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/zip.hpp"
#include "tool_runner.hpp"

namespace {

using testing_support::bytes;
using testing_support::fixture;
using testing_support::read_file;
using testing_support::run_result;
using testing_support::run_tool;
using testing_support::scratch_dir;
using testing_support::write_file;

run_result ticart(const scratch_dir& dir, const std::vector<std::string>& args)
{
    return run_tool(TICART_PATH, args, dir.path());
}

// A bank that tells where it came from: the 16 bytes of a cartridge header (>AA, version
// 1, zeros), the same in every bank as a banked program keeps them, then `tag` over and
// over; or `tag` alone.
bytes bank_of(std::uint8_t tag, bool header = true)
{
    bytes b(0x2000, tag);
    if (header) {
        std::fill_n(b.begin(), 16, 0x00);
        b[0] = 0xAA;
        b[1] = 0x01;
    }
    return b;
}

bytes joined(const std::vector<bytes>& banks)
{
    bytes out;
    for (const bytes& b : banks) out.insert(out.end(), b.begin(), b.end());
    return out;
}

// MAME's layout.xml of each board ticart writes, with rom.bin and with a GROM as well.
const std::string standard_layout = R"(<?xml version="1.0" encoding="utf-8"?>
<romset version="1.0">
    <resources>
        <rom id="romimage" file="rom.bin"/>
    </resources>
    <configuration>
        <pcb type="standard">
            <socket id="rom_socket" uses="romimage"/>
        </pcb>
    </configuration>
</romset>
)";
const std::string standard_grom_layout = R"(<?xml version="1.0" encoding="utf-8"?>
<romset version="1.0">
    <resources>
        <rom id="romimage" file="rom.bin"/>
        <rom id="gromimage" file="grom.bin"/>
    </resources>
    <configuration>
        <pcb type="standard">
            <socket id="rom_socket" uses="romimage"/>
            <socket id="grom_socket" uses="gromimage"/>
        </pcb>
    </configuration>
</romset>
)";
const std::string paged378_layout = R"(<?xml version="1.0" encoding="utf-8"?>
<romset version="1.0">
    <resources>
        <rom id="romimage" file="rom.bin"/>
    </resources>
    <configuration>
        <pcb type="paged378">
            <socket id="rom_socket" uses="romimage"/>
        </pcb>
    </configuration>
</romset>
)";
const std::string paged379i_layout = R"(<?xml version="1.0" encoding="utf-8"?>
<romset version="1.0">
    <resources>
        <rom id="romimage" file="rom.bin"/>
    </resources>
    <configuration>
        <pcb type="paged379i">
            <socket id="rom_socket" uses="romimage"/>
        </pcb>
    </configuration>
</romset>
)";

struct zip_entry {
    std::string name;
    bytes data;
};
// The entries of an .rpk, in the order of its directory.
std::vector<zip_entry> entries_of(const std::string& path)
{
    const bytes archive = read_file(path);
    const auto directory = formats::read_zip_directory(archive);
    EXPECT_TRUE(directory) << directory.message();
    std::vector<zip_entry> entries;
    if (!directory) return entries;
    for (const auto& e : *directory) {
        const auto data = formats::read_zip_entry(archive, e, 1 << 24);
        EXPECT_TRUE(data) << data.message();
        entries.push_back({e.name, data ? *data : bytes{}});
    }
    return entries;
}

std::string text_of(const bytes& b)
{
    return {b.begin(), b.end()};
}

// Banks A, B, C (each >AA then its letter) as .bin files, an object of a bank, a GROM.
void lay_out(const scratch_dir& dir)
{
    write_file(dir / "A.bin", bank_of('A'));
    write_file(dir / "B.bin", bank_of('B'));
    write_file(dir / "C.bin", bank_of('C'));
    write_file(dir / "AB.bin", joined({bank_of('A'), bank_of('B')}));
    write_file(dir / "g.grm", bytes(6000, 0x47));
    write_file(dir / "big.grm", bytes(40 * 1024 + 1, 0x47));
    write_file(dir / "plain.bin", bank_of('P', false));
    testing_support::write_text(dir / "low.obj", "96000BAA01F\n9A000B1234F\n:\n");
    testing_support::write_text(dir / "x.bin", "");
}

TEST(Ticart, MakesEveryFormFromBanksInTheirOrder)
{
    const bytes a = bank_of('A'), b = bank_of('B'), c = bank_of('C');
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string output;
        std::vector<std::pair<std::string, bytes>> files; // .bin outputs
        const std::string* layout;                         // .rpk output: its layout.xml, or none
        bytes rom;
        bool grom;
    } cases[] = {
        {"one bank, a C .bin", {"GAMEC.bin", "A.bin"}, "Wrote 'GAMEC.bin': 1 bank\n", {{"GAMEC.bin", a}}, nullptr, {}, false},
        {"two banks, a 378 .bin", {"GAME8.bin", "A.bin", "B.bin"}, "Wrote 'GAME8.bin': 2 banks, 378 order\n",
         {{"GAME8.bin", joined({a, b})}}, nullptr, {}, false},
        {"two banks, a 379 .bin", {"GAME9.bin", "A.bin", "B.bin"}, "Wrote 'GAME9.bin': 2 banks, 379 order\n",
         {{"GAME9.bin", joined({b, a})}}, nullptr, {}, false},
        {"a 379 .bin back to 378", {"GAME.bin", "AB9.bin"}, "Wrote 'GAME.bin': 2 banks, 378 order\n",
         {{"GAME.bin", joined({b, a})}}, nullptr, {}, false},
        {"three banks padded to four", {"GAME.rpk", "A.bin", "B.bin", "C.bin"},
         "Wrote 'GAME.rpk': 4 banks, board paged378\n"
         "Warning: 3 banks padded to 4 with 1 copy of bank 0: a board decodes the bank from address bits\n",
         {}, &paged378_layout, joined({a, b, c, a}), false},
        {"one bank as an .rpk, with -379", {"ONE.rpk", "A.bin", "-379"}, "Wrote 'ONE.rpk': 1 bank, board standard\n",
         {}, &standard_layout, a, false},
        {"a 379 .rpk", {"GAME.rpk", "AB.bin", "-379"}, "Wrote 'GAME.rpk': 2 banks, board paged379i\n",
         {}, &paged379i_layout, joined({b, a}), false},
        {"a GROM inside", {"GAME.rpk", "A.bin", "-grom", "g.grm"}, "Wrote 'GAME.rpk': 1 bank, board standard, and a GROM\n",
         {}, &standard_grom_layout, a, true},
        {"a GROM beside", {"GAMEC.bin", "A.bin", "-grom", "g.grm"},
         "Wrote 'GAMEC.bin': 1 bank\nWrote 'GAMEG.bin': the GROM image\n",
         {{"GAMEC.bin", a}, {"GAMEG.bin", bytes(6000, 0x47)}}, nullptr, {}, false},
        {"an object's bank", {"OBJC.bin", "obj.obj"}, "Wrote 'OBJC.bin': 1 bank\n",
         {{"OBJC.bin", bank_of(0x00)}}, nullptr, {}, false},
    };
    for (const auto& c : cases) {
        scratch_dir dir;
        lay_out(dir);
        write_file(dir / "AB9.bin", joined({a, b}));
        testing_support::write_text(dir / "obj.obj", "96000BAA01F\n:\n");
        const run_result r = ticart(dir, c.args);
        EXPECT_EQ(r.output, c.output) << c.what;
        EXPECT_EQ(r.status, 0) << c.what;
        for (const auto& [name, contents] : c.files) EXPECT_EQ(read_file(dir / name), contents) << c.what << ": " << name;
        if (!c.layout) continue;
        const auto entries = entries_of(dir / c.args[0]);
        ASSERT_EQ(entries.size(), c.grom ? 3u : 2u) << c.what;
        EXPECT_EQ(entries[0].name, "layout.xml");
        EXPECT_EQ(text_of(entries[0].data), *c.layout) << c.what;
        EXPECT_EQ(entries[1].name, "rom.bin");
        EXPECT_EQ(entries[1].data, c.rom) << c.what;
        if (c.grom) {
            EXPECT_EQ(entries[2].data, bytes(6000, 0x47));
        }
    }
}

// Two banks as two objects at >6000, as a user of xas99 would have them: the .rpk holds
// the banks in order under the board xas99 names; the 9.bin made from it holds them
// reversed; an .rpk made back from that with -379 holds the 9.bin's order on a paged379i
// board, and without -379 is the first .rpk again.
TEST(Ticart, TwoObjectsMakeTheBankedPackageOfThePeer)
{
    scratch_dir dir;
    for (const char* bank : {"banked_b0", "banked_b1"}) {
        const run_result r = run_tool(ABSDECK_PATH, {fixture(std::string("cartridges/") + bank + ".bin"),
                                                     std::string(bank) + ".obj", "6000"}, dir.path());
        ASSERT_EQ(r.status, 0);
    }
    run_result r = ticart(dir, {"banked.rpk", "banked_b0.obj", "banked_b1.obj"});
    EXPECT_EQ(r.output, "Wrote 'banked.rpk': 2 banks, board paged378\n");
    const auto peer = entries_of(fixture("cartridges/banked.rpk"));
    const auto ours = entries_of(dir / "banked.rpk");
    ASSERT_EQ(peer.size(), 3u);
    ASSERT_EQ(ours.size(), 2u);
    EXPECT_EQ(peer[0].name, "BANKED.bin");
    EXPECT_EQ(ours[1].data, peer[0].data);
    EXPECT_NE(text_of(peer[1].data).find("<pcb type='paged378'>"), std::string::npos);
    EXPECT_EQ(text_of(ours[0].data), paged378_layout);

    r = ticart(dir, {"banked9.bin", "banked.rpk"});
    EXPECT_EQ(r.output, "Wrote 'banked9.bin': 2 banks, 379 order\n");
    const bytes& rom = ours[1].data;
    bytes reversed(rom.begin() + 0x2000, rom.end());
    reversed.insert(reversed.end(), rom.begin(), rom.begin() + 0x2000);
    EXPECT_EQ(read_file(dir / "banked9.bin"), reversed);

    r = ticart(dir, {"back.rpk", "banked9.bin", "-379"});
    EXPECT_EQ(r.output, "Wrote 'back.rpk': 2 banks, board paged379i\n");
    const auto back = entries_of(dir / "back.rpk");
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(text_of(back[0].data), paged379i_layout);
    EXPECT_EQ(back[1].data, reversed);
    ASSERT_EQ(ticart(dir, {"again.rpk", "banked9.bin"}).status, 0);
    EXPECT_EQ(read_file(dir / "again.rpk"), read_file(dir / "banked.rpk"));

    // The peer's own package reads as an input: its banks, in its board's order.
    r = ticart(dir, {"PEER8.bin", fixture("cartridges/banked.rpk")});
    EXPECT_EQ(read_file(dir / "PEER8.bin"), peer[0].data);

    const std::string unzip = testing_support::find_on_path("unzip");
    if (unzip.empty()) {
        if (std::getenv("TI_REQUIRE_PEERS")) ADD_FAILURE() << "unzip is not installed";
        GTEST_SKIP() << "unzip is not installed";
    }
    r = run_tool(unzip, {"-t", "banked.rpk"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("No errors detected"), std::string::npos) << r.output;
}

// memsnap's cartridge image is one bank: for Classic99 as it stands, for MAME in a package.
TEST(Ticart, TakesMemsnapsCartridgeImageAsOneBank)
{
    scratch_dir dir;
    ASSERT_EQ(run_tool(MEMSNAP_PATH, {std::string(EXAMPLES_DIR) + "/hello.obj", "HELLO1"}, dir.path()).status, 0);
    run_result r = ticart(dir, {"HELLOC.bin", "HELLO2"});
    EXPECT_EQ(r.output, "Wrote 'HELLOC.bin': 1 bank\n");
    EXPECT_EQ(read_file(dir / "HELLOC.bin"), read_file(dir / "HELLO2"));
    r = ticart(dir, {"hello.rpk", "HELLO2"});
    EXPECT_EQ(r.output, "Wrote 'hello.rpk': 1 bank, board standard\n");
    const auto entries = entries_of(dir / "hello.rpk");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(text_of(entries[0].data), standard_layout);
    EXPECT_EQ(entries[1].data, read_file(dir / "HELLO2"));
    // The object itself also loads the program at >A000: no bank.
    r = ticart(dir, {"OBJC.bin", std::string(EXAMPLES_DIR) + "/hello.obj"});
    EXPECT_EQ(r.output, "Can't use '" + std::string(EXAMPLES_DIR) + "/hello.obj' as a bank: it loads data at >A000, "
                        "outside the cartridge's >6000->7FFF\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Ticart, PrintsItsUsageForFewerThanTwoArguments)
{
    scratch_dir dir;
    const run_result r = ticart(dir, {"GAME.rpk"});
    EXPECT_EQ(r.errors, "ticart <cartridge> <input>... [-grom FILE] [-379]\n"
                        "Packs objects, ROM images and .rpk files into the banks of a cartridge.\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Ticart, RefusesWhatNoBoardTakesAndWarnsOfWhatMisleads)
{
    std::vector<std::string> seventeen = {"MANY9.bin"};
    for (int i = 0; i < 17; ++i) seventeen.push_back("A.bin");
    const struct { const char* what; std::vector<std::string> args; std::string output; int status; } cases[] = {
        {"-379 for a .bin", {"GAME8.bin", "A.bin", "-379"},
         "Can't use -379 with 'GAME8.bin': a .bin cartridge's name gives its order (9 or 3 before .bin for 379)\n", 1},
        {"more banks than a 379 .bin takes", seventeen,
         "Can't make 'MANY9.bin': 17 banks are more than the 16 that a 379 .bin takes\n", 1},
        {"a GROM over 40 KB", {"GAMEC.bin", "A.bin", "-grom", "big.grm"},
         "Can't make 'GAMEC.bin': its GROM image of 40961 bytes is more than the 40960 of a cartridge\n", 1},
        {"a name of no form", {"GAME.cart", "A.bin"},
         "Can't tell the form of 'GAME.cart': name the cartridge NAME.rpk or NAME.bin (NAMEC.bin, NAME8.bin, "
         "NAME9.bin, NAME3.bin)\n", 1},
        {"an object with data elsewhere", {"GAMEC.bin", "low.obj"},
         "Can't use 'low.obj' as a bank: it loads data at >A000, outside the cartridge's >6000->7FFF\n", 1},
        {"an .rpk that is no zip", {"GAMEC.bin", "x.rpk"}, "Can't read 'x.rpk' as an .rpk: it has no zip directory\n", 1},
        {"no bank", {"GAMEC.bin", "x.bin"}, "Can't make 'GAMEC.bin': no input gives a bank\n", 1},
        {"bank 0 without a header, a long name", {"LONGNAMEC.bin", "plain.bin"},
         "Wrote 'LONGNAMEC.bin': 1 bank\n"
         "Warning: bank 0 does not begin with >AA: the console's menu will not list the cartridge\n"
         "Warning: 'LONGNAMEC.bin' has more than 8 characters before .bin, which FinalGROM99 cannot read\n", 0},
        {"a 379 image whose first page is no copy of bank 0", {"GAME9.bin", "A.bin", "B.bin"},
         "Wrote 'GAME9.bin': 2 banks, 379 order\n"
         "Warning: the first page of 'GAME9.bin' does not begin with the 16 bytes of bank 0: an emulator that starts "
         "there (MAME) does not find the program's start\n", 0},
    };
    for (const auto& c : cases) {
        scratch_dir dir;
        lay_out(dir);
        write_file(dir / "A.bin", bank_of('A'));
        bytes b = bank_of('A');
        b[5] = 'B'; // B.bin's first 16 bytes differ from bank 0's
        write_file(dir / "B.bin", b);
        testing_support::write_text(dir / "x.rpk", "not a zip");
        const auto before = dir.listing();
        const run_result r = ticart(dir, c.args);
        EXPECT_EQ(r.output, c.output) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
        if (c.status != 0) {
            EXPECT_EQ(dir.listing(), before) << c.what;
        }
    }
}

} // namespace
