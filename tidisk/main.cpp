// tidisk: files onto a TI disk image and off it, its catalog, and its files managed. The driver:
// the files are read and written here, the checks that ask the host are made here, and
// every line of the core is printed here.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "formats/disk_image.hpp"
#include "host/driver.hpp"
#include "host/input_file.hpp"
#include "host/output_file.hpp"
#include "tidisk/command_line.hpp"
#include "tidisk/disk_run.hpp"

namespace {

using bytes = std::vector<std::uint8_t>;

void print(std::FILE* out, const tidisk::lines& lines)
{
    for (const std::string& line : lines) std::fputs(line.c_str(), out);
}

// An image is a regular file, or nothing yet: a folder, device, FIFO or socket, or a name
// that stands for a stream (/dev/stdout), is refused without being opened, since reading it
// could wait for ever and writing it could not be all-or-nothing.
bool image_is_a_file_or_nothing(std::FILE* out, const std::string& image_name)
{
    struct stat info {};
    if (host::names_a_stream(image_name) || (::stat(image_name.c_str(), &info) == 0 && !S_ISREG(info.st_mode))) {
        std::fprintf(out, "Can't read disk image '%s': it is no regular file (a folder, device, pipe or socket)\n",
                     image_name.c_str());
        return false;
    }
    return true;
}

// A run that will write the image: the user may write it (its mode, an ACL, a read-only
// mount), it has one name only (replacing it would cut its other links, and writing it in
// place could not be all-or-nothing), and its folder takes the new image beside it.
bool image_may_be_replaced(std::FILE* out, const std::string& image_name)
{
    struct stat info {};
    if (::stat(image_name.c_str(), &info) == 0) {
        if (const int error = host::may_write(image_name); error != 0) {
            std::fprintf(out, "Can't write disk image '%s': %s\n", image_name.c_str(), std::strerror(error));
            return false;
        }
        if (info.st_nlink > 1) {
            std::fprintf(out, "Can't write disk image '%s': it has %llu hard links, which replacing it would cut; "
                              "copy it to a file of its own first\n",
                         image_name.c_str(), static_cast<unsigned long long>(info.st_nlink));
            return false;
        }
    }
    const std::string folder = host::folder_of(image_name);
    if (const int error = host::may_write(folder); error != 0) {
        std::fprintf(out, "Can't make the new disk image in the folder '%s': %s\n", folder.c_str(),
                     std::strerror(error));
        return false;
    }
    return true;
}

// The image as read, or a new one when there is none and the run puts, names or makes one.
std::optional<formats::disk_image> open_image(std::FILE* out, const tidisk::tidisk_options& options, bool& created)
{
    const std::size_t limit = formats::disk_max_sectors * formats::sector_size;
    host::file_view view;
    const int error = host::view_file(options.image_name, view, limit);
    if (error == ENOENT && (!options.puts.empty() || options.geometry || options.disk_name)) {
        created = true;
        const formats::disk_geometry& geometry = options.geometry ? *options.geometry : formats::disk_geometries[0];
        return formats::disk_image::blank(geometry, formats::disk_name_for(host::base_name(options.image_name)));
    }
    if (error != 0) {
        std::fprintf(out, "Can't open disk image '%s': %s\n", options.image_name.c_str(), std::strerror(error));
        return std::nullopt;
    }
    if (view.size > limit) {
        std::fprintf(out, "Can't read disk image '%s': its %llu bytes are more than the %zu of the largest image "
                          "(%u sectors)\n", options.image_name.c_str(), static_cast<unsigned long long>(view.size),
                     limit, formats::disk_max_sectors);
        return std::nullopt;
    }
    std::string damage;
    auto image = formats::disk_image::read(view.bytes, std::move(view.keeper), damage);
    if (!image) {
        std::fprintf(out, "Can't read disk image '%s': %s\n", options.image_name.c_str(), damage.c_str());
        return std::nullopt;
    }
    if (options.geometry && image->geometry() != options.geometry) {
        std::fprintf(out, "Can't make '%s' a new %s image: it is an image of %u sectors already\n",
                     options.image_name.c_str(), options.geometry->name, image->total_sectors());
        return std::nullopt;
    }
    return image;
}

// The clock that stamps the files put: SOURCE_DATE_EPOCH (seconds since 1970, in UTC) when
// it is set, so that a build makes the same image every time, else the local time. None
// after the message when SOURCE_DATE_EPOCH is no such count.
std::optional<formats::ti_stamp> clock_now(std::FILE* out)
{
    // A stamp's two-digit year reads as 1970-2069: 3155760000 is 2070-01-01 00:00 UTC.
    constexpr unsigned long long last_stamped_second = 3155760000ULL - 1;
    std::time_t now = std::time(nullptr);
    const std::tm* t = nullptr;
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        char* end = nullptr;
        errno = 0;
        const unsigned long long seconds = std::strtoull(epoch, &end, 10);
        now = static_cast<std::time_t>(seconds);
        if (!*epoch || *end || *epoch < '0' || *epoch > '9' || errno != 0 || seconds > last_stamped_second ||
            !(t = std::gmtime(&now))) {
            std::fprintf(out, "Can't stamp the files with SOURCE_DATE_EPOCH '%s': it is no count of seconds since "
                              "1970\n", epoch);
            return std::nullopt;
        }
    } else {
        t = std::localtime(&now);
        if (!t) return formats::ti_stamp{};
    }
    return formats::ti_stamp::of(t->tm_year + 1900, t->tm_mon + 1, t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec);
}

// Reads each host file to put, whole, into `contents`, and gives them as the core takes
// them; false after the message.
bool read_puts(std::FILE* out, const tidisk::tidisk_options& options, std::vector<bytes>& contents,
               std::vector<tidisk::file_to_put>& files)
{
    contents.reserve(options.puts.size()); // the spans in `files` stay on their bytes
    for (const tidisk::put_request& put : options.puts) {
        bytes& file = contents.emplace_back();
        if (const int error = host::read_file(put.path, file, std::size_t{0xFFFF} * formats::sector_size + 128);
            error != 0) {
            std::fprintf(out, "Can't read '%s': %s\n", put.path.c_str(), std::strerror(error));
            return false;
        }
        files.push_back({put.path, host::base_name(put.path), put.form, file});
    }
    return true;
}

// The host checks of each file to take off, before anything is written: its host file is
// not the image itself (by file identity, so that a link or a second name is caught), nor
// a device or pipe.
bool may_take_off(std::FILE* out, const std::vector<tidisk::taking>& plan, const tidisk::tidisk_options& options)
{
    for (const tidisk::taking& t : plan) {
        if (host::same_file(t.host_name, options.image_name)) {
            std::fprintf(out, "Can't take '%s' off the disk: it would be written over the disk image '%s'\n",
                         t.name.c_str(), options.image_name.c_str());
            return false;
        }
        if (host::names_a_stream(t.host_name)) {
            std::fprintf(out, "Can't take '%s' off the disk: '%s' here is a device or pipe\n", t.name.c_str(),
                         t.host_name.c_str());
            return false;
        }
    }
    return true;
}

// The new image and the files taken off go into place as one set, once each is whole.
bool write_outputs(std::FILE* out, const formats::disk_image& image, const std::vector<tidisk::taking>& plan,
                   const tidisk::tidisk_options& options)
{
    std::vector<host::finished_file> set;
    if (options.writes()) set.push_back({options.image_name, image.bytes()});
    for (const tidisk::taking& t : plan) set.push_back({t.host_name, t.bytes});
    if (const auto failure = host::write_set(set, options.image_name)) {
        std::fprintf(out, "Can't write '%s': %s\n", set[failure->index].name.c_str(), std::strerror(failure->error));
        return false;
    }
    return true;
}

// The image, read or made, for a run that may then change it; none after a message.
std::optional<formats::disk_image> image_for_run(std::FILE* out, const tidisk::tidisk_options& options,
                                                 bool& created)
{
    auto image = open_image(out, options, created);
    if (!image) return std::nullopt;
    if (options.check) return image;
    print(out, tidisk::image_warnings(options.image_name, *image, options.writes()));
    if (options.writes() && !image->damage().empty()) {
        std::fprintf(out, "Can't write disk image '%s': it is damaged, and a change would spread the damage; its "
                          "whole files can still be taken off with -x\n", options.image_name.c_str());
        return std::nullopt;
    }
    return image;
}

int run(int argc, char** argv)
{
    std::FILE* out = host::message_stream(nullptr);
    if (host::answer_help_or_version(argc, argv, "tidisk", tidisk::help_text, out)) return 0;
    if (argc < 2) {
        std::fputs(tidisk::usage_text, stderr);
        return 1;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") != 0) continue;
        std::fputs(tidisk::help_text, out);
        return 0;
    }
    // `tidisk -new PROG1` left out the image: it would be made under the name -new.
    if (argv[1][0] == '-') {
        std::fprintf(out, "Can't use '%s' as the disk image: the image comes first, and its name never begins with "
                          "'-' (give ./%s for a file of that name)\n", argv[1], argv[1]);
        return 1;
    }
    std::string refusal;
    const auto options = tidisk::parse_arguments(argc, argv, refusal);
    if (!options) {
        std::fputs(refusal.c_str(), out);
        return 1;
    }
    if (!image_is_a_file_or_nothing(out, options->image_name)) return 1;
    const auto now = options->puts.empty() ? formats::ti_stamp{} : clock_now(out);
    if (!now) return 1;
    // Every file to put is read, and its name checked, before the image is.
    std::vector<bytes> contents;
    std::vector<tidisk::file_to_put> puts;
    if (!read_puts(out, *options, contents, puts)) return 1;
    std::vector<std::string> ti_names;
    for (const tidisk::file_to_put& put : puts) ti_names.push_back(tidisk::ti_name_for(put));
    if (const auto refused = tidisk::check_put_names(puts, ti_names)) {
        std::fputs(refused->c_str(), out);
        return 1;
    }
    // A run that writes the image holds it locked from its reading to its replacing, so
    // that a second run on it (make -j) waits and then reads the image this one made.
    const bool writes = options->writes();
    host::file_lock lock;
    if (writes) {
        if (const int error = lock.lock(options->image_name); error != 0) {
            std::fprintf(out, "Can't lock disk image '%s': %s\n", options->image_name.c_str(), std::strerror(error));
            return 1;
        }
        if (!image_may_be_replaced(out, options->image_name)) return 1;
    }
    bool created = false;
    auto image = image_for_run(out, *options, created);
    if (!image) return 1;
    if (options->check) {
        bool damaged = false;
        print(out, tidisk::check_report(options->image_name, *image, damaged));
        return damaged ? 1 : 0;
    }

    tidisk::lines report;
    if (created)
        report.push_back("Made '" + options->image_name + "': an empty " + image->geometry()->name + " disk named " +
                         image->name() + "\n");
    const bool was_sorted = image->index_sorted();
    if (const auto refused = tidisk::change_image(*image, *options, puts, ti_names, *now, report)) {
        std::fputs(refused->c_str(), out);
        return 1;
    }
    if (writes && !was_sorted) report.push_back("Sorted the disk's file index into the order of the names\n");
    std::vector<tidisk::taking> plan;
    if (const auto refused = tidisk::plan_taking(*image, *options, plan)) {
        std::fputs(refused->c_str(), out);
        return 1;
    }
    if (!may_take_off(out, plan, *options)) return 1;
    if (!write_outputs(out, *image, plan, *options)) return 1;
    lock.release();
    for (const tidisk::taking& t : plan) {
        if (!t.warning.empty()) report.push_back(t.warning);
        report.push_back("Wrote '" + t.host_name + "'\n");
    }
    print(out, report);
    if (!writes && !options->takes_off()) std::fputs(tidisk::catalog_text(*image).c_str(), out);
    if (writes || !options->takes_off()) std::fputs(tidisk::summary_line(*image).c_str(), out);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return host::run_converter(run, argc, argv);
}
