// Round trips between the suite's own programs, a real peer (srec_cat of the srecord
// package) and objects written by a third-party assembler.
#include <array>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/text.hpp"
#include "tool_runner.hpp"

namespace {

using namespace testing_support;

// The same seed gives the same bytes on each run, so a failure can be repeated; callers count the
// seed up to give each case its own data.
bytes random_bytes(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> any(0, 255);
    bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(any(random));
    return b;
}

// srec_cat, or a skip (a failure where CI asks for the peer with TI_REQUIRE_PEERS).
std::string srec_cat_or_skip()
{
    const std::string path = testing_support::find_on_path("srec_cat");
    // The failure is recorded before the caller skips, so the run still fails. GTEST_SKIP returns
    // only from the function it stands in, so the tests skip for themselves on an empty path.
    if (path.empty() && std::getenv("TI_REQUIRE_PEERS")) ADD_FAILURE() << "srec_cat is not installed";
    return path;
}

// Memory rebuilt from option 5 PROGRAM files (by the load address in each header) and a
// cartridge image, as the TI's loaders would place them.
std::vector<int> memory_from(const scratch_dir& dir, const std::vector<std::string>& program_files,
                             const std::string& cartridge_file = "")
{
    // -1 marks an address that no file filled; it lies outside 0 to 255, so it differs from a
    // loaded zero.
    std::vector<int> memory(0x10000, -1);
    for (const std::string& name : program_files) {
        const bytes file = read_file(dir / name);
        EXPECT_EQ(file.size(), 8320u) << name;
        // 8320 bytes are a 128-byte header and 8192 of contents. A file of another size is left
        // out, as the fixed offsets below could run past its end.
        if (file.size() != 8320u) continue;
        // The contents open with three words, high byte first; the second is the length and the
        // third the load address. These six bytes and >1FFA of data make up the 8192, so a file
        // loaded at >A000 ends at >BFF9.
        const unsigned length = file[130] << 8 | file[131];
        const unsigned load = file[132] << 8 | file[133];
        EXPECT_EQ(length, 0x1FFAu);
        for (unsigned i = 0; i < length; ++i) memory[load + i] = file[134 + i];
    }
    if (!cartridge_file.empty()) {
        // The cartridge image has no header and goes to >6000->7FFF as it is.
        const bytes cart = read_file(dir / cartridge_file);
        EXPECT_EQ(cart.size(), 8192u);
        for (unsigned i = 0; i < cart.size() && i < 8192; ++i) memory[0x6000 + i] = cart[i];
    }
    return memory;
}

// An address still at -1 equals no byte, so data missing from the files fails like wrong data.
// ASSERT_EQ ends this function at the first difference, not the calling test.
void expect_memory_holds(const std::vector<int>& memory, unsigned address, const bytes& data)
{
    for (std::size_t i = 0; i < data.size(); ++i)
        ASSERT_EQ(memory[address + i], data[i]) << "at >" << std::hex << address + i;
}

TEST(PeerObjects, AssemblerObjectsGiveTheAssemblersOwnImage)
{
    const struct {
        const char* name;
        // The address of the first byte of the .bin file.
        unsigned low;
        std::vector<std::string> program_files;
        std::string cartridge;
        const char* dump_message;
    } cases[] = {
        {"c2_span", 0xA000, {"OUT1", "OUT2"}, "", "Wrote 'DUMP' from >A000 to >C0FF\n"},
        {"c8_mixed", 0x2000, {"OUT1", "OUT2", "OUT3"}, "OUT4", "Wrote 'DUMP' from >2000 to >DFF7\n"},
    };
    for (const auto& c : cases) {
        const std::string base = std::string("peer-objects/") + c.name;
        const bytes bin = read_file(fixture(base + ".bin"));
        // Both runs write the same names, so each has its own directory.
        scratch_dir blocks, lines;
        const run_result from_blocks = run_tool(MEMSNAP_PATH, {fixture(base + ".obj"), "OUT1", "-block"}, blocks.path());
        const run_result from_lines = run_tool(MEMSNAP_PATH, {fixture(base + ".lines.obj"), "OUT1"}, lines.path());
        EXPECT_EQ(from_blocks.status, 0);
        EXPECT_EQ(from_lines.status, 0);
        // Apart from the -block notice, the two runs must print the same.
        EXPECT_EQ("Input File will be read as block\n" + from_lines.output, from_blocks.output);
        for (const std::string& name : blocks.listing())
            EXPECT_EQ(read_file(blocks / name), read_file(lines / name)) << c.name << ' ' << name;

        // The assembler's binary fills the gaps with zero, as the image does.
        const std::vector<int> memory = memory_from(blocks, c.program_files, c.cartridge);
        for (std::size_t i = 0; i < bin.size(); ++i) {
            const int byte = memory[c.low + i];
            // A zero in the binary may be a gap in the object, which need not be in a file; a byte
            // of another value has to be in one.
            if (byte >= 0) ASSERT_EQ(byte, bin[i]) << c.name << " at >" << std::hex << c.low + i;
            else ASSERT_EQ(bin[i], 0) << c.name << " byte at >" << std::hex << c.low + i << " in no file";
        }

        // -raw writes one dump of the whole range, gaps as zero, so it can be compared with the
        // binary directly; c8_mixed covers >2000 to >DFF7, which is >BFF8 bytes.
        const run_result dump = run_tool(MEMSNAP_PATH, {fixture(base + ".obj"), "DUMP", "-raw", "-block"}, blocks.path());
        EXPECT_EQ(dump.output, std::string("File will be written raw\nInput File will be read as block\n") + c.dump_message);
        EXPECT_EQ(read_file(blocks / "DUMP"), bin) << c.name;
    }
}

TEST(PeerObjects, EveryFormOfAnObjectGivesTheFilesOfThePlainForm)
{
    // The compressed objects come from the assembler, the TIFILES files from the disk
    // manager of the same suite; a TIFILES or compressed object is recognised by its
    // first bytes, whatever the options say.
    const struct { const char* suffix; std::vector<std::string> options; } forms[] = {
        {".cmp.obj", {}}, {".cmp.obj", {"-block"}}, {".tfi", {}}, {".tfi", {"-block"}}, {".cmp.tfi", {}},
    };
    for (const char* name : {"c2_span", "c8_mixed"}) {
        const std::string base = std::string("peer-objects/") + name;
        scratch_dir plain;
        const run_result expected = run_tool(MEMSNAP_PATH, {fixture(base + ".obj"), "OUT1", "-block"}, plain.path());
        ASSERT_EQ(expected.status, 0);
        // Drops the first line, the -block notice, and keeps the lines about the files, which each
        // form has to repeat.
        const std::string files_written = expected.output.substr(expected.output.find('\n') + 1);
        for (const auto& form : forms) {
            const std::string what = std::string(name) + form.suffix + (form.options.empty() ? "" : " -block");
            scratch_dir dir;
            std::vector<std::string> args = {fixture(base + form.suffix), "OUT1"};
            args.insert(args.end(), form.options.begin(), form.options.end());
            const run_result r = run_tool(MEMSNAP_PATH, args, dir.path());
            EXPECT_EQ(r.status, 0) << what;
            // No line-end hint and no checksum warning: only the option line and the files.
            EXPECT_EQ(r.output, (form.options.empty() ? "" : "Input File will be read as block\n") + files_written) << what;
            // The listings are compared first, as the loop below goes by the plain run's names and
            // would miss an extra file.
            EXPECT_EQ(dir.listing(), plain.listing()) << what;
            for (const std::string& file : plain.listing())
                EXPECT_EQ(read_file(dir / file), read_file(plain / file)) << what << ' ' << file;

            // Runs after the listing check, since DUMP would show up there as an extra file.
            const run_result dump = run_tool(MEMSNAP_PATH, {fixture(base + form.suffix), "DUMP", "-raw"}, dir.path());
            EXPECT_EQ(dump.status, 0) << what;
            EXPECT_EQ(read_file(dir / "DUMP"), read_file(fixture(base + ".bin"))) << what;
        }
    }
}

TEST(PeerSrecord, DefaultOutputWithItsHeaderAndOddByteDumpsBackExactly)
{
    // Without -disable=header srec_cat opens with a K record of free text, and an odd
    // last byte comes in a '*' tag.
    const std::string srec_cat = srec_cat_or_skip();
    if (srec_cat.empty()) GTEST_SKIP() << "srec_cat is not installed";
    unsigned seed = 200;
    // The longest, 8185, is one byte below the >1FFA = 8186 that one program file holds, so OUT1
    // alone is enough at either offset.
    for (std::size_t length : {1u, 2u, 7u, 100u, 101u, 8185u}) {
        for (const char* offset : {"0xA000", "0x2000"}) {
            scratch_dir dir;
            const bytes data = random_bytes(length, seed++);
            write_file(dir / "in.bin", data);
            const run_result peer = run_tool(srec_cat, {"in.bin", "-binary", "-offset", offset, "-o", "in.obj",
                                                        "-TI_Tagged"}, dir.path());
            ASSERT_EQ(peer.status, 0) << peer.errors;
            // Makes sure the header is really there, or the test would no longer cover it.
            ASSERT_EQ(testing_support::read_text(dir / "in.obj")[0], 'K');

            run_result r = run_tool(MEMSNAP_PATH, {"in.obj", "DUMP", "-raw"}, dir.path());
            EXPECT_EQ(r.status, 0) << r.output;
            const unsigned first = static_cast<unsigned>(std::stoul(offset, nullptr, 16));
            // The last address is inclusive: 101 bytes at >A000 end at >A064.
            EXPECT_EQ(r.output, formats::format_text("File will be written raw\nWrote 'DUMP' from >%04X to >%04X\n",
                                                        first, first + static_cast<unsigned>(length) - 1));
            // No fill byte is expected, unlike with absdeck's objects, which hold whole words.
            EXPECT_EQ(read_file(dir / "DUMP"), data) << length << " bytes at " << offset;

            r = run_tool(MEMSNAP_PATH, {"in.obj", "OUT1"}, dir.path());
            EXPECT_EQ(r.status, 0) << r.output;
            expect_memory_holds(memory_from(dir, {"OUT1"}), static_cast<unsigned>(std::stoul(offset, nullptr, 16)), data);
        }
    }
}

TEST(PeerSrecord, ObjectsWrittenBySrecCatLoadToTheSameBytes)
{
    const std::string srec_cat = srec_cat_or_skip();
    if (srec_cat.empty()) GTEST_SKIP() << "srec_cat is not installed";

    // files and cartridge name what memsnap should write. 9000 bytes from >A000 reach >C327 and
    // need a second file, and 8192 bytes at >6000 make a cartridge image alone. The data at >DFF4
    // must load from there, not from a fixed boundary, since one file just holds its >1FFA bytes.
    const struct { unsigned address; std::size_t length; std::vector<std::string> files; std::string cartridge; } cases[] = {
        {0xA000, 1000, {"OUT1"}, ""},
        {0xA000, 9000, {"OUT1", "OUT2"}, ""},   // across the >BFFA split
        {0x2000, 0x1FFA, {"OUT1"}, ""},
        {0x6000, 8192, {}, "OUT1"},
        {0xDFF4, 0x1FFA, {"OUT1"}, ""},
    };
    unsigned seed = 1;
    for (const auto& c : cases) {
        scratch_dir dir;
        const bytes data = random_bytes(c.length, seed++);
        write_file(dir / "in.bin", data);
        char offset[16];
        std::snprintf(offset, sizeof offset, "0x%04X", c.address);
        const run_result peer = run_tool(srec_cat, {"in.bin", "-binary", "-offset", offset, "-o", "in.obj",
                                                    "-TI_Tagged", "-disable=header"}, dir.path());
        ASSERT_EQ(peer.status, 0) << peer.errors;

        run_result r = run_tool(MEMSNAP_PATH, {"in.obj", "DUMP", "-raw"}, dir.path());
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(read_file(dir / "DUMP"), data) << offset;

        r = run_tool(MEMSNAP_PATH, {"in.obj", "OUT1"}, dir.path());
        EXPECT_EQ(r.status, 0) << r.output;
        expect_memory_holds(memory_from(dir, c.files, c.cartridge), c.address, data);
    }
}

TEST(PeerSrecord, ReadsAbsdeckObjectsBackToTheInputBytes)
{
    const std::string srec_cat = srec_cat_or_skip();
    if (srec_cat.empty()) GTEST_SKIP() << "srec_cat is not installed";

    unsigned seed = 50;
    for (std::size_t length : {0u, 1u, 2u, 28u, 29u, 30u, 88u, 1001u, 20000u}) {
        for (const char* address : {"A000", "2000", "0100"}) {
            scratch_dir dir;
            const bytes data = random_bytes(length, seed++);
            write_file(dir / "in.bin", data);
            ASSERT_EQ(run_tool(ABSDECK_PATH, {"in.bin", "in.obj", address}, dir.path()).status, 0);
            // The negative offset moves the data back to address 0; without it the binary would
            // have filler in front up to the load address, >A000 bytes for A000.
            const std::string offset = std::string("-0x") + address;
            const run_result peer = run_tool(srec_cat, {"in.obj", "-TI_Tagged", "-offset", offset, "-o", "out.bin",
                                                        "-binary"}, dir.path());
            ASSERT_EQ(peer.status, 0) << peer.errors;
            bytes expected = data;
            // absdeck writes whole words: 29 bytes come back as 30, the last one >FF.
            if (length % 2 != 0) expected.push_back(0xFF);
            EXPECT_EQ(read_file(dir / "out.bin"), expected) << length << " bytes at " << address;
        }
    }
}

TEST(RoundTrip, MemsnapReadsAbsdeckObjectsBackToTheInputBytes)
{
    unsigned seed = 100;
    // The lengths are even, so no fill byte comes in and the dump must equal the input. The last
    // case runs up to >FFFF, as >DFF4 + >200C = >10000; a100 and 0xDFF4 try lower case and a
    // prefix in the address.
    const struct { const char* address; std::size_t length; } cases[] = {
        {"A000", 2}, {"A000", 28}, {"A000", 30}, {"A000", 88}, {"A000", 0x1FFA}, {"2000", 0x2000},
        {"6000", 0x2000}, {"a100", 4000}, {"0xDFF4", 0x200C},
    };
    for (const auto& c : cases) {
        scratch_dir dir;
        const bytes data = random_bytes(c.length, seed++);
        write_file(dir / "in.bin", data);
        ASSERT_EQ(run_tool(ABSDECK_PATH, {"in.bin", "in.obj", c.address}, dir.path()).status, 0);
        const run_result r = run_tool(MEMSNAP_PATH, {"in.obj", "DUMP", "-raw"}, dir.path());
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(read_file(dir / "DUMP"), data) << c.address << ' ' << c.length;
    }
}

} // namespace
