#include "formats/hfe.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

#include "formats/text.hpp"

namespace formats {

namespace {

constexpr std::size_t block_size = 512;
constexpr std::size_t header_size = 512;
constexpr char signature[] = "HXCPICFE";
constexpr unsigned tracks = 40;
constexpr std::uint8_t encoding_mfm = 0, encoding_fm = 2;
// A track's blocks: 49 of them hold the 25,008 bytes of an FM track or the 25,024 of an
// MFM one (two sides of 12,504 or 12,512 bytes).
constexpr std::size_t blocks_per_track = 49;
constexpr std::size_t side_room = blocks_per_track * block_size / 2;
constexpr std::size_t fm_side_bytes = 12504, mfm_side_bytes = 12512;

constexpr std::uint8_t id_mark = 0xFE, data_mark = 0xFB, deleted_data_mark = 0xF8;
constexpr std::uint8_t fm_mark_clock = 0xC7, fm_index_clock = 0xD7, fm_index_mark = 0xFC;
// MFM's sync: A1 with the clock between its bits 4 and 5 left out, cells 0x4489.
constexpr std::size_t sector_bytes = 256;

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
constexpr crc_tables crc_steps;

std::uint16_t crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0xFFFF)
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

unsigned word_le(const std::uint8_t* p)
{
    return static_cast<unsigned>(p[0] | p[1] << 8);
}

// Where a logical sector of a disk lies: its track (cylinder), side and sector there.
struct place {
    unsigned track, side, sector;
};
place place_of(unsigned n, unsigned per_track)
{
    const unsigned per_side = tracks * per_track;
    if (n < per_side) return {n / per_track, 0, n % per_track};
    n -= per_side;
    return {tracks - 1 - n / per_track, 1, n % per_track};
}
unsigned sector_at(place p, unsigned per_track)
{
    const unsigned per_side = tracks * per_track;
    return p.side == 0 ? p.track * per_track + p.sector : per_side + (tracks - 1 - p.track) * per_track + p.sector;
}

// ---- Reading ----------------------------------------------------------------------------

// One side of a track as a stream of bits, as the image keeps them: the first bit the least
// significant of the first byte. The side's half of each of the track's blocks, up to the
// track's length or the image's end, with room to read past its end; `storage` is reused
// from side to side.
class bit_stream {
public:
    bit_stream(std::span<const std::uint8_t> image, std::size_t start, std::size_t length, unsigned side,
               std::vector<std::uint8_t>& storage)
        : bytes_(storage)
    {
        std::size_t filled = 0;
        bytes_.resize(length / 2 + 16);
        for (std::size_t block = 0; block < length; block += block_size) {
            const std::size_t n = std::min<std::size_t>(block_size / 2, (length - block) / 2);
            const std::size_t at = start + block + side * (block_size / 2);
            if (at >= image.size()) break;
            const std::size_t have = std::min(n, image.size() - at);
            std::memcpy(bytes_.data() + filled, image.data() + at, have);
            filled += have;
            if (have < n) break;
        }
        std::memset(bytes_.data() + filled, 0, bytes_.size() - filled);
        bits_ = filled * 8;
    }
    std::size_t size() const { return bits_; }
    std::uint8_t byte(std::size_t b) const { return bytes_[b]; }
    const std::uint8_t* data() const { return bytes_.data(); }
    // The 64 bits from byte `b` on, the first in bit 0.
    std::uint64_t word64(std::size_t b) const
    {
        std::uint64_t w;
        std::memcpy(&w, bytes_.data() + b, sizeof w);
        if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
        return w;
    }
    // The 32 bits from bit `p` on, bit `p` in bit 0.
    std::uint32_t at(std::size_t p) const { return static_cast<std::uint32_t>(word64(p / 8) >> (p % 8)); }

private:
    std::size_t bits_ = 0;
    std::vector<std::uint8_t>& bytes_;
};

// How a side's bytes are coded: MFM's 16 cells a byte, or FM's 16 cells at the doubled
// rate, 32 bits a byte.
struct coding {
    unsigned byte_bits;
    bool fm;
};
constexpr coding mfm_coding{16, false};
constexpr coding fm_coding{32, true};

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
const data_tables tables;

std::uint8_t data_at(const bit_stream& s, std::size_t p, const coding& c)
{
    const std::uint32_t w = s.at(p);
    if (c.fm)
        return static_cast<std::uint8_t>(tables.fm[w & 0xFF] << 6 | tables.fm[w >> 8 & 0xFF] << 4 |
                                         tables.fm[w >> 16 & 0xFF] << 2 | tables.fm[w >> 24]);
    return static_cast<std::uint8_t>(tables.mfm[w & 0xFF] << 4 | tables.mfm[w >> 8 & 0xFF]);
}

// The cells of a byte as the stream has them, the first in bit 0: FM's 32 (each cell a 0
// and the cell, the clock cell before each data cell), MFM's sync of 16.
constexpr std::uint32_t fm_bits(std::uint8_t clock, std::uint8_t data)
{
    std::uint32_t w = 0;
    for (int k = 0; k < 8; ++k)
        w |= static_cast<std::uint32_t>(clock >> (7 - k) & 1) << (4 * k + 1) |
             static_cast<std::uint32_t>(data >> (7 - k) & 1) << (4 * k + 3);
    return w;
}
constexpr std::uint16_t mfm_sync_bits = 0x9122; // 0x4489, first cell first

// A mark found: the mark byte and the bit after it.
struct mark {
    std::uint8_t value;
    std::size_t next;
};

// The first address mark that begins from bit `from` to bit `until`, at whatever bit it
// lies: FM's mark byte (clock C7), or MFM's three syncs and the byte after them.
//
// The search looks at a few bytes of each stretch of the stream: the 32 bits of a mark that
// begins in one of `step` bytes hold all of the bytes after them that the filter looks at,
// and the values those can hold there, at every bit the mark may begin at, pass. MFM's
// syncs leave 13 values of the byte after three bytes, which no gap byte has; FM's gaps
// are too like its marks for one byte, and two are looked at, after two bytes.
std::optional<mark> find_mark(const bit_stream& s, std::size_t from, std::size_t until, const coding& c)
{
    constexpr std::uint32_t fm_marks[] = {fm_bits(fm_mark_clock, id_mark), fm_bits(fm_mark_clock, data_mark),
                                          fm_bits(fm_mark_clock, deleted_data_mark)};
    constexpr std::uint32_t two_syncs = std::uint32_t{mfm_sync_bits} << 16 | mfm_sync_bits;
    using filter = std::array<std::uint64_t, 1024>; // a bit for each value of the bytes looked at
    struct search {
        unsigned step;  // bytes a stretch
        unsigned width; // bytes looked at, after the stretch
        filter may;
    };
    static const auto make = [](std::span<const std::uint32_t> marks, unsigned step, unsigned width) {
        search out{step, width, {}};
        for (const std::uint32_t m : marks)
            for (unsigned k = 0; k < 8 * step; ++k) {
                const unsigned v = (m >> (8 * step - k)) & ((1u << (8 * width)) - 1);
                out.may[v / 64] |= std::uint64_t{1} << (v % 64);
            }
        return out;
    };
    static const search fm_search = make(fm_marks, 2, 2);
    static const search mfm_search = make(std::span(&two_syncs, 1), 3, 1);
    const search& how = c.fm ? fm_search : mfm_search;
    until = std::min(until, s.size());
    for (std::size_t byte = from / 8; byte * 8 < until; byte += how.step) {
        const unsigned v = how.width == 1 ? s.byte(byte + 3) : s.byte(byte + 2) | s.byte(byte + 3) << 8;
        if (!(how.may[v / 64] >> (v % 64) & 1)) continue;
        const std::uint64_t w64 = s.word64(byte);
        for (unsigned k = 0; k < 8 * how.step; ++k) {
            const std::uint32_t w = static_cast<std::uint32_t>(w64 >> k);
            const bool found = c.fm ? w == fm_marks[0] || w == fm_marks[1] || w == fm_marks[2] : w == two_syncs;
            const std::size_t p = byte * 8 + k;
            if (!found || p < from || p >= until) continue;
            if (c.fm) return mark{data_at(s, p, c), p + 32};
            if ((s.at(p + 32) & 0xFFFF) == mfm_sync_bits) return mark{data_at(s, p + 48, c), p + 64};
        }
    }
    return std::nullopt;
}

// The bytes from bit `p` on into `out`: from the stream's bytes when `p` starts one, as a
// track written in one go has it, else bit by bit.
void read_bytes(const bit_stream& s, std::size_t p, std::span<std::uint8_t> out, const coding& c)
{
    if (p % 8 != 0) {
        for (std::size_t k = 0; k < out.size(); ++k) out[k] = data_at(s, p + k * c.byte_bits, c);
        return;
    }
    const std::uint8_t* b = s.data() + p / 8;
    std::uint8_t* o = out.data();
    const std::size_t n = out.size();
    if (c.fm) {
        const std::uint8_t* t = tables.fm.data();
        for (std::size_t k = 0; k < n; ++k, b += 4)
            o[k] = static_cast<std::uint8_t>(t[b[0]] << 6 | t[b[1]] << 4 | t[b[2]] << 2 | t[b[3]]);
        return;
    }
    // A byte of data from two bytes of cells at one lookup, from a table made the first time
    // an MFM sector is read.
    static const std::vector<std::uint8_t> pairs = [] {
        std::vector<std::uint8_t> table(65536);
        for (unsigned w = 0; w < 65536; ++w)
            table[w] = static_cast<std::uint8_t>(tables.mfm[w & 0xFF] << 4 | tables.mfm[w >> 8]);
        return table;
    }();
    const std::uint8_t* t = pairs.data();
    for (std::size_t k = 0; k < n; ++k, b += 2) o[k] = t[b[0] | b[1] << 8];
}

// The CRC's start: the mark byte, after MFM's three A1 bytes.
std::uint16_t crc_before(std::uint8_t mark_value, const coding& c)
{
    const std::uint8_t mfm_start[] = {0xA1, 0xA1, 0xA1};
    const std::uint16_t after_sync = c.fm ? 0xFFFF : crc16(mfm_start);
    return crc16(std::span(&mark_value, 1), after_sync);
}

// Every sector of one side: an ID field whose CRC holds, then within the gap after it the
// data field, whose CRC is checked. `take(sector, data, good, bit)` for each, `bit` where
// its data begins.
template <typename Take>
void read_side(const bit_stream& s, const coding& c, unsigned track, unsigned side, Take take)
{
    const std::size_t gap2 = 64 * c.byte_bits; // from an ID field to its data mark, at most
    std::array<std::uint8_t, 6> id;
    std::array<std::uint8_t, sector_bytes + 2> data;
    for (std::size_t p = 0; auto m = find_mark(s, p, s.size(), c);) {
        p = m->next;
        if (m->value != id_mark || p + 6 * c.byte_bits > s.size()) continue;
        read_bytes(s, p, id, c);
        if (crc16(std::span(id).first(4), crc_before(id_mark, c)) != (id[4] << 8 | id[5])) continue;
        p += 6 * c.byte_bits;
        if (id[0] != track || id[1] != side || id[3] != 1) continue; // not this track's, or not 256 bytes
        const auto d = find_mark(s, p, p + gap2, c);
        if (!d || (d->value != data_mark && d->value != deleted_data_mark)) continue;
        if (d->next + data.size() * c.byte_bits > s.size()) break; // cut off with the track
        read_bytes(s, d->next, data, c);
        const std::uint16_t crc = static_cast<std::uint16_t>(data[sector_bytes] << 8 | data[sector_bytes + 1]);
        const std::span<const std::uint8_t> sector = std::span(data).first(sector_bytes);
        take(id[2], sector, crc16(sector, crc_before(d->value, c)) == crc, d->next);
        p = d->next + (sector_bytes + 2) * c.byte_bits;
    }
}

// ---- Writing ----------------------------------------------------------------------------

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
const cell_tables cells;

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

bool is_hfe_image(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 8 && std::memcmp(bytes.data(), signature, 8) == 0;
}

expected<hfe_disk> read_hfe(std::span<const std::uint8_t> bytes)
{
    if (!is_hfe_image(bytes)) return refusal{"it is no HFE image (it does not begin with \"HXCPICFE\")"};
    if (bytes.size() < header_size) return refuse("its %zu bytes hold no whole HFE header", bytes.size());
    const std::uint8_t* h = bytes.data();
    if (h[8] != 0) return refuse("its HFE format revision is %u, and only revision 0 is read", h[8]);
    if (h[9] != tracks) return refuse("it has %u tracks, and a TI disk has 40", h[9]);
    if (h[10] != 1 && h[10] != 2) return refuse("it has %u sides", h[10]);
    if (h[11] != encoding_fm && h[11] != encoding_mfm)
        return refuse("its track encoding is %u, neither FM (2) nor MFM (0)", h[11]);
    const unsigned sides = h[10];
    const bool fm = h[11] == encoding_fm;
    if (!fm && sides == 1) return refusal{"it is a single-sided double-density disk, which no TI geometry has"};
    const std::size_t list = std::size_t{word_le(h + 18)} * block_size;
    if (list == 0 || list + tracks * 4 > bytes.size()) return refusal{"its track list lies past its end"};

    const unsigned per_track = fm ? 9 : 18;
    const std::size_t total = std::size_t{tracks} * sides * per_track;
    hfe_disk disk;
    disk.sectors.assign(total * sector_bytes, 0);
    disk.places.assign(total, hfe_disk::no_place);
    std::vector<bool> read(total), good(total);
    const coding& c = fm ? fm_coding : mfm_coding;
    std::vector<std::uint8_t> storage;
    for (unsigned t = 0; t < tracks; ++t) {
        const std::size_t start = std::size_t{word_le(bytes.data() + list + 4 * t)} * block_size;
        const std::size_t length = word_le(bytes.data() + list + 4 * t + 2);
        if (start + length > bytes.size())
            disk.damage.push_back(format_text("track %u of the HFE image is cut short", t));
        for (unsigned side = 0; side < sides; ++side) {
            const bit_stream s(bytes, start, length, side, storage);
            read_side(s, c, t, side,
                      [&](unsigned sector, std::span<const std::uint8_t> data, bool crc_holds, std::size_t bit) {
                          if (sector >= per_track) return;
                          const unsigned n = sector_at({t, side, sector}, per_track);
                          if (good[n]) return; // a good copy read already
                          std::memcpy(disk.sectors.data() + std::size_t{n} * sector_bytes, data.data(), sector_bytes);
                          read[n] = true;
                          good[n] = crc_holds;
                          disk.places[n] = bit;
                      });
        }
    }
    for (unsigned n = 0; n < total; ++n) {
        if (good[n]) continue;
        const place p = place_of(n, per_track);
        disk.damage.push_back(format_text("sector %u (track %u, side %u, sector %u) %s", n, p.track, p.side, p.sector,
                                          read[n] ? "fails its CRC" : "is missing from the HFE image"));
    }
    return disk;
}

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
