// tidisk's command line: the image, then the verbs, each with the words after it up to the
// next word that begins with '-'. Every verb is one row of one table, which carries its
// action and from which the parser, the order of a run, the usage and the help are made.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/disk_image.hpp"
#include "formats/expected.hpp"

namespace tidisk {

using lines = std::vector<std::string>;
using bytes = std::vector<std::uint8_t>;

// How a host file goes on the disk.
enum class put_form {
    tifiles, // a TIFILES or V9T9 file, as its header says
    dis_var, // -dvN: a text file, a line a record
    dis_fix, // -dfN: the bytes cut into N-byte records
    int_fix, // -ifN: the same as INTERNAL records
};

// How a file comes off: -x, -plain, -v9t9, or to standard output: -print, and -list for a
// BASIC program's listing.
enum class taken_as { tifiles, plain, v9t9, print, listing };
inline bool goes_to_standard_output(taken_as as)
{
    return as == taken_as::print || as == taken_as::listing;
}

// When a verb applies: the verbs of a run apply in this order, whatever the order given.
enum class stage { image, deletes, renames, puts, protects, disk_name, takes, convert, check };
inline constexpr stage stages_in_order[] = {stage::image,    stage::deletes,   stage::renames,
                                            stage::puts,     stage::protects,  stage::disk_name,
                                            stage::takes,    stage::convert,   stage::check};

struct verb;
// One word given to a verb (an empty one for a verb that takes none): a call of it.
struct call {
    const verb* v;
    std::string word;
    unsigned record_length = 0; // the N of -dvN, -dfN, -ifN
};

struct run; // what a run's verbs work on (disk_run.hpp)

// A verb, as one row: add a verb by adding a row, with its action.
struct verb {
    const char* word;           // as typed; "" for the files that come right after the image; a
                                // last N stands for the record length (-dvN: -dv80, -dv128)
    const char* operands;       // as the usage shows them, or ""
    const char* help_operands;  // as the help shows them
    enum { many, one, none } words;
    stage when;                 // its place in the fixed order
    bool writes;                // a run with it writes the image
    bool makes_image;           // a run with it makes the image when there is none
    bool ordered;               // the help names it among the verbs in the order they apply
    const char* help;           // its line in the help
    // Of a verb whose word ends in N: the longest record, and what the refusal of a longer
    // one calls the file ("a DIS/VAR").
    unsigned most_record;
    const char* record_kind;
    put_form form;              // of a put
    taken_as as;                // of a take-off
    // Checks a word given to it; refused with the line that says why. Null: any word.
    formats::done (*check)(std::string_view word);
    // Its action in the run: the lines that report it, or refused with the line that says
    // why. Null for the verbs the driver itself carries out (-new, -convert, -check).
    formats::expected<lines> (*apply)(run& r, const call& c);
};
extern const std::span<const verb> verbs;

struct tidisk_options {
    std::string image_name;
    std::vector<call> calls; // in the order given; of a verb of one word, the last one given
    bool writes = false;     // a verb given changes the image (or makes it)
    bool makes_image = false; // a verb given makes the image when there is none
    bool help = false;       // --help, anywhere

    // True when a verb of stage `s` is given.
    bool has(stage s) const;
    // The word of the verb `verb_word`, one that takes one word, or none when it is not given.
    const std::string* word_of(std::string_view verb_word) const;
    // The calls of stage `s`, in the order the run applies them: the puts in the order given,
    // the others verb by verb in the table's order, each verb's in the order given.
    std::vector<const call*> calls_of(stage s) const;
};

// The usage text: the synopsis made from the verbs, then what tidisk does.
const std::string& usage_text();
// What --help prints: the usage, examples, a line for each verb, the order they apply in.
const std::string& help_text();

// Parses `tidisk <disk image> [FILE...] [VERB WORD...]...` (at least the image); --help
// anywhere asks for the help. Refused with the line that says why: an image name that
// begins with '-' (an option where the image goes), an unknown word beginning with '-', a
// record length out of its range, a verb with no word after it, a word a verb's check
// refuses (-r without OLD:NEW, -new or -resize with no geometry), -check with anything else.
formats::expected<tidisk_options> parse_arguments(int argc, const char* const* argv);

// True when the run writes a file to standard output (-print), so that its messages go to
// standard error: looked at before the words are parsed, so that a refusal of them does too.
bool prints_to_standard_output(int argc, const char* const* argv);

// The verbs' actions, on the run's image (disk_run.cpp, disk_listing.cpp).
formats::expected<lines> apply_resize(run& r, const call& c);
formats::expected<lines> apply_delete(run& r, const call& c);
formats::expected<lines> apply_rename(run& r, const call& c);
formats::expected<lines> apply_put(run& r, const call& c);
formats::expected<lines> apply_protect(run& r, const call& c);
formats::expected<lines> apply_unprotect(run& r, const call& c);
formats::expected<lines> apply_disk_name(run& r, const call& c);
formats::expected<lines> apply_take(run& r, const call& c);

} // namespace tidisk
