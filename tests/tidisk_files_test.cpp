// tidisk with every file and image a TI disk user has: records of any length, a TI name for
// any host file, V9T9 files, a file printed, a disk resized, HFE images. The peer rows
// compare with what the fixtures' disk manager wrote to formats.dsk and took off it.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool_runner.hpp"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// The time the fixtures' disk manager stamped on the files of formats.dsk, 2026-12-19
// 03:47:16 UTC.
constexpr const char* formats_dsk_epoch = "1797652036";

void copy_fixture(const scratch_dir& dir, const std::string& name, const std::string& as = {})
{
    fs::copy_file(fixture("disks/more/" + name), dir.path() / (as.empty() ? name : as));
}

// Each record form put from the host file the peer put, under its TI name: taken off as a
// V9T9 file it is the peer's V9T9 file byte for byte (the descriptor's fields and every
// sector), and as a plain file the peer's plain form.
TEST(TidiskFiles, RecordsOfEveryLengthAreThePeersSectorsAndFields)
{
    const scoped_environment epoch("SOURCE_DATE_EPOCH", formats_dsk_epoch);
    const struct {
        const char* verb;
        const char* file;
        const char* name;
        const char* kind; // as the catalog shows it
    } peers[] = {
        {"-dv128", "v128.txt", "V128", "DIS/VAR 128"},
        {"-df128", "f128.dat", "F128", "DIS/FIX 128"},
        {"-if64", "i64.dat", "I64", "INT/FIX 64"},
        {"-df1", "f1.dat", "F1", "DIS/FIX 1"}, // 256 records a sector: the field says 0
    };
    for (const auto& p : peers) {
        scratch_dir dir;
        copy_fixture(dir, p.file);
        const run_result put = tidisk(dir, {"f.dsk", p.verb, std::string(p.file) + "=" + p.name});
        ASSERT_EQ(put.status, 0) << p.verb << put.output;
        const run_result catalog = tidisk(dir, {"f.dsk"});
        EXPECT_NE(catalog.output.find(p.kind), std::string::npos) << p.verb;
        const run_result off = tidisk(dir, {"f.dsk", "-v9t9", p.name});
        ASSERT_EQ(off.status, 0) << off.output;
        EXPECT_TRUE(read_file(dir / p.name) == read_file(fixture(std::string("disks/more/") + p.name + ".v9t9")))
            << p.verb;
        fs::remove(dir.path() / p.name);
        ASSERT_EQ(tidisk(dir, {"f.dsk", "-plain", p.name}).status, 0);
        EXPECT_TRUE(read_file(dir / p.name) == read_file(fixture(std::string("disks/more/") + p.name + ".plain")))
            << p.verb;
    }
    // The peer's own disk, read: the same plain forms and V9T9 files.
    scratch_dir dir;
    copy_fixture(dir, "formats.dsk");
    const run_result r = tidisk(dir, {"formats.dsk", "-v9t9", "V128", "F128", "I64", "F1"});
    EXPECT_EQ(r.output, "Wrote 'V128'\nWrote 'F128'\nWrote 'I64'\nWrote 'F1'\n");
    for (const char* name : {"V128", "F128", "I64", "F1"})
        EXPECT_TRUE(read_file(dir / name) == read_file(fixture(std::string("disks/more/") + name + ".v9t9"))) << name;
}

// A V9T9 file is known by its content, whatever its name, and goes on under the name in its
// header, keeping its creation time; FILE=NAME names it otherwise.
TEST(TidiskFiles, V9t9FilesGoOnAsTifilesFilesDo)
{
    const scoped_environment epoch("SOURCE_DATE_EPOCH", formats_dsk_epoch);
    scratch_dir dir;
    copy_fixture(dir, "V128.v9t9", "listing.dat");
    copy_fixture(dir, "F1.v9t9");
    const run_result r = tidisk(dir, {"v.dsk", "listing.dat", "F1.v9t9=ONE"});
    EXPECT_EQ(r.output, "Made 'v.dsk': an empty SSSD disk named V\nPut 'V128' on the disk: 13 sectors\n"
                        "Put 'ONE' on the disk: 2 sectors\nDisk V: 2 files, 17 sectors used, 343 free\n");
    ASSERT_EQ(tidisk(dir, {"v.dsk", "-v9t9", "V128"}).status, 0);
    EXPECT_TRUE(read_file(dir / "V128") == read_file(fixture("disks/more/V128.v9t9")));
}

// FILE=NAME: a host name that no TI name can be goes on under NAME; a word that is itself a
// file is that file; the '=' split where the part before it names a file.
TEST(TidiskFiles, AnyFileGoesOnUnderTheNameGiven)
{
    scratch_dir dir;
    write_text(dir / "my notes.txt", "one\ntwo\n");
    write_text(dir / "a=b", "literal\n");
    write_text(dir / "x=y", "before the last\n");
    const run_result r = tidisk(dir, {"n.dsk", "-dv80", "my notes.txt=notes", "a=b", "x=y=XY"});
    EXPECT_EQ(r.output, "Made 'n.dsk': an empty SSSD disk named N\nPut 'NOTES' on the disk: 2 sectors\n"
                        "Put 'A=B' on the disk: 2 sectors\nPut 'XY' on the disk: 2 sectors\n"
                        "Disk N: 3 files, 8 sectors used, 352 free\n");
    const run_result shown = tidisk(dir, {"n.dsk", "-print", "NOTES", "XY"});
    EXPECT_EQ(shown.output, "one\ntwo\nbefore the last\n");

    // A name the disk cannot hold is refused, and the image stays as it was.
    const bytes before = read_file(dir / "n.dsk");
    const struct {
        std::string word;
        std::string output;
    } refused[] = {
        {"my notes.txt=MY NOTES", "Can't put 'my notes.txt' on a disk: 'MY NOTES' is no TI file name (1-10 printable "
                                  "characters, no '.' or blank): it holds a blank\n"},
        {"my notes.txt=A.TXT", "Can't put 'my notes.txt' on a disk: 'A.TXT' is no TI file name (1-10 printable "
                               "characters, no '.' or blank): it holds a '.'\n"},
        {"my notes.txt=ELEVENCHARS", "Can't put 'my notes.txt' on a disk: 'ELEVENCHARS' is no TI file name (1-10 "
                                     "printable characters, no '.' or blank): it has more than 10 characters\n"},
        {"my notes.txt=", "Can't put 'my notes.txt' on a disk: '' is no TI file name (1-10 printable characters, no "
                          "'.' or blank): it is empty\n"},
        {"gone.txt=GONE", "Can't read 'gone.txt': No such file or directory\n"},
    };
    for (const auto& c : refused) {
        const run_result no = tidisk(dir, {"n.dsk", "-dv80", c.word});
        EXPECT_EQ(no.output, c.output) << c.word;
        EXPECT_EQ(no.status, 1) << c.word;
        EXPECT_TRUE(read_file(dir / "n.dsk") == before) << c.word;
    }
}

// Record lengths out of range, and records that cannot be made, are refused before the
// image is touched.
TEST(TidiskFiles, RefusesRecordsThatCannotBe)
{
    scratch_dir dir;
    copy_fixture(dir, "work.dsk");
    write_text(dir / "five.txt", "12345\n");
    write_file(dir / "many.bin", bytes(70000, 'x'));
    const bytes before = read_file(dir / "work.dsk");
    const struct {
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        {{"-dv0", "five.txt"}, "Can't use -dv0: a DIS/VAR record is 1 to 254 bytes long\n"},
        {{"-dv255", "five.txt"}, "Can't use -dv255: a DIS/VAR record is 1 to 254 bytes long\n"},
        {{"-df256", "five.txt"}, "Can't use -df256: a DIS/FIX record is 1 to 255 bytes long\n"},
        {{"-if0", "five.txt"}, "Can't use -if0: an INT/FIX record is 1 to 255 bytes long\n"},
        {{"-dv4", "five.txt"},
         "Can't put 'five.txt' on the disk: line 1 has 5 characters, and a DIS/VAR 4 record holds at most 4\n"},
        {{"-df1", "many.bin"}, "Can't put 'many.bin' on the disk: its 70000 records of 1 bytes are more than the 65535 "
                               "that a file's descriptor counts\n"},
        {{"-dvx", "five.txt"}, "Unknown option '-dvx': the verbs are -dvN, -dfN, -ifN, -x, -plain, -v9t9, -print, -list, "
                               "-d, -r, -protect, -unprotect, -name, -new, -resize, -convert and -check\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"work.dsk"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const run_result r = tidisk(dir, args);
        EXPECT_EQ(r.output, c.output) << c.args[0];
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_TRUE(read_file(dir / "work.dsk") == before) << c.args[0];
    }
}

// -print: standard output holds the file's plain form and nothing else, whatever else the
// run does and says; the messages go to standard error.
TEST(TidiskFiles, PrintWritesTheFileAloneToStandardOutput)
{
    scratch_dir dir;
    copy_fixture(dir, "formats.dsk");
    copy_fixture(dir, "v128.txt");
    const std::string plain = read_text(fixture("disks/more/V128.plain"));
    run_result r = tidisk(dir, {"formats.dsk", "-print", "V128"});
    EXPECT_EQ(r.output, plain);
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(r.status, 0);
    r = tidisk(dir, {"formats.dsk", "-dv128", "v128.txt=COPY", "-print", "COPY"});
    EXPECT_EQ(r.output, plain);
    EXPECT_EQ(r.status, 0);
    // The messages on standard error: the put, and the disk's summary as the catalog then ends.
    const std::string catalog = tidisk(dir, {"formats.dsk"}).output;
    const std::string summary = catalog.substr(catalog.rfind("Disk FORMATS: "));
    EXPECT_EQ(r.errors, "Put 'COPY' on the disk: 13 sectors\n" + summary);
    r = tidisk(dir, {"formats.dsk", "-print", "NONE"});
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errors, "Can't take 'NONE' off the disk: it holds no file of that name\n");
    EXPECT_EQ(r.status, 1);
}

// -resize: the geometry, the bitmap and the size change, every file stays in its sectors;
// cutting a file off is refused.
TEST(TidiskFiles, ResizeKeepsEveryFileWhereItIs)
{
    scratch_dir dir;
    copy_fixture(dir, "work.dsk");
    const bytes sssd = read_file(dir / "work.dsk");
    run_result r = tidisk(dir, {"work.dsk", "-resize", "DSDD"});
    EXPECT_EQ(r.output, "Resized the disk from SSSD to DSDD: 1440 sectors, 1258 free\n"
                        "Disk WORK: 5 files, 182 sectors used, 1258 free\n");
    bytes dsdd = read_file(dir / "work.dsk");
    ASSERT_EQ(dsdd.size(), 1440u * 256);
    EXPECT_EQ(dsdd[10] << 8 | dsdd[11], 1440);
    EXPECT_EQ(dsdd[12], 18);
    EXPECT_EQ(dsdd[18], 2);
    EXPECT_EQ(dsdd[19], 2);
    // Sectors 2 on as they were; the bitmap's bytes for the sectors gained are free, those
    // past the end marked.
    EXPECT_TRUE(std::equal(sssd.begin() + 512, sssd.end(), dsdd.begin() + 512));
    EXPECT_TRUE(std::equal(sssd.begin() + 56, sssd.begin() + 56 + 45, dsdd.begin() + 56));
    EXPECT_TRUE(std::all_of(dsdd.begin() + 56 + 45, dsdd.begin() + 56 + 180, [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(dsdd.begin() + 56 + 180, dsdd.begin() + 256, [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(tidisk(dir, {"work.dsk", "-check"}).output, "Checked 'work.dsk': no damage\n");
    // Back to SSSD: the same bytes as before.
    r = tidisk(dir, {"work.dsk", "-resize", "SSSD"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(read_file(dir / "work.dsk") == sssd);

    // A file in the sectors a shrink would cut off.
    copy_fixture(dir, "dsdd.dsk");
    fs::copy_file(fixture("disks/files/TUNE"), dir.path() / "TUNE");
    ASSERT_EQ(tidisk(dir, {"dsdd.dsk", "-resize", "DSDD"}).status, 0);
    for (int k = 0; k < 8; ++k) ASSERT_EQ(tidisk(dir, {"dsdd.dsk", "TUNE=T" + std::to_string(k)}).status, 0);
    const bytes full = read_file(dir / "dsdd.dsk");
    r = tidisk(dir, {"dsdd.dsk", "-resize", "SSSD"});
    EXPECT_EQ(r.output, "Can't resize the disk to SSSD: sector 360 holds 'T5'\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(read_file(dir / "dsdd.dsk") == full);
}

// HFE images by their name: the fixtures listed and changed; an image made here turns into
// the .dsk made here from the same files, for every geometry; -convert both ways.
TEST(TidiskFiles, HfeImagesAreReadAndWrittenAsDiskImagesAre)
{
    const scoped_environment epoch("SOURCE_DATE_EPOCH", work_dsk_epoch);
    scratch_dir dir;
    copy_fixture(dir, "work.hfe");
    copy_fixture(dir, "dsdd.hfe");
    fs::copy_file(fixture("disks/files/TUNE"), dir.path() / "TUNE");
    EXPECT_EQ(tidisk(dir, {"work.hfe"}).output, tidisk(dir, {fixture("disks/more/work.dsk")}).output);
    // A change with -convert: the other image is the .dsk that the same change makes, and
    // so is the HFE image changed.
    copy_fixture(dir, "dsdd.dsk", "same.dsk");
    run_result r = tidisk(dir, {"dsdd.hfe", "TUNE=TUNE2", "-d", "GAME1", "-convert", "changed.dsk"});
    EXPECT_EQ(r.output, "Deleted 'GAME1': 33 sectors freed\nPut 'TUNE2' on the disk: 48 sectors\n"
                        "Wrote 'changed.dsk': the disk as a sector dump (DSDD)\n"
                        "Disk BLANK3: 2 files, 98 sectors used, 1342 free\n");
    ASSERT_EQ(tidisk(dir, {"same.dsk", "TUNE=TUNE2", "-d", "GAME1"}).status, 0);
    EXPECT_TRUE(read_file(dir / "changed.dsk") == read_file(dir / "same.dsk"));
    EXPECT_EQ(tidisk(dir, {"dsdd.hfe", "-check"}).output, "Checked 'dsdd.hfe': no damage\n");
    ASSERT_EQ(tidisk(dir, {"dsdd.hfe", "-convert", "back.dsk"}).status, 0);
    EXPECT_TRUE(read_file(dir / "back.dsk") == read_file(dir / "same.dsk"));
    r = tidisk(dir, {"work.hfe", "-convert", "work.dsk"});
    EXPECT_EQ(r.output, "Wrote 'work.dsk': the disk as a sector dump (SSSD)\n");
    EXPECT_TRUE(read_file(dir / "work.dsk") == read_file(fixture("disks/more/work.dsk")));
    r = tidisk(dir, {"work.dsk", "-convert", "again.hfe"});
    EXPECT_EQ(r.output, "Wrote 'again.hfe': the disk as an HFE image (SSSD)\n");
    EXPECT_TRUE(read_file(dir / "again.hfe") == read_file(fixture("disks/more/work.hfe")));

    for (const char* geometry : {"SSSD", "DSSD", "DSDD"}) {
        // Names of their own: on Windows, DSDD.hfe would be the fixture dsdd.hfe.
        const std::string g = geometry, name = "new-" + g;
        ASSERT_EQ(tidisk(dir, {name + ".hfe", "-new", g, "TUNE"}).status, 0) << g;
        ASSERT_EQ(tidisk(dir, {name + ".dsk", "-new", g, "TUNE"}).status, 0) << g;
        ASSERT_EQ(tidisk(dir, {name + ".hfe", "-convert", name + "-back.dsk"}).status, 0) << g;
        EXPECT_TRUE(read_file(dir / (name + "-back.dsk")) == read_file(dir / (name + ".dsk"))) << g;
    }
    r = tidisk(dir, {"work.hfe", "-convert", "./work.hfe"});
    EXPECT_EQ(r.output, "Can't convert 'work.hfe' to './work.hfe': it is the image itself\n");
    EXPECT_EQ(r.status, 1);
}

// An HFE image with a sector that fails its CRC is damaged: listed with a warning, its whole
// files taken off, never written; a .dsk name on an HFE image says what it is.
TEST(TidiskFiles, AnHfeSectorThatFailsItsCrcIsDamage)
{
    scratch_dir dir;
    bytes hfe = read_file(fixture("disks/more/work.hfe"));
    // Track 0 side 0 of the SSSD image: the data of sector 0 begins 48 FM bytes (of 4 image
    // bytes each) into the track; a data cell of its byte 30 (which holds nothing) turned.
    // FM byte 78 is side byte 312, which the track's second block holds at 56.
    hfe[1024 + 512 + 56] ^= 0x08;
    write_file(dir / "bad.hfe", hfe);
    run_result r = tidisk(dir, {"bad.hfe", "-x", "GAME1"});
    EXPECT_EQ(r.output, "Warning: disk image 'bad.hfe' is damaged: sector 0 (track 0, side 0, sector 0) fails its CRC\n"
                        "Wrote 'GAME1'\n");
    EXPECT_EQ(r.status, 0);
    r = tidisk(dir, {"bad.hfe", "-d", "GAME2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(read_file(dir / "bad.hfe") == hfe);
    r = tidisk(dir, {"bad.hfe", "-check"});
    EXPECT_EQ(r.output, "Damage: sector 0 (track 0, side 0, sector 0) fails its CRC\nChecked 'bad.hfe': 1 damage\n");
    EXPECT_EQ(r.status, 1);

    write_file(dir / "named.dsk", read_file(fixture("disks/more/work.hfe")));
    r = tidisk(dir, {"named.dsk"});
    EXPECT_EQ(r.output, "Can't read disk image 'named.dsk': it is an HFE image: name it NAME.hfe\n");
    write_file(dir / "plain.hfe", read_file(fixture("disks/more/work.dsk")));
    r = tidisk(dir, {"plain.hfe"});
    EXPECT_EQ(r.output,
              "Can't read disk image 'plain.hfe': it is no HFE image (it does not begin with \"HXCPICFE\")\n");
}

} // namespace
