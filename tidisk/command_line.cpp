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

std::optional<tidisk_options> parse_arguments(int argc, const char* const* argv, std::FILE* out)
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
                std::fprintf(out, "Unknown geometry '%s' after -new: give SSSD, DSSD or DSDD\n", geometry);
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

std::string base_name_of(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

const formats::disk_file* find_shown(const formats::disk_image& image, const std::string& name)
{
    for (const formats::disk_file& f : image.files())
        if (formats::display_name(f.name) == name) return &f;
    for (const formats::disk_file& f : image.files())
        if (f.name == name) return &f;
    return nullptr;
}

std::optional<std::string> host_name_for(const formats::disk_file& file)
{
    std::string name = formats::display_name(file.name);
    for (char& c : name)
        if (c == '/' || c == '\\') c = '_';
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

} // namespace tidisk
