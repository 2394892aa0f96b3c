/*
 * Collects PROGRAM files one by one, checks each against the memory it may fill and the files
 * before it, and works out the path of the next. The caller passes a file to add(), then whatever
 * next() returns, until that is empty. menu_name() falls back on the first file, so without a
 * given name it needs one added.
 */
#include "ticart/program_chain.hpp"

#include <algorithm>

#include "formats/names.hpp"
#include "formats/program.hpp"
#include "formats/text.hpp"
#include "formats/tifiles.hpp"

namespace ticart {

namespace {

using formats::leaf_of;
using formats::refuse;

// The parts of memory a copy loader fills: the 32K card's. Its own code is in the
// cartridge, its copier and registers in the scratch pad, and >6000->7FFF switches banks.
bool in_expansion(std::uint32_t first, std::uint32_t last)
{
    using formats::bounds_of;
    using formats::memory_region;
    const formats::memory_bounds low = bounds_of(memory_region::low);
    // The upper regions count as one range, so a file may cross from one into the next.
    const formats::memory_bounds high = {bounds_of(memory_region::high1).first, bounds_of(memory_region::high3).last};
    return (first >= low.first && last <= low.last) || (first >= high.first && last <= high.last);
}

} // namespace

formats::done program_chain::add(const std::string& path, std::span<const std::uint8_t> bytes)
{
    const auto file = formats::read_program_file(bytes);
    if (!file) return refuse("Can't use '%s' as a PROGRAM file: %s\n", path.c_str(), file.message().c_str());
    if (files_.empty() && file->length == 0)
        return refuse("Can't use '%s' as the first file of the chain: it loads no bytes, and the program starts at "
                      "the first file's load address\n", path.c_str());
    // Held in 32 bits, so >20 bytes at >FFF0 end at >1000F and are refused instead of wrapping to
    // >000F. A length of 0 has no last byte, hence the length tests below.
    const std::uint32_t first = file->load_address, last = first + file->length - 1;
    if (file->length != 0 && !in_expansion(first, last))
        return refuse("Can't use '%s': it loads >%04X->%04X, and a copy loader copies only into >2000->3FFF and "
                      ">A000->FFFF (elsewhere it would overwrite the loader or switch banks)\n", path.c_str(), first,
                      last);
    for (const chain_file& before : files_) {
        // Both ends are inclusive: after >A000->A0FF, a file from >A100 passes and one from >A0FF
        // is refused.
        const std::uint32_t b_first = before.load_address, b_last = b_first + before.image.size() - 1;
        if (file->length != 0 && !before.image.empty() && first <= b_last && b_first <= last)
            return refuse("Can't use '%s': it loads >%04X->%04X, over '%s' (>%04X->%04X)\n", path.c_str(), first,
                          last, before.name.c_str(), b_first, b_last);
    }
    // Must come before the push_back, while an empty files_ still marks the first file.
    if (files_.empty() && file->tifiles) first_ti_name_ = formats::tifiles_name(bytes);
    files_.push_back({path, file->load_address, {file->image.begin(), file->image.end()}});
    // Cleared first, so that a file without the flag ends the chain. The refusal below also leaves
    // it empty, with the file already in files_.
    next_.reset();
    if (file->more()) {
        std::string next = path;
        if (!formats::step_program_name(next))
            return refuse("Can't follow the chain past '%s': its flag says another file follows, and its name's last "
                          "character cannot be raised\n", path.c_str());
        next_ = next;
    }
    return {};
}

bool program_chain::holds(const std::string& path) const
{
    // Only the leaves are compared, so the directory in `path` makes no difference.
    const std::string leaf = leaf_of(path);
    return std::any_of(files_.begin(), files_.end(), [&](const chain_file& f) { return leaf_of(f.name) == leaf; });
}

formats::expected<std::string> program_chain::menu_name(const std::optional<std::string>& given) const
{
    const std::string name = formats::upper_case(given ? *given
                                                 : !first_ti_name_.empty() ? first_ti_name_
                                                                           : leaf_of(files_.front().name));
    if (name.size() > copy_loader::most_name)
        return refuse("Can't name the program '%s': the menu shows at most %zu characters\n",
                      formats::display_name(name).c_str(), copy_loader::most_name);
    // Where char is signed, bytes from >80 up are negative and fail the first test; where it is
    // unsigned, the second.
    for (const char c : name)
        if (c < 0x20 || c > 0x7E)
            return refuse("Can't name the program '%s': the menu shows printable ASCII only\n",
                          formats::display_name(name).c_str());
    return name;
}

std::size_t program_chain::bytes_loaded() const
{
    std::size_t n = 0;
    // Counts the files' bytes alone, without the addresses, counts and padding of the cartridge's
    // pieces.
    for (const chain_file& f : files_) n += f.image.size();
    return n;
}

} // namespace ticart
