// memsnap: absolute tagged object -> option 5 PROGRAM files, cartridge image or raw dump.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/driver.hpp"
#include "memsnap/command_line.hpp"
#include "memsnap/image_writer.hpp"
#include "memsnap/load.hpp"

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
    if (outcome.checksum_failure_record != 0)
        std::fprintf(out, "Warning: record %u fails its checksum: the object may be damaged\n",
                     outcome.checksum_failure_record);
    if (outcome.empty_data_field != 0)
        std::fprintf(out, "Warning: record %u has a data field without hex digits: the value before it was "
                          "stored again; the object may be damaged\n", outcome.empty_data_field);
    if (outcome.odd_word_record != 0)
        std::fprintf(out, "Warning: record %u loads a word at the odd address >%04X: the TI's loaders store "
                          "it at >%04X\n", outcome.odd_word_record, outcome.odd_address, outcome.odd_address & ~1u);
    if (outcome.tifiles_records_counted != 0)
        std::fprintf(out, "Warning: the TIFILES file holds %llu of the %llu records its header counts: it may "
                          "be cut short\n", static_cast<unsigned long long>(outcome.tifiles_records_held),
                     static_cast<unsigned long long>(outcome.tifiles_records_counted));
    else if (outcome.no_end_record)
        std::fputs("Warning: the object ends without its end record (':'): it may be cut short\n", out);
}

// How a record's first character is shown: as itself when it prints, else as an escape.
std::string shown_character(char c)
{
    const auto code = static_cast<unsigned char>(c);
    if (code >= 0x20 && code < 0x7F) return std::string(1, c);
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", code);
    return escaped;
}

int run(int argc, char** argv)
{
    std::FILE* out = host::message_stream(argc > 2 ? argv[2] : nullptr);
    if (host::answer_help_or_version(argc, argv, "memsnap", memsnap::help_text, out)) return 0;
    const auto options = memsnap::parse_arguments(argc, argv, out);
    if (!options) {
        // A script that forgot a name must see a failure, and the user the usage, even
        // when standard output goes to a file.
        std::fputs(memsnap::usage_text, stderr);
        return 1;
    }

    std::FILE* in = std::fopen(options->input_name.c_str(), "rb");
    if (!in) {
        std::fprintf(out, "Can't open object file '%s': %s\n", options->input_name.c_str(), std::strerror(errno));
        return 1;
    }
    static memsnap::load_state state; // 64 KB image and its marks: kept off the stack
    const memsnap::load_outcome outcome = memsnap::load_object(in, options->block, state);
    std::fclose(in);

    using status = decltype(outcome.status);
    if (outcome.status == status::not_object_text) {
        std::fprintf(out, "Can't load '%s': it does not begin like an object file (its first record starts with "
                          "'%s')\n", options->input_name.c_str(), shown_character(outcome.first_character).c_str());
        return 1;
    }
    report_reading(out, outcome);
    switch (outcome.status) {
    case status::loaded:
        break;
    case status::bad_address:
        std::fprintf(out, "bad address 0x%04X\n", outcome.bad_address);
        return 1;
    case status::read_error:
        std::fprintf(out, "Can't read object file '%s': %s\n", options->input_name.c_str(),
                     std::strerror(outcome.read_errno));
        return 1;
    case status::not_an_object:
        std::fprintf(out, "Can't load '%s': it is a TIFILES %s file, and an object is a DIS/FIX 80 file\n",
                     options->input_name.c_str(), outcome.tifiles_kind.c_str());
        return 1;
    case status::relocatable:
        std::fprintf(out, "Can't load relocatable code (record %u): memsnap places absolute data only; link the "
                          "object to absolute addresses first\n", outcome.relocatable_record);
        return 1;
    case status::damaged_header:
        std::fprintf(out, "Can't load '%s': its TIFILES header is damaged: %u records of %u bytes do not fit a "
                          "256-byte sector\n", options->input_name.c_str(), outcome.records_per_sector,
                     outcome.record_length);
        return 1;
    case status::not_object_text:
        break; // answered above
    }
    return memsnap::write_outputs(*options, state, out);
}

} // namespace

int main(int argc, char** argv)
{
    return host::run_converter(run, argc, argv);
}
