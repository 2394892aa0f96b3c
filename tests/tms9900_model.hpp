// A model of the TI-99/4A as far as a cartridge's own code sees it, for the tests: the
// TMS9900 processor (its instructions and status bits, the workspace in memory, the read
// of every word before it is written), the console's memory map, the cartridge port with
// its boards, the 32K memory expansion (there or not), the VDP (its registers, 16 KB, the
// address latch and read-ahead), and a GROM of a known pattern. Written from the
// processor's data manual and the console's memory map, not from the code it runs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ti99_model {

enum class board { standard, paged378, paged379i };
enum class expansion { present, absent_reads_zero, absent_holds_last_write };

struct vdp_state {
    std::array<std::uint8_t, 8> registers{};
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(0x4000);
    std::uint16_t address = 0;
    std::uint8_t latch = 0;
    bool latched = false;      // the first byte of an address or register write is in
    std::uint8_t read_ahead = 0;
};

class console {
public:
    // `rom` the cartridge's file as a board takes it (its banks one after another),
    // `first_bank` the bank the board selects at power-up.
    console(board b, std::vector<std::uint8_t> rom, std::size_t first_bank, expansion e);

    // Memory, as the processor reads and writes it: a word at an even address.
    std::uint16_t read_word(std::uint16_t address);
    void write_word(std::uint16_t address, std::uint16_t value);

    // The processor's registers, and one instruction.
    std::uint16_t pc = 0, wp = 0, st = 0;
    void step();
    // Steps until the PC is `at` or `limit` instructions have run; true when it got there.
    bool run_to(std::uint16_t at, std::size_t limit);

    // What the memory holds, without the side effects of a read.
    std::uint8_t peek(std::uint16_t address) const;
    std::array<std::uint8_t, 0x10000> ram{};  // the 32K card's and the scratch pad's bytes, where they are
    vdp_state vdp;
    std::vector<std::uint8_t> grom = std::vector<std::uint8_t>(0x10000);
    std::vector<std::string> faults; // writes to ROM, word accesses to a device, unknown instructions
    std::size_t steps = 0;

private:
    std::uint16_t reg(unsigned n) { return read_word(static_cast<std::uint16_t>(wp + 2 * n)); }
    void set_reg(unsigned n, std::uint16_t v) { write_word(static_cast<std::uint16_t>(wp + 2 * n), v); }
    std::uint16_t fetch();
    // The address of a general operand (T, S), its register incremented for *Rn+ by 1 for
    // a byte instruction and 2 for a word one.
    std::uint16_t operand_address(unsigned t, unsigned s, bool byte);
    std::uint8_t read_byte(std::uint16_t address);
    void write_byte(std::uint16_t address, std::uint8_t value);
    void format_one(std::uint16_t op);
    void format_single(std::uint16_t op);
    void format_immediate(std::uint16_t op);
    void jump(std::uint16_t op);
    void shift(std::uint16_t op);
    void compare_zero(std::uint16_t v);
    void compare_zero_byte(std::uint8_t v);
    void set(std::uint16_t bit, bool on) { st = static_cast<std::uint16_t>(on ? st | bit : st & ~bit); }
    bool is_set(std::uint16_t bit) const { return st & bit; }

    std::uint8_t device_read(std::uint16_t address);
    void device_write(std::uint16_t address, std::uint8_t value);

    board board_;
    std::vector<std::uint8_t> rom_;
    std::size_t bank_ = 0;
    expansion expansion_;
    std::uint16_t last_bus_ = 0; // the last word written, which an open bus holds
    std::uint16_t grom_address_ = 0;
};

// The status bits.
inline constexpr std::uint16_t st_lgt = 0x8000, st_agt = 0x4000, st_eq = 0x2000, st_c = 0x1000, st_ov = 0x0800,
                               st_op = 0x0400;

} // namespace ti99_model
