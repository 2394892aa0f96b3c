// Editor/Assembler option 3 from absdeck (DIS/FIX 80 records with an entry or a DEF), and
// memsnap reading objects as assemblers write them, without line ends.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool_runner.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// A TIFILES DIS/FIX 80 file of `records` (80 characters each): the header as the TI's
// disk software writes it (sectors high byte first, records low byte first), then three
// records to a sector, the rest of each sector zero.
bytes dis_fix80_file(const std::vector<std::string>& records)
{
    // Rounds up to whole sectors: 3 records take one sector, 4 take two, none takes none.
    const std::size_t sectors = (records.size() + 2) / 3;
    // The casts keep the low byte of each count. Four records give 00 02 for the sectors and 04 00
    // at the end for the records; the 03 and 50 in between are the three records to a sector and
    // the record length of 80.
    bytes file = {0x07, 'T', 'I', 'F', 'I', 'L', 'E', 'S', static_cast<std::uint8_t>(sectors >> 8),
                  static_cast<std::uint8_t>(sectors), 0x00, 0x03, 0x00, 0x50,
                  static_cast<std::uint8_t>(records.size()), static_cast<std::uint8_t>(records.size() >> 8)};
    // Fills the header up to 128 bytes and the sectors with zero; three records take 240 of a
    // sector's 256 bytes, so the last 16 stay zero.
    file.resize(128 + sectors * 256, 0);
    // The fourth record (i = 3) lands at 128 + 256 + 0 = 384. A record longer than 80 characters
    // would run into the next one's place.
    for (std::size_t i = 0; i < records.size(); ++i)
        std::copy(records[i].begin(), records[i].end(), file.begin() + 128 + (i / 3) * 256 + (i % 3) * 80);
    return file;
}

// Each record's '7' field read as the TI's loader checks it: the character codes from
// column 1 through the '7', plus the field, add up to 0 modulo 0x10000.
bool checksums_hold(const std::vector<std::string>& records)
{
    for (const std::string& r : records) {
        // Searches backwards, since data such as B0708 holds a 7 as well, and starts at index 75
        // to stay clear of the sequence number.
        const std::size_t seven = r.rfind('7', 75);
        // The closing record carries no checksum, and rfind finds no '7' in the ones listed below,
        // so seven must not be used for it.
        if (r[0] == ':') continue;
        unsigned sum = 0;
        for (std::size_t k = 0; k <= seven; ++k) sum += static_cast<unsigned char>(r[k]);
        // For 120007FED6F the codes through the 7 add up to >12A, and >12A + >FED6 = >10000, which
        // leaves 0.
        if ((sum + std::stoul(r.substr(seven + 1, 4), nullptr, 16)) % 0x10000 != 0 || r[seven + 5] != 'F') return false;
    }
    return true;
}

const std::string pad(76 - 13, ' ');

TEST(Option3, AbsdeckWritesRecordsThatOption3LoadsAndStarts)
{
    // The records' checksums worked out by hand: sum the codes through the '7', negate.
    const struct {
        const char* what;
        bytes input;
        std::vector<std::string> args;
        // The complete 80-column records, numbers included. Nine words fill the first data record,
        // so at >2000 the second opens at >2012, and its eleven words finish the 40 bytes. The
        // start and DEF tags get a record of their own in front of the ':' record; the DEF takes
        // the load address, as in 6A000GO, even when no -start is given.
        std::vector<std::string> records;
        std::string output;
    } cases[] = {
        {"an entry and a DEF", {0x02, 0xE0, 0x83, 0x00, 0x10, 0xFF, 0x12}, {"A000", "-ea3", "-start", "A000", "-def", "PROG"},
         {"00000        9A000B02E0B8300B10FFB12FF7F849F                                0001",
          "1A0006A000PROG  7FC48F                                                      0002",
          ":0000 absdeck                                                               0003"},
         "Locating at >A000\nOutput 3 records as TIFILES DIS/FIX 80\n"},
        {"nine words, then eleven at most", testing_support::counting_bytes(40), {"2000", "-ea3", "-start", "2000"},
         {"00000        92000B0102B0304B0506B0708B090AB0B0CB0D0EB0F10B11127F324F       0001",
          "92012B1314B1516B1718B191AB1B1CB1D1EB1F20B2122B2324B2526B27287F2D3F          0002",
          "120007FED6F" + std::string(65, ' ') + "0003",
          ":0000 absdeck                                                               0004"},
         "Locating at >2000\nOutput 4 records as TIFILES DIS/FIX 80\n"},
        {"nothing to start", testing_support::counting_bytes(40), {"2000", "-ea3"},
         {"00000        92000B0102B0304B0506B0708B090AB0B0CB0D0EB0F10B11127F324F       0001",
          "92012B1314B1516B1718B191AB1B1CB1D1EB1F20B2122B2324B2526B27287F2D3F          0002",
          ":0000 absdeck                                                               0003"},
         "Locating at >2000\nOutput 3 records as TIFILES DIS/FIX 80\nWarning: option 3 will load the program and "
         "not start it: give -start with its entry address, or -def with a name to type at PROGRAM NAME?\n"},
        {"an empty input with a DEF", {}, {"A000", "-ea3", "-def", "GO"},
         {"00000        7FDD9F                                                         0001",
          "6A000GO    7FDACF                                                           0002",
          ":0000 absdeck                                                               0003"},
         "Locating at >A000\nWarning: 'in.bin' is empty: the object holds no data\n"
         "Output 3 records as TIFILES DIS/FIX 80\n"},
    };
    for (const auto& c : cases) {
        scratch_dir dir;
        write_file(dir / "in.bin", c.input);
        std::vector<std::string> args = {"in.bin", "PROG"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const run_result r = run_tool(ABSDECK_PATH, args, dir.path());
        EXPECT_EQ(r.output, c.output) << c.what;
        EXPECT_EQ(r.status, 0) << c.what;
        // Checks the table above, not the tool, so that a slip in a hand-made record shows as
        // such.
        EXPECT_TRUE(checksums_hold(c.records)) << c.what;
        EXPECT_EQ(read_file(dir / "PROG"), dis_fix80_file(c.records)) << c.what;
        if (c.input.empty()) continue;
        // memsnap reads the records back to the binary's bytes at the load address.
        const run_result back = run_tool(MEMSNAP_PATH, {"PROG", "back.bin", "-raw"}, dir.path());
        EXPECT_EQ(back.status, 0) << back.output;
        bytes expected = c.input;
        // absdeck fills an odd last byte up to a word with >FF, as in B12FF, where build_module
        // uses zero.
        if (expected.size() % 2 != 0) expected.push_back(0xFF);
        EXPECT_EQ(read_file(dir / "back.bin"), expected) << c.what;
    }
}

TEST(Option3, AbsdeckSaysWhatIsWrongWithItsOptions)
{
    // A bad value stops absdeck with status 1 before it reports a load address; an unknown option
    // only warns, and the run goes on to status 0. A0O0 has a letter O in it.
    const struct { std::vector<std::string> args; std::string output; int status; } cases[] = {
        {{"-def", "TOOLONG"}, "Bad name 'TOOLONG' after -def: give 1-6 characters without a blank\n", 1},
        {{"-def", "A B"}, "Bad name 'A B' after -def: give 1-6 characters without a blank\n", 1},
        {{"-start", "A0O0"}, "Bad start address 'A0O0' after -start: give a hexadecimal address from 0 to FFFF\n", 1},
        {{"-start"}, "Bad start address '' after -start: give a hexadecimal address from 0 to FFFF\n", 1},
        {{"-x"}, "Warning: '-x' is not an option and is ignored; the options are -ea3, -start and -def\n"
                 "Locating at >A000\nOutput 1 lines\n", 0},
    };
    for (const auto& c : cases) {
        scratch_dir dir;
        write_file(dir / "in.bin", {0x12, 0x34});
        std::vector<std::string> args = {"in.bin", "out.obj", "A000"};
        // The options come last, so a lone -start has no value behind it and is reported as ''.
        args.insert(args.end(), c.args.begin(), c.args.end());
        const run_result r = run_tool(ABSDECK_PATH, args, dir.path());
        EXPECT_EQ(r.output, c.output) << c.args.front();
        EXPECT_EQ(r.status, c.status) << c.args.front();
    }
}

TEST(Option3, TheTextFormTakesTheStartTagsAsALineBeforeItsEnd)
{
    scratch_dir dir;
    write_file(dir / "in.bin", {0x02, 0xE0, 0x83, 0x00});
    const run_result r = run_tool(ABSDECK_PATH, {"in.bin", "out.obj", "A000", "-start", "A002", "-def", "GO"}, dir.path());
    // The count leaves out the closing ':' line, which the DIS/FIX 80 form does count as a record.
    EXPECT_EQ(r.output, "Locating at >A000\nOutput 2 lines\n");
    // 1A002 takes the address after -start, while GO, padded to six characters, gets the load
    // address >A000.
    EXPECT_EQ(read_text(dir / "out.obj"), "9A000B02E0B830080000F\n1A0026A000GO    80000F\n:0000 absdeck\n");
}

// A plain object without a single line end is read as with -block, and says so; an object
// with line ends is read as before.
TEST(Option3, MemsnapReadsAnObjectWithoutLineEndsAsRecords)
{
    const std::string note = "Input has no line ends: read as 80-byte records\n";
    // as_blocks tells whether memsnap should choose records on its own. The third object is
    // shorter than 80 characters and is still read that way; CR LF counts as a line end.
    const struct { const char* what; std::string object; bool as_blocks; } cases[] = {
        {"the assembler's object", read_text(fixture("disks/records/prog.obj")), true},
        {"a peer object of two files", read_text(fixture("peer-objects/c8_mixed.obj")), true},
        {"one record without its line end", "9A000B1234B5678F:", true},
        {"CR LF line ends", "9A000B1234F\r\n9A002B5678F\r\n:\r\n", false},
    };
    for (const auto& c : cases) {
        scratch_dir dir;
        write_text(dir / "in.obj", c.object);
        // Both runs write OUT1, so the forced one works in a subdirectory and reaches the input
        // through ../in.obj.
        fs::create_directory(dir.path() / "forced");
        const run_result r = run_tool(MEMSNAP_PATH, {"in.obj", "OUT1"}, dir.path());
        const run_result forced = run_tool(MEMSNAP_PATH, {"../in.obj", "OUT1", c.as_blocks ? "-block" : "-raw"},
                                           dir.path() / "forced");
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.output;
        if (c.as_blocks) {
            const std::string block_line = "Input File will be read as block\n";
            // The forced run opens with the line that -block prints; with that cut off, the rest
            // must follow the note unchanged.
            EXPECT_EQ(r.output, note + forced.output.substr(block_line.size())) << c.what;
            for (const auto& f : fs::directory_iterator(dir.path() / "forced"))
                EXPECT_EQ(read_file(dir / f.path().filename().string()), read_file(f.path().string())) << c.what;
        } else {
            EXPECT_EQ(r.output, "Wrote 'OUT1'\n") << c.what;
        }
    }
}

} // namespace
