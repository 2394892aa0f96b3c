// ticart: cartridges of any size from objects, ROM images and .rpk packages, as an .rpk
// for MAME or .bin files for Classic99, js99er and FinalGROM99. The driver: the files are
// read and written here, and every line of the core is printed here.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/driver.hpp"
#include "host/input_file.hpp"
#include "host/output_file.hpp"
#include "memsnap/load.hpp"
#include "ticart/cartridge.hpp"

namespace {

#define TICART_USAGE "ticart <cartridge> <input>... [-grom FILE] [-379]\n" \
                     "Packs objects, ROM images and .rpk files into the banks of a cartridge.\n"

const char* const usage_text = TICART_USAGE;
const char* const help_text =
    TICART_USAGE
    "\n"
    "Inputs, in the order of their banks (bank n is what a write to >6000+2n selects):\n"
    "  an absolute object (as memsnap reads it): its >6000->7FFF bytes, one bank\n"
    "  a ROM image (begins with >AA, or named .bin): its 8 KB pieces\n"
    "  an .rpk: its ROM banks, and its GROM unless -grom is given\n"
    "The cartridge's name picks the form:\n"
    "  NAME.rpk            MAME's package: layout.xml, rom.bin, grom.bin\n"
    "  NAME9.bin, NAME3.bin the banks in 379 order (a write to >6000+2n selects bank N-1-n)\n"
    "  NAMEC.bin, NAME8.bin, NAME.bin  the banks in 378 order; a GROM goes beside as NAMEG.bin\n"
    "Options:\n"
    "  -grom FILE  the cartridge's GROM image (at most 40 KB)\n"
    "  -379        an .rpk for a 379 board (paged379i)\n"
    "\n"
    "The manual: man ticart (man/ticart.1 in the source tree).\n";

#undef TICART_USAGE

using bytes = std::vector<std::uint8_t>;

struct arguments {
    std::string cart;
    std::vector<std::string> inputs;
    std::string grom;
    bool order379 = false;
};

std::optional<arguments> parse(std::FILE* out, int argc, char** argv)
{
    arguments a;
    a.cart = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-379") {
            a.order379 = true;
        } else if (arg == "-grom") {
            if (i + 1 >= argc) {
                std::fputs("No file after -grom: give the GROM image\n", out);
                return std::nullopt;
            }
            a.grom = argv[++i];
        } else {
            a.inputs.emplace_back(arg);
        }
    }
    return a;
}

// Loads an object as memsnap does; the refusal, or none.
std::optional<std::string> load(const std::string& path, memsnap::load_state& state)
{
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return "Can't open '" + path + "': " + std::strerror(errno) + "\n";
    const memsnap::load_outcome outcome = memsnap::load_object(in, false, state);
    std::fclose(in);
    using status = decltype(outcome.status);
    switch (outcome.status) {
    case status::loaded:
        return std::nullopt;
    case status::bad_address:
        return "Can't use '" + path + "' as a bank: it loads data outside the regions of memory an object loads\n";
    case status::relocatable:
        return "Can't use '" + path + "' as a bank: it holds relocatable code; link it to absolute addresses first\n";
    default:
        return "Can't use '" + path + "' as a bank: it is no object, ROM image or .rpk\n";
    }
}

// Every input's banks in 378 order, one after another, and a GROM image.
bool gather(std::FILE* out, const arguments& a, ticart::bank_list& banks, std::optional<bytes>& grom)
{
    static memsnap::load_state state; // 64 KB image and its marks: kept off the stack
    // Room for a bank an input, the common case, so that the banks are not moved as they grow.
    banks.reserve(a.inputs.size() * ticart::bank_size);
    for (const std::string& path : a.inputs) {
        // Read onto the end of the banks: a ROM image stays there, anything else moves out.
        const std::size_t start = banks.size();
        if (const int error = host::read_file(path, banks); error != 0) {
            std::fprintf(out, "Can't read '%s': %s\n", path.c_str(), std::strerror(error));
            return false;
        }
        const std::span<const std::uint8_t> read(banks.data() + start, banks.size() - start);
        if (!ticart::is_rpk(path, read) && ticart::is_rom_image(path, read)) {
            ticart::keep_rom_image(path, start, banks);
            continue;
        }
        const bytes data(read.begin(), read.end());
        banks.resize(start);
        std::optional<std::string> refusal;
        if (ticart::is_rpk(path, data)) {
            std::optional<bytes> carried;
            refusal = ticart::add_rpk(path, data, banks, carried);
            if (carried && !grom && a.grom.empty()) grom = std::move(carried);
        } else if (ticart::is_rom_image(path, data)) {
            ticart::add_rom_image(path, data, banks);
        } else {
            state = memsnap::load_state{};
            refusal = load(path, state);
            if (!refusal) refusal = ticart::add_object(path, state, banks);
        }
        if (refusal) {
            std::fputs(refusal->c_str(), out);
            return false;
        }
    }
    if (!a.grom.empty()) {
        bytes data;
        if (const int error = host::read_file(a.grom, data); error != 0) {
            std::fprintf(out, "Can't read '%s': %s\n", a.grom.c_str(), std::strerror(error));
            return false;
        }
        grom = std::move(data);
    }
    return true;
}

int run(int argc, char** argv)
{
    std::FILE* out = host::message_stream(nullptr);
    if (host::answer_help_or_version(argc, argv, "ticart", help_text, out)) return 0;
    if (argc < 3) {
        std::fputs(usage_text, stderr);
        return 1;
    }
    const auto a = parse(out, argc, argv);
    if (!a) return 1;
    const auto cart = ticart::parse_cart_name(a->cart);
    if (!cart) {
        std::fprintf(out, "Can't tell the form of '%s': name the cartridge NAME.rpk or NAME.bin (NAMEC.bin, "
                          "NAME8.bin, NAME9.bin, NAME3.bin)\n", a->cart.c_str());
        return 1;
    }
    ticart::bank_list banks;
    std::optional<bytes> grom;
    if (!gather(out, *a, banks, grom)) return 1;
    ticart::cart_plan plan;
    if (const auto refusal = ticart::plan_cartridge(*cart, std::move(banks), grom, a->order379, plan)) {
        std::fputs(refusal->c_str(), out);
        return 1;
    }
    std::vector<host::finished_file> set;
    for (const ticart::cart_file& f : plan.files) set.push_back({f.name, f.bytes});
    if (const auto failure = host::write_set(set)) {
        std::fprintf(out, "Can't write '%s': %s\n", set[failure->index].name.c_str(), std::strerror(failure->error));
        return 1;
    }
    for (const std::string& line : plan.report) std::fputs(line.c_str(), out);
    for (const std::string& line : plan.warnings) std::fputs(line.c_str(), out);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return host::run_converter(run, argc, argv);
}
