// absdeck: raw binary -> absolute tagged object text at a load address.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "absdeck/command_line.hpp"
#include "absdeck/deck_stream.hpp"
#include "absdeck/deck_writer.hpp"
#include "formats/tifiles.hpp"
#include "host/driver.hpp"
#include "host/input_file.hpp"
#include "host/output_file.hpp"

namespace {

using host::print_lines;
using absdeck::buffer;
using absdeck::chunk_size;
using absdeck::read_chunk;
using absdeck::stream_deck;

// The option 3 form, written as one finished file; the exit status.
int write_option3(std::FILE* out, host::input_stream& in, std::size_t n, const char* input_name, const char* output_name,
                  std::uint16_t load_address, const absdeck::absdeck_options& options)
{
    std::vector<std::uint8_t> input(buffer.input, buffer.input + n);
    int read_error = 0;
    // The bound is inclusive: an input of exactly 65536 bytes needs one more read to show that it
    // ends there. A longer one leaves the loop with at most two blocks held, enough for
    // option3_deck_of to refuse it.
    while (n == chunk_size && input.size() <= 0x10000) {
        n = read_chunk(in, read_error);
        input.insert(input.end(), buffer.input, buffer.input + n);
    }
    in.close();
    if (read_error != 0)
        return std::fprintf(out, "Can't read binary file '%s': %s\n", input_name, std::strerror(read_error)), 1;
    const auto deck = absdeck::option3_deck_of(input, input_name, load_address, options.start);
    if (!host::goes_on(out, deck)) return 1;
    const host::finished_file set[] = {{output_name, deck->file}};
    if (const auto failure = host::write_set(set, input_name))
        return std::fprintf(out, "Can't write '%s': %s\n", output_name, std::strerror(failure->error)), 1;
    // The report waits for the write, so a run that fails to write prints only the error.
    print_lines(out, deck->report);
    return 0;
}

// The text form: the deck streamed into the one output file, from the block already read
// (`n` bytes). The exit status.
int write_text_form(std::FILE* out, host::input_stream& in, std::size_t n, int read_error, const char* input_name,
                    const char* output_name, std::uint16_t load_address, const absdeck::absdeck_options& options)
{
    // Tested before streaming, because stream_deck reads later blocks over this one; object_report
    // needs the answer at the end.
    const bool tifiles_input = formats::begins_with_tifiles_magic({buffer.input, n});
    host::output_file file;
    if (const int error = file.open(output_name, "w", input_name); error != 0)
        return std::fprintf(out, "Can't write '%s': %s\n", output_name, std::strerror(error)), 1;
    std::fprintf(out, "Locating at >%04X\n", load_address);
    absdeck::deck_writer deck(load_address);
    int write_error = 0;
    // An error from the first read goes in with its block: stream_deck converts those bytes, then
    // stops without an end record, and the test below reports it.
    const std::uint64_t total = stream_deck(in, n, read_error, write_error, deck,
                                            absdeck::start_tag_text(options.start, load_address), file.stream());
    in.close();
    if (read_error != 0) // the staged output is removed with `file`
        return std::fprintf(out, "Can't read binary file '%s': %s\n", input_name, std::strerror(read_error)), 1;
    // Each step runs only when the one before it succeeded, so the first error is the one reported
    // and a deck with a failed write is never committed.
    int error = write_error;
    if (error == 0) error = file.finish();
    if (error == 0) error = file.commit();
    if (error != 0) return std::fprintf(out, "Can't write '%s': %s\n", output_name, std::strerror(error)), 1;
    // The count leaves out the end record: 30 input bytes are 15 words, 14 on the first line and 1
    // on the second, reported as 2 lines when there are no start tags.
    print_lines(out, absdeck::object_report(input_name, tifiles_input, load_address, total,
                                      formats::format_text("Output %d lines\n", deck.lines())));
    return 0;
}

// The order of the checks decides which error the user sees: options first, then opening the
// input, then the load address. A missing input is therefore reported even when the address is bad
// too.
int run(int argc, char** argv)
{
    std::FILE* out = host::message_stream(argc > 2 ? argv[2] : nullptr);
    if (host::answer_help_or_version(argc, argv, "absdeck", absdeck::help_text, out, true)) return 0;
    // On standard error with status 1: `absdeck in.bin out.obj >A000` hands the shell a
    // redirection, and the usage must not vanish into the file A000.
    if (argc < 4) return std::fputs(absdeck::usage_text, stderr), 1;
    // With no options the span is empty. The argument count must be checked first, or the
    // subtraction would go negative and become a huge size.
    const auto options = absdeck::parse_options({argv + 4, static_cast<std::size_t>(argc - 4)});
    if (!host::goes_on(out, options)) return 1;
    print_lines(out, options->notes);
    host::input_stream in;
    if (const int error = in.open(argv[1]); error != 0)
        return std::fprintf(out, "Can't open binary file '%s': %s\n", argv[1], std::strerror(error)), 1;
    int read_error = 0;
    // Both forms pick this block up from the shared buffer, so nothing may read into it again
    // before they run.
    const std::size_t n = read_chunk(in, read_error);
    std::vector<std::string> notes;
    const auto load_address = absdeck::load_address_argument(argv[3], notes);
    print_lines(out, notes);
    if (!load_address) return std::fputs(load_address.message().c_str(), out), 1;
    if (!options->option3) return write_text_form(out, in, n, read_error, argv[1], argv[2], *load_address, *options);
    // The text form prints this line itself, once its output is open.
    std::fprintf(out, "Locating at >%04X\n", *load_address);
    return write_option3(out, in, n, argv[1], argv[2], *load_address, *options);
}

} // namespace

int main(int argc, char** argv)
{
    return host::run_converter(run, argc, argv);
}
