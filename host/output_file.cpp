// Output files that appear whole or not at all: the staging discipline, the same on every
// system, over the primitives of host/platform.hpp.
//
// The steps, and why they come in this order:
//  1. The name is resolved first (a link to the file it points to) and looked at without
//     opening it: a device, FIFO or socket is written in place, since it cannot be renamed
//     over, and opening a FIFO to find out could hold the run up.
//  2. The temporary file is created beside the target, so that the rename stays within
//     one file system and is atomic; a rename across file systems would fail or copy.
//  3. It is created and entered in the table of staged files in one step with the signals
//     held, so that no temporary file exists that a stopped run would not remove.
//  4. Every write, the flush and the close are checked before the file counts as finished:
//     a close can report a write that the disk refused late (NFS, quotas).
//  5. Only a finished file is renamed over the target, again with the signals held, and
//     leaves the table in the same step; a set of files is renamed under one hold, so that
//     a run stopped then ends with the whole set new. Until then a failure or a signal
//     removes the temporary file and the old one stays as it was.
//  6. The data goes to the disk (fsync) only for a file that replaces the run's own input,
//     before the rename, so that a crash cannot cost the only copy.
#include "host/output_file.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "host/platform.hpp"

namespace host {

namespace platform {
staged_table staged;
} // namespace platform

namespace {

using platform::staged;
using platform::staged_table;
using platform::signals_held;

std::size_t last_separator(const std::string& path)
{
    for (std::size_t i = path.size(); i-- > 0;)
        if (platform::is_path_separator(path[i])) return i;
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
    const auto slash = last_separator(path); // a character of the path, when found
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
// name under /dev/ (a file on the tmpfs /dev/shm/) is judged by what it is. Some systems
// have names that are devices in every folder.
bool names_a_device(const std::string& path)
{
    return path == "/dev/stdin" || path == "/dev/stdout" || path == "/dev/stderr" ||
           names_a_descriptor(path, "/dev/fd/") || names_a_descriptor(path, "/proc/self/fd/") ||
           platform::names_a_reserved_device(path);
}

// A slot of the tables: the table's place in the chain and the slot in it.
struct slot_ref {
    staged_table* table;
    std::size_t index;
};

slot_ref slot_at(int slot)
{
    staged_table* table = &staged;
    for (int n = slot / static_cast<int>(staged_table::slots); n > 0; --n) table = table->next;
    return {table, static_cast<std::size_t>(slot) % staged_table::slots};
}

// Enters `path` in the tables, with the signals held; -1 when the path is too long for a
// slot or no further table can be made.
int enter_staged(const std::string& path, int fd)
{
    if (path.size() >= staged_table::path_capacity) return -1;
    int base = 0;
    for (staged_table* table = &staged;; table = table->next, base += static_cast<int>(staged_table::slots)) {
        for (std::size_t i = 0; i < staged_table::slots; ++i) {
            if (table->used[i]) continue;
            std::memcpy(table->paths[i], path.c_str(), path.size() + 1);
            table->descriptors[i] = fd;
            std::atomic_signal_fence(std::memory_order_seq_cst); // the path is whole before it counts
            table->used[i] = 1;
            return base + static_cast<int>(i);
        }
        if (!table->next) {
            auto* more = new (std::nothrow) staged_table{};
            if (!more) return -1;
            std::atomic_signal_fence(std::memory_order_seq_cst); // zeroed before it is linked
            table->next = more;
        }
    }
}

void leave_staged(int slot)
{
    if (slot >= 0) {
        const slot_ref ref = slot_at(slot);
        ref.table->used[ref.index] = 0;
    }
}

void forget_descriptor(int slot)
{
    if (slot >= 0) {
        const slot_ref ref = slot_at(slot);
        ref.table->descriptors[ref.index] = -1;
    }
}

// Renames a finished set into place under one hold of the signals; nothing else happens
// while they are held. 0, or the errno value of the rename that failed, with `failed` set
// to its index.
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

} // namespace

bool names_a_stream(const std::string& path)
{
    if (names_a_device(path)) return true;
    return platform::status_of(path).kind == platform::path_kind::other;
}

bool same_file_as_descriptor(const std::string& path, int fd)
{
    const auto a = platform::identity_of(path);
    const auto b = platform::identity_of_descriptor(fd);
    return a && b && *a == *b;
}

bool same_file(const std::string& a, const std::string& b)
{
    const auto id_a = platform::identity_of(a);
    const auto id_b = platform::identity_of(b);
    if (id_a || id_b) return id_a && id_b && *id_a == *id_b;
    return platform::full_path(a) == platform::full_path(b);
}

int may_write(const std::string& path)
{
    return platform::may_write(path);
}

std::string folder_of(const std::string& path)
{
    return directory_of(path);
}

int file_lock::lock(const std::string& path)
{
    release();
    for (;;) {
        const std::string target = platform::link_target(path);
        const bool exists = platform::identity_of(target).has_value();
        const int lock = platform::lock_path(exists ? target : directory_of(target));
        if (lock < 0) {
            if (exists && errno == ENOENT) continue; // renamed away before the open: look again
            return errno;
        }
        // Still the file the name leads to, or still no file: else a run before this one
        // put a new file in place while this one waited, and the lock is taken on that.
        const auto now = platform::identity_of(target);
        const bool same = exists ? now && now == platform::identity_of_lock(lock) : !now;
        if (same) {
            lock_ = lock;
            return 0;
        }
        platform::unlock(lock);
    }
}

void file_lock::release()
{
    if (lock_ >= 0) platform::unlock(lock_);
    lock_ = -1;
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

    target_ = platform::link_target(path);

    using kind = platform::path_kind;
    const platform::path_status status = platform::status_of(target_);
    if (status.kind == kind::folder) return EISDIR;
    if (status.kind == kind::other || names_a_device(path)) {
        // A device or FIFO is written in place.
        stream_ = std::fopen(path.c_str(), mode);
        return stream_ ? 0 : errno;
    }
    if (status.kind == kind::regular && !input_path.empty()) {
        const auto replaced = platform::identity_of(target_);
        const auto input = platform::identity_of(input_path);
        replaces_input_ = replaced && input && *replaced == *input;
    }

    return stage(mode, status);
}

// Creates the temporary file beside the target, with the mode of the file it replaces (or
// of a new one), entered in the table of staged files in the same step.
int output_file::stage(const char* mode, const platform::path_status& replaced)
{
    // The temporary file lives beside the target so that the rename stays within one file
    // system and is atomic; a rename across file systems would fail or copy.
    std::string base = base_of(target_);
    if (base.size() > 200) base.resize(200);
    std::string staging = directory_of(target_) + "/." + base + ".XXXXXX";
    if (staging.size() >= staged_table::path_capacity) return ENAMETOOLONG;
    platform::install_cleanup_handler();
    {
        const signals_held held;
        const int fd = platform::create_unique_file(staging);
        if (fd < 0) return errno;
        staged_slot_ = enter_staged(staging, fd);
        if (staged_slot_ < 0) {
            platform::close_descriptor(fd);
            platform::remove_file(staging);
            return EMFILE;
        }
        staging_path_ = staging;
        int error = platform::give_mode(fd, mode, replaced);
        if (error == 0 && !(stream_ = platform::stream_of_descriptor(fd, mode))) error = errno;
        if (error != 0) {
            platform::close_descriptor(fd);
            platform::remove_file(staging_path_);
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
    if (!error && replaces_input_) error = platform::flush_to_disk(stream_);
    forget_descriptor(staged_slot_); // closed below
    if (std::fclose(stream_) != 0 && !error) error = errno;
    stream_ = nullptr;
    if (!error) finished_ = true;
    return error;
}

std::optional<write_failure> write_set(std::span<const finished_file> files, const std::string& input_path,
                                       const std::function<int()>& before_commit)
{
    std::vector<output_file> staged(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        int error = staged[i].open(files[i].name, "wb", input_path);
        for (const auto piece : files[i].pieces) {
            if (error != 0) break;
            errno = 0;
            if (std::fwrite(piece.data(), 1, piece.size(), staged[i].stream()) != piece.size())
                error = errno ? errno : EIO;
        }
        if (error == 0) error = staged[i].finish();
        if (error != 0) return write_failure{i, error}; // the staged files go with `staged`
    }
    if (before_commit)
        if (const int error = before_commit(); error != 0) return write_failure{files.size(), error};
    std::size_t failed = 0;
    if (const int error = commit_set(staged, failed); error != 0) return write_failure{failed, error, failed};
    return std::nullopt;
}

std::string write_failure_line(std::span<const finished_file> files, const write_failure& failure)
{
    std::string line = "Can't write '" + files[failure.index].name + "': " + std::strerror(failure.error);
    if (failure.replaced > 0) {
        line += "; in place already, and new:";
        for (std::size_t i = 0; i < failure.replaced; ++i) line += " '" + files[i].name + "'";
    }
    return line + "\n";
}

std::string base_name(const std::string& path)
{
    return base_of(path);
}

int output_file::commit()
{
    if (!finished_) return EBADF;
    if (!staging_path_.empty()) {
        const signals_held held;
        if (const int error = platform::replace_file(staging_path_, target_); error != 0) return error;
        platform::note_commit_started();
        leave_staged(std::exchange(staged_slot_, -1));
        staging_path_.clear();
    }
    committed_ = true;
    return 0;
}

void output_file::discard()
{
    forget_descriptor(staged_slot_);
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!staging_path_.empty()) {
        const signals_held held;
        platform::remove_file(staging_path_);
        leave_staged(std::exchange(staged_slot_, -1));
        staging_path_.clear();
    }
    finished_ = false;
}

} // namespace host
