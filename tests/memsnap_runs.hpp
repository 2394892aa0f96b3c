// What the memsnap tool tests share: running memsnap in a scratch directory, and the
// bytes every PROGRAM file begins with.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tool_runner.hpp"

namespace memsnap_runs {

namespace fs = std::filesystem;
using namespace testing_support;

// Gives the tests a short way to run memsnap and look at what it leaves. A test passes object text
// to memsnap_on, compares the result with fixed messages such as the usage text, then cuts output
// files with slice and lists the folder to see which files appeared.
inline const std::string usage =
    "memsnap <object file> <binary file> -raw -block -trim\n"
    "-Only Absolute data is handled.\n"
    "-raw will skip the padding and TIFILES and PROGRAM headers, and just write the data\n"
    "-block will assume that the input object file has no line endings (xas99 does this)\n";

using testing_support::memsnap;

// Runs memsnap on `object` saved as in.obj.
inline run_result memsnap_on(const scratch_dir& dir, const std::string& object, std::vector<std::string> args)
{
    write_text(dir / "in.obj", object);
    // The object name must come first, so callers pass only the output name and the options.
    args.insert(args.begin(), "in.obj");
    return memsnap(dir, args);
}

inline bytes slice(const bytes& b, std::size_t from, std::size_t count)
{
    // Nothing checks the range here: from + count must not pass b.size().
    return bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + count));
}

inline std::vector<std::string> scratch_listing(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // directory_iterator promises no order, and tests compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

inline std::vector<std::string> listing_without_input(const scratch_dir& dir)
{
    std::vector<std::string> names = dir.listing();
    std::erase(names, "in.obj");
    return names;
}

// With -trim only the first 8 bytes hold; bytes 8 to 15 then vary with the data.
inline const bytes tifiles_program_start = {0x07, 0x54, 0x49, 0x46, 0x49, 0x4C, 0x45, 0x53,
                                     0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};


} // namespace memsnap_runs
