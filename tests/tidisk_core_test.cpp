// tidisk's core on images in memory: the names files go under, files put on with their
// stamps, the verbs in their order and their refusals, compaction, the catalog, the check.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "damaged_images.hpp"
#include "formats/disk_image.hpp"
#include "formats/record_files.hpp"
#include "tidisk/disk_run.hpp"
#include "tool_runner.hpp"

namespace {

using formats::disk_image;
using formats::ti_stamp;
using namespace testing_support;
using testing_support::image_of; // beside the one below, which reads a fixture by name
using tidisk::put_form;

disk_image image_of(const std::string& name)
{
    return image_of(read_file(fixture(name)));
}

// 2026-12-19 10:20:30, and the stamp that the fixtures' disk manager wrote on every file of
// records.dsk: 2026-12-18 22:34:40.
const ti_stamp now = ti_stamp::of(2026, 12, 19, 10, 20, 30);
const ti_stamp fixture_stamp = {0xB454, 0x3592};

TEST(TidiskCore, StampsPackAsTheDescriptorsOfTheFixturesHoldThem)
{
    EXPECT_EQ(ti_stamp::of(2026, 12, 18, 22, 34, 40), fixture_stamp);
    EXPECT_EQ(fixture_stamp.text(), "2026-12-18 22:34");
    EXPECT_EQ(ti_stamp::of(1987, 3, 4, 5, 6, 8).text(), "1987-03-04 05:06");
    EXPECT_EQ(ti_stamp::of(1970, 1, 1, 0, 0, 0).text(), "1970-01-01 00:00");
    EXPECT_EQ(ti_stamp::of(2069, 1, 1, 0, 0, 0).text(), "2069-01-01 00:00");
    EXPECT_EQ(ti_stamp{}.text(), "");
}

TEST(TidiskCore, NamesFilesFromTheirHeaderElseTheirBaseNameInUpperCase)
{
    const bytes game1 = read_file(fixture("disks/files/GAME1"));          // a header without a name
    const bytes source = read_file(fixture("disks/records/source.tfi"));  // a header that names SOURCE
    const bytes text = {'A', '\n'};
    const struct {
        tidisk::file_to_put file;
        std::string ti_name;
    } cases[] = {
        {{"in/GAME1", "GAME1", put_form::tifiles, game1}, "GAME1"},
        {{"in/game1", "game1", put_form::tifiles, game1}, "GAME1"},
        {{"in/game.tfi", "game.tfi", put_form::tifiles, source}, "SOURCE"},
        {{"in/game.a99", "game.a99", put_form::dis_var, text}, "GAME"},
        {{"in/source.tfi", "source.tfi", put_form::dis_var, source}, "SOURCE"}, // read as text: its base name
        {{"in/a.b.c", "a.b.c", put_form::dis_fix, text}, "A.B"},
        {{"in/.profile", ".profile", put_form::dis_var, text}, ".PROFILE"},
    };
    for (const auto& c : cases) EXPECT_EQ(tidisk::ti_name_for(c.file), c.ti_name) << c.file.path;

    const bytes none;
    const std::vector<tidisk::file_to_put> two = {{"a/GAME1", "GAME1", put_form::tifiles, none},
                                                  {"b/game1.a99", "game1.a99", put_form::dis_var, none}};
    EXPECT_EQ(tidisk::names_to_put(two).message(),
              "Can't put 'b/game1.a99' on the disk: 'GAME1' is also given as 'a/GAME1'\n");
    const std::vector<tidisk::file_to_put> dotted = {{"a/a.b.c", "a.b.c", put_form::dis_fix, none}};
    EXPECT_EQ(tidisk::names_to_put(dotted).message(), "Can't put 'a/a.b.c' on a disk: 'A.B' is no TI file name (1-10 "
                                                      "printable characters, no '.' or blank): it holds a '.'\n");
    const std::vector<tidisk::file_to_put> apart = {{"a/GAME1", "GAME1", put_form::tifiles, none},
                                                    {"b/game2.a99", "game2.a99", put_form::dis_var, none}};
    const auto names = tidisk::names_to_put(apart);
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (std::vector<std::string>{"GAME1", "GAME2"}));
}

TEST(TidiskCore, PutsFilesStampedAndSaysWhatItDid)
{
    const bytes game1 = read_file(fixture("disks/files/GAME1"));
    const bytes source = read_file(fixture("disks/records/source.tfi"));
    const bytes not_tifiles = {'9', 'A', '0', '0', '0'};
    const bytes long_line(81, 'X');
    disk_image blank = disk_image::blank(formats::disk_geometries[0], "NEW");
    disk_image full = image_of("disks/full.dsk");
    const ti_stamp later = ti_stamp::of(2027, 1, 2, 3, 4, 6);
    const struct {
        disk_image* image;
        tidisk::file_to_put file;
        ti_stamp clock;
        std::vector<std::string> said; // the lines of the put, or its refusal
        bool ok;
        ti_stamp created; // of the file on the disk after
    } cases[] = {
        {&blank, {"in/GAME1", "GAME1", put_form::tifiles, game1}, now, {"Put 'GAME1' on the disk: 33 sectors\n"}, true, now},
        // Replaced, it keeps the creation time of the file it replaces.
        {&blank, {"in/GAME1", "GAME1", put_form::tifiles, game1}, later, {"Replaced 'GAME1' on the disk: 33 sectors\n"}, true, now},
        // A header's creation time goes on the disk with it.
        {&blank, {"in/source.tfi", "source.tfi", put_form::tifiles, source}, later, {"Put 'SOURCE' on the disk: 2 sectors\n"}, true, fixture_stamp},
        {&blank, {"in/X", "X", put_form::tifiles, not_tifiles}, now,
         {"Can't put 'in/X' on the disk: it is not a TIFILES file (give -dv80 for a text file, -df80 for 80-byte "
          "records)\n"}, false, {}},
        {&blank, {"in/long.txt", "long.txt", put_form::dis_var, long_line}, now,
         {"Can't put 'in/long.txt' on the disk: line 1 has 81 characters, and a DIS/VAR 80 record holds at most 80\n"},
         false, {}},
        {&full, {"GAME1", "GAME1", put_form::tifiles, game1}, now,
         {"Can't put 'GAME1' on the disk: it needs 33 sectors, and the disk has 28 free\n"}, false, {}},
    };
    for (const auto& c : cases) {
        const std::string ti_name = tidisk::ti_name_for(c.file);
        const auto r = tidisk::put_file(*c.image, c.file, ti_name, c.clock);
        EXPECT_EQ(static_cast<bool>(r), c.ok) << c.file.path;
        EXPECT_EQ(r ? *r : std::vector<std::string>{r.message()}, c.said);
        if (!r) continue;
        const formats::file_entry* on_disk = c.image->find(ti_name);
        ASSERT_TRUE(on_disk);
        EXPECT_EQ(on_disk->info.created, c.created) << c.file.path;
        EXPECT_EQ(on_disk->info.updated, c.clock) << c.file.path;
    }
    EXPECT_EQ(tidisk::summary_line(blank), "Disk NEW: 2 files, 37 sectors used, 323 free\n");
}

tidisk::tidisk_options options_of(std::vector<std::string> args)
{
    std::vector<const char*> argv = {"tidisk", "d.dsk"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    auto options = tidisk::parse_arguments(static_cast<int>(argv.size()), argv.data());
    EXPECT_TRUE(options) << options.message();
    return options ? *options : tidisk::tidisk_options{};
}

TEST(TidiskCore, ChangesTheImageInTheFixedOrderAndRefusesWhatItCannotDo)
{
    const struct {
        const char* image;
        std::vector<std::string> args;
        std::vector<std::string> report;
        std::optional<std::string> refusal;
        std::string catalog; // after, when it went through
    } cases[] = {
        // Given last, -d still goes first, and -name after the rename.
        {"disks/records/records.dsk", {"-name", "work2", "-r", "PROG:object", "-d", "crlf"},
         {"Deleted 'CRLF': 2 sectors freed\n", "Renamed 'PROG' to 'OBJECT'\n", "Named the disk 'WORK2'\n"},
         std::nullopt,
         "NOLAST         2  DIS/VAR 80         8       2   2026-12-18 22:34\n"
         "OBJECT         2  DIS/FIX 80       240       3   2026-12-18 22:34\n"
         "SOURCE         2  DIS/VAR 80       197       8   2026-12-18 22:34\n"},
        // Protected after it is renamed; unprotected, then deleted: -d goes first, so it is refused.
        {"disks/records/records.dsk", {"-r", "SOURCE:SRC", "-protect", "SRC", "NOLAST"},
         {"Renamed 'SOURCE' to 'SRC'\n", "Protected 'SRC'\n", "Protected 'NOLAST'\n"}, std::nullopt,
         "CRLF           2  DIS/VAR 80        23       3   2026-12-18 22:34\n"
         "NOLAST         2  DIS/VAR 80         8       2 P 2026-12-18 22:34\n"
         "PROG           2  DIS/FIX 80       240       3   2026-12-18 22:34\n"
         "SRC            2  DIS/VAR 80       197       8 P 2026-12-18 22:34\n"},
        {"disks/records/protected.dsk", {"-unprotect", "SOURCE", "-d", "SOURCE"}, {},
         "Can't delete 'SOURCE': it is protected (-unprotect it first)\n", ""},
        {"disks/records/protected.dsk", {"-r", "SOURCE:SRC"}, {}, "Can't rename 'SOURCE': it is protected (-unprotect it first)\n", ""},
        {"disks/records/protected.dsk", {"-unprotect", "SOURCE"}, {"Unprotected 'SOURCE'\n"}, std::nullopt,
         "CRLF           2  DIS/VAR 80        23       3   2026-12-18 22:34\n"
         "NOLAST         2  DIS/VAR 80         8       2   2026-12-18 22:34\n"
         "PROG           2  DIS/FIX 80       240       3   2026-12-18 22:34\n"
         "SOURCE         2  DIS/VAR 80       197       8   2026-12-18 22:34\n"},
        {"disks/records/records.dsk", {"-d", "GAME1"}, {}, "Can't delete 'GAME1': the disk holds no file of that name\n", ""},
        {"disks/records/records.dsk", {"-protect", "GAME1"}, {}, "Can't protect 'GAME1': the disk holds no file of that name\n", ""},
        {"disks/records/records.dsk", {"-r", "PROG:SOURCE"}, {},
         "Can't rename 'PROG' to 'SOURCE': the disk holds a file named 'SOURCE'\n", ""},
        {"disks/records/records.dsk", {"-r", "PROG:prog.obj"}, {},
         "Can't rename 'PROG' to 'prog.obj': 'PROG.OBJ' is no TI file name (1-10 printable characters, no '.' or "
         "blank): it holds a '.'\n", ""},
        {"disks/records/records.dsk", {"-name", "MY DISK"}, {},
         "Can't name the disk 'MY DISK': 'MY DISK' is no TI disk name (1-10 printable characters, no '.' or "
         "blank): it holds a blank\n", ""},
    };
    for (const auto& c : cases) {
        disk_image image = image_of(c.image);
        const auto outcome = tidisk::carry_out(image, options_of(c.args), {}, {}, now, false);
        EXPECT_EQ(outcome ? std::nullopt : std::optional(outcome.message()), c.refusal)
            << c.args.front() << " " << c.args[1];
        if (!outcome) continue;
        EXPECT_EQ(outcome->report, c.report);
        EXPECT_EQ(tidisk::catalog_text(image), c.catalog);
        // What was changed reads back as such, with nothing damaged.
        const disk_image again = image_of(bytes(image.bytes().begin(), image.bytes().end()));
        EXPECT_TRUE(again.damage().empty());
        EXPECT_EQ(tidisk::catalog_text(again), c.catalog);
    }
}

TEST(TidiskCore, ReplacesNoProtectedFile)
{
    disk_image image = image_of("disks/records/protected.dsk");
    const bytes text = {'X', '\n'};
    const auto r = tidisk::put_file(image, {"source.txt", "source.txt", put_form::dis_var, text}, "SOURCE", now);
    EXPECT_EQ(r.message(), "Can't replace 'SOURCE': it is protected (-unprotect it first)\n");
}

// A file of one-sector runs written straight into an image's bytes: its descriptor in
// sector `at`, its data in `sectors` (each sector filled with its file-relative number
// plus `fill`), the bitmap marked. The caller writes the index.
void put_runs(bytes& image, unsigned at, const char* name, const std::vector<unsigned>& sectors, std::uint8_t fill)
{
    std::uint8_t* d = image.data() + at * 256;
    std::fill_n(d, 256, 0);
    std::fill_n(d, 10, ' ');
    std::copy_n(name, std::string(name).size(), d);
    d[12] = 0x01; // PROGRAM
    d[14] = static_cast<std::uint8_t>(sectors.size() >> 8);
    d[15] = static_cast<std::uint8_t>(sectors.size());
    for (unsigned k = 0; k < sectors.size(); ++k) {
        std::uint8_t* entry = d + 28 + 3 * k;
        entry[0] = static_cast<std::uint8_t>(sectors[k]);
        entry[1] = static_cast<std::uint8_t>((sectors[k] >> 8) | (k & 0x0F) << 4);
        entry[2] = static_cast<std::uint8_t>(k >> 4);
        std::fill_n(image.data() + sectors[k] * 256, 256, static_cast<std::uint8_t>(fill + k));
    }
    for (unsigned s : sectors) image[56 + s / 8] |= static_cast<std::uint8_t>(1 << (s % 8));
    image[56 + at / 8] |= static_cast<std::uint8_t>(1 << (at % 8));
}

// An SSSD disk whose free sectors lie in more than 76 runs: two files of 76 runs of a
// sector each, every other sector from 34 to 336, and a sector in use that no file holds.
TEST(TidiskCore, MovesTheFilesTogetherWhenTheFreeSectorsLieInTooManyRuns)
{
    const disk_image blank = disk_image::blank(formats::disk_geometries[0], "SCATTERED");
    bytes data(blank.bytes().begin(), blank.bytes().end());
    std::vector<unsigned> first, second;
    for (unsigned k = 0; k < 76; ++k) {
        first.push_back(34 + 2 * k);
        second.push_back(186 + 2 * k);
    }
    put_runs(data, 2, "A", first, 0x10);
    put_runs(data, 3, "B", second, 0x80);
    data[257] = 2;
    data[259] = 3;
    data[56 + 201 / 8] |= 1 << (201 % 8); // sector 201: in use, no file's
    disk_image image = image_of(data);
    ASSERT_TRUE(image.damage().empty());
    const bytes a_body = image.body_of(*image.find("A"));
    const bytes b_body = image.body_of(*image.find("B"));

    const bytes big(150 * 256 - 128, 'G'); // 150 sectors of a PROGRAM file, in 151 runs as the disk lies
    bytes file = {0x07, 'T', 'I', 'F', 'I', 'L', 'E', 'S', 0, 150, 0x01, 0, 0x80, 0, 0, 0};
    file.resize(128, 0);
    file.insert(file.end(), big.begin(), big.end());
    file.resize(128 + 150 * 256, 0);
    const auto r = tidisk::put_file(image, {"BIG", "BIG", put_form::tifiles, file}, "BIG", now);
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(*r, (tidisk::lines{"Compacted the disk to make room for 'BIG'\n", "Put 'BIG' on the disk: 151 sectors\n"}));

    // The files as they were, each in one run now, and the sector no file holds where it was.
    const disk_image after = image_of(bytes(image.bytes().begin(), image.bytes().end()));
    EXPECT_TRUE(after.damage().empty());
    ASSERT_TRUE(after.find("A") && after.find("B") && after.find("BIG"));
    EXPECT_EQ(after.body_of(*after.find("A")), a_body);
    EXPECT_EQ(after.body_of(*after.find("B")), b_body);
    EXPECT_EQ(after.body_of(*after.find("BIG")), bytes(file.begin() + 128, file.end()));
    EXPECT_EQ(after.find("A")->runs.size(), 1u);
    EXPECT_EQ(after.find("B")->runs.size(), 1u);
    EXPECT_EQ(after.find("BIG")->runs.size(), 1u);
    EXPECT_EQ(after.find("BIG")->runs[0].first, 202u); // the first place long enough, past sector 201
    ASSERT_EQ(after.unowned_sectors().size(), 1u);
    EXPECT_EQ(after.unowned_sectors()[0].first, 201u);
    EXPECT_EQ(after.free_sectors(), 360u - 2 - 3 - 76 - 76 - 150 - 1);
}

TEST(TidiskCore, ListsTheCatalogAndPlansTheFilesToTakeOff)
{
    const disk_image work = image_of("disks/work.dsk");
    EXPECT_EQ(tidisk::catalog_text(work), "GAME1         33  PROGRAM         8192           2026-12-18 18:41\n"
                                          "GAME2         33  PROGRAM         8192           2026-12-18 18:41\n"
                                          "GAME3         33  PROGRAM         8192           2026-12-18 18:41\n"
                                          "GAME4         33  PROGRAM         8192           2026-12-18 18:41\n"
                                          "TUNE          48  DIS/FIX 80     12032     139   2026-12-18 18:41\n");
    EXPECT_EQ(tidisk::summary_line(work), "Disk WORK: 5 files, 182 sectors used, 178 free\n");

    const auto plan = tidisk::plan_taking(work, options_of({"-x", "tune", "-plain", "GAME2"}));
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->size(), 2u);
    EXPECT_EQ((*plan)[0].host_name, "TUNE");
    // A PROGRAM file's plain form is its bytes.
    const bytes game2 = read_file(fixture("disks/files/GAME2"));
    EXPECT_EQ((*plan)[1].bytes, bytes(game2.begin() + 128, game2.end()));
    const struct {
        std::vector<std::string> args;
        std::string refusal;
    } refusals[] = {
        {{"-x", "GAME1", "GAME9"}, "Can't take 'GAME9' off the disk: it holds no file of that name\n"},
        {{"-x", "GAME1", "-plain", "GAME1"}, "Can't take 'GAME1' off the disk: 'GAME1' is written once already in this run\n"},
    };
    for (const auto& r : refusals) EXPECT_EQ(tidisk::plan_taking(work, options_of(r.args)).message(), r.refusal);
}

TEST(TidiskCore, ChecksEveryDamageAndNotesSectorsNoFileHolds)
{
    const bytes work = read_file(fixture("disks/work.dsk"));
    bool damaged = true;
    EXPECT_EQ(tidisk::check_report("w.dsk", image_of(work), damaged), tidisk::lines{"Checked 'w.dsk': no damage\n"});
    EXPECT_FALSE(damaged);
    for (const auto& d : testing_support::damaged_images) {
        tidisk::lines expected;
        for (const std::string& damage : d.damage) expected.push_back("Damage: " + damage + "\n");
        const std::size_t count = expected.size();
        expected.push_back("Checked 'w.dsk': " + std::to_string(count) + (count == 1 ? " damage\n" : " damages\n"));
        tidisk::lines report = tidisk::check_report("w.dsk", image_of(patched(work, d)), damaged);
        // Sectors that a broken chain lets go are noted; the damage is what is checked here.
        std::erase_if(report, [](const std::string& line) { return line.starts_with("Note: "); });
        EXPECT_EQ(report, expected) << d.what;
        EXPECT_TRUE(damaged) << d.what;
    }
    // Every damage at once: the VIB's geometry, the index order, a record count, and
    // sectors the bitmap holds that no file does.
    bytes all = work;
    all[18] = 2;                  // two sides of 40 tracks of 9 sectors: 720
    std::swap(all[256 + 1], all[256 + 3]); // GAME2 before GAME1
    all[6 * 256 + 18] = 0xFF;     // TUNE: 255 records in 47 sectors of 3
    all[56 + 220 / 8] |= 0x30;    // sectors 220 and 221
    all[56 + 300 / 8] |= 1 << (300 % 8);
    EXPECT_EQ(tidisk::check_report("w.dsk", image_of(all), damaged),
              (tidisk::lines{"Damage: the file index is not in the order of the names, which the console's disk "
                             "controller searches by halves\n",
                             "Damage: sector 0 gives 40 tracks of 9 sectors on 2 sides (720 sectors), and the image "
                             "holds 360\n",
                             "Damage: 'TUNE' counts 255 records of 80 bytes, 3 to a sector, and has 47 sectors\n",
                             "Note: sectors 220-221 are marked used, and no file holds them\n",
                             "Note: sector 300 is marked used, and no file holds it\n",
                             "Checked 'w.dsk': 3 damages\n"}));
}

} // namespace
