// Reading an HFE image: each side's bit stream searched for its address marks, wherever
// they lie, and each sector's data and CRC read after its mark.
#include "formats/hfe.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "formats/hfe_cells.hpp"
#include "formats/text.hpp"

namespace formats {

using namespace hfe_cells;

namespace {


// One side of a track as a stream of bits, as the image keeps them: the first bit the least
// significant of the first byte. The side's bytes up to the track's length or the image's
// end, with room to read past its end; `storage` is reused from side to side.
class bit_stream {
public:
    bit_stream(std::span<const std::uint8_t> image, track_extent track, unsigned side, std::vector<std::uint8_t>& storage)
        : bytes_(storage)
    {
        bytes_.resize(track.length / 2 + 16);
        const std::size_t filled = copy_side(image, track, side, 0, std::span(bytes_).first(track.length / 2));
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
    // The 32 bits from bit `p` on, bit `p` in bit 0. No check is needed: every caller reads
    // from below size() + 64, and the 16 bytes of room past the end (zeros) hold that.
    std::uint32_t bits32(std::size_t p) const { return static_cast<std::uint32_t>(word64(p / 8) >> (p % 8)); }

private:
    std::size_t bits_ = 0;
    std::vector<std::uint8_t>& bytes_;
};

std::uint8_t data_at(const bit_stream& s, std::size_t p, const coding& c)
{
    const std::uint32_t w = s.bits32(p);
    if (c.fm)
        return static_cast<std::uint8_t>(tables.fm[w & 0xFF] << 6 | tables.fm[w >> 8 & 0xFF] << 4 |
                                         tables.fm[w >> 16 & 0xFF] << 2 | tables.fm[w >> 24]);
    return static_cast<std::uint8_t>(tables.mfm[w & 0xFF] << 4 | tables.mfm[w >> 8 & 0xFF]);
}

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
            if ((s.bits32(p + 32) & 0xFFFF) == mfm_sync_bits) return mark{data_at(s, p + 48, c), p + 64};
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
    density_of(c).decode(b, o, n);
}

// The pieces of a side as side_writer makes it, for the sides laid out so: from the start
// to the first ID field, from an ID field to its data, from a data field to the next ID
// field, and the rest of the side; the last three for each last bit of the CRC before them.
struct made_pieces {
    std::vector<std::uint8_t> lead;
    std::array<std::vector<std::uint8_t>, 2> middle, between, end;

    // The pieces of the coding, made the first time a side of it is read.
    static const made_pieces& of(const coding& c)
    {
        if (c.fm) {
            static const made_pieces fm(fm_coding);
            return fm;
        }
        static const made_pieces mfm(mfm_coding);
        return mfm;
    }

    explicit made_pieces(const coding& c)
    {
        const track_layout& layout = density_of(c).layout;
        const std::size_t cells_a_byte = c.byte_bits / 8;
        constexpr std::size_t room = 1024; // more than any of the pieces but the last
        side_writer first(room, c);
        if (c.fm) first.index_mark();
        first.gap(layout.start_gap);
        first.address_mark(id_mark);
        lead.assign(first.written().begin(), first.written().end());
        for (unsigned last = 0; last < 2; ++last) {
            side_writer m(room, c, last), b(room, c, last);
            m.gap(layout.id_gap);
            m.address_mark(data_mark);
            b.gap(layout.data_gap);
            b.address_mark(id_mark);
            middle[last].assign(m.written().begin(), m.written().end());
            between[last].assign(b.written().begin(), b.written().end());
        }
        const std::size_t per_track = density_of(c).per_track;
        const std::size_t sector = (6 + sector_bytes + 2) * cells_a_byte + middle[0].size();
        const std::size_t end_at = lead.size() + per_track * sector + (per_track - 1) * between[0].size();
        for (unsigned last = 0; last < 2; ++last) {
            side_writer e(side_room - end_at, c, last);
            e.gap(layout.data_gap);
            e.end_of_side();
            end[last] = e.room();
        }
    }
};

// The cells of a sector's ID field as side_writer makes them after the ID mark: the track,
// side, sector and size byte (1: 256 bytes) and their CRC, from `crc_start` (the mark's);
// `crc_last` the CRC's last bit.
struct id_field {
    std::array<std::uint8_t, 6 * 4> cells;
    unsigned crc_last;
};
id_field id_field_of(unsigned track, unsigned side, unsigned sector, const coding& c, std::uint16_t crc_start)
{
    const std::uint8_t id[] = {static_cast<std::uint8_t>(track), static_cast<std::uint8_t>(side),
                               static_cast<std::uint8_t>(sector), 1};
    const std::uint16_t crc = crc16(id, crc_start);
    const std::uint8_t field[] = {id[0], id[1], id[2], id[3], static_cast<std::uint8_t>(crc >> 8),
                                  static_cast<std::uint8_t>(crc)};
    id_field out{{}, crc & 1u};
    for (unsigned j = 0, last = 0; j < 6; last = field[j++] & 1) {
        if (c.fm) std::memcpy(out.cells.data() + 4 * j, cells.fm[field[j]].data(), 4);
        else std::memcpy(out.cells.data() + 2 * j, cells.mfm[last][field[j]].data(), 2);
    }
    return out;
}

// Reads a side laid out as side_writer makes it (as the converters make them) where its
// sectors lie, at a few compares of the cells between its data fields; false, having taken
// nothing, when any of those cells differs (a side a drive wrote, a damaged one), and the
// side is searched by its marks instead. A side laid out so holds no mark outside those
// cells, so the search would find the same sectors at the same bits.
template <typename Take>
bool read_made_side(const bit_stream& s, const coding& c, unsigned track, unsigned side, Take take)
{
    const made_pieces& pieces = made_pieces::of(c);
    const density& d = density_of(c);
    const unsigned per_track = d.per_track;
    const std::size_t cells_a_byte = c.byte_bits / 8, size = s.size() / 8;
    std::size_t at = 0;
    const auto matches = [&](std::span<const std::uint8_t> piece) {
        if (at + piece.size() > size || std::memcmp(s.data() + at, piece.data(), piece.size()) != 0) return false;
        at += piece.size();
        return true;
    };
    struct found {
        unsigned sector;
        std::size_t bit;
        std::array<std::uint8_t, sector_bytes + 2> data;
    };
    std::array<found, 18> sectors;
    if (!matches(pieces.lead)) return false;
    const std::uint16_t id_start = crc_before(id_mark, c);
    for (unsigned k = 0; k < per_track; ++k) {
        found& f = sectors[k];
        f.sector = d.in_turn(k, track, side);
        const id_field id = id_field_of(track, side, f.sector, c, id_start);
        if (!matches(std::span(id.cells).first(6 * cells_a_byte)) || !matches(pieces.middle[id.crc_last])) return false;
        if (at + f.data.size() * cells_a_byte > size) return false;
        f.bit = at * 8;
        read_bytes(s, f.bit, f.data, c);
        at += f.data.size() * cells_a_byte;
        const unsigned last = f.data.back() & 1;
        if (k + 1 < per_track) {
            if (!matches(pieces.between[last])) return false;
        } else if (size - at > pieces.end[last].size() ||
                   std::memcmp(s.data() + at, pieces.end[last].data(), size - at) != 0) {
            return false;
        }
    }
    const std::uint16_t data_start = crc_before(data_mark, c);
    for (unsigned k = 0; k < per_track; ++k) {
        const found& f = sectors[k];
        const std::span<const std::uint8_t> data = std::span(f.data).first(sector_bytes);
        const unsigned crc = f.data[sector_bytes] << 8 | f.data[sector_bytes + 1];
        take(f.sector, data, crc16(data.first(sector_bytes), data_start) == crc, f.bit);
    }
    return true;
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

} // namespace

bool is_hfe_image(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 8 && std::memcmp(bytes.data(), signature, 8) == 0;
}

namespace {

// Tracks whose blocks overlap one another, or the header or the track list: damage, since a
// sector written on one would change the other (the blocks a track takes are its length in
// whole 512-byte blocks).
void note_overlaps(const std::uint8_t* h, std::vector<std::string>& damage)
{
    struct extent {
        std::size_t first, end;
    };
    const auto blocks_of = [](std::size_t start, std::size_t length) {
        return extent{start, start + (length + block_size - 1) / block_size * block_size};
    };
    const auto meet = [](extent a, extent b) {
        return a.first < a.end && b.first < b.end && a.first < b.end && b.first < a.end;
    };
    const extent header = blocks_of(0, header_size), list = blocks_of(track_list_of(h), tracks * 4);
    for (unsigned t = 0; t < tracks; ++t) {
        const track_extent one = track_extent_of(h, t);
        const extent e = blocks_of(one.start, one.length);
        if (meet(e, header) || meet(e, list))
            damage.push_back(format_text("track %u of the HFE image lies over its header or its track list", t));
        for (unsigned u = 0; u < t; ++u) {
            const track_extent other = track_extent_of(h, u);
            if (meet(e, blocks_of(other.start, other.length)))
                damage.push_back(format_text("tracks %u and %u of the HFE image lie in the same blocks", u, t));
        }
    }
}

// The disk of an HFE image; `as_made` tries each side as the converters lay it out first.
expected<hfe_disk> read_tracks(std::span<const std::uint8_t> bytes, bool as_made)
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
    const std::size_t list = track_list_of(h);
    if (list == 0 || list + tracks * 4 > bytes.size()) return refusal{"its track list lies past its end"};

    const density& d = fm ? single_density : double_density;
    const unsigned per_track = d.per_track;
    const std::size_t total = std::size_t{tracks} * sides * per_track;
    hfe_disk disk;
    disk.sectors.assign(total * sector_bytes, 0);
    disk.places.assign(total, hfe_disk::no_place);
    std::vector<bool> read(total), good(total);
    note_overlaps(h, disk.damage);
    const coding& c = d.c;
    std::vector<std::uint8_t> storage;
    for (unsigned t = 0; t < tracks; ++t) {
        const track_extent track = track_extent_of(h, t);
        if (track.start + track.length > bytes.size())
            disk.damage.push_back(format_text("track %u of the HFE image is cut short", t));
        for (unsigned side = 0; side < sides; ++side) {
            const bit_stream s(bytes, track, side, storage);
            const auto take = [&](unsigned sector, std::span<const std::uint8_t> data, bool crc_holds, std::size_t bit) {
                if (sector >= per_track) return;
                const unsigned n = sector_at({t, side, sector}, per_track);
                if (good[n]) return; // a good copy read already
                std::memcpy(disk.sectors.data() + std::size_t{n} * sector_bytes, data.data(), sector_bytes);
                read[n] = true;
                good[n] = crc_holds;
                disk.places[n] = bit;
            };
            if (!as_made || !read_made_side(s, c, t, side, take)) read_side(s, c, t, side, take);
        }
    }
    for (unsigned n = 0; n < total; ++n) {
        if (good[n]) continue;
        disk.unreadable.push_back(n);
        const place p = place_of(n, per_track);
        disk.damage.push_back(format_text("sector %u (track %u, side %u, sector %u) %s", n, p.track, p.side, p.sector,
                                          read[n] ? "fails its CRC" : "is missing from the HFE image"));
    }
    return disk;
}

} // namespace

expected<hfe_disk> read_hfe(std::span<const std::uint8_t> bytes)
{
    return read_tracks(bytes, true);
}

expected<hfe_disk> hfe_cells::read_hfe_by_marks(std::span<const std::uint8_t> bytes)
{
    return read_tracks(bytes, false);
}

} // namespace formats
