// The programs on inputs far larger than any TI memory, made on the fly: they complete with
// the same output as on a small input. (That their memory stays flat is a figure of
// bench/compare, not a test.)
#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool_runner.hpp"

namespace {

using namespace testing_support;

// A byte that depends only on where it falls in a 30-byte cycle (one 15-word line of a
// deck), so that two inputs whose sizes agree modulo 30 end in the same lines.
std::uint8_t pattern_byte(std::uint64_t i)
{
    return static_cast<std::uint8_t>(0x11 + (i % 30) * 7);
}

void write_pattern(const std::string& path, std::uint64_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << std::strerror(errno);
    std::vector<std::uint8_t> chunk(30 << 15);
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = pattern_byte(i);
    for (std::uint64_t done = 0; done < size; done += chunk.size()) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - done));
        ASSERT_EQ(std::fwrite(chunk.data(), 1, n, f), n);
    }
    ASSERT_EQ(std::fclose(f), 0);
}

std::string tail_of(const std::string& path, long length)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr) << std::strerror(errno);
    if (!f) return {};
    EXPECT_EQ(std::fseek(f, -length, SEEK_END), 0);
    std::string text(static_cast<std::size_t>(length), '\0');
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    return text;
}

TEST(LargeInput, AbsdeckStreams256MiBToTheLinesOfASmallInput)
{
    // 2^28 bytes are 2^27 words: 14 in the first line and 15 in each after it make
    // 1 + 8947848 lines, the last with 9 words. 3016 bytes end in the same phase of the
    // 30-byte cycle, so the two decks end in the same lines (data lines carry no address).
    scratch_dir dir;
    write_pattern(dir / "big.bin", 256ull << 20);
    write_pattern(dir / "small.bin", 3016);
    const run_result big = run_tool(ABSDECK_PATH, {"big.bin", "big.obj", "A000"}, dir.path());
    EXPECT_EQ(big.status, 0);
    EXPECT_EQ(big.output, "Locating at >A000\nOutput 8947849 lines\n"
                          "Warning: the data runs past >FFFF: a loader would wrap round to >0000\n");
    const run_result small = run_tool(ABSDECK_PATH, {"small.bin", "small.obj", "A000"}, dir.path());
    EXPECT_EQ(small.status, 0);
    EXPECT_EQ(small.output, "Locating at >A000\nOutput 101 lines\n");
    EXPECT_EQ(tail_of(dir / "big.obj", 600), tail_of(dir / "small.obj", 600));
}

TEST(LargeInput, MemsnapLoadsAnObjectAsLongAsTheLargestTiFile)
{
    // The same 28 bytes at >A000, over and over, in some 16 MB: just under the 16,777,088
    // bytes of a TI file of 65535 sectors, past which memsnap reads no object.
    scratch_dir dir;
    std::string line = "9A000";
    for (int i = 0; i < 14; ++i) line += "B" + std::string(1, "0123456789ABCDEF"[i]) + "0F1";
    line += "80000F\n";
    {
        std::FILE* f = std::fopen((dir / "in.obj").c_str(), "wb");
        ASSERT_NE(f, nullptr) << std::strerror(errno);
        std::string block;
        while (block.size() < (1 << 20)) block += line;
        for (std::uint64_t done = 0; done + block.size() < 16777088 - 16; done += block.size())
            ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), f), block.size());
        ASSERT_GE(std::fputs(":0000 end\n", f), 0);
        ASSERT_EQ(std::fclose(f), 0);
    }
    const run_result r = run_tool(MEMSNAP_PATH, {"in.obj", "OUT", "-raw"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "File will be written raw\nWrote 'OUT' from >A000 to >A01B\n");
    // B00F1 B10F1 ... BD0F1: the fourteen words of the line, the last one loaded.
    bytes words;
    for (std::uint8_t i = 0; i < 14; ++i) words.insert(words.end(), {static_cast<std::uint8_t>(i << 4), 0xF1});
    EXPECT_EQ(testing_support::read_file(dir / "OUT"), words);
}

} // namespace
