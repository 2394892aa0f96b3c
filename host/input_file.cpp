#include "host/input_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <sys/stat.h>

#include "host/platform.hpp"

namespace host {

namespace {
constexpr std::size_t block_size = 64 * 1024;
constexpr std::size_t prefault_size = 64 * 1024;
}

int read_file(const std::string& path, std::vector<std::uint8_t>& data, std::size_t limit, std::uint64_t* size)
{
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return errno;
    std::setvbuf(in, nullptr, _IONBF, 0); // each read goes straight into `data`
    struct stat info {};
    const std::uint64_t known =
        ::fstat(::fileno(in), &info) == 0 && S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
    if (size) *size = known;
    const std::size_t start = data.size();
    errno = 0;
    // fread gives fewer bytes than asked only at the end of the file or on an error.
    bool more = true;
    if (known > 0 && known <= limit) {
        // A file of known size: one read into room made once (twice the room before, when
        // the room runs out, so that reads onto the end of one vector stay linear), then a
        // byte more, which finds its end.
        const auto whole = static_cast<std::size_t>(known);
        if (data.capacity() - start < whole) {
            data.reserve(std::max(start + whole, 2 * data.capacity()));
            // New room of many pages gets its memory in one call, not a fault a page.
            if (whole >= prefault_size) platform::prefault(data.data() + start, data.capacity() - start);
        }
        data.resize(start + whole);
        const std::size_t n = std::fread(data.data() + start, 1, whole, in);
        data.resize(start + n);
        std::uint8_t next = 0;
        more = n == whole && std::fread(&next, 1, 1, in) == 1;
        if (more) data.push_back(next); // the file grew: read on
    }
    // A pipe or device, or what a file grew by, in blocks of 64 KiB.
    while (more && data.size() - start <= limit) {
        const std::size_t at = data.size();
        data.resize(at + block_size);
        const std::size_t n = std::fread(data.data() + at, 1, block_size, in);
        data.resize(at + n);
        more = n == block_size;
    }
    const int error = std::ferror(in) ? (errno ? errno : EIO) : 0;
    std::fclose(in);
    return error;
}

void prefault_room(std::vector<std::uint8_t>& data)
{
    platform::prefault(data.data() + data.size(), data.capacity() - data.size());
}

int view_file(const std::string& path, file_view& view, std::size_t limit)
{
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return errno;
    struct stat info {};
    const bool regular = ::fstat(::fileno(in), &info) == 0 && S_ISREG(info.st_mode);
    view.size = regular ? static_cast<std::uint64_t>(info.st_size) : 0;
    if (view.size > 0 && view.size <= limit) {
        if (auto mapped = platform::map_private(in, static_cast<std::size_t>(view.size))) {
            std::fclose(in);
            view.bytes = {mapped.get(), static_cast<std::size_t>(view.size)};
            view.keeper = std::move(mapped);
            return 0;
        }
    }
    std::fclose(in);
    auto owned = std::make_shared<std::vector<std::uint8_t>>();
    const int error = read_file(path, *owned, limit, &view.size);
    view.bytes = *owned;
    view.keeper = std::move(owned);
    return error;
}

} // namespace host
