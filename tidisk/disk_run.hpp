// tidisk's core: what a run puts on a disk image, changes on it, takes off it and says, on
// bytes in memory. It prints nothing and touches no file: every line it gives ends in a
// line end, and the driver prints them and picks the exit status.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/disk_image.hpp"
#include "tidisk/command_line.hpp"

namespace tidisk {

using lines = std::vector<std::string>;

// A host file to put on the disk: its path as given, its base name (the host's), how it
// goes on, and its bytes.
struct file_to_put {
    std::string path;
    std::string base_name;
    put_form form;
    std::span<const std::uint8_t> bytes;
};

// The TI name a file goes under: the name its TIFILES header carries, else its base name
// without the extension (game.a99 -> GAME); in upper case either way.
std::string ti_name_for(const file_to_put& file);

// Checks the TI names of the files to put, before the image is read: each a TI file name,
// none given twice. The refusal, or none.
std::optional<std::string> check_put_names(std::span<const file_to_put> files, const std::vector<std::string>& ti_names);

// Puts one file on the image under `ti_name`, stamped: created as its TIFILES header says,
// else as the file it replaces was, else `now`; updated `now`. `ok` with the lines that
// report it, or the refusal in `lines` (the image may then have changed: the caller keeps
// the image it read).
struct put_result {
    bool ok;
    lines said;
};
put_result put_file(formats::disk_image& image, const file_to_put& file, const std::string& ti_name,
                    formats::ti_stamp now);

// Everything a run does to the image, in the fixed order: -d, -r, the puts, -protect and
// -unprotect, -name. The lines that report it go to `report`; the refusal of the first
// that cannot be done is given, and then the image may have changed (the caller keeps the
// image it read).
std::optional<std::string> change_image(formats::disk_image& image, const tidisk_options& options,
                                        std::span<const file_to_put> puts, const std::vector<std::string>& ti_names,
                                        formats::ti_stamp now, lines& report);

// A file to take off (-x, or -plain), the host file it goes to, and its bytes.
struct taking {
    std::string name;      // as given
    std::string host_name;
    std::vector<std::uint8_t> bytes;
    std::string warning;   // a line to say of how it was read, or empty
};
// Finds each name to take off and makes its host file's bytes. The refusal, or none with
// the files in `plan`, those of -x first.
std::optional<std::string> plan_taking(const formats::disk_image& image, const tidisk_options& options,
                                       std::vector<taking>& plan);

// The catalog: a line a file (name, sectors on the disk, type, bytes, records of a record
// file, P for a protected file, the update time), blanks at its end left off; then the
// summary.
std::string catalog_text(const formats::disk_image& image);
std::string summary_line(const formats::disk_image& image);
// A warning a damage, and one for an index out of order (when it is and `writes` is false).
lines image_warnings(const std::string& image_name, const formats::disk_image& image, bool writes);

// -check: every damage of the image (a line each, from "Damage: "), the notes (sectors the
// bitmap holds and no file does), and the last line; `damaged` says whether any was found.
lines check_report(const std::string& image_name, const formats::disk_image& image, bool& damaged);

// The file of the disk that `name` names: as the catalog shows it (formats::display_name,
// escapes included) or as its bytes are, else the same in upper case.
const formats::disk_file* find_shown(const formats::disk_image& image, const std::string& name);

// The host file that a file taken off is written to: its name as the catalog shows it (a
// leading '-' as itself), with each character that a host file name cannot hold ('/' and
// '\'; the catalog shows no control byte and no byte over >7E) written as '_'. None for "."
// and "..".
std::optional<std::string> host_name_for(const formats::disk_file& file);

} // namespace tidisk
