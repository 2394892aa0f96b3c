// absdeck's line building and load address argument.
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "absdeck/deck_writer.hpp"

namespace {

// The deck lines of `words`, given to the writer in pieces of `piece` bytes as absdeck
// gives it its input blocks; each line without its line end.
std::vector<std::string> deck_of(std::uint16_t address, const std::vector<std::uint16_t>& words, std::size_t piece = 4)
{
    std::vector<std::uint8_t> data;
    // High byte first, the order in which absdeck reads words: 0x0102 becomes 01, 02.
    for (std::uint16_t w : words) data.insert(data.end(), {static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w)});
    // One writer takes all the pieces, because a line left open by one call goes on in the next.
    absdeck::deck_writer deck(address);
    std::string text;
    for (std::size_t at = 0; at < data.size(); at += piece) {
        // The last piece may be shorter: three words in pieces of 4 bytes come as 4 and 2. The
        // tests use even piece sizes, so no word is split between two calls.
        const std::span<const std::uint8_t> bytes = std::span(data).subspan(at, std::min(piece, data.size() - at));
        // The writer gets a bare pointer, so the buffer must have its full bound before the call;
        // the count returned then cuts it to the text written.
        std::string out(absdeck::deck_writer::text_bound(bytes.size()), '\0');
        out.resize(deck.put_words(bytes, out.data()));
        text += out;
    }
    std::string close(absdeck::deck_writer::text_bound(0), '\0');
    close.resize(deck.put_close(close.data()));
    text += close;
    std::vector<std::string> lines;
    // Text after the last newline would be dropped here, so a final line without its end shows up
    // as a missing line.
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(deck.data_lines(), static_cast<int>(lines.size()));
    return lines;
}

TEST(DeckWriter, ClosesEachLineAtSeventyFiveCharactersOfTags)
{
    // With no words the deck is still one line: the tag 9 with the address, then the closing
    // 80000F.
    EXPECT_EQ(deck_of(0xA000, {}), std::vector<std::string>{"9A00080000F"});
    EXPECT_EQ(deck_of(0xA000, {0x0102, 0x03FF}), std::vector<std::string>{"9A000B0102B03FF80000F"});

    // The address and 14 words fill the first line: 5 + 14 * 5 = 75 characters before the closing
    // 80000F. Later lines carry no address, so they hold 15 words.
    const std::string first = "92000B1111B1111B1111B1111B1111B1111B1111B1111B1111B1111B1111B1111B1111B111180000F";
    const std::string later = "B1111B1111B1111B1111B1111B1111B1111B1111B1111B1111B1111B1111B1111B1111B111180000F";
    // Line breaks must not depend on the piece size: one word a call, two, fifteen (past the end
    // of the first line), or everything at once.
    for (std::size_t piece : {2u, 4u, 30u, 1000u}) {
        EXPECT_EQ(deck_of(0x2000, std::vector<std::uint16_t>(14, 0x1111), piece), std::vector<std::string>{first});
        EXPECT_EQ(deck_of(0x2000, std::vector<std::uint16_t>(15, 0x1111), piece),
                  (std::vector<std::string>{first, "B111180000F"}));
        // 44 words are 14 + 15 + 15, so the last line is exactly full and no empty one may follow
        // it.
        EXPECT_EQ(deck_of(0x2000, std::vector<std::uint16_t>(44, 0x1111), piece),
                  (std::vector<std::string>{first, later, later}));
    }
}

TEST(LoadAddress, ReadsHexAsTheScanfConversionDoes)
{
    // The optional keeps address 0 apart from a refusal. The value counts, not the number of
    // digits: 0000FFFF is read, while 10000 is refused rather than cut to 16 bits, which would
    // give 0.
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
