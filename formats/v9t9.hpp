// V9T9 files: a file of the TI's disk system kept as a host file in the other form the
// community's files come in. 128-byte header, then the TI file's 256-byte sectors:
//
//   offset width  field
//        0    10  the TI file's name, blank-filled
//       10     2  zero
//       12     1  flags, 13 records per sector, 14-15 sectors (high byte first), 16
//                 end-of-file offset, 17 record length, 18-19 records (LOW byte first)
//       20     4  creation time, 24 4 update time (ti_stamp)
//       28   100  zero (the descriptor's data chain, which means nothing off the disk)
//
// The header is the first half of the file's descriptor record on the disk, the chain
// zeroed; the same fields as a TIFILES header, in the disk's order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/tifiles.hpp"

namespace formats {

inline constexpr std::size_t v9t9_header_size = 128;

// The name and fields at the start of a descriptor record (bytes 0-27), and back.
struct descriptor_fields {
    std::string name; // without its blank fill
    tifiles_file_info info;
};
descriptor_fields read_descriptor_fields(const std::uint8_t* d);
void write_descriptor_fields(std::uint8_t* d, std::string_view name, const tifiles_file_info& info);

// The name and fields of a V9T9 file, when `bytes` are one: a header whose name is a TI
// file name blank-filled (printable, no '.', no blank inside), zero at bytes 10-11, flags
// a descriptor may have, records that fit a sector, and exactly the sectors it counts
// after it. None for anything else (a TIFILES file, a text, a PROGRAM image).
std::optional<descriptor_fields> read_v9t9_header(std::span<const std::uint8_t> bytes);

// A V9T9 file of a descriptor record (its first 28 bytes are kept, the rest zeroed) and
// the file's sectors.
std::vector<std::uint8_t> make_v9t9_file(std::span<const std::uint8_t> descriptor, std::span<const std::uint8_t> body);

} // namespace formats
