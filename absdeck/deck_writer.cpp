/*
 * Lays binary data out as tagged object records, in two forms. The text form is streamed: a
 * deck_writer keeps the open line's tag count between put_words calls, so a line may span two
 * blocks, and put_close or put_end must come last to close it. The option 3 form is built whole in
 * memory: option3_deck_of checks the size, has option3_records cut the numbered records, and
 * returns the file with its report. Both forms pad an odd last byte with >FF and take their start
 * tags from start_tag_text.
 */
#include "absdeck/deck_writer.hpp"

#include <algorithm>
#include <cstring>

#include "formats/records.hpp"
#include "formats/text.hpp"
#include "formats/tifiles.hpp"

namespace absdeck {

namespace {

// Lines close when their tags exceed 70 characters; with 5-character tags that is at 15.
constexpr int tags_per_line = 15;

using formats::put_field;

// The unchecked tail that closes a line, and the line end.
char* put_line_tail(char* out)
{
    // No terminating zero is written: callers go by the returned pointer, which stands just past
    // the line end.
    std::memcpy(out, formats::unchecked_tail.data(), formats::unchecked_tail.size());
    out[formats::unchecked_tail.size()] = '\n';
    return out + deck_writer::line_tail_size;
}

} // namespace

std::optional<std::uint16_t> parse_load_address(std::string_view text, std::size_t* used)
{
    std::size_t pos = text.find_first_not_of(" \t\n\v\f\r");
    if (pos == std::string_view::npos) return std::nullopt;
    // A minus sign is left in place; it is no hex digit, so the loop below finds nothing and the
    // result is none.
    if (text[pos] == '+') ++pos; // a minus sign would not give an address
    if (text.substr(pos, 2) == "0x" || text.substr(pos, 2) == "0X") pos += 2;
    std::uint32_t value = 0;
    bool found = false;
    for (; pos < text.size() && formats::hex_digit_value(text[pos]) >= 0; ++pos) {
        value = value * 16 + static_cast<std::uint32_t>(formats::hex_digit_value(text[pos]));
        found = true;
        // Tested after every digit, so the value cannot overflow 32 bits however long the text is.
        // Leading zeros do no harm: "0000A000" gives >A000.
        if (value > 0xFFFF) return std::nullopt;
    }
    if (!found) return std::nullopt;
    // Counted from the start of the text, white space, sign and prefix included, so it compares
    // directly with the text's length. It is left untouched when there is no address.
    if (used) *used = pos;
    return static_cast<std::uint16_t>(value);
}

char* deck_writer::put_load_tag(char* out)
{
    // The first line opens with the load address, written once, before the first word.
    if (load_tag_written_) return out;
    load_tag_written_ = true;
    // The load address takes the place of one word, so the first line has room for 14 words, or 28
    // bytes.
    tags_in_line_ = 1;
    return put_field(out, '9', static_cast<std::uint8_t>(load_address_ >> 8), static_cast<std::uint8_t>(load_address_));
}

std::size_t deck_writer::put_words(std::span<const std::uint8_t> bytes, char* out)
{
    // Empty input writes nothing, not even the load address; put_close adds that later if no word
    // came first.
    char* p = bytes.empty() ? out : put_load_tag(out);
    const std::uint8_t* in = bytes.data();
    const std::uint8_t* const end = in + bytes.size();
    auto put_tail = [&] {
        p = put_line_tail(p);
        ++data_lines_;
    };
    // The open line, a word at a time.
    int tags = tags_in_line_;
    // Fills up a line left open by the load tag or an earlier call. A first block of 65536 bytes
    // makes one line of 28 bytes and 2183 of 30, and leaves 18 bytes as 9 open tags; the next call
    // then adds 6 words to close that line.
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
    // Reached with input left only when no line is open, so each pass can write a complete line
    // without counting tags.
    for (; end - in >= line_bytes; in += line_bytes) {
        for (int i = 0; i < tags_per_line; ++i) p = put_field(p, 'B', in[2 * i], in[2 * i + 1]);
        put_tail();
    }
    // What is left opens the next line.
    while (in != end) {
        // Under 30 bytes are left here. 29 of them make 15 words, the last one padded; that full
        // line also stays open until put_close ends it.
        const std::uint8_t high = *in++;
        const std::uint8_t low = in != end ? *in++ : 0xFF;
        p = put_field(p, 'B', high, low);
        ++tags;
    }
    tags_in_line_ = tags;
    return static_cast<std::size_t>(p - out);
}

std::size_t deck_writer::put_end(const std::string& start_tags, char* out)
{
    // The open line has to be closed first, or the start tags would run on in the data line.
    char* p = out + put_close(out);
    if (!start_tags.empty()) {
        p = std::copy(start_tags.begin(), start_tags.end(), p);
        p = put_line_tail(p);
        start_line_ = 1;
    }
    p = std::copy(end_of_file_record.begin(), end_of_file_record.end(), p);
    *p++ = '\n';
    return static_cast<std::size_t>(p - out);
}

std::size_t deck_writer::put_close(char* out)
{
    char* p = put_load_tag(out);
    // The load tag counts as one, so a deck without words still gets its line. A second call finds
    // zero tags and writes nothing.
    if (tags_in_line_ > 0) {
        p = put_line_tail(p);
        tags_in_line_ = 0;
        ++data_lines_;
    }
    return static_cast<std::size_t>(p - out);
}

std::string start_tag_text(const start_tags& start, std::uint16_t load_address)
{
    // With entry A012, name START and load address A000 the text is "1A0126A000START ", 16
    // characters. The name always stands for the load address, not for the entry.
    formats::record_text tags;
    if (start.entry) formats::append_field(tags, '1', *start.entry);
    if (!start.def_name.empty()) {
        formats::append_field(tags, '6', load_address);
        std::string name = start.def_name;
        // Pads with blanks to the fixed width; a longer name would be cut, so is_def_name should
        // have passed it before.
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
    // The checksum goes on before the blanks and the number, which it does not cover. Numbers
    // start at 1, as the count is taken before the push, and the cleared record is ready for reuse
    // by the caller.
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
    // Wider than 16 bits, so that the sum may pass >FFFF; the cast in the '9' tag then wraps it to
    // >0000.
    std::uint32_t address = load_address;
    int words = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 2, address += 2) {
        // Every record states its own address: from >A000 the first takes 18 bytes, so the second
        // opens at >A012 and the third, 22 bytes on, at >A028.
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
    // Empty input still gives a record here, with the '0' tag alone. When the words came out even,
    // the record was just cleared and nothing is added.
    if (!record.empty()) finish_record(record, records);
    if (const std::string tags = start_tag_text(start, load_address); !tags.empty()) {
        record.append(tags);
        finish_record(record, records);
    }
    // The end record takes no checksum, so it bypasses finish_record, but its number continues the
    // sequence.
    record.append(end_of_file_record);
    formats::numbered_record end;
    formats::pad_and_number(record.view(), static_cast<unsigned>(records.size() + 1), end);
    records.push_back(end);
    return records;
}

std::vector<std::string> object_report(const char* input_name, bool tifiles_input, std::uint16_t load_address,
                                       std::uint64_t total, const std::string& count_line)
{
    using formats::format_text;
    std::vector<std::string> lines;
    if (tifiles_input)
        lines.push_back(format_text("Warning: '%s' begins with a TIFILES header: its 128 bytes are converted as data\n",
                                    input_name));
    if (total == 0) lines.push_back(format_text("Warning: '%s' is empty: the object holds no data\n", input_name));
    if (load_address % 2 != 0)
        lines.push_back(format_text("Warning: the load address >%04X is odd: the TI's loaders store words at even "
                                    "addresses\n", load_address));
    // The overrun test that follows rounds an odd length up: >6000 bytes at >A000 end at >FFFF
    // without a warning, >6001 count as >6002 and get one. Zero length is left out because at
    // address 0 the unsigned subtraction would wrap to a huge value.
    lines.push_back(count_line);
    // The last byte written, an odd byte's padding included.
    if (total != 0 && load_address + (total + 1) / 2 * 2 - 1 > 0xFFFF)
        lines.push_back("Warning: the data runs past >FFFF: a loader would wrap round to >0000\n");
    return lines;
}

formats::expected<option3_deck> option3_deck_of(std::span<const std::uint8_t> input, const char* input_name,
                                                std::uint16_t load_address, const start_tags& start)
{
    // Exactly 65536 bytes pass, whatever the load address; data that then runs past >FFFF is only
    // warned of in the report.
    if (input.size() > 0x10000)
        return formats::refuse("Can't make an option 3 file of '%s': it holds more than the 65536 bytes of the TI's "
                               "memory\n", input_name);
    const auto records = option3_records(input, load_address, start);
    option3_deck deck{formats::dis_fix80_file(records), {}};
    deck.report = object_report(input_name, formats::begins_with_tifiles_magic(input), load_address, input.size(),
                                formats::format_text("Output %zu records as TIFILES DIS/FIX 80\n", records.size()));
    if (!start.entry && start.def_name.empty())
        deck.report.push_back("Warning: option 3 will load the program and not start it: give -start with its entry "
                              "address, or -def with a name to type at PROGRAM NAME?\n");
    return deck;
}

} // namespace absdeck
