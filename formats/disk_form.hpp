// The forms a TI disk is kept in as a host file, one row each: the sector dump (.dsk) and
// the HFE image (.hfe). A disk_file is one such file as read: its bytes, what its form keeps
// of them, and the disk they hold. A new form is a row of `disk_forms` and a file pair of
// its own; nothing outside this table names a form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "formats/byte_buffer.hpp"
#include "formats/disk_image.hpp"
#include "formats/expected.hpp"

namespace formats {

struct disk_form;

// The bytes of a file a form writes: made anew into `made`, or the file's own bytes as it
// changed them in place; `bytes` is either. It may be moved (`made`'s bytes stay where they
// are), and must not outlive the disk_file it was written from.
struct written_file {
    std::vector<std::uint8_t> made;
    std::span<const std::uint8_t> bytes;
};

// A disk image file: the disk (`image`, which the run changes), the form it is in, and what
// the form keeps of the bytes it was read from (an HFE image's tracks, and where each
// sector's data lies on them), so that a write of the same form can keep every other byte.
// A disk made anew has no bytes.
class disk_file {
public:
    disk_file(const disk_form& form, disk_image image, byte_buffer bytes = {}, std::vector<std::size_t> places = {})
        : form_(&form), image_(std::move(image)), bytes_(std::move(bytes)), places_(std::move(places))
    {
    }
    const disk_form& form() const { return *form_; }
    disk_image& image() { return image_; }
    const disk_image& image() const { return image_; }
    std::span<const std::uint8_t> bytes() const { return bytes_; }
    // The bytes read, for the form's writer to change in place (a copy-on-write mapping of
    // the file: only the pages a write changes take memory of their own).
    std::span<std::uint8_t> own_bytes() { return bytes_; }
    const std::vector<std::size_t>& places() const { return places_; }

private:
    const disk_form* form_;
    disk_image image_;
    byte_buffer bytes_;
    std::vector<std::size_t> places_;
};

// A form, as one row: add a form by adding a row.
struct disk_form {
    const char* ending;     // the file name ending that names it (either case)
    const char* article;    // how a message names one: "a sector dump", "an HFE image"
    const char* kind;       // how the page's list of files names one
    std::size_t most_bytes; // the largest file of the form
    const char* largest;    // what that is, as a refusal says it
    // True for bytes that look like a file of the form. `signed_form`: they begin with a
    // signature no other form's bytes have, which tells the form whatever the file's name;
    // a form without one (the sector dump) is known by its name, and its test only guesses.
    bool (*recognises)(std::span<const std::uint8_t> bytes);
    bool signed_form;
    // The disk in `bytes`; refused with a clause that says why they hold none.
    expected<disk_file> (*read)(byte_buffer bytes);
    // The file of this form holding `file`'s disk. `in_place`: the file replaces the one
    // `file` was read from, so that a form may keep what it kept of it (an HFE image's
    // every cell but the sectors changed, rewritten in the bytes read rather than in a copy
    // of them: the HFE row of bench/compare). Refused with a clause for a disk the form
    // cannot hold.
    expected<written_file> (*write)(disk_file& file, bool in_place);
};
extern const std::span<const disk_form> disk_forms;

// The form that a file's name gives: the row whose ending it has, else the sector dump.
const disk_form& form_named_by(std::string_view path);
// The signed form whose signature `bytes` begin with, or none.
const disk_form* form_signed_by(std::span<const std::uint8_t> bytes);

// The most bytes of a file of any form: what a reader reads of a file, so that one of
// another form than its name is known for what it is.
std::size_t most_disk_file_bytes();

// A disk made anew in `form`: a blank one of `geometry`, named `name`.
disk_file new_disk_file(const disk_form& form, const disk_geometry& geometry, std::string_view name);

} // namespace formats
