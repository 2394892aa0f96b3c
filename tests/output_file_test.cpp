// Output files appear whole or not at all, and leave what was there alone on failure.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "host/input_file.hpp"
#include "host/output_file.hpp"
#include "tool_runner.hpp"

namespace {

namespace fs = std::filesystem;
using host::output_file;
using testing_support::read_text;
using testing_support::scratch_dir;
using testing_support::write_text;

TEST(OutputFile, AppearsOnlyWhenCommitted)
{
    scratch_dir dir;
    const std::string path = dir / "OUT1";
    output_file out;
    ASSERT_EQ(out.open(path, "wb"), 0);
    std::fputs("new", out.stream());
    EXPECT_FALSE(fs::exists(path));
    ASSERT_EQ(out.finish(), 0);
    EXPECT_FALSE(fs::exists(path));
    ASSERT_EQ(out.commit(), 0);
    EXPECT_EQ(read_text(path), "new");
    EXPECT_EQ(dir.listing(), std::vector<std::string>{"OUT1"});
}

TEST(OutputFile, ADiscardedFileLeavesTheOldOneAndNoTemporary)
{
    scratch_dir dir;
    const std::string path = dir / "OUT1";
    write_text(path, "old");
    {
        output_file out;
        ASSERT_EQ(out.open(path, "wb"), 0);
        std::fputs("new", out.stream());
        ASSERT_EQ(out.finish(), 0);
        // not committed: gone with the object
    }
    EXPECT_EQ(read_text(path), "old");
    EXPECT_EQ(dir.listing(), std::vector<std::string>{"OUT1"});
}

TEST(OutputFile, KeepsTheModeOfTheFileItReplaces)
{
    TI_SKIP_ON_WINDOWS("POSIX file modes");
    scratch_dir dir;
    const std::string path = dir / "OUT1";
    write_text(path, "old");
#ifndef _WIN32
    ::chmod(path.c_str(), 0640);
    output_file out;
    ASSERT_EQ(out.open(path, "wb"), 0);
    ASSERT_EQ(out.finish(), 0);
    ASSERT_EQ(out.commit(), 0);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
#endif
}

TEST(OutputFile, ReplacesWhatALinkPointsToAndKeepsTheLink)
{
    TI_SKIP_ON_WINDOWS("symbolic links");
    scratch_dir dir;
    write_text(dir / "real", "old");
    fs::create_symlink("real", dir / "link");
    output_file out;
    ASSERT_EQ(out.open(dir / "link", "wb"), 0);
    std::fputs("new", out.stream());
    ASSERT_EQ(out.finish(), 0);
    ASSERT_EQ(out.commit(), 0);
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(read_text(dir / "real"), "new");
}

TEST(OutputFile, WritesAFifoInPlace)
{
    TI_SKIP_ON_WINDOWS("FIFOs");
#ifndef _WIN32
    scratch_dir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0) << std::strerror(errno);
    // A reader first, which does not wait for a writer, so that opening the FIFO for
    // writing does not wait either.
    const int reader = ::open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0) << std::strerror(errno);
    output_file out;
    ASSERT_EQ(out.open(dir / "pipe", "wb"), 0);
    std::fputs("in place", out.stream());
    ASSERT_EQ(out.finish(), 0);
    ASSERT_EQ(out.commit(), 0);
    char text[16] = {};
    EXPECT_EQ(::read(reader, text, sizeof text), 8);
    ::close(reader);
    EXPECT_STREQ(text, "in place");
    EXPECT_EQ(dir.listing(), std::vector<std::string>{"pipe"}); // nothing staged beside it
#endif
}

TEST(OutputFile, ReportsWhyItCannotBeWritten)
{
    TI_SKIP_ON_WINDOWS("/dev/full");
    scratch_dir dir;
    fs::create_directory(dir / "sub");
    output_file out;
    EXPECT_EQ(out.open(dir / "missing/OUT1", "wb"), ENOENT);
    EXPECT_EQ(out.open(dir / "sub", "wb"), EISDIR);
    EXPECT_EQ(out.open(dir / "sub/", "wb"), EISDIR);

    ASSERT_EQ(out.open("/dev/full", "wb"), 0);
    std::fputs("data", out.stream());
    EXPECT_EQ(out.finish(), ENOSPC);
    EXPECT_NE(out.commit(), 0);
}

} // namespace

namespace {

using testing_support::bytes;
using testing_support::counting_bytes;
using testing_support::read_file;
using testing_support::write_file;

TEST(InputFile, ReadsWholeFilesOntoTheEndAndStopsPastTheLimit)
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
    for (const bytes& part : {counting_bytes(70000), counting_bytes(5, 9)}) expected.insert(expected.end(), part.begin(), part.end());
    EXPECT_EQ(data, expected);
    // Past the limit: more than the limit is read, and the whole size is given.
    data.clear();
    ASSERT_EQ(host::read_file(dir / "a", data, 1000, &size), 0);
    EXPECT_GT(data.size(), 1000u);
    EXPECT_EQ(size, 70000u);
    EXPECT_EQ(host::read_file(dir / "missing", data), ENOENT);
}

// A view's bytes change in memory alone: the file keeps its bytes, and the view keeps its
// own when the file is replaced under it, as tidisk replaces an image.
TEST(InputFile, AViewChangesNothingOnTheDisk)
{
    scratch_dir dir;
    const bytes original = counting_bytes(8192);
    write_file(dir / "image", original);
    host::file_view view;
    ASSERT_EQ(host::view_file(dir / "image", view), 0);
    EXPECT_EQ(view.size, 8192u);
    ASSERT_EQ(view.bytes.size(), 8192u);
    EXPECT_TRUE(std::equal(view.bytes.begin(), view.bytes.end(), original.begin()));
    view.bytes[0] = 0xAA;
    view.bytes[5000] = 0xBB;
    EXPECT_EQ(read_file(dir / "image"), original);
    write_file(dir / "new", bytes(8192, 0x11));
    fs::rename(dir.path() / "new", dir.path() / "image");
    EXPECT_EQ(view.bytes[0], 0xAA);
    EXPECT_EQ(view.bytes[1], original[1]);
    EXPECT_EQ(view.bytes[8191], original[8191]);
    // A file of nothing, and one past the limit, are read as read_file reads them.
    write_file(dir / "empty", {});
    host::file_view empty;
    ASSERT_EQ(host::view_file(dir / "empty", empty), 0);
    EXPECT_TRUE(empty.bytes.empty());
    host::file_view limited;
    ASSERT_EQ(host::view_file(dir / "image", limited, 100), 0);
    EXPECT_EQ(limited.size, 8192u);
    EXPECT_GT(limited.bytes.size(), 100u);
}

} // namespace
