#include "formats/output_file.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace formats {

namespace {

// Mode bits a new file gets from fopen: 0666 less the process's umask.
mode_t default_file_mode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string directory_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// /dev/stdout and its kin stand for a stream the caller already has open, even when
// that stream is a regular file: they are written in place, never renamed over.
bool under_dev_or_proc(const std::string& path)
{
    return path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0;
}

} // namespace

bool names_a_stream(const std::string& path)
{
    if (under_dev_or_proc(path)) return true;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

output_file::output_file(output_file&& other) noexcept
    : path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      staging_path_(std::move(other.staging_path_)),
      stream_(std::exchange(other.stream_, nullptr)),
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
        stream_ = std::exchange(other.stream_, nullptr);
        finished_ = other.finished_;
        committed_ = std::exchange(other.committed_, true);
    }
    return *this;
}

output_file::~output_file()
{
    if (!committed_) discard();
}

int output_file::open(const std::string& path, const char* mode)
{
    discard();
    path_ = path;
    target_ = path;
    finished_ = false;
    committed_ = false;
    if (base_of(path).empty()) return EISDIR;

    // Replace the file a symbolic link points to, not the link itself.
    struct stat link_info {};
    if (::lstat(path.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode)) {
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            target_ = resolved;
            std::free(resolved);
        }
    }

    struct stat info {};
    const bool exists = ::stat(target_.c_str(), &info) == 0;
    if ((exists && !S_ISREG(info.st_mode)) || under_dev_or_proc(path)) {
        // A device or FIFO is written in place; a directory makes fopen fail with EISDIR.
        stream_ = std::fopen(path.c_str(), mode);
        return stream_ ? 0 : errno;
    }

    // The temporary file lives beside the target so that rename() stays within one file
    // system and is atomic; a rename across file systems would fail or copy.
    std::string base = base_of(target_);
    if (base.size() > 200) base.resize(200);
    std::string staging = directory_of(target_) + "/." + base + ".XXXXXX";
    const int fd = ::mkstemp(staging.data());
    if (fd < 0) return errno;
    staging_path_ = staging;

    // mkstemp makes the file private (0600); give it the mode the replaced file had, or
    // the one a newly created file would get.
    const mode_t file_mode = exists ? (info.st_mode & 07777) : default_file_mode();
    if (::fchmod(fd, file_mode) != 0 || !(stream_ = ::fdopen(fd, mode))) {
        const int error = errno;
        ::close(fd);
        ::unlink(staging_path_.c_str());
        staging_path_.clear();
        return error;
    }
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
    // On disk before the rename, so that a crash cannot leave an empty file in place.
    if (!error && !staging_path_.empty() && ::fsync(::fileno(stream_)) != 0) error = errno;
    if (std::fclose(stream_) != 0 && !error) error = errno;
    stream_ = nullptr;
    if (!error) finished_ = true;
    return error;
}

int output_file::commit()
{
    if (!finished_) return EBADF;
    if (!staging_path_.empty()) {
        if (std::rename(staging_path_.c_str(), target_.c_str()) != 0) return errno;
        staging_path_.clear();
    }
    committed_ = true;
    return 0;
}

void output_file::discard()
{
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!staging_path_.empty()) {
        ::unlink(staging_path_.c_str());
        staging_path_.clear();
    }
    finished_ = false;
}

} // namespace formats
