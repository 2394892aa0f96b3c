#include "memsnap/loader.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "formats/records.hpp"
#include "formats/tifiles.hpp"

namespace memsnap {

#define MEMSNAP_USAGE                                                                                    \
    "memsnap <object file> <binary file> -raw -block\n"                                                 \
    "-Only Absolute data is handled.\n"                                                                 \
    "-raw will skip the padding and TIFILES and PROGRAM headers, and just write the data\n"             \
    "-block will assume that the input object file has no line endings (xas99 does this)\n"

const char* const usage_text = MEMSNAP_USAGE;

const char* const help_text =
    MEMSNAP_USAGE
    "\n"
    "Options, after the two names:\n"
    "  -raw    write one plain dump from the lowest to the highest loaded address\n"
    "  -block  read a plain object as 80-byte records without line ends\n"
    "Without -raw: an option 5 PROGRAM file for each 8 KB of >2000->3FFF and >A000->FFFF\n"
    "that the object loads, named by stepping the last character, and an 8 KB cartridge\n"
    "image when it loads >6000->7FFF.\n"
    "\n"
    "The object may be text (lines, or 80-byte records with -block), compressed (first byte\n"
    ">01), or either inside a TIFILES DIS/FIX 80 file; it holds absolute code only.\n"
    "\n"
    "The manual: man memsnap (man/memsnap.1 in the source tree).\n";

#undef MEMSNAP_USAGE

std::optional<memsnap_options> parse_arguments(int argc, const char* const* argv, std::FILE* out)
{
    if (argc < 3) return std::nullopt;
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
        } else {
            // "--raw", "-r", "raw": an option was meant, and the run would go on as if none
            // had been given.
            std::fprintf(out, "Warning: '%s' is not an option and is ignored; the options are -raw and -block\n",
                         argv[i]);
        }
    }
    // `memsnap a.obj -raw OUT` writes files named -raw, -rax, ...: the options were
    // meant, but they only count after the two names.
    if (options.output_name.starts_with('-'))
        std::fprintf(out, "Warning: the output name '%s' looks like an option: options go after "
                          "the two file names\n", options.output_name.c_str());
    return options;
}

namespace {

// Each region is one run of addresses, in the order of `region`.
struct address_range {
    std::uint32_t first, last;
};
constexpr address_range region_bounds[region_count] = {
    {0x2000, 0x3FFF}, {0xA000, 0xBFF9}, {0xBFFA, 0xDFF3}, {0xDFF4, 0xFFFF}, {0x6000, 0x7FFF}};

} // namespace

std::optional<region> region_of(std::uint32_t address)
{
    for (std::size_t i = 0; i < region_count; ++i)
        if (address >= region_bounds[i].first && address <= region_bounds[i].last) return static_cast<region>(i);
    return std::nullopt;
}

void address_set::set_range(std::uint32_t first, std::uint32_t end)
{
    while (first < end) {
        const std::uint32_t bit = first & 63;
        const std::uint32_t n = std::min<std::uint32_t>(64 - bit, end - first);
        const std::uint64_t ones = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
        words_[first >> 6] |= ones << bit;
        first += n;
    }
}

std::size_t address_set::count() const
{
    std::size_t n = 0;
    for (std::uint64_t w : words_) n += static_cast<std::size_t>(std::popcount(w));
    return n;
}

void tag_scanner::note_odd_word(std::uint32_t address)
{
    if (first_odd_word_ != 0) return;
    first_odd_word_ = records_walked_;
    first_odd_address_ = address;
}

bool tag_scanner::enter_region(std::uint32_t a)
{
    if (a >= region_first_ && a <= region_last_) return true;
    const auto r = region_of(a);
    if (!r) return false;
    // Data words mostly follow one another in one region: the next ones are checked
    // against its bounds alone.
    const auto index = static_cast<std::size_t>(*r);
    region_first_ = region_bounds[index].first;
    region_last_ = region_bounds[index].last;
    state_.marks[index] = true;
    return true;
}

void tag_scanner::note_extent(std::uint32_t first, std::uint32_t last, std::uint32_t dump_end)
{
    state_.lowest = state_.data_found ? std::min(state_.lowest, first) : first;
    state_.highest = std::max(state_.highest, last);
    state_.dump_end = std::max(state_.dump_end, dump_end);
}

bool tag_scanner::store_word(std::uint16_t word)
{
    // A dump carries the low byte of a word at an even address, the high byte alone of
    // one at an odd address.
    const std::uint32_t a = load_address_;
    note_extent(a, a, a % 2 == 0 ? a + 1 : a);
    if (!enter_region(a)) return false;
    // The TI's loaders write a word at the even address below: a TMS9900 word write
    // ignores the address's low bit. It is stored where the object says, and noted.
    if (a % 2 != 0) note_odd_word(a);
    state_.image[a] = static_cast<std::uint8_t>(word >> 8);
    state_.loaded.set(a);
    // A word at 0xFFFF keeps its high byte only: there is no address 0x10000.
    if (a + 1 < state_.image.size()) {
        state_.image[a + 1] = static_cast<std::uint8_t>(word);
        state_.loaded.set(a + 1);
    }
    load_address_ += 2;
    state_.data_found = true;
    return true;
}

bool tag_scanner::store_byte(std::uint8_t byte)
{
    const std::uint32_t a = load_address_;
    note_extent(a, a, a);
    if (!enter_region(a)) return false;
    state_.image[a] = byte;
    state_.loaded.set(a);
    load_address_ += 1;
    state_.data_found = true;
    return true;
}

tag_scanner::result tag_scanner::set_entry(std::uint16_t address)
{
    // The entry point keeps a value of its own: a later 'B' or '9' without digits reuses
    // the value before it, never the entry's.
    state_.entry = address;
    return result::more;
}

tag_scanner::result tag_scanner::set_load_address()
{
    load_address_ = field_value_;
    relocatable_address_ = false;
    return result::more;
}

tag_scanner::result tag_scanner::load_data_word()
{
    // Under an 'A' tag a data word lies at an address relative to wherever a linking
    // loader puts the module, which an image of absolute memory cannot know.
    if (relocatable_address_) return result::relocatable;
    return store_word(static_cast<std::uint16_t>(field_value_)) ? result::more : result::bad_address;
}

namespace {

// The value of every pair of 7-bit characters read as two hex digits, the first one
// high, or -1 when either is no digit: a data word's four digits are two look-ups. The
// index is the first character plus the second times 128; a byte with its top bit set
// is no digit and never looked up.
constexpr std::array<std::int16_t, 0x4000> hex_pair_values = [] {
    std::array<std::int16_t, 0x4000> table{};
    for (int i = 0; i < 0x4000; ++i) {
        const int high = formats::hex_digit_values[i & 0x7F];
        const int low = formats::hex_digit_values[i >> 7];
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

bool tag_scanner::store_word_run(std::string_view record, std::size_t& pos)
{
    // The bulk of every object: 'B' tags with four plain digits, one after another, whose
    // words lie wholly inside the region of the word before. They are stored here with the
    // region already known; any other tag or word goes by the general walk.
    const std::uint32_t first = load_address_;
    if (first < region_first_ || first >= region_last_) return false;
    const std::size_t room = (region_last_ - first + 1) / 2; // words with both bytes inside
    const std::size_t fit = (record.size() - pos) / 5;       // whole 'B' tags left in the record
    const std::size_t most = std::min(room, fit);
    const char* const text = record.data() + pos;
    std::uint8_t* const image = state_.image.data() + first;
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
    state_.loaded.set_range(first, end);
    const std::uint32_t last = end - 2;
    note_extent(first, last, last % 2 == 0 ? last + 1 : last);
    state_.data_found = true;
    field_value_ = static_cast<std::uint32_t>(value);
    load_address_ = end;
    pos += 5 * words;
    return true;
}

tag_scanner::result tag_scanner::walk(std::string_view record)
{
    ++records_walked_;
    // Only the positions the walk lands on are looked at; each tag is stepped over whole.
    std::size_t pos = 0;
    while (pos < record.size()) {
        const char tag = record[pos];
        if (tag == 'B' && !relocatable_address_ && store_word_run(record, pos)) continue;
        const std::string_view field = record.substr(pos + 1);
        std::size_t step = 5; // a tag and one hex field
        result r = result::more;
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
        case '1': // absolute entry address; none without digits
            if (const int value = formats::hex_field_value(field); value >= 0)
                r = set_entry(static_cast<std::uint16_t>(value));
            break;
        case '9': // absolute load address
        case 'B': // absolute data word
            // A field without digits stores the value before it again, as the TI's own
            // "%4x" reading leaves its variable as it was.
            if (const int value = formats::hex_field_value(field); value >= 0)
                field_value_ = static_cast<std::uint32_t>(value);
            else if (tag == 'B' && first_empty_data_field_ == 0)
                first_empty_data_field_ = records_walked_;
            r = tag == '9' ? set_load_address() : load_data_word();
            break;
        case '7': {
            // The codes from column 1 through the '7' plus the field add up to 0 modulo
            // 0x10000 in a record as it was written.
            const int value = formats::hex_field_value(field);
            if (first_checksum_failure_ == 0 &&
                (value < 0 || value != formats::record_checksum(record.substr(0, pos + 1))))
                first_checksum_failure_ = records_walked_;
            break;
        }
        case 'K': // program identifier: its field is the length of the whole tag
            step = static_cast<std::size_t>(std::max(5, formats::hex_field_value(field)));
            break;
        case '*': // one data byte, two hex digits
            step = 3;
            if (const int value = formats::hex_field_value(field, 2); value >= 0)
                if (!store_byte(static_cast<std::uint8_t>(value))) return result::bad_address;
            break;
        case 'A': // relocatable load address: harmless until a data word follows it
            relocatable_address_ = true;
            break;
        case 'C': // relocatable data word
            return result::relocatable;
        default: // any other tag is taken to carry one hex field, and its value is ignored
            break;
        }
        if (r != result::more) return r;
        pos += step;
    }
    return result::more;
}

tag_scanner::result tag_scanner::walk_compressed(std::span<const std::uint8_t> record)
{
    ++records_walked_;
    std::size_t pos = 0;
    while (pos < record.size()) {
        const char tag = static_cast<char>(record[pos]);
        std::size_t step = 3; // a tag and one two-byte field
        result r = result::more;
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
            break;
        case '3':
        case '4':
        case '5':
        case '6':
            step = 9;
            break;
        case '1':
        case '9':
        case 'B': {
            if (pos + 3 > record.size()) return result::more; // the field is cut off
            const auto value = static_cast<std::uint16_t>(record[pos + 1] << 8 | record[pos + 2]);
            if (tag == '1') {
                r = set_entry(value);
            } else {
                field_value_ = value;
                r = tag == '9' ? set_load_address() : load_data_word();
            }
            break;
        }
        case 'A':
            relocatable_address_ = true;
            break;
        case 'C':
            return result::relocatable;
        default:
            break;
        }
        if (r != result::more) return r;
        pos += step;
    }
    return result::more;
}

namespace {

// The object file seen through a large buffer: records are cut out of it in place, and
// the file is read in blocks of 64 KiB rather than a record at a time.
class input_window {
public:
    explicit input_window(std::FILE* in) : in_(in) {}

    // The bytes from the current position on, at least `n` of them unless the input ends
    // first.
    std::span<const std::uint8_t> peek(std::size_t n)
    {
        if (end_ - pos_ < n && !at_eof_) fill();
        return {buffer_.data() + pos_, end_ - pos_};
    }

    void consume(std::size_t n) { pos_ += n; }

    // Moves to file offset `offset`. Going forward reads on (a pipe cannot seek);
    // going back before the buffer needs a file that can.
    void seek(std::uint64_t offset)
    {
        if (offset >= start_ && offset - start_ <= end_) {
            pos_ = static_cast<std::size_t>(offset - start_);
            return;
        }
        if (offset > start_) {
            while (!at_eof_ && offset - start_ > end_) {
                start_ += end_;
                pos_ = end_ = 0;
                fill();
            }
            pos_ = static_cast<std::size_t>(std::min<std::uint64_t>(offset - start_, end_));
            return;
        }
        if (std::fseek(in_, static_cast<long>(offset), SEEK_SET) != 0) {
            error_ = errno ? errno : ESPIPE;
            at_eof_ = true;
            pos_ = end_;
            return;
        }
        start_ = offset;
        pos_ = end_ = 0;
        at_eof_ = false;
    }

    int error() const { return error_; }

private:
    void fill()
    {
        if (pos_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
            start_ += pos_;
            end_ -= pos_;
            pos_ = 0;
        }
        errno = 0;
        const std::size_t wanted = buffer_.size() - end_;
        const std::size_t got = std::fread(buffer_.data() + end_, 1, wanted, in_);
        end_ += got;
        if (got < wanted) {
            at_eof_ = true;
            if (std::ferror(in_)) error_ = errno ? errno : EIO;
        }
    }

    std::FILE* in_;
    std::array<std::uint8_t, 64 * 1024> buffer_;
    std::uint64_t start_ = 0; // file offset of buffer_[0]
    std::size_t pos_ = 0;     // the current position within the buffer
    std::size_t end_ = 0;     // bytes held
    bool at_eof_ = false;
    int error_ = 0;
};

constexpr std::size_t block_size = 80;
constexpr std::size_t line_capacity = 127; // a record buffer of 128 bytes with its NUL

// The next record of a plain file: an 80-byte block (shorter at the end of the file), or
// a line of at most 127 characters, its line end included when that fits.
std::span<const std::uint8_t> next_plain_record(input_window& input, bool blocks)
{
    std::span<const std::uint8_t> bytes = input.peek(blocks ? block_size : line_capacity);
    std::size_t n = std::min(bytes.size(), blocks ? block_size : line_capacity);
    if (!blocks) {
        if (const void* nl = std::memchr(bytes.data(), '\n', n))
            n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nl) - bytes.data()) + 1;
    }
    input.consume(n);
    return bytes.first(n);
}

// Record `k` of a TIFILES DIS/FIX 80 body: 80 bytes, fewer where the file ends.
std::span<const std::uint8_t> next_tifiles_record(input_window& input, const formats::tifiles_file_info& info,
                                                  std::uint64_t k)
{
    if (k >= info.record_total()) return {};
    input.seek(info.record_offset(k));
    const std::span<const std::uint8_t> bytes = input.peek(block_size);
    return bytes.first(std::min(bytes.size(), block_size));
}

std::string_view as_text(std::span<const std::uint8_t> bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Every object begins with a tag: '0' (the assemblers), '9' (hand-made and absdeck's), 'K'
// (srec_cat), ':' (an empty object), or any other tag of the format. An assembly source
// begins with a comment, a blank or a label, a text file with a word.
bool begins_like_an_object(char first)
{
    return (first >= '0' && first <= '9') || (first >= 'A' && first <= 'F') || first == 'K' || first == ':';
}

// The text of a record: up to its first NUL, its line end left out.
std::string_view record_text(std::string_view bytes)
{
    std::string_view text = bytes.substr(0, bytes.find('\0'));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

} // namespace

load_outcome load_object(std::FILE* in, bool block_mode, load_state& state)
{
    load_outcome outcome;
    tag_scanner scanner(state);
    const auto input = std::make_unique<input_window>(in);

    const auto header = formats::read_tifiles_header(input->peek(formats::tifiles_header_size));
    if (header) {
        outcome.tifiles = true;
        if (!header->is_dis_fix80()) {
            outcome.status = load_outcome::status::not_an_object;
            outcome.tifiles_kind = header->kind();
        } else if (!header->records_fit_sector()) {
            outcome.status = load_outcome::status::damaged_header;
            outcome.records_per_sector = header->records_per_sector;
            outcome.record_length = header->record_length;
        }
    }
    std::uint64_t whole_records = 0; // of a TIFILES body
    if (outcome.status == load_outcome::status::loaded) {
        // A compressed object opens with its program identification, tag 0x01.
        const auto first = header ? next_tifiles_record(*input, *header, 0) : input->peek(1);
        if (!first.empty() && first[0] == 0x01) outcome.form = object_form::compressed;

        const bool compressed = outcome.form == object_form::compressed;
        const bool blocks = block_mode || compressed;
        bool text_seen = compressed;
        for (std::uint64_t k = 0; !scanner.at_end(); ++k) {
            const auto record = header ? next_tifiles_record(*input, *header, k) : next_plain_record(*input, blocks);
            if (record.empty()) break;
            if (record.size() == block_size) ++whole_records;
            const std::string_view bytes = as_text(record);
            if (!text_seen) {
                const std::string_view text = record_text(bytes);
                if (!text.empty() && !begins_like_an_object(text.front())) {
                    outcome.status = load_outcome::status::not_object_text;
                    outcome.first_character = text.front();
                    break;
                }
                text_seen = !text.empty();
            }
            tag_scanner::result result;
            if (compressed) {
                result = scanner.walk_compressed(record);
            } else {
                if (!header) {
                    if (block_mode) {
                        if (bytes.find('\n') != std::string_view::npos) outcome.block_line_end = true;
                    } else if (bytes.size() == line_capacity && bytes.back() != '\n') {
                        outcome.overlong_line = true;
                    }
                }
                // The text of a record ends at its first NUL; a record that begins with
                // one is skipped, as the walk ends at once.
                result = scanner.walk(bytes.substr(0, bytes.find('\0')));
            }
            if (result == tag_scanner::result::bad_address) {
                outcome.status = load_outcome::status::bad_address;
                outcome.bad_address = scanner.load_address();
                break;
            }
            if (result == tag_scanner::result::relocatable) {
                outcome.status = load_outcome::status::relocatable;
                outcome.relocatable = scanner.records_walked();
                break;
            }
        }
    }
    outcome.checksum_failure = scanner.first_checksum_failure();
    outcome.empty_data_field = scanner.first_empty_data_field();
    outcome.odd_word = scanner.first_odd_word();
    outcome.odd_address = scanner.first_odd_address();
    if (outcome.status == load_outcome::status::loaded && input->error() != 0) {
        outcome.status = load_outcome::status::read_error;
        outcome.read_errno = input->error();
    }
    if (outcome.status == load_outcome::status::loaded && !scanner.at_end()) {
        outcome.no_end_record = true;
        if (header && whole_records < header->record_total()) {
            outcome.tifiles_records_held = whole_records;
            outcome.tifiles_records_counted = header->record_total();
        }
    }
    return outcome;
}

} // namespace memsnap
