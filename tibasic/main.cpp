// tibasic: a BASIC program -> its listing, or a listing -> the program.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "formats/tifiles.hpp"
#include "host/driver.hpp"
#include "host/input_file.hpp"
#include "host/output_file.hpp"
#include "tibasic/basic_run.hpp"

namespace {

// Returns the exit status: 0 for help, version or a finished conversion, 1 for any refusal or
// failure.
int run(int argc, char** argv)
{
    // Settled before anything is printed, because all later messages but the usage line go to this
    // stream.
    std::FILE* out = host::message_stream(argc > 2 ? argv[2] : nullptr);
    // Asked before the count of arguments is checked, so that help needs no file names.
    if (host::answer_help_or_version(argc, argv, "tibasic", tibasic::help_text, out, true)) return 0;
    if (argc < 3) return std::fputs(tibasic::usage_text, stderr), 1;
    // argc is at least 3 here, so the count cannot go below zero; with only the two names the span
    // is empty.
    auto options = tibasic::parse_options({argv + 3, static_cast<std::size_t>(argc - 3)});
    if (!host::goes_on(out, options)) return 1;
    options->input_name = argv[1];
    options->output_name = argv[2];

    // No program or listing is near the largest TI file; a stream that never ends is read
    // no further.
    std::vector<std::uint8_t> input;
    std::uint64_t size = 0;
    if (const int error = host::read_file(argv[1], input, formats::largest_tifiles_file, &size); error != 0)
        return std::fprintf(out, "Can't read '%s': %s\n", argv[1], std::strerror(error)), 1;
    // Either figure alone is enough to refuse: the size that was reported, or the bytes that
    // arrived.
    if (size > formats::largest_tifiles_file || input.size() > formats::largest_tifiles_file)
        return std::fprintf(out, "Can't read '%s': it holds more than the %zu bytes of the largest TI file, and no "
                                 "program or listing is so long\n", argv[1], formats::largest_tifiles_file), 1;
    const auto outcome = tibasic::convert(*options, input);
    if (!host::goes_on(out, outcome)) return 1;
    // Printed before the write, so the warnings are seen even when it fails. The report waits
    // until the write has succeeded.
    host::print_lines(out, outcome->warnings);
    const host::finished_file file[] = {{argv[2], outcome->file}};
    if (const auto failure = host::write_set(file, argv[1]))
        return std::fputs(host::write_failure_line(file, *failure).c_str(), out), 1;
    std::fputs(outcome->report.c_str(), out);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return host::run_converter(run, argc, argv);
}
