// absdeck run as a user runs it: the object text, its messages and exit status.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool_runner.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::bytes;
using testing_support::counting_bytes;
using testing_support::read_file;
using testing_support::read_text;
using testing_support::run_result;
using testing_support::run_tool;
using testing_support::scratch_dir;
using testing_support::write_file;
using testing_support::write_text;

run_result absdeck(const scratch_dir& dir, const std::vector<std::string>& args, std::uint64_t size_limit = 0)
{
    return run_tool(ABSDECK_PATH, args, dir.path(), size_limit);
}

// The words of `data` in the data-word form "B%02X%02X", an odd last byte padded with FF.
std::vector<std::string> words_of(const bytes& data)
{
    std::vector<std::string> words;
    for (std::size_t i = 0; i < data.size(); i += 2) {
        char word[8];
        std::snprintf(word, sizeof word, "B%02X%02X", data[i], i + 1 < data.size() ? data[i + 1] : 0xFF);
        words.emplace_back(word);
    }
    return words;
}


std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "text does not end with a line end";
    return lines;
}

TEST(Absdeck, PrintsItsUsageForFewerThanThreeArguments)
{
    for (const auto& args : {std::vector<std::string>{}, {"in.bin"}, {"in.bin", "out.obj"}}) {
        scratch_dir dir;
        const run_result r = absdeck(dir, args);
        EXPECT_EQ(r.output, "absdeck <binary file> <object file> <address in hex>\n"
                            "-Only Absolute data is output, no headers please.\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(dir.listing().empty());
    }
}

TEST(Absdeck, WritesTheDocumentedDecks)
{
    const struct { bytes input; const char* address; const char* located; std::vector<std::string> lines; } cases[] = {
        {{0x01, 0x02, 0x03}, "A000", "A000", {"9A000B0102B03FF80000F", ":0000 absdeck"}},
        {{}, "A000", "A000", {"9A00080000F", ":0000 absdeck"}},
        {{0x12}, "A000", "A000", {"9A000B12FF80000F", ":0000 absdeck"}},
        {{0xAA, 0x55}, "2000", "2000", {"92000BAA5580000F", ":0000 absdeck"}},
        {{0xAA, 0x55}, "100", "0100", {"90100BAA5580000F", ":0000 absdeck"}},
        {{0xAA, 0x55}, "a000", "A000", {"9A000BAA5580000F", ":0000 absdeck"}},
        {{0xAA, 0x55}, "0xA000", "A000", {"9A000BAA5580000F", ":0000 absdeck"}},
        {{0x0D, 0x0A, 0x1A, 0x00, 0x41}, "A000", "A000", {"9A000B0D0AB1A00B41FF80000F", ":0000 absdeck"}},
    };
    for (const auto& c : cases) {
        scratch_dir dir;
        write_file(dir / "in.bin", c.input);
        const run_result r = absdeck(dir, {"in.bin", "out.obj", c.address, "extra"});
        EXPECT_EQ(r.output, std::string("Locating at >") + c.located + "\nOutput 1 lines\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(lines_of(read_text(dir / "out.obj")), c.lines) << c.address;
    }
}

TEST(Absdeck, BreaksLinesAfterFourteenThenFifteenWords)
{
    for (std::size_t length : {27u, 28u, 29u, 30u, 31u, 58u, 59u, 88u, 89u, 1001u}) {
        scratch_dir dir;
        const bytes input = counting_bytes(length, 0x40);
        write_file(dir / "in.bin", input);
        const run_result r = absdeck(dir, {"in.bin", "out.obj", "A000"});

        // Expected lines, built from the layout: 9A000 and 14 words, then 15 words a line.
        const std::vector<std::string> words = words_of(input);
        std::vector<std::string> expected;
        std::string line = "9A000";
        std::size_t in_line = 1;
        for (const std::string& w : words) {
            line += w;
            if (++in_line == 15) {
                expected.push_back(line + "80000F");
                line.clear();
                in_line = 0;
            }
        }
        if (!line.empty()) expected.push_back(line + "80000F");
        const std::size_t data_lines = expected.size();
        expected.push_back(":0000 absdeck");

        EXPECT_EQ(lines_of(read_text(dir / "out.obj")), expected) << length;
        EXPECT_EQ(r.output, "Locating at >A000\nOutput " + std::to_string(data_lines) + " lines\n");
        const std::size_t formula = length <= 28 ? 1 : 1 + (length - 28 + 29) / 30;
        EXPECT_EQ(data_lines, formula) << length;
    }
}

TEST(Absdeck, WarnsAboutAHeaderConvertedAsDataAndDataPastFFFF)
{
    const std::string header_warning =
        "Warning: 'in.bin' begins with a TIFILES header: its 128 bytes are converted as data\n";
    const std::string wrap_warning = "Warning: the data runs past >FFFF: a loader would wrap round to >0000\n";
    const bytes disk_file = read_file(testing_support::fixture("peer-objects/c8_mixed.tfi"));
    const struct { bytes input; const char* address; std::string output; } cases[] = {
        /* 1 */ {disk_file, "A000", header_warning + "Locating at >A000\nOutput 22 lines\n"},
        /* 2 */ {{1, 2}, "FFFE", "Locating at >FFFE\nOutput 1 lines\n"},
        /* 3 */ {{1, 2, 3}, "FFFE", "Locating at >FFFE\nOutput 1 lines\n" + wrap_warning},
        /* 4 */ {{1}, "FFFF", "Locating at >FFFF\nOutput 1 lines\n" + wrap_warning}, // its padding lands at >10000
        /* 5 */ {{}, "FFFF", "Locating at >FFFF\nOutput 1 lines\n"},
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

TEST(Absdeck, RefusesWhatItCannotConvert)
{
    TI_SKIP_ON_WINDOWS("a directory opens with another error");
    scratch_dir dir;
    write_file(dir / "in.bin", {1, 2});
    fs::create_directory(dir.path() / "folder");
    // Each case ends with status 1 and creates no output file.
    const struct { std::vector<std::string> args; std::string output; } cases[] = {
        /* 1 */ {{"missing.bin", "out.obj", "A000"}, "Can't open binary file 'missing.bin': No such file or directory\n"},
        /* 2 */ {{"in.bin", "out.obj", "zz"}, "Bad load address 'zz': give a hexadecimal address from 0 to FFFF\n"},
        /* 3 */ {{"in.bin", "out.obj", "10000"}, "Bad load address '10000': give a hexadecimal address from 0 to FFFF\n"},
        /* 4 */ {{"in.bin", "out.obj", ""}, "Bad load address '': give a hexadecimal address from 0 to FFFF\n"},
        /* 5 */ {{"folder", "out.obj", "A000"}, "Locating at >A000\nCan't read binary file 'folder': Is a directory\n"},
        /* 6 */ {{"in.bin", "missing/out.obj", "A000"}, "Can't write 'missing/out.obj': No such file or directory\n"},
    };
    int number = 0;
    for (const auto& c : cases) {
        ++number;
        const run_result r = absdeck(dir, c.args);
        EXPECT_EQ(r.output, c.output) << "case " << number;
        EXPECT_EQ(r.status, 1) << "case " << number;
        EXPECT_EQ(dir.listing(), (std::vector<std::string>{"folder", "in.bin"})) << "case " << number;
    }
}

TEST(Absdeck, AWriteThatFailsLeavesTheOldFileAndNoPartOfTheNew)
{
    TI_SKIP_ON_WINDOWS("file size limits");
    scratch_dir dir;
    write_file(dir / "in.bin", bytes(100000, 0x77));
    write_text(dir / "out.obj", "old deck\n");
    const run_result r = absdeck(dir, {"in.bin", "out.obj", "A000"}, 50000);
    EXPECT_EQ(r.output, "Locating at >A000\nCan't write 'out.obj': File too large\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_text(dir / "out.obj"), "old deck\n");
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"in.bin", "out.obj"}));
}

TEST(Absdeck, ReplacesAnExistingFileAndMayReplaceItsOwnInput)
{
    scratch_dir dir;
    write_text(dir / "out.obj", std::string(5000, 'x'));
    write_file(dir / "in.bin", {0xAA, 0x55});
    absdeck(dir, {"in.bin", "out.obj", "2000"});
    EXPECT_EQ(read_text(dir / "out.obj"), "92000BAA5580000F\n:0000 absdeck\n");

    absdeck(dir, {"in.bin", "in.bin", "2000"});
    EXPECT_EQ(read_text(dir / "in.bin"), "92000BAA5580000F\n:0000 absdeck\n");
}

} // namespace
