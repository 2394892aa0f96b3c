#include "formats/program.hpp"

namespace formats {

std::optional<memory_region> memory_region_of(std::uint32_t address)
{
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
    if (name.empty() || static_cast<unsigned char>(name.back()) == 0xFF) return false;
    name.back() = static_cast<char>(name.back() + 1);
    return true;
}

} // namespace formats
