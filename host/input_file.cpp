/*
 * Reads input files whole or block by block, and answers questions about a path through the
 * platform layer. Whole reads either append to a vector through a fixed block or, for the buffer
 * overload, try a private mapping first and fall back to the vector. Failures travel as errno
 * values, with EIO standing in when the library set none. The block readers share static storage
 * within each function, so a call must not overlap another call of the same function.
 */
#include "host/input_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "host/platform.hpp"

namespace host {

namespace {

constexpr std::size_t block_size = 64 * 1024;
// A file of a few pages is read as it comes; a larger one into room given its pages at once.
constexpr std::size_t populate_from = 64 * 1024;

} // namespace

int read_file(const std::string& path, std::vector<std::uint8_t>& data, std::size_t limit, std::uint64_t* size)
{
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return errno;
    const std::uint64_t whole = platform::regular_size_of(in);
    if (size) *size = whole;
    // Returns 0 with `data` untouched, so the caller has to compare `*size` with its limit to
    // notice.
    if (whole > limit) {
        std::fclose(in);
        return 0;
    }
    std::setvbuf(in, nullptr, _IONBF, 0); // each block goes straight into `block`
    static std::uint8_t block[block_size];
    const std::size_t start = data.size();
    // Reserving first gives populate() real room to work on, and spares the inserts below from
    // moving the data.
    data.reserve(start + whole);
    if (whole >= populate_from) platform::populate(data.data() + start, whole);
    errno = 0;
    // fread gives fewer bytes than asked only at the end of the file or on an error.
    for (std::size_t n = sizeof block, want = sizeof block; n == want;) {
        // Up to one byte past the limit, and no further.
        const std::size_t got = data.size() - start;
        if (got > limit) break;
        // With a limit of 100 and nothing read yet, 101 bytes are asked for. Getting all 101 shows
        // the input is too long, and the check above then ends the loop.
        want = limit - got < sizeof block ? limit - got + 1 : sizeof block;
        n = std::fread(block, 1, want, in);
        data.insert(data.end(), block, block + n);
    }
    // Taken before the close, which may change errno. Bytes read before an error stay in `data`.
    const int error = std::ferror(in) ? (errno ? errno : EIO) : 0;
    std::fclose(in);
    return error;
}

// Replaces what `data` held, where the vector overload appends.
int read_file(const std::string& path, formats::byte_buffer& data, std::size_t limit, std::uint64_t* size)
{
    std::uint64_t whole = 0;
    if (std::FILE* in = std::fopen(path.c_str(), "rb")) {
        whole = platform::regular_size_of(in);
        std::uint8_t* mapped = whole > 0 && whole <= limit ? platform::map_private(in, whole) : nullptr;
        // The mapping outlives the stream it was made from; the buffer later releases it through
        // `unmap`. A failed open, an empty or oversized file or a failed mapping goes on to the
        // plain read, which reports it.
        std::fclose(in);
        if (mapped) {
            if (size) *size = whole;
            data = formats::byte_buffer::adopt(mapped, whole, platform::unmap);
            return 0;
        }
    }
    std::vector<std::uint8_t> bytes;
    const int error = read_file(path, bytes, limit, size);
    data = std::move(bytes);
    return error;
}

input_stream::~input_stream()
{
    close();
}

void input_stream::close()
{
    // The pointer is cleared as it is closed, so a second close, or the destructor after one, does
    // nothing.
    if (file_) std::fclose(std::exchange(file_, nullptr));
}

int input_stream::open(const std::string& path)
{
    close();
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) return errno;
    std::setvbuf(file_, nullptr, _IONBF, 0); // each block goes straight into the caller's room
    return 0;
}

// Needs an open file. `error` is written only on failure, so the caller must set it to 0
// beforehand.
std::size_t input_stream::read(std::uint8_t* data, std::size_t size, int& error)
{
    errno = 0;
    const std::size_t n = std::fread(data, 1, size, file_);
    if (n < size && std::ferror(file_)) error = errno ? errno : EIO;
    return n;
}

stream_failure read_blocks(const std::string& path, const std::function<bool(std::span<const std::uint8_t>)>& take)
{
    stream_failure failure;
    input_stream in;
    if ((failure.open_error = in.open(path)) != 0) return failure;
    static std::uint8_t block[block_size];
    // A short block ends the loop. A file of exactly 128 KB takes a third read that gives 0 bytes,
    // which `take` never sees.
    for (std::size_t n = block_size; n == block_size && failure.read_error == 0;) {
        n = in.read(block, block_size, failure.read_error);
        // The span points into the shared block, which the next read overwrites, so `take` must
        // copy what it wants to keep.
        if (n > 0 && !take({block, n})) break;
    }
    return failure;
}

file_kind kind_of_file(const std::string& path)
{
    using kind = platform::path_kind;
    switch (platform::status_of(path).kind) {
    case kind::none: return file_kind::none;
    case kind::regular: return file_kind::regular;
    default: return file_kind::other;
    }
}

std::uint64_t link_count(const std::string& path)
{
    return platform::link_count(path);
}

} // namespace host
