#include "tidisk/disk_run.hpp"

#include <cstdio>

#include "formats/text.hpp"
#include "formats/tifiles.hpp"

namespace tidisk {

namespace {

bool has_lower_case(const std::string& name)
{
    for (char c : name)
        if (c >= 'a' && c <= 'z') return true;
    return false;
}

using formats::format_text;

} // namespace

std::optional<std::string> check_put_names(const std::vector<std::string>& paths,
                                           const std::vector<std::string>& ti_names, lines& warnings)
{
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::string reason;
        if (!formats::is_disk_file_name(ti_names[i], reason))
            return format_text("Can't put '%s' on a disk: '%s' is no TI file name (1-10 printable characters, no '.' or "
                          "blank): %s\n", paths[i].c_str(), ti_names[i].c_str(), reason.c_str());
    }
    for (std::size_t i = 0; i < paths.size(); ++i)
        for (std::size_t k = 0; k < i; ++k)
            if (ti_names[k] == ti_names[i])
                return format_text("Can't put '%s' on the disk: '%s' is also given as '%s'\n", paths[i].c_str(),
                              ti_names[i].c_str(), paths[k].c_str());
    for (const std::string& name : ti_names)
        if (has_lower_case(name))
            warnings.push_back(format_text("Warning: '%s' has lower-case letters: the console's loaders are asked for "
                                      "names as the user types them, most often in upper case\n", name.c_str()));
    return std::nullopt;
}

put_result put_file(formats::disk_image& image, const file_to_put& file)
{
    const char* path = file.path.c_str();
    const auto header = formats::read_tifiles_header(file.bytes);
    if (!header) return {false, format_text("Can't put '%s' on the disk: it is not a TIFILES file\n", path)};
    const std::span<const std::uint8_t> body = file.bytes.subspan(formats::tifiles_header_size);
    const unsigned needed = formats::sectors_on_disk(*header);
    using status = formats::disk_image::add_status;
    const formats::disk_image::add_result result = image.add(file.ti_name, *header, body);
    switch (result.status) {
    case status::added:
        return {true, format_text("Put '%s' on the disk: %u sectors\n", file.ti_name.c_str(), needed)};
    case status::replaced:
        return {true, format_text("Replaced '%s' on the disk: %u sectors\n", file.ti_name.c_str(), needed)};
    case status::bad_body:
        return {false, format_text("Can't put '%s' on the disk: its body is %zu bytes, and its header counts %u sectors "
                              "(%zu bytes)\n", path, body.size(), header->sectors,
                              std::size_t{header->sectors} * formats::sector_size)};
    case status::disk_full:
        return {false, format_text("Can't put '%s' on the disk: it needs %u sectors, and the disk has %u free\n", path,
                              result.needed, result.free)};
    case status::too_many_files:
        return {false, format_text("Can't put '%s' on the disk: a disk holds at most %u files\n", path,
                              formats::disk_max_files)};
    case status::too_many_runs:
        return {false, format_text("Can't put '%s' on the disk: the disk's free sectors lie in more than %u runs, which "
                              "a file descriptor cannot hold\n", path, formats::disk_max_runs)};
    case status::damaged:
        return {false, format_text("Can't put '%s' on the disk: the disk is damaged\n", path)};
    }
    return {false, format_text("Can't put '%s' on the disk\n", path)};
}

std::optional<std::string> plan_taking(const formats::disk_image& image, const std::vector<std::string>& names,
                                       std::vector<taking>& plan)
{
    for (const std::string& name : names) {
        const formats::disk_file* file = find_shown(image, name);
        if (!file) return format_text("Can't take '%s' off the disk: it holds no file of that name\n", name.c_str());
        const auto host_name = host_name_for(*file);
        if (!host_name)
            return format_text("Can't take '%s' off the disk: the name cannot be a host file name\n", name.c_str());
        if (!file->whole)
            return format_text("Can't take '%s' off the disk: its chain does not hold its sectors\n", name.c_str());
        plan.push_back({file, *host_name});
    }
    return std::nullopt;
}

std::string catalog_text(const formats::disk_image& image)
{
    std::string text;
    for (const formats::disk_file& f : image.files())
        text += format_text("%-10s %5u  %-11s %8llu\n", formats::display_name(f.name).c_str(),
                       formats::sectors_on_disk(f.info), f.info.kind().c_str(),
                       static_cast<unsigned long long>(f.info.body_bytes()));
    return text;
}

std::string summary_line(const formats::disk_image& image)
{
    return format_text("Disk %s: %zu files, %u sectors used, %u free\n", formats::display_name(image.name()).c_str(),
                  image.files().size(), image.used_sectors(), image.free_sectors());
}

lines image_warnings(const std::string& image_name, const formats::disk_image& image, bool writes)
{
    lines out;
    for (const std::string& damage : image.damage())
        out.push_back(format_text("Warning: disk image '%s' is damaged: %s\n", image_name.c_str(), damage.c_str()));
    if (!image.index_sorted() && !writes)
        out.push_back(format_text("Warning: the file index of '%s' is not in the order of the names: the console's "
                             "disk controller, which searches it by halves, may not find some files; a change to "
                             "the disk sorts it\n", image_name.c_str()));
    return out;
}

const formats::disk_file* find_shown(const formats::disk_image& image, const std::string& name)
{
    for (const formats::disk_file& f : image.files())
        if (formats::display_name(f.name) == name) return &f;
    for (const formats::disk_file& f : image.files())
        if (f.name == name) return &f;
    return nullptr;
}

std::optional<std::string> host_name_for(const formats::disk_file& file)
{
    std::string name = formats::display_name(file.name);
    for (char& c : name)
        if (c == '/' || c == '\\') c = '_';
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

} // namespace tidisk
