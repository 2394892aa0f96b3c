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

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/tifiles.hpp"

namespace formats {

inline constexpr unsigned disk_max_files = 127;
inline constexpr unsigned disk_max_runs = 76;
// The bitmap's 200 bytes cover 1600 sectors.
inline constexpr unsigned disk_max_sectors = 1600;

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

// True for a name a TI disk can hold: 1-10 printable ASCII characters, none of them '.'
// or a blank. Otherwise `reason` says what is wrong, as "holds a '.'".
bool is_disk_file_name(std::string_view name, std::string& reason);

// A file or disk name as it can be shown on a terminal: every byte outside printable ASCII
// as \xNN (upper-case digits), and a backslash as \\, so that no name can move the cursor,
// retitle a window or forge a line, and every name is told apart from every other. A
// leading '-' is shown as \x2D, so that a shown name is never taken for an option.
std::string display_name(std::string_view name);
// The name that `shown` shows, as display_name writes it (the x and the hex digits of an
// escape in either case); none when a backslash in it begins no escape.
std::optional<std::string> name_from_shown(std::string_view shown);

// `text` with its lower-case ASCII letters in upper case.
std::string upper_case(std::string_view text);
// A host file's base name without its extension (".profile" has none), in upper case: the
// name a disk manager gives what it puts on a disk from that file.
std::string upper_case_stem(std::string_view base_name);

// The disk name for an image file's base name: upper_case_stem, with any character but a
// letter, a digit, '-' and '_' made '_', cut to 10 characters.
std::string disk_name_for(std::string_view base_name);

// A run of consecutive sectors of a file.
struct sector_run {
    unsigned first;
    unsigned count;
};

// A file on a disk, as its descriptor record says.
struct disk_file {
    std::string name;            // without its blank fill
    tifiles_file_info info;      // the descriptor's fields
    unsigned descriptor = 0;     // the descriptor record's sector
    std::vector<sector_run> runs; // the data, in file order
    bool whole = true;           // false when the chain does not hold the file's sectors
};

// The sectors a file takes on a disk: its data and its descriptor record.
inline constexpr unsigned sectors_on_disk(const tifiles_file_info& info)
{
    return info.sectors + 1;
}

class sector_owners; // who holds each sector, as an image is read

class disk_image {
public:
    enum class add_status {
        added,
        replaced,       // a file of the name was on the disk, and is no more
        disk_full,      // fewer free sectors than the file and its descriptor need
        too_many_files, // the disk holds 127 files
        too_many_runs,  // the free sectors lie in more than 76 runs, even with the files moved
        is_protected,   // a file of the name is on the disk, protected
        bad_body,       // the body is not the header's sectors times 256 bytes
        damaged,        // the image is damaged: writing it could spread the damage
    };
    struct add_result {
        add_status status;
        unsigned needed = 0; // disk_full: the sectors the file takes
        unsigned free = 0;   // disk_full: the sectors free once a file of its name is gone
        bool compacted = false; // files were moved to make one place for it
        bool operator==(add_status s) const { return status == s; }
    };

    // A formatted disk: the VIB, an empty index, every other sector filled with 0xE5.
    static disk_image blank(const disk_geometry& geometry, std::string_view name);
    // Reads an image; none when it is no image (under two sectors, no "DSK" in sector 0, a
    // sector count no disk has), with `damage` saying why. An image whose files do not fit
    // together, or whose size is not the sectors it counts, reads, with damage().
    static std::optional<disk_image> read(std::span<const std::uint8_t> bytes, std::string& damage);
    // The same, taking the bytes over rather than copying them.
    static std::optional<disk_image> read(std::vector<std::uint8_t>&& bytes, std::string& damage);
    // The same, on memory that the caller hands over (a host's copy-on-write view of the
    // image file), which `keeper` keeps alive for as long as the image lives. The image
    // changes it in place; a copy of the image has bytes of its own.
    static std::optional<disk_image> read(std::span<std::uint8_t> bytes, std::shared_ptr<void> keeper,
                                          std::string& damage);

    disk_image(const disk_image& other);
    disk_image& operator=(const disk_image& other);
    disk_image(disk_image&&) = default;
    disk_image& operator=(disk_image&&) = default;
    ~disk_image() = default;

    // What is wrong with the files of an image as read: sectors held twice (by two
    // chains, a chain and sector 0, 1 or a descriptor, a descriptor named twice), chains
    // that do not fit the disk, sectors in use that the bitmap marks free. Names appear as
    // display_name shows them. Such an image can be listed and its whole files taken off,
    // but not written: every change would free or reuse a sector that a file still holds.
    const std::vector<std::string>& damage() const { return damage_; }
    // False when the index, as read, is not in the order of the names, which the
    // console's disk controller needs for its binary search of sector 1. Every change
    // (a put, a delete, a rename, a protect, a disk name) writes it sorted.
    bool index_sorted() const { return index_sorted_; }
    // What else a check of the image finds wrong, though a write would not spread it: the
    // index out of order, the geometry in sector 0 against the sectors the image holds, a
    // record file whose records its sectors cannot hold. Names as display_name shows them.
    std::vector<std::string> inconsistencies() const;

    std::span<const std::uint8_t> bytes() const { return bytes_; }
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
    const std::vector<disk_file>& files() const { return files_; }
    const disk_file* find(std::string_view name) const;

    // Puts a file on the disk under `name` (a TI file name): the header's fields as they
    // are, stamps included, `body` its sectors. A file of the same name is replaced, unless
    // it is protected. No sector that a chain or a descriptor holds is handed out, whatever
    // the bitmap says, and a sector the bitmap marks used stays used. When the free sectors
    // lie in more than 76 runs, the files are moved together (compact) and the file placed
    // after them. When the file does not fit, the image may have changed: the caller keeps
    // the image it read. A damaged image is not changed.
    add_result add(std::string_view name, const tifiles_file_info& info, std::span<const std::uint8_t> body);

    enum class edit_status {
        done,
        no_such_file,
        is_protected, // the file is protected, and the edit would delete or rename it
        name_taken,   // rename: the disk holds a file of the new name
        damaged,
    };
    // Deletes a file: its descriptor and its sectors are freed, and the index closes up.
    edit_status erase(std::string_view name);
    // Gives a file a new name (a TI file name); the index stays in the order of the names.
    edit_status rename(std::string_view old_name, std::string_view new_name);
    // Sets or clears a file's protect flag.
    edit_status set_protected(std::string_view name, bool on);
    // Names the disk (a TI file name).
    void set_name(std::string_view name);

    // The file's sectors, as its chain gives them.
    std::vector<std::uint8_t> body_of(const disk_file& file) const;
    // The file as a TIFILES file: the descriptor's fields, its name and its stamps in the
    // header, then its sectors.
    std::vector<std::uint8_t> take_off(const disk_file& file) const;

    // The sectors that the bitmap marks used and no file, nor sector 0 or 1, holds: lost to
    // the disk, but never handed out or moved, since the disk's owner may know why.
    std::vector<sector_run> unowned_sectors() const;

private:
    explicit disk_image(std::vector<std::uint8_t> bytes) : owned_(std::move(bytes)), bytes_(owned_) {}
    disk_image(std::span<std::uint8_t> bytes, std::shared_ptr<void> keeper)
        : keeper_(std::move(keeper)), bytes_(bytes) {}
    // Why `bytes` can be no image (its size, sector 0), or none.
    static std::optional<std::string> refusal_of(std::span<const std::uint8_t> bytes);
    // The damage of an image whose size is not the sectors that sector 0 counts.
    void note_size(std::vector<std::string>& damage) const;
    std::uint8_t* sector(unsigned n) { return bytes_.data() + n * sector_size; }
    const std::uint8_t* sector(unsigned n) const { return bytes_.data() + n * sector_size; }
    bool in_use(unsigned n) const;
    void mark(unsigned n, bool used);
    // Reads the index and the descriptors into files_, and what does not fit into damage_.
    void read_files();
    void read_index(sector_owners& owners, std::vector<int>& holders);
    void read_chain(disk_file& file, sector_owners& owners, int who);
    void remove(const disk_file& file);
    disk_file* find_file(std::string_view name);
    // Lays every file out again, around the sectors that stay where they are (0, 1, and
    // those the bitmap holds and no file holds): the descriptors in the order of the index
    // from sector 2 on, the data together from sector 34 on, in the order it lay. False,
    // with nothing changed, when a file would then need more than 76 runs.
    bool compact();
    // Sectors that a file holds: its descriptor and its chain.
    std::vector<bool> file_sectors() const;
    // Sectors that the bitmap or a file holds.
    std::vector<bool> taken_sectors() const;
    static std::optional<unsigned> lowest_free(const std::vector<bool>& taken, unsigned from, unsigned end);
    static std::vector<sector_run> allocate_data(const std::vector<bool>& taken, unsigned count);
    void write_file(const disk_file& file, std::span<const std::uint8_t> body);
    void write_chain(const disk_file& file);
    void write_data(const disk_file& file, std::span<const std::uint8_t> body);
    void write_index();

    // The image's bytes: in owned_, or in memory that keeper_ keeps alive.
    std::vector<std::uint8_t> owned_;
    std::shared_ptr<void> keeper_;
    std::span<std::uint8_t> bytes_;
    std::vector<disk_file> files_;
    std::vector<std::string> damage_;
    bool index_sorted_ = true;
};

} // namespace formats
