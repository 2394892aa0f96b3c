/*
 * Recognises and unpacks memory image files, and supplies the pieces for making a set of them: the
 * six header bytes, the next file's name and the region an address falls in. Both is_program_file
 * and read_program_file try the TIFILES header first; without one, the bytes must pass the
 * stricter headerless test. The image returned is a view into the caller's bytes, which must
 * outlive it.
 */
#include "formats/program.hpp"

#include <algorithm>

#include "formats/tifiles.hpp"

namespace formats {

std::optional<memory_region> memory_region_of(std::uint32_t address)
{
    // The index found doubles as the enum value, so memory_map must keep the order of
    // memory_region. 0xBFFA lies past high1's last address 0xBFF9 and gives index 2, high2.
    for (std::size_t i = 0; i < memory_region_count; ++i)
        if (address >= memory_map[i].first && address <= memory_map[i].last) return static_cast<memory_region>(i);
    return std::nullopt;
}

program_header make_program_header(std::uint16_t flag, std::uint16_t length, std::uint16_t load_address)
{
    return {
        static_cast<std::uint8_t>(flag >> 8),         static_cast<std::uint8_t>(flag),
        static_cast<std::uint8_t>(length >> 8),       static_cast<std::uint8_t>(length),
        static_cast<std::uint8_t>(load_address >> 8), static_cast<std::uint8_t>(load_address),
    };
}

bool step_program_name(std::string& name)
{
    // Raising 0xFF would wrap to 0. There is no carry either: GAME9 becomes GAME:, not GAME10.
    if (name.empty() || static_cast<unsigned char>(name.back()) == 0xFF) return false;
    name.back() = static_cast<char>(name.back() + 1);
    return true;
}

namespace {

unsigned word_at(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<unsigned>(b[at] << 8 | b[at + 1]);
}

bool is_headerless_program(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < program_header{}.size()) return false;
    const unsigned flag = word_at(bytes, 0);
    const std::size_t held = bytes.size() - program_header{}.size();
    const std::size_t length = word_at(bytes, 2);
    // The length test must come first, since held - length is unsigned and would wrap. With 506
    // bytes held, a length of 300 leaves 206 and passes; 200 leaves 306 and fails.
    return (flag == program_flag_more || flag == program_flag_last) && length <= held && held - length < sector_size;
}

} // namespace

bool is_program_file(std::span<const std::uint8_t> bytes)
{
    if (const auto header = read_tifiles_header(bytes)) return header->flags & tifiles_file_info::program_flag;
    return !begins_with_tifiles_magic(bytes) && is_headerless_program(bytes);
}

expected<program_file> read_program_file(std::span<const std::uint8_t> bytes)
{
    program_file file;
    std::span<const std::uint8_t> body = bytes;
    if (const auto header = read_tifiles_header(bytes)) {
        if (!(header->flags & tifiles_file_info::program_flag))
            return refuse("it is a TIFILES %s file, and not a PROGRAM file", header->kind().c_str());
        file.tifiles = true;
        body = bytes.subspan(tifiles_header_size);
        // Drops what follows the size given by the TIFILES header; taking the smaller value keeps
        // a cut-off file in range.
        body = body.first(std::min<std::size_t>(body.size(), header->body_bytes()));
    } else if (!is_headerless_program(bytes)) {
        return refusal{"it is no PROGRAM file"};
    }
    if (body.size() < program_header{}.size()) return refusal{"it holds no PROGRAM header"};
    file.flag = static_cast<std::uint16_t>(word_at(body, 0));
    file.length = static_cast<std::uint16_t>(word_at(body, 2));
    file.load_address = static_cast<std::uint16_t>(word_at(body, 4));
    if (body.size() - program_header{}.size() < file.length)
        return refuse("its PROGRAM header counts %u bytes, and it holds %zu", file.length,
                      body.size() - program_header{}.size());
    file.image = body.subspan(program_header{}.size(), file.length);
    return file;
}

} // namespace formats
