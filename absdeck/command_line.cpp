/*
 * Turns command-line arguments into checked values and holds the usage and help texts.
 * parse_options walks the option arguments once from left to right, while load_address_argument
 * takes the address on its own and adds to the caller's notes. Both read hex through
 * parse_load_address but differ on stray characters: a start address with a tail is refused, a
 * load address with one only draws a warning. Nothing is printed here; messages go back as notes
 * or as a refusal's text.
 */
#include "absdeck/command_line.hpp"

#include <string_view>

#include "formats/text.hpp"

namespace absdeck {

// A macro and not a constant, so that the literal after it in help_text joins on to it; both texts
// thus open with the same usage lines.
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

#undef ABSDECK_USAGE

formats::expected<absdeck_options> parse_options(std::span<const char* const> args)
{
    absdeck_options options;
    // A refusal says the notes before it too.
    auto refused = [&](std::string line) {
        // A refusal is returned in place of the options, so the warnings gathered so far would be
        // lost if they were not put in front of its line.
        std::string said;
        for (const std::string& note : options.notes) said += note;
        return formats::refusal{said + line};
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // An option in last place gets an empty value: -start then finds no digit and -def fails
        // its first test, so both are refused without a read past the arguments.
        const char* value = i + 1 < args.size() ? args[i + 1] : "";
        if (arg == "-ea3") {
            options.option3 = true;
        } else if (arg == "-start") {
            ++i;
            std::size_t used = 0;
            options.start.entry = parse_load_address(value, &used);
            // The whole value must have been read: "60G0" parses as >0060 with 2 of its 4
            // characters used, and is refused.
            if (!options.start.entry || used != std::string_view(value).size())
                return refused("Bad start address '" + std::string(value) + "' after -start: give a hexadecimal "
                               "address from 0 to FFFF\n");
        } else if (arg == "-def") {
            ++i;
            // `-def -ea3`: the name was left out, and the next option is no name.
            if (!*value || *value == '-')
                return refused("-def needs a name: give -def NAME, the name (1-6 characters) to type at PROGRAM "
                               "NAME?\n");
            if (!is_def_name(value))
                return refused("Bad name '" + std::string(value) + "' after -def: give 1-6 characters without a "
                               "blank\n");
            options.start.def_name = value;
            if (std::string_view(value).find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string_view::npos)
                options.notes.push_back("Warning: the DEF name '" + std::string(value) + "' holds lower case, and "
                                        "PROGRAM NAME? is typed in upper case on the console (Alpha Lock on): option 3 "
                                        "will not find it as typed\n");
        } else {
            // Only this one argument is skipped, so a value after an unknown option is looked at
            // next and gets a warning of its own.
            options.notes.push_back("Warning: '" + std::string(arg) + "' is not an option and is ignored; the options "
                                    "are -ea3, -start and -def\n");
        }
    }
    return options;
}

formats::expected<std::uint16_t> load_address_argument(const char* text, std::vector<std::string>& notes)
{
    const std::string_view address_text = text;
    std::size_t used = 0;
    const auto address = parse_load_address(address_text, &used);
    if (!address) return formats::refuse("Bad load address '%s': give a hexadecimal address from 0 to FFFF\n", text);
    // For "A000h" 4 of 5 characters are used: the address stands as >A000 and the caller gets a
    // note.
    if (used < address_text.size())
        notes.push_back(formats::format_text("Warning: the address '%s' was read as >%04X: the characters after its "
                                             "hex digits are ignored\n", text, *address));
    return *address;
}

} // namespace absdeck
