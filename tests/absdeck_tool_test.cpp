// absdeck run as a user runs it: the object text, its messages and exit status.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool_runner.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// Splits `text` at its line ends, which the returned lines leave out. A tail without a line end is
// not returned but fails the check at the end, so comparing with the result also tests that the
// deck's last line is closed. "a\nb\n" gives a and b; empty text gives no lines and passes.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // `end` is set in the condition, and `start` moves past the line end it found. After the last
    // pass `start` is therefore the first character that belongs to no finished line, which the
    // check below relies on.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    // EXPECT rather than ASSERT, since GoogleTest's fatal checks return without a value and do not
    // compile in a function that returns one.
    EXPECT_EQ(start, text.size()) << "text does not end with a line end";
    return lines;
}

// The usage must arrive on standard error with standard output left empty, so a script that
// captures only one of them still sees the right thing. The empty listing shows that a run given
// an output name but no address creates nothing.
TEST(Absdeck, PrintsItsUsageForFewerThanThreeArguments)
{
    // The first element spells out its type, and the braced lists after it take theirs from it;
    // with bare braces alone the loop would have no type to deduce.
    for (const auto& args : {std::vector<std::string>{}, {"in.bin"}, {"in.bin", "out.obj"}}) {
        scratch_dir dir;
        const run_result r = absdeck(dir, args);
        EXPECT_EQ(r.errors, "absdeck <binary file> <object file> <address in hex> [-ea3] [-start HEX] [-def NAME]\n"
                            "-Only Absolute data is output, no headers please.\n");
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(dir.listing().empty());
    }
}

// Compares whole decks, so a stray character anywhere fails. For 01 02 03 at A000 the line is
// 9A000 for the load address, B0102 for the first word, B03FF for the odd byte filled up with >FF,
// and then 80000F, which closes the line. Empty input keeps the address and the closing part but
// has no B field. The row with 0D 0A 1A 00 holds bytes that text-mode reading may change or stop
// at, and they must come through as they are.
TEST(Absdeck, WritesTheDocumentedDecks)
{
    const struct { bytes input; const char* address; const char* located; std::vector<std::string> lines; } cases[] = {
        {{0x01, 0x02, 0x03}, "A000", "A000", {"9A000B0102B03FF80000F", ":0000 absdeck"}},
        {{}, "A000", "A000", {"9A00080000F", ":0000 absdeck"}}, // and a warning that it is empty
        {{0x12}, "A000", "A000", {"9A000B12FF80000F", ":0000 absdeck"}},
        {{0xAA, 0x55}, "2000", "2000", {"92000BAA5580000F", ":0000 absdeck"}},
        {{0xAA, 0x55}, "100", "0100", {"90100BAA5580000F", ":0000 absdeck"}},
        {{0xAA, 0x55}, "a000", "A000", {"9A000BAA5580000F", ":0000 absdeck"}},
        {{0xAA, 0x55}, "0xA000", "A000", {"9A000BAA5580000F", ":0000 absdeck"}},
        {{0x0D, 0x0A, 0x1A, 0x00, 0x41}, "A000", "A000", {"9A000B0D0AB1A00B41FF80000F", ":0000 absdeck"}},
    };
    // `address` is what the user types and `located` the four upper-case digits reported back, so
    // "100" becomes 0100, and "a000" and "0xA000" both become A000. Each run also carries an
    // unknown fourth argument, which has to draw a warning without changing the deck or the
    // status.
    for (const auto& c : cases) {
        scratch_dir dir;
        write_file(dir / "in.bin", c.input);
        const run_result r = absdeck(dir, {"in.bin", "out.obj", c.address, "extra"});
        const std::string empty = c.input.empty() ? "Warning: 'in.bin' is empty: the object holds no data\n" : "";
        // The order of the messages is part of the test: arguments first, then the address, then
        // the state of the input, then the count. The count leaves out the closing ':' record, so
        // a file of two lines reports 1.
        EXPECT_EQ(r.output, "Warning: 'extra' is not an option and is ignored; the options are -ea3, -start and -def\n"
                            "Locating at >" + std::string(c.located) + "\n" + empty + "Output 1 lines\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(lines_of(read_text(dir / "out.obj")), c.lines) << c.address;
    }
}

// The address field takes the room of one data word, so the first line holds 14 words (28 bytes)
// and later ones 15 (30 bytes), all full lines being 81 characters long.
TEST(Absdeck, BreaksLinesAfterFourteenThenFifteenWords)
{
    // Bytes counting up from >40; an odd last byte is padded with >FF.
    const std::string first = "9A000B4041B4243B4445B4647B4849B4A4BB4C4DB4E4FB5051B5253B5455B5657B5859B5A5B80000F";
    const std::string second = "B5C5DB5E5FB6061B6263B6465B6667B6869B6A6BB6C6DB6E6FB7071B7273B7475B7677B787980000F";
    // The lengths sit on both sides of each break. 28 bytes fill the first line and must not start
    // an empty second one; byte 29 does start it. 58 is 28 + 30 and fills both lines, and byte 59,
    // which is >40 + 58 = >7A, goes alone into a third as B7AFF.
    const struct { std::size_t length; std::vector<std::string> lines; const char* output; } cases[] = {
        {28, {first}, "Output 1 lines\n"},
        {29, {first, "B5CFF80000F"}, "Output 2 lines\n"},
        {30, {first, "B5C5D80000F"}, "Output 2 lines\n"},
        {58, {first, second}, "Output 2 lines\n"},
        {59, {first, second, "B7AFF80000F"}, "Output 3 lines\n"},
    };
    for (const auto& c : cases) {
        scratch_dir dir;
        write_file(dir / "in.bin", counting_bytes(c.length, 0x40));
        const run_result r = absdeck(dir, {"in.bin", "out.obj", "A000"});
        std::vector<std::string> expected = c.lines;
        expected.push_back(":0000 absdeck");
        EXPECT_EQ(lines_of(read_text(dir / "out.obj")), expected) << c.length;
        EXPECT_EQ(r.output, std::string("Locating at >A000\n") + c.output) << c.length;
    }
}

TEST(Absdeck, WarnsAboutAHeaderConvertedAsDataAndDataPastFFFF)
{
    const std::string header_warning =
        "Warning: 'in.bin' begins with a TIFILES header: its 128 bytes are converted as data\n";
    const std::string wrap_warning = "Warning: the data runs past >FFFF: a loader would wrap round to >0000\n";
    const bytes file_entry = read_file(testing_support::fixture("peer-objects/c8_mixed.tfi"));
    const std::string odd_warning =
        "Warning: the load address >FFFF is odd: the TI's loaders store words at even addresses\n";
    const std::string empty_warning = "Warning: 'in.bin' is empty: the object holds no data\n";
    const struct { bytes input; const char* address; std::string output; } cases[] = {
        /* 1 */ {file_entry, "A000", "Locating at >A000\n" + header_warning + "Output 22 lines\n"},
        /* 2 */ {{1, 2}, "FFFE", "Locating at >FFFE\nOutput 1 lines\n"},
        /* 3 */ {{1, 2, 3}, "FFFE", "Locating at >FFFE\nOutput 1 lines\n" + wrap_warning},
        // Its padding lands at >10000.
        /* 4 */ {{1}, "FFFF", "Locating at >FFFF\n" + odd_warning + "Output 1 lines\n" + wrap_warning},
        /* 5 */ {{}, "FFFF", "Locating at >FFFF\n" + empty_warning + odd_warning + "Output 1 lines\n"},
    };
    int number = 0;
    for (const auto& c : cases) {
        ++number;
        scratch_dir dir;
        write_file(dir / "in.bin", c.input);
        const run_result r = absdeck(dir, {"in.bin", "out.obj", c.address});
        EXPECT_EQ(r.output, c.output) << "case " << number;
        EXPECT_EQ(r.status, 0) << "case " << number;
        EXPECT_EQ(dir.listing(), (std::vector<std::string>{"in.bin", "out.obj"})) << "case " << number;
    }
}

// Mistakes of a user's first hour, one row each: what absdeck says, its status, whether
// the object is written, and the load address that it carries.
TEST(Absdeck, SaysWhatItMadeOfAMistakenCommandLine)
{
    // An address is read up to its first character that is no hex digit: 'A0O0', with a letter O,
    // gives >00A0, and 'A 000' gives >000A. Such slips only warn, because the result is still an
    // address; a missing DEF name stops the run before anything is written.
    const std::string usage = "absdeck <binary file> <object file> <address in hex> [-ea3] [-start HEX] [-def NAME]\n"
                              "-Only Absolute data is output, no headers please.\n";
    const struct {
        std::vector<std::string> args;
        std::string output;
        std::string errors;
        int status;
        std::string first_line; // of out.obj, or empty when none is written
    } cases[] = {
        // `absdeck in.bin out.obj >A000`: the shell took the address for a redirection.
        /* 1 */ {{"in.bin", "out.obj"}, "", usage, 1, ""},
        /* 2 */ {{"in.bin", "out.obj", "A0O0"},
                 "Warning: the address 'A0O0' was read as >00A0: the characters after its hex digits are ignored\n"
                 "Locating at >00A0\nOutput 1 lines\n", "", 0, "900A0B0102B0304B05FF80000F"},
        /* 3 */ {{"in.bin", "out.obj", "A 000"},
                 "Warning: the address 'A 000' was read as >000A: the characters after its hex digits are ignored\n"
                 "Locating at >000A\nOutput 1 lines\n", "", 0, "9000AB0102B0304B05FF80000F"},
        /* 4 */ {{"in.bin", "out.obj", "A001"},
                 "Locating at >A001\n"
                 "Warning: the load address >A001 is odd: the TI's loaders store words at even addresses\n"
                 "Output 1 lines\n", "", 0, "9A001B0102B0304B05FF80000F"},
        /* 5 */ {{"in.bin", "out.obj", "A000", "-raw", "B000"},
                 "Warning: '-raw' is not an option and is ignored; the options are -ea3, -start and -def\n"
                 "Warning: 'B000' is not an option and is ignored; the options are -ea3, -start and -def\n"
                 "Locating at >A000\nOutput 1 lines\n", "", 0, "9A000B0102B0304B05FF80000F"},
        /* 6 */ {{"empty.bin", "out.obj", "A000"},
                 "Locating at >A000\nWarning: 'empty.bin' is empty: the object holds no data\nOutput 1 lines\n", "", 0,
                 "9A00080000F"},
        // `-def -ea3`: the name was forgotten, and -ea3 is no name.
        /* 7 */ {{"in.bin", "out.obj", "A000", "-def", "-ea3"},
                 "-def needs a name: give -def NAME, the name (1-6 characters) to type at PROGRAM NAME?\n", "", 1, ""},
        /* 8 */ {{"in.bin", "out.obj", "A000", "-def", "hello"},
                 "Warning: the DEF name 'hello' holds lower case, and PROGRAM NAME? is typed in upper case on the "
                 "console (Alpha Lock on): option 3 will not find it as typed\nLocating at >A000\nOutput 2 lines\n", "",
                 0, "9A000B0102B0304B05FF80000F"},
    };
    int number = 0;
    for (const auto& c : cases) {
        ++number;
        scratch_dir dir;
        // Five bytes make the words 0102, 0304 and 05FF, which fit on one line. The second line
        // counted in row 8 therefore comes from -def, and it follows the data, as the first line
        // is the same as without the option.
        write_file(dir / "in.bin", {1, 2, 3, 4, 5});
        write_file(dir / "empty.bin", {});
        const run_result r = absdeck(dir, c.args);
        EXPECT_EQ(r.output, c.output) << "case " << number;
        EXPECT_EQ(r.errors, c.errors) << "case " << number;
        EXPECT_EQ(r.status, c.status) << "case " << number;
        // An empty `first_line` stands for "no object", so this checks both directions: a refused
        // run leaves no file, and a run that only warns does write one.
        EXPECT_EQ(fs::exists(dir.path() / "out.obj"), !c.first_line.empty()) << "case " << number;
        if (!c.first_line.empty()) {
            EXPECT_EQ(lines_of(read_text(dir / "out.obj")).front(), c.first_line) << "case " << number;
        }
    }
}

// All rows share one directory, unlike the tests above, because no refused run may change it; the
// listing after each row would show a file left by that run. The presence of "Locating at" tells
// how far a run got: a missing input or output folder is refused before that line, a failed read
// after it.
TEST(Absdeck, RefusesWhatItCannotConvert)
{
    TI_SKIP_ON_WINDOWS("a directory opens with another error");
    scratch_dir dir;
    write_file(dir / "in.bin", {1, 2});
    write_file(dir / "in.tfi", read_file(testing_support::fixture("peer-objects/c8_mixed.tfi")));
    write_file(dir / "empty.bin", {});
    // Opening a directory for reading succeeds on Linux and fails only at the first read, which
    // gives row 5 its "Can't read" in place of "Can't open".
    fs::create_directory(dir.path() / "folder");
    // Each case ends with status 1 and creates no output file.
    const struct { std::vector<std::string> args; std::string output; } cases[] = {
        /* 1 */ {{"missing.bin", "out.obj", "A000"}, "Can't open binary file 'missing.bin': No such file or directory\n"},
        /* 2 */ {{"in.bin", "out.obj", "zz"}, "Bad load address 'zz': give a hexadecimal address from 0 to FFFF\n"},
        /* 3 */ {{"in.bin", "out.obj", "10000"}, "Bad load address '10000': give a hexadecimal address from 0 to FFFF\n"},
        /* 4 */ {{"in.bin", "out.obj", ""}, "Bad load address '': give a hexadecimal address from 0 to FFFF\n"},
        /* 5 */ {{"folder", "out.obj", "A000"}, "Locating at >A000\nCan't read binary file 'folder': Is a directory\n"},
        /* 6 */ {{"in.bin", "missing/out.obj", "A000"}, "Can't write 'missing/out.obj': No such file or directory\n"},
        // A refused run says nothing of an output it never writes.
        /* 7 */ {{"in.tfi", "out.obj", "G000"}, "Bad load address 'G000': give a hexadecimal address from 0 to FFFF\n"},
        /* 8 */ {{"empty.bin", "out.obj", "zz"}, "Bad load address 'zz': give a hexadecimal address from 0 to FFFF\n"},
    };
    int number = 0;
    for (const auto& c : cases) {
        ++number;
        const run_result r = absdeck(dir, c.args);
        EXPECT_EQ(r.output, c.output) << "case " << number;
        EXPECT_EQ(r.status, 1) << "case " << number;
        EXPECT_EQ(dir.listing(), (std::vector<std::string>{"empty.bin", "folder", "in.bin", "in.tfi"}))
            << "case " << number;
    }
}

// The output must not be written straight over the old file: when the disk or a limit stops the
// run halfway, the user keeps the earlier deck.
TEST(Absdeck, AWriteThatFailsLeavesTheOldFileAndNoPartOfTheNew)
{
    TI_SKIP_ON_WINDOWS("file size limits");
    scratch_dir dir;
    // 100000 bytes are 50000 words of five characters each, some 250000 characters of object text,
    // far past the limit of 50000 given to the run below.
    write_file(dir / "in.bin", bytes(100000, 0x77));
    write_text(dir / "out.obj", "old deck\n");
    const run_result r = absdeck(dir, {"in.bin", "out.obj", "A000"}, 50000);
    EXPECT_EQ(r.output, "Locating at >A000\nCan't write 'out.obj': File too large\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_text(dir / "out.obj"), "old deck\n");
    // The old text alone would not prove a clean end; this shows that the unfinished new file was
    // removed as well.
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"in.bin", "out.obj"}));
}

TEST(Absdeck, ReplacesAnExistingFileAndMayReplaceItsOwnInput)
{
    scratch_dir dir;
    // Longer than the new deck on purpose: if the old file were overwritten without being cut, its
    // remaining x characters would fail the comparison.
    write_text(dir / "out.obj", std::string(5000, 'x'));
    write_file(dir / "in.bin", {0xAA, 0x55});
    absdeck(dir, {"in.bin", "out.obj", "2000"});
    EXPECT_EQ(read_text(dir / "out.obj"), "92000BAA5580000F\n:0000 absdeck\n");

    // Input and output are the same file, so the bytes have to be read before the name is
    // replaced. The first run left in.bin unchanged, hence the same AA 55 and the same deck.
    absdeck(dir, {"in.bin", "in.bin", "2000"});
    EXPECT_EQ(read_text(dir / "in.bin"), "92000BAA5580000F\n:0000 absdeck\n");
}

} // namespace
