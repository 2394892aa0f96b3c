// tidisk: TIFILES files onto a TI disk image, its catalog, and files off it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "formats/disk_image.hpp"
#include "formats/tifiles.hpp"
#include "host/driver.hpp"
#include "host/output_file.hpp"
#include "tidisk/command_line.hpp"

namespace {

using bytes = std::vector<std::uint8_t>;

// Reads a whole file, at most `limit` bytes of it; 0 or the errno value of the failure.
// `size` gets the file's whole size, however much of it was read.
int read_whole(const std::string& path, std::size_t limit, bytes& data, std::uint64_t* size = nullptr)
{
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return errno;
    if (size) {
        struct stat info {};
        *size = ::fstat(::fileno(in), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    }
    data.clear();
    std::uint8_t buffer[64 * 1024];
    errno = 0;
    for (std::size_t n; data.size() <= limit && (n = std::fread(buffer, 1, sizeof buffer, in)) != 0;)
        data.insert(data.end(), buffer, buffer + n);
    const int error = std::ferror(in) ? (errno ? errno : EIO) : 0;
    std::fclose(in);
    return error;
}

bool has_lower_case(const std::string& name)
{
    for (char c : name)
        if (c >= 'a' && c <= 'z') return true;
    return false;
}

void print_catalog(std::FILE* out, const formats::disk_image& image)
{
    for (const formats::disk_file& f : image.files())
        std::fprintf(out, "%-10s %5u  %-11s %8llu\n", formats::display_name(f.name).c_str(), f.info.sectors + 1,
                     f.info.kind().c_str(),
                     static_cast<unsigned long long>(f.info.body_bytes()));
}

void print_summary(std::FILE* out, const formats::disk_image& image)
{
    std::fprintf(out, "Disk %s: %zu files, %u sectors used, %u free\n", formats::display_name(image.name()).c_str(),
                 image.files().size(),
                 image.used_sectors(), image.free_sectors());
}

// Puts one host file on the image, with the line that reports it in `report`; false
// after a message.
bool put_file(std::FILE* out, formats::disk_image& image, const std::string& path, std::vector<std::string>& report)
{
    const std::string name = tidisk::base_name_of(path);
    bytes file;
    if (const int error = read_whole(path, std::size_t{0xFFFF} * formats::disk_sector_size + 128, file); error != 0) {
        std::fprintf(out, "Can't read '%s': %s\n", path.c_str(), std::strerror(error));
        return false;
    }
    const auto header = formats::read_tifiles_header(file);
    if (!header) {
        std::fprintf(out, "Can't put '%s' on the disk: it is not a TIFILES file\n", path.c_str());
        return false;
    }
    const std::span<const std::uint8_t> body = std::span(file).subspan(formats::tifiles_header_size);
    // What is free once a file of the name is gone.
    const formats::disk_file* old = image.find(name);
    const unsigned free = image.free_sectors() + (old ? old->info.sectors + 1 : 0);
    const unsigned needed = header->sectors + 1;
    using status = formats::disk_image::add_status;
    switch (image.add(name, *header, body)) {
    case status::added:
        report.push_back("Put '" + name + "' on the disk: " + std::to_string(needed) + " sectors\n");
        return true;
    case status::replaced:
        report.push_back("Replaced '" + name + "' on the disk: " + std::to_string(needed) + " sectors\n");
        return true;
    case status::bad_body:
        std::fprintf(out, "Can't put '%s' on the disk: its body is %zu bytes, and its header counts %u sectors (%zu "
                          "bytes)\n", path.c_str(), body.size(), header->sectors,
                     std::size_t{header->sectors} * formats::disk_sector_size);
        return false;
    case status::disk_full:
        std::fprintf(out, "Can't put '%s' on the disk: it needs %u sectors, and the disk has %u free\n", path.c_str(),
                     needed, free);
        return false;
    case status::too_many_files:
        std::fprintf(out, "Can't put '%s' on the disk: a disk holds at most %u files\n", path.c_str(),
                     formats::disk_max_files);
        return false;
    case status::too_many_runs:
        std::fprintf(out, "Can't put '%s' on the disk: the disk's free sectors lie in more than %u runs, which a "
                          "file descriptor cannot hold\n", path.c_str(), formats::disk_max_runs);
        return false;
    case status::damaged:
        std::fprintf(out, "Can't put '%s' on the disk: the disk is damaged\n", path.c_str());
        return false;
    }
    return false;
}

// Every name is checked before anything is read or written; warnings for names that the
// console's loaders may not be asked for.
bool check_names(std::FILE* out, const tidisk::tidisk_options& options)
{
    for (const std::string& path : options.files_to_add) {
        const std::string name = tidisk::base_name_of(path);
        std::string reason;
        if (!formats::is_disk_file_name(name, reason)) {
            std::fprintf(out, "Can't put '%s' on a disk: '%s' is no TI file name (1-10 printable characters, no '.' "
                              "or blank): %s\n", path.c_str(), name.c_str(), reason.c_str());
            return false;
        }
    }
    for (std::size_t i = 0; i < options.files_to_add.size(); ++i) {
        const std::string& path = options.files_to_add[i];
        for (std::size_t k = 0; k < i; ++k) {
            if (tidisk::base_name_of(options.files_to_add[k]) != tidisk::base_name_of(path)) continue;
            std::fprintf(out, "Can't put '%s' on the disk: '%s' is also given as '%s'\n", path.c_str(),
                         tidisk::base_name_of(path).c_str(), options.files_to_add[k].c_str());
            return false;
        }
    }
    for (const std::string& path : options.files_to_add) {
        const std::string name = tidisk::base_name_of(path);
        if (has_lower_case(name))
            std::fprintf(out, "Warning: '%s' has lower-case letters: the console's loaders are asked for names as "
                              "the user types them, most often in upper case\n", name.c_str());
    }
    return true;
}

// An image is a regular file, or nothing yet: a folder, device, FIFO or socket, or a name
// that stands for a stream (/dev/stdout), is refused without being opened, since reading it
// could wait for ever and writing it could not be all-or-nothing.
bool image_is_a_file_or_nothing(std::FILE* out, const std::string& image_name)
{
    struct stat info {};
    const bool exists = ::stat(image_name.c_str(), &info) == 0;
    if ((exists && !S_ISREG(info.st_mode)) || (!exists && host::names_a_stream(image_name)) ||
        image_name == "/dev/stdout" || image_name == "/dev/stderr" || image_name == "/dev/stdin") {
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

// The image as read, or a new one when there is none and something is to be put on it.
std::optional<formats::disk_image> open_image(std::FILE* out, const tidisk::tidisk_options& options, bool& created)
{
    bytes data;
    std::uint64_t size = 0;
    const std::size_t limit = formats::disk_max_sectors * formats::disk_sector_size;
    const int error = read_whole(options.image_name, limit, data, &size);
    if (error == ENOENT && (!options.files_to_add.empty() || options.geometry)) {
        created = true;
        const formats::disk_geometry& geometry = options.geometry ? *options.geometry : formats::disk_geometries[0];
        return formats::disk_image::blank(geometry,
                                          formats::disk_name_for(tidisk::base_name_of(options.image_name)));
    }
    if (error != 0) {
        std::fprintf(out, "Can't open disk image '%s': %s\n", options.image_name.c_str(), std::strerror(error));
        return std::nullopt;
    }
    if (size > limit) {
        std::fprintf(out, "Can't read disk image '%s': its %llu bytes are more than the %zu of the largest image "
                          "(%u sectors)\n", options.image_name.c_str(), static_cast<unsigned long long>(size), limit,
                     formats::disk_max_sectors);
        return std::nullopt;
    }
    std::string damage;
    auto image = formats::disk_image::read(data, damage);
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

// The files to take off and the host files they go to, each checked before anything is
// written: on the disk and whole, a host name that is neither the image itself (by file
// identity, so that a link or a second name is caught) nor a device or pipe.
struct taking {
    const formats::disk_file* file;
    std::string host_name;
};

std::optional<std::vector<taking>> plan_taking(std::FILE* out, const formats::disk_image& image,
                                               const tidisk::tidisk_options& options)
{
    std::vector<taking> plan;
    for (const std::string& name : options.names_to_take) {
        const formats::disk_file* file = tidisk::find_shown(image, name);
        if (!file) {
            std::fprintf(out, "Can't take '%s' off the disk: it holds no file of that name\n", name.c_str());
            return std::nullopt;
        }
        const auto host_name = tidisk::host_name_for(*file);
        if (!host_name) {
            std::fprintf(out, "Can't take '%s' off the disk: the name cannot be a host file name\n", name.c_str());
            return std::nullopt;
        }
        if (!file->whole) {
            std::fprintf(out, "Can't take '%s' off the disk: its chain does not hold its sectors\n", name.c_str());
            return std::nullopt;
        }
        if (host::same_file(*host_name, options.image_name)) {
            std::fprintf(out, "Can't take '%s' off the disk: it would be written over the disk image '%s'\n",
                         name.c_str(), options.image_name.c_str());
            return std::nullopt;
        }
        if (host::names_a_stream(*host_name)) {
            std::fprintf(out, "Can't take '%s' off the disk: '%s' here is a device or pipe\n", name.c_str(),
                         host_name->c_str());
            return std::nullopt;
        }
        plan.push_back({file, *host_name});
    }
    return plan;
}

int run(int argc, char** argv)
{
    std::FILE* out = host::message_stream(nullptr);
    if (host::answer_help_or_version(argc, argv, "tidisk", tidisk::help_text, out)) return 0;
    if (argc < 2) {
        std::fputs(tidisk::usage_text, stderr);
        return 1;
    }
    const auto options = tidisk::parse_arguments(argc, argv, out);
    if (!options || !check_names(out, *options)) return 1;
    if (!image_is_a_file_or_nothing(out, options->image_name)) return 1;

    // A run that writes the image holds it locked from its reading to its replacing, so
    // that a second run on it (make -j) waits and then reads the image this one made.
    const bool writes = !options->files_to_add.empty() || options->geometry;
    host::file_lock lock;
    if (writes) {
        if (const int error = lock.lock(options->image_name); error != 0) {
            std::fprintf(out, "Can't lock disk image '%s': %s\n", options->image_name.c_str(), std::strerror(error));
            return 1;
        }
        if (!image_may_be_replaced(out, options->image_name)) return 1;
    }

    bool created = false;
    auto image = open_image(out, *options, created);
    if (!image) return 1;
    for (const std::string& damage : image->damage())
        std::fprintf(out, "Warning: disk image '%s' is damaged: %s\n", options->image_name.c_str(), damage.c_str());
    if (writes && !image->damage().empty()) {
        std::fprintf(out, "Can't write disk image '%s': it is damaged, and a change would spread the damage; its "
                          "whole files can still be taken off with -x\n", options->image_name.c_str());
        return 1;
    }
    const bool was_sorted = image->index_sorted();
    if (!was_sorted && !writes)
        std::fprintf(out, "Warning: the file index of '%s' is not in the order of the names: the console's disk "
                          "controller, which searches it by halves, may not find some files; a change to the disk "
                          "sorts it\n", options->image_name.c_str());
    const auto taken = plan_taking(out, *image, *options);
    if (!taken) return 1;

    std::vector<std::string> report;
    if (created)
        report.push_back("Made '" + options->image_name + "': an empty " + image->geometry()->name + " disk named " +
                         image->name() + "\n");
    for (const std::string& path : options->files_to_add)
        if (!put_file(out, *image, path, report)) return 1;
    if (writes && !was_sorted) report.push_back("Sorted the disk's file index into the order of the names\n");

    // The new image and the files taken off go into place as one set, once each is whole.
    std::vector<host::output_file> staged;
    std::vector<std::string> names;
    auto stage = [&](const std::string& name, std::span<const std::uint8_t> data) {
        host::output_file& file = staged.emplace_back();
        int error = file.open(name, "wb", options->image_name);
        if (error == 0) {
            errno = 0;
            if (std::fwrite(data.data(), 1, data.size(), file.stream()) != data.size()) error = errno ? errno : EIO;
        }
        if (error == 0) error = file.finish();
        if (error != 0) std::fprintf(out, "Can't write '%s': %s\n", name.c_str(), std::strerror(error));
        names.push_back(name);
        return error == 0;
    };
    if (writes && !stage(options->image_name, image->bytes())) return 1;
    for (const taking& t : *taken) {
        if (!stage(t.host_name, image->take_off(*t.file))) return 1;
        report.push_back("Wrote '" + t.host_name + "'\n");
    }
    std::size_t failed = 0;
    if (const int error = host::commit_set(staged, failed); error != 0) {
        std::fprintf(out, "Can't write '%s': %s\n", names[failed].c_str(), std::strerror(error));
        return 1;
    }
    lock.release();

    for (const std::string& line : report) std::fputs(line.c_str(), out);
    if (!writes && options->names_to_take.empty()) print_catalog(out, *image);
    if (writes || options->names_to_take.empty()) print_summary(out, *image);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return host::run_converter(run, argc, argv);
}
