// absdeck's stream (deck_stream.cpp): the input read a block at a time into one buffer,
// each block turned into its lines in another and written with one call, so that memory
// stays flat however long the input is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "absdeck/deck_writer.hpp"
#include "host/input_file.hpp"

namespace absdeck {

inline constexpr std::size_t chunk_size = 64 * 1024;

struct buffers {
    std::uint8_t input[chunk_size];
    // The lines of a block, the line of the start tags, the end record and its line end.
    char text[deck_writer::text_bound(chunk_size) + start_tag_length + deck_writer::line_tail_size +
              end_of_file_record.size() + 1];
};
extern buffers buffer; // static storage: kept off the stack

// Reads up to a whole block into the buffer; fewer bytes only at the end of the input or
// on an error.
std::size_t read_chunk(host::input_stream& in, int& error);

// Converts the input, block by block from the one already in the buffer (`n` bytes), into
// `file`, and closes the deck with the start tags' line (when given) and its end record.
// The input bytes taken; the first read and write errors in `read_error` and `write_error`.
std::uint64_t stream_deck(host::input_stream& in, std::size_t n, int& read_error, int& write_error, deck_writer& deck,
                          const std::string& start_tags, std::FILE* file);

} // namespace absdeck
