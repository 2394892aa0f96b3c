// The one reader of input files, and what the programs ask of a file before they touch
// it: its kind and its links.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "formats/byte_buffer.hpp"

namespace host {

// Reads the file at `path` onto the end of `data`, through one block of static storage, so
// that only `data` grows. A regular file of more than `limit` bytes is not read at all;
// anything else (a pipe, a device, /dev/stdin) is read up to `limit` bytes and one more,
// so that the caller sees that it is longer. `size`, when given, gets the file's whole
// size as the system gives it (0 for anything but a regular file). Returns 0 or the errno
// value of the failure.
int read_file(const std::string& path, std::vector<std::uint8_t>& data, std::size_t limit = SIZE_MAX - 1,
              std::uint64_t* size = nullptr);

// The same into a buffer the caller owns and may change in memory: a regular file of at
// most `limit` bytes is mapped copy-on-write where the system can (no copy, and memory
// only for the pages changed), anything else read as read_file reads it. A disk image is
// read so: copying it would cost more than all the rest of a run.
int read_file(const std::string& path, formats::byte_buffer& data, std::size_t limit, std::uint64_t* size);

// Reads the file at `path` a block at a time, handing each block to `take` until the file
// ends or `take` gives false: memory stays flat however long the file. The errno value of
// a failed open, or of a failed read after the blocks before it were taken, else 0.
struct stream_failure {
    int open_error = 0;
    int read_error = 0;
};
stream_failure read_blocks(const std::string& path, const std::function<bool(std::span<const std::uint8_t>)>& take);

// An input file that its caller reads a block at a time, into storage of its own; closed
// when it goes.
class input_stream {
public:
    input_stream() = default;
    ~input_stream();
    input_stream(const input_stream&) = delete;
    input_stream& operator=(const input_stream&) = delete;

    // Opens `path` for reading: 0 or the errno value of the failure.
    int open(const std::string& path);
    // Reads up to `size` bytes into `data`: fewer only at the end of the file or on an
    // error, whose errno value goes into `error`.
    std::size_t read(std::uint8_t* data, std::size_t size, int& error);
    // Closes it before it goes, so that a set written next may replace it (Windows renames
    // nothing onto a file that is open).
    void close();

private:
    std::FILE* file_ = nullptr;
};

enum class file_kind {
    none,    // nothing of that name (or it cannot be looked at)
    regular, // a regular file, or a link to one
    other,   // a folder, device, FIFO or socket
};
file_kind kind_of_file(const std::string& path);

// The number of names (hard links) of the file at `path`; 0 when there is none.
std::uint64_t link_count(const std::string& path);

} // namespace host
