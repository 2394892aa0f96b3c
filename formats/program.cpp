#include "formats/program.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string_view>

#include "formats/output_file.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace formats {

const char* const suite_version = TI99_VERSION;

bool answer_help_or_version(int argc, char** argv, const char* program, const char* usage, std::FILE* out)
{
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

std::FILE* message_stream(const char* output_path)
{
    return output_path && same_file_as_descriptor(output_path, 1) ? stderr : stdout;
}

int run_converter(int (*driver)(int argc, char** argv), int argc, char** argv)
{
    // A closed standard descriptor would be handed to the first file opened, and the
    // messages would land in it. /dev/null opened for reading takes its place: writes to
    // it fail, so a message that cannot be written still shows as a failed flush.
#ifndef _WIN32
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            const int null_fd = ::open("/dev/null", O_RDONLY);
            if (null_fd >= 0 && null_fd != fd) {
                ::dup2(null_fd, fd);
                ::close(null_fd);
            }
        }
    // A reader that went away shows as a failed write, never as the end of the program
    // between the files of a set.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    const int status = driver(argc, argv);
    // The messages themselves could not be written.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || std::ferror(stderr)) return 1;
    return status;
}

} // namespace formats
