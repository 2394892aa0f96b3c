// What a file given to a program is, by its content first and by its name only where the
// content cannot tell: the one classifier that ticart's inputs, tidisk's puts and the
// page's list of files all use, so that a name means the same to each.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "formats/disk_form.hpp"
#include "formats/tifiles.hpp"

namespace formats {

enum class input_kind {
    disk_image,        // a form of disk_forms: by its signature, or a sector dump by its sector 0
    cartridge_package, // a zip (an .rpk)
    tifiles_program,   // a TIFILES PROGRAM file
    tifiles_object,    // a TIFILES DIS/FIX 80 file that holds object text
    tifiles_file,      // any other TIFILES file
    v9t9_file,         // a V9T9 file (a descriptor's first half, then its sectors)
    rom_image,         // a cartridge ROM image: it begins with >AA, or is named .bin
    object,            // object text
    program,           // a headerless option 5 PROGRAM file
    other,             // anything else: a binary, a compressed object
};

// Each kind's word, in the order of the enum: how the page's markup and script name the
// kinds a form's list of files offers first.
inline constexpr std::string_view input_kind_words[] = {
    "disk_image", "cartridge_package", "tifiles_program", "tifiles_object", "tifiles_file",
    "v9t9_file",  "rom_image",         "object",          "program",        "other",
};
static_assert(std::size(input_kind_words) == static_cast<std::size_t>(input_kind::other) + 1);

inline std::string_view kind_word(input_kind kind)
{
    return input_kind_words[static_cast<std::size_t>(kind)];
}

struct input_class {
    input_kind kind = input_kind::other;
    std::string text;               // as the page's list shows it
    const disk_form* form = nullptr; // of a disk image
    bool by_name = false;           // the name decided, the content could not (a .bin ROM image)
    // Of a TIFILES or V9T9 file: the fields its header gives, and the header's size (the
    // file's sectors follow it).
    std::optional<tifiles_file_info> info;
    std::size_t header_size = 0;
};

// In this order: a disk form's signature, a zip, a TIFILES header, a V9T9 header, a sector
// dump (sector 0 says "DSK"), >AA, object text, then the name (.bin: a ROM image), then a
// headerless PROGRAM file.
input_class classify_input(std::string_view name, std::span<const std::uint8_t> bytes);

} // namespace formats
