// tidisk's command line: the image, the files to put on it, the names to take off it, and
// the geometry of a new image.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "formats/disk_image.hpp"

namespace tidisk {

struct tidisk_options {
    std::string image_name;
    std::vector<std::string> files_to_add;     // host files, named on the disk by their base names
    std::vector<std::string> names_to_take;    // disk files, written under their names
    const formats::disk_geometry* geometry = nullptr; // -new: for an image that is created
};

extern const char* const usage_text;
extern const char* const help_text;

// Parses `tidisk <disk image> [FILE...] [-x NAME...] [-new SSSD|DSSD|DSDD]`: names after
// -x are taken off, the others put on. Gives none, after a message on `out`, when the
// image is missing or -new names no geometry.
std::optional<tidisk_options> parse_arguments(int argc, const char* const* argv, std::FILE* out);

// The part of a host path after its last '/' (or '\').
std::string base_name_of(const std::string& path);

// The file of the disk that `name` names: as the catalog shows it (formats::display_name,
// escapes included) or as its bytes are.
const formats::disk_file* find_shown(const formats::disk_image& image, const std::string& name);

// The host file that a file taken off is written to: its name as the catalog shows it,
// with each character that a host file name cannot hold ('/' and '\'; the catalog shows
// no control byte and no byte over >7E) written as '_'. None for "." and "..".
std::optional<std::string> host_name_for(const formats::disk_file& file);

} // namespace tidisk
