// memsnap: absolute tagged object -> option 5 PROGRAM files, cartridge image or raw dump.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "formats/program.hpp"
#include "memsnap/image_writer.hpp"
#include "memsnap/loader.hpp"

namespace {

int run(int argc, char** argv)
{
    const auto options = memsnap::parse_arguments(argc, argv, stdout);
    if (!options) return 0;

    std::FILE* in = std::fopen(options->input_name.c_str(), "r");
    if (!in) {
        std::printf("Can't open object file '%s': %s\n", options->input_name.c_str(), std::strerror(errno));
        return 1;
    }
    static memsnap::load_state state; // 64 KB image and its marks: kept off the stack
    errno = 0;
    const memsnap::load_outcome outcome = memsnap::load_object(in, options->block, state);
    std::fclose(in);

    if (outcome.overlong_line)
        std::fputs("Warning: a line of 127 characters or more: the object file may have no line "
                   "ends; read such a file with -block\n", stdout);
    if (outcome.block_line_end)
        std::fputs("Warning: a block holds a line end: the object file seems to have line ends; "
                   "read it without -block\n", stdout);
    switch (outcome.status) {
    case memsnap::load_outcome::status::loaded:
        break;
    case memsnap::load_outcome::status::bad_address:
        std::printf("bad address 0x%04X\n", outcome.bad_address);
        return 1;
    case memsnap::load_outcome::status::read_error:
        std::printf("Can't read object file '%s': %s\n", options->input_name.c_str(),
                    std::strerror(outcome.read_errno));
        return 1;
    }
    return memsnap::write_outputs(*options, state, stdout);
}

} // namespace

int main(int argc, char** argv)
{
    return formats::run_converter(run, argc, argv);
}
