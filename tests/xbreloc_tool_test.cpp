// xbreloc run as a user runs it: the DIS/FIX 80 file, its messages and exit status.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool_runner.hpp"

namespace {

using namespace testing_support;


// Builds an 80-column record: the tags from the left, blanks up to column 76, then a four-digit
// record number. `tag_part` may hold 76 characters at most, since past that the unsigned
// subtraction wraps to a huge count.
std::string padded(const std::string& tag_part, const char* number)
{
    return tag_part + std::string(76 - tag_part.size(), ' ') + number;
}

// The range must lie inside `file`, as nothing here checks it; the first record is at offset 128,
// behind the TIFILES header.
std::string text_at(const bytes& file, std::size_t offset, std::size_t count)
{
    return std::string(file.begin() + static_cast<long>(offset), file.begin() + static_cast<long>(offset + count));
}

TEST(Xbreloc, PrintsItsUsageAndFailsForFewerThanTwoNames)
{
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"in.bin"}}) {
        scratch_dir dir;
        const run_result r = xbreloc(dir, args);
        EXPECT_EQ(r.errors, "xbreloc <input binary> <output TIFILES obj>\n"
                            "Writes uncompressed, relocatable file suitable for XB\n");
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(dir.listing().empty());
    }
}

TEST(Xbreloc, WarnsThatATifilesHeaderIsConvertedAsData)
{
    // A disk manager's file of 640 bytes: 320 words, 30 data records, then the definition
    // and end-of-file records.
    scratch_dir dir;
    write_file(dir / "in.tfi", read_file(testing_support::fixture("peer-objects/c8_mixed.tfi")));
    const run_result r = xbreloc(dir, {"in.tfi", "OBJ"});
    EXPECT_EQ(r.output, "Warning: 'in.tfi' begins with a TIFILES header: its 128 bytes are converted as data\n"
                        "Flushed OBJ (32 records) as TIFILES FIAD");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(text_at(read_file(dir / "OBJ"), 128, 8), "00280   "); // the length field: 640 bytes
}

TEST(Xbreloc, WritesTheTwentyByteModuleAsDocumented)
{
    scratch_dir dir;
    write_file(dir / "in.bin", counting_bytes(20));
    const run_result r = xbreloc(dir, {"in.bin", "OBJ", "ignored"});
    EXPECT_EQ(r.output, "Flushed OBJ (4 records) as TIFILES FIAD");
    EXPECT_EQ(r.status, 0);

    const bytes file = read_file(dir / "OBJ");
    // Fatal on a mismatch, because the slices below would run past the end of a shorter file. 640
    // is the 128-byte header and two sectors of 256: at three records to a sector, the fourth
    // needs a second one.
    ASSERT_EQ(file.size(), 640u);
    // After the signature: 2 sectors, no flags, 3 records a sector, end-of-file offset 0, record
    // length >50 = 80, and the record count 4 with its low byte first.
    EXPECT_EQ(bytes(file.begin(), file.begin() + 16),
              (bytes{0x07, 0x54, 0x49, 0x46, 0x49, 0x4C, 0x45, 0x53, 0x00, 0x02, 0x00, 0x03, 0x00, 0x50, 0x04, 0x00}));
    EXPECT_EQ(text_at(file, 128, 80),
              padded("00014        A0000B0102B0304B0506B0708B090AB0B0CB0D0EB0F10B11127F319F", "0001"));
    // Nine words, 18 bytes, fit the first record, so the tenth goes on at >0012. The checksum
    // after tag 7 is the negated sum of the characters up to and including that 7: here 582 =
    // >0246, which gives >FDBA.
    EXPECT_EQ(text_at(file, 208, 80), padded("A0012B13147FDBAF", "0002"));
    EXPECT_EQ(text_at(file, 288, 80), padded("50000MUSIC 7FD33F", "0003"));
    // Three records of 80 fill 240 bytes of a sector, so its last 16 are zero and the fourth
    // record starts the next sector at 128 + 256 = 384.
    EXPECT_EQ(bytes(file.begin() + 368, file.begin() + 384), bytes(16, 0));
    EXPECT_EQ(text_at(file, 384, 80), padded(":xbreloc by Garvo", "0004"));
    EXPECT_EQ(bytes(file.begin() + 464, file.end()), bytes(176, 0));
}

TEST(Xbreloc, SizesFilesByTheirRecordCount)
{
    // Extended BASIC's CALL LOAD takes 6915 bytes at most after CALL INIT.
    const std::string memory_full = " bytes: Extended BASIC's CALL LOAD holds at most 6915 after CALL INIT; this "
                                    "module fails with MEMORY FULL\n";
    // The first data record takes 9 words and later ones 11, and two closing records follow. 6915
    // bytes are 3458 words: 1 + 314 data records, 317 in all, in 106 sectors, so 128 + 106 * 256 =
    // 27264 bytes. 6916 bytes make as many words, so only the warning differs.
    const struct { std::size_t length; int records; std::size_t file_size; std::string warning; } cases[] = {
        {0, 3, 384, "Warning: 'in.bin' is empty: the object holds no data\n"},
        {1, 3, 384, ""},
        {4, 3, 384, ""},
        {18, 3, 384, ""},
        {19, 4, 640, ""},
        {6915, 317, 27264, ""},
        {6916, 317, 27264, "Warning: 6916" + memory_full},
        {8192, 375, 32128, "Warning: 8192" + memory_full},
    };
    for (const auto& c : cases) {
        scratch_dir dir;
        write_file(dir / "in.bin", bytes(c.length, 0x5A));
        const run_result r = xbreloc(dir, {"in.bin", "OBJ"});
        EXPECT_EQ(r.output, c.warning + "Flushed OBJ (" + std::to_string(c.records) + " records) as TIFILES FIAD");
        EXPECT_EQ(r.status, 0);
        const bytes file = read_file(dir / "OBJ");
        EXPECT_EQ(file.size(), c.file_size) << c.length;
        // Low byte first: 317 is stored as 61 and 1, so both bytes are needed to tell it from 61.
        EXPECT_EQ(file[14] + 256 * file[15], c.records);
    }
}

TEST(Xbreloc, RefusesWhatItCannotConvert)
{
    scratch_dir dir;
    write_text(dir / "OBJ", "old object");
    write_file(dir / "big.bin", bytes(8193, 1));
    bytes big_tifiles = read_file(testing_support::fixture("peer-objects/c8_mixed.tfi"));
    big_tifiles.resize(8193, 0);
    write_file(dir / "big.tfi", big_tifiles);

    // Each case ends with status 1 and leaves OBJ as it was.
    const struct { std::vector<std::string> args; std::string output; } cases[] = {
        /* 1 */ {{"missing.bin", "OBJ"}, "Failed to open input file\n"},
        /* 2 */ {{"big.bin", "OBJ"}, "Input file too large - max size 8192\n"},
        /* 3 */ {{"big.bin", "NEW"}, "Input file too large - max size 8192\n"},
#ifdef _WIN32
        /* 4 */ {{".", "OBJ"}, "Failed to open input file\n"}, // Windows opens no directory as a file
#else
        /* 4 */ {{".", "OBJ"}, "Failed to read input file\n"},
#endif
        /* 5 */ {{"OBJ", "missing/OBJ"}, "Unable to write file missing/OBJ"},
        // A refused run says nothing of an output it never writes: no word of a header.
        /* 6 */ {{"big.tfi", "OBJ"}, "Input file too large - max size 8192\n"},
    };
    int number = 0;
    for (const auto& c : cases) {
        ++number;
        const run_result r = xbreloc(dir, c.args);
        EXPECT_EQ(r.output, c.output) << "case " << number;
        EXPECT_EQ(r.status, 1) << "case " << number;
        EXPECT_EQ(read_text(dir / "OBJ"), "old object") << "case " << number;
        // One directory serves all the cases, so a file left behind by one of them, such as NEW,
        // would fail the later cases too.
        EXPECT_EQ(dir.listing(), (std::vector<std::string>{"OBJ", "big.bin", "big.tfi"})) << "case " << number;
    }
}

TEST(Xbreloc, AWriteThatFailsLeavesTheOldFileAndNoPartOfTheNew)
{
    TI_SKIP_ON_WINDOWS("file size limits");
    scratch_dir dir;
    write_file(dir / "in.bin", bytes(8192, 0x33));
    write_text(dir / "OBJ", "old object");
    // The object of 8192 bytes would take 32128, so the limit of 10000 is reached in the middle of
    // the output and not at its start.
    const run_result r = xbreloc(dir, {"in.bin", "OBJ"}, 10000);
    EXPECT_EQ(r.output, "Unable to write file OBJ");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_text(dir / "OBJ"), "old object");
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"OBJ", "in.bin"}));
}

TEST(Xbreloc, MayReplaceItsOwnInput)
{
    scratch_dir dir;
    write_file(dir / "same", {1, 2, 3, 4});
    // Input and output are one file, so the input has to be read before the output replaces it;
    // the record below still holds the bytes 01 02 03 04.
    const run_result r = xbreloc(dir, {"same", "same"});
    EXPECT_EQ(r.output, "Flushed same (3 records) as TIFILES FIAD");
    const bytes file = read_file(dir / "same");
    ASSERT_EQ(file.size(), 384u);
    EXPECT_EQ(text_at(file, 128, 80), padded("00004        A0000B0102B03047FAC6F", "0001"));
}

} // namespace
