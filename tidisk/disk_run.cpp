#include "tidisk/disk_run.hpp"

#include <cstdio>

#include "formats/record_files.hpp"
#include "formats/text.hpp"
#include "formats/tifiles.hpp"

namespace tidisk {

namespace {

using formats::display_name;
using formats::format_text;
using formats::upper_case;
using edit = formats::disk_image::edit_status;
using bytes = std::vector<std::uint8_t>;

const char* const name_rule = "1-10 printable characters, no '.' or blank";

// The fields and sectors of a host file as it goes on the disk; none with the refusal.
struct disk_form {
    formats::tifiles_file_info info;
    std::span<const std::uint8_t> body;
    formats::record_file made; // the records made from a plain file
};
std::optional<disk_form> disk_form_of(const file_to_put& file, std::string& refusal)
{
    const char* path = file.path.c_str();
    disk_form form;
    switch (file.form) {
    case put_form::tifiles: {
        const auto header = formats::read_tifiles_header(file.bytes);
        if (!header && !file.bytes.empty() && file.bytes[0] == 0xAA) {
            // memsnap's cartridge image, which comes beside its PROGRAM files.
            refusal = format_text("Can't put '%s' on the disk: it is a cartridge image (it begins with >AA), which "
                                  "is no disk file: give it to an emulator as a cartridge, or to ticart\n", path);
            return std::nullopt;
        }
        if (!header) {
            refusal = format_text("Can't put '%s' on the disk: it is not a TIFILES file (give -dv80 for a text "
                                  "file, -df80 for 80-byte records)\n", path);
            return std::nullopt;
        }
        form.info = *header;
        form.body = file.bytes.subspan(formats::tifiles_header_size);
        return form;
    }
    case put_form::dis_var80: {
        formats::long_line too_long{};
        auto made = formats::dis_var80_file(file.bytes, too_long);
        if (!made) {
            refusal = format_text("Can't put '%s' on the disk: line %zu has %zu characters, and a DIS/VAR 80 record "
                                  "holds at most 80\n", path, too_long.number, too_long.length);
            return std::nullopt;
        }
        form.made = std::move(*made);
        break;
    }
    case put_form::dis_fix80:
        form.made = formats::dis_fix80_records(file.bytes);
        break;
    }
    form.info = form.made.info;
    form.body = form.made.body;
    return form;
}

const formats::disk_file* find_or_refuse(const formats::disk_image& image, const std::string& name, const char* doing,
                                         std::string& refusal)
{
    const formats::disk_file* file = find_shown(image, name);
    if (!file) refusal = format_text("Can't %s '%s': the disk holds no file of that name\n", doing, name.c_str());
    return file;
}

std::string protected_refusal(const char* doing, const std::string& name)
{
    return format_text("Can't %s '%s': it is protected (-unprotect it first)\n", doing, name.c_str());
}

std::optional<std::string> delete_files(formats::disk_image& image, const tidisk_options& options, lines& report)
{
    for (const std::string& name : options.deletes) {
        std::string refusal;
        const formats::disk_file* file = find_or_refuse(image, name, "delete", refusal);
        if (!file) return refusal;
        const std::string ti_name = file->name;
        const unsigned sectors = formats::sectors_on_disk(file->info);
        if (image.erase(ti_name) == edit::is_protected) return protected_refusal("delete", name);
        report.push_back(format_text("Deleted '%s': %u sectors freed\n", display_name(ti_name).c_str(), sectors));
    }
    return std::nullopt;
}

// The file that `-r OLD:NEW` renames and the new name, typed as the catalog shows names: the
// colon is the first after which OLD names a file on the disk, so that a name that holds a
// colon can be renamed too.
std::optional<std::string> rename_file(formats::disk_image& image, const std::string& word, lines& report)
{
    const formats::disk_file* file = nullptr;
    std::size_t colon = word.find(':');
    for (std::size_t at = colon; !file && at != std::string::npos; at = word.find(':', at + 1))
        if ((file = find_shown(image, word.substr(0, at)))) colon = at;
    const std::string typed_old = word.substr(0, colon), typed_new = word.substr(colon + 1);
    if (!file)
        return format_text("Can't rename '%s': the disk holds no file of that name\n", typed_old.c_str());
    const std::string old_name = file->name;
    const std::string new_name = upper_case(formats::name_from_shown(typed_new).value_or(typed_new));
    std::string reason;
    if (!formats::is_disk_file_name(new_name, reason))
        return format_text("Can't rename '%s' to '%s': '%s' is no TI file name (%s): %s\n", typed_old.c_str(),
                           typed_new.c_str(), display_name(new_name).c_str(), name_rule, reason.c_str());
    switch (image.rename(old_name, new_name)) {
    case edit::is_protected: return protected_refusal("rename", typed_old);
    case edit::name_taken:
        return format_text("Can't rename '%s' to '%s': the disk holds a file named '%s'\n", typed_old.c_str(),
                           typed_new.c_str(), display_name(new_name).c_str());
    default: break;
    }
    report.push_back(format_text("Renamed '%s' to '%s'\n", display_name(old_name).c_str(),
                                 display_name(new_name).c_str()));
    return std::nullopt;
}

std::optional<std::string> rename_files(formats::disk_image& image, const tidisk_options& options, lines& report)
{
    for (const std::string& word : options.renames)
        if (auto refused = rename_file(image, word, report)) return refused;
    return std::nullopt;
}

std::optional<std::string> protect_files(formats::disk_image& image, const std::vector<std::string>& names, bool on,
                                         lines& report)
{
    for (const std::string& name : names) {
        std::string refusal;
        const formats::disk_file* file = find_or_refuse(image, name, on ? "protect" : "unprotect", refusal);
        if (!file) return refusal;
        const std::string ti_name = file->name;
        image.set_protected(ti_name, on);
        report.push_back(format_text(on ? "Protected '%s'\n" : "Unprotected '%s'\n", display_name(ti_name).c_str()));
    }
    return std::nullopt;
}

} // namespace

std::string ti_name_for(const file_to_put& file)
{
    if (file.form == put_form::tifiles && formats::begins_with_tifiles_magic(file.bytes)) {
        const std::string carried = formats::tifiles_name(file.bytes);
        if (!carried.empty()) return upper_case(carried);
    }
    return formats::upper_case_stem(file.base_name);
}

std::optional<std::string> check_put_names(std::span<const file_to_put> files, const std::vector<std::string>& ti_names)
{
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string reason;
        if (!formats::is_disk_file_name(ti_names[i], reason))
            return format_text("Can't put '%s' on a disk: '%s' is no TI file name (%s): %s\n", files[i].path.c_str(),
                               display_name(ti_names[i]).c_str(), name_rule, reason.c_str());
    }
    for (std::size_t i = 0; i < files.size(); ++i)
        for (std::size_t k = 0; k < i; ++k)
            if (ti_names[k] == ti_names[i])
                return format_text("Can't put '%s' on the disk: '%s' is also given as '%s'\n", files[i].path.c_str(),
                                   ti_names[i].c_str(), files[k].path.c_str());
    return std::nullopt;
}

put_result put_file(formats::disk_image& image, const file_to_put& file, const std::string& ti_name,
                    formats::ti_stamp now)
{
    const char* path = file.path.c_str();
    std::string refusal;
    auto form = disk_form_of(file, refusal);
    if (!form) return {false, {refusal}};
    formats::tifiles_file_info info = form->info;
    if (const formats::disk_file* old = image.find(ti_name); info.created.empty() && old)
        info.created = old->info.created;
    if (info.created.empty()) info.created = now;
    info.updated = now;
    const unsigned needed = formats::sectors_on_disk(info);
    using status = formats::disk_image::add_status;
    const formats::disk_image::add_result result = image.add(ti_name, info, form->body);
    lines said;
    if (result.compacted)
        said.push_back(format_text("Compacted the disk to make room for '%s'\n", display_name(ti_name).c_str()));
    switch (result.status) {
    case status::added:
        said.push_back(format_text("Put '%s' on the disk: %u sectors\n", display_name(ti_name).c_str(), needed));
        return {true, said};
    case status::replaced:
        said.push_back(format_text("Replaced '%s' on the disk: %u sectors\n", display_name(ti_name).c_str(), needed));
        return {true, said};
    case status::is_protected: return {false, {protected_refusal("replace", display_name(ti_name))}};
    case status::bad_body:
        return {false, {format_text("Can't put '%s' on the disk: its body is %zu bytes, and its header counts %u "
                                    "sectors (%zu bytes)\n", path, form->body.size(), info.sectors,
                                    std::size_t{info.sectors} * formats::sector_size)}};
    case status::disk_full:
        return {false, {format_text("Can't put '%s' on the disk: it needs %u sectors, and the disk has %u free\n", path,
                                    result.needed, result.free)}};
    case status::too_many_files:
        return {false, {format_text("Can't put '%s' on the disk: a disk holds at most %u files\n", path,
                                    formats::disk_max_files)}};
    case status::too_many_runs:
        return {false, {format_text("Can't put '%s' on the disk: the disk's free sectors lie in more than %u runs, "
                                    "which a file descriptor cannot hold, even with the files moved together\n",
                                    path, formats::disk_max_runs)}};
    case status::damaged:
        return {false, {format_text("Can't put '%s' on the disk: the disk is damaged\n", path)}};
    }
    return {false, {format_text("Can't put '%s' on the disk\n", path)}};
}

std::optional<std::string> change_image(formats::disk_image& image, const tidisk_options& options,
                                        std::span<const file_to_put> puts, const std::vector<std::string>& ti_names,
                                        formats::ti_stamp now, lines& report)
{
    if (auto refused = delete_files(image, options, report)) return refused;
    if (auto refused = rename_files(image, options, report)) return refused;
    for (std::size_t i = 0; i < puts.size(); ++i) {
        put_result put = put_file(image, puts[i], ti_names[i], now);
        if (!put.ok) return put.said.front();
        report.insert(report.end(), put.said.begin(), put.said.end());
    }
    if (auto refused = protect_files(image, options.protects, true, report)) return refused;
    if (auto refused = protect_files(image, options.unprotects, false, report)) return refused;
    if (options.disk_name) {
        const std::string name = upper_case(*options.disk_name);
        std::string reason;
        if (!formats::is_disk_file_name(name, reason))
            return format_text("Can't name the disk '%s': '%s' is no TI disk name (%s): %s\n",
                               options.disk_name->c_str(), display_name(name).c_str(), name_rule, reason.c_str());
        image.set_name(name);
        report.push_back(format_text("Named the disk '%s'\n", name.c_str()));
    }
    return std::nullopt;
}

std::optional<std::string> plan_taking(const formats::disk_image& image, const tidisk_options& options,
                                       std::vector<taking>& plan)
{
    // One file to take off, whole (-x) or plain.
    auto take = [&](const std::string& name, bool plain) -> std::optional<std::string> {
        const formats::disk_file* file = find_shown(image, name);
        if (!file) return format_text("Can't take '%s' off the disk: it holds no file of that name\n", name.c_str());
        const auto host_name = host_name_for(*file);
        if (!host_name)
            return format_text("Can't take '%s' off the disk: the name cannot be a host file name\n", name.c_str());
        if (!file->whole)
            return format_text("Can't take '%s' off the disk: its chain does not hold its sectors\n", name.c_str());
        for (const taking& t : plan)
            if (t.host_name == *host_name)
                return format_text("Can't take '%s' off the disk: '%s' is written once already in this run\n",
                                   name.c_str(), host_name->c_str());
        taking t{name, *host_name, {}, {}};
        if (!plain) {
            t.bytes = image.take_off(*file);
        } else {
            std::string why;
            auto bytes = formats::plain_file(file->info, image.body_of(*file), why);
            if (!bytes)
                return format_text("Can't take '%s' off the disk as a plain file: %s\n", name.c_str(), why.c_str());
            t.bytes = std::move(*bytes);
            if (file->info.records_per_sector_missing())
                t.warning = format_text("Warning: '%s' gives 0 records a sector: read as %u, as many of its %u-byte "
                                        "records as fit\n", display_name(file->name).c_str(),
                                        file->info.records_in_sector(), file->info.record_length);
        }
        plan.push_back(std::move(t));
        return std::nullopt;
    };
    for (const std::string& name : options.takes)
        if (auto refused = take(name, false)) return refused;
    for (const std::string& name : options.plains)
        if (auto refused = take(name, true)) return refused;
    return std::nullopt;
}

std::string catalog_text(const formats::disk_image& image)
{
    std::string text;
    for (const formats::disk_file& f : image.files()) {
        // Only a variable file's records are counted in its sectors.
        const auto records = formats::record_count(f.info, f.info.is_variable() ? image.body_of(f) : bytes{});
        std::string line = format_text("%-10s %5u  %-11s %8llu %7s %1s %s", display_name(f.name).c_str(),
                                       formats::sectors_on_disk(f.info), f.info.kind().c_str(),
                                       static_cast<unsigned long long>(f.info.body_bytes()),
                                       records ? std::to_string(*records).c_str() : "",
                                       f.info.is_protected() ? "P" : "", f.info.updated.text().c_str());
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
    return text;
}

std::string summary_line(const formats::disk_image& image)
{
    const std::size_t files = image.files().size();
    return format_text("Disk %s: %zu %s, %u sectors used, %u free\n", display_name(image.name()).c_str(), files,
                       files == 1 ? "file" : "files", image.used_sectors(), image.free_sectors());
}

lines image_warnings(const std::string& image_name, const formats::disk_image& image, bool writes)
{
    lines out;
    for (const std::string& damage : image.damage())
        out.push_back(format_text("Warning: disk image '%s' is damaged: %s\n", image_name.c_str(), damage.c_str()));
    if (!image.index_sorted() && !writes)
        out.push_back(format_text("Warning: the file index of '%s' is not in the order of the names: the console's "
                                  "disk controller, which searches it by halves, may not find some files; a change "
                                  "to the disk sorts it\n", image_name.c_str()));
    return out;
}

lines check_report(const std::string& image_name, const formats::disk_image& image, bool& damaged)
{
    lines found = image.damage();
    for (std::string& inconsistency : image.inconsistencies()) found.push_back(std::move(inconsistency));
    lines out;
    for (const std::string& damage : found) out.push_back("Damage: " + damage + "\n");
    for (const formats::sector_run& run : image.unowned_sectors()) {
        if (run.count == 1)
            out.push_back(format_text("Note: sector %u is marked used, and no file holds it\n", run.first));
        else
            out.push_back(format_text("Note: sectors %u-%u are marked used, and no file holds them\n", run.first,
                                      run.first + run.count - 1));
    }
    damaged = !found.empty();
    if (found.empty())
        out.push_back(format_text("Checked '%s': no damage\n", image_name.c_str()));
    else
        out.push_back(format_text("Checked '%s': %zu %s\n", image_name.c_str(), found.size(),
                                  found.size() == 1 ? "damage" : "damages"));
    return out;
}

const formats::disk_file* find_shown(const formats::disk_image& image, const std::string& name)
{
    // The name as the catalog shows it (an escape's x and digits in either case), else as
    // its bytes are; each as typed, then in upper case.
    std::vector<std::string> wanted;
    if (auto shown = formats::name_from_shown(name)) wanted.push_back(std::move(*shown));
    wanted.push_back(name);
    for (std::size_t i = 0, typed = wanted.size(); i < typed; ++i) wanted.push_back(upper_case(wanted[i]));
    for (const std::string& w : wanted)
        if (const formats::disk_file* file = image.find(w)) return file;
    return nullptr;
}

std::optional<std::string> host_name_for(const formats::disk_file& file)
{
    std::string name = display_name(file.name);
    if (file.name.starts_with('-')) name.replace(0, 4, "-"); // a host name may begin with one
    for (char& c : name)
        if (c == '/' || c == '\\') c = '_';
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

} // namespace tidisk
