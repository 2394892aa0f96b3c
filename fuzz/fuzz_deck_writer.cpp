// absdeck's line builder and its address argument. The first byte gives the length of
// an address text that follows; the rest is the binary, fed to the builder in pieces of
// the sizes the next bytes pick.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "absdeck/deck_writer.hpp"
#include "formats/records.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

using fuzzing::check;

void check_address(std::string text)
{
    text = text.substr(0, text.find('\0'));
    const auto parsed = absdeck::parse_load_address(text);
    errno = 0;
    char* end = nullptr;
    const unsigned long reference = std::strtoul(text.c_str(), &end, 16);
    const bool found = end != text.c_str() && errno == 0;
    if (parsed) {
        check(found && reference == *parsed, "an accepted address that strtoul reads otherwise");
        return;
    }
    if (!found || reference > 0xFFFF) return;
    // Refused although strtoul finds an address: only a minus sign, or a 0x prefix
    // without a digit after it, is refused on purpose.
    const std::size_t start = text.find_first_not_of(" \t\n\v\f\r");
    std::string_view rest = std::string_view(text).substr(start);
    if (rest.starts_with('+')) rest.remove_prefix(1);
    const bool minus = rest.starts_with('-');
    const bool bare_prefix = (rest.starts_with("0x") || rest.starts_with("0X")) &&
                             (rest.size() == 2 || formats::hex_digit_value(rest[2]) < 0);
    check(minus || bare_prefix, "a refused address that strtoul reads");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::size_t address_length = std::min<std::size_t>(data[0] % 16, size - 1);
    check_address(std::string(reinterpret_cast<const char*>(data + 1), address_length));
    const std::uint8_t* bytes = data + 1 + address_length;
    const std::size_t count = size - 1 - address_length;
    const std::uint16_t load_address = count >= 2 ? static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]) : 0xA000;

    // Pieces of even length but the last, as absdeck reads its input.
    absdeck::deck_writer deck(load_address);
    std::string text;
    std::vector<char> buffer;
    for (std::size_t done = 0; done < count;) {
        std::size_t piece = 2 * (1 + bytes[done] % 40);
        if (piece > count - done) piece = count - done;
        buffer.resize(absdeck::deck_writer::text_bound(piece));
        text.append(buffer.data(), deck.put_words({bytes + done, piece}, buffer.data()));
        done += piece;
    }
    buffer.resize(absdeck::deck_writer::text_bound(0));
    text.append(buffer.data(), deck.put_close(buffer.data()));

    // Every line is at most 81 characters; the words give the input back, padded with FF.
    std::vector<std::uint8_t> decoded;
    int lines = 0;
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        check(end != std::string::npos, "a line without its line end");
        const std::string_view line(text.data() + start, end - start);
        check(line.size() <= 81, "a line longer than 81 characters");
        check(line.ends_with("80000F"), "a line without its unchecked tail");
        std::size_t pos = 0;
        if (lines++ == 0) {
            check(line[0] == '9' && formats::read_hex_field(line.substr(1)) == load_address,
                  "the first line does not open with the load address");
            pos = 5;
        }
        for (; pos + 6 < line.size(); pos += 5) {
            check(line[pos] == 'B', "a data word without its tag");
            const auto word = formats::read_hex_field(line.substr(pos + 1));
            check(word.has_value(), "a data word without digits");
            decoded.push_back(static_cast<std::uint8_t>(*word >> 8));
            decoded.push_back(static_cast<std::uint8_t>(*word));
        }
        check(pos + 6 == line.size(), "a line does not end with its tail after whole words");
    }
    check(lines == deck.data_lines(), "the line count is not the lines written");
    std::vector<std::uint8_t> expected(bytes, bytes + count);
    if (expected.size() % 2 != 0) expected.push_back(0xFF);
    check(decoded == expected, "the lines do not give the input back");
    return 0;
}
