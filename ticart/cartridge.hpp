// ticart's core: cartridge banks gathered from objects, ROM images and MAME packages, and
// the cartridge written in the form its name asks for, on bytes in memory. It prints
// nothing and touches no file; every line it gives ends in a line end.
//
// A banked board maps 8 KB banks at >6000->7FFF and switches them by a write to >6000+2n:
// a 378 board then selects bank n, a 379 board bank N-1-n. Here the banks are kept in 378
// order (bank n is what a write to >6000+2n selects), and a form that switches the 379 way
// holds them reversed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "memsnap/load.hpp"

namespace ticart {

inline constexpr std::size_t bank_size = 0x2000;
// The banks of a cartridge, bank_size bytes each, one after another in one buffer, so that
// a .bin cartridge is written from it as it stands.
using bank_list = std::vector<std::uint8_t>;
using lines = std::vector<std::string>;

// The form of the cartridge to write, from its name: NAME.rpk; NAME9.bin or NAME3.bin
// (379 order); any other .bin (378 order). NAME is the name without .rpk or .bin and
// without a last letter C, 8, 9 or 3, in either case.
enum class cart_form { rpk, bin378, bin379 };
struct cart_name {
    std::string path; // as given
    cart_form form;
    std::string name; // NAME, with its folder
};
// None for a name that ends in neither .rpk nor .bin (in either case).
std::optional<cart_name> parse_cart_name(const std::string& path);

// Each input adds its banks to `banks`, in 378 order.
// A ROM image: its 8 KB pieces, a short last one padded with >00; reversed when its name
// says 379 order (9 or 3 before .bin).
void add_rom_image(const std::string& path, std::span<const std::uint8_t> bytes, bank_list& banks);
// The same for a ROM image already read onto the end of `banks`, from byte `start` on.
void keep_rom_image(const std::string& path, std::size_t start, bank_list& banks);
// An .rpk: its ROM socket's banks (reversed for a paged379i board), and its GROM into
// `grom`. The refusal, or none.
std::optional<std::string> add_rpk(const std::string& path, std::span<const std::uint8_t> bytes, bank_list& banks,
                                   std::optional<std::vector<std::uint8_t>>& grom);
// A loaded object: its >6000->7FFF bytes, >00 where it loads nothing. The refusal when it
// loads data elsewhere, or none.
std::optional<std::string> add_object(const std::string& path, const memsnap::load_state& state, bank_list& banks);

// True for an input read as a ROM image: it begins with >AA or its name ends in .bin.
bool is_rom_image(const std::string& path, std::span<const std::uint8_t> bytes);
// True for an input read as an .rpk: its name ends in .rpk or it begins like a zip.
bool is_rpk(const std::string& path, std::span<const std::uint8_t> bytes);

// The files of the cartridge and the lines that report them.
struct cart_file {
    std::string name;
    std::vector<std::uint8_t> bytes;
};
struct cart_plan {
    std::vector<cart_file> files;
    lines report;
    lines warnings;
};
// Builds the cartridge from the banks (378 order) and a GROM image. The refusal, or none.
std::optional<std::string> plan_cartridge(const cart_name& cart, bank_list banks,
                                          const std::optional<std::vector<std::uint8_t>>& grom, bool order379,
                                          cart_plan& plan);

} // namespace ticart
