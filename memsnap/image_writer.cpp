/*
 * Turns a loaded memory image into a list of output files, then into the bytes of those files and
 * the text a user reads. plan_outputs settles names, address ranges and warnings in one
 * output_plan; file_contents and report_of take their ranges and findings from it, so the plan
 * must come first. The load state is only read, and failures come back as refusals holding a
 * finished line. The last two functions need no plan: they word what the loader noted while
 * reading the object, or why it refused it.
 */
#include "memsnap/image_writer.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "formats/names.hpp"
#include "formats/program.hpp"
#include "formats/text.hpp"
#include "formats/tifiles.hpp"

namespace memsnap {

namespace {

using formats::address_set;

constexpr formats::memory_bounds cartridge = formats::bounds_of(region::cartridge);

// With -trim, where a PROGRAM file ends: at the last byte loaded in it, so that the
// length word counts from the load address through that byte; at least one word, and
// whole words.
std::uint32_t trimmed_last(std::uint32_t first, std::uint32_t last, const load_state& state)
{
    // The scan stops at `first` without testing it, so a range with nothing loaded still yields a
    // file of one word.
    std::uint32_t end = last;
    while (end > first && !state.loaded[end]) --end;
    std::uint32_t length = end - first + 1;
    // Rounding up can take in one byte past the last loaded one. With first >A000 and the last
    // loaded byte at >A004, the length 5 becomes 6 and the file ends at >A005.
    length = std::max<std::uint32_t>(2, length + length % 2);
    return first + length - 1;
}

// Subtracts the addresses the planned files cover from those loaded, and joins what remains into
// runs. The plan's file list must be complete by then, or bytes of a file added later would be
// reported as lost.
void add_lost_runs(output_plan& plan, const load_state& state)
{
    address_set covered;
    // planned_file keeps an inclusive last address while set_range takes an exclusive end, hence
    // the + 1; the 32-bit type lets a file ending at >FFFF pass >10000.
    for (const planned_file& file : plan.files) covered.set_range(file.first, file.last + 1);
    for (std::size_t i = 0; i < address_set::word_count; ++i) {
        // Works on 64 addresses at a time: countr_zero finds the lowest lost address in the word
        // and `lost &= lost - 1` clears it, so addresses come out in ascending order.
        for (std::uint64_t lost = state.loaded.word(i) & ~covered.word(i); lost != 0; lost &= lost - 1) {
            // Ascending order lets a run be extended by looking at the last one alone, also across
            // words: bit 63 of word 0 and bit 0 of word 1 are addresses 63 and 64, and give one
            // run.
            const auto a = static_cast<std::uint32_t>(64 * i + static_cast<std::size_t>(std::countr_zero(lost)));
            if (!plan.lost.empty() && plan.lost.back().last + 1 == a)
                plan.lost.back().last = a;
            else
                plan.lost.push_back({a, a});
        }
    }
}

using formats::format_text;


// The PROGRAM files of the set, in the loader's order, each named by raising the last
// character of the one before (the option 5 loader finds the next file of a set that
// way); `name` ends as the name after the last. Then what option 5 would do with them.
void plan_program_files(output_plan& plan, const memsnap_options& options, const load_state& state,
                        const std::string& output_base_name, std::string& name)
{
    for (const region r : formats::program_file_order) {
        if (!state.marked(r)) continue;
        const std::uint32_t load_address = formats::bounds_of(r).first;
        // The file starts at the region's first address even when nothing was loaded there, and
        // ends after a fixed length; loaded bytes beyond that are left for add_lost_runs to find.
        const std::uint32_t last = load_address + formats::program_image_length - 1;
        plan.files.push_back({file_kind::program, name, formats::program_flag_more, load_address,
                              options.trim ? trimmed_last(load_address, last, state) : last});
        formats::step_program_name(name); // past 0xFF: refused by the caller
    }
    // Without a PROGRAM file the option 5 checks below have no subject, and back() and front()
    // would have no element.
    if (plan.files.empty()) return;
    // Which file ends the set is known only after the loop, so each gets the "more" flag first and
    // the last one is corrected here.
    plan.files.back().flag = formats::program_flag_last;
    const planned_file& start = plan.files.front();
    if (state.entry && *state.entry != start.first) plan.misplaced_entry = state.entry;
    if (!state.loaded[start.first]) {
        // The file's region got data, perhaps only past the file's end.
        std::uint32_t a = start.first;
        while (a < 0xFFFF && !state.loaded[a]) ++a;
        // An absolute address, not an offset: with a load address of >A000 and the first loaded
        // byte at >A010, this holds >A010. The search is not bounded by the file's end.
        plan.start_without_code = a;
    }
    // The base name is what the loader is asked for, after the device and folder.
    if (plan.files.size() > 1 && !formats::is_ti_file_name(output_base_name))
        plan.unsteppable_name = output_base_name;
}

} // namespace

formats::expected<output_plan> plan_outputs(const memsnap_options& options, const load_state& state,
                                            const std::string& output_base_name)
{
    output_plan plan;
    if (!state.data_found) return formats::refusal{"Didn't find any absolute data to write!\n"};
    // Must come before the stepping and the back() below, which need a last character.
    if (options.output_name.empty()) return formats::refusal{"The output name is empty: give a file name to write\n"};
    if (options.raw) {
        // The dump runs to the end of the last word: through its low byte when that word
        // lies at an even address, through the high byte alone when at an odd one.
        if (state.lowest % 2 != 0)
            return formats::refuse("Can't start a dump at an odd memory address = >%04X\n", state.lowest);
        // A raw dump is one file under the unchanged name, so it returns before any stepping, and
        // the plan's lost runs and option 5 findings stay empty.
        plan.files.push_back({file_kind::raw, options.output_name, 0, state.lowest, state.dump_end});
        return plan;
    }
    std::string name = options.output_name;
    // Runs before the cartridge is added, because it treats the front and back of the list as
    // PROGRAM files.
    plan_program_files(plan, options, state, output_base_name, name);
    if (state.marked(region::cartridge)) {
        // `name` has already been stepped past the PROGRAM files; when there are none, the
        // cartridge takes the output name itself.
        plan.files.push_back({file_kind::cartridge, name, 0, cartridge.first, cartridge.last});
        plan.unlisted_cartridge = state.image[cartridge.first] != 0xAA;
    }
    // Through unsigned char, since a plain char may be signed and a character above >7F would then
    // turn into a huge unsigned value.
    const unsigned last_char = static_cast<unsigned char>(options.output_name.back());
    // The last file's character is the first one's plus the count less one. A name ending in >FE
    // can serve two files (>FE, >FF), but a third would need >100. The names already built are
    // dropped with the plan.
    if (last_char + plan.files.size() - 1 > 0xFF)
        return formats::refuse("Can't name %zu files after '%s': stepping its last character would pass character "
                               "code >FF\n", plan.files.size(), options.output_name.c_str());
    // Only now, with the cartridge in the list, are its bytes counted as covered.
    add_lost_runs(plan, state);
    return plan;
}

std::vector<std::uint8_t> file_contents(const planned_file& file, const load_state& state)
{
    const std::uint8_t* first = state.image.data() + file.first;
    // Both ends are inclusive, so a file with first equal to last holds one byte.
    const std::size_t length = file.last - file.first + 1;
    if (file.kind != file_kind::program) return {first, first + length};

    // TIFILES header, PROGRAM header, image bytes, and zeros to the end of the last sector:
    // 8320 bytes for a whole file.
    const formats::tifiles_file_info info = formats::tifiles_program_info(formats::program_header{}.size() + length);
    // Sized in whole sectors and zeroed up front, so the copies below leave the padding in place.
    // A whole file is 128 + 32 * 256 = 8320 bytes; one trimmed to 100 image bytes needs 6 + 100 =
    // 106, hence one sector and 384 bytes.
    std::vector<std::uint8_t> whole(formats::tifiles_header_size + info.sectors * formats::sector_size, 0);
    const formats::tifiles_header tifiles = formats::make_tifiles_header(info);
    // The length given here counts image bytes only, without the PROGRAM header, whereas the
    // TIFILES info above counts both.
    const formats::program_header header = formats::make_program_header(
        file.flag, static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(file.first));
    std::memcpy(whole.data(), tifiles.data(), tifiles.size());
    std::memcpy(whole.data() + tifiles.size(), header.data(), header.size());
    std::memcpy(whole.data() + tifiles.size() + header.size(), first, length);
    return whole;
}

// The lines say "Wrote", so they are true only once the caller has written the files. Each line
// carries its own newline.
std::vector<std::string> report_of(const output_plan& plan)
{
    std::vector<std::string> lines;
    for (const planned_file& file : plan.files) {
        if (file.kind == file_kind::raw)
            lines.push_back(format_text("Wrote '%s' from >%04X to >%04X\n", file.name.c_str(), file.first, file.last));
        else
            lines.push_back(format_text("Wrote '%s'\n", file.name.c_str()));
    }
    for (const address_run& run : plan.lost) {
        if (run.first == run.last)
            lines.push_back(format_text("Warning: data at >%04X is in no output file\n", run.first));
        else
            lines.push_back(format_text("Warning: data at >%04X->%04X is in no output file\n", run.first, run.last));
    }
    if (plan.unlisted_cartridge)
        lines.push_back("Warning: the cartridge image does not begin with >AA: no menu will list it\n");
    // plan_program_files sets this field and the next only after planning a PROGRAM file, so
    // front() exists and is the file option 5 starts.
    if (plan.misplaced_entry)
        lines.push_back(format_text("Warning: the entry point >%04X is not where option 5 starts the program (>%04X)\n",
                               *plan.misplaced_entry, plan.files.front().first));
    if (plan.start_without_code)
        lines.push_back(format_text("Warning: option 5 starts the program at >%04X, where the object loads nothing (its "
                               "data begins at >%04X): put the entry code first\n", plan.files.front().first,
                               *plan.start_without_code));
    if (plan.unsteppable_name)
        lines.push_back(format_text("Warning: '%s' is not a TI file name (1-10 characters, no '.' or blank): option 5 "
                               "finds each next file by this name, which a TI disk cannot hold\n",
                               plan.unsteppable_name->c_str()));
    return lines;
}

std::vector<std::string> reading_warnings(const formats::load_notes& notes)
{
    std::vector<std::string> lines;
    if (notes.read_as_blocks) lines.push_back("Input has no line ends: read as 80-byte records\n");
    if (notes.overlong_line)
        lines.push_back("Warning: a line of 127 characters or more: the object file may have no line ends; read such "
                        "a file with -block\n");
    if (notes.block_line_end)
        lines.push_back("Warning: a block holds a line end: the object file seems to have line ends; read it without "
                        "-block\n");
    // For the record numbers here, zero means that no such record was noted.
    if (notes.checksum_failure_record != 0)
        lines.push_back(format_text("Warning: record %u fails its checksum: the object may be damaged\n",
                                    notes.checksum_failure_record));
    if (notes.empty_data_field != 0)
        lines.push_back(format_text("Warning: record %u has a data field without hex digits: the value before it was "
                                    "stored again; the object may be damaged\n", notes.empty_data_field));
    // Clearing the lowest bit gives the even address below: a word noted at >A003 is reported as
    // stored at >A002 by the TI's loaders.
    if (notes.odd_word_record != 0)
        lines.push_back(format_text("Warning: record %u loads a word at the odd address >%04X: the TI's loaders store "
                                    "it at >%04X\n", notes.odd_word_record, notes.odd_address,
                                    notes.odd_address & ~1u));
    // The record count says more than the missing end record, so the two are alternatives and a
    // file cut short gets one warning.
    if (notes.tifiles_records_counted != 0)
        lines.push_back(format_text("Warning: the TIFILES file holds %llu of the %llu records its header counts: it "
                                    "may be cut short\n",
                                    static_cast<unsigned long long>(notes.tifiles_records_held),
                                    static_cast<unsigned long long>(notes.tifiles_records_counted)));
    else if (notes.no_end_record)
        lines.push_back("Warning: the object ends without its end record (':'): it may be cut short\n");
    return lines;
}

std::string load_refusal_line(const std::string& name, const formats::load_notes& notes, const std::string& clause)
{
    // Tested for presence, not for a nonzero value, so address 0 would be reported too. This and
    // the relocatable case replace the loader's clause, which is used only when neither applies.
    if (notes.bad_address) return format_text("bad address 0x%04X\n", static_cast<unsigned>(*notes.bad_address));
    if (notes.relocatable_record != 0)
        return format_text("Can't load relocatable code (record %u): memsnap places absolute data only; link the "
                           "object to absolute addresses first\n", notes.relocatable_record);
    return format_text("Can't load '%s': %s\n", name.c_str(), clause.c_str());
}

} // namespace memsnap
