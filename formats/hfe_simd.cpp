// The inner loops of reading an HFE image, with the x86 instructions made for them when the
// processor has them: FM and MFM cells to data bytes by nibble lookups (SSSE3's pshufb), and
// a data field's CRC-16 folded 16 bytes at a time by carry-less multiplication (PCLMULQDQ).
// Elsewhere, and on a processor without them, the tables of hfe_cells.hpp do the same.
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "formats/hfe_cells.hpp"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define HFE_X86 1
#include <immintrin.h>
#include <cpuid.h>
#endif

namespace formats::hfe_cells {

namespace {

bool fast_forms_allowed = true;

#ifdef HFE_X86

// x^n mod P for the controller's CRC polynomial P = x^16 + x^12 + x^5 + 1.
constexpr long long x_power_mod(unsigned n)
{
    std::uint32_t r = 1;
    for (unsigned k = 0; k < n; ++k) {
        r <<= 1;
        if (r & 0x10000) r ^= 0x11021;
    }
    return r;
}

// MFM: a data byte's cells are two stream bytes, its first four data bits the odd cells of
// the first (bits 1, 3, 5, 7) and the last four those of the second. Each nibble of a
// stream byte looks up its two data bits, the first the higher, as the high (low nibble)
// or low (high nibble) half of the stream byte's four; a multiply-add makes the data byte.
constexpr std::array<std::uint8_t, 16> two_bits_at(int shift)
{
    std::array<std::uint8_t, 16> t{};
    for (int v = 0; v < 16; ++v) t[v] = static_cast<std::uint8_t>(((v >> 1 & 1) << 1 | (v >> 3 & 1)) << shift);
    return t;
}
constexpr std::array<std::uint8_t, 16> low_nibble_bits = two_bits_at(2), high_nibble_bits = two_bits_at(0);

// Each of the 16 stream bytes at `p` looked up by its nibbles: `low`'s entry for its low
// nibble or `high`'s for its high one.
__attribute__((target("ssse3"))) inline __m128i by_nibbles(const std::uint8_t* p, const std::array<std::uint8_t, 16>& low,
                                                           const std::array<std::uint8_t, 16>& high)
{
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i lo = _mm_and_si128(x, nibble), hi = _mm_and_si128(_mm_srli_epi16(x, 4), nibble);
    return _mm_or_si128(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low.data())), lo),
                        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(high.data())), hi));
}

// 16 stream bytes to their 8 data bytes, each in a 16-bit lane: the first byte's four times
// 16, plus the second's.
__attribute__((target("ssse3"))) inline __m128i mfm_decode8(const std::uint8_t* p)
{
    return _mm_maddubs_epi16(by_nibbles(p, low_nibble_bits, high_nibble_bits), _mm_set1_epi16(0x0110));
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

// FM: a data byte's cells are four stream bytes, a data bit in bit 3 and bit 7 of each (a
// clock cell and a data cell, each a 0 and the cell). Each stream byte's two data bits, the
// first the higher, come from a lookup of each nibble; multiply-adds weigh the four by 64,
// 16, 4 and 1 and add them into the data byte.
constexpr std::array<std::uint8_t, 16> fm_bit_at(int shift)
{
    std::array<std::uint8_t, 16> t{};
    for (int v = 0; v < 16; ++v) t[v] = static_cast<std::uint8_t>((v >> 3 & 1) << shift);
    return t;
}
constexpr std::array<std::uint8_t, 16> fm_low_nibble_bit = fm_bit_at(1), fm_high_nibble_bit = fm_bit_at(0);

// 16 stream bytes to their 4 data bytes, each in a 32-bit lane.
__attribute__((target("ssse3"))) inline __m128i fm_decode4(const std::uint8_t* p)
{
    const __m128i twos = by_nibbles(p, fm_low_nibble_bit, fm_high_nibble_bit);
    const __m128i pairs = _mm_maddubs_epi16(twos, _mm_set1_epi32(0x01041040)); // 64, 16 | 4, 1
    return _mm_madd_epi16(pairs, _mm_set1_epi16(1));
}

__attribute__((target("ssse3"))) std::size_t fm_decode_ssse3(const std::uint8_t* cells, std::uint8_t* out,
                                                            std::size_t n)
{
    std::size_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const std::uint8_t* p = cells + 4 * k;
        const __m128i words = _mm_packs_epi32(fm_decode4(p), fm_decode4(p + 16));
        const __m128i more = _mm_packs_epi32(fm_decode4(p + 32), fm_decode4(p + 48));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(words, more));
    }
    return k;
}

// The CRC of 256 bytes as polynomial arithmetic: the bytes are a polynomial M, first bit
// highest, and the CRC from `start` is (M + start x^2032) x^16 mod P. The sixteen blocks of
// 128 bits, each byte-reversed so that the first byte is the highest, are folded into two,
// the even blocks and the odd, in two chains that run side by side: the 128 bits held times
// x^256 are their high half times (x^320 mod P) plus their low half times (x^256 mod P), 80
// bits at most, and the next block is added; then the even blocks' fold times x^128 is
// added to the odd. The 16 bytes left have the same CRC from 0 as the 256, which the tables
// give.
__attribute__((target("ssse3"))) inline __m128i block_of(const std::uint8_t* data)
{
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)), reverse);
}

// `held` times x^(128 k) mod P, to 80 bits, by the constants x^(128 k + 64) mod P (high) and
// x^(128 k) mod P (low).
__attribute__((target("pclmul"))) inline __m128i times(__m128i held, __m128i by)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(held, by, 0x11), _mm_clmulepi64_si128(held, by, 0x00));
}

__attribute__((target("ssse3,pclmul"))) std::uint16_t crc16_sector_pclmul(const std::uint8_t* data,
                                                                         std::uint16_t start)
{
    constexpr long long x320 = x_power_mod(320), x256 = x_power_mod(256), x192 = x_power_mod(192), x128 = x_power_mod(128);
    const __m128i by_256 = _mm_set_epi64x(x320, x256), by_128 = _mm_set_epi64x(x192, x128);
    __m128i even = _mm_xor_si128(block_of(data), _mm_set_epi16(static_cast<short>(start), 0, 0, 0, 0, 0, 0, 0));
    __m128i odd = block_of(data + 16);
    for (int k = 2; k < 16; k += 2) {
        even = _mm_xor_si128(times(even, by_256), block_of(data + 16 * k));
        odd = _mm_xor_si128(times(odd, by_256), block_of(data + 16 * k + 16));
    }
    const __m128i held = _mm_xor_si128(times(even, by_128), odd);
    std::array<std::uint8_t, 16> rest;
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest.data()), _mm_shuffle_epi8(held, reverse));
    return crc16(rest, 0);
}

// What the processor has, asked the first time an HFE image is read, by one cpuid: a
// virtual machine traps each at some microseconds, and a compiler's own check of the
// processor (__builtin_cpu_supports) runs several as every program starts. Nothing while
// the tests turn the fast forms off.
struct features {
    bool ssse3, pclmul;
};
features has()
{
    static const features known = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid(1, &a, &b, &c, &d)) return features{false, false};
        return features{(c & bit_SSSE3) != 0, (c & bit_SSSE3) != 0 && (c & bit_PCLMUL) != 0};
    }();
    return fast_forms_allowed ? known : features{false, false};
}

#endif

} // namespace

bool allow_fast_forms(bool allowed)
{
    std::swap(fast_forms_allowed, allowed);
    return allowed;
}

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

void fm_decode(const std::uint8_t* cells, std::uint8_t* out, std::size_t n)
{
    std::size_t k = 0;
#ifdef HFE_X86
    if (has().ssse3) k = fm_decode_ssse3(cells, out, n);
#endif
    const std::uint8_t* t = tables.fm.data();
    for (const std::uint8_t* b = cells + 4 * k; k < n; ++k, b += 4)
        out[k] = static_cast<std::uint8_t>(t[b[0]] << 6 | t[b[1]] << 4 | t[b[2]] << 2 | t[b[3]]);
}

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
