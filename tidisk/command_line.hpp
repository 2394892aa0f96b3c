// tidisk's command line: the image, the files to put on it, the names to take off it, and
// the geometry of a new image.
#pragma once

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
// -x are taken off, the others put on. Gives none when the image is missing, or with the
// line that says why in `refusal` when -new names no geometry.
std::optional<tidisk_options> parse_arguments(int argc, const char* const* argv, std::string& refusal);

} // namespace tidisk
