/*
 * Builds TMS9900 code as a list of words and turns it into bytes at the end. A label is an index
 * into labels_, empty until placed, so code may refer to it earlier: each such word leaves a
 * fixup, which finish() resolves once the labels are placed.
 */
#include "ticart/tms9900.hpp"

namespace ticart::tms9900 {

using formats::refuse;

label assembler::new_label()
{
    labels_.emplace_back();
    return label(labels_.size() - 1);
}

void assembler::place(label l)
{
    labels_[l.id] = here();
}

std::uint16_t assembler::address_of(label l) const
{
    // An unplaced label gives 0, so the result means something only after place().
    return labels_[l.id].value_or(0);
}

void assembler::push(address v)
{
    // Recorded before the push, while the size is still the index of the word to come.
    if (v.at) fixups_.push_back({words_.size(), v, false});
    words_.push_back(v.value);
}

void assembler::follow(const operand& o)
{
    if (o.mode == 2) push(o.word.value_or(address(0)));
}

void assembler::two(std::uint16_t op, const operand& s, const operand& d)
{
    // MOV R5,*R2 is >C000 with mode 1 and register 2 as destination, and register 5 as source:
    // >C485.
    words_.push_back(static_cast<std::uint16_t>(op | d.mode << 10 | d.reg << 6 | s.mode << 4 | s.reg));
    // The source's word comes before the destination's.
    follow(s);
    follow(d);
}

void assembler::one(std::uint16_t op, const operand& s)
{
    words_.push_back(static_cast<std::uint16_t>(op | s.mode << 4 | s.reg));
    follow(s);
}

void assembler::jump(std::uint16_t op, label l)
{
    fixups_.push_back({words_.size(), address(l), true});
    words_.push_back(op);
}

void assembler::shift(std::uint16_t op, unsigned w, unsigned count)
{
    // The count has four bits; a 0 there makes the processor take the count from R0.
    words_.push_back(static_cast<std::uint16_t>(op | (count & 0x0F) << 4 | w));
}

void assembler::immediate(std::uint16_t op, unsigned w, address v)
{
    words_.push_back(static_cast<std::uint16_t>(op | w));
    push(v);
}

void assembler::word(address v)
{
    push(v);
}

void assembler::bytes(const std::vector<std::uint8_t>& data)
{
    // An odd last byte is the high half of a word ending in zero, so what follows stays on an even
    // address.
    for (std::size_t i = 0; i < data.size(); i += 2)
        words_.push_back(static_cast<std::uint16_t>(data[i] << 8 | (i + 1 < data.size() ? data[i + 1] : 0)));
}

expected<std::vector<std::uint8_t>> assembler::finish() const
{
    std::vector<std::uint16_t> words = words_;
    for (const fixup& f : fixups_) {
        const auto& placed = labels_[f.target.at->id];
        if (!placed)
            return refuse("the word at >%04X names a label that is never placed",
                          static_cast<unsigned>(origin_ + 2 * f.index));
        if (!f.jump) {
            // The sum wraps at 16 bits, which lets an offset be negative: -26 is >FFE6, and >6200
            // + >FFE6 gives >61E6.
            words[f.index] = static_cast<std::uint16_t>(*placed + f.target.value);
            continue;
        }
        // A jump's displacement counts words from the instruction after the jump.
        const int from = origin_ + 2 * static_cast<int>(f.index) + 2;
        // A jump to itself at >6100 counts from >6102, so its displacement is -1, stored as >FF.
        const int displacement = (*placed - from) / 2;
        if (displacement < -128 || displacement > 127)
            return refuse("the jump at >%04X cannot reach >%04X", from - 2, *placed);
        // Without the mask, a negative displacement would overwrite the opcode in the high byte.
        words[f.index] = static_cast<std::uint16_t>(words[f.index] | (displacement & 0xFF));
    }
    std::vector<std::uint8_t> out;
    for (const std::uint16_t w : words) {
        out.push_back(static_cast<std::uint8_t>(w >> 8));
        out.push_back(static_cast<std::uint8_t>(w));
    }
    return out;
}

} // namespace ticart::tms9900
