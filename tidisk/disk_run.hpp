// tidisk's core: what a run puts on a disk image, takes off it and says, on bytes in
// memory. It prints nothing and touches no file: every line it gives ends in a line end,
// and the driver prints them and picks the exit status.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/disk_image.hpp"

namespace tidisk {

using lines = std::vector<std::string>;

// A host file to put on the disk: its path as given, the TI name it goes under (its base
// name), and its bytes.
struct file_to_put {
    std::string path;
    std::string ti_name;
    std::span<const std::uint8_t> bytes;
};

// Checks the names of the files to put before anything is read: each a TI file name, none
// given twice. The refusal, or none with the warnings for names that the console's loaders
// may not be asked for in `warnings`.
std::optional<std::string> check_put_names(const std::vector<std::string>& paths,
                                           const std::vector<std::string>& ti_names, lines& warnings);

// Puts one TIFILES file on the image. `ok` with the line that reports it, or the refusal
// (the image may then have changed: the caller keeps the image it read).
struct put_result {
    bool ok;
    std::string line;
};
put_result put_file(formats::disk_image& image, const file_to_put& file);

// A file to take off and the host file it goes to.
struct taking {
    const formats::disk_file* file;
    std::string host_name;
};
// Finds each name to take off, as the catalog shows it or as its bytes are, whole, with its
// host name. The refusal, or none with the files in `plan`.
std::optional<std::string> plan_taking(const formats::disk_image& image, const std::vector<std::string>& names,
                                       std::vector<taking>& plan);

// The catalog: a line a file (name, sectors on the disk, type, bytes); then the summary.
std::string catalog_text(const formats::disk_image& image);
std::string summary_line(const formats::disk_image& image);
// A warning a damage, and one for an index out of order (when it is and `writes` is false).
lines image_warnings(const std::string& image_name, const formats::disk_image& image, bool writes);

// The file of the disk that `name` names: as the catalog shows it (formats::display_name,
// escapes included) or as its bytes are.
const formats::disk_file* find_shown(const formats::disk_image& image, const std::string& name);

// The host file that a file taken off is written to: its name as the catalog shows it,
// with each character that a host file name cannot hold ('/' and '\'; the catalog shows
// no control byte and no byte over >7E) written as '_'. None for "." and "..".
std::optional<std::string> host_name_for(const formats::disk_file& file);

} // namespace tidisk
