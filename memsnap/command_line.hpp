// memsnap's command line: the names, the options and the usage text.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace memsnap {

struct memsnap_options {
    std::string input_name;
    std::string output_name; // stepped in its last character, one file after another
    bool raw = false;        // one plain dump instead of PROGRAM files
    bool block = false;      // 80-byte records without line ends
    bool trim = false;       // PROGRAM files end at their last loaded byte
    std::vector<std::string> notes; // a line for each option recognised, a warning for each word that is none
};

// The usage text, printed on standard error for fewer than two names.
extern const char* const usage_text;
// What --help prints: the usage text, the options, the forms of input, the manual.
extern const char* const help_text;

// Parses `memsnap <object file> <binary file> -raw -block -trim` (at least the two names):
// the notes hold one line per option recognised, and a warning for every later argument
// that is no option.
memsnap_options parse_arguments(int argc, const char* const* argv);

} // namespace memsnap
