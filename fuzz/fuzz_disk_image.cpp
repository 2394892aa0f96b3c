// The disk image reader over arbitrary bytes: an input of three sectors or more is read as
// an image; a shorter one is laid over sectors 0-3 of a blank disk, past the fields that
// make it an image, so that the index, the descriptors and the chains get damaged in every
// way. What reads must list and come off; an image without damage must take one more
// file (moving the files together when its free sectors lie in too many runs), read back,
// and give every other file back as it was, and then let its first file be deleted; a
// damaged one must refuse both.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/disk_image.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using fuzzing::check;
    using formats::disk_image;
    std::vector<std::uint8_t> bytes;
    if (size >= 3 * formats::sector_size) {
        bytes.assign(data, data + size);
    } else {
        const disk_image blank = disk_image::blank(formats::disk_geometries[0], "FUZZ");
        bytes.assign(blank.bytes().begin(), blank.bytes().end());
        std::copy(data, data + std::min<std::size_t>(size, 4 * formats::sector_size - 20), bytes.begin() + 20);
    }
    auto image = disk_image::read(bytes);
    if (!image) {
        check(!image.message().empty(), "a refused image without a reason");
        return 0;
    }
    check(image->used_sectors() <= image->total_sectors(), "more sectors used than the disk has");
    check(image->files().size() <= formats::disk_max_files, "more files than an index holds");
    for (const formats::file_entry& f : image->files()) {
        if (!f.whole) continue;
        unsigned sectors = 0;
        for (const formats::sector_run& run : f.runs) {
            check(run.first + run.count <= image->held_sectors(), "a run past the image's end");
            sectors += run.count;
        }
        check(sectors == f.info.sectors, "a chain that does not hold the file's sectors");
        check(image->take_off(f).size() == 128 + std::size_t{sectors} * formats::sector_size,
              "a file taken off of another size");
    }

    formats::tifiles_file_info info;
    info.flags = formats::tifiles_file_info::program_flag;
    info.sectors = 2;
    const std::vector<std::uint8_t> body(2 * formats::sector_size, 0x5A);
    // Every other file, by its name (one a file on an image without damage), as it comes
    // off before the put: compaction may move its descriptor and its data.
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> others;
    for (const formats::file_entry& f : image->files())
        if (f.name != "FUZZ" && f.whole) others.emplace_back(f.name, image->take_off(f));
    const bool damaged = !image->damage().empty();
    const std::vector<std::uint8_t> before(image->bytes().begin(), image->bytes().end());
    const auto put = image->add("FUZZ", info, body);
    if (damaged) {
        check(!put && put.message() == "the disk is damaged", "a damaged image takes a file");
        if (!image->files().empty()) {
            const auto erased = image->erase(image->files().front().name);
            check(!erased && erased.message() == "the disk is damaged", "a damaged image lets a file be deleted");
        }
        check(std::equal(before.begin(), before.end(), image->bytes().begin()), "a damaged image changed");
        return 0;
    }
    if (put) {
        const auto back = disk_image::read(std::vector<std::uint8_t>(image->bytes().begin(), image->bytes().end()));
        check(static_cast<bool>(back), "an image with a file added does not read back");
        const formats::file_entry* f = back->find("FUZZ");
        check(f != nullptr, "the file added is not on the disk");
        const std::vector<std::uint8_t> off = back->take_off(*f);
        check(std::equal(body.begin(), body.end(), off.begin() + 128), "the file added does not come off the same");
        check(back->damage().empty(), "an image with a file added is damaged");
        for (const auto& other : others) {
            const formats::file_entry* g = back->find(other.first);
            check(g != nullptr && back->take_off(*g) == other.second, "a put changed another file");
        }
        // The first file deleted: gone, its sectors free, the rest as they were.
        disk_image changed = *back;
        const std::string first = changed.files().front().name;
        const unsigned free_before = changed.free_sectors();
        const unsigned taken = formats::sectors_on_disk(changed.files().front().info);
        const auto erased = changed.erase(first);
        if (erased) {
            const auto after = disk_image::read(std::vector<std::uint8_t>(changed.bytes().begin(), changed.bytes().end()));
            check(after && after->damage().empty(), "an image with a file deleted is damaged");
            check(after->find(first) == nullptr, "a deleted file is still on the disk");
            check(after->free_sectors() == free_before + taken, "a delete freed another count of sectors");
            for (const auto& other : others) {
                if (other.first == first) continue;
                const formats::file_entry* g = after->find(other.first);
                check(g != nullptr && after->take_off(*g) == other.second, "a delete changed another file");
            }
        } else {
            check(erased.message() == "it is protected", "a file on the disk cannot be deleted");
        }
    }
    return 0;
}
