#include "tidisk/command_line.hpp"

#include <string_view>

#include "formats/text.hpp"

namespace tidisk {

#define TIDISK_USAGE                                                                                     \
    "tidisk <disk image> [FILE...] [-dv80 FILE...] [-df80 FILE...] [-x NAME...] [-plain NAME...]\n"      \
    "       [-d NAME...] [-r OLD:NEW...] [-protect NAME...] [-unprotect NAME...] [-name DISKNAME]\n"     \
    "       [-new SSSD|DSSD|DSDD] [-check]\n"                                                            \
    "Lists a TI disk image, puts files on it, takes files off it, and manages its files.\n"

const char* const usage_text = TIDISK_USAGE;

const char* const help_text =
    TIDISK_USAGE
    "\n"
    "  tidisk work.dsk                  the catalog: name, sectors, type, bytes, records, P for\n"
    "                                   a protected file, the update time; then the disk\n"
    "  tidisk work.dsk GAME1 game.tfi   put TIFILES files on the disk, replacing files of the\n"
    "                                   same names; a missing image is made first (SSSD unless\n"
    "                                   -new says otherwise)\n"
    "  tidisk work.dsk -dv80 hello.a99  put a text file as DIS/VAR 80 (the editor's source)\n"
    "  tidisk work.dsk -x GAME1         take a file off, as the TIFILES file GAME1 here\n"
    "Verbs (each takes the words after it, up to the next word that begins with '-'):\n"
    "  FILE...          TIFILES files to put; right after the image\n"
    "  -dv80 FILE...    text files to put as DIS/VAR 80, a line a record\n"
    "  -df80 FILE...    files to put as DIS/FIX 80, cut into 80-byte records\n"
    "  -x NAME...       files to take off as TIFILES files\n"
    "  -plain NAME...   files to take off as plain files: lines, records or bytes\n"
    "  -d NAME...       files to delete\n"
    "  -r OLD:NEW...    files to rename\n"
    "  -protect NAME... / -unprotect NAME...   set or clear the protect flag\n"
    "  -name DISKNAME   names the disk\n"
    "  -new GEOM        the geometry of a new image: SSSD (360 sectors), DSSD (720) or DSDD (1440)\n"
    "  -check           reports every damage of the image, and writes nothing\n"
    "A file put goes under the name in its TIFILES header, else its file name without the\n"
    "extension, in upper case. The verbs apply in this order: -d, -r, the puts, -protect and\n"
    "-unprotect, -name, then -x and -plain.\n"
    "\n"
    "The image is a sector dump (.dsk) of 256-byte sectors; it is written whole, or not at all.\n"
    "\n"
    "The manual: man tidisk (man/tidisk.1 in the source tree).\n";

#undef TIDISK_USAGE

namespace {

using formats::format_text;

enum class list { puts, dv80, df80, takes, plains, deletes, renames, protects, unprotects };

struct verb {
    const char* word;
    list into;
};
constexpr verb verbs[] = {
    {"-dv80", list::dv80},         {"-df80", list::df80},         {"-x", list::takes},
    {"-plain", list::plains},      {"-d", list::deletes},         {"-r", list::renames},
    {"-protect", list::protects},  {"-unprotect", list::unprotects},
};

const char* const the_verbs = "-dv80, -df80, -x, -plain, -d, -r, -protect, -unprotect, -name, -new and -check";

// Adds a word to the list its verb fills; false with the refusal when it cannot be.
bool add_word(tidisk_options& options, list into, std::string_view word, std::string& refusal)
{
    const std::string w(word);
    switch (into) {
    case list::puts: options.puts.push_back({w, put_form::tifiles}); break;
    case list::dv80: options.puts.push_back({w, put_form::dis_var80}); break;
    case list::df80: options.puts.push_back({w, put_form::dis_fix80}); break;
    case list::takes: options.takes.push_back(w); break;
    case list::plains: options.plains.push_back(w); break;
    case list::deletes: options.deletes.push_back(w); break;
    case list::protects: options.protects.push_back(w); break;
    case list::unprotects: options.unprotects.push_back(w); break;
    case list::renames: {
        const std::size_t colon = word.find(':');
        if (colon == std::string_view::npos || colon == 0 || colon + 1 == word.size()) {
            refusal = format_text("Can't rename by '%s': give -r OLD:NEW\n", w.c_str());
            return false;
        }
        options.renames.push_back(w);
        break;
    }
    }
    return true;
}

} // namespace

std::optional<tidisk_options> parse_arguments(int argc, const char* const* argv, std::string& refusal)
{
    if (argc < 2) return std::nullopt;
    tidisk_options options;
    options.image_name = argv[1];
    list into = list::puts;
    const char* open_verb = nullptr; // a verb that has had no word yet
    bool other_than_check = false;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.empty() || arg[0] != '-') {
            other_than_check = true;
            open_verb = nullptr;
            if (!add_word(options, into, arg, refusal)) return std::nullopt;
            continue;
        }
        if (open_verb) {
            refusal = format_text("Nothing after %s: give it at least one name\n", open_verb);
            return std::nullopt;
        }
        if (arg == "-check") {
            options.check = true;
            continue;
        }
        other_than_check = true;
        // -name and -new take one word each; the words after it go on to the verb before.
        if (arg == "-name") {
            if (i + 1 == argc || !*argv[i + 1]) {
                refusal = "Nothing after -name: give the disk's name\n";
                return std::nullopt;
            }
            options.disk_name = argv[++i];
            continue;
        }
        if (arg == "-new") {
            const char* geometry = i + 1 < argc ? argv[++i] : "";
            options.geometry = formats::geometry_named(geometry);
            if (!options.geometry) {
                refusal = "Unknown geometry '" + std::string(geometry) + "' after -new: give SSSD, DSSD or DSDD\n";
                return std::nullopt;
            }
            continue;
        }
        const verb* found = nullptr;
        for (const verb& v : verbs)
            if (arg == v.word) found = &v;
        if (!found) {
            refusal = format_text("Unknown option '%s': the verbs are %s\n", argv[i], the_verbs);
            return std::nullopt;
        }
        into = found->into;
        open_verb = found->word;
    }
    if (open_verb) {
        refusal = format_text("Nothing after %s: give it at least one name\n", open_verb);
        return std::nullopt;
    }
    if (options.check && other_than_check) {
        refusal = "-check reads the image and writes nothing: give it alone after the image\n";
        return std::nullopt;
    }
    return options;
}

} // namespace tidisk
