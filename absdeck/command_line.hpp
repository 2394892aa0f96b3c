// absdeck's command line: the binary, the object, the load address, then -ea3, -start HEX
// and -def NAME; and the usage and help texts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "absdeck/deck_writer.hpp"
#include "formats/expected.hpp"

namespace absdeck {

// The usage text, printed on standard error for fewer than three arguments.
extern const char* const usage_text;
// What --help prints: the usage, the input and output, the options, the manual.
extern const char* const help_text;

// The options after the three arguments: -ea3, -start HEX, -def NAME.
struct absdeck_options {
    bool option3 = false; // a TIFILES DIS/FIX 80 file for option 3, not text lines
    start_tags start;
    std::vector<std::string> notes; // a warning for each argument that is no option, and of the DEF name
};
// Parses the arguments after the first three. Refused for a bad -start or -def, with the
// notes before it and the line that says why.
formats::expected<absdeck_options> parse_options(std::span<const char* const> args);

// The load address argument: refused with the line that says why when it is no address; a
// warning in `notes` when characters after its hex digits were ignored ("A0O0" is >00A0).
formats::expected<std::uint16_t> load_address_argument(const char* text, std::vector<std::string>& notes);

} // namespace absdeck
