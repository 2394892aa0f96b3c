// A chain of option 5 PROGRAM files, gathered as the option 5 loader follows it: while a
// file's flag says another follows, the next is the file beside it whose name is this one's
// with its last character raised by one (GAME1, GAME2, ...).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/expected.hpp"
#include "ticart/copy_loader.hpp"

namespace ticart {

class program_chain {
public:
    // Takes the chain's next file (the first, then each that next() names); refused with the
    // line that says why: no PROGRAM file, one that loads outside >2000->3FFF and
    // >A000->FFFF, or over a file before it.
    formats::done add(const std::string& path, std::span<const std::uint8_t> bytes);
    // The path of the file that the chain goes on in, or none once its last file is in.
    const std::optional<std::string>& next() const { return next_; }
    // True when `path` names a file of the chain (as a later input may, and changes nothing).
    bool holds(const std::string& path) const;

    // The name the menu shows: `given` (-name) or the first file's, in upper case; refused
    // with the line that says why for one the menu cannot show.
    formats::expected<std::string> menu_name(const std::optional<std::string>& given) const;
    const std::vector<chain_file>& files() const { return files_; }
    std::size_t bytes_loaded() const;

private:
    std::vector<chain_file> files_;
    std::string first_ti_name_; // the TI name the first file's TIFILES header carries, if any
    std::optional<std::string> next_;
};

} // namespace ticart
