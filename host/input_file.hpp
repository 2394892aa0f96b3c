// The one reader of whole input files, for the programs that take a file as it is (tidisk's
// images and TIFILES files, ticart's banks, packages and objects).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Reads the file at `path` onto the end of `data`, through one block of static storage, so
// that only `data` grows. Reading stops once more than `limit` bytes of the file are in;
// `size`, when given, gets the file's whole size as the system gives it (0 for a pipe).
// Returns 0 or the errno value of the failure.
int read_file(const std::string& path, std::vector<std::uint8_t>& data, std::size_t limit = SIZE_MAX,
              std::uint64_t* size = nullptr);

} // namespace host
