// TIFILES files: a file of the TI-99/4A disk system kept as a plain host file.
//
// 128-byte header, then the TI file's 256-byte sectors:
//
//   offset width  field
//        0     1  0x07
//        1     7  "TIFILES"
//        8     2  sectors in the body, high byte first
//       10     1  flags: 0x01 PROGRAM, 0x00 DISPLAY/FIXED data
//       11     1  records per sector
//       12     1  end-of-file offset in the last sector
//       13     1  logical record length
//       14     2  number of records, LOW byte first
//       16   112  zero
//
// The two counts have opposite byte orders because both are copied from the file
// descriptor record on the TI disk, which stores its sector count as a TMS9900 word (high
// byte first) but its level-3 record count low byte first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "formats/records.hpp"

namespace formats {

inline constexpr std::size_t tifiles_header_size = 128;
inline constexpr std::size_t tifiles_sector_size = 256;
using tifiles_header = std::array<std::uint8_t, tifiles_header_size>;

// Body of every PROGRAM file the suite writes: 32 full sectors.
inline constexpr std::size_t tifiles_program_body_size = 32 * tifiles_sector_size;

// The fixed header of a PROGRAM file of 32 sectors; the same for every file.
tifiles_header tifiles_program_header();

// Writes tifiles_program_header() at the file's current position (its start). The caller
// then writes the 8192-byte body. False when the write failed.
bool write_tifiles_program_header(std::FILE* file);

// Header of a DIS/FIX 80 file of `records` records (1 to 65535).
tifiles_header tifiles_dis_fix80_header(unsigned records);

// Writes a DIS/FIX 80 file to a file just opened for binary writing: the header for
// records.size() records, then the records three to a sector, each sector and the last
// one's unused places filled with zero bytes. False when any write failed.
bool write_dis_fix80_file(std::FILE* file, std::span<const numbered_record> records);

} // namespace formats
