#include "ticart/copy_loader.hpp"

#include <algorithm>
#include <bit>

#include "formats/cartridge.hpp"
#include "ticart/tms9900.hpp"
#include "ticart/loader_program.hpp"

namespace ticart {

namespace {

using namespace ticart::tms9900;
using bytes = std::vector<std::uint8_t>;
using formats::bank_size;

// A write to >6000 + 2n selects bank n; every bank but 0 holds pieces from >6040 on.
constexpr std::uint16_t bank_select = 0x6000;
constexpr std::uint16_t pieces_start = 0x6000 + copy_loader::header_size;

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
