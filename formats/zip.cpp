#include "formats/zip.hpp"

#include <zlib.h>

namespace formats {

namespace {

constexpr std::uint16_t dos_time = 0;                            // 00:00:00
constexpr std::uint16_t dos_date = (2000 - 1980) << 9 | 1 << 5 | 1; // 2000-01-01

void put16(std::vector<std::uint8_t>& out, unsigned v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

unsigned get16(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<unsigned>(b[at] | b[at + 1] << 8);
}

std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint32_t>(get16(b, at)) | static_cast<std::uint32_t>(get16(b, at + 2)) << 16;
}

std::uint32_t crc_of(std::span<const std::uint8_t> bytes)
{
    return static_cast<std::uint32_t>(::crc32(::crc32(0, nullptr, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

// The fields that a local header and a central header share, from the version needed to
// the extra field's length: version 20, flags 0, stored, the fixed date, CRC-32, sizes.
void put_entry_fields(std::vector<std::uint8_t>& out, const zip_entry& e, std::uint32_t crc)
{
    put16(out, 20);
    put16(out, 0);
    put16(out, 0); // stored
    put16(out, dos_time);
    put16(out, dos_date);
    put32(out, crc);
    put32(out, static_cast<std::uint32_t>(e.bytes.size()));
    put32(out, static_cast<std::uint32_t>(e.bytes.size()));
    put16(out, static_cast<unsigned>(e.name.size()));
    put16(out, 0);
}

// The raw deflate stream of an entry, inflated to `size` bytes; none when it does not give
// exactly that.
std::optional<std::vector<std::uint8_t>> inflated(std::span<const std::uint8_t> data, std::size_t size)
{
    std::vector<std::uint8_t> out(size);
    z_stream z{};
    if (::inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::nullopt;
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = ::inflate(&z, Z_FINISH);
    const bool whole = status == Z_STREAM_END && z.total_out == size;
    ::inflateEnd(&z);
    if (!whole) return std::nullopt;
    return out;
}

} // namespace

std::vector<std::uint8_t> make_zip(std::span<const zip_entry> entries)
{
    std::vector<std::uint8_t> out;
    std::vector<std::uint32_t> offsets, crcs;
    std::size_t total = 22;
    for (const zip_entry& e : entries) {
        total += 30 + 46 + 2 * e.name.size() + e.bytes.size();
        crcs.push_back(crc_of(e.bytes));
    }
    out.reserve(total);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const zip_entry& e = entries[i];
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        put32(out, 0x04034B50);
        put_entry_fields(out, e, crcs[i]);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), e.bytes.begin(), e.bytes.end());
    }
    const auto directory = static_cast<std::uint32_t>(out.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const zip_entry& e = entries[i];
        put32(out, 0x02014B50);
        put16(out, 20); // made by
        put_entry_fields(out, e, crcs[i]);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put32(out, 0);
        put32(out, offsets[i]);
        out.insert(out.end(), e.name.begin(), e.name.end());
    }
    const auto directory_size = static_cast<std::uint32_t>(out.size() - directory);
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<unsigned>(entries.size()));
    put16(out, static_cast<unsigned>(entries.size()));
    put32(out, directory_size);
    put32(out, directory);
    put16(out, 0);
    return out;
}

namespace {

// The entry whose central header is at `at`, which moves on to the next header.
std::optional<zip_entry> read_entry(std::span<const std::uint8_t> archive, std::size_t& at, std::string& why)
{
    if (at + 46 > archive.size() || get32(archive, at) != 0x02014B50) {
        why = "its zip directory is damaged";
        return std::nullopt;
    }
    const unsigned method = get16(archive, at + 10);
    const std::uint32_t crc = get32(archive, at + 16);
    const std::size_t packed = get32(archive, at + 20), size = get32(archive, at + 24);
    const std::size_t name_length = get16(archive, at + 28);
    const std::size_t skip = name_length + get16(archive, at + 30) + get16(archive, at + 32);
    const std::size_t local = get32(archive, at + 42);
    if (at + 46 + name_length > archive.size() || local + 30 > archive.size()) {
        why = "its zip directory is damaged";
        return std::nullopt;
    }
    zip_entry entry;
    entry.name.assign(reinterpret_cast<const char*>(archive.data() + at + 46), name_length);
    at += 46 + skip;
    const std::size_t data = local + 30 + get16(archive, local + 26) + get16(archive, local + 28);
    if (data + packed > archive.size()) {
        why = "its entry '" + entry.name + "' is cut short";
        return std::nullopt;
    }
    const std::span<const std::uint8_t> stored = archive.subspan(data, packed);
    if (method == 0 && packed == size) {
        entry.bytes.assign(stored.begin(), stored.end());
    } else if (method == 8) {
        auto bytes = inflated(stored, size);
        if (!bytes) {
            why = "its entry '" + entry.name + "' does not inflate";
            return std::nullopt;
        }
        entry.bytes = std::move(*bytes);
    } else {
        why = "its entry '" + entry.name + "' is packed by a method other than stored or deflated";
        return std::nullopt;
    }
    if (crc_of(entry.bytes) != crc) {
        why = "its entry '" + entry.name + "' fails its CRC-32";
        return std::nullopt;
    }
    return entry;
}

} // namespace

std::optional<std::vector<zip_entry>> read_zip(std::span<const std::uint8_t> archive, std::string& why)
{
    // The end record: the last 22 bytes, or earlier by a comment of up to 65535 bytes.
    std::size_t end = std::string::npos;
    for (std::size_t at = archive.size() >= 22 ? archive.size() - 22 : 0; archive.size() >= 22; --at) {
        if (get32(archive, at) == 0x06054B50) {
            end = at;
            break;
        }
        if (at == 0 || archive.size() - at > 22 + 0xFFFF) break;
    }
    if (end == std::string::npos) {
        why = "it has no zip directory";
        return std::nullopt;
    }
    const unsigned count = get16(archive, end + 10);
    std::size_t at = get32(archive, end + 16);
    std::vector<zip_entry> entries;
    for (unsigned i = 0; i < count; ++i) {
        auto entry = read_entry(archive, at, why);
        if (!entry) return std::nullopt;
        entries.push_back(std::move(*entry));
    }
    return entries;
}

bool begins_like_a_zip(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 4 && get32(bytes, 0) == 0x04034B50;
}

} // namespace formats
