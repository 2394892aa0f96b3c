#include "memsnap/loader.hpp"

#include <array>
#include <cerrno>
#include <cstring>

#include "formats/records.hpp"

namespace memsnap {

std::optional<memsnap_options> parse_arguments(int argc, const char* const* argv, std::FILE* out)
{
    if (argc < 3) {
        std::fputs("memsnap <object file> <binary file> -raw -block\n"
                   "-Only Absolute data is handled.\n", out);
        std::fputs("-raw will skip the padding and TIFILES and PROGRAM headers, and just write the data\n", out);
        std::fputs("-block will assume that the input object file has no line endings (xas99 does this)\n", out);
        return std::nullopt;
    }
    memsnap_options options;
    options.input_name = argv[1];
    options.output_name = argv[2];
    for (int i = 3; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-raw") {
            std::fputs("File will be written raw\n", out);
            options.raw = true;
        } else if (arg == "-block") {
            std::fputs("Input File will be read as block\n", out);
            options.block = true;
        }
    }
    return options;
}

std::optional<region> region_of(std::uint32_t address)
{
    if (address >= 0x2000 && address <= 0x3FFF) return region::low;
    if (address >= 0x6000 && address <= 0x7FFF) return region::cartridge;
    if (address >= 0xA000 && address <= 0xBFF9) return region::high1;
    if (address >= 0xBFFA && address <= 0xDFF3) return region::high2;
    if (address >= 0xDFF4 && address <= 0xFFFF) return region::high3;
    return std::nullopt;
}

bool tag_scanner::store_word()
{
    const std::uint32_t a = load_address_;
    if (a < state_.lowest) state_.lowest = a;
    if (a > state_.highest) state_.highest = a;
    const auto r = region_of(a);
    if (!r) return false;
    state_.marks[static_cast<std::size_t>(*r)] = true;
    state_.image[a] = static_cast<std::uint8_t>(field_value_ >> 8);
    state_.loaded.set(a);
    // A word at 0xFFFF keeps its high byte only: there is no address 0x10000.
    if (a + 1 < state_.image.size()) {
        state_.image[a + 1] = static_cast<std::uint8_t>(field_value_);
        state_.loaded.set(a + 1);
    }
    load_address_ += 2;
    state_.data_found = true;
    return true;
}

tag_scanner::result tag_scanner::walk(std::string_view record)
{
    // Only the positions the walk lands on are looked at; each tag is stepped over whole.
    std::size_t pos = 0;
    while (pos < record.size()) {
        const char tag = record[pos];
        std::size_t step = 5; // a tag and one hex field
        switch (tag) {
        case ' ':
        case 'F':
            return result::more;
        case ':':
            end_of_object_ = true;
            return result::end_of_object;
        case '0': // length, then an 8-character program name
            step = 13;
            break;
        case '3': // external references and definitions: value, then a 6-character symbol
        case '4':
        case '5':
        case '6':
            step = 11;
            break;
        case '9':
        case 'B':
            if (auto value = formats::read_hex_field(record.substr(pos + 1))) field_value_ = *value;
            if (tag == '9') {
                load_address_ = field_value_;
            } else if (!store_word()) {
                return result::bad_address;
            }
            break;
        default: // any other tag is taken to carry one hex field, and its value is ignored
            break;
        }
        pos += step;
    }
    return result::more;
}

namespace {

// Reads one record: an 80-byte block, or a line of at most 127 characters including its
// line end when that fits. Returns the number of bytes read; 0 at the end of the input.
std::size_t read_record(std::FILE* in, bool block_mode, std::array<char, 128>& buffer)
{
    if (block_mode) return std::fread(buffer.data(), 1, 80, in);
    std::size_t n = 0;
    while (n < 127) {
        const int c = std::getc(in);
        if (c == EOF) break;
        buffer[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    return n;
}

} // namespace

load_outcome load_object(std::FILE* in, bool block_mode, load_state& state)
{
    load_outcome outcome;
    tag_scanner scanner(state);
    std::array<char, 128> buffer{};
    while (!scanner.at_end()) {
        const std::size_t n = read_record(in, block_mode, buffer);
        if (n == 0) break;
        const std::string_view bytes(buffer.data(), n);
        if (block_mode) {
            if (bytes.find('\n') != std::string_view::npos) outcome.block_line_end = true;
        } else if (n == 127 && bytes.back() != '\n') {
            outcome.overlong_line = true;
        }
        // The text of a record ends at its first NUL; a record that begins with one is
        // skipped, as the walk would end at once.
        const std::string_view text = bytes.substr(0, bytes.find('\0'));
        if (scanner.walk(text) == tag_scanner::result::bad_address) {
            outcome.status = load_outcome::status::bad_address;
            outcome.bad_address = scanner.load_address();
            return outcome;
        }
    }
    if (std::ferror(in)) {
        outcome.status = load_outcome::status::read_error;
        outcome.read_errno = errno ? errno : EIO;
    }
    return outcome;
}

} // namespace memsnap
