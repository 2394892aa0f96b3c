// Editor/Assembler option 5 PROGRAM files: the memory image files that the option 5
// loader reads, one after another, into the TI's memory.
//
// The body of a PROGRAM file (after its TIFILES header, whose flags byte says PROGRAM)
// starts with a header of three words, high byte first:
//   +0 flag     nonzero (the suite writes 0xFFFF): the loader opens the next file of the
//               set; 0x0000: the last file
//   +2 length   the count of image bytes that follow, which the loader copies
//   +4 address  the load address of the first image byte
// then the image bytes. The loader reads at most 8 KB a file: a 6-byte header and 0x1FFA
// bytes. It finds each next file of a set by the name of the one before with its last
// character raised by one (GAME1, GAME2, ...), and starts the program at the load
// address of the first file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace formats {

inline constexpr std::uint16_t program_flag_more = 0xFFFF;
inline constexpr std::uint16_t program_flag_last = 0x0000;
// The most image bytes a file carries, and so the split of a long image into files.
inline constexpr std::uint32_t program_image_length = 0x1FFA;

using program_header = std::array<std::uint8_t, 6>;
program_header make_program_header(std::uint16_t flag, std::uint16_t length, std::uint16_t load_address);

// True for a name of the length and form a TI file name has: 1-10 characters, none of
// them '.' or a blank. (A disk also wants them printable: is_disk_file_name.)
bool is_ti_file_name(std::string_view name);

// The name of the next file of a set: the last character raised by one. False, and the
// name left as it was, when it is empty or its last character is already 0xFF.
bool step_program_name(std::string& name);

} // namespace formats
