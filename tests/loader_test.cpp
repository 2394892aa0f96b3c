// The tag scanner and the object loader, on records given as text.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/object_loader.hpp"
#include "memsnap/command_line.hpp"
#include "memsnap/image_writer.hpp"
#include "tool_runner.hpp"

namespace {

using formats::load_state;
using region = formats::memory_region;

struct loaded {
    std::unique_ptr<load_state> state = std::make_unique<load_state>();
    formats::load_notes notes;
    std::string refusal; // empty when it loaded
};

// Loads `object` from memory, fed in pieces of `piece` bytes as a file's blocks come.
loaded load_text(const std::string& object, bool block_mode = false, std::size_t piece = SIZE_MAX)
{
    loaded result;
    formats::object_reader reader(*result.state, {block_mode, false});
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(object.data());
    for (std::size_t at = 0; at < object.size(); at += std::min(piece, object.size() - at))
        reader.feed({bytes + at, std::min(piece, object.size() - at)});
    const formats::done done = reader.finish();
    result.notes = reader.notes();
    // The loader gives a clause and its notes; memsnap words the line.
    if (!done) result.refusal = memsnap::load_refusal_line("in.obj", result.notes, done.message());
    return result;
}

// The addresses the load marked as loaded, lowest first.
std::vector<std::uint32_t> loaded_addresses(const load_state& s)
{
    std::vector<std::uint32_t> out;
    for (std::uint32_t a = 0; a <= 0xFFFF; ++a)
        if (s.loaded[a]) out.push_back(a);
    return out;
}

std::vector<int> bytes_at(const load_state& s, std::uint32_t from, std::size_t count)
{
    std::vector<int> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(s.image[from + i]);
    return out;
}

std::vector<region> marks_of(const load_state& s)
{
    std::vector<region> out;
    for (region r : {region::low, region::high1, region::high2, region::high3, region::cartridge})
        if (s.marked(r)) out.push_back(r);
    return out;
}

TEST(Regions, AcceptOnlyTheFiveOutputAreas)
{
    const struct { std::uint32_t address; std::optional<region> expected; } cases[] = {
        {0x1FFF, std::nullopt}, {0x2000, region::low}, {0x3FFF, region::low},
        {0x4000, std::nullopt}, {0x5FFF, std::nullopt}, {0x6000, region::cartridge},
        {0x7FFF, region::cartridge}, {0x8000, std::nullopt}, {0x9FFF, std::nullopt},
        {0xA000, region::high1}, {0xBFF9, region::high1}, {0xBFFA, region::high2},
        {0xDFF3, region::high2}, {0xDFF4, region::high3}, {0xFFFF, region::high3},
        {0x10000, std::nullopt}, {0x0000, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(formats::memory_region_of(c.address), c.expected) << std::hex << c.address;
}

TEST(TagScanner, LoadsDataWordsHighByteFirst)
{
    const struct {
        const char* name;
        std::string object;
        std::uint32_t at;
        std::vector<int> expected;
    } cases[] = {
        {"identification is stepped over whole", "00000PROGNAME9A000B1234B5678F\n", 0xA000, {0x12, 0x34, 0x56, 0x78}},
        {"data before any load address goes to A000", "B1234F\n", 0xA000, {0x12, 0x34}},
        {"the load address carries across records", "9A000B1234F\nB5678F\n", 0xA000, {0x12, 0x34, 0x56, 0x78}},
        {"lower-case digits, but b is no tag", "9a000bdeadBbeefF\n", 0xA000, {0xBE, 0xEF, 0x00}},
        {"an 'A' tag with no data word after it is harmless", "A0000F\n9A000B1234F\n", 0xA000, {0x12, 0x34}},
        {"a '1' field leaves the value that a 'B' without digits reuses", "9A000B12341A100BGGGGF\n", 0xA000,
         {0x12, 0x34, 0x12, 0x34}},
        {"the checksum tag is stepped over", "9A000B12347FFFFF\n", 0xA000, {0x12, 0x34, 0x00}},
        {"an odd load address", "9A001B1234F\n", 0xA000, {0x00, 0x12, 0x34}},
        {"CR LF after the F", "9A000B1234F\r\n9A002B5678F\r\n", 0xA000, {0x12, 0x34, 0x56, 0x78}},
        {"no line end at all", "9A000B1234F", 0xA000, {0x12, 0x34}},
        {"a field without digits keeps the last value", "9A000BxyzwF\n", 0xA000, {0xA0, 0x00}},
    };
    for (const auto& c : cases) {
        const loaded l = load_text(c.object);
        EXPECT_EQ(l.refusal, "") << c.name;
        EXPECT_EQ(bytes_at(*l.state, c.at, c.expected.size()), c.expected) << c.name;
    }
}

TEST(TagScanner, NotesLowestAndHighestWordAndTheRegionsReached)
{
    loaded l = load_text("00000PROGNAME9A000B1234B5678F\n");
    EXPECT_EQ(l.state->lowest, 0xA000u);
    EXPECT_EQ(l.state->highest, 0xA002u);
    EXPECT_EQ(marks_of(*l.state), std::vector<region>{region::high1});
    EXPECT_TRUE(l.state->data_found);

    l = load_text("9BFF8B1111B2222F\n");
    EXPECT_EQ(marks_of(*l.state), (std::vector<region>{region::high1, region::high2}));

    l = load_text("92000B0001F\n96000B0002F\n9DFF4B0003F\n");
    EXPECT_EQ(marks_of(*l.state), (std::vector<region>{region::low, region::high3, region::cartridge}));
    EXPECT_EQ(l.state->lowest, 0x2000u);
    EXPECT_EQ(l.state->highest, 0xDFF4u);
}

TEST(TagScanner, LoadsNothingFromRecordsThatCarryNoData)
{
    const char* cases[] = {
        "",
        "9A000 B1234F\n",                     // a blank ends the tag part at once
        ":end\n9A000B1234F\n",                // nothing is read after the end record
        "\n\n",
        "A0000F\n",
        // A definition record as assemblers write it: the symbol names are stepped over
        // whole, so the B of BEGIN is no data word.
        "6A000BEGIN 6A008XENTRY7FA44F\n",
        "5A000BUFFER4A002BLOCK 7F000F\n",
        "3A000B     F\n",
    };
    for (const char* object : cases) {
        const loaded l = load_text(object);
        EXPECT_EQ(l.refusal, "") << object;
        EXPECT_FALSE(l.state->data_found) << object;
        EXPECT_EQ(loaded_addresses(*l.state), std::vector<std::uint32_t>{}) << object;
    }
}

TEST(TagScanner, RefusesAWordOutsideTheRegionsAndNamesItsAddress)
{
    const struct { const char* object; const char* refusal; } cases[] = {
        {"9FFFEB1234B5678F\n", "bad address 0x10000\n"},
        {"97FFEB1111B2222F\n", "bad address 0x8000\n"},
        {"93FFEB1111B2222F\n", "bad address 0x4000\n"},
        {"91000B1234F\n", "bad address 0x1000\n"},
        {"9GGGGB1234F\n", "bad address 0x0000\n"},     // no number read yet: the field counts as 0
        {"9FFFFB1234B5678F\n", "bad address 0x10001\n"}, // a word at FFFF moves the address to 10001
    };
    for (const auto& c : cases) EXPECT_EQ(load_text(c.object).refusal, c.refusal) << c.object;
}

TEST(TagScanner, KeepsTheHighByteOfAWordAtFFFF)
{
    const loaded l = load_text("9FFFFB1234F\n");
    EXPECT_EQ(l.refusal, "");
    EXPECT_EQ(l.state->image[0xFFFF], 0x12);
    EXPECT_EQ(l.state->image[0x0000], 0x00);
    EXPECT_FALSE(l.state->loaded[0x0000]);
}

TEST(TagScanner, NeverReadsPastTheTextOfTheCurrentRecord)
{
    // After the short second line, the buffer still holds the end of the first one;
    // stepping on from the line end must not read its stale B4444.
    loaded l = load_text("9A000B1111B2222B3333B4444F\n9A100B5555\n");
    EXPECT_EQ(bytes_at(*l.state, 0xA100, 4), (std::vector<int>{0x55, 0x55, 0x00, 0x00}));
    EXPECT_EQ(loaded_addresses(*l.state),
              (std::vector<std::uint32_t>{0xA000, 0xA001, 0xA002, 0xA003, 0xA004, 0xA005, 0xA006, 0xA007, 0xA100, 0xA101}));

    // Likewise a short last block is walked over the bytes read only.
    std::string blocks = "9A000B1111B2222B3333B4444F";
    blocks.resize(80, ' ');
    blocks += "9A100B5555"; // byte 10 of the buffer still holds the B of B2222
    l = load_text(blocks, true);
    EXPECT_EQ(bytes_at(*l.state, 0xA100, 4), (std::vector<int>{0x55, 0x55, 0x00, 0x00}));
}

TEST(TagScanner, TextEndsAtTheFirstNul)
{
    const std::string object("9A000B1234\0" "B5678F\n", 18);
    const loaded l = load_text(object);
    EXPECT_EQ(loaded_addresses(*l.state), (std::vector<std::uint32_t>{0xA000, 0xA001}));
}

TEST(TagScanner, ReadsTheTagsOtherWritersAdd)
{
    // A K record's field is the length of the whole tag; its free text is stepped over.
    std::string identified = "K0024";
    identified += "B1111 written by another tool";
    identified.resize(0x24, '.');
    identified += "9A000B1234F\n";
    const struct { const char* name; std::string object; std::uint32_t at; std::vector<int> expected; } cases[] = {
        {"K and its free text", identified, 0xA000, {0x12, 0x34, 0x00}},
        {"a K field under 5 steps 5", "K0002B1234F\n", 0xA000, {0x12, 0x34}},
        {"a * byte advances by one", "9A000B1234*56B789AF\n", 0xA000, {0x12, 0x34, 0x56, 0x78, 0x9A}},
        {"* does not change the value a bare B reuses", "9A000B1234*56BxxxxF\n", 0xA000, {0x12, 0x34, 0x56, 0x12, 0x34}},
        {"K does not either", "9A000B1234K0005BxxxxF\n", 0xA000, {0x12, 0x34, 0x12, 0x34}},
    };
    for (const auto& c : cases) {
        const loaded l = load_text(c.object);
        EXPECT_EQ(l.refusal, "") << c.name;
        EXPECT_EQ(bytes_at(*l.state, c.at, c.expected.size()), c.expected) << c.name;
    }

    // A raw dump ends at the last byte stored.
    EXPECT_EQ(load_text("9A000B1234*56F\n").state->dump_end, 0xA002u);
    EXPECT_EQ(load_text("9A000B1234F\n").state->dump_end, 0xA001u);
    EXPECT_EQ(load_text("9A003B1234F\n").state->dump_end, 0xA003u);
    EXPECT_EQ(load_text("9A000*12F\n").state->dump_end, 0xA000u);
    EXPECT_EQ(load_text("97FFF*12*34F\n").refusal, "bad address 0x8000\n");

    // The entry point: the last '1' tag.
    EXPECT_FALSE(load_text("9A000B1234F\n").state->entry);
    EXPECT_EQ(load_text("1A000F\n1B000F\n").state->entry, 0xB000);
}

TEST(TagScanner, ChecksChecksums)
{
    // The definition record of the worked example of the checksum rule, and damaged copies.
    const struct { std::string object; unsigned checksum_failure_record; } cases[] = {
        {"50000MUSIC 7FD33F\n", 0},
        {"50000MUSIC 7FD34F\n", 1},
        {"9A000B1234F\n50000MUSIC 7FD34F\n50000MUSIC 7FD3F\n", 2},
        {"9A000B12347F\n", 1}, // a field without digits fails
    };
    for (const auto& c : cases) {
        const loaded l = load_text(c.object);
        EXPECT_EQ(l.refusal, "") << c.object;
        EXPECT_EQ(l.notes.checksum_failure_record, c.checksum_failure_record) << c.object;
    }
}

TEST(TagScanner, RefusesRelocatableCode)
{
    using namespace std::string_literals;
    // Record number of the refusal, or 0 when the object loads.
    const struct { std::string object; unsigned refused_in; } cases[] = {
        {"00006        A0000B1234B5678B9ABC7F969F\n50000MUSIC 7FD33F\n", 1}, // the worked example
        {"9A000B0001A0000B1111C0002B2222F\n", 1},
        {"9A000B1234F\n\n\0\nC1234F\nA0000F\n"s, 4}, // records count from 1, skipped ones too
        {"A0000F\nB1234F\n", 2},                        // the 'A' holds until the next '9'
        {"A0000F\n9A000B1234F\n", 0},
        {"5A000CBUFFF\n", 0},                           // C inside a symbol name is no tag
    };
    for (const auto& c : cases) {
        const loaded l = load_text(c.object);
        EXPECT_EQ(l.refusal, c.refused_in ? "Can't load relocatable code (record " + std::to_string(c.refused_in) +
                                                "): memsnap places absolute data only; link the object to absolute "
                                                "addresses first\n"
                                          : "")
            << c.object;
        EXPECT_EQ(l.notes.relocatable_record, c.refused_in) << c.object;
    }
}

TEST(TagScanner, WalksCompressedRecords)
{
    using b = std::uint8_t;
    load_state state;
    formats::tag_scanner scanner(state, false);
    // Program identification with an 8-character name, then binary fields; NUL bytes are
    // data, and the last B lacks a byte of its field, which ends the record.
    const std::vector<b> record = {0x01, 0x00, 0x06, 'N', 'A', 'M', 'E', ' ', ' ', ' ', ' ',
                                   '9', 0xA0, 0x00, 'B', 0x00, 0x12, 'B', 0x00, 0x00, '1', 0xA0, 0x02,
                                   'B', 0x56};
    EXPECT_EQ(scanner.walk_compressed(record), formats::tag_scanner::result::more);
    EXPECT_EQ(bytes_at(state, 0xA000, 4), (std::vector<int>{0x00, 0x12, 0x00, 0x00}));
    EXPECT_EQ(loaded_addresses(state), (std::vector<std::uint32_t>{0xA000, 0xA001, 0xA002, 0xA003}));
    EXPECT_EQ(state.entry, 0xA002);

    const std::vector<b> relocatable_word = {'9', 0xA0, 0x04, 'C', 0x12, 0x34};
    EXPECT_EQ(scanner.walk_compressed(relocatable_word), formats::tag_scanner::result::relocatable);
    const std::vector<b> placed_by_a = {'A', 0x00, 0x00, 'B', 0x12, 0x34};
    EXPECT_EQ(scanner.walk_compressed(placed_by_a), formats::tag_scanner::result::relocatable);

    const std::vector<b> refused = {'9', 0x80, 0x00, 'B', 0x12, 0x34};
    EXPECT_EQ(scanner.walk_compressed(refused), formats::tag_scanner::result::refused);
    const std::vector<b> end = {':', 'x'};
    EXPECT_EQ(scanner.walk_compressed(end), formats::tag_scanner::result::end_of_object);
}

TEST(LoadObject, WarnsAboutAFileReadInTheWrongMode)
{
    using testing_support::fixture;
    const std::string blocks = testing_support::read_text(fixture("peer-objects/c8_mixed.obj"));
    const std::string lines = testing_support::read_text(fixture("peer-objects/c8_mixed.lines.obj"));

    // Without a single line end, the object is read as 80-byte records, with no warning.
    const loaded auto_blocks = load_text(blocks, false);
    EXPECT_TRUE(auto_blocks.notes.read_as_blocks);
    EXPECT_FALSE(auto_blocks.notes.overlong_line);
    EXPECT_EQ(auto_blocks.state->image, load_text(blocks, true).state->image);
    EXPECT_FALSE(load_text(lines, false).notes.overlong_line);
    EXPECT_FALSE(load_text(lines, false).notes.read_as_blocks);
    EXPECT_TRUE(load_text(lines, true).notes.block_line_end);
    EXPECT_FALSE(load_text(blocks, true).notes.block_line_end);

    // A line of exactly 126 characters and its line end fits one record.
    EXPECT_FALSE(load_text("F" + std::string(125, ' ') + "\n").notes.overlong_line);
    EXPECT_TRUE(load_text("F" + std::string(126, ' ') + "\n").notes.overlong_line);
}

TEST(LoadObject, BothPhysicalFormsOfAPeerObjectLoadTheSameImage)
{
    using testing_support::fixture;
    for (const char* name : {"c2_span", "c8_mixed"}) {
        const std::string base = std::string("peer-objects/") + name;
        const loaded from_blocks = load_text(testing_support::read_text(fixture(base + ".obj")), true);
        const loaded from_lines = load_text(testing_support::read_text(fixture(base + ".lines.obj")), false);
        EXPECT_EQ(from_blocks.refusal, "");
        EXPECT_TRUE(from_blocks.state->data_found);
        EXPECT_EQ(from_blocks.state->image, from_lines.state->image) << name;
        EXPECT_EQ(from_blocks.state->marks, from_lines.state->marks) << name;

        // The peer's own binary holds the program from its lowest to its highest byte.
        const auto bin = testing_support::read_file(fixture(base + ".bin"));
        const std::uint32_t low = from_blocks.state->lowest;
        ASSERT_EQ(from_blocks.state->highest + 2 - low, bin.size()) << name;
        EXPECT_TRUE(std::equal(bin.begin(), bin.end(), from_blocks.state->image.begin() + low)) << name;
    }
}

// Fed a byte at a time, or in pieces that cut records anywhere, the loader gives what it
// gives fed whole: lines, blocks, a TIFILES file, a compressed object, and the refusals.
TEST(LoadObject, FedInPiecesLoadsWhatItLoadsWhole)
{
    using testing_support::fixture;
    const std::string not_an_object = "* a comment\n9A000B1234F\n";
    const std::string objects[] = {
        testing_support::read_text(fixture("peer-objects/c8_mixed.obj")),
        testing_support::read_text(fixture("peer-objects/c8_mixed.lines.obj")),
        testing_support::read_text(fixture("peer-objects/c8_mixed.tfi")),
        testing_support::read_text(fixture("peer-objects/c2_span.cmp.tfi")),
        testing_support::read_text(fixture("peer-objects/c2_span.cmp.obj")),
        "9A000B1234F\n97FFEB1111B2222F\n", not_an_object, "9A000B1234F\nC0002F\n", "9A000B1234F",
    };
    for (const std::string& object : objects) {
        const loaded whole = load_text(object);
        for (std::size_t piece : {1, 3, 80, 127, 4096}) {
            const loaded pieces = load_text(object, false, piece);
            EXPECT_EQ(pieces.refusal, whole.refusal) << piece;
            EXPECT_EQ(pieces.state->image, whole.state->image) << piece;
            EXPECT_EQ(pieces.notes.no_end_record, whole.notes.no_end_record) << piece;
            EXPECT_EQ(pieces.notes.read_as_blocks, whole.notes.read_as_blocks) << piece;
            EXPECT_EQ(pieces.notes.checksum_failure_record, whole.notes.checksum_failure_record) << piece;
        }
    }
    EXPECT_EQ(load_text(not_an_object).refusal,
              "Can't load 'in.obj': it does not begin like an object file (its first record starts with '*')\n");
}

TEST(ParseArguments, TakesTwoNamesThenOptionsInTheirOrder)
{
    const char* argv[] = {"memsnap", "-raw", "a.obj", "-block", "-RAW", "--raw", "raw", "-raw"};
    const memsnap::memsnap_options options = memsnap::parse_arguments(8, argv);
    EXPECT_EQ(options.input_name, "-raw");
    EXPECT_EQ(options.output_name, "a.obj");
    EXPECT_TRUE(options.raw);
    EXPECT_TRUE(options.block);
    const std::string ignored = " is not an option and is ignored; the options are -raw, -block and -trim\n";
    EXPECT_EQ(options.notes, (std::vector<std::string>{"Input File will be read as block\n", "Warning: '-RAW'" + ignored,
                                                       "Warning: '--raw'" + ignored, "Warning: 'raw'" + ignored,
                                                       "File will be written raw\n"}));
}

} // namespace
