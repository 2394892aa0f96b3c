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

#include "host/output_file.hpp"
#include "tool_runner.hpp"

namespace {

namespace fs = std::filesystem;
using host::output_file;
using namespace testing_support;

// The calls go in the order open, finish, commit; only the last may make the file visible under
// its name.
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
    // No temporary file may be left beside it.
    EXPECT_EQ(dir.listing(), std::vector<std::string>{"OUT1"});
}

TEST(OutputFile, ADiscardedFileLeavesTheOldOneAndNoTemporary)
{
    scratch_dir dir;
    const std::string path = dir / "OUT1";
    write_text(path, "old");
    {
        // The inner block ends the object's life before the checks, as its destructor has to drop
        // the uncommitted file.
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
    // The mask drops the file type bits. 0640 is not what a new file gets under the common umask
    // 022, which is 0644, so the match shows that the old mode was carried over.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
#endif
}

TEST(OutputFile, ReplacesWhatALinkPointsToAndKeepsTheLink)
{
    TI_SKIP_ON_WINDOWS("symbolic links");
    scratch_dir dir;
    write_text(dir / "real", "old");
    // The target is relative and is looked up from the link's own directory.
    fs::create_symlink("real", dir / "link");
    output_file out;
    ASSERT_EQ(out.open(dir / "link", "wb"), 0);
    std::fputs("new", out.stream());
    ASSERT_EQ(out.finish(), 0);
    ASSERT_EQ(out.commit(), 0);
    // Renaming a new file over the link would leave a plain file here and the old text in real.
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
    // The eight bytes wait in the pipe's buffer, so reading after commit is soon enough. The array
    // starts out zeroed, which ends the string for the comparison.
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
    // One object serves all the calls: a failed open has to leave it fit for the next.
    EXPECT_EQ(out.open(dir / "missing/OUT1", "wb"), ENOENT);
    EXPECT_EQ(out.open(dir / "sub", "wb"), EISDIR);
    EXPECT_EQ(out.open(dir / "sub/", "wb"), EISDIR);

    ASSERT_EQ(out.open("/dev/full", "wb"), 0);
    // stdio buffers the text, so the full device shows only when finish flushes it, and commit
    // must then refuse.
    std::fputs("data", out.stream());
    EXPECT_EQ(out.finish(), ENOSPC);
    EXPECT_NE(out.commit(), 0);
}

} // namespace

namespace {

} // namespace
