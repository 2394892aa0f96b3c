// absdeck: raw binary -> absolute tagged object text at a load address.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "absdeck/deck_writer.hpp"
#include "formats/output_file.hpp"
#include "formats/program.hpp"

namespace {

bool write_line(std::FILE* out, std::string_view line)
{
    return std::fwrite(line.data(), 1, line.size(), out) == line.size() && std::fputc('\n', out) != EOF;
}

int run(int argc, char** argv)
{
    if (argc < 4) {
        std::fputs("absdeck <binary file> <object file> <address in hex>\n"
                   "-Only Absolute data is output, no headers please.\n", stdout);
        return 0;
    }
    const char* input_name = argv[1];
    const char* output_name = argv[2];

    std::FILE* in = std::fopen(input_name, "rb");
    if (!in) {
        std::printf("Can't open binary file '%s': %s\n", input_name, std::strerror(errno));
        return 1;
    }
    const auto load_address = absdeck::parse_load_address(argv[3]);
    if (!load_address) {
        std::printf("Bad load address '%s': give a hexadecimal address from 0 to FFFF\n", argv[3]);
        std::fclose(in);
        return 1;
    }
    formats::output_file out;
    if (const int error = out.open(output_name, "w"); error != 0) {
        std::printf("Can't write '%s': %s\n", output_name, std::strerror(error));
        std::fclose(in);
        return 1;
    }
    std::printf("Locating at >%04X\n", *load_address);

    // Two bytes make a word, high byte first; an odd last byte is padded with >FF. The
    // input is streamed, so memory stays flat however long it is.
    absdeck::deck_writer deck(*load_address);
    int write_error = 0;
    auto put = [&](std::string_view line) {
        if (write_error == 0 && !write_line(out.stream(), line)) write_error = errno ? errno : EIO;
    };
    errno = 0;
    for (int high; write_error == 0 && (high = std::getc(in)) != EOF;) {
        const int low = std::getc(in);
        const auto word = static_cast<std::uint16_t>(high << 8 | (low == EOF ? 0xFF : low));
        if (auto line = deck.add_word(word)) put(*line);
        if (low == EOF) break;
    }
    const int read_error = std::ferror(in) ? (errno ? errno : EIO) : 0;
    std::fclose(in);
    if (read_error != 0) {
        std::printf("Can't read binary file '%s': %s\n", input_name, std::strerror(read_error));
        return 1; // the staged output is removed with `out`
    }
    if (auto line = deck.finish()) put(*line);
    put(absdeck::end_of_file_record);

    int error = write_error;
    if (error == 0) error = out.finish();
    if (error == 0) error = out.commit();
    if (error != 0) {
        std::printf("Can't write '%s': %s\n", output_name, std::strerror(error));
        return 1;
    }
    std::printf("Output %d lines\n", deck.data_lines());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return formats::run_converter(run, argc, argv);
}
