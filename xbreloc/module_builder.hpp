// xbreloc's core: a raw binary becomes one relocatable object module of numbered,
// checksummed records, for the Extended BASIC loader.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/expected.hpp"
#include "formats/records.hpp"

namespace xbreloc {

// The largest binary taken: 8 KB, the low expansion memory that Extended BASIC loads
// assembly code into.
inline constexpr std::size_t max_input_size = 8192;

// Room for every module of an input within the limit, which needs 375 records at most.
struct record_table {
    static constexpr std::size_t capacity = 1000;
    std::array<formats::numbered_record, capacity> records;
    std::size_t count = 0;

    std::span<const formats::numbered_record> used() const { return {records.data(), count}; }
};

// Builds the module of `input` (at most max_input_size bytes) into `table`:
//   record 1      0LLLL + 8 blanks, A0000, up to 9 B words, 7CCCCF
//   records 2..D  Aoooo, up to 11 B words, 7CCCCF
//   record D+1    50000MUSIC 7CCCCF: MUSIC defined at relocatable address 0
//   record D+2    :xbreloc by Garvo
// each blank-filled to column 76 and numbered in columns 77-80. An input longer than
// max_input_size is refused, with the line that says so, and the table is left empty.
formats::done build_module(std::span<const std::uint8_t> input, record_table& table);

} // namespace xbreloc
