// The option 5 PROGRAM header.
#include <gtest/gtest.h>

#include "formats/program.hpp"

namespace {

// Packs three 16-bit words in argument order into six bytes, high byte first, so 0x1FFA becomes
// 0x1F and then 0xFA.
TEST(ProgramHeader, ThreeWordsHighByteFirst)
{
    using formats::make_program_header;
    using formats::program_header;
    EXPECT_EQ(make_program_header(0xFFFF, 0x1FFA, 0xA000), (program_header{0xFF, 0xFF, 0x1F, 0xFA, 0xA0, 0x00}));
    EXPECT_EQ(make_program_header(0x0000, 0x1FFA, 0xDFF4), (program_header{0x00, 0x00, 0x1F, 0xFA, 0xDF, 0xF4}));
}

} // namespace
