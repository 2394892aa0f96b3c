#include "formats/output_file.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace formats {

namespace {

// The temporary files that exist and are not yet renamed, as C strings that a signal
// handler can pass to unlink(). A slot is written whole before it is marked used, and
// both happen with the signals blocked, so the handler never sees half an entry and no
// temporary file exists without one. memsnap stages five files at most.
struct staged_table {
    static constexpr std::size_t slots = 16;
    static constexpr std::size_t path_capacity = 4096;
    char paths[slots][path_capacity];
    volatile int descriptors[slots]; // Windows deletes no file that is still open
    volatile std::sig_atomic_t used[slots];
};
staged_table staged;

bool is_separator(char c)
{
#ifdef _WIN32
    return c == '/' || c == '\\' || c == ':';
#else
    return c == '/';
#endif
}

std::size_t last_separator(const std::string& path)
{
    for (std::size_t i = path.size(); i-- > 0;)
        if (is_separator(path[i])) return i;
    return std::string::npos;
}

std::string directory_of(const std::string& path)
{
    const auto slash = last_separator(path);
    if (slash == std::string::npos) return ".";
    if (slash == 0) return path.substr(0, 1);
    if (path[slash] == ':') return path.substr(0, slash + 1) + "."; // C:name
    return path.substr(0, slash);
}

std::string base_of(const std::string& path)
{
    const auto slash = last_separator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True for "PREFIX" followed by a descriptor number.
bool names_a_descriptor(const std::string& path, const char* prefix)
{
    const std::size_t n = std::strlen(prefix);
    return path.size() > n && path.compare(0, n, prefix) == 0 &&
           path.find_first_not_of("0123456789", n) == std::string::npos;
}

// /dev/stdout and its kin stand for a stream the caller already has open, even when
// that stream is a regular file: they are written in place, never renamed over. Any other
// name under /dev/ (a file on the tmpfs /dev/shm/) is judged by what it is. On Windows the
// reserved device names (NUL, CON, COM1, ...) and \\.\ paths are devices in every
// directory.
bool names_a_device(const std::string& path)
{
    if (path == "/dev/stdout" || path == "/dev/stderr" || names_a_descriptor(path, "/dev/fd/") ||
        names_a_descriptor(path, "/proc/self/fd/"))
        return true;
#ifdef _WIN32
    if (path.rfind("\\\\.\\", 0) == 0) return true;
    std::string base = base_of(path);
    base = base.substr(0, base.find('.'));
    for (char& c : base) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (base == "NUL" || base == "CON" || base == "PRN" || base == "AUX") return true;
    if (base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) && base[3] >= '1' &&
        base[3] <= '9')
        return true;
#endif
    return false;
}

#ifdef _WIN32

std::wstring wide(const std::string& text)
{
    const int n = ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(n > 0 ? static_cast<std::size_t>(n) : 1, L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, out.data(), n);
    out.resize(out.size() - 1);
    return out;
}

// Set while a set of files is being renamed into place; the console handler, which runs
// on a thread of its own, waits for the set to be whole.
std::atomic<int> renames_held{0};

// The console's Ctrl-C, Ctrl-Break and close: the staged files are closed and removed,
// then the default handler ends the program.
BOOL WINAPI remove_staged_on_break(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        while (renames_held.load() != 0) ::Sleep(1);
        for (std::size_t i = 0; i < staged_table::slots; ++i) {
            if (!staged.used[i]) continue;
            if (staged.descriptors[i] >= 0) ::_close(staged.descriptors[i]);
            ::DeleteFileA(staged.paths[i]);
        }
    }
    return FALSE;
}

void install_cleanup_handler()
{
    static bool installed = false;
    if (!installed) installed = ::SetConsoleCtrlHandler(remove_staged_on_break, TRUE) != 0;
}

// The console handler runs on a thread of its own; there is no signal to hold, but the
// handler is made to wait while a set is renamed.
class signals_held {
public:
    signals_held() { ++renames_held; }
    ~signals_held() { --renames_held; }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;
};

struct file_id {
    unsigned long long volume = 0, index = 0;
    bool operator==(const file_id&) const = default;
};

std::optional<file_id> identity_of(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(handle, &info)) return std::nullopt;
    return file_id{info.dwVolumeSerialNumber,
                   static_cast<unsigned long long>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

std::optional<file_id> identity_of(const std::string& path)
{
    const HANDLE handle = ::CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const auto id = identity_of(handle);
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    return id;
}

std::optional<file_id> identity_of_descriptor(int fd)
{
    return identity_of(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)));
}

// No symbolic links to follow here.
std::string link_target(const std::string& path)
{
    return path;
}

// The new file keeps Windows' default attributes.
int give_mode(int fd, const char* mode, bool, const struct stat&)
{
    ::_setmode(fd, std::strchr(mode, 'b') ? _O_BINARY : _O_TEXT);
    return 0;
}

int flush_to_disk(std::FILE* stream)
{
    return ::_commit(::_fileno(stream)) == 0 ? 0 : errno;
}

// rename() refuses to replace an existing file on Windows.
int replace_file(const std::string& from, const std::string& to)
{
    if (::MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
    return ::GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
}

void remove_file(const std::string& path)
{
    ::_unlink(path.c_str());
}

#else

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

struct file_id {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const file_id&) const = default;
};

std::optional<file_id> identity_of(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return file_id{info.st_dev, info.st_ino};
}

std::optional<file_id> identity_of_descriptor(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return file_id{info.st_dev, info.st_ino};
}

// The file a symbolic link points to is replaced, not the link itself. A dangling link is
// followed link by link to the name that does not exist yet, which is then created.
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
        target = next.front() == '/' ? next : directory_of(target) + "/" + next;
    }
    return target;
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

// mkstemp makes the file private (0600); it gets the mode the replaced file had, or the
// one a newly created file would get.
int give_mode(int fd, const char*, bool exists, const struct stat& replaced)
{
    return ::fchmod(fd, exists ? (replaced.st_mode & 07777) : default_file_mode()) == 0 ? 0 : errno;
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

#endif

// Enters `path` in the table; -1 when it is full or the path too long for a slot.
int enter_staged(const std::string& path, int fd)
{
    if (path.size() >= staged_table::path_capacity) return -1;
    for (std::size_t i = 0; i < staged_table::slots; ++i) {
        if (staged.used[i]) continue;
        std::memcpy(staged.paths[i], path.c_str(), path.size() + 1);
        staged.descriptors[i] = fd;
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

} // namespace

bool names_a_stream(const std::string& path)
{
    if (names_a_device(path)) return true;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

bool same_file_as_descriptor(const std::string& path, int fd)
{
    const auto a = identity_of(path);
    const auto b = identity_of_descriptor(fd);
    return a && b && *a == *b;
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

    target_ = link_target(path);

    struct stat info {};
    const bool exists = ::stat(target_.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) return EISDIR;
    if ((exists && !S_ISREG(info.st_mode)) || names_a_device(path)) {
        // A device or FIFO is written in place.
        stream_ = std::fopen(path.c_str(), mode);
        return stream_ ? 0 : errno;
    }
    if (exists && !input_path.empty()) {
        const auto replaced = identity_of(target_);
        const auto input = identity_of(input_path);
        replaces_input_ = replaced && input && *replaced == *input;
    }

    // The temporary file lives beside the target so that the rename stays within one file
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
        staged_slot_ = enter_staged(staging, fd);
        if (staged_slot_ < 0) {
            ::close(fd);
            remove_file(staging);
            return EMFILE;
        }
        staging_path_ = staging;
        int error = give_mode(fd, mode, exists, info);
        if (error == 0 && !(stream_ = ::fdopen(fd, mode))) error = errno;
        if (error != 0) {
            ::close(fd);
            remove_file(staging_path_);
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
    if (!error && replaces_input_) error = flush_to_disk(stream_);
    if (staged_slot_ >= 0) staged.descriptors[staged_slot_] = -1; // closed below
    if (std::fclose(stream_) != 0 && !error) error = errno;
    stream_ = nullptr;
    if (!error) finished_ = true;
    return error;
}

int commit_set(std::span<output_file> files, std::size_t& failed)
{
    const signals_held held;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (const int error = files[i].commit(); error != 0) {
            failed = i;
            return error;
        }
    }
    return 0;
}

int output_file::commit()
{
    if (!finished_) return EBADF;
    if (!staging_path_.empty()) {
        const signals_held held;
        if (const int error = replace_file(staging_path_, target_); error != 0) return error;
        leave_staged(std::exchange(staged_slot_, -1));
        staging_path_.clear();
    }
    committed_ = true;
    return 0;
}

void output_file::discard()
{
    if (staged_slot_ >= 0) staged.descriptors[staged_slot_] = -1;
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!staging_path_.empty()) {
        const signals_held held;
        remove_file(staging_path_);
        leave_staged(std::exchange(staged_slot_, -1));
        staging_path_.clear();
    }
    finished_ = false;
}

} // namespace formats
