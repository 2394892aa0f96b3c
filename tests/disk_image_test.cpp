// The disk image format in memory: blank disks, the chain, the allocation, refusals.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/disk_image.hpp"
#include "damaged_images.hpp"
#include "tool_runner.hpp"

namespace {

using formats::disk_image;
using namespace testing_support;

formats::tifiles_file_info program_of(unsigned sectors)
{
    formats::tifiles_file_info info;
    info.flags = formats::tifiles_file_info::program_flag;
    info.sectors = sectors;
    return info;
}

// What a put gave: "added", "replaced", or why it was refused.
std::string said(const formats::expected<disk_image::put_outcome>& put)
{
    return !put ? put.message() : put->replaced ? "replaced" : "added";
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
    ASSERT_EQ(said(image.add("GAME1", program_of(32), body)), "added");
    const std::uint8_t* descriptor = image.bytes().data() + 2 * 256;
    EXPECT_EQ(bytes(descriptor + 28, descriptor + 31), (bytes{0x22, 0xF0, 0x01}));
    EXPECT_EQ(bytes(descriptor + 31, descriptor + 34), (bytes{0, 0, 0}));
    EXPECT_EQ(image.bytes()[256], 0x00); // the index: sector 2
    EXPECT_EQ(image.bytes()[257], 0x02);
}

TEST(DiskImage, NamesThatADiskCannotHold)
{
    const std::string not_printable = "it holds a character that is not printable ASCII";
    const struct { std::string name; std::string refusal; } cases[] = {
        {"GAME1", ""}, {"ABCDEFGHIJ", ""}, {"game1", ""}, {"A-B_C!", ""}, {"", "it is empty"},
        {"ABCDEFGHIJK", "it has more than 10 characters"}, {"GAME.BIN", "it holds a '.'"}, {"MY GAME", "it holds a blank"},
        {"GAME\x7F", not_printable}, {"G\xC3\xA9", not_printable},
    };
    for (const auto& c : cases) EXPECT_EQ(formats::check_disk_file_name(c.name).message(), c.refusal) << c.name;
    EXPECT_EQ(formats::disk_name_for("work.dsk"), "WORK");
    EXPECT_EQ(formats::disk_name_for("my games.v2.dsk"), "MY_GAMES_V");
    EXPECT_EQ(formats::disk_name_for("a-b_c"), "A-B_C");
}

TEST(DiskImage, RefusesWhatDoesNotFit)
{
    disk_image image = disk_image::blank(formats::disk_geometries[0], "T");
    // 358 free: a file of 357 sectors and its descriptor fill the disk.
    EXPECT_EQ(said(image.add("BIG", program_of(358), bytes(358 * 256))), "it needs 359 sectors, and the disk has 358 free");
    image = disk_image::blank(formats::disk_geometries[0], "T");
    EXPECT_EQ(said(image.add("BIG", program_of(357), bytes(357 * 256))), "added");
    EXPECT_EQ(image.free_sectors(), 0u);
    EXPECT_EQ(said(image.add("MORE", program_of(0), bytes())), "it needs 1 sectors, and the disk has 0 free");
    // A body that is not the header's sectors.
    EXPECT_EQ(said(image.add("BIG", program_of(2), bytes(300))), "its body is 300 bytes, and its header counts 2 sectors (512 bytes)");

    // 127 files at most; the 128th is refused.
    image = disk_image::blank(formats::disk_geometries[2], "T");
    for (int i = 0; i < 127; ++i)
        ASSERT_EQ(said(image.add("F" + std::to_string(i), program_of(1), bytes(256))), "added") << i;
    EXPECT_EQ(said(image.add("F127", program_of(1), bytes(256))), "a disk holds at most 127 files");
    EXPECT_EQ(said(image.add("F5", program_of(2), bytes(512))), "replaced");

    // Every other sector from 34 on in use (a bitmap may claim more than the files use):
    // 100 sectors would lie in 100 runs, and a descriptor holds 76.
    const disk_image blank = disk_image::blank(formats::disk_geometries[2], "T");
    bytes crowded(blank.bytes().begin(), blank.bytes().end());
    for (unsigned s = 34; s < 1440; s += 2) crowded[56 + s / 8] |= static_cast<std::uint8_t>(1u << (s % 8));
    image = image_of(crowded);
    EXPECT_EQ(said(image.add("SPREAD", program_of(100), bytes(100 * 256))), "the disk's free sectors lie in more than 76 runs, which a file descriptor cannot hold, even with the files moved together");
    image = image_of(crowded);
    ASSERT_EQ(said(image.add("SPREAD", program_of(70), bytes(70 * 256))), "added");
    EXPECT_EQ(image.find("SPREAD")->runs.size(), 70u);
}

TEST(DiskImage, RefusesWhatIsNoImage)
{
    const bytes work = read_file(fixture("disks/work.dsk"));
    const struct { const char* what; bytes image; std::string damage; } cases[] = {
        {"no DSK", patched(work, {"", {{13, 'd'}}, {}, false}), "sector 0 has no \"DSK\" at bytes 13-15"},
        {"a sector count no disk has", patched(work, {"", {{10, 0x07}}, {}, false}),
         "sector 0 counts 1896 sectors, which no disk has"},
        {"less than two sectors", bytes(work.begin(), work.begin() + 500),
         "its 500 bytes hold no volume information block and file index"},
        {"nothing", {}, "it is empty"},
    };
    for (const auto& c : cases) {
        const auto image = disk_image::read(c.image);
        EXPECT_FALSE(image) << c.what;
        EXPECT_EQ(image.message(), c.damage) << c.what;
    }
}

// A damaged image reads, names every damage, and refuses every change.
TEST(DiskImage, NamesTheDamageOfAnImageAndRefusesToChangeIt)
{
    const bytes work = read_file(fixture("disks/work.dsk"));
    EXPECT_EQ(image_of(work).damage(), std::vector<std::string>{});
    for (const testing_support::damaged_image& d : testing_support::damaged_images) {
        const bytes damaged = patched(work, d);
        disk_image image = image_of(damaged);
        EXPECT_EQ(image.damage(), d.damage) << d.what;
        const formats::file_entry* game1 = image.find("GAME1");
        EXPECT_EQ(game1 != nullptr && game1->whole, d.game1_comes_off) << d.what;
        EXPECT_EQ(said(image.add("NEW", program_of(1), bytes(256, 0x5A))), "the disk is damaged") << d.what;
        EXPECT_TRUE(std::equal(damaged.begin(), damaged.end(), image.bytes().begin())) << d.what;
    }
}

// The console's disk controller finds a file by a binary search of sector 1: an index out
// of order reads, says so, and is written sorted by the next change.
TEST(DiskImage, SortsAnIndexOutOfOrder)
{
    bytes work = read_file(fixture("disks/work.dsk"));
    std::swap(work[256 + 1], work[256 + 3]); // GAME2 before GAME1
    disk_image image = image_of(work);
    EXPECT_EQ(image.damage(), std::vector<std::string>{});
    EXPECT_FALSE(image.index_sorted());
    ASSERT_EQ(said(image.add("NEW", program_of(1), bytes(256, 0x5A))), "added");
    EXPECT_TRUE(image.index_sorted());
    // GAME1 2, GAME2 3, GAME3 4, GAME4 5, NEW 7, TUNE 6
    const bytes index(image.bytes().begin() + 256, image.bytes().begin() + 256 + 14);
    EXPECT_EQ(index, (bytes{0, 2, 0, 3, 0, 4, 0, 5, 0, 7, 0, 6, 0, 0}));
}

// A put that takes every free sector, below sector 34 too, leaves every other file as it was.
TEST(DiskImage, APutTakesNoSectorThatAFileHolds)
{
    disk_image image = image_of(read_file(fixture("disks/work.dsk")));
    std::vector<bytes> before;
    for (const formats::file_entry& f : image.files()) before.push_back(image.take_off(f));
    ASSERT_EQ(said(image.add("BIG", program_of(177), bytes(177 * 256, 0x77))), "added");
    const disk_image after = image_of(bytes(image.bytes().begin(), image.bytes().end()));
    EXPECT_EQ(after.damage(), std::vector<std::string>{});
    EXPECT_EQ(after.free_sectors(), 0u);
    std::vector<bytes> others;
    for (const formats::file_entry& f : after.files())
        if (f.name != "BIG") others.push_back(after.take_off(f));
    EXPECT_EQ(others, before);
}

} // namespace

