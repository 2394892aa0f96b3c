// memsnap run as a user runs it: exact messages, exit status and output bytes.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "memsnap_runs.hpp"

namespace {

using namespace memsnap_runs;

// Checks memsnap from outside: a test fills a scratch directory, runs the tool and compares
// messages, exit status and output bytes. The objects are short text: in 9A000B1234F the 9 field
// sets the address >A000, B loads the word >1234 there, a further B would load at >A002, and F
// ends the record; a line starting with ':' ends the object. Data in the regions from >2000 and
// from >A000 goes into PROGRAM files of 8320 bytes, data from >6000 into a bare cartridge image of
// 8192, while -raw writes a single dump instead.
TEST(Memsnap, PrintsItsUsageForFewerThanTwoNames)
{
    // On standard error with status 1, so that a script sees the failure and a terminal
    // shows the usage even when standard output goes to a file.
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"a.obj"}}) {
        scratch_dir dir;
        const run_result r = memsnap(dir, args);
        EXPECT_EQ(r.errors, usage);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(dir.listing().empty());
    }
}

TEST(Memsnap, WritesOneProgramFileForDataInTheFirstHighRegion)
{
    scratch_dir dir;
    const run_result r = memsnap_on(dir, "9A000B1234B5678F\n9A0FEBCAFEF\n:end\n", {"OUT1"});
    EXPECT_EQ(r.output, "Wrote 'OUT1'\n");
    EXPECT_EQ(r.status, 0);
    const bytes file = read_file(dir / "OUT1");
    // 128 bytes of TIFILES header, 6 of PROGRAM header and the whole region of 0x1FFA (8186) bytes
    // make 8320, however little the object loads.
    ASSERT_EQ(file.size(), 8320u);
    EXPECT_EQ(slice(file, 0, 16), tifiles_program_start);
    EXPECT_EQ(slice(file, 16, 112), bytes(112, 0));
    // The only file of its set: its flag word says no file follows.
    EXPECT_EQ(slice(file, 128, 6), (bytes{0x00, 0x00, 0x1F, 0xFA, 0xA0, 0x00}));
    EXPECT_EQ(slice(file, 134, 4), (bytes{0x12, 0x34, 0x56, 0x78}));
    // Data starts at offset 134 (128 + 6), so the word for >A0FE lies 0xFE bytes after that.
    EXPECT_EQ(slice(file, 134 + 0xFE, 2), (bytes{0xCA, 0xFE}));
}

TEST(Memsnap, WritesTheSetInItsFixedOrderThenTheCartridge)
{
    scratch_dir dir;
    // The records come in another order than the files: the regions decide the order, so >A000 is
    // still OUT1 and the cartridge comes last.
    const run_result r = memsnap_on(dir, "9DFF4B4444F\n96000B6666F\n92000B2222F\n9A000BAAAAF\n:\n", {"OUT1"});
    EXPECT_EQ(r.output, "Wrote 'OUT1'\nWrote 'OUT2'\nWrote 'OUT3'\nWrote 'OUT4'\n"
                        "Warning: the cartridge image does not begin with >AA: no menu will list it\n");
    EXPECT_EQ(r.status, 0);
    // The first word of a header is >FFFF while another PROGRAM file follows. OUT3 has >0000
    // although OUT4 is written after it, because the cartridge is not part of the chain.
    const struct { const char* name; bytes header; bytes first_word; } files[] = {
        {"OUT1", {0xFF, 0xFF, 0x1F, 0xFA, 0xA0, 0x00}, {0xAA, 0xAA}},
        {"OUT2", {0xFF, 0xFF, 0x1F, 0xFA, 0x20, 0x00}, {0x22, 0x22}},
        {"OUT3", {0x00, 0x00, 0x1F, 0xFA, 0xDF, 0xF4}, {0x44, 0x44}},
    };
    for (const auto& f : files) {
        const bytes file = read_file(dir / f.name);
        ASSERT_EQ(file.size(), 8320u) << f.name;
        EXPECT_EQ(slice(file, 0, 16), tifiles_program_start) << f.name;
        EXPECT_EQ(slice(file, 128, 6), f.header) << f.name;
        EXPECT_EQ(slice(file, 134, 2), f.first_word) << f.name;
    }
    // The cartridge image has no header at all, so offset 0 is address >6000.
    const bytes cartridge = read_file(dir / "OUT4");
    ASSERT_EQ(cartridge.size(), 8192u);
    EXPECT_EQ(slice(cartridge, 0, 3), (bytes{0x66, 0x66, 0x00}));
}

TEST(Memsnap, SplitsHighMemoryAtBFFA)
{
    scratch_dir dir;
    // One record runs across the border: >1111 goes to >BFF8, the last word of the first region
    // (>A000 + >1FFA = >BFFA), and >2222 to >BFFA, the first word of the next.
    const run_result r = memsnap_on(dir, "9BFF8B1111B2222F\n:\n", {"OUT1"});
    EXPECT_EQ(r.output, "Wrote 'OUT1'\nWrote 'OUT2'\n"
                        "Warning: option 5 starts the program at >A000, where the object loads nothing (its data "
                        "begins at >BFF8): put the entry code first\n");
    const bytes first = read_file(dir / "OUT1");
    const bytes second = read_file(dir / "OUT2");
    EXPECT_EQ(slice(first, 128, 2), (bytes{0xFF, 0xFF}));
    // >BFF8 - >A000 is 8184, and 134 + 8184 = 8318: the last two bytes of the file.
    EXPECT_EQ(slice(first, 8318, 2), (bytes{0x11, 0x11}));
    EXPECT_EQ(slice(second, 128, 6), (bytes{0x00, 0x00, 0x1F, 0xFA, 0xBF, 0xFA}));
    EXPECT_EQ(slice(second, 134, 2), (bytes{0x22, 0x22}));
}

TEST(Memsnap, CartridgeDataAloneIsWrittenUnderTheNameItself)
{
    scratch_dir dir;
    const run_result r = memsnap_on(dir, "97FFEB1234F\n:\n", {"CART"});
    EXPECT_EQ(r.output, "Wrote 'CART'\n"
                        "Warning: the cartridge image does not begin with >AA: no menu will list it\n");
    const bytes cartridge = read_file(dir / "CART");
    ASSERT_EQ(cartridge.size(), 8192u);
    // >7FFE - >6000 = 8190, the last word of the image. With no PROGRAM file before it, the
    // cartridge takes the given name unstepped.
    EXPECT_EQ(slice(cartridge, 8190, 2), (bytes{0x12, 0x34}));
}

TEST(Memsnap, WarnsAboutLoadedBytesThatNoFileCarries)
{
    scratch_dir dir;
    // The low region's file ends before >3FFA (>2000 + >1FFA), so the first three words fall
    // outside it. The word at >7FFF is split: its first byte is the last of the cartridge, its
    // second at >8000 belongs to no file.
    const run_result r = memsnap_on(dir, "93FFAB1111B2222B3333F\n97FFFB4444F\n:\n", {"PROG"});
    EXPECT_EQ(r.output,
              "Warning: record 2 loads a word at the odd address >7FFF: the TI's loaders store it at >7FFE\n"
              "Wrote 'PROG'\nWrote 'PROH'\n"
              "Warning: data at >3FFA->3FFF is in no output file\n"
              "Warning: data at >8000 is in no output file\n"
              "Warning: the cartridge image does not begin with >AA: no menu will list it\n"
              "Warning: option 5 starts the program at >2000, where the object loads nothing (its data begins "
              "at >3FFA): put the entry code first\n");
    EXPECT_EQ(r.status, 0);
    // PROG is still written at full size although none of the loaded words fit in it. Its last
    // letter steps from G to H to name the cartridge.
    EXPECT_EQ(read_file(dir / "PROG").size(), 8320u);
}

TEST(Memsnap, DumpsRawFromTheLowestToTheEndOfTheHighestWord)
{
    // The second case leaves a gap: nothing is loaded at >A002, so the dump holds 0x00 there, and
    // 0x56 stands at >A003 as the object asks.
    const struct { const char* object; const char* message; bytes dump; } cases[] = {
        {"9A000B1234B5678F\n:\n", "Wrote 'OUT1' from >A000 to >A003\n", {0x12, 0x34, 0x56, 0x78}},
        {"9A000B1234F\n9A003B5678F\n:\n",
         "Warning: record 2 loads a word at the odd address >A003: the TI's loaders store it at >A002\n"
         "Wrote 'OUT1' from >A000 to >A003\n",
         {0x12, 0x34, 0x00, 0x56}},
        {"9A000B1234F\n:\n", "Wrote 'OUT1' from >A000 to >A001\n", {0x12, 0x34}},
    };
    for (const auto& c : cases) {
        scratch_dir dir;
        const run_result r = memsnap_on(dir, c.object, {"OUT1", "-raw"});
        EXPECT_EQ(r.output, std::string("File will be written raw\n") + c.message);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(read_file(dir / "OUT1"), c.dump);
    }

    scratch_dir dir;
    // Without a ':' record memsnap only warns, so the dump is still written.
    const run_result r = memsnap_on(dir, "92000B1234F\n9A000B5678F\n", {"OUT1", "-raw"});
    const bytes dump = read_file(dir / "OUT1");
    // From >2000 to >A001 is 0x8000 + 2 = 32770 bytes, with the unloaded stretch between the two
    // words filled with zeros.
    ASSERT_EQ(dump.size(), 32770u);
    EXPECT_EQ(slice(dump, 0, 2), (bytes{0x12, 0x34}));
    EXPECT_EQ(slice(dump, 32768, 2), (bytes{0x56, 0x78}));
    EXPECT_EQ(slice(dump, 2, 32766), bytes(32766, 0));
}

TEST(Memsnap, OptionsAreTakenOnlyAfterTheNames)
{
    scratch_dir dir;
    // Two 80-byte records without line ends, so that -block reads them cleanly.
    write_text(dir / "-raw", "9A000B1234F" + std::string(69, ' ') + ":");
    // The first two arguments are names whatever they look like: '-raw' is the object file and
    // 'a.obj' the output. From the third on, only exact spellings count, so 'out', '-RAW', '--raw'
    // and 'raw' each get a warning, in the order given.
    const run_result r = memsnap(dir, {"-raw", "a.obj", "out", "-block", "-raw", "-RAW", "--raw", "raw"});
    const std::string ignored = " is not an option and is ignored; the options are -raw, -block and -trim\n";
    EXPECT_EQ(r.output, "Warning: 'out'" + ignored + "Input File will be read as block\nFile will be written raw\n" +
                            "Warning: '-RAW'" + ignored + "Warning: '--raw'" + ignored + "Warning: 'raw'" + ignored +
                            "Wrote 'a.obj' from >A000 to >A001\n");
    EXPECT_EQ(read_file(dir / "a.obj"), (bytes{0x12, 0x34}));
}

TEST(Memsnap, RefusesNamesItCannotStep)
{
    scratch_dir dir;
    run_result r = memsnap_on(dir, "9A000B1234F\n:\n", {""});
    EXPECT_EQ(r.output, "The output name is empty: give a file name to write\n");
    EXPECT_EQ(r.status, 1);

    const std::string name = std::string("OUT") + '\xFF';
    // Data at >A000 and >6000 needs two files, and the second name would step the last character
    // past 0xFF.
    r = memsnap_on(dir, "9A000B1234F\n96000B1234F\n:\n", {name});
    EXPECT_EQ(r.output, "Can't name 2 files after '" + name + "': stepping its last character would pass character code >FF\n");
    EXPECT_EQ(r.status, 1);
    // The refusal comes before the first file is made, so not even the file with the valid name is
    // left.
    EXPECT_TRUE(listing_without_input(dir).empty());
}

TEST(Memsnap, ReportsAnInputItCannotRead)
{
    TI_SKIP_ON_WINDOWS("a directory opens with another error");
    scratch_dir dir;
    run_result r = memsnap(dir, {"missing.obj", "OUT1"});
    EXPECT_EQ(r.output, "Can't open object file 'missing.obj': No such file or directory\n");
    EXPECT_EQ(r.status, 1);

    // A directory can be opened for reading on POSIX systems and fails at the first read, so this
    // takes the "Can't read" path rather than "Can't open".
    fs::create_directory(dir.path() / "folder");
    r = memsnap(dir, {"folder", "OUT1"});
    EXPECT_EQ(r.output, "Can't read object file 'folder': Is a directory\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.listing(), std::vector<std::string>{"folder"});
}

TEST(Memsnap, AFailedSetLeavesEveryOldFileAsItWas)
{
    scratch_dir dir;
    write_text(dir / "OUT1", "old one");
    write_text(dir / "OUT2", "old two");
    fs::create_directory(dir.path() / "OUT3"); // the third file of the set cannot be made
    // >A000, >2000 and >C000 lie in three regions, so the set needs three files and runs into the
    // folder OUT3.
    const run_result r = memsnap_on(dir, "9A000B1111F\n92000B2222F\n9C000B3333F\n:\n", {"OUT1"});
    EXPECT_EQ(r.output, "Can't write 'OUT3': Is a directory\n");
    EXPECT_EQ(r.status, 1);
    // The old contents prove that memsnap replaces nothing until the whole set can be written; the
    // output has no "Wrote" line either.
    EXPECT_EQ(testing_support::read_text(dir / "OUT1"), "old one");
    EXPECT_EQ(testing_support::read_text(dir / "OUT2"), "old two");
    // An exact listing also catches temporary files left behind.
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"OUT1", "OUT2", "OUT3", "in.obj"}));
}

TEST(Memsnap, AWriteThatFailsHalfwayLeavesNothingBehind)
{
    TI_SKIP_ON_WINDOWS("file size limits");
    scratch_dir dir;
    write_text(dir / "in.obj", "9A000B1111F\n:\n");
    write_text(dir / "OUT1", "old one");
    // The last argument limits file size to 4096 bytes. The output needs 8320, so the write starts
    // and then fails partway.
    run_result r = memsnap(dir, {"in.obj", "OUT1"}, 4096);
    EXPECT_EQ(r.output, "Can't write 'OUT1': File too large\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(testing_support::read_text(dir / "OUT1"), "old one");
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"OUT1", "in.obj"}));

    // The parent folder does not exist, and memsnap does not create it.
    r = memsnap(dir, {"in.obj", "missing/OUT1"});
    EXPECT_EQ(r.output, "Can't write 'missing/OUT1': No such file or directory\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Memsnap, ReplacesAnExistingFileAndWritesDevicesInPlace)
{
    TI_SKIP_ON_WINDOWS("/dev/null");
    scratch_dir dir;
    // Far longer than the new 2-byte dump, so old bytes would show if the file were overwritten
    // without being cut.
    write_text(dir / "OUT1", std::string(20000, 'x'));
    run_result r = memsnap_on(dir, "9A000B1234F\n:\n", {"OUT1", "-raw"});
    EXPECT_EQ(read_file(dir / "OUT1"), (bytes{0x12, 0x34}));

    // A device has to be written through its own name: putting a new file in its place, as for
    // OUT1 above, would destroy the device node.
    r = memsnap_on(dir, "9A000B4142F\n:\n", {"/dev/null", "-raw"});
    EXPECT_EQ(r.output, "File will be written raw\nWrote '/dev/null' from >A000 to >A001\n");
    EXPECT_EQ(r.status, 0);
}

TEST(Memsnap, RefusesASetOfFilesForADevice)
{
    TI_SKIP_ON_WINDOWS("/dev/null");
    scratch_dir dir;
    const run_result r = memsnap_on(dir, "9A000B1234F\n92000B1234F\n:\n", {"/dev/null"});
    EXPECT_EQ(r.output, "Can't write 2 files to '/dev/null': a device or pipe takes one file\n");
    EXPECT_EQ(r.status, 1);
    // Stepping the last letter of /dev/null gives /dev/nulm, the name a second file would have
    // had.
    EXPECT_FALSE(fs::exists("/dev/nulm"));
}

} // namespace

namespace {

// The bundled example, against the bytes worked out by hand in examples/README.md.
TEST(Memsnap, TurnsTheBundledExampleIntoAProgramFileAndACartridge)
{
    scratch_dir dir;
    // Called directly, because the object comes from EXAMPLES_DIR and is not saved as in.obj.
    const run_result r = memsnap(dir, {std::string(EXAMPLES_DIR) + "/hello.obj", "HELLO1"});
    EXPECT_EQ(r.output, "Wrote 'HELLO1'\nWrote 'HELLO2'\n");
    EXPECT_EQ(r.status, 0);

    // Starting from zeros and comparing the whole file also checks that the padding and the
    // unloaded part of the region are zero.
    bytes program(8320, 0);
    std::copy(tifiles_program_start.begin(), tifiles_program_start.end(), program.begin());
    const bytes body = {0x00, 0x00, 0x1F, 0xFA, 0xA0, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0xE0, 0x83, 0x00, 0x10, 0xFF};
    std::copy(body.begin(), body.end(), program.begin() + 128);
    EXPECT_EQ(read_file(dir / "HELLO1"), program);

    // This image begins with 0xAA, so the output expected above has no warning about menus.
    bytes cartridge(8192, 0);
    const bytes start = {0xAA, 0x01, 0x00, 0x00, 0x00, 0x00, 0x60, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x60, 0x18,
                         0x05, 0x48, 0x45, 0x4C, 0x4C, 0x4F, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x10, 0xFF};
    std::copy(start.begin(), start.end(), cartridge.begin());
    EXPECT_EQ(read_file(dir / "HELLO2"), cartridge);
}

} // namespace
