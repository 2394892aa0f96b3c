// Disk images for the tests: a reader that fails the test on no image, and damaged images,
// each a patch of the fixture work.dsk, whose files lie:
//   GAME1 descriptor 2, data 34-65    GAME2 descriptor 3, data 66-97
//   GAME3 descriptor 4, data 98-129   GAME4 descriptor 5, data 130-161
//   TUNE  descriptor 6, data 162-208
// A descriptor's sector count is at bytes 14-15 and its chain at 28; the index is sector 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "formats/disk_image.hpp"

namespace testing_support {

// The image that `data` holds, read; a test failure, and a blank disk in its place, when
// it reads as no image.
inline formats::disk_image image_of(const std::vector<std::uint8_t>& data)
{
    auto image = formats::disk_image::read(data);
    EXPECT_TRUE(image) << image.message();
    return image ? *image : formats::disk_image::blank(formats::disk_geometries[0], "NONE");
}

struct damaged_image {
    const char* what;
    std::vector<std::pair<std::size_t, std::uint8_t>> patches; // offset, value
    std::vector<std::string> damage;                           // as the reader names it
    bool game1_comes_off;                                     // its chain holds its sectors
    std::size_t size = 0; // the image cut or grown (with >E5) to this many bytes; 0: as it is
};

inline const damaged_image damaged_images[] = {
    {"two chains over one sector", {{3 * 256 + 28, 0x41}},
     {"sector 65 belongs to both 'GAME1' and 'GAME2'"}, true},
    {"a chain over sectors 0 and 1", {{2 * 256 + 15, 2}, {2 * 256 + 28, 0x00}, {2 * 256 + 29, 0x10}, {2 * 256 + 30, 0x00}},
     {"sector 0 belongs to both the volume information block and 'GAME1'",
      "sector 1 belongs to both the file index and 'GAME1'"}, true},
    {"a chain over another file's descriptor", {{2 * 256 + 15, 1}, {2 * 256 + 28, 0x03}, {2 * 256 + 29, 0x00}, {2 * 256 + 30, 0x00}},
     {"sector 3 belongs to both 'GAME2' and 'GAME1'"}, true},
    {"a descriptor named twice in the index", {{256 + 3, 0x02}},
     {"the file index names sector 2 twice"}, true},
    {"the index naming sector 1", {{256 + 1, 0x01}},
     {"the file index names sector 1, which is the file index"}, false},
    {"the index naming a sector past the end", {{256, 0x05}},
     {"the file index names sector 1282, which the disk does not have"}, false},
    {"a bitmap short of the files", {{60, 0x00}},
     {"its bitmap claims fewer sectors than the files use (sector 34)"}, true},
    {"a chain past the end", {{2 * 256 + 29, 0xF5}},
     {"the chain of 'GAME1' runs past the disk's end"}, false},
    {"a chain short of the count", {{2 * 256 + 15, 0x21}},
     {"the chain of 'GAME1' holds 32 of its 33 sectors"}, false},
    {"two files of one name, apart in the index", {{5 * 256 + 4, '1'}},
     {"two files are named 'GAME1'"}, true},
    {"an image cut short before TUNE's last sectors", {},
     {"sector 0 counts 360 sectors, and the image holds 200", "the chain of 'TUNE' runs past the image's end"}, true,
     200 * 256},
    {"a sector past the last one", {}, {"sector 0 counts 360 sectors, and the image holds 361"}, true, 361 * 256},
    {"bytes past the last sector", {}, {"its 92260 bytes are no whole number of sectors"}, true, 360 * 256 + 100},
};

inline std::vector<std::uint8_t> patched(std::vector<std::uint8_t> image, const damaged_image& d)
{
    for (const auto& [at, value] : d.patches) image[at] = value;
    if (d.size != 0) image.resize(d.size, 0xE5);
    return image;
}

} // namespace testing_support
