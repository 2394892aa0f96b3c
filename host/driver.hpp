// What every program's main() does around its driver: where the messages go, --help and
// --version, and the exit status.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "formats/expected.hpp"

namespace host {

// Where a converter prints its messages: standard output, unless `output_path` is that
// very file (`/dev/stdout`, or the file or pipe that standard output goes to), whose
// data the messages would corrupt; then standard error.
std::FILE* message_stream(const char* output_path);

// Writes `bytes` to standard output as they are (on Windows, with no CR put before a LF);
// false when the write fails, errno saying why, which the caller reports.
bool write_standard_output(std::span<const std::uint8_t> bytes);

// The suite's version, as its build gives it.
extern const char* const suite_version;

// Answers `--help` or `--version` given as the only argument, and with `help_anywhere` a
// `--help` among other arguments too (a program that takes options): prints `usage` or the
// program's name and the suite's version, and gives true. Any other argument list gives
// false and prints nothing.
bool answer_help_or_version(int argc, char** argv, const char* program, const char* usage, std::FILE* out,
                            bool help_anywhere = false);

// Runs `driver` and returns its exit status, after standard output is flushed; 1 when a
// message could not be written, after a line on standard error that says so. A file size
// limit is made to fail the write that crosses it (EFBIG), which the driver reports and
// cleans up after, rather than to kill the program with a temporary file left behind.
int run_converter(int (*driver)(int argc, char** argv), int argc, char** argv);

// Prints each line as it stands: the cores give lines that end in their line ends.
void print_lines(std::FILE* out, std::span<const std::string> lines);

// Prints the refusal of a step that was refused; true when it was not, and the run goes on.
template <typename T>
bool goes_on(std::FILE* out, const formats::expected<T>& step)
{
    if (!step) std::fputs(step.message().c_str(), out);
    return static_cast<bool>(step);
}

} // namespace host
