/*
 * Turns the command's words into an arguments record and supplies the usage and help texts.
 * Parsing is one pass from left to right that stops at the first refusal; it opens no file and
 * does not judge the cartridge's name. Both texts begin with the same literal, so the synopsis is
 * written once.
 */
#include "ticart/command_line.hpp"

#include <string_view>

#include "formats/cartridge.hpp"

namespace ticart {

// A macro rather than a constant, because help_text joins it to the literals after it at compile
// time.
#define TICART_USAGE "ticart <cartridge> <input>... [-grom FILE] [-379] [-name TEXT]\n" \
                     "Packs objects, ROM images and .rpk files into the banks of a cartridge, or makes\n" \
                     "one that loads a program as Editor/Assembler option 5 does.\n"

const char* const usage_text = TICART_USAGE;

// The text is built on the first call and kept, so the returned reference stays valid for later
// calls.
const std::string& help_text()
{
    static const std::string text = [] {
        std::string out = TICART_USAGE
    "\n"
    "Inputs, in the order of their banks (bank n is what a write to >6000+2n selects):\n"
    "  an absolute object (as memsnap reads it): its >6000->7FFF bytes, one bank\n"
    "  a ROM image (begins with >AA, or named .bin): its 8 KB pieces\n"
    "  an .rpk: its ROM banks, and its GROM unless -grom is given\n"
    "  an option 5 PROGRAM file (TIFILES, or headerless), alone: a copy loader of it and the\n"
    "    files of its chain (GAME1, GAME2, ...) into the 32K card, started from the menu\n"
    "The cartridge's name picks the form:\n"
    "  NAME.rpk            MAME's package: layout.xml, rom.bin, grom.bin\n";
        // The .bin forms come from the board table, so a board added there shows up here too.
        for (const formats::cartridge_board& b : formats::cartridge_boards) out += b.bin_help;
        out += "  NAMEG.bin           the GROM image alone, for a cartridge of GROM only\n"
               "Options:\n"
               "  -grom FILE  the cartridge's GROM image (at most 40 KB)\n";
        out += formats::format_text("  -379        an .rpk for a 379 board (%s)\n",
                                    formats::banked_board(formats::bank_order::reversed).name);
        out += "  -name TEXT  the program's name in the menu (PROGRAM files; at most 27 characters)\n"
               "\n"
               "The manual: man ticart (man/ticart.1 in the source tree).\n";
        return out;
    }();
    return text;
}

#undef TICART_USAGE

// Needs argc of at least 2, since argv[1] is read unchecked. Options may stand between inputs:
// C.rpk A -grom G B gives the inputs A and B, in that order, and grom G.
formats::expected<arguments> parse_arguments(int argc, const char* const* argv)
{
    arguments a;
    a.cart = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-379") {
            a.order379 = true;
        } else if (arg == "-grom") {
            if (i + 1 >= argc) return formats::refusal{"No file after -grom: give the GROM image\n"};
            // The next word is taken whatever it begins with, and the increment keeps it from
            // being read again as an input. A repeated option replaces the earlier value.
            a.grom = argv[++i];
        } else if (arg == "-name") {
            if (i + 1 >= argc) return formats::refusal{"Nothing after -name: give the program's name for the menu\n"};
            a.name = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            return formats::refuse("Unknown option '%s': the options are -grom, -379 and -name (give ./%s for a file "
                                   "of that name)\n", argv[i], argv[i]);
        } else {
            a.inputs.emplace_back(arg);
        }
    }
    return a;
}

} // namespace ticart
