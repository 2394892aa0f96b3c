// Each program writing its data to its own standard output, into a file and into a pipe:
// the data arrives clean and the messages go to standard error.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool_runner.hpp"

namespace {

using testing_support::bytes;
using testing_support::read_file;
using testing_support::run_result;
using testing_support::run_tool;
using testing_support::scratch_dir;
using testing_support::write_file;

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
