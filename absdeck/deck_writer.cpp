#include "absdeck/deck_writer.hpp"

namespace absdeck {

namespace {

// Lines close when their tags exceed 70 characters; with 5-character tags that is at 75.
constexpr int close_after = 70;

} // namespace

std::optional<std::uint16_t> parse_load_address(std::string_view text)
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
    return static_cast<std::uint16_t>(value);
}

deck_writer::deck_writer(std::uint16_t load_address)
{
    formats::append_field(line_, '9', load_address);
    tag_characters_ = 5;
}

std::string_view deck_writer::close_line()
{
    formats::close_unchecked(line_);
    finished_ = line_;
    line_.clear();
    tag_characters_ = 0;
    ++data_lines_;
    return finished_.view();
}

std::optional<std::string_view> deck_writer::add_word(std::uint16_t word)
{
    formats::append_field(line_, 'B', word);
    tag_characters_ += 5;
    if (tag_characters_ > close_after) return close_line();
    return std::nullopt;
}

std::optional<std::string_view> deck_writer::finish()
{
    if (line_.empty()) return std::nullopt;
    return close_line();
}

} // namespace absdeck
