/*
 * Packs plain bytes into the 256-byte sectors of a TI record file and unpacks them again. On the
 * way in, text lines or ready-made records go through one packer that fills variable sectors in
 * order, while fixed records are placed by arithmetic alone. On the way out, variable sectors are
 * walked length byte by length byte, and both the counting and the conversion to a plain file rest
 * on that walk. The descriptor fields and the body are produced together and have to agree, since
 * reading relies on the sector count and end-of-file offset.
 */
#include "formats/record_files.hpp"

#include <algorithm>
#include <cstring>

namespace formats {

namespace {

// A length byte of 255 would look the same as this mark, so packed records stop at 254 bytes.
constexpr std::uint8_t end_of_sector = 0xFF;
// A sector's records and their 0xFF end mark.
constexpr std::size_t variable_room = sector_size - 1;

// Takes off one CR at most: a line ending in two keeps the first.
std::span<const std::uint8_t> line_without_end(std::span<const std::uint8_t> line)
{
    if (!line.empty() && line.back() == '\r') line = line.first(line.size() - 1);
    return line;
}

} // namespace

namespace {

// Packs records into a variable file's sectors as the disk controller does.
class variable_packer {
public:
    variable_packer(unsigned record_length, bool internal)
    {
        file_.info.flags = tifiles_file_info::variable_flag | (internal ? tifiles_file_info::internal_flag : 0);
        file_.info.record_length = record_length;
        // Counts full-length records, each with its length byte; add() goes by bytes used, so
        // shorter records can lie closer.
        file_.info.records_per_sector = static_cast<unsigned>(variable_room / (record_length + 1)); // 3 of 80
    }
    void reserve(std::size_t bytes) { file_.body.reserve(bytes + tifiles_header_size); }
    // `record` holds at most the record length.
    void add(std::span<const std::uint8_t> record)
    {
        // The bound leaves the sector's last byte for the mark. Records of 80 bring used_ to 81,
        // 162 and 243; a fourth would need 324, so it opens a new sector and the mark goes to 243.
        if (used_ + 1 + record.size() > variable_room) {
            close_sector();
            file_.body.resize(file_.body.size() + sector_size, 0);
            used_ = 0;
        }
        // Taken only after the resize, which may move the body's storage.
        std::uint8_t* at = file_.body.data() + file_.body.size() - sector_size + used_;
        at[0] = static_cast<std::uint8_t>(record.size());
        std::copy(record.begin(), record.end(), at + 1);
        used_ += 1 + record.size();
    }
    // Ends the packer's use, as the file is moved out. With no record added there is no sector,
    // and both the sector count and the offset are 0.
    record_file finish()
    {
        close_sector();
        file_.info.sectors = static_cast<unsigned>(file_.body.size() / sector_size);
        file_.info.records = file_.info.sectors;
        file_.info.eof_offset = file_.body.empty() ? 0 : static_cast<std::uint8_t>(used_);
        return std::move(file_);
    }

private:
    // Finds the open sector from the body's end, so it must run before the body grows by another
    // one.
    void close_sector()
    {
        if (!file_.body.empty()) file_.body[file_.body.size() - sector_size + used_] = end_of_sector;
    }
    record_file file_;
    // Larger than any fill, so that even an empty record (256 + 1 + 0) opens the first sector.
    std::size_t used_ = variable_room + 1; // no sector yet
};

} // namespace

// "AB", CR, LF, LF, "C" gives the records "AB", an empty one and "C". A text that ends in LF
// leaves `at` at its size, so no empty record is added after it.
expected<record_file> variable_record_file(std::span<const std::uint8_t> text, unsigned record_length)
{
    variable_packer packer(record_length, false);
    std::size_t number = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::find(text.begin() + at, text.end(), '\n') - text.begin();
        // A CR is dropped only before an LF; at the end of an unfinished last line it is data.
        const std::span<const std::uint8_t> line =
            end < text.size() ? line_without_end(text.subspan(at, end - at)) : text.subspan(at);
        at = end + 1;
        ++number;
        if (line.size() > record_length)
            return refuse("line %zu has %zu characters, and a DIS/VAR %u record holds at most %u", number,
                          line.size(), record_length, record_length);
        packer.add(line);
    }
    return packer.finish();
}

record_file variable_file_of(std::span<const std::span<const std::uint8_t>> records, unsigned record_length,
                             bool internal)
{
    variable_packer packer(record_length, internal);
    // Room for the sectors when each takes one record (the BASIC forms' 163 and 254), and a
    // TIFILES header put before them.
    packer.reserve(records.size() * sector_size);
    for (const std::span<const std::uint8_t> record : records) packer.add(record);
    return packer.finish();
}

// `record_length` must not be 0, as it divides. 200 bytes at 80 give 3 records in 1 sector with
// offset 240, the last record being 40 bytes of data and 40 of fill.
expected<record_file> fixed_record_file(std::span<const std::uint8_t> bytes, unsigned record_length, bool internal)
{
    record_file file;
    const std::size_t length = record_length;
    const std::size_t per_sector = sector_size / length; // 3 of 80, 256 of 1
    const std::size_t records = (bytes.size() + length - 1) / length;
    if (records > 0xFFFF)
        return refuse("its %zu records of %u bytes are more than the 65535 that a file's descriptor counts", records,
                      record_length);
    const std::size_t sectors = (records + per_sector - 1) / per_sector;
    file.info.flags = internal ? tifiles_file_info::internal_flag : 0;
    file.info.record_length = record_length;
    file.info.records_per_sector = per_sector < 256 ? static_cast<unsigned>(per_sector) : 0;
    file.info.records = static_cast<unsigned>(records);
    file.info.sectors = static_cast<unsigned>(sectors);
    // Taking 1 off before the remainder and adding it after makes a full last sector count as
    // full, not as empty. Where the records fill all 256 bytes, as two of 128 do, the cast stores
    // 0.
    file.info.eof_offset = records == 0 ? 0 : static_cast<std::uint8_t>(((records - 1) % per_sector + 1) * length);
    file.body.assign(sectors * sector_size, 0);
    for (std::size_t k = 0; k < records; ++k) {
        // Whole sectors first, then the place within one: record 4 of 80 bytes lies at 256 + 80 =
        // 336.
        std::uint8_t* record = file.body.data() + k / per_sector * sector_size + k % per_sector * length;
        const std::size_t from = k * length;
        // The fill goes first and the data over it, so only a short last record keeps any.
        std::memset(record, internal ? 0 : ' ', length);
        std::memcpy(record, bytes.data() + from, std::min(length, bytes.size() - from));
    }
    return file;
}

namespace {

using records = std::vector<std::span<const std::uint8_t>>;

// The records of one sector, from its start to `end` or to its 0xFF mark before it; where
// the walk stopped (the mark's place, or `end`), or none when a record runs past `end`. A
// file of 255-byte records holds each in a sector of its own, its length byte 0xFF: such
// a sector is one record, not an empty one.
std::optional<std::size_t> sector_records(std::span<const std::uint8_t> sector, std::size_t end,
                                          unsigned record_length, records& out)
{
    if (record_length == end_of_sector && end == sector_size && sector[0] == end_of_sector) {
        out.push_back(sector.subspan(1));
        return sector_size;
    }
    std::size_t at = 0;
    while (at < end && sector[at] != end_of_sector) {
        const std::size_t length = sector[at];
        // Records already put in `out` stay there on failure; the caller drops them if it walks
        // the sector again.
        if (at + 1 + length > end) return std::nullopt;
        out.push_back(sector.subspan(at + 1, length));
        at += 1 + length;
    }
    return at;
}

} // namespace

// The spans returned point into `body`, which must outlive them.
std::optional<std::vector<std::span<const std::uint8_t>>> variable_records(const tifiles_file_info& info,
                                                                           std::span<const std::uint8_t> body,
                                                                           std::optional<records_past_offset>* past)
{
    // Keeps every sector taken below inside the body; bytes beyond the last sector are ignored.
    if (body.size() < std::size_t{info.sectors} * sector_size) return std::nullopt;
    if (past) past->reset();
    records out;
    for (unsigned s = 0; s < info.sectors; ++s) {
        const std::span<const std::uint8_t> sector = body.subspan(std::size_t{s} * sector_size, sector_size);
        // With an offset of 0 the last sector is read like the others, to its mark or its end.
        const bool last = s + 1 == info.sectors && info.eof_offset != 0;
        // The last sector's records end at its 0xFF mark, which stands at the end-of-file
        // offset. Where the mark stands further on (as on some disks the TI wrote), the
        // records up to it are taken; where there is none, the offset ends them.
        const std::size_t kept = out.size();
        const auto stop = sector_records(sector, sector_size, info.record_length, out);
        // With an offset of 162 and the mark at 243, all three 80-byte records stay and `past`
        // receives 162 and 243.
        if (last && stop && *stop < sector_size && *stop > info.eof_offset) {
            if (past) *past = records_past_offset{info.eof_offset, static_cast<unsigned>(*stop)};
            continue;
        }
        // Reached with no mark found: the walk either failed or ran to the sector's very end. A
        // mark at or before the offset needs nothing more.
        if (last && (!stop || *stop > info.eof_offset)) {
            // Without this the second walk would add the sector's first records twice.
            out.resize(kept);
            if (!sector_records(sector, info.eof_offset, info.record_length, out)) return std::nullopt;
            continue;
        }
        if (!stop) return std::nullopt;
    }
    return out;
}

std::optional<std::uint64_t> record_count(const tifiles_file_info& info, std::span<const std::uint8_t> body)
{
    if (info.flags & tifiles_file_info::program_flag) return std::nullopt;
    if (!info.is_variable()) return info.records;
    // The descriptor's count field holds sectors for a variable file, so the records have to be
    // walked.
    const auto records = variable_records(info, body);
    if (!records) return std::nullopt;
    return records->size();
}

// `past` is touched only for a DISPLAY/VARIABLE file.
expected<std::vector<std::uint8_t>> plain_file(const tifiles_file_info& info, std::span<const std::uint8_t> body,
                                               std::optional<records_past_offset>* past)
{
    std::vector<std::uint8_t> out;
    if (info.flags & tifiles_file_info::program_flag) {
        // A body shorter than its header says is given as far as it goes, not refused.
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(info.body_bytes(), body.size()));
        out.assign(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(size));
        return out;
    }
    if (info.is_variable()) {
        if (info.flags & tifiles_file_info::internal_flag)
            return refusal{"its INT/VAR records may hold any byte, which lines cannot give back"};
        const auto records = variable_records(info, body, past);
        if (!records) return refusal{"its records run past their sectors"};
        for (const auto record : *records) {
            out.insert(out.end(), record.begin(), record.end());
            // Lines that were packed from CR LF come back with LF alone, and a last line that had
            // no end gains one.
            out.push_back('\n');
        }
        return out;
    }
    if (info.record_length == 0 || !info.records_fit_sector())
        return refusal{"its header gives records that do not fit a sector"};
    for (std::uint64_t k = 0; k < info.record_total(); ++k) {
        // record_offset counts from the start of the TIFILES header, while `body` begins after it.
        const std::uint64_t at = info.record_offset(k) - tifiles_header_size;
        if (at + info.record_length > body.size()) return refusal{"its records run past its sectors"};
        // Records are copied whole, so the fill of a short last record comes out with its data.
        out.insert(out.end(), body.begin() + static_cast<std::ptrdiff_t>(at),
                   body.begin() + static_cast<std::ptrdiff_t>(at + info.record_length));
    }
    return out;
}

} // namespace formats
