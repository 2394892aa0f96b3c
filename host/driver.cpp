#include "host/driver.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "host/output_file.hpp"
#include "host/platform.hpp"

namespace host {

const char* const suite_version = TI99_VERSION;

bool answer_help_or_version(int argc, char** argv, const char* program, const char* usage, std::FILE* out,
                            bool help_anywhere)
{
    for (int i = 1; help_anywhere && i < argc; ++i)
        if (std::string_view(argv[i]) == "--help") {
            std::fputs(usage, out);
            return true;
        }
    if (argc != 2) return false;
    const std::string_view arg = argv[1];
    if (arg == "--help") {
        std::fputs(usage, out);
        return true;
    }
    if (arg == "--version") {
        std::fprintf(out, "%s %s\n", program, suite_version);
        return true;
    }
    return false;
}

void print_lines(std::FILE* out, std::span<const std::string> lines)
{
    for (const std::string& line : lines) std::fputs(line.c_str(), out);
}

std::FILE* message_stream(const char* output_path)
{
    return output_path && same_file_as_descriptor(output_path, 1) ? stderr : stdout;
}

bool write_standard_output(std::span<const std::uint8_t> bytes)
{
    platform::binary_standard_output();
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0) return true;
    // The caller says so; the failure is not one of the messages' for the run's last check.
    const int error = errno;
    std::clearerr(stdout);
    errno = error;
    return false;
}

int run_converter(int (*driver)(int argc, char** argv), int argc, char** argv)
{
    // A closed standard descriptor would be handed to the first file opened, and the
    // messages would land in it; a reader that went away must show as a failed write.
    platform::prepare_standard_streams();
    const int status = driver(argc, argv);
    // The messages themselves could not be written: said on standard error, where it can be.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (!flushed || std::ferror(stdout)) {
        const int error = !flushed && errno != 0 ? errno : EIO;
        std::fprintf(stderr, "Can't write the messages to standard output: %s\n", std::strerror(error));
        return 1;
    }
    if (std::ferror(stderr)) return 1;
    return status;
}

} // namespace host
