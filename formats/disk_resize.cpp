// A disk made larger or smaller in place: sector 0's geometry, the bitmap and the image's
// size change, and every file keeps its sectors.
#include "formats/disk_image.hpp"

#include <algorithm>
#include <cstring>

namespace formats {

using namespace disk_layout;

done disk_image::resize(const disk_geometry& geometry)
{
    if (auto refused = refuse_change(); !refused) return refused;
    const unsigned old_total = total_sectors(), new_total = geometry.sectors;
    // Shrinking: no sector past the new end may be held, by a file or by the bitmap.
    const std::vector<bool> files = file_sectors();
    for (unsigned s = new_total; s < old_total; ++s) {
        if (!files[s] && !in_use(s)) continue;
        for (const file_entry& f : files_) {
            bool holds = f.descriptor == s;
            for_each_sector(f, [&](unsigned n) { holds = holds || n == s; });
            if (holds) return refuse("sector %u holds %s", s, ("'" + display_name(f.name) + "'").c_str());
        }
        return refuse("sector %u is marked used", s);
    }
    std::vector<std::uint8_t> bytes(std::size_t{new_total} * sector_size, 0xE5);
    std::copy_n(disk_image::bytes().begin(), std::size_t{std::min(old_total, new_total)} * sector_size, bytes.begin());
    const auto map = bad_sector_map(); // goes on after the last sector
    bytes.insert(bytes.end(), map.begin(), map.end());
    std::uint8_t* vib = bytes.data();
    put_geometry(vib, geometry);
    // The sectors the disk gains are free; those past its end are marked used, as a
    // formatted disk marks them.
    std::uint8_t* bitmap = vib + bitmap_start;
    for (unsigned s = std::min(old_total, new_total); s < (sector_size - bitmap_start) * 8; ++s) {
        const std::uint8_t bit = static_cast<std::uint8_t>(1u << (s % 8));
        bitmap[s / 8] = static_cast<std::uint8_t>(s < new_total ? bitmap[s / 8] & ~bit : bitmap[s / 8] | bit);
    }
    bytes_ = byte_buffer(std::move(bytes));
    changed_.assign(new_total, true);
    return {};
}

} // namespace formats
