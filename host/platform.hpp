// The primitives of the host layer that differ from one system to another, behind one
// interface. host/posix.cpp and host/windows.cpp each implement all of them, and the build
// compiles the one for its target; host/output_file.cpp builds the staging discipline on
// top of them and holds no system's code of its own.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace host::platform {

// The temporary files that exist and are not yet renamed, as C strings that a signal
// handler (on Windows, the console's handler) can remove. A slot is written whole before
// it is marked used, and both happen with the signals held, so the handler never sees half
// an entry and no temporary file exists without one. When every slot is in use, a further
// table is made and linked on, also with the signals held: a run stages as many files as it
// writes (tidisk takes up to 127 files off a disk in one run).
struct staged_table {
    static constexpr std::size_t slots = 16;
    static constexpr std::size_t path_capacity = 4096;
    char paths[slots][path_capacity];
    volatile int descriptors[slots]; // Windows deletes no file that is still open
    volatile std::sig_atomic_t used[slots];
    staged_table* volatile next;
};
extern staged_table staged; // the first table, in host/output_file.cpp

// The characters that end a folder in a path: '/', and on Windows also '\' and the ':'
// of a drive.
bool is_path_separator(char c);

// Names that are devices wherever they stand: on Windows NUL, CON, PRN, AUX, COM1-9 and
// LPT1-9 (with any extension) and \\.\ paths; none elsewhere.
bool names_a_reserved_device(const std::string& path);

// What tells two names of one file apart from two files: the device and inode, or on
// Windows the volume and file index.
struct file_id {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const file_id&) const = default;
};
std::optional<file_id> identity_of(const std::string& path);
std::optional<file_id> identity_of_descriptor(int fd);

// The name that replacing `path` must rename over: the file a symbolic link points to (the
// name it would create, for a dangling link), or `path` itself.
std::string link_target(const std::string& path);

// `path` as one spelling of where it is: its folder resolved (links, "." and "..") when
// that folder exists, else the whole path made absolute and its "." and ".." taken out;
// then the last name as given. Two names of a file that does not exist yet compare equal.
std::string full_path(const std::string& path);

// Creates a new file from `pattern`, whose last six characters are XXXXXX and are
// replaced; gives its descriptor, or -1 with errno set.
int create_unique_file(std::string& pattern);
void close_descriptor(int fd);

// What a path names, after its links, as the system says: its kind, and what a file
// written in its place takes from it (its permission bits, owner and group).
enum class path_kind { none, regular, folder, other }; // other: a device, FIFO or socket
struct path_status {
    path_kind kind = path_kind::none;
    std::uint32_t mode = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
};
path_status status_of(const std::string& path);

// The size of the regular file open as `file`; 0 for anything else.
std::uint64_t regular_size_of(std::FILE* file);

// A stream over the open descriptor `fd`, or null with errno set.
std::FILE* stream_of_descriptor(int fd, const char* mode);

// Gives the new file `fd` what the replaced file had (`replaced`, when it names a file), or
// the mode bits a newly created one would get, and the text or binary mode of `mode`.
// Returns 0 or an errno value.
int give_mode(int fd, const char* mode, const path_status& replaced);

// Takes an exclusive lock on the file or folder that `path` names, waiting while another
// process holds one, and gives a handle of it, or -1 with errno set. On POSIX it is flock
// on a descriptor of the file; on Windows a named mutex per file identity (volume and file
// index), since a file held open there could not be renamed over, and a byte-range lock
// would keep readers out. Readers are never kept out. On a file system without locks the
// handle is given unlocked.
int lock_path(const std::string& path);
// The identity of the file that the lock is on.
std::optional<file_id> identity_of_lock(int lock);
void unlock(int lock);

// 0 when the user may write `path` (its mode, an ACL, a read-only mount), else the
// errno value that says why not.
int may_write(const std::string& path);

// The number of names (hard links) of the file at `path`; 0 when there is none.
std::uint64_t link_count(const std::string& path);

// The first `size` bytes of the open file `file` mapped copy-on-write: what the program
// changes stays in its memory, and only the pages it changes take memory of their own.
// Null when the system cannot map it; unmap gives the memory back.
std::uint8_t* map_private(std::FILE* file, std::size_t size);
void unmap(std::uint8_t* data, std::size_t size);

// Gives the memory at `data`, `size` bytes, its pages before they are written, in one
// step: a read into fresh memory would otherwise take a page fault for each page, and
// the faults cost more than the copy. Nothing where the system cannot.
void populate(void* data, std::size_t size);

// Flushes the data of `stream` to the disk. Returns 0 or an errno value.
int flush_to_disk(std::FILE* stream);

// Renames `from` over `to`, replacing it. Returns 0 or an errno value.
int replace_file(const std::string& from, const std::string& to);
void remove_file(const std::string& path);

// Installs, once, what removes every staged file when the run is stopped (SIGINT, SIGTERM
// and SIGHUP; on Windows Ctrl-C, Ctrl-Break and closing the console) and then lets it end.
void install_cleanup_handler();

// From the first file renamed into place on, a stop no longer undoes the run: the handler
// ends it with status 0, after a line on standard error that says so where standard error
// takes it without waiting, since the change is made and a caller must not see a failure.
// (Standard output, or the terminal itself, may be paused or a pipe that nobody reads, on
// which the run's own report waits.) A second stop ends the run at once.
void note_commit_started();
inline constexpr char stopped_after_commit[] = "Stopped after the files were written: the change is made\n";

// Holds that removal off while it lives: the signals are blocked (on Windows the console's
// handler waits) and acted on when the last hold ends. Holds may nest.
void hold_signals();
void release_signals();
class signals_held {
public:
    signals_held() { hold_signals(); }
    ~signals_held() { release_signals(); }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;
};

// Before a program's driver runs: a closed standard descriptor is given /dev/null, so that
// no file opened later takes its place, and a reader that went away or a file size limit
// shows as a failed write, never as the end of the program between two files of a set.
void prepare_standard_streams();
// Standard output from now on written as bytes (Windows' text mode would add CRs).
void binary_standard_output();

} // namespace host::platform
