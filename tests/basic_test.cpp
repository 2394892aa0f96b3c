// BASIC programs against what the console itself saved and listed: the fixtures in
// fixtures/basic/ (its README says how the console made each one).
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/basic.hpp"
#include "formats/record_files.hpp"
#include "formats/tifiles.hpp"
#include "tool_runner.hpp"

namespace {

using formats::basic_dialect;
using formats::basic_form;
using testing_support::bytes;

struct ti_file {
    formats::tifiles_file_info info;
    bytes body;
};

ti_file read_tfi(const std::string& name)
{
    const bytes all = testing_support::read_file(testing_support::fixture("basic/" + name));
    const auto info = formats::read_tifiles_header(all);
    EXPECT_TRUE(info) << name;
    return {info.value_or(formats::tifiles_file_info{}), bytes(all.begin() + formats::tifiles_header_size, all.end())};
}

std::vector<std::string> records_of(const ti_file& f)
{
    std::vector<std::string> out;
    const auto records = formats::variable_records(f.info, f.body);
    EXPECT_TRUE(records);
    if (records)
        for (const auto r : *records) out.emplace_back(r.begin(), r.end());
    return out;
}

// LIST's file of a listing: an empty record first, then each line in records of 80
// characters, the last piece shorter.
std::vector<std::string> as_list_records(const std::string& listing)
{
    std::vector<std::string> out{""};
    for (std::size_t at = 0; at < listing.size();) {
        const std::size_t end = listing.find('\n', at);
        const std::string line = listing.substr(at, end - at);
        for (std::size_t piece = 0; piece < line.size(); piece += 80) out.push_back(line.substr(piece, 80));
        at = end + 1;
    }
    return out;
}

// The text of LIST's file: its records joined where a line went on into the next one.
std::string listing_of(const std::vector<std::string>& records)
{
    std::string out;
    for (std::size_t i = 1; i < records.size(); ++i) {
        out += records[i];
        if (records[i].size() < 80) out += '\n';
    }
    return out;
}

// A backslash as the listing writes it: the console's LIST writes one as it is.
std::string backslashes_doubled(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        out += c;
        if (c == '\\') out += '\\';
    }
    return out;
}

struct saved {
    const char* program; // as SAVE wrote it
    const char* listing; // as LIST wrote it
    basic_dialect dialect;
    basic_form form;
    bool is_protected;
};
const saved console_saves[] = {
    {"basic/files/B1P.tfi", "basic/files/B1L.tfi", basic_dialect::ti_basic, basic_form::program, false},
    {"basic/files/B2P.tfi", "basic/files/B2L.tfi", basic_dialect::ti_basic, basic_form::program, false},
    {"basic/files/B3P.tfi", "basic/files/B3L.tfi", basic_dialect::ti_basic, basic_form::program, false},
    {"basic/files/BLIMP.tfi", "basic/files/BLIML.tfi", basic_dialect::ti_basic, basic_form::program, false},
    {"xb/files/X1P.tfi", "xb/files/X1L.tfi", basic_dialect::extended_basic, basic_form::program, false},
    {"xb/files/X1Q.tfi", "xb/files/X1L.tfi", basic_dialect::extended_basic, basic_form::program, true},
    {"xb/files/X1M.tfi", "xb/files/X1L.tfi", basic_dialect::extended_basic, basic_form::merge, false},
    {"xb/files/X2P.tfi", "xb/files/X2L.tfi", basic_dialect::extended_basic, basic_form::program, false},
    {"xb/files/X2Q.tfi", "xb/files/X2L.tfi", basic_dialect::extended_basic, basic_form::program, true},
    {"xb/files/X2M.tfi", "xb/files/X2L.tfi", basic_dialect::extended_basic, basic_form::merge, false},
    {"xb/files/XLIMP.tfi", "xb/files/XLIML.tfi", basic_dialect::extended_basic, basic_form::program, false},
    {"long/files/MIDS.tfi", "long/files/MIDL.tfi", basic_dialect::extended_basic, basic_form::program, false},
    {"long/files/MIDQ.tfi", "long/files/MIDL.tfi", basic_dialect::extended_basic, basic_form::program, true},
    {"long/files/MIDM.tfi", "long/files/MIDL.tfi", basic_dialect::extended_basic, basic_form::merge, false},
    {"long/files/BIGS.tfi", "long/files/BIGL.tfi", basic_dialect::extended_basic, basic_form::long_program, false},
    {"long/files/BIGQ.tfi", "long/files/BIGL.tfi", basic_dialect::extended_basic, basic_form::long_program, true},
    {"long/files/BIGM.tfi", "long/files/BIGL.tfi", basic_dialect::extended_basic, basic_form::merge, false},
};

// Each program the console saved lists as the console listed it, record for record, in its
// own dialect (a backslash doubled, as the listing escapes it).
TEST(Basic, EveryConsoleSaveListsAsTheConsoleListedIt)
{
    for (const saved& s : console_saves) {
        const ti_file program = read_tfi(s.program);
        const auto file = formats::basic_file_in(program.info, program.body);
        ASSERT_TRUE(file && *file) << s.program << ": " << (file ? file->message() : "no program");
        EXPECT_EQ((*file)->form, s.form) << s.program;
        EXPECT_EQ((*file)->program.is_protected, s.is_protected) << s.program;
        std::vector<std::string> expected = records_of(read_tfi(s.listing));
        expected = as_list_records(backslashes_doubled(listing_of(expected)));
        EXPECT_EQ(as_list_records(formats::basic_listing((*file)->program, s.dialect)), expected) << s.program;
    }
}

// Each listing the console wrote, made into a program, is the file the console saved: the
// descriptor's fields (TIFILES bytes 8-15) and the bytes (a PROGRAM file's) or records.
TEST(Basic, EveryConsoleListingIsMadeIntoTheFileTheConsoleSaved)
{
    for (const saved& s : console_saves) {
        const ti_file saved_file = read_tfi(s.program);
        const std::string text = listing_of(records_of(read_tfi(s.listing)));
        auto program = formats::tokenize_basic(text, s.dialect);
        ASSERT_TRUE(program) << s.listing << ": " << program.message();
        program->is_protected = s.is_protected;
        const auto made = formats::basic_record_file(*program, s.form);
        ASSERT_TRUE(made) << s.program << ": " << made.message();
        const auto header = formats::make_tifiles_header(made->info);
        // The fields as the file the console saved holds them, not as our header writer
        // would write what our reader read.
        const bytes saved_bytes = testing_support::read_file(testing_support::fixture(std::string("basic/") + s.program));
        EXPECT_EQ(bytes(header.begin() + 8, header.begin() + 16), bytes(saved_bytes.begin() + 8, saved_bytes.begin() + 16))
            << s.program;
        if (s.form == basic_form::program) {
            const std::size_t n = saved_file.info.body_bytes();
            EXPECT_EQ(bytes(made->body.begin(), made->body.begin() + static_cast<std::ptrdiff_t>(std::min(n, made->body.size()))),
                      bytes(saved_file.body.begin(), saved_file.body.begin() + static_cast<std::ptrdiff_t>(n)))
                << s.program;
        } else {
            ti_file ours{made->info, made->body};
            EXPECT_EQ(records_of(ours), records_of(saved_file)) << s.program;
        }
    }
}

} // namespace

namespace {

// A random program of the statements whose text is free, with every byte value in its
// strings and remarks: PRINT of strings, assignments, a remark, and in Extended BASIC ::
// and the tail comment.
formats::basic_program random_program(std::mt19937& random, basic_dialect dialect)
{
    const bool extended = dialect == basic_dialect::extended_basic;
    auto any_bytes = [&](std::size_t most) {
        std::vector<std::uint8_t> b(std::uniform_int_distribution<std::size_t>(0, most)(random));
        for (auto& c : b) c = static_cast<std::uint8_t>(random() & 0xFF);
        return b;
    };
    auto string_token = [&](std::vector<std::uint8_t>& t) {
        const auto s = any_bytes(30);
        t.push_back(0xC7);
        t.push_back(static_cast<std::uint8_t>(s.size()));
        t.insert(t.end(), s.begin(), s.end());
    };
    formats::basic_program program;
    unsigned number = 0;
    for (int n = std::uniform_int_distribution<int>(1, 40)(random); n > 0; --n) {
        number += std::uniform_int_distribution<unsigned>(1, 700)(random);
        if (number > 32767) break;
        std::vector<std::uint8_t> t;
        switch (random() % 4) {
        case 0: { // REM and any text; Extended BASIC's LIST writes it right after REM, so
                  // text that begins with a letter would read back as a name
            t.push_back(0x9A);
            auto text = any_bytes(60);
            if (extended && !text.empty() && (std::isalnum(text[0]) || text[0] == '_' || text[0] == '@'))
                text.insert(text.begin(), ' ');
            t.insert(t.end(), text.begin(), text.end());
            break;
        }
        case 1: // PRINT "..";"..":X
            t.push_back(0x9C);
            string_token(t);
            t.push_back(0xB4);
            string_token(t);
            t.push_back(0xB5);
            t.push_back('X');
            break;
        case 2: // A$="..." (& "...")
            t.insert(t.end(), {'A', '$', 0xBE});
            string_token(t);
            if (random() % 2) {
                t.push_back(0xB8);
                string_token(t);
            }
            break;
        default: // GOTO a line, and in Extended BASIC :: PRINT and a tail comment
            t.insert(t.end(), {0x86, 0xC9, static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number)});
            if (extended) {
                t.insert(t.end(), {0x82, 0x9C});
                string_token(t);
                t.push_back(0x83);
                const auto tail = any_bytes(30);
                t.insert(t.end(), tail.begin(), tail.end());
            }
        }
        program.lines.push_back({static_cast<std::uint16_t>(number), t});
    }
    return program;
}

// Program, listing, program gives the tokens back; listing, program, listing the text; in
// both dialects, over random programs holding every byte value in strings and remarks.
TEST(Basic, RandomProgramsGoThroughTheirListingsAndBack)
{
    std::mt19937 random(1994);
    for (const basic_dialect dialect : {basic_dialect::ti_basic, basic_dialect::extended_basic}) {
        for (int round = 0; round < 300; ++round) {
            const formats::basic_program program = random_program(random, dialect);
            const std::string listing = formats::basic_listing(program, dialect);
            const auto again = formats::tokenize_basic(listing, dialect);
            ASSERT_TRUE(again) << again.message() << "\n" << listing;
            ASSERT_EQ(again->lines.size(), program.lines.size()) << listing;
            for (std::size_t i = 0; i < program.lines.size(); ++i) {
                ASSERT_EQ(again->lines[i].number, program.lines[i].number);
                ASSERT_TRUE(again->lines[i].tokens == program.lines[i].tokens)
                    << formats::basic_line_text(program.lines[i], dialect);
            }
            ASSERT_EQ(formats::basic_listing(*again, dialect), listing);
        }
    }
}

} // namespace

namespace {

// Lines in any order, blank lines between them, CR LF line ends: the console sorts the
// lines, and the program is the one it saved.
TEST(Basic, LinesInAnyOrderMakeTheProgramTheConsoleSaved)
{
    const std::string listing = listing_of(records_of(read_tfi("xb/files/X2L.tfi")));
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < listing.size();) {
        const std::size_t end = listing.find('\n', at);
        lines.push_back(listing.substr(at, end - at));
        at = end + 1;
    }
    std::string shuffled;
    for (std::size_t i = lines.size(); i-- > 0;) shuffled += lines[i] + "\r\n\r\n";
    const auto ordered = formats::tokenize_basic(listing, basic_dialect::extended_basic);
    const auto given = formats::tokenize_basic(shuffled, basic_dialect::extended_basic);
    ASSERT_TRUE(ordered && given) << given.message();
    const auto a = formats::basic_record_file(*ordered, basic_form::program);
    const auto b = formats::basic_record_file(*given, basic_form::program);
    EXPECT_EQ(a->body, b->body);
    const ti_file saved = read_tfi("xb/files/X2P.tfi");
    EXPECT_EQ(bytes(b->body.begin(), b->body.begin() + static_cast<std::ptrdiff_t>(saved.info.body_bytes())),
              bytes(saved.body.begin(), saved.body.begin() + static_cast<std::ptrdiff_t>(saved.info.body_bytes())));
}

} // namespace
