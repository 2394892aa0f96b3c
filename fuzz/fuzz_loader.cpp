// The object loader and memsnap's output plan over arbitrary bytes. The first byte picks
// the mode: bit 0 reads blocks, bit 1 plans a raw dump, the rest the size of the pieces the
// object is fed in the second time; the rest of the input is the object file, which may be
// text, compressed or TIFILES. Fed whole or in pieces, the load gives the same image, the
// same notes and the same refusal.
#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/object_loader.hpp"
#include "fuzz/fuzz_check.hpp"
#include "memsnap/command_line.hpp"
#include "memsnap/image_writer.hpp"

namespace {

using formats::memory_region;
using fuzzing::check;

// The state sits behind a pointer, so handing a run back moves the pointer and leaves the image
// where it is. A refused load and a refused plan both leave `plan` empty; `refusal` holds only the
// load's message.
struct run {
    std::unique_ptr<formats::load_state> state = std::make_unique<formats::load_state>();
    formats::load_notes notes;
    std::string refusal;
    std::optional<memsnap::output_plan> plan;
};

// Feeds `object` to a fresh reader in steps of `piece` bytes, which must be at least 1 or the loop
// would not advance. Since every call starts from its own state, two runs over the same bytes can
// be compared field by field.
run load_and_plan(const std::vector<std::uint8_t>& object, bool blocks, bool raw, std::size_t piece)
{
    run r;
    formats::object_reader reader(*r.state, {blocks, false});
    // An empty object is never fed and goes straight to finish(). Feeding also stops once the
    // reader says it is complete, so bytes after that point are not handed over.
    for (std::size_t at = 0; at < object.size() && !reader.complete(); at += piece)
        reader.feed(std::span(object).subspan(at, std::min(piece, object.size() - at)));
    const formats::done loaded = reader.finish();
    r.notes = reader.notes();
    r.refusal = loaded.message();
    memsnap::memsnap_options options;
    options.output_name = "OUT1";
    options.raw = raw;
    // The planner is asked only about a load that was accepted.
    if (loaded)
        if (auto plan = memsnap::plan_outputs(options, *r.state, options.output_name)) r.plan = std::move(*plan);
    return r;
}

std::uint32_t first_of(memory_region r)
{
    return formats::bounds_of(r).first;
}

std::uint32_t last_of(memory_region r)
{
    return formats::bounds_of(r).last;
}

// Two absent plans count as equal, which is how a load refused in both runs passes.
bool same_plan(const std::optional<memsnap::output_plan>& a, const std::optional<memsnap::output_plan>& b)
{
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    // The sizes are compared before the loops, which index both plans by the length of the first.
    if (a->files.size() != b->files.size() || a->lost.size() != b->lost.size() ||
        a->unlisted_cartridge != b->unlisted_cartridge || a->misplaced_entry != b->misplaced_entry)
        return false;
    for (std::size_t i = 0; i < a->files.size(); ++i) {
        const auto &x = a->files[i], &y = b->files[i];
        if (x.kind != y.kind || x.name != y.name || x.flag != y.flag || x.first != y.first || x.last != y.last)
            return false;
    }
    for (std::size_t i = 0; i < a->lost.size(); ++i)
        if (a->lost[i].first != b->lost[i].first || a->lost[i].last != b->lost[i].last) return false;
    return true;
}

// Checks the loaded set against the region marks in both directions: each loaded byte must be
// covered by a mark, and each mark must have a loaded byte of its own region behind it.
void check_regions(const formats::load_state& s)
{
    for (std::size_t w = 0; w < formats::address_set::word_count; ++w) {
        // Visits only the set bits, clearing the lowest one each time round. Bit 5 of word 2
        // stands for address 64 * 2 + 5 = 133.
        for (std::uint64_t bits = s.loaded.word(w); bits != 0; bits &= bits - 1) {
            const auto a = static_cast<std::uint32_t>(64 * w + static_cast<std::size_t>(std::countr_zero(bits)));
            const auto r = formats::memory_region_of(a);
            // Address 0 has no byte below it, and a - 1 would wrap round there.
            const auto below = a > 0 ? formats::memory_region_of(a - 1) : std::nullopt;
            // A byte lies in a region, or is the low byte of a word whose high byte does.
            check(r || (below && s.loaded[a - 1]), "a loaded byte lies outside the regions");
            // Its region is marked, or it is the low byte of a word marked in the region below.
            check((r && s.marked(*r)) || (below && s.loaded[a - 1] && s.marked(*below)),
                  "a loaded byte whose region is not marked");
        }
    }
    for (memory_region r : {memory_region::low, memory_region::high1, memory_region::high2, memory_region::high3,
                            memory_region::cartridge}) {
        if (!s.marked(r)) continue;
        bool some = false;
        // Stops at the first loaded byte. A low byte that spilled over from the region below can
        // satisfy this too, as only the address counts.
        for (std::uint32_t a = first_of(r); a <= last_of(r) && !some; ++a) some = s.loaded[a];
        check(some, "a region is marked without data in it");
    }
    bool any_loaded = false;
    for (std::size_t i = 0; i < formats::address_set::word_count; ++i) any_loaded = any_loaded || s.loaded.word(i) != 0;
    check(s.data_found == any_loaded, "data found and loaded bytes disagree");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Without a first byte there is no mode to read.
    if (size == 0) return 0;
    const bool blocks = data[0] & 1;
    const bool raw = data[0] & 2;
    // The upper six bits give 0 to 63. A first byte of 0x0B sets both flags and leaves 2, so the
    // pieces are 1 + 2 * 7 = 15 bytes.
    const std::size_t piece = 1 + (data[0] >> 2) * 7; // 1 to 442 bytes
    const std::vector<std::uint8_t> object(data + 1, data + size);
    // One more than the size puts the whole object in a single feed, and keeps the step above zero
    // when the object is empty.
    const run first = load_and_plan(object, blocks, raw, object.size() + 1);
    const formats::load_state& s = *first.state;
    check_regions(s);
    if (first.plan) {
        for (const auto& file : first.plan->files) {
            check(file.first <= file.last && file.last <= 0xFFFF, "a planned file runs backwards or past >FFFF");
            if (file.kind == memsnap::file_kind::raw) {
                check(file.first == s.lowest && file.last == s.dump_end, "the raw dump is not lowest to last byte");
                // A raw dump may run across several regions and the gaps between them, so the
                // checks for a single region do not apply to it.
                continue;
            }
            // The region is found from the file's first byte, so it is the last byte that can show
            // a file reaching too far.
            const auto r = formats::memory_region_of(file.first);
            check(r && s.marked(*r), "a planned file for an unmarked region");
            const std::uint32_t end =
                file.kind == memsnap::file_kind::cartridge ? last_of(memory_region::cartridge) : last_of(*r);
            check(file.last <= end && file.first >= first_of(*r), "a planned file reaches out of its region");
        }
    }

    const run second = load_and_plan(object, blocks, raw, piece);
    const auto &a = first.notes, &b = second.notes;
    // The text is compared, not just the fact of a refusal, so any detail the message gives must
    // also be independent of how the input was cut.
    check(first.refusal == second.refusal, "fed in pieces, the load is refused otherwise");
    check(a.form == b.form && a.tifiles == b.tifiles && a.read_as_blocks == b.read_as_blocks &&
              a.overlong_line == b.overlong_line && a.block_line_end == b.block_line_end &&
              a.checksum_failure_record == b.checksum_failure_record && a.relocatable_record == b.relocatable_record &&
              a.empty_data_field == b.empty_data_field && a.odd_word_record == b.odd_word_record &&
              a.no_end_record == b.no_end_record && a.tifiles_records_held == b.tifiles_records_held,
          "fed in pieces, the load gives other notes");
    check(first.state->image == second.state->image, "fed in pieces, the load gives another image");
    // File names can be compared as well, because both runs plan with the same output name.
    check(same_plan(first.plan, second.plan), "fed in pieces, the plan differs");
    return 0;
}
