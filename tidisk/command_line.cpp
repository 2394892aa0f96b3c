#include "tidisk/command_line.hpp"

#include <algorithm>
#include <charconv>

#include "formats/record_files.hpp"
#include "formats/text.hpp"

namespace tidisk {

namespace {

using formats::done;
using formats::format_text;
using formats::refusal;
using formats::refuse;

template <put_form form>
done add_put(tidisk_options& options, std::string_view word)
{
    options.puts.push_back({std::string(word), form, form == put_form::tifiles ? 0 : options.record_length});
    return {};
}

done add_rename(tidisk_options& options, std::string_view word)
{
    const std::size_t colon = word.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == word.size())
        return refuse("Can't rename by '%s': give -r OLD:NEW\n", std::string(word).c_str());
    options.renames.emplace_back(word);
    return {};
}

template <const formats::disk_geometry* tidisk_options::*field>
done set_geometry(tidisk_options& options, std::string_view word)
{
    if (word.empty())
        return refuse("Nothing after %s: give SSSD, DSSD or DSDD\n",
                      field == &tidisk_options::geometry ? "-new" : "-resize");
    options.*field = formats::geometry_named(word);
    if (!(options.*field))
        return refuse("Unknown geometry '%s' after %s: give SSSD, DSSD or DSDD\n", std::string(word).c_str(),
                      field == &tidisk_options::geometry ? "-new" : "-resize");
    return {};
}

template <std::vector<std::string> tidisk_options::*list>
done add_name(tidisk_options& options, std::string_view word)
{
    (options.*list).emplace_back(word);
    return {};
}

const verb verb_table[] = {
    {"", "FILE...", "FILE...", verb::many, stage::puts, true,
     "TIFILES or V9T9 files to put; right after the image",
     add_put<put_form::tifiles>},
    {"-dvN", "FILE...", "FILE...", verb::many, stage::puts, true,
     "text files to put as DIS/VAR N (1-254), a line a record",
     add_put<put_form::dis_var>},
    {"-dfN", "FILE...", "FILE...", verb::many, stage::puts, true,
     "files to put as DIS/FIX N (1-255), cut into N-byte records",
     add_put<put_form::dis_fix>},
    {"-ifN", "FILE...", "FILE...", verb::many, stage::puts, true,
     "files to put as INT/FIX N (1-255), cut into N-byte records",
     add_put<put_form::int_fix>},
    {"-x", "NAME...", "NAME...", verb::many, stage::takes, false, "files to take off as TIFILES files",
     add_name<&tidisk_options::takes>},
    {"-plain", "NAME...", "NAME...", verb::many, stage::takes, false,
     "files to take off as plain files: lines, records or bytes", add_name<&tidisk_options::plains>},
    {"-v9t9", "NAME...", "NAME...", verb::many, stage::takes, false, "files to take off as V9T9 files",
     add_name<&tidisk_options::v9t9s>},
    {"-print", "NAME...", "NAME...", verb::many, stage::takes, false,
     "files to write to standard output, as -plain makes them",
     add_name<&tidisk_options::prints>},
    {"-d", "NAME...", "NAME...", verb::many, stage::deletes, true, "files to delete", add_name<&tidisk_options::deletes>},
    {"-r", "OLD:NEW...", "OLD:NEW...", verb::many, stage::renames, true, "files to rename", add_rename},
    {"-protect", "NAME...", "NAME...", verb::many, stage::protects, true, "sets the protect flag",
     add_name<&tidisk_options::protects>},
    {"-unprotect", "NAME...", "NAME...", verb::many, stage::protects, true, "clears the protect flag",
     add_name<&tidisk_options::unprotects>},
    {"-name", "DISKNAME", "DISKNAME", verb::one, stage::disk_name, true, "names the disk",
     [](tidisk_options& o, std::string_view w) -> done {
         if (w.empty()) return refusal{"Nothing after -name: give the disk's name\n"};
         o.disk_name = std::string(w);
         return {};
     }},
    {"-new", "SSSD|DSSD|DSDD", "GEOM", verb::one, stage::image, true,
     "the geometry of a new image: SSSD (360 sectors), DSSD (720) or DSDD (1440)",
     set_geometry<&tidisk_options::geometry>},
    {"-resize", "SSSD|DSSD|DSDD", "GEOM", verb::one, stage::image, true,
     "grows or shrinks the image to GEOM first; every file stays where it is",
     set_geometry<&tidisk_options::resize>},
    {"-convert", "OTHER", "OTHER", verb::one, stage::convert, false,
     "writes the disk to OTHER as well, last: .hfe an HFE image, else a .dsk",
     [](tidisk_options& o, std::string_view w) -> done {
         if (w.empty())
             return refusal{"Nothing after -convert: give the image to write, NAME.dsk or NAME.hfe\n"};
         o.convert = std::string(w);
         return {};
     }},
    {"-check", "", "", verb::none, stage::check, false, "reports every damage of the image, and writes nothing",
     [](tidisk_options& o, std::string_view) -> done {
         o.check = true;
         return {};
     }},
};

// The record lengths of the verbs whose word ends in N.
struct length_range {
    const char* prefix;
    unsigned most;
    const char* kind;
};
const length_range length_ranges[] = {
    {"-dv", formats::most_variable_record, "a DIS/VAR"},
    {"-df", formats::most_fixed_record, "a DIS/FIX"},
    {"-if", formats::most_fixed_record, "an INT/FIX"},
};

// The verb that `word` is, and for a verb of records its length (refused out of range).
formats::expected<const verb*> verb_named(std::string_view word, tidisk_options& options)
{
    for (const verb& v : verb_table) {
        const std::string_view w = v.word;
        if (w.empty()) continue;
        if (word == w) return &v;
        if (!w.ends_with('N') || !word.starts_with(w.substr(0, w.size() - 1))) continue;
        const std::string_view digits = word.substr(w.size() - 1);
        if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        unsigned length = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), length); // 1-3 digits: it cannot fail
        for (const length_range& r : length_ranges)
            if (word.starts_with(r.prefix) && (length < 1 || length > r.most))
                return refuse("Can't use %s: %s record is 1 to %u bytes long\n", std::string(word).c_str(), r.kind,
                              r.most);
        options.record_length = length;
        return &v;
    }
    return static_cast<const verb*>(nullptr);
}

// "-dv80, -df80, ... and -check": the verbs, for the refusal of an unknown one.
std::string verb_words()
{
    std::vector<std::string> words;
    for (const verb& v : verb_table)
        if (*v.word) words.emplace_back(v.word);
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? " and " : ", ") + words[i];
    return text;
}

// `text` in lines of at most 90 characters, broken at blanks.
std::string wrapped(const std::string& text)
{
    std::string out, line;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        if (!line.empty() && line.size() + 1 + word.size() > 90) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        at = end + 1;
    }
    return out + line + "\n";
}

// "-resize, -d, -r, the puts, -protect and -unprotect, -name, the files taken off (-x,
// -plain, -v9t9, -print), then -convert": the order the verbs apply in, from their stages.
std::string order_of_stages()
{
    std::vector<std::pair<stage, std::vector<std::string>>> groups;
    for (const verb& v : verb_table) {
        if (v.when == stage::check || std::string_view(v.word) == "-new") continue;
        auto at = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == v.when; });
        if (at == groups.end()) at = groups.insert(groups.end(), {v.when, {}});
        at->second.emplace_back(v.word);
    }
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string order;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const auto& [when, words] = groups[i];
        if (i > 0) order += i + 1 == groups.size() ? ", then " : ", ";
        if (when == stage::puts) {
            order += "the puts";
        } else if (when == stage::takes) {
            order += "the files taken off (";
            for (std::size_t k = 0; k < words.size(); ++k) order += (k ? ", " : "") + words[k];
            order += ")";
        } else {
            for (std::size_t k = 0; k < words.size(); ++k) order += (k ? " and " : "") + words[k];
        }
    }
    return order;
}

const char* const what_it_does =
    "Lists a TI disk image, puts files on it, takes files off it, and manages its files.\n";

} // namespace

const std::span<const verb> verbs = verb_table;

const std::string& usage_text()
{
    // The synopsis, an item a verb, broken before an item that would pass column 96.
    static const std::string text = [] {
        std::string out, line = "tidisk <disk image>";
        for (const verb& v : verb_table) {
            std::string item = "[" + std::string(v.word) + (*v.word && *v.operands ? " " : "") + v.operands + "]";
            if (line.size() + 1 + item.size() > 96) {
                out += line + "\n";
                line = "      ";
            }
            line += " " + item;
        }
        return out + line + "\n" + what_it_does;
    }();
    return text;
}

const std::string& help_text()
{
    static const std::string text = [] {
        std::string out = usage_text() +
                          "\n"
                          "  tidisk work.dsk                  the catalog: name, sectors, type, bytes, records, P for\n"
                          "                                   a protected file, the update time; then the disk\n"
                          "  tidisk work.dsk GAME1 game.tfi   put TIFILES files on the disk, replacing files of the\n"
                          "                                   same names; a missing image is made first (SSSD unless\n"
                          "                                   -new says otherwise)\n"
                          "  tidisk work.dsk -dv80 hello.a99  put a text file as DIS/VAR 80 (the editor's source)\n"
                          "  tidisk work.dsk -x GAME1         take a file off, as the TIFILES file GAME1 here\n"
                          "Verbs (each takes the words after it, up to the next word that begins with '-'):\n";
        for (const verb& v : verb_table) {
            const std::string shown = std::string(v.word) + (*v.word && *v.help_operands ? " " : "") + v.help_operands;
            out += format_text("  %-16s %s\n", shown.c_str(), v.help);
        }
        out += wrapped("A file put goes under the name in its TIFILES or V9T9 header, else its file name without "
                       "the extension, in upper case; FILE=NAME puts FILE under the name NAME. The verbs apply in "
                       "this order: " + order_of_stages() + ". With -print, the messages go to standard error.");
        out += "\n"
               "The image is a sector dump (.dsk) of 256-byte sectors, or an HFE image (.hfe) for the HxC and\n"
               "Gotek floppy emulators; it is written whole, or not at all.\n"
               "\n"
               "The manual: man tidisk (man/tidisk.1 in the source tree).\n";
        return out;
    }();
    return text;
}

bool prints_to_standard_output(int argc, const char* const* argv)
{
    for (int i = 2; i < argc; ++i)
        if (std::string_view(argv[i]) == "-print") return true;
    return false;
}

formats::expected<tidisk_options> parse_arguments(int argc, const char* const* argv)
{
    tidisk_options options;
    for (int i = 1; i < argc; ++i) options.help = options.help || std::string_view(argv[i]) == "--help";
    if (options.help) return options;
    // `tidisk -new PROG1` left out the image: it would be made under the name -new.
    if (argv[1][0] == '-')
        return refuse("Can't use '%s' as the disk image: the image comes first, and its name never begins with '-' "
                      "(give ./%s for a file of that name)\n", argv[1], argv[1]);
    options.image_name = argv[1];
    const verb* into = &verb_table[0]; // the files right after the image
    const verb* open_verb = nullptr;   // a verb that has had no word yet
    std::string open_word;             // as typed
    bool other_than_check = false;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!arg.empty() && arg[0] == '-') {
            if (open_verb) return refuse("Nothing after %s: give it at least one name\n", open_word.c_str());
            const auto named = verb_named(arg, options);
            if (!named) return named.why();
            const verb* found = *named;
            if (!found) return refuse("Unknown option '%s': the verbs are %s\n", argv[i], verb_words().c_str());
            open_word = std::string(arg);
            other_than_check = other_than_check || found->when != stage::check;
            options.writes = options.writes || found->writes;
            if (found->words == verb::none) {
                static_cast<void>(found->add(options, {}));
            } else if (found->words == verb::one) {
                // One word each, which never begins with '-' (that is the next verb, and the
                // verb has none); the words after it go on to the verb before.
                const bool has_word = i + 1 < argc && argv[i + 1][0] != '-';
                const auto added = found->add(options, has_word ? argv[++i] : "");
                if (!added) return added.why();
            } else {
                into = found;
                open_verb = found;
            }
            continue;
        }
        other_than_check = true;
        open_verb = nullptr;
        options.writes = options.writes || into->writes;
        if (const auto added = into->add(options, arg); !added) return added.why();
    }
    if (open_verb) return refuse("Nothing after %s: give it at least one name\n", open_word.c_str());
    if (options.check && other_than_check)
        return refusal{"-check reads the image and writes nothing: give it alone after the image\n"};
    return options;
}

} // namespace tidisk
