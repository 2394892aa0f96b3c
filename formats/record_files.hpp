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
// A fixed file (DISPLAY or INTERNAL) puts its records one after another, as many to a sector
// as fit, the rest of each sector zero; the end-of-file offset is the bytes the last
// sector's records take. A file of 1-byte records holds 256 a sector, which the one-byte
// records-per-sector field cannot say: it is left 0, and read from the record length.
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

// The record length of the editor's DIS/VAR 80 and of an object's DIS/FIX 80.
inline constexpr std::size_t text_record_length = 80;
// The longest record of a variable file (its length byte and the sector's 0xFF end mark
// leave 254 bytes) and of a fixed one.
inline constexpr unsigned most_variable_record = 254;
inline constexpr unsigned most_fixed_record = 255;

struct record_file {
    tifiles_file_info info;
    std::vector<std::uint8_t> body; // info.sectors sectors
};

// A DIS/VAR file of `record_length` (1-254) of a text's lines: each line a record, without
// its LF or CR LF; a last line without a line end counts, an empty text gives no record.
// Every other byte (a tab, a lone CR) stays as it is. Refused, naming the line (from 1) and
// its length, when a line is longer than a record.
expected<record_file> variable_record_file(std::span<const std::uint8_t> text, unsigned record_length);
// A DIS/VAR or INT/VAR file of `record_length` (1-254) of the records given, each of at
// most that length.
record_file variable_file_of(std::span<const std::span<const std::uint8_t>> records, unsigned record_length,
                             bool internal);
inline expected<record_file> dis_var80_file(std::span<const std::uint8_t> text)
{
    return variable_record_file(text, text_record_length);
}

// A DIS/FIX or INT/FIX file of `record_length` (1-255) of a file's bytes cut into records,
// the last one filled with blanks (DISPLAY) or zeros (INTERNAL). Refused when they are more
// records than the descriptor's count of 65535 can say.
expected<record_file> fixed_record_file(std::span<const std::uint8_t> bytes, unsigned record_length, bool internal);
inline expected<record_file> dis_fix80_records(std::span<const std::uint8_t> bytes)
{
    return fixed_record_file(bytes, text_record_length, false);
}

// A variable file whose last sector's records run past its end-of-file offset, to the
// sector's 0xFF mark: what the offset says, and where the mark stands.
struct records_past_offset {
    unsigned eof_offset;
    unsigned mark;
};
// The records of a variable record file's body, in order; none when a length byte runs past
// its sector or the body is short of the file's sectors. A sector that begins with 0xFF in
// a file of 255-byte records is one such record. The last sector's records are read to its
// 0xFF mark even where that lies past the end-of-file offset, and `past` (when given) then
// says so; without a mark, the offset ends them.
std::optional<std::vector<std::span<const std::uint8_t>>> variable_records(
    const tifiles_file_info& info, std::span<const std::uint8_t> body,
    std::optional<records_past_offset>* past = nullptr);

// How many records a record file holds: for a variable file its records counted, for a
// fixed file its record count field. None for a PROGRAM file or a variable body that does
// not read.
std::optional<std::uint64_t> record_count(const tifiles_file_info& info, std::span<const std::uint8_t> body);

// A TI file as a plain host file: a DISPLAY/VARIABLE file's records as lines ending in LF,
// a fixed file's records one after another, a PROGRAM file's bytes. Refused (a clause) for
// an INTERNAL/VARIABLE file (its records may hold any byte, so lines could not give them
// back) or a body that does not read.
// `past` as variable_records gives it.
expected<std::vector<std::uint8_t>> plain_file(const tifiles_file_info& info, std::span<const std::uint8_t> body,
                                               std::optional<records_past_offset>* past = nullptr);

} // namespace formats
