// The loader's program in bank 0, as TMS9900 code: the check of the 32K card, the copier's
// start, and what option 5 leaves for the program (the VDP, the scratch pad, the registers).
#include "ticart/loader_program.hpp"

#include <string>
#include <utility>

namespace ticart {

namespace {

using namespace ticart::tms9900;
using bytes = std::vector<std::uint8_t>;

// The console's memory-mapped devices, as the loader uses them.
constexpr std::uint16_t vdp_write_data = 0x8C00;
constexpr std::uint16_t vdp_write_address = 0x8C02; // also the registers: the value, then >80 + the number
constexpr std::uint16_t grom_read_data = 0x9800;
constexpr std::uint16_t grom_write_address = 0x9C02; // the high byte first
constexpr std::uint16_t vdp_write = 0x4000; // the address's bits that say write

// The console GROM's fonts, which option 5 loads into the patterns: characters >20->7E, each
// 7 bytes under a zero top row. The upper case (>20->5F) is at >06B4 and the lower case
// (>60->7E) follows it at >06B4 + 64 x 7 = >0874, so one run of 95 characters copies both.
constexpr std::uint16_t grom_font = 0x06B4;
constexpr std::uint16_t font_characters = 0x7F - 0x20;

// The VDP registers 0-7 as option 5 leaves them, each as a value and >80 + its number.
const bytes vdp_registers = {0x00, 0x80, 0xE0, 0x81, 0x00, 0x82, 0x0E, 0x83,
                             0x01, 0x84, 0x06, 0x85, 0x00, 0x86, 0xF3, 0x87};
// Option 5's own characters >0A (a copyright sign), >1E (a bar) and >1F (a box).
const bytes own_patterns = {0x3C, 0x42, 0x99, 0xA1, 0xA1, 0x99, 0x42, 0x3C, 0x70, 0x70, 0x70, 0x70,
                            0x70, 0x70, 0x70, 0x70, 0x00, 0x7E, 0x42, 0x42, 0x42, 0x42, 0x7E, 0x00};
// Without the 32K card, rows 11 and 12 from column 5.
const std::string missing_card_first = "THIS PROGRAM NEEDS THE";
const std::string missing_card_second = "32K MEMORY EXPANSION.";

// The labels of the loader, each named as its assembly line names it, and made as it is
// declared (a label has no value of its own).
struct loader_labels {
    explicit loader_labels(assembler& s) : s(s) {}
    assembler& s;
    const label blocks = s.new_label(), test = s.new_label(), absent = s.new_label(), wait = s.new_label(),
                present = s.new_label(), place = s.new_label(), finish = s.new_label(), text = s.new_label(),
                copier = s.new_label(), vbytes = s.new_label(), vaddr = s.new_label(), fill = s.new_label(),
                gaddr = s.new_label(), gcopy = s.new_label(), regs = s.new_label(), font = s.new_label(),
                zero = s.new_label(), values = s.new_label(), setsp = s.new_label(), wsregs = s.new_label(),
                own = s.new_label(), wscopy = s.new_label(), vdpreg = s.new_label(), launch = s.new_label();
};

// The scratch-pad words the program finds set: an address and its word each.
std::vector<std::pair<std::uint16_t, std::uint16_t>> scratch_words(std::uint16_t start)
{
    return {
        {0x8300, start},  // the start address
        {0x8372, 0x9E7E}, // >8372, >8373
        {0x8374, 0x000D}, // key mode and key
        {0x8376, 0x0000}, // the joystick
        {0x8378, 0x0000}, // >8378 (and the frame timer, which no loader reproduces)
        {0x837A, 0x0080}, // >837A, >837B
        {0x83C6, 0x0204}, // the key scan's state
        {0x83C8, 0x05FF},
    };
}

// The 32K card checked in all four blocks; without it the message, and the console waits.
void check_card(assembler& s, const loader_labels& l)
{
    s.lwpi(copy_loader::workspace);   //        LWPI >8380
    // The 32K card in all four 8 KB blocks: two words of each written with two patterns,
    // read back and restored. An absent card reads >0000, and an open bus may hold the
    // last value written, which the second word's other pattern tells apart.
    s.li(1, l.blocks);                //        LI   R1,BLOCKS
    s.place(l.test);
    s.mov(ind_inc(1), R(2));          // TEST   MOV  *R1+,R2
    s.jeq(l.present);                 //        JEQ  PRESENT     every block answered
    s.mov(ind(2), R(3));              //        MOV  *R2,R3      the two words it held
    s.mov(at(2, 2), R(4));            //        MOV  @2(R2),R4
    s.li(5, 0xA55A);                  //        LI   R5,>A55A
    s.li(6, 0x5AA5);                  //        LI   R6,>5AA5
    s.mov(R(5), ind(2));              //        MOV  R5,*R2
    s.mov(R(6), at(2, 2));            //        MOV  R6,@2(R2)
    s.c(ind(2), R(5));                //        C    *R2,R5
    s.jne(l.absent);                  //        JNE  ABSENT
    s.c(at(2, 2), R(6));              //        C    @2(R2),R6
    s.jne(l.absent);                  //        JNE  ABSENT
    s.mov(R(3), ind(2));              //        MOV  R3,*R2      restored
    s.mov(R(4), at(2, 2));            //        MOV  R4,@2(R2)
    s.jmp(l.test);                    //        JMP  TEST
    s.place(l.absent);
    s.li(0, vdp_write + 11 * 32 + 5); // ABSENT LI   R0,>4000+11*32+5
    s.bl(at(l.vaddr));                //        BL   @VADDR
    s.li(1, l.text);                  //        LI   R1,TEXT
    s.li(2, static_cast<std::uint16_t>(missing_card_first.size())); // LI R2,22
    s.bl(at(l.vbytes));               //        BL   @VBYTES
    s.li(0, vdp_write + 12 * 32 + 5); //        LI   R0,>4000+12*32+5
    s.bl(at(l.vaddr));                //        BL   @VADDR
    s.li(2, static_cast<std::uint16_t>(missing_card_second.size())); // LI R2,21
    s.bl(at(l.vbytes));               //        BL   @VBYTES     R1 goes on into the second line
    s.place(l.wait);
    s.jmp(l.wait);                    // WAIT   JMP  WAIT        the console waits
}

// With the card: >2000 cleared, the copier placed in the scratch pad and started on the
// first piece in bank 0, to come back to FINISH.
void start_copier(assembler& s, const loader_labels& l, const bytes& copier_code, label pieces)
{
    s.place(l.present);
    s.clr(at(0x2000));                // PRESENT CLR @>2000    cleared before the files load
    s.li(1, l.copier);                //        LI   R1,COPIER
    s.li(2, copy_loader::copier);     //        LI   R2,>8320
    s.li(3, static_cast<std::uint16_t>(copier_code.size() / 2)); // LI R3,the copier's words
    s.place(l.place);
    s.mov(ind_inc(1), ind_inc(2));    // PLACE  MOV  *R1+,*R2+
    s.dec(R(3));                      //        DEC  R3
    s.jne(l.place);                   //        JNE  PLACE
    s.li(1, pieces);                  //        LI   R1,PIECES
    s.clr(R(9));                      //        CLR  R9          bank 0
    s.li(10, l.finish);               //        LI   R10,FINISH
    s.b(at(copy_loader::copier));     //        B    @>8320
}

// What option 5 leaves in the VDP: its registers, screen, sprite list, colour table and
// patterns (the fonts from the console's GROM).
void option5_vdp(assembler& s, const loader_labels& l)
{
    s.place(l.finish);
    s.li(1, l.vdpreg);                // FINISH LI   R1,VDPREG
    s.li(2, 8);                       //        LI   R2,8
    s.place(l.regs);
    s.movb(ind_inc(1), at(vdp_write_address)); // REGS MOVB *R1+,@>8C02  the value
    s.movb(ind_inc(1), at(vdp_write_address)); //      MOVB *R1+,@>8C02  >80 + the register
    s.dec(R(2));                      //        DEC  R2
    s.jne(l.regs);                    //        JNE  REGS
    s.li(0, vdp_write);               //        LI   R0,>4000
    s.bl(at(l.vaddr));                //        BL   @VADDR      from >0000:
    for (const auto& [value, count] : {std::pair{0x2000, 768}, std::pair{0xD000, 1}, std::pair{0x0000, 127},
                                       std::pair{0x1300, 32}}) {
        s.li(3, static_cast<std::uint16_t>(value)); // LI R3,>2000 / >D000 / >0000 / >1300: the screen's
        s.li(2, static_cast<std::uint16_t>(count)); // LI R2,768 / 1 / 127 / 32     blanks, the sprite list's
        s.bl(at(l.fill));                           // BL @FILL                     end mark and zeros, the colours
    }
    s.li(0, vdp_write + 0x0800);      //        LI   R0,>4800    the patterns
    s.bl(at(l.vaddr));                //        BL   @VADDR
    s.clr(R(3));                      //        CLR  R3
    s.li(2, 0x0A * 8);                //        LI   R2,>0A*8    >00->09
    s.bl(at(l.fill));                 //        BL   @FILL
    s.li(1, l.own);                   //        LI   R1,OWN
    s.li(2, 8);                       //        LI   R2,8        >0A
    s.bl(at(l.vbytes));               //        BL   @VBYTES
    s.li(2, (0x1E - 0x0B) * 8);       //        LI   R2,19*8     >0B->1D
    s.bl(at(l.fill));                 //        BL   @FILL
    s.li(2, 16);                      //        LI   R2,16       >1E, >1F
    s.bl(at(l.vbytes));               //        BL   @VBYTES
    s.li(0, grom_font);               //        LI   R0,>06B4    >20->7E
    s.bl(at(l.gaddr));                //        BL   @GADDR
    s.li(4, font_characters);         //        LI   R4,95
    s.place(l.font);
    s.li(2, 1);                       // FONT   LI   R2,1        the zero top row
    s.bl(at(l.fill));                 //        BL   @FILL
    s.li(2, 7);                       //        LI   R2,7
    s.bl(at(l.gcopy));                //        BL   @GCOPY
    s.dec(R(4));                      //        DEC  R4
    s.jne(l.font);                    //        JNE  FONT
    s.li(2, (0x100 - 0x7F) * 8);      //        LI   R2,129*8    >7F->FF
    s.bl(at(l.fill));                 //        BL   @FILL
}

// What option 5 leaves in the scratch pad, then the program's registers and status, and
// its start.
void option5_scratch_pad(assembler& s, const loader_labels& l, std::uint16_t start)
{
    // The scratch pad: option 5's own variables, the copier's room among them, as zeros;
    // then the bytes the program finds set.
    s.li(1, 0x8302);                  //        LI   R1,>8302
    s.li(2, (0x8370 - 0x8302) / 2);   //        LI   R2,55
    s.place(l.zero);
    s.clr(ind_inc(1));                // ZERO   CLR  *R1+
    s.dec(R(2));                      //        DEC  R2
    s.jne(l.zero);                    //        JNE  ZERO
    const auto scratch = scratch_words(start);
    s.li(1, l.values);                //        LI   R1,VALUES
    s.li(2, static_cast<std::uint16_t>(scratch.size())); // LI R2,8
    s.place(l.setsp);
    s.mov(ind_inc(1), R(3));          // SETSP  MOV  *R1+,R3     an address
    s.mov(ind_inc(1), ind(3));        //        MOV  *R1+,*R3    and its word
    s.dec(R(2));                      //        DEC  R2
    s.jne(l.setsp);                   //        JNE  SETSP
    s.clr(R(0));                      //        CLR  R0
    s.movb(R(0), at(0x837C));         //        MOVB R0,@>837C   a byte alone: >837D is the menu's
    s.li(1, l.wsregs);                //        LI   R1,WSREGS   the program's registers at >83E0
    s.li(2, 0x83E0);                  //        LI   R2,>83E0
    s.li(3, 16);                      //        LI   R3,16
    s.place(l.wscopy);
    s.mov(ind_inc(1), ind_inc(2));    // WSCOPY MOV  *R1+,*R2+
    s.dec(R(3));                      //        DEC  R3
    s.jne(l.wscopy);                  //        JNE  WSCOPY
    // Only RTWP sets the status to >8000: from a workspace in this bank whose R13, R14
    // and R15 hold the program's workspace, its start and its status.
    s.lwpi(address(l.launch, static_cast<std::uint16_t>(-26))); // LWPI LAUNCH-26
    s.rtwp();                         //        RTWP
}

void subroutines(assembler& s, const loader_labels& l)
{
    // The subroutines, each back by B *R11.
    s.place(l.vaddr);                 // VADDR: the VDP address in R0, its low byte first
    s.swpb(R(0));                     // VADDR  SWPB R0
    s.movb(R(0), at(vdp_write_address)); //     MOVB R0,@>8C02
    s.swpb(R(0));                     //        SWPB R0
    s.movb(R(0), at(vdp_write_address)); //     MOVB R0,@>8C02
    s.b(ind(11));                     //        B    *R11
    s.place(l.vbytes);                // VBYTES: R2 bytes from *R1 to the VDP (R1 goes on)
    s.movb(ind_inc(1), at(vdp_write_data)); // VBYTES MOVB *R1+,@>8C00
    s.dec(R(2));                      //        DEC  R2
    s.jne(l.vbytes);                  //        JNE  VBYTES
    s.b(ind(11));                     //        B    *R11
    s.place(l.fill);                  // FILL: R2 bytes of R3's high byte to the VDP
    s.movb(R(3), at(vdp_write_data)); // FILL   MOVB R3,@>8C00
    s.dec(R(2));                      //        DEC  R2
    s.jne(l.fill);                    //        JNE  FILL
    s.b(ind(11));                     //        B    *R11
    s.place(l.gaddr);                 // GADDR: the GROM address in R0, its high byte first
    s.movb(R(0), at(grom_write_address)); // GADDR MOVB R0,@>9C02
    s.swpb(R(0));                     //        SWPB R0
    s.movb(R(0), at(grom_write_address)); //    MOVB R0,@>9C02
    s.b(ind(11));                     //        B    *R11
    s.place(l.gcopy);                 // GCOPY: R2 bytes from the GROM to the VDP
    s.movb(at(grom_read_data), at(vdp_write_data)); // GCOPY MOVB @>9800,@>8C00
    s.dec(R(2));                      //        DEC  R2
    s.jne(l.gcopy);                   //        JNE  GCOPY
    s.b(ind(11));                     //        B    *R11
}

void tables(assembler& s, const loader_labels& l, std::uint16_t start, const bytes& copier_code, label pieces)
{
    s.place(l.blocks);                // BLOCKS DATA >2000,>A000,>C000,>E000,0
    for (const std::uint16_t block : {0x2000, 0xA000, 0xC000, 0xE000, 0x0000}) s.word(block);
    s.place(l.vdpreg);                // VDPREG BYTE the registers' values, each then >80 + its number
    s.bytes(vdp_registers);
    s.place(l.own);                   // OWN    BYTE the patterns of >0A, >1E and >1F
    s.bytes(own_patterns);
    s.place(l.values);                // VALUES DATA an address and its word, each the scratch pad's
    for (const auto& [where, value] : scratch_words(start)) {
        s.word(where);
        s.word(value);
    }
    s.place(l.wsregs);                // WSREGS DATA R0-R15 as option 5 leaves them, R4 the start address
    for (const std::uint16_t r : {std::uint16_t{0x13F5}, std::uint16_t{0x09F0}, std::uint16_t{0x00A0},
                                  std::uint16_t{0x4381}, start, std::uint16_t{0x0270}, std::uint16_t{0x0664},
                                  std::uint16_t{0x4FF3}, std::uint16_t{0x0000}, std::uint16_t{0x001E},
                                  std::uint16_t{0x3800}, std::uint16_t{0x061C}, std::uint16_t{0x0000},
                                  std::uint16_t{0x9800}, std::uint16_t{0x0108}, std::uint16_t{0x8C02}})
        s.word(r);
    s.place(l.launch);                // LAUNCH DATA >83E0,START,>8000  R13-R15 for the RTWP
    s.word(0x83E0);                   //        the workspace
    s.word(start);                    //        the start
    s.word(0x8000);                   //        the status
    s.place(l.text);                  // TEXT   TEXT 'THIS PROGRAM NEEDS THE32K MEMORY EXPANSION.'
    const std::string both = missing_card_first + missing_card_second;
    s.bytes(bytes(both.begin(), both.end()));
    s.place(l.copier);                // COPIER DATA the copier's code, placed at >8320
    s.bytes(copier_code);
    s.place(pieces);                  // PIECES the program's pieces follow
}

} // namespace

void loader_code(assembler& s, std::uint16_t start, const bytes& copier, label pieces)
{
    const loader_labels l(s);
    check_card(s, l);
    start_copier(s, l, copier, pieces);
    option5_vdp(s, l);
    option5_scratch_pad(s, l, start);
    subroutines(s, l);
    tables(s, l, start, copier, pieces);
}

} // namespace ticart
