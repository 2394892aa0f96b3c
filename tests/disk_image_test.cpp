// The disk image format in memory: blank disks, the chain, the allocation, refusals.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/disk_image.hpp"
#include "tool_runner.hpp"

namespace {

using formats::disk_image;
using testing_support::bytes;
using testing_support::fixture;
using testing_support::read_file;

disk_image read_image(const bytes& data)
{
    std::string damage;
    auto image = disk_image::read(data, damage);
    EXPECT_TRUE(image) << damage;
    return image ? *image : disk_image::blank(formats::disk_geometries[0], "NONE");
}

formats::tifiles_file_info program_of(unsigned sectors)
{
    formats::tifiles_file_info info;
    info.flags = formats::tifiles_file_info::program_flag;
    info.sectors = sectors;
    return info;
}

TEST(DiskImage, ABlankDiskIsTheImageTheDiskManagerFormats)
{
    // The fixtures differ from ours in their names alone.
    const struct { const char* file; const char* name; int geometry; } cases[] = {
        {"disks/blank-sssd.dsk", "BLANK", 0}, {"disks/blank-dssd.dsk", "BLANK2", 1}, {"disks/blank-dsdd.dsk", "BLANK3", 2}};
    for (const auto& c : cases) {
        const disk_image ours = disk_image::blank(formats::disk_geometries[c.geometry], c.name);
        const bytes theirs = read_file(fixture(c.file));
        EXPECT_EQ(bytes(ours.bytes().begin(), ours.bytes().end()), theirs) << c.file;
        EXPECT_EQ(ours.used_sectors(), 2u);
        EXPECT_EQ(ours.geometry(), &formats::disk_geometries[c.geometry]);
    }
}

TEST(DiskImage, WritesTheChainAsTheWorkedExampleSays)
{
    disk_image image = disk_image::blank(formats::disk_geometries[0], "T");
    const bytes body(32 * 256, 0x5A);
    ASSERT_EQ(image.add("GAME1", program_of(32), body), disk_image::add_status::added);
    const std::uint8_t* descriptor = image.bytes().data() + 2 * 256;
    EXPECT_EQ(bytes(descriptor + 28, descriptor + 31), (bytes{0x22, 0xF0, 0x01}));
    EXPECT_EQ(bytes(descriptor + 31, descriptor + 34), (bytes{0, 0, 0}));
    EXPECT_EQ(image.bytes()[256], 0x00); // the index: sector 2
    EXPECT_EQ(image.bytes()[257], 0x02);
}

TEST(DiskImage, NamesThatADiskCannotHold)
{
    const struct { std::string name; bool ok; } cases[] = {
        {"GAME1", true}, {"ABCDEFGHIJ", true}, {"game1", true}, {"A-B_C!", true}, {"", false},
        {"ABCDEFGHIJK", false}, {"GAME.BIN", false}, {"MY GAME", false}, {"GAME\x7F", false}, {"G\xC3\xA9", false},
    };
    for (const auto& c : cases) {
        std::string reason;
        EXPECT_EQ(formats::is_disk_file_name(c.name, reason), c.ok) << c.name;
        EXPECT_EQ(reason.empty(), c.ok) << c.name;
    }
    EXPECT_EQ(formats::disk_name_for("work.dsk"), "WORK");
    EXPECT_EQ(formats::disk_name_for("my games.v2.dsk"), "MY_GAMES_V");
    EXPECT_EQ(formats::disk_name_for("a-b_c"), "A-B_C");
}

TEST(DiskImage, RefusesWhatDoesNotFit)
{
    disk_image image = disk_image::blank(formats::disk_geometries[0], "T");
    // 358 free: a file of 357 sectors and its descriptor fill the disk.
    EXPECT_EQ(image.add("BIG", program_of(358), bytes(358 * 256)), disk_image::add_status::disk_full);
    image = disk_image::blank(formats::disk_geometries[0], "T");
    EXPECT_EQ(image.add("BIG", program_of(357), bytes(357 * 256)), disk_image::add_status::added);
    EXPECT_EQ(image.free_sectors(), 0u);
    EXPECT_EQ(image.add("MORE", program_of(0), bytes()), disk_image::add_status::disk_full);
    // A body that is not the header's sectors.
    EXPECT_EQ(image.add("BIG", program_of(2), bytes(300)), disk_image::add_status::bad_body);

    // 127 files at most; the 128th is refused.
    image = disk_image::blank(formats::disk_geometries[2], "T");
    for (int i = 0; i < 127; ++i)
        ASSERT_EQ(image.add("F" + std::to_string(i), program_of(1), bytes(256)), disk_image::add_status::added) << i;
    EXPECT_EQ(image.add("F127", program_of(1), bytes(256)), disk_image::add_status::too_many_files);
    EXPECT_EQ(image.add("F5", program_of(2), bytes(512)), disk_image::add_status::replaced);

    // Every other sector from 34 on in use (a bitmap may claim more than the files use):
    // 100 sectors would lie in 100 runs, and a descriptor holds 76.
    const disk_image blank = disk_image::blank(formats::disk_geometries[2], "T");
    bytes crowded(blank.bytes().begin(), blank.bytes().end());
    for (unsigned s = 34; s < 1440; s += 2) crowded[56 + s / 8] |= static_cast<std::uint8_t>(1u << (s % 8));
    image = read_image(crowded);
    EXPECT_EQ(image.add("SPREAD", program_of(100), bytes(100 * 256)), disk_image::add_status::too_many_runs);
    image = read_image(crowded);
    ASSERT_EQ(image.add("SPREAD", program_of(70), bytes(70 * 256)), disk_image::add_status::added);
    EXPECT_EQ(image.find("SPREAD")->runs.size(), 70u);
}

TEST(DiskImage, RefusesADamagedImage)
{
    const bytes work = read_file(fixture("disks/work.dsk"));
    const struct { const char* what; std::size_t at; std::uint8_t value; std::string damage; } cases[] = {
        /* 1 */ {"no DSK", 13, 'd', "sector 0 has no \"DSK\" at bytes 13-15"},
        /* 2 */ {"a sector count the image does not hold", 11, 0xD0, "sector 0 counts 464 sectors, and the image holds 360"},
        // GAME1's data, sectors 0x22-0x41, marked free.
        /* 3 */ {"a bitmap short of the files", 60, 0x00, "its bitmap claims fewer sectors than the files use (sector 34)"},
        // GAME1's chain starting at sector 0x522.
        /* 4 */ {"a chain past the end", 2 * 256 + 29, 0xF5, "the chain of 'GAME1' runs past the disk's end"},
        /* 5 */ {"an index past the end", 256, 0x05, "the file index names sector 1282, which holds no file"},
        /* 6 */ {"a chain short of the count", 2 * 256 + 15, 0x21, "the chain of 'GAME1' holds 32 of its 33 sectors"},
    };
    int number = 0;
    for (const auto& c : cases) {
        ++number;
        bytes damaged = work;
        damaged[c.at] = c.value;
        std::string damage;
        EXPECT_FALSE(disk_image::read(damaged, damage)) << "case " << number << ", " << c.what;
        EXPECT_EQ(damage, c.damage) << "case " << number;
    }
    std::string damage;
    EXPECT_FALSE(disk_image::read(bytes(work.begin(), work.end() - 100), damage));
    EXPECT_EQ(damage, "its 92060 bytes are no whole number of sectors");
}

} // namespace
