#include "host/input_file.hpp"

#include <cerrno>
#include <cstdio>
#include <utility>

#include <sys/stat.h>

#include "host/platform.hpp"

namespace host {

int read_file(const std::string& path, std::vector<std::uint8_t>& data, std::size_t limit, std::uint64_t* size)
{
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return errno;
    std::setvbuf(in, nullptr, _IONBF, 0); // each block goes straight into `block`
    if (size) {
        struct stat info {};
        *size = ::fstat(::fileno(in), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    }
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
