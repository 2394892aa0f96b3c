#include "formats/tag_walk.hpp"

#include <algorithm>
#include <array>

#include "formats/records.hpp"

namespace formats {

namespace {

// The value of every pair of 7-bit characters read as two hex digits, the first one
// high, or -1 when either is no digit: a data word's four digits are two look-ups. The
// index is the first character plus the second times 128; a byte with its top bit set
// is no digit and never looked up.
constexpr std::array<std::int16_t, 0x4000> hex_pair_values = [] {
    std::array<std::int16_t, 0x4000> table{};
    for (int i = 0; i < 0x4000; ++i) {
        const int high = hex_digit_values[i & 0x7F];
        const int low = hex_digit_values[i >> 7];
        table[i] = static_cast<std::int16_t>(high < 0 || low < 0 ? -1 : high << 4 | low);
    }
    return table;
}();

int hex_pair_value(const char* text)
{
    const unsigned first = static_cast<unsigned char>(text[0]);
    const unsigned second = static_cast<unsigned char>(text[1]);
    if ((first | second) & 0x80) return -1;
    return hex_pair_values[first | second << 7];
}

} // namespace

void tag_walker::note_odd_word(std::uint32_t address)
{
    if (first_odd_word_ != 0) return;
    first_odd_word_ = records_walked_;
    first_odd_address_ = address;
}

bool tag_walker::store_word(std::uint16_t word)
{
    const std::uint32_t a = load_address_;
    if (!sink_.store_word(a, word)) return false;
    // The TI's loaders write a word at the even address below: a TMS9900 word write
    // ignores the address's low bit. It is stored where the object says, and noted.
    if (a % 2 != 0) note_odd_word(a);
    load_address_ += 2;
    return true;
}

tag_walker::result tag_walker::set_load_address()
{
    load_address_ = field_value_;
    relocatable_address_ = false;
    return result::more;
}

tag_walker::result tag_walker::load_data_word()
{
    // Under an 'A' tag a data word lies at an address relative to wherever a linking
    // loader puts the module, which an image of absolute memory cannot know.
    if (relocatable_address_) return result::relocatable;
    return store_word(static_cast<std::uint16_t>(field_value_)) ? result::more : result::refused;
}

bool tag_walker::store_word_run(std::string_view record, std::size_t& pos)
{
    // The bulk of every object: 'B' tags with four plain digits, one after another, whose
    // words lie wholly inside the room the sink gives. They are decoded there in one
    // loop; any other tag or word goes by the general walk.
    const std::uint32_t first = load_address_;
    const std::span<std::uint8_t> room = sink_.direct_room(first);
    const std::size_t fit = (record.size() - pos) / 5; // whole 'B' tags left in the record
    const std::size_t most = std::min(room.size() / 2, fit);
    const char* const text = record.data() + pos;
    std::uint8_t* const image = room.data();
    std::size_t words = 0;
    int value = 0;
    for (; words < most; ++words) {
        const char* const tag = text + 5 * words;
        const int high = hex_pair_value(tag + 1);
        const int low = hex_pair_value(tag + 3);
        if (tag[0] != 'B' || (high | low) < 0) break;
        image[2 * words] = static_cast<std::uint8_t>(high);
        image[2 * words + 1] = static_cast<std::uint8_t>(low);
        value = high << 8 | low;
    }
    if (words == 0) return false;
    const std::uint32_t end = first + 2 * static_cast<std::uint32_t>(words);
    if (first % 2 != 0) note_odd_word(first);
    sink_.stored_run(first, end);
    field_value_ = static_cast<std::uint32_t>(value);
    load_address_ = end;
    pos += 5 * words;
    return true;
}

tag_walker::result tag_walker::walk(std::string_view record)
{
    ++records_walked_;
    // Only the positions the walk lands on are looked at; each tag is stepped over whole.
    std::size_t pos = 0;
    while (pos < record.size()) {
        if (record[pos] == 'B' && !relocatable_address_ && store_word_run(record, pos)) continue;
        std::size_t step = 5; // a tag and one hex field
        if (const auto r = walk_tag(record, pos, step)) return *r;
        pos += step;
    }
    return result::more;
}

std::optional<tag_walker::result> tag_walker::walk_tag(std::string_view record, std::size_t pos, std::size_t& step)
{
    const char tag = record[pos]; // walk() calls with `pos` inside the record
    const std::string_view field = record.substr(pos + 1);
    switch (tag) {
    case ' ':
    case 'F':
        return result::more; // the tags of the record end
    case ':':
        end_of_object_ = true;
        return result::end_of_object;
    case '0': // length, then an 8-character program name
        step = 13;
        return std::nullopt;
    case '3': // external references and definitions: value, then a 6-character symbol
    case '4':
    case '5':
    case '6':
        step = 11;
        return std::nullopt;
    case '1': // absolute entry address; none without digits
        // The entry point keeps a value of its own: a later 'B' or '9' without digits
        // reuses the value before it, never the entry's.
        if (const int value = hex_field_value(field); value >= 0) sink_.set_entry(static_cast<std::uint16_t>(value));
        return std::nullopt;
    case '9': // absolute load address
    case 'B': // absolute data word
        return walk_load_field(tag, field);
    case '7':
        check_checksum(record, pos);
        return std::nullopt;
    case 'K': // program identifier: its field is the length of the whole tag
        step = static_cast<std::size_t>(std::max(5, hex_field_value(field)));
        return std::nullopt;
    case '*': // one data byte, two hex digits
        step = 3;
        return store_data_byte(field);
    case 'A': // relocatable load address: harmless until a data word follows it
        relocatable_address_ = true;
        return std::nullopt;
    case 'C': // relocatable data word
        return result::relocatable;
    default: // any other tag is taken to carry one hex field, and its value is ignored
        return std::nullopt;
    }
}

std::optional<tag_walker::result> tag_walker::walk_load_field(char tag, std::string_view field)
{
    // A field without digits stores the value before it again, as the TI's own "%4x"
    // reading leaves its variable as it was.
    if (const int value = hex_field_value(field); value >= 0)
        field_value_ = static_cast<std::uint32_t>(value);
    else if (tag == 'B' && first_empty_data_field_ == 0)
        first_empty_data_field_ = records_walked_;
    const result r = tag == '9' ? set_load_address() : load_data_word();
    return r == result::more ? std::nullopt : std::optional(r);
}

void tag_walker::check_checksum(std::string_view record, std::size_t pos)
{
    // The codes from column 1 through the '7' plus the field add up to 0 modulo 0x10000 in
    // a record as it was written. `pos` is the '7', inside the record (walk_tag is there).
    const int value = hex_field_value(record.substr(pos + 1));
    if (first_checksum_failure_ == 0 && (value < 0 || value != record_checksum(record.substr(0, pos + 1))))
        first_checksum_failure_ = records_walked_;
}

std::optional<tag_walker::result> tag_walker::store_data_byte(std::string_view field)
{
    const int value = hex_field_value(field, 2);
    if (value < 0) return std::nullopt;
    if (!sink_.store_byte(load_address_, static_cast<std::uint8_t>(value))) return result::refused;
    load_address_ += 1;
    return std::nullopt;
}

tag_walker::result tag_walker::walk_compressed(std::span<const std::uint8_t> record)
{
    ++records_walked_;
    std::size_t pos = 0;
    while (pos < record.size()) {
        std::size_t step = 3; // a tag and one two-byte field
        if (const auto r = walk_compressed_tag(record, pos, step)) return *r;
        pos += step;
    }
    return result::more;
}

std::optional<tag_walker::result> tag_walker::walk_compressed_tag(std::span<const std::uint8_t> record,
                                                                  std::size_t pos, std::size_t& step)
{
    const char tag = static_cast<char>(record[pos]);
    switch (tag) {
    case ' ':
    case 'F':
        return result::more;
    case ':':
        end_of_object_ = true;
        return result::end_of_object;
    case '\x01': // program identification: length, then an 8-character name
    case '0':
        step = 11;
        return std::nullopt;
    case '3':
    case '4':
    case '5':
    case '6':
        step = 9;
        return std::nullopt;
    case '1':
    case '9':
    case 'B': {
        if (pos + 3 > record.size()) return result::more; // the field is cut off
        const auto value = static_cast<std::uint16_t>(record[pos + 1] << 8 | record[pos + 2]);
        if (tag == '1') {
            sink_.set_entry(value);
            return std::nullopt;
        }
        field_value_ = value;
        const result r = tag == '9' ? set_load_address() : load_data_word();
        return r == result::more ? std::nullopt : std::optional(r);
    }
    case 'A':
        relocatable_address_ = true;
        return std::nullopt;
    case 'C':
        return result::relocatable;
    default:
        return std::nullopt;
    }
}

bool begins_like_an_object(char first)
{
    return (first >= '0' && first <= '9') || (first >= 'A' && first <= 'F') || first == 'K' || first == ':';
}

bool looks_like_object_text(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty() || !begins_like_an_object(static_cast<char>(bytes[0]))) return false;
    for (std::size_t i = 0; i < std::min<std::size_t>(bytes.size(), 80); ++i) {
        if (bytes[i] == '\n' || bytes[i] == '\r') return true;
        if (bytes[i] < 0x20 || bytes[i] > 0x7E) return false;
    }
    return true;
}

std::string_view text_of_record(std::string_view bytes)
{
    std::string_view text = bytes.substr(0, bytes.find('\0'));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

} // namespace formats
