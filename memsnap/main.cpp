// memsnap: absolute tagged object -> option 5 PROGRAM files, cartridge image or raw dump.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "formats/program.hpp"
#include "memsnap/image_writer.hpp"
#include "memsnap/loader.hpp"

namespace {

// Warnings about how the object was read, before anything is written.
void report_reading(std::FILE* out, const memsnap::load_outcome& outcome)
{
    if (outcome.overlong_line)
        std::fputs("Warning: a line of 127 characters or more: the object file may have no line "
                   "ends; read such a file with -block\n", out);
    if (outcome.block_line_end)
        std::fputs("Warning: a block holds a line end: the object file seems to have line ends; "
                   "read it without -block\n", out);
    if (outcome.checksum_failure != 0)
        std::fprintf(out, "Warning: record %u fails its checksum: the object may be damaged\n",
                     outcome.checksum_failure);
    if (outcome.relocatable != 0)
        std::fprintf(out, "Warning: record %u holds relocatable code ('A' or 'C' tags): only "
                          "absolute data is loaded\n", outcome.relocatable);
}

int run(int argc, char** argv)
{
    std::FILE* out = formats::message_stream(argc > 2 ? argv[2] : nullptr);
    if (formats::answer_help_or_version(argc, argv, "memsnap", memsnap::usage_text, out)) return 0;
    const auto options = memsnap::parse_arguments(argc, argv, out);
    if (!options) return 0;

    std::FILE* in = std::fopen(options->input_name.c_str(), "rb");
    if (!in) {
        std::fprintf(out, "Can't open object file '%s': %s\n", options->input_name.c_str(), std::strerror(errno));
        return 1;
    }
    static memsnap::load_state state; // 64 KB image and its marks: kept off the stack
    const memsnap::load_outcome outcome = memsnap::load_object(in, options->block, state);
    std::fclose(in);

    report_reading(out, outcome);
    switch (outcome.status) {
    case memsnap::load_outcome::status::loaded:
        break;
    case memsnap::load_outcome::status::bad_address:
        std::fprintf(out, "bad address 0x%04X\n", outcome.bad_address);
        return 1;
    case memsnap::load_outcome::status::read_error:
        std::fprintf(out, "Can't read object file '%s': %s\n", options->input_name.c_str(),
                     std::strerror(outcome.read_errno));
        return 1;
    case memsnap::load_outcome::status::not_an_object:
        std::fprintf(out, "Can't load '%s': it is a TIFILES %s file, and an object is a DIS/FIX 80 file\n",
                     options->input_name.c_str(), outcome.tifiles_kind.c_str());
        return 1;
    }
    return memsnap::write_outputs(*options, state, out);
}

} // namespace

int main(int argc, char** argv)
{
    return formats::run_converter(run, argc, argv);
}
