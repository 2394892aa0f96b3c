// The tagged object record operations, pinned by the worked examples of the format.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "formats/records.hpp"

namespace {

using formats::record_text;

std::string text_of(const record_text& r) { return std::string(r.view()); }

// A field is its tag and exactly four hex digits, five characters in all, so small values keep
// their leading zeros.
TEST(AppendField, WritesFourUpperCaseDigitsWithLeadingZeros)
{
    const struct { char tag; std::uint16_t value; const char* expected; } cases[] = {
        {'B', 0x0000, "B0000"},
        {'B', 0x1FFA, "B1FFA"},
        {'B', 0xFFFF, "BFFFF"},
        {'B', 0x04 * 256 + 0x60, "B0460"}, // the bytes 04 then 60
        {'9', 0xA000, "9A000"},
        {'A', 0x0012, "A0012"},
    };
    for (const auto& c : cases) {
        record_text r;
        ASSERT_TRUE(formats::append_field(r, c.tag, c.value));
        EXPECT_EQ(text_of(r), c.expected);
    }
}

// The checksum is the 16-bit two's complement of the sum of the character codes, the closing tag 7
// included: 7 alone is code 0x37, and 0x10000 - 0x37 = 0xFFC9.
TEST(Checksum, MatchesTheWorkedExamples)
{
    // Six bytes 12 34 56 78 9A BC as the first record of a relocatable module.
    EXPECT_EQ(formats::record_checksum("00006        A0000B1234B5678B9ABC7"), 0xF969);
    // These codes add up to 0x2CD, and 0x10000 - 0x2CD = 0xFD33.
    EXPECT_EQ(formats::record_checksum("50000MUSIC 7"), 0xFD33);
    EXPECT_EQ(formats::record_checksum("7"), 0xFFC9);
}

// The text comes without its 7, yet the four digits count it: 50000MUSIC closes with FD33, the sum
// of the text with the 7.
TEST(Checksum, CloseWithChecksumAppendsSevenChecksumF)
{
    const struct { const char* text; const char* closed; } cases[] = {
        {"", "7FFC9F"},
        {"00006        A0000B1234B5678B9ABC", "00006        A0000B1234B5678B9ABC7F969F"},
        {"50000MUSIC ", "50000MUSIC 7FD33F"},
        {"00014        A0000B0102B0304B0506B0708B090AB0B0CB0D0EB0F10B1112",
         "00014        A0000B0102B0304B0506B0708B090AB0B0CB0D0EB0F10B11127F319F"},
        {"A0012B1314", "A0012B13147FDBAF"},
    };
    for (const auto& c : cases) {
        record_text r;
        r.append(c.text);
        ASSERT_TRUE(formats::close_with_checksum(r));
        EXPECT_EQ(text_of(r), c.closed);
    }
}

// The tail is 80000F, as long as the checked one, and no sum over the text goes into it.
TEST(CloseUnchecked, AppendsTheFixedTail)
{
    record_text r;
    r.append("9A000B1234B5678");
    ASSERT_TRUE(formats::close_unchecked(r));
    EXPECT_EQ(text_of(r), "9A000B1234B567880000F");
}

TEST(RecordText, RefusesTextBeyondItsCapacityAndKeepsWhatItHad)
{
    record_text r;
    // Five characters stay free: one too few for either six-character closing, just enough for one
    // field of a tag and four digits.
    ASSERT_TRUE(r.append(std::string(record_text::capacity - 5, 'x')));
    EXPECT_FALSE(formats::close_with_checksum(r));
    EXPECT_FALSE(formats::close_unchecked(r));
    // A refused closing leaves nothing behind, not even its tag, or the field below would no
    // longer fit.
    EXPECT_EQ(r.size(), record_text::capacity - 5);
    EXPECT_TRUE(formats::append_field(r, 'B', 1));
    EXPECT_FALSE(formats::append_field(r, 'B', 1));
}

TEST(PadAndNumber, BlankFillsToColumn76AndNumbersColumns77To80)
{
    formats::numbered_record out{};
    // The text has 17 characters, so 59 blanks bring it to column 76 before the number.
    ASSERT_TRUE(formats::pad_and_number("50000MUSIC 7FD33F", 2, out));
    EXPECT_EQ(std::string(out.data(), out.size()), "50000MUSIC 7FD33F" + std::string(59, ' ') + "0002");

    ASSERT_TRUE(formats::pad_and_number(":xbreloc by Garvo", 375, out));
    EXPECT_EQ(std::string(out.data() + 76, 4), "0375");

    const std::string full(76, 'B');
    ASSERT_TRUE(formats::pad_and_number(full, 1, out));
    EXPECT_EQ(std::string(out.data(), out.size()), full + "0001");
}

TEST(PadAndNumber, RefusesWhatCannotMakeAnEightyCharacterRecord)
{
    formats::numbered_record out{};
    // The fill shows whether a refused call wrote to the record: its first character must still be
    // x after all three.
    out.fill('x');
    EXPECT_FALSE(formats::pad_and_number(std::string(77, 'B'), 1, out));
    EXPECT_FALSE(formats::pad_and_number("7FFC9F", 0, out));
    EXPECT_FALSE(formats::pad_and_number("7FFC9F", 10000, out));
    EXPECT_EQ(out[0], 'x');
    // Four decimal columns hold at most 9999, and 0 is refused too, so numbers run from 1.
    EXPECT_TRUE(formats::pad_and_number("7FFC9F", 9999, out));
}

TEST(ReadHexField, ReadsAtMostFourDigitsOfEitherCase)
{
    // The expected value is an int so that -1 can mean no value, distinct from 0xFFFF, which -001
    // really gives: the sign counts among the four characters and minus one wraps to 16 bits.
    const struct { const char* text; int expected; } cases[] = {
        {"a0f3", 0xA0F3},
        {"A0F3", 0xA0F3},
        {"1234F", 0x1234},     // the next tag is a hex letter and must not be taken
        {"1234B5678", 0x1234},
        {"12 F", 0x12},
        {"  7F", 0x7F},        // white space before the digits is skipped
        {"\n12", 0x12},
        {"0x12", 0x12},        // a prefix counts among the four characters
        {"-001", 0xFFFF},
        {"", -1},
        {" ", -1},
        {"GHIJ", -1},
        {"\r\n", -1},
    };
    for (const auto& c : cases) {
        const auto value = formats::read_hex_field(c.text);
        if (c.expected < 0)
            EXPECT_FALSE(value.has_value()) << '"' << c.text << '"';
        else
            EXPECT_EQ(value, std::optional<std::uint16_t>(static_cast<std::uint16_t>(c.expected)))
                << '"' << c.text << '"';
    }
}

} // namespace
