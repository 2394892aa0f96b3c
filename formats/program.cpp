#include "formats/program.hpp"

#include <csignal>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace formats {

std::FILE* message_stream(const char* output_path)
{
    struct stat output {}, standard_output {};
    if (output_path && ::stat(output_path, &output) == 0 && ::fstat(STDOUT_FILENO, &standard_output) == 0 &&
        output.st_dev == standard_output.st_dev && output.st_ino == standard_output.st_ino)
        return stderr;
    return stdout;
}

int run_converter(int (*driver)(int argc, char** argv), int argc, char** argv)
{
    std::signal(SIGXFSZ, SIG_IGN);
    const int status = driver(argc, argv);
    // The messages themselves could not be written.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || std::ferror(stderr)) return 1;
    return status;
}

} // namespace formats
