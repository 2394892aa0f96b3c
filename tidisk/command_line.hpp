// tidisk's command line: the image, then the verbs, each with the words after it up to the
// next word that begins with '-'.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "formats/disk_image.hpp"

namespace tidisk {

// How a host file goes on the disk.
enum class put_form {
    tifiles,   // a TIFILES file, as its header says
    dis_var80, // -dv80: a text file, a line a record
    dis_fix80, // -df80: the bytes in 80-byte records
};
struct put_request {
    std::string path;
    put_form form;
};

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
    bool check = false;                   // -check
    const formats::disk_geometry* geometry = nullptr; // -new: for an image that is created

    // True for a run that changes the image (or makes it).
    bool writes() const
    {
        return !puts.empty() || !deletes.empty() || !renames.empty() || !protects.empty() || !unprotects.empty() ||
               disk_name || geometry;
    }
    bool takes_off() const { return !takes.empty() || !plains.empty(); }
};

extern const char* const usage_text;
extern const char* const help_text;

// Parses `tidisk <disk image> [FILE...] [VERB WORD...]...`. Gives none when the image is
// missing, or with the line that says why in `refusal`: an unknown word beginning with '-',
// a verb with no word after it, -r without OLD:NEW, -new with no geometry, -check with
// anything else.
std::optional<tidisk_options> parse_arguments(int argc, const char* const* argv, std::string& refusal);

} // namespace tidisk
