// memsnap: absolute tagged object -> option 5 PROGRAM files, cartridge image or raw dump.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/object_loader.hpp"
#include "host/driver.hpp"
#include "host/input_file.hpp"
#include "host/output_file.hpp"
#include "memsnap/command_line.hpp"
#include "memsnap/image_writer.hpp"

namespace {

using host::print_lines;

// The most bytes of an object read: the largest TI file (a header and 65535 sectors), far
// more than any object holds. A stream that never ends (/dev/zero) is read no further.
constexpr std::size_t most_object_bytes = formats::largest_tifiles_file;

// Loads the object into `state`, block by block as the file is read; false after the
// message that refuses the run.
bool load(std::FILE* out, const memsnap::memsnap_options& options, formats::load_state& state)
{
    formats::object_reader reader(state, {options.block, false});
    std::size_t read = 0;
    const host::stream_failure failure = host::read_blocks(options.input_name, [&](std::span<const std::uint8_t> block) {
        read += block.size();
        if (read > most_object_bytes) return false;
        reader.feed(block);
        return !reader.complete();
    });
    if (failure.open_error != 0) {
        std::fprintf(out, "Can't open object file '%s': %s\n", options.input_name.c_str(),
                     std::strerror(failure.open_error));
        return false;
    }
    if (read > most_object_bytes) {
        std::fprintf(out, "Can't read object file '%s': it holds more than the %zu bytes of the largest TI file (a "
                          "header and 65535 sectors), and no object is so long\n", options.input_name.c_str(),
                     most_object_bytes);
        return false;
    }
    const formats::done loaded = reader.finish(failure.read_error == 0);
    print_lines(out, memsnap::reading_warnings(reader.notes()));
    if (!loaded) {
        std::fputs(memsnap::load_refusal_line(options.input_name, reader.notes(), loaded.message()).c_str(), out);
        return false;
    }
    if (failure.read_error != 0) {
        std::fprintf(out, "Can't read object file '%s': %s\n", options.input_name.c_str(),
                     std::strerror(failure.read_error));
        return false;
    }
    return true;
}

// Writes the plan's files as one set and reports them; the exit status.
int write_outputs(std::FILE* out, const memsnap::memsnap_options& options, const formats::load_state& state)
{
    const auto plan = memsnap::plan_outputs(options, state, host::base_name(options.output_name));
    if (!host::goes_on(out, plan)) return 1;
    // A device or pipe takes one file: stepping its name would make new files beside it
    // (/dev/nulm, /dev/nuln, ...), and a later name of the set that is one would swallow
    // its file or, a FIFO, hold the run up. Every name is looked at, none opened.
    if (plan->files.size() > 1) {
        for (const memsnap::planned_file& file : plan->files) {
            if (!host::names_a_stream(file.name)) continue;
            std::fprintf(out, "Can't write %zu files to '%s': a device or pipe takes one file\n", plan->files.size(),
                         file.name.c_str());
            return 1;
        }
    }
    // A new first file says that more follow, and the loader goes on into whatever the
    // later names hold: the set goes into place as one step, and only then is it reported,
    // since a message can wait on a terminal or a pipe.
    std::vector<std::vector<std::uint8_t>> contents;
    std::vector<host::finished_file> set;
    for (const memsnap::planned_file& file : plan->files) contents.push_back(memsnap::file_contents(file, state));
    for (std::size_t i = 0; i < plan->files.size(); ++i) set.emplace_back(plan->files[i].name, contents[i]);
    if (const auto failure = host::write_set(set, options.input_name)) {
        std::fputs(host::write_failure_line(set, *failure).c_str(), out);
        return 1;
    }
    print_lines(out, memsnap::report_of(*plan));
    return 0;
}

int run(int argc, char** argv)
{
    std::FILE* out = host::message_stream(argc > 2 ? argv[2] : nullptr);
    if (host::answer_help_or_version(argc, argv, "memsnap", memsnap::help_text, out, true)) return 0;
    if (argc < 3) {
        // A script that forgot a name must see a failure, and the user the usage, even
        // when standard output goes to a file.
        std::fputs(memsnap::usage_text, stderr);
        return 1;
    }
    const memsnap::memsnap_options options = memsnap::parse_arguments(argc, argv);
    print_lines(out, options.notes);
    static formats::load_state state; // 64 KB image and its marks: kept off the stack
    if (!load(out, options, state)) return 1;
    return write_outputs(out, options, state);
}

} // namespace

int main(int argc, char** argv)
{
    return host::run_converter(run, argc, argv);
}
