#include "tidisk/command_line.hpp"

#include <string_view>

namespace tidisk {

#define TIDISK_USAGE                                                                                     \
    "tidisk <disk image> [FILE...] [-x NAME...] [-new SSSD|DSSD|DSDD]\n"                                 \
    "Lists a TI disk image, puts TIFILES files on it, or takes files off it.\n"

const char* const usage_text = TIDISK_USAGE;

const char* const help_text =
    TIDISK_USAGE
    "\n"
    "  tidisk work.dsk                  the catalog: name, sectors, type, bytes; then the disk\n"
    "  tidisk work.dsk GAME1 GAME2      put TIFILES files on the disk under their base names,\n"
    "                                   replacing files of the same names; a missing image is\n"
    "                                   made first (SSSD unless -new says otherwise)\n"
    "  tidisk work.dsk -x GAME1         take a file off, as the TIFILES file GAME1 here\n"
    "Options:\n"
    "  -x NAME...   the names after it are taken off the disk\n"
    "  -new GEOM    the geometry of a new image: SSSD (360 sectors), DSSD (720) or DSDD (1440)\n"
    "\n"
    "The image is a sector dump (.dsk) of 256-byte sectors; it is written whole, or not at all.\n"
    "\n"
    "The manual: man tidisk (man/tidisk.1 in the source tree).\n";

#undef TIDISK_USAGE

std::optional<tidisk_options> parse_arguments(int argc, const char* const* argv, std::string& refusal)
{
    if (argc < 2) return std::nullopt;
    tidisk_options options;
    options.image_name = argv[1];
    bool taking = false;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-x") {
            taking = true;
        } else if (arg == "-new") {
            const char* geometry = i + 1 < argc ? argv[++i] : "";
            options.geometry = formats::geometry_named(geometry);
            if (!options.geometry) {
                refusal = "Unknown geometry '" + std::string(geometry) + "' after -new: give SSSD, DSSD or DSDD\n";
                return std::nullopt;
            }
        } else if (taking) {
            options.names_to_take.emplace_back(arg);
        } else {
            options.files_to_add.emplace_back(arg);
        }
    }
    return options;
}

} // namespace tidisk
