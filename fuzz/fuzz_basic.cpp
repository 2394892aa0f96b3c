// BASIC programs of any bytes, and listings of any text: reading a file never reads past
// it and lists in both dialects; a listing made into a program lists and is made again
// into the same lines, token for token.
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/basic.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using fuzzing::check;
    using formats::basic_dialect;
    if (const auto file = formats::basic_file_in({data, size}); file && *file) {
        for (const basic_dialect d : {basic_dialect::ti_basic, basic_dialect::extended_basic})
            static_cast<void>(formats::basic_listing((*file)->program, d));
        // What reads as a program is written again in its form and reads back the same.
        const auto written = formats::basic_record_file((*file)->program, (*file)->form);
        if (written && (*file)->form == formats::basic_form::program) {
            const auto again = formats::basic_file_in(written->info, written->body);
            check(again && *again && (*again)->program.lines.size() == (*file)->program.lines.size(),
                  "a program written again does not read back");
        }
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const basic_dialect d : {basic_dialect::ti_basic, basic_dialect::extended_basic}) {
        const auto program = formats::tokenize_basic(text, d);
        if (!program) continue;
        const auto again = formats::tokenize_basic(formats::basic_listing(*program, d), d);
        check(static_cast<bool>(again), "the listing of a program made is refused");
        check(again->lines.size() == program->lines.size(), "the listing of a program made gives other lines");
        for (std::size_t i = 0; i < program->lines.size(); ++i)
            check(again->lines[i].number == program->lines[i].number && again->lines[i].tokens == program->lines[i].tokens,
                  "the listing of a program made gives other tokens");
    }
    return 0;
}
