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


class side_writer {
public:
    explicit side_writer(std::size_t room) : out_(room, 0) {}
    void fm(std::uint8_t clock, std::uint8_t data, std::size_t count = 1)
    {
        const auto b = clock == 0xFF ? cells.fm[data] : cell_tables::packed<4>(fm_bits(clock, data));
        for (std::size_t k = 0; k < count; ++k) put(b);
    }
    void fm_bytes(std::span<const std::uint8_t> data)
    {
        for (const std::uint8_t d : data) put(cells.fm[d]);
    }
    void mfm(std::uint8_t data, std::size_t count = 1)
    {
        for (std::size_t k = 0; k < count; ++k) put_mfm(data);
    }
    void mfm_bytes(std::span<const std::uint8_t> data)
    {
        for (const std::uint8_t d : data) put_mfm(d);
    }
    void mfm_sync_bytes()
    {
        const auto b = cell_tables::packed<2>(mfm_sync_bits);
        for (int k = 0; k < 3; ++k) put(b);
        last_ = 1; // A1 ends in a 1
    }
    void raw(std::uint8_t byte, std::size_t until)
    {
        while (at_ < until) out_[at_++] = byte;
    }
    std::size_t size() const { return at_; }
    const std::vector<std::uint8_t>& bytes() const { return out_; }

private:
    template <std::size_t n>
    void put(const std::array<std::uint8_t, n>& b)
    {
        if (at_ + n > out_.size()) return; // past the side's room: nothing of a TI track goes there
        std::memcpy(out_.data() + at_, b.data(), n);
        at_ += n;
    }
    void put_mfm(std::uint8_t d)
    {
        put(cells.mfm[last_][d]);
        last_ = d & 1;
    }

    std::vector<std::uint8_t> out_;
    std::size_t at_ = 0;
    unsigned last_ = 0;
};

// A field and its CRC, from its mark on.
std::vector<std::uint8_t> with_crc(std::uint8_t mark_value, std::span<const std::uint8_t> field, const coding& c)
{
    std::vector<std::uint8_t> out(field.begin(), field.end());
    const std::uint16_t crc = crc16(field, crc_before(mark_value, c));
    out.push_back(static_cast<std::uint8_t>(crc >> 8));
    out.push_back(static_cast<std::uint8_t>(crc));
    return out;
}

// The order of the sectors around a track, as the TI's controller formats it: single
// density every seventh sector, starting six sectors on from the track before; double
// density every eleventh, the same on every track.
unsigned sector_in_turn(unsigned k, unsigned track, unsigned per_track)
{
    return per_track == 9 ? (7 * k + 6 * track) % 9 : (11 * k) % 18;
}

// A single-density side: the index mark, a gap, the nine sectors, the rest of the track.
std::vector<std::uint8_t> fm_side(std::span<const std::uint8_t> sectors, unsigned track, unsigned side)
{
    side_writer w(side_room);
    w.fm(fm_index_clock, fm_index_mark);
    w.fm(0xFF, 0xFF, 16);
    for (unsigned k = 0; k < 9; ++k) {
        const unsigned s = sector_in_turn(k, track, 9);
        const std::uint8_t id[] = {static_cast<std::uint8_t>(track), static_cast<std::uint8_t>(side),
                                   static_cast<std::uint8_t>(s), 1};
        w.fm(0xFF, 0x00, 6);
        w.fm(fm_mark_clock, id_mark);
        w.fm_bytes(with_crc(id_mark, id, fm_coding));
        w.fm(0xFF, 0xFF, 11);
        w.fm(0xFF, 0x00, 6);
        w.fm(fm_mark_clock, data_mark);
        const std::size_t n = sector_at({track, side, s}, 9);
        w.fm_bytes(with_crc(data_mark, sectors.subspan(n * sector_bytes, sector_bytes), fm_coding));
        w.fm(0xFF, 0xFF, 45);
    }
    w.fm(0xFF, 0xFF, 77);
    // The cells past the track's end, as the HFE converters leave them.
    w.raw(0xAA, w.size() + 1);
    w.raw(0x50, w.size() + 1);
    w.raw(0x55, side_room);
    return w.bytes();
}

// A double-density side: a gap, the eighteen sectors, the rest of the track.
std::vector<std::uint8_t> mfm_side(std::span<const std::uint8_t> sectors, unsigned track, unsigned side)
{
    side_writer w(side_room);
    w.mfm(0x4E, 32);
    for (unsigned k = 0; k < 18; ++k) {
        const unsigned s = sector_in_turn(k, track, 18);
        const std::uint8_t id[] = {static_cast<std::uint8_t>(track), static_cast<std::uint8_t>(side),
                                   static_cast<std::uint8_t>(s), 1};
        w.mfm(0x00, 12);
        w.mfm_sync_bytes();
        w.mfm(id_mark);
        w.mfm_bytes(with_crc(id_mark, id, mfm_coding));
        w.mfm(0x4E, 22);
        w.mfm(0x00, 12);
        w.mfm_sync_bytes();
        w.mfm(data_mark);
        const std::size_t n = sector_at({track, side, s}, 18);
        w.mfm_bytes(with_crc(data_mark, sectors.subspan(n * sector_bytes, sector_bytes), mfm_coding));
        w.mfm(0x4E, 24);
    }
    w.mfm(0x4E, 68 + (side_room - mfm_side_bytes) / 2); // the rest of the track, and of its last block
    return w.bytes();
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
        if (p % 8 == 0) {
            for (std::size_t k = 0; k < cells.size(); ++k) byte(p / 8 + k) = cells[k];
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

// A data field and its CRC as cells: FM's 4 bytes a byte; MFM's 2, from `last`, the data
// bit before the field.
std::vector<std::uint8_t> field_cells(std::span<const std::uint8_t> field, const coding& c, unsigned last)
{
    std::vector<std::uint8_t> out;
    out.reserve(field.size() * (c.fm ? 4 : 2));
    for (const std::uint8_t d : field) {
        if (c.fm) {
            out.insert(out.end(), cells.fm[d].begin(), cells.fm[d].end());
        } else {
            out.insert(out.end(), cells.mfm[last][d].begin(), cells.mfm[last][d].end());
            last = d & 1;
        }
    }
    return out;
}

} // namespace

bool rewrite_hfe(std::span<std::uint8_t> image, std::span<const std::size_t> places,
                 std::span<const std::uint8_t> sectors, const std::vector<bool>& changed)
{
    if (sectors.size() != places.size() * sector_bytes || changed.size() != places.size() ||
        image.size() < header_size || !is_hfe_image(image))
        return false;
    const bool fm = image[11] == encoding_fm;
    const unsigned per_track = fm ? 9 : 18;
    const coding& c = fm ? fm_coding : mfm_coding;
    const std::size_t list = std::size_t{word_le(image.data() + 18)} * block_size;
    for (std::size_t n = 0; n < places.size(); ++n)
        if (places[n] == hfe_disk::no_place && changed[n]) return false;
    for (std::size_t n = 0; n < places.size(); ++n) {
        if (!changed[n]) continue;
        const place at = place_of(static_cast<unsigned>(n), per_track);
        side_bits side(image, std::size_t{word_le(image.data() + list + 4 * at.track)} * block_size, at.side);
        const std::size_t p = places[n];
        const std::uint8_t mark_value = side.data(p - c.byte_bits, c);
        std::vector<std::uint8_t> field(sectors.begin() + static_cast<std::ptrdiff_t>(n * sector_bytes),
                                        sectors.begin() + static_cast<std::ptrdiff_t>((n + 1) * sector_bytes));
        const std::uint16_t crc = crc16(field, crc_before(mark_value, c));
        field.push_back(static_cast<std::uint8_t>(crc >> 8));
        field.push_back(static_cast<std::uint8_t>(crc));
        side.put(p, field_cells(field, c, side.bit(p - 1)));
        // MFM: the clock cell of the byte after the CRC, 1 between two zero bits.
        const std::size_t q = p + field.size() * c.byte_bits;
        const std::size_t side_bits_held = std::size_t{word_le(image.data() + list + 4 * at.track + 2)} / 2 * 8;
        if (!fm && q + 1 < side_bits_held) side.set(q, !(field.back() & 1) && !side.bit(q + 1));
    }
    return true;
}

std::vector<std::uint8_t> make_hfe(std::span<const std::uint8_t> sectors, const disk_geometry& geometry)
{
    const bool fm = geometry.density == 1;
    const std::size_t track_length = 2 * (fm ? fm_side_bytes : mfm_side_bytes);
    std::vector<std::uint8_t> out(header_size + block_size + tracks * blocks_per_track * block_size, 0);
    std::uint8_t* h = out.data();
    std::memset(h, 0xFF, 2 * block_size);
    std::memcpy(h, signature, 8);
    const std::uint8_t fields[] = {0, tracks, static_cast<std::uint8_t>(geometry.sides), fm ? encoding_fm : encoding_mfm,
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
            const std::vector<std::uint8_t> cells = fm ? fm_side(padded, t, side) : mfm_side(padded, t, side);
            std::uint8_t* track = out.data() + first * block_size;
            for (std::size_t b = 0; b < blocks_per_track; ++b)
                std::memcpy(track + b * block_size + side * (block_size / 2), cells.data() + b * (block_size / 2),
                            block_size / 2);
        }
    }
    return out;
}


} // namespace formats
