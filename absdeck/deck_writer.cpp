#include "absdeck/deck_writer.hpp"

#include <cstring>

#include "formats/records.hpp"

namespace absdeck {

namespace {

// Lines close when their tags exceed 70 characters; with 5-character tags that is at 15.
constexpr int tags_per_line = 15;

using formats::put_field;

// The unchecked tail that closes a line, and the line end.
char* put_line_tail(char* out)
{
    std::memcpy(out, formats::unchecked_tail.data(), formats::unchecked_tail.size());
    out[formats::unchecked_tail.size()] = '\n';
    return out + deck_writer::line_tail_size;
}

} // namespace

std::optional<std::uint16_t> parse_load_address(std::string_view text, std::size_t* used)
{
    std::size_t pos = text.find_first_not_of(" \t\n\v\f\r");
    if (pos == std::string_view::npos) return std::nullopt;
    if (text[pos] == '+') ++pos; // a minus sign would not give an address
    if (text.substr(pos, 2) == "0x" || text.substr(pos, 2) == "0X") pos += 2;
    std::uint32_t value = 0;
    bool found = false;
    for (; pos < text.size() && formats::hex_digit_value(text[pos]) >= 0; ++pos) {
        value = value * 16 + static_cast<std::uint32_t>(formats::hex_digit_value(text[pos]));
        found = true;
        if (value > 0xFFFF) return std::nullopt;
    }
    if (!found) return std::nullopt;
    if (used) *used = pos;
    return static_cast<std::uint16_t>(value);
}

char* deck_writer::put_load_tag(char* out)
{
    // The first line opens with the load address, written once, before the first word.
    if (load_tag_written_) return out;
    load_tag_written_ = true;
    tags_in_line_ = 1;
    return put_field(out, '9', static_cast<std::uint8_t>(load_address_ >> 8), static_cast<std::uint8_t>(load_address_));
}

std::size_t deck_writer::put_words(std::span<const std::uint8_t> bytes, char* out)
{
    char* p = bytes.empty() ? out : put_load_tag(out);
    const std::uint8_t* in = bytes.data();
    const std::uint8_t* const end = in + bytes.size();
    auto put_tail = [&] {
        p = put_line_tail(p);
        ++data_lines_;
    };
    // The open line, a word at a time.
    int tags = tags_in_line_;
    while (tags != 0 && in != end) {
        const std::uint8_t high = *in++;
        const std::uint8_t low = in != end ? *in++ : 0xFF;
        p = put_field(p, 'B', high, low);
        if (++tags == tags_per_line) {
            put_tail();
            tags = 0;
        }
    }
    // Whole lines of 15 words, the bulk of a long input.
    constexpr std::ptrdiff_t line_bytes = 2 * tags_per_line;
    for (; end - in >= line_bytes; in += line_bytes) {
        for (int i = 0; i < tags_per_line; ++i) p = put_field(p, 'B', in[2 * i], in[2 * i + 1]);
        put_tail();
    }
    // What is left opens the next line.
    while (in != end) {
        const std::uint8_t high = *in++;
        const std::uint8_t low = in != end ? *in++ : 0xFF;
        p = put_field(p, 'B', high, low);
        ++tags;
    }
    tags_in_line_ = tags;
    return static_cast<std::size_t>(p - out);
}

std::size_t deck_writer::put_close(char* out)
{
    char* p = put_load_tag(out);
    if (tags_in_line_ > 0) {
        p = put_line_tail(p);
        tags_in_line_ = 0;
        ++data_lines_;
    }
    return static_cast<std::size_t>(p - out);
}

} // namespace absdeck
