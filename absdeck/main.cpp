// absdeck: raw binary -> absolute tagged object text at a load address.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "absdeck/deck_writer.hpp"
#include "formats/tifiles.hpp"
#include "host/driver.hpp"
#include "host/output_file.hpp"

namespace {

#define ABSDECK_USAGE                                                                                    \
    "absdeck <binary file> <object file> <address in hex> [-ea3] [-start HEX] [-def NAME]\n"           \
    "-Only Absolute data is output, no headers please.\n"

const char* const usage_text = ABSDECK_USAGE;
const char* const help_text =
    ABSDECK_USAGE
    "\n"
    "The input: a raw binary of any length, taken as words high byte first; an odd last byte\n"
    "is padded with >FF.\n"
    "The address: up to four hex digits, as A000 (a shell takes >A000 for a redirection).\n"
    "The output: an absolute tagged object in text lines, which memsnap reads.\n"
    "\n"
    "Options, after the three arguments:\n"
    "  -ea3        write a TIFILES DIS/FIX 80 file that Editor/Assembler option 3 loads\n"
    "  -start HEX  an entry tag: option 3 starts the program at HEX\n"
    "  -def NAME   a DEF of NAME (1-6 characters) at the load address, to type at PROGRAM NAME?\n"
    "\n"
    "The manual: man absdeck (man/absdeck.1 in the source tree).\n";

// The input is streamed in blocks of this size, each turned into text in one buffer and
// written with one call, so memory stays flat however long the input is.
constexpr std::size_t chunk_size = 64 * 1024;

struct buffers {
    std::uint8_t input[chunk_size];
    // The lines of a block, the line of the start tags, the end record and its line end.
    char text[absdeck::deck_writer::text_bound(chunk_size) + absdeck::start_tag_length +
              absdeck::deck_writer::line_tail_size + absdeck::end_of_file_record.size() + 1];
};
buffers buffer; // static storage: kept off the stack

// Reads up to a whole block; fewer bytes only at the end of the input or on an error.
std::size_t read_chunk(std::FILE* in, std::uint8_t* data, int& error)
{
    errno = 0;
    const std::size_t n = std::fread(data, 1, chunk_size, in);
    if (n < chunk_size && std::ferror(in)) error = errno ? errno : EIO;
    return n;
}

// The load address argument, with a warning when characters after its digits were
// ignored; none after the message that refuses it.
std::optional<std::uint16_t> load_address_of(std::FILE* out, const char* text)
{
    const std::string_view address_text = text;
    std::size_t used = 0;
    const auto address = absdeck::parse_load_address(address_text, &used);
    if (!address) {
        std::fprintf(out, "Bad load address '%s': give a hexadecimal address from 0 to FFFF\n", text);
        return std::nullopt;
    }
    if (used < address_text.size())
        std::fprintf(out, "Warning: the address '%s' was read as >%04X: the characters after its hex digits are "
                          "ignored\n", text, *address);
    return address;
}

// How the stream of the deck went: the input bytes taken, and the first read and write
// errors.
struct streamed {
    std::uint64_t total = 0;
    int read_error = 0;
    int write_error = 0;
    int start_lines = 0; // the line of the start tags
};

// Converts the input, block by block from the one already in the buffer (`n` bytes), into the
// staged file, and closes the deck with its end record.
streamed stream_deck(std::FILE* in, std::size_t n, int read_error, absdeck::deck_writer& deck,
                     const std::string& start_tags, std::FILE* file)
{
    streamed s;
    s.read_error = read_error;
    auto put = [&](std::size_t length) {
        errno = 0;
        if (s.write_error == 0 && std::fwrite(buffer.text, 1, length, file) != length)
            s.write_error = errno ? errno : EIO;
    };
    // Two bytes make a word, high byte first; an odd last byte is padded with >FF.
    for (;;) {
        s.total += n;
        put(deck.put_words({buffer.input, n}, buffer.text));
        if (n < chunk_size || s.write_error != 0 || s.read_error != 0) break;
        n = read_chunk(in, buffer.input, s.read_error);
        if (n == 0 && s.read_error == 0) break;
    }
    if (s.read_error != 0) return s;
    std::size_t length = deck.put_close(buffer.text);
    // The start tags, when given, make one line of their own before the end line.
    if (!start_tags.empty()) {
        std::memcpy(buffer.text + length, start_tags.data(), start_tags.size());
        length += start_tags.size();
        std::memcpy(buffer.text + length, formats::unchecked_tail.data(), formats::unchecked_tail.size());
        length += formats::unchecked_tail.size();
        buffer.text[length++] = '\n';
        ++s.start_lines;
    }
    std::memcpy(buffer.text + length, absdeck::end_of_file_record.data(), absdeck::end_of_file_record.size());
    length += absdeck::end_of_file_record.size();
    buffer.text[length++] = '\n';
    put(length);
    return s;
}

// What the object holds, said once it exists: the warnings about its input, the count
// line, then whether its data wraps round.
void report_object(std::FILE* out, const char* input_name, bool tifiles_input, std::uint16_t load_address,
                   std::uint64_t total, const char* count_line)
{
    if (tifiles_input)
        std::fprintf(out, "Warning: '%s' begins with a TIFILES header: its 128 bytes are converted as data\n",
                     input_name);
    if (total == 0) std::fprintf(out, "Warning: '%s' is empty: the object holds no data\n", input_name);
    if (load_address % 2 != 0)
        std::fprintf(out, "Warning: the load address >%04X is odd: the TI's loaders store words at even "
                          "addresses\n", load_address);
    std::fputs(count_line, out);
    // The last byte written, an odd byte's padding included.
    if (total != 0 && load_address + (total + 1) / 2 * 2 - 1 > 0xFFFF)
        std::fputs("Warning: the data runs past >FFFF: a loader would wrap round to >0000\n", out);
}

// The option 3 form: the whole input (at most 64 KB, the TI's memory) as numbered records in
// a TIFILES DIS/FIX 80 file, written as one finished file. The exit status.
int write_option3(std::FILE* out, std::FILE* in, std::size_t n, const char* input_name, const char* output_name,
                  std::uint16_t load_address, const absdeck::absdeck_options& options)
{
    std::vector<std::uint8_t> input(buffer.input, buffer.input + n);
    int read_error = 0;
    while (n == chunk_size && input.size() <= 0x10000) {
        n = read_chunk(in, buffer.input, read_error);
        input.insert(input.end(), buffer.input, buffer.input + n);
    }
    std::fclose(in);
    if (read_error != 0) {
        std::fprintf(out, "Can't read binary file '%s': %s\n", input_name, std::strerror(read_error));
        return 1;
    }
    if (input.size() > 0x10000) {
        std::fprintf(out, "Can't make an option 3 file of '%s': it holds more than the 65536 bytes of the TI's "
                          "memory\n", input_name);
        return 1;
    }
    const auto records = absdeck::option3_records(input, load_address, options.start);
    const std::vector<std::uint8_t> file = formats::dis_fix80_file(records);
    const host::finished_file set[] = {{output_name, file}};
    if (const auto failure = host::write_set(set, input_name)) {
        std::fprintf(out, "Can't write '%s': %s\n", output_name, std::strerror(failure->error));
        return 1;
    }
    char count[80];
    std::snprintf(count, sizeof count, "Output %zu records as TIFILES DIS/FIX 80\n", records.size());
    report_object(out, input_name, formats::begins_with_tifiles_magic(input), load_address, input.size(), count);
    if (!options.start.entry && options.start.def_name.empty())
        std::fputs("Warning: option 3 will load the program and not start it: give -start with its entry address, "
                   "or -def with a name to type at PROGRAM NAME?\n", out);
    return 0;
}

// The text form: the deck streamed into the one output file, from the block already read
// (`n` bytes). The exit status.
int write_text_form(std::FILE* out, std::FILE* in, std::size_t n, int read_error, const char* input_name,
                    const char* output_name, std::uint16_t load_address, const absdeck::absdeck_options& options)
{
    const bool tifiles_input = formats::begins_with_tifiles_magic({buffer.input, n});
    host::output_file file;
    if (const int error = file.open(output_name, "w", input_name); error != 0) {
        std::fprintf(out, "Can't write '%s': %s\n", output_name, std::strerror(error));
        std::fclose(in);
        return 1;
    }
    std::fprintf(out, "Locating at >%04X\n", load_address);
    absdeck::deck_writer deck(load_address);
    const streamed s = stream_deck(in, n, read_error, deck, absdeck::start_tag_text(options.start, load_address),
                                   file.stream());
    std::fclose(in);
    if (s.read_error != 0) {
        std::fprintf(out, "Can't read binary file '%s': %s\n", input_name, std::strerror(s.read_error));
        return 1; // the staged output is removed with `file`
    }
    int error = s.write_error;
    if (error == 0) error = file.finish();
    if (error == 0) error = file.commit();
    if (error != 0) {
        std::fprintf(out, "Can't write '%s': %s\n", output_name, std::strerror(error));
        return 1;
    }
    char count[40];
    std::snprintf(count, sizeof count, "Output %d lines\n", deck.data_lines() + s.start_lines);
    report_object(out, input_name, tifiles_input, load_address, s.total, count);
    return 0;
}

int run(int argc, char** argv)
{
    std::FILE* out = host::message_stream(argc > 2 ? argv[2] : nullptr);
    if (host::answer_help_or_version(argc, argv, "absdeck", help_text, out)) return 0;
    if (argc < 4) {
        // On standard error with status 1: `absdeck in.bin out.obj >A000` hands the shell
        // a redirection, and the usage must not vanish into the file A000.
        std::fputs(usage_text, stderr);
        return 1;
    }
    const auto options = absdeck::parse_options({argv + 4, static_cast<std::size_t>(argc - 4)});
    if (!options) {
        std::fputs(options.message().c_str(), out);
        return 1;
    }
    for (const std::string& note : options->notes) std::fputs(note.c_str(), out);
    const char* input_name = argv[1];
    const char* output_name = argv[2];
    std::FILE* in = std::fopen(input_name, "rb");
    if (!in) {
        std::fprintf(out, "Can't open binary file '%s': %s\n", input_name, std::strerror(errno));
        return 1;
    }
    int read_error = 0;
    const std::size_t n = read_chunk(in, buffer.input, read_error);
    const auto load_address = load_address_of(out, argv[3]);
    if (!load_address) {
        std::fclose(in);
        return 1;
    }
    if (!options->option3) return write_text_form(out, in, n, read_error, input_name, output_name, *load_address, *options);
    std::fprintf(out, "Locating at >%04X\n", *load_address);
    return write_option3(out, in, n, input_name, output_name, *load_address, *options);
}

} // namespace

int main(int argc, char** argv)
{
    return host::run_converter(run, argc, argv);
}
