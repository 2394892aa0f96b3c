// memsnap: absolute tagged object -> option 5 PROGRAM files, cartridge image or raw dump.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "formats/text.hpp"
#include "host/driver.hpp"
#include "host/output_file.hpp"
#include "memsnap/command_line.hpp"
#include "memsnap/image_writer.hpp"
#include "memsnap/load.hpp"

namespace {

// Warnings about how the object was read, before anything is written.
void report_reading(std::FILE* out, const memsnap::load_outcome& outcome)
{
    if (outcome.overlong_line)
        std::fputs("Warning: a line of 127 characters or more: the object file may have no line "
                   "ends; read such a file with -block\n", out);
    if (outcome.block_line_end)
        std::fputs("Warning: a block holds a line end: the object file seems to have line ends; "
                   "read it without -block\n", out);
    if (outcome.checksum_failure_record != 0)
        std::fprintf(out, "Warning: record %u fails its checksum: the object may be damaged\n",
                     outcome.checksum_failure_record);
    if (outcome.empty_data_field != 0)
        std::fprintf(out, "Warning: record %u has a data field without hex digits: the value before it was "
                          "stored again; the object may be damaged\n", outcome.empty_data_field);
    if (outcome.odd_word_record != 0)
        std::fprintf(out, "Warning: record %u loads a word at the odd address >%04X: the TI's loaders store "
                          "it at >%04X\n", outcome.odd_word_record, outcome.odd_address, outcome.odd_address & ~1u);
    if (outcome.tifiles_records_counted != 0)
        std::fprintf(out, "Warning: the TIFILES file holds %llu of the %llu records its header counts: it may "
                          "be cut short\n", static_cast<unsigned long long>(outcome.tifiles_records_held),
                     static_cast<unsigned long long>(outcome.tifiles_records_counted));
    else if (outcome.no_end_record)
        std::fputs("Warning: the object ends without its end record (':'): it may be cut short\n", out);
}

// How a record's first character is shown: as itself when it prints, else as an escape.
std::string shown_character(char c)
{
    const auto code = static_cast<unsigned char>(c);
    if (code >= 0x20 && code < 0x7F) return std::string(1, c);
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", code);
    return escaped;
}

// Why a load that did not load refuses the run: the line that says so, or none.
std::optional<std::string> refusal_of_load(const memsnap::load_outcome& outcome, const std::string& input_name)
{
    using formats::format_text;
    using status = decltype(outcome.status);
    switch (outcome.status) {
    case status::loaded:
    case status::not_object_text: // answered before the reading warnings
        return std::nullopt;
    case status::bad_address:
        return format_text("bad address 0x%04X\n", outcome.bad_address);
    case status::read_error:
        return format_text("Can't read object file '%s': %s\n", input_name.c_str(), std::strerror(outcome.read_errno));
    case status::not_an_object:
        return format_text("Can't load '%s': it is a TIFILES %s file, and an object is a DIS/FIX 80 file\n",
                           input_name.c_str(), outcome.tifiles_kind.c_str());
    case status::relocatable:
        return format_text("Can't load relocatable code (record %u): memsnap places absolute data only; link the "
                           "object to absolute addresses first\n", outcome.relocatable_record);
    case status::damaged_header:
        return format_text("Can't load '%s': its TIFILES header is damaged: %u records of %u bytes do not fit a "
                           "256-byte sector\n", input_name.c_str(), outcome.records_per_sector,
                           outcome.record_length);
    }
    return std::nullopt;
}

// Loads the object into `state`; false after the message that refuses the run.
bool load(std::FILE* out, const memsnap::memsnap_options& options, memsnap::load_state& state)
{
    std::FILE* in = std::fopen(options.input_name.c_str(), "rb");
    if (!in) {
        std::fprintf(out, "Can't open object file '%s': %s\n", options.input_name.c_str(), std::strerror(errno));
        return false;
    }
    const memsnap::load_outcome outcome = memsnap::load_object(in, options.block, state);
    std::fclose(in);
    if (outcome.read_as_blocks) std::fputs("Input has no line ends: read as 80-byte records\n", out);
    if (outcome.status == decltype(outcome.status)::not_object_text) {
        std::fprintf(out, "Can't load '%s': it does not begin like an object file (its first record starts with "
                          "'%s')\n", options.input_name.c_str(), shown_character(outcome.first_character).c_str());
        return false;
    }
    report_reading(out, outcome);
    if (const auto refusal = refusal_of_load(outcome, options.input_name)) {
        std::fputs(refusal->c_str(), out);
        return false;
    }
    return true;
}

// Writes the plan's files as one set and reports them; the exit status.
int write_outputs(std::FILE* out, const memsnap::memsnap_options& options, const memsnap::load_state& state)
{
    const memsnap::output_plan plan = memsnap::plan_outputs(options, state, host::base_name(options.output_name));
    if (plan.status != memsnap::output_plan::status::ok) {
        std::fputs(memsnap::refusal_of(plan, options, state).c_str(), out);
        return 1;
    }
    // A device or pipe takes one file: stepping its name would make new files beside it
    // (/dev/nulm, /dev/nuln, ...), and a later name of the set that is one would swallow
    // its file or, a FIFO, hold the run up. Every name is looked at, none opened.
    if (plan.files.size() > 1) {
        for (const memsnap::planned_file& file : plan.files) {
            if (!host::names_a_stream(file.name)) continue;
            std::fprintf(out, "Can't write %zu files to '%s': a device or pipe takes one file\n", plan.files.size(),
                         file.name.c_str());
            return 1;
        }
    }
    // A new first file says that more follow, and the loader goes on into whatever the
    // later names hold: the set goes into place as one step, and only then is it reported,
    // since a message can wait on a terminal or a pipe.
    std::vector<std::vector<std::uint8_t>> contents;
    std::vector<host::finished_file> set;
    for (const memsnap::planned_file& file : plan.files) contents.push_back(memsnap::file_contents(file, state));
    for (std::size_t i = 0; i < plan.files.size(); ++i) set.push_back({plan.files[i].name, contents[i]});
    if (const auto failure = host::write_set(set, options.input_name)) {
        std::fprintf(out, "Can't write '%s': %s\n", set[failure->index].name.c_str(), std::strerror(failure->error));
        return 1;
    }
    for (const std::string& line : memsnap::report_of(plan)) std::fputs(line.c_str(), out);
    return 0;
}

int run(int argc, char** argv)
{
    std::FILE* out = host::message_stream(argc > 2 ? argv[2] : nullptr);
    if (host::answer_help_or_version(argc, argv, "memsnap", memsnap::help_text, out)) return 0;
    std::string said;
    const auto options = memsnap::parse_arguments(argc, argv, said);
    std::fputs(said.c_str(), out);
    if (!options) {
        // A script that forgot a name must see a failure, and the user the usage, even
        // when standard output goes to a file.
        std::fputs(memsnap::usage_text, stderr);
        return 1;
    }
    static memsnap::load_state state; // 64 KB image and its marks: kept off the stack
    if (!load(out, *options, state)) return 1;
    return write_outputs(out, *options, state);
}

} // namespace

int main(int argc, char** argv)
{
    return host::run_converter(run, argc, argv);
}
