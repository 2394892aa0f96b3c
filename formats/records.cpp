/*
 * Builds and reads the text of tagged records. A record_text is filled through append and
 * append_field and ended by one of the two closing calls; pad_and_number can then lay its view out
 * as a numbered record. On the reading side, scan_hex_field handles the fields that the header's
 * inline reader does not decode itself.
 */
#include "formats/records.hpp"

#include <cstring>

namespace formats {

namespace {

bool is_scanf_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

bool record_text::append(std::string_view text)
{
    // length_ never exceeds capacity, so this subtraction cannot wrap, whereas adding the sizes
    // could.
    if (text.size() > capacity - length_) return false;
    std::memcpy(storage_.data() + length_, text.data(), text.size());
    length_ += text.size();
    return true;
}

bool append_field(record_text& record, char tag, std::uint16_t value)
{
    char field[5] = {tag};
    put_hex_field(field + 1, value);
    return record.append({field, sizeof field});
}

std::uint16_t record_checksum(std::string_view text_through_tag7)
{
    std::int32_t sum = 0;
    for (char c : text_through_tag7) sum += static_cast<signed char>(c);
    // The text "7" alone sums to 0x37 and gives 0xFFC9. A sum of 0 gives 0x10000, which the cast
    // turns into 0.
    return static_cast<std::uint16_t>(0x10000 - (sum & 0xFFFF));
}

// Room for all six characters is tested first, so a refusal cannot leave a lone '7' behind. An
// empty record closes as 7FFC9F.
bool close_with_checksum(record_text& record)
{
    // "7CCCCF": the checksum covers the text already there and the '7' itself.
    if (record_text::capacity - record.size() < 6) return false;
    record.append("7");
    char tail[5] = {};
    put_hex_field(tail, record_checksum(record.view()));
    tail[4] = 'F';
    record.append({tail, sizeof tail});
    return true;
}

bool close_unchecked(record_text& record)
{
    return record.append(unchecked_tail);
}

bool pad_and_number(std::string_view tag_part, unsigned sequence, numbered_record& out)
{
    if (tag_part.size() > tag_part_columns || sequence < 1 || sequence > 9999) return false;
    out.fill(' ');
    std::memcpy(out.data(), tag_part.data(), tag_part.size());
    // "%04u": four decimal digits with leading zeros.
    char* digits = out.data() + tag_part_columns;
    // Fills from the right: 42 yields '2', '4', '0', '0', which reads as 0042.
    for (int i = 3; i >= 0; --i, sequence /= 10) digits[i] = static_cast<char>('0' + sequence % 10);
    return true;
}

namespace detail {

int scan_hex_field(std::string_view text, std::size_t width)
{
    std::size_t pos = 0;
    while (pos < text.size() && is_scanf_space(text[pos])) ++pos;

    // From here on at most `width` characters take part, as with a field width.
    const std::size_t end = pos + width < text.size() ? pos + width : text.size();
    bool negative = false;
    if (pos < end && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    bool found = false;
    std::uint32_t value = 0;
    // With a width of 4, 0x1F reads as 0x1F, and a bare 0x reads as 0.
    if (pos + 1 < end && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        found = true; // the 0 of the prefix is itself a digit
        pos += 2;
    }
    for (; pos < end && hex_digit_value(text[pos]) >= 0; ++pos) {
        value = value * 16 + static_cast<std::uint32_t>(hex_digit_value(text[pos]));
        found = true;
    }
    if (!found) return -1;
    // Unsigned negation wraps, so -1 becomes 0xFFFFFFFF and is returned as 0xFFFF; the mask keeps
    // values apart from the -1 that means no digit.
    if (negative) value = 0u - value;
    return static_cast<int>(value & 0xFFFF);
}

} // namespace detail

} // namespace formats
