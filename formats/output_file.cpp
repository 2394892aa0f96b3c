#include "formats/output_file.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace formats {

namespace {

// Mode bits a new file gets from fopen: 0666 less the process's umask, which is read
// once (reading it means setting it).
mode_t default_file_mode()
{
    static const mode_t mode = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return 0666 & ~mask;
    }();
    return mode;
}

std::string directory_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// /dev/stdout and its kin stand for a stream the caller already has open, even when
// that stream is a regular file: they are written in place, never renamed over.
bool under_dev_or_proc(const std::string& path)
{
    return path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0;
}

// The temporary files that exist and are not yet renamed, as C strings that a signal
// handler can pass to unlink(). A slot is written whole before it is marked used, and
// both happen with the three signals blocked, so the handler never sees half an entry
// and no temporary file exists without one. memsnap stages five files at most.
struct staged_table {
    static constexpr std::size_t slots = 16;
    static constexpr std::size_t path_capacity = 4096;
    char paths[slots][path_capacity];
    volatile std::sig_atomic_t used[slots];
};
staged_table staged;

constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_staged_and_die(int signal_number)
{
    for (std::size_t i = 0; i < staged_table::slots; ++i)
        if (staged.used[i]) ::unlink(staged.paths[i]);
    // The default action, once this handler returns, ends the program by that signal,
    // so that the shell and make see the run killed.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void install_cleanup_handler()
{
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = remove_staged_and_die;
    sigemptyset(&action.sa_mask);
    for (int s : cleanup_signals) sigaddset(&action.sa_mask, s);
    for (int s : cleanup_signals) {
        struct sigaction previous {};
        // A signal the caller ignores (nohup, a background job) stays ignored.
        if (::sigaction(s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        ::sigaction(s, &action, nullptr);
    }
}

// Blocks the three signals for as long as it lives.
class signals_held {
public:
    signals_held()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int s : cleanup_signals) sigaddset(&set, s);
        ::sigprocmask(SIG_BLOCK, &set, &previous_);
    }
    ~signals_held() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;

private:
    sigset_t previous_;
};

// Enters `path` in the table; -1 when it is full or the path too long for a slot.
int enter_staged(const std::string& path)
{
    if (path.size() >= staged_table::path_capacity) return -1;
    for (std::size_t i = 0; i < staged_table::slots; ++i) {
        if (staged.used[i]) continue;
        std::memcpy(staged.paths[i], path.c_str(), path.size() + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst); // the path is whole before it counts
        staged.used[i] = 1;
        return static_cast<int>(i);
    }
    return -1;
}

void leave_staged(int slot)
{
    if (slot >= 0) staged.used[slot] = 0;
}

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

bool names_a_stream(const std::string& path)
{
    if (under_dev_or_proc(path)) return true;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

output_file::output_file(output_file&& other) noexcept
    : path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      staging_path_(std::move(other.staging_path_)),
      staged_slot_(std::exchange(other.staged_slot_, -1)),
      stream_(std::exchange(other.stream_, nullptr)),
      replaces_input_(other.replaces_input_),
      finished_(other.finished_),
      committed_(std::exchange(other.committed_, true))
{
    other.staging_path_.clear();
}

output_file& output_file::operator=(output_file&& other) noexcept
{
    if (this != &other) {
        discard();
        path_ = std::move(other.path_);
        target_ = std::move(other.target_);
        staging_path_ = std::move(other.staging_path_);
        other.staging_path_.clear();
        staged_slot_ = std::exchange(other.staged_slot_, -1);
        stream_ = std::exchange(other.stream_, nullptr);
        replaces_input_ = other.replaces_input_;
        finished_ = other.finished_;
        committed_ = std::exchange(other.committed_, true);
    }
    return *this;
}

output_file::~output_file()
{
    if (!committed_) discard();
}

int output_file::open(const std::string& path, const char* mode, const std::string& input_path)
{
    discard();
    path_ = path;
    target_ = path;
    finished_ = false;
    committed_ = false;
    replaces_input_ = false;
    if (base_of(path).empty()) return EISDIR;

    // Replace the file a symbolic link points to, not the link itself.
    struct stat link_info {};
    if (::lstat(path.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode)) {
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            target_ = resolved;
            std::free(resolved);
        }
    }

    struct stat info {};
    const bool exists = ::stat(target_.c_str(), &info) == 0;
    if ((exists && !S_ISREG(info.st_mode)) || under_dev_or_proc(path)) {
        // A device or FIFO is written in place; a directory makes fopen fail with EISDIR.
        stream_ = std::fopen(path.c_str(), mode);
        return stream_ ? 0 : errno;
    }
    struct stat input {};
    replaces_input_ = exists && !input_path.empty() && ::stat(input_path.c_str(), &input) == 0 && same_file(info, input);

    // The temporary file lives beside the target so that rename() stays within one file
    // system and is atomic; a rename across file systems would fail or copy.
    std::string base = base_of(target_);
    if (base.size() > 200) base.resize(200);
    std::string staging = directory_of(target_) + "/." + base + ".XXXXXX";
    if (staging.size() >= staged_table::path_capacity) return ENAMETOOLONG;
    install_cleanup_handler();
    {
        const signals_held held;
        const int fd = ::mkstemp(staging.data());
        if (fd < 0) return errno;
        staged_slot_ = enter_staged(staging);
        if (staged_slot_ < 0) {
            ::close(fd);
            ::unlink(staging.c_str());
            return EMFILE;
        }
        staging_path_ = staging;

        // mkstemp makes the file private (0600); give it the mode the replaced file had,
        // or the one a newly created file would get.
        const mode_t file_mode = exists ? (info.st_mode & 07777) : default_file_mode();
        if (::fchmod(fd, file_mode) != 0 || !(stream_ = ::fdopen(fd, mode))) {
            const int error = errno;
            ::close(fd);
            ::unlink(staging_path_.c_str());
            leave_staged(std::exchange(staged_slot_, -1));
            staging_path_.clear();
            return error;
        }
    }
    // The writers hand over whole files or large blocks: each goes out in one write.
    std::setvbuf(stream_, nullptr, _IONBF, 0);
    return 0;
}

int output_file::finish()
{
    if (!stream_) return finished_ ? 0 : EBADF;
    int error = 0;
    // A write that failed earlier leaves the stream's error flag set even when this flush
    // has nothing left to write, so the flag is asked as well.
    errno = 0;
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) error = errno ? errno : EIO;
    // The only copy of the input is about to be replaced: on disk first.
    if (!error && replaces_input_ && ::fsync(::fileno(stream_)) != 0) error = errno;
    if (std::fclose(stream_) != 0 && !error) error = errno;
    stream_ = nullptr;
    if (!error) finished_ = true;
    return error;
}

int output_file::commit()
{
    if (!finished_) return EBADF;
    if (!staging_path_.empty()) {
        const signals_held held;
        if (std::rename(staging_path_.c_str(), target_.c_str()) != 0) return errno;
        leave_staged(std::exchange(staged_slot_, -1));
        staging_path_.clear();
    }
    committed_ = true;
    return 0;
}

void output_file::discard()
{
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!staging_path_.empty()) {
        const signals_held held;
        ::unlink(staging_path_.c_str());
        leave_staged(std::exchange(staged_slot_, -1));
        staging_path_.clear();
    }
    finished_ = false;
}

} // namespace formats
