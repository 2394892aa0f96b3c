// Zip archives, as buffers in and out: the container of MAME's cartridge packages (.rpk).
//
// The archive the writer makes: for each entry a local header, its name and its bytes
// stored (method 0), then the central directory, a header a file, then its end record.
// All numbers little-endian:
//   local header      50 4B 03 04, version 20, flags 0, method, time, date, CRC-32,
//                     compressed size, size, name length, extra length 0; the name
//   central header    50 4B 01 02, made by 20, version 20, flags, method, time, date,
//                     CRC-32, sizes, name length, extra, comment 0, disk 0, attributes 0,
//                     0, the local header's offset; the name
//   end record        50 4B 05 06, disk 0, 0, entries twice, directory size and offset,
//                     comment length 0
// Every entry carries one fixed date, 1 January 2000 00:00, so that the same entries make
// the same bytes. The reader takes stored and deflated entries (zlib's inflate), found by
// the central directory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace formats {

struct zip_entry {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> make_zip(std::span<const zip_entry> entries);

// The entries of an archive; none, with `why`, when it is no zip this reads (a method
// other than stored or deflated, an entry that is cut short or fails its CRC-32).
std::optional<std::vector<zip_entry>> read_zip(std::span<const std::uint8_t> archive, std::string& why);

// True when `bytes` begin as a zip archive does (a local header, or the end record of an
// empty archive).
bool begins_like_a_zip(std::span<const std::uint8_t> bytes);

} // namespace formats
