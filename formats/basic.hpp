// TI BASIC and Extended BASIC programs: tokenized as the console keeps them, listed as its
// LIST writes them, and made from such a listing as the console would tokenize it.
//
// A program line is its number and its tokens: a byte from >80 up is a keyword or a sign
// (the table in basic.cpp), a byte below >80 a character of a name; >C7 is a quoted
// string (its length, its bytes), >C8 an unquoted one (a number as typed, a subprogram's
// name, a DATA item), >C9 a line number (two bytes); REM (>9A) and Extended BASIC's tail
// comment ! (>83) keep the rest of the line as its bytes.
//
// The console saves a program in three forms:
//   PROGRAM      an 8-byte header (check, the line table's last and first address, the
//                program's last address), then the line table (number and address of the
//                line's first token, highest line first), then the lines ([length][tokens]
//                [>00], highest first, the last ending at the last address);
//   INT/VAR 254  Extended BASIC's form of a program in the 32K card: a 10-byte record
//                (>ABCD, the table's first and last address, the check, the last address),
//                then the table and lines cut into records of 254 bytes;
//   DIS/VAR 163  MERGE: a record a line ([number][tokens][>00]), lowest first, then >FFFF.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/expected.hpp"
#include "formats/record_files.hpp"

namespace formats {

enum class basic_dialect {
    ti_basic,       // the console's own BASIC
    extended_basic, // Extended BASIC, from its cartridge
};

struct basic_line {
    std::uint16_t number = 0;
    std::vector<std::uint8_t> tokens; // without the line's end byte
};

struct basic_program {
    std::vector<basic_line> lines; // lowest number first
    bool is_protected = false;     // SAVE ,PROTECTED: the console will not LIST it
};

enum class basic_form {
    program,      // PROGRAM
    long_program, // INT/VAR 254
    merge,        // DIS/VAR 163
};
// "PROGRAM", "INT/VAR 254", "DIS/VAR 163".
const char* basic_form_name(basic_form form);

struct basic_file {
    basic_program program;
    basic_form form = basic_form::program;
};

// The program in a file in any of the three forms: a TIFILES or V9T9 file, or a PROGRAM
// file without a header (as a disk manager takes one off plain, or a tape holds it). None
// when the bytes are no such file; refused, with the clause that says what is wrong, when
// they are one that does not read.
std::optional<expected<basic_file>> basic_file_in(std::span<const std::uint8_t> bytes);
// The same for a TI file's body as a disk holds it, by its descriptor's fields.
std::optional<expected<basic_file>> basic_file_in(const tifiles_file_info& info, std::span<const std::uint8_t> body);

// A program line as LIST writes it, "NUMBER STATEMENT" without a line end, in one piece
// (LIST cuts a line into records of 80 characters; this is their text joined). A byte of a
// string, a comment or a name that is no printable ASCII character is written \xNN (two
// upper-case hex digits), a backslash \\ (two backslashes), so that the text tokenizes back
// to the same bytes.
std::string basic_line_text(const basic_line& line, basic_dialect dialect);
// Every line, each ending in LF.
std::string basic_listing(const basic_program& program, basic_dialect dialect);

// The lines whose remark Extended BASIC's LIST writes right after REM with a letter or digit
// first (REMARK): made from the listing, such a line holds a name, not a remark.
std::vector<unsigned> remarks_run_on(const basic_program& program);

// The longest line the console's editor takes, in the characters typed: its number, a
// blank, and the statement typed with a blank only between two words.
inline constexpr std::size_t most_typed_characters(basic_dialect dialect)
{
    return dialect == basic_dialect::ti_basic ? 112 : 140;
}
// The most token bytes a line holds: its length byte counts them and the end byte.
inline constexpr std::size_t most_line_tokens = 254;

// The program that a listing gives, lines in any order, a blank line skipped: each line a
// number (1-32767) and its statement as LIST writes it or as it is typed (\xNN and \\ as
// basic_line_text writes them, and a backslash before anything else as itself). Refused,
// with a clause naming the line, for a line without a number, a number outside 1-32767 or
// given twice, a string not closed, a line longer than the console takes, or (TI BASIC) a
// statement that only Extended BASIC has.
expected<basic_program> tokenize_basic(std::string_view text, basic_dialect dialect);

// The most bytes of the line table and the lines a form holds: the VDP memory a program has
// with the disk controller's 3 files (>0998->37D7, the 11840 bytes that SIZE reports), or
// the 32K card's program space (>A040->FFE7, 24488 bytes).
std::size_t most_program_bytes(basic_form form);

// The TI file of `program` in `form`: its descriptor's fields and its sectors. Refused, with
// a clause, for a program larger than the form's memory, or a line longer than a MERGE
// record.
expected<record_file> basic_record_file(const basic_program& program, basic_form form);

} // namespace formats
