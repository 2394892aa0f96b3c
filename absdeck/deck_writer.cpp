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

formats::expected<absdeck_options> parse_options(std::span<const char* const> args)
{
    absdeck_options options;
    // A refusal says the notes before it too.
    auto refused = [&](std::string line) {
        std::string said;
        for (const std::string& note : options.notes) said += note;
        return formats::refusal{said + line};
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const char* value = i + 1 < args.size() ? args[i + 1] : "";
        if (arg == "-ea3") {
            options.option3 = true;
        } else if (arg == "-start") {
            ++i;
            std::size_t used = 0;
            options.start.entry = parse_load_address(value, &used);
            if (!options.start.entry || used != std::string_view(value).size())
                return refused("Bad start address '" + std::string(value) + "' after -start: give a hexadecimal "
                               "address from 0 to FFFF\n");
        } else if (arg == "-def") {
            ++i;
            // `-def -ea3`: the name was left out, and the next option is no name.
            if (!*value || *value == '-')
                return refused("-def needs a name: give -def NAME, the name (1-6 characters) to type at PROGRAM "
                               "NAME?\n");
            if (!is_def_name(value))
                return refused("Bad name '" + std::string(value) + "' after -def: give 1-6 characters without a "
                               "blank\n");
            options.start.def_name = value;
            if (std::string_view(value).find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string_view::npos)
                options.notes.push_back("Warning: the DEF name '" + std::string(value) + "' holds lower case, and "
                                        "PROGRAM NAME? is typed in upper case on the console (Alpha Lock on): option 3 "
                                        "will not find it as typed\n");
        } else {
            options.notes.push_back("Warning: '" + std::string(arg) + "' is not an option and is ignored; the options "
                                    "are -ea3, -start and -def\n");
        }
    }
    return options;
}

std::string start_tag_text(const start_tags& start, std::uint16_t load_address)
{
    formats::record_text tags;
    if (start.entry) formats::append_field(tags, '1', *start.entry);
    if (!start.def_name.empty()) {
        formats::append_field(tags, '6', load_address);
        std::string name = start.def_name;
        name.resize(6, ' ');
        tags.append(name);
    }
    return std::string(tags.view());
}

bool is_def_name(std::string_view name)
{
    if (name.empty() || name.size() > 6) return false;
    for (const char c : name)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
    return true;
}

namespace {

// Closes the record with its checksum and numbers it as the next of `records`.
void finish_record(formats::record_text& record, std::vector<formats::numbered_record>& records)
{
    formats::close_with_checksum(record);
    formats::numbered_record numbered;
    formats::pad_and_number(record.view(), static_cast<unsigned>(records.size() + 1), numbered);
    records.push_back(numbered);
    record.clear();
}

} // namespace

std::vector<formats::numbered_record> option3_records(std::span<const std::uint8_t> bytes, std::uint16_t load_address,
                                                      const start_tags& start)
{
    std::vector<formats::numbered_record> records;
    formats::record_text record;
    formats::append_field(record, '0', 0x0000);
    record.append("        "); // the program name: none
    std::uint32_t address = load_address;
    int words = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 2, address += 2) {
        if (words == 0) formats::append_field(record, '9', static_cast<std::uint16_t>(address));
        const std::uint8_t low = i + 1 < bytes.size() ? bytes[i + 1] : 0xFF;
        formats::append_field(record, 'B', static_cast<std::uint16_t>(bytes[i] << 8 | low));
        // 63 characters of fields at most, as the first record's 9 words and every later
        // one's 11 make them, and 69 with the checksum: the record stays within column 76.
        if (++words == (records.empty() ? 9 : 11)) {
            finish_record(record, records);
            words = 0;
        }
    }
    if (!record.empty()) finish_record(record, records);
    if (const std::string tags = start_tag_text(start, load_address); !tags.empty()) {
        record.append(tags);
        finish_record(record, records);
    }
    record.append(end_of_file_record);
    formats::numbered_record end;
    formats::pad_and_number(record.view(), static_cast<unsigned>(records.size() + 1), end);
    records.push_back(end);
    return records;
}

} // namespace absdeck
