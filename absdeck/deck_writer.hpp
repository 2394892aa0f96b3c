// absdeck's core: data words laid out as the lines of an absolute tagged object.
//
//   first line   9AAAA, up to 14 B words, 80000F
//   later lines  up to 15 B words, 80000F
//   last line    :0000 absdeck
//
// A line closes at 75 characters of tags, so a full line is 81 characters with its tail.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/expected.hpp"
#include "formats/records.hpp"

namespace absdeck {

// Parses the load address argument as the "%x" conversion reads it: leading white
// space, an optional plus sign and 0x prefix, hex digits of either case, the rest ignored.
// Gives none when no digit follows (a bare "0x" included) or the value does not fit a
// 16-bit TI address. `used`, when given, gets the number of characters read, so that the
// caller can tell "A000" from "A0O0", which reads as >00A0.
std::optional<std::uint16_t> parse_load_address(std::string_view text, std::size_t* used = nullptr);

class deck_writer {
public:
    explicit deck_writer(std::uint16_t load_address) : load_address_(load_address) {}

    // The most text that put_words makes of `bytes` input bytes, or put_close of none.
    static constexpr std::size_t text_bound(std::size_t bytes)
    {
        return (bytes / 2 + 2) * 5 + (bytes / 28 + 2) * line_tail_size;
    }

    // Writes the data words of `bytes` to `out`, pairs taken high byte first; an odd last
    // byte is padded with >FF, so only the input's end may have one. Each line that fills
    // is closed with its tail and a line end; the last line stays open. Returns the
    // number of characters written, at most text_bound(bytes.size()).
    std::size_t put_words(std::span<const std::uint8_t> bytes, char* out);

    // Closes the open line, when there is one, with its tail and a line end. Every deck
    // has at least one data line: the first holds the load address even when no word
    // follows.
    std::size_t put_close(char* out);

    // Closes the deck: the open line, then the line of `start_tags` (start_tag_text) when
    // there are any, then the end record, each with its line end.
    std::size_t put_end(const std::string& start_tags, char* out);

    int data_lines() const { return data_lines_; }
    // The lines of the deck before its end record: the data lines and the start tags' line.
    int lines() const { return data_lines_ + start_line_; }

    // close_unchecked's tail "80000F" and the line end.
    static constexpr std::size_t line_tail_size = 7;

private:
    char* put_load_tag(char* out);

    std::uint16_t load_address_;
    bool load_tag_written_ = false;
    int tags_in_line_ = 0; // 5-character tags; the line closes at 15 (75 characters)
    int data_lines_ = 0;
    int start_line_ = 0;
};

inline constexpr std::string_view end_of_file_record = ":0000 absdeck";

// What starts a program that Editor/Assembler option 3 has loaded: an entry tag '1' (the
// loader starts there), and a '6' tag, an absolute DEF of a name at the load address,
// which the user types at PROGRAM NAME?. Either, both or none.
struct start_tags {
    std::optional<std::uint16_t> entry;
    std::string def_name; // 1-6 characters, no blank; empty for none
};

// What absdeck says once the object exists: a warning for an input that begins with a
// TIFILES header, is empty, or has an odd load address, then `count_line`, then a warning
// when the data runs past >FFFF. `total` is the input's length.
std::vector<std::string> object_report(const char* input_name, bool tifiles_input, std::uint16_t load_address,
                                       std::uint64_t total, const std::string& count_line);

// The option 3 form: the whole input (at most 64 KB, the TI's memory) as numbered records
// in a TIFILES DIS/FIX 80 file, and the lines that report it; refused with the line that
// says why for a longer input.
struct option3_deck {
    std::vector<std::uint8_t> file;
    std::vector<std::string> report;
};
formats::expected<option3_deck> option3_deck_of(std::span<const std::uint8_t> input, const char* input_name,
                                                std::uint16_t load_address, const start_tags& start);

// The tags of start_tags in the object's text form: "1AAAA6AAAANAME  ", without a tail;
// at most start_tag_length characters.
inline constexpr std::size_t start_tag_length = 5 + 11;
std::string start_tag_text(const start_tags& start, std::uint16_t load_address);

// True for a name a '6' tag holds: 1-6 characters, none of them a blank or a control
// character.
bool is_def_name(std::string_view name);

// The object as the TI's assembler writes it for option 3, in numbered 80-column records
// of a DIS/FIX 80 file: the first opens with a '0' tag (length 0000, eight blanks for the
// name); each carries a '9' tag with its load address and up to 9 words (the first) or 11
// (every later one) as 'B' tags, closed with '7', its checksum and 'F', blanks to column 76
// and a sequence number in columns 77-80. Then a record of the start tags, when there are
// any, and the end record ':'. `bytes` is at most 0x10000 bytes; an odd last byte is padded
// with >FF, as in the text form.
std::vector<formats::numbered_record> option3_records(std::span<const std::uint8_t> bytes, std::uint16_t load_address,
                                                      const start_tags& start);

} // namespace absdeck
