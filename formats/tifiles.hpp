// TIFILES files: a file of the TI-99/4A disk system kept as a plain host file.
//
// This header holds the TIFILES header both ways, the record geometry of a DIS/FIX body,
// and the writers of the two kinds the suite makes. 128-byte header, then the TI file's
// 256-byte sectors:
//
//   offset width  field
//        0     1  0x07
//        1     7  "TIFILES"
//        8     2  sectors in the body, high byte first
//       10     1  flags: 0x01 PROGRAM, 0x02 INTERNAL, 0x80 VARIABLE; 0x00 DISPLAY/FIXED data
//       11     1  records per sector
//       12     1  end-of-file offset in the last sector
//       13     1  logical record length
//       14     2  number of records, LOW byte first
//       16    10  the TI file's name, blank-filled, or zero
//       26     2  zero
//       28     2  0xFFFF when bytes 30-37 hold the time stamps, else zero
//       30     4  creation time, as the file descriptor record packs it (ti_stamp)
//       34     4  update time
//       38    90  zero
//
// The two counts have opposite byte orders because both are copied from the file
// descriptor record on the TI disk, which stores its sector count as a TMS9900 word (high
// byte first) but its level-3 record count low byte first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>
#include <string>
#include <string_view>

#include "formats/records.hpp"

namespace formats {

inline constexpr std::size_t tifiles_header_size = 128;
// The 256-byte sector: the unit of a TIFILES body and of a disk image.
inline constexpr std::size_t sector_size = 256;
using tifiles_header = std::array<std::uint8_t, tifiles_header_size>;
// The largest TI file as a TIFILES file: a header and the 65535 sectors that a file's
// descriptor can count. No disk holds so many, and no input of a file is longer.
inline constexpr std::size_t largest_tifiles_file = std::size_t{0xFFFF} * sector_size + tifiles_header_size;

// Body of every PROGRAM file the suite writes: 32 full sectors.
inline constexpr std::size_t tifiles_program_body_size = 32 * sector_size;

// A time as the TI's disk controller stamps a file: a word of hour << 11 | minute << 5 |
// second / 2, then a word of (year % 100) << 9 | month << 5 | day, both high byte first.
// Zero is no time.
struct ti_stamp {
    std::uint16_t time = 0;
    std::uint16_t date = 0;

    bool empty() const { return time == 0 && date == 0; }
    bool operator==(const ti_stamp&) const = default;
    // The stamp of a calendar time (year in full, month 1-12).
    static ti_stamp of(int year, int month, int day, int hour, int minute, int second);
    // "YYYY-MM-DD HH:MM", or "" when empty. The two-digit year is 19yy from 70 on, else
    // 20yy, so that the stamps of 1970 (SOURCE_DATE_EPOCH=0) read as such.
    std::string text() const;
};
// The 4 bytes of a stamp, and back.
ti_stamp stamp_at(const std::uint8_t* p);
void put_stamp(std::uint8_t* p, ti_stamp stamp);

// What the header of a TIFILES file says about the TI file it holds: the fields of the
// file descriptor record on a TI disk, in another order.
struct tifiles_file_info {
    static constexpr std::uint8_t program_flag = 0x01;
    static constexpr std::uint8_t internal_flag = 0x02;
    static constexpr std::uint8_t protected_flag = 0x08;
    static constexpr std::uint8_t variable_flag = 0x80;

    unsigned sectors = 0;            // bytes 8-9, high byte first
    std::uint8_t flags = 0;          // byte 10
    unsigned records_per_sector = 0; // byte 11
    std::uint8_t eof_offset = 0;     // byte 12: bytes used in the last sector, 0 when full
    unsigned record_length = 0;      // byte 13
    unsigned records = 0;            // bytes 14-15, low byte first
    ti_stamp created;                // bytes 30-33 when bytes 28-29 are 0xFFFF
    ti_stamp updated;                // bytes 34-37 likewise

    bool is_protected() const { return flags & protected_flag; }
    bool is_variable() const { return flags & variable_flag; }
    // DISPLAY, FIXED, 80-byte records: the form of an object file on a TI disk.
    bool is_dis_fix80() const;
    // "PROGRAM", or the record form as the TI's disk manager names it ("DIS/VAR 80").
    std::string kind() const;
    // The records a sector holds: the records per sector, or when the header leaves that
    // at 0 as many as fit (a DIS/FIX 1 file's 256, which the byte cannot say; 3 when the
    // record length is 0 too).
    unsigned records_in_sector() const
    {
        return records_per_sector ? records_per_sector : record_length ? sector_size / record_length : 3;
    }
    // True when the header leaves the records per sector at 0 and the byte could have said
    // it: the count is then taken from the record length, which a reader should hear of.
    bool records_per_sector_missing() const
    {
        return records_per_sector == 0 && record_length > 1 && !(flags & (program_flag | variable_flag));
    }
    // Where the body's record `k` (from 0) starts: records are packed to sectors,
    // records_in_sector() to a sector.
    std::uint64_t record_offset(std::uint64_t k) const;
    // How many records the body holds by the header: the record count, or when that is 0
    // the sectors times the records per sector.
    std::uint64_t record_total() const;
    // The records of a sector fit its 256 bytes. A header that says otherwise is damaged:
    // its records would overlap, and reading them would go backwards through the file.
    bool records_fit_sector() const { return records_per_sector * record_length <= sector_size; }
    // The bytes of the body: the sectors, less what the end-of-file offset leaves unused.
    std::uint64_t body_bytes() const
    {
        const std::uint64_t whole = std::uint64_t{sectors} * sector_size;
        return eof_offset == 0 || sectors == 0 ? whole : whole - sector_size + eof_offset;
    }
};

// The fields a TIFILES header and a file descriptor record both carry, the one table of
// where each lies in either (the header took them over from the descriptor as they are):
//   field               header  descriptor  order
//   sectors               8-9      14-15     high byte first
//   flags                  10         12
//   records per sector     11         13
//   end-of-file offset     12         16
//   record length          13         17
//   records             14-15      18-19     LOW byte first
enum class info_layout { tifiles_header, descriptor };
// Reads the fields from a header or descriptor at `p` into `info`, and writes them there.
void read_info_fields(const std::uint8_t* p, info_layout layout, tifiles_file_info& info);
void write_info_fields(std::uint8_t* p, info_layout layout, const tifiles_file_info& info);

// The header that says `info`, and back (read_tifiles_header): the stamps when either is
// set, the name when one is given.
tifiles_header make_tifiles_header(const tifiles_file_info& info, std::string_view name = {});

// The TI file name that a header carries in bytes 16-25, without its blank fill; empty
// when the field is zero, blank, or holds a byte outside printable ASCII (a writer that
// left other data there).
std::string tifiles_name(std::span<const std::uint8_t> header);

// A PROGRAM file whose body is `body_bytes` long: its sectors and the end-of-file offset in
// the last one, no records.
tifiles_file_info tifiles_program_info(std::size_t body_bytes);

// The fixed header of a PROGRAM file of 32 sectors; the same for every file.
tifiles_header tifiles_program_header();

// Header of a DIS/FIX 80 file of `records` records (1 to 65535).
tifiles_header tifiles_dis_fix80_header(unsigned records);

// A DIS/FIX 80 file's bytes: the header for records.size() records, then the records
// three to a sector, each sector's and the last one's unused places filled with zero bytes.
std::vector<std::uint8_t> dis_fix80_file(std::span<const numbered_record> records);

// True when `bytes` begins with the 8 bytes 0x07 "TIFILES".
bool begins_with_tifiles_magic(std::span<const std::uint8_t> bytes);

// Reads the header at the start of `bytes`: none unless they begin with the magic and
// hold all 128 bytes of it. Looks at no byte past the first 128.
std::optional<tifiles_file_info> read_tifiles_header(std::span<const std::uint8_t> bytes);

} // namespace formats
