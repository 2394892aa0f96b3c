// A run stopped by a signal leaves nothing half done. The tests send the signal at a known
// point of the run, which the file system tells them of (inotify): no sleep, no deadline.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tool_runner.hpp"

namespace {

using namespace testing_support;

// A program started in a directory that is watched from before its start, so that no event
// of the run is missed. Its end shows as the hang-up of a pipe that only it holds open.
class watched_run {
public:
    watched_run(const scratch_dir& dir, std::uint32_t events) : dir_(dir)
    {
        watch_ = ::inotify_init1(IN_CLOEXEC);
        EXPECT_GE(watch_, 0) << std::strerror(errno);
        EXPECT_GE(::inotify_add_watch(watch_, dir.path().c_str(), events), 0) << std::strerror(errno);
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0) << std::strerror(errno);
        exit_read_ = ends[0];
        exit_write_ = ends[1];
    }
    ~watched_run()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {watch_, exit_read_, exit_write_})
            if (fd >= 0) ::close(fd);
    }

    // Starts `argv` with standard output on `stdout_fd` (-1: /dev/null), standard error on
    // `stderr_fd` likewise.
    void start(const std::vector<std::string>& argv, int stdout_fd = -1, int stderr_fd = -1)
    {
        pid_ = ::fork();
        ASSERT_GE(pid_, 0) << std::strerror(errno);
        if (pid_ == 0) {
            if (::chdir(dir_.path().c_str()) != 0) ::_exit(126);
            const int null_fd = ::open("/dev/null", O_RDWR);
            ::dup2(stdout_fd >= 0 ? stdout_fd : null_fd, 1);
            ::dup2(stderr_fd >= 0 ? stderr_fd : null_fd, 2);
            // Kept open across exec (dup2 clears close-on-exec) until the program ends.
            ::dup2(exit_write_, 3);
            // The shell of a test runner may have left the signals ignored; a user's has not.
            for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_DFL);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(exit_write_);
        exit_write_ = -1;
    }

    // Blocks until every name in `names` has had an event, or the program ended first
    // (false). A name counts when it begins with one of `names`.
    bool wait_for(std::set<std::string> names)
    {
        alignas(inotify_event) char buffer[4096];
        while (!names.empty()) {
            pollfd fds[2] = {{watch_, POLLIN, 0}, {exit_read_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (!(fds[0].revents & POLLIN)) return false; // the program ended
            const ssize_t n = ::read(watch_, buffer, sizeof buffer);
            if (n <= 0) return false;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const std::string name = event->len ? event->name : "";
                std::erase_if(names, [&](const std::string& prefix) { return name.rfind(prefix, 0) == 0; });
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return true;
    }

    // Sends the signal and gives the wait status.
    int stop(int signal_number)
    {
        ::kill(pid_, signal_number);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    const scratch_dir& dir_;
    int watch_ = -1;
    int exit_read_ = -1;
    int exit_write_ = -1;
    pid_t pid_ = -1;
};

TEST(Interrupt, ASignalRemovesTheStagedFileAndKillsTheRun)
{
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        scratch_dir dir;
        ASSERT_EQ(::mkfifo((dir / "in.fifo").c_str(), 0600), 0);
        write_text(dir / "out.obj", "old deck\n");
        watched_run run(dir, IN_CREATE);
        run.start({ABSDECK_PATH, "in.fifo", "out.obj", "A000"});

        // More than one block of input, so that absdeck stages its output and then waits
        // for the rest while the FIFO is held open.
        const int fifo = ::open((dir / "in.fifo").c_str(), O_WRONLY);
        ASSERT_GE(fifo, 0) << std::strerror(errno);
        const std::vector<char> data(100000, 0x5A);
        ASSERT_EQ(::write(fifo, data.data(), data.size()), static_cast<ssize_t>(data.size()));
        EXPECT_TRUE(run.wait_for({".out.obj."})) << "absdeck ended without staging its output";

        const int status = run.stop(signal_number);
        ::close(fifo);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "signal " << signal_number;
        EXPECT_EQ(dir.listing(), (std::vector<std::string>{"in.fifo", "out.obj"})) << "signal " << signal_number;
        EXPECT_EQ(read_text(dir / "out.obj"), "old deck\n");
    }
}

TEST(Interrupt, ASetStoppedWhileItsMessagesWaitIsWhollyNewAndTheRunSucceeds)
{
    // memsnap's standard output is a pipe that is full and that nobody reads, so that its
    // messages, which come once the set is in place, can never be written (Ctrl-S on a
    // terminal). The signal comes once the last file of the set has been renamed into
    // place; memsnap cannot have ended by then. Five files of an older set are in place.
    // The change is made, so the stopped run ends with status 0, saying so on standard
    // error: a script must not see a failure after the files changed. When standard error
    // is that same blocked pipe (a paused terminal takes both), the line that cannot be
    // written is left out, and the run still ends at once.
    for (const bool errors_blocked : {false, true}) {
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
            const std::string what = std::string(errors_blocked ? "errors blocked too, " : "") + "signal " +
                                     std::to_string(signal_number);
            scratch_dir dir;
            write_text(dir / "in.obj", "9A000B1111F\n92000B2222F\n9C000B3333F\n9E000B4444F\n96000BAA00F\n:\n");
            const std::vector<std::string> set = {"OUT1", "OUT2", "OUT3", "OUT4", "OUT5"};
            for (const std::string& name : set) write_text(dir / name, "old");

            int messages[2];
            ASSERT_EQ(::pipe2(messages, O_CLOEXEC), 0) << std::strerror(errno);
            ASSERT_EQ(::fcntl(messages[1], F_SETFL, O_NONBLOCK), 0);
            const std::string filler(4096, 'x');
            std::size_t filled = 0;
            for (ssize_t n; (n = ::write(messages[1], filler.data(), filler.size())) > 0;) filled += n;
            while (::write(messages[1], "x", 1) > 0) ++filled;
            ASSERT_EQ(errno, EAGAIN) << std::strerror(errno);
            ASSERT_EQ(::fcntl(messages[1], F_SETFL, 0), 0);

            watched_run run(dir, IN_MOVED_TO);
            const int errors = ::open((dir / "errors").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(errors, 0) << std::strerror(errno);
            run.start({MEMSNAP_PATH, "in.obj", "OUT1"}, messages[1], errors_blocked ? messages[1] : errors);
            ::close(errors);
            const bool placed = run.wait_for({"OUT1", "OUT2", "OUT3", "OUT4", "OUT5"});
            const int status = run.stop(signal_number);
            // What the pipe holds: the filler, and nothing the run wrote.
            ASSERT_EQ(::fcntl(messages[0], F_SETFL, O_NONBLOCK), 0);
            std::string held;
            char chunk[4096];
            for (ssize_t n; (n = ::read(messages[0], chunk, sizeof chunk)) > 0;) held.append(chunk, n);
            ::close(messages[0]);
            ::close(messages[1]);
            EXPECT_TRUE(placed) << "memsnap ended before its set was in place";
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what;
            EXPECT_EQ(held, std::string(filled, 'x')) << what;
            EXPECT_EQ(read_text(dir / "errors"),
                      errors_blocked ? "" : "Stopped after the files were written: the change is made\n")
                << what;

            std::vector<std::string> expected = set;
            expected.push_back("errors");
            expected.push_back("in.obj");
            EXPECT_EQ(dir.listing(), expected) << what; // no temporary file left
            for (const std::string& name : set) EXPECT_NE(read_text(dir / name), "old") << name;
        }
    }
}

} // namespace
