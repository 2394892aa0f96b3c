/*
 * Turns the command words into a list of calls, each a row of the verb table paired with one word,
 * and builds the usage and the help from the same rows. The parser looks a verb up, runs the row's
 * check on its word, and only then records the call and adds the row's flags to the options. Later
 * the calls are handed back stage by stage, which is how the order typed gives way to the fixed
 * order. Calls point at their rows, so a verb is recognised by its row's address, and the table
 * must outlive the options.
 */
#include "tidisk/command_line.hpp"

#include <algorithm>
#include <charconv>

#include "formats/disk_form.hpp"
#include "formats/record_files.hpp"
#include "formats/text.hpp"

namespace tidisk {

namespace {

using formats::done;
using formats::format_text;
using formats::refusal;
using formats::refuse;

// Looks at the first colon only and wants something on both sides of it. "A:B" passes; ":B" has
// its colon at 0, and "A:" has it at 1 with 1 + 1 equal to the size, so both are refused. A second
// colon is let through here.
done check_rename(std::string_view word)
{
    const std::size_t colon = word.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == word.size())
        return refuse("Can't rename by '%s': give -r OLD:NEW\n", std::string(word).c_str());
    return {};
}

// The verb's word is a template parameter because a row's check is a plain function pointer that
// receives nothing but the word given; each instance can then name its own verb in the refusal.
template <const char* verb_word>
done check_geometry(std::string_view word)
{
    // The parser passes an empty word when the verb stands last or another verb follows it, so a
    // missing geometry is refused here and not in the parser.
    if (word.empty()) return refuse("Nothing after %s: give SSSD, DSSD or DSDD\n", verb_word);
    if (!formats::geometry_named(word))
        return refuse("Unknown geometry '%s' after %s: give SSSD, DSSD or DSDD\n", std::string(word).c_str(),
                      verb_word);
    return {};
}
// These are named arrays because a string literal cannot be a template argument; they must spell
// the words of the rows that use them.
constexpr char new_word[] = "-new";
constexpr char resize_word[] = "-resize";

// Catches only a missing name; its length and its characters are not looked at here.
done check_disk_name(std::string_view word)
{
    if (word.empty()) return refusal{"Nothing after -name: give the disk's name\n"};
    return {};
}

done check_convert_name(std::string_view word)
{
    if (!word.empty()) return {};
    std::string forms; // "NAME.dsk or NAME.hfe": a name of each form
    // The forms come from the list of disk forms, so a form added there shows up in this refusal:
    // the first is written as NAME and its ending, each later one with " or " in front.
    for (const formats::disk_form& form : formats::disk_forms)
        forms += (forms.empty() ? "NAME" : " or NAME") + std::string(form.ending);
    return refuse("Nothing after -convert: give the image to write, %s\n", forms.c_str());
}

// The fields a row leaves as they are.
constexpr unsigned no_record = 0;
// The filler has to be the tifiles form: the parser gives a call of that form a record length of
// 0, so verbs that put nothing never carry the N of an earlier -dvN.
constexpr put_form no_put = put_form::tifiles;
constexpr taken_as no_take = taken_as::tifiles;

// The order of the rows matters. The unnamed row must stay first, because the parser takes row 0
// for the words right after the image. The synopsis and the help list the verbs in this order, and
// within a stage the calls apply in it too, the puts excepted. A word ending in a capital N is
// matched as a prefix followed by digits, so no ordinary verb may end in one.
const verb verb_table[] = {
    {"", "FILE...", "FILE...", verb::many, stage::puts, true, true, true,
     "TIFILES or V9T9 files to put; right after the image", no_record, nullptr, put_form::tifiles, no_take, nullptr,
     apply_put},
    {"-dvN", "FILE...", "FILE...", verb::many, stage::puts, true, true, true,
     "text files to put as DIS/VAR N (1-254), a line a record", formats::most_variable_record, "a DIS/VAR",
     put_form::dis_var, no_take, nullptr, apply_put},
    {"-dfN", "FILE...", "FILE...", verb::many, stage::puts, true, true, true,
     "files to put as DIS/FIX N (1-255), cut into N-byte records", formats::most_fixed_record, "a DIS/FIX",
     put_form::dis_fix, no_take, nullptr, apply_put},
    {"-ifN", "FILE...", "FILE...", verb::many, stage::puts, true, true, true,
     "files to put as INT/FIX N (1-255), cut into N-byte records", formats::most_fixed_record, "an INT/FIX",
     put_form::int_fix, no_take, nullptr, apply_put},
    {"-x", "NAME...", "NAME...", verb::many, stage::takes, false, false, true, "files to take off as TIFILES files",
     no_record, nullptr, no_put, taken_as::tifiles, nullptr, apply_take},
    {"-plain", "NAME...", "NAME...", verb::many, stage::takes, false, false, true,
     "files to take off as plain files: lines, records or bytes", no_record, nullptr, no_put, taken_as::plain, nullptr,
     apply_take},
    {"-v9t9", "NAME...", "NAME...", verb::many, stage::takes, false, false, true, "files to take off as V9T9 files",
     no_record, nullptr, no_put, taken_as::v9t9, nullptr, apply_take},
    {"-print", "NAME...", "NAME...", verb::many, stage::takes, false, false, true,
     "files to write to standard output, as -plain makes them", no_record, nullptr, no_put, taken_as::print, nullptr,
     apply_take},
    {"-list", "NAME...", "NAME...", verb::many, stage::takes, false, false, true,
     "BASIC programs to list to standard output, as tibasic lists them", no_record, nullptr, no_put,
     taken_as::listing, nullptr, apply_take},
    {"-d", "NAME...", "NAME...", verb::many, stage::deletes, true, false, true, "files to delete", no_record, nullptr,
     no_put, no_take, nullptr, apply_delete},
    {"-r", "OLD:NEW...", "OLD:NEW...", verb::many, stage::renames, true, false, true, "files to rename", no_record,
     nullptr, no_put, no_take, check_rename, apply_rename},
    {"-protect", "NAME...", "NAME...", verb::many, stage::protects, true, false, true, "sets the protect flag",
     no_record, nullptr, no_put, no_take, nullptr, apply_protect},
    {"-unprotect", "NAME...", "NAME...", verb::many, stage::protects, true, false, true, "clears the protect flag",
     no_record, nullptr, no_put, no_take, nullptr, apply_unprotect},
    {"-name", "DISKNAME", "DISKNAME", verb::one, stage::disk_name, true, true, true, "names the disk", no_record,
     nullptr, no_put, no_take, check_disk_name, apply_disk_name},
    {"-new", "SSSD|DSSD|DSDD", "GEOM", verb::one, stage::image, true, true, false,
     "the geometry of a new image: SSSD (360 sectors), DSSD (720) or DSDD (1440)", no_record, nullptr, no_put,
     no_take, check_geometry<new_word>, nullptr},
    {"-resize", "SSSD|DSSD|DSDD", "GEOM", verb::one, stage::image, true, false, true,
     "grows or shrinks the image to GEOM first; every file stays where it is", no_record, nullptr, no_put, no_take,
     check_geometry<resize_word>, apply_resize},
    {"-convert", "OTHER", "OTHER", verb::one, stage::convert, false, false, true,
     "writes the disk to OTHER as well, last: .hfe an HFE image, else a .dsk", no_record, nullptr, no_put, no_take,
     check_convert_name, nullptr},
    {"-check", "", "", verb::none, stage::check, false, false, false,
     "reports every damage of the image, and writes nothing", no_record, nullptr, no_put, no_take, nullptr, nullptr},
};

// How the stages are listed in the help's order of the verbs, and in what order a stage's
// calls apply: a group's name, and whether its verbs' words follow it in brackets; the
// puts apply in the order given.
struct stage_row {
    // One row stands for each stage, and this is the key that row_of searches by.
    stage when;
    const char* group; // null: the verbs' words, joined by "and"
    bool lists_words;
    // True makes calls_of keep the order typed; false makes it go verb by verb through the table.
    bool given_order;
};
// The rows stand in the same sequence as stages_in_order. The help's sentence on the order follows
// this table, so a stage moved in one of them has to be moved in the other.
const stage_row stage_table[] = {
    {stage::image, nullptr, false, false},   {stage::deletes, nullptr, false, false},
    {stage::renames, nullptr, false, false}, {stage::puts, "the puts", false, true},
    {stage::protects, nullptr, false, false}, {stage::disk_name, nullptr, false, false},
    {stage::takes, "the files taken off", true, false}, {stage::convert, nullptr, false, false},
    {stage::check, nullptr, false, false},
};
const stage_row& row_of(stage s)
{
    for (const stage_row& r : stage_table)
        if (r.when == s) return r;
    // Reached only for a stage without a row; each stage of the enum has one now, and a new stage
    // needs its own or it would borrow the settings of the image stage.
    return stage_table[0];
}

// The verb that `word` is, and for a verb of records its length (refused out of range).
formats::expected<const verb*> verb_named(std::string_view word, unsigned& record_length)
{
    for (const verb& v : verb_table) {
        const std::string_view w = v.word;
        if (w.empty()) continue;
        if (word == w) return &v;
        // What stands before the N must match: "-dvN" gives the prefix "-dv", so "-dv80" leaves
        // "80" as the digits.
        if (!w.ends_with('N') || !word.starts_with(w.substr(0, w.size() - 1))) continue;
        const std::string_view digits = word.substr(w.size() - 1);
        // A tail that is no number of one to three digits is not taken for a record length at all,
        // so "-dv", "-dvx" and "-dv1000" end as unknown options, while "-dv300" goes on to the
        // range test.
        if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        unsigned length = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), length); // 1-3 digits: it cannot fail
        // A length of 0, or one above the row's limit, is refused at once instead of trying
        // further rows, so the message can name the kind of record and its range.
        if (length < 1 || length > v.most_record)
            return refuse("Can't use %s: %s record is 1 to %u bytes long\n", std::string(word).c_str(), v.record_kind,
                          v.most_record);
        // Written only after the range test, so a refused word leaves the caller's length as it
        // was.
        record_length = length;
        return &v;
    }
    // A null pointer is a success that found nothing, distinct from a refusal: the caller words
    // the message for an unknown verb itself. The cast gives the null the pointer type that the
    // result holds.
    return static_cast<const verb*>(nullptr);
}

// The words of the verbs that `chosen` picks, as "A, B and C" (`last` before the last).
template <typename Chosen>
std::string verb_words(Chosen chosen, const char* last = " and ")
{
    // The words are gathered before they are joined, since the separator depends on which one is
    // last.
    std::vector<std::string> words;
    for (const verb& v : verb_table)
        if (*v.word && chosen(v)) words.emplace_back(v.word);
    std::string text;
    // Three words come out as "A, B and C", two as "A and B", and a single one stands alone,
    // because the test for the first word comes before the test for the last.
    for (std::size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? last : ", ") + words[i];
    return text;
}
// "-dv80, -df80, ... and -check": the verbs, for the refusal of an unknown one.
std::string verb_words()
{
    return verb_words([](const verb&) { return true; });
}

// `text` in lines of at most 90 characters, broken at blanks.
std::string wrapped(const std::string& text)
{
    std::string out, line;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        // The 1 is the blank that would join the word. A line of 84 takes a word of 5 and is
        // exactly 90 long; a line of 85 would reach 91 and is ended first. The test for an empty
        // line keeps a word longer than 90 whole on a line of its own, with no empty line before
        // it.
        if (!line.empty() && line.size() + 1 + word.size() > 90) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        // Steps over the blank. After the last word this lies past the end of the text, which ends
        // the loop.
        at = end + 1;
    }
    return out + line + "\n";
}

// "-resize, -d, -r, the puts, -protect and -unprotect, -name, the files taken off (-x,
// -plain, -v9t9, -print), then -convert": the order the verbs apply in, from their stages.
std::string order_of_stages()
{
    std::vector<std::string> groups;
    for (const stage_row& row : stage_table) {
        std::vector<std::string> words;
        for (const verb& v : verb_table)
            if (v.when == row.when && v.ordered) words.emplace_back(v.word);
        // A stage whose verbs are all left out of the order, as -check is, adds no group and so no
        // stray comma.
        if (words.empty()) continue;
        std::string group = row.group ? row.group : "";
        if (row.group && row.lists_words) group += " (";
        // There are three shapes. Without a group name the words are joined by "and", as in
        // "-protect and -unprotect"; with a name alone the loop does not run, as for "the puts";
        // with a name and its words they go in brackets, joined by commas. The puts must not list
        // their words, since one of their rows has an empty word.
        for (std::size_t k = 0; k < words.size() && (!row.group || row.lists_words); ++k)
            group += (k ? (row.group ? ", " : " and ") : "") + words[k];
        if (row.group && row.lists_words) group += ")";
        groups.push_back(group);
    }
    std::string order;
    // The last group is led in by ", then ", and a group that is both first and last gets no
    // separator.
    for (std::size_t i = 0; i < groups.size(); ++i)
        order += (i == 0 ? "" : i + 1 == groups.size() ? ", then " : ", ") + groups[i];
    return order;
}

const char* const what_it_does =
    "Lists a TI disk image, puts files on it, takes files off it, and manages its files.\n";

} // namespace

const std::span<const verb> verbs = verb_table;

// Built at the first call and kept for the rest of the program, so the reference stays good and
// later calls cost nothing.
const std::string& usage_text()
{
    // The synopsis, an item a verb, broken before an item that would pass column 96.
    static const std::string text = [] {
        std::string out, line = "tidisk <disk image>";
        for (const verb& v : verb_table) {
            // The blank appears only between a word and its operands: the unnamed row gives
            // "[FILE...]" and -check gives "[-check]".
            std::string item = "[" + std::string(v.word) + (*v.word && *v.operands ? " " : "") + v.operands + "]";
            if (line.size() + 1 + item.size() > 96) {
                out += line + "\n";
                // Six blanks, and the one put before each item, set a continued line under the
                // "<disk image>" of the first.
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
            // The help's own operands are used because they can be shorter: "-resize GEOM" fits
            // the column of 16, where the synopsis spells out the geometries. A longer entry is
            // not cut; it pushes its text to the right.
            const std::string shown = std::string(v.word) + (*v.word && *v.help_operands ? " " : "") + v.help_operands;
            out += format_text("  %-16s %s\n", shown.c_str(), v.help);
        }
        // This paragraph is wrapped when it is built because its length depends on the table: the
        // order and the verbs that print are filled in from the rows.
        out += wrapped("A file put goes under the name in its TIFILES or V9T9 header, else its file name without "
                       "the extension, in upper case; FILE=NAME puts FILE under the name NAME. The verbs apply in "
                       "this order: " + order_of_stages() + ". With " +
                       verb_words([](const verb& v) { return v.when == stage::takes && goes_to_standard_output(v.as); },
                                  " or ") +
                       ", the messages go to standard error.");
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
    // The verbs that write files to standard output: the take-offs to print.
    const auto prints = [](std::string_view word) {
        // Comparing whole words is enough without parsing: after the image, a word that begins
        // with '-' is read as a verb and never as a name.
        return std::any_of(verbs.begin(), verbs.end(), [&](const verb& v) {
            return v.when == stage::takes && goes_to_standard_output(v.as) && word == v.word;
        });
    };
    // The search starts after the program's name and the image. Taking the smaller of argc and 2
    // keeps the start from passing the end when there are fewer words.
    return std::any_of(argv + std::min(argc, 2), argv + argc, prints);
}

bool tidisk_options::has(stage s) const
{
    return std::any_of(calls.begin(), calls.end(), [s](const call& c) { return c.v->when == s; });
}

const std::string* tidisk_options::word_of(std::string_view verb_word) const
{
    // The first match is the only one for a verb of one word, because the parser drops the earlier
    // call when the verb is given again.
    for (const call& c : calls)
        if (c.v->word == verb_word) return &c.word;
    return nullptr;
}

// The pointers lead into this object's own calls, so they hold only while the options live and
// their calls are not changed.
std::vector<const call*> tidisk_options::calls_of(stage s) const
{
    std::vector<const call*> out;
    if (row_of(s).given_order) {
        for (const call& c : calls)
            if (c.v->when == s) out.push_back(&c);
        return out;
    }
    // With "-unprotect A -protect B", the call for B comes first, as the -protect row stands
    // earlier in the table.
    for (const verb& v : verb_table)
        for (const call& c : calls)
            if (c.v == &v && v.when == s) out.push_back(&c);
    return out;
}

formats::expected<tidisk_options> parse_arguments(int argc, const char* const* argv)
{
    tidisk_options options;
    // Every word is searched before anything is judged, so a request for help wins over a mistake
    // elsewhere in the line. From here on argv[1] is read without a test, so the caller must pass
    // at least one word.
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
    unsigned record_length = 0;        // of the -dvN, -dfN or -ifN being read
    bool other_than_check = false;
    const auto add = [&](const verb& v, std::string word) -> done {
        // The check runs before the options are touched, so a refused word leaves no call and no
        // flag behind. It also runs on a word that a later one will replace: a bad first -new is
        // refused even if a good one follows.
        if (v.check)
            if (const done checked = v.check(word); !checked) return checked;
        // The flags only ever turn on. Replacing a call of a one-word verb cannot make them stale,
        // since the new call is of the same row.
        options.writes = options.writes || v.writes;
        options.makes_image = options.makes_image || v.makes_image;
        // A verb of one word takes the last one given.
        if (v.words == verb::one)
            std::erase_if(options.calls, [&v](const call& c) { return c.v == &v; });
        // The length last read lingers after its verb, so it is passed on only to the forms that
        // cut or fill records: in "-dv80 a -x B" the call for B gets 0 and not 80.
        options.calls.push_back({&v, std::move(word), v.form == put_form::tifiles ? 0 : record_length});
        return {};
    };
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An empty word is not a verb; it goes on as a word for the verb being read.
        if (!arg.empty() && arg[0] == '-') {
            // Catches a verb of many words followed directly by another, as in "-d -x A". The
            // message uses the word as typed, so it says "-dv80" and not "-dvN".
            if (open_verb) return refuse("Nothing after %s: give it at least one name\n", open_word.c_str());
            const auto named = verb_named(arg, record_length);
            if (!named) return named.why();
            const verb* found = *named;
            if (!found) return refuse("Unknown option '%s': the verbs are %s\n", argv[i], verb_words().c_str());
            open_word = std::string(arg);
            other_than_check = other_than_check || found->when != stage::check;
            // No call is made yet: each word that follows makes one. The verb stays open until its
            // first word arrives.
            if (found->words == verb::many) {
                into = found;
                open_verb = found;
                continue;
            }
            // One word each, which never begins with '-' (that is the next verb, and the
            // verb has none); the words after it go on to the verb before.
            const bool has_word = found->words == verb::one && i + 1 < argc && argv[i + 1][0] != '-';
            // Taking the word moves the index past it, so the loop does not see it again. The verb
            // that receives plain words is left alone: in "-d A -name X B", B is deleted as A is.
            // A verb without its word is given an empty one for its check to refuse.
            if (const done added = add(*found, has_word ? argv[++i] : ""); !added) return added.why();
            continue;
        }
        other_than_check = true;
        open_verb = nullptr;
        if (const done added = add(*into, std::string(arg)); !added) return added.why();
    }
    // The same refusal for a verb at the very end, where no later verb would reveal that it had no
    // word.
    if (open_verb) return refuse("Nothing after %s: give it at least one name\n", open_word.c_str());
    // Tested after all the words, so it does not matter on which side of -check the other one
    // stands. Repeating -check alone is accepted.
    if (options.has(stage::check) && other_than_check)
        return refusal{"-check reads the image and writes nothing: give it alone after the image\n"};
    return options;
}

} // namespace tidisk
