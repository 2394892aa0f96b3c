// TI disk images in sector-dump form (.dsk): the disk's 256-byte sectors one after
// another, as MAME, the floppy emulators and the CF7 and nanoPEB volumes take them.
// All words are high byte first unless said.
//
// Sector 0, the volume information block:
//   0-9     disk name, blank-filled
//   10-11   total sectors (SSSD 360, DSSD 720, DSDD 1440)
//   12      sectors per track (9 single density, 18 double)
//   13-15   "DSK"
//   16      protection (a blank: none)
//   17      tracks per side (40)
//   18      sides (1 or 2)
//   19      density (1 or 2)
//   20-55   zero
//   56-255  allocation bitmap: sector n is in use when bit n % 8 of byte 56 + n / 8 is set,
//           for both sides alike; the bytes past the last sector's are 0xFF
// Sector 1, the file descriptor index: the sector numbers of up to 127 file descriptor
//   records, one word each, in ascending order of the file names, ended by a zero word.
// A file descriptor record, one sector:
//   0-9     file name, blank-filled
//   10-11   zero
//   12      flags, 13 records per sector, 14-15 sectors of data, 16 end-of-file offset,
//           17 record length, 18-19 level-3 record count LOW byte first: the fields of a
//           TIFILES header (bytes 10, 11, 8-9, 12, 13, 14-15), taken over as they are
//   20-27   creation and update time, each as ti_stamp packs it (zero is allowed)
//   28-255  data chain: up to 76 entries of three bytes (a, b, c), each a run of
//           consecutive sectors: its first sector ((b & 0x0F) << 8) | a, and the
//           file-relative number of its last sector (c << 4) | (b >> 4). A zero entry
//           ends the chain. 22 F0 01 is sectors 0x22-0x41, file sectors 0-31.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/byte_buffer.hpp"
#include "formats/expected.hpp"
#include "formats/names.hpp"
#include "formats/tifiles.hpp"
#include "formats/v9t9.hpp"

namespace formats {

inline constexpr unsigned disk_max_files = 127;
inline constexpr unsigned disk_max_runs = 76;
// The bitmap's 200 bytes cover 1600 sectors.
inline constexpr unsigned disk_max_sectors = 1600;
// Some sector dumps carry a bad-sector map of 3 sectors' size after their last sector, as an
// old tool that read TI floppies on a PC wrote them: kept as it is, never read.
inline constexpr std::size_t bad_sector_map_size = 768;
inline constexpr std::size_t disk_max_bytes = std::size_t{disk_max_sectors} * sector_size + bad_sector_map_size;

struct disk_geometry {
    const char* name; // "SSSD", "DSSD", "DSDD"
    unsigned sectors;
    unsigned sectors_per_track;
    unsigned sides;
    unsigned density;
};
inline constexpr disk_geometry disk_geometries[] = {
    {"SSSD", 360, 9, 1, 1},
    {"DSSD", 720, 9, 2, 1},
    {"DSDD", 1440, 18, 2, 2},
};
// The geometry of that name (upper case), or none.
const disk_geometry* geometry_named(std::string_view name);

// A run of consecutive sectors of a file.
struct sector_run {
    unsigned first;
    unsigned count;
};
// Adds sector `s` to the end of `runs`: onto the last run when it follows it, else as a
// run of its own.
void append_sector(std::vector<sector_run>& runs, unsigned s);

// A file on a disk, as its descriptor record says.
struct file_entry {
    std::string name;            // without its blank fill
    tifiles_file_info info;      // the descriptor's fields
    unsigned descriptor = 0;     // the descriptor record's sector
    std::vector<sector_run> runs; // the data, in file order
    bool whole = true;           // false when the chain does not hold the file's sectors
};

// Calls `visit` with each data sector of `file`, in file order.
template <typename Visit>
void for_each_sector(const file_entry& file, Visit visit)
{
    for (const sector_run& run : file.runs)
        for (unsigned s = run.first; s < run.first + run.count; ++s) visit(s);
}

// The sectors a file takes on a disk: its data and its descriptor record.
inline constexpr unsigned sectors_on_disk(const tifiles_file_info& info)
{
    return info.sectors + 1;
}

class sector_owners; // who holds each sector, as an image is read

class disk_image {
public:
    // What a put did besides putting the file.
    struct put_outcome {
        bool replaced = false;  // a file of the name was on the disk, and is no more
        bool compacted = false; // files were moved to make one place for it
    };

    // A formatted disk: the VIB, an empty index, every other sector filled with 0xE5.
    static disk_image blank(const disk_geometry& geometry, std::string_view name);
    // Reads an image from its bytes, which it takes over (a vector's, or a host's mapping
    // of the image file). Refused (why, as a clause) when it is no image: under two
    // sectors, no "DSK" in sector 0, a sector count no disk has. An image whose files do
    // not fit together, or whose size is not the sectors it counts, reads, with damage().
    // `damage` is what reading the sectors found already (an HFE image's unreadable
    // sectors): damage of the image as well; `unreadable` are the sectors that reading
    // could not give as they were written (in ascending order), which `damage` says.
    static expected<disk_image> read(byte_buffer bytes, std::vector<std::string> damage = {},
                                     std::vector<unsigned> unreadable = {});

    // What is wrong with the files of an image as read: sectors held twice (by two
    // chains, a chain and sector 0, 1 or a descriptor, a descriptor named twice), chains
    // that do not fit the disk or the image, sectors in use that the bitmap marks free, an
    // image of another size than sector 0 counts. Names appear as display_name shows them.
    // Such an image can be listed and its whole files taken off, but not written: every
    // change would free or reuse a sector that a file still holds.
    const std::vector<std::string>& damage() const { return damage_; }
    // False for a sector that the image's form could not read as it was written (an HFE
    // sector missing from its track, or failing its CRC): a file that holds one does not
    // come off whole.
    bool readable(unsigned n) const { return !std::binary_search(unreadable_.begin(), unreadable_.end(), n); }
    // False when the index, as read, is not in the order of the names, which the
    // console's disk controller needs for its binary search of sector 1. Every change
    // (a put, a delete, a rename, a protect, a disk name) writes it sorted.
    bool index_sorted() const { return index_sorted_; }
    // What else a check of the image finds wrong, though a write would not spread it: the
    // index out of order, the geometry in sector 0 against the sectors the image holds, a
    // record file whose records its sectors cannot hold. Names as display_name shows them.
    std::vector<std::string> inconsistencies() const;

    // The image as a sector dump: every sector's bytes, and its bad-sector map after them
    // when it carries one.
    std::span<const std::uint8_t> bytes() const;
    // Every sector's bytes, without a bad-sector map.
    std::span<const std::uint8_t> sectors() const { return bytes().first(bytes().size() - bad_sector_map().size()); }
    // The bad-sector map that the image carries after its last sector (its size is the
    // sectors that sector 0 counts and 768 bytes), as it was read; empty when it has none.
    std::span<const std::uint8_t> bad_sector_map() const
    {
        return has_bad_sector_map_ ? std::span<const std::uint8_t>(bytes_).last(bad_sector_map_size)
                                   : std::span<const std::uint8_t>{};
    }
    std::string name() const;
    unsigned total_sectors() const;
    // The sectors that sector 0 counts and the image holds: fewer than total_sectors() in
    // an image cut short, which is damage.
    unsigned held_sectors() const;
    // The geometry that the VIB's sector count, sides and density say, or none.
    const disk_geometry* geometry() const;
    unsigned used_sectors() const; // as the bitmap says
    unsigned free_sectors() const { return total_sectors() - used_sectors(); }
    // In the index's order, which is that of the names.
    const std::vector<file_entry>& files() const { return files_; }
    const file_entry* find(std::string_view name) const;

    // Puts a file on the disk under `name` (a TI file name): the header's fields as they
    // are, stamps included, `body` its sectors. A file of the same name is replaced, unless
    // it is protected. No sector that a chain or a descriptor holds is handed out, whatever
    // the bitmap says, and a sector the bitmap marks used stays used. When the free sectors
    // lie in more than 76 runs, the files are moved together (compact) and the file placed
    // after them. Refused, with why as a clause, when it does not fit, its body is not its
    // sectors, or the image is damaged; the image may then have changed (the caller keeps
    // the image it read), except a damaged one, which is never changed.
    expected<put_outcome> add(std::string_view name, const tifiles_file_info& info,
                              std::span<const std::uint8_t> body);

    // Deletes a file: its descriptor and its sectors are freed, and the index closes up.
    // Refused (a clause) for no such file, a protected one, a damaged image.
    done erase(std::string_view name);
    // Gives a file a new name (a TI file name); the index stays in the order of the names.
    // Refused likewise, and when the disk holds a file of the new name.
    done rename(std::string_view old_name, std::string_view new_name);
    // Sets or clears a file's protect flag; refused for no such file or a damaged image.
    done set_protected(std::string_view name, bool on);
    // Names the disk (a TI file name).
    void set_name(std::string_view name);
    // Makes the disk `geometry`'s size: sector 0's geometry, the bitmap and the image's
    // bytes change, every file stays in its sectors, and the sectors gained are free.
    // Refused (a clause, naming the first sector past the new end that a file or the
    // bitmap holds) when it would cut a file off, and for a damaged image.
    done resize(const disk_geometry& geometry);

    // The file's sectors, as its chain gives them.
    std::vector<std::uint8_t> body_of(const file_entry& file) const;
    // The file as a TIFILES file: the descriptor's fields, its name and its stamps in the
    // header, then its sectors.
    std::vector<std::uint8_t> take_off(const file_entry& file) const;
    // The file as a V9T9 file: the first half of its descriptor record, the chain zeroed,
    // then its sectors.
    std::vector<std::uint8_t> take_off_v9t9(const file_entry& file) const;

    // The sectors that the bitmap marks used and no file, nor sector 0 or 1, holds: lost to
    // the disk, but never handed out or moved, since the disk's owner may know why.
    std::vector<sector_run> unowned_sectors() const;

    // The sectors that changes wrote since the image was read (a sector written with the
    // bytes it held counts), one flag a sector the image held.
    const std::vector<bool>& changed_sectors() const { return changed_; }

private:
    explicit disk_image(byte_buffer bytes) : bytes_(std::move(bytes)) {}

    // A sector to write: noted as changed.
    std::uint8_t* sector(unsigned n)
    {
        if (n < changed_.size()) changed_[n] = true;
        return bytes_.data() + n * sector_size;
    }
    const std::uint8_t* sector(unsigned n) const { return bytes_.data() + n * sector_size; }
    bool in_use(unsigned n) const;
    void mark(unsigned n, bool used);
    done refuse_change() const;

    // Reading (disk_image.cpp): the index and the descriptors into files_, and what does
    // not fit into damage_.
    void note_size();
    void read_files();
    void read_index(sector_owners& owners, std::vector<int>& holders);
    void read_chain(file_entry& file, sector_owners& owners, int who);

    // Allocation (disk_allocation.cpp).
    // Sectors that a file holds: its descriptor and its chain.
    std::vector<bool> file_sectors() const;
    // Sectors that the bitmap or a file holds.
    std::vector<bool> taken_sectors() const;
    static unsigned lowest_free(const std::vector<bool>& taken, unsigned from, unsigned end);
    unsigned descriptor_place(const std::vector<bool>& taken) const;
    static std::vector<sector_run> allocate_data(const std::vector<bool>& taken, unsigned count);
    // Lays every file out again, around the sectors that stay where they are (0, 1, and
    // those the bitmap holds and no file holds): the descriptors in the order of the index
    // from sector 2 on, the data together from sector 34 on, in the order it lay. False,
    // with nothing changed, when a file would then need more than 76 runs.
    bool compact();
    std::vector<std::vector<sector_run>> compacted_runs(const std::vector<bool>& staying) const;

    // Edits (disk_edits.cpp).
    void remove(const file_entry& file);
    file_entry* find_file(std::string_view name);

    // Writing (disk_image.cpp).
    void write_file(const file_entry& file, std::span<const std::uint8_t> body);
    void write_chain(const file_entry& file);
    void write_data(const file_entry& file, std::span<const std::uint8_t> body);
    void write_index();

    byte_buffer bytes_; // the sectors, and a bad-sector map after them
    std::vector<file_entry> files_;
    std::vector<std::string> damage_;
    std::vector<unsigned> unreadable_;
    bool index_sorted_ = true;
    bool has_bad_sector_map_ = false;
    std::vector<bool> changed_;
};

// The layout of a descriptor and of sector 0, shared by the parts of disk_image.
namespace disk_layout {
inline constexpr std::size_t bitmap_start = 56;
inline constexpr std::size_t chain_start = 28;
// Descriptors go in sectors 2-33, data from sector 34 on, as the TI's disk controller
// lays a disk out; past those, either takes what is free.
inline constexpr unsigned first_descriptor_sector = 2;
inline constexpr unsigned first_data_sector = 34;
// Sector 0's geometry fields: the total sectors (10-11), sectors a track (12), tracks a
// side (17), sides (18) and density (19).
void put_geometry(std::uint8_t* vib, const disk_geometry& geometry);
} // namespace disk_layout

} // namespace formats
