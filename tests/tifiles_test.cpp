// TIFILES headers and the DIS/FIX 80 body packing.
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "formats/tifiles.hpp"
#include "tool_runner.hpp"

namespace {

using bytes = std::vector<std::uint8_t>;

// The range is half open: slice(h, 8, 8) gives bytes 8 to 15. There is no bounds check, so from +
// count must stay within the header.
bytes slice(const formats::tifiles_header& h, std::size_t from, std::size_t count)
{
    return bytes(h.begin() + static_cast<long>(from), h.begin() + static_cast<long>(from + count));
}

// Stops at the first byte that is not 0. The caller must make sure that n bytes can be read at p,
// and n = 0 gives true.
bool all_zero(const std::uint8_t* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

// Writes a DIS/FIX 80 file of `count` records into memory. Record i is filled with the
// letter 'A' + i % 26 so that each one can be found again.
bytes dis_fix80_file_of(unsigned count)
{
    std::vector<formats::numbered_record> records(count);
    // The letters start over after 26 records, but neighbouring records still differ, so a record
    // put in the wrong slot of its sector shows up.
    for (unsigned i = 0; i < count; ++i) records[i].fill(static_cast<char>('A' + i % 26));
    return formats::dis_fix80_file(records);
}

TEST(TifilesHeader, ProgramHeaderIsTheFixedTable)
{
    const auto h = formats::tifiles_program_header();
    EXPECT_EQ(slice(h, 0, 16), (bytes{0x07, 0x54, 0x49, 0x46, 0x49, 0x4C, 0x45, 0x53,
                                      0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(all_zero(h.data() + 16, 112));
}

TEST(TifilesHeader, DisFix80CountsSectorsHighByteFirstAndRecordsLowByteFirst)
{
    // The sector count is the record count divided by 3, rounded up. For 300 records that is 100,
    // stored as 00 64, while 300 itself (hex 012C) is stored as 2C 01. 65535 is the largest count
    // that two bytes can hold.
    const struct { unsigned records; bytes bytes_8_to_15; } cases[] = {
        {1, {0x00, 0x01, 0x00, 0x03, 0x00, 0x50, 0x01, 0x00}},
        {3, {0x00, 0x01, 0x00, 0x03, 0x00, 0x50, 0x03, 0x00}},
        {4, {0x00, 0x02, 0x00, 0x03, 0x00, 0x50, 0x04, 0x00}},
        {300, {0x00, 0x64, 0x00, 0x03, 0x00, 0x50, 0x2C, 0x01}},
        {375, {0x00, 0x7D, 0x00, 0x03, 0x00, 0x50, 0x77, 0x01}},
        {65535, {0x55, 0x55, 0x00, 0x03, 0x00, 0x50, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        const auto h = formats::tifiles_dis_fix80_header(c.records);
        EXPECT_EQ(slice(h, 0, 8), (bytes{0x07, 'T', 'I', 'F', 'I', 'L', 'E', 'S'}));
        EXPECT_EQ(slice(h, 8, 8), c.bytes_8_to_15) << c.records << " records";
        EXPECT_TRUE(all_zero(h.data() + 16, 112));
    }
}

TEST(DisFix80File, PacksThreeRecordsToASectorAndZeroFillsTheRest)
{
    for (unsigned count : {1u, 2u, 3u, 4u, 6u, 7u, 375u}) {
        const bytes file = dis_fix80_file_of(count);
        // Adding 2 before dividing rounds up: 3 records give 1 sector, 4 give 2 and 7 give 3.
        const unsigned sectors = (count + 2) / 3;
        // This must be an ASSERT: the loops below index the file by the expected size and would
        // read past the end of a shorter one.
        ASSERT_EQ(file.size(), 128 + 256 * sectors) << count;
        EXPECT_EQ(file[9], sectors & 0xFF);
        for (unsigned s = 0; s < sectors; ++s) {
            const std::uint8_t* sector = file.data() + 128 + 256 * s;
            for (unsigned slot = 0; slot < 3; ++slot) {
                const unsigned index = 3 * s + slot;
                const std::uint8_t* place = sector + 80 * slot;
                if (index < count) {
                    // Checking both ends of the 80 bytes shows that the record fills its whole
                    // slot.
                    EXPECT_EQ(place[0], 'A' + index % 26) << "record " << index + 1;
                    EXPECT_EQ(place[79], 'A' + index % 26);
                } else {
                    EXPECT_TRUE(all_zero(place, 80)) << "missing record " << index + 1;
                }
            }
            // Three records of 80 bytes take 240 of the 256, which leaves 16 bytes that belong to
            // no record.
            EXPECT_TRUE(all_zero(sector + 240, 16)) << "sector " << s;
        }
    }
}

TEST(DisFix80File, FourRecordsMakeTheDocumentedFile)
{
    const bytes file = dis_fix80_file_of(4);
    ASSERT_EQ(file.size(), 640u);
    EXPECT_EQ(file[14], 0x04);
    EXPECT_EQ(file[15], 0x00);
    EXPECT_EQ(file[128 + 256], 'D');              // record 4 opens the second sector
    // Record 4 covers the first 80 bytes of its sector, so 256 - 80 = 176 bytes must be zero.
    EXPECT_TRUE(all_zero(file.data() + 128 + 256 + 80, 176));
}

TEST(TifilesInput, ReadsBackTheHeadersTheWritersMake)
{
    for (unsigned count : {1u, 4u, 375u, 65535u}) {
        const auto h = formats::tifiles_dis_fix80_header(count);
        const auto info = formats::read_tifiles_header(h);
        // The result may be empty, so the test has to stop here before info is dereferenced.
        ASSERT_TRUE(info) << count;
        EXPECT_TRUE(info->is_dis_fix80());
        EXPECT_EQ(info->record_total(), count);
        EXPECT_EQ(info->sectors, (count + 2) / 3);
    }
    const auto program = formats::read_tifiles_header(formats::tifiles_program_header());
    ASSERT_TRUE(program);
    EXPECT_FALSE(program->is_dis_fix80());
    EXPECT_EQ(program->kind(), "PROGRAM");

    // Without all 128 bytes of the header, or without its magic, there is none.
    const auto h = formats::tifiles_dis_fix80_header(3);
    EXPECT_FALSE(formats::read_tifiles_header(std::span(h).first(127)));
    auto damaged = h;
    damaged[0] = 0x08;
    EXPECT_FALSE(formats::read_tifiles_header(damaged));
}

TEST(TifilesInput, FindsRecordsInTheirSectors)
{
    auto h = formats::tifiles_dis_fix80_header(7);
    formats::tifiles_file_info info = *formats::read_tifiles_header(h);
    EXPECT_EQ(info.record_offset(0), 128u);
    EXPECT_EQ(info.record_offset(2), 128u + 160);
    EXPECT_EQ(info.record_offset(3), 128u + 256);
    // Record indexes count from 0: index 6 is the first slot of the third sector, two sectors of
    // 256 bytes after the header.
    EXPECT_EQ(info.record_offset(6), 128u + 512);

    // A record count of 0 leaves the sectors to tell, and 0 records per sector means 3.
    h[11] = 0;
    h[14] = h[15] = 0;
    info = *formats::read_tifiles_header(h);
    // The header was made for 7 records, which take 3 sectors, and 3 sectors of 3 records give 9.
    EXPECT_EQ(info.record_total(), 9u);
    EXPECT_EQ(info.record_offset(4), 128u + 256 + 80);
}

} // namespace
