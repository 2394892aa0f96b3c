// The loader of a cartridge of PROGRAM files, the part of bank 0 that runs first: written
// here as TMS9900 code, an instruction a line, with the assembler's words beside it.
#pragma once

#include <cstdint>
#include <vector>

#include "ticart/tms9900.hpp"
#include "ticart/copy_loader.hpp"

namespace ticart {

// Bank 0 from >6040: the loader. It runs in the workspace at >8380; `start` is the first
// file's load address; `copier` the copier's code, which the loader places at >8320 and
// starts on the first piece. `pieces` is placed after the loader, where the pieces begin.
void loader_code(ticart::tms9900::assembler& s, std::uint16_t start, const std::vector<std::uint8_t>& copier,
                 ticart::tms9900::label pieces);

} // namespace ticart
