// What a check of a disk finds beyond the damage its reading names: faults that a write
// would not spread, but that a user should hear of.
#include "formats/disk_image.hpp"

#include "formats/record_files.hpp"

namespace formats {

// Compares what the disk says of itself with what it holds, and returns one sentence for each
// mismatch, changing nothing. The order of the index comes from index_sorted_, which the reading
// sets; the rest is worked out here from sector 0 and from each file's descriptor fields. An empty
// list means that none of these tests failed.
std::vector<std::string> disk_image::inconsistencies() const
{
    std::vector<std::string> found;
    if (!index_sorted_)
        found.push_back("the file index is not in the order of the names, which the console's disk controller "
                        "searches by halves");
    const std::uint8_t* vib = sector(0);
    const unsigned per_track = vib[12], tracks = vib[17], sides = vib[18];
    // 40 tracks of 9 sectors on 2 sides give 720, which must equal the count at bytes 10-11.
    if (per_track * tracks * sides != total_sectors())
        found.push_back("sector 0 gives " + std::to_string(tracks) + " tracks of " + std::to_string(per_track) +
                        " sectors on " + std::to_string(sides) + " sides (" +
                        std::to_string(per_track * tracks * sides) + " sectors), and the image holds " +
                        std::to_string(total_sectors()));
    for (const file_entry& f : files_) {
        const tifiles_file_info& info = f.info;
        if (info.flags & tifiles_file_info::program_flag) continue;
        const std::string shown = "'" + display_name(f.name) + "'";
        if (info.is_variable()) {
            // A file that is not whole has fewer sectors in its runs than it counts, which
            // read_chain has already named as damage.
            if (f.whole && !record_count(info, body_of(f)))
                found.push_back("the records of " + shown + " run past their sectors");
        } else if (std::uint64_t{info.records} > std::uint64_t{info.sectors} * info.records_in_sector() ||
                   !info.records_fit_sector()) {
            // Too many records is the fault, not too few: 3 sectors with room for 4 each pass with
            // 12 and are reported with 13.
            found.push_back(shown + " counts " + std::to_string(info.records) + " records of " +
                            std::to_string(info.record_length) + " bytes, " +
                            std::to_string(info.records_per_sector) + " to a sector, and has " +
                            std::to_string(info.sectors) + " sectors");
        }
    }
    return found;
}

} // namespace formats
