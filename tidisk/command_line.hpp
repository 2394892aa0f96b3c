// tidisk's command line: the image, then the verbs, each with the words after it up to the
// next word that begins with '-'. Every verb is one row of one table, which the parser,
// the usage and the help are made from.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/disk_image.hpp"
#include "formats/expected.hpp"

namespace tidisk {

// How a host file goes on the disk.
enum class put_form {
    tifiles, // a TIFILES or V9T9 file, as its header says
    dis_var, // -dvN: a text file, a line a record
    dis_fix, // -dfN: the bytes cut into N-byte records
    int_fix, // -ifN: the same as INTERNAL records
};
struct put_request {
    std::string word; // FILE, or FILE=NAME
    put_form form;
    unsigned record_length = 0; // N of -dvN, -dfN, -ifN
};

// When a verb applies: the verbs of a run apply in this order, whatever the order given.
enum class stage { image, deletes, renames, puts, protects, disk_name, takes, convert, check };

struct tidisk_options {
    std::string image_name;
    std::vector<put_request> puts;        // in the order given
    std::vector<std::string> deletes;     // -d
    std::vector<std::string> renames;     // -r OLD:NEW, split where OLD names a file
    std::vector<std::string> protects;    // -protect
    std::vector<std::string> unprotects;  // -unprotect
    std::optional<std::string> disk_name; // -name
    std::vector<std::string> takes;       // -x: off as TIFILES files
    std::vector<std::string> plains;      // -plain: off as plain files
    std::vector<std::string> v9t9s;       // -v9t9: off as V9T9 files
    std::vector<std::string> prints;      // -print: to standard output, plain
    bool check = false;                   // -check
    const formats::disk_geometry* geometry = nullptr; // -new: for an image that is created
    const formats::disk_geometry* resize = nullptr;   // -resize
    std::optional<std::string> convert;   // -convert: the image written again, as this file
    bool writes = false;                  // a verb given changes the image (or makes it)
    bool help = false;                    // --help, anywhere
    unsigned record_length = 0;           // of the -dvN, -dfN or -ifN being read

    bool takes_off() const { return !takes.empty() || !plains.empty() || !v9t9s.empty() || !prints.empty(); }
};

// A verb, as one row: add a verb by adding a row (and the step of its stage in the core).
struct verb {
    const char* word;           // as typed; "" for the files that come right after the image; a
                                // last N stands for the record length (-dvN: -dv80, -dv128)
    const char* operands;       // as the usage shows them, or ""
    const char* help_operands;  // as the help shows them
    enum { many, one, none } words;
    stage when;                 // its place in the fixed order
    bool writes;                // a run with it writes the image
    const char* help;           // its line in the help
    // Fills its list with one word; refused with the line that says why.
    formats::done (*add)(tidisk_options& options, std::string_view word);
};
extern const std::span<const verb> verbs;

// The usage text: the synopsis made from the verbs, then what tidisk does.
const std::string& usage_text();
// What --help prints: the usage, examples, a line for each verb, the order they apply in.
const std::string& help_text();

// Parses `tidisk <disk image> [FILE...] [VERB WORD...]...` (at least the image); --help
// anywhere asks for the help. Refused with the line that says why: an image name that
// begins with '-' (an option where the image goes), an unknown word beginning with '-', a
// record length out of its range, a verb with no word after it, -r without OLD:NEW, -new
// or -resize with no geometry, -check with anything else.
formats::expected<tidisk_options> parse_arguments(int argc, const char* const* argv);

// True when the run writes a file to standard output (-print), so that its messages go to
// standard error: looked at before the words are parsed, so that a refusal of them does too.
bool prints_to_standard_output(int argc, const char* const* argv);

} // namespace tidisk
