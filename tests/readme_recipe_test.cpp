// The README's recipes run as it prints them: each shell block marked for this test, in a
// scratch folder that holds the bundled examples and the built programs where the README's
// commands look for them (examples/, build/bin/).
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool_runner.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// The shell blocks that follow the marker line, in the README's order.
std::vector<std::string> marked_blocks(const std::string& readme)
{
    const std::string marker = "<!-- tests/readme_recipe_test.cpp runs this block as it stands -->\n```sh\n";
    std::vector<std::string> blocks;
    for (std::size_t at = readme.find(marker); at != std::string::npos; at = readme.find(marker, at + 1)) {
        const std::size_t start = at + marker.size();
        blocks.push_back(readme.substr(start, readme.find("```\n", start) - start));
    }
    return blocks;
}

TEST(ReadmeRecipes, RunAsPrinted)
{
    const std::vector<std::string> blocks = marked_blocks(read_text(README_PATH));
    ASSERT_EQ(blocks.size(), 6u);
    scratch_dir dir;
    fs::create_directory_symlink(EXAMPLES_DIR, dir.path() / "examples");
    fs::create_directories(dir.path() / "build");
    fs::create_directory_symlink(fs::path(TIDISK_PATH).parent_path(), dir.path() / "build/bin");

    // Option 5: the PROGRAM file goes on the disk, the cartridge image stays beside it.
    run_result r = run_tool("/bin/sh", {"-e", "-c", blocks[0]}, dir.path());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "Files will be trimmed to their data\nWrote 'GAME1'\nWrote 'GAME2'\n"
                        "Made 'game.dsk': an empty SSSD disk named GAME\nPut 'GAME1' on the disk: 2 sectors\n"
                        "Disk GAME: 1 file, 4 sectors used, 356 free\n");
    r = run_tool(TIDISK_PATH, {"../game.dsk", "-x", "GAME1"}, dir.path() / "build");
    EXPECT_EQ(testing_support::without_name_and_stamps(read_file(dir / "build/GAME1")), read_file(dir / "GAME1"));

    // Option 3: the object of records goes on the disk, and memsnap reads it back to the
    // program's bytes at >A000.
    r = run_tool("/bin/sh", {"-e", "-c", blocks[1]}, dir.path());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "Locating at >A000\nOutput 3 records as TIFILES DIS/FIX 80\n"
                        "Made 'game3.dsk': an empty SSSD disk named GAME3\nPut 'HELLO' on the disk: 2 sectors\n"
                        "Disk GAME3: 1 file, 4 sectors used, 356 free\n");
    r = run_tool(MEMSNAP_PATH, {"HELLO", "hello.raw", "-raw"}, dir.path());
    EXPECT_EQ(read_file(dir / "hello.raw"), read_file(std::string(EXAMPLES_DIR) + "/hello.bin"));

    // A source for the editor goes on a disk as DIS/VAR 80 and comes off as the same text.
    r = run_tool("/bin/sh", {"-e", "-c", blocks[2]}, dir.path());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "Made 'src.dsk': an empty SSSD disk named SRC\nPut 'HELLO' on the disk: 2 sectors\n"
                        "Disk SRC: 1 file, 4 sectors used, 356 free\nWrote 'HELLO'\n");
    EXPECT_EQ(read_file(dir / "HELLO"), read_file(std::string(EXAMPLES_DIR) + "/hello.a99"));

    // The option 5 files as a cartridge with a copy loader, as a package and as a .bin.
    fs::remove(dir.path() / "GAME1");
    r = run_tool("/bin/sh", {"-e", "-c", blocks[3]}, dir.path());
    EXPECT_EQ(r.status, 0) << r.output;
    const std::string loader = "A copy loader of 1 PROGRAM file (8186 bytes) starts it at >A000 from the menu's "
                               "'GAME1'\n";
    EXPECT_EQ(r.output, "Wrote 'GAME1'\nWrote 'GAME2'\nWrote 'GAME.rpk': 2 banks, board paged378\n" + loader +
                            "Wrote 'GAME8.bin': 2 banks, 378 order\n" + loader);
    EXPECT_EQ(read_file(dir / "GAME8.bin").size(), 2u * 0x2000);

    // An HFE image for a floppy emulator, and a listing printed: standard output holds the
    // file alone.
    fs::remove(dir.path() / "GAME1");
    r = run_tool("/bin/sh", {"-e", "-c", blocks[4]}, dir.path());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "Wrote 'GAME1'\nWrote 'GAME2'\nMade 'game.hfe': an empty SSSD disk named GAME\n"
                        "Put 'GAME1' on the disk: 33 sectors\nDisk GAME: 1 file, 35 sectors used, 325 free\n"
                        "Made 'listing.dsk': an empty SSSD disk named LISTING\nPut 'HELLOL' on the disk: 2 sectors\n"
                        "Disk LISTING: 1 file, 4 sectors used, 356 free\n" +
                            read_text(std::string(EXAMPLES_DIR) + "/hello.a99"));
    EXPECT_EQ(read_file(dir / "game.hfe").size(), 1004544u);
    r = run_tool(TIDISK_PATH, {"game.hfe", "-check"}, dir.path());
    EXPECT_EQ(r.output, "Checked 'game.hfe': no damage\n");

    // A BASIC listing made into a program on a disk, and listed back off it as it was typed.
    r = run_tool("/bin/sh", {"-e", "-c", blocks[5]}, dir.path());
    EXPECT_EQ(r.status, 0) << r.output << r.errors;
    EXPECT_EQ(r.output, "Wrote 'HELLO': a PROGRAM file of 7 lines in Extended BASIC, 1 sector\n"
                        "Made 'basic.dsk': an empty SSSD disk named BASIC\nPut 'HELLO' on the disk: 2 sectors\n"
                        "Disk BASIC: 1 file, 4 sectors used, 356 free\n" +
                            read_text(std::string(EXAMPLES_DIR) + "/hello.bas"));
    EXPECT_EQ(r.errors, "");
}

} // namespace
