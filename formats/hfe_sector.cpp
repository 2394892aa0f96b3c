// One sector of an HFE image decoded where reading the image found it: what the reading
// would have kept of it, for a disk whose sectors are decoded as they are used.
#include <algorithm>
#include <array>
#include <cstring>

#include "formats/hfe.hpp"
#include "formats/hfe_cells.hpp"

namespace formats {

using namespace hfe_cells;

void read_hfe_sector(std::span<const std::uint8_t> image, unsigned n, std::size_t place, std::uint8_t* out)
{
    std::memset(out, 0, sector_bytes);
    if (place == hfe_disk::no_place || image.size() < header_size) return;
    const bool fm = image[11] == encoding_fm;
    const coding& c = fm ? fm_coding : mfm_coding;
    const hfe_cells::place p = place_of(n, fm ? 9 : 18);
    const std::size_t entry = std::size_t{word_le(image.data() + 18)} * block_size + 4 * std::size_t{p.track};
    if (p.track >= tracks || entry + 4 > image.size()) return;
    const std::size_t start = std::size_t{word_le(image.data() + entry)} * block_size;
    const std::size_t length = word_le(image.data() + entry + 2);

    // The side's stream bytes from the one that holds the data's first bit, one more than
    // the data's cells for the bits the first does not hold, and room the decoders may read.
    // The side's half of each block holds 256 of them (the last block of a track fewer).
    const std::size_t first = place / 8, count = sector_bytes * c.byte_bits / 8 + 1;
    std::array<std::uint8_t, sector_bytes * 4 + 1 + 16> cells{};
    for (std::size_t k = 0; k < count;) {
        const std::size_t b = first + k, block = b / 256 * block_size, in_half = b % 256;
        if (block >= length) break;
        const std::size_t half = std::min<std::size_t>(256, (length - block) / 2);
        const std::size_t at = start + block + p.side * 256 + in_half;
        if (in_half >= half || at >= image.size()) break;
        const std::size_t taken = std::min({half - in_half, count - k, image.size() - at});
        std::memcpy(cells.data() + k, image.data() + at, taken);
        k += taken;
    }
    // A data field that does not begin on a byte: the cells moved down to begin on one.
    if (const unsigned shift = place % 8; shift != 0)
        for (std::size_t k = 0; k < count; ++k)
            cells[k] = static_cast<std::uint8_t>(cells[k] >> shift | cells[k + 1] << (8 - shift));
    if (fm) return fm_decode(cells.data(), out, sector_bytes);
    mfm_decode(cells.data(), out, sector_bytes);
}

} // namespace formats
