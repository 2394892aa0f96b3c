// Record files from host files and back: DIS/VAR 80 sectors as the disk controller packs
// them, DIS/FIX 80 records, and the plain forms. The peer rows compare with the sectors
// and descriptors that the fixtures' disk manager wrote to records.dsk.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/record_files.hpp"
#include "tool_runner.hpp"

namespace {

using formats::record_file;
using namespace testing_support;

bytes text_of(const std::string& s)
{
    return bytes(s.begin(), s.end());
}

// A sector of variable records: each a length byte and its bytes, then 0xFF, then zeros.
bytes variable_sector(const std::vector<std::string>& records)
{
    bytes sector;
    for (const std::string& r : records) {
        sector.push_back(static_cast<std::uint8_t>(r.size()));
        sector.insert(sector.end(), r.begin(), r.end());
    }
    sector.push_back(0xFF);
    sector.resize(256, 0);
    return sector;
}

// The fields of a descriptor record: flags, records per sector, sectors, end-of-file
// offset, record length, records.
void expect_descriptor(const formats::tifiles_file_info& info, const std::uint8_t* d, const char* what)
{
    EXPECT_EQ(info.flags, d[12]) << what;
    EXPECT_EQ(info.records_per_sector, d[13]) << what;
    EXPECT_EQ(info.sectors, unsigned(d[14] << 8 | d[15])) << what;
    EXPECT_EQ(info.eof_offset, d[16]) << what;
    EXPECT_EQ(info.record_length, d[17]) << what;
    EXPECT_EQ(info.records, unsigned(d[18] | d[19] << 8)) << what;
}

TEST(RecordFiles, TextFilesBecomeTheDiskManagersDisVar80Sectors)
{
    const bytes disk = read_file(fixture("disks/records/records.dsk"));
    // The file, the sector of its data and of its descriptor on records.dsk.
    const struct { const char* text; unsigned data, descriptor; } peers[] = {
        {"disks/records/crlf.txt", 0x22, 2},
        {"disks/records/nolast.txt", 0x23, 3},
        {"disks/records/source.txt", 0x25, 5},
    };
    for (const auto& p : peers) {
        const auto file = formats::dis_var80_file(read_file(fixture(p.text)));
        ASSERT_TRUE(file) << p.text;
        EXPECT_EQ(file->body, bytes(disk.begin() + p.data * 256, disk.begin() + (p.data + 1) * 256)) << p.text;
        expect_descriptor(file->info, disk.data() + p.descriptor * 256, p.text);
    }
    const auto made = formats::dis_fix80_records(read_file(fixture("disks/records/prog.obj")));
    ASSERT_TRUE(made);
    const formats::record_file& prog = *made;
    EXPECT_EQ(prog.body, bytes(disk.begin() + 0x24 * 256, disk.begin() + 0x25 * 256));
    expect_descriptor(prog.info, disk.data() + 4 * 256, "prog.obj");
}

TEST(RecordFiles, DisVar80EdgeCases)
{
    const std::string x80(80, 'X');
    const std::string x11(11, 'Y');
    const struct {
        const char* what;
        std::string text;
        std::vector<std::vector<std::string>> sectors; // the records of each sector
        unsigned eof_offset;
    } cases[] = {
        {"an empty file", "", {}, 0},
        {"an empty line", "\n", {{""}}, 1},
        {"an 80-character line", x80 + "\n", {{x80}}, 81},
        {"CR LF, and a lone CR kept", "A\r\nB\rC\r\n", {{"A", "B\rC"}}, 6},
        {"no last line end", "A\nB", {{"A", "B"}}, 4},
        {"a tab kept", "\tX\n", {{"\tX"}}, 3},
        // 81 + 81 + 81 + 12 = 255 bytes, and the 0xFF in the last byte: a sector filled.
        {"records that fill a sector", x80 + "\n" + x80 + "\n" + x80 + "\n" + x11 + "\nZ\n",
         {{x80, x80, x80, x11}, {"Z"}}, 2},
        // One byte more, and the fourth record no longer fits with its 0xFF.
        {"a record one byte too long for the sector", x80 + "\n" + x80 + "\n" + x80 + "\n" + x11 + "Y\n",
         {{x80, x80, x80}, {x11 + "Y"}}, 13},
    };
    for (const auto& c : cases) {
        const auto file = formats::dis_var80_file(text_of(c.text));
        ASSERT_TRUE(file) << c.what;
        bytes body;
        for (const auto& records : c.sectors) {
            const bytes sector = variable_sector(records);
            body.insert(body.end(), sector.begin(), sector.end());
        }
        EXPECT_EQ(file->body, body) << c.what;
        EXPECT_EQ(file->info.sectors, c.sectors.size()) << c.what;
        EXPECT_EQ(file->info.records, c.sectors.size()) << c.what;
        EXPECT_EQ(file->info.eof_offset, c.eof_offset) << c.what;
        EXPECT_EQ(file->info.kind(), "DIS/VAR 80") << c.what;
        // Back as lines: every record and a LF, CR LF read as LF.
        std::string lines;
        for (const auto& records : c.sectors)
            for (const std::string& r : records) lines += r + "\n";
        const auto plain = formats::plain_file(file->info, file->body);
        ASSERT_TRUE(plain) << c.what;
        EXPECT_EQ(*plain, text_of(lines)) << c.what;
        std::size_t count = 0;
        for (const auto& records : c.sectors) count += records.size();
        EXPECT_EQ(formats::record_count(file->info, file->body), count) << c.what;
    }
    EXPECT_EQ(formats::dis_var80_file(text_of("A\n" + x80 + "\n" + x80 + "Y\r\n")).message(),
              "line 3 has 81 characters, and a DIS/VAR 80 record holds at most 80");
}

TEST(RecordFiles, DisFix80RecordsAreFilledWithBlanks)
{
    const record_file file = *formats::dis_fix80_records(text_of(std::string(80, 'A') + std::string(5, 'B')));
    bytes body(256, 0);
    std::fill_n(body.begin(), 80, 'A');
    std::fill_n(body.begin() + 80, 80, ' ');
    std::fill_n(body.begin() + 80, 5, 'B');
    EXPECT_EQ(file.body, body);
    EXPECT_EQ(file.info.records, 2u);
    EXPECT_EQ(file.info.eof_offset, 160);
    const auto plain = formats::plain_file(file.info, file.body);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, bytes(body.begin(), body.begin() + 160));
    const record_file empty = *formats::dis_fix80_records({});
    EXPECT_EQ(empty.info.sectors, 0u);
    EXPECT_TRUE(empty.body.empty());
}

TEST(RecordFiles, PlainFormsRefuseWhatTheyCannotGiveBack)
{
    formats::tifiles_file_info int_var;
    int_var.flags = formats::tifiles_file_info::internal_flag | formats::tifiles_file_info::variable_flag;
    int_var.record_length = 80;
    int_var.sectors = 1;
    EXPECT_EQ(formats::plain_file(int_var, bytes(256, 0)).message(),
              "its INT/VAR records may hold any byte, which lines cannot give back");
    // A length byte that runs past its sector.
    formats::tifiles_file_info dis_var = int_var;
    dis_var.flags = formats::tifiles_file_info::variable_flag;
    bytes broken(256, 0);
    broken[0] = 0x50;
    broken[1 + 0x50] = 0xF0;
    EXPECT_EQ(formats::plain_file(dis_var, broken).message(), "its records run past their sectors");
    EXPECT_FALSE(formats::record_count(dis_var, broken));
}

} // namespace
