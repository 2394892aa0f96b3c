// The host layer's primitives on Windows.
#include "host/platform.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace host::platform {

namespace {

std::wstring wide(const std::string& text)
{
    const int n = ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(n > 0 ? static_cast<std::size_t>(n) : 1, L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, out.data(), n);
    out.resize(out.size() - 1);
    return out;
}

// Above zero while the console's handler must wait: a set of files is being renamed.
std::atomic<int> holds{0};

// The console's Ctrl-C, Ctrl-Break and close, on a thread of their own: once no hold is
// in force, the staged files are closed and removed, then the default handler ends the
// program.
std::atomic<bool> commit_started{false};

BOOL WINAPI remove_staged_on_break(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        while (holds.load() != 0) ::Sleep(1);
        if (commit_started.load()) {
            // A second event while the line waits on a console or pipe that is not read
            // ends the run at once: the change is made either way.
            static std::atomic<bool> stopping{false};
            if (stopping.exchange(true)) ::ExitProcess(0);
            DWORD written = 0;
            ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), stopped_after_commit, sizeof stopped_after_commit - 1,
                        &written, nullptr);
            ::ExitProcess(0);
        }
        for (const staged_table* table = &staged; table; table = table->next) {
            for (std::size_t i = 0; i < staged_table::slots; ++i) {
                if (!table->used[i]) continue;
                if (table->descriptors[i] >= 0) ::_close(table->descriptors[i]);
                ::DeleteFileA(table->paths[i]);
            }
        }
    }
    return FALSE;
}

std::optional<file_id> identity_of_handle(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(handle, &info)) return std::nullopt;
    return file_id{info.dwVolumeSerialNumber,
                   static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

} // namespace

bool is_path_separator(char c)
{
    return c == '/' || c == '\\' || c == ':';
}

bool names_a_reserved_device(const std::string& path)
{
    if (path.rfind("\\\\.\\", 0) == 0) return true;
    std::size_t start = path.size();
    while (start > 0 && !is_path_separator(path[start - 1])) --start;
    std::string base = path.substr(start);
    base = base.substr(0, base.find('.'));
    for (char& c : base) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (base == "NUL" || base == "CON" || base == "PRN" || base == "AUX") return true;
    return base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) && base[3] >= '1' &&
           base[3] <= '9';
}

std::optional<file_id> identity_of(const std::string& path)
{
    const HANDLE handle = ::CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const auto id = identity_of_handle(handle);
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    return id;
}

std::optional<file_id> identity_of_descriptor(int fd)
{
    return identity_of_handle(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)));
}

// No symbolic links to follow here.
std::string link_target(const std::string& path)
{
    return path;
}

std::string full_path(const std::string& path)
{
    // Windows makes a path absolute and takes out its "." and ".." itself.
    char full[MAX_PATH * 4];
    if (::_fullpath(full, path.c_str(), sizeof full)) return full;
    return path;
}

int create_unique_file(std::string& pattern)
{
    return ::mkstemp(pattern.data());
}

void close_descriptor(int fd)
{
    ::_close(fd);
}

// The new file keeps Windows' default attributes; only its text or binary mode is set.
int give_mode(int fd, const char* mode, const path_status&)
{
    ::_setmode(fd, std::strchr(mode, 'b') ? _O_BINARY : _O_TEXT);
    return 0;
}

path_status status_of(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    using kind = path_kind;
    return {S_ISREG(info.st_mode) ? kind::regular : S_ISDIR(info.st_mode) ? kind::folder : kind::other,
            static_cast<std::uint32_t>(info.st_mode & 0777), 0, 0};
}

std::uint64_t regular_size_of(std::FILE* file)
{
    struct stat info {};
    return ::fstat(::_fileno(file), &info) == 0 && S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
}

std::FILE* stream_of_descriptor(int fd, const char* mode)
{
    return ::_fdopen(fd, mode);
}

// The locks this process holds: the mutex and the identity it is named for.
struct held_lock {
    HANDLE mutex;
    file_id id;
};
std::vector<held_lock> held_locks;

int lock_path(const std::string& path)
{
    const auto id = identity_of(path);
    if (!id) {
        errno = ENOENT;
        return -1;
    }
    char name[80];
    std::snprintf(name, sizeof name, "Local\\ti99-lock-%llx-%llx", static_cast<unsigned long long>(id->volume),
                  static_cast<unsigned long long>(id->index));
    const HANDLE mutex = ::CreateMutexA(nullptr, FALSE, name);
    if (!mutex) {
        errno = EACCES;
        return -1;
    }
    // A mutex left by a run that ended without releasing it is abandoned, and taken.
    const DWORD waited = ::WaitForSingleObject(mutex, INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        ::CloseHandle(mutex);
        errno = EIO;
        return -1;
    }
    held_locks.push_back({mutex, *id});
    return static_cast<int>(held_locks.size() - 1);
}

std::optional<file_id> identity_of_lock(int lock)
{
    return held_locks[static_cast<std::size_t>(lock)].id;
}

void unlock(int lock)
{
    held_lock& held = held_locks[static_cast<std::size_t>(lock)];
    if (held.mutex) {
        ::ReleaseMutex(held.mutex);
        ::CloseHandle(held.mutex);
        held.mutex = nullptr;
    }
}

int may_write(const std::string& path)
{
    return ::_waccess(wide(path).c_str(), 2) == 0 ? 0 : errno;
}

std::uint64_t link_count(const std::string& path)
{
    // The C runtime's stat gives every file one link: the file's own information counts them.
    const HANDLE file = ::CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = ::GetFileInformationByHandle(file, &info);
    ::CloseHandle(file);
    return known ? info.nNumberOfLinks : 0;
}

// A copy-on-write view would keep the file open for as long as it lives, and Windows
// refuses to replace a file that is open: the caller reads the file instead.
std::uint8_t* map_private(std::FILE*, std::size_t)
{
    return nullptr;
}

void unmap(std::uint8_t*, std::size_t) {}

void populate(void*, std::size_t) {}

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

void install_cleanup_handler()
{
    static bool installed = false;
    if (!installed) installed = ::SetConsoleCtrlHandler(remove_staged_on_break, TRUE) != 0;
}

void note_commit_started()
{
    commit_started = true;
}

void hold_signals()
{
    ++holds;
}

void release_signals()
{
    --holds;
}

// Windows has no signal for a reader that went away, and a closed standard handle is
// never handed to a new file.
void prepare_standard_streams() {}

void binary_standard_output()
{
    std::fflush(stdout);
    ::_setmode(::_fileno(stdout), _O_BINARY);
}

} // namespace host::platform
