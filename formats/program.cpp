#include "formats/program.hpp"

#include <csignal>
#include <cstdio>

namespace formats {

int run_converter(int (*driver)(int argc, char** argv), int argc, char** argv)
{
    std::signal(SIGXFSZ, SIG_IGN);
    const int status = driver(argc, argv);
    if (std::fflush(stdout) != 0) return 1; // the messages themselves could not be written
    return status;
}

} // namespace formats
