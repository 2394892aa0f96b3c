/*
 * Sorts a file into one input_class by a chain of tests in which the first match wins, so the
 * order of the tests is itself the rule. Each test returns at once through one of two helpers: one
 * fills in the kind, text and disk form, the other builds on it and adds the parsed header fields
 * and header size. The name is looked at in one late step, once the stronger content tests have
 * failed.
 */
#include "formats/input_kind.hpp"

#include "formats/cartridge.hpp"
#include "formats/names.hpp"
#include "formats/program.hpp"
#include "formats/tag_walk.hpp"
#include "formats/tifiles.hpp"
#include "formats/v9t9.hpp"
#include "formats/zip.hpp"

namespace formats {

namespace {

input_class found(input_kind kind, std::string text, const disk_form* form = nullptr, bool by_name = false)
{
    input_class c;
    c.kind = kind;
    c.text = std::move(text);
    c.form = form;
    c.by_name = by_name;
    return c;
}

// A file with a header that gives its fields: a TIFILES or a V9T9 file.
input_class headed(input_kind kind, std::string text, const tifiles_file_info& info, std::size_t header_size)
{
    input_class c = found(kind, std::move(text));
    c.info = info;
    c.header_size = header_size;
    return c;
}

} // namespace

input_class classify_input(std::string_view name, std::span<const std::uint8_t> bytes)
{
    if (const disk_form* form = form_signed_by(bytes)) return found(input_kind::disk_image, form->kind, form);
    if (begins_like_a_zip(bytes)) return found(input_kind::cartridge_package, "cartridge package");
    if (const auto header = read_tifiles_header(bytes)) {
        // Tested before the record format, so a file with the program flag is never searched for
        // object text.
        if (header->flags & tifiles_file_info::program_flag)
            return headed(input_kind::tifiles_program, "PROGRAM file", *header, tifiles_header_size);
        if (header->is_dis_fix80() && looks_like_object_text(bytes.subspan(tifiles_header_size)))
            return headed(input_kind::tifiles_object, "DIS/FIX 80 object", *header, tifiles_header_size);
        return headed(input_kind::tifiles_file, "TIFILES file, " + header->kind(), *header, tifiles_header_size);
    }
    if (const auto v9t9 = read_v9t9_header(bytes))
        return headed(input_kind::v9t9_file, "V9T9 file, " + v9t9->info.kind(), v9t9->info, v9t9_header_size);
    // Signed forms had their turn at the top; among the rest, the first in table order wins.
    for (const disk_form& form : disk_forms)
        if (!form.signed_form && form.recognises(bytes)) return found(input_kind::disk_image, form.kind, &form);
    if (!bytes.empty() && bytes[0] == cartridge_header_mark) return found(input_kind::rom_image, "ROM image");
    if (looks_like_object_text(bytes)) return found(input_kind::object, "object");
    // This must stay ahead of the PROGRAM test: a .bin file that would also pass as a PROGRAM file
    // is a ROM image.
    if (ends_in(name, ".bin")) return found(input_kind::rom_image, "ROM image", nullptr, true);
    if (is_program_file(bytes)) return found(input_kind::program, "PROGRAM file (no header)");
    return found(input_kind::other, "binary");
}

} // namespace formats
