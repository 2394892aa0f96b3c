// memsnap's back half, as a plan: which files the loaded image becomes (Editor/Assembler
// option 5 PROGRAM files and a cartridge image, or one raw dump), their bytes, and the
// lines that report them. It writes and prints nothing; the driver does.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "memsnap/command_line.hpp"
#include "formats/expected.hpp"
#include "formats/object_loader.hpp"

namespace memsnap {

using formats::load_state;
using region = formats::memory_region;

enum class file_kind { program, cartridge, raw };

struct planned_file {
    file_kind kind = file_kind::program;
    std::string name;
    std::uint16_t flag = 0;     // PROGRAM files: 0xFFFF, or 0x0000 on the last one
    std::uint32_t first = 0;    // image bytes first..last go into the file
    std::uint32_t last = 0;
};

// Loaded bytes that no file of the plan carries.
struct address_run {
    std::uint32_t first;
    std::uint32_t last;
};

struct output_plan {
    std::vector<planned_file> files; // in the order they are written
    std::vector<address_run> lost;   // PROGRAM form only
    // A cartridge image is written whose first byte is not the >AA of a cartridge
    // header: the console's menu will not list it.
    bool unlisted_cartridge = false;
    // The object's entry point, when PROGRAM files are written and option 5, which starts
    // a program at the load address of the set's first file, would not start it there.
    std::optional<std::uint16_t> misplaced_entry;
    // PROGRAM files are written and the first one's load address, where option 5 starts
    // the program, got no byte: the lowest loaded address of that file.
    std::optional<std::uint32_t> start_without_code;
    // Two or more PROGRAM files under a base name that no TI disk can hold, which the
    // option 5 loader steps to find each next file: that base name.
    std::optional<std::string> unsteppable_name;
};

// Decides which files a loaded image becomes, under which names, and which loaded bytes
// none of them carries. `output_base_name` is the output name without its folder, which
// the option 5 loader is asked for. Refused with the line that says why: no absolute data,
// an empty output name, a raw dump from an odd address, a name that cannot step far enough.
formats::expected<output_plan> plan_outputs(const memsnap_options& options, const load_state& state,
                                            const std::string& output_base_name);

// The bytes of one planned file: a PROGRAM file (TIFILES header, PROGRAM header, image
// bytes, zeros to the end of its last sector), the cartridge image, or the raw dump.
std::vector<std::uint8_t> file_contents(const planned_file& file, const load_state& state);

// What a run that wrote the plan's files says: a line a file, then the warnings.
std::vector<std::string> report_of(const output_plan& plan);

// What memsnap says of how the object was read, before anything is written: a line of
// each thing a reader should hear of.
std::vector<std::string> reading_warnings(const formats::load_notes& notes);

// The line that refuses a load of `name`, from the loader's clause and notes: an address
// outside the memory map is "bad address 0xNNNN", relocatable code says what to do.
std::string load_refusal_line(const std::string& name, const formats::load_notes& notes, const std::string& clause);

} // namespace memsnap
