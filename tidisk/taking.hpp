// What tidisk shows of a disk and takes off it: the files taken off, found by their names as
// the catalog shows them, the catalog, and the check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/disk_image.hpp"
#include "formats/expected.hpp"
#include "tidisk/command_line.hpp"

namespace tidisk {

// A file to take off, the host file it goes to (none for -print), and its bytes.
struct taking {
    std::string name;      // as given
    std::string host_name;
    std::vector<std::uint8_t> bytes;
    std::string warning;   // a line to say of how it was read, or empty
    taken_as as = taken_as::tifiles;
};

// Done when a file taken off may go to its host file: not the image itself (`over_image`:
// by file identity, so that a link or a second name is caught), nor a device or pipe.
formats::done check_taking(const std::string& image_name, const struct taking& t, bool over_image, bool stream);

// Finds each name to take off and makes its host file's bytes, in the order of the take-off
// verbs. Refused with the line that says why.
formats::expected<std::vector<taking>> plan_taking(const formats::disk_image& image, const tidisk_options& options);

// A line of the catalog, as data: the name as the catalog shows it, the sectors the file
// takes on the disk, its type, its bytes, the records of a record file, the protect flag,
// and the update time (empty when it has none).
struct catalog_row {
    std::string name;
    unsigned sectors = 0;
    std::string kind;
    std::uint64_t bytes = 0;
    std::optional<std::uint64_t> records;
    bool is_protected = false;
    std::string updated;
};
std::vector<catalog_row> catalog_rows(const formats::disk_image& image);

// The catalog: a line a file (name, sectors on the disk, type, bytes, records of a record
// file, P for a protected file, the update time), blanks at its end left off; then the
// summary.
std::string catalog_text(const formats::disk_image& image);
std::string summary_line(const formats::disk_image& image);

// -check: every damage of the image (a line each, from "Damage: "), the notes (sectors the
// bitmap holds and no file does), and the last line; `damaged` says whether any was found.
lines check_report(const std::string& image_name, const formats::disk_image& image, bool& damaged);

// The file of the disk that `name` names: as the catalog shows it (formats::display_name,
// escapes included, the x and the digits in either case) or as its bytes are, else the
// same in upper case.
const formats::file_entry* find_shown(const formats::disk_image& image, const std::string& name);

// The host file that a file taken off is written to: its name as the catalog shows it (a
// leading '-' as itself), with each character that a host file name cannot hold ('/' and
// '\'; the catalog shows no control byte and no byte over >7E) written as '_'. None for "."
// and "..".
std::optional<std::string> host_name_for(const formats::file_entry& file);

} // namespace tidisk
