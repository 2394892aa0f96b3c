#include "memsnap/load.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "formats/records.hpp"
#include "formats/tifiles.hpp"

namespace memsnap {

std::optional<region> region_of(std::uint32_t address)
{
    return formats::memory_region_of(address);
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

bool tag_scanner::enter_region(std::uint32_t a)
{
    if (a >= region_first_ && a <= region_last_) return true;
    const auto r = region_of(a);
    if (!r) return false;
    // Data words mostly follow one another in one region: the next ones are checked
    // against its bounds alone.
    const auto index = static_cast<std::size_t>(*r);
    region_first_ = formats::memory_map[index].first;
    region_last_ = formats::memory_map[index].last;
    state_.marks[index] = true;
    return true;
}

void tag_scanner::note_extent(std::uint32_t first, std::uint32_t last, std::uint32_t dump_end)
{
    state_.lowest = state_.data_found ? std::min(state_.lowest, first) : first;
    state_.highest = std::max(state_.highest, last);
    state_.dump_end = std::max(state_.dump_end, dump_end);
}

bool tag_scanner::store_word(std::uint32_t a, std::uint16_t word)
{
    // A dump carries the low byte of a word at an even address, the high byte alone of
    // one at an odd address.
    note_extent(a, a, a % 2 == 0 ? a + 1 : a);
    if (!enter_region(a)) return false;
    state_.image[a] = static_cast<std::uint8_t>(word >> 8);
    state_.loaded.set(a);
    // A word at 0xFFFF keeps its high byte only: there is no address 0x10000.
    if (a + 1 < state_.image.size()) {
        state_.image[a + 1] = static_cast<std::uint8_t>(word);
        state_.loaded.set(a + 1);
    }
    state_.data_found = true;
    return true;
}

bool tag_scanner::store_byte(std::uint32_t a, std::uint8_t byte)
{
    note_extent(a, a, a);
    if (!enter_region(a)) return false;
    state_.image[a] = byte;
    state_.loaded.set(a);
    state_.data_found = true;
    return true;
}

std::span<std::uint8_t> tag_scanner::direct_room(std::uint32_t a)
{
    // Only inside the region of the word before, whose mark is set: a word that opens a
    // region goes by store_word.
    if (a < region_first_ || a >= region_last_) return {};
    return {state_.image.data() + a, region_last_ - a + 1};
}

void tag_scanner::stored_run(std::uint32_t first, std::uint32_t end)
{
    state_.loaded.set_range(first, end);
    const std::uint32_t last = end - 2;
    note_extent(first, last, last % 2 == 0 ? last + 1 : last);
    state_.data_found = true;
}

namespace {

// The object file seen through a large buffer: records are cut out of it in place, and
// the file is read in blocks of 64 KiB rather than a record at a time.
class input_window {
public:
    static constexpr std::size_t capacity = 64 * 1024;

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
    std::array<std::uint8_t, capacity> buffer_;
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

// The TIFILES header's say: an object only in a DIS/FIX 80 file whose records fit a sector.
void check_tifiles_header(const formats::tifiles_file_info& header, load_outcome& outcome)
{
    outcome.tifiles = true;
    if (!header.is_dis_fix80()) {
        outcome.status = load_outcome::status::not_an_object;
        outcome.tifiles_kind = header.kind();
    } else if (!header.records_fit_sector()) {
        outcome.status = load_outcome::status::damaged_header;
        outcome.records_per_sector = header.records_per_sector;
        outcome.record_length = header.record_length;
    }
}

// False, with the outcome set, when the first record that holds text does not begin like
// an object (a source or text file given by mistake).
bool begins_as_an_object(std::string_view record, bool& text_seen, load_outcome& outcome)
{
    if (text_seen) return true;
    const std::string_view text = formats::text_of_record(record);
    if (!text.empty() && !formats::begins_like_an_object(text.front())) {
        outcome.status = load_outcome::status::not_object_text;
        outcome.first_character = text.front();
        return false;
    }
    text_seen = !text.empty();
    return true;
}

// Walks one record; false, with the outcome set, when the walk refused it.
bool walk_record(tag_scanner& scanner, std::span<const std::uint8_t> record, bool compressed, bool plain,
                 bool block_mode, load_outcome& outcome)
{
    const std::string_view bytes = as_text(record);
    tag_scanner::result result;
    if (compressed) {
        result = scanner.walk_compressed(record);
    } else {
        if (plain && block_mode && bytes.find('\n') != std::string_view::npos) outcome.block_line_end = true;
        if (plain && !block_mode && bytes.size() == line_capacity && bytes.back() != '\n')
            outcome.overlong_line = true;
        // The text of a record ends at its first NUL; a record that begins with one is
        // skipped, as the walk ends at once.
        result = scanner.walk(bytes.substr(0, bytes.find('\0')));
    }
    if (result == tag_scanner::result::refused) {
        outcome.status = load_outcome::status::bad_address;
        outcome.bad_address = scanner.walker().load_address();
        return false;
    }
    if (result == tag_scanner::result::relocatable) {
        outcome.status = load_outcome::status::relocatable;
        outcome.relocatable_record = scanner.walker().records_walked();
        return false;
    }
    return true;
}

// An object as the assemblers write it, 80-byte records without line ends, holds no LF
// and no CR: a line-form object has one at least every 127 characters. The first 64 KiB
// of the input decide (the whole of any object of a realistic size).
bool has_no_line_end(std::span<const std::uint8_t> bytes)
{
    return !bytes.empty() && !std::memchr(bytes.data(), '\n', bytes.size()) &&
           !std::memchr(bytes.data(), '\r', bytes.size());
}

// What the walk noted and how the input ended.
void finish_outcome(const formats::tag_walker& walk, const input_window& input,
                    const std::optional<formats::tifiles_file_info>& header, std::uint64_t whole_records,
                    load_outcome& outcome)
{
    outcome.checksum_failure_record = walk.first_checksum_failure();
    outcome.empty_data_field = walk.first_empty_data_field();
    outcome.odd_word_record = walk.first_odd_word();
    outcome.odd_address = walk.first_odd_address();
    if (outcome.status == load_outcome::status::loaded && input.error() != 0) {
        outcome.status = load_outcome::status::read_error;
        outcome.read_errno = input.error();
    }
    if (outcome.status == load_outcome::status::loaded && !walk.at_end()) {
        outcome.no_end_record = true;
        if (header && whole_records < header->record_total()) {
            outcome.tifiles_records_held = whole_records;
            outcome.tifiles_records_counted = header->record_total();
        }
    }
}

} // namespace

load_outcome load_object(std::FILE* in, bool block_mode, load_state& state)
{
    load_outcome outcome;
    tag_scanner scanner(state);
    const auto input = std::make_unique<input_window>(in);
    const auto header = formats::read_tifiles_header(input->peek(formats::tifiles_header_size));
    if (header) check_tifiles_header(*header, outcome);
    std::uint64_t whole_records = 0; // of a TIFILES body
    if (outcome.status == load_outcome::status::loaded) {
        // A compressed object opens with its program identification, tag 0x01.
        const auto first = header ? next_tifiles_record(*input, *header, 0) : input->peek(1);
        if (!first.empty() && first[0] == 0x01) outcome.form = object_form::compressed;
        const bool compressed = outcome.form == object_form::compressed;
        if (!header && !compressed && !block_mode && has_no_line_end(input->peek(input_window::capacity))) {
            block_mode = true;
            outcome.read_as_blocks = true;
        }
        const bool blocks = block_mode || compressed;
        bool text_seen = compressed;
        for (std::uint64_t k = 0; !scanner.walker().at_end(); ++k) {
            const auto record = header ? next_tifiles_record(*input, *header, k) : next_plain_record(*input, blocks);
            if (record.empty()) break;
            if (record.size() == block_size) ++whole_records;
            if (!begins_as_an_object(as_text(record), text_seen, outcome)) break;
            if (!walk_record(scanner, record, compressed, !header, block_mode, outcome)) break;
        }
    }
    finish_outcome(scanner.walker(), *input, header, whole_records, outcome);
    return outcome;
}

} // namespace memsnap
