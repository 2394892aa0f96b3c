// tidisk's puts: the clock that stamps them, a host file as it goes on a disk, its TI name,
// and the put itself.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/disk_image.hpp"
#include "formats/expected.hpp"
#include "tidisk/command_line.hpp"

namespace tidisk {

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
inline constexpr std::size_t most_put_bytes = formats::largest_tifiles_file;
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

// Puts one file on the image under `ti_name`, stamped: created as its TIFILES header says,
// else as the file it replaces was, else `now`; updated `now`. The lines that report it,
// or refused with the line that says why.
formats::expected<lines> put_file(formats::disk_image& image, const file_to_put& file, const std::string& ti_name,
                                  formats::ti_stamp now);

} // namespace tidisk
