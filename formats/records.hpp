// Tagged object records of the TI-99/4A Editor/Assembler object format.
//
// A record is a run of tags from column 1, each tag one character followed at once by
// its fields, with no separators:
//
//   tag  fields                                   length  meaning
//   '0'  LLLL NNNNNNNN  (length, 8-char name)        13   program identification
//   '5'  VVVV SSSSSS    (value, 6-char symbol)       11   relocatable external definition
//   '7'  CCCC                                         5   checksum, checked by the loader
//   '8'  CCCC                                         5   checksum, not checked
//   '9'  AAAA                                         5   absolute load address
//   'A'  AAAA                                         5   relocatable load address
//   'B'  WWWW                                         5   data word, high byte first
//   'F'                                               1   end of the tag part
//   ':'  free text                               record   end of the object
//
// A numbered record is 80 characters: the tag part blank-filled through column 76, then
// the sequence number in columns 77-80 as four decimal digits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

namespace formats {

// Text of one record under construction, in storage of fixed size. Appending never
// reallocates: an append that does not fit leaves the text unchanged and reports false.
class record_text {
public:
    static constexpr std::size_t capacity = 128;

    bool append(std::string_view text);
    void clear() { length_ = 0; }
    std::size_t size() const { return length_; }
    bool empty() const { return length_ == 0; }
    std::string_view view() const { return {storage_.data(), length_}; }

private:
    std::array<char, capacity> storage_{};
    std::size_t length_ = 0;
};

// One numbered record: exactly 80 characters, no terminator.
inline constexpr std::size_t numbered_record_length = 80;
// Columns 1-76 hold the tag part, 77-80 the sequence number.
inline constexpr std::size_t tag_part_columns = 76;
using numbered_record = std::array<char, numbered_record_length>;

// Appends the tag and the value as a four-digit upper-case hex field: 5 characters.
// For a 'B' field the value is first byte * 256 + second byte.
bool append_field(record_text& record, char tag, std::uint16_t value);

// Checksum of a record whose text runs from column 1 through its '7' tag: the 16-bit
// two's complement of the sum of the character codes, so that the codes plus the
// checksum add up to 0 modulo 0x10000. Codes are summed as signed 8-bit values.
std::uint16_t record_checksum(std::string_view text_through_tag7);

// Appends '7', the checksum of the text including that '7', and 'F': 6 characters.
bool close_with_checksum(record_text& record);

// The unchecked tail: tag '8' (a checksum the loader does not check) with 0000, then 'F'.
inline constexpr std::string_view unchecked_tail = "80000F";

// Appends the unchecked tail "80000F": 6 characters.
bool close_unchecked(record_text& record);

// The upper-case hex digits, by value: the writers' one table.
inline constexpr char hex_digits[] = "0123456789ABCDEF";

// The two upper-case hex digits of every byte.
inline constexpr std::array<std::array<char, 2>, 256> hex_pairs = [] {
    std::array<std::array<char, 2>, 256> table{};
    for (int b = 0; b < 256; ++b) table[b] = {hex_digits[b >> 4], hex_digits[b & 0xF]};
    return table;
}();

// Writes `value` as four upper-case hex digits with leading zeros into `out`.
inline void put_hex_field(char* out, std::uint16_t value)
{
    std::memcpy(out, hex_pairs[value >> 8].data(), 2);
    std::memcpy(out + 2, hex_pairs[value & 0xFF].data(), 2);
}

// Writes the tag and the word high * 256 + low as a four-digit upper-case hex field into
// `out`, which has room for 5 characters, and gives the end: the writers that build whole
// lines in a buffer of their own (absdeck) use it, as append_field does. Inline, since it
// runs once a word of a long input.
inline char* put_field(char* out, char tag, std::uint8_t high, std::uint8_t low)
{
    out[0] = tag;
    put_hex_field(out + 1, static_cast<std::uint16_t>(high << 8 | low));
    return out + 5;
}

// Fills `out` with the numbered form of `tag_part` ("%-76s%04d"). Refuses (false, `out`
// untouched) a tag part longer than 76 characters or a number outside 1..9999, which
// would not leave an 80-character record.
bool pad_and_number(std::string_view tag_part, unsigned sequence, numbered_record& out);

// The value of each byte as a hexadecimal digit of either case, or -1.
inline constexpr std::array<std::int8_t, 256> hex_digit_values = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::int8_t>(i);
    for (int i = 0; i < 6; ++i) {
        table['A' + i] = static_cast<std::int8_t>(10 + i);
        table['a' + i] = static_cast<std::int8_t>(10 + i);
    }
    return table;
}();

// The value of one hexadecimal digit of either case, or -1 for any other character.
inline int hex_digit_value(char c)
{
    return hex_digit_values[static_cast<unsigned char>(c)];
}

// Reads the hex field that follows a tag, as the "%4x" conversion does: white space is
// skipped, then at most `width` characters are taken (a sign or a 0x prefix counts among
// them) and converted while they are hex digits of either case. Gives no value when no
// digit is found. Never looks past the end of `text`. A width of 2 reads the one-byte
// field of a '*' tag ("%2x").
std::optional<std::uint16_t> read_hex_field(std::string_view text, std::size_t width = 4);

namespace detail {
// hex_field_value for every text that is not four plain digits.
int scan_hex_field(std::string_view text, std::size_t width);
} // namespace detail

// The same reading as read_hex_field, as a plain number: the value, or -1 when no digit
// is found. Readers on a hot path call this one.
inline int hex_field_value(std::string_view text, std::size_t width = 4)
{
    // Every field a writer makes is four plain digits: those are decoded here, in line.
    if (width == 4 && text.size() >= 4) {
        const int d0 = hex_digit_value(text[0]), d1 = hex_digit_value(text[1]);
        const int d2 = hex_digit_value(text[2]), d3 = hex_digit_value(text[3]);
        if ((d0 | d1 | d2 | d3) >= 0) return d0 << 12 | d1 << 8 | d2 << 4 | d3;
    }
    return detail::scan_hex_field(text, width);
}

inline std::optional<std::uint16_t> read_hex_field(std::string_view text, std::size_t width)
{
    const int value = hex_field_value(text, width);
    if (value < 0) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

} // namespace formats
