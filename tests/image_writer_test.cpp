// Which files memsnap makes of a loaded image, under which names, and what it reports lost.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/program.hpp"
#include "formats/text.hpp"
#include "memsnap/image_writer.hpp"

namespace {

using memsnap::output_plan;
using memsnap::file_kind;
using memsnap::planned_file;

// A load_state as the loader leaves it after the words at `addresses`.
std::unique_ptr<formats::load_state> loaded_words(const std::vector<std::uint32_t>& addresses)
{
    // One state is shared by the records below, so the words pile up in it in the order of
    // `addresses`, which need not be ascending.
    auto state = std::make_unique<formats::load_state>();
    std::string object;
    for (std::uint32_t a : addresses) {
        char record[32];
        // For 0xA000 the record is "9A000B1234F": tag 9 sets the load address, B loads the word
        // >1234 there, and F ends the record. A word fills two bytes, so this one covers >A000 and
        // >A001. The four-digit field expects addresses no higher than 0xFFFF.
        std::snprintf(record, sizeof record, "9%04XB1234F", a);
        formats::tag_scanner scanner(*state, false);
        EXPECT_EQ(scanner.walk(record), formats::tag_scanner::result::more) << record;
    }
    return state;
}

// The loaded state is a temporary, destroyed before the caller sees the plan. The name goes in
// twice, as an option and as an argument, and the tests expect an empty one to be refused.
formats::expected<output_plan> plan_for(const std::vector<std::uint32_t>& addresses, const std::string& name,
                                        bool raw = false)
{
    memsnap::memsnap_options options;
    options.output_name = name;
    options.raw = raw;
    return memsnap::plan_outputs(options, *loaded_words(addresses), name);
}

// The fields of a planned file that the tests compare. The defaulted equality lets whole vectors
// be matched, so order and count are checked as well.
struct file_summary {
    memsnap::file_kind kind;
    std::string name;
    std::uint32_t first;
    std::uint32_t last;
    std::uint16_t flag;
    bool operator==(const file_summary&) const = default;
};

// A refused plan records a failure with its message and gives an empty list, so the plan is not
// dereferenced when it holds no files.
std::vector<file_summary> summary(const formats::expected<output_plan>& plan)
{
    std::vector<file_summary> out;
    EXPECT_TRUE(plan) << plan.message();
    if (plan)
        for (const planned_file& f : plan->files) out.push_back({f.kind, f.name, f.first, f.last, f.flag});
    return out;
}

constexpr auto program = file_kind::program;
constexpr auto cartridge = file_kind::cartridge;
constexpr auto raw = file_kind::raw;

// A program file spans 0x1FFA bytes whatever part of it was loaded: >A000 to >BFF9, for instance.
// Its flag is >FFFF when another program file follows and 0 on the last one.
TEST(PlanOutputs, ProgramFilesFollowTheFixedOrderUnderSteppingNames)
{
    EXPECT_EQ(summary(plan_for({0xA000, 0xA0FE}, "OUT1")),
              (std::vector<file_summary>{{program, "OUT1", 0xA000, 0xBFF9, 0x0000}}));

    // The words are loaded out of order to show that load order does not matter. OUT3 has flag 0
    // although OUT4 follows, because a cartridge file does not continue the program chain.
    EXPECT_EQ(summary(plan_for({0xDFF4, 0x6000, 0x2000, 0xA000}, "OUT1")),
              (std::vector<file_summary>{
                  {program, "OUT1", 0xA000, 0xBFF9, 0xFFFF},
                  {program, "OUT2", 0x2000, 0x3FF9, 0xFFFF},
                  {program, "OUT3", 0xDFF4, 0xFFED, 0x0000},
                  {cartridge, "OUT4", 0x6000, 0x7FFF, 0},
              }));

    EXPECT_EQ(summary(plan_for({0x6000}, "CART")),
              (std::vector<file_summary>{{cartridge, "CART", 0x6000, 0x7FFF, 0}}));

    // A single word at >7000 still gives the whole cartridge range from >6000, and G steps to H in
    // the name.
    EXPECT_EQ(summary(plan_for({0x2000, 0x7000}, "PROG")),
              (std::vector<file_summary>{{program, "PROG", 0x2000, 0x3FF9, 0x0000},
                                         {cartridge, "PROH", 0x6000, 0x7FFF, 0}}));

    // The word at >BFF8 fills the last two bytes of the first range and >BFFA begins the next, so
    // two files result. Stepping is by character code, hence ':' after '9'.
    EXPECT_EQ(summary(plan_for({0xBFF8, 0xBFFA}, "OUT9")),
              (std::vector<file_summary>{{program, "OUT9", 0xA000, 0xBFF9, 0xFFFF},
                                         {program, "OUT:", 0xBFFA, 0xDFF3, 0x0000}}));
}

// A plan of n files steps the last character n - 1 times. From >FE, two files reach >FF and pass,
// while three would need >100 and are refused. One file needs no step, so even >FF will do.
TEST(PlanOutputs, RefusesANameThatCannotBeSteppedFarEnough)
{
    const std::string ends_ff = std::string("OUT") + '\xFF';
    const std::string ends_fe = std::string("OUT") + '\xFE';
    const std::string overflow = "Can't name %zu files after '%s': stepping its last character would pass character "
                                 "code >FF\n";
    const std::string empty = "The output name is empty: give a file name to write\n";
    EXPECT_EQ(plan_for({0xA000}, ends_ff).message(), "");
    EXPECT_EQ(plan_for({0xA000, 0x6000}, ends_ff).message(), formats::format_text(overflow.c_str(), 2, ends_ff.c_str()));
    EXPECT_EQ(plan_for({0xA000, 0x6000}, ends_fe).message(), "");
    EXPECT_EQ(plan_for({0xA000, 0x2000, 0x6000}, ends_fe).message(),
              formats::format_text(overflow.c_str(), 3, ends_fe.c_str()));
    EXPECT_EQ(plan_for({0xA000}, "").message(), empty);
    EXPECT_EQ(plan_for({0xA000}, "", true).message(), empty);
}

TEST(PlanOutputs, NothingLoadedMeansNoFile)
{
    for (bool as_raw : {false, true})
        EXPECT_EQ(plan_for({}, "OUT1", as_raw).message(), "Didn't find any absolute data to write!\n");
}

// The end is the highest word's address with its lowest bit set: >A002 gives >A003, and >A003
// stays >A003. The start must be even.
TEST(PlanOutputs, RawDumpRunsFromTheLowestWordToTheEndOfTheHighest)
{
    const struct { std::vector<std::uint32_t> words; std::uint32_t first, last; } cases[] = {
        {{0xA000, 0xA002}, 0xA000, 0xA003},
        {{0xA000, 0xA003}, 0xA000, 0xA003}, // the word at an odd address keeps its high byte
        {{0x2000, 0xA000}, 0x2000, 0xA001}, // 32,770 bytes, zero between the words
        {{0xA000}, 0xA000, 0xA001},         // a single word is dumped too
        {{0xFFFE}, 0xFFFE, 0xFFFF},
    };
    for (const auto& c : cases) {
        const auto plan = plan_for(c.words, "OUT1", true);
        EXPECT_EQ(summary(plan), (std::vector<file_summary>{{raw, "OUT1", c.first, c.last, 0}}));
        EXPECT_TRUE(plan && plan->lost.empty());
    }
    // An odd address is refused only as the lowest one; above, >A003 was accepted as the highest.
    EXPECT_EQ(plan_for({0xA001, 0xA003}, "OUT1", true).message(), "Can't start a dump at an odd memory address = >A001\n");
    EXPECT_EQ(plan_for({0xA001}, "OUT1", true).message(), "Can't start a dump at an odd memory address = >A001\n");
}

// Loss is counted in bytes, and neighbouring lost bytes join into one inclusive run: three words
// from >3FFA become >3FFA to >3FFF. The word at >BFF9 straddles two ranges, and its low byte is
// kept only when another word, such as >C000, brings in the second file. For >FFFF the run stops
// at the top of memory.
TEST(PlanOutputs, ReportsLoadedBytesThatNoFileCarries)
{
    const struct {
        std::vector<std::uint32_t> words;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> lost;
    } cases[] = {
        {{0xA000}, {}},
        {{0x3FFA, 0x3FFC, 0x3FFE}, {{0x3FFA, 0x3FFF}}},
        {{0x3FFF}, {{0x3FFF, 0x4000}}},
        {{0xBFF9}, {{0xBFFA, 0xBFFA}}},               // its low byte needs a BFFA file
        {{0xBFF9, 0xC000}, {}},
        {{0xDFF3}, {{0xDFF4, 0xDFF4}}},
        {{0x7FFF}, {{0x8000, 0x8000}}},               // past the end of the cartridge image
        {{0xFFEC, 0xFFEE, 0xFFFF}, {{0xFFEE, 0xFFEF}, {0xFFFF, 0xFFFF}}},
    };
    for (const auto& c : cases) {
        const auto plan = plan_for(c.words, "OUT1");
        // This must stop the test on a refused plan, since `lost` is read through it next.
        ASSERT_TRUE(plan);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> lost;
        for (const auto& run : plan->lost) lost.emplace_back(run.first, run.last);
        EXPECT_EQ(lost, c.lost) << std::hex << c.words.front();
    }
}

} // namespace
