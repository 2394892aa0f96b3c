#include "host/input_file.hpp"

#include <cerrno>
#include <cstdio>
#include <utility>

#include <sys/stat.h>

#include "host/platform.hpp"

namespace host {

namespace {

// Reads the rest of the open file `in` onto the end of `data`, as read_file says, and
// closes it.
int read_stream(std::FILE* in, std::vector<std::uint8_t>& data, std::size_t limit)
{
    std::setvbuf(in, nullptr, _IONBF, 0); // each block goes straight into `block`
    static std::uint8_t block[64 * 1024];
    const std::size_t start = data.size();
    errno = 0;
    // fread gives fewer bytes than asked only at the end of the file or on an error.
    for (std::size_t n = sizeof block; n == sizeof block && data.size() - start <= limit;) {
        n = std::fread(block, 1, sizeof block, in);
        data.insert(data.end(), block, block + n);
    }
    const int error = std::ferror(in) ? (errno ? errno : EIO) : 0;
    std::fclose(in);
    return error;
}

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
    if (size) *size = size_of(in);
    return read_stream(in, data, limit);
}

int view_file(const std::string& path, file_view& view, std::size_t limit)
{
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return errno;
    view.size = size_of(in);
    if (view.size > 0 && view.size <= limit) {
        if (auto mapped = platform::map_private(in, static_cast<std::size_t>(view.size))) {
            std::fclose(in);
            view.bytes = {mapped.get(), static_cast<std::size_t>(view.size)};
            view.keeper = std::move(mapped);
            return 0;
        }
    }
    auto owned = std::make_shared<std::vector<std::uint8_t>>();
    const int error = read_stream(in, *owned, limit);
    view.bytes = *owned;
    view.keeper = std::move(owned);
    return error;
}

} // namespace host
