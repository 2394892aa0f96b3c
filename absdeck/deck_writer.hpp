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
#include <string_view>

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

    int data_lines() const { return data_lines_; }

    // close_unchecked's tail "80000F" and the line end.
    static constexpr std::size_t line_tail_size = 7;

private:
    char* put_load_tag(char* out);

    std::uint16_t load_address_;
    bool load_tag_written_ = false;
    int tags_in_line_ = 0; // 5-character tags; the line closes at 15 (75 characters)
    int data_lines_ = 0;
};

inline constexpr std::string_view end_of_file_record = ":0000 absdeck";

} // namespace absdeck
