#include "formats/object_loader.hpp"

#include <algorithm>
#include <cstring>

namespace formats {

namespace {

constexpr std::size_t block_size = 80;
constexpr std::size_t line_capacity = 127; // a record buffer of 128 bytes with its NUL
// The first bytes that decide whether a plain object has line ends: the whole of any
// object of a realistic size.
constexpr std::size_t decision_window = 64 * 1024;

std::string_view as_text(std::span<const std::uint8_t> bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// How a record's first character is shown: as itself when it prints, else as an escape.
std::string shown_character(char c)
{
    const auto code = static_cast<unsigned char>(c);
    if (code >= 0x20 && code < 0x7F) return std::string(1, c);
    return format_text("\\x%02X", code);
}

// An object as the assemblers write it, 80-byte records without line ends, holds no LF
// and no CR: a line-form object has one at least every 127 characters.
bool has_no_line_end(std::span<const std::uint8_t> bytes)
{
    return !bytes.empty() && !std::memchr(bytes.data(), '\n', bytes.size()) &&
           !std::memchr(bytes.data(), '\r', bytes.size());
}

} // namespace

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
    if (any_address_) {
        // The whole 64 KB is one room; no region is marked.
        region_first_ = 0;
        region_last_ = 0xFFFF;
        return a <= region_last_;
    }
    const auto r = memory_region_of(a);
    if (!r) return false;
    // Data words mostly follow one another in one region: the next ones are checked
    // against its bounds alone.
    const auto index = static_cast<std::size_t>(*r);
    region_first_ = memory_map[index].first;
    region_last_ = memory_map[index].last;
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

object_reader::object_reader(load_state& state, load_options options)
    : scanner_(state, options.any_address), options_(std::move(options)), blocks_(options_.block_mode)
{
}

void object_reader::feed(std::span<const std::uint8_t> bytes)
{
    if (complete()) return;
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    if (phase_ == phase::deciding && pending_.size() >= decision_window) decide();
    if (phase_ == phase::reading && !complete()) read_records(false);
}

done object_reader::finish(bool whole)
{
    if (phase_ == phase::deciding) decide();
    if (phase_ == phase::reading && !complete()) read_records(true);
    const tag_walker& walk = scanner_.walker();
    notes_.checksum_failure_record = walk.first_checksum_failure();
    notes_.empty_data_field = walk.first_empty_data_field();
    notes_.odd_word_record = walk.first_odd_word();
    notes_.odd_address = walk.first_odd_address();
    if (stopped_) return refusal{refusal_};
    if (whole && !walk.at_end()) {
        notes_.no_end_record = true;
        if (header_ && whole_records_ < header_->record_total()) {
            notes_.tifiles_records_held = whole_records_;
            notes_.tifiles_records_counted = header_->record_total();
        }
    }
    return {};
}

void object_reader::decide()
{
    phase_ = phase::reading;
    header_ = read_tifiles_header(pending_);
    if (header_) {
        // The TIFILES header's say: an object only in a DIS/FIX 80 file whose records fit
        // a sector.
        notes_.tifiles = true;
        if (!header_->is_dis_fix80()) {
            stopped_ = true;
            refusal_ = format_text("it is a TIFILES %s file, and an object is a DIS/FIX 80 file",
                                   header_->kind().c_str());
            return;
        }
        if (!header_->records_fit_sector()) {
            stopped_ = true;
            refusal_ = format_text("its TIFILES header is damaged: %u records of %u bytes do not fit a 256-byte sector",
                                   header_->records_per_sector, header_->record_length);
            return;
        }
    }
    // A compressed object opens with its program identification, tag 0x01.
    const std::uint64_t first = header_ ? header_->record_offset(0) : 0;
    if (first < pending_.size() && pending_[first] == 0x01) notes_.form = object_form::compressed;
    const bool compressed = notes_.form == object_form::compressed;
    if (!header_ && !compressed && !blocks_ &&
        has_no_line_end(std::span(pending_).first(std::min(pending_.size(), decision_window)))) {
        blocks_ = true;
        notes_.read_as_blocks = true;
    }
    blocks_ = blocks_ || compressed;
    text_seen_ = compressed;
}

std::optional<std::span<const std::uint8_t>> object_reader::next_record(std::size_t& at, bool at_end)
{
    const std::span<const std::uint8_t> held(pending_);
    if (header_) {
        // Record k of a TIFILES DIS/FIX 80 body: 80 bytes where it starts, fewer where the
        // file ends; the bytes between records (a sector's last 16) are passed over.
        if (next_record_ >= header_->record_total()) return held.first(0);
        const std::uint64_t offset = header_->record_offset(next_record_);
        if (offset < pending_offset_ + at) return held.first(0);
        const std::uint64_t start = offset - pending_offset_;
        if (start + block_size > held.size() && !at_end) {
            at = static_cast<std::size_t>(std::min<std::uint64_t>(start, held.size()));
            return std::nullopt;
        }
        at = static_cast<std::size_t>(std::min<std::uint64_t>(start, held.size()));
        const std::size_t n = std::min(block_size, held.size() - at);
        ++next_record_;
        at += n;
        return held.subspan(at - n, n);
    }
    const std::size_t left = held.size() - at;
    std::size_t n = 0;
    if (blocks_) {
        // An 80-byte block, shorter at the end of the file.
        if (left < block_size && !at_end) return std::nullopt;
        n = std::min(left, block_size);
    } else {
        // A line of at most 127 characters, its line end included when that fits.
        const std::size_t window = std::min(left, line_capacity);
        if (const void* nl = window ? std::memchr(held.data() + at, '\n', window) : nullptr)
            n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nl) - (held.data() + at)) + 1;
        else if (left >= line_capacity || at_end)
            n = window;
        else
            return std::nullopt;
    }
    at += n;
    return held.subspan(at - n, n);
}

void object_reader::read_records(bool at_end)
{
    std::size_t at = 0;
    while (!complete()) {
        const auto record = next_record(at, at_end);
        if (!record) break;
        if (record->empty()) {
            records_ended_ = true;
            break;
        }
        walk(*record);
    }
    // Only what no record has taken yet stays.
    if (complete()) at = pending_.size();
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
    pending_offset_ += at;
}

void object_reader::walk(std::span<const std::uint8_t> record)
{
    if (record.size() == block_size) ++whole_records_;
    const std::string_view bytes = as_text(record);
    // The first record that holds text must begin like an object: a source or text file
    // given by mistake is told apart by it.
    if (!text_seen_) {
        const std::string_view text = text_of_record(bytes);
        if (!text.empty() && !begins_like_an_object(text.front())) {
            stopped_ = true;
            refusal_ = format_text("it does not begin like an object file (its first record starts with '%s')",
                                   shown_character(text.front()).c_str());
            return;
        }
        text_seen_ = !text.empty();
    }
    tag_scanner::result result;
    if (notes_.form == object_form::compressed) {
        result = scanner_.walk_compressed(record);
    } else {
        const bool plain = !header_;
        if (plain && blocks_ && bytes.find('\n') != std::string_view::npos) notes_.block_line_end = true;
        if (plain && !blocks_ && bytes.size() == line_capacity && bytes.back() != '\n') notes_.overlong_line = true;
        // The text of a record ends at its first NUL; a record that begins with one is
        // skipped, as the walk ends at once.
        result = scanner_.walk(bytes.substr(0, bytes.find('\0')));
    }
    if (result == tag_scanner::result::refused) {
        stopped_ = true;
        notes_.bad_address = scanner_.walker().load_address();
        refusal_ = format_text("it loads data at 0x%04X, where no region of the memory map is",
                               static_cast<unsigned>(*notes_.bad_address));
    } else if (result == tag_scanner::result::relocatable) {
        stopped_ = true;
        notes_.relocatable_record = scanner_.walker().records_walked();
        refusal_ = format_text("it holds relocatable code (record %u), and only absolute data is placed",
                               notes_.relocatable_record);
    }
}

done load_object(std::span<const std::uint8_t> bytes, const load_options& options, load_state& state,
                 load_notes* notes)
{
    object_reader reader(state, options);
    reader.feed(bytes);
    done loaded = reader.finish();
    if (notes) *notes = reader.notes();
    return loaded;
}

} // namespace formats
