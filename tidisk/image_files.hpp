// tidisk's image file: what the host says of it, the image a run starts from, and the image
// files a run writes (the image itself, and -convert's).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/byte_buffer.hpp"
#include "formats/disk_form.hpp"
#include "formats/expected.hpp"
#include "tidisk/command_line.hpp"

namespace tidisk {

// What the host says of the image file, before the run reads or replaces it.
struct image_facts {
    bool regular = false;        // a regular file (or a link to one)
    bool other = false;          // a folder, device, FIFO or socket, or a name of a stream (/dev/stdout)
    int write_error = 0;         // why the user may not write it, or 0
    std::uint64_t links = 0;     // its names
    std::string folder;          // the folder it is in
    int folder_write_error = 0;  // why a new image cannot be made there, or 0
};
// Done when the run may use the image: it is a regular file or nothing yet (a stream or a
// folder could not be all-or-nothing); and when the run writes it, the user may write it,
// it has one name only (replacing it would cut its other links), and its folder takes the
// new image beside it. Refused with the line that says why.
formats::done check_image_file(const std::string& image_name, const image_facts& facts, bool writes);

// The image file as the host read it: the errno value of a failed open or read, the size
// the system gives (0 for anything but a regular file), and its bytes (none of a regular
// file larger than the largest of any form).
struct image_file {
    int error = 0;
    std::uint64_t size = 0;
    formats::byte_buffer data;
};

// The image files a run writes: the image, when the run changes it, and -convert's other
// image, each a name and its bytes, in the form each name gives: the image in place of
// the file it was read from, the other made anew. Refused with the line that says why for
// a disk that a form cannot hold.
struct image_output {
    std::string name;
    formats::written_file file;
};
formats::expected<std::vector<image_output>> image_outputs(const tidisk_options& options, formats::disk_file& file);

// The line that says -convert wrote `other`.
std::string convert_line(const std::string& other, const formats::disk_image& image);

// Done when -convert may write `other`: it is not the image itself (`same`, by the host).
formats::done check_convert(const std::string& image_name, const std::string& other, bool same);

// The image a run starts from: the image file read in the form its name gives, or, when
// there is no such file and the run puts, names or makes one, a new image named after the
// image's `base_name` (`created` says so). Refused with the line that says why: a file
// that cannot be read or is no image, one whose content is of another form than its name,
// or -new on an image of another geometry.
struct started_image {
    formats::disk_file file;
    bool created = false;
};
formats::expected<started_image> starting_image(const tidisk_options& options, image_file file,
                                                const std::string& base_name);


} // namespace tidisk
