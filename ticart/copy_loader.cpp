#include "ticart/copy_loader.hpp"

#include <algorithm>
#include <bit>

#include "formats/cartridge.hpp"
#include "formats/tms9900.hpp"

namespace ticart {

namespace {

using namespace formats::tms9900;
using bytes = std::vector<std::uint8_t>;
using formats::bank_size;

// The console's memory-mapped devices, as the loader uses them.
constexpr std::uint16_t vdp_write_data = 0x8C00;
constexpr std::uint16_t vdp_write_address = 0x8C02; // also the registers: the value, then >80 + the number
constexpr std::uint16_t grom_read_data = 0x9800;
constexpr std::uint16_t grom_write_address = 0x9C02; // the high byte first
constexpr std::uint16_t bank_select = 0x6000;       // a write to >6000 + 2n selects bank n
constexpr std::uint16_t pieces_start = 0x6000 + copy_loader::header_size; // in every bank but 0
constexpr std::uint16_t vdp_write = 0x4000; // the address's bits that say write

// The console GROM's fonts, which option 5 loads into the patterns: 64 characters of 8 bytes
// from >20 on, and 31 lower-case characters of 7 bytes under a zero top row from >60 on.
constexpr std::uint16_t grom_upper_case = 0x06B4;
constexpr std::uint16_t grom_lower_case = 0x0874;

// The VDP registers 0-7 as option 5 leaves them, each as a value and >80 + its number.
const bytes vdp_registers = {0x00, 0x80, 0xE0, 0x81, 0x00, 0x82, 0x0E, 0x83,
                             0x01, 0x84, 0x06, 0x85, 0x00, 0x86, 0xF3, 0x87};
// Option 5's own characters >0A (a copyright sign), >1E (a bar) and >1F (a box).
const bytes own_patterns = {0x3C, 0x42, 0x99, 0xA1, 0xA1, 0x99, 0x42, 0x3C, 0x70, 0x70, 0x70, 0x70,
                            0x70, 0x70, 0x70, 0x70, 0x00, 0x7E, 0x42, 0x42, 0x42, 0x42, 0x7E, 0x00};
// Without the 32K card, rows 11 and 12 from column 5.
const std::string missing_card_first = "THIS PROGRAM NEEDS THE";
const std::string missing_card_second = "32K MEMORY EXPANSION.";

// The copier, in the scratch pad at >8320. R1 points at the next piece in the selected
// bank, R9 is twice the bank's number, R10 holds where the loader goes on in bank 0.
bytes copier_code()
{
    assembler s(copy_loader::copier);
    const label next = s.new_label(), one = s.new_label(), words = s.new_label(), bank_end = s.new_label(),
                done = s.new_label();
    s.place(next);
    s.mov(ind_inc(1), R(2)); //          MOV  *R1+,R2       the load address
    s.mov(ind_inc(1), R(3)); //          MOV  *R1+,R3       the byte count
    s.jeq(bank_end);         //          JEQ  BANKEND       0: the bank's last piece was copied
    s.ci(3, 1);              //          CI   R3,1
    s.jeq(one);              //          JEQ  ONE
    s.srl(3, 1);             //          SRL  R3,1          the words
    s.place(words);
    s.mov(ind_inc(1), ind_inc(2)); // WORDS MOV *R1+,*R2+
    s.dec(R(3));             //          DEC  R3
    s.jne(words);            //          JNE  WORDS
    s.jmp(next);             //          JMP  NEXT
    s.place(one);
    s.movb(ind_inc(1), ind(2)); // ONE   MOVB *R1+,*R2      an odd address, or a file's odd last byte
    s.inc(R(1));             //          INC  R1            past the piece's padding
    s.jmp(next);             //          JMP  NEXT
    s.place(bank_end);
    s.inc(R(2));             // BANKEND  INC  R2            >FFFF: the copy is done
    s.jeq(done);             //          JEQ  DONE
    s.inct(R(9));            //          INCT R9
    s.clr(at(bank_select, 9)); //        CLR  @>6000(R9)    selects the next bank
    s.li(1, pieces_start);   //          LI   R1,>6040      its first piece
    s.jmp(next);             //          JMP  NEXT
    s.place(done);
    s.clr(at(bank_select));  // DONE     CLR  @>6000        bank 0 again
    s.b(ind(10));            //          B    *R10          the loader's finish
    return *s.finish();
}

// The header and entry stub that begin every bank: `entry` is the loader's first
// instruction, in bank 0.
bytes header_code(std::string_view menu_name, std::uint16_t entry)
{
    assembler s(0x6000);
    const label program = s.new_label(), stub = s.new_label();
    s.bytes({formats::cartridge_header_mark, 0x01}); // >AA, version 1
    s.word(0x0000);                                  // programs (the menu counts them), reserved
    s.word(0x0000);                                  // the power-up list: none
    s.word(program);                                 // the program list
    s.word(0x0000);                                  // the DSR list: none
    s.word(0x0000);                                  // the subprogram list: none
    s.place(program);
    s.word(0x0000);                                  // the next program: none
    s.word(stub);                                    // where the menu starts it
    bytes name(1 + menu_name.size());
    name[0] = static_cast<std::uint8_t>(menu_name.size());
    std::copy(menu_name.begin(), menu_name.end(), name.begin() + 1);
    s.bytes(name);                                   // its name, after "2 FOR " in the menu
    s.place(stub);
    s.limi(0);                                       // STUB LIMI 0
    s.clr(at(bank_select));                          //      CLR  @>6000       bank 0: the next
    s.b(at(entry));                                  //      B    @LOADER      word is fetched from it
    bytes out = *s.finish();
    out.resize(copy_loader::header_size, 0x00);
    return out;
}

// Bank 0 from >6040: the loader. It runs in the workspace at >8380; `start` is the first
// file's load address. `first_piece` is placed after it, where the pieces begin.
void loader_code(assembler& s, std::uint16_t start, const bytes& copier, label first_piece)
{
    const label blocks = s.new_label(), test = s.new_label(), absent = s.new_label(), wait = s.new_label(),
                present = s.new_label(), place_copier = s.new_label(), finish = s.new_label(), text = s.new_label(),
                copier_rom = s.new_label(), vdp_bytes = s.new_label(), vdp_address = s.new_label(),
                fill = s.new_label(), grom_address = s.new_label(), grom_copy = s.new_label();
    s.lwpi(copy_loader::workspace); //   LWPI >8380
    // The 32K card in all four 8 KB blocks: two words of each written with two patterns,
    // read back and restored. An absent card reads >0000, and an open bus may hold the
    // last value written, which the second word's other pattern tells apart.
    s.li(1, blocks);                  //      LI   R1,BLOCKS
    s.place(test);
    s.mov(ind_inc(1), R(2));          // TEST MOV  *R1+,R2
    s.jeq(present);                   //      JEQ  PRESENT     every block answered
    s.mov(ind(2), R(3));              //      MOV  *R2,R3      the two words it held
    s.mov(at(2, 2), R(4));            //      MOV  @2(R2),R4
    s.li(5, 0xA55A);                  //      LI   R5,>A55A
    s.li(6, 0x5AA5);                  //      LI   R6,>5AA5
    s.mov(R(5), ind(2));              //      MOV  R5,*R2
    s.mov(R(6), at(2, 2));            //      MOV  R6,@2(R2)
    s.c(ind(2), R(5));                //      C    *R2,R5
    s.jne(absent);                    //      JNE  ABSENT
    s.c(at(2, 2), R(6));              //      C    @2(R2),R6
    s.jne(absent);                    //      JNE  ABSENT
    s.mov(R(3), ind(2));              //      MOV  R3,*R2      restored
    s.mov(R(4), at(2, 2));            //      MOV  R4,@2(R2)
    s.jmp(test);                      //      JMP  TEST
    s.place(absent);
    s.li(0, vdp_write + 11 * 32 + 5); // ABSENT LI R0,>4000+11*32+5
    s.bl(at(vdp_address));            //      BL   @VADDR
    s.li(1, text);                    //      LI   R1,TEXT
    s.li(2, static_cast<std::uint16_t>(missing_card_first.size()));
    s.bl(at(vdp_bytes));              //      BL   @VBYTES
    s.li(0, vdp_write + 12 * 32 + 5); //      LI   R0,>4000+12*32+5
    s.bl(at(vdp_address));            //      BL   @VADDR
    s.li(2, static_cast<std::uint16_t>(missing_card_second.size()));
    s.bl(at(vdp_bytes));              //      BL   @VBYTES     R1 goes on into the second line
    s.place(wait);
    s.jmp(wait);                      // WAIT JMP  WAIT        the console waits
    s.place(present);
    s.clr(at(0x2000));                // PRESENT CLR @>2000    cleared before the files load
    s.li(1, copier_rom);              //      LI   R1,COPIER
    s.li(2, copy_loader::copier);     //      LI   R2,>8320
    s.li(3, static_cast<std::uint16_t>(copier.size() / 2));
    s.place(place_copier);
    s.mov(ind_inc(1), ind_inc(2));    // PLACE MOV *R1+,*R2+
    s.dec(R(3));                      //      DEC  R3
    s.jne(place_copier);              //      JNE  PLACE
    s.li(1, first_piece);             //      LI   R1,PIECES
    s.clr(R(9));                      //      CLR  R9          bank 0
    s.li(10, finish);                 //      LI   R10,FINISH
    s.b(at(copy_loader::copier));     //      B    @>8320

    // What option 5 leaves: the VDP's registers, screen, sprite list, colour table and
    // patterns; the scratch pad; the program's registers and status.
    const label regs = s.new_label(), lower = s.new_label(), zero = s.new_label(), values = s.new_label(),
                sp = s.new_label(), registers = s.new_label(), own = s.new_label(), registers_loop = s.new_label(),
                vdp_table = s.new_label(), start_ws = s.new_label();
    s.place(finish);
    s.li(1, vdp_table);               // FINISH LI R1,VDPREG
    s.li(2, 8);                       //      LI   R2,8
    s.place(regs);
    s.movb(ind_inc(1), at(vdp_write_address)); // REGS MOVB *R1+,@>8C02  the value
    s.movb(ind_inc(1), at(vdp_write_address)); //      MOVB *R1+,@>8C02  >80 + the register
    s.dec(R(2));                      //      DEC  R2
    s.jne(regs);                      //      JNE  REGS
    s.li(0, vdp_write);               //      LI   R0,>4000
    s.bl(at(vdp_address));            //      BL   @VADDR      from >0000:
    for (const auto& [value, count] : {std::pair{0x2000, 768}, std::pair{0xD000, 1}, std::pair{0x0000, 127},
                                       std::pair{0x1300, 32}}) {
        s.li(3, static_cast<std::uint16_t>(value)); // the screen's blanks, the sprite list's end mark
        s.li(2, static_cast<std::uint16_t>(count)); // and zeros, the colour table
        s.bl(at(fill));
    }
    s.li(0, vdp_write + 0x0800);      //      LI   R0,>4800    the patterns
    s.bl(at(vdp_address));            //      BL   @VADDR
    s.clr(R(3));                      //      CLR  R3
    s.li(2, 0x0A * 8);                //      LI   R2,>0A*8    >00->09
    s.bl(at(fill));
    s.li(1, own);                     //      LI   R1,OWN
    s.li(2, 8);                       //      LI   R2,8        >0A
    s.bl(at(vdp_bytes));
    s.li(2, (0x1E - 0x0B) * 8);       //      LI   R2,19*8     >0B->1D
    s.bl(at(fill));
    s.li(2, 16);                      //      LI   R2,16       >1E, >1F
    s.bl(at(vdp_bytes));
    s.li(0, grom_upper_case);         //      LI   R0,>06B4    >20->5F
    s.bl(at(grom_address));
    s.li(2, 64 * 8);
    s.bl(at(grom_copy));
    s.li(0, grom_lower_case);         //      LI   R0,>0874    >60->7E
    s.bl(at(grom_address));
    s.li(4, 31);
    s.place(lower);
    s.li(2, 1);                       // LOWER LI  R2,1        the zero top row
    s.bl(at(fill));
    s.li(2, 7);                       //      LI   R2,7
    s.bl(at(grom_copy));
    s.dec(R(4));
    s.jne(lower);
    s.li(2, (0x100 - 0x7F) * 8);      //      LI   R2,129*8    >7F->FF
    s.bl(at(fill));
    // The scratch pad: option 5's own variables, the copier's room among them, as zeros;
    // then the bytes the program finds set.
    s.li(1, 0x8302);                  //      LI   R1,>8302
    s.li(2, (0x8370 - 0x8302) / 2);   //      LI   R2,55
    s.place(zero);
    s.clr(ind_inc(1));                // ZERO CLR  *R1+
    s.dec(R(2));
    s.jne(zero);
    const std::vector<std::pair<std::uint16_t, std::uint16_t>> scratch = {
        {0x8300, start},  // the start address
        {0x8372, 0x9E7E}, // >8372, >8373
        {0x8374, 0x000D}, // key mode and key
        {0x8376, 0x0000}, // the joystick
        {0x8378, 0x0000}, // >8378 (and the frame timer, which no loader reproduces)
        {0x837A, 0x0080}, // >837A, >837B
        {0x83C6, 0x0204}, // the key scan's state
        {0x83C8, 0x05FF},
    };
    s.li(1, values);                  //      LI   R1,VALUES
    s.li(2, static_cast<std::uint16_t>(scratch.size()));
    s.place(sp);
    s.mov(ind_inc(1), R(3));          // SP   MOV  *R1+,R3     an address
    s.mov(ind_inc(1), ind(3));        //      MOV  *R1+,*R3    and its word
    s.dec(R(2));
    s.jne(sp);
    s.clr(R(0));
    s.movb(R(0), at(0x837C));         //      MOVB R0,@>837C   a byte alone: >837D is the menu's
    s.li(1, registers);               //      LI   R1,REGS     the program's registers at >83E0
    s.li(2, 0x83E0);
    s.li(3, 16);
    s.place(registers_loop);
    s.mov(ind_inc(1), ind_inc(2));
    s.dec(R(3));
    s.jne(registers_loop);
    // Only RTWP sets the status to >8000: from a workspace in this bank whose R13, R14
    // and R15 hold the program's workspace, its start and its status.
    s.lwpi(address(start_ws, static_cast<std::uint16_t>(-26))); // LWPI START-26
    s.rtwp();                         //      RTWP

    // The subroutines, each back by B *R11.
    s.place(vdp_address);             // VADDR: the VDP address in R0, its low byte first
    s.swpb(R(0));
    s.movb(R(0), at(vdp_write_address));
    s.swpb(R(0));
    s.movb(R(0), at(vdp_write_address));
    s.b(ind(11));
    s.place(vdp_bytes);               // VBYTES: R2 bytes from *R1 to the VDP (R1 goes on)
    s.movb(ind_inc(1), at(vdp_write_data));
    s.dec(R(2));
    s.jne(vdp_bytes);
    s.b(ind(11));
    s.place(fill);                    // FILL: R2 bytes of R3's high byte to the VDP
    s.movb(R(3), at(vdp_write_data));
    s.dec(R(2));
    s.jne(fill);
    s.b(ind(11));
    s.place(grom_address);            // GADDR: the GROM address in R0, its high byte first
    s.movb(R(0), at(grom_write_address));
    s.swpb(R(0));
    s.movb(R(0), at(grom_write_address));
    s.b(ind(11));
    s.place(grom_copy);               // GCOPY: R2 bytes from the GROM to the VDP
    s.movb(at(grom_read_data), at(vdp_write_data));
    s.dec(R(2));
    s.jne(grom_copy);
    s.b(ind(11));

    // The tables.
    s.place(blocks);
    for (const std::uint16_t block : {0x2000, 0xA000, 0xC000, 0xE000, 0x0000}) s.word(block);
    s.place(vdp_table);
    s.bytes(vdp_registers);
    s.place(own);
    s.bytes(own_patterns);
    s.place(values);
    for (const auto& [where, value] : scratch) {
        s.word(where);
        s.word(value);
    }
    s.place(registers);
    // R0-R15 as option 5 leaves them, R4 the start address.
    for (const std::uint16_t r : {std::uint16_t{0x13F5}, std::uint16_t{0x09F0}, std::uint16_t{0x00A0},
                                  std::uint16_t{0x4381}, start, std::uint16_t{0x0270}, std::uint16_t{0x0664},
                                  std::uint16_t{0x4FF3}, std::uint16_t{0x0000}, std::uint16_t{0x001E},
                                  std::uint16_t{0x3800}, std::uint16_t{0x061C}, std::uint16_t{0x0000},
                                  std::uint16_t{0x9800}, std::uint16_t{0x0108}, std::uint16_t{0x8C02}})
        s.word(r);
    s.place(start_ws);
    s.word(0x83E0);                   // R13: the workspace
    s.word(start);                    // R14: the start
    s.word(0x8000);                   // R15: the status
    s.place(text);
    const std::string both = missing_card_first + missing_card_second;
    s.bytes(bytes(both.begin(), both.end()));
    s.place(copier_rom);
    s.bytes(copier);
    s.place(first_piece);
}

// Lays the files out as pieces from `at` in the bank that ends at `banks`' end, and on in
// new banks, each begun with `header`.
class piece_writer {
public:
    piece_writer(bytes& banks, std::size_t at, const bytes& header) : banks_(banks), at_(at), header_(header) {}

    void file(std::uint16_t address, std::span<const std::uint8_t> image)
    {
        std::size_t from = 0;
        if (address % 2 != 0 && !image.empty()) piece(address, image.first(1)), from = 1;
        while (image.size() - from >= 2) {
            if (room() < 2) next_bank();
            const std::size_t n = std::min((image.size() - from) & ~std::size_t{1}, room() & ~std::size_t{1});
            piece(static_cast<std::uint16_t>(address + from), image.subspan(from, n));
            from += n;
        }
        if (from < image.size()) piece(static_cast<std::uint16_t>(address + from), image.subspan(from));
    }
    // The copy's end, after the last piece.
    void end() { mark(0xFFFF); }

private:
    // The data bytes that fit before the end mark: 4 bytes of a piece's header and 4 of the mark kept.
    std::size_t room() const { return banks_.size() - at_ < 8 ? 0 : banks_.size() - at_ - 8; }
    void put_word(std::uint16_t w)
    {
        banks_[at_++] = static_cast<std::uint8_t>(w >> 8);
        banks_[at_++] = static_cast<std::uint8_t>(w);
    }
    void piece(std::uint16_t address, std::span<const std::uint8_t> data)
    {
        if (room() < data.size()) next_bank();
        put_word(address);
        put_word(static_cast<std::uint16_t>(data.size()));
        std::copy(data.begin(), data.end(), banks_.begin() + static_cast<std::ptrdiff_t>(at_));
        at_ += (data.size() + 1) & ~std::size_t{1};
    }
    void mark(std::uint16_t address)
    {
        put_word(address);
        put_word(0x0000);
    }
    void next_bank()
    {
        mark(0x0000);
        at_ = banks_.size();
        banks_.insert(banks_.end(), header_.begin(), header_.end());
        banks_.resize(at_ + bank_size, 0x00);
        at_ += header_.size();
    }

    bytes& banks_;
    std::size_t at_;
    const bytes& header_;
};

} // namespace

formats::expected<std::vector<std::uint8_t>> copy_loader_banks(std::span<const chain_file> files,
                                                               std::string_view menu_name)
{
    if (files.empty()) return formats::refusal{"the chain holds no file"};
    assembler loader(pieces_start);
    const label first_piece = loader.new_label();
    loader_code(loader, files.front().load_address, copier_code(), first_piece);
    const auto code = loader.finish();
    if (!code) return code.why();
    const bytes header = header_code(menu_name, pieces_start);
    bytes banks = header;
    banks.insert(banks.end(), code->begin(), code->end());
    const std::size_t pieces = banks.size();
    if (pieces + 8 > bank_size) return formats::refusal{"the loader does not fit its bank"};
    // Room for every bank the pieces take, and for the copies of bank 0 that pad them to a
    // power of two, so that the banks are never moved as they grow.
    std::size_t bytes_to_copy = 0;
    for (const chain_file& f : files) bytes_to_copy += f.image.size() + 8;
    const std::size_t per_bank = bank_size - header.size() - 12;
    banks.reserve(std::bit_ceil((pieces + bytes_to_copy) / per_bank + 2) * bank_size);
    banks.resize(bank_size, 0x00);
    piece_writer writer(banks, pieces, header);
    for (const chain_file& f : files) writer.file(f.load_address, f.image);
    writer.end();
    return banks;
}

} // namespace ticart
