// The two inner loops of reading an HFE image, with the x86 instructions made for them when
// the processor has them: MFM cells to data bytes by nibble lookups (SSSE3's pshufb), and a
// data field's CRC-16 folded 16 bytes at a time by carry-less multiplication (PCLMULQDQ).
// Elsewhere, and on a processor without them, the tables of hfe_cells.hpp do the same.
#include <array>
#include <cstdint>
#include <cstring>

#include "formats/hfe_cells.hpp"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define HFE_X86 1
#include <immintrin.h>
#include <cpuid.h>
#endif

namespace formats::hfe_cells {

namespace {

// x^n mod P for the controller's CRC polynomial P = x^16 + x^12 + x^5 + 1.
constexpr std::uint64_t x_power_mod(unsigned n)
{
    std::uint32_t r = 1;
    for (unsigned k = 0; k < n; ++k) {
        r <<= 1;
        if (r & 0x10000) r ^= 0x11021;
    }
    return r;
}

#ifdef HFE_X86

// MFM: a data byte's cells are two stream bytes, its first four data bits the odd cells of
// the first (bits 1, 3, 5, 7) and the last four those of the second. Each nibble of each
// stream byte looks up its two data bits, at their places in the data byte for a first
// byte and for a second; the even bytes keep the one and the odd the other.
struct mfm_nibbles {
    std::array<std::uint8_t, 16> first_low, first_high, second_low, second_high;
};
constexpr std::array<std::uint8_t, 16> two_bits_at(int shift)
{
    std::array<std::uint8_t, 16> t{};
    for (int v = 0; v < 16; ++v) t[v] = static_cast<std::uint8_t>(((v >> 1 & 1) << 1 | (v >> 3 & 1)) << shift);
    return t;
}
constexpr mfm_nibbles nibbles{two_bits_at(6), two_bits_at(4), two_bits_at(2), two_bits_at(0)};

__attribute__((target("ssse3"))) inline __m128i table_of(const std::array<std::uint8_t, 16>& t)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data()));
}

// 16 stream bytes to their 8 data bytes, in the even bytes.
__attribute__((target("ssse3"))) inline __m128i mfm_decode8(const std::uint8_t* p)
{
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i lo = _mm_and_si128(x, nibble), hi = _mm_and_si128(_mm_srli_epi16(x, 4), nibble);
    const __m128i as_first = _mm_or_si128(_mm_shuffle_epi8(table_of(nibbles.first_low), lo),
                                          _mm_shuffle_epi8(table_of(nibbles.first_high), hi));
    const __m128i as_second = _mm_or_si128(_mm_shuffle_epi8(table_of(nibbles.second_low), lo),
                                           _mm_shuffle_epi8(table_of(nibbles.second_high), hi));
    return _mm_and_si128(_mm_or_si128(as_first, _mm_srli_epi16(as_second, 8)), _mm_set1_epi16(0x00FF));
}

__attribute__((target("ssse3"))) std::size_t mfm_decode_ssse3(const std::uint8_t* cells, std::uint8_t* out,
                                                             std::size_t n)
{
    std::size_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m128i data = _mm_packus_epi16(mfm_decode8(cells + 2 * k), mfm_decode8(cells + 2 * k + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), data);
    }
    return k;
}

// The CRC of 256 bytes as polynomial arithmetic: the bytes are a polynomial M, first bit
// highest, and the CRC from `start` is (M + start x^2032) x^16 mod P. Sixteen blocks of
// 128 bits, each byte-reversed so that the first byte is the highest, are folded into one:
// the 128 bits held times x^128 are their high half times (x^192 mod P) plus their low half
// times (x^128 mod P), 80 bits at most, and the next block is added. The 16 bytes left have
// the same CRC from 0 as the 256, which the tables give.
__attribute__((target("ssse3"))) inline __m128i block_of(const std::uint8_t* data)
{
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)), reverse);
}

__attribute__((target("ssse3,pclmul"))) std::uint16_t crc16_sector_pclmul(const std::uint8_t* data,
                                                                         std::uint16_t start)
{
    const __m128i fold = _mm_set_epi64x(static_cast<long long>(x_power_mod(192)), static_cast<long long>(x_power_mod(128)));
    __m128i held = _mm_xor_si128(block_of(data), _mm_set_epi16(static_cast<short>(start), 0, 0, 0, 0, 0, 0, 0));
    for (int k = 1; k < 16; ++k)
        held = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(held, fold, 0x11), _mm_clmulepi64_si128(held, fold, 0x00)),
                             block_of(data + 16 * k));
    std::array<std::uint8_t, 16> rest;
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest.data()), _mm_shuffle_epi8(held, reverse));
    return crc16(rest, 0);
}

// What the processor has, asked the first time an HFE image is read, by one cpuid: a
// virtual machine traps each at some microseconds, and a compiler's own check of the
// processor (__builtin_cpu_supports) runs a dozen as every program starts.
struct features {
    bool ssse3, pclmul;
};
const features& has()
{
    static const features known = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid(1, &a, &b, &c, &d)) return features{false, false};
        return features{(c & bit_SSSE3) != 0, (c & bit_SSSE3) != 0 && (c & bit_PCLMUL) != 0};
    }();
    return known;
}

#endif

} // namespace

namespace {

// Eight data bytes from their sixteen bytes of MFM cells, eight at a time in the lanes of
// a vector: a byte's cells are a lane (the first in bit 0), its data bits the odd cells,
// the first the most significant. They are gathered to the lane's low byte, the first bit
// lowest, and then put in their order.
void mfm_data_of_16(const std::uint8_t* cells, std::uint8_t* out)
{
    using lanes = std::uint16_t __attribute__((vector_size(16)));
    using bytes = std::uint8_t __attribute__((vector_size(8)));
    lanes x;
    std::memcpy(&x, cells, sizeof x);
    x = (x >> 1) & 0x5555;
    x = (x | x >> 1) & 0x3333;
    x = (x | x >> 2) & 0x0F0F;
    x = (x | x >> 4) & 0x00FF;
    x = (x & 0x0F) << 4 | (x >> 4 & 0x0F);
    x = (x & 0x33) << 2 | (x >> 2 & 0x33);
    x = (x & 0x55) << 1 | (x >> 1 & 0x55);
    const bytes data = __builtin_convertvector(x, bytes);
    std::memcpy(out, &data, sizeof data);
}

} // namespace

void mfm_decode(const std::uint8_t* cells, std::uint8_t* out, std::size_t n)
{
    std::size_t k = 0;
#ifdef HFE_X86
    if (has().ssse3) k = mfm_decode_ssse3(cells, out, n);
#endif
    if constexpr (std::endian::native == std::endian::little)
        for (; k + 8 <= n; k += 8) mfm_data_of_16(cells + 2 * k, out + k);
    for (; k < n; ++k) out[k] = static_cast<std::uint8_t>(tables.mfm[cells[2 * k]] << 4 | tables.mfm[cells[2 * k + 1]]);
}

std::uint16_t crc16_sector(std::span<const std::uint8_t, sector_bytes> data, std::uint16_t start)
{
#ifdef HFE_X86
    if (has().pclmul) return crc16_sector_pclmul(data.data(), start);
#endif
    return crc16(data, start);
}

} // namespace formats::hfe_cells
