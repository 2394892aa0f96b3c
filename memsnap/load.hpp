// memsnap's load: the image of TI memory and its regions, and an absolute tagged object
// read record by record from its file and walked into that image.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "formats/program.hpp"
#include "formats/tag_walk.hpp"

namespace memsnap {

// The areas of TI memory a data word may be loaded into: formats' memory map.
using region = formats::memory_region;
inline constexpr std::size_t region_count = formats::memory_region_count;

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

// The tag walk bound to a load_state: the walk's data words land in the image, region by
// region, where memsnap keeps them.
class tag_scanner : private formats::load_sink {
public:
    using result = formats::tag_walker::result;

    explicit tag_scanner(load_state& state) : state_(state) {}

    // Walks one record's text, or one record of a compressed object.
    result walk(std::string_view record) { return walker_.walk(record); }
    result walk_compressed(std::span<const std::uint8_t> record) { return walker_.walk_compressed(record); }
    // What the walk has seen so far.
    const formats::tag_walker& walker() const { return walker_; }

private:
    bool store_word(std::uint32_t address, std::uint16_t word) override;
    bool store_byte(std::uint32_t address, std::uint8_t byte) override;
    void set_entry(std::uint16_t address) override { state_.entry = address; }
    std::span<std::uint8_t> direct_room(std::uint32_t address) override;
    void stored_run(std::uint32_t first, std::uint32_t end) override;

    bool enter_region(std::uint32_t address); // false for an address outside the regions
    // Widens the lowest and highest data address and the raw dump's end.
    void note_extent(std::uint32_t first, std::uint32_t last, std::uint32_t dump_end);

    load_state& state_;
    formats::tag_walker walker_{*this};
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
    unsigned relocatable_record = 0; // relocatable: the number of the record
    bool tifiles = false;         // the object came inside a TIFILES DIS/FIX 80 file
    object_form form = object_form::text;
    bool read_as_blocks = false;  // a plain input without a line end, read as with -block
    bool overlong_line = false;   // line mode met a line of 127 characters or more
    bool block_line_end = false;  // block mode met a line end inside a block
    unsigned checksum_failure_record = 0; // number of the first record failing its checksum, or 0
    unsigned empty_data_field = 0; // number of the first record with a 'B' field without digits
    unsigned odd_word_record = 0;  // number of the first record loading a word at an odd address
    std::uint32_t odd_address = 0; // and that address
    // The input ended before its ':' record. For a TIFILES file that holds fewer whole
    // records than its header counts, those two numbers are given as well.
    bool no_end_record = false;
    std::uint64_t tifiles_records_held = 0;
    std::uint64_t tifiles_records_counted = 0;
};

// Reads the object from `in` record by record until its ':' record or its end, and loads
// it into `state`. A TIFILES DIS/FIX 80 file gives its 80-byte records; a plain file gives
// lines, or 80-byte blocks when `block_mode` is set or it holds no line end (LF or CR) at
// all. A compressed object (first byte 0x01) is always read as 80-byte records.
load_outcome load_object(std::FILE* in, bool block_mode, load_state& state);

} // namespace memsnap
