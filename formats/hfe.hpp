// HFE images (version 1): a floppy disk as the HxC floppy emulators and Goteks with HxC
// firmware keep it, the bit cells of every track as the drive's head would read them.
//
// A 512-byte header:
//   0   8  "HXCPICFE"
//   8   1  format revision, 0
//   9   1  tracks (40 for a TI disk)
//   10  1  sides (1 or 2)
//   11  1  track encoding: 0 MFM (double density), 2 FM (single density)
//   12  2  bit rate in kbit/s, low byte first (250)
//   14  2  rotation speed (0), 16 1 interface mode (7, a generic Shugart drive),
//   17  1  1, 18 2 the block of the track list, low byte first (1), then 0xFF
// The track list (from that block, in 512-byte blocks): for each track its first block and
// its length in bytes, both low byte first. A track's bytes come in 512-byte blocks, the
// first 256 bytes of each for side 0 and the next 256 for side 1, and its bit cells come
// least significant bit first. FM cells are recorded at twice the rate: a cell as a 0 and
// then the cell.
//
// A TI track, as the TI's disk controller formats it, in bytes of (clock, data) for FM:
// the index mark, gaps, and for each sector an ID field (track, side, sector, size 1 for
// 256 bytes) and a data field, each after its address mark and followed by a CRC-16 of
// the mark and the field. Single density: 9 sectors a track, FM; double density: 18, MFM,
// each address mark after three A1 bytes with a clock bit missing. Side 1 holds the disk's
// sectors from 360 (single) or 720 (double) on, from its last track back to track 0, as the
// console numbers them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/disk_image.hpp"
#include "formats/expected.hpp"

namespace formats {

// The size of the HFE images read: a header, a track list, and 40 tracks of up to 64 KB.
inline constexpr std::size_t hfe_max_bytes = 1024 + 40 * std::size_t{65536};

// True when `bytes` begin as an HFE image does ("HXCPICFE").
bool is_hfe_image(std::span<const std::uint8_t> bytes);

// A disk read from an HFE image: its sectors in the order of a sector dump, and what could
// not be read (a sector missing from its track, or failing its CRC; a track cut short),
// each a clause, as damage.
struct hfe_disk {
    static constexpr std::size_t no_place = ~std::size_t{0};
    std::vector<std::uint8_t> sectors;
    std::vector<std::string> damage;
    // Where each sector's data begins, as a bit of its track's side, or no_place.
    std::vector<std::size_t> places;
    // The sectors that have no good copy (missing, or failing the CRC), in order: each is
    // one of `damage`'s clauses.
    std::vector<unsigned> unreadable;
};

// Reads the sectors by their address marks, wherever they lie on the track. Refused (a
// clause) for no HFE image, another revision, a header no TI disk has (not 40 tracks, not
// 1 or 2 sides, single-sided double density) or a track list past the image's end.
expected<hfe_disk> read_hfe(std::span<const std::uint8_t> bytes);

// Rewrites in `image`, whose sectors read_hfe found at `places`, the data fields (and their
// CRCs) of the sectors of `sectors` that `changed` flags, each where it lies: every other
// cell of every track stays as it was, as when the console writes a sector. False, with
// nothing changed, when `sectors` are another number, or a sector to write was not read.
bool rewrite_hfe(std::span<std::uint8_t> image, std::span<const std::size_t> places,
                 std::span<const std::uint8_t> sectors, const std::vector<bool>& changed);

// The HFE image of a sector dump of `geometry`'s size, formatted as the TI's controller
// formats a disk.
std::vector<std::uint8_t> make_hfe(std::span<const std::uint8_t> sectors, const disk_geometry& geometry);

} // namespace formats
