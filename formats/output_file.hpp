// Output files that appear whole or not at all.
//
// A file is written under a temporary name in the directory of its final name and renamed
// over that name only once every write, the flush and the close have succeeded. A run that
// fails removes its temporary file, and a file that already had the name stays exactly as
// it was. A name that is an existing device or FIFO (/dev/stdout, a pipe) is written
// directly, and so is any name under /dev/ or /proc/ (/dev/stdout redirected to a file):
// such a file cannot be replaced by renaming, and must not be.
#pragma once

#include <cstdio>
#include <string>

namespace formats {

// True when `path` names a stream rather than a file that can be replaced: a name under
// /dev/ or /proc/, or an existing device, FIFO or socket. Such a name takes one file.
bool names_a_stream(const std::string& path);

class output_file {
public:
    output_file() = default;
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    output_file(output_file&& other) noexcept;
    output_file& operator=(output_file&& other) noexcept;
    ~output_file(); // discards a file that was not committed

    // Starts the file that will be `path`. `mode` is the fopen mode for writing ("wb" or
    // "w"). Returns 0, or the errno value of the failure.
    int open(const std::string& path, const char* mode);

    // The stream to write to while the file is open.
    std::FILE* stream() const { return stream_; }
    const std::string& path() const { return path_; }

    // Flushes the data to disk and closes the stream. Returns 0, or the errno value of the
    // first write, flush or close that failed.
    int finish();

    // Puts a finished file in place under its name. Returns 0 or an errno value.
    int commit();

    // Closes and removes whatever was staged; the final name is not touched.
    void discard();

private:
    std::string path_;         // the name the user gave
    std::string target_;       // what is replaced: the name, or the file a link points to
    std::string staging_path_; // temporary file; empty when writing directly
    std::FILE* stream_ = nullptr;
    bool finished_ = false;
    bool committed_ = false;
};

} // namespace formats
