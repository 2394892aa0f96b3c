// tibasic as a user runs it, and tidisk's -list: programs the console saved listed as the
// console listed them, from every form a user holds them in; every refusal once.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/record_files.hpp"
#include "formats/tifiles.hpp"
#include "tool_runner.hpp"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// The text of a listing file the console's LIST wrote: its records (the first empty) joined
// where a line went on into the next one.
std::string console_listing(const std::string& tfi)
{
    const bytes all = read_file(fixture("basic/" + tfi));
    const auto info = formats::read_tifiles_header(all);
    const bytes body(all.begin() + formats::tifiles_header_size, all.end());
    const auto records = formats::variable_records(*info, body);
    std::string out;
    for (std::size_t i = 1; i < records->size(); ++i) {
        out.append((*records)[i].begin(), (*records)[i].end());
        if ((*records)[i].size() < 80) out += '\n';
    }
    return out;
}

// A program as SAVE wrote it, as a TIFILES file, as a V9T9 file and as the bare PROGRAM
// file (a disk manager's two forms, taken off the console's own disk): each lists as the
// console listed it.
TEST(Tibasic, AProgramListsAsTheConsoleListedItFromEveryForm)
{
    scratch_dir dir;
    fs::copy_file(fixture("basic/xb/disk.dsk"), dir.path() / "disk.dsk");
    fs::copy_file(fixture("basic/xb/files/X2P.tfi"), dir.path() / "x2.tfi");
    ASSERT_EQ(tidisk(dir, {"disk.dsk", "-v9t9", "X2P"}).status, 0);
    fs::rename(dir.path() / "X2P", dir.path() / "x2.v9t9");
    ASSERT_EQ(tidisk(dir, {"disk.dsk", "-plain", "X2P"}).status, 0);
    const std::string expected = console_listing("xb/files/X2L.tfi");
    for (const std::string input : {"x2.tfi", "x2.v9t9", "X2P"}) {
        const run_result r = tibasic(dir, {input, "x2.txt"});
        EXPECT_EQ(r.output, "Listed '" + input + "' (a PROGRAM file of 19 lines) to 'x2.txt', as Extended BASIC lists "
                            "it\n") << input;
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(read_text(dir / "x2.txt"), expected) << input;
    }
}

// TI BASIC's LIST and Extended BASIC's differ on REM: -basic lists as the console's own.
TEST(Tibasic, TheDialectDecidesTheBlankAfterRem)
{
    scratch_dir dir;
    fs::copy_file(fixture("basic/basic/files/B3P.tfi"), dir.path() / "b3.tfi");
    ASSERT_EQ(tibasic(dir, {"b3.tfi", "ti.txt", "-basic"}).status, 0);
    EXPECT_EQ(read_text(dir / "ti.txt"), console_listing("basic/files/B3L.tfi"));
    ASSERT_EQ(tibasic(dir, {"b3.tfi", "xb.txt"}).status, 0);
    const std::string xb = read_text(dir / "xb.txt");
    EXPECT_EQ(xb.substr(0, xb.find('\n')), "5 REM TI BASIC: names that are keywords in Extended BASIC    ");
}

// A listing typed on the PC is made into the file the console saved: here the console's
// own listing of X1, as a protected program too.
TEST(Tibasic, AListingIsMadeIntoTheProgramTheConsoleSaved)
{
    scratch_dir dir;
    write_text(dir / "x1.bas", console_listing("xb/files/X1L.tfi"));
    const struct {
        std::vector<std::string> options;
        const char* saved;
        const char* report;
    } cases[] = {
        {{}, "xb/files/X1P.tfi", "Wrote 'X1': a PROGRAM file of 34 lines in Extended BASIC, 3 sectors\n"},
        {{"-protect"}, "xb/files/X1Q.tfi", "Wrote 'X1': a protected PROGRAM file of 34 lines in Extended BASIC, 3 sectors\n"},
        {{"-merge"}, "xb/files/X1M.tfi", "Wrote 'X1': a DIS/VAR 163 MERGE file of 34 lines in Extended BASIC, 3 sectors\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"x1.bas", "X1"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const run_result r = tibasic(dir, args);
        EXPECT_EQ(r.output, c.report);
        EXPECT_EQ(r.status, 0);
        const bytes made = read_file(dir / "X1");
        const bytes saved = read_file(fixture(std::string("basic/") + c.saved));
        // The descriptor's fields, and the sectors up to the end of the file's data.
        EXPECT_EQ(bytes(made.begin() + 8, made.begin() + 16), bytes(saved.begin() + 8, saved.begin() + 16)) << c.saved;
        const auto info = formats::read_tifiles_header(saved);
        const std::size_t n = formats::tifiles_header_size + info->body_bytes();
        ASSERT_GE(made.size(), n);
        if (c.options.empty() || c.options[0] != "-merge") {
            EXPECT_EQ(bytes(made.begin() + 128, made.begin() + static_cast<std::ptrdiff_t>(n)),
                      bytes(saved.begin() + 128, saved.begin() + static_cast<std::ptrdiff_t>(n))) << c.saved;
        }
    }
}

#ifndef _WIN32
// /dev/stdout takes the listing alone; the messages go to standard error.
TEST(Tibasic, AListingToStandardOutputIsTheListingAlone)
{
    scratch_dir dir;
    fs::copy_file(fixture("basic/xb/files/X1Q.tfi"), dir.path() / "x1q.tfi");
    const run_result r = tibasic(dir, {"x1q.tfi", "/dev/stdout"});
    EXPECT_EQ(r.output, console_listing("xb/files/X1L.tfi"));
    EXPECT_EQ(r.errors, "Warning: 'x1q.tfi' is protected: the console will not list or edit it; made from this "
                        "listing it is protected again only with -protect\n"
                        "Listed 'x1q.tfi' (a PROGRAM file of 34 lines) to '/dev/stdout', as Extended BASIC lists it\n");
    EXPECT_EQ(r.status, 0);
}
#endif

// tidisk -list: each program's listing on standard output, as tibasic lists it; a file
// that is no program is refused, naming what it is, and nothing is listed.
TEST(Tibasic, TidiskListsTheProgramsOnADisk)
{
    scratch_dir dir;
    fs::copy_file(fixture("basic/xb/disk.dsk"), dir.path() / "disk.dsk");
    run_result r = tidisk(dir, {"disk.dsk", "-list", "X1P", "X2Q"});
    EXPECT_EQ(r.output, console_listing("xb/files/X1L.tfi") + console_listing("xb/files/X2L.tfi"));
    EXPECT_EQ(r.errors, "Warning: 'X2Q' is a protected program: the console will not list or edit it\n");
    EXPECT_EQ(r.status, 0);
    r = tidisk(dir, {"disk.dsk", "-list", "X1P", "X1L"});
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errors, "Can't list 'X1L': it is a DIS/VAR 80 file, no BASIC program\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(dir / "disk.dsk"), read_file(fixture("basic/xb/disk.dsk")));
}

std::string repeated(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// A program of `lines` remarks, each line 107 bytes in memory (table entry, length byte,
// REM and 100 characters, end byte).
std::string remarks(int lines)
{
    std::string text;
    for (int i = 1; i <= lines; ++i) text += std::to_string(i) + " REM " + std::string(99, 'X') + "\n";
    return text;
}

// Each refusal once: status 1, the line that says why, and no output written.
TEST(Tibasic, RefusesWhatTheConsoleWouldNotTakeAndWritesNothing)
{
    const std::string make = "Can't make 'P' from 'in.bas': ";
    const struct {
        const char* what;
        std::string text; // in.bas
        std::vector<std::string> options;
        std::string output;
    } cases[] = {
        {"no line number", "10 END\nPRINT 1\n", {}, make + "text line 2 begins with no line number\n"},
        {"line 0", "0 END\n", {}, make + "text line 1's number 0 is outside 1-32767\n"},
        {"line 40000", "40000 END\n", {}, make + "text line 1's number 40000 is outside 1-32767\n"},
        {"a number twice", "10 END\n20 STOP\n10 PRINT\n", {}, make + "line 10 is given twice\n"},
        {"a string not closed", "10 PRINT \"HI\n", {}, make + "line 10 has a string that is not closed\n"},
        {"113 characters in TI BASIC", "1 REM " + std::string(108, 'A') + "\n", {"-basic"},
         make + "line 1 takes 113 characters typed, more than the 112 that TI BASIC takes\n"},
        {"141 characters in Extended BASIC", "1 REM " + std::string(135, 'A') + "\n", {},
         make + "line 1 takes 141 characters typed, more than the 140 that Extended BASIC takes\n"},
        {"a line longer tokenized than a line holds", "1 A=" + repeated("1+", 67) + "1\n", {},
         make + "line 1 takes 273 bytes tokenized, more than the 254 a line holds\n"},
        {"a program larger than VDP memory", remarks(111), {},
         make + "the program takes 11877 bytes, more than the 11840 of VDP memory with the disk controller's 3 "
                "files (-long saves it for the 32K card)\n"},
        {"a long program larger than the 32K card", remarks(229), {"-long"},
         make + "the program takes 24503 bytes, more than the 24488 of the 32K card's program space\n"},
        {"Extended BASIC's ::", "10 X=1::Y=2\n", {"-basic"},
         make + "line 10 uses the statement separator ::, which Extended BASIC has and TI BASIC has not\n"},
        {"Extended BASIC's tail comment", "10 END ! DONE\n", {"-basic"},
         make + "line 10 uses the tail comment !, which Extended BASIC has and TI BASIC has not\n"},
        {"DISPLAY AT", "10 DISPLAY AT(1,1):\"X\"\n", {"-basic"},
         make + "line 10 uses DISPLAY AT, which Extended BASIC has and TI BASIC has not\n"},
        {"ACCEPT", "10 ACCEPT A$\n", {"-basic"},
         make + "line 10 uses the statement ACCEPT, which Extended BASIC has and TI BASIC has not\n"},
        {"SUB", "10 SUB X\n", {"-basic"},
         make + "line 10 uses the statement SUB, which Extended BASIC has and TI BASIC has not\n"},
        {"CALL LINK", "10 CALL LINK(\"RUN\")\n", {"-basic"},
         make + "line 10 uses CALL LINK, which Extended BASIC has and TI BASIC has not\n"},
        {"a statement after THEN", "10 IF A THEN PRINT\n", {"-basic"},
         make + "line 10 uses a statement after THEN, which Extended BASIC has and TI BASIC has not\n"},
        {"a keyword's byte outside a string", "10 X=1\x82Y=2\n", {},
         make + "line 10 has >82 outside a string or remark, a keyword's byte: type the keyword\n"},
        {"an escape of a letter outside a string", "10 PRIN\\x54 1\n", {},
         make + "line 10 has \\x54 outside a string or remark, for a character typed as it is\n"},
        {"two names one after the other", "10 FOR I=T O 5\n", {},
         make + "line 10 has two names one after the other (T O)\n"},
        {"a $ apart from its name", "10 A$=CHR $(65)\n", {},
         make + "line 10 has a $ apart from the name before it (CHR $)\n"},
        {"an escaped letter right after REM", "10 REM\\x41RK\n", {},
         make + "line 10 has \\x41 right after REM, which would read back as one name with it\n"},
        {"-merge with -basic", "10 END\n", {"-basic", "-merge"},
         "Can't use -merge with -basic: TI BASIC saves no MERGE file; Extended BASIC does\n"},
        {"-long with -merge", "10 END\n", {"-long", "-merge"},
         "Can't use -long with -merge: a program is saved in one form\n"},
        {"-protect with -merge", "10 END\n", {"-protect", "-merge"},
         "Can't use -protect with -merge: a MERGE file is never protected\n"},
        {"an unknown option", "10 END\n", {"-list"},
         "Unknown option '-list': the options are -basic, -long, -merge and -protect\n"},
        {"no program and no text", std::string("10 \x01\x02\x03", 6), {},
         "Can't read 'in.bas': it is no BASIC program (a PROGRAM, INT/VAR 254 or DIS/VAR 163 file) and no text to "
         "make one of\n"},
    };
    for (const auto& c : cases) {
        scratch_dir dir;
        write_text(dir / "in.bas", c.text);
        std::vector<std::string> args = {"in.bas", "P"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const run_result r = tibasic(dir, args);
        EXPECT_EQ(r.output, c.output) << c.what;
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(dir.listing(), std::vector<std::string>{"in.bas"}) << c.what;
    }
    // The program one line short of each bound is made.
    scratch_dir dir;
    write_text(dir / "in.bas", remarks(110));
    EXPECT_EQ(tibasic(dir, {"in.bas", "P"}).status, 0);
    write_text(dir / "in.bas", remarks(228));
    EXPECT_EQ(tibasic(dir, {"in.bas", "P", "-long"}).status, 0);
}

// Files that are no program a listing makes: an option 5 image in a PROGRAM file, a program
// given an option of making, an input that is not there.
TEST(Tibasic, RefusesWhatIsNoProgramToList)
{
    scratch_dir dir;
    fs::copy_file(fixture("disks/files/GAME1"), dir.path() / "GAME1");
    fs::copy_file(fixture("basic/xb/files/X1P.tfi"), dir.path() / "x1.tfi");
    const struct {
        std::vector<std::string> args;
        const char* output;
    } cases[] = {
        {{"GAME1", "g.txt"},
         "Can't read 'GAME1' as a BASIC program: it is a PROGRAM file whose header is no BASIC program's\n"},
        {{"x1.tfi", "x.txt", "-long"},
         "Can't use -long with 'x1.tfi': it is a BASIC program, which is listed; -long, -merge and -protect make a "
         "program of a listing\n"},
        {{"none.bas", "n"}, "Can't read 'none.bas': No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const run_result r = tibasic(dir, c.args);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(dir.listing(), (std::vector<std::string>{"GAME1", "x1.tfi"}));
    }
}

} // namespace
