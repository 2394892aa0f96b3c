// The programs on inputs far larger than any TI memory, made on the fly: they complete,
// and their memory stays flat (a bound, not a time).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/records.hpp"
#include "tool_runner.hpp"

namespace {

using testing_support::run_result;
using testing_support::run_tool;
using testing_support::scratch_dir;

// AddressSanitizer's shadow memory and quarantine are no part of the programs' own.
#ifdef TI99_SANITIZED
constexpr long memory_bound_kib = 512 * 1024;
#else
constexpr long memory_bound_kib = 16 * 1024;
#endif

std::uint8_t pattern_byte(std::uint64_t i)
{
    return static_cast<std::uint8_t>(i * 2654435761u >> 13);
}

TEST(LargeInput, AbsdeckStreams256MiBInFlatMemory)
{
    scratch_dir dir;
    constexpr std::uint64_t size = 256ull << 20;
    {
        std::FILE* f = std::fopen((dir / "in.bin").c_str(), "wb");
        ASSERT_NE(f, nullptr) << std::strerror(errno);
        std::vector<std::uint8_t> chunk(1 << 20);
        for (std::uint64_t done = 0; done < size; done += chunk.size()) {
            for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = pattern_byte(done + i);
            ASSERT_EQ(std::fwrite(chunk.data(), 1, chunk.size(), f), chunk.size());
        }
        ASSERT_EQ(std::fclose(f), 0);
    }
    const run_result r = run_tool(ABSDECK_PATH, {"in.bin", "out.obj", "A000"}, dir.path());
    const std::uint64_t words = size / 2;
    const std::uint64_t lines = 1 + (words - 14 + 14) / 15;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "Locating at >A000\nOutput " + std::to_string(lines) + " lines\n"
                        "Warning: the data runs past >FFFF: a loader would wrap round to >0000\n");
    EXPECT_LT(r.peak_kib, memory_bound_kib);
    std::printf("absdeck on 256 MiB: peak resident memory %ld KiB\n", r.peak_kib);

    // The last data line holds the input's last words.
    std::FILE* f = std::fopen((dir / "out.obj").c_str(), "rb");
    ASSERT_NE(f, nullptr) << std::strerror(errno);
    ASSERT_EQ(std::fseek(f, -200, SEEK_END), 0);
    char tail[201] = {};
    const std::size_t n = std::fread(tail, 1, 200, f);
    std::fclose(f);
    const std::string text(tail, n);
    const std::size_t end_record = text.rfind(":0000 absdeck\n");
    ASSERT_NE(end_record, std::string::npos);
    const std::size_t line_start = text.rfind('\n', end_record - 2) + 1;
    const std::string last_line = text.substr(line_start, end_record - 1 - line_start);
    const std::uint64_t words_in_last = (words - 14 - 1) % 15 + 1;
    ASSERT_EQ(last_line.size(), words_in_last * 5 + 6) << last_line;
    for (std::uint64_t k = 0; k < words_in_last; ++k) {
        const auto word = formats::read_hex_field(std::string_view(last_line).substr(5 * k + 1));
        const std::uint64_t at = size - 2 * words_in_last + 2 * k;
        ASSERT_TRUE(word.has_value());
        EXPECT_EQ(*word >> 8, pattern_byte(at)) << "byte " << at;
        EXPECT_EQ(*word & 0xFF, pattern_byte(at + 1)) << "byte " << at + 1;
    }
}

TEST(LargeInput, MemsnapLoads64MiBOfObjectInFlatMemory)
{
    // The same 28 bytes at >A000, over and over.
    scratch_dir dir;
    std::string line = "9A000";
    for (int i = 0; i < 14; ++i) line += "B" + std::string(1, "0123456789ABCDEF"[i]) + "0F1";
    line += "80000F\n";
    {
        std::FILE* f = std::fopen((dir / "in.obj").c_str(), "wb");
        ASSERT_NE(f, nullptr) << std::strerror(errno);
        std::string block;
        while (block.size() < (1 << 20)) block += line;
        for (std::uint64_t done = 0; done < (64ull << 20); done += block.size())
            ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), f), block.size());
        ASSERT_GE(std::fputs(":0000 end\n", f), 0);
        ASSERT_EQ(std::fclose(f), 0);
    }
    const run_result r = run_tool(MEMSNAP_PATH, {"in.obj", "OUT", "-raw"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "File will be written raw\nWrote 'OUT' from >A000 to >A01B\n");
    EXPECT_LT(r.peak_kib, memory_bound_kib);
    std::printf("memsnap on 64 MiB: peak resident memory %ld KiB\n", r.peak_kib);
    const auto dump = testing_support::read_file(dir / "OUT");
    ASSERT_EQ(dump.size(), 28u);
    EXPECT_EQ(dump[0], 0x00);
    EXPECT_EQ(dump[1], 0xF1);
    EXPECT_EQ(dump[26], 0xD0);
}

} // namespace
