// ticart's core in memory: a plan is a query of the cartridge, which it leaves as it was.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ticart/cartridge.hpp"

namespace {

using bytes = std::vector<std::uint8_t>;

// The bytes of each file of a plan, its pieces one after another.
std::vector<bytes> files_of(const ticart::cart_plan& plan)
{
    std::vector<bytes> out;
    for (const ticart::cart_file& f : plan.files) {
        bytes whole;
        for (const auto piece : f.pieces) whole.insert(whole.end(), piece.begin(), piece.end());
        out.push_back(whole);
    }
    return out;
}

TEST(TicartCore, APlanChangesNothingAndASecondIsTheSame)
{
    // Three banks, padded to four, and reversed for a 379 board, with a GROM: every step that
    // once changed the cartridge.
    for (const char* name : {"GAME.rpk", "GAME9.bin", "GAME8.bin"}) {
        auto cart_name = ticart::parse_cart_name(name);
        ASSERT_TRUE(cart_name);
        ticart::cartridge cart(*cart_name, std::string(name) == "GAME.rpk", true);
        bytes banks(3 * 0x2000);
        for (std::size_t b = 0; b < 3; ++b) {
            banks[b * 0x2000] = 0xAA;
            banks[b * 0x2000 + 1] = static_cast<std::uint8_t>(b);
        }
        ASSERT_TRUE(cart.add_input("banks.bin", banks));
        ASSERT_TRUE(cart.set_grom("g.bin", bytes(100, 0x47)));
        const auto first = cart.plan();
        const auto second = cart.plan();
        ASSERT_TRUE(first && second) << name;
        EXPECT_EQ(files_of(*first), files_of(*second)) << name;
        EXPECT_EQ(first->report, second->report) << name;
        EXPECT_EQ(first->warnings, second->warnings) << name;
        EXPECT_EQ(first->warnings.size(), 1u) << name; // padded to 4
    }
}

} // namespace
