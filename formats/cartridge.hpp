// TI-99/4A cartridges: ROM banks, the GROM, the boards that switch the banks, and MAME's
// package of them (.rpk: a zip of layout.xml and the images it names).
//
// A cartridge's ROM is seen at >6000->7FFF, 8 KB at a time. A banked board switches the
// bank by a write to >6000+2n: a 378 board then selects bank n, a 379 board bank N-1-n (N
// the bank count, a power of two). The console's menu lists a cartridge whose selected
// bank begins with the header byte >AA. A cartridge's GROMs sit at G>6000->FFFF: five of
// 8 KB at most.
//
// MAME's layout.xml, as MAME and the assemblers write it:
//   <romset version="1.0">
//     <resources> <rom id="romimage" file="rom.bin"/> <rom id="gromimage" file="grom.bin"/> </resources>
//     <configuration>
//       <pcb type="paged378">
//         <socket id="rom_socket" uses="romimage"/> <socket id="grom_socket" uses="gromimage"/>
//       </pcb>
//     </configuration>
//   </romset>
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/expected.hpp"
#include "formats/zip.hpp"

namespace formats {

inline constexpr std::size_t bank_size = 0x2000;
inline constexpr std::uint8_t cartridge_header_mark = 0xAA;
// The largest GROM image: the five GROMs of a cartridge, G>6000 to G>FFFF, 8 KB a slot.
inline constexpr std::size_t grom_capacity = 40 * 1024;

// How a board numbers its banks against the writes that select them.
enum class bank_order {
    as_written, // a write to >6000+2n selects bank n (the 378 boards)
    reversed,   // a write to >6000+2n selects bank N-1-n (the 379 boards)
};

// A board, as one row: add a board by adding a row. The board of one bank is an .rpk's
// for a single bank; of the banked boards, the first of each order is the one a cartridge
// of more banks takes (the 379 one with -379), and a .bin whose name has no order letter
// is in 378 order. ticart's help lists the .bin names in the rows' order.
struct cartridge_board {
    const char* name;           // the pcb type in MAME's layout.xml
    bank_order order;
    const char* order_number;   // how the programs and the manuals name its order: "378", "379"
    std::size_t most_banks;     // the most banks MAME's board takes in an .rpk
    std::size_t most_bin_banks; // the most banks a .bin in this order takes (Classic99, js99er, FinalGROM99)
    const char* bin_letters;    // the last letters before .bin that name a .bin in this order
    const char* bin_help;       // ticart's help line of those .bin names, or ""
};
inline constexpr cartridge_board cartridge_boards[] = {
    {"standard", bank_order::as_written, "378", 1, 1, "", ""},
    {"paged379i", bank_order::reversed, "379", 16, 16, "93",
     "  NAME9.bin, NAME3.bin the banks in 379 order (a write to >6000+2n selects bank N-1-n)\n"},
    {"paged378", bank_order::as_written, "378", 64, 128, "C8",
     "  NAMEC.bin, NAME8.bin, NAME.bin  the banks in 378 order; a GROM goes beside as NAMEG.bin\n"},
};
// The most banks any board takes: no cartridge input is larger.
inline constexpr std::size_t most_cartridge_banks = [] {
    std::size_t most = 0;
    for (const cartridge_board& b : cartridge_boards)
        most = std::max({most, b.most_banks, b.most_bin_banks});
    return most;
}();

// The board of that name, or none.
const cartridge_board* board_named(std::string_view name);
// The board of one bank, and the first banked board of `order`.
const cartridge_board& one_bank_board();
const cartridge_board& banked_board(bank_order order);
// The board whose .bin letters hold `letter` (either case), else the first banked board of
// 378 order, which a .bin without an order letter takes.
const cartridge_board& board_of_bin_letter(char letter);
// True for a letter that names a board's order before .bin, in either case.
bool is_bin_letter(char letter);
// "378" or "379": how the programs and the manuals name an order.
const char* order_number(bank_order order);

// Reverses the order of the 8 KB banks of `banks`, in place: 378 order to 379 order and
// back.
void reverse_banks(std::span<std::uint8_t> banks);

// What a layout.xml says of a cartridge: a ROM, a GROM, or both (a cartridge of GPL code
// has a GROM socket and no ROM).
struct cartridge_layout {
    std::string board;                    // the pcb type; empty when none is given
    std::optional<std::string> rom_file;  // the file that rom_socket uses, if any
    std::optional<std::string> grom_file; // the file that grom_socket uses, if any
};
// Reads a layout.xml. Refused (a clause) when it is no text of tags that reads (a tag cut
// short, an attribute without a quoted value), or names neither a ROM nor a GROM file.
expected<cartridge_layout> read_layout(std::string_view xml);
// The layout.xml of a package of `board` with rom.bin when `with_rom`, and grom.bin when
// `with_grom`.
std::string layout_xml(const char* board, bool with_rom, bool with_grom);

// The images of an .rpk, as its layout.xml names them: `rom` is empty for a cartridge of
// GROM only.
struct rpk_contents {
    std::string board;
    std::vector<std::uint8_t> rom;
    std::optional<std::vector<std::uint8_t>> grom;
};
// Reads a package: only layout.xml and the entries it names are read, each up to what a
// cartridge holds (64 KB of layout, 128 banks of ROM, 40 KB of GROM). Refused (a clause,
// names as display_name shows them) otherwise, and when it holds neither the ROM file nor
// the GROM file its layout names.
expected<rpk_contents> read_rpk(std::span<const std::uint8_t> archive);

// A package of `board` holding `rom` (and `grom`, when given), as the pieces a writer puts
// one after another: the images' bytes are not copied, and stay the caller's. It may be
// moved (the spans follow the buffers they point into) but not copied.
struct rpk_package {
    std::vector<std::uint8_t> layout;
    zip_pieces zip;

    rpk_package() = default;
    rpk_package(rpk_package&&) = default;
    rpk_package& operator=(rpk_package&&) = default;
    rpk_package(const rpk_package&) = delete;
    rpk_package& operator=(const rpk_package&) = delete;
};
// An empty `rom` makes a package of the GROM alone.
rpk_package make_rpk(const cartridge_board& board, std::span<const std::uint8_t> rom,
                     std::optional<std::span<const std::uint8_t>> grom);

} // namespace formats
