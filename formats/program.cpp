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

// A headerless image begins with a flag that option 5's files carry: >FFFF or >0000.
bool has_program_flag(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < program_header{}.size()) return false;
    const unsigned flag = word_at(bytes, 0);
    return flag == program_flag_more || flag == program_flag_last;
}

// The bytes a file loads, from its length word and the `held` bytes after its header: the
// length itself, or the bytes it holds where the length counts the 6-byte header too, as
// the TI's own SAVE utility and assemblers' images write it (>2000 for a full 8 KB file:
// option 5 copies that many from offset 6, past the file's end). None when the length
// counts more than either.
std::optional<std::size_t> loaded_bytes(std::size_t length, std::size_t held)
{
    if (length <= held) return length;
    if (length <= held + program_header{}.size()) return held;
    return std::nullopt;
}

bool is_headerless_program(std::span<const std::uint8_t> bytes)
{
    if (!has_program_flag(bytes)) return false;
    const std::size_t held = bytes.size() - program_header{}.size();
    const auto loaded = loaded_bytes(word_at(bytes, 2), held);
    return loaded && held - *loaded < sector_size;
}

} // namespace

bool is_program_file(std::span<const std::uint8_t> bytes)
{
    if (const auto header = read_tifiles_header(bytes)) return header->flags & tifiles_file_info::program_flag;
    return !begins_with_tifiles_magic(bytes) && is_headerless_program(bytes);
}

bool is_cut_program_file(std::span<const std::uint8_t> bytes)
{
    return !begins_with_tifiles_magic(bytes) && has_program_flag(bytes) &&
           !loaded_bytes(word_at(bytes, 2), bytes.size() - program_header{}.size());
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
        body = body.first(std::min<std::size_t>(body.size(), header->body_bytes()));
    } else if (!is_headerless_program(bytes) && !is_cut_program_file(bytes)) {
        return refusal{"it is no PROGRAM file"};
    }
    if (body.size() < program_header{}.size()) return refusal{"it holds no PROGRAM header"};
    file.flag = static_cast<std::uint16_t>(word_at(body, 0));
    file.load_address = static_cast<std::uint16_t>(word_at(body, 4));
    const std::size_t held = body.size() - program_header{}.size();
    const auto loaded = loaded_bytes(word_at(body, 2), held);
    if (!loaded) return refuse("its PROGRAM header counts %u bytes, and it holds %zu", word_at(body, 2), held);
    file.length = static_cast<std::uint16_t>(*loaded);
    file.image = body.subspan(program_header{}.size(), *loaded);
    return file;
}

} // namespace formats
