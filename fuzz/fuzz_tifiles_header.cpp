// The TIFILES header reader over arbitrary bytes, in a buffer of exactly their size, and
// over the headers the suite's own writers make.
#include <cstdint>
#include <vector>

#include "formats/tifiles.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using fuzzing::check;
    const std::vector<std::uint8_t> bytes(data, data + size); // AddressSanitizer guards its end
    if (const auto info = formats::read_tifiles_header(bytes)) {
        check(size >= 128 && formats::begins_with_tifiles_magic(bytes), "a header read from too few bytes");
        check(info->records == static_cast<unsigned>(bytes[14] | bytes[15] << 8), "the record count misread");
        check(info->sectors == static_cast<unsigned>(bytes[8] << 8 | bytes[9]), "the sector count misread");
        check(info->record_offset(0) == 128, "the first record is not after the header");
        check(!info->kind().empty(), "a header without a kind");
    }
    // A DIS/FIX 80 header of the suite's own, for a record count the input picks.
    const unsigned records = size >= 2 ? 1 + (data[0] << 8 | data[1]) % 65535 : 1;
    const auto header = formats::tifiles_dis_fix80_header(records);
    const auto info = formats::read_tifiles_header(header);
    check(info && info->is_dis_fix80() && info->record_total() == records, "our own header does not read back");
    check(info->kind() == "DIS/FIX 80", "our own header is not DIS/FIX 80");
    const auto program = formats::read_tifiles_header(formats::tifiles_program_header());
    check(program && !program->is_dis_fix80() && program->kind() == "PROGRAM", "our PROGRAM header misread");
    return 0;
}
