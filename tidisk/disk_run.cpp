/*
 * Turns parsed options and file bytes into changes on a disk image held in memory, and answers
 * with either report lines or a refusal text. The input side comes first: split_put_word and
 * check_put_size serve the reading of host files, names_to_put settles their TI names, and
 * starting_image reads or makes the disk. carry_out then walks the stages and hands each verb one
 * shared run object, through which the apply functions reach the image, the clock and the put
 * counter. Afterwards image_outputs renders the changed image to bytes for the caller to write. A
 * refusal travels up through the return values, so a failed step ends the run, with the image
 * perhaps already changed in memory.
 */
#include "tidisk/disk_run.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "formats/input_kind.hpp"
#include "formats/names.hpp"
#include "formats/record_files.hpp"
#include "formats/text.hpp"
#include "formats/tifiles.hpp"
#include "formats/v9t9.hpp"

namespace tidisk {

namespace {

using formats::display_name;
using formats::done;
using formats::format_text;
using formats::refuse;
using formats::upper_case;

// Wording for the refusals alone; check_disk_file_name decides what is valid, so the two have to
// agree.
const char* const name_rule = "1-10 printable characters, no '.' or blank";

// The fields and sectors of a host file as it goes on the disk.
struct disk_form {
    formats::tifiles_file_info info;
    // A view that owns nothing: for a file with a header it looks into the caller's bytes, for a
    // plain file at the records in `made`. Whichever it is must outlive the use of `body`.
    std::span<const std::uint8_t> body;
    formats::record_file made; // the records made from a plain file
};
// Gives any host file the same shape, fields plus sectors, so that put_file needs no cases. A
// header supplies the fields when the form is tifiles; in the other forms the bytes are pure data
// and are cut into records without a look for a header.
formats::expected<disk_form> disk_form_of(const file_to_put& file)
{
    const char* path = file.path.c_str();
    disk_form form;
    if (file.form == put_form::tifiles) {
        const formats::input_class what = formats::classify_input(file.path, file.bytes);
        if (what.info) { // a TIFILES or V9T9 file, its fields as its header gives them
            form.info = *what.info;
            form.body = file.bytes.subspan(what.header_size);
            return form;
        }
        // A cartridge verdict that rests on the file's name falls through to the general refusal
        // below, because this message speaks of what the bytes begin with.
        if (what.kind == formats::input_kind::rom_image && !what.by_name)
            // memsnap's cartridge image, which comes beside its PROGRAM files.
            return refuse("Can't put '%s' on the disk: it is a cartridge image (it begins with >AA), which is no disk "
                          "file: give it to an emulator as a cartridge, or to ticart\n", path);
        return refuse("Can't put '%s' on the disk: it is not a TIFILES file (give -dv80 for a text file, -df80 "
                      "for 80-byte records)\n", path);
    }
    // Both fixed forms share one builder; its last argument is true for int_fix and false
    // otherwise.
    auto made = file.form == put_form::dis_var
                    ? formats::variable_record_file(file.bytes, file.record_length)
                    : formats::fixed_record_file(file.bytes, file.record_length, file.form == put_form::int_fix);
    if (!made) return refuse("Can't put '%s' on the disk: %s\n", path, made.message().c_str());
    // The records move into the result before `body` is taken from them, so that the view refers
    // to the member that is returned and not to the local `made`.
    form.made = std::move(*made);
    form.info = form.made.info;
    form.body = form.made.body;
    return form;
}

} // namespace

// Tests two measures of one file: the size the host stated and the count of bytes read. The second
// matters when the stated size is within the limit, or still 0, and yet more bytes came in.
done check_put_size(const std::string& path, std::uint64_t size, std::size_t read)
{
    if (size > most_put_bytes)
        return refuse("Can't put '%s' on the disk: its %llu bytes are more than the %zu of the largest TI file (a "
                      "header and 65535 sectors)\n", path.c_str(), static_cast<unsigned long long>(size),
                      most_put_bytes);
    if (read > most_put_bytes)
        return refuse("Can't put '%s' on the disk: it holds more than the %zu bytes of the largest TI file (a header "
                      "and 65535 sectors)\n", path.c_str(), most_put_bytes);
    return {};
}

namespace {

// Gives null exactly when it has filled `refused`, so callers test the pointer and return
// `refused`. On success `refused` is left untouched. `doing` is the bare verb that the message
// puts after "Can't".
const formats::file_entry* find_or_refuse(const formats::disk_image& image, const std::string& name, const char* doing,
                                         formats::refusal& refused)
{
    const formats::file_entry* file = find_shown(image, name);
    if (!file) refused = refuse("Can't %s '%s': the disk holds no file of that name\n", doing, name.c_str());
    return file;
}

// `name` goes into the message as it stands, so callers pass it as typed or already made
// displayable.
formats::refusal protected_refusal(const char* doing, const std::string& name)
{
    return refuse("Can't %s '%s': it is protected (-unprotect it first)\n", doing, name.c_str());
}

formats::expected<lines> protect_file(formats::disk_image& image, const std::string& name, bool on)
{
    formats::refusal refused;
    const formats::file_entry* file = find_or_refuse(image, name, on ? "protect" : "unprotect", refused);
    if (!file) return refused;
    // The name is copied out before the image changes, so that nothing below depends on `file`
    // still pointing at a live entry.
    const std::string ti_name = file->name;
    // The result can be dropped because the name comes from an entry just found in this image.
    static_cast<void>(image.set_protected(ti_name, on));
    return lines{format_text(on ? "Protected '%s'\n" : "Unprotected '%s'\n", display_name(ti_name).c_str())};
}

} // namespace

formats::expected<lines> apply_delete(run& r, const call& c)
{
    formats::refusal refused;
    const formats::file_entry* file = find_or_refuse(r.image, c.word, "delete", refused);
    if (!file) return refused;
    if (file->info.is_protected()) return protected_refusal("delete", c.word);
    const std::string ti_name = file->name;
    // Name and sector count are both taken before the erase, since the entry that `file` points to
    // is what the erase removes.
    const unsigned sectors = formats::sectors_on_disk(file->info);
    static_cast<void>(r.image.erase(ti_name));
    return lines{format_text("Deleted '%s': %u sectors freed\n", display_name(ti_name).c_str(), sectors)};
}

// The file that `-r OLD:NEW` renames and the new name, typed as the catalog shows names: the
// colon is the first after which OLD names a file on the disk, so that a name that holds a
// colon can be renamed too.
formats::expected<lines> apply_rename(run& r, const call& c)
{
    formats::disk_image& image = r.image;
    const std::string& word = c.word;
    const formats::file_entry* file = nullptr;
    // Starts at the first colon, so that when no file matches, the refusal names the text before
    // it. With no colon at all the loop never runs, `file` stays null and the refusal names the
    // whole word.
    std::size_t colon = word.find(':');
    // Tries ever longer prefixes: for 'A:B:C' on a disk that holds 'A:B' but no 'A', it looks up
    // 'A', then 'A:B', and the new name is 'C'. The match is kept in `colon` because `at` has
    // moved on once more by the time the loop ends.
    for (std::size_t at = colon; !file && at != std::string::npos; at = word.find(':', at + 1))
        if ((file = find_shown(image, word.substr(0, at)))) colon = at;
    const std::string typed_old = word.substr(0, colon), typed_new = word.substr(colon + 1);
    if (!file) return refuse("Can't rename '%s': the disk holds no file of that name\n", typed_old.c_str());
    if (file->info.is_protected()) return protected_refusal("rename", typed_old);
    const std::string old_name = file->name;
    // When the typed text can't be read as a shown name it is used as typed, and the check below
    // judges it.
    const std::string new_name = upper_case(formats::name_from_shown(typed_new).value_or(typed_new));
    if (const done valid = formats::check_disk_file_name(new_name); !valid)
        return refuse("Can't rename '%s' to '%s': '%s' is no TI file name (%s): %s\n", typed_old.c_str(),
                      typed_new.c_str(), display_name(new_name).c_str(), name_rule, valid.message().c_str());
    if (const done renamed = image.rename(old_name, new_name); !renamed)
        return refuse("Can't rename '%s' to '%s': %s\n", typed_old.c_str(), typed_new.c_str(),
                      renamed.message().c_str());
    return lines{format_text("Renamed '%s' to '%s'\n", display_name(old_name).c_str(), display_name(new_name).c_str())};
}

formats::expected<lines> apply_put(run& r, const call&)
{
    // Puts are matched to their files by count, not by the call: the nth put applied takes the nth
    // entry of `puts` and `ti_names`. Those lists must therefore follow the order in which
    // calls_of gives the puts.
    const std::size_t k = r.next_put++;
    return put_file(r.image, r.puts[k], r.ti_names[k], r.now);
}

formats::expected<lines> apply_protect(run& r, const call& c)
{
    return protect_file(r.image, c.word, true);
}

formats::expected<lines> apply_unprotect(run& r, const call& c)
{
    return protect_file(r.image, c.word, false);
}

// A disk name is held to the same check as a file name, and is upper-cased first so that the check
// sees what would be stored.
formats::expected<lines> apply_disk_name(run& r, const call& c)
{
    const std::string name = upper_case(c.word);
    if (const done valid = formats::check_disk_file_name(name); !valid)
        return refuse("Can't name the disk '%s': '%s' is no TI disk name (%s): %s\n", c.word.c_str(),
                      display_name(name).c_str(), name_rule, valid.message().c_str());
    r.image.set_name(name);
    return lines{format_text("Named the disk '%s'\n", name.c_str())};
}

formats::expected<lines> apply_resize(run& r, const call& c)
{
    const formats::disk_geometry& geometry = *formats::geometry_named(c.word); // the parser checked the name
    // Null when the image's size matches no known geometry; the report then gives the old size as
    // a count of sectors.
    const formats::disk_geometry* was = r.image.geometry();
    // Geometries are compared by address, which works because both pointers lead to entries of the
    // one shared table.
    if (was == &geometry) return lines{format_text("The disk is %s already: its size stays\n", geometry.name)};
    // Read before the resize, after which the old count is gone.
    const unsigned before = r.image.total_sectors();
    if (const done resized = r.image.resize(geometry); !resized)
        return refuse("Can't resize the disk to %s: %s\n", geometry.name, resized.message().c_str());
    const std::string from = was ? was->name : format_text("%u sectors", before);
    return lines{format_text("Resized the disk from %s to %s: %u sectors, %u free\n", from.c_str(), geometry.name,
                             r.image.total_sectors(), r.image.free_sectors())};
}

// Gives the time to stamp files with: `epoch` read as UTC seconds, so that the result does not
// depend on the host's time zone, or without it the host's local time.
formats::expected<formats::ti_stamp> clock_now(const char* epoch)
{
    // A stamp's two-digit year reads as 1970-2069: 3155760000 is 2070-01-01 00:00 UTC.
    constexpr unsigned long long last_stamped_second = 3155760000ULL - 1;
    std::time_t now = std::time(nullptr);
    const std::tm* t = nullptr;
    if (epoch) {
        char* end = nullptr;
        errno = 0;
        const unsigned long long seconds = std::strtoull(epoch, &end, 10);
        now = static_cast<std::time_t>(seconds);
        // strtoull alone is too lenient: it skips leading blanks and takes a sign, so '-1' would
        // wrap to a huge number, hence the test of the first character. `*end` catches a tail as
        // in '12x', and errno an overflow. gmtime comes last, so it sees a value already known to
        // be in range.
        if (!*epoch || *end || *epoch < '0' || *epoch > '9' || errno != 0 || seconds > last_stamped_second ||
            !(t = std::gmtime(&now)))
            return refuse("Can't stamp the files with SOURCE_DATE_EPOCH '%s': it is no count of seconds since 1970\n",
                          epoch);
    } else {
        t = std::localtime(&now);
        // Without a local time the files get an empty stamp; the run goes on.
        if (!t) return formats::ti_stamp{};
    }
    // tm_year counts from 1900 and tm_mon from 0, so March 2024 arrives as 124 and 2.
    return formats::ti_stamp::of(t->tm_year + 1900, t->tm_mon + 1, t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec);
}

// Splits PATH=NAME where either part may hold a '='. A word that is itself an existing file is
// taken whole. Otherwise the first '=' with an existing file before it wins, and failing that the
// last one: 'a=b=c' gives 'a' and 'b=c' if 'a' exists, else 'a=b' and 'c'. That last path is not
// tested here, so a missing file shows up when it is read.
put_word split_put_word(const std::string& word, bool (*exists)(const std::string&))
{
    const std::size_t last = word.rfind('=');
    if (last == std::string::npos || exists(word)) return {word, {}};
    std::size_t at = word.find('=');
    while (at != last && !exists(word.substr(0, at))) at = word.find('=', at + 1);
    return {word.substr(0, at), word.substr(at + 1)};
}

// Picks the name by precedence: the one the user gave, then the one in a TIFILES or V9T9 header,
// then the stem of the host name. Headers are consulted for the tifiles form alone, as a plain
// file's first bytes are its data. The result is upper case but not yet checked.
std::string ti_name_for(const file_to_put& file)
{
    if (file.given_name) return upper_case(formats::name_from_shown(*file.given_name).value_or(*file.given_name));
    if (file.form == put_form::tifiles && formats::begins_with_tifiles_magic(file.bytes)) {
        const std::string carried = formats::tifiles_name(file.bytes);
        // A TIFILES header may carry no name; the search then goes on to the sources below.
        if (!carried.empty()) return upper_case(carried);
    }
    if (file.form == put_form::tifiles)
        if (const auto v9t9 = formats::read_v9t9_header(file.bytes)) return upper_case(v9t9->name);
    return formats::upper_case_stem(file.base_name);
}

// Result i belongs to file i, the pairing apply_put relies on. All names are checked before any
// disk is touched.
formats::expected<std::vector<std::string>> names_to_put(std::span<const file_to_put> files)
{
    std::vector<std::string> names;
    for (const file_to_put& file : files) {
        names.push_back(ti_name_for(file));
        if (const done valid = formats::check_disk_file_name(names.back()); !valid)
            return refuse("Can't put '%s' on a disk: '%s' is no TI file name (%s): %s\n", file.path.c_str(),
                          display_name(names.back()).c_str(), name_rule, valid.message().c_str());
    }
    // Two puts under one name would make the second replace the first within the same run. The
    // names are already upper case, so 'a=x' and 'b=X' clash.
    for (std::size_t i = 0; i < files.size(); ++i)
        for (std::size_t k = 0; k < i; ++k)
            if (names[k] == names[i])
                return refuse("Can't put '%s' on the disk: '%s' is also given as '%s'\n", files[i].path.c_str(),
                              names[i].c_str(), files[k].path.c_str());
    return names;
}

formats::done check_convert(const std::string& image_name, const std::string& other, bool same)
{
    if (same) return refuse("Can't convert '%s' to '%s': it is the image itself\n", image_name.c_str(), other.c_str());
    return {};
}

formats::expected<std::vector<image_output>> image_outputs(const tidisk_options& options, formats::disk_file& file)
{
    // The output's own name picks its format, so the image and its conversion can differ in form
    // while sharing the same contents.
    const auto write = [&file](const std::string& name, bool in_place) -> formats::expected<image_output> {
        auto written = formats::form_named_by(name).write(file, in_place);
        if (!written) return refuse("Can't write '%s': %s\n", name.c_str(), written.message().c_str());
        return image_output{name, std::move(*written)};
    };
    // The other image is made first, so that its refusal comes first.
    std::optional<image_output> other;
    if (const std::string* convert = options.word_of("-convert")) {
        auto made = write(*convert, false);
        if (!made) return made.why();
        other = std::move(*made);
    }
    // The image, when written, precedes the conversion in the list, though it was rendered second.
    // A run that neither writes nor converts gives an empty list.
    std::vector<image_output> out;
    if (options.writes) {
        auto made = write(options.image_name, true);
        if (!made) return made.why();
        out.push_back(std::move(*made));
    }
    if (other) out.push_back(std::move(*other));
    return out;
}

formats::expected<started_image> starting_image(const tidisk_options& options, image_file file,
                                                const std::string& base_name)
{
    const char* image_name = options.image_name.c_str();
    const formats::disk_form& form = formats::form_named_by(options.image_name);
    const std::string* new_geometry = options.word_of("-new");
    const formats::disk_geometry* geometry = new_geometry ? formats::geometry_named(*new_geometry) : nullptr;
    // A missing file counts as a new disk only if the options allow making one; otherwise ENOENT
    // is reported below like other open errors. Without -new the first geometry in the table is
    // used.
    if (file.error == ENOENT && options.makes_image) {
        if (!geometry) geometry = &formats::disk_geometries[0];
        return started_image{formats::new_disk_file(form, *geometry, formats::disk_name_for(base_name)), true};
    }
    if (file.error != 0)
        return refuse("Can't open disk image '%s': %s\n", image_name, std::strerror(file.error));
    // Comes before the size test, so that an image under the wrong ending is told its real format
    // and not measured against another format's limit.
    if (const formats::disk_form* signed_by = formats::form_signed_by(file.data); signed_by && signed_by != &form)
        return refuse("Can't read disk image '%s': it is %s: name it NAME%s\n", image_name, signed_by->article,
                      signed_by->ending);
    if (file.size > form.most_bytes)
        return refuse("Can't read disk image '%s': its %llu bytes are more than the %zu of the largest %s\n",
                      image_name, static_cast<unsigned long long>(file.size), form.most_bytes, form.largest);
    auto read = form.read(std::move(file.data));
    if (!read) return refuse("Can't read disk image '%s': %s\n", image_name, read.message().c_str());
    // -new on an existing image passes if the geometry is the one it already has; the image is
    // then used with its contents, and not reported as made.
    if (geometry && read->image().geometry() != geometry)
        return refuse("Can't make '%s' a new %s image: it is an image of %u sectors already\n", image_name,
                      geometry->name, read->image().total_sectors());
    return started_image{std::move(*read), false};
}

// Adds one file, replacing an unprotected file of the same name. `form` has to stay alive until
// the add is done, since the sectors passed on are a view.
formats::expected<lines> put_file(formats::disk_image& image, const file_to_put& file, const std::string& ti_name,
                                  formats::ti_stamp now)
{
    auto form = disk_form_of(file);
    if (!form) return form.why();
    formats::tifiles_file_info info = form->info;
    const formats::file_entry* old = image.find(ti_name);
    if (old && old->info.is_protected()) return protected_refusal("replace", display_name(ti_name));
    // The creation date comes from the file's header, else from the file being replaced, else from
    // the clock. The update date is the clock's in every case, even over one from the header.
    if (info.created.empty() && old) info.created = old->info.created;
    if (info.created.empty()) info.created = now;
    info.updated = now;
    const auto put = image.add(ti_name, info, form->body);
    if (!put) return refuse("Can't put '%s' on the disk: %s\n", file.path.c_str(), put.message().c_str());
    lines said;
    const std::string shown = display_name(ti_name);
    if (put->compacted) said.push_back(format_text("Compacted the disk to make room for '%s'\n", shown.c_str()));
    said.push_back(format_text("%s '%s' on the disk: %u sectors\n", put->replaced ? "Replaced" : "Put", shown.c_str(),
                               formats::sectors_on_disk(info)));
    return said;
}

// Judges facts the caller has gathered. Those on writing are filled in just for a run that writes,
// so they are not looked at before `writes` is tested. A file that does not exist yet is neither
// regular nor other, and is judged by its folder alone.
formats::done check_image_file(const std::string& image_name, const image_facts& facts, bool writes)
{
    const char* image = image_name.c_str();
    if (facts.other)
        return refuse("Can't read disk image '%s': it is no regular file (a folder, device, pipe or socket)\n", image);
    if (!writes) return {};
    if (facts.regular && facts.write_error != 0)
        return refuse("Can't write disk image '%s': %s\n", image, std::strerror(facts.write_error));
    if (facts.regular && facts.links > 1)
        return refuse("Can't write disk image '%s': it has %llu hard links, which replacing it would cut; copy it to a "
                      "file of its own first\n", image, static_cast<unsigned long long>(facts.links));
    if (facts.folder_write_error != 0)
        return refuse("Can't make the new disk image in the folder '%s': %s\n", facts.folder.c_str(),
                      std::strerror(facts.folder_write_error));
    return {};
}

formats::done check_taking(const std::string& image_name, const taking& t, bool over_image, bool stream)
{
    if (over_image)
        return refuse("Can't take '%s' off the disk: it would be written over the disk image '%s'\n", t.name.c_str(),
                      image_name.c_str());
    if (stream)
        return refuse("Can't take '%s' off the disk: '%s' here is a device or pipe\n", t.name.c_str(),
                      t.host_name.c_str());
    return {};
}

formats::expected<run_outcome> carry_out(formats::disk_image& image, const tidisk_options& options,
                                         std::span<const file_to_put> puts, const std::vector<std::string>& ti_names,
                                         formats::ti_stamp now, bool created)
{
    // Refused before any verb runs; a run that does not write goes on, so files can still be taken
    // off a damaged disk.
    if (options.writes && !image.damage().empty())
        return refuse("Can't write disk image '%s': it is damaged, and a change would spread the damage; its whole "
                      "files can still be taken off with -x\n", options.image_name.c_str());
    run_outcome outcome;
    lines& report = outcome.report;
    if (created)
        report.push_back(format_text("Made '%s': an empty %s disk named %s\n", options.image_name.c_str(),
                                     image.geometry()->name, image.name().c_str()));
    // Noted before the verbs run, as they may change the index and the report is about the state
    // the disk came in.
    const bool was_sorted = image.index_sorted();
    run r{image, puts, ti_names, now, 0, {}};
    for (const stage s : stages_in_order) {
        // Said on reaching the takes stage, even if that stage has no calls, which puts the line
        // after the reports of the stages before it.
        if (s == stage::takes && options.writes && !was_sorted)
            report.push_back("Sorted the disk's file index into the order of the names\n");
        for (const call* c : options.calls_of(s)) {
            // A verb without an apply function has nothing to do at this point and is passed over.
            if (!c->v->apply) continue;
            auto said = c->v->apply(r, *c);
            // The first refusal ends the run and drops the report so far; changes already made to
            // the image are not undone.
            if (!said) return said.why();
            report.insert(report.end(), said->begin(), said->end());
        }
    }
    // The takings are gathered in `r` across the stages, so they are handed over once the last one
    // is through.
    outcome.takings = std::move(r.takings);
    return outcome;
}

} // namespace tidisk
