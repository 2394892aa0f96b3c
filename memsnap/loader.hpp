// memsnap's front half: the command line, and loading an absolute tagged object into a
// 64 KB image of TI memory.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace memsnap {

struct memsnap_options {
    std::string input_name;
    std::string output_name; // stepped in its last character, one file after another
    bool raw = false;        // one plain dump instead of PROGRAM files
    bool block = false;      // 80-byte records without line ends
};

// Parses `memsnap <object file> <binary file> -raw -block`. Prints the usage text and gives
// nothing when fewer than two names are given; prints one line per option recognised.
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

struct load_state {
    std::array<std::uint8_t, 0x10000> image{}; // byte i holds TI address i
    std::bitset<0x10000> loaded;               // bytes some data word wrote
    std::array<bool, region_count> marks{};    // regions that received a word
    std::uint32_t lowest = 0xFFFF;             // lowest and highest data word address
    std::uint32_t highest = 0;
    bool data_found = false;

    bool marked(region r) const { return marks[static_cast<std::size_t>(r)]; }
};

// Walks the tags of one record after another into a load_state. The load address and
// the last field value carry over from record to record.
class tag_scanner {
public:
    explicit tag_scanner(load_state& state) : state_(state) {}

    enum class result { more, end_of_object, bad_address };

    // Walks one record's text. Looks at no byte outside `record`.
    result walk(std::string_view record);

    bool at_end() const { return end_of_object_; }
    // The address of the refused data word after result::bad_address.
    std::uint32_t load_address() const { return load_address_; }

private:
    bool store_word();

    load_state& state_;
    std::uint32_t load_address_ = 0xA000; // where data goes before any '9' tag
    std::uint32_t field_value_ = 0;       // shared by '9' and 'B' fields
    bool end_of_object_ = false;
};

struct load_outcome {
    enum class status { loaded, bad_address, read_error } status = status::loaded;
    std::uint32_t bad_address = 0;
    int read_errno = 0;
    bool overlong_line = false;   // line mode met a line of 127 characters or more
    bool block_line_end = false;  // block mode met a line end inside a block
};

// Reads the object from `in` record by record (lines, or 80-byte blocks) until its ':'
// record or its end, and loads it into `state`.
load_outcome load_object(std::FILE* in, bool block_mode, load_state& state);

} // namespace memsnap
