// memsnap's object loader and output plan over arbitrary bytes. The first byte picks the
// mode: bit 0 reads blocks, bit 1 plans a raw dump; the rest is the object file, which
// may be text, compressed or TIFILES.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.hpp"
#include "memsnap/image_writer.hpp"
#include "memsnap/command_line.hpp"
#include "memsnap/load.hpp"

namespace {

using fuzzing::check;
using memsnap::region;

struct run {
    std::unique_ptr<memsnap::load_state> state = std::make_unique<memsnap::load_state>();
    memsnap::load_outcome outcome;
    memsnap::output_plan plan;
};

run load_and_plan(const std::vector<std::uint8_t>& object, bool blocks, bool raw)
{
    run r;
    std::vector<std::uint8_t> copy = object;
    copy.push_back(0); // fmemopen wants a buffer even for an empty file
    std::FILE* in = ::fmemopen(copy.data(), object.size(), "rb");
    if (object.empty()) in = std::fopen("/dev/null", "rb");
    r.outcome = memsnap::load_object(in, blocks, *r.state);
    std::fclose(in);
    memsnap::memsnap_options options;
    options.output_name = "OUT1";
    options.raw = raw;
    if (r.outcome.status == memsnap::load_outcome::status::loaded) r.plan = memsnap::plan_outputs(options, *r.state, options.output_name);
    return r;
}

std::uint32_t first_of(region r)
{
    return formats::bounds_of(r).first;
}

std::uint32_t last_of(region r)
{
    return formats::bounds_of(r).last;
}

bool same_plan(const memsnap::output_plan& a, const memsnap::output_plan& b)
{
    if (a.status != b.status || a.files.size() != b.files.size() || a.lost.size() != b.lost.size() ||
        a.unlisted_cartridge != b.unlisted_cartridge || a.misplaced_entry != b.misplaced_entry)
        return false;
    for (std::size_t i = 0; i < a.files.size(); ++i) {
        const auto &x = a.files[i], &y = b.files[i];
        if (x.kind != y.kind || x.name != y.name || x.flag != y.flag || x.first != y.first || x.last != y.last)
            return false;
    }
    for (std::size_t i = 0; i < a.lost.size(); ++i)
        if (a.lost[i].first != b.lost[i].first || a.lost[i].last != b.lost[i].last) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const bool blocks = data[0] & 1;
    const bool raw = data[0] & 2;
    const std::vector<std::uint8_t> object(data + 1, data + size);
    const run first = load_and_plan(object, blocks, raw);
    const memsnap::load_state& s = *first.state;

    for (std::size_t w = 0; w < memsnap::address_set::word_count; ++w) {
        for (std::uint64_t bits = s.loaded.word(w); bits != 0; bits &= bits - 1) {
            const auto a = static_cast<std::uint32_t>(64 * w + static_cast<std::size_t>(std::countr_zero(bits)));
            const auto r = memsnap::region_of(a);
            const auto below = a > 0 ? memsnap::region_of(a - 1) : std::nullopt;
            // A byte lies in a region, or is the low byte of a word whose high byte does.
            check(r || (below && s.loaded[a - 1]), "a loaded byte lies outside the regions");
            // Its region is marked, or it is the low byte of a word marked in the region below.
            check((r && s.marked(*r)) || (below && s.loaded[a - 1] && s.marked(*below)),
                  "a loaded byte whose region is not marked");
        }
    }
    for (region r : {region::low, region::high1, region::high2, region::high3, region::cartridge}) {
        if (!s.marked(r)) continue;
        bool some = false;
        for (std::uint32_t a = first_of(r); a <= last_of(r) && !some; ++a) some = s.loaded[a];
        check(some, "a region is marked without data in it");
    }
    bool any_loaded = false;
    for (std::size_t i = 0; i < memsnap::address_set::word_count; ++i) any_loaded = any_loaded || s.loaded.word(i) != 0;
    check(s.data_found == any_loaded, "data found and loaded bytes disagree");

    if (first.outcome.status == memsnap::load_outcome::status::loaded &&
        first.plan.status == memsnap::output_plan::status::ok) {
        for (const auto& file : first.plan.files) {
            check(file.first <= file.last && file.last <= 0xFFFF, "a planned file runs backwards or past >FFFF");
            if (file.kind == memsnap::file_kind::raw) {
                check(file.first == s.lowest && file.last == s.dump_end, "the raw dump is not lowest to last byte");
                continue;
            }
            const auto r = memsnap::region_of(file.first);
            check(r && s.marked(*r), "a planned file for an unmarked region");
            const std::uint32_t end = file.kind == memsnap::file_kind::cartridge ? last_of(region::cartridge) : last_of(*r);
            check(file.last <= end && file.first >= first_of(*r), "a planned file reaches out of its region");
        }
    }

    const run second = load_and_plan(object, blocks, raw);
    const auto &a = first.outcome, &b = second.outcome;
    check(a.status == b.status && a.bad_address == b.bad_address && a.form == b.form && a.tifiles == b.tifiles &&
              a.overlong_line == b.overlong_line && a.block_line_end == b.block_line_end &&
              a.checksum_failure_record == b.checksum_failure_record && a.relocatable_record == b.relocatable_record &&
              a.empty_data_field == b.empty_data_field && a.odd_word_record == b.odd_word_record &&
              a.no_end_record == b.no_end_record && a.tifiles_records_held == b.tifiles_records_held &&
              a.tifiles_kind == b.tifiles_kind,
          "a second load gives other warnings");
    check(first.state->image == second.state->image, "a second load gives another image");
    check(same_plan(first.plan, second.plan), "a second plan differs");
    return 0;
}
