// ticart run as a user runs it: banks from objects, ROM images and .rpk packages, the
// cartridge in every form, the board's rules, and xas99's banked package as the peer.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "formats/zip.hpp"
#include "tool_runner.hpp"

namespace {

using namespace testing_support;

// A bank that tells where it came from: the 16 bytes of a cartridge header (>AA, version
// 1, zeros), the same in every bank as a banked program keeps them, then `tag` over and
// over; or `tag` alone.
bytes bank_of(std::uint8_t tag, bool header = true)
{
    // The parentheses choose the count-and-value constructor: 0x2000 (8192) bytes, the size of the
    // window >6000->7FFF. Braces would mean a list of two bytes.
    bytes b(0x2000, tag);
    // The header is laid over the tag, so the tag itself starts at byte 16. With tag 0x00 the bank
    // is >AA, >01 and zeros, which is also what an object with the one word >AA01 at >6000 gives.
    if (header) {
        // The zeros go in first; filling after the two assignments would wipe >AA and the version.
        std::fill_n(b.begin(), 16, 0x00);
        b[0] = 0xAA;
        b[1] = 0x01;
    }
    return b;
}

// Lays banks end to end in the order given, with no padding and no check of their sizes. The tests
// use it both to write input images and to state the ROM they expect, so the order of the list is
// the order in the file.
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
// The tests compare these layouts as whole strings: indentation, the order of the elements and the
// newline before the closing delimiter all count. With a GROM there is one more resource and one
// more socket, each after the ROM's.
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
// The board expected for two or more banks without -379; rom.bin then holds bank 0 first.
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
// The board expected for two or more banks with -379. Its rom.bin holds the banks reversed, so
// this text and the order of the ROM have to be checked together.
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

// Name and data are copies of their own, so the entries outlive the archive that entries_of reads
// them from.
struct zip_entry {
    std::string name;
    bytes data;
};
// The entries of an .rpk, in the order of its directory.
std::vector<zip_entry> entries_of(const std::string& path)
{
    // A fatal ASSERT cannot be used in a function that returns a value, so failures here are
    // recorded with EXPECT and the function goes on. Callers must check the number of entries
    // before they index the result.
    const bytes archive = read_file(path);
    const auto directory = formats::read_zip_directory(archive);
    EXPECT_TRUE(directory) << directory.message();
    std::vector<zip_entry> entries;
    // An unreadable directory gives an empty list, which stops the caller at its own ASSERT on the
    // size.
    if (!directory) return entries;
    for (const auto& e : *directory) {
        // The limit, 1 << 24 or 16 MiB, is far above the 1 MiB of 128 banks, so it does not get in
        // the way of a package under test.
        const auto data = formats::read_zip_entry(archive, e, 1 << 24);
        EXPECT_TRUE(data) << data.message();
        // An entry that cannot be read is kept with empty data; dropping it would shift the later
        // ones, and the tests find entries by index.
        entries.push_back({e.name, data ? *data : bytes{}});
    }
    return entries;
}

// Byte for byte, with no decoding, so a comparison with a layout string is exact.
std::string text_of(const bytes& b)
{
    return {b.begin(), b.end()};
}

// Banks A, B, C (each >AA then its letter) as .bin files, an object of a bank, a GROM.
void lay_out(const scratch_dir& dir)
{
    // A, B and C differ from byte 16 on but share their first 16 bytes. A 379 image made from them
    // therefore draws no warning that its first page is unlike bank 0; the test that wants that
    // warning writes its own B.bin.
    write_file(dir / "A.bin", bank_of('A'));
    write_file(dir / "B.bin", bank_of('B'));
    write_file(dir / "C.bin", bank_of('C'));
    // Two banks in one file of 16384 bytes, to show that one input may give several banks.
    write_file(dir / "AB.bin", joined({bank_of('A'), bank_of('B')}));
    write_file(dir / "g.grm", bytes(6000, 0x47));
    // 40961 bytes, one more than the 40960 a cartridge's GROM may take.
    write_file(dir / "big.grm", bytes(40 * 1024 + 1, 0x47));
    // Without the header this bank starts with 'P' rather than >AA, which brings the warning about
    // the console's menu.
    write_file(dir / "plain.bin", bank_of('P', false));
    // In tagged object code 9 sets a load address, B gives a data word, F ends the record and a
    // colon ends the file. This one puts >AA01 at >6000, inside the bank, and >1234 at >A000,
    // outside it.
    testing_support::write_text(dir / "low.obj", "96000BAA01F\n9A000B1234F\n:\n");
    // An empty input adds no bank, which leads to the refusal "no input gives a bank".
    testing_support::write_text(dir / "x.bin", "");
}

// Each row is one run in a fresh directory. The output's name chooses the form: C, 8 or 9 before
// .bin gives the order of a .bin, while an .rpk takes its order from -379. The expected message,
// the files and the order of the banks are checked together, since a right message could go with
// banks in the wrong order.
TEST(Ticart, MakesEveryFormFromBanksInTheirOrder)
{
    const bytes a = bank_of('A'), b = bank_of('B'), c = bank_of('C');
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string output;
        std::vector<std::pair<std::string, bytes>> files; // .bin outputs
        const std::string* layout;                         // .rpk output: its layout.xml, or none
        // The expected rom.bin; it is looked at only when layout is set.
        bytes rom;
        // Whether the package must hold a third entry with the GROM. A GROM beside a .bin is
        // listed in files instead.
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
    // Two rows show the rules for the count of banks: A, B, C becomes A, B, C, A because three is
    // no power of two, and a single bank stays on the standard board even with -379, having no
    // order to reverse.
    for (const auto& c : cases) {
        scratch_dir dir;
        lay_out(dir);
        // The bytes are A then B, but the 9 before .bin makes the input a 379 image, whose last
        // page is bank 0. Written in 378 order it must therefore come out as B then A.
        write_file(dir / "AB9.bin", joined({a, b}));
        // One word at >6000 and nothing more: the rest of the bank must be filled with zeros to
        // equal bank_of(0x00).
        testing_support::write_text(dir / "obj.obj", "96000BAA01F\n:\n");
        const run_result r = ticart(dir, c.args);
        EXPECT_EQ(r.output, c.output) << c.what;
        EXPECT_EQ(r.status, 0) << c.what;
        for (const auto& [name, contents] : c.files) EXPECT_EQ(read_file(dir / name), contents) << c.what << ": " << name;
        // A null layout marks a .bin row, which has no package to open.
        if (!c.layout) continue;
        const auto entries = entries_of(dir / c.args[0]);
        // This must be fatal, as the lines below index up to entries[2].
        ASSERT_EQ(entries.size(), c.grom ? 3u : 2u) << c.what;
        EXPECT_EQ(entries[0].name, "layout.xml");
        EXPECT_EQ(text_of(entries[0].data), *c.layout) << c.what;
        EXPECT_EQ(entries[1].name, "rom.bin");
        EXPECT_EQ(entries[1].data, c.rom) << c.what;
        if (c.grom) {
            // The GROM keeps its 6000 bytes: it is not padded to a larger size.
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
        // absdeck turns each raw bank into an object that loads at >6000. Both objects claim the
        // same addresses, so ticart has to take each as a bank of its own and not merge them.
        const run_result r = run_tool(ABSDECK_PATH, {fixture(std::string("cartridges/") + bank + ".bin"),
                                                     std::string(bank) + ".obj", "6000"}, dir.path());
        ASSERT_EQ(r.status, 0);
    }
    run_result r = ticart(dir, {"banked.rpk", "banked_b0.obj", "banked_b1.obj"});
    EXPECT_EQ(r.output, "Wrote 'banked.rpk': 2 banks, board paged378\n");
    const auto peer = entries_of(fixture("cartridges/banked.rpk"));
    const auto ours = entries_of(dir / "banked.rpk");
    // The peer's package has three entries with the ROM first and its layout second; ours has the
    // layout first and the ROM second. That is why the indices cross in the comparisons below.
    ASSERT_EQ(peer.size(), 3u);
    ASSERT_EQ(ours.size(), 2u);
    EXPECT_EQ(peer[0].name, "BANKED.bin");
    EXPECT_EQ(ours[1].data, peer[0].data);
    // Only the board is looked for in the peer's layout, since its text differs from ours, down to
    // the single quotes.
    EXPECT_NE(text_of(peer[1].data).find("<pcb type='paged378'>"), std::string::npos);
    EXPECT_EQ(text_of(ours[0].data), paged378_layout);

    r = ticart(dir, {"banked9.bin", "banked.rpk"});
    EXPECT_EQ(r.output, "Wrote 'banked9.bin': 2 banks, 379 order\n");
    // A reference into ours, which must stay unchanged while rom is in use.
    const bytes& rom = ours[1].data;
    // The expected image is built by hand: with two banks, the reverse is the second 0x2000 bytes
    // followed by the first.
    bytes reversed(rom.begin() + 0x2000, rom.end());
    reversed.insert(reversed.end(), rom.begin(), rom.begin() + 0x2000);
    EXPECT_EQ(read_file(dir / "banked9.bin"), reversed);

    // Two separate things say 379 here: the 9 in the input's name tells how its banks lie, and
    // -379 asks for that order in the output. The order is undone and applied again, so rom.bin
    // equals the input's bytes.
    r = ticart(dir, {"back.rpk", "banked9.bin", "-379"});
    EXPECT_EQ(r.output, "Wrote 'back.rpk': 2 banks, board paged379i\n");
    const auto back = entries_of(dir / "back.rpk");
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(text_of(back[0].data), paged379i_layout);
    EXPECT_EQ(back[1].data, reversed);
    ASSERT_EQ(ticart(dir, {"again.rpk", "banked9.bin"}).status, 0);
    // The whole archives are compared, not just their entries, so what ticart writes into a zip
    // must not depend on the time of the run or on the names of the inputs.
    EXPECT_EQ(read_file(dir / "again.rpk"), read_file(dir / "banked.rpk"));

    // The peer's own package reads as an input: its banks, in its board's order.
    r = ticart(dir, {"PEER8.bin", fixture("cartridges/banked.rpk")});
    EXPECT_EQ(read_file(dir / "PEER8.bin"), peer[0].data);

    // This check stays last because a skip ends the test where it stands; placed earlier it would
    // drop the comparisons above on a machine without unzip.
    const std::string unzip = testing_support::find_on_path("unzip");
    if (unzip.empty()) {
        // ADD_FAILURE records the failure without returning, so with TI_REQUIRE_PEERS set a
        // missing unzip fails the test before the skip leaves it.
        if (std::getenv("TI_REQUIRE_PEERS")) ADD_FAILURE() << "unzip is not installed";
        GTEST_SKIP() << "unzip is not installed";
    }
    // An independent reader tests the package: unzip -t unpacks each entry and checks its CRC,
    // which our own reader might get wrong in the same way as our writer.
    r = run_tool(unzip, {"-t", "banked.rpk"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("No errors detected"), std::string::npos) << r.output;
}

// memsnap's cartridge image is one bank: for Classic99 as it stands, for MAME in a package.
TEST(Ticart, TakesMemsnapsCartridgeImageAsOneBank)
{
    scratch_dir dir;
    // The run is given the name HELLO1; the cartridge image used below is the HELLO2 that the same
    // run leaves in the directory.
    ASSERT_EQ(run_tool(MEMSNAP_PATH, {std::string(EXAMPLES_DIR) + "/hello.obj", "HELLO1"}, dir.path()).status, 0);
    run_result r = ticart(dir, {"HELLOC.bin", "HELLO2"});
    EXPECT_EQ(r.output, "Wrote 'HELLOC.bin': 1 bank\n");
    // The image must pass through unchanged, with nothing padded or added to it.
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
    // A cartridge's name with no input is one argument too few. The usage text goes to standard
    // error and the status is 1, as for a refusal.
    const run_result r = ticart(dir, {"GAME.rpk"});
    EXPECT_EQ(r.errors, "ticart <cartridge> <input>... [-grom FILE] [-379] [-name TEXT]\n"
                        "Packs objects, ROM images and .rpk files into the banks of a cartridge, or makes\n"
                        "one that loads a program as Editor/Assembler option 5 does.\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Ticart, RefusesWhatNoBoardTakesAndWarnsOfWhatMisleads)
{
    // The first element is the output, and its 9 before .bin sets the limit of 16 banks; the same
    // file given 17 times counts as 17 banks.
    std::vector<std::string> seventeen = {"MANY9.bin"};
    for (int i = 0; i < 17; ++i) seventeen.push_back("A.bin");
    // Status 1 goes with a refusal that writes nothing; status 0 with a cartridge that is written
    // and warned about.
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
        // The name's leaf is what follows the last separator of either system: on Windows a
        // file GAMEC.bin in the folder sub, on POSIX a file of that whole name.
        {"a short leaf after a backslash", {"sub\\GAMEC.bin", "plain.bin"},
         "Wrote 'sub\\GAMEC.bin': 1 bank\n"
         "Warning: bank 0 does not begin with >AA: the console's menu will not list the cartridge\n", 0},
        {"a 379 image whose first page is no copy of bank 0", {"GAME9.bin", "A.bin", "B.bin"},
         "Wrote 'GAME9.bin': 2 banks, 379 order\n"
         "Warning: the first page of 'GAME9.bin' does not begin with the 16 bytes of bank 0: an emulator that starts "
         "there (MAME) does not find the program's start\n", 0},
    };
    for (const auto& c : cases) {
        scratch_dir dir;
        lay_out(dir);
        write_file(dir / "A.bin", bank_of('A'));
        // The same tag as bank 0, so that the change two lines below is the one difference between
        // the banks.
        bytes b = bank_of('A');
        // Byte 5 lies within the 16 that are compared. In 379 order bank 1 comes first in
        // GAME9.bin, so its first page no longer matches bank 0 and the warning is due.
        b[5] = 'B'; // B.bin's first 16 bytes differ from bank 0's
        write_file(dir / "B.bin", b);
        testing_support::write_text(dir / "x.rpk", "not a zip");
        // On Windows sub\GAMEC.bin lies in this folder, which has to exist before the run.
        std::filesystem::create_directory(dir / "sub");
        // Taken after the inputs are in place, so any difference after the run is something ticart
        // left behind.
        const auto before = dir.listing();
        const run_result r = ticart(dir, c.args);
        EXPECT_EQ(r.output, c.output) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
        if (c.status != 0) {
            EXPECT_EQ(dir.listing(), before) << c.what;
        }
    }
}


// A package of the given entries, stored, as the suite writes one.
bytes package_of(const std::vector<std::pair<std::string, bytes>>& entries)
{
    // make_zip gives the package correct sizes and CRCs and keeps the order of the entries. The
    // tests below start from such a sound package and change single fields, so each refusal has
    // one cause.
    std::vector<formats::zip_input> inputs;
    for (const auto& [name, data] : entries) inputs.push_back({name, data});
    return formats::make_zip(inputs);
}

// A short layout with one ROM on a paged378 board, in single quotes as the peer writes them. The
// file name goes in as it is, control characters included, which the test of names shown on a
// terminal needs.
std::string layout_naming(const std::string& rom_file)
{
    return "<romset><resources><rom id='r' file='" + rom_file + "'/></resources><configuration><pcb "
           "type='paged378'><socket id='rom_socket' uses='r'/></pcb></configuration></romset>";
}

bytes bytes_of(const std::string& text)
{
    return {text.begin(), text.end()};
}

// The offset in `zip` of the central header of the entry `name`.
std::size_t central_header_of(const bytes& zip, const std::string& name)
{
    const std::string magic = "PK\x01\x02";
    // A central header has 46 fixed bytes and then the name; the bound keeps both comparisons
    // inside the archive. Local headers have another signature and do not match. Only the name's
    // own length is compared, so "extra7" would also fit "extra70", but the first match wins and
    // extra7 comes earlier in the directory.
    for (std::size_t at = 0; at + 46 + name.size() <= zip.size(); ++at)
        if (std::equal(magic.begin(), magic.end(), zip.begin() + at) &&
            std::equal(name.begin(), name.end(), zip.begin() + at + 46))
            return at;
    // The failure is recorded and 0 returned so that the caller has a valid offset to go on with.
    ADD_FAILURE() << "no central header of " << name;
    return 0;
}

// The raw deflate stream of `data`.
bytes deflated(const bytes& data)
{
    // Zeroed so that zlib uses its default allocators.
    z_stream z{};
    // Negative window bits give a stream without zlib's header and trailer, the form a zip entry
    // holds.
    EXPECT_EQ(::deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound is the most the stream can take, so the single call with Z_FINISH below must
    // reach Z_STREAM_END.
    bytes out(::deflateBound(&z, data.size()));
    // zlib declares the input pointer without const but does not write through it.
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(::deflate(&z, Z_FINISH), Z_STREAM_END);
    // Cuts the buffer from the bound to the bytes really produced.
    out.resize(z.total_out);
    ::deflateEnd(&z);
    return out;
}

// A package whose rom.bin is `stream`, marked deflated, and whose directory claims it
// inflates to `claimed` bytes.
bytes package_of_stream(const bytes& stream, std::uint32_t claimed)
{
    // The stream goes in as stored data first, so the compressed size in the directory is already
    // right and only the method and the inflated size are left to change. The CRC stays that of
    // the stream, not of the inflated data; the rows that use this fail before it matters.
    bytes zip = package_of({{"layout.xml", bytes_of(layout_naming("rom.bin"))}, {"rom.bin", stream}});
    for (std::size_t at : {central_header_of(zip, "rom.bin")}) {
        zip[at + 10] = 8; // deflated
        // The inflated size is four bytes at offset 24, lowest first: 8192 (0x2000) becomes 00 20
        // 00 00.
        for (int i = 0; i < 4; ++i) zip[at + 24 + i] = static_cast<std::uint8_t>(claimed >> (8 * i));
    }
    return zip;
}

// The same, with the deflate stream of `inflates_to`.
bytes deflated_package(const bytes& inflates_to, std::uint32_t claimed)
{
    return package_of_stream(deflated(inflates_to), claimed);
}

// Every input is bounded by what a cartridge holds, known by its content first, and named
// in a message as the terminal can show it; the numbered faults of a true message.
TEST(Ticart, EveryInputIsBoundedKnownByItsContentAndTrulyNamed)
{
    const std::string cut = "Can't read 'bad.rpk' as an .rpk: ";
    bytes claims_4g = package_of({{"layout.xml", bytes_of(layout_naming("rom.bin"))}, {"rom.bin", bank_of('A')}});
    // Four bytes of 0xFF claim 4294967295 bytes for an entry of 8192. It must be refused on the
    // claim, against the limit of 1048576 (128 banks of 8192), before memory is set aside for it.
    for (int i = 0; i < 4; ++i) claims_4g[central_header_of(claims_4g, "rom.bin") + 24 + i] = 0xFF;
    // The name holds a raw escape character, which would clear a terminal if printed; the message
    // must show it as \x1B.
    bytes bad_crc = package_of({{"layout.xml", bytes_of(layout_naming("rom\x1b[2J.bin"))}, {"rom\x1b[2J.bin", bank_of('A')}});
    // Offset 16 is the CRC. Flipping bits with XOR is certain to change it, where a fixed value
    // might happen to be the right one.
    bad_crc[central_header_of(bad_crc, "rom\x1b[2J.bin") + 16] ^= 0xFF;
    const bytes cut_stream = [] { // the first 100 bytes of a stream of 8192 bytes that do not repeat
        bytes data(8192);
        // Repeating data would deflate to fewer than 100 bytes, and the resize below would then
        // pad the stream instead of cutting it.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 13);
        bytes stream = deflated(data);
        stream.resize(100);
        return stream;
    }();
    const bytes many_entries = [] {
        std::vector<std::pair<std::string, bytes>> entries = {{"layout.xml", bytes_of(layout_naming("rom.bin"))},
                                                              {"rom.bin", bank_of('A')}};
        // The layout names none of these 2000 entries, so the run has to succeed without reading
        // them.
        for (int i = 0; i < 2000; ++i) entries.push_back({"extra" + std::to_string(i), bytes(16, 0x11)});
        bytes zip = package_of(entries);
        zip[central_header_of(zip, "extra7") + 16] ^= 0xFF; // an entry that fails its CRC, and is never read
        return zip;
    }();
    // There is no status field: it is derived from the expected output. In the first rows the byte
    // offsets count from 0: "<pcb type=" is 10 characters, so the missing value is at byte 10, and
    // "<pcb type='a'" ends at byte 13.
    const struct {
        const char* what;
        std::vector<std::pair<std::string, bytes>> files;
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        {"1. an attribute with nothing after '='",
         {{"bad.rpk", package_of({{"layout.xml", bytes_of("<pcb type=>")}})}}, {"GAMEC.bin", "bad.rpk"},
         cut + "its layout.xml gives 'type' no quoted value (at byte 10)\n"},
        {"1. '=' at the end of the file", {{"bad.rpk", package_of({{"layout.xml", bytes_of("<pcb type=")}})}},
         {"GAMEC.bin", "bad.rpk"}, cut + "its layout.xml gives 'type' no quoted value (at byte 10)\n"},
        {"1. a tag cut short", {{"bad.rpk", package_of({{"layout.xml", bytes_of("<pcb type='a'")}})}},
         {"GAMEC.bin", "bad.rpk"}, cut + "its layout.xml ends inside a tag (at byte 13)\n"},
        {"2. an entry that claims 4 GiB", {{"bad.rpk", claims_4g}}, {"GAMEC.bin", "bad.rpk"},
         cut + "its entry 'rom.bin' claims 4294967295 bytes, more than the 1048576 it may hold\n"},
        {"2. a deflate stream that gives more than it claims",
         {{"bad.rpk", deflated_package(bytes(4 << 20, 0), 8192)}}, {"GAMEC.bin", "bad.rpk"},
         cut + "its entry 'rom.bin' inflates to more than the 8192 bytes it claims\n"},
        {"2. a deflate stream that gives less than it claims",
         {{"bad.rpk", deflated_package(bytes(100, 0xAA), 8192)}}, {"GAMEC.bin", "bad.rpk"},
         cut + "its entry 'rom.bin' inflates to 100 bytes, fewer than the 8192 it claims\n"},
        {"2. a deflate stream cut short",
         {{"bad.rpk", package_of_stream(cut_stream, 8192)}},
         {"GAMEC.bin", "bad.rpk"}, cut + "its entry 'rom.bin' is cut short inside its deflate stream\n"},
        {"2. a damaged deflate stream", {{"bad.rpk", package_of_stream(bytes(16, 0xFF), 8192)}}, {"GAMEC.bin", "bad.rpk"},
         cut + "its entry 'rom.bin' does not inflate: its deflate stream is damaged\n"},
        {"2. entries the layout does not name are not read", {{"many.rpk", many_entries}}, {"GAMEC.bin", "many.rpk"},
         "Wrote 'GAMEC.bin': 1 bank\n"},
        {"3. a file larger than any input", {}, {"o.bin", "huge.bin"},
         "Can't use 'huge.bin': its 1153433600 bytes are more than the 1155072 that an input of a cartridge can "
         "hold\n"},
        {"3. a stream that does not end", {}, {"o.bin", "/dev/zero"},
         "Can't use '/dev/zero': it holds more than the 1155072 bytes that an input of a cartridge can hold\n"},
        {"3. a GROM that does not end", {}, {"o.bin", "A.bin", "-grom", "/dev/zero"},
         "Can't make 'o.bin': its GROM image is more than the 40960 bytes of a cartridge\n"},
        {"4. an object named .bin", {{"cart.bin", bytes_of("96000BAA01F\n:\n")}}, {"c.rpk", "cart.bin"},
         "Wrote 'c.rpk': 1 bank, board standard\n"},
        {"6. banks counted as given", {{"big17.bin", joined(std::vector<bytes>(17, bank_of('A')))}},
         {"MANY9.bin", "big17.bin"}, "Can't make 'MANY9.bin': 17 banks are more than the 16 that a 379 .bin takes\n"},
        {"6. 129 banks", {{"big129.bin", joined(std::vector<bytes>(129, bank_of('A')))}}, {"MANY8.bin", "big129.bin"},
         "Can't make 'MANY8.bin': 129 banks are more than the 128 that a 378 .bin takes\n"},
        {"7. data past >7FFF", {{"past.obj", bytes_of("96000BAA01F\n9A000B1111F\n98000B1234F\n:\n")}},
         {"GAMEC.bin", "past.obj"},
         "Can't use 'past.obj' as a bank: it loads data at >8000, outside the cartridge's >6000->7FFF\n"},
        {"8. a name from the zip as the terminal can show it", {{"bad.rpk", bad_crc}}, {"GAMEC.bin", "bad.rpk"},
         cut + "its entry 'rom\\x1B[2J.bin' fails its CRC-32\n"},
        {"9. an empty GROM", {{"empty.grm", {}}}, {"GAMEC.bin", "A.bin", "-grom", "empty.grm"},
         "Can't use 'empty.grm' as a GROM image: it is empty\n"},
    };
    // Some rows tell close limits apart. 129 banks are 1056768 bytes, under the 1155072 of an
    // input, so the count of banks refuses them and not the size. In past.obj the word at >A000
    // comes before the one at >8000, yet the message names >8000, the lower address.
    for (const auto& c : cases) {
#ifdef _WIN32
        // Windows has no /dev/zero, which the rows for endless input need.
        if (std::find(c.args.begin(), c.args.end(), "/dev/zero") != c.args.end()) continue;
#endif
        scratch_dir dir;
        write_file(dir / "A.bin", bank_of('A'));
        {
            // The inner block closes the new file before it is resized.
            std::ofstream huge(dir / "huge.bin");
        }
        // 1100 MiB against a limit of 1155072 bytes. The message quotes this size in full; for
        // /dev/zero, which has no size to quote, the message says only that it holds more than the
        // limit.
        std::filesystem::resize_file(dir.path() / "huge.bin", 1153433600); // sparse: nothing is written
        for (const auto& [name, data] : c.files) write_file(dir / name, data);
        const run_result r = ticart(dir, c.args);
        EXPECT_EQ(r.output, c.output) << c.what;
        // rfind with position 0 can match only at the start, so an expected output that begins
        // with "Wrote" means status 0 and any other means a refusal.
        EXPECT_EQ(r.status, c.output.rfind("Wrote", 0) == 0 ? 0 : 1) << c.what;
    }
}

// An object is known by its content, whatever its name, and read once: from standard input
// as from a file.
TEST(Ticart, AnObjectIsReadByItsContentFromAFileOrAPipe)
{
    TI_SKIP_ON_WINDOWS("a pipe through the shell");
    scratch_dir dir;
    // The words sit at both ends of the bank: >AA01 at >6000 and >1234 at >7FFE, the last word
    // that still fits.
    testing_support::write_text(dir / "cart.bin", "96000BAA01F\n97FFEB1234F\n:\n");
    ASSERT_EQ(ticart(dir, {"GAMEC.bin", "cart.bin"}).status, 0);
    bytes bank = bank_of(0x00, false);
    bank[0] = 0xAA;
    bank[1] = 0x01;
    // >7FFE less >6000 is offset 0x1FFE, and a word is stored high byte first.
    bank[0x1FFE] = 0x12;
    bank[0x1FFF] = 0x34;
    EXPECT_EQ(read_file(dir / "GAMEC.bin"), bank);
    // A pipe cannot be rewound: a second read after the content was recognised would find nothing.
    // The shell runs in the scratch directory, so cart.bin is found by its bare name, and the
    // pipeline's status is that of ticart, its last command.
    const run_result piped =
        run_tool("/bin/sh", {"-c", "cat cart.bin | '" + std::string(TICART_PATH) + "' PIPEC.bin /dev/stdin"}, dir.path());
    EXPECT_EQ(piped.output, "Wrote 'PIPEC.bin': 1 bank\n");
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(read_file(dir / "PIPEC.bin"), bank);
}

} // namespace
