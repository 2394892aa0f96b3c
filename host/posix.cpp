// The host layer's primitives on POSIX systems.
#include "host/platform.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host::platform {

namespace {

constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t commit_started = 0;

extern "C" void end_at_once(int)
{
    ::_exit(0);
}

// Once the change is made: the line that says so, written only when standard error takes
// it without waiting (a paused terminal or a full pipe would hold the run for ever), and
// status 0. A second signal meanwhile ends the run at once.
void end_after_commit()
{
    struct sigaction at_once {};
    at_once.sa_handler = end_at_once;
    sigemptyset(&at_once.sa_mask);
    sigset_t set;
    sigemptyset(&set);
    for (int s : cleanup_signals) {
        ::sigaction(s, &at_once, nullptr);
        sigaddset(&set, s);
    }
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    struct pollfd error_stream {2, POLLOUT, 0};
    if (::poll(&error_stream, 1, 0) == 1 && (error_stream.revents & POLLOUT)) {
        const ssize_t ignored = ::write(2, stopped_after_commit, sizeof stopped_after_commit - 1);
        static_cast<void>(ignored);
    }
    ::_exit(0);
}

extern "C" void remove_staged_and_die(int signal_number)
{
    if (commit_started) end_after_commit();
    for (const staged_table* table = &staged; table; table = table->next)
        for (std::size_t i = 0; i < staged_table::slots; ++i)
            if (table->used[i]) ::unlink(table->paths[i]);
    // The default action, once this handler returns, ends the program by that signal,
    // so that the shell and make see the run killed.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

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

int hold_depth = 0;
sigset_t mask_before_hold;

} // namespace

bool is_path_separator(char c)
{
    return c == '/';
}

bool names_a_reserved_device(const std::string&)
{
    return false;
}

std::optional<file_id> identity_of(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return file_id{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<file_id> identity_of_descriptor(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return file_id{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// A dangling link is followed link by link to the name that does not exist yet.
std::string link_target(const std::string& path)
{
    struct stat link_info {};
    if (::lstat(path.c_str(), &link_info) != 0 || !S_ISLNK(link_info.st_mode)) return path;
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        std::string target = resolved;
        std::free(resolved);
        return target;
    }
    std::string target = path;
    for (int hops = 0; hops < 40 && ::lstat(target.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode); ++hops) {
        std::string next(PATH_MAX, '\0');
        const ssize_t n = ::readlink(target.c_str(), next.data(), next.size());
        if (n <= 0) break;
        next.resize(static_cast<std::size_t>(n));
        if (next.front() != '/') {
            const std::size_t slash = target.rfind('/');
            if (slash != std::string::npos) next = target.substr(0, slash + 1) + next;
        }
        target = next;
    }
    return target;
}

std::string full_path(const std::string& path)
{
    const std::size_t slash = path.rfind('/'); // a character of the path, when found
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    if (leaf != "." && leaf != "..") {
        if (char* resolved = ::realpath(folder.c_str(), nullptr)) {
            std::string full = resolved;
            std::free(resolved);
            return (full == "/" ? "" : full) + "/" + leaf;
        }
    }
    // No such folder: the path made absolute, by its names alone.
    std::string absolute = path;
    if (path.empty() || path[0] != '/') {
        std::string here(PATH_MAX, '\0');
        if (::getcwd(here.data(), here.size())) absolute = std::string(here.c_str()) + "/" + path;
    }
    std::vector<std::string> names;
    for (std::size_t at = 0; at <= absolute.size();) {
        std::size_t end = absolute.find('/', at);
        if (end == std::string::npos) end = absolute.size();
        const std::string name = absolute.substr(at, end - at);
        if (name == "..") {
            if (!names.empty()) names.pop_back();
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        at = end + 1;
    }
    std::string full;
    for (const std::string& name : names) full += "/" + name;
    return full.empty() ? "/" : full;
}

int create_unique_file(std::string& pattern)
{
    return ::mkstemp(pattern.data());
}

void close_descriptor(int fd)
{
    ::close(fd);
}

// mkstemp makes the file private (0600) and the user's; it gets the mode the replaced file
// had, or the one a newly created file would get, and the replaced file's owner and group
// as far as the system lets the user give them (root may give both; a user the group, when
// a member of it). The owner comes first, since a change of owner clears set-id bits.
int give_mode(int fd, const char*, const path_status& replaced)
{
    const bool exists = replaced.kind != path_kind::none;
    if (exists && ::fchown(fd, replaced.owner, replaced.group) != 0) {
        const int ignored = ::fchown(fd, static_cast<uid_t>(-1), replaced.group);
        static_cast<void>(ignored);
    }
    return ::fchmod(fd, exists ? static_cast<mode_t>(replaced.mode) : default_file_mode()) == 0 ? 0 : errno;
}

path_status status_of(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    using kind = path_kind;
    return {S_ISREG(info.st_mode) ? kind::regular : S_ISDIR(info.st_mode) ? kind::folder : kind::other,
            static_cast<std::uint32_t>(info.st_mode & 07777), static_cast<std::uint32_t>(info.st_uid),
            static_cast<std::uint32_t>(info.st_gid)};
}

std::uint64_t regular_size_of(std::FILE* file)
{
    struct stat info {};
    return ::fstat(::fileno(file), &info) == 0 && S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
}

std::FILE* stream_of_descriptor(int fd, const char* mode)
{
    return ::fdopen(fd, mode);
}

int lock_path(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        // A file system that has no locks (some network and FUSE mounts) takes the run
        // unlocked, as before there were locks, rather than refusing every change.
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) break;
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

std::optional<file_id> identity_of_lock(int lock)
{
    return identity_of_descriptor(lock);
}

void unlock(int lock)
{
    ::close(lock); // the lock ends with the descriptor
}

int may_write(const std::string& path)
{
    return ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
}

std::uint64_t link_count(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_nlink) : 0;
}

std::uint8_t* map_private(std::FILE* file, std::size_t size)
{
    // Without MAP_POPULATE, which would copy every page for writing: a read maps the page
    // cache's pages (a fault maps several at once), and only a page written is copied.
    void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, ::fileno(file), 0);
    return at == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(at);
}

void unmap(std::uint8_t* data, std::size_t size)
{
    ::munmap(data, size);
}

void populate(void* data, std::size_t size)
{
#ifdef MADV_POPULATE_WRITE
    const auto first = reinterpret_cast<std::uintptr_t>(data) & ~std::uintptr_t{4095};
    const auto end = reinterpret_cast<std::uintptr_t>(data) + size;
    // Only pages the memory holds whole or in part; a kernel without it says EINVAL.
    ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
    static_cast<void>(data);
    static_cast<void>(size);
#endif
}

int flush_to_disk(std::FILE* stream)
{
    return ::fsync(::fileno(stream)) == 0 ? 0 : errno;
}

int replace_file(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void remove_file(const std::string& path)
{
    ::unlink(path.c_str());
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

void note_commit_started()
{
    commit_started = 1;
}

void hold_signals()
{
    if (hold_depth++ > 0) return;
    sigset_t set;
    sigemptyset(&set);
    for (int s : cleanup_signals) sigaddset(&set, s);
    ::sigprocmask(SIG_BLOCK, &set, &mask_before_hold);
}

void release_signals()
{
    // A signal that came while held is delivered here, once the last hold ends.
    if (--hold_depth == 0) ::sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
}

void binary_standard_output() {}

void prepare_standard_streams()
{
    // /dev/null opened for reading takes the place of a closed descriptor: writes to it
    // fail, so a message that cannot be written still shows as a failed flush.
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            const int null_fd = ::open("/dev/null", O_RDONLY);
            if (null_fd >= 0 && null_fd != fd) {
                ::dup2(null_fd, fd);
                ::close(null_fd);
            }
        }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace host::platform
