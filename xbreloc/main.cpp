// xbreloc: raw binary (at most 8 KB) -> relocatable object module in a TIFILES DIS/FIX 80
// file, for Extended BASIC.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "formats/tifiles.hpp"
#include "host/driver.hpp"
#include "host/input_file.hpp"
#include "host/output_file.hpp"
#include "xbreloc/module_builder.hpp"

namespace {

#define XBRELOC_USAGE                                                                                    \
    "xbreloc <input binary> <output TIFILES obj>\n"                                                     \
    "Writes uncompressed, relocatable file suitable for XB\n"

const char* const usage_text = XBRELOC_USAGE;
const char* const help_text =
    XBRELOC_USAGE
    "\n"
    "The input: a raw binary of at most 8192 bytes, placed from relocatable address 0, where\n"
    "the symbol MUSIC is defined. Extended BASIC's CALL LOAD holds at most 6915 bytes of it\n"
    "after CALL INIT.\n"
    "The output: one relocatable object module in a TIFILES DIS/FIX 80 file.\n"
    "\n"
    "The manual: man xbreloc (man/xbreloc.1 in the source tree).\n";

// The most that Extended BASIC's CALL LOAD takes after CALL INIT: from >24F4 up to the
// definition table at >3FF8. A larger module ends in MEMORY FULL and loads nothing.
constexpr std::size_t extended_basic_room = 6915;

int run(int argc, char** argv)
{
    std::FILE* out = host::message_stream(argc > 2 ? argv[2] : nullptr);
    if (host::answer_help_or_version(argc, argv, "xbreloc", help_text, out)) return 0;
    if (argc < 3) {
        std::fputs(usage_text, stderr);
        return 1;
    }
    const char* input_name = argv[1];
    const char* output_name = argv[2];

    // One byte more than the limit is kept, to tell a full 8 KB input from a longer one,
    // and nothing past it is read.
    static std::uint8_t input[xbreloc::max_input_size + 1];
    std::size_t length = 0;
    const host::stream_failure failure = host::read_blocks(input_name, [&](std::span<const std::uint8_t> block) {
        const std::size_t n = std::min(block.size(), sizeof input - length);
        std::memcpy(input + length, block.data(), n);
        length += n;
        return length < sizeof input;
    });
    if (failure.open_error != 0) {
        std::fputs("Failed to open input file\n", out);
        return 1;
    }
    if (failure.read_error != 0) {
        std::fputs("Failed to read input file\n", out);
        return 1;
    }
    static xbreloc::record_table table;
    if (const formats::done built = xbreloc::build_module({input, length}, table); !built) {
        std::fputs(built.message().c_str(), out);
        return 1;
    }

    // The input is closed before the output is opened, so one file may be both.
    const std::vector<std::uint8_t> module = formats::dis_fix80_file(table.used());
    const host::finished_file file[] = {{output_name, module}};
    if (host::write_set(file, input_name)) {
        std::fprintf(out, "Unable to write file %s", output_name);
        return 1;
    }
    // What the module holds, said once it exists.
    if (formats::begins_with_tifiles_magic({input, length}))
        std::fprintf(out, "Warning: '%s' begins with a TIFILES header: its 128 bytes are converted as data\n",
                     input_name);
    if (length == 0) std::fprintf(out, "Warning: '%s' is empty: the object holds no data\n", input_name);
    if (length > extended_basic_room)
        std::fprintf(out, "Warning: %zu bytes: Extended BASIC's CALL LOAD holds at most %zu after CALL INIT; this "
                          "module fails with MEMORY FULL\n", length, extended_basic_room);
    std::fprintf(out, "Flushed %s (%d records) as TIFILES FIAD", output_name, static_cast<int>(table.count));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return host::run_converter(run, argc, argv);
}
