// A run stopped by a signal, or left without its standard output, leaves nothing half done.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tool_runner.hpp"

namespace {

using testing_support::read_text;
using testing_support::run_result;
using testing_support::run_tool;
using testing_support::scratch_dir;
using testing_support::write_text;

bool has_staged_file(const scratch_dir& dir)
{
    for (const std::string& name : dir.listing())
        if (name.rfind(".out.obj.", 0) == 0) return true;
    return false;
}

TEST(Interrupt, ASignalRemovesTheStagedFileAndKillsTheRun)
{
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        scratch_dir dir;
        ASSERT_EQ(::mkfifo((dir / "in.fifo").c_str(), 0600), 0);
        write_text(dir / "out.obj", "old deck\n");

        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0) << std::strerror(errno);
        if (pid == 0) {
            if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
            const int null_fd = ::open("/dev/null", O_RDWR);
            ::dup2(null_fd, 1);
            ::dup2(null_fd, 2);
            // The shell of a test runner may have left the signals ignored; a user's has not.
            for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_DFL);
            ::execl(ABSDECK_PATH, ABSDECK_PATH, "in.fifo", "out.obj", "A000", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // More than one block of input, so that absdeck has staged its output and waits
        // for the rest while the FIFO is held open.
        const int fifo = ::open((dir / "in.fifo").c_str(), O_WRONLY);
        ASSERT_GE(fifo, 0);
        const std::vector<char> data(100000, 0x5A);
        ASSERT_EQ(::write(fifo, data.data(), data.size()), static_cast<ssize_t>(data.size()));
        for (int i = 0; i < 1000 && !has_staged_file(dir); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(has_staged_file(dir)) << "signal " << signal_number;

        ::kill(pid, signal_number);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(fifo);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "signal " << signal_number;
        EXPECT_EQ(dir.listing(), (std::vector<std::string>{"in.fifo", "out.obj"})) << "signal " << signal_number;
        EXPECT_EQ(read_text(dir / "out.obj"), "old deck\n");
    }
}

TEST(Interrupt, ASetWrittenWithStandardOutputClosedIsWholeAndFails)
{
    scratch_dir dir;
    write_text(dir / "in.obj", "9A000B1111F\n92000B2222F\n9C000B3333F\n9E000B4444F\n96000BAA00F\n");
    const std::string command = std::string("exec '") + MEMSNAP_PATH + "' in.obj OUT1 >&-";
    const run_result r = run_tool("/bin/sh", {"-c", command}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"OUT1", "OUT2", "OUT3", "OUT4", "OUT5", "in.obj"}));
    EXPECT_EQ(testing_support::read_file(dir / "OUT5").size(), 8192u);
}

} // namespace
