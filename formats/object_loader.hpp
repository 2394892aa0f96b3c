// The absolute object loader: a tagged object read record by record and walked into an
// image of TI memory, from the bytes of its file as they come.
//
// The bytes are fed in pieces of any size (a file's blocks, or a whole file in memory), so
// that memory stays flat however long the object: only a record's worth of bytes is kept
// between two pieces. What the first bytes say decides how the rest is read:
//   a TIFILES header (0x07 "TIFILES")   the DIS/FIX 80 file's 80-byte records, three to a
//                                       sector (or as many as the header says fit)
//   a first byte 0x01                   a compressed object, in 80-byte records
//   no LF and no CR in the first 64 KiB 80-byte blocks, as assemblers write objects
//   anything else                       lines of at most 127 characters
// (80-byte blocks also when the caller asks for them.)
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/expected.hpp"
#include "formats/program.hpp"
#include "formats/tag_walk.hpp"
#include "formats/tifiles.hpp"

namespace formats {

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

// The image of TI memory an object loads into, and what it loaded.
struct load_state {
    std::array<std::uint8_t, 0x10000> image{}; // byte i holds TI address i
    address_set loaded;                        // bytes some data word or byte wrote
    std::array<bool, memory_region_count> marks{}; // regions of the memory map that received data
    // The lowest and highest data address; they count once data_found is set. Every
    // member starts at zero, so that a load_state of static storage costs no start-up.
    std::uint32_t lowest = 0;
    std::uint32_t highest = 0;
    // The last address a raw dump carries: the low byte of a word at an even address,
    // the high byte alone of a word at an odd one, or a single '*' byte.
    std::uint32_t dump_end = 0;
    bool data_found = false;
    std::optional<std::uint16_t> entry; // the last '1' tag: where the program starts

    bool marked(memory_region r) const { return marks[static_cast<std::size_t>(r)]; }
};

// The tag walk bound to a load_state: the walk's data words land in the image, region by
// region of the memory map; an address outside every region is refused, unless
// `any_address` (then the caller looks at what was loaded where).
class tag_scanner : private load_sink {
public:
    using result = tag_walker::result;

    tag_scanner(load_state& state, bool any_address) : state_(state), any_address_(any_address) {}

    // Walks one record's text, or one record of a compressed object.
    result walk(std::string_view record) { return walker_.walk(record); }
    result walk_compressed(std::span<const std::uint8_t> record) { return walker_.walk_compressed(record); }
    // What the walk has seen so far.
    const tag_walker& walker() const { return walker_; }

private:
    bool store_word(std::uint32_t address, std::uint16_t word) override;
    bool store_byte(std::uint32_t address, std::uint8_t byte) override;
    void set_entry(std::uint16_t address) override { state_.entry = address; }
    std::span<std::uint8_t> direct_room(std::uint32_t address) override;
    void stored_run(std::uint32_t first, std::uint32_t end) override;

    bool enter_region(std::uint32_t address); // false for an address the scanner refuses
    // Widens the lowest and highest data address and the raw dump's end.
    void note_extent(std::uint32_t first, std::uint32_t last, std::uint32_t dump_end);

    load_state& state_;
    bool any_address_;
    tag_walker walker_{*this};
    std::uint32_t region_first_ = 1; // the region of the last data stored; none at first
    std::uint32_t region_last_ = 0;
};

// The forms an object file comes in.
enum class object_form {
    text,       // records of tags and hex fields: lines, or 80-byte blocks
    compressed, // the same tags with two-byte binary fields, in 80-byte records
};

struct load_options {
    bool block_mode = false;  // a plain file as 80-byte blocks, whatever it holds
    bool any_address = false; // load every address of the 64 KB, not only the memory map's regions
};

// What a load found besides the data: how the object was read, and what a reader of the
// result should hear of. Each holds after a refusal too, as far as the reading got.
struct load_notes {
    bool tifiles = false;        // the object came inside a TIFILES DIS/FIX 80 file
    object_form form = object_form::text;
    bool read_as_blocks = false; // a plain input without a line end, read as 80-byte blocks
    bool overlong_line = false;  // line mode met a line of 127 characters or more
    bool block_line_end = false; // block mode met a line end inside a block
    unsigned checksum_failure_record = 0; // number of the first record failing its checksum, or 0
    unsigned empty_data_field = 0; // number of the first record with a 'B' field without digits
    unsigned odd_word_record = 0;  // number of the first record loading a word at an odd address
    std::uint32_t odd_address = 0; // and that address
    unsigned relocatable_record = 0; // the record of relocatable code that stopped the load, or 0
    std::optional<std::uint32_t> bad_address; // the address outside the memory map that stopped it
    // The input ended before its ':' record. For a TIFILES file that holds fewer whole
    // records than its header counts, those two numbers are given as well.
    bool no_end_record = false;
    std::uint64_t tifiles_records_held = 0;
    std::uint64_t tifiles_records_counted = 0;
};

class object_reader {
public:
    object_reader(load_state& state, load_options options);

    // The next bytes of the object file. After the end record, or once the load is
    // refused, the rest is not looked at.
    void feed(std::span<const std::uint8_t> bytes);
    // True once the rest of the file would not be looked at: the caller may stop reading.
    bool complete() const { return stopped_ || records_ended_ || scanner_.walker().at_end(); }
    // The file has ended (`whole`: the input was read to its end, not cut by a read error):
    // the last record is walked. Refused, with a clause that says why, for a TIFILES file
    // of another kind or a damaged header, a file that does not begin like an object, an
    // address outside the memory map (bad_address in the notes), and relocatable code
    // (relocatable_record).
    done finish(bool whole = true);
    const load_notes& notes() const { return notes_; }

private:
    enum class phase { deciding, reading };
    // Looks at the first bytes, once enough are in or the file ended: the form.
    void decide();
    // Walks every record that the bytes held give; at the end, the last short one too.
    void read_records(bool at_end);
    // The next record from `pending_` at `at`, and where the one after it begins; none
    // when more bytes are needed.
    std::optional<std::span<const std::uint8_t>> next_record(std::size_t& at, bool at_end);
    void walk(std::span<const std::uint8_t> record);

    tag_scanner scanner_;
    load_options options_;
    load_notes notes_;
    std::optional<tifiles_file_info> header_;
    phase phase_ = phase::deciding;
    bool blocks_ = false;     // 80-byte records
    bool text_seen_ = false;  // a record with text has been walked
    bool stopped_ = false;    // refused: `refusal_` says why
    bool records_ended_ = false; // the file holds no further record
    std::string refusal_;
    std::vector<std::uint8_t> pending_; // bytes fed and not yet walked
    std::uint64_t pending_offset_ = 0;  // the file offset of pending_[0]
    std::uint64_t next_record_ = 0;     // of a TIFILES body: the number of the next record
    std::uint64_t whole_records_ = 0;   // of a TIFILES body: records of all 80 bytes walked
};

// Loads a whole object held in memory.
done load_object(std::span<const std::uint8_t> bytes, const load_options& options, load_state& state,
                 load_notes* notes = nullptr);

} // namespace formats
