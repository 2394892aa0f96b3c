// A cartridge that does what Editor/Assembler option 5 does: it copies a chain of PROGRAM
// files into the 32K memory expansion, gives the program the state that option 5 gives it,
// and starts it at the first file's load address; started from the console's menu.
//
// The banks, 8 KB each, in 378 order (a write to >6000+2n selects bank n):
//   every bank  >6000  the cartridge header, one program in the menu, and an entry stub
//                      that masks interrupts, selects bank 0 and branches to the loader:
//                      the same >40 bytes in every bank, so that the program is listed
//                      and starts whichever bank a board selects at power-up
//   bank 0      >6040  the loader, its tables and the copier, then pieces
//   bank n      >6040  pieces
// A piece is a load address, a byte count and the bytes, padded to an even count; a count
// of 0 ends a bank, its address >0000 going on in the next bank and >FFFF ending the copy.
// A file is split at a bank's end on an even count, and an odd address or an odd last byte
// gets a piece of one byte, so that the rest is copied by words and no byte past a file is
// written. The copier runs from the scratch pad, since the instruction after a write that
// switches banks is fetched from the new bank.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/expected.hpp"

namespace ticart {

// Where the loader works, in the scratch pad that option 5 leaves to chance or to zeros.
namespace copy_loader {
inline constexpr std::uint16_t copier = 0x8320;    // the copier, some 50 bytes
inline constexpr std::uint16_t workspace = 0x8380; // the loader's registers
inline constexpr std::uint16_t header_size = 0x40; // the header and the entry stub of every bank
inline constexpr std::size_t most_name = 27;       // the menu shows at most that many characters
} // namespace copy_loader

// A file of the chain: where it loads, and its bytes.
struct chain_file {
    std::string name;   // as the messages give it
    std::uint16_t load_address;
    std::vector<std::uint8_t> image;
};

// The banks of the cartridge, 378 order, not padded: refused with the clause that says why
// (the loader's own code, or the banks past what a board takes, are checked by the caller).
formats::expected<std::vector<std::uint8_t>> copy_loader_banks(std::span<const chain_file> files,
                                                               std::string_view menu_name);

} // namespace ticart
