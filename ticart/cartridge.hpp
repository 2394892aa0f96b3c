// ticart's core: cartridge banks gathered from objects, ROM images and MAME packages, and
// the cartridge planned in the form its name asks for, on bytes in memory. It prints
// nothing and touches no file; every line it gives ends in a line end.
//
// The banks are kept in 378 order (bank n is what a write to >6000+2n selects on a 378
// board); a form that switches the 379 way holds them reversed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/cartridge.hpp"
#include "formats/expected.hpp"
#include "ticart/program_chain.hpp"

namespace ticart {

using bytes = std::vector<std::uint8_t>;
using lines = std::vector<std::string>;

// The most bytes of one input: a ROM image of 128 banks, or a package of them and a whole
// GROM, with room for its layout and headers (an object that makes one bank is far less).
inline constexpr std::size_t input_limit =
    formats::most_cartridge_banks * formats::bank_size + formats::grom_capacity + 64 * 1024;

// The cartridge to write, from its name: NAME.rpk, else NAME.bin in the order that the
// letter before .bin names (9 or 3: 379, anything else 378), or NAMEG.bin, the GROM image
// alone. NAME is the name without .rpk or .bin and without a last letter C, 8, 9, 3 or G,
// in either case.
struct cart_name {
    std::string path; // as given
    bool rpk = false;
    bool grom_bin = false; // NAMEG.bin: the GROM image, and no banks
    const formats::cartridge_board* bin_board = nullptr; // a .bin of banks: the board of its order
    std::string name; // NAME, with its folder
};
// Refused with the line that says so for a name that ends in neither .rpk nor .bin.
formats::expected<cart_name> parse_cart_name(const std::string& path);

// What an input is, by its content first: a zip is a package, >AA first a ROM image, a
// TIFILES PROGRAM file or a headerless one an option 5 PROGRAM file, another TIFILES file
// or object text an object; for the rest (a ROM image without a header, or one that reads
// as a headerless PROGRAM file too, a compressed object) its name decides: .bin a ROM
// image, .rpk a package, else an object or a PROGRAM file.
enum class input_kind { rpk, rom_image, object, program };
input_kind kind_of(const std::string& path, std::span<const std::uint8_t> bytes);

// A file of the plan: its name and its bytes, as pieces that are written one after
// another (spans over the plan's own buffers).
struct cart_file {
    std::string name;
    std::vector<std::span<const std::uint8_t>> pieces;
};
struct cart_plan {
    std::vector<cart_file> files;
    lines report;
    lines warnings;
    // The banks as the file holds them, padded and in its order: the cartridge's own when
    // they need neither, else `own_banks`, made for the plan.
    std::span<const std::uint8_t> banks;
    bytes own_banks;
    formats::rpk_package package; // of an .rpk
};

class cartridge {
public:
    // `grom_option`: a GROM image is given by -grom, and a package's does not count.
    // `inputs`: how many inputs follow, so that room for a bank each is made at once (the
    // common case: no bank is moved as the banks grow).
    cartridge(cart_name name, bool order379, bool grom_option, std::size_t inputs = 0);

    // Adds the banks of one input, in 378 order; refused with the line that says why.
    // `file_size` is the input's whole size as the system gives it (0 for a stream): an
    // input over input_limit is refused by it, unread.
    formats::done add_input(const std::string& path, std::span<const std::uint8_t> bytes, std::uint64_t file_size = 0);
    // The same for an input read onto the end of input_room(): the banks themselves, so
    // that a ROM image, the bulk of any cartridge, stays where it was read and is never
    // copied (the ticart rows of bench/compare). Read the input there, then call
    // add_read_input.
    bytes& input_room();
    formats::done add_read_input(const std::string& path, std::uint64_t file_size = 0);
    // The cartridge's GROM image (-grom), of `file_size` bytes as the system gives it (0
    // for a stream); refused when empty. One over the 40 KB of a cartridge is refused by
    // plan(), as every limit of the cartridge is.
    formats::done set_grom(const std::string& path, std::span<const std::uint8_t> bytes, std::uint64_t file_size = 0);
    // A first input that is a PROGRAM file makes a cartridge of a copy loader that does what
    // option 5 does with its chain: the file that the chain goes on in, which the caller
    // reads and adds, until there is none. Later inputs may name files of the chain; any
    // other is refused, as is a PROGRAM file after banks.
    std::optional<std::string> next_chain_file() const;
    formats::done add_chain_file(const std::string& path, std::span<const std::uint8_t> bytes);
    // The name the menu shows for such a cartridge (-name).
    void set_program_name(std::string name) { program_name_ = std::move(name); }
    // Plans the files, in the order of the form; refused with the line that says why. It
    // changes nothing: a second plan is the same. The plan's pieces point into its own
    // buffers and the cartridge's GROM image: the cartridge must outlive it.
    formats::expected<cart_plan> plan() const;

private:
    formats::done add_object(const std::string& path, std::span<const std::uint8_t> bytes);
    formats::done add_rpk(const std::string& path, std::span<const std::uint8_t> bytes);
    formats::done add_program(const std::string& path, std::span<const std::uint8_t> bytes);
    // The banks of the copy loader, from the chain, and the line that reports it.
    struct loader_banks {
        bytes banks;
        std::string line;
    };
    formats::expected<loader_banks> chain_banks() const;
    // Adds `bytes` as 8 KB banks, a short last one padded with >00, reversed when `order`
    // says 379; banks past what any board takes are counted, not kept.
    void add_banks(std::span<const std::uint8_t> bytes, formats::bank_order order);
    void take_banks(std::size_t start, formats::bank_order order);
    formats::done add_input_of_kind(const std::string& path, std::span<const std::uint8_t> bytes,
                                    std::uint64_t file_size, input_kind kind);
    // The board, the most banks and the form's words for a cartridge of `given` banks.
    const formats::cartridge_board& board(std::size_t given) const;
    std::size_t limit(std::size_t given) const;
    std::string form_text(std::size_t given) const;
    void check_pages(std::span<const std::uint8_t> bank0, std::span<const std::uint8_t> banks, lines& warnings) const;
    formats::done check_limits(std::size_t given) const;
    void plan_files(cart_plan& plan, std::size_t given) const;

    cart_name name_;
    bool order379_;
    bytes banks_;                   // in 378 order, bank_size each
    std::size_t banks_given_ = 0;   // the banks the inputs give, those not kept included
    std::size_t room_start_ = 0;    // where the input read onto input_room() begins
    std::optional<bytes> grom_;
    std::uint64_t grom_size_ = 0;   // the GROM image's whole size as far as it is known
    bool grom_cut_ = false;         // a stream that gave more than a cartridge's GROM
    bool grom_option_;              // -grom is given: a package's GROM does not count
    std::optional<program_chain> chain_; // a cartridge of PROGRAM files
    std::optional<std::string> program_name_;
};

} // namespace ticart
