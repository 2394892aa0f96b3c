/*
 * Builds a cartridge out of ROM images, object files, .rpk packages and GROM images, or out of a
 * chain of PROGRAM files started by a copy loader. Inputs are added one at a time, and their banks
 * gather in one buffer with bank 0 first, whatever order each came in. PROGRAM files go into a
 * chain instead, which excludes every other source of banks. Once all inputs are in, plan() checks
 * the limits of the chosen form, pads and reorders the banks, and lays out the output files with
 * their warnings and report. The plan may view the cartridge's own buffer, so the cartridge must
 * outlive it unchanged.
 */
#include "ticart/cartridge.hpp"

#include <algorithm>
#include <bit>

#include "formats/input_kind.hpp"
#include "formats/names.hpp"
#include "formats/object_loader.hpp"
#include "formats/tag_walk.hpp"
#include "formats/tifiles.hpp"
#include "formats/zip.hpp"

namespace ticart {

namespace {

using formats::bank_size;
using formats::format_text;
using formats::leaf_of;
using formats::refuse;

// The order that a ROM image's name gives: 379 for 9 or 3 before .bin, else 378.
formats::bank_order order_of_name(const std::string& path)
{
    // The length test guards the index: five characters are the least that leave one before
    // ".bin". In "GAME9.bin" the character looked at is the 9.
    if (!formats::ends_in(path, ".bin") || path.size() < 5) return formats::bank_order::as_written;
    return formats::board_of_bin_letter(path[path.size() - 5]).order;
}

std::size_t count_of(std::span<const std::uint8_t> banks)
{
    // Exact only for whole banks, which take_banks ensures by filling up the last one; a remainder
    // would be dropped silently.
    return banks.size() / bank_size;
}

// Pads the bank count to a power of two with copies of bank 0: a board decodes the bank
// from address bits, so that other counts leave banks out of reach, and a copy of bank 0
// lets a board that starts in a bank the program never selects still find its start. The
// warning that says so, if any.
lines pad_banks(bytes& banks)
{
    const std::size_t had = count_of(banks);
    const std::size_t count = std::bit_ceil(had);
    // bit_ceil(0) is 1, so without the second test a cartridge with no ROM would be given a copy
    // of a bank that does not exist. With 5 banks the count becomes 8 and three copies are added.
    if (count == had || had == 0) return {};
    const std::size_t added = count - had;
    // The inserts read bank 0 from the same vector that they extend. With all the room reserved no
    // reallocation can move it while it is being copied.
    banks.reserve(count * bank_size);
    for (std::size_t k = 0; k < added; ++k) banks.insert(banks.end(), banks.begin(), banks.begin() + bank_size);
    return {format_text("Warning: %zu banks padded to %zu with %zu %s of bank 0: a board decodes the bank from address "
                        "bits\n", had, count, added, added == 1 ? "copy" : "copies")};
}

} // namespace

// Splits the output's name into its form and the bare name that a GROM file beside it is built
// from: "GAMEC.bin" leaves "GAME", so its GROM becomes "GAMEG.bin".
formats::expected<cart_name> parse_cart_name(const std::string& path)
{
    cart_name cart{path, false, false, nullptr, {}};
    if (formats::ends_in(path, ".rpk")) {
        cart.rpk = true;
    } else if (formats::ends_in(path, ".bin")) {
        // A path of just ".bin" has no character before the ending, and the zero character stands
        // in for it in the lookup.
        cart.bin_board = path.size() >= 5 ? &formats::board_of_bin_letter(path[path.size() - 5])
                                          : &formats::board_of_bin_letter('\0');
    } else {
        return refuse("Can't tell the form of '%s': name the cartridge NAME.rpk or NAME.bin (NAMEC.bin, NAME8.bin, "
                      "NAME9.bin, NAME3.bin)\n", path.c_str());
    }
    // Both endings are four characters long, so one cut serves for either.
    cart.name = path.substr(0, path.size() - 4);
    const char last = cart.name.empty() ? '\0' : cart.name.back();
    const bool grom_letter = last == 'G' || last == 'g';
    // A leaf of one character is kept whole, since dropping it would leave no name: "9.bin" stays
    // "9", though its board was still chosen by the 9. For the same reason "G.bin" is not taken as
    // a GROM image.
    if (leaf_of(cart.name).size() > 1 && (formats::is_bin_letter(last) || grom_letter)) {
        cart.grom_bin = !cart.rpk && grom_letter;
        cart.name.pop_back();
    }
    return cart;
}

input_kind kind_of(const std::string& path, std::span<const std::uint8_t> bytes)
{
    using formats::input_kind;
    // The local using-declaration hides this namespace's own input_kind, which is why the results
    // are written out in full. TIFILES files that are no PROGRAM file all count as objects, and
    // add_object refuses those that do not load.
    switch (formats::classify_input(path, bytes).kind) {
    case input_kind::cartridge_package: return ticart::input_kind::rpk;
    case input_kind::rom_image: return ticart::input_kind::rom_image;
    case input_kind::tifiles_program: return ticart::input_kind::program;
    case input_kind::tifiles_object:
    case input_kind::tifiles_file:
    case input_kind::object: return ticart::input_kind::object;
    default: break;
    }
    // What the content does not make one of a cartridge's inputs: a package by its name, a
    // PROGRAM file (one cut short too, for its refusal), else an object (a compressed one).
    if (formats::ends_in(path, ".rpk")) return ticart::input_kind::rpk;
    return formats::is_program_file(bytes) || formats::is_cut_program_file(bytes) ? ticart::input_kind::program
                                                                                  : ticart::input_kind::object;
}

cartridge::cartridge(cart_name name, bool order379, bool grom_option, std::size_t inputs)
    : name_(std::move(name)), order379_(order379), grom_option_(grom_option)
{
    // Room for one bank per input, capped at what any board takes. It is only an estimate: an
    // input of several banks still makes the buffer grow.
    banks_.reserve(std::min(inputs, formats::most_cartridge_banks) * bank_size);
}

void cartridge::add_banks(std::span<const std::uint8_t> bytes, formats::bank_order order)
{
    const std::size_t start = banks_.size();
    banks_.insert(banks_.end(), bytes.begin(), bytes.end());
    take_banks(start, order);
}

// The bytes from `start` to the end of the banks, taken as banks: padded to whole banks,
// reversed when they come in 379 order, and counted. Past what any board takes the run is
// refused: they are counted for its message, and dropped.
void cartridge::take_banks(std::size_t start, formats::bank_order order)
{
    // Rounded up, so an input of one and a half banks counts as two and the resize below fills the
    // missing half with zeros.
    const std::size_t count = (banks_.size() - start + bank_size - 1) / bank_size;
    // The total is not taken back when the banks are dropped. Once it has passed the limit each
    // later input that brings banks is dropped too, while the count goes on growing for the
    // message.
    banks_given_ += count;
    if (banks_given_ > formats::most_cartridge_banks) {
        banks_.resize(start);
        return;
    }
    banks_.resize(start + count * bank_size, 0x00);
    // Only the banks of this input are turned round; those of earlier inputs already have bank 0
    // first.
    if (order == formats::bank_order::reversed) formats::reverse_banks(std::span(banks_).subspan(start));
}

formats::done cartridge::add_input(const std::string& path, std::span<const std::uint8_t> bytes,
                                   std::uint64_t file_size)
{
    // For a caller that holds the bytes in a buffer of its own. input_room and add_read_input
    // spare a ROM image that second copy.
    return add_input_of_kind(path, bytes, file_size, kind_of(path, bytes));
}

bytes& cartridge::input_room()
{
    // The caller appends the next input to the returned buffer, behind the banks already there,
    // and must then call add_read_input before adding anything else: the mark set here is the only
    // record of where the input begins.
    room_start_ = banks_.size();
    return banks_;
}

formats::done cartridge::add_read_input(const std::string& path, std::uint64_t file_size)
{
    const std::span<const std::uint8_t> read = std::span(banks_).subspan(room_start_);
    const input_kind kind = kind_of(path, read);
    // Only a ROM image within the limit, with no chain begun, can stay where it was read.
    // Everything else leaves the buffer and takes the ordinary path, which converts or refuses it.
    if (file_size > input_limit || read.size() > input_limit || chain_ || kind != input_kind::rom_image) {
        // The copy has to come before the resize, because `read` views the very bytes that are cut
        // off. The handlers may also append to banks_ while they still read their input.
        const bytes input(read.begin(), read.end());
        banks_.resize(room_start_);
        return add_input_of_kind(path, input, file_size, kind);
    }
    take_banks(room_start_, order_of_name(path)); // a ROM image, where it was read
    return {};
}

formats::done cartridge::add_input_of_kind(const std::string& path, std::span<const std::uint8_t> bytes,
                                           std::uint64_t file_size, input_kind kind)
{
    // Both lengths are tested since either can pass alone: a file read only in part has few bytes
    // here, and a file_size of 0 says nothing about how much was read.
    if (file_size > input_limit)
        return refuse("Can't use '%s': its %llu bytes are more than the %zu that an input of a cartridge can hold\n",
                      path.c_str(), static_cast<unsigned long long>(file_size), input_limit);
    if (bytes.size() > input_limit)
        return refuse("Can't use '%s': it holds more than the %zu bytes that an input of a cartridge can hold\n",
                      path.c_str(), input_limit);
    // Works in both directions: nothing may follow a chain, and no PROGRAM file may follow a bank.
    // A GROM gives no bank and so is not caught here; chain_banks refuses it later.
    if (chain_ || (kind == input_kind::program && banks_given_ > 0)) {
        // A file that the chain already holds may be named again on the command line, and is
        // passed over without an error.
        if (kind == input_kind::program && chain_ && chain_->holds(path)) return {}; // listed as well
        return refuse("Can't use '%s' here: PROGRAM files make a cartridge of their own, with no bank, object or "
                      ".rpk beside them\n", path.c_str());
    }
    switch (kind) {
    case input_kind::rpk: return add_rpk(path, bytes);
    case input_kind::object: return add_object(path, bytes);
    case input_kind::program: return add_program(path, bytes);
    case input_kind::rom_image: add_banks(bytes, order_of_name(path)); return {};
    }
    return {};
}

formats::done cartridge::add_program(const std::string& path, std::span<const std::uint8_t> bytes)
{
    // Reached only while there is no chain, since a further PROGRAM file is dealt with before the
    // switch. Otherwise emplace would throw away the files gathered so far.
    chain_.emplace();
    return chain_->add(path, bytes);
}

std::optional<std::string> cartridge::next_chain_file() const
{
    // Gives nothing when no PROGRAM file has been added. Otherwise the caller reads the file named
    // here and passes it to add_chain_file.
    return chain_ ? chain_->next() : std::nullopt;
}

formats::done cartridge::add_chain_file(const std::string& path, std::span<const std::uint8_t> bytes)
{
    // The chain must have been started by a PROGRAM input, as chain_ is used below without a test.
    // A file cut short is let through to the chain's own checks.
    if (!formats::is_program_file(bytes) && !formats::is_cut_program_file(bytes))
        return refuse("Can't use '%s' as the next file of the chain: it is no PROGRAM file\n", path.c_str());
    return chain_->add(path, bytes);
}

formats::expected<cartridge::loader_banks> cartridge::chain_banks() const
{
    // The GROM can only be judged here, when all inputs are in, because it may be set before or
    // after the chain begins. The message uses the chain's first file, so the chain must not be
    // empty.
    if (grom_) return refuse("Can't use -grom with '%s': a cartridge of PROGRAM files holds no GROM\n",
                             chain_->files().front().name.c_str());
    const auto name = chain_->menu_name(program_name_);
    if (!name) return name.why();
    auto banks = copy_loader_banks(chain_->files(), *name);
    if (!banks) return refuse("Can't make '%s': %s\n", name_.path.c_str(), banks.message().c_str());
    const std::size_t files = chain_->files().size();
    return loader_banks{std::move(*banks),
                        format_text("A copy loader of %zu PROGRAM %s (%zu bytes) starts it at >%04X from the menu's "
                                    "'%s'\n", files, files == 1 ? "file" : "files", chain_->bytes_loaded(),
                                    chain_->files().front().load_address, name->c_str())};
}

formats::done cartridge::add_object(const std::string& path, std::span<const std::uint8_t> bytes)
{
    static formats::load_state state; // 64 KB image and its marks: kept off the stack
    // The static object still holds the image and marks of the previous call, which would
    // otherwise show up in this bank. Being shared, it also rules out running this method from two
    // threads at once.
    state = formats::load_state{};
    formats::load_notes notes;
    if (!formats::load_object(bytes, {false, true}, state, &notes)) {
        // A relocatable record gets a message of its own, because the user can cure that by
        // linking; other failures get the general one.
        if (notes.relocatable_record != 0)
            return refuse("Can't use '%s' as a bank: it holds relocatable code; link it to absolute addresses first\n",
                          path.c_str());
        return refuse("Can't use '%s' as a bank: it is no object, ROM image or .rpk\n", path.c_str());
    }
    const formats::memory_bounds cartridge = formats::bounds_of(formats::memory_region::cartridge);
    // The counter is wider than an address on purpose: a 16-bit one would wrap from >FFFF to 0 and
    // the loop would never end. The message names the lowest address outside the region.
    for (std::uint32_t a = 0; a <= 0xFFFF; ++a)
        if (state.loaded[a] && (a < cartridge.first || a > cartridge.last))
            return refuse("Can't use '%s' as a bank: it loads data at >%04X, outside the cartridge's >6000->7FFF\n",
                          path.c_str(), a);
    if (!state.data_found) return refuse("Can't use '%s' as a bank: it loads no data\n", path.c_str());
    // An object makes exactly one bank however little it loads, and the whole cartridge region is
    // taken from the image, including addresses that it did not load.
    add_banks(std::span(state.image).subspan(cartridge.first, bank_size), formats::bank_order::as_written);
    return {};
}

formats::done cartridge::add_rpk(const std::string& path, std::span<const std::uint8_t> bytes)
{
    auto contents = formats::read_rpk(bytes);
    if (!contents) return refuse("Can't read '%s' as an .rpk: %s\n", path.c_str(), contents.message().c_str());
    // The board named in the package gives the order of its ROM, so that 379 banks are turned to
    // put bank 0 first. With a board that is not known the ROM is taken as written.
    const formats::cartridge_board* board = formats::board_named(contents->board);
    if (!contents->rom.empty()) add_banks(contents->rom, board ? board->order : formats::bank_order::as_written);
    // The first package with a GROM supplies it and those of later ones are ignored. When the
    // -grom option is in use no package's GROM is taken, whichever is added first.
    if (contents->grom && !grom_ && !grom_option_) grom_ = std::move(contents->grom);
    return {};
}

formats::done cartridge::set_grom(const std::string& path, std::span<const std::uint8_t> bytes,
                                  std::uint64_t file_size)
{
    // Both must be zero: no bytes with a size above zero is not an empty file.
    if (bytes.empty() && file_size == 0)
        return refuse("Can't use '%s' as a GROM image: it is empty\n", path.c_str());
    grom_.emplace(bytes.begin(), bytes.end());
    // The larger figure is kept so that a file read only in part is still judged by its full size.
    // When no size was given and the bytes already exceed the capacity, the true length is
    // unknown, so grom_cut_ leads to a message without it.
    grom_size_ = std::max<std::uint64_t>(file_size, bytes.size());
    grom_cut_ = file_size == 0 && bytes.size() > formats::grom_capacity;
    return {};
}


const formats::cartridge_board& cartridge::board(std::size_t given) const
{
    // For a .bin the name alone decides. For an .rpk the number of banks decides first, and -379
    // matters only from two banks up; a count of 0, a cartridge with only a GROM, gets the
    // one-bank board.
    if (!name_.rpk) return *name_.bin_board;
    if (given <= 1) return formats::one_bank_board();
    return formats::banked_board(order379_ ? formats::bank_order::reversed : formats::bank_order::as_written);
}

std::size_t cartridge::limit(std::size_t given) const
{
    // The same board can have a different limit as a .bin than in a package, so the form picks the
    // field.
    return name_.rpk ? board(given).most_banks : board(given).most_bin_banks;
}

std::string cartridge::form_text(std::size_t given) const
{
    // Worded to fit into the sentence of check_limits about too many banks, before "takes".
    if (name_.rpk) return format_text("a %s board", board(given).name);
    return format_text("a %s .bin", formats::order_number(board(given).order));
}

void cartridge::check_pages(std::span<const std::uint8_t> bank0, std::span<const std::uint8_t> banks,
                            lines& warnings) const
{
    // bank0 comes as a separate argument because `banks` may already be in the file's reversed
    // order, where bank 0 is the last page. It must hold at least 16 bytes, and nothing found here
    // stops the run.
    if (bank0[0] != formats::cartridge_header_mark)
        warnings.push_back("Warning: bank 0 does not begin with >AA: the console's menu will not list the cartridge\n");
    const std::size_t count = count_of(banks);
    if (count > 1) {
        auto same_start = [&](std::size_t n) {
            return std::equal(bank0.begin(), bank0.begin() + 16, banks.begin() + static_cast<std::ptrdiff_t>(n * bank_size));
        };
        // Only one of the two warnings can arise for a given order: bank 0 is itself the first
        // page as written, and the last page when reversed. Padding can prevent the other: three
        // banks padded to four as written end in a copy of bank 0, so the last page matches.
        if (!same_start(0))
            warnings.push_back(format_text("Warning: the first page of '%s' does not begin with the 16 bytes of bank "
                                           "0: an emulator that starts there (MAME) does not find the program's "
                                           "start\n", name_.path.c_str()));
        if (!same_start(count - 1))
            warnings.push_back(format_text("Warning: the last page of '%s' does not begin with the 16 bytes of bank "
                                           "0: an emulator that starts there (js99er and Classic99, in a 379 image) "
                                           "does not find the program's start\n", name_.path.c_str()));
    }
    if (!name_.rpk) {
        const std::string leaf = leaf_of(name_.path);
        // The leaf of a .bin name has at least the four characters of its ending, so the
        // subtraction cannot wrap. The letter before .bin counts too: "CARTRIDGEC.bin" has 10 and
        // is warned about.
        if (leaf.size() - 4 > 8)
            warnings.push_back(format_text("Warning: '%s' has more than 8 characters before .bin, which FinalGROM99 "
                                           "cannot read\n", leaf.c_str()));
    }
}

// Every limit of the form, the banks counted as the inputs give them.
formats::done cartridge::check_limits(std::size_t given) const
{
    const char* path = name_.path.c_str();
    if (program_name_ && !chain_)
        return refuse("Can't use -name with '%s': it names the program of a cartridge made from PROGRAM files\n", path);
    if (order379_ && !name_.rpk)
        return refuse("Can't use -379 with '%s': a .bin cartridge's name gives its order (9 or 3 before .bin for "
                      "379)\n", path);
    // After this test there is a bank or a GROM, and the tests that follow build on it to tell
    // which of the two the name allows.
    if (given == 0 && !grom_) return refuse("Can't make '%s': no input gives a bank\n", path);
    if (name_.grom_bin && !grom_)
        return refuse("Can't make '%s': a G before .bin names the GROM image, and the cartridge has no GROM\n", path);
    if (name_.grom_bin && given > 0)
        return refuse("Can't make '%s': a G before .bin names the GROM image alone, and the cartridge has ROM banks "
                      "too: name it %sC.bin, and its GROM goes beside as %sG.bin\n", path, name_.name.c_str(),
                      name_.name.c_str());
    // With the two tests before it, this leaves a .bin run in one of two states: a G name with a
    // GROM and no ROM, or another name with at least one bank. plan_files relies on this when it
    // uses the GROM without a test.
    if (given == 0 && !name_.rpk && !name_.grom_bin)
        return refuse("Can't make '%s': the cartridge has no ROM, only a GROM: name it %sG.bin for the GROM image, "
                      "or %s.rpk\n", path, name_.name.c_str(), name_.name.c_str());
    // Must come before the test of the size, whose message would give the length read as if it
    // were the whole file's.
    if (grom_cut_)
        return refuse("Can't make '%s': its GROM image is more than the %zu bytes of a cartridge\n", path,
                      formats::grom_capacity);
    if (grom_ && grom_size_ > formats::grom_capacity)
        return refuse("Can't make '%s': its GROM image of %llu bytes is more than the %zu of a cartridge\n", path,
                      static_cast<unsigned long long>(grom_size_), formats::grom_capacity);
    // The count is the one before padding, so the message speaks of the banks that the user
    // supplied.
    if (given > limit(given))
        return refuse("Can't make '%s': %zu banks are more than the %zu that %s takes\n", path, given, limit(given),
                      form_text(given).c_str());
    return {};
}

// The files of the form, from the plan's banks in the file's order, and the lines that
// report them.
void cartridge::plan_files(cart_plan& plan, std::size_t given) const
{
    const char* path = name_.path.c_str();
    // Counted after padding, so the report gives the banks in the file and not those supplied: 5
    // given are reported as 8. The board still follows from the count given.
    const std::size_t count = count_of(plan.banks);
    const char* banks_word = count == 1 ? "bank" : "banks";
    const formats::cartridge_board& board_used = board(given);
    if (name_.rpk) {
        // The package is kept in the plan, and its zip pieces make up the single output file.
        // Without a GROM an empty optional is passed, not an empty image.
        plan.package = formats::make_rpk(board_used, plan.banks,
                                         grom_ ? std::optional(std::span<const std::uint8_t>(*grom_)) : std::nullopt);
        plan.files.push_back({name_.path, plan.package.zip.pieces});
        if (count == 0)
            plan.report.push_back(format_text("Wrote '%s': a GROM and no ROM, board %s\n", path, board_used.name));
        else
            plan.report.push_back(format_text("Wrote '%s': %zu %s, board %s%s\n", path, count, banks_word,
                                              board_used.name, grom_ ? ", and a GROM" : ""));
        return;
    }
    if (name_.grom_bin) {
        plan.files.push_back({name_.path, {*grom_}});
        plan.report.push_back(format_text("Wrote '%s': the GROM image\n", path));
        return;
    }
    plan.files.push_back({name_.path, {plan.banks}});
    // A single bank has no order to speak of, so the report leaves it out.
    plan.report.push_back(format_text("Wrote '%s': %zu %s%s\n", path, count, banks_word,
                                      count == 1 ? ""
                                                 : format_text(", %s order", formats::order_number(board_used.order)).c_str()));
    // A .bin has no place for the GROM, so it becomes a second file, named from the bare name:
    // "GAMEC.bin" gets "GAMEG.bin" beside it.
    if (grom_) {
        const std::string grom_name = name_.name + "G.bin";
        plan.files.push_back({grom_name, {*grom_}});
        plan.report.push_back(format_text("Wrote '%s': the GROM image\n", grom_name.c_str()));
    }
}

formats::expected<cart_plan> cartridge::plan() const
{
    cart_plan plan;
    std::size_t given = banks_given_;
    std::string loader;
    if (chain_) {
        // The loader's banks take the place of banks_, which a chain leaves empty, and from here
        // on they are counted and checked like any others.
        auto made = chain_banks();
        if (!made) return made.why();
        plan.own_banks = std::move(made->banks);
        given = count_of(plan.own_banks);
        loader = std::move(made->line);
    }
    if (auto checked = check_limits(given); !checked) return checked.why();
    const std::size_t count = chain_ ? count_of(plan.own_banks) : count_of(banks_);
    const bool reversed = board(given).order == formats::bank_order::reversed && count > 1;
    // The cartridge's banks as they are, unless they must be padded or reversed: a copy of
    // 128 banks would cost a run more than the rest of it (the ticart rows of bench/compare).
    if (!chain_ && (reversed || !std::has_single_bit(count))) plan.own_banks = banks_;
    const lines padded = pad_banks(plan.own_banks);
    if (!chain_) plan.warnings = padded; // a copy loader's banks are padded by design
    // An empty own_banks means that nothing had to change, and the plan then views the cartridge's
    // own buffer.
    plan.banks = chain_ || !plan.own_banks.empty() ? std::span<const std::uint8_t>(plan.own_banks)
                                                   : std::span<const std::uint8_t>(banks_);
    // Empty for a cartridge with only a GROM, where there is no bank 0 to copy or check.
    if (!plan.banks.empty()) {
        // A real copy, because the reversal below works in place on the bytes that plan.banks
        // views. Reversing after the padding keeps bank 0 on the last page: banks 0, 1, 2 and a
        // copy of 0 become the copy, 2, 1, 0.
        const bytes bank0(plan.banks.begin(), plan.banks.begin() + bank_size);
        if (reversed) formats::reverse_banks(plan.own_banks); // the file's order
        check_pages(bank0, plan.banks, plan.warnings);
    }
    plan_files(plan, given);
    if (!loader.empty()) plan.report.push_back(loader);
    return plan;
}

} // namespace ticart
