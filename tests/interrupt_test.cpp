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

namespace {

// The process's state letter from /proc (R, S, D, ...), or '?' once it is gone.
char process_state(pid_t pid)
{
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
}

// True once `pid` has been asleep for 200 ms in a row: held up in a write.
bool held_up(pid_t pid)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + seconds(20);
    auto asleep_since = steady_clock::now();
    bool asleep = false;
    while (steady_clock::now() < deadline) {
        if (process_state(pid) != 'S') {
            asleep = false;
        } else if (!asleep) {
            asleep = true;
            asleep_since = steady_clock::now();
        } else if (steady_clock::now() - asleep_since > milliseconds(200)) {
            return true;
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    return false;
}

} // namespace

TEST(Interrupt, ASetStoppedWhileItsMessagesWaitIsAllNewOrAllOld)
{
    // memsnap's standard output is a terminal whose buffer is full and that nobody reads, so
    // that its first "Wrote" line blocks (Ctrl-S on a real terminal); then Ctrl-C. Five
    // files of an older set are in place.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        scratch_dir dir;
        write_text(dir / "in.obj", "9A000B1111F\n92000B2222F\n9C000B3333F\n9E000B4444F\n96000BAA00F\n:\n");
        const std::vector<std::string> set = {"OUT1", "OUT2", "OUT3", "OUT4", "OUT5"};
        for (const std::string& name : set) write_text(dir / name, "old");

        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0) << std::strerror(errno);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        const char* slave_name = ::ptsname(master);
        ASSERT_NE(slave_name, nullptr);
        const int slave = ::open(slave_name, O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(slave, 0) << std::strerror(errno);
        // Fill the terminal's buffer to the last byte. The kernel moves written bytes on to
        // the reading side's buffer a little later, which makes room again: the filling
        // ends only when a pause made no room.
        const std::string filler(4096, 'x');
        for (int round = 0; round < 1000; ++round) {
            std::size_t written = 0;
            for (ssize_t n; (n = ::write(slave, filler.data(), filler.size())) > 0;) written += static_cast<std::size_t>(n);
            for (ssize_t n; (n = ::write(slave, "x", 1)) > 0;) written += static_cast<std::size_t>(n);
            ASSERT_EQ(errno, EAGAIN) << std::strerror(errno);
            if (round > 0 && written == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(::fcntl(slave, F_SETFL, ::fcntl(slave, F_GETFL) & ~O_NONBLOCK), 0);

        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0) << std::strerror(errno);
        if (pid == 0) {
            if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
            ::dup2(slave, 1);
            const int null_fd = ::open("/dev/null", O_RDWR);
            ::dup2(null_fd, 2);
            for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_DFL);
            ::execl(MEMSNAP_PATH, MEMSNAP_PATH, "in.obj", "OUT1", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const bool blocked = held_up(pid);
        ::kill(pid, signal_number);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(slave);
        ::close(master);
        EXPECT_TRUE(blocked) << "memsnap was never held up by its terminal";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "signal " << signal_number;

        std::vector<std::string> expected = set;
        expected.push_back("in.obj");
        EXPECT_EQ(dir.listing(), expected) << "signal " << signal_number; // no temporary file left
        int new_files = 0;
        for (const std::string& name : set) new_files += read_text(dir / name) != "old";
        EXPECT_TRUE(new_files == 0 || new_files == 5) << new_files << " of the 5 files are new, signal " << signal_number;
    }
}
