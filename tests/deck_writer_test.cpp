// absdeck's line building and load address argument.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "absdeck/deck_writer.hpp"

namespace {

std::vector<std::string> deck_of(std::uint16_t address, const std::vector<std::uint16_t>& words)
{
    absdeck::deck_writer deck(address);
    std::vector<std::string> lines;
    for (std::uint16_t w : words)
        if (auto line = deck.add_word(w)) lines.emplace_back(*line);
    if (auto line = deck.finish()) lines.emplace_back(*line);
    EXPECT_EQ(deck.data_lines(), static_cast<int>(lines.size()));
    return lines;
}

TEST(DeckWriter, ClosesEachLineAtSeventyFiveCharactersOfTags)
{
    EXPECT_EQ(deck_of(0xA000, {}), std::vector<std::string>{"9A00080000F"});
    EXPECT_EQ(deck_of(0xA000, {0x0102, 0x03FF}), std::vector<std::string>{"9A000B0102B03FF80000F"});

    std::string first = "92000";
    for (int i = 0; i < 14; ++i) first += "B1111";
    first += "80000F";
    std::string later;
    for (int i = 0; i < 15; ++i) later += "B1111";
    later += "80000F";

    EXPECT_EQ(deck_of(0x2000, std::vector<std::uint16_t>(14, 0x1111)), std::vector<std::string>{first});
    EXPECT_EQ(deck_of(0x2000, std::vector<std::uint16_t>(15, 0x1111)),
              (std::vector<std::string>{first, "B111180000F"}));
    EXPECT_EQ(deck_of(0x2000, std::vector<std::uint16_t>(44, 0x1111)),
              (std::vector<std::string>{first, later, later}));
    EXPECT_EQ(first.size(), 81u);
}

TEST(LoadAddress, ReadsHexAsTheScanfConversionDoes)
{
    const struct { const char* text; std::optional<std::uint16_t> expected; } cases[] = {
        {"A000", 0xA000}, {"a000", 0xA000}, {"0xA000", 0xA000}, {"0XA000", 0xA000},
        {"  100", 0x0100}, {"+2000", 0x2000}, {"A000zz", 0xA000}, {"0", 0}, {"FFFF", 0xFFFF},
        {"0000FFFF", 0xFFFF},
        {"", std::nullopt}, {"zz", std::nullopt}, {"0x", std::nullopt}, {"-1", std::nullopt},
        {"10000", std::nullopt}, {"FFFFFFFFF", std::nullopt}, {"   ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(absdeck::parse_load_address(c.text), c.expected) << '"' << c.text << '"';
}

} // namespace
