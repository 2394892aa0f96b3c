// HFE images: the fixtures' HFE tool made work.hfe (SSSD, FM) and dsdd.hfe (DSDD, MFM) from
// the .dsk beside them, and converts them back byte for byte. An image made here must be
// those very bytes, and one read here those sectors, wherever on a track the marks lie.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/hfe.hpp"
#include "formats/hfe_cells.hpp"
#include "tool_runner.hpp"

namespace {

using namespace testing_support;

const formats::disk_geometry& geometry(const char* name)
{
    return *formats::geometry_named(name);
}

// The bytes of one side of track `t` as the image keeps them, and back.
bytes side_of(const bytes& hfe, unsigned t, unsigned side)
{
    const std::size_t start = (hfe[512 + 4 * t] | hfe[513 + 4 * t] << 8) * 512u;
    const std::size_t length = hfe[514 + 4 * t] | hfe[515 + 4 * t] << 8;
    bytes out;
    for (std::size_t b = 0; b < length; b += 512) {
        const std::size_t n = std::min<std::size_t>(256, (length - b) / 2);
        out.insert(out.end(), hfe.begin() + static_cast<std::ptrdiff_t>(start + b + side * 256),
                   hfe.begin() + static_cast<std::ptrdiff_t>(start + b + side * 256 + n));
    }
    return out;
}
void put_side(bytes& hfe, unsigned t, unsigned side, const bytes& cells)
{
    const std::size_t start = (hfe[512 + 4 * t] | hfe[513 + 4 * t] << 8) * 512u;
    for (std::size_t k = 0; k < cells.size(); ++k) hfe[start + k / 256 * 512 + side * 256 + k % 256] = cells[k];
}

// The side's bit stream (first bit the least significant of each byte) moved on by
// `shift` bits, as a drive that starts writing a little later would leave it.
bytes shifted(const bytes& cells, unsigned shift)
{
    bytes out(cells.size(), 0);
    for (std::size_t bit = 0; bit + shift < cells.size() * 8; ++bit)
        if (cells[bit / 8] >> (bit % 8) & 1) out[(bit + shift) / 8] |= static_cast<std::uint8_t>(1u << ((bit + shift) % 8));
    return out;
}

TEST(Hfe, MakesAndReadsTheHfeToolsImagesByteForByte)
{
    const struct {
        const char* dsk;
        const char* hfe;
        const char* geometry;
    } peers[] = {
        {"disks/more/work.dsk", "disks/more/work.hfe", "SSSD"},
        {"disks/more/dsdd.dsk", "disks/more/dsdd.hfe", "DSDD"},
    };
    for (const auto& p : peers) {
        const bytes dsk = read_file(fixture(p.dsk)), hfe = read_file(fixture(p.hfe));
        EXPECT_TRUE(formats::make_hfe(dsk, geometry(p.geometry)) == hfe) << p.hfe;
        const auto disk = formats::read_hfe(hfe);
        ASSERT_TRUE(disk) << p.hfe << ": " << disk.message();
        EXPECT_TRUE(disk->sectors == dsk) << p.hfe;
        EXPECT_EQ(disk->damage, std::vector<std::string>{}) << p.hfe;
    }
}

// Side 1 holds sectors 360 (single density) or 720 (double) on from its last track back,
// as the console numbers them: every sector of a DSSD and a DSDD disk of distinct sectors
// comes back where it was.
TEST(Hfe, EverySectorOfBothSidesComesBackInItsPlace)
{
    for (const char* name : {"SSSD", "DSSD", "DSDD"}) {
        const formats::disk_geometry& g = geometry(name);
        bytes dsk(std::size_t{g.sectors} * 256);
        for (std::size_t s = 0; s < g.sectors; ++s)
            for (std::size_t k = 0; k < 256; ++k) dsk[s * 256 + k] = static_cast<std::uint8_t>(s * 7 + k * (s % 5 + 1));
        const bytes hfe = formats::make_hfe(dsk, g);
        EXPECT_EQ(hfe[10], g.sides) << name;
        EXPECT_EQ(hfe[11], g.density == 1 ? 2 : 0) << name; // FM or MFM
        const auto disk = formats::read_hfe(hfe);
        ASSERT_TRUE(disk) << name;
        EXPECT_TRUE(disk->sectors == dsk) << name;
        EXPECT_TRUE(disk->damage.empty()) << name;
    }
}

// The marks are found wherever they lie: a side moved on by a few bits, or by half a byte
// of cells, reads the same; a data field with a bit turned is damage, and so is a sector
// whose ID field cannot be read.
TEST(Hfe, ReadsByTheMarksAndNamesWhatItCannotRead)
{
    const bytes dsk = read_file(fixture("disks/more/dsdd.dsk"));
    const bytes sssd = read_file(fixture("disks/more/work.dsk"));
    const bytes dsdd_hfe = read_file(fixture("disks/more/dsdd.hfe"));
    const bytes sssd_hfe = read_file(fixture("disks/more/work.hfe"));
    for (const unsigned shift : {1u, 3u, 8u, 13u}) {
        bytes hfe = dsdd_hfe;
        put_side(hfe, 3, 1, shifted(side_of(hfe, 3, 1), shift));
        const auto disk = formats::read_hfe(hfe);
        ASSERT_TRUE(disk);
        EXPECT_TRUE(disk->sectors == dsk) << "MFM moved by " << shift;
        EXPECT_TRUE(disk->damage.empty()) << "MFM moved by " << shift;
        hfe = sssd_hfe;
        put_side(hfe, 5, 0, shifted(side_of(hfe, 5, 0), shift));
        const auto fm = formats::read_hfe(hfe);
        ASSERT_TRUE(fm);
        EXPECT_TRUE(fm->sectors == sssd) << "FM moved by " << shift;
        EXPECT_TRUE(fm->damage.empty()) << "FM moved by " << shift;
    }

    // Track 0 side 0 of work.hfe: the index mark and 16 gap bytes (17 FM bytes of 4 image
    // bytes), then sector 0's gap, ID mark, ID and CRC, gaps, data mark, then its data.
    bytes hfe = sssd_hfe;
    bytes side = side_of(hfe, 0, 0);
    const std::size_t data = (17 + 6 + 1 + 6 + 11 + 6 + 1) * 4;
    side[data + 40] ^= 0x08; // a data cell of sector 0
    // Sector 7 comes second: its ID mark is 334 FM bytes (a sector and its gaps) and 6 gap
    // bytes on; its first clock cell is bit 1 of the mark's first image byte.
    side[(17 + 334 + 6) * 4] ^= 0x02;
    put_side(hfe, 0, 0, side);
    const auto damaged = formats::read_hfe(hfe);
    ASSERT_TRUE(damaged);
    EXPECT_EQ(damaged->damage, (std::vector<std::string>{
                                   "sector 0 (track 0, side 0, sector 0) fails its CRC",
                                   "sector 7 (track 0, side 0, sector 7) is missing from the HFE image",
                               }));
}

// A side laid out as the converters make it is read where its sectors lie, and any other
// side by its marks: the two give the same disk. A byte of cells turned anywhere on a side
// of each coding (a gap, a mark, an ID field, a data field, the rest of the track) reads as
// the search by marks alone reads it.
TEST(Hfe, ASideReadWhereItsSectorsLieReadsAsTheSearchByMarks)
{
    for (const char* name : {"disks/more/dsdd.hfe", "disks/more/work.hfe"}) {
        const bytes made = read_file(fixture(name));
        for (const unsigned track : {0u, 39u}) {
            const bytes side = side_of(made, track, 0);
            for (std::size_t at = 0; at < side.size(); at += 61) {
                bytes hfe = made;
                bytes turned = side;
                turned[at] ^= 0x24;
                put_side(hfe, track, 0, turned);
                const auto fast = formats::read_hfe(hfe);
                const auto searched = formats::hfe_cells::read_hfe_by_marks(hfe);
                ASSERT_TRUE(fast && searched);
                EXPECT_TRUE(fast->sectors == searched->sectors && fast->places == searched->places &&
                            fast->damage == searched->damage)
                    << name << ", track " << track << ", byte " << at;
            }
        }
    }
}

// A sector changed is rewritten where it lies, the rest of the track as it was: on an image
// laid out as the converters lay it out, the very bytes of an image made anew; on a side
// whose cells lie off the byte, the sectors read back.
TEST(Hfe, RewritesTheSectorsThatChangedWhereTheyLie)
{
    for (const char* name : {"work", "dsdd"}) {
        const bytes hfe = read_file(fixture(std::string("disks/more/") + name + ".hfe"));
        bytes changed = read_file(fixture(std::string("disks/more/") + name + ".dsk"));
        for (const std::size_t s : {0u, 1u, 17u, 200u, 359u}) changed[s * 256 + 7] ^= 0x5A;
        changed[359 * 256 + 255] = 0x00; // the last bit before a CRC
        const formats::disk_geometry& g = geometry(std::string(name) == "work" ? "SSSD" : "DSDD");
        for (const unsigned shift : {0u, 5u}) {
            bytes image = hfe;
            for (unsigned t = 0; t < 40; ++t) put_side(image, t, 0, shifted(side_of(image, t, 0), shift));
            const auto read = formats::read_hfe(image);
            ASSERT_TRUE(read && read->damage.empty()) << name;
            std::vector<bool> flags(read->places.size());
            for (std::size_t s = 0; s < flags.size(); ++s)
                flags[s] = !std::equal(changed.begin() + s * 256, changed.begin() + (s + 1) * 256, read->sectors.begin() + s * 256);
            ASSERT_TRUE(formats::rewrite_hfe(image, read->places, changed, flags)) << name;
            if (shift == 0) {
                EXPECT_TRUE(image == formats::make_hfe(changed, g)) << name;
            }
            const auto again = formats::read_hfe(image);
            ASSERT_TRUE(again) << name;
            EXPECT_TRUE(again->sectors == changed) << name << " moved by " << shift;
            EXPECT_TRUE(again->damage.empty()) << name << " moved by " << shift;
        }
    }
    // Nothing is rewritten when a sector changed was never read.
    bytes hfe = read_file(fixture("disks/more/work.hfe"));
    auto read = formats::read_hfe(hfe);
    ASSERT_TRUE(read);
    read->places[3] = formats::hfe_disk::no_place;
    bytes changed = read->sectors;
    changed[3 * 256] ^= 1;
    std::vector<bool> flags(read->places.size());
    flags[3] = true;
    const bytes before = hfe;
    EXPECT_FALSE(formats::rewrite_hfe(hfe, read->places, changed, flags));
    EXPECT_TRUE(hfe == before);
}

// The inner loops against the definitions, bit by bit: the CRC-16 of x^16 + x^12 + x^5 + 1
// over random data fields from every start the reader uses and some others, and FM's and
// MFM's data bits (the first the most significant) for every length up to two fields' worth.
TEST(HfeInnerLoops, AgreeWithTheirDefinitions)
{
    using namespace formats::hfe_cells;
    const auto crc_by_bits = [](const bytes& data, std::uint16_t crc) {
        for (const std::uint8_t byte : data)
            for (int k = 7; k >= 0; --k) {
                const bool feedback = (crc >> 15 & 1) != (byte >> k & 1);
                crc = static_cast<std::uint16_t>(crc << 1 ^ (feedback ? 0x1021 : 0));
            }
        return crc;
    };
    std::mt19937 random(99);
    const std::uint16_t starts[] = {crc_before(data_mark, mfm_coding), crc_before(data_mark, fm_coding),
                                    crc_before(deleted_data_mark, mfm_coding), 0, 0xFFFF, 0x8000, 0x0001};
    for (int round = 0; round < 200; ++round) {
        bytes field(sector_bytes);
        for (std::uint8_t& b : field) b = static_cast<std::uint8_t>(random());
        if (round == 0) std::fill(field.begin(), field.end(), 0xFF);
        if (round == 1) std::fill(field.begin(), field.end(), 0x00);
        for (const std::uint16_t start : starts)
            ASSERT_EQ(crc16(field, start), crc_by_bits(field, start))
                << "round " << round << ", start " << start;
    }
    // A data byte's cells: MFM's 16 stream bits, its data bits in the odd ones; FM's 32, in
    // every fourth from bit 3.
    const struct {
        const char* coding;
        unsigned bits, first, step;
        void (*decode)(const std::uint8_t*, std::uint8_t*, std::size_t);
    } codings[] = {{"MFM", 16, 1, 2, mfm_decode}, {"FM", 32, 3, 4, fm_decode}};
    for (const auto& coding : codings)
        for (std::size_t n = 0; n <= 2 * (sector_bytes + 2); ++n) {
            bytes cells(coding.bits / 8 * n + 1, 0xA5); // one byte past the cells, which is not read
            for (std::size_t k = 0; k + 1 < cells.size(); ++k) cells[k] = static_cast<std::uint8_t>(random());
            bytes expected(n), got(n + 1, 0x5A);
            for (std::size_t k = 0; k < n; ++k)
                for (unsigned bit = 0; bit < 8; ++bit) {
                    const std::size_t cell = coding.bits * k + coding.step * bit + coding.first;
                    expected[k] = static_cast<std::uint8_t>(expected[k] << 1 | (cells[cell / 8] >> (cell % 8) & 1));
                }
            coding.decode(cells.data(), got.data(), n);
            EXPECT_EQ(got.back(), 0x5A) << coding.coding << " wrote past " << n << " bytes";
            got.pop_back();
            ASSERT_EQ(got, expected) << coding.coding << ", " << n << " bytes";
        }
}

TEST(Hfe, RefusesWhatIsNoTiDiskImage)
{
    const bytes good = read_file(fixture("disks/more/work.hfe"));
    auto with = [&](std::size_t at, std::uint8_t value) {
        bytes b = good;
        b[at] = value;
        return b;
    };
    const struct {
        const char* what;
        bytes image;
        std::string message;
    } cases[] = {
        {"a sector dump", read_file(fixture("disks/more/work.dsk")),
         "it is no HFE image (it does not begin with \"HXCPICFE\")"},
        {"a header cut short", bytes(good.begin(), good.begin() + 100), "its 100 bytes hold no whole HFE header"},
        {"revision 1", with(8, 1), "its HFE format revision is 1, and only revision 0 is read"},
        {"80 tracks", with(9, 80), "it has 80 tracks, and a TI disk has 40"},
        {"no sides", with(10, 0), "it has 0 sides"},
        {"an Amiga track encoding", with(11, 1), "its track encoding is 1, neither FM (2) nor MFM (0)"},
        {"single-sided double density", with(11, 0), "it is a single-sided double-density disk, which no TI geometry has"},
        {"a track list past its end", with(19, 0x40), "its track list lies past its end"},
    };
    for (const auto& c : cases) EXPECT_EQ(formats::read_hfe(c.image).message(), c.message) << c.what;

    // A track that runs past the image's end is read as far as it goes.
    const auto cut = formats::read_hfe(bytes(good.begin(), good.end() - 10000));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->damage.front(), "track 39 of the HFE image is cut short");
    EXPECT_EQ(cut->damage.back(), "sector 359 (track 39, side 0, sector 8) is missing from the HFE image");
}

} // namespace
