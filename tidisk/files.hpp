// tidisk's side of the host (files.cpp): what the driver asks of the image file, reads to
// put, and writes. Each prints its refusal or failure on `out`, and gives false after it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "formats/disk_form.hpp"
#include "tidisk/disk_run.hpp"

namespace tidisk {

// Whether the run may use the image, as the host says.
bool image_may_be_used(std::FILE* out, const std::string& image, bool writes);
// Reads each host file to put, whole, into `contents`, and makes `files` of them.
bool read_puts(std::FILE* out, const tidisk_options& options, std::vector<bytes>& contents,
               std::vector<file_to_put>& files);
// The new image and the files taken off go into place as one set, once each is whole, and
// the files printed to standard output before it; none goes over the image itself or into
// a device or pipe.
bool write_outputs(std::FILE* out, formats::disk_file& image, const std::vector<taking>& takings,
                   const tidisk_options& options);
// The message of a failed read or write, with the system's reason; false.
bool fail(std::FILE* out, const char* text, const std::string& name, int error);

} // namespace tidisk
