// xbreloc's relocatable module: the documented records, and a decode of many inputs.
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool_runner.hpp"
#include "xbreloc/module_builder.hpp"

namespace {

using namespace testing_support;

// Copies each used record out by pointer and size, so the strings stay valid after the table is
// freed on return. A failed build is only recorded as a failure; the caller still gets whatever
// records the table counts as used, so callers that index the result check its size first.
std::vector<std::string> module_of(const bytes& input)
{
    auto table = std::make_unique<xbreloc::record_table>();
    EXPECT_TRUE(xbreloc::build_module(input, *table));
    std::vector<std::string> records;
    for (const auto& r : table->used()) records.emplace_back(r.data(), r.size());
    return records;
}

// The numbered record of a tag part, built here independently of the library.
std::string numbered(const std::string& tag_part, int sequence)
{
    char number[8];
    std::snprintf(number, sizeof number, "%04d", sequence);
    // A tag part may have at most 76 characters: the subtraction is unsigned and would wrap for a
    // longer one. The 17 characters of the MUSIC record get 59 blanks, and four digits bring it to
    // 80 columns.
    return tag_part + std::string(76 - tag_part.size(), ' ') + number;
}


const std::string blanks8(8, ' ');

TEST(BuildModule, MatchesTheDocumentedModules)
{
    // The tag parts leave out the padding and the sequence number, which numbered adds. A checksum
    // is the negated sum of the codes through the 7: for 50000MUSIC 7 the sum is >2CD, and >10000
    // - >2CD = >FD33. An odd last byte is filled up with zero, as in BAB00, while the length in
    // front stays 00001.
    const struct { const char* name; bytes input; std::vector<std::string> tag_parts; } cases[] = {
        {"six bytes", {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC},
         {"00006" + blanks8 + "A0000B1234B5678B9ABC7F969F", "50000MUSIC 7FD33F", ":xbreloc by Garvo"}},
        {"twenty bytes", counting_bytes(20),
         {"00014" + blanks8 + "A0000B0102B0304B0506B0708B090AB0B0CB0D0EB0F10B11127F319F",
          "A0012B13147FDBAF", "50000MUSIC 7FD33F", ":xbreloc by Garvo"}},
        {"four bytes", {1, 2, 3, 4},
         {"00004" + blanks8 + "A0000B0102B03047FAC6F", "50000MUSIC 7FD33F", ":xbreloc by Garvo"}},
        {"empty", {}, {"00000" + blanks8 + "7FDD9F", "50000MUSIC 7FD33F", ":xbreloc by Garvo"}},
        // Nine words fill the first record; the tenth opens the next, behind its A field.
        {"eighteen bytes", counting_bytes(18),
         {"00012" + blanks8 + "A0000B0102B0304B0506B0708B090AB0B0CB0D0EB0F10B11127F31BF", "50000MUSIC 7FD33F",
          ":xbreloc by Garvo"}},
        {"nineteen bytes", counting_bytes(19),
         {"00013" + blanks8 + "A0000B0102B0304B0506B0708B090AB0B0CB0D0EB0F10B11127F31AF", "A0012B13007FDBFF",
          "50000MUSIC 7FD33F", ":xbreloc by Garvo"}},
        {"one byte", {0xAB},
         {"00001" + blanks8 + "A0000BAB007FBB2F", "50000MUSIC 7FD33F", ":xbreloc by Garvo"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < c.tag_parts.size(); ++i)
            expected.push_back(numbered(c.tag_parts[i], static_cast<int>(i + 1)));
        EXPECT_EQ(module_of(c.input), expected) << c.name;
    }
}

TEST(BuildModule, EndsTheLargestInputWithRecord375)
{
    // 4096 words: 9 in the first record, 11 in each of the next 371, 6 in record 373 at
    // offset 18 + 22 * 371 = >1FF4.
    const auto full = module_of(bytes(8192, 0xE5));
    // With fewer than three records, end() - 3 would point before the beginning.
    ASSERT_GE(full.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(full.end() - 3, full.end()),
              (std::vector<std::string>{numbered("A1FF4BE5E5BE5E5BE5E5BE5E5BE5E5BE5E57F753F", 373),
                                        numbered("50000MUSIC 7FD33F", 374), numbered(":xbreloc by Garvo", 375)}));
}

// Reads a module back as an Extended BASIC loader would: every record checked, every
// word placed at its relocatable address.
struct decoded {
    // The length from the '0' tag, in bytes; for an odd input it is one less than image.size(), as
    // the image grows by whole words.
    std::size_t declared_length = 0;
    bytes image;
};

decoded decode(const std::vector<std::string>& records)
{
    decoded out;
    std::size_t address = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string& r = records[i];
        EXPECT_EQ(r.size(), 80u);
        EXPECT_EQ(std::stoi(r.substr(76)), static_cast<int>(i + 1));
        // Leaves the record loop, after the closing record's width and number have been checked
        // but before its text is read as tags.
        if (r[0] == ':') break;
        std::size_t pos = 0;
        unsigned sum = 0;
        for (bool done = false; !done;) {
            const char tag = r[pos];
            // Reads the four hex digits behind the current tag; pos is captured by reference, so
            // this has to be called before pos moves on.
            const auto field = [&] { return static_cast<unsigned>(std::stoul(r.substr(pos + 1, 4), nullptr, 16)); };
            switch (tag) {
            case '0': out.declared_length = field(); pos += 13; break;
            case 'A': address = field(); pos += 5; break;
            case 'B':
                // Grows to hold the word and never shrinks; addresses skipped over read as zero.
                out.image.resize(std::max(out.image.size(), address + 2));
                out.image[address] = static_cast<std::uint8_t>(field() >> 8);
                out.image[address + 1] = static_cast<std::uint8_t>(field());
                address += 2;
                pos += 5;
                break;
            case '5': pos += 11; break;
            case '7':
                for (std::size_t k = 0; k <= pos; ++k) sum += static_cast<unsigned char>(r[k]);
                EXPECT_EQ((sum + field()) % 0x10000, 0u) << "record " << i + 1;
                EXPECT_EQ(r[pos + 5], 'F');
                // Only blanks may stand between the F and the sequence number, which starts at
                // index 76.
                EXPECT_EQ(r.find_first_not_of(' ', pos + 6), 76u);
                done = true;
                break;
            // pos does not move on an unknown tag, so the loop has to be ended here.
            default: ADD_FAILURE() << "unexpected tag " << tag << " in record " << i + 1; done = true;
            }
        }
    }
    return out;
}

TEST(BuildModule, EveryLengthDecodesBackToItsInput)
{
    // The fixed seed repeats the same lengths and bytes on each run with the same standard
    // library.
    std::mt19937 random(2026);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    std::uniform_int_distribution<std::size_t> any_length(301, 8191);
    for (int i = 0; i < 60; ++i) lengths.push_back(any_length(random));
    lengths.push_back(8192);

    std::uniform_int_distribution<int> any_byte(0, 255);
    for (std::size_t n : lengths) {
        bytes input(n);
        for (auto& b : input) b = static_cast<std::uint8_t>(any_byte(random));
        const auto records = module_of(input);
        // records.size() - 2 below is unsigned and needs at least the three records that an empty
        // input gives.
        ASSERT_GE(records.size(), 3u) << n;
        EXPECT_EQ(records[records.size() - 2], numbered("50000MUSIC 7FD33F", static_cast<int>(records.size() - 1)));

        const decoded d = decode(records);
        EXPECT_EQ(d.declared_length, n);
        bytes padded = input;
        if (n % 2 != 0) padded.push_back(0x00);
        EXPECT_EQ(d.image, padded) << n;
    }
}

} // namespace
