/*
 * Runs TMS9900 machine code one instruction at a time against a model of the TI-99 memory map,
 * with a banked cartridge, RAM, optional expansion memory, VDP and GROM. A run repeats a step that
 * fetches a word, picks a handler by opcode range and lets it work out operand addresses, status
 * bits and results. Instruction operands go through the word and byte accessors, which pick the
 * memory area or pass the access on to the device ports. Workspace registers are words in memory
 * found from wp, so changing wp changes the whole register set. Whatever the model cannot carry
 * out is added to faults, and a run ends at the first step that leaves an entry there.
 */
#include "tms9900_model.hpp"

#include <bit>
#include <cstdio>

namespace ti99_model {

namespace {

constexpr std::size_t bank_bytes = 0x2000;

// Two separate ranges, 8 KB from >2000 and 24 KB from >A000, make up the 32 KB.
bool in_expansion(std::uint16_t a)
{
    return (a >= 0x2000 && a < 0x4000) || a >= 0xA000;
}

bool odd_parity(std::uint8_t b)
{
    return std::popcount(b) % 2 == 1;
}

std::string hex(std::uint16_t v)
{
    char text[8];
    std::snprintf(text, sizeof text, ">%04X", v);
    return text;
}

} // namespace

// Bank numbers count from 0 in units of 8 KB. Reads index the ROM without a bounds check, so
// first_bank must name a bank that lies wholly inside rom.
console::console(board b, std::vector<std::uint8_t> rom, std::size_t first_bank, expansion e)
    : board_(b), rom_(std::move(rom)), bank_(first_bank), expansion_(e)
{
}

// Looks at memory without side effects: the VDP and GROM addresses stay where they are. A port
// address gives the plain ram byte behind it, and expansion addresses give ram even when the
// expansion is absent.
std::uint8_t console::peek(std::uint16_t a) const
{
    if (a >= 0x6000 && a < 0x8000) return rom_[bank_ * bank_bytes + (a - 0x6000)];
    if (a >= 0x8000 && a < 0x8400) return ram[0x8300 + (a & 0xFF)];
    return ram[a];
}

// The console's memory map, a word at a time (the low address bit is not on the bus). The
// VDP, the GROMs and the sound chip are bytes on the high half of the bus: a word read
// gives their byte in the high half, a word write gives them its high half.
std::uint16_t console::read_word(std::uint16_t address)
{
    // An odd address reads the word that contains it: >8301 gives the word at >8300.
    const std::uint16_t a = address & 0xFFFE;
    if (a < 0x2000 || (a >= 0x4000 && a < 0x6000)) return 0; // console ROM and DSR space: no code of ours
    if (in_expansion(a)) {
        if (expansion_ == expansion::present) return static_cast<std::uint16_t>(ram[a] << 8 | ram[a + 1]);
        // With no expansion memory the read gives either 0 or the last word passed to write_word,
        // depending on which kind of absence was chosen.
        return expansion_ == expansion::absent_reads_zero ? 0 : last_bus_;
    }
    // The expansion ranges are already dealt with, so an address below >8000 here can only be the
    // cartridge, and one that gets past the RAM test below lies in >8400->9FFF.
    if (a < 0x8000) {
        const std::size_t at = bank_ * bank_bytes + (a - 0x6000);
        return static_cast<std::uint16_t>(rom_[at] << 8 | rom_[at + 1]);
    }
    if (a < 0x8400) {
        const std::size_t at = 0x8300 + (a & 0xFF); // the 256 bytes repeat through >8000->83FF
        return static_cast<std::uint16_t>(ram[at] << 8 | ram[at + 1]);
    }
    return static_cast<std::uint16_t>(device_read(a) << 8);
}

void console::write_word(std::uint16_t address, std::uint16_t value)
{
    const std::uint16_t a = address & 0xFFFE;
    // Recorded before the area is looked at, so writes that have no other effect still change what
    // absent expansion memory may read back.
    last_bus_ = value;
    if (a < 0x2000) {
        faults.push_back("a write to the console ROM at " + hex(a));
    } else if (in_expansion(a)) {
        if (expansion_ != expansion::present) return;
        ram[a] = static_cast<std::uint8_t>(value >> 8);
        ram[a + 1] = static_cast<std::uint8_t>(value);
    } else if (a < 0x6000) {
        // DSR space: nothing there
    } else if (a < 0x8000) {
        // A write to >6000+2n switches banks; the ROM itself is not written.
        const std::size_t count = rom_.size() / bank_bytes, n = (a - 0x6000) / 2;
        // The modulo folds large n back onto the banks present, so the ROM must hold at least one
        // full bank. With 4 banks, a write to >6004 has n = 2 and selects bank 2.
        if (board_ == board::paged378) bank_ = n % count;
        // This board counts from the last bank down: with 4 banks, n = 0 selects bank 3 and n = 2
        // selects bank 1.
        if (board_ == board::paged379i) bank_ = count - 1 - n % count;
    } else if (a < 0x8400) {
        const std::size_t at = 0x8300 + (a & 0xFF);
        ram[at] = static_cast<std::uint8_t>(value >> 8);
        ram[at + 1] = static_cast<std::uint8_t>(value);
    } else {
        device_write(a, static_cast<std::uint8_t>(value >> 8));
    }
}

std::uint8_t console::device_read(std::uint16_t a)
{
    if (a >= 0x8800 && a < 0x8C00) {
        // Reading either port drops a half-finished address, so the next control byte counts as a
        // first byte again.
        vdp.latched = false;
        if (a & 2) return 0; // the status
        // The data port returns the byte fetched earlier, then fetches the next. After the address
        // is set to >0100 for reading, the buffer holds that byte and the address is >0101; the
        // first read returns the byte of >0100 and loads that of >0101.
        const std::uint8_t value = vdp.read_ahead;
        vdp.read_ahead = vdp.ram[vdp.address];
        vdp.address = (vdp.address + 1) & 0x3FFF;
        return value;
    }
    if (a >= 0x9800 && a < 0x9C00) {
        if (a & 2) return static_cast<std::uint8_t>(grom_address_ >> 8);
        // The byte is taken before the address moves on. The step wraps inside the 8 KB block:
        // >3FFF is followed by >2000, not >4000.
        const std::uint8_t value = grom[grom_address_];
        // A GROM's address counts within its 8 KB.
        grom_address_ = static_cast<std::uint16_t>((grom_address_ & 0xE000) | ((grom_address_ + 1) & 0x1FFF));
        return value;
    }
    return 0; // the write ports, sound and speech: a read does nothing
}

void console::device_write(std::uint16_t a, std::uint8_t value)
{
    if (a >= 0x8C00 && a < 0x9000) {
        if (!(a & 2)) {
            vdp.ram[vdp.address] = value;
            // A write also fills the read buffer, so a data read straight after it returns the
            // byte just written.
            vdp.read_ahead = value;
            vdp.address = (vdp.address + 1) & 0x3FFF;
            vdp.latched = false;
            return;
        }
        // Control bytes come in pairs. The first is only kept; the second decides between a
        // register and an address.
        if (!vdp.latched) {
            vdp.latch = value;
            vdp.latched = true;
            return;
        }
        vdp.latched = false;
        // The top bit selects a register write: >E0 followed by >81 puts >E0 in register 1. The
        // VDP address is left alone.
        if (value & 0x80) {
            vdp.registers[value & 7] = vdp.latch;
            return;
        }
        // The second byte gives the upper six of the 14 address bits. >00 followed by >41 sets
        // >0100 for writing, and without a read ahead the first data write goes exactly there.
        vdp.address = static_cast<std::uint16_t>((value & 0x3F) << 8 | vdp.latch);
        if (!(value & 0x40)) { // set up for reading: the first byte is read ahead
            vdp.read_ahead = vdp.ram[vdp.address];
            vdp.address = (vdp.address + 1) & 0x3FFF;
        }
        return;
    }
    if (a >= 0x9C00 && a < 0xA000 && (a & 2)) {
        // Each byte written shifts into the address: the high byte, then the low.
        grom_address_ = static_cast<std::uint16_t>(grom_address_ << 8 | value);
    }
    // the read ports, sound, speech and GROM data: nothing to model
}

std::uint8_t console::read_byte(std::uint16_t address)
{
    const std::uint16_t w = read_word(address);
    // The even address is the high half. Devices answer only in that half, so a byte read at an
    // odd port address gives 0, though the port still sees the read.
    return static_cast<std::uint8_t>(address & 1 ? w : w >> 8);
}

void console::write_byte(std::uint16_t address, std::uint8_t value)
{
    // The processor writes whole words: the other byte is the one it read before.
    const std::uint16_t a = address & 0xFFFE;
    // Only RAM areas need their other byte kept. Elsewhere 0 stands in for it, which avoids a read
    // that could move the VDP or GROM address on. A byte written to an odd port address therefore
    // reaches the device as 0.
    const std::uint16_t w = in_expansion(a) || (a >= 0x8000 && a < 0x8400) ? read_word(a) : 0;
    write_word(a, address & 1 ? static_cast<std::uint16_t>((w & 0xFF00) | value)
                              : static_cast<std::uint16_t>((w & 0x00FF) | value << 8));
}

// Leaves pc on the following word, so handlers see the address after the instruction word, and
// extra operand words are read by further calls.
std::uint16_t console::fetch()
{
    const std::uint16_t w = read_word(pc);
    pc = static_cast<std::uint16_t>(pc + 2);
    return w;
}

// Turns a mode and register number into an address. It may take a word from the instruction stream
// or change a register, so it must run once per operand, source first.
std::uint16_t console::operand_address(unsigned t, unsigned s, bool byte)
{
    switch (t) {
    // The register itself is the operand: with wp at >8300, register 3 is the word at >8306.
    case 0: return static_cast<std::uint16_t>(wp + 2 * s);
    case 1: return reg(s);
    case 2: {
        const std::uint16_t base = fetch();
        // Register 0 cannot serve as an index; its number marks a plain address.
        return s == 0 ? base : static_cast<std::uint16_t>(base + reg(s));
    }
    default: {
        const std::uint16_t at = reg(s);
        // The register moves on at once while the old value is returned, so a second operand that
        // uses the same register sees the new value.
        set_reg(s, static_cast<std::uint16_t>(at + (byte ? 1 : 2)));
        return at;
    }
    }
}

// Sets the unsigned and signed comparisons with 0 and leaves carry, overflow and parity alone.
// >FFFF is logically greater than 0 but arithmetically less.
void console::compare_zero(std::uint16_t v)
{
    set(st_lgt, v != 0);
    set(st_agt, static_cast<std::int16_t>(v) > 0);
    set(st_eq, v == 0);
}

void console::compare_zero_byte(std::uint8_t v)
{
    set(st_lgt, v != 0);
    set(st_agt, static_cast<std::int8_t>(v) > 0);
    set(st_eq, v == 0);
    set(st_op, odd_parity(v));
}

// Two general operands: SZC, S, C, A, MOV, SOC and their byte forms.
void console::format_one(std::uint16_t op)
{
    const bool byte = op & 0x1000;
    const unsigned kind = op >> 13; // 2 SZC, 3 S, 4 C, 5 A, 6 MOV, 7 SOC
    // The source comes first because its extra word precedes the destination's in the instruction,
    // and its increment must be done before the destination is worked out.
    const std::uint16_t sa = operand_address((op >> 4) & 3, op & 0xF, byte);
    const std::uint16_t da = operand_address((op >> 10) & 3, (op >> 6) & 0xF, byte);
    // With the width in mask and sign, the same arithmetic serves words and bytes.
    const unsigned mask = byte ? 0xFF : 0xFFFF, sign = byte ? 0x80 : 0x8000;
    const unsigned s = byte ? read_byte(sa) : read_word(sa);
    const unsigned d = byte ? read_byte(da) : read_word(da); // read before it is written, as the processor does
    unsigned r = 0;
    switch (kind) {
    case 2: r = d & ~s & mask; break;
    case 3:
        // Carry here means that no borrow was needed: 5 - 3 sets it, 3 - 5 gives >FFFE and clears
        // it. Overflow needs operands of different sign and a result whose sign differs from d, as
        // in >8000 - 1 = >7FFF.
        r = (d - s) & mask;
        set(st_c, d >= s);
        set(st_ov, ((d ^ s) & sign) && ((r ^ d) & sign));
        break;
    case 4: {
        set(st_lgt, s > d);
        // The logical test uses the raw values, the arithmetic one needs them sign-extended from
        // their own width: >FFFF against 1 is logically greater but arithmetically less.
        const int ss = byte ? static_cast<std::int8_t>(s) : static_cast<std::int16_t>(s);
        const int sd = byte ? static_cast<std::int8_t>(d) : static_cast<std::int16_t>(d);
        set(st_agt, ss > sd);
        set(st_eq, s == d);
        if (byte) set(st_op, odd_parity(static_cast<std::uint8_t>(s)));
        // A compare stores nothing, so it leaves before the common write below.
        return;
    }
    case 5:
        // Overflow needs two operands of the same sign and a result of the other: >7FFF + 1 =
        // >8000 sets it without a carry.
        r = (d + s) & mask;
        set(st_c, d + s > mask);
        set(st_ov, !((d ^ s) & sign) && ((r ^ s) & sign));
        break;
    case 6: r = s; break;
    default: r = (d | s) & mask; break;
    }
    if (byte) {
        compare_zero_byte(static_cast<std::uint8_t>(r));
        write_byte(da, static_cast<std::uint8_t>(r));
    } else {
        compare_zero(static_cast<std::uint16_t>(r));
        write_word(da, static_cast<std::uint16_t>(r));
    }
}

void console::jump(std::uint16_t op)
{
    const bool lgt = is_set(st_lgt), agt = is_set(st_agt), eq = is_set(st_eq), c = is_set(st_c),
               ov = is_set(st_ov), opar = is_set(st_op);
    bool take = false;
    switch (op >> 8) {
    case 0x10: take = true; break;              // JMP
    // JLT and JGT use the signed comparison; JLE, JHE, JL and JH use the unsigned one.
    case 0x11: take = !agt && !eq; break;       // JLT
    case 0x12: take = !lgt || eq; break;        // JLE
    case 0x13: take = eq; break;                // JEQ
    case 0x14: take = lgt || eq; break;         // JHE
    case 0x15: take = agt; break;               // JGT
    case 0x16: take = !eq; break;               // JNE
    case 0x17: take = !c; break;                // JNC
    case 0x18: take = c; break;                 // JOC
    case 0x19: take = !ov; break;               // JNO
    case 0x1A: take = !lgt && !eq; break;       // JL
    case 0x1B: take = lgt && !eq; break;        // JH
    case 0x1C: take = opar; break;              // JOP
    default: faults.push_back("a CRU instruction at " + hex(static_cast<std::uint16_t>(pc - 2))); return;
    }
    // The low byte is a signed count of words from the next instruction. >10FF means -1, so it
    // jumps to itself, and >1000 simply goes on.
    if (take) pc = static_cast<std::uint16_t>(pc + 2 * static_cast<std::int8_t>(op & 0xFF));
}

void console::shift(std::uint16_t op)
{
    const unsigned w = op & 0xF;
    unsigned count = (op >> 4) & 0xF;
    // A count of 0 in the instruction means the low four bits of register 0, and 0 there means 16.
    // The loop thus runs at least once, and carry ends up as the last bit shifted out.
    if (count == 0) count = reg(0) & 0xF;
    if (count == 0) count = 16;
    std::uint32_t v = reg(w);
    bool carry = false;
    for (unsigned i = 0; i < count; ++i) {
        switch ((op >> 8) & 3) {
        // The top bit is put back on each pass, which keeps the sign: >8000 becomes >C000, then
        // >E000.
        case 0: carry = v & 1; v = (v >> 1) | (v & 0x8000); break;                  // SRA
        case 1: carry = v & 1; v >>= 1; break;                                     // SRL
        case 2: carry = v & 0x8000; v = (v << 1) & 0xFFFF; break;                  // SLA
        default: carry = v & 1; v = (v >> 1) | (carry ? 0x8000 : 0); break;         // SRC
        }
    }
    set(st_c, carry);
    if (((op >> 8) & 3) == 2) set(st_ov, ((reg(w) ^ v) & 0x8000) != 0);
    compare_zero(static_cast<std::uint16_t>(v));
    set_reg(w, static_cast<std::uint16_t>(v));
}

// One general operand: BLWP, B, X, CLR, NEG, INV, INC, INCT, DEC, DECT, BL, SWPB, SETO, ABS.
void console::format_single(std::uint16_t op)
{
    const unsigned kind = (op >> 6) & 0xF;
    const std::uint16_t a = operand_address((op >> 4) & 3, op & 0xF, false);
    // The operand's address is the target, not the word stored there. With register 11 as an
    // indirect operand, this returns from a BL.
    if (kind == 1) { // B
        pc = a;
        return;
    }
    if (kind == 10) { // BL
        // The operand is already worked out, so pc is past the whole instruction, and a target
        // taken from register 11 was read before this overwrites it.
        set_reg(11, pc);
        pc = a;
        return;
    }
    if (kind == 0) { // BLWP
        // Both words of the vector are read before anything is stored, as the new workspace might
        // overlap them.
        const std::uint16_t new_wp = read_word(a), new_pc = read_word(static_cast<std::uint16_t>(a + 2));
        const std::uint16_t old_wp = wp, old_pc = pc, old_st = st;
        // wp must change before the three stores, since the return values belong in registers 13
        // to 15 of the new workspace.
        wp = new_wp;
        set_reg(13, old_wp);
        set_reg(14, old_pc);
        set_reg(15, old_st);
        pc = new_pc;
        return;
    }
    const std::uint32_t d = read_word(a); // read before it is written
    std::uint32_t r = d;
    switch (kind) {
    case 3: r = 0; break;                                                          // CLR
    // Only 0 gives a carry. >8000 has no positive counterpart, so it stays >8000 and sets
    // overflow.
    case 4: r = (0x10000 - d) & 0xFFFF; set(st_ov, d == 0x8000); set(st_c, d == 0); compare_zero(static_cast<std::uint16_t>(r)); break; // NEG
    case 5: r = ~d & 0xFFFF; compare_zero(static_cast<std::uint16_t>(r)); break;   // INV
    case 6: case 7: {                                                              // INC, INCT
        const unsigned n = kind == 6 ? 1 : 2;
        // >FFFF + 1 gives 0 with a carry, >7FFF + 1 gives >8000 with overflow.
        r = (d + n) & 0xFFFF;
        set(st_c, d + n > 0xFFFF);
        set(st_ov, d <= 0x7FFF && d + n > 0x7FFF);
        compare_zero(static_cast<std::uint16_t>(r));
        break;
    }
    case 8: case 9: {                                                              // DEC, DECT
        const unsigned n = kind == 8 ? 1 : 2;
        // The unsigned subtraction may wrap and is masked back: 0 - 1 gives >FFFF with carry
        // clear, while >8000 - 1 gives >7FFF with carry and overflow.
        r = (d - n) & 0xFFFF;
        set(st_c, d >= n);
        set(st_ov, d >= 0x8000 && d - n < 0x8000);
        compare_zero(static_cast<std::uint16_t>(r));
        break;
    }
    case 11: r = ((d << 8) | (d >> 8)) & 0xFFFF; break;                            // SWPB
    case 12: r = 0xFFFF; break;                                                    // SETO
    case 13: {                                                                     // ABS
        // The comparison is made on the value before the change: >FFFF becomes 1, yet the status
        // says it was negative.
        compare_zero(static_cast<std::uint16_t>(d));
        set(st_ov, d == 0x8000);
        r = d & 0x8000 ? (0x10000 - d) & 0xFFFF : d;
        break;
    }
    default: faults.push_back("X at " + hex(static_cast<std::uint16_t>(pc - 2))); return;
    }
    write_word(a, static_cast<std::uint16_t>(r));
}

// The immediates and the instructions without a general operand.
void console::format_immediate(std::uint16_t op)
{
    const unsigned w = op & 0xF;
    // The mask drops the register number, so >0201 matches >0200 with register 1.
    switch (op & 0xFFE0) {
    case 0x0200: { const std::uint16_t v = fetch(); set_reg(w, v); compare_zero(v); return; }           // LI
    case 0x0220: {                                                                                     // AI
        const std::uint32_t d = reg(w), s = fetch(), r = (d + s) & 0xFFFF;
        set(st_c, d + s > 0xFFFF);
        set(st_ov, !((d ^ s) & 0x8000) && ((r ^ s) & 0x8000));
        set_reg(w, static_cast<std::uint16_t>(r));
        compare_zero(static_cast<std::uint16_t>(r));
        return;
    }
    case 0x0240: { const std::uint16_t r = reg(w) & fetch(); set_reg(w, r); compare_zero(r); return; } // ANDI
    case 0x0260: { const std::uint16_t r = reg(w) | fetch(); set_reg(w, r); compare_zero(r); return; } // ORI
    case 0x0280: {                                                                                     // CI
        // The register is the left side of the comparison and keeps its value; carry and overflow
        // are untouched.
        const std::uint16_t d = reg(w), s = fetch();
        set(st_lgt, d > s);
        set(st_agt, static_cast<std::int16_t>(d) > static_cast<std::int16_t>(s));
        set(st_eq, d == s);
        return;
    }
    case 0x02A0: set_reg(w, wp); return;                                                               // STWP
    case 0x02C0: set_reg(w, st); return;                                                               // STST
    case 0x02E0: wp = fetch(); return;                                                                 // LWPI
    // Only the low four bits, the interrupt mask, are replaced; the comparison and arithmetic
    // flags stay.
    case 0x0300: st = static_cast<std::uint16_t>((st & 0xFFF0) | (fetch() & 0xF)); return;            // LIMI
    case 0x0380: {                                                                                     // RTWP
        // Undoes a BLWP. All three registers are read before wp changes, because afterwards their
        // numbers would mean words of the other workspace.
        const std::uint16_t new_st = reg(15), new_pc = reg(14), new_wp = reg(13);
        st = new_st;
        pc = new_pc;
        wp = new_wp;
        return;
    }
    default: faults.push_back("an instruction not modelled at " + hex(static_cast<std::uint16_t>(pc - 2)));
    }
}

void console::step()
{
    ++steps;
    const std::uint16_t op = fetch();
    // The ranges are tested from the highest down, so each test relies on the ones before it
    // having failed.
    if (op >= 0x4000) return format_one(op);
    if (op >= 0x2000) {
        // COC, CZC, XOR, MPY; the CRU and XOP forms are not modelled.
        const unsigned kind = (op >> 10) & 7, d = (op >> 6) & 0xF;
        const std::uint16_t sa = operand_address((op >> 4) & 3, op & 0xF, false);
        // The register is read after the operand address is worked out, so an increment of that
        // same register is already in it.
        const std::uint16_t s = read_word(sa), r = reg(d);
        if (kind == 0) set(st_eq, (s & r) == s);
        else if (kind == 1) set(st_eq, (s & r) == 0);
        else if (kind == 2) { set_reg(d, r ^ s); compare_zero(static_cast<std::uint16_t>(r ^ s)); }
        else if (kind == 6) {
            // Widening first keeps the full 32-bit product. >0100 times >0100 is >00010000: 1 goes
            // to register d and 0 to the next. The status is not changed.
            const std::uint32_t product = std::uint32_t{s} * r;
            set_reg(d, static_cast<std::uint16_t>(product >> 16));
            set_reg(d + 1, static_cast<std::uint16_t>(product));
        } else faults.push_back("an instruction not modelled at " + hex(static_cast<std::uint16_t>(pc - 2)));
        return;
    }
    if (op >= 0x1000) return jump(op);
    if (op >= 0x0800) return shift(op);
    if (op >= 0x0400) return format_single(op);
    if (op >= 0x0200) return format_immediate(op);
    // Words below >0200 end up here. Console ROM reads as 0, so code that strays into it faults at
    // its first instruction.
    faults.push_back("an illegal instruction " + hex(op) + " at " + hex(static_cast<std::uint16_t>(pc - 2)));
}

// Returns true once pc is at the address, before the instruction there runs, and with no step at
// all if it is there already. A fault or a spent limit gives false. Faults are not cleared here,
// so an old entry ends a new run after one step.
bool console::run_to(std::uint16_t at, std::size_t limit)
{
    for (std::size_t n = 0; n < limit; ++n) {
        if (pc == at) return true;
        step();
        if (!faults.empty()) return false;
    }
    // The last permitted step may have reached the address, which the loop had no further turn to
    // notice.
    return pc == at;
}

} // namespace ti99_model
