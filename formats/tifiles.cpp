#include "formats/tifiles.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "formats/names.hpp"

namespace formats {

namespace {

constexpr std::uint8_t magic[8] = {0x07, 'T', 'I', 'F', 'I', 'L', 'E', 'S'};
constexpr std::size_t name_field = ti_name_length; // bytes 16-25

// A field of info_layout's table: its place in a header and in a descriptor, its width and
// order, and the member it is.
struct info_field {
    std::size_t header_at, descriptor_at;
    enum { one_byte, high_first, low_first } order;
    unsigned (*get)(const tifiles_file_info&);
    void (*set)(tifiles_file_info&, unsigned);
};
constexpr info_field info_fields[] = {
    {8, 14, info_field::high_first, [](const tifiles_file_info& i) { return i.sectors; },
     [](tifiles_file_info& i, unsigned v) { i.sectors = v; }},
    {10, 12, info_field::one_byte, [](const tifiles_file_info& i) -> unsigned { return i.flags; },
     [](tifiles_file_info& i, unsigned v) { i.flags = static_cast<std::uint8_t>(v); }},
    {11, 13, info_field::one_byte, [](const tifiles_file_info& i) { return i.records_per_sector; },
     [](tifiles_file_info& i, unsigned v) { i.records_per_sector = v; }},
    {12, 16, info_field::one_byte, [](const tifiles_file_info& i) -> unsigned { return i.eof_offset; },
     [](tifiles_file_info& i, unsigned v) { i.eof_offset = static_cast<std::uint8_t>(v); }},
    {13, 17, info_field::one_byte, [](const tifiles_file_info& i) { return i.record_length; },
     [](tifiles_file_info& i, unsigned v) { i.record_length = v; }},
    {14, 18, info_field::low_first, [](const tifiles_file_info& i) { return i.records; },
     [](tifiles_file_info& i, unsigned v) { i.records = v; }},
};

} // namespace

void read_info_fields(const std::uint8_t* p, info_layout layout, tifiles_file_info& info)
{
    for (const info_field& f : info_fields) {
        const std::uint8_t* at = p + (layout == info_layout::tifiles_header ? f.header_at : f.descriptor_at);
        f.set(info, f.order == info_field::one_byte    ? at[0]
                    : f.order == info_field::high_first ? static_cast<unsigned>(at[0] << 8 | at[1])
                                                        : static_cast<unsigned>(at[0] | at[1] << 8));
    }
}

void write_info_fields(std::uint8_t* p, info_layout layout, const tifiles_file_info& info)
{
    for (const info_field& f : info_fields) {
        std::uint8_t* at = p + (layout == info_layout::tifiles_header ? f.header_at : f.descriptor_at);
        const unsigned v = f.get(info);
        if (f.order == info_field::one_byte) {
            at[0] = static_cast<std::uint8_t>(v);
        } else {
            at[f.order == info_field::high_first ? 0 : 1] = static_cast<std::uint8_t>(v >> 8);
            at[f.order == info_field::high_first ? 1 : 0] = static_cast<std::uint8_t>(v);
        }
    }
}

ti_stamp ti_stamp::of(int year, int month, int day, int hour, int minute, int second)
{
    ti_stamp s;
    // Seconds are halved to fit five bits, so an odd second is lost: 13:45:31 packs as 13, 45 and
    // 15, which is 0x6DAF.
    s.time = static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2);
    s.date = static_cast<std::uint16_t>((year % 100) << 9 | month << 5 | day);
    return s;
}

std::string ti_stamp::text() const
{
    if (empty()) return {};
    const unsigned yy = date >> 9;
    std::string text = "YYYY-MM-DD HH:MM";
    auto put = [&text](std::size_t at, unsigned value, int digits) {
        // Digits are written from the last to the first, which pads with zeros on the left and
        // leaves the template's separators alone.
        for (int d = digits - 1; d >= 0; --d, value /= 10) text[at + static_cast<std::size_t>(d)] = static_cast<char>('0' + value % 10);
    };
    put(0, yy >= 70 ? 1900 + yy : 2000 + yy, 4);
    put(5, date >> 5 & 0x0F, 2);
    put(8, date & 0x1F, 2);
    put(11, time >> 11, 2);
    put(14, time >> 5 & 0x3F, 2);
    return text;
}

// Needs four readable bytes at `p`. Putting the words together by shifts makes the result
// independent of the host's byte order.
ti_stamp stamp_at(const std::uint8_t* p)
{
    return {static_cast<std::uint16_t>(p[0] << 8 | p[1]), static_cast<std::uint16_t>(p[2] << 8 | p[3])};
}

void put_stamp(std::uint8_t* p, ti_stamp stamp)
{
    p[0] = static_cast<std::uint8_t>(stamp.time >> 8);
    p[1] = static_cast<std::uint8_t>(stamp.time);
    p[2] = static_cast<std::uint8_t>(stamp.date >> 8);
    p[3] = static_cast<std::uint8_t>(stamp.date);
}

tifiles_header make_tifiles_header(const tifiles_file_info& info, std::string_view name)
{
    tifiles_header h{};
    std::memcpy(h.data(), magic, sizeof magic);
    write_info_fields(h.data(), info_layout::tifiles_header, info);
    if (!name.empty()) put_name(h.data() + 16, name);
    if (!info.created.empty() || !info.updated.empty()) {
        h[28] = h[29] = 0xFF;
        put_stamp(h.data() + 30, info.created);
        put_stamp(h.data() + 34, info.updated);
    }
    return h;
}

std::string tifiles_name(std::span<const std::uint8_t> header)
{
    if (header.size() < 16 + name_field) return {};
    std::string name(reinterpret_cast<const char*>(header.data() + 16), name_field);
    // The explicit length of 2 keeps the NUL in the set of characters to strip. For a field of
    // blanks or zeros the search gives npos, and npos + 1 is 0, so the whole name is erased.
    name.erase(name.find_last_not_of(std::string_view(" \0", 2)) + 1);
    for (const char c : name)
        if (c < 0x20 || c > 0x7E) return {};
    return name;
}

tifiles_file_info tifiles_program_info(std::size_t body_bytes)
{
    tifiles_file_info info;
    info.flags = tifiles_file_info::program_flag;
    // Rounds up: 300 bytes take 2 sectors with an end-of-file offset of 44, while 512 bytes take 2
    // with offset 0, meaning the last one is full.
    info.sectors = static_cast<unsigned>((body_bytes + sector_size - 1) / sector_size);
    info.eof_offset = static_cast<std::uint8_t>(body_bytes % sector_size);
    return info;
}

tifiles_header tifiles_program_header()
{
    return make_tifiles_header(tifiles_program_info(tifiles_program_body_size));
}

tifiles_header tifiles_dis_fix80_header(unsigned records)
{
    tifiles_file_info info;
    info.records_per_sector = sector_size / numbered_record_length; // 3
    // A partly filled sector counts whole: 7 records give (7 + 2) / 3 = 3 sectors.
    info.sectors = (records + info.records_per_sector - 1) / info.records_per_sector;
    info.record_length = numbered_record_length;
    info.records = records;
    return make_tifiles_header(info);
}

std::vector<std::uint8_t> dis_fix80_file(std::span<const numbered_record> records)
{
    const tifiles_header h = tifiles_dis_fix80_header(static_cast<unsigned>(records.size()));
    constexpr std::size_t per_sector = sector_size / numbered_record_length;
    const std::size_t sectors = (records.size() + per_sector - 1) / per_sector;
    // Three records to a sector; the 16 bytes left behind the third, and the places of
    // records missing from the last sector, are zero.
    std::vector<std::uint8_t> file(tifiles_header_size + sectors * sector_size, 0);
    std::memcpy(file.data(), h.data(), h.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Record 4 goes to sector 1, second place: 128 + 256 + 80 = byte 464.
        std::uint8_t* at = file.data() + tifiles_header_size + (i / per_sector) * sector_size +
                           (i % per_sector) * numbered_record_length;
        std::memcpy(at, records[i].data(), numbered_record_length);
    }
    return file;
}

bool begins_with_tifiles_magic(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= sizeof magic && std::memcmp(bytes.data(), magic, sizeof magic) == 0;
}

std::optional<tifiles_file_info> read_tifiles_header(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < tifiles_header_size || !begins_with_tifiles_magic(bytes)) return std::nullopt;
    tifiles_file_info info;
    read_info_fields(bytes.data(), info_layout::tifiles_header, info);
    if (bytes[28] == 0xFF && bytes[29] == 0xFF) {
        info.created = stamp_at(bytes.data() + 30);
        info.updated = stamp_at(bytes.data() + 34);
    }
    return info;
}

bool tifiles_file_info::is_dis_fix80() const
{
    // The protected flag is left out of the mask, so a write-protected file still qualifies.
    return (flags & (program_flag | internal_flag | variable_flag)) == 0 && record_length == 80;
}

std::string tifiles_file_info::kind() const
{
    if (flags & program_flag) return "PROGRAM";
    std::string text = flags & internal_flag ? "INT/" : "DIS/";
    text += flags & variable_flag ? "VAR " : "FIX ";
    text += std::to_string(record_length);
    return text;
}

std::uint64_t tifiles_file_info::record_offset(std::uint64_t k) const
{
    const std::uint64_t per = records_in_sector();
    // The division must come before the multiplication, since it drops the remainder to find the
    // sector's start. With 3 records of 80 bytes to a sector, record 5 starts at 128 + 256 + 160 =
    // 544.
    return tifiles_header_size + k / per * sector_size + k % per * record_length;
}

std::uint64_t tifiles_file_info::record_total() const
{
    const std::uint64_t per = records_in_sector();
    // Counted from the sectors, the total includes unused places in the last one.
    return records ? records : std::uint64_t{sectors} * per;
}

} // namespace formats
