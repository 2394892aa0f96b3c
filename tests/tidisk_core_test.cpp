// tidisk's core on images in memory: the names checked before a run, files put on, the
// files to take off, the catalog.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/disk_image.hpp"
#include "tidisk/disk_run.hpp"
#include "tool_runner.hpp"

namespace {

using formats::disk_image;
using testing_support::bytes;
using testing_support::fixture;
using testing_support::read_file;

disk_image image_of(const std::string& name)
{
    std::string damage;
    auto image = disk_image::read(read_file(fixture(name)), damage);
    EXPECT_TRUE(image) << damage;
    return image ? *image : disk_image::blank(formats::disk_geometries[0], "NONE");
}

TEST(TidiskCore, ChecksTheNamesOfAllFilesBeforeAnyIsRead)
{
    const struct {
        std::vector<std::string> paths, names;
        std::optional<std::string> refusal;
        std::vector<std::string> warnings;
    } cases[] = {
        {{"a/GAME1", "b/GAME2"}, {"GAME1", "GAME2"}, std::nullopt, {}},
        {{"a/GAME1", "b/GAME1"}, {"GAME1", "GAME1"}, "Can't put 'b/GAME1' on the disk: 'GAME1' is also given as 'a/GAME1'\n", {}},
        {{"game.prg"}, {"game.prg"}, "Can't put 'game.prg' on a disk: 'game.prg' is no TI file name (1-10 printable "
                                     "characters, no '.' or blank): it holds a '.'\n", {}},
        {{"x/game1"}, {"game1"}, std::nullopt,
         {"Warning: 'game1' has lower-case letters: the console's loaders are asked for names as the user types them, "
          "most often in upper case\n"}},
    };
    for (const auto& c : cases) {
        tidisk::lines warnings;
        EXPECT_EQ(tidisk::check_put_names(c.paths, c.names, warnings), c.refusal) << c.paths.back();
        EXPECT_EQ(warnings, c.warnings) << c.paths.back();
    }
}

TEST(TidiskCore, PutsFilesAndSaysWhatItDid)
{
    const bytes game1 = read_file(fixture("disks/files/GAME1"));
    const bytes not_tifiles = {'9', 'A', '0', '0', '0'};
    disk_image blank = disk_image::blank(formats::disk_geometries[0], "NEW");
    disk_image full = image_of("disks/full.dsk");
    const struct {
        disk_image* image;
        tidisk::file_to_put file;
        tidisk::put_result result;
    } cases[] = {
        {&blank, {"in/GAME1", "GAME1", game1}, {true, "Put 'GAME1' on the disk: 33 sectors\n"}},
        {&blank, {"in/GAME1", "GAME1", game1}, {true, "Replaced 'GAME1' on the disk: 33 sectors\n"}},
        {&blank, {"in/X", "X", not_tifiles}, {false, "Can't put 'in/X' on the disk: it is not a TIFILES file\n"}},
        {&full, {"GAME1", "GAME1", game1},
         {false, "Can't put 'GAME1' on the disk: it needs 33 sectors, and the disk has 28 free\n"}},
    };
    for (const auto& c : cases) {
        const tidisk::put_result r = tidisk::put_file(*c.image, c.file);
        EXPECT_EQ(r.ok, c.result.ok) << c.result.line;
        EXPECT_EQ(r.line, c.result.line);
    }
    EXPECT_EQ(tidisk::summary_line(blank), "Disk NEW: 1 files, 35 sectors used, 325 free\n");
}

TEST(TidiskCore, ListsTheCatalogAndFindsTheFilesToTakeOff)
{
    const disk_image work = image_of("disks/work.dsk");
    EXPECT_EQ(tidisk::catalog_text(work), "GAME1         33  PROGRAM         8192\n"
                                          "GAME2         33  PROGRAM         8192\n"
                                          "GAME3         33  PROGRAM         8192\n"
                                          "GAME4         33  PROGRAM         8192\n"
                                          "TUNE          48  DIS/FIX 80     12032\n");
    EXPECT_EQ(tidisk::summary_line(work), "Disk WORK: 5 files, 182 sectors used, 178 free\n");
    std::vector<tidisk::taking> plan;
    EXPECT_EQ(tidisk::plan_taking(work, {"TUNE", "GAME2"}, plan), std::nullopt);
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[0].host_name, "TUNE");
    EXPECT_EQ(plan[1].file, work.find("GAME2"));
    plan.clear();
    EXPECT_EQ(tidisk::plan_taking(work, {"GAME1", "GAME9"}, plan),
              std::optional<std::string>("Can't take 'GAME9' off the disk: it holds no file of that name\n"));
}

} // namespace
