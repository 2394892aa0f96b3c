// The one reader of whole input files, for the programs that take a file as it is (tidisk's
// images and TIFILES files, ticart's banks, packages and objects).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace host {

// Reads the file at `path` onto the end of `data`, through one block of static storage, so
// that only `data` grows. Reading stops once more than `limit` bytes of the file are in;
// `size`, when given, gets the file's whole size as the system gives it (0 for anything
// but a regular file).
// Returns 0 or the errno value of the failure.
int read_file(const std::string& path, std::vector<std::uint8_t>& data, std::size_t limit = SIZE_MAX,
              std::uint64_t* size = nullptr);

// A whole file's bytes, which the program may change in memory without changing the file,
// and what keeps them alive.
struct file_view {
    std::span<std::uint8_t> bytes;
    std::shared_ptr<void> keeper;
    std::uint64_t size = 0; // the file's whole size as the system gives it (0 for anything but a regular file)
};
// Views the file at `path`: a regular file of at most `limit` bytes mapped copy-on-write
// where the system can (no copy, and memory only for the pages changed), else read whole as
// read_file reads it, up to `limit` and a byte more. Returns 0 or the errno value of the
// failure.
int view_file(const std::string& path, file_view& view, std::size_t limit = SIZE_MAX);

} // namespace host
