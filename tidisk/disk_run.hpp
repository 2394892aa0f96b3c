// tidisk's core: what a run puts on a disk image, changes on it, takes off it and says, on
// bytes in memory. It prints nothing and touches no file: every line it gives ends in a
// line end, and the driver prints them and picks the exit status. Its parts: the puts
// (putting.hpp), the image file (image_files.hpp), the files taken off and the catalog
// (taking.hpp), and here the run that applies the verbs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/disk_image.hpp"
#include "formats/expected.hpp"
#include "tidisk/command_line.hpp"
#include "tidisk/image_files.hpp"
#include "tidisk/putting.hpp"
#include "tidisk/taking.hpp"

namespace tidisk {

// A warning a damage, and one for an index out of order (when it is and the run does not
// write).
lines image_warnings(const std::string& image_name, const formats::disk_image& image, bool writes);

// What a run did, once its files are written: the lines to say, and the files taken off.
struct run_outcome {
    lines report;
    std::vector<taking> takings;
};

// What a run's verbs work on: the image, the files to put (each put's, in the order given,
// under `ti_names`), the clock, and the files taken off so far.
struct run {
    formats::disk_image& image;
    std::span<const file_to_put> puts;
    const std::vector<std::string>& ti_names;
    formats::ti_stamp now;
    std::size_t next_put = 0;
    std::vector<taking> takings;
};
// Everything a run does to the image and takes off it: each stage's calls in the order
// calls_of gives them, the stages in their order (the help's "the verbs apply in this
// order"). The puts go under `ti_names`, as names_to_put gave them. Refused with the line
// that says why; the image may then have changed (the caller keeps the image it read).
formats::expected<run_outcome> carry_out(formats::disk_image& image, const tidisk_options& options,
                                         std::span<const file_to_put> puts, const std::vector<std::string>& ti_names,
                                         formats::ti_stamp now, bool created);

// What a run says once its files are written: what it did, each file taken off (its warning
// and where it went; a file printed, its warning only), -convert's line, and for a run that
// only reads, the catalog; the summary when it wrote the image or showed the catalog.
lines closing_lines(const tidisk_options& options, const formats::disk_image& image, const run_outcome& outcome);

} // namespace tidisk
