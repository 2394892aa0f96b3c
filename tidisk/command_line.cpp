#include "tidisk/command_line.hpp"

#include <algorithm>

#include "formats/text.hpp"

namespace tidisk {

namespace {

using formats::done;
using formats::format_text;
using formats::refusal;
using formats::refuse;

done add_put(tidisk_options& options, std::string_view word, put_form form)
{
    options.puts.push_back({std::string(word), form});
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

done set_geometry(tidisk_options& options, std::string_view word)
{
    options.geometry = formats::geometry_named(word);
    if (!options.geometry)
        return refuse("Unknown geometry '%s' after -new: give SSSD, DSSD or DSDD\n", std::string(word).c_str());
    return {};
}

template <std::vector<std::string> tidisk_options::*list>
done add_name(tidisk_options& options, std::string_view word)
{
    (options.*list).emplace_back(word);
    return {};
}

const verb verb_table[] = {
    {"", "FILE...", "FILE...", verb::many, stage::puts, true, "TIFILES files to put; right after the image",
     [](tidisk_options& o, std::string_view w) { return add_put(o, w, put_form::tifiles); }},
    {"-dv80", "FILE...", "FILE...", verb::many, stage::puts, true, "text files to put as DIS/VAR 80, a line a record",
     [](tidisk_options& o, std::string_view w) { return add_put(o, w, put_form::dis_var80); }},
    {"-df80", "FILE...", "FILE...", verb::many, stage::puts, true,
     "files to put as DIS/FIX 80, cut into 80-byte records",
     [](tidisk_options& o, std::string_view w) { return add_put(o, w, put_form::dis_fix80); }},
    {"-x", "NAME...", "NAME...", verb::many, stage::takes, false, "files to take off as TIFILES files",
     add_name<&tidisk_options::takes>},
    {"-plain", "NAME...", "NAME...", verb::many, stage::takes, false,
     "files to take off as plain files: lines, records or bytes", add_name<&tidisk_options::plains>},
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
     "the geometry of a new image: SSSD (360 sectors), DSSD (720) or DSDD (1440)", set_geometry},
    {"-check", "", "", verb::none, stage::check, false, "reports every damage of the image, and writes nothing",
     [](tidisk_options& o, std::string_view) -> done {
         o.check = true;
         return {};
     }},
};

const verb* verb_named(std::string_view word)
{
    for (const verb& v : verb_table)
        if (*v.word && word == v.word) return &v;
    return nullptr;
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

// "-d, -r, the puts, -protect and -unprotect, -name, then -x and -plain": the order the
// verbs apply in, from their stages.
std::string order_of_stages()
{
    std::vector<const verb*> ordered;
    for (const verb& v : verb_table)
        if (v.when != stage::image && v.when != stage::check) ordered.push_back(&v);
    std::stable_sort(ordered.begin(), ordered.end(), [](const verb* a, const verb* b) { return a->when < b->when; });
    std::string order;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const stage when = ordered[i]->when;
        if (i > 0 && ordered[i - 1]->when == when) {
            if (when != stage::puts) order += std::string(" and ") + ordered[i]->word;
            continue;
        }
        if (i > 0) order += when == ordered.back()->when ? ", then " : ", ";
        order += when == stage::puts ? "the puts" : ordered[i]->word;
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
        out += wrapped("A file put goes under the name in its TIFILES header, else its file name without the "
                       "extension, in upper case. The verbs apply in this order: " + order_of_stages() + ".");
        out += "\n"
               "The image is a sector dump (.dsk) of 256-byte sectors; it is written whole, or not at all.\n"
               "\n"
               "The manual: man tidisk (man/tidisk.1 in the source tree).\n";
        return out;
    }();
    return text;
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
    bool other_than_check = false;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!arg.empty() && arg[0] == '-') {
            if (open_verb) return refuse("Nothing after %s: give it at least one name\n", open_verb->word);
            const verb* found = verb_named(arg);
            if (!found) return refuse("Unknown option '%s': the verbs are %s\n", argv[i], verb_words().c_str());
            other_than_check = other_than_check || found->when != stage::check;
            options.writes = options.writes || found->writes;
            if (found->words == verb::none) {
                static_cast<void>(found->add(options, {}));
            } else if (found->words == verb::one) {
                // One word each; the words after it go on to the verb before.
                const auto added = found->add(options, i + 1 < argc ? argv[++i] : "");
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
    if (open_verb) return refuse("Nothing after %s: give it at least one name\n", open_verb->word);
    if (options.check && other_than_check)
        return refusal{"-check reads the image and writes nothing: give it alone after the image\n"};
    return options;
}

} // namespace tidisk
