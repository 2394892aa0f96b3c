// Record files of the TI's disk system made from plain host files, and back: the body (the
// file's sectors) and the descriptor fields that say how its records lie in them.
//
// A DISPLAY/VARIABLE file packs its records into sectors as the disk controller does: each
// record is a length byte and its bytes, and the byte after a sector's last record is 0xFF.
// A record goes into a sector only when it and that 0xFF fit, so a sector holds at most 255
// bytes of records; the rest of the sector is zero. The end-of-file offset is where the last
// sector's 0xFF stands, and the record count field holds the number of sectors, as the
// controller keeps it for variable files.
//
// A DISPLAY/FIXED file puts its records one after another, as many to a sector as fit, the
// rest of each sector zero; the end-of-file offset is the bytes the last sector's records
// take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/expected.hpp"
#include "formats/tifiles.hpp"

namespace formats {

// The longest record of a DIS/VAR 80 or DIS/FIX 80 file.
inline constexpr std::size_t text_record_length = 80;

struct record_file {
    tifiles_file_info info;
    std::vector<std::uint8_t> body; // info.sectors sectors
};

// A DIS/VAR 80 file of a text's lines: each line a record, without its LF or CR LF; a last
// line without a line end counts, an empty text gives no record. Every other byte (a tab, a
// lone CR) stays as it is. Refused, naming the line (from 1) and its length, when a line is
// over 80 bytes.
expected<record_file> dis_var80_file(std::span<const std::uint8_t> text);

// A DIS/FIX 80 file of a file's bytes cut into 80-byte records, the last one filled with
// blanks.
record_file dis_fix80_records(std::span<const std::uint8_t> bytes);

// The records of a variable record file's body, in order; none when a length byte runs past
// its sector or the body is short of the file's sectors.
std::optional<std::vector<std::span<const std::uint8_t>>> variable_records(const tifiles_file_info& info,
                                                                           std::span<const std::uint8_t> body);

// How many records a record file holds: for a variable file its records counted, for a
// fixed file its record count field. None for a PROGRAM file or a variable body that does
// not read.
std::optional<std::uint64_t> record_count(const tifiles_file_info& info, std::span<const std::uint8_t> body);

// A TI file as a plain host file: a DISPLAY/VARIABLE file's records as lines ending in LF,
// a fixed file's records one after another, a PROGRAM file's bytes. Refused (a clause) for
// an INTERNAL/VARIABLE file (its records may hold any byte, so lines could not give them
// back) or a body that does not read.
expected<std::vector<std::uint8_t>> plain_file(const tifiles_file_info& info, std::span<const std::uint8_t> body);

} // namespace formats
