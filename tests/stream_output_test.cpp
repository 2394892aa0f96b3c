// Each program writing its data to its own standard output, into a file and into a pipe:
// the data arrives clean and the messages go to standard error.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tool_runner.hpp"

namespace {

using namespace testing_support;

struct stream_case {
    const char* name;
    std::string program;
    std::vector<std::string> args; // with /dev/stdout for the output
    std::string messages;
    std::size_t data_size;
};

std::string quoted(const std::string& text)
{
    return "'" + text + "'";
}

TEST(StreamOutput, DataToStandardOutputArrivesCleanInAFileAndAPipe)
{
    const stream_case cases[] = {
        {"memsnap", MEMSNAP_PATH, {"in.obj", "/dev/stdout", "-raw"},
         "File will be written raw\nWrote '/dev/stdout' from >A000 to >A003\n", 4},
        {"xbreloc", XBRELOC_PATH, {"in.bin", "/dev/stdout"}, "Flushed /dev/stdout (3 records) as TIFILES FIAD", 384},
        {"absdeck", ABSDECK_PATH, {"in.bin", "/dev/stdout", "A000"}, "Locating at >A000\nOutput 1 lines\n", 36},
    };
    for (const auto& c : cases) {
        scratch_dir dir;
        testing_support::write_text(dir / "in.obj", "9A000B1234B5678F\n:\n");
        write_file(dir / "in.bin", {0x01, 0x02, 0x03});

        // The same run into a file of its own: what the stream must carry.
        std::vector<std::string> to_file = c.args;
        to_file[1] = "expected";
        ASSERT_EQ(run_tool(c.program, to_file, dir.path()).status, 0) << c.name;
        const bytes expected = read_file(dir / "expected");
        ASSERT_EQ(expected.size(), c.data_size) << c.name;

        // Standard output is a file.
        const run_result into_file = run_tool(c.program, c.args, dir.path());
        EXPECT_EQ(into_file.status, 0) << c.name;
        EXPECT_EQ(into_file.output, std::string(expected.begin(), expected.end())) << c.name;
        EXPECT_EQ(into_file.errors, c.messages) << c.name;

        // Standard output is a pipe.
        std::string command = quoted(c.program);
        for (const std::string& a : c.args) command += " " + quoted(a);
        const run_result into_pipe = run_tool("/bin/sh", {"-c", command + " | cat > piped"}, dir.path());
        EXPECT_EQ(into_pipe.status, 0) << c.name;
        EXPECT_EQ(read_file(dir / "piped"), expected) << c.name;
        EXPECT_EQ(into_pipe.errors, c.messages) << c.name;
    }
}

} // namespace

namespace {


// Every name of a set is looked at before anything is written; none is opened, so that a
// FIFO cannot hold the run up.
TEST(OutputNames, RefusesASetWhoseLaterNameIsAStream)
{
    namespace fs = std::filesystem;
    const struct { const char* what; const char* name; } cases[] = {
        /* 1 */ {"a FIFO", "FIFO"},
        /* 2 */ {"a link to /dev/null", "NULL"},
        /* 3 */ {"a link to a FIFO", "LINK"},
        /* 4 */ {"a socket", "SOCK"},
    };
    int number = 0;
    for (const auto& c : cases) {
        ++number;
        scratch_dir dir;
        write_text(dir / "in.obj", "9A000B1111F\n92000B2222F\n:\n");
        // The set is N1 and N2: its second name is the stream.
        const std::string second = dir / "N2";
        if (std::string(c.name) == "FIFO") {
            ASSERT_EQ(::mkfifo(second.c_str(), 0600), 0);
        }
        if (std::string(c.name) == "NULL") fs::create_symlink("/dev/null", second);
        if (std::string(c.name) == "LINK") {
            ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
            fs::create_symlink("fifo", second);
        }
        if (std::string(c.name) == "SOCK") {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            ASSERT_GE(fd, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            ASSERT_LT(second.size(), sizeof address.sun_path);
            std::memcpy(address.sun_path, second.c_str(), second.size() + 1);
            ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
            ::close(fd);
        }
        const auto before = dir.listing();
        const run_result r = run_tool("/usr/bin/timeout", {"10", MEMSNAP_PATH, "in.obj", "N1"}, dir.path());
        EXPECT_EQ(r.output, "Can't write 2 files to 'N2': a device or pipe takes one file\n") << "case " << number;
        EXPECT_EQ(r.status, 1) << "case " << number << ", " << c.what;
        EXPECT_EQ(dir.listing(), before) << "case " << number;
    }
}

// A dangling symbolic link as the output creates the file it points to, as a link to an
// existing file replaces its target; the link stays a link.
TEST(OutputNames, ADanglingLinkCreatesTheFileItPointsTo)
{
    namespace fs = std::filesystem;
    const struct { const char* target; int status; std::string output; const char* created; } cases[] = {
        /* 1 */ {"nowhere.obj", 0, "Locating at >A000\nOutput 1 lines\n", "nowhere.obj"},
        /* 2 */ {"sub/deeper.obj", 0, "Locating at >A000\nOutput 1 lines\n", "sub/deeper.obj"},
        /* 3 */ {"missing/x.obj", 1, "Can't write 'out.obj': No such file or directory\n", nullptr},
        /* 4 */ {"existing.obj", 0, "Locating at >A000\nOutput 1 lines\n", "existing.obj"},
    };
    int number = 0;
    for (const auto& c : cases) {
        ++number;
        scratch_dir dir;
        write_file(dir / "a.bin", {1, 2});
        fs::create_directory(dir.path() / "sub");
        write_text(dir / "existing.obj", "old\n");
        fs::create_symlink(c.target, dir.path() / "out.obj");
        const run_result r = run_tool(ABSDECK_PATH, {"a.bin", "out.obj", "A000"}, dir.path());
        EXPECT_EQ(r.output, c.output) << "case " << number;
        EXPECT_EQ(r.status, c.status) << "case " << number;
        EXPECT_TRUE(fs::is_symlink(dir.path() / "out.obj")) << "case " << number;
        EXPECT_EQ(fs::read_symlink(dir.path() / "out.obj"), c.target) << "case " << number;
        if (c.created) {
            EXPECT_EQ(read_text(dir / c.created), "9A000B010280000F\n:0000 absdeck\n") << "case " << number;
        } else {
            EXPECT_FALSE(fs::exists(dir.path() / "missing")) << "case " << number;
        }
    }
}

// A TIFILES header whose records do not fit its sectors is damaged; one that fits reads the
// same from a pipe as from a file.
TEST(StreamInput, ReadsATifilesObjectFromAPipeAsFromAFile)
{
    const bytes object = read_file(testing_support::fixture("peer-objects/c8_mixed.tfi"));
    const struct { std::uint8_t records_per_sector; std::string output; } cases[] = {
        {3, "File will be written raw\nWrote 'PP' from >2000 to >DFF7\n"},
        {5, "File will be written raw\nCan't load '/dev/stdin': its TIFILES header is damaged: 5 records of "
                    "80 bytes do not fit a 256-byte sector\n"},
        {4, "File will be written raw\nCan't load '/dev/stdin': its TIFILES header is damaged: 4 records of "
                    "80 bytes do not fit a 256-byte sector\n"},
    };
    for (const auto& c : cases) {
        scratch_dir dir;
        bytes file = object;
        file[11] = c.records_per_sector;
        write_file(dir / "p.tfi", file);
        const run_result piped = run_tool("/bin/sh", {"-c", "cat p.tfi | " + quoted(MEMSNAP_PATH) + " /dev/stdin PP -raw"},
                                          dir.path());
        EXPECT_EQ(piped.output, c.output) << "records per sector " << int(c.records_per_sector);
        EXPECT_EQ(piped.status, c.records_per_sector == 3 ? 0 : 1) << "records per sector " << int(c.records_per_sector);
        if (c.records_per_sector != 3) continue;
        const bytes from_pipe = read_file(dir / "PP");
        const run_result direct = run_tool(MEMSNAP_PATH, {"p.tfi", "PF", "-raw"}, dir.path());
        EXPECT_EQ(direct.status, 0);
        EXPECT_EQ(read_file(dir / "PF"), from_pipe);
    }
}

// A standard output that is closed: the whole set is written, and the run fails, since its
// report could not be.
TEST(StreamOutput, ASetWrittenWithStandardOutputClosedIsWholeAndFails)
{
    scratch_dir dir;
    testing_support::write_text(dir / "in.obj", "9A000B1111F\n92000B2222F\n9C000B3333F\n9E000B4444F\n96000BAA00F\n");
    const std::string command = std::string("exec '") + MEMSNAP_PATH + "' in.obj OUT1 >&-";
    const run_result r = run_tool("/bin/sh", {"-c", command}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"OUT1", "OUT2", "OUT3", "OUT4", "OUT5", "in.obj"}));
    bytes cartridge(8192, 0x00); // 96000BAA00: one word at >6000
    cartridge[0] = 0xAA;
    EXPECT_EQ(read_file(dir / "OUT5"), cartridge);
}

} // namespace
