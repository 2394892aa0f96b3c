// ticart's command line: the cartridge, its inputs in the order of their banks, -grom FILE
// and -379; and the usage and help texts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "formats/expected.hpp"

namespace ticart {

extern const char* const usage_text;
const std::string& help_text();

struct arguments {
    std::string cart;
    std::vector<std::string> inputs;
    std::string grom;
    bool order379 = false;
    std::optional<std::string> name; // -name: the program's name in the menu
};
// Parses `ticart <cartridge> <input>... [-grom FILE] [-379] [-name TEXT]` (at least the
// cartridge); refused with the line that says why: -grom or -name without its word.
formats::expected<arguments> parse_arguments(int argc, const char* const* argv);

} // namespace ticart
