/*
 * Writes zip archives of stored entries and reads archives whose entries are stored or deflated.
 * The writer gathers all headers in one buffer and returns spans that alternate between it and the
 * callers' bytes; make_zip joins those spans into one buffer. Reading takes two steps:
 * read_zip_directory finds the end record and walks the central directory, then read_zip_entry
 * takes one of the entries it gave, with the same archive, and extracts the bytes. Offsets and
 * lengths taken from an archive are compared with its size before they are used to reach into it.
 */
#include "formats/zip.hpp"

#include <zlib.h>

#include <algorithm>

#include "formats/names.hpp"

namespace formats {

namespace {

constexpr std::uint32_t local_magic = 0x04034B50;
constexpr std::uint32_t central_magic = 0x02014B50;
constexpr std::uint32_t end_magic = 0x06054B50;
constexpr std::size_t local_size = 30, central_size = 46, end_size = 22;
constexpr std::uint16_t dos_time = 0;                               // 00:00:00
// The year since 1980 lies above bit 9, the month above bit 5 and the day in the low five bits: 20
// << 9 | 1 << 5 | 1 is 0x2821.
constexpr std::uint16_t dos_date = (2000 - 1980) << 9 | 1 << 5 | 1; // 2000-01-01

// Appends the low 16 bits, low byte first, so 0x1234 becomes 34 12; higher bits are dropped.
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

// Indexing a span checks nothing, so the caller must know that at + 1 lies inside it; get32
// likewise needs at + 3.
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
void put_entry_fields(std::vector<std::uint8_t>& out, const zip_input& e, std::uint32_t crc)
{
    // These fields take 26 bytes. With its magic a local header comes to 30, and with the magic,
    // the made-by version and the 14 bytes after them a central header comes to 46.
    put16(out, 20);
    put16(out, 0);
    put16(out, 0); // stored
    put16(out, dos_time);
    put16(out, dos_date);
    put32(out, crc);
    // Compressed size and size are the same number because the bytes are stored as they are.
    put32(out, static_cast<std::uint32_t>(e.bytes.size()));
    put32(out, static_cast<std::uint32_t>(e.bytes.size()));
    put16(out, static_cast<unsigned>(e.name.size()));
    put16(out, 0);
}

// Callers take c_str() of the returned temporary within the call that formats the refusal, while
// it still lives.
std::string shown(const zip_directory_entry& entry)
{
    return "'" + display_name(entry.name) + "'";
}

} // namespace

std::size_t zip_pieces::size() const
{
    std::size_t n = 0;
    for (const auto piece : pieces) n += piece.size();
    return n;
}

zip_pieces make_zip_pieces(std::span<const zip_input> entries)
{
    // The archive's own bytes first, with where each entry's bytes go between them; the
    // spans over `own` are taken once it has stopped growing.
    zip_pieces zip;
    std::vector<std::uint32_t> crcs, offsets;
    // Kept as offsets, since a pointer into `own` would dangle when a later insert reallocates it.
    std::vector<std::size_t> header_ends; // in `own`, where each entry's bytes follow
    // Counts positions in the finished archive, which run ahead of `own` by the entries' bytes.
    // With a first entry "A" of 5 bytes, its header ends at 31 in `own`, but the second local
    // header lies at 30 + 1 + 5 = 36 in the file.
    std::uint64_t file_offset = 0;
    for (const zip_input& e : entries) {
        crcs.push_back(crc_of(e.bytes));
        offsets.push_back(static_cast<std::uint32_t>(file_offset));
        put32(zip.own, local_magic);
        put_entry_fields(zip.own, e, crcs.back());
        zip.own.insert(zip.own.end(), e.name.begin(), e.name.end());
        header_ends.push_back(zip.own.size());
        file_offset += local_size + e.name.size() + e.bytes.size();
    }
    const std::size_t directory_start = zip.own.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const zip_input& e = entries[i];
        put32(zip.own, central_magic);
        put16(zip.own, 20); // made by
        put_entry_fields(zip.own, e, crcs[i]);
        put16(zip.own, 0);
        put16(zip.own, 0);
        put16(zip.own, 0);
        put32(zip.own, 0);
        put32(zip.own, offsets[i]);
        zip.own.insert(zip.own.end(), e.name.begin(), e.name.end());
    }
    // No entry's bytes fall after directory_start, so a difference within `own` is also the
    // directory's size in the file. Its offset there is file_offset, as the first loop left it.
    const auto directory_size = static_cast<std::uint32_t>(zip.own.size() - directory_start);
    put32(zip.own, end_magic);
    put16(zip.own, 0);
    put16(zip.own, 0);
    put16(zip.own, static_cast<unsigned>(entries.size()));
    put16(zip.own, static_cast<unsigned>(entries.size()));
    put32(zip.own, directory_size);
    put32(zip.own, static_cast<std::uint32_t>(file_offset));
    put16(zip.own, 0);

    const std::span<const std::uint8_t> own(zip.own);
    std::size_t at = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Each pass gives the header bytes since the last cut, then the entry's bytes. An empty
        // entry adds no span of its own, so the next header follows directly.
        zip.pieces.push_back(own.subspan(at, header_ends[i] - at));
        if (!entries[i].bytes.empty()) zip.pieces.push_back(entries[i].bytes);
        at = header_ends[i];
    }
    // The rest is the directory and the end record; with no entries it is the end record alone, 22
    // bytes.
    zip.pieces.push_back(own.subspan(at));
    // Moving the result keeps the vector's storage, so the spans stay valid. A copy's spans would
    // still point into the original's `own`, and the entries' bytes must outlive the pieces too.
    return zip;
}

std::vector<std::uint8_t> make_zip(std::span<const zip_input> entries)
{
    const zip_pieces zip = make_zip_pieces(entries);
    std::vector<std::uint8_t> out;
    out.reserve(zip.size());
    for (const auto piece : zip.pieces) out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

expected<std::vector<zip_directory_entry>> read_zip_directory(std::span<const std::uint8_t> archive)
{
    // The end record: the last 22 bytes, or earlier by a comment of up to 65535 bytes.
    std::size_t end = archive.size();
    if (archive.size() >= end_size) {
        // The comparison keeps the subtraction from wrapping in a short archive. For 100000 bytes
        // the lowest offset tried is 100000 - 22 - 65535 = 34443.
        const std::size_t lowest = archive.size() - end_size > 0xFFFF ? archive.size() - end_size - 0xFFFF : 0;
        // Starting one too high lets the decrement in the test land first on size - 22 and last on
        // `lowest`, without going below zero. The match nearest the end wins.
        for (std::size_t at = archive.size() - end_size + 1; at-- > lowest;) {
            if (get32(archive, at) == end_magic) {
                end = at;
                break;
            }
        }
    }
    // A match lies at least 22 bytes before the end, so the archive's size can stand for none
    // found.
    if (end == archive.size()) return refusal{"it has no zip directory"};
    const unsigned count = get16(archive, end + 10);
    std::size_t at = get32(archive, end + 16);
    std::vector<zip_directory_entry> entries;
    for (unsigned i = 0; i < count; ++i) {
        // Testing `at` against the size first keeps the subtraction from wrapping. As each header
        // needs 46 bytes here, the count alone cannot make the list outgrow the archive.
        if (at > archive.size() || archive.size() - at < central_size || get32(archive, at) != central_magic)
            return refusal{"its zip directory is damaged"};
        const std::size_t name_length = get16(archive, at + 28);
        if (archive.size() - at - central_size < name_length) return refusal{"its zip directory is damaged"};
        zip_directory_entry e;
        e.method = get16(archive, at + 10);
        e.crc = get32(archive, at + 16);
        e.packed = get32(archive, at + 20);
        e.size = get32(archive, at + 24);
        e.local = get32(archive, at + 42);
        e.name.assign(reinterpret_cast<const char*>(archive.data() + at + central_size), name_length);
        // Skips the name, the extra field and the comment. This may land past the end, which the
        // next pass refuses.
        at += central_size + name_length + get16(archive, at + 30) + get16(archive, at + 32);
        entries.push_back(std::move(e));
    }
    return entries;
}

expected<std::vector<std::uint8_t>> read_zip_entry(std::span<const std::uint8_t> archive,
                                                   const zip_directory_entry& entry, std::size_t most)
{
    if (entry.size > most)
        return refuse("its entry %s claims %llu bytes, more than the %zu it may hold", shown(entry).c_str(),
                      static_cast<unsigned long long>(entry.size), most);
    if (entry.local > archive.size() || archive.size() - entry.local < local_size ||
        get32(archive, entry.local) != local_magic)
        return refusal{"its zip directory is damaged"};
    // The local header's own name and extra lengths count here, since its extra field may differ
    // from the directory's. A header at 100 with a 5-byte name and no extra field puts the data at
    // 135.
    const std::uint64_t data = entry.local + local_size + get16(archive, entry.local + 26) +
                               get16(archive, entry.local + 28);
    if (data > archive.size() || archive.size() - data < entry.packed)
        return refuse("its entry %s is cut short", shown(entry).c_str());
    const std::span<const std::uint8_t> stored = archive.subspan(data, entry.packed);
    std::vector<std::uint8_t> bytes;
    // With both sizes equal, the copy is no longer than `most`, which the claimed size was held to
    // above.
    if (entry.method == 0 && entry.packed == entry.size) {
        bytes.assign(stored.begin(), stored.end());
    } else if (entry.method == 8) {
        // Inflated into room of the size claimed, checked above: a stream that would give
        // more stops there, and does not end.
        bytes.resize(entry.size);
        z_stream z{};
        // Negative window bits select raw deflate, the form a zip holds, without zlib's header or
        // checksum; the CRC-32 below checks the result instead.
        if (::inflateInit2(&z, -MAX_WBITS) != Z_OK)
            return refuse("its entry %s does not inflate: zlib could not start", shown(entry).c_str());
        // zlib declares its input pointer without const by default, but inflate only reads through
        // it.
        z.next_in = const_cast<Bytef*>(stored.data());
        z.avail_in = static_cast<uInt>(stored.size());
        z.next_out = bytes.data();
        z.avail_out = static_cast<uInt>(bytes.size());
        // All input and all the room are given at once, so one call must reach the stream's end;
        // any other status is refused below.
        const int status = ::inflate(&z, Z_FINISH);
        // Results are taken before inflateEnd, so that every return below comes after zlib's state
        // is freed.
        const unsigned long inflated = z.total_out;
        const bool room_full = z.avail_out == 0;
        ::inflateEnd(&z);
        const auto size = static_cast<unsigned long long>(entry.size);
        if (status == Z_STREAM_END && inflated < entry.size)
            return refuse("its entry %s inflates to %lu bytes, fewer than the %llu it claims", shown(entry).c_str(),
                          inflated, size);
        // Z_BUF_ERROR says only that inflate could not go on; whether the room was full tells too
        // much output from too little input.
        if (status == Z_BUF_ERROR && room_full)
            return refuse("its entry %s inflates to more than the %llu bytes it claims", shown(entry).c_str(), size);
        if (status == Z_BUF_ERROR)
            return refuse("its entry %s is cut short inside its deflate stream", shown(entry).c_str());
        if (status != Z_STREAM_END)
            return refuse("its entry %s does not inflate: its deflate stream is damaged", shown(entry).c_str());
    } else {
        return refuse("its entry %s is packed by a method other than stored or deflated", shown(entry).c_str());
    }
    // Stored and inflated bytes both pass through this check before they are returned.
    if (crc_of(bytes) != entry.crc) return refuse("its entry %s fails its CRC-32", shown(entry).c_str());
    return bytes;
}

} // namespace formats
