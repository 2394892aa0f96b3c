#include "host/input_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <sys/stat.h>

#include "host/platform.hpp"

namespace host {

namespace {

constexpr std::size_t block_size = 64 * 1024;
// A file of a few pages is read as it comes; a larger one into room given its pages at once.
constexpr std::size_t populate_from = 64 * 1024;

// The size of the regular file `in` as the system gives it; 0 for anything else.
std::uint64_t size_of(std::FILE* in)
{
    struct stat info {};
    return ::fstat(::fileno(in), &info) == 0 && S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
}

} // namespace

int read_file(const std::string& path, std::vector<std::uint8_t>& data, std::size_t limit, std::uint64_t* size)
{
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return errno;
    const std::uint64_t whole = size_of(in);
    if (size) *size = whole;
    if (whole > limit) {
        std::fclose(in);
        return 0;
    }
    std::setvbuf(in, nullptr, _IONBF, 0); // each block goes straight into `block`
    static std::uint8_t block[block_size];
    const std::size_t start = data.size();
    data.reserve(start + whole);
    if (whole >= populate_from) platform::populate(data.data() + start, whole);
    errno = 0;
    // fread gives fewer bytes than asked only at the end of the file or on an error.
    for (std::size_t n = sizeof block, want = sizeof block; n == want;) {
        // Up to one byte past the limit, and no further.
        const std::size_t got = data.size() - start;
        if (got > limit) break;
        want = limit - got < sizeof block ? limit - got + 1 : sizeof block;
        n = std::fread(block, 1, want, in);
        data.insert(data.end(), block, block + n);
    }
    const int error = std::ferror(in) ? (errno ? errno : EIO) : 0;
    std::fclose(in);
    return error;
}

int read_file(const std::string& path, formats::byte_buffer& data, std::size_t limit, std::uint64_t* size)
{
    std::uint64_t whole = 0;
    if (std::FILE* in = std::fopen(path.c_str(), "rb")) {
        whole = size_of(in);
        std::uint8_t* mapped = whole > 0 && whole <= limit ? platform::map_private(in, whole) : nullptr;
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

stream_failure read_blocks(const std::string& path, const std::function<bool(std::span<const std::uint8_t>)>& take)
{
    stream_failure failure;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) {
        failure.open_error = errno;
        return failure;
    }
    std::setvbuf(in, nullptr, _IONBF, 0);
    static std::uint8_t block[block_size];
    errno = 0;
    for (std::size_t n = block_size; n == block_size;) {
        n = std::fread(block, 1, block_size, in);
        if (n > 0 && !take({block, n})) break;
    }
    if (std::ferror(in)) failure.read_error = errno ? errno : EIO;
    std::fclose(in);
    return failure;
}

file_kind kind_of_file(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return file_kind::none;
    return S_ISREG(info.st_mode) ? file_kind::regular : file_kind::other;
}

std::uint64_t link_count(const std::string& path)
{
    return platform::link_count(path);
}

} // namespace host
