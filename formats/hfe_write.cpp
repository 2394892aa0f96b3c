// Writing an HFE image: a disk's tracks made as the TI's controller formats them, or the
// sectors that changed rewritten where they lie in an image read.
#include "formats/hfe.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/hfe_cells.hpp"

namespace formats {

using namespace hfe_cells;

namespace {

// A side made anew: FM's index mark, the gap, the sectors in the TI's order, the rest of the
// track.
std::vector<std::uint8_t> made_side(std::span<const std::uint8_t> sectors, unsigned track, unsigned side, const coding& c)
{
    const density& d = density_of(c);
    const track_layout& layout = d.layout;
    const unsigned per_track = d.per_track;
    side_writer w(side_room, c);
    if (c.fm) w.index_mark();
    w.gap(layout.start_gap);
    for (unsigned k = 0; k < per_track; ++k) {
        const unsigned s = d.in_turn(k, track, side);
        const std::uint8_t id[] = {static_cast<std::uint8_t>(track), static_cast<std::uint8_t>(side),
                                   static_cast<std::uint8_t>(s), 1};
        w.address_mark(id_mark);
        w.bytes(with_crc(id_mark, id, c));
        w.gap(layout.id_gap);
        w.address_mark(data_mark);
        const std::size_t n = sector_at({track, side, s}, per_track);
        w.bytes(with_crc(data_mark, sectors.subspan(n * sector_bytes, sector_bytes), c));
        w.gap(layout.data_gap);
    }
    w.end_of_side();
    return w.room();
}

} // namespace

namespace {

// A side's bits where the image keeps them: side byte i in block i / 256 of the track, in the
// side's half.
class side_bits {
public:
    side_bits(std::span<std::uint8_t> image, std::size_t start, unsigned side) : image_(image), start_(start), side_(side) {}
    std::uint8_t& byte(std::size_t i) { return image_[start_ + i / 256 * block_size + side_ * 256 + i % 256]; }
    unsigned bit(std::size_t p) { return byte(p / 8) >> (p % 8) & 1; }
    void set(std::size_t p, unsigned v)
    {
        std::uint8_t& b = byte(p / 8);
        b = static_cast<std::uint8_t>(v ? b | 1u << (p % 8) : b & ~(1u << (p % 8)));
    }
    // The cells of `cells` (the first bit the least significant of the first byte) from bit
    // `p` on.
    void put(std::size_t p, std::span<const std::uint8_t> cells)
    {
        if (p % 8 == 0) { // byte by byte, a half's run at a time
            for (std::size_t k = 0; k < cells.size();) {
                const std::size_t i = p / 8 + k, n = std::min(cells.size() - k, 256 - i % 256);
                std::memcpy(&byte(i), cells.data() + k, n);
                k += n;
            }
            return;
        }
        for (std::size_t k = 0; k < cells.size() * 8; ++k) set(p + k, cells[k / 8] >> (k % 8) & 1);
    }
    // The data byte whose cells begin at bit `p`.
    std::uint8_t data(std::size_t p, const coding& c)
    {
        std::uint8_t out = 0;
        const unsigned step = c.fm ? 4 : 2, first = c.fm ? 3 : 1;
        for (unsigned k = 0; k < 8; ++k) out = static_cast<std::uint8_t>(out << 1 | bit(p + k * step + first));
        return out;
    }

private:
    std::span<std::uint8_t> image_;
    std::size_t start_;
    unsigned side_;
};

} // namespace

bool rewrite_hfe(std::span<std::uint8_t> image, std::span<const std::size_t> places,
                 std::span<const std::uint8_t> sectors, const std::vector<bool>& changed)
{
    if (sectors.size() != places.size() * sector_bytes || changed.size() != places.size() ||
        image.size() < header_size || !is_hfe_image(image))
        return false;
    const bool fm = image[11] == encoding_fm;
    const density& d = fm ? single_density : double_density;
    const unsigned per_track = d.per_track;
    const coding& c = d.c;
    for (std::size_t n = 0; n < places.size(); ++n)
        if (places[n] == hfe_disk::no_place && changed[n]) return false;
    for (std::size_t n = 0; n < places.size(); ++n) {
        if (!changed[n]) continue;
        const place at = place_of(static_cast<unsigned>(n), per_track);
        const track_extent track = track_extent_of(image.data(), at.track);
        side_bits side(image, track.start, at.side);
        const std::size_t p = places[n];
        const std::uint8_t mark_value = side.data(p - c.byte_bits, c);
        const std::vector<std::uint8_t> field = with_crc(mark_value, sectors.subspan(n * sector_bytes, sector_bytes), c);
        side_writer encoded(field.size() * c.byte_bits / 8, c, side.bit(p - 1));
        encoded.bytes(field);
        side.put(p, encoded.written());
        // MFM: the clock cell of the byte after the CRC, 1 between two zero bits.
        const std::size_t q = p + field.size() * c.byte_bits;
        const std::size_t side_bits_held = track.length / 2 * 8;
        if (!fm && q + 1 < side_bits_held) side.set(q, !(field.back() & 1) && !side.bit(q + 1));
    }
    return true;
}

std::vector<std::uint8_t> make_hfe(std::span<const std::uint8_t> sectors, const disk_geometry& geometry)
{
    const density& d = geometry.density == 1 ? single_density : double_density;
    const std::size_t track_length = 2 * d.side_bytes;
    std::vector<std::uint8_t> out(header_size + block_size + tracks * blocks_per_track * block_size, 0);
    std::uint8_t* h = out.data();
    std::memset(h, 0xFF, 2 * block_size);
    std::memcpy(h, signature, 8);
    const std::uint8_t fields[] = {0, tracks, static_cast<std::uint8_t>(geometry.sides), d.encoding,
                                   250, 0, 0, 0, 7, 1, 1, 0};
    std::memcpy(h + 8, fields, sizeof fields);
    std::vector<std::uint8_t> padded(sectors.begin(), sectors.end());
    padded.resize(std::size_t{geometry.sectors} * sector_bytes, 0);
    for (unsigned t = 0; t < tracks; ++t) {
        std::uint8_t* entry = h + block_size + 4 * t;
        const std::size_t first = 2 + t * blocks_per_track;
        entry[0] = static_cast<std::uint8_t>(first);
        entry[1] = static_cast<std::uint8_t>(first >> 8);
        entry[2] = static_cast<std::uint8_t>(track_length);
        entry[3] = static_cast<std::uint8_t>(track_length >> 8);
        for (unsigned side = 0; side < geometry.sides; ++side) {
            const std::vector<std::uint8_t> cells = made_side(padded, t, side, d.c);
            std::uint8_t* track = out.data() + first * block_size;
            for (std::size_t b = 0; b < blocks_per_track; ++b)
                std::memcpy(track + b * block_size + side * (block_size / 2), cells.data() + b * (block_size / 2),
                            block_size / 2);
        }
    }
    return out;
}


} // namespace formats
