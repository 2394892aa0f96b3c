// What the programs share on their command lines: --help and --version.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool_runner.hpp"

namespace {

using testing_support::run_result;
using testing_support::run_tool;
using testing_support::scratch_dir;

TEST(CommandLine, HelpAndVersionAsTheOnlyArgumentSucceed)
{
    const struct { const char* name; std::string path; std::string usage; } programs[] = {
        {"memsnap", MEMSNAP_PATH,
         "memsnap <object file> <binary file> -raw -block -trim\n-Only Absolute data is handled.\n"
         "-raw will skip the padding and TIFILES and PROGRAM headers, and just write the data\n"
         "-block will assume that the input object file has no line endings (xas99 does this)\n"},
        {"xbreloc", XBRELOC_PATH,
         "xbreloc <input binary> <output TIFILES obj>\nWrites uncompressed, relocatable file suitable for XB\n"},
        {"absdeck", ABSDECK_PATH,
         "absdeck <binary file> <object file> <address in hex> [-ea3] [-start HEX] [-def NAME]\n-Only Absolute data is output, no headers please.\n"},
        {"tidisk", TIDISK_PATH,
         "tidisk <disk image> [FILE...] [-dv80 FILE...] [-df80 FILE...] [-x NAME...] [-plain NAME...]\n"
         "       [-d NAME...] [-r OLD:NEW...] [-protect NAME...] [-unprotect NAME...] [-name DISKNAME]\n"
         "       [-new SSSD|DSSD|DSDD] [-check]\n"
         "Lists a TI disk image, puts files on it, takes files off it, and manages its files.\n"},
        {"ticart", TICART_PATH,
         "ticart <cartridge> <input>... [-grom FILE] [-379]\n"
         "Packs objects, ROM images and .rpk files into the banks of a cartridge.\n"},
    };
    for (const auto& p : programs) {
        scratch_dir dir;
        // The usage text, then what the arguments and options do, and where the manual is.
        run_result r = run_tool(p.path, {"--help"}, dir.path());
        EXPECT_EQ(r.output.substr(0, p.usage.size()), p.usage) << p.name;
        const std::string manual = std::string("The manual: man ") + p.name + " (man/" + p.name + ".1 in the source tree).\n";
        EXPECT_TRUE(r.output.ends_with("\n\n" + manual)) << r.output;
        EXPECT_EQ(r.status, 0) << p.name;
        r = run_tool(p.path, {"--version"}, dir.path());
        EXPECT_EQ(r.output, std::string(p.name) + " " + TI99_VERSION + "\n") << p.name;
        EXPECT_EQ(r.status, 0) << p.name;
        EXPECT_TRUE(dir.listing().empty()) << p.name;
    }
    // Anywhere but alone, they are names like any other: xbreloc takes --help as its input.
    scratch_dir dir;
    const run_result r = run_tool(XBRELOC_PATH, {"--help", "out"}, dir.path());
    EXPECT_EQ(r.output, "Failed to open input file\n");
    EXPECT_EQ(r.status, 1);
}

} // namespace
