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
// the central directory, and reads an entry's bytes only when asked for that entry, up to
// a size the caller sets: what an archive claims never sets the memory a read takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/expected.hpp"

namespace formats {

// An entry to write: its name and its bytes, which the caller keeps.
struct zip_input {
    std::string name;
    std::span<const std::uint8_t> bytes;
};

// An archive of stored entries as the pieces a writer puts one after another, so that no
// entry's bytes are copied: `own` holds the archive's own bytes (the local headers, the
// directory, the end record), and `pieces` spans over `own` and over the entries' bytes,
// in the order of the file.
struct zip_pieces {
    std::vector<std::uint8_t> own;
    std::vector<std::span<const std::uint8_t>> pieces;
    std::size_t size() const;
};
zip_pieces make_zip_pieces(std::span<const zip_input> entries);
// The same archive in one buffer.
std::vector<std::uint8_t> make_zip(std::span<const zip_input> entries);

// An entry as the central directory gives it; its bytes are read on demand.
struct zip_directory_entry {
    std::string name;
    unsigned method = 0;
    std::uint32_t crc = 0;
    std::uint64_t packed = 0; // the bytes in the archive
    std::uint64_t size = 0;   // the bytes it inflates to, as the directory claims
    std::uint64_t local = 0;  // the offset of its local header
};

// The entries that the central directory lists; a refusal (why, as a clause) when the
// archive has no directory that reads.
expected<std::vector<zip_directory_entry>> read_zip_directory(std::span<const std::uint8_t> archive);

// The bytes of `entry`, inflated when deflated, checked against its CRC-32. Refused, with
// the reason as a clause naming the entry (as display_name shows names), when it claims
// more than `most` bytes, is cut short, inflates to more or fewer bytes than it claims or
// not at all, is packed otherwise, or fails its CRC. Nothing is allocated before its size
// is checked, and no more is inflated than it claims.
expected<std::vector<std::uint8_t>> read_zip_entry(std::span<const std::uint8_t> archive,
                                                   const zip_directory_entry& entry, std::size_t most);

// True when `bytes` begin as a zip archive does: a local header ("PK" 3 4), or the end
// record of an empty archive ("PK" 5 6). A test of the bytes alone, which needs no zlib.
inline bool begins_like_a_zip(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K' &&
           ((bytes[2] == 3 && bytes[3] == 4) || (bytes[2] == 5 && bytes[3] == 6));
}

} // namespace formats
