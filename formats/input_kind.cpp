#include "formats/input_kind.hpp"

#include "formats/names.hpp"
#include "formats/program.hpp"
#include "formats/tag_walk.hpp"
#include "formats/tifiles.hpp"
#include "formats/v9t9.hpp"
#include "formats/zip.hpp"

namespace formats {

namespace {

// The byte that begins a cartridge ROM's header, which the console's menu looks for.
constexpr std::uint8_t rom_header_mark = 0xAA;

bool named_bin(std::string_view name)
{
    return name.size() >= 4 && upper_case(name.substr(name.size() - 4)) == ".BIN";
}

} // namespace

input_class classify_input(std::string_view name, std::span<const std::uint8_t> bytes)
{
    if (const disk_form* form = form_signed_by(bytes)) return {input_kind::disk_image, form->kind, form};
    if (begins_like_a_zip(bytes)) return {input_kind::cartridge_package, "cartridge package"};
    if (const auto header = read_tifiles_header(bytes)) {
        if (header->flags & tifiles_file_info::program_flag) return {input_kind::tifiles_program, "PROGRAM file"};
        if (header->is_dis_fix80() && looks_like_object_text(bytes.subspan(tifiles_header_size)))
            return {input_kind::tifiles_object, "DIS/FIX 80 object"};
        return {input_kind::tifiles_file, "TIFILES file, " + header->kind()};
    }
    if (const auto v9t9 = read_v9t9_header(bytes)) return {input_kind::v9t9_file, "V9T9 file, " + v9t9->info.kind()};
    for (const disk_form& form : disk_forms)
        if (!form.signed_form && form.recognises(bytes))
            return {input_kind::disk_image, form.kind, &form};
    if (!bytes.empty() && bytes[0] == rom_header_mark) return {input_kind::rom_image, "ROM image"};
    if (looks_like_object_text(bytes)) return {input_kind::object, "object"};
    if (named_bin(name)) return {input_kind::rom_image, "ROM image", nullptr, true};
    if (is_program_file(bytes)) return {input_kind::program, "PROGRAM file (no header)"};
    return {input_kind::other, "binary"};
}

} // namespace formats
