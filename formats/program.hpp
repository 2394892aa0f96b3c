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
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "formats/expected.hpp"

namespace formats {

// The TI's memory as an absolute object may load it, and which file carries each part:
//   >2000->3FFF  low memory expansion: one PROGRAM file
//   >A000->BFF9  high memory expansion, split where the PROGRAM files that carry it
//   >BFFA->DFF3  begin, 0x1FFA bytes apart (a 6-byte header and 0x1FFA bytes of memory in
//   >DFF4->FFFF  each 8 KB body): a chain of three files, each loading above the one before
//   >6000->7FFF  cartridge ROM: the 8 KB cartridge image
// The rest holds the console ROM (>0000), device ROMs (>4000), the scratch pad and the
// memory-mapped devices (>8000), which no loader of a program file writes.
enum class memory_region { low, high1, high2, high3, cartridge };
inline constexpr std::size_t memory_region_count = 5;
struct memory_bounds {
    std::uint32_t first, last;
};
// In the order of memory_region.
inline constexpr memory_bounds memory_map[memory_region_count] = {
    {0x2000, 0x3FFF}, {0xA000, 0xBFF9}, {0xBFFA, 0xDFF3}, {0xDFF4, 0xFFFF}, {0x6000, 0x7FFF}};
inline constexpr memory_bounds bounds_of(memory_region r)
{
    return memory_map[static_cast<std::size_t>(r)];
}
// The region holding the byte at `address`, or none (past 0xFFFF included).
std::optional<memory_region> memory_region_of(std::uint32_t address);
// The order in which the PROGRAM files of a set are written: the chain from >A000 first,
// then >2000, then the rest of the chain. Each file loads at its region's first address.
inline constexpr memory_region program_file_order[] = {memory_region::high1, memory_region::low,
                                                       memory_region::high2, memory_region::high3};

inline constexpr std::uint16_t program_flag_more = 0xFFFF;
inline constexpr std::uint16_t program_flag_last = 0x0000;
// The most image bytes a file carries, and so the split of a long image into files.
inline constexpr std::uint32_t program_image_length = 0x1FFA;

using program_header = std::array<std::uint8_t, 6>;
program_header make_program_header(std::uint16_t flag, std::uint16_t length, std::uint16_t load_address);

// The name of the next file of a set: the last character raised by one. False, and the
// name left as it was, when it is empty or its last character is already 0xFF.
bool step_program_name(std::string& name);

// A PROGRAM file as the option 5 loader reads it: its header's three words and the bytes
// it loads, in the file's own bytes.
struct program_file {
    std::uint16_t flag = 0;        // nonzero: another file follows
    std::uint16_t length = 0;      // the bytes it loads (of a length word that counts the header too, 6 fewer)
    std::uint16_t load_address = 0;
    std::span<const std::uint8_t> image; // `length` bytes
    bool tifiles = false;          // it came in a TIFILES file (else headerless, as assemblers write it)
    bool more() const { return flag != program_flag_last; }
};
// True when `bytes` hold a PROGRAM file: a TIFILES file whose header says PROGRAM, or a
// headerless image as assemblers write it, the 6-byte header (a flag of >0000 or >FFFF, the
// length and the load address) and as many bytes as it says, and no more than a sector's
// fill after them. The length word may count the 6 header bytes as well, as the TI's own
// images and assemblers' images do: such a file loads the bytes it holds.
bool is_program_file(std::span<const std::uint8_t> bytes);
// True when `bytes` begin as a headerless PROGRAM file but hold fewer bytes than its
// length word counts: a PROGRAM file cut short, which read_program_file refuses saying so.
bool is_cut_program_file(std::span<const std::uint8_t> bytes);
// Reads a PROGRAM file; refused (a clause) when it is none, or its header counts more
// bytes than it holds.
expected<program_file> read_program_file(std::span<const std::uint8_t> bytes);

} // namespace formats
