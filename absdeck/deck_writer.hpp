// absdeck's core: data words laid out as the lines of an absolute tagged object.
//
//   first line   9AAAA, up to 14 B words, 80000F
//   later lines  up to 15 B words, 80000F
//   last line    :0000 absdeck
//
// A line closes at 75 characters of tags, so a full line is 81 characters with its tail.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "formats/records.hpp"

namespace absdeck {

// Parses the load address argument as the "%x" conversion reads it: leading white
// space, an optional plus sign and 0x prefix, hex digits of either case, the rest ignored.
// Gives none when no digit follows (a bare "0x" included) or the value does not fit a
// 16-bit TI address.
std::optional<std::uint16_t> parse_load_address(std::string_view text);

class deck_writer {
public:
    explicit deck_writer(std::uint16_t load_address);

    // Adds one data word. Returns the finished line, tail included, when the word filled
    // it; the view is valid until the next call.
    std::optional<std::string_view> add_word(std::uint16_t word);

    // The last line, when the last word did not fill one. Every deck has at least one
    // data line: the first holds the load address even when no word follows.
    std::optional<std::string_view> finish();

    int data_lines() const { return data_lines_; }

private:
    std::string_view close_line();

    formats::record_text line_;
    formats::record_text finished_;
    int tag_characters_ = 0;
    int data_lines_ = 0;
};

inline constexpr std::string_view end_of_file_record = ":0000 absdeck";

} // namespace absdeck
