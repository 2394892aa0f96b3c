// The one reader of input files: whole and bounded, or block by block; and what the
// programs ask of a file before they touch it.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "host/input_file.hpp"
#include "tool_runner.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

TEST(InputFile, ReadsWholeFilesOntoTheEndAndLeavesALargerOneUnread)
{
    scratch_dir dir;
    write_file(dir / "a", counting_bytes(70000));
    write_file(dir / "b", counting_bytes(5, 9));
    write_file(dir / "empty", {});
    bytes data = {0xEE};
    std::uint64_t size = 0;
    ASSERT_EQ(host::read_file(dir / "a", data, SIZE_MAX, &size), 0);
    ASSERT_EQ(host::read_file(dir / "empty", data), 0);
    ASSERT_EQ(host::read_file(dir / "b", data), 0);
    EXPECT_EQ(size, 70000u);
    bytes expected = {0xEE};
    for (const bytes& part : {counting_bytes(70000), counting_bytes(5, 9)})
        expected.insert(expected.end(), part.begin(), part.end());
    EXPECT_EQ(data, expected);
    // A regular file past the limit is not read at all; its size says why.
    data = {0xEE};
    ASSERT_EQ(host::read_file(dir / "a", data, 1000, &size), 0);
    EXPECT_EQ(data, bytes{0xEE});
    EXPECT_EQ(size, 70000u);
    ASSERT_EQ(host::read_file(dir / "a", data, 70000, &size), 0);
    EXPECT_EQ(data.size(), 70001u);
    EXPECT_EQ(host::read_file(dir / "missing", data), ENOENT);
}

// A pipe has no size: it is read up to the limit and one byte more, however much it holds.
TEST(InputFile, ReadsAStreamUpToOneBytePastTheLimit)
{
    TI_SKIP_ON_WINDOWS("FIFOs");
#ifndef _WIN32
    scratch_dir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // The writer gives 300000 bytes and ends when the reader closes its end.
    std::thread writer([&] {
        const int fd = ::open((dir / "fifo").c_str(), O_WRONLY);
        const bytes block = counting_bytes(1000);
        for (int i = 0; fd >= 0 && i < 300; ++i)
            if (::write(fd, block.data(), block.size()) < 0) break;
        if (fd >= 0) ::close(fd);
    });
    std::signal(SIGPIPE, SIG_IGN);
    bytes data;
    std::uint64_t size = 7;
    EXPECT_EQ(host::read_file(dir / "fifo", data, 100000, &size), 0);
    writer.join();
    EXPECT_EQ(data.size(), 100001u);
    EXPECT_EQ(size, 0u);
#endif
}

// An image's bytes change in memory alone: the file keeps its bytes, and the buffer keeps
// its own when the file is replaced under it, as tidisk replaces an image; a copy of the
// buffer has bytes of its own.
TEST(InputFile, ABufferOfAFileChangesNothingOnTheDisk)
{
    scratch_dir dir;
    const bytes original = counting_bytes(8192);
    write_file(dir / "image", original);
    formats::byte_buffer image;
    std::uint64_t size = 0;
    ASSERT_EQ(host::read_file(dir / "image", image, 10000, &size), 0);
    EXPECT_EQ(size, 8192u);
    ASSERT_EQ(image.size(), 8192u);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), original.begin()));
    image.data()[0] = 0xAA;
    image.data()[5000] = 0xBB;
    EXPECT_EQ(testing_support::read_file(dir / "image"), original);
    write_file(dir / "new", bytes(8192, 0x11));
    fs::rename(dir.path() / "new", dir.path() / "image");
    EXPECT_EQ(image.data()[0], 0xAA);
    EXPECT_EQ(image.data()[1], original[1]);
    EXPECT_EQ(image.data()[8191], original[8191]);
    formats::byte_buffer copy = image;
    copy.data()[1] = 0xCC;
    EXPECT_EQ(image.data()[1], original[1]);
    // A file of nothing, and one past the limit, are read as the vector reader reads them.
    write_file(dir / "empty", {});
    formats::byte_buffer empty;
    ASSERT_EQ(host::read_file(dir / "empty", empty, 10000, &size), 0);
    EXPECT_TRUE(empty.empty());
    formats::byte_buffer limited;
    ASSERT_EQ(host::read_file(dir / "image", limited, 100, &size), 0);
    EXPECT_EQ(size, 8192u);
    EXPECT_TRUE(limited.empty());
}

TEST(InputFile, ReadsBlocksUntilTheEndOrUntilTold)
{
    scratch_dir dir;
    write_file(dir / "a", counting_bytes(150000));
    bytes seen;
    std::size_t blocks = 0;
    auto failure = host::read_blocks(dir / "a", [&](std::span<const std::uint8_t> block) {
        seen.insert(seen.end(), block.begin(), block.end());
        ++blocks;
        return true;
    });
    EXPECT_EQ(failure.open_error, 0);
    EXPECT_EQ(failure.read_error, 0);
    EXPECT_EQ(seen, counting_bytes(150000));
    EXPECT_EQ(blocks, 3u);
    blocks = 0;
    failure = host::read_blocks(dir / "a", [&](std::span<const std::uint8_t>) { return ++blocks < 2; });
    EXPECT_EQ(blocks, 2u);
    EXPECT_EQ(host::read_blocks(dir / "missing", [](std::span<const std::uint8_t>) { return true; }).open_error,
              ENOENT);
}

TEST(InputFile, TellsFilesFromEverythingElseAndCountsTheirNames)
{
    scratch_dir dir;
    write_file(dir / "a", {1});
    fs::create_directory(dir.path() / "folder");
    EXPECT_EQ(host::kind_of_file(dir / "a"), host::file_kind::regular);
    EXPECT_EQ(host::kind_of_file(dir / "folder"), host::file_kind::other);
    EXPECT_EQ(host::kind_of_file(dir / "missing"), host::file_kind::none);
    EXPECT_EQ(host::link_count(dir / "a"), 1u);
    fs::create_hard_link(dir.path() / "a", dir.path() / "b");
    EXPECT_EQ(host::link_count(dir / "a"), 2u);
    EXPECT_EQ(host::link_count(dir / "missing"), 0u);
}

} // namespace
