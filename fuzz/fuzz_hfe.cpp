// HFE images of any bytes: reading never reads past the image, and what it reads is the
// disk's whole size, the same as the search by marks alone reads; an image with no damage,
// made again from its sectors, reads back as those sectors; a sector rewritten in place
// reads back as written.
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/hfe.hpp"
#include "formats/hfe_cells.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using fuzzing::check;
    std::vector<std::uint8_t> image(data, data + size);
    const auto disk = formats::read_hfe(image);
    const auto searched = formats::hfe_cells::read_hfe_by_marks(image);
    check(static_cast<bool>(disk) == static_cast<bool>(searched), "the search by marks refuses otherwise");
    if (!disk) return 0;
    check(disk->sectors == searched->sectors && disk->places == searched->places && disk->damage == searched->damage,
          "a side read where its sectors lie reads otherwise than the search by marks");
    const std::size_t sectors = disk->sectors.size() / formats::sector_size;
    check(disk->sectors.size() % formats::sector_size == 0, "sectors of another size than 256 bytes");
    check(sectors == 360 || sectors == 720 || sectors == 1440, "a disk of no TI geometry");
    check(disk->places.size() == sectors, "a place for another number of sectors");
    const formats::disk_geometry* geometry = nullptr;
    for (const formats::disk_geometry& g : formats::disk_geometries)
        if (g.sectors == sectors) geometry = &g;
    const auto again = formats::read_hfe(formats::make_hfe(disk->sectors, *geometry));
    check(again && again->sectors == disk->sectors && again->damage.empty(), "an image made anew does not read back");
    if (!disk->damage.empty()) return 0;
    // Every sector read whole: turn a byte of each tenth, rewrite, read again.
    std::vector<std::uint8_t> changed = disk->sectors;
    std::vector<bool> flags(sectors);
    for (std::size_t s = 0; s < sectors; s += 10) {
        changed[s * formats::sector_size + s % formats::sector_size] ^= 0xA5;
        flags[s] = true;
    }
    check(formats::rewrite_hfe(image, disk->places, changed, flags), "a disk read whole is not rewritten");
    const auto rewritten = formats::read_hfe(image);
    check(rewritten && rewritten->sectors == changed, "a rewritten sector does not read back");
    return 0;
}
