/*
 * Turns the argument vector into a memsnap_options value and holds the two texts that explain the
 * program to its user. Parsing prints nothing and refuses nothing: what it recognised and what
 * looks mistaken is gathered as lines in the notes, which go back with the options. The two names
 * are read without a test, so the caller must have made sure that argc is at least 3.
 */
#include "memsnap/command_line.hpp"

#include <algorithm>
#include <string_view>

namespace memsnap {

// A macro, because adjacent string literals are joined only as literals: a const char* could not
// head the help text below.
#define MEMSNAP_USAGE                                                                                    \
    "memsnap <object file> <binary file> -raw -block -trim\n"                                               \
    "-Only Absolute data is handled.\n"                                                                 \
    "-raw will skip the padding and TIFILES and PROGRAM headers, and just write the data\n"             \
    "-block will assume that the input object file has no line endings (xas99 does this)\n"

const char* const usage_text = MEMSNAP_USAGE;

const char* const help_text =
    MEMSNAP_USAGE
    "\n"
    "Options, after the two names:\n"
    "  -raw    write one plain dump from the lowest to the highest loaded address\n"
    "  -block  read a plain object as 80-byte records without line ends\n"
    "  -trim   end each PROGRAM file at the last byte loaded in it, in whole sectors; the\n"
    "          loader then leaves the memory after it as it was\n"
    "Without -raw: an option 5 PROGRAM file for each 8 KB of >2000->3FFF and >A000->FFFF\n"
    "that the object loads, named by stepping the last character, and an 8 KB cartridge\n"
    "image when it loads >6000->7FFF.\n"
    "\n"
    "The object may be text (lines, or 80-byte records with -block), compressed (first byte\n"
    ">01), or either inside a TIFILES DIS/FIX 80 file; it holds absolute code only.\n"
    "\n"
    "The manual: man memsnap (man/memsnap.1 in the source tree).\n";

#undef MEMSNAP_USAGE

memsnap_options parse_arguments(int argc, const char* const* argv)
{
    memsnap_options options;
    std::vector<std::string>& said = options.notes;
    options.input_name = argv[1];
    options.output_name = argv[2];
    for (int i = 3; i < argc; ++i) {
        // A view, so that == compares characters; on the bare pointers it would compare addresses.
        const std::string_view arg = argv[i];
        if (arg == "-raw") {
            said.push_back("File will be written raw\n");
            options.raw = true;
        } else if (arg == "-block") {
            said.push_back("Input File will be read as block\n");
            options.block = true;
        } else if (arg == "-trim") {
            said.push_back("Files will be trimmed to their data\n");
            options.trim = true;
        } else {
            // "--raw", "-r", "raw": an option was meant, and the run would go on as if none
            // had been given.
            said.push_back("Warning: '" + std::string(arg) + "' is not an option and is ignored; the options are "
                           "-raw, -block and -trim\n");
        }
    }
    // Tested after the loop, so the two options may come in either order. trim stays set without
    // effect: plan_outputs takes its raw branch before trim is looked at.
    if (options.raw && options.trim) {
        // The text must equal the line pushed in the loop. Every copy goes: `-trim -raw -trim`
        // leaves the raw line, then the warning.
        std::erase(said, "Files will be trimmed to their data\n");
        said.push_back("Warning: -trim is ignored with -raw: a raw dump holds only the loaded bytes already\n");
    }
    // `memsnap a.obj -raw OUT` writes files named -raw, -rax, ...: the options were
    // meant, but they only count after the two names.
    if (options.output_name.starts_with('-'))
        said.push_back("Warning: the output name '" + options.output_name +
                       "' looks like an option: options go after the two file names\n");
    return options;
}

} // namespace memsnap
