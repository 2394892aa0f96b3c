// memsnap's warnings and refusals, run as a user runs it: the mistakes of a user's first
// hour, objects that would mislead a loader, and PROGRAM files trimmed to their data.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "memsnap_runs.hpp"

namespace {

using namespace memsnap_runs;

TEST(Memsnap, RefusesObjectsItCannotTurnIntoFiles)
{
    // Each refusal ends with status 1 and creates no file at all.
    const struct { const char* object; std::vector<std::string> options; const char* output; } cases[] = {
        /* 1 */ {"9FFFEB1234B5678F\n", {}, "bad address 0x10000\n"},
        /* 2 */ {"97FFEB1111B2222F\n", {}, "bad address 0x8000\n"},
        /* 3 */ {"93FFEB1111B2222F\n", {}, "bad address 0x4000\n"},
        /* 4 */ {"9FFFFB1111B2222F\n", {},
                 "Warning: record 1 loads a word at the odd address >FFFF: the TI's loaders store it at >FFFE\n"
                 "bad address 0x10001\n"},
        /* 5 */ {"9GGGGB1234F\n", {}, "bad address 0x0000\n"},
        /* 6 */ {"9A001B1234B5678F\n:\n", {"-raw"},
                 "File will be written raw\n"
                 "Warning: record 1 loads a word at the odd address >A001: the TI's loaders store it at >A000\n"
                 "Can't start a dump at an odd memory address = >A001\n"},
        /* 7 */ {"", {},
                 "Warning: the object ends without its end record (':'): it may be cut short\n"
                 "Didn't find any absolute data to write!\n"},
        /* 8 */ {"A0000F\n5A000BUFFER7FD09F\n:\n", {}, "Didn't find any absolute data to write!\n"},
        /* 9 */ {":only the end\n", {"-raw"}, "File will be written raw\nDidn't find any absolute data to write!\n"},
        /* 10 */ {"9A000 B1234F\n:\n", {}, "Didn't find any absolute data to write!\n"},
    };
    int number = 0;
    for (const auto& c : cases) {
        ++number;
        scratch_dir dir;
        std::vector<std::string> args = {"OUT1"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const run_result r = memsnap_on(dir, c.object, args);
        EXPECT_EQ(r.output, c.output) << "case " << number;
        EXPECT_EQ(r.status, 1) << "case " << number;
        EXPECT_TRUE(listing_without_input(dir).empty()) << "case " << number;
    }
}

// Mistakes of a user's first hour, one row each: what memsnap says, its exit status, and
// the files it leaves beside its input (with the dump's bytes for -raw).
TEST(Memsnap, SaysWhatWentWrongWithAMistakenInput)
{
    const std::string raw = "File will be written raw\n";
    const std::string relocatable = "Can't load relocatable code (record 1): memsnap places absolute data only; "
                                    "link the object to absolute addresses first\n";
    const std::string empty_field = "Warning: record 1 has a data field without hex digits: the value before it "
                                    "was stored again; the object may be damaged\n";
    const std::string odd_word_record =
        "Warning: record 1 loads a word at the odd address >A001: the TI's loaders store it at >A000\n";
    const std::string not_object = "Can't load 'in.obj': it does not begin like an object file (its first record "
                                   "starts with ";
    const struct {
        std::string object;
        std::vector<std::string> args;
        std::string output;
        int status;
        std::vector<std::string> files;
        bytes dump; // of a -raw run
    } cases[] = {
        // 1. An assembly source or a text file instead of the object.
        /* 1 */ {"* Hello, world\n       DEF  START\n", {"P1"}, not_object + "'*')\n", 1, {}, {}},
        /* 2 */ {"       AORG >A000\n", {"P1"}, not_object + "' ')\n", 1, {}, {}},
        /* 3 */ {"\n\r\nNotes on the game\n", {"P1"}, not_object + "'N')\n", 1, {}, {}},
        /* 4 */ {"START  LI   R0,1\n", {"P1", "-block"}, "Input File will be read as block\n" + not_object + "'S')\n",
                 1, {}, {}},
        // 2. Relocatable code, which only a linking loader can place.
        /* 5 */ {"9A000B0001A0000B1111C0002B2222F\n:\n", {"P1"}, relocatable, 1, {}, {}},
        /* 6 */ {"9A000B0001C0002F\n:\n", {"P1", "-raw"}, raw + relocatable, 1, {}, {}},
        // 3. A damaged data field: the value before it is stored again.
        /* 7 */ {"9A000BZZZZB1234F\n:\n", {"P1", "-raw"}, raw + empty_field + "Wrote 'P1' from >A000 to >A003\n", 0,
                 {"P1"}, {0xA0, 0x00, 0x12, 0x34}},
        // ... and a '1' field between them is not that value.
        /* 8 */ {"9A000B12341A100BGGGGF\n:\n", {"P1", "-raw"}, raw + empty_field + "Wrote 'P1' from >A000 to >A003\n",
                 0, {"P1"}, {0x12, 0x34, 0x12, 0x34}},
        // 4. An object cut short.
        /* 9 */ {"9A000B1234F\n", {"P1", "-raw"},
                 raw + "Warning: the object ends without its end record (':'): it may be cut short\n"
                       "Wrote 'P1' from >A000 to >A001\n",
                 0, {"P1"}, {0x12, 0x34}},
        // 7. An option misspelt.
        /* 10 */ {"9A000B1234F\n:\n", {"P1", "--raw"},
                  "Warning: '--raw' is not an option and is ignored; the options are -raw, -block and -trim\nWrote 'P1'\n", 0,
                  {"P1"}, {}},
        // 9. AORG >B000 and no code at >A000, where option 5 starts.
        /* 11 */ {"9B000B0460B0000F\n:\n", {"P1"},
                  "Wrote 'P1'\nWarning: option 5 starts the program at >A000, where the object loads nothing (its "
                  "data begins at >B000): put the entry code first\n",
                  0, {"P1"}, {}},
        // 10. A word at an odd address, and 11. a dump that would start there.
        /* 12 */ {"9A001B0102F\n:\n", {"P1", "-raw"},
                  raw + odd_word_record + "Can't start a dump at an odd memory address = >A001\n", 1, {}, {}},
        // 17. A set whose names a TI disk cannot hold; one file of such a name is fine.
        /* 13 */ {"9A000B1234F\n92000B1234F\n:\n", {"GAME.PRG1"},
                  "Wrote 'GAME.PRG1'\nWrote 'GAME.PRG2'\n"
                  "Warning: 'GAME.PRG1' is not a TI file name (1-10 characters, no '.' or blank): option 5 finds each "
                  "next file by this name, which a TI disk cannot hold\n",
                  0, {"GAME.PRG1", "GAME.PRG2"}, {}},
        /* 14 */ {"9A000B1234F\n:\n", {"GAME.PRG1"}, "Wrote 'GAME.PRG1'\n", 0, {"GAME.PRG1"}, {}},
        /* 15 */ {"9A000B1234F\n92000B1234F\n:\n", {"../GAMEFILE001"}, "Wrote '../GAMEFILE001'\nWrote '../GAMEFILE002'\n"
                  "Warning: 'GAMEFILE001' is not a TI file name (1-10 characters, no '.' or blank): option 5 finds each "
                  "next file by this name, which a TI disk cannot hold\n",
                  0, {}, {}},
    };
    int number = 0;
    for (const auto& c : cases) {
        ++number;
        scratch_dir dir;
        fs::create_directory(dir.path() / "run");
        write_text(dir / "run/in.obj", c.object);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "in.obj");
        const run_result r = run_tool(MEMSNAP_PATH, args, dir.path() / "run");
        EXPECT_EQ(r.output, c.output) << "case " << number;
        EXPECT_EQ(r.status, c.status) << "case " << number;
        std::vector<std::string> files = c.files;
        files.push_back("in.obj");
        EXPECT_EQ(scratch_listing(dir.path() / "run"), files) << "case " << number;
        if (!c.dump.empty()) {
            EXPECT_EQ(read_file(dir / "run/P1"), c.dump) << "case " << number;
        }
    }
}

TEST(Memsnap, WarnsAboutATifilesObjectCutShort)
{
    // A disk manager's DIS/FIX 80 file of 4 records in 2 sectors, less its last sector.
    bytes file = read_file(testing_support::fixture("peer-objects/c8_mixed.tfi"));
    ASSERT_EQ(file[14] + 256 * file[15], 4);
    file.resize(128 + 256);
    scratch_dir dir;
    testing_support::write_file(dir / "in.obj", file);
    const run_result r = memsnap(dir, {"in.obj", "OUT", "-raw"});
    const std::string warning =
        "Warning: the TIFILES file holds 3 of the 4 records its header counts: it may be cut short\n";
    // The three records left load >A000, >2000, >6000 and >DFF4->DFF7.
    EXPECT_EQ(r.output, "File will be written raw\n" + warning + "Wrote 'OUT' from >2000 to >DFF7\n");
    EXPECT_EQ(r.status, 0);
}

TEST(Memsnap, WritesANameUnderDevShmAsAFile)
{
    TI_SKIP_ON_WINDOWS("/dev/shm");
    if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm here";
    scratch_dir dir;
    // A short name, so that it is a TI file name: the last characters of the scratch folder's.
    const std::string folder = dir.path().filename().string();
    const std::string name = "/dev/shm/" + folder.substr(folder.size() - 6) + "1";
    const run_result r = memsnap_on(dir, "9A000B1234F\n92000B1234F\n:\n", {name});
    std::string second = name;
    second.back() = '2';
    EXPECT_EQ(r.output, "Wrote '" + name + "'\nWrote '" + second + "'\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(fs::is_regular_file(name));
    EXPECT_EQ(read_file(second).size(), 8320u);
    fs::remove(name);
    fs::remove(second);
}

TEST(Memsnap, WarnsWhenTheReadingModeDoesNotFitTheFile)
{
    using testing_support::fixture;
    scratch_dir dir;
    // A line of 127 characters or more in a file that has line ends.
    testing_support::write_text(dir / "long.obj", "9A000" + std::string(130, ' ') + "\n9A000B1234F\n:\n");
    run_result r = memsnap(dir, {"long.obj", "OUT1"});
    EXPECT_EQ(r.output, "Warning: a line of 127 characters or more: the object file may have no line ends; "
                        "read such a file with -block\nWrote 'OUT1'\n");

    // Read in the wrong mode, the records fall apart, other warnings follow, and a 'C' of
    // the broken records reads as relocatable code, which is refused.
    r = memsnap(dir, {fixture("peer-objects/c8_mixed.lines.obj"), "OUT1", "-block"});
    EXPECT_EQ(r.output, "Input File will be read as block\n"
                        "Warning: a block holds a line end: the object file seems to have line ends; read it "
                        "without -block\n"
                        "Warning: record 2 fails its checksum: the object may be damaged\n"
                        "Can't load relocatable code (record 3): memsnap places absolute data only; link the object "
                        "to absolute addresses first\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Memsnap, WarnsWhereTheFilesWouldMisleadALoader)
{
    // Each object is still loaded and written; the warnings say what a TI loader or menu
    // would make of it.
    const char* const unlisted = "Warning: the cartridge image does not begin with >AA: no menu will list it\n";
    const struct { const char* object; std::vector<std::string> args; std::string output; } cases[] = {
        /* 1 */ {"96000B1234F\n:\n", {"OUT1"}, std::string("Wrote 'OUT1'\n") + unlisted},
        /* 2 */ {"96000BAA01F\n:\n", {"OUT1"}, "Wrote 'OUT1'\n"},
        /* 3 */ {"9A000B1234F\n1A002F\n:\n", {"OUT1"},
                 "Wrote 'OUT1'\nWarning: the entry point >A002 is not where option 5 starts the program (>A000)\n"},
        // Option 5 starts at the first file of the set, which is the >A000 one.
        /* 4 */ {"92000B1234F\n9A000B1234F\n12000F\n:\n", {"OUT1"},
                 "Wrote 'OUT1'\nWrote 'OUT2'\n"
                 "Warning: the entry point >2000 is not where option 5 starts the program (>A000)\n"},
        /* 5 */ {"1B000F\n9A000B1234F\n1A000F\n:\n", {"OUT1"}, "Wrote 'OUT1'\n"}, // the last one counts
        /* 6 */ {"9A000B1234F\n1A002F\n:\n", {"OUT1", "-raw"},
                 "File will be written raw\nWrote 'OUT1' from >A000 to >A001\n"},
        /* 7 */ {"96000BAA01F\n1A002F\n:\n", {"OUT1"}, "Wrote 'OUT1'\n"},
        /* 8 */ {"9A000B1234F\n:\n", {"-raw", "OUT"},
                 "Warning: 'OUT' is not an option and is ignored; the options are -raw, -block and -trim\n"
                 "Warning: the output name '-raw' looks like an option: options go after the two file names\n"
                 "Wrote '-raw'\n"},
    };
    int number = 0;
    for (const auto& c : cases) {
        ++number;
        scratch_dir dir;
        const run_result r = memsnap_on(dir, c.object, c.args);
        EXPECT_EQ(r.output, c.output) << "case " << number;
        EXPECT_EQ(r.status, 0) << "case " << number;
    }
}

TEST(Memsnap, WarnsAboutADamagedRecordAndStillWritesItsData)
{
    // One digit of the first data word of a peer's object changed: A000 became A001.
    std::string object = testing_support::read_text(testing_support::fixture("peer-objects/c8_mixed.lines.obj"));
    const std::size_t word = object.find("BA000");
    ASSERT_NE(word, std::string::npos);
    object[word + 4] = '1';
    scratch_dir dir;
    const run_result r = memsnap_on(dir, object, {"OUT1", "-raw"});
    EXPECT_EQ(r.output, "File will be written raw\n"
                        "Warning: record 1 fails its checksum: the object may be damaged\n"
                        "Wrote 'OUT1' from >2000 to >DFF7\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(slice(read_file(dir / "OUT1"), 0xA000 - 0x2000, 2), (bytes{0xA0, 0x01}));
}

TEST(Memsnap, RefusesATifilesFileThatHoldsNoObject)
{
    // A disk manager's DIS/FIX 80 file with its kind changed in the header, and a PROGRAM
    // file with the header of every option 5 file.
    const bytes display_fixed = read_file(testing_support::fixture("peer-objects/c8_mixed.tfi"));
    bytes program(8320, 0);
    std::copy(tifiles_program_start.begin(), tifiles_program_start.end(), program.begin());
    const struct { std::uint8_t flags; std::uint8_t record_length; const char* kind; } cases[] = {
        {0x80, 80, "DIS/VAR 80"}, {0x02, 80, "INT/FIX 80"}, {0x82, 254, "INT/VAR 254"}, {0x00, 128, "DIS/FIX 128"},
    };
    for (const auto& c : cases) {
        bytes file = display_fixed;
        file[10] = c.flags;
        file[13] = c.record_length;
        scratch_dir dir;
        testing_support::write_file(dir / "in.obj", file);
        const run_result r = memsnap(dir, {"in.obj", "OUT1"});
        EXPECT_EQ(r.output, std::string("Can't load 'in.obj': it is a TIFILES ") + c.kind +
                                " file, and an object is a DIS/FIX 80 file\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(listing_without_input(dir).empty());
    }
    scratch_dir dir;
    testing_support::write_file(dir / "in.obj", program);
    const run_result r = memsnap(dir, {"in.obj", "OUT1", "-raw"});
    EXPECT_EQ(r.output, "File will be written raw\n"
                        "Can't load 'in.obj': it is a TIFILES PROGRAM file, and an object is a DIS/FIX 80 file\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(listing_without_input(dir).empty());
}

// -trim: each PROGRAM file ends at its last loaded byte, in whole sectors, and a disk
// takes it as it is.
TEST(Memsnap, TrimsProgramFilesToTheirData)
{
    std::string full_region = "9A000";
    for (int i = 0; i < 0x1FFA / 2; ++i) full_region += (i % 14 == 13) ? "B1111F\n" : "B1111";
    full_region += "F\n:\n";
    const struct {
        const char* what;
        std::string object;
        std::vector<bytes> program_headers; // of P1, P2, ...
        std::vector<bytes> tifiles_fields;  // bytes 8-15 of each TIFILES header
        std::vector<std::size_t> sizes;
        std::vector<std::string> catalog; // tidisk's lines
    } cases[] = {
        {"one word", "9A000B1234F\n:\n", {{0x00, 0x00, 0x00, 0x02, 0xA0, 0x00}}, {{0x00, 0x01, 0x01, 0x00, 0x08, 0x00, 0x00, 0x00}},
         {384}, {"P1             2  PROGRAM            8", "Disk D: 1 file, 4 sectors used, 356 free"}},
        // A '*' byte at >A002: the length takes the whole word, 4 bytes.
        {"an odd last byte", "9A000B1234*56F\n:\n", {{0x00, 0x00, 0x00, 0x04, 0xA0, 0x00}},
         {{0x00, 0x01, 0x01, 0x00, 0x0A, 0x00, 0x00, 0x00}}, {384},
         {"P1             2  PROGRAM           10", "Disk D: 1 file, 4 sectors used, 356 free"}},
        {"a full region", full_region, {{0x00, 0x00, 0x1F, 0xFA, 0xA0, 0x00}}, {{0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
         {8320}, {"P1            33  PROGRAM         8192", "Disk D: 1 file, 35 sectors used, 325 free"}},
        // Across the end of the first sector: 6 + 0x0100 bytes.
        {"a set of two", "9A000B1234F\n920FEB5678F\n:\n",
         {{0xFF, 0xFF, 0x00, 0x02, 0xA0, 0x00}, {0x00, 0x00, 0x01, 0x00, 0x20, 0x00}},
         {{0x00, 0x01, 0x01, 0x00, 0x08, 0x00, 0x00, 0x00}, {0x00, 0x02, 0x01, 0x00, 0x06, 0x00, 0x00, 0x00}}, {384, 640},
         {"P1             2  PROGRAM            8", "P2             3  PROGRAM          262",
          "Disk D: 2 files, 7 sectors used, 353 free"}},
    };
    for (const auto& c : cases) {
        scratch_dir dir;
        const run_result r = memsnap_on(dir, c.object, {"P1", "-trim"});
        ASSERT_EQ(r.status, 0) << c.what << ": " << r.output;
        std::string wrote = "Files will be trimmed to their data\n";
        for (std::size_t i = 1; i <= c.program_headers.size(); ++i) wrote += "Wrote 'P" + std::to_string(i) + "'\n";
        EXPECT_EQ(r.output, wrote) << c.what;
        std::vector<std::string> args = {"d.dsk"};
        for (std::size_t i = 0; i < c.program_headers.size(); ++i) {
            const std::string name = "P" + std::to_string(i + 1);
            args.push_back(name);
            const bytes file = read_file(dir / name);
            ASSERT_EQ(file.size(), c.sizes[i]) << c.what << " " << name;
            EXPECT_EQ(slice(file, 0, 8), slice(tifiles_program_start, 0, 8)) << c.what;
            EXPECT_EQ(slice(file, 8, 8), c.tifiles_fields[i]) << c.what << " " << name;
            EXPECT_EQ(slice(file, 128, 6), c.program_headers[i]) << c.what << " " << name;
        }
        run_result disk = run_tool(TIDISK_PATH, args, dir.path());
        ASSERT_EQ(disk.status, 0) << disk.output;
        disk = run_tool(TIDISK_PATH, {"d.dsk"}, dir.path());
        std::string catalog;
        for (const std::string& line : c.catalog) catalog += line + "\n";
        EXPECT_EQ(testing_support::without_times(disk.output), catalog) << c.what;
        fs::create_directory(dir.path() / "off");
        args[0] = "../d.dsk";
        args.insert(args.begin() + 1, "-x");
        ASSERT_EQ(run_tool(TIDISK_PATH, args, dir.path() / "off").status, 0);
        for (std::size_t i = 1; i <= c.program_headers.size(); ++i) {
            const std::string name = "P" + std::to_string(i);
            // Taken off, the header names the file and carries its stamps.
            const bytes off = read_file(dir / ("off/" + name));
            bytes ti_name(10, ' ');
            std::copy(name.begin(), name.end(), ti_name.begin());
            EXPECT_EQ(slice(off, 16, 10), ti_name) << c.what;
            EXPECT_EQ(testing_support::without_name_and_stamps(off), read_file(dir / name)) << c.what << " " << name;
        }
    }

    // A full region, and a raw dump, are the same with -trim as without.
    scratch_dir dir;
    write_text(dir / "in.obj", full_region);
    ASSERT_EQ(memsnap(dir, {"in.obj", "WHOLE"}).status, 0);
    ASSERT_EQ(memsnap(dir, {"in.obj", "TRIM", "-trim"}).status, 0);
    EXPECT_EQ(read_file(dir / "WHOLE"), read_file(dir / "TRIM"));
    const run_result raw = memsnap(dir, {"in.obj", "R", "-raw", "-trim"});
    EXPECT_EQ(raw.output, "File will be written raw\nWarning: -trim is ignored with -raw: a raw dump holds only the "
                          "loaded bytes already\nWrote 'R' from >A000 to >BFF9\n");
}

} // namespace
