// read_hex_field against the C library's own reading: sscanf with "%4x" (or "%2x" for a
// '*' byte) on a NUL-terminated copy must find the same value, or find none alike.
#include <cstdint>
#include <cstdio>
#include <string>

#include "formats/records.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::size_t width = data[0] & 1 ? 2 : 4;
    // What sscanf sees: the text up to its first NUL.
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text = text.substr(0, text.find('\0'));

    unsigned reference = 0;
    const int matched = std::sscanf(text.c_str(), width == 4 ? "%4x" : "%2x", &reference);
    const auto value = formats::read_hex_field(text, width);
    fuzzing::check(value.has_value() == (matched == 1), "a digit found by one reader and not the other");
    if (value) fuzzing::check(*value == (reference & 0xFFFF), "the two readers found other values");
    return 0;
}
