// What users met, on files their own tools wrote (fixtures/found/) and on runs they made
// without trying hard: one row a fault, each run as a user runs it, with its exact output,
// its status and what it leaves. The font option 5 leaves is checked on the model of the
// console (the row of item 1); a stop on a blocked terminal in interrupt_test.cpp.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/disk_image.hpp"
#include "formats/hfe.hpp"
#include "formats/program.hpp"
#include "formats/zip.hpp"
#include "option5_state.hpp"
#include "tool_runner.hpp"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// The top of the source tree, taken as the directory that holds README_PATH. The manual page, the
// fuzz seeds and one fixture are found from it, so those rows do not depend on the directory a
// tool runs in.
const fs::path source_dir = fs::path(README_PATH).parent_path();

// Puts a fixture of found/ in the scratch directory, under its own name unless `as` gives another.
// The name matters for the chain rows: 'img.tfi' has to become 'IMG1' before 'IMG2' can follow it.
void copy_found(const scratch_dir& dir, const std::string& name, const std::string& as = "")
{
    write_file(dir / (as.empty() ? name : as), read_file(fixture("found/" + name)));
}

// The entry `name` of the zip at `path`.
bytes entry_of(const std::string& path, const std::string& name)
{
    // An archive whose directory does not read and a name that is not in it both give empty bytes.
    // A row that expects an entry to be absent therefore also has to match another entry of the
    // same archive, which shows that the archive was read.
    const bytes archive = read_file(path);
    const auto directory = formats::read_zip_directory(archive);
    if (!directory) return {};
    for (const auto& e : *directory)
        if (e.name == name) return *formats::read_zip_entry(archive, e, 1 << 20);
    return {};
}

// Track `t`'s bytes of side `side` in an HFE image, as the image lays them out: the side's
// half of each 512-byte block, from the block the track list gives.
std::size_t side_byte(const bytes& hfe, unsigned t, unsigned side, std::size_t i)
{
    // The track list starts at byte 512 with four bytes a track: the first block, then the length,
    // both low byte first. An entry that begins 02 00 puts the track at block 2, byte 1024 of the
    // image.
    const std::size_t start = (hfe[512 + 4 * t] | hfe[513 + 4 * t] << 8) * 512u;
    // Each 512-byte block holds 256 bytes of side 0, then 256 of side 1, so a side's stream jumps
    // a half block after every 256 bytes. Byte 300 of side 1 lies one block on, in the second
    // half, 44 bytes in: start + 512 + 256 + 44 = start + 812.
    return start + i / 256 * 512 + side * 256 + i % 256;
}
// The length the track list gives counts the bytes of both sides together; one side's stream is
// half of it.
std::size_t track_length(const bytes& hfe, unsigned t)
{
    return hfe[514 + 4 * t] | hfe[515 + 4 * t] << 8;
}

// work.hfe (SSSD) with a data cell of GAME1's first sector turned, so that it fails its CRC.
bytes hfe_with_a_bad_sector_of_game1()
{
    // The .hfe and the .dsk have to be the same disk: the sector dump tells which sector GAME1
    // starts at, and the HFE reader tells where that sector lies in the track's stream.
    bytes hfe = read_file(fixture("disks/more/work.hfe"));
    const auto disk = formats::disk_image::read(read_file(fixture("disks/more/work.dsk")));
    // The first sector of the first run of GAME1's chain. It is sector 34, the number that the
    // expected warning and refusal of item 12 spell out.
    const unsigned n = disk->find("GAME1")->runs.front().first;
    const auto placed = formats::read_hfe(hfe);
    // An FM byte is 32 bits of the stream, its data cells bits 3 and 7 of each 4-bit cell
    // pair: bit 3 of byte 10 of the sector.
    const std::size_t bit = placed->places[n] + 32 * 10 + 3;
    // The disk has one side of 9 sectors a track, so sector 34 is on track 34 / 9 = 3, side 0. The
    // stream's bits count from the lowest of each byte, hence the shift by bit % 8. The exclusive
    // or changes the cell whichever value it had, while the stored CRC stays as it was.
    hfe[side_byte(hfe, n / 9, 0, bit / 8)] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    return hfe;
}

// A run of a program, the files it starts from, and what it must give.
struct found_fault {
    // Several rows may share one number. It only labels a failure, and neither the order of the
    // rows nor the run depends on it.
    int item;                                  // of the list of faults users found
    std::string what;
    // Fills the scratch directory before the run. It may be left empty, as {}, for a row that
    // needs no files; the test asks before it calls.
    std::function<void(const scratch_dir&)> given;
    // One of the tools, or /bin/sh for the rows that need standard output redirected to a full
    // device.
    std::string program;
    std::vector<std::string> args;
    int status;
    // The whole of standard output, compared exactly. An empty string means that it is not
    // compared, not that the tool must be silent; such a row looks at the output in `then` where
    // it matters.
    std::string output;
    // Further checks, run in the same directory after the tool has ended, so they see the files it
    // left and may run the tools again. A row that gives `errors` but needs no checks passes {}
    // here, which is an empty function and is skipped.
    std::function<void(const scratch_dir&, const run_result&)> then = [](const scratch_dir&, const run_result&) {};
    // The whole of standard error, with the same rule as `output`: empty means not compared.
    std::string errors = "";
};

// A headerless PROGRAM file that loads `data` at `address`, its length word counting the
// 6 header bytes too, as the TI's own images say.
bytes counting_header(std::uint16_t address, const bytes& data)
{
    // The words are high byte first: a zero word, the length, the address. Two bytes BE EF at
    // >C000 give 00 00 00 08 C0 00 BE EF, where 8 is 2 + 6. The length word has room for at most
    // 65529 bytes of data; more would wrap.
    bytes file = {0x00, 0x00, static_cast<std::uint8_t>((data.size() + 6) >> 8),
                  static_cast<std::uint8_t>(data.size() + 6), static_cast<std::uint8_t>(address >> 8),
                  static_cast<std::uint8_t>(address)};
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// What the file CUT of item 16 earns: its second word is >3000, which is 12288, and only the two
// bytes BE EF follow its 6-byte header.
const std::string cut_length_refusal = "its PROGRAM header counts 12288 bytes, and it holds 2";

// Builds the table anew at each call. The rows outlive the locals here, so the lambdas they keep
// hold `map`, the file names and the help line by value; a capture by reference would dangle once
// this returns.
std::vector<found_fault> faults()
{
    // A chain of two files, the second named by raising the last character of the first: IMG, then
    // IMH. The 8186 bytes of IMG and the 2 of IMH make the 8188 that the expected messages count.
    const auto img_chain = [](const scratch_dir& dir) {
        copy_found(dir, "IMG");
        write_file(dir / "IMH", counting_header(0xC000, {0xBE, 0xEF}));
    };
    // Starts the made cartridge once from each of its two banks and compares the machine at the
    // program's first instruction with what option 5 would leave.
    const auto program_runs_as_option5 = [](const scratch_dir& dir, const run_result&) {
        // What option 5 would load: the 8186 bytes IMG holds after its header, at >A000, and
        // the two of IMH at >C000; the font 7 bytes a character under a zero top row.
        const bytes img = read_file(fixture("found/IMG"));
        // The first 6 bytes of IMG are its header and are not loaded, so its data begins at >A000
        // with the seventh byte.
        const std::vector<option5_state::loaded> chain = {{0xA000, bytes(img.begin() + 6, img.end())},
                                                          {0xC000, {0xBE, 0xEF}}};
        const bytes rom = entry_of(dir / "IMG.rpk", "rom.bin");
        // A missing rom.bin comes back empty and stops here, before the model is given it. The
        // assertion leaves this lambda alone; the loop over the rows goes on.
        ASSERT_EQ(rom.size(), 2u * 0x2000);
        for (std::size_t first = 0; first < 2; ++first) {
            auto m = option5_state::menu(ti99_model::board::paged378, rom, first, ti99_model::expansion::present);
            // The state is worth comparing only once the program's start has been reached, so a
            // run that does not get to >A000 within the limit ends the check.
            ASSERT_TRUE(m.run_to(0xA000, 3'000'000)) << first;
            option5_state::expect_option5_state(m, chain, "from bank " + std::to_string(first));
        }
    };
    // Makes a check that a file the tool wrote equals a fixture byte for byte. The comparison is
    // wrapped in EXPECT_TRUE so that a failure prints the two names and not every byte of both
    // files.
    const auto same_as = [](const std::string& made, const std::string& expected) {
        return [made, expected](const scratch_dir& dir, const run_result&) {
            EXPECT_TRUE(read_file(dir / made) == read_file(fixture(expected))) << made << " against " << expected;
        };
    };
    // Makes a check that the image still equals the fixture it was copied from. It suits only rows
    // whose `given` copies that fixture without a change.
    const auto unchanged = [](const std::string& image, const std::string& from) {
        return [image, from](const scratch_dir& dir, const run_result&) {
            EXPECT_TRUE(read_file(dir / image) == read_file(fixture(from))) << image << " changed";
        };
    };
    // The one map that both rows of item 10 append and the first looks for again afterwards. Its
    // 768 bytes are as long as three sectors, yet they must not be counted as sectors of the disk.
    const bytes map = counting_bytes(768, 0x40);
    // Compared as the beginning of the help only, so the lines after it may change without
    // touching the row.
    const std::string help_first_line = "memsnap <object file> <binary file> -raw -block -trim\n";
    // Every write to /dev/full fails for want of space. The note goes to standard error, since
    // standard output is what cannot be written, and the status has to be 1.
    const std::string full_disk_note = "Can't write the messages to standard output: No space left on device\n";
    return {
        {1, "an option 5 image loads as option 5 loads it, the font 7 bytes a character", img_chain, TICART_PATH,
         {"IMG.rpk", "IMG"}, 0,
         "Wrote 'IMG.rpk': 2 banks, board paged378\n"
         "A copy loader of 2 PROGRAM files (8188 bytes) starts it at >A000 from the menu's 'IMG'\n",
         program_runs_as_option5},
        {2, "a headerless file whose length word counts its header", img_chain, TICART_PATH, {"IMGC.bin", "IMG"}, 0,
         "Wrote 'IMGC.bin': 2 banks, 378 order\n"
         "A copy loader of 2 PROGRAM files (8188 bytes) starts it at >A000 from the menu's 'IMG'\n"},
        {2, "the same in a TIFILES file",
         [](const scratch_dir& dir) {
             // Named with a digit, so the next file of the chain is IMG2. The menu still says
             // 'IMG', as the expected output shows.
             copy_found(dir, "img.tfi", "IMG1");
             write_file(dir / "IMG2", counting_header(0xC000, {0xBE, 0xEF}));
         },
         TICART_PATH, {"IMGC.bin", "IMG1"}, 0,
         "Wrote 'IMGC.bin': 2 banks, 378 order\n"
         "A copy loader of 2 PROGRAM files (8188 bytes) starts it at >A000 from the menu's 'IMG'\n"},
        {3, "a cartridge of GROM only, as an .rpk", [](const scratch_dir& dir) { copy_found(dir, "ghello.rpk"); },
         TICART_PATH, {"GH.rpk", "ghello.rpk"}, 0, "Wrote 'GH.rpk': a GROM and no ROM, board standard\n",
         [](const scratch_dir& dir, const run_result&) {
             const bytes grom = read_file(fixture("found/ghello-grom.bin")); // unzip's, of the package
             // Pins the fixture's size, so that an empty fixture cannot match the empty bytes that
             // a missing entry gives.
             EXPECT_EQ(grom.size(), 71u);
             EXPECT_TRUE(entry_of(dir / "GH.rpk", "grom.bin") == grom);
             // Empty stands for absent here. The match of grom.bin just above has shown that the
             // archive itself reads.
             EXPECT_TRUE(entry_of(dir / "GH.rpk", "rom.bin").empty());
             const bytes layout = entry_of(dir / "GH.rpk", "layout.xml");
             const std::string xml(layout.begin(), layout.end());
             EXPECT_NE(xml.find("<pcb type=\"standard\">"), std::string::npos) << xml;
             EXPECT_NE(xml.find("<socket id=\"grom_socket\" uses=\"gromimage\"/>"), std::string::npos) << xml;
             // The opening quote is part of the search: without it, rom_socket would be found
             // inside grom_socket, which this layout does have.
             EXPECT_EQ(xml.find("\"rom_socket\""), std::string::npos) << xml;
         }},
        {3, "a cartridge of GROM only, as NAMEG.bin", [](const scratch_dir& dir) { copy_found(dir, "ghello.rpk"); },
         TICART_PATH, {"GHG.bin", "ghello.rpk"}, 0, "Wrote 'GHG.bin': the GROM image\n",
         [](const scratch_dir& dir, const run_result&) {
             EXPECT_TRUE(read_file(dir / "GHG.bin") == read_file(fixture("found/ghello-grom.bin")));
         }},
        {3, "a cartridge of GROM only, as a .bin of banks", [](const scratch_dir& dir) { copy_found(dir, "ghello.rpk"); },
         TICART_PATH, {"GH8.bin", "ghello.rpk"}, 1,
         "Can't make 'GH8.bin': the cartridge has no ROM, only a GROM: name it GHG.bin for the GROM image, or "
         "GH.rpk\n"},
        {4, "a chain whose first file loads nothing",
         [](const scratch_dir& dir) { write_file(dir / "NONE1", {0x00, 0x00, 0x00, 0x00, 0x83, 0x00}); }, TICART_PATH,
         {"NONE.rpk", "NONE1"}, 1,
         "Can't use 'NONE1' as the first file of the chain: it loads no bytes, and the program starts at the first "
         "file's load address\n"},
        {5, "NAMEC.bin holds the banks in 378 order, as the manual says",
         [](const scratch_dir& dir) {
             bytes banks(0x4000, 0x22);
             // Two banks of >2000 bytes, each beginning with >AA, the byte that marks a cartridge
             // header.
             banks[0] = banks[0x2000] = 0xAA;
             write_file(dir / "GAME8.bin", banks);
         },
         TICART_PATH, {"xC.bin", "GAME8.bin"}, 0, "Wrote 'xC.bin': 2 banks, 378 order\n",
         [](const scratch_dir&, const run_result&) {
             // The tool's behaviour and its documents are held together: a change of the wording
             // or the table layout in the manual page, or of the usage line in the README, fails
             // this row too.
             const std::string manual = read_text((source_dir / "man" / "ticart.1").string());
             EXPECT_NE(manual.find("NAMEC.bin, NAME8.bin, NAME.bin\tT{\nthe banks in 378 order"), std::string::npos);
             const std::string readme = read_text(README_PATH);
             EXPECT_NE(readme.find("    ticart <cartridge> <program>... [-name TEXT] [-379]\n"), std::string::npos);
         }},
        {6, "a put of more bytes than the largest TI file",
         [](const scratch_dir& dir) {
             write_file(dir / "h.bin", {});
             // One byte over the limit: a 128-byte header and 65535 sectors of 256 bytes make
             // 16777088. Resizing the empty file gives it the size without writing 16 MB from the
             // test.
             fs::resize_file(dir / "h.bin", 16777089);
         },
         TIDISK_PATH, {"t.dsk", "-df80", "h.bin"}, 1,
         "Can't put 'h.bin' on the disk: its 16777089 bytes are more than the 16777088 of the largest TI file (a "
         "header and 65535 sectors)\n",
         [](const scratch_dir& dir, const run_result&) { EXPECT_FALSE(fs::exists(dir / "t.dsk")); }},
        {6, "a TIFILES file of 17 MB",
         [](const scratch_dir& dir) {
             copy_found(dir, "img.tfi", "big.tfi");
             // The file keeps a real TIFILES header and is only grown, so it is refused for its
             // size and not for its beginning.
             fs::resize_file(dir / "big.tfi", 17'000'000);
         },
         TIDISK_PATH, {"t.dsk", "big.tfi"}, 1,
         "Can't put 'big.tfi' on the disk: its 17000000 bytes are more than the 16777088 of the largest TI file (a "
         "header and 65535 sectors)\n"},
        {7, "a DIS/VAR 255 file: its catalog line",
         [](const scratch_dir& dir) { copy_found(dir, "recs.dsk"); }, TIDISK_PATH, {"recs.dsk"}, 0,
         "V255          11  DIS/VAR 255     2560      10   2027-01-03 23:59\n"
         "Disk RECS: 1 file, 13 sectors used, 347 free\n"},
        {7, "a DIS/VAR 255 file taken off as the disk manager takes it",
         [](const scratch_dir& dir) { copy_found(dir, "recs.dsk"); }, TIDISK_PATH, {"recs.dsk", "-plain", "V255"}, 0,
         "Wrote 'V255'\n", same_as("V255", "found/v255.txt")},
        {8, "a DIS/VAR file whose records run past its end-of-file offset",
         [](const scratch_dir& dir) { copy_found(dir, "eofpast.dsk"); }, TIDISK_PATH,
         {"eofpast.dsk", "-plain", "EOFPAST"}, 0,
         "Warning: 'EOFPAST' ends its records at byte 220 of its last sector, and its end-of-file offset says 161: "
         "every record up to the sector's >FF mark taken\n"
         "Wrote 'EOFPAST'\n",
         same_as("EOFPAST", "found/eof.txt")},
        {9, "a DSSD HFE image laid out as the HFE tool lays it out",
         [](const scratch_dir& dir) { copy_found(dir, "side1.dsk"); }, TIDISK_PATH,
         {"side1.dsk", "-convert", "x.hfe"}, 0, "Wrote 'x.hfe': the disk as an HFE image (DSSD)\n",
         same_as("x.hfe", "found/side1-ref.hfe")},
        {10, "a sector dump with a bad-sector map: a put keeps it",
         [map](const scratch_dir& dir) {
             bytes image = read_file(fixture("disks/work.dsk"));
             image.insert(image.end(), map.begin(), map.end());
             write_file(dir / "m.dsk", image);
             // One short line takes a data sector and a descriptor. The fixture uses 182 sectors:
             // 2 for the system, 5 descriptors and 175 of data. With these two that is 184, and
             // 360 - 184 = 176 stay free.
             write_text(dir / "new.txt", "A LINE\n");
         },
         TIDISK_PATH, {"m.dsk", "-dv80", "new.txt"}, 0,
         "Put 'NEW' on the disk: 2 sectors\nDisk WORK: 6 files, 184 sectors used, 176 free\n",
         [map](const scratch_dir& dir, const run_result&) {
             const bytes image = read_file(dir / "m.dsk");
             // 360 * 256 + 768 = 92928 bytes: the put must neither drop the map nor lengthen the
             // image. It is an assertion because the next line steps back 768 bytes from the end.
             ASSERT_EQ(image.size(), 360u * 256 + 768);
             EXPECT_TRUE(bytes(image.end() - 768, image.end()) == map);
             const run_result listed = tidisk(dir, {"m.dsk", "-check"});
             EXPECT_EQ(listed.output, "Note: the image carries a bad-sector map of 768 bytes after its last sector, "
                                      "kept as it is through every change\nChecked 'm.dsk': no damage\n");
             // On a larger disk the map has to move: it follows sector 719 instead of 359, and the
             // image becomes 720 * 256 + 768 = 185088 bytes.
             EXPECT_EQ(tidisk(dir, {"m.dsk", "-resize", "DSSD"}).status, 0);
             const bytes larger = read_file(dir / "m.dsk");
             ASSERT_EQ(larger.size(), 720u * 256 + 768);
             EXPECT_TRUE(bytes(larger.end() - 768, larger.end()) == map);
         }},
        {10, "a sector dump with a bad-sector map: the catalog says it is there",
         [map](const scratch_dir& dir) {
             bytes image = read_file(fixture("disks/records/records.dsk"));
             image.insert(image.end(), map.begin(), map.end());
             write_file(dir / "m.dsk", image);
         },
         TIDISK_PATH, {"m.dsk"}, 0, "",
         [](const scratch_dir&, const run_result& r) {
             // The catalog of this fixture is not spelled out, so the note is searched for. The
             // line breaks and the "Disk " after it fix its place: a line of its own, directly
             // above the summary.
             EXPECT_NE(r.output.find("\nThe image carries a bad-sector map of 768 bytes after its last sector, kept "
                                     "as it is through every change\nDisk "),
                       std::string::npos)
                 << r.output;
         }},
        {11, "a verb of one word given a verb",
         [](const scratch_dir& dir) { write_file(dir / "g.hfe", read_file(fixture("disks/more/work.hfe"))); },
         TIDISK_PATH, {"g.hfe", "-name", "-x"}, 1, "Nothing after -name: give the disk's name\n",
         unchanged("g.hfe", "disks/more/work.hfe")},
        {12, "a file with an HFE sector that fails its CRC",
         [](const scratch_dir& dir) { write_file(dir / "bad.hfe", hfe_with_a_bad_sector_of_game1()); }, TIDISK_PATH,
         {"bad.hfe", "-x", "GAME1"}, 1,
         "Warning: disk image 'bad.hfe' is damaged: sector 34 (track 3, side 0, sector 7) fails its CRC\n"
         "Can't take 'GAME1' off the disk: its sector 34 cannot be read from the image (it is missing or fails its "
         "CRC)\n",
         [](const scratch_dir& dir, const run_result&) {
             EXPECT_FALSE(fs::exists(dir / "GAME1"));
             // The other ways to take the file off go through the same sector, so they have to
             // fail as -x does.
             for (const char* verb : {"-plain", "-print"})
                 EXPECT_EQ(tidisk(dir, {"bad.hfe", verb, "GAME1"}).status, 1) << verb;
             EXPECT_EQ(tidisk(dir, {"bad.hfe", "-x", "GAME2"}).status, 0); // a whole file still comes off
         }},
        {13, "an HFE image whose track list points two tracks at the same blocks",
         [](const scratch_dir& dir) {
             bytes hfe = read_file(fixture("disks/more/work.hfe"));
             // Only the two bytes of the start block are copied from track 4's entry to track 5's;
             // the length of track 5 stays its own. Both tracks then read from the same blocks,
             // and a write to one would overwrite the other.
             hfe[512 + 4 * 5] = hfe[512 + 4 * 4];
             hfe[513 + 4 * 5] = hfe[513 + 4 * 4];
             write_file(dir / "o.hfe", hfe);
             // No fixture holds these altered bytes, so a second copy is kept to compare with
             // after the refused put.
             write_file(dir / "before.hfe", hfe);
             write_text(dir / "new.txt", "A LINE\n");
         },
         TIDISK_PATH, {"o.hfe", "-dv80", "new.txt"}, 1, "",
         [](const scratch_dir& dir, const run_result& r) {
             // Position 0 means that the output begins with this warning. What other damage the
             // overlap brings to light may follow it and is not pinned.
             EXPECT_EQ(r.output.find("Warning: disk image 'o.hfe' is damaged: tracks 4 and 5 of the HFE image lie in "
                                     "the same blocks\n"),
                       0u)
                 << r.output;
             EXPECT_NE(r.output.find("Can't write disk image 'o.hfe': it is damaged"), std::string::npos);
             EXPECT_TRUE(read_file(dir / "o.hfe") == read_file(dir / "before.hfe"));
         }},
        {14, "-convert onto the name of a file taken off",
         [](const scratch_dir& dir) { write_file(dir / "a.hfe", read_file(fixture("disks/more/work.hfe"))); },
         TIDISK_PATH, {"a.hfe", "-x", "GAME1", "-convert", "GAME1"}, 1,
         "Can't convert 'a.hfe' to 'GAME1': 'GAME1' is written once already in this run, by the file 'GAME1' taken "
         "off\n",
         [](const scratch_dir& dir, const run_result&) {
             // GAME1 must not be there either: the clash of names is found before the file asked
             // for by -x is written.
             EXPECT_EQ(dir.listing(), std::vector<std::string>{"a.hfe"});
         }},
        {15, "-print that fails after a change leaves the image as it was",
         [](const scratch_dir& dir) {
             write_file(dir / "p.dsk", read_file(fixture("disks/work.dsk")));
             // The put of this file as NEW is the change that must not reach p.dsk once the -print
             // after it fails.
             write_text(dir / "n.bin", "abc");
         },
         "/bin/sh", {"-c", std::string("exec '") + TIDISK_PATH + "' p.dsk -if64 n.bin=NEW -print GAME1 >/dev/full"}, 1,
         "", unchanged("p.dsk", "disks/work.dsk"),
         "Can't write 'GAME1' to standard output: No space left on device\n"},
        {16, "an HFE image whose sector 0 is missing",
         [](const scratch_dir& dir) {
             bytes hfe = read_file(fixture("disks/more/work.hfe"));
             // Blanks the whole of track 0 on side 0, one side being half the track's bytes, so no
             // sector can be found there. The header, the track list and the other tracks stay
             // whole.
             for (std::size_t i = 0; i < track_length(hfe, 0) / 2; ++i) hfe[side_byte(hfe, 0, 0, i)] = 0;
             write_file(dir / "e.hfe", hfe);
         },
         TIDISK_PATH, {"e.hfe"}, 1,
         "Can't read disk image 'e.hfe': its sector 0 (track 0, side 0, sector 0), which says what disk it is, is "
         "missing from the HFE image\n"},
        {16, "an HFE image over the size of any",
         [](const scratch_dir& dir) {
             write_file(dir / "big.hfe", read_file(fixture("disks/more/work.hfe")));
             // The limit is 40 * 65536 bytes of tracks and 1024 for the header and the track list,
             // 2622464 in all. The file begins as a good image, so its size alone is at fault.
             fs::resize_file(dir / "big.hfe", 3'000'000);
         },
         TIDISK_PATH, {"big.hfe"}, 1,
         "Can't read disk image 'big.hfe': its 3000000 bytes are more than the 2622464 of the largest HFE image (40 "
         "tracks of 64 KB, and its header and track list)\n"},
        {16, "an HFE image of 720 sectors whose sector 0 counts 360",
         [](const scratch_dir& dir) {
             bytes sectors = read_file(fixture("disks/work.dsk"));
             // Sector 0 is left as it was and still counts 360 sectors, while the HFE image is
             // laid out for 720.
             sectors.resize(720 * 256, 0xE5);
             write_file(dir / "w.hfe", formats::make_hfe(sectors, *formats::geometry_named("DSSD")));
         },
         TIDISK_PATH, {"w.hfe", "-convert", "x.hfe"}, 1,
         "Warning: disk image 'w.hfe' is damaged: sector 0 counts 360 sectors, and the image holds 720\n"
         "Can't write 'x.hfe': the image holds 720 sectors, and its sector 0 counts 360 (SSSD), the disk an HFE image "
         "is made of\n",
         [](const scratch_dir& dir, const run_result&) {
             // The same image converts to a sector dump, which can hold 720 sectors whatever
             // sector 0 says. The refusal concerns the HFE form only.
             const run_result r = tidisk(dir, {"w.hfe", "-convert", "x.dsk"});
             EXPECT_EQ(r.output, "Warning: disk image 'w.hfe' is damaged: sector 0 counts 360 sectors, and the image "
                                 "holds 720\nWrote 'x.dsk': the disk as a sector dump (720 sectors, and sector 0 "
                                 "counts 360)\n");
         }},
        {16, "a headerless PROGRAM file whose length word counts more than it holds",
         [](const scratch_dir& dir) { write_file(dir / "CUT", {0xFF, 0xFF, 0x30, 0x00, 0xA0, 0x00, 0xBE, 0xEF}); },
         TICART_PATH, {"CUTC.bin", "CUT"}, 1, "Can't use 'CUT' as a PROGRAM file: " + cut_length_refusal + "\n"},
        {17, "fuzz_hfe's seeds are whole images that read with no damage", {}, TIDISK_PATH,
         {(source_dir / "tests/fixtures/disks/more/dsdd.hfe").string(), "-check"}, 0, "",
         [](const scratch_dir& dir, const run_result&) {
             const std::string seeds = read_text((source_dir / "fuzz" / "seeds.txt").string());
             std::size_t hfe_seeds = 0;
             // The line break in the search keeps the target's name from matching in the middle of
             // a line. It also means that a seed on the very first line of the file would not be
             // seen.
             for (std::size_t at = seeds.find("\nfuzz_hfe "); at != std::string::npos;
                  at = seeds.find("\nfuzz_hfe ", at + 1)) {
                 // The 10 characters skipped are the line break, "fuzz_hfe" and the blank. When
                 // the last line has no line break, `end` is npos and substr takes all that is
                 // left.
                 const std::size_t from = at + 10, end = seeds.find('\n', from);
                 const std::string path = (source_dir / seeds.substr(from, end - from)).string();
                 // Each seed overwrites the one before under a fixed name, so the expected line is
                 // the same for all; the seed's own path is given on failure.
                 write_file(dir / "seed.hfe", read_file(path));
                 EXPECT_EQ(tidisk(dir, {"seed.hfe", "-check"}).output, "Checked 'seed.hfe': no damage\n") << path;
                 ++hfe_seeds;
             }
             // Without a least count, a renamed target or an emptied list would let the loop pass
             // with nothing checked.
             EXPECT_GE(hfe_seeds, 2u);
         }},
        {19, "memsnap on an endless input", {}, MEMSNAP_PATH, {"/dev/zero", "OUT1"}, 1,
         "Can't read object file '/dev/zero': it holds more than the 16777088 bytes of the largest TI file (a header "
         "and 65535 sectors), and no object is so long\n",
         [](const scratch_dir& dir, const run_result&) { EXPECT_TRUE(dir.listing().empty()); }},
        {19, "xbreloc on an endless input", {}, XBRELOC_PATH, {"/dev/zero", "out.obj"}, 1,
         "Input file too large - max size 8192\n"},
        {20, "memsnap's messages to a full device", {}, "/bin/sh",
         {"-c", std::string("exec '") + MEMSNAP_PATH + "' '" + EXAMPLES_DIR + "/hello.obj' HELLO1 >/dev/full"}, 1,
         "", {}, full_disk_note},
        {20, "xbreloc's", {}, "/bin/sh", {"-c", std::string("exec '") + XBRELOC_PATH + "' --version >/dev/full"}, 1, "",
         {}, full_disk_note},
        {20, "absdeck's", {}, "/bin/sh", {"-c", std::string("exec '") + ABSDECK_PATH + "' --version >/dev/full"}, 1, "",
         {}, full_disk_note},
        {20, "tidisk's", {}, "/bin/sh", {"-c", std::string("exec '") + TIDISK_PATH + "' --version >/dev/full"}, 1, "",
         {}, full_disk_note},
        {20, "ticart's", {}, "/bin/sh", {"-c", std::string("exec '") + TICART_PATH + "' --version >/dev/full"}, 1, "",
         {}, full_disk_note},
        {21, "a late --help in memsnap", {}, MEMSNAP_PATH, {"in.obj", "OUT1", "-raw", "--help"}, 0, "",
         [help_first_line](const scratch_dir& dir, const run_result& r) {
             EXPECT_EQ(r.output.substr(0, help_first_line.size()), help_first_line);
             // The directory holds no in.obj, so a status of 0 needs the help to be acted on
             // before the input is opened, although it comes last.
             EXPECT_TRUE(dir.listing().empty());
         }},
        {21, "a late --help in absdeck", {}, ABSDECK_PATH, {"in.bin", "out.obj", "A000", "--help"}, 0, "",
         [](const scratch_dir&, const run_result& r) {
             EXPECT_EQ(r.output.find("absdeck <binary file> <object file> <address in hex>"), 0u) << r.output;
         }},
        {21, "a late --help in ticart", {}, TICART_PATH, {"x.rpk", "HELLO1", "--help"}, 0, "",
         [](const scratch_dir&, const run_result& r) {
             EXPECT_EQ(r.output.find("ticart <cartridge> <input>..."), 0u) << r.output;
         }},
        {21, "a late --help in tidisk", {}, TIDISK_PATH, {"x.dsk", "-x", "A", "--help"}, 0, "",
         [](const scratch_dir&, const run_result& r) { EXPECT_EQ(r.output.find("tidisk <disk image>"), 0u); }},
        {21, "an unknown option of ticart", {}, TICART_PATH, {"x.rpk", "HELLO1", "-grm", "g.bin"}, 1,
         "Unknown option '-grm': the options are -grom, -379 and -name (give ./-grm for a file of that name)\n"},
    };
}

// Runs each row in a scratch directory of its own. The checks here are expectations and not
// assertions, so one failing row does not hide the others, and `then` runs even when the status or
// the output differs.
TEST(FoundFiles, EveryFaultUsersFoundIsMended)
{
    for (const found_fault& f : faults()) {
        scratch_dir dir;
        if (f.given) f.given(dir);
        // The tool runs inside the scratch directory, which is why the rows give bare file names
        // and the messages repeat them without a path.
        const run_result r = run_tool(f.program, f.args, dir.path());
        const std::string what = "item " + std::to_string(f.item) + ": " + f.what;
        EXPECT_EQ(r.status, f.status) << what << "\n" << r.output;
        if (!f.output.empty()) {
            EXPECT_EQ(r.output, f.output) << what;
        }
        if (!f.errors.empty()) {
            EXPECT_EQ(r.errors, f.errors) << what;
        }
        if (f.then) f.then(dir, r);
    }
}

} // namespace
