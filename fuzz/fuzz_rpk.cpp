// MAME's cartridge packages over arbitrary bytes: the zip reader and the layout.xml reader
// together. Read as a package, the input gives a ROM and a GROM within what a cartridge
// holds, or a refusal that says why; read as a layout.xml, the same, and inside a package
// of its own the ROM it names comes back as it went in. A package the suite writes reads
// back as it was made.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/cartridge.hpp"
#include "formats/zip.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using fuzzing::check;
    const std::span<const std::uint8_t> input(data, size);
    if (const auto contents = formats::read_rpk(input)) {
        check(contents->rom.size() <= formats::most_cartridge_banks * formats::bank_size, "a ROM over 128 banks");
        check(!contents->grom || contents->grom->size() <= formats::grom_capacity, "a GROM over 40 KB");
    } else {
        check(!contents.message().empty(), "a package refused without a reason");
    }

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto layout = formats::read_layout(text);
    check(layout || !layout.message().empty(), "a layout.xml refused without a reason");
    const std::vector<std::uint8_t> rom(3 * formats::bank_size / 2, 0x5A);
    if (layout && layout->rom_file && !layout->rom_file->empty() && *layout->rom_file != "layout.xml") {
        const std::vector<formats::zip_input> entries = {{"layout.xml", input}, {*layout->rom_file, rom}};
        const auto back = formats::read_rpk(formats::make_zip(entries));
        check(back && back->rom == rom && back->board == layout->board, "the ROM a layout names does not come back");
    }

    // A package as ticart writes one, its GROM the input's first 40 KB.
    const auto grom = input.first(std::min(size, formats::grom_capacity));
    for (const formats::cartridge_board& board : formats::cartridge_boards) {
        const formats::rpk_package package = formats::make_rpk(board, rom, size ? std::optional(grom) : std::nullopt);
        std::vector<std::uint8_t> archive;
        for (const auto piece : package.zip.pieces) archive.insert(archive.end(), piece.begin(), piece.end());
        const auto back = formats::read_rpk(archive);
        check(back && back->board == board.name && back->rom == rom, "a package made does not read back");
        check(size ? back->grom && std::equal(grom.begin(), grom.end(), back->grom->begin()) &&
                         back->grom->size() == grom.size()
                   : !back->grom,
              "a package made does not give its GROM back");
    }
    // A package of the GROM alone, as a GPL cartridge is.
    if (size != 0) {
        const formats::rpk_package package = formats::make_rpk(formats::cartridge_boards[0], {}, grom);
        std::vector<std::uint8_t> archive;
        for (const auto piece : package.zip.pieces) archive.insert(archive.end(), piece.begin(), piece.end());
        const auto back = formats::read_rpk(archive);
        check(back && back->rom.empty() && back->grom && back->grom->size() == grom.size() &&
                  std::equal(grom.begin(), grom.end(), back->grom->begin()),
              "a package of a GROM alone does not read back");
    }
    return 0;
}
