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

namespace {

using tidisk::bytes;

using host::goes_on;
using host::print_lines;

bool fail(std::FILE* out, const char* text, const std::string& name, int error)
{
    std::fprintf(out, text, name.c_str(), std::strerror(error));
    return false;
}

// Whether the run may use the image, as the host says.
bool image_may_be_used(std::FILE* out, const std::string& image, bool writes)
{
    tidisk::image_facts facts;
    const host::file_kind kind = host::kind_of_file(image);
    facts.regular = kind == host::file_kind::regular;
    facts.other = host::names_a_stream(image) || kind == host::file_kind::other;
    if (writes) {
        facts.write_error = facts.regular ? host::may_write(image) : 0;
        facts.links = facts.regular ? host::link_count(image) : 0;
        facts.folder = host::folder_of(image);
        facts.folder_write_error = host::may_write(facts.folder);
    }
    return goes_on(out, tidisk::check_image_file(image, facts, writes));
}

bool exists(const std::string& path)
{
    return host::kind_of_file(path) != host::file_kind::none;
}

// Reads each host file to put, whole, into `contents`; false after the message.
bool read_puts(std::FILE* out, const tidisk::tidisk_options& options, std::vector<bytes>& contents,
               std::vector<tidisk::file_to_put>& files)
{
    const auto puts = options.calls_of(tidisk::stage::puts);
    contents.reserve(puts.size()); // the spans in `files` stay on their bytes
    for (const tidisk::call* put : puts) {
        const tidisk::put_word word = tidisk::split_put_word(put->word, exists);
        bytes& file = contents.emplace_back();
        std::uint64_t size = 0;
        if (const int error = host::read_file(word.path, file, tidisk::most_put_bytes, &size); error != 0)
            return fail(out, "Can't read '%s': %s\n", word.path, error);
        if (!goes_on(out, tidisk::check_put_size(word.path, size, file.size()))) return false;
        files.push_back({word.path, host::base_name(word.path), put->v->form, file, put->record_length,
                         word.given_name});
    }
    return true;
}

// The new image and the files taken off go into place as one set, once each is whole. No
// file taken off goes over the image itself (by file identity, so that a link or a second
// name is caught) or into a device or pipe.
bool write_outputs(std::FILE* out, formats::disk_file& image, const std::vector<tidisk::taking>& takings,
                   const tidisk::tidisk_options& options)
{
    const std::string* convert = options.word_of("-convert");
    if (convert && !goes_on(out, tidisk::check_convert(options.image_name, *convert,
                                                       host::same_file(*convert, options.image_name))))
        return false;
    const auto images = tidisk::image_outputs(options, image);
    if (!goes_on(out, images)) return false;
    std::vector<host::finished_file> set;
    for (const tidisk::image_output& i : *images) set.emplace_back(i.name, i.file.bytes);
    for (const tidisk::taking& t : takings) {
        if (t.as == tidisk::taken_as::print) continue;
        const bool over_image = host::same_file(t.host_name, options.image_name);
        if (!goes_on(out, tidisk::check_taking(options.image_name, t, over_image, host::names_a_stream(t.host_name))))
            return false;
        if (convert && host::same_file(t.host_name, *convert))
            return std::fprintf(out, "Can't convert '%s' to '%s': '%s' is written once already in this run, by the "
                                     "file '%s' taken off\n", options.image_name.c_str(), convert->c_str(),
                                t.host_name.c_str(), t.name.c_str()), false;
        set.emplace_back(t.host_name, t.bytes);
    }
    // The files printed go to standard output once the set is staged, and the set goes into
    // place only when they could be written: a failed -print leaves the image as it was.
    const tidisk::taking* printing = nullptr;
    const auto print = [&]() -> int {
        for (const tidisk::taking& t : takings) {
            printing = &t;
            errno = 0;
            if (t.as == tidisk::taken_as::print && !host::write_standard_output(t.bytes)) return errno ? errno : EIO;
        }
        return 0;
    };
    if (const auto failure = host::write_set(set, options.image_name, print)) {
        if (failure->index == set.size())
            return fail(out, "Can't write '%s' to standard output: %s\n", printing->name, failure->error);
        return std::fputs(host::write_failure_line(set, *failure).c_str(), out), false;
    }
    return true;
}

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
        if (!image_may_be_used(out, options.image_name, true)) return 1;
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
    if (!goes_on(out, outcome) || !write_outputs(out, started->file, outcome->takings, options)) return 1;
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
    if (!goes_on(out, options) || !image_may_be_used(out, options->image_name, false)) return 1;
    const auto now = options->has(tidisk::stage::puts) ? tidisk::clock_now(std::getenv("SOURCE_DATE_EPOCH"))
                                                        : formats::ti_stamp{};
    if (!goes_on(out, now)) return 1;
    // Every file to put is read, and its name checked, before the image is.
    std::vector<bytes> contents;
    std::vector<tidisk::file_to_put> puts;
    if (!read_puts(out, *options, contents, puts)) return 1;
    const auto ti_names = tidisk::names_to_put(puts);
    if (!goes_on(out, ti_names)) return 1;
    return change_and_write(out, *options, puts, *ti_names, *now);
}

} // namespace

int main(int argc, char** argv)
{
    return host::run_converter(run, argc, argv);
}
