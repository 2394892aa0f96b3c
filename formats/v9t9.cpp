/*
 * Converts between a TI file's descriptor fields with its sectors and a V9T9 host file. The field
 * reader and writer take a bare pointer to at least 28 bytes, so read_v9t9_header tests the length
 * before it calls the reader, then refuses whatever does not match the layout. make_v9t9_file only
 * copies: it checks neither the fields nor that the body has the sectors they count.
 */
#include "formats/v9t9.hpp"

#include <algorithm>
#include <cstring>

#include "formats/names.hpp"

namespace formats {

namespace {

constexpr std::size_t fields_size = 28;
// The flags a descriptor may carry: PROGRAM, INTERNAL, protected, modified, VARIABLE.
constexpr std::uint8_t known_flags = 0x01 | 0x02 | 0x08 | 0x10 | 0x80;

} // namespace

descriptor_fields read_descriptor_fields(const std::uint8_t* d)
{
    descriptor_fields f;
    f.name = name_at(d);
    read_info_fields(d, info_layout::descriptor, f.info);
    f.info.created = stamp_at(d + 20);
    f.info.updated = stamp_at(d + 24);
    return f;
}

void write_descriptor_fields(std::uint8_t* d, std::string_view name, const tifiles_file_info& info)
{
    // Clearing first leaves zero in each byte that the calls below do not set. The clear stops
    // before byte 28, where the data chain begins.
    std::memset(d, 0, fields_size);
    put_name(d, name);
    write_info_fields(d, info_layout::descriptor, info);
    put_stamp(d + 20, info.created);
    put_stamp(d + 24, info.updated);
}

std::optional<descriptor_fields> read_v9t9_header(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < v9t9_header_size) return std::nullopt;
    const std::uint8_t* d = bytes.data();
    // The name: printable, no '.', blank-filled with no blank before its end.
    const std::string_view field(reinterpret_cast<const char*>(d), ti_name_length);
    const std::size_t end = field.find_last_not_of(' ');
    if (end == std::string_view::npos || !check_disk_file_name(field.substr(0, end + 1))) return std::nullopt;
    if (d[10] != 0 || d[11] != 0 || (d[12] & ~known_flags) != 0) return std::nullopt;
    descriptor_fields f = read_descriptor_fields(d);
    if (!f.info.records_fit_sector()) return std::nullopt;
    // Three sectors, for example, need exactly 128 + 3 * 256 = 896 bytes.
    if (bytes.size() != v9t9_header_size + std::size_t{f.info.sectors} * sector_size) return std::nullopt;
    return f;
}

std::vector<std::uint8_t> make_v9t9_file(std::span<const std::uint8_t> descriptor, std::span<const std::uint8_t> body)
{
    std::vector<std::uint8_t> out(v9t9_header_size + body.size(), 0);
    std::copy_n(descriptor.begin(), std::min(descriptor.size(), fields_size), out.begin());
    std::copy(body.begin(), body.end(), out.begin() + v9t9_header_size);
    return out;
}

} // namespace formats
