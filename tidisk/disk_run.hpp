// tidisk's core: what a run puts on a disk image, changes on it, takes off it and says, on
// bytes in memory. It prints nothing and touches no file: every line it gives ends in a
// line end, and the driver prints them and picks the exit status.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/disk_form.hpp"
#include "formats/disk_image.hpp"
#include "formats/expected.hpp"
#include "tidisk/command_line.hpp"

namespace tidisk {

using bytes = std::vector<std::uint8_t>;

// The clock that stamps the files put: `source_date_epoch` (seconds since 1970, in UTC)
// when it is set, so that a build makes the same image every time, else the local time.
// Refused with the line that says so when it is no count of seconds, or one past 2069,
// which a stamp's two-digit year cannot hold.
formats::expected<formats::ti_stamp> clock_now(const char* source_date_epoch);

// A host file to put on the disk: its path, its base name (the host's), how it goes on, its
// bytes, the length of the records made of it, and the TI name given with FILE=NAME.
struct file_to_put {
    file_to_put(std::string file_path, std::string file_base_name, put_form how, std::span<const std::uint8_t> content,
                unsigned length = 80, std::optional<std::string> name = {})
        : path(std::move(file_path)), base_name(std::move(file_base_name)), form(how), bytes(content),
          record_length(length), given_name(std::move(name))
    {
    }
    std::string path;
    std::string base_name;
    put_form form;
    std::span<const std::uint8_t> bytes;
    unsigned record_length = 80;
    std::optional<std::string> given_name;
};

// The host file and the TI name of a put's word: the word itself when it names a file (or
// holds no '='), else FILE=NAME split at the first '=' after which FILE names a file, or at
// the last one when none does. `exists` asks the host.
struct put_word {
    std::string path;
    std::optional<std::string> given_name;
};
put_word split_put_word(const std::string& word, bool (*exists)(const std::string&));

// The most bytes of a host file to put: a TIFILES header and the 65535 sectors that a
// file's descriptor can count (no disk holds so many; a put that needs more sectors than
// the disk has is refused for that).
inline constexpr std::size_t most_put_bytes = std::size_t{0xFFFF} * formats::sector_size + 128;
// Done when a host file to put is within most_put_bytes: `size` as the system gives it (0
// for a stream), `read` the bytes read of it (up to one past the limit). Refused with the
// line that says how large it is.
formats::done check_put_size(const std::string& path, std::uint64_t size, std::size_t read);

// The TI name a file goes under: the name given with FILE=NAME (as the catalog shows names),
// else the name its TIFILES or V9T9 header carries, else its base name without the
// extension (game.a99 -> GAME); in upper case.
std::string ti_name_for(const file_to_put& file);

// The TI names of the files to put, checked before the image is read: each a TI file
// name, none given twice. Refused with the line that says why.
formats::expected<std::vector<std::string>> names_to_put(std::span<const file_to_put> files);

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

// Done when a file taken off may go to its host file: not the image itself (`over_image`:
// by file identity, so that a link or a second name is caught), nor a device or pipe.
formats::done check_taking(const std::string& image_name, const struct taking& t, bool over_image, bool stream);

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

// A warning a damage, and one for an index out of order (when it is and the run does not
// write).
lines image_warnings(const std::string& image_name, const formats::disk_image& image, bool writes);

// A file to take off, the host file it goes to (none for -print), and its bytes.
struct taking {
    std::string name;      // as given
    std::string host_name;
    std::vector<std::uint8_t> bytes;
    std::string warning;   // a line to say of how it was read, or empty
    taken_as as = taken_as::tifiles;
};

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

// Puts one file on the image under `ti_name`, stamped: created as its TIFILES header says,
// else as the file it replaces was, else `now`; updated `now`. The lines that report it,
// or refused with the line that says why.
formats::expected<lines> put_file(formats::disk_image& image, const file_to_put& file, const std::string& ti_name,
                                  formats::ti_stamp now);

// Finds each name to take off and makes its host file's bytes, in the order of the take-off
// verbs. Refused with the line that says why.
formats::expected<std::vector<taking>> plan_taking(const formats::disk_image& image, const tidisk_options& options);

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
