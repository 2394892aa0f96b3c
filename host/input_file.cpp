#include "host/input_file.hpp"

#include <cerrno>
#include <cstdio>

#include <sys/stat.h>

#include "host/platform.hpp"

namespace host {

namespace {
constexpr std::size_t block_size = 64 * 1024;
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
    // A file of known size is read in one go into room made once, and a byte more, which
    // finds its end; a pipe or device in blocks of 64 KiB.
    const std::size_t start = data.size();
    const std::size_t first = known > 0 && known <= limit ? static_cast<std::size_t>(known) + 1 : 0;
    if (first > 0) {
        data.reserve(start + first);
        platform::prefault(data.data() + start, first);
    }
    errno = 0;
    // fread gives fewer bytes than asked only at the end of the file or on an error.
    for (std::size_t want = first > 0 ? first : block_size;; want = block_size) {
        const std::size_t at = data.size();
        data.resize(at + want);
        const std::size_t n = std::fread(data.data() + at, 1, want, in);
        data.resize(at + n);
        if (n < want || data.size() - start > limit) break;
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
