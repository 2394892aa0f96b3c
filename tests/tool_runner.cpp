/*
 * Runs a program to its end with its standard output and error captured in files, and supplies
 * what surrounds such a run: temporary directories and streams, whole-file reads and writes,
 * environment settings undone at scope exit, and filters that blank the parts of an output that
 * vary. A run creates a scratch_dir, points the child's streams at two files in it, waits, and
 * reads them into the run_result before the directory is removed. Windows and POSIX have separate
 * versions of the run; most of the rest is shared. Failures to start a program or to read or write
 * a file are thrown as std::runtime_error, so a returned result means that the program ran.
 */
#include "tool_runner.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace testing_support {

scratch_dir::scratch_dir()
{
#ifdef _WIN32
    // Under the current directory, so that the host's absolute paths of the programs
    // and fixtures (/work/...) resolve on the same drive.
    static unsigned counter = 0;
    const auto root = std::filesystem::current_path() / "scratch";
    std::filesystem::create_directories(root);
    // create_directory returns false when the name is already there, left perhaps by an earlier
    // process with the same id, so the loop counts on until the directory is newly made. Any other
    // failure throws and ends the loop.
    for (;;) {
        path_ = root / ("ti99-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++counter));
        if (std::filesystem::create_directory(path_)) break;
    }
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "ti99-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so `pattern` must be a modifiable
    // string and holds the real path afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a scratch directory from " + pattern + ": " + std::strerror(errno));
    path_ = pattern;
#endif
}

scratch_dir::~scratch_dir()
{
    // The overload taking an error_code reports a failed removal there instead of throwing, which
    // would end the process if it came out of a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> scratch_dir::listing() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no specified order; sorting lets a test compare
    // the list with a fixed one.
    std::sort(names.begin(), names.end());
    return names;
}

#ifdef _WIN32

namespace {

// One argument as the C runtime splits a command line: quoted, with the backslashes
// before a quote doubled.
std::string quoted_argument(const std::string& arg)
{
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character is known, since they are special only
        // before a quote. One backslash and a quote become 2 * 1 + 1 = 3 backslashes and the
        // quote: two stand for the backslash, the third escapes the quote. Before any other
        // character they go out unchanged.
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // Backslashes at the end would stand before the closing quote and escape it, so they are
    // doubled too: an argument ending in one backslash gets two.
    out.append(2 * backslashes, '\\');
    return out + "\"";
}

HANDLE inheritable_file(const std::filesystem::path& path, bool for_writing)
{
    // The TRUE makes the handle inheritable; without it the child could not use it, even though
    // CreateProcessA is told to pass handles on. A failed open comes back as INVALID_HANDLE_VALUE,
    // for the caller to test.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
    return ::CreateFileW(path.wstring().c_str(), for_writing ? GENERIC_WRITE : GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, for_writing ? CREATE_ALWAYS : OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

// The file size limit is left unnamed because this version applies none.
run_result run_tool(const std::string& program, const std::vector<std::string>& args,
                    const std::filesystem::path& cwd, std::uint64_t)
{
    const scratch_dir capture;
    const auto out_path = capture.path() / "stdout";
    const auto err_path = capture.path() / "stderr";
    std::string command = quoted_argument(program);
    for (const std::string& a : args) command += " " + quoted_argument(a);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable_file("NUL", false);
    startup.hStdOutput = inheritable_file(out_path, true);
    startup.hStdError = inheritable_file(err_path, true);
    PROCESS_INFORMATION process{};
    run_result result;
    const std::string directory = cwd.string();
    const bool handles_open = startup.hStdInput != INVALID_HANDLE_VALUE && startup.hStdOutput != INVALID_HANDLE_VALUE &&
                              startup.hStdError != INVALID_HANDLE_VALUE;
    DWORD error = handles_open ? 0 : ::GetLastError();
    // Under wine a start now and then fails with ERROR_INTERNAL_ERROR (1359), having run
    // nothing: that start alone is made once more, as run_under_emulator.cmake does for the
    // test programs themselves.
    bool started = false;
    for (int attempt = 1; handles_open && !started && attempt <= 2; ++attempt) {
        started = ::CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, directory.c_str(),
                                   &startup, &process);
        error = started ? 0 : ::GetLastError();
        // Leaves the loop after a success (error 0) as well as after any failure but 1359, so only
        // that one error leads to a second attempt.
        if (error != ERROR_INTERNAL_ERROR) break;
    }
    if (started) {
        ::WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        ::GetExitCodeProcess(process.hProcess, &code);
        result.status = static_cast<int>(code);
        ::CloseHandle(process.hProcess);
        ::CloseHandle(process.hThread);
    }
    // These are the parent's own copies, closed whether or not the program started; the child has
    // its own.
    for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    if (error == ERROR_INTERNAL_ERROR)
        throw std::runtime_error("the emulator failed to start " + program + " twice (Windows error 1359, nothing "
                                 "run)");
    if (error != 0)
        throw std::runtime_error("cannot start " + program + " (Windows error " + std::to_string(error) + ")");
    const bytes out = read_file(out_path.string());
    const bytes err = read_file(err_path.string());
    // The messages are text: CR LF on a Windows console, read here as a text-mode reader
    // reads them.
    for (auto [from, to] : {std::pair{&out, &result.output}, std::pair{&err, &result.errors}}) {
        to->assign(from->begin(), from->end());
        for (std::size_t at; (at = to->find("\r\n")) != std::string::npos;) to->erase(at, 1);
    }
    return result;
}

#else

namespace {

// Reads from the descriptor's current position to the end of the file, so the caller must seek to
// the start first. A read interrupted by a signal is repeated.
std::string slurp(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("cannot read a program's captured output: " + std::string(std::strerror(errno)));
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

} // namespace

run_result run_tool(const std::string& program, const std::vector<std::string>& args,
                    const std::filesystem::path& cwd, std::uint64_t file_size_limit)
{
    // Output goes to files rather than pipes, so that no buffer can fill and stall.
    const scratch_dir capture;
    const auto capture_file = [&](const char* name) {
        const std::string path = capture / name;
        // O_CLOEXEC closes this descriptor when the child starts the program; the copies dup2
        // makes at 1 and 2 don't carry the flag and stay open.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
        return fd;
    };
    const int out_fd = capture_file("stdout");
    const int err_fd = capture_file("stderr");

    // The pointers borrow from `program` and `args`, which outlive the call. The list is built
    // before the fork so that the child need not allocate memory, which could hang if another
    // thread held the allocator's lock at the fork.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) {
        // Saved first, because the close calls may overwrite errno.
        const int error = errno;
        ::close(out_fd);
        ::close(err_fd);
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
    }
    if (pid == 0) {
        // The directory changes before execv, so a relative `program` is looked up from `cwd`.
        // _exit is used rather than exit so that the child neither flushes the parent's copied
        // stdio buffers nor runs its exit handlers.
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::dup2(out_fd, 1);
        ::dup2(err_fd, 2);
        // A program that reads its standard input meets the end of file at once instead of waiting
        // on the terminal.
        const int null_fd = ::open("/dev/null", O_RDONLY);
        ::dup2(null_fd, 0);
        if (file_size_limit != 0) {
            // An ignored signal stays ignored across execv, so a write past the limit fails with
            // an error the program can handle instead of killing it. The limit covers the captured
            // output too, as that also goes to regular files.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{file_size_limit, file_size_limit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int wait_status = 0;
    while (::waitpid(pid, &wait_status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("cannot wait for " + program + ": " + std::strerror(errno));
    }

    run_result result;
    // A program ended by a signal has no exit code and is reported as -1.
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    // The child's 126 and 127 say that it could not enter `cwd` or start `program`.
    if (result.status == 126) throw std::runtime_error("cannot enter " + cwd.string() + " to run " + program);
    if (result.status == 127) throw std::runtime_error("cannot start " + program);
    ::lseek(out_fd, 0, SEEK_SET);
    ::lseek(err_fd, 0, SEEK_SET);
    // The seeks before this are needed because the child's descriptors share their file position
    // with these, which its writing left at the end.
    result.output = slurp(out_fd);
    result.errors = slurp(err_fd);
    ::close(out_fd);
    ::close(err_fd);
    return result;
}

#endif

// Scratch files live in one directory of this process's own, under names counted up, so
// that tests running in parallel never meet. (The C library's own temporary file is no use here:
// on Windows it creates its file in the root of the current drive.) A failure throws,
// which fails the test with the reason instead of handing it a null stream.
std::FILE* scratch_stream()
{
    // Made on the first call and removed when the process ends, so the streams' files outlast the
    // tests that opened them. The caller closes the stream.
    static const scratch_dir directory;
    static unsigned counter = 0;
    const std::string name = directory / ("stream-" + std::to_string(++counter));
    std::FILE* f = std::fopen(name.c_str(), "w+b");
    if (!f) throw std::runtime_error("cannot create the scratch file " + name + ": " + std::strerror(errno));
    return f;
}

std::FILE* memory_file(const std::string& text)
{
    std::FILE* f = scratch_stream();
    // The flush brings out a write error here rather than at some later read; the rewind then lets
    // the caller read from the first byte.
    if (std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fflush(f) != 0) {
        std::fclose(f);
        throw std::runtime_error("cannot write a scratch file: " + std::string(std::strerror(errno)));
    }
    std::rewind(f);
    return f;
}

std::string contents_and_close(std::FILE* stream)
{
    std::string text;
    // Takes a stream at any position. The rewind also allows the switch from writing to reading,
    // and clears an old error flag, so that ferror below speaks of this read alone.
    std::rewind(stream);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) != 0;) text.append(buffer, n);
    const bool failed = std::ferror(stream) != 0;
    std::fclose(stream);
    if (failed) throw std::runtime_error("cannot read a scratch file back");
    return text;
}

bytes counting_bytes(std::size_t n, std::uint8_t first)
{
    bytes b(n);
    // Wraps past 255: three bytes from 0xFE are FE, FF, 00.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i);
    return b;
}

bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    bytes data(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
    if (in.bad()) throw std::runtime_error("cannot read " + path);
    return data;
}

void write_file(const std::string& path, const bytes& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // Closed before the test because buffered bytes may reach the disk only now; a failure here,
    // in the write or in the opening shows in the stream's state.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

void write_text(const std::string& path, const std::string& text)
{
    write_file(path, bytes(text.begin(), text.end()));
}

namespace {

// A null `value` removes the variable. The environment belongs to the whole process, so a change
// is seen by every thread.
void set_variable(const char* name, const char* value)
{
#ifdef _WIN32
    const int error = _putenv_s(name, value ? value : "");
#else
    const int error = value ? ::setenv(name, value, 1) : ::unsetenv(name);
#endif
    if (error != 0) throw std::runtime_error(std::string("cannot set the environment variable ") + name);
}

} // namespace

scoped_environment::scoped_environment(const char* name, const char* value) : name_(name)
{
    if (const char* old = std::getenv(name)) {
        had_ = true;
        // Copied before the variable is set, since the setting may invalidate the pointer getenv
        // returned.
        old_ = old;
    }
    set_variable(name, value);
}

scoped_environment::~scoped_environment()
{
    try {
        set_variable(name_.c_str(), had_ ? old_.c_str() : nullptr);
    } catch (const std::exception&) {
        // A destructor cannot fail; the next test's own setting holds.
    }
}

std::string without_times(const std::string& catalog)
{
    std::string out;
    for (std::size_t at = 0; at < catalog.size();) {
        std::size_t end = catalog.find('\n', at);
        if (end == std::string::npos) end = catalog.size();
        std::string line = catalog.substr(at, end - at);
        // "YYYY-MM-DD HH:MM" at the end of a catalog line.
        const std::size_t n = line.size();
        // Only the separators are checked, counted from the end of the line. A line that is
        // nothing but a stamp (n = 16) is kept.
        if (n > 16 && line[n - 3] == ':' && line[n - 6] == ' ' && line[n - 9] == '-' && line[n - 12] == '-') {
            line.resize(n - 16);
            // Drops the padding before the stamp: "A  YYYY-MM-DD HH:MM" has n = 19, is cut to 3
            // characters and ends as "A". If only blanks remain, npos + 1 wraps to 0 and the line
            // becomes empty.
            line.erase(line.find_last_not_of(' ') + 1);
        }
        out += line;
        // A last line without a newline stays without one.
        if (end < catalog.size()) out += '\n';
        at = end + 1;
    }
    return out;
}

bytes without_name_and_stamps(bytes tifiles)
{
    // Zeroes the 22 bytes at offsets 16 to 37, so that files differing only there compare equal;
    // shorter input comes back unchanged.
    if (tifiles.size() >= 38) std::fill(tifiles.begin() + 16, tifiles.begin() + 38, 0);
    return tifiles;
}

std::string read_text(const std::string& path)
{
    const bytes data = read_file(path);
    std::string text(data.begin(), data.end());
#ifdef _WIN32
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
#endif
    return text;
}

std::string fixture(const std::string& name)
{
    return std::string(TI99_FIXTURE_DIR) + "/" + name;
}

// Returns the first match in PATH order, or an empty string when there is none or PATH is not set.
std::string find_on_path(const std::string& program)
{
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::stringstream dirs(path);
#ifdef _WIN32
    // A Windows program can start only Windows programs.
    for (std::string dir; std::getline(dirs, dir, ';');) {
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "\\" + program + ".exe";
        if (std::filesystem::exists(candidate)) return candidate;
    }
#else
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty entry in PATH stands for the current directory.
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
#endif
    return {};
}

} // namespace testing_support
