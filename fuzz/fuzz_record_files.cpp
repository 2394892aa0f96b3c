// Text files through DIS/VAR N and back, and any bytes through DIS/FIX N and INT/FIX N, N
// taken from the input's first byte: a text whose lines fit gives records that read back
// as its lines (LF or CR LF, each ended by LF), every sector ends in 0xFF within its 256
// bytes, and the counts agree with the sectors; a text with a longer line is refused with
// that line. Any bytes as N-byte records come back as themselves and the blanks (DISPLAY)
// or zeros (INTERNAL) that fill the last record.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/record_files.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using fuzzing::check;
    if (size < 2) return 0;
    const unsigned variable_length = data[0] % formats::most_variable_record + 1;
    const unsigned fixed_length = data[0] % formats::most_fixed_record + 1;
    const bool internal = data[1] & 1;
    data += 2;
    size -= 2;
    const std::span<const std::uint8_t> text(data, size);
    // The lines as the text gives them, and the longest.
    std::vector<std::uint8_t> lines;
    std::size_t line = 0, number = 0, too_long_at = 0;
    for (std::size_t at = 0; at < size;) {
        std::size_t end = at;
        while (end < size && data[end] != '\n') ++end;
        std::size_t length = end - at;
        if (end < size && length > 0 && data[end - 1] == '\r') --length;
        ++number;
        if (length > variable_length && too_long_at == 0) too_long_at = number;
        lines.insert(lines.end(), data + at, data + at + length);
        lines.push_back('\n');
        at = end + 1;
        ++line;
    }
    const auto file = formats::variable_record_file(text, variable_length);
    if (too_long_at != 0) {
        check(!file, "a line longer than a record is taken");
        check(file.message().starts_with("line " + std::to_string(too_long_at) + " "),
              "the long line is not the first one over 80");
    } else {
        check(static_cast<bool>(file), "a text of short lines is refused");
        check(file->body.size() == std::size_t{file->info.sectors} * formats::sector_size, "a body of another size");
        check(file->info.records == file->info.sectors, "a variable file's count is not its sectors");
        for (unsigned s = 0; s < file->info.sectors; ++s) {
            const std::uint8_t* sector = file->body.data() + std::size_t{s} * formats::sector_size;
            std::size_t at = 0;
            while (sector[at] != 0xFF) at += 1 + sector[at];
            check(at < formats::sector_size, "a sector's records leave no room for its 0xFF");
            if (s + 1 == file->info.sectors) check(at == file->info.eof_offset, "the end-of-file offset is not the 0xFF");
        }
        const auto plain = formats::plain_file(file->info, file->body);
        check(plain && *plain == lines, "the records are not the lines");
        check(formats::record_count(file->info, file->body) == line, "the records are not as many as the lines");
    }

    const auto fixed = formats::fixed_record_file(text, fixed_length, internal);
    const std::size_t records = (size + fixed_length - 1) / fixed_length;
    check(static_cast<bool>(fixed) == (records <= 0xFFFF), "a count of records the descriptor cannot hold");
    if (!fixed) return 0;
    const auto back = formats::plain_file(fixed->info, fixed->body);
    check(static_cast<bool>(back), "fixed records do not read back");
    check(back->size() == records * fixed_length, "fixed records of another length");
    check(std::equal(text.begin(), text.end(), back->begin()), "fixed records do not give the bytes back");
    for (std::size_t k = size; k < back->size(); ++k)
        check((*back)[k] == (internal ? 0 : ' '), "the last record is not filled with blanks or zeros");
    return 0;
}
