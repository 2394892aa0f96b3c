#include "xbreloc/module_builder.hpp"

#include <cstdio>

namespace xbreloc {

namespace {

// Numbers the work line as the next record of the table and empties it.
void finish_record(formats::record_text& line, record_table& table)
{
    formats::pad_and_number(line.view(), static_cast<unsigned>(table.count + 1),
                            table.records[table.count]);
    ++table.count;
    line.clear();
}

} // namespace

formats::done build_module(std::span<const std::uint8_t> input, record_table& table)
{
    table.count = 0;
    if (input.size() > max_input_size)
        return formats::refuse("Input file too large - max size %d\n", static_cast<int>(max_input_size));
    const std::size_t length = input.size();
    auto word_at = [&](std::size_t k) {
        const unsigned low = k + 1 < length ? input[k + 1] : 0; // an odd last byte gets 00
        return static_cast<std::uint16_t>(input[k] << 8 | low);
    };

    // Program identification: the length in bytes and a blank 8-character name.
    formats::record_text line;
    char identification[16];
    std::snprintf(identification, sizeof identification, "0%04X        ",
                  static_cast<unsigned>(length));
    line.append(identification);

    // The length test comes before every word: a record takes words while its tag part
    // is shorter than 60 characters, so it closes at 63 (first record) or 60 characters
    // and stays within the 76 columns with its 6-character checksum tail.
    bool new_record = true;
    std::size_t offset = 0;
    while (offset < length) {
        if (new_record) {
            formats::append_field(line, 'A', static_cast<std::uint16_t>(offset));
            new_record = false;
        }
        if (line.size() < 60) {
            formats::append_field(line, 'B', word_at(offset));
            offset += 2;
        } else {
            formats::close_with_checksum(line);
            finish_record(line, table);
            new_record = true;
        }
    }
    formats::close_with_checksum(line);
    finish_record(line, table);

    // MUSIC, the entry point that the Extended BASIC program links to, at the module's
    // first byte.
    line.append("50000MUSIC ");
    formats::close_with_checksum(line);
    finish_record(line, table);

    line.append(":xbreloc by Garvo");
    finish_record(line, table);
    return {};
}

} // namespace xbreloc
