// Output files that appear whole or not at all.
//
// A file is written under a temporary name in the directory of its final name and renamed
// over that name only once every write, the flush and the close have succeeded. A run that
// fails removes its temporary file, and a file that already had the name stays exactly as
// it was. A name that is an existing device, FIFO or socket (/dev/null, a pipe) is written
// directly, and so are /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N,
// even when they lead to a regular file: such a file cannot be replaced by renaming, and
// must not be.
//
// The temporary name is the final one with a dot before it and six random characters
// after it (.OUT1.a8Zk3q). A name that is a dangling symbolic link creates the file the
// link points to, as a link to an existing file replaces its target. Every such file that exists is listed in a table that a handler
// of SIGINT, SIGTERM and SIGHUP empties, removing the files, before the signal ends the
// program: an interrupted run leaves nothing behind. Only SIGKILL or a crash of the
// machine can leave one, and it may be deleted.
//
// Like the assemblers and converters beside it, this component leaves it to the file
// system when the data reaches the disk, with one exception: a file that replaces the
// run's own input is flushed to the disk before the rename, so that a crash cannot cost
// the only copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace host {

namespace platform {
struct path_status;
}

// True when `path` names a stream rather than a file that can be replaced: /dev/stdin,
// /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N, or an existing device, FIFO or
// socket. Such a name takes one file.
bool names_a_stream(const std::string& path);

// True when `path` is the file that descriptor `fd` has open (the same device and inode,
// or on Windows the same volume and file index).
bool same_file_as_descriptor(const std::string& path, int fd);

// True when `a` and `b` name one file: the same device and inode (on Windows the same
// volume and file index) when both exist, else the same path once made absolute. A link or
// a second name of a file is caught.
bool same_file(const std::string& a, const std::string& b);

// 0 when the user may write `path` (its mode, an ACL, a read-only mount), else the errno
// value that says why not.
int may_write(const std::string& path);

// The folder that `path`'s file is in: "." for a bare name.
std::string folder_of(const std::string& path);

// An exclusive lock for a run that reads a file, changes it and replaces it, so that two
// runs on one file at once take turns and neither loses the other's change. It is taken
// on the file that the name leads to, and then the name is looked at again: a run before
// may have renamed a new file into place, and then the lock is taken on that one. While
// there is no file yet, the lock is on its folder, so that two runs that would both make
// it take turns too. A second run waits. The lock ends with the object.
class file_lock {
public:
    file_lock() = default;
    file_lock(const file_lock&) = delete;
    file_lock& operator=(const file_lock&) = delete;
    ~file_lock() { release(); }

    // Returns 0, or the errno value of the failure.
    int lock(const std::string& path);
    void release();

private:
    int lock_ = -1;
};

class output_file {
public:
    output_file() = default;
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    output_file(output_file&& other) noexcept;
    output_file& operator=(output_file&& other) noexcept;
    ~output_file(); // discards a file that was not committed

    // Starts the file that will be `path`. `mode` is the fopen mode for writing ("wb" or
    // "w"). `input_path` names the run's input, which the file may replace. Returns 0, or
    // the errno value of the failure.
    int open(const std::string& path, const char* mode, const std::string& input_path = {});

    // The stream to write to while the file is open.
    std::FILE* stream() const { return stream_; }
    const std::string& path() const { return path_; }

    // Flushes the data and closes the stream. Returns 0, or the errno value of the
    // first write, flush or close that failed.
    int finish();

    // Puts a finished file in place under its name. Returns 0 or an errno value.
    int commit();

    // Closes and removes whatever was staged; the final name is not touched.
    void discard();

private:
    int stage(const char* mode, const platform::path_status& replaced);

    std::string path_;         // the name the user gave
    std::string target_;       // what is replaced: the name, or the file a link points to
    std::string staging_path_; // temporary file; empty when writing directly
    int staged_slot_ = -1;     // the temporary file's entry in the table of staged files
    std::FILE* stream_ = nullptr;
    bool replaces_input_ = false;
    bool finished_ = false;
    bool committed_ = false;
};

// A finished file: the name it goes under, and its bytes, which the caller keeps: one
// span, or pieces written one after another (an archive's headers around the images it
// holds, so that no image is copied to be written).
struct finished_file {
    finished_file(std::string file_name, std::span<const std::uint8_t> bytes) : name(std::move(file_name)), pieces{bytes} {}
    finished_file(std::string file_name, std::vector<std::span<const std::uint8_t>> parts)
        : name(std::move(file_name)), pieces(std::move(parts))
    {
    }
    std::string name;
    std::vector<std::span<const std::uint8_t>> pieces;
};
// Which file of a set failed, the errno value of why, and how many files of the set (those
// before it) were in place already.
struct write_failure {
    std::size_t index;
    int error;
    std::size_t replaced = 0;
};

// The one writer of finished files: puts a set (any number of them) in place as one step.
// Each is staged whole, written, flushed and closed under its temporary name, before the
// first rename; then the set is renamed under one hold of the signals (on Windows, the
// console's Ctrl-C): a signal that arrives then is acted on once the whole set is new, and
// one that came before the first rename leaves every old file as it was. `input_path`
// names the run's input, which a file of the set may replace. A failure to stage or write
// a file leaves every old file as it was, and no temporary file. A rename that fails once
// others of the set are in place (which a file system that took the staged files hardly
// ever does) cannot undo them: `replaced` says how many are new. Prints nothing.
//
// `before_commit`, when given, is a step that must succeed for the set to go into place (a
// file written to standard output beside it): it runs once every file is staged, before
// the first rename, and returns 0 or the errno value of its failure, which leaves every old
// file as it was and is reported with the index files.size().
std::optional<write_failure> write_set(std::span<const finished_file> files, const std::string& input_path = {},
                                       const std::function<int()>& before_commit = {});

// The line that reports a failed write_set of `files`: "Can't write 'NAME': reason", and
// the files of the set already in place, when a rename failed after them.
std::string write_failure_line(std::span<const finished_file> files, const write_failure& failure);

// The part of a path after its last folder separator: '/', and on Windows also '\' and
// the ':' of a drive. On other systems '\' is a character of a name.
std::string base_name(const std::string& path);

} // namespace host
