// The cells of a TI disk's tracks in an HFE image, shared by the reader (hfe_read.cpp) and
// the writers (hfe_write.cpp): the image's layout, the CRC, where a sector lies on the disk,
// and the FM and MFM coding of a byte.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "formats/expected.hpp"
#include "formats/hfe.hpp"

namespace formats::hfe_cells {

inline constexpr std::size_t block_size = 512;
inline constexpr std::size_t header_size = 512;
inline constexpr char signature[] = "HXCPICFE";
inline constexpr unsigned tracks = 40;
inline constexpr std::uint8_t encoding_mfm = 0, encoding_fm = 2;
// A track's blocks: 49 of them hold the 25,008 bytes of an FM track or the 25,024 of an
// MFM one (two sides of 12,504 or 12,512 bytes).
inline constexpr std::size_t blocks_per_track = 49;
inline constexpr std::size_t side_room = blocks_per_track * block_size / 2;
inline constexpr std::size_t fm_side_bytes = 12504, mfm_side_bytes = 12512;

inline constexpr std::uint8_t id_mark = 0xFE, data_mark = 0xFB, deleted_data_mark = 0xF8;
inline constexpr std::uint8_t fm_mark_clock = 0xC7, fm_index_clock = 0xD7, fm_index_mark = 0xFC;
inline constexpr std::size_t sector_bytes = 256;

// The CRC-16 of the disk controller (CCITT: x^16 + x^12 + x^5 + 1, from 0xFFFF), eight bytes
// at a time: step[0] is a byte's step, step[k] the same byte's k bytes further on.
struct crc_tables {
    std::array<std::array<std::uint16_t, 256>, 8> step{};
    constexpr crc_tables()
    {
        for (unsigned b = 0; b < 256; ++b) {
            std::uint16_t crc = static_cast<std::uint16_t>(b << 8);
            for (int k = 0; k < 8; ++k) crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
            step[0][b] = crc;
        }
        for (unsigned k = 1; k < 8; ++k)
            for (unsigned b = 0; b < 256; ++b)
                step[k][b] = static_cast<std::uint16_t>(step[k - 1][b] << 8 ^ step[0][step[k - 1][b] >> 8]);
    }
};
inline constexpr crc_tables crc_steps;

inline std::uint16_t crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0xFFFF)
{
    const auto& t = crc_steps.step;
    const std::uint8_t* b = bytes.data();
    std::size_t k = 0;
    for (; k + 8 <= bytes.size(); k += 8)
        crc = static_cast<std::uint16_t>(t[7][(crc >> 8 ^ b[k]) & 0xFF] ^ t[6][(crc ^ b[k + 1]) & 0xFF] ^ t[5][b[k + 2]] ^
                                         t[4][b[k + 3]] ^ t[3][b[k + 4]] ^ t[2][b[k + 5]] ^ t[1][b[k + 6]] ^
                                         t[0][b[k + 7]]);
    for (; k < bytes.size(); ++k) crc = static_cast<std::uint16_t>(crc << 8 ^ t[0][(crc >> 8 ^ b[k]) & 0xFF]);
    return crc;
}


inline unsigned word_le(const std::uint8_t* p)
{
    return static_cast<unsigned>(p[0] | p[1] << 8);
}

// The byte of an image where its track list begins: the block its header names.
inline std::size_t track_list_of(const std::uint8_t* image)
{
    return std::size_t{word_le(image + 18)} * block_size;
}
// Where track `t`'s bytes lie in an image whose track list holds it: its first byte and its
// length, as the list says.
struct track_extent {
    std::size_t start, length;
};
inline track_extent track_extent_of(const std::uint8_t* image, unsigned t)
{
    const std::uint8_t* entry = image + track_list_of(image) + 4 * std::size_t{t};
    return {std::size_t{word_le(entry)} * block_size, word_le(entry + 2)};
}

// Copies one side's stream bytes from its byte `first` on into `out`, as many as `out`
// holds and the track and the image have: the side's half of each of the track's blocks
// (256 bytes; fewer in a last block the track ends in). How many it copied.
inline std::size_t copy_side(std::span<const std::uint8_t> image, track_extent track, unsigned side, std::size_t first,
                             std::span<std::uint8_t> out)
{
    constexpr std::size_t half = block_size / 2;
    std::size_t k = 0;
    while (k < out.size()) {
        const std::size_t b = first + k, block = b / half * block_size, in_half = b % half;
        if (block >= track.length) break;
        const std::size_t held = std::min(half, (track.length - block) / 2);
        const std::size_t at = track.start + block + side * half + in_half;
        if (in_half >= held || at >= image.size()) break;
        const std::size_t n = std::min({held - in_half, out.size() - k, image.size() - at});
        if (n == half) // a whole half, by a copy of known size (a few vector moves)
            std::memcpy(out.data() + k, image.data() + at, half);
        else
            std::memcpy(out.data() + k, image.data() + at, n);
        k += n;
    }
    return k;
}

// Where a logical sector of a disk lies: its track (cylinder), side and sector there.
struct place {
    unsigned track, side, sector;
};
inline place place_of(unsigned n, unsigned per_track)
{
    const unsigned per_side = tracks * per_track;
    if (n < per_side) return {n / per_track, 0, n % per_track};
    n -= per_side;
    return {tracks - 1 - n / per_track, 1, n % per_track};
}
inline unsigned sector_at(place p, unsigned per_track)
{
    const unsigned per_side = tracks * per_track;
    return p.side == 0 ? p.track * per_track + p.sector : per_side + (tracks - 1 - p.track) * per_track + p.sector;
}

// How a side's bytes are coded: MFM's 16 cells a byte, or FM's 16 cells at the doubled
// rate, 32 bits a byte.
struct coding {
    unsigned byte_bits;
    bool fm;
};
inline constexpr coding mfm_coding{16, false};
inline constexpr coding fm_coding{32, true};

// The data bits of a byte of the stream (its first bit in bit 0): in MFM every second cell
// (bits 1, 3, 5, 7); in FM every fourth bit (bits 3 and 7: a cell is a 0 and the cell, a
// bit a clock cell and a data cell). The first data bit comes out the most significant.
struct data_tables {
    std::array<std::uint8_t, 256> mfm{};
    std::array<std::uint8_t, 256> fm{};
    data_tables()
    {
        for (unsigned b = 0; b < 256; ++b) {
            mfm[b] = static_cast<std::uint8_t>((b >> 1 & 1) << 3 | (b >> 3 & 1) << 2 | (b >> 5 & 1) << 1 | (b >> 7 & 1));
            fm[b] = static_cast<std::uint8_t>((b >> 3 & 1) << 1 | (b >> 7 & 1));
        }
    }
};
inline const data_tables tables;

// Eight data bytes from their sixteen bytes of MFM cells, in the lanes of a vector (the one
// fast form the reader keeps: the HFE row of bench/compare, a put on a full DSDD image,
// needs it): a byte's cells are a lane (the first in bit 0), its data bits the odd cells,
// the first the most significant. They are gathered to the lane's low byte, the first bit
// lowest, and then put in their order.
inline void mfm_data_of_16(const std::uint8_t* cells, std::uint8_t* out)
{
    using lanes = std::uint16_t __attribute__((vector_size(16)));
    using eight = std::uint8_t __attribute__((vector_size(8)));
    lanes x;
    std::memcpy(&x, cells, sizeof x);
    x = (x >> 1) & 0x5555;
    x = (x | x >> 1) & 0x3333;
    x = (x | x >> 2) & 0x0F0F;
    x = (x | x >> 4) & 0x00FF;
    x = (x & 0x0F) << 4 | (x >> 4 & 0x0F);
    x = (x & 0x33) << 2 | (x >> 2 & 0x33);
    x = (x & 0x55) << 1 | (x >> 1 & 0x55);
    const eight data = __builtin_convertvector(x, eight);
    std::memcpy(out, &data, sizeof data);
}

// The `n` data bytes whose MFM cells (two stream bytes each) begin at `cells`, into `out`:
// eight at a time in a vector's lanes where a lane is a little-endian word, the rest by
// the tables.
inline void mfm_decode(const std::uint8_t* cells, std::uint8_t* out, std::size_t n)
{
    std::size_t k = 0;
    if constexpr (std::endian::native == std::endian::little)
        for (; k + 8 <= n; k += 8) mfm_data_of_16(cells + 2 * k, out + k);
    for (; k < n; ++k)
        out[k] = static_cast<std::uint8_t>(tables.mfm[cells[2 * k]] << 4 | tables.mfm[cells[2 * k + 1]]);
}
// The same for FM's cells, four stream bytes a data byte.
inline void fm_decode(const std::uint8_t* cells, std::uint8_t* out, std::size_t n)
{
    const std::uint8_t* t = tables.fm.data();
    for (const std::uint8_t* b = cells; n > 0; --n, b += 4)
        *out++ = static_cast<std::uint8_t>(t[b[0]] << 6 | t[b[1]] << 4 | t[b[2]] << 2 | t[b[3]]);
}

// The cells of a byte as the stream has them, the first in bit 0: FM's 32 (each cell a 0
// and the cell, the clock cell before each data cell), MFM's sync of 16.
inline constexpr std::uint32_t fm_bits(std::uint8_t clock, std::uint8_t data)
{
    std::uint32_t w = 0;
    for (int k = 0; k < 8; ++k)
        w |= static_cast<std::uint32_t>(clock >> (7 - k) & 1) << (4 * k + 1) |
             static_cast<std::uint32_t>(data >> (7 - k) & 1) << (4 * k + 3);
    return w;
}
// MFM's sync: A1 with the clock between its bits 4 and 5 left out, cells 0x4489, here the
// first cell first.
inline constexpr std::uint16_t mfm_sync_bits = 0x9122;

// The CRC's start: the mark byte, after MFM's three A1 bytes.
inline std::uint16_t crc_before(std::uint8_t mark_value, const coding& c)
{
    const std::uint8_t mfm_start[] = {0xA1, 0xA1, 0xA1};
    const std::uint16_t after_sync = c.fm ? 0xFFFF : crc16(mfm_start);
    return crc16(std::span(&mark_value, 1), after_sync);
}

// One side's bytes as they are made: each byte's cells, least significant bit first, from
// tables. MFM's clock bit before a byte's first bit depends on the bit before it.
struct cell_tables {
    std::array<std::array<std::uint8_t, 4>, 256> fm{};            // data byte (clock FF) -> 4 bytes
    std::array<std::array<std::array<std::uint8_t, 2>, 256>, 2> mfm{}; // last bit, data byte -> 2 bytes
    cell_tables()
    {
        for (unsigned d = 0; d < 256; ++d) {
            fm[d] = packed<4>(fm_bits(0xFF, static_cast<std::uint8_t>(d)));
            for (unsigned last = 0; last < 2; ++last) mfm[last][d] = packed<2>(mfm_cells(last, d));
        }
    }
    // A byte's 16 MFM cells, the first in bit 0: each data bit after its clock cell, which
    // is 1 between two zero bits.
    static std::uint32_t mfm_cells(unsigned last, unsigned data)
    {
        std::uint32_t cells = 0;
        for (int k = 0; k < 8; ++k) {
            const unsigned bit = data >> (7 - k) & 1;
            cells |= (!last && !bit ? 1u : 0u) << (2 * k) | bit << (2 * k + 1);
            last = bit;
        }
        return cells;
    }
    // `n` bytes of cells whose first is bit 0 of `cells`.
    template <std::size_t n>
    static std::array<std::uint8_t, n> packed(std::uint32_t cells)
    {
        std::array<std::uint8_t, n> out{};
        for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<std::uint8_t>(cells >> (8 * k));
        return out;
    }
};
inline const cell_tables cells;

// How the TI's controller lays a track out, as the writers here make it: the gaps (FM's
// bytes >FF, MFM's >4E) and the zeros before each address mark, in bytes.
struct track_layout {
    std::uint8_t gap_byte;
    unsigned start_gap; // after FM's index mark, or MFM's index
    unsigned zeros;     // before each address mark
    unsigned id_gap;    // after an ID field's CRC
    unsigned data_gap;  // after a data field's CRC
    unsigned end_gap;   // after the last sector's gap: the rest of the track (MFM: of its room)
};
inline constexpr track_layout fm_layout{0xFF, 16, 6, 11, 45, 77};
inline constexpr track_layout mfm_layout{0x4E, 32, 12, 22, 24, 68 + (side_room - mfm_side_bytes) / 2};

// The order of the sectors around a track, as the TI's controller formats it: single
// density every seventh sector, on side 0 starting six sectors on from the track before,
// on side 1 six sectors back (its sectors are numbered from the last track back, and so
// the skew runs from there: track 1 of side 1 begins 3, 1, 8); double density every
// eleventh, the same on every track of both sides. The k-th sector around the track.
inline unsigned single_density_turn(unsigned k, unsigned track, unsigned side)
{
    return (7 * k + (side == 0 ? 6 * track : 3 * track)) % 9;
}
inline unsigned double_density_turn(unsigned k, unsigned, unsigned)
{
    return (11 * k) % 18;
}

// Everything a density decides of a TI track, in one place: how its bytes are coded and
// decoded, how many sectors a track holds and in what order, how the controller lays the
// track out, a side's bytes in the image, and the HFE header's encoding byte.
struct density {
    const coding& c;
    unsigned per_track;
    const track_layout& layout;
    std::size_t side_bytes;
    std::uint8_t encoding;
    unsigned (*in_turn)(unsigned k, unsigned track, unsigned side);
    void (*decode)(const std::uint8_t* cells, std::uint8_t* out, std::size_t n);
};
inline const density single_density{fm_coding, 9, fm_layout, fm_side_bytes, encoding_fm, single_density_turn, fm_decode};
inline const density double_density{mfm_coding, 18, mfm_layout, mfm_side_bytes, encoding_mfm, double_density_turn,
                                    mfm_decode};
inline const density& density_of(const coding& c)
{
    return c.fm ? single_density : double_density;
}

// A field and its CRC, from its mark on.
inline std::vector<std::uint8_t> with_crc(std::uint8_t mark_value, std::span<const std::uint8_t> field, const coding& c)
{
    std::vector<std::uint8_t> out(field.begin(), field.end());
    const std::uint16_t start = crc_before(mark_value, c);
    const std::uint16_t crc =
        crc16(field, start);
    out.push_back(static_cast<std::uint8_t>(crc >> 8));
    out.push_back(static_cast<std::uint8_t>(crc));
    return out;
}

// A side's cells made piece by piece, in `room` bytes (what would pass it is left out):
// the writers make whole sides with it, and the reader the pieces of one to compare with.
// `last` is the data bit before the first byte, on which MFM's first clock cell depends.
class side_writer {
public:
    side_writer(std::size_t room, const coding& c, unsigned last = 0) : out_(room, 0), c_(c), last_(last) {}
    void gap(std::size_t count) { put_bytes(layout().gap_byte, count); }
    // The zeros before an address mark, and the mark: FM's byte with clock C7, MFM's three
    // syncs and the byte.
    void address_mark(std::uint8_t value)
    {
        put_bytes(0x00, layout().zeros);
        if (c_.fm) return put(cell_tables::packed<4>(fm_bits(fm_mark_clock, value)));
        for (int k = 0; k < 3; ++k) put(cell_tables::packed<2>(mfm_sync_bits));
        last_ = 1; // A1 ends in a 1
        put_bytes(value);
    }
    void index_mark() { put(cell_tables::packed<4>(fm_bits(fm_index_clock, fm_index_mark))); } // FM's
    void bytes(std::span<const std::uint8_t> data)
    {
        for (const std::uint8_t d : data) put_bytes(d);
    }
    // The last gap; for FM then the cells past the track's end, as the HFE converters leave
    // them, to the end of the room.
    void end_of_side()
    {
        gap(layout().end_gap);
        if (!c_.fm) return;
        raw(0xAA, at_ + 1);
        raw(0x50, at_ + 1);
        raw(0x55, out_.size());
    }
    std::span<const std::uint8_t> written() const { return {out_.data(), at_}; }
    const std::vector<std::uint8_t>& room() const { return out_; }

private:
    const track_layout& layout() const { return density_of(c_).layout; }
    void raw(std::uint8_t byte, std::size_t until)
    {
        while (at_ < until && at_ < out_.size()) out_[at_++] = byte;
    }
    void put_bytes(std::uint8_t d, std::size_t count = 1)
    {
        for (std::size_t k = 0; k < count; ++k) {
            if (c_.fm) {
                put(cells.fm[d]);
            } else {
                put(cells.mfm[last_][d]);
                last_ = d & 1;
            }
        }
    }
    template <std::size_t n>
    void put(const std::array<std::uint8_t, n>& b)
    {
        if (at_ + n > out_.size()) return; // past the side's room: nothing of a TI track goes there
        std::memcpy(out_.data() + at_, b.data(), n);
        at_ += n;
    }

    std::vector<std::uint8_t> out_;
    const coding& c_;
    std::size_t at_ = 0;
    unsigned last_;
};

// read_hfe with every side searched by its marks, none read as a made side is: what
// read_hfe must give for any image, for the tests and the fuzz target to compare.
expected<hfe_disk> read_hfe_by_marks(std::span<const std::uint8_t> bytes);

} // namespace formats::hfe_cells
