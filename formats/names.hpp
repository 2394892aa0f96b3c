// The names of the TI's disk system, and how they are shown and typed on a host: a file
// name (10 bytes in a descriptor, blank-filled), a disk name (likewise, in sector 0), and
// the rules for turning a host file's name into one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "formats/expected.hpp"

namespace formats {

// The most characters of a TI file or disk name.
inline constexpr std::size_t ti_name_length = 10;

// The name in the 10 bytes at `p` (a disk's sector 0, a file descriptor), without its blank
// fill; and `name` written there, blank-filled.
std::string name_at(const std::uint8_t* p);
void put_name(std::uint8_t* p, std::string_view name);

// True for a name of the length and form a TI file name has: 1-10 characters, none of
// them '.' or a blank. (A disk also wants them printable: check_disk_file_name.)
bool is_ti_file_name(std::string_view name);

// Done for a name a TI disk can hold: 1-10 printable ASCII characters, none of them '.'
// or a blank; else refused with what is wrong, as "it holds a '.'".
done check_disk_file_name(std::string_view name);

// A file or disk name as it can be shown on a terminal: every byte outside printable ASCII
// as \xNN (upper-case digits), and a backslash as \\, so that no name can move the cursor,
// retitle a window or forge a line, and every name is told apart from every other. A
// leading '-' is shown as \x2D, so that a shown name is never taken for an option.
std::string display_name(std::string_view name);
// The name that `shown` shows, as display_name writes it (the x and the hex digits of an
// escape in either case); none when a backslash in it begins no escape.
std::optional<std::string> name_from_shown(std::string_view shown);

// `text` with its lower-case ASCII letters in upper case.
std::string upper_case(std::string_view text);
// True when `text` ends in `ending`, its ASCII letters in either case: a file name's
// ending (".hfe", ".BIN").
bool ends_in(std::string_view text, std::string_view ending);
// The part of a file's path after its last '/' or '\\': the name that the rules of endings
// and of a menu's name look at, whichever system's separator the path was typed with.
std::string leaf_of(std::string_view path);
// A host file's base name without its extension (".profile" has none), in upper case: the
// name a disk manager gives what it puts on a disk from that file.
std::string upper_case_stem(std::string_view base_name);

// The disk name for an image file's base name: upper_case_stem, with any character but a
// letter, a digit, '-' and '_' made '_', cut to 10 characters.
std::string disk_name_for(std::string_view base_name);

} // namespace formats
