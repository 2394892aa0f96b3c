// xbreloc's module builder on inputs of 0 to 9000 bytes: 80-character numbered records
// whose checksums verify, and whose data words give the input back.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/records.hpp"
#include "fuzz/fuzz_check.hpp"
#include "xbreloc/module_builder.hpp"

namespace {

using fuzzing::check;

// Reads the four-digit field at the start of `text`, which may run on past it. The value check
// catches a field that starts with no digit, the size check one cut short by the record's end.
unsigned hex4(std::string_view text)
{
    const auto value = formats::read_hex_field(text);
    check(value.has_value() && text.size() >= 4, "a field without four digits");
    return *value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The limit lies above the builder's 8192, so sizes from 8193 to 9000 still exercise its
    // refusal.
    if (size > 9000) return 0;
    const std::vector<std::uint8_t> input(data, data + size);
    auto table = std::make_unique<xbreloc::record_table>();
    const bool built = static_cast<bool>(xbreloc::build_module(input, *table));
    if (size > xbreloc::max_input_size) {
        check(!built && table->count == 0, "an input over 8192 bytes was taken");
        return 0;
    }
    // An empty input must give three records as well.
    check(built && table->count >= 3, "a module without its data, definition and end records");

    std::vector<std::uint8_t> decoded;
    for (std::size_t i = 0; i < table->count; ++i) {
        const std::string_view record(table->records[i].data(), formats::numbered_record_length);
        check(record.size() == 80, "a record that is not 80 characters");
        char number[24];
        // Record 1 carries "0001" in its last four columns; the buffer has room for any
        // std::size_t.
        std::snprintf(number, sizeof number, "%04zu", i + 1);
        check(record.substr(76) == number, "a record without its sequence number");
        // The end record has no tags or checksum, so it is left before the tag walk.
        if (i + 1 == table->count) {
            check(record.substr(0, 17) == ":xbreloc by Garvo", "the last record is not the end record");
            break;
        }
        // The tags, as the TI's loader walks them; every record but the last is checksummed.
        std::size_t pos = 0;
        std::size_t offset = 0;
        bool closed = false;
        // Each known tag but '7' moves pos past itself and its fields; '7' ends the walk.
        while (!closed) {
            check(pos < 76, "a record's tags run into its sequence number");
            switch (record[pos]) {
            case '0':
                // The length is the input's own, before padding: 5 bytes give 0005 although 6 are
                // decoded. The tag, four digits and eight more characters make 13.
                check(hex4(record.substr(pos + 1)) == size, "the identification gives another length");
                pos += 13;
                break;
            case 'A':
                offset = hex4(record.substr(pos + 1));
                // With 20 bytes decoded so far, the field must read 0014.
                check(offset == decoded.size(), "a record's relocatable address is not where the last ended");
                pos += 5;
                break;
            case 'B': {
                // High byte first: B1234 gives 0x12, then 0x34.
                const unsigned word = hex4(record.substr(pos + 1));
                decoded.push_back(static_cast<std::uint8_t>(word >> 8));
                decoded.push_back(static_cast<std::uint8_t>(word));
                pos += 5;
                break;
            }
            case '5':
                check(record.substr(pos, 11) == "50000MUSIC ", "the definition is not MUSIC at 0");
                pos += 11;
                break;
            case '7': {
                const unsigned checksum = hex4(record.substr(pos + 1));
                // The sum covers the record from its start through the '7' itself, but not the
                // four digits after it.
                check(checksum == formats::record_checksum(record.substr(0, pos + 1)), "a checksum that fails");
                check(record[pos + 5] == 'F', "a checksum not followed by F");
                // From behind the 'F' to the sequence number: with '7' at 60, the ten columns 66
                // to 75.
                check(record.substr(pos + 6, 76 - pos - 6).find_first_not_of(' ') == std::string_view::npos,
                      "no blank fill after the tags");
                closed = true;
                break;
            }
            default:
                // pos stays where it is here, so the walk relies on check() not returning from a
                // failure.
                check(false, "an unexpected tag");
            }
        }
    }
    // The odd last byte is padded with 00.
    std::vector<std::uint8_t> expected = input;
    // An input of 01 02 03 is expected back as 01 02 03 00.
    if (expected.size() % 2 != 0) expected.push_back(0);
    check(decoded == expected, "the data words do not give the input back");
    return 0;
}
