// memsnap's front half: the command line, and loading an absolute tagged object into a
// 64 KB image of TI memory.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace memsnap {

struct memsnap_options {
    std::string input_name;
    std::string output_name; // stepped in its last character, one file after another
    bool raw = false;        // one plain dump instead of PROGRAM files
    bool block = false;      // 80-byte records without line ends
};

// The usage text, printed on standard error for fewer than two names.
extern const char* const usage_text;
// What --help prints: the usage text, the options, the forms of input, the manual.
extern const char* const help_text;

// Parses `memsnap <object file> <binary file> -raw -block`. Gives nothing when fewer than
// two names are given; prints one line per option recognised, and a warning for every
// later argument that is no option.
std::optional<memsnap_options> parse_arguments(int argc, const char* const* argv, std::FILE* out);

// The areas of TI memory a data word may be loaded into. The three high regions split
// 0xA000-0xFFFF where the PROGRAM files that carry them begin, 0x1FFA bytes apart: an
// option 5 file holds a 6-byte header and 0x1FFA bytes of memory in its 8 KB body.
enum class region { low, high1, high2, high3, cartridge };
inline constexpr std::size_t region_count = 5;

// The region holding the word at `address`, or none: 0x0000-0x1FFF (console ROM), 0x4000-
// 0x5FFF (device ROMs), 0x8000-0x9FFF (scratch pad and memory-mapped devices) and anything
// past 0xFFFF are refused.
std::optional<region> region_of(std::uint32_t address);

// A set of TI addresses, one bit each.
class address_set {
public:
    bool operator[](std::uint32_t a) const { return (words_[a >> 6] >> (a & 63)) & 1; }
    void set(std::uint32_t a) { words_[a >> 6] |= std::uint64_t{1} << (a & 63); }
    // Adds first..end-1.
    void set_range(std::uint32_t first, std::uint32_t end);
    std::size_t count() const;
    // Bits 64 * i to 64 * i + 63, the lowest address in the lowest bit.
    static constexpr std::size_t word_count = 0x10000 / 64;
    std::uint64_t word(std::size_t i) const { return words_[i]; }

private:
    std::array<std::uint64_t, word_count> words_{};
};

struct load_state {
    std::array<std::uint8_t, 0x10000> image{}; // byte i holds TI address i
    address_set loaded;                        // bytes some data word or byte wrote
    std::array<bool, region_count> marks{};    // regions that received data
    // The lowest and highest data address; they count once data_found is set. Every
    // member starts at zero, so that a load_state of static storage costs no start-up.
    std::uint32_t lowest = 0;
    std::uint32_t highest = 0;
    // The last address a raw dump carries: the low byte of a word at an even address,
    // the high byte alone of a word at an odd one, or a single '*' byte.
    std::uint32_t dump_end = 0;
    bool data_found = false;
    std::optional<std::uint16_t> entry; // the last '1' tag: where the program starts

    bool marked(region r) const { return marks[static_cast<std::size_t>(r)]; }
};

// Walks the tags of one record after another into a load_state. The load address and
// the last field value carry over from record to record.
class tag_scanner {
public:
    explicit tag_scanner(load_state& state) : state_(state) {}

    enum class result {
        more,
        end_of_object,
        bad_address, // a data word outside the regions: load_address() says where
        relocatable, // a 'C' word, or a 'B' word placed by an 'A' tag: it needs linking
    };

    // Walks one record's text. Looks at no byte outside `record`.
    result walk(std::string_view record);
    // Walks one record of a compressed object, whose fields are two binary bytes.
    result walk_compressed(std::span<const std::uint8_t> record);

    bool at_end() const { return end_of_object_; }
    // The address of the refused data after result::bad_address.
    std::uint32_t load_address() const { return load_address_; }
    // Records walked so far, and the numbers (from 1) of the first record that failed its
    // '7' checksum, that held a 'B' field without hex digits, and that loaded a word at an
    // odd address (first_odd_address() says which); 0 for none.
    unsigned records_walked() const { return records_walked_; }
    unsigned first_checksum_failure() const { return first_checksum_failure_; }
    unsigned first_empty_data_field() const { return first_empty_data_field_; }
    unsigned first_odd_word() const { return first_odd_word_; }
    std::uint32_t first_odd_address() const { return first_odd_address_; }

private:
    bool enter_region(std::uint32_t address); // false for an address outside the regions
    // Widens the lowest and highest data address and the raw dump's end.
    void note_extent(std::uint32_t first, std::uint32_t last, std::uint32_t dump_end);
    bool store_word_run(std::string_view record, std::size_t& pos);
    bool store_word(std::uint16_t word);
    bool store_byte(std::uint8_t byte);
    void note_odd_word(std::uint32_t address);
    // The three tags that carry a value the load acts on.
    result set_entry(std::uint16_t address);
    result set_load_address();
    result load_data_word();

    load_state& state_;
    std::uint32_t load_address_ = 0xA000; // where data goes before any '9' tag
    std::uint32_t field_value_ = 0;       // shared by '9' and 'B' fields
    bool relocatable_address_ = false;    // the load address came from an 'A' tag
    bool end_of_object_ = false;
    unsigned records_walked_ = 0;
    unsigned first_checksum_failure_ = 0;
    unsigned first_empty_data_field_ = 0;
    unsigned first_odd_word_ = 0;
    std::uint32_t first_odd_address_ = 0;
    std::uint32_t region_first_ = 1; // the region of the last data stored; none at first
    std::uint32_t region_last_ = 0;
};

// The forms an object file comes in.
enum class object_form {
    text,          // records of tags and hex fields: lines, or 80-byte blocks with -block
    compressed,    // the same tags with two-byte binary fields, in 80-byte records
};

struct load_outcome {
    enum class status {
        loaded,
        bad_address,
        read_error,
        not_an_object,  // a TIFILES file of another kind than DIS/FIX 80
        not_object_text, // the first record with text begins with no tag an object begins with
        relocatable,    // relocatable code, which only a linking loader can place
        damaged_header, // a TIFILES DIS/FIX 80 header whose records do not fit a sector
    } status = status::loaded;
    std::uint32_t bad_address = 0;
    int read_errno = 0;
    std::string tifiles_kind;     // not_an_object: what the TIFILES header says it holds
    unsigned records_per_sector = 0; // damaged_header: what the header says
    unsigned record_length = 0;
    char first_character = 0;     // not_object_text: how the first record begins
    unsigned relocatable = 0;     // relocatable: the number of the record
    bool tifiles = false;         // the object came inside a TIFILES DIS/FIX 80 file
    object_form form = object_form::text;
    bool overlong_line = false;   // line mode met a line of 127 characters or more
    bool block_line_end = false;  // block mode met a line end inside a block
    unsigned checksum_failure = 0; // number of the first record failing its checksum, or 0
    unsigned empty_data_field = 0; // number of the first record with a 'B' field without digits
    unsigned odd_word = 0;         // number of the first record loading a word at an odd address
    std::uint32_t odd_address = 0; // and that address
    // The input ended before its ':' record. For a TIFILES file that holds fewer whole
    // records than its header counts, those two numbers are given as well.
    bool no_end_record = false;
    std::uint64_t tifiles_records_held = 0;
    std::uint64_t tifiles_records_counted = 0;
};

// Reads the object from `in` record by record until its ':' record or its end, and loads
// it into `state`. A TIFILES DIS/FIX 80 file gives its 80-byte records; a plain file gives
// lines, or 80-byte blocks when `block_mode` is set. A compressed object (first byte 0x01)
// is always read as 80-byte records.
load_outcome load_object(std::FILE* in, bool block_mode, load_state& state);

} // namespace memsnap
