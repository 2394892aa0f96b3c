// tidisk run as a user runs it: the catalog, files put on and taken off, the refusals,
// and memsnap's PROGRAM files on their way to a disk.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool_runner.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// A TIFILES file as the suite writes its header: the fields, then bytes 16-127 zero.
bytes tifiles_file(unsigned sectors, std::uint8_t flags, std::uint8_t per_sector, std::uint8_t eof_offset,
                   std::uint8_t record_length, unsigned records, std::uint8_t fill)
{
    // The sector count goes in high byte first and the record count low byte first, so a mix-up of
    // the two orders shows. With 313 sectors (0x0139) bytes 8 and 9 are 0x01, 0x39; with 199
    // records bytes 14 and 15 are 0xC7, 0x00.
    bytes file = {0x07, 'T', 'I', 'F', 'I', 'L', 'E', 'S', static_cast<std::uint8_t>(sectors >> 8),
                  static_cast<std::uint8_t>(sectors), flags, per_sector, eof_offset, record_length,
                  static_cast<std::uint8_t>(records), static_cast<std::uint8_t>(records >> 8)};
    // Bytes 16-25, the name field, stay zero here. A test that wants the header to name the file
    // writes the name in afterwards, as the one for dash.tfi does.
    file.resize(128, 0);
    // A sector is filled with one value, one higher than the sector before it, so sectors that
    // come back in the wrong order fail the comparison. The value wraps at 256: with fill 0x40,
    // sector 192 holds 0. Zero sectors give a bare 128-byte header.
    for (unsigned i = 0; i < sectors * 256; ++i) file.push_back(static_cast<std::uint8_t>(fill + i / 256));
    return file;
}

// Kept in the order of the names. The files are put on the new image in this order, and the
// comparison with work.dsk byte for byte depends on where that places them.
const char* const game_files[] = {"GAME1", "GAME2", "GAME3", "GAME4", "TUNE"};

// The catalog of the fixtures, as their README lists them, with the time that their disk
// manager stamped.
const std::string work_catalog = "GAME1         33  PROGRAM         8192           2026-12-18 18:41\n"
                                 "GAME2         33  PROGRAM         8192           2026-12-18 18:41\n"
                                 "GAME3         33  PROGRAM         8192           2026-12-18 18:41\n"
                                 "GAME4         33  PROGRAM         8192           2026-12-18 18:41\n"
                                 "TUNE          48  DIS/FIX 80     12032     139   2026-12-18 18:41\n";

// A file taken off: its header names it as `name` and carries stamps, and the rest is the
// file `put` as the suite's converters write it.
void expect_taken_off(const bytes& off, const bytes& put, const std::string& name)
{
    // The checks below read into the header, so a short or empty file must stop here. The ASSERT
    // leaves only this helper: the calling test goes on with its next file.
    ASSERT_GE(off.size(), 38u) << name;
    // The name field is ten characters padded with blanks, so GAME1 is expected as GAME1 and five
    // blanks. A name over ten characters would make the field longer than ten, and the comparison
    // would fail.
    std::string field(10, ' ');
    field.replace(0, name.size(), name);
    EXPECT_EQ(std::string(off.begin() + 16, off.begin() + 26), field);
    EXPECT_EQ(off[28], 0xFF) << name;
    // Name and stamps are cut from both sides, because the file put on may have had neither. A
    // test that cares about the stamps has to compare them itself.
    EXPECT_EQ(without_name_and_stamps(off), without_name_and_stamps(put)) << name;
}

TEST(Tidisk, ListsTheDiskManagersImagesAndTakesTheirFilesOff)
{
    scratch_dir dir;
    // The image alone, with no verb, gives the catalog. A file's size counts its descriptor: GAME1
    // has 8192 / 256 = 32 data sectors and one more, 33. The total adds sectors 0 and 1: 4 * 33 +
    // 48 + 2 = 182, which leaves 178 of 360.
    run_result r = tidisk(dir, {fixture("disks/work.dsk")});
    EXPECT_EQ(r.output, work_catalog + "Disk WORK: 5 files, 182 sectors used, 178 free\n");
    EXPECT_EQ(r.status, 0);

    // Ten files of 33 sectors and the two system sectors make 332. The 28 left are too few for
    // another such file, which the refusal of a full disk relies on below.
    r = tidisk(dir, {fixture("disks/full.dsk")});
    std::string full;
    // FA comes after F9 because the catalog sorts by character code. The name is padded to 11
    // characters and three blanks follow, which puts the 33 in the same columns as in
    // work_catalog.
    for (const char* name : {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "FA"})
        full += std::string(name) + std::string(11 - std::string(name).size(), ' ') + "   33  PROGRAM         8192           2026-12-18 18:41\n";
    EXPECT_EQ(r.output, full + "Disk FULL: 10 files, 332 sectors used, 28 free\n");

    // An empty disk still uses two sectors, 0 and 1, so the free counts are 360, 720 and 1440 less
    // 2.
    const struct { const char* image; const char* name; } blanks[] = {
        {"disks/blank-sssd.dsk", "BLANK: 0 files, 2 sectors used, 358 free"},
        {"disks/blank-dssd.dsk", "BLANK2: 0 files, 2 sectors used, 718 free"},
        {"disks/blank-dsdd.dsk", "BLANK3: 0 files, 2 sectors used, 1438 free"},
    };
    for (const auto& b : blanks) EXPECT_EQ(tidisk(dir, {fixture(b.image)}).output, std::string("Disk ") + b.name + "\n");

    // Each file taken off is the TIFILES file the image was made from.
    std::vector<std::string> args = {fixture("disks/work.dsk"), "-x"};
    // The names follow -x as separate arguments, and the "Wrote" lines come in the order they are
    // given.
    args.insert(args.end(), std::begin(game_files), std::end(game_files));
    r = tidisk(dir, args);
    EXPECT_EQ(r.output, "Wrote 'GAME1'\nWrote 'GAME2'\nWrote 'GAME3'\nWrote 'GAME4'\nWrote 'TUNE'\n");
    EXPECT_EQ(r.status, 0);
    for (const char* name : game_files)
        expect_taken_off(read_file(dir / name), read_file(fixture(std::string("disks/files/") + name)), name);
}

TEST(Tidisk, PutsTheFilesOnANewImageAsTheDiskManagerDoes)
{
    // The clock at the time the disk manager stamped its files.
    const scoped_environment epoch("SOURCE_DATE_EPOCH", testing_support::work_dsk_epoch);
    // The folder starts without a work.dsk, so the run below has to make the image, not change
    // one.
    scratch_dir dir;
    std::vector<std::string> args = {"work.dsk"};
    for (const char* name : game_files) {
        // Copied next to the image so that the arguments are bare names, which the messages then
        // repeat.
        fs::copy_file(fixture(std::string("disks/files/") + name), dir.path() / name);
        args.push_back(name);
    }
    // Without -new a missing image is made as SSSD, and its disk name comes from the image's file
    // name. It must be called work.dsk here: the name WORK is part of the bytes compared with the
    // fixture.
    const run_result r = tidisk(dir, args);
    EXPECT_EQ(r.output, "Made 'work.dsk': an empty SSSD disk named WORK\n"
                        "Put 'GAME1' on the disk: 33 sectors\nPut 'GAME2' on the disk: 33 sectors\n"
                        "Put 'GAME3' on the disk: 33 sectors\nPut 'GAME4' on the disk: 33 sectors\n"
                        "Put 'TUNE' on the disk: 48 sectors\n"
                        "Disk WORK: 5 files, 182 sectors used, 178 free\n");
    EXPECT_EQ(r.status, 0);
    // The same image byte for byte, the stamps in bytes 20-27 of each descriptor included.
    EXPECT_EQ(read_file(dir / "work.dsk"), read_file(fixture("disks/work.dsk")));
}

TEST(Tidisk, FilesComeOffAsTheyWentOn)
{
    // The catalogs can be checked by hand. An empty file uses its descriptor alone, 1 sector, and
    // with the two system sectors the disk uses 3. In the file of 100 sectors the last one is
    // filled to 0x80, so its size is 99 * 256 + 128 = 25472, and its records are 99 * 2 + 1 = 199.
    const struct { const char* what; bytes file; std::string catalog; } cases[] = {
        {"a PROGRAM file", read_file(fixture("disks/files/GAME1")),
         "FILE          33  PROGRAM         8192\nDisk D: 1 file, 35 sectors used, 1405 free\n"},
        {"a DIS/FIX 80 file", read_file(fixture("disks/files/TUNE")),
         "FILE          48  DIS/FIX 80     12032     139\nDisk D: 1 file, 50 sectors used, 1390 free\n"},
        {"an empty file", tifiles_file(0, 0x80, 1, 0, 254, 0, 0),
         "FILE           1  DIS/VAR 254        0       0\nDisk D: 1 file, 3 sectors used, 1437 free\n"},
        {"a file of 100 sectors", tifiles_file(100, 0x02, 2, 0x80, 128, 199, 7),
         "FILE         101  INT/FIX 128    25472     199\nDisk D: 1 file, 103 sectors used, 1337 free\n"},
    };
    for (const auto& c : cases) {
        scratch_dir dir;
        // The host name FILE becomes the disk name in all four cases, also for the contents of
        // GAME1 and TUNE, so one set of checks fits them.
        write_file(dir / "FILE", c.file);
        // The geometry may come after the file: the image is made as DSDD before FILE goes on it.
        // That gives the 1440 sectors the free counts start from.
        run_result r = tidisk(dir, {"d.dsk", "FILE", "-new", "DSDD"});
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.output;
        r = tidisk(dir, {"d.dsk"});
        // No SOURCE_DATE_EPOCH is set in this test, so the stamps depend on when it runs and are
        // cut before the comparison.
        EXPECT_EQ(without_times(r.output), c.catalog) << c.what;
        // The file comes off into a folder of its own. In the same folder the FILE that was put on
        // would still be there to read, even if -x had written nothing.
        fs::create_directory(dir.path() / "off");
        r = run_tool(TIDISK_PATH, {"../d.dsk", "-x", "FILE"}, dir.path() / "off");
        EXPECT_EQ(r.output, "Wrote 'FILE'\n") << c.what;
        expect_taken_off(read_file(dir / "off/FILE"), c.file, "FILE");
    }
}

// Each refusal: its message, status 1, and the image as it was.
TEST(Tidisk, RefusesWhatItCannotDoAndLeavesTheImageAsItWas)
{
    // Only the last case needs a file size limit, but the cases share one loop, so the whole test
    // is skipped.
    TI_SKIP_ON_WINDOWS("file size limits");
    const bytes work = read_file(fixture("disks/work.dsk"));
    bytes no_dsk = work;
    // One letter in lower case is enough: the mark in bytes 13-15 has to be "DSK" exactly.
    no_dsk[13] = 'd';
    bytes short_bitmap = work;
    // The bitmap starts at byte 56 with eight sectors to a byte, so byte 60 covers sectors 32 to
    // 39. Clearing it marks them free, and the first of them that a file uses is 34, where GAME1's
    // data begins: the sector that the warning names.
    short_bitmap[60] = 0x00;
    bytes long_chain = work;
    // Sector 2 is GAME1's descriptor, and the low four bits of its byte 29 are the top bits of the
    // run's start sector. They turn start 34 (0x022) into 0x522, which is 1314, on a disk of 360
    // sectors. The upper four bits belong to the run's length and stay as they were.
    long_chain[2 * 256 + 29] = 0xF5;
    // `args` leaves out the image name, which the loop puts in front. Several cases name a good
    // file before the bad one, such as GAME1 before MUCHTOOLONG: the good one must not reach the
    // disk either, as a run that fails leaves the image unchanged.
    const struct {
        const char* what;
        bytes image;
        std::vector<std::string> args;
        std::string output;
        // In bytes, with 0 for no limit. The 4096 of the last case is far less than an image of
        // 360 sectors, 92160 bytes, so the write fails and the old image must still be whole.
        std::uint64_t size_limit;
    } cases[] = {
        {"a full disk", read_file(fixture("disks/full.dsk")), {"GAME1"},
                 "Can't put 'GAME1' on the disk: it needs 33 sectors, and the disk has 28 free\n", 0},
        {"a name with a dot", work, {"a.b.prg"},
                 "Can't put 'a.b.prg' on a disk: 'A.B' is no TI file name (1-10 printable characters, no '.' or "
                 "blank): it holds a '.'\n", 0},
        {"a name over 10 characters", work, {"GAME1", "MUCHTOOLONG"},
                 "Can't put 'MUCHTOOLONG' on a disk: 'MUCHTOOLONG' is no TI file name (1-10 printable characters, no "
                 "'.' or blank): it has more than 10 characters\n", 0},
        {"no DSK in sector 0", no_dsk, {}, "Can't read disk image 'd.dsk': sector 0 has no \"DSK\" at bytes 13-15\n", 0},
        {"a bitmap short of the files", short_bitmap, {"GAME1"},
                 "Warning: disk image 'd.dsk' is damaged: its bitmap claims fewer sectors than the files use (sector 34)\n"
                 "Can't write disk image 'd.dsk': it is damaged, and a change would spread the damage; its whole files "
                 "can still be taken off with -x\n", 0},
        {"a chain past the end", long_chain, {"-x", "GAME1"},
                 "Warning: disk image 'd.dsk' is damaged: the chain of 'GAME1' runs past the disk's end\n"
                 "Can't take 'GAME1' off the disk: its chain does not hold its sectors\n", 0},
        {"a name not on the disk", work, {"-x", "NOSUCH"}, "Can't take 'NOSUCH' off the disk: it holds no file of that name\n", 0},
        {"a name with a folder", work, {"-x", "../GAME1"}, "Can't take '../GAME1' off the disk: it holds no file of that name\n", 0},
        {"a TI name given twice", work, {"GAME1", "game1.prg"},
         "Can't put 'game1.prg' on the disk: 'GAME1' is also given as 'GAME1'\n", 0},
        {"no TIFILES file", work, {"NOTTI"}, "Can't put 'NOTTI' on the disk: it is not a TIFILES file (give -dv80 for "
                                             "a text file, -df80 for 80-byte records)\n", 0},
        {"a line over 80 characters", work, {"-dv80", "NOTTI", "long.txt"},
         "Can't put 'long.txt' on the disk: line 2 has 81 characters, and a DIS/VAR 80 record holds at most 80\n", 0},
        {"a file missing after others", work, {"GAME1", "-df80", "NOSUCH"}, "Can't read 'NOSUCH': No such file or directory\n", 0},
        {"a file to delete that is not there", work, {"GAME1", "-d", "GAME9"},
         "Can't delete 'GAME9': the disk holds no file of that name\n", 0},
        {"a rename onto a name on the disk", work, {"-r", "GAME1:TUNE"},
         "Can't rename 'GAME1' to 'TUNE': the disk holds a file named 'TUNE'\n", 0},
        {"a rename without a colon", work, {"-r", "GAME1"}, "Can't rename by 'GAME1': give -r OLD:NEW\n", 0},
        {"a verb without a word", work, {"-d", "-x", "GAME1"}, "Nothing after -d: give it at least one name\n", 0},
        {"an unknown option", work, {"-e", "GAME1"},
         "Unknown option '-e': the verbs are -dvN, -dfN, -ifN, -x, -plain, -v9t9, -print, -list, -d, -r, -protect, "
         "-unprotect, -name, -new, -resize, -convert and -check\n", 0},
        {"-check with a verb", work, {"-check", "-d", "GAME1"},
         "-check reads the image and writes nothing: give it alone after the image\n", 0},
        {"-plain of a name twice", work, {"-x", "GAME1", "-plain", "GAME1"},
         "Can't take 'GAME1' off the disk: 'GAME1' is written once already in this run\n", 0},
        {"a body short of its header", work, {"SHORT"},
                  "Can't put 'SHORT' on the disk: its body is 200 bytes, and its header counts 1 sectors (256 bytes)\n", 0},
        {"-new on an image", work, {"-new", "DSDD"}, "Can't make 'd.dsk' a new DSDD image: it is an image of 360 sectors already\n", 0},
        {"an unknown geometry", work, {"-new", "QSQD"}, "Unknown geometry 'QSQD' after -new: give SSSD, DSSD or DSDD\n", 0},
        {"a file size limit", work, {"BIGGER"}, "Can't write 'd.dsk': File too large\n", 4096},
    };
    // All the host files are made for every case, though a case uses only a few, so that one
    // expected listing serves them all.
    for (const auto& c : cases) {
        scratch_dir dir;
        write_file(dir / "d.dsk", c.image);
        fs::copy_file(fixture("disks/files/GAME1"), dir.path() / "GAME1");
        // These hold a good TIFILES file, so only their names can be the reason for a refusal.
        // game1.prg turns into GAME1 on the disk, and so clashes with the file GAME1 given in the
        // same run.
        for (const char* copy : {"a.b.prg", "game1.prg", "MUCHTOOLONG"})
            write_file(dir / copy, read_file(fixture("disks/files/GAME1")));
        fs::copy_file(fixture("disks/records/long.txt"), dir.path() / "long.txt");
        // Two short lines of text with no TIFILES header: refused as it is, but good input for
        // -dv80, where it goes before long.txt so that the refusal comes at the second file.
        write_text(dir / "NOTTI", "9A000B1234F\n:\n");
        // The header counts one sector, 256 bytes, and the resize leaves 200 bytes after the 128
        // of the header, the two numbers that the message gives.
        bytes short_file = tifiles_file(1, 0, 3, 0, 80, 3, 0);
        short_file.resize(128 + 200);
        write_file(dir / "SHORT", short_file);
        // A good PROGRAM file of two sectors that the disk has room for, so nothing but the size
        // limit can stop it.
        write_file(dir / "BIGGER", tifiles_file(2, 1, 0, 0, 0, 0, 0));
        std::vector<std::string> args = c.args;
        // The image has to be the first argument, before any file or verb.
        args.insert(args.begin(), "d.dsk");
        const run_result r = tidisk(dir, args, c.size_limit);
        EXPECT_EQ(r.output, c.output) << c.what;
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(read_file(dir / "d.dsk"), c.image) << c.what;
        // The same nine names in every case: a refused run leaves no file taken off and no
        // temporary file behind. Upper case sorts before lower case in this list.
        EXPECT_EQ(dir.listing(), (std::vector<std::string>{"BIGGER", "GAME1", "MUCHTOOLONG", "NOTTI", "SHORT", "a.b.prg",
                                                           "d.dsk", "game1.prg", "long.txt"}))
            << c.what;
    }
}

TEST(Tidisk, RefusesThe128thFile)
{
    scratch_dir dir;
    // The limit tested is on the number of files, not on space. The index is one sector of 128
    // two-byte entries, and a zero entry has to end it, which leaves 127.
    std::vector<std::string> args = {"d.dsk", "-new", "DSDD"};
    // Empty PROGRAM files take one sector each, their descriptor, so 127 of them and the two
    // system sectors use 129. F127 is written to the folder but kept out of the first run, to be
    // the one file too many.
    for (int i = 0; i < 128; ++i) {
        const std::string name = "F" + std::to_string(i);
        write_file(dir / name, tifiles_file(0, 1, 0, 0, 0, 0, 0));
        if (i < 127) args.push_back(name);
    }
    run_result r = tidisk(dir, args);
    // The rest of the test needs a full index, so a failure here ends it.
    ASSERT_EQ(r.status, 0) << r.output;
    std::string made = "Made 'd.dsk': an empty DSDD disk named D\n";
    // The messages follow the order of the arguments, F0, F1, F2 and on, not the sorted order of
    // the index.
    for (int i = 0; i < 127; ++i) made += "Put 'F" + std::to_string(i) + "' on the disk: 1 sectors\n";
    EXPECT_EQ(r.output, made + "Disk D: 127 files, 129 sectors used, 1311 free\n");
    const bytes before = read_file(dir / "d.dsk");
    // 1311 sectors are free at this point, so a lack of space can't be the reason for the refusal.
    r = tidisk(dir, {"d.dsk", "F127"});
    EXPECT_EQ(r.output, "Can't put 'F127' on the disk: a disk holds at most 127 files\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(dir / "d.dsk"), before);
    // A file of a name that is there already replaces it.
    r = tidisk(dir, {"d.dsk", "F5"});
    // A replacement needs no new index entry, so it works with a full index, and the counts stay
    // as they were.
    EXPECT_EQ(r.output, "Replaced 'F5' on the disk: 1 sectors\nDisk D: 127 files, 129 sectors used, 1311 free\n");
}

TEST(Tidisk, AFileSplitOverSeveralRunsComesOffWhole)
{
    // Ten one-sector files (data in sectors 34-43) and one that fills the disk from 44 on
    // but for its last three sectors; then two of the small files are replaced by files of
    // three sectors. The first takes the three at the end; the second finds no three free
    // sectors in a row from 34 on, and takes the two freed ones and one below 34.
    scratch_dir dir;
    std::vector<std::string> args = {"d.dsk"};
    // The number of the file is also its fill byte, so the old contents of S1 and S3 differ from
    // what replaces them.
    for (int i = 0; i < 10; ++i) {
        const std::string name = "S" + std::to_string(i);
        write_file(dir / name, tifiles_file(1, 0, 3, 0, 80, 3, static_cast<std::uint8_t>(i)));
        args.push_back(name);
    }
    // 44 + 313 = 357, so FILL ends in sector 356 and leaves 357, 358 and 359 free. It has to come
    // last in the arguments: placed earlier it would take the sectors meant for the small files.
    write_file(dir / "FILL", tifiles_file(313, 1, 0, 0, 0, 0, 0x40));
    args.push_back("FILL");
    ASSERT_EQ(tidisk(dir, args).status, 0);
    fs::create_directory(dir.path() / "larger");
    // The folder is not part of the disk name, so larger/S1 replaces S1. The fills 0x80 and 0x90
    // keep the two files apart: S1 holds sectors of 0x80 to 0x82, S3 of 0x90 to 0x92.
    for (const char* name : {"S1", "S3"})
        write_file(dir / (std::string("larger/") + name), tifiles_file(3, 0, 3, 0, 80, 9, name[1] == '1' ? 0x80 : 0x90));
    // The order matters. S1 goes first, takes 357 to 359 and frees 35; S3 then has only 35 and its
    // own old sector 37 in the data area. Used in all: 11 descriptors, 313 for FILL, 8 for the
    // other small files, 6 for these two and 2 system sectors, 340.
    run_result r = tidisk(dir, {"d.dsk", "larger/S1", "larger/S3"});
    EXPECT_EQ(r.output, "Replaced 'S1' on the disk: 4 sectors\nReplaced 'S3' on the disk: 4 sectors\n"
                        "Disk D: 11 files, 340 sectors used, 20 free\n");
    EXPECT_EQ(r.status, 0);

    const bytes image = read_file(dir / "d.dsk");
    // The index in sector 1 lists the descriptors in the order of the names.
    std::vector<std::string> names;
    // An entry is a sector number, high byte first, and the loop ends at the first zero entry, so
    // it needs an index that is not full. Times 256 the number is the place of the descriptor in
    // the image.
    for (std::size_t i = 0; image[256 + 2 * i] | image[257 + 2 * i]; ++i) {
        const std::size_t at = (image[256 + 2 * i] << 8 | image[257 + 2 * i]) * 256u;
        std::string name(image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at + 10));
        // The name is cut at its first blank. A name of ten characters has none, and is then kept
        // whole, as find gives npos.
        names.push_back(name.substr(0, name.find(' ')));
    }
    // FILL was put on last and is listed first, so the index is in sorted order and not in the
    // order of the arguments.
    EXPECT_EQ(names, (std::vector<std::string>{"FILL", "S0", "S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8", "S9"}));
    r = tidisk(dir, {"d.dsk"});
    // The size column of a DIS/FIX 80 file counts whole sectors, not records: S1 has 9 records of
    // 80 bytes, 720, but shows 3 * 256 = 768.
    EXPECT_EQ(without_times(r.output), "FILL         314  PROGRAM        80128\n"
                                       "S0             2  DIS/FIX 80       256       3\n"
                                       "S1             4  DIS/FIX 80       768       9\n"
                                       "S2             2  DIS/FIX 80       256       3\n"
                                       "S3             4  DIS/FIX 80       768       9\n"
                                       "S4             2  DIS/FIX 80       256       3\n"
                                       "S5             2  DIS/FIX 80       256       3\n"
                                       "S6             2  DIS/FIX 80       256       3\n"
                                       "S7             2  DIS/FIX 80       256       3\n"
                                       "S8             2  DIS/FIX 80       256       3\n"
                                       "S9             2  DIS/FIX 80       256       3\n"
                                       "Disk D: 11 files, 340 sectors used, 20 free\n");

    fs::create_directory(dir.path() / "off");
    // Reading both files back proves that the runs are followed in order: S3's three fill values
    // come from sectors that don't lie side by side.
    r = run_tool(TIDISK_PATH, {"../d.dsk", "-x", "S1", "S3"}, dir.path() / "off");
    EXPECT_EQ(r.status, 0);
    for (const char* name : {"S1", "S3"})
        expect_taken_off(read_file(dir / (std::string("off/") + name)), read_file(dir / (std::string("larger/") + name)),
                         name);
    // S3's descriptor holds more than one run.
    const std::size_t s3 = (image[256 + 2 * 4] << 8 | image[257 + 2 * 4]) * 256u;
    // Entry 4 of the index is S3, after FILL, S0, S1 and S2. A run takes three bytes from byte 28
    // on, so bytes 31 to 33 are the second one. Were they zero, the file would lie in one piece
    // and this test would no longer cover a split file.
    EXPECT_NE(image[s3 + 31] | image[s3 + 32] | image[s3 + 33], 0);
}

TEST(Tidisk, TheBundledExampleGoesOnADiskAndComesOffTheSame)
{
    scratch_dir dir;
    run_result r = run_tool(MEMSNAP_PATH, {std::string(EXAMPLES_DIR) + "/hello.obj", "HELLO1"}, dir.path());
    // HELLO1 is the file the rest of the test works with, so nothing below makes sense if memsnap
    // failed.
    ASSERT_EQ(r.status, 0);
    r = tidisk(dir, {"hello.dsk", "HELLO1"});
    // Only the missing image is announced as made. The second put further down finds hello.dsk
    // there, and its output has no such line.
    EXPECT_EQ(r.output, "Made 'hello.dsk': an empty SSSD disk named HELLO\nPut 'HELLO1' on the disk: 33 sectors\n"
                        "Disk HELLO: 1 file, 35 sectors used, 325 free\n");
    fs::create_directory(dir.path() / "off");
    r = run_tool(TIDISK_PATH, {"../hello.dsk", "-x", "HELLO1"}, dir.path() / "off");
    EXPECT_EQ(r.status, 0);
    expect_taken_off(read_file(dir / "off/HELLO1"), read_file(dir / "HELLO1"), "HELLO1");
    // memsnap reads an object taken off a disk. The disk manager wrote the file's name
    // (OBJ) and its stamps into its header: it goes on the disk under that name, and comes
    // off with it and with its creation time.
    fs::copy_file(testing_support::fixture("peer-objects/c8_mixed.tfi"), dir.path() / "C8");
    r = tidisk(dir, {"hello.dsk", "C8"});
    // Two data sectors and a descriptor make 3, so the total goes from 35 to 38. The host name C8
    // is not used, because the header has a name of its own.
    EXPECT_EQ(r.output, "Put 'OBJ' on the disk: 3 sectors\nDisk HELLO: 2 files, 38 sectors used, 322 free\n");
    r = run_tool(TIDISK_PATH, {"../hello.dsk", "-x", "OBJ"}, dir.path() / "off");
    bytes c8 = read_file(dir / "C8");
    const bytes off = read_file(dir / "off/OBJ");
    // Bytes 30 to 33 hold the creation time. They are compared here because expect_taken_off cuts
    // the stamps from both files and would not notice a lost time.
    EXPECT_EQ(bytes(off.begin() + 30, off.begin() + 34), bytes(c8.begin() + 30, c8.begin() + 34));
    std::fill(c8.begin() + 38, c8.begin() + 128, 0); // the disk manager's blanks, which no disk keeps
    expect_taken_off(off, c8, "OBJ");
    // Run in the folder off, so memsnap reads the OBJ that came off the disk, not the C8 that went
    // on.
    r = run_tool(MEMSNAP_PATH, {"OBJ", "C8.raw", "-raw"}, dir.path() / "off");
    EXPECT_EQ(r.status, 0) << r.output;
}

// The fixtures' disk manager made records.dsk from the text files and the object, and
// took each file off as a plain file and SOURCE as a TIFILES file; protected.dsk and
// changed.dsk are records.dsk after its -w SOURCE, and after its -d CRLF and -r PROG:OBJECT.
TEST(Tidisk, MakesAndChangesTheDiskManagersRecordFiles)
{
    // It stays set to the end of the test, so later runs that write also stamp with the time the
    // fixtures have.
    const scoped_environment epoch("SOURCE_DATE_EPOCH", testing_support::records_dsk_epoch);
    scratch_dir dir;
    for (const char* name : {"crlf.txt", "nolast.txt", "prog.obj", "source.txt"})
        fs::copy_file(fixture(std::string("disks/records/") + name), dir.path() / name);
    // Put in the order of their names, the files lie where the disk manager put them.
    run_result r = tidisk(dir, {"records.dsk", "-dv80", "crlf.txt", "nolast.txt", "-df80", "prog.obj", "-dv80",
                                "source.txt"});
    EXPECT_EQ(r.output, "Made 'records.dsk': an empty SSSD disk named RECORDS\n"
                        "Put 'CRLF' on the disk: 2 sectors\nPut 'NOLAST' on the disk: 2 sectors\n"
                        "Put 'PROG' on the disk: 2 sectors\nPut 'SOURCE' on the disk: 2 sectors\n"
                        "Disk RECORDS: 4 files, 10 sectors used, 350 free\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "records.dsk"), read_file(fixture("disks/records/records.dsk")));

    fs::create_directory(dir.path() / "off");
    // The names are given in another order than the disk has them, and the output follows the
    // arguments.
    r = run_tool(TIDISK_PATH, {"../records.dsk", "-plain", "SOURCE", "CRLF", "NOLAST", "PROG"}, dir.path() / "off");
    EXPECT_EQ(r.output, "Wrote 'SOURCE'\nWrote 'CRLF'\nWrote 'NOLAST'\nWrote 'PROG'\n");
    for (const char* name : {"SOURCE", "CRLF", "NOLAST", "PROG"})
        EXPECT_EQ(read_file(dir / (std::string("off/") + name)),
                  read_file(fixture(std::string("disks/records/") + name + ".plain"))) << name;
    // As a TIFILES file: the header of the disk manager's, name and stamps included, but for
    // the blanks it writes after byte 40, where the suite leaves zeros.
    fs::remove(dir.path() / "off/SOURCE");
    r = run_tool(TIDISK_PATH, {"../records.dsk", "-x", "SOURCE"}, dir.path() / "off");
    bytes theirs = read_file(fixture("disks/records/source.tfi"));
    std::fill(theirs.begin() + 40, theirs.begin() + 128, 0);
    // Compared whole, unlike in expect_taken_off: the name and the stamps must match too, which
    // works because the image was stamped with the fixture's time.
    EXPECT_EQ(read_file(dir / "off/SOURCE"), theirs);

    // The disk manager's -w.
    fs::copy_file(dir.path() / "records.dsk", dir.path() / "protected.dsk");
    r = tidisk(dir, {"protected.dsk", "-protect", "SOURCE"});
    EXPECT_EQ(r.output, "Protected 'SOURCE'\nDisk RECORDS: 4 files, 10 sectors used, 350 free\n");
    EXPECT_EQ(read_file(dir / "protected.dsk"), read_file(fixture("disks/records/protected.dsk")));
    r = tidisk(dir, {"protected.dsk", "-d", "SOURCE"});
    EXPECT_EQ(r.output, "Can't delete 'SOURCE': it is protected (-unprotect it first)\n");
    EXPECT_EQ(r.status, 1);
    // The refused delete must leave the image byte for byte as -protect made it.
    EXPECT_EQ(read_file(dir / "protected.dsk"), read_file(fixture("disks/records/protected.dsk")));

    // Its -d and -r lay the whole disk out again; the files and the catalog are the same.
    r = tidisk(dir, {"records.dsk", "-d", "CRLF", "-r", "PROG:OBJECT"});
    EXPECT_EQ(r.output, "Deleted 'CRLF': 2 sectors freed\nRenamed 'PROG' to 'OBJECT'\n"
                        "Disk RECORDS: 3 files, 8 sectors used, 352 free\n");
    // The catalogs are compared, not the images, because the files may lie in other sectors. The
    // times are part of the comparison.
    EXPECT_EQ(tidisk(dir, {"records.dsk"}).output, tidisk(dir, {fixture("disks/records/changed.dsk")}).output);
    fs::create_directory(dir.path() / "changed");
    // Both images write the same three names into one folder, so the files of the first are
    // renamed to .ours before the second run writes its own. The test tells them apart by the
    // leading dot of ../records.dsk, so the fixture path must not begin with a dot.
    for (const std::string& image : std::vector<std::string>{"../records.dsk", fixture("disks/records/changed.dsk")}) {
        r = run_tool(TIDISK_PATH, {image, "-plain", "NOLAST", "OBJECT", "SOURCE"}, dir.path() / "changed");
        // The renames below throw if a file is missing, so a failed run has to end the test here.
        ASSERT_EQ(r.status, 0) << r.output;
        for (const char* name : {"NOLAST", "OBJECT", "SOURCE"})
            fs::rename(dir.path() / "changed" / name, dir.path() / "changed" / (name + std::string(image[0] == '.' ? ".ours" : ".theirs")));
    }
    for (const char* name : {"NOLAST", "OBJECT", "SOURCE"})
        EXPECT_EQ(read_file(dir / (std::string("changed/") + name + ".ours")),
                  read_file(dir / (std::string("changed/") + name + ".theirs"))) << name;
}

TEST(Tidisk, ChecksAnImageAndWritesNothing)
{
    scratch_dir dir;
    bytes damaged = read_file(fixture("disks/work.dsk"));
    // The byte is the low part of the start sector: 66 (0x42) becomes 65, and the run of 32
    // sectors now ends at 96. So one change gives two findings, 65 held twice and 97 marked used
    // with no owner.
    damaged[3 * 256 + 28] = 0x41; // GAME2's chain over GAME1's last sector
    // Byte 56 + 37 = 93 and bit 4, since 300 = 37 * 8 + 4. The sector is marked used, though no
    // file reaches it.
    damaged[56 + 300 / 8] |= 1 << (300 % 8);
    write_file(dir / "d.dsk", damaged);
    run_result r = tidisk(dir, {"d.dsk", "-check"});
    // The two notes don't count as damage: the last line says 1, and that one damage gives status
    // 1.
    EXPECT_EQ(r.output, "Damage: sector 65 belongs to both 'GAME1' and 'GAME2'\n"
                        "Note: sector 97 is marked used, and no file holds it\n"
                        "Note: sector 300 is marked used, and no file holds it\n"
                        "Checked 'd.dsk': 1 damage\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(dir / "d.dsk"), damaged);
    r = tidisk(dir, {fixture("disks/records/records.dsk"), "-check"});
    EXPECT_EQ(r.output, "Checked '" + fixture("disks/records/records.dsk") + "': no damage\n");
    EXPECT_EQ(r.status, 0);

    // A clock that is no count of seconds is refused before anything is read.
    fs::copy_file(fixture("disks/records/source.txt"), dir.path() / "source.txt");
    const scoped_environment epoch("SOURCE_DATE_EPOCH", "yesterday");
    // d.dsk is still the damaged image, so if the tool read it before the clock, a warning about
    // the damage would come first.
    r = tidisk(dir, {"d.dsk", "-dv80", "source.txt"});
    EXPECT_EQ(r.output, "Can't stamp the files with SOURCE_DATE_EPOCH 'yesterday': it is no count of seconds since 1970\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Tidisk, NamesFilesInUpperCaseAndAnswersHelp)
{
    scratch_dir dir;
    fs::copy_file(fixture("disks/files/GAME1"), dir.path() / "game1.prg");
    // The extension goes and the rest is put in upper case, so game1.prg is GAME1 on the disk.
    run_result r = tidisk(dir, {"d.dsk", "game1.prg"});
    EXPECT_EQ(r.output, "Made 'd.dsk': an empty SSSD disk named D\nPut 'GAME1' on the disk: 33 sectors\n"
                        "Disk D: 1 file, 35 sectors used, 325 free\n");
    EXPECT_EQ(r.status, 0);
    r = tidisk(dir, {});
    // With no arguments the usage goes to the error stream and the status is 1. When --help asks
    // for it, the status is 0.
    EXPECT_EQ(r.errors, "tidisk <disk image> [FILE...] [-dvN FILE...] [-dfN FILE...] [-ifN FILE...] [-x NAME...]\n"
                        "       [-plain NAME...] [-v9t9 NAME...] [-print NAME...] [-list NAME...] [-d NAME...]\n"
                        "       [-r OLD:NEW...] [-protect NAME...] [-unprotect NAME...] [-name DISKNAME]\n"
                        "       [-new SSSD|DSSD|DSDD] [-resize SSSD|DSSD|DSDD] [-convert OTHER] [-check]\n"
                        "Lists a TI disk image, puts files on it, takes files off it, and manages its files.\n");
    EXPECT_EQ(r.status, 1);
    // A missing image is made only when there is something to put on it or -new asks for it. Asked
    // for its catalog alone, it is an error.
    r = tidisk(dir, {"missing.dsk"});
    EXPECT_EQ(r.output, "Can't open disk image 'missing.dsk': No such file or directory\n");
    EXPECT_EQ(r.status, 1);
}

} // namespace

// What tidisk says is true, and every name the catalog shows is taken back by every verb as
// it is shown: one image through a run of steps, each with its exact output and status.
TEST(Tidisk, SaysOnlyWhatIsTrueAndTakesBackEveryNameItShows)
{
    scratch_dir dir;
    bytes image = read_file(fixture("disks/work.dsk"));
    // Entries 0 and 1 hold sectors 2 and 3, high byte first, and both high bytes are 0. Swapping
    // the low bytes therefore swaps the entries.
    std::swap(image[256 + 1], image[256 + 3]); // the index names GAME2 before GAME1
    const char tune[] = "T\x01" "E\\X      "; // TUNE's descriptor renamed T<01>E\X
    // Ten characters, the whole name field, go over the name in sector 6, TUNE's descriptor. The
    // literal is split after \x01 because the E would otherwise be read as another hex digit.
    std::copy(tune, tune + 10, image.begin() + 6 * 256);
    write_file(dir / "d.dsk", image);
    bytes dash = tifiles_file(1, 0x01, 0, 0, 0, 0, 0x44); // a PROGRAM file whose header names it -X
    // The name goes into the header, since the tool would take a host file called -X for an
    // option.
    std::copy_n("-X        ", 10, dash.begin() + 16);
    write_file(dir / "dash.tfi", dash);
    bytes f128 = tifiles_file(2, 0x00, 0, 0, 128, 4, 0); // DIS/FIX 128, no records per sector
    // Four records of 128 bytes fill the two sectors, each with its own letter, so a record lost
    // or out of place shows in the plain file.
    for (std::size_t k = 0; k < 4; ++k) std::fill_n(f128.begin() + 128 + 128 * k, 128, 'A' + k);
    write_file(dir / "f128.tfi", f128);
    fs::copy_file(fixture("disks/records/source.txt"), dir.path() / "source.txt");
    // The first byte marks it as a cartridge image. Its name is also that of a file on the disk,
    // which the refusal has to leave alone.
    bytes cartridge(8192, 0);
    cartridge[0] = 0xAA;
    write_file(dir / "GAME2", cartridge);

    const std::string summary = "Disk WORK: 5 files, 182 sectors used, 178 free\n";
    const std::string with_dash = "Disk WORK: 6 files, 184 sectors used, 176 free\n";
    const std::string cannot_stamp = "': it is no count of seconds since 1970\n";
    // The steps share one d.dsk and build on each other, so their order can't change: the file put
    // on as -X is renamed to -Y, protected, unprotected and deleted under the name last shown. In
    // A:B:GAME1 the colon that splits old from new is the second, because A:B is the name on the
    // disk.
    const struct {
        const char* what;
        std::vector<std::string> args;
        // Null means the fixed time of the records fixture. The limit of a stamp lies between
        // 3155759999, the last second of 2069, and 3155760000, the first of 2070.
        const char* epoch;
        std::string output;
        int status;
    } steps[] = {
        {"an unprotect sorts the index it writes", {"d.dsk", "-unprotect", "GAME1"}, nullptr,
         "Unprotected 'GAME1'\nSorted the disk's file index into the order of the names\n" + summary, 0},
        {"the check then finds it in order", {"d.dsk", "-check"}, nullptr, "Checked 'd.dsk': no damage\n", 0},
        {"an escaped name typed in lower case", {"d.dsk", "-plain", "t\\x01e\\\\x"}, nullptr, "Wrote 'T_x01E__X'\n", 0},
        {"a name from a header that begins with -", {"d.dsk", "dash.tfi"}, nullptr,
         "Put '\\x2DX' on the disk: 2 sectors\n" + with_dash, 0},
        {"taken off as shown", {"d.dsk", "-x", "\\x2DX"}, nullptr, "Wrote '-X'\n", 0},
        {"renamed as shown, to a name that begins with -", {"d.dsk", "-r", "\\x2DX:-Y"}, nullptr,
         "Renamed '\\x2DX' to '\\x2DY'\n" + with_dash, 0},
        {"protected as shown, in lower case", {"d.dsk", "-protect", "\\x2dy"}, nullptr,
         "Protected '\\x2DY'\n" + with_dash, 0},
        {"a protected file is not deleted", {"d.dsk", "-d", "\\x2DY"}, nullptr,
         "Can't delete '\\x2DY': it is protected (-unprotect it first)\n", 1},
        {"deleted as shown", {"d.dsk", "-unprotect", "\\x2DY"}, nullptr, "Unprotected '\\x2DY'\n" + with_dash, 0},
        {"", {"d.dsk", "-d", "\\x2DY"}, nullptr, "Deleted '\\x2DY': 2 sectors freed\n" + summary, 0},
        {"a name with a colon", {"d.dsk", "-r", "GAME1:A:B"}, nullptr, "Renamed 'GAME1' to 'A:B'\n" + summary, 0},
        {"renamed back by its whole name", {"d.dsk", "-r", "A:B:GAME1"}, nullptr,
         "Renamed 'A:B' to 'GAME1'\n" + summary, 0},
        {"an option where the image goes", {"-new", "PROG1"}, nullptr,
         "Can't use '-new' as the disk image: the image comes first, and its name never begins with '-' (give "
         "./-new for a file of that name)\n", 1},
        {"a clock past what gmtime's year holds", {"d.dsk", "-dv80", "source.txt"}, "67768036191676799",
         "Can't stamp the files with SOURCE_DATE_EPOCH '67768036191676799" + cannot_stamp, 1},
        {"a clock that wraps round", {"d.dsk", "-dv80", "source.txt"}, "18446744073709551615",
         "Can't stamp the files with SOURCE_DATE_EPOCH '18446744073709551615" + cannot_stamp, 1},
        {"a clock in 2070, which a stamp cannot hold", {"d.dsk", "-dv80", "source.txt"}, "3155760000",
         "Can't stamp the files with SOURCE_DATE_EPOCH '3155760000" + cannot_stamp, 1},
        {"the last second a stamp holds", {"d.dsk", "-dv80", "source.txt"}, "3155759999",
         "Put 'SOURCE' on the disk: 2 sectors\nDisk WORK: 6 files, 184 sectors used, 176 free\n", 0},
        {"a cartridge image is no disk file", {"d.dsk", "GAME2"}, nullptr,
         "Can't put 'GAME2' on the disk: it is a cartridge image (it begins with >AA), which is no disk file: give "
         "it to an emulator as a cartridge, or to ticart\n", 1},
        {"fixed records without a count a sector", {"d.dsk", "f128.tfi"}, nullptr,
         "Put 'F128' on the disk: 3 sectors\nDisk WORK: 7 files, 187 sectors used, 173 free\n", 0},
        {"", {"d.dsk", "-plain", "F128"}, nullptr,
         "Warning: 'F128' gives 0 records a sector: read as 2, as many of its 128-byte records as fit\n"
         "Wrote 'F128'\n", 0},
    };
    for (const auto& s : steps) {
        // Set anew for each step and gone at the end of the round, so a bad clock in one step
        // can't spoil the next.
        const scoped_environment epoch("SOURCE_DATE_EPOCH", s.epoch ? s.epoch : testing_support::records_dsk_epoch);
        const run_result r = tidisk(dir, s.args);
        EXPECT_EQ(r.output, s.output) << s.what;
        EXPECT_EQ(r.status, s.status) << s.what;
    }
    // On the host the file has its real name, -X, not the escaped one of the messages. It is still
    // here although the disk's own copy was renamed and deleted later.
    EXPECT_EQ(without_name_and_stamps(read_file(dir / "-X")), without_name_and_stamps(dash));
    // 512 bytes with nothing between the records: fixed records come off plain without line ends.
    // Two records fit a sector, 256 / 128, although the header gives 0.
    EXPECT_EQ(testing_support::read_text(dir / "F128"),
              std::string(128, 'A') + std::string(128, 'B') + std::string(128, 'C') + std::string(128, 'D'));
    const std::string listing = tidisk(dir, {"d.dsk"}).output;
    // The listing is cut at SOURCE so that only its last lines are compared. The stamp 2069-12-31
    // 23:59 shows that the last second allowed was stored without wrapping, and the escaped name
    // is the form that -plain accepted above.
    EXPECT_EQ(listing.substr(listing.find("SOURCE ")), "SOURCE         2  DIS/VAR 80       197       8   2069-12-31 23:59\n"
              "T\\x01E\\\\X     48  DIS/FIX 80     12032     139   2026-12-18 18:41\n"
              "Disk WORK: 7 files, 187 sectors used, 173 free\n");
    // --help anywhere answers the help, and makes no image.
    const run_result help = tidisk(dir, {"--help", "PROG1"});
    EXPECT_EQ(help.output, tidisk(dir, {"--help"}).output);
    EXPECT_EQ(help.status, 0);
    // Neither word may have been taken for an image name, which would have left a file called -new
    // or --help in the folder.
    EXPECT_FALSE(fs::exists(dir.path() / "-new"));
    EXPECT_FALSE(fs::exists(dir.path() / "--help"));
}
