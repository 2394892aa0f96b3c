// What tidisk shows of a disk and takes off it: the catalog, the warnings and the check,
// and the files taken off, found by their names as the catalog shows them.
#include "tidisk/disk_run.hpp"

#include "formats/basic.hpp"
#include "formats/names.hpp"
#include "formats/record_files.hpp"
#include "formats/text.hpp"

namespace tidisk {

namespace {

using formats::display_name;
using formats::format_text;
using formats::refuse;
using formats::upper_case;

// What the catalog and -check say of an image with a bad-sector map.
#define TIDISK_MAP_TEXT "image carries a bad-sector map of 768 bytes after its last sector, kept as it is through " \
                        "every change\n"
// The same sentence with two openings: closing_lines puts this one under the catalog, and
// check_report puts the note among its findings.
const char* const bad_sector_map_line = "The " TIDISK_MAP_TEXT;
const char* const bad_sector_map_note = "Note: the " TIDISK_MAP_TEXT;
#undef TIDISK_MAP_TEXT

// A BASIC program's listing, as Extended BASIC lists it; refused for a file that is none.
formats::expected<taking> listed(const formats::disk_image& image, const formats::file_entry& file, taking t)
{
    const std::string name = display_name(file.name);
    const auto body = image.body_of(file);
    // The result has two layers: empty when the file is of no kind that holds a BASIC program, and
    // otherwise either the program or the reason it could not be read. They are tested in that
    // order, each with its own refusal.
    const auto program = formats::basic_file_in(file.info, body);
    if (!program)
        return refuse("Can't list '%s': it is %s %s file, no BASIC program\n", name.c_str(),
                      file.info.kind()[0] == 'I' ? "an" : "a", file.info.kind().c_str());
    if (!*program) return refuse("Can't list '%s': %s\n", name.c_str(), program->message().c_str());
    const std::string text = formats::basic_listing((*program)->program, formats::basic_dialect::extended_basic);
    t.bytes.assign(text.begin(), text.end());
    // Protection does not stop the listing; the warning travels with the taking and is reported at
    // the end.
    if ((*program)->program.is_protected)
        t.warning = format_text("Warning: '%s' is a protected program: the console will not list or edit it\n",
                                name.c_str());
    return t;
}

// One file to take off, as -x, -plain, -v9t9, -print or -list takes it; refused with the line
// that says why.
formats::expected<taking> take(const formats::disk_image& image, const std::string& name, taken_as as,
                               const std::vector<taking>& plan)
{
    const formats::file_entry* file = find_shown(image, name);
    if (!file) return refuse("Can't take '%s' off the disk: it holds no file of that name\n", name.c_str());
    // Tested before any sector is looked at, since a broken chain gives no full list of sectors to
    // read.
    if (!file->whole) return refuse("Can't take '%s' off the disk: its chain does not hold its sectors\n", name.c_str());
    std::optional<unsigned> unreadable;
    // The visit goes on through all the sectors, so the test for an earlier find is what keeps the
    // first unreadable one for the message.
    formats::for_each_sector(*file, [&](unsigned s) {
        if (!unreadable && !image.readable(s)) unreadable = s;
    });
    if (unreadable)
        return refuse("Can't take '%s' off the disk: its sector %u cannot be read from the image (it is missing or "
                      "fails its CRC)\n", name.c_str(), *unreadable);
    taking t{name, {}, {}, {}, as};
    // Only a file written to the host needs a name there, so the same file may be printed or
    // listed twice in a run, but not written twice under one name.
    if (!goes_to_standard_output(as)) {
        const auto host_name = host_name_for(*file);
        if (!host_name)
            return refuse("Can't take '%s' off the disk: the name cannot be a host file name\n", name.c_str());
        // The host names are compared and not the disk names, because different files can end up
        // with the same one: "A/B" and "A_B" would both be written as "A_B". Printed takings have
        // an empty host name, which host_name_for never gives, so they cannot clash.
        for (const taking& before : plan)
            if (before.host_name == *host_name)
                return refuse("Can't take '%s' off the disk: '%s' is written once already in this run\n",
                              name.c_str(), host_name->c_str());
        t.host_name = *host_name;
    }
    if (as == taken_as::tifiles) {
        t.bytes = image.take_off(*file);
        return t;
    }
    if (as == taken_as::v9t9) {
        t.bytes = image.take_off_v9t9(*file);
        return t;
    }
    // From here on the file is taken as a plain one, which serves both -plain and -print.
    if (as == taken_as::listing) return listed(image, *file, std::move(t));
    std::optional<formats::records_past_offset> past;
    auto bytes = formats::plain_file(file->info, image.body_of(*file), &past);
    if (!bytes) {
        // The hint to use -x is added only for INTERNAL files of variable length.
        const bool int_var = file->info.is_variable() && (file->info.flags & formats::tifiles_file_info::internal_flag);
        return refuse("Can't take '%s' off the disk as a plain file: %s%s\n", name.c_str(), bytes.message().c_str(),
                      int_var ? "; take it off with -x" : "");
    }
    t.bytes = std::move(*bytes);
    // Not a refusal: the bytes are kept, and the warning tells which of the two ends was followed.
    if (past)
        t.warning = format_text("Warning: '%s' ends its records at byte %u of its last sector, and its end-of-file "
                                "offset says %u: every record up to the sector's >FF mark taken\n",
                                display_name(file->name).c_str(), past->mark, past->eof_offset);
    if (file->info.records_per_sector_missing())
        t.warning = format_text("Warning: '%s' gives 0 records a sector: read as %u, as many of its %u-byte records "
                                "as fit\n", display_name(file->name).c_str(), file->info.records_in_sector(),
                                file->info.record_length);
    return t;
}

} // namespace

// Makes the bytes and keeps them in the run; nothing is written to the host here. It returns no
// lines because closing_lines words the report of the takings.
formats::expected<lines> apply_take(run& r, const call& c)
{
    // The takings so far are passed in so that a host name used twice is noticed across all the
    // take-off verbs.
    auto t = take(r.image, c.word, c.v->as, r.takings);
    if (!t) return t.why();
    r.takings.push_back(std::move(*t));
    return lines{};
}

// Does for all the take-offs at once what apply_take does for one, and needs only an image. The
// first refusal drops the whole plan, so a caller gets every file or none.
formats::expected<std::vector<taking>> plan_taking(const formats::disk_image& image, const tidisk_options& options)
{
    std::vector<taking> plan;
    for (const call* c : options.calls_of(stage::takes)) {
        auto t = take(image, c->word, c->v->as, plan);
        if (!t) return t.why();
        plan.push_back(std::move(*t));
    }
    return plan;
}

std::string convert_line(const std::string& other, const formats::disk_image& image)
{
    // Null when the image matches no named geometry; it is tested below before its name is used.
    const formats::disk_geometry* g = image.geometry();
    const std::size_t held = image.sectors().size() / formats::sector_size;
    // A disagreement between the sectors held and the count in sector 0 comes first, so that no
    // geometry's name hides it: 720 held against a count of 360 gives "720 sectors, and sector 0
    // counts 360". If they agree, the name is used, or else the bare count.
    const std::string size = held != image.total_sectors()
                                 ? format_text("%zu sectors, and sector 0 counts %u", held, image.total_sectors())
                             : g ? g->name
                                 : format_text("%u sectors", image.total_sectors());
    return format_text("Wrote '%s': the disk as %s (%s)\n", other.c_str(), formats::form_named_by(other).article,
                       size.c_str());
}

lines closing_lines(const tidisk_options& options, const formats::disk_image& image, const run_outcome& outcome)
{
    lines out = outcome.report;
    for (const taking& t : outcome.takings) {
        // A warning comes just before the line of its own file. A file sent to standard output has
        // its warning reported but gets no "Wrote" line.
        if (!t.warning.empty()) out.push_back(t.warning);
        if (!goes_to_standard_output(t.as)) out.push_back("Wrote '" + t.host_name + "'\n");
    }
    const std::string* convert = options.word_of("-convert");
    if (convert) out.push_back(convert_line(*convert, image));
    // The catalog is what a run shows when it was asked to change, take off or convert nothing.
    const bool shows_catalog = !options.writes && !options.has(stage::takes) && !convert;
    if (shows_catalog) out.push_back(catalog_text(image));
    if (shows_catalog && !image.bad_sector_map().empty()) out.push_back(bad_sector_map_line);
    // The summary also follows a run that writes, where it gives the disk's state after the
    // changes; a run that only takes files off or converts ends without it.
    if (options.writes || shows_catalog) out.push_back(summary_line(image));
    return out;
}

std::vector<catalog_row> catalog_rows(const formats::disk_image& image)
{
    std::vector<catalog_row> rows;
    for (const formats::file_entry& f : image.files()) {
        // Only a variable file's records are counted in its sectors.
        const auto records = formats::record_count(f.info, f.info.is_variable() ? image.body_of(f) : bytes{});
        // The record count may be absent, and it is passed on that way so that the catalog can
        // leave its column blank.
        rows.push_back({display_name(f.name), formats::sectors_on_disk(f.info), f.info.kind(), f.info.body_bytes(),
                        records, f.info.is_protected(), f.info.updated.text()});
    }
    return rows;
}

std::string catalog_text(const formats::disk_image& image)
{
    std::string text;
    for (const catalog_row& r : catalog_rows(image)) {
        // An absent count and an unprotected file are given as empty texts, which the widths pad
        // out, so the columns after them keep their place. The text made from the count lives only
        // until the end of this statement, so it has to be made inside the call.
        std::string line = format_text("%-10s %5u  %-11s %8llu %7s %1s %s", r.name.c_str(), r.sectors, r.kind.c_str(),
                                       static_cast<unsigned long long>(r.bytes),
                                       r.records ? std::to_string(*r.records).c_str() : "", r.is_protected ? "P" : "",
                                       r.updated.c_str());
        // Without an update time the line would end in padding; this cuts it after the last
        // character that is not a blank.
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
    // Left out when the run writes, since the change itself puts the index in order.
    if (!image.index_sorted() && !writes)
        out.push_back(format_text("Warning: the file index of '%s' is not in the order of the names: the console's "
                                  "disk controller, which searches it by halves, may not find some files; a change "
                                  "to the disk sorts it\n", image_name.c_str()));
    return out;
}

lines check_report(const std::string& image_name, const formats::disk_image& image, bool& damaged)
{
    // Damage and inconsistencies go into one list, and both count as damage in the total and in
    // the flag. What is added to the output directly is only a note.
    lines found = image.damage();
    for (std::string& inconsistency : image.inconsistencies()) found.push_back(std::move(inconsistency));
    lines out;
    for (const std::string& damage : found) out.push_back("Damage: " + damage + "\n");
    for (const formats::sector_run& run : image.unowned_sectors()) {
        // A run is given by its first sector and its length, so its last sector is one less than
        // their sum: 3 sectors from 10 are shown as 10-12.
        if (run.count == 1)
            out.push_back(format_text("Note: sector %u is marked used, and no file holds it\n", run.first));
        else
            out.push_back(format_text("Note: sectors %u-%u are marked used, and no file holds them\n", run.first,
                                      run.first + run.count - 1));
    }
    if (!image.bad_sector_map().empty()) out.push_back(bad_sector_map_note);
    // Set from the findings alone: an image with nothing but notes is reported as having no
    // damage.
    damaged = !found.empty();
    if (found.empty())
        out.push_back(format_text("Checked '%s': no damage\n", image_name.c_str()));
    else
        out.push_back(format_text("Checked '%s': %zu %s\n", image_name.c_str(), found.size(),
                                  found.size() == 1 ? "damage" : "damages"));
    return out;
}

const formats::file_entry* find_shown(const formats::disk_image& image, const std::string& name)
{
    // The name as the catalog shows it (an escape's x and digits in either case), else as
    // its bytes are; each as typed, then in upper case.
    std::vector<std::string> wanted;
    if (auto shown = formats::name_from_shown(name)) wanted.push_back(std::move(*shown));
    wanted.push_back(name);
    // The count is taken before the loop, because the loop lengthens the list it reads; without
    // it, the upper-case copies would be copied again without end.
    for (std::size_t i = 0, typed = wanted.size(); i < typed; ++i) wanted.push_back(upper_case(wanted[i]));
    // The first candidate that matches wins, so the case as typed has precedence: "game1" finds
    // GAME1 only when no file is named game1.
    for (const std::string& w : wanted)
        if (const formats::file_entry* file = image.find(w)) return file;
    return nullptr;
}

std::optional<std::string> host_name_for(const formats::file_entry& file)
{
    std::string name = display_name(file.name);
    if (file.name.starts_with('-')) { // a host name may begin with one: \x2D back to -
        // The catalog shows a leading '-' as the four characters \x2D. Removing three leaves the
        // D, which is then overwritten: "\x2DAB" becomes "DAB" and then "-AB".
        name.erase(0, 3);
        name[0] = '-';
    }
    // Runs after the leading escape is undone, so that its backslash is not replaced; the
    // backslash of any other escape becomes '_'.
    for (char& c : name)
        if (c == '/' || c == '\\') c = '_';
    // "." and ".." name directories, so no file can be written under them; the caller turns the
    // missing name into a refusal.
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

} // namespace tidisk
