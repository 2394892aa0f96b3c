// tidisk: files onto a TI disk image and off it, its catalog, and its files managed. The
// driver: the files are read and written here, the checks that ask the host are made here,
// and every line of the core is printed here.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "formats/disk_form.hpp"
#include "host/driver.hpp"
#include "host/input_file.hpp"
#include "host/output_file.hpp"
#include "tidisk/command_line.hpp"
#include "tidisk/disk_run.hpp"
#include "tidisk/files.hpp"

namespace {

using host::goes_on;
using host::print_lines;
using tidisk::fail;

// The image read (or made), changed in memory, and written with the files taken off.
int change_and_write(std::FILE* out, const tidisk::tidisk_options& options, std::span<const tidisk::file_to_put> puts,
                     const std::vector<std::string>& ti_names, formats::ti_stamp now)
{
    // A run that writes the image holds it locked from its reading to its replacing, so
    // that a second run on it (make -j) waits and then reads the image this one made.
    host::file_lock lock;
    if (options.writes) {
        if (const int error = lock.lock(options.image_name); error != 0)
            return fail(out, "Can't lock disk image '%s': %s\n", options.image_name, error), 1;
        if (!tidisk::image_may_be_used(out, options.image_name, true)) return 1;
    }
    tidisk::image_file file;
    // As much as the largest file of any form, whatever the name, so that one of another
    // form than its name is known.
    file.error = host::read_file(options.image_name, file.data, formats::most_disk_file_bytes(), &file.size);
    auto started = tidisk::starting_image(options, std::move(file), host::base_name(options.image_name));
    if (!goes_on(out, started)) return 1;
    formats::disk_image& image = started->file.image();
    if (options.has(tidisk::stage::check)) {
        bool damaged = false;
        print_lines(out, tidisk::check_report(options.image_name, image, damaged));
        return damaged ? 1 : 0;
    }
    print_lines(out, tidisk::image_warnings(options.image_name, image, options.writes));
    const auto outcome = tidisk::carry_out(image, options, puts, ti_names, now, started->created);
    if (!goes_on(out, outcome) || !tidisk::write_outputs(out, started->file, outcome->takings, options)) return 1;
    lock.release();
    print_lines(out, tidisk::closing_lines(options, image, *outcome));
    return 0;
}

int run(int argc, char** argv)
{
    // With -print, standard output is the file's: every message goes to standard error.
    std::FILE* out = tidisk::prints_to_standard_output(argc, argv) ? stderr : host::message_stream(nullptr);
    // The help is made from the verbs' table only when it is asked for.
    const bool asks_help = argc == 2 && std::string_view(argv[1]) == "--help";
    if (host::answer_help_or_version(argc, argv, "tidisk", asks_help ? tidisk::help_text().c_str() : "", out)) return 0;
    if (argc < 2) return std::fputs(tidisk::usage_text().c_str(), stderr), 1;
    const auto options = tidisk::parse_arguments(argc, argv);
    if (options && options->help) return std::fputs(tidisk::help_text().c_str(), out), 0;
    if (!goes_on(out, options) || !tidisk::image_may_be_used(out, options->image_name, false)) return 1;
    const auto now = options->has(tidisk::stage::puts) ? tidisk::clock_now(std::getenv("SOURCE_DATE_EPOCH"))
                                                        : formats::ti_stamp{};
    if (!goes_on(out, now)) return 1;
    // Every file to put is read, and its name checked, before the image is.
    std::vector<tidisk::bytes> contents;
    std::vector<tidisk::file_to_put> puts;
    if (!tidisk::read_puts(out, *options, contents, puts)) return 1;
    const auto ti_names = tidisk::names_to_put(puts);
    if (!goes_on(out, ti_names)) return 1;
    return change_and_write(out, *options, puts, *ti_names, *now);
}

} // namespace

int main(int argc, char** argv)
{
    return host::run_converter(run, argc, argv);
}
