// One sector of an HFE image decoded where reading the image found it: what the reading
// would have kept of it, for a disk whose sectors are decoded as they are used.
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
    if (p.track >= tracks || track_list_of(image.data()) + 4 * (std::size_t{p.track} + 1) > image.size()) return;

    // The side's stream bytes from the one that holds the data's first bit: one more than
    // the data's cells, for the bits the first does not hold, and room the decoders may read.
    const std::size_t count = sector_bytes * c.byte_bits / 8 + 1;
    std::array<std::uint8_t, sector_bytes * 4 + 1 + 16> cells{};
    copy_side(image, track_extent_of(image.data(), p.track), p.side, place / 8, std::span(cells).first(count));
    // A data field that does not begin on a byte: the cells moved down to begin on one.
    if (const unsigned shift = place % 8; shift != 0)
        for (std::size_t k = 0; k < count; ++k)
            cells[k] = static_cast<std::uint8_t>(cells[k] >> shift | cells[k + 1] << (8 - shift));
    if (fm) return fm_decode(cells.data(), out, sector_bytes);
    mfm_decode(cells.data(), out, sector_bytes);
}

} // namespace formats
