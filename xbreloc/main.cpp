// xbreloc: raw binary (at most 8 KB) -> relocatable object module in a TIFILES DIS/FIX 80
// file, for Extended BASIC.
#include <cstdio>

#include "formats/output_file.hpp"
#include "formats/program.hpp"
#include "formats/tifiles.hpp"
#include "xbreloc/module_builder.hpp"

namespace {

const char* const usage_text = "xbreloc <input binary> <output TIFILES obj>\n"
                               "Writes uncompressed, relocatable file suitable for XB\n";

int run(int argc, char** argv)
{
    std::FILE* out = formats::message_stream(argc > 2 ? argv[2] : nullptr);
    if (formats::answer_help_or_version(argc, argv, "xbreloc", usage_text, out)) return 0;
    if (argc < 3) {
        std::fputs(usage_text, out);
        return 1;
    }
    const char* input_name = argv[1];
    const char* output_name = argv[2];

    // One byte more than the limit is asked for, to tell a full 8 KB input from a longer one.
    static std::uint8_t input[xbreloc::max_input_size + 1];
    std::FILE* in = std::fopen(input_name, "rb");
    if (!in) {
        std::fputs("Failed to open input file\n", out);
        return 1;
    }
    const std::size_t length = std::fread(input, 1, sizeof input, in);
    const bool read_failed = std::ferror(in) != 0;
    std::fclose(in);
    if (read_failed) {
        std::fputs("Failed to read input file\n", out);
        return 1;
    }
    if (formats::begins_with_tifiles_magic({input, length}))
        std::fprintf(out, "Warning: '%s' begins with a TIFILES header: its 128 bytes are converted as data\n",
                     input_name);
    static xbreloc::record_table table;
    if (!xbreloc::build_module({input, length}, table)) {
        std::fprintf(out, "Input file too large - max size %d\n", static_cast<int>(xbreloc::max_input_size));
        return 1;
    }

    // The input is closed before the output is opened, so one file may be both.
    formats::output_file file;
    bool ok = file.open(output_name, "wb", input_name) == 0;
    ok = ok && formats::write_dis_fix80_file(file.stream(), table.used());
    ok = ok && file.finish() == 0 && file.commit() == 0;
    if (!ok) {
        std::fprintf(out, "Unable to write file %s", output_name);
        return 1;
    }
    std::fprintf(out, "Flushed %s (%d records) as TIFILES FIAD", output_name, static_cast<int>(table.count));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return formats::run_converter(run, argc, argv);
}
