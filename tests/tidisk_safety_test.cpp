// tidisk never loses a user's data: not the image, not a file on it, not a file beside it.
// Damaged images, runs that would write over the image, images that are no file, the
// user's permissions, names that would reach the terminal raw, and two runs at once.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "damaged_images.hpp"
#include "tool_runner.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const std::string refusal_of_damage = "Can't write disk image 'd.dsk': it is damaged, and a change would spread the "
                                      "damage; its whole files can still be taken off with -x\n";

// Listing and taking whole files off a damaged image work, each run under the warnings
// that name the damage; a put is refused and the image stays as it was.
TEST(TidiskSafety, ADamagedImageIsListedAndGivesUpItsFilesButIsNotWritten)
{
    const bytes work = read_file(fixture("disks/work.dsk"));
    for (const testing_support::damaged_image& d : testing_support::damaged_images) {
        scratch_dir dir;
        write_file(dir / "intact.dsk", work);
        ASSERT_EQ(run_tool(TIDISK_PATH, {"intact.dsk", "-x", "GAME3"}, dir.path()).status, 0);
        fs::rename(dir.path() / "GAME3", dir.path() / "GAME3.intact");
        const bytes image = patched(work, d);
        write_file(dir / "d.dsk", image);
        std::string warnings;
        for (const std::string& damage : d.damage) warnings += "Warning: disk image 'd.dsk' is damaged: " + damage + "\n";

        run_result r = tidisk(dir, {"d.dsk"});
        EXPECT_EQ(r.status, 0) << d.what;
        std::string warned; // the warning lines of the listing, the catalog left out
        for (std::size_t at = 0, end; (end = r.output.find('\n', at)) != std::string::npos; at = end + 1)
            if (r.output.compare(at, 9, "Warning: ") == 0) warned += r.output.substr(at, end + 1 - at);
        EXPECT_EQ(warned, warnings) << d.what;
        r = tidisk(dir, {"d.dsk", "-x", "GAME3"});
        EXPECT_EQ(r.output, warnings + "Wrote 'GAME3'\n") << d.what;
        EXPECT_EQ(r.status, 0) << d.what;
        EXPECT_EQ(read_file(dir / "GAME3"), read_file(dir / "GAME3.intact")) << d.what;

        fs::copy_file(fixture("disks/files/GAME2"), dir.path() / "NEW");
        r = tidisk(dir, {"d.dsk", "NEW"});
        EXPECT_EQ(r.output, warnings + refusal_of_damage) << d.what;
        EXPECT_EQ(r.status, 1) << d.what;
        EXPECT_EQ(read_file(dir / "d.dsk"), image) << d.what;
    }
}

// The console's disk controller finds a file by a binary search of sector 1: an index out
// of order lists with a warning, and the next put sorts it and says so.
TEST(TidiskSafety, AnIndexOutOfOrderIsListedWithAWarningAndSortedByAPut)
{
    bytes work = read_file(fixture("disks/work.dsk"));
    std::swap(work[256 + 1], work[256 + 3]); // GAME2 before GAME1
    scratch_dir dir;
    write_file(dir / "d.dsk", work);
    fs::copy_file(fixture("disks/files/GAME1"), dir.path() / "NEW");
    run_result r = tidisk(dir, {"d.dsk"});
    EXPECT_EQ(without_times(r.output), "Warning: the file index of 'd.dsk' is not in the order of the names: the console's disk "
                        "controller, which searches it by halves, may not find some files; a change to the disk sorts "
                        "it\n"
                        "GAME2         33  PROGRAM         8192\nGAME1         33  PROGRAM         8192\n"
                        "GAME3         33  PROGRAM         8192\nGAME4         33  PROGRAM         8192\n"
                        "TUNE          48  DIS/FIX 80     12032     139\nDisk WORK: 5 files, 182 sectors used, 178 free\n");
    r = tidisk(dir, {"d.dsk", "NEW"});
    EXPECT_EQ(r.output, "Put 'NEW' on the disk: 33 sectors\nSorted the disk's file index into the order of the names\n"
                        "Disk WORK: 6 files, 215 sectors used, 145 free\n");
    r = tidisk(dir, {"d.dsk"});
    EXPECT_EQ(without_times(r.output), "GAME1         33  PROGRAM         8192\nGAME2         33  PROGRAM         8192\n"
                        "GAME3         33  PROGRAM         8192\nGAME4         33  PROGRAM         8192\n"
                        "NEW           33  PROGRAM         8192\nTUNE          48  DIS/FIX 80     12032     139\n"
                        "Disk WORK: 6 files, 215 sectors used, 145 free\n");
}

// The user id of an ordinary user, for the rows that a root run would pass through.
std::optional<uid_t> ordinary_user()
{
    if (::geteuid() != 0) return ::geteuid();
    if (const passwd* nobody = ::getpwnam("nobody")) return nobody->pw_uid;
    return std::nullopt;
}

// Runs tidisk as `uid` in `dir`; its status and messages.
run_result tidisk_as(uid_t uid, const scratch_dir& dir, const std::vector<std::string>& args)
{
    if (uid == ::geteuid()) return tidisk(dir, args);
    std::vector<std::string> command = {"/bin/sh", "-c", ""};
    // setpriv is util-linux's, on every Debian machine: the run drops to `uid` and no group.
    std::string line = "exec setpriv --reuid=" + std::to_string(uid) + " --regid=65534 --clear-groups '" TIDISK_PATH "'";
    for (const std::string& a : args) line += " '" + a + "'";
    return run_tool("/bin/sh", {"-c", line}, dir.path());
}

TEST(TidiskSafety, TheUsersPermissionsHold)
{
    const auto user = ordinary_user();
    if (!user) GTEST_SKIP() << "no ordinary user (nobody) to run as";
    scratch_dir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0) << std::strerror(errno);
    const bytes work = read_file(fixture("disks/work.dsk"));
    write_file(dir / "d.dsk", work);
    fs::copy_file(fixture("disks/files/GAME1"), dir.path() / "NEW");
    ASSERT_EQ(::chmod((dir / "d.dsk").c_str(), 0444), 0);
    ASSERT_EQ(::chmod((dir / "NEW").c_str(), 0444), 0);
    run_result r = tidisk_as(*user, dir, {"d.dsk", "NEW"});
    EXPECT_EQ(r.output, "Can't write disk image 'd.dsk': Permission denied\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(dir / "d.dsk"), work);

    // A folder that the new image cannot be made in is named as such.
    fs::create_directory(dir.path() / "shut");
    write_file(dir / "shut/d.dsk", work);
    ASSERT_EQ(::chmod((dir / "shut/d.dsk").c_str(), 0666), 0);
    ASSERT_EQ(::chmod((dir / "shut").c_str(), 0555), 0);
    r = tidisk_as(*user, dir, {"shut/d.dsk", "NEW"});
    EXPECT_EQ(r.output, "Can't make the new disk image in the folder 'shut': Permission denied\n");
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(::chmod((dir / "shut").c_str(), 0755), 0);
}

TEST(TidiskSafety, AReplacedImageKeepsItsModeAndOwner)
{
    scratch_dir dir;
    fs::copy_file(fixture("disks/work.dsk"), dir.path() / "d.dsk");
    fs::copy_file(fixture("disks/files/GAME1"), dir.path() / "NEW");
    ASSERT_EQ(::chmod((dir / "d.dsk").c_str(), 0640), 0);
    const auto user = ordinary_user();
    // Root may give the image to another user, and the new image stays that user's.
    const bool give = ::geteuid() == 0 && user;
    if (give) {
        ASSERT_EQ(::chown((dir / "d.dsk").c_str(), *user, 65534), 0) << std::strerror(errno);
    }
    struct stat before {};
    ASSERT_EQ(::stat((dir / "d.dsk").c_str(), &before), 0);
    ASSERT_EQ(tidisk(dir, {"d.dsk", "NEW"}).status, 0);
    struct stat after {};
    ASSERT_EQ(::stat((dir / "d.dsk").c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino); // replaced, not written in place
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
}

// Each run that must not write over anything: its arguments, what it finds, its message;
// the image and every file beside it stay as they were.
TEST(TidiskSafety, NothingIsWrittenOverTheImageOrAStream)
{
    const bytes work = read_file(fixture("disks/work.dsk"));
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        {"a file named as the image", {"GAME1", "-x", "GAME1"},
         "Can't take 'GAME1' off the disk: it would be written over the disk image 'GAME1'\n"},
        {"a symbolic link to the image", {"link.dsk", "-x", "GAME1"},
         "Can't take 'GAME1' off the disk: it would be written over the disk image 'link.dsk'\n"},
        {"a hard link to the image", {"h.dsk", "-x", "GAME3"},
         "Can't take 'GAME3' off the disk: it would be written over the disk image 'h.dsk'\n"},
        {"the image put and taken off in one run", {"GAME1", "TUNE", "-x", "GAME1"},
         "Can't take 'GAME1' off the disk: it would be written over the disk image 'GAME1'\n"},
        {"a FIFO as a file taken off", {"d.dsk", "-x", "GAME2"},
         "Can't take 'GAME2' off the disk: 'GAME2' here is a device or pipe\n"},
        {"a folder as the image", {"folder"},
         "Can't read disk image 'folder': it is no regular file (a folder, device, pipe or socket)\n"},
        {"a FIFO as the image", {"GAME2", "TUNE"},
         "Can't read disk image 'GAME2': it is no regular file (a folder, device, pipe or socket)\n"},
        {"a device as the image", {"/dev/null"},
         "Can't read disk image '/dev/null': it is no regular file (a folder, device, pipe or socket)\n"},
        {"standard output as the image", {"/dev/stdout", "TUNE"},
         "Can't read disk image '/dev/stdout': it is no regular file (a folder, device, pipe or socket)\n"},
        {"an image of two names", {"d.dsk", "TUNE"},
         "Can't write disk image 'd.dsk': it has 2 hard links, which replacing it would cut; copy it to a file of its "
         "own first\n"},
        {"an empty image", {"empty.dsk"}, "Can't read disk image 'empty.dsk': it is empty\n"},
        {"an image larger than any disk", {"large.dsk"},
         "Can't read disk image 'large.dsk': its 500000 bytes are more than the 410368 of the largest sector dump "
         "(1600 sectors, and a bad-sector map)\n"},
    };
    for (const auto& c : cases) {
        scratch_dir dir;
        // GAME1 is an image that holds a file GAME1.
        write_file(dir / "GAME1", work);
        ASSERT_EQ(::symlink("GAME1", (dir / "link.dsk").c_str()), 0);
        write_file(dir / "h.dsk", work);
        ASSERT_EQ(::link((dir / "h.dsk").c_str(), (dir / "GAME3").c_str()), 0);
        write_file(dir / "d.dsk", work);
        ASSERT_EQ(::link((dir / "d.dsk").c_str(), (dir / "d2.dsk").c_str()), 0);
        ASSERT_EQ(::mkfifo((dir / "GAME2").c_str(), 0600), 0);
        fs::create_directory(dir.path() / "folder");
        fs::copy_file(fixture("disks/files/TUNE"), dir.path() / "TUNE");
        write_file(dir / "empty.dsk", {});
        write_file(dir / "large.dsk", bytes(500000, 0));
        const auto before = dir.listing();

        const run_result r = tidisk(dir, c.args);
        EXPECT_EQ(r.output, c.output) << c.what;
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(read_file(dir / "GAME1"), work) << c.what;
        EXPECT_EQ(read_file(dir / "h.dsk"), work) << c.what;
        EXPECT_EQ(read_file(dir / "d.dsk"), work) << c.what;
        EXPECT_EQ(dir.listing(), before) << c.what;
    }
}

// The descriptor of GAME1 renamed to a name that would move the cursor, clear the screen,
// forge a line and hide a NUL; the disk named with an escape sequence too.
TEST(TidiskSafety, NamesAreShownWithEscapesAndTakenOffAsShown)
{
    bytes work = read_file(fixture("disks/work.dsk"));
    const char name[10] = {'A', 0x1B, '[', '2', 'J', '\n', '\\', 0x00, ' ', ' '};
    std::copy(name, name + 10, work.begin() + 2 * 256);
    const char disk[10] = {'W', 0x1B, ']', '0', ';', 'X', 0x07, ' ', ' ', ' '};
    std::copy(disk, disk + 10, work.begin());
    scratch_dir dir;
    write_file(dir / "d.dsk", work);
    run_result r = tidisk(dir, {"d.dsk"});
    EXPECT_EQ(without_times(r.output), "A\\x1B[2J\\x0A\\\\\\x00    33  PROGRAM         8192\n"
                        "GAME2         33  PROGRAM         8192\n"
                        "GAME3         33  PROGRAM         8192\n"
                        "GAME4         33  PROGRAM         8192\n"
                        "TUNE          48  DIS/FIX 80     12032     139\n"
                        "Disk W\\x1B]0;X\\x07: 5 files, 182 sectors used, 178 free\n");
    r = tidisk(dir, {"d.dsk", "-x", "A\\x1B[2J\\x0A\\\\\\x00"});
    EXPECT_EQ(r.output, "Wrote 'A_x1B[2J_x0A___x00'\n");
    EXPECT_EQ(r.status, 0);
    // Its header carries the name's bytes as they are.
    const bytes off = read_file(dir / "A_x1B[2J_x0A___x00");
    EXPECT_EQ(bytes(off.begin() + 16, off.begin() + 26), bytes(name, name + 10));
    EXPECT_EQ(without_name_and_stamps(off), read_file(fixture("disks/files/GAME1")));
}

TEST(TidiskSafety, AllTheFilesOfAFullIndexComeOffInOneRun)
{
    scratch_dir dir;
    std::vector<std::string> put = {"d.dsk", "-new", "DSDD"};
    std::vector<std::string> take = {"d.dsk", "-x"};
    std::string wrote;
    fs::create_directory(dir.path() / "in");
    for (int i = 0; i < 127; ++i) {
        const std::string name = "F" + std::to_string(i);
        bytes file = read_file(fixture("disks/files/TUNE"));
        file.resize(128 + 256);
        file[8] = 0;
        file[9] = 1;
        file[14] = 3;
        file[15] = 0;
        file[128] = static_cast<std::uint8_t>(i);
        write_file(dir / ("in/" + name), file);
        put.push_back("in/" + name);
        take.push_back(name);
        wrote += "Wrote '" + name + "'\n";
    }
    ASSERT_EQ(tidisk(dir, put).status, 0);
    const run_result r = tidisk(dir, take);
    EXPECT_EQ(r.output, wrote);
    EXPECT_EQ(r.status, 0);
    for (int i = 0; i < 127; ++i) {
        const std::string name = "F" + std::to_string(i);
        EXPECT_EQ(without_name_and_stamps(read_file(dir / name)), read_file(dir / ("in/" + name))) << name;
    }
}

const std::string work_catalog_with_new = "GAME1         33  PROGRAM         8192\n"
                                          "GAME2         33  PROGRAM         8192\n"
                                          "GAME3         33  PROGRAM         8192\n"
                                          "GAME4         33  PROGRAM         8192\n"
                                          "NEW1          33  PROGRAM         8192\n"
                                          "NEW2          48  DIS/FIX 80     12032     139\n"
                                          "TUNE          48  DIS/FIX 80     12032     139\n"
                                          "Disk WORK: 7 files, 263 sectors used, 97 free\n";

// Two puts onto one image at once, as make -j starts them: both files end on the disk. The
// two runs wait on one pipe and start when the test writes to it, without sleeping.
TEST(TidiskSafety, TwoRunsAtOnceBothPutTheirFiles)
{
    for (int round = 0; round < 20; ++round) {
        scratch_dir dir;
        fs::copy_file(fixture("disks/files/GAME1"), dir.path() / "NEW1");
        fs::copy_file(fixture("disks/files/TUNE"), dir.path() / "NEW2");
        // Odd rounds put onto an image; in even ones there is none yet, and both would make it.
        if (round % 2 == 1) fs::copy_file(fixture("disks/work.dsk"), dir.path() / "d.dsk");
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0) << std::strerror(errno);
        pid_t runs[2];
        const char* files[2] = {"NEW1", "NEW2"};
        for (int k = 0; k < 2; ++k) {
            runs[k] = ::fork();
            ASSERT_GE(runs[k], 0) << std::strerror(errno);
            if (runs[k] == 0) {
                ::close(gate[1]);
                char go;
                if (::read(gate[0], &go, 1) != 1) ::_exit(125);
                if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
                const int null_fd = ::open("/dev/null", O_WRONLY);
                ::dup2(null_fd, 1);
                ::dup2(null_fd, 2);
                ::execl(TIDISK_PATH, TIDISK_PATH, "d.dsk", files[k], static_cast<char*>(nullptr));
                ::_exit(127);
            }
        }
        ::close(gate[0]);
        ASSERT_EQ(::write(gate[1], "gg", 2), 2);
        ::close(gate[1]);
        for (pid_t pid : runs) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
        }
        const run_result r = tidisk(dir, {"d.dsk"});
        const std::string catalog = round % 2 == 0
            ? "NEW1          33  PROGRAM         8192\nNEW2          48  DIS/FIX 80     12032     139\n"
              "Disk D: 2 files, 83 sectors used, 277 free\n"
            : work_catalog_with_new;
        EXPECT_EQ(without_times(r.output), catalog) << "round " << round;
    }
}

} // namespace
