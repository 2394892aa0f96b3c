// tibasic's core: the command line, and the one step of a run: a program in, its listing
// out, or a listing in, its program out, with the lines that report it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/basic.hpp"
#include "formats/expected.hpp"

namespace tibasic {

extern const char* const usage_text;
extern const char* const help_text;

struct tibasic_options {
    std::string input_name;
    std::string output_name;
    formats::basic_dialect dialect = formats::basic_dialect::extended_basic;
    formats::basic_form form = formats::basic_form::program; // of a program made
    bool protect = false;
    bool form_given = false; // -long or -merge
};

// The options after the two names; refused with the line that says why.
formats::expected<tibasic_options> parse_options(std::span<char* const> args);

struct outcome {
    std::vector<std::uint8_t> file;     // the output's bytes: a listing, or a TIFILES file
    std::vector<std::string> warnings;  // said before the report
    std::string report;                 // said once the file is written
};

// What the run writes for `input`: a program's listing, or a listing's program. Refused with
// the line that says why, and nothing to write.
formats::expected<outcome> convert(const tibasic_options& options, std::span<const std::uint8_t> input);

// The warnings of a listing: a protected program, and a remark that would be a name if the
// listing were made again (Extended BASIC: REM and the text right after it).
std::vector<std::string> listing_warnings(const std::string& name, const formats::basic_program& program,
                                          formats::basic_dialect dialect);

} // namespace tibasic
