// ticart: cartridges of any size from objects, ROM images and .rpk packages, as an .rpk
// for MAME or .bin files for Classic99, js99er and FinalGROM99. The driver: each input is
// read once, whole and bounded, and handed to the core; the files are written here, and
// every line of the core is printed here.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/driver.hpp"
#include "host/input_file.hpp"
#include "host/output_file.hpp"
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

// Reads one input whole, up to `limit` bytes and one more (a regular file of more is not
// read: `size` says how long it is); false after the message.
bool read_input(std::FILE* out, const std::string& path, std::size_t limit, ticart::bytes& data, std::uint64_t& size)
{
    data.clear();
    if (const int error = host::read_file(path, data, limit, &size); error != 0) {
        std::fprintf(out, "Can't read '%s': %s\n", path.c_str(), std::strerror(error));
        return false;
    }
    return true;
}

bool said(std::FILE* out, const formats::done& step)
{
    if (!step) std::fputs(step.message().c_str(), out);
    return static_cast<bool>(step);
}

// Every input's banks, then the GROM image; false after the message.
bool gather(std::FILE* out, const arguments& a, ticart::cartridge& cart)
{
    ticart::bytes data;
    std::uint64_t size = 0;
    for (const std::string& path : a.inputs)
        if (!read_input(out, path, ticart::input_limit, data, size) || !said(out, cart.add_input(path, data, size)))
            return false;
    if (a.grom.empty()) return true;
    return read_input(out, a.grom, formats::grom_capacity, data, size) && said(out, cart.set_grom(a.grom, data, size));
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
    auto name = ticart::parse_cart_name(a->cart);
    if (!said(out, name ? formats::done{} : name.why())) return 1;
    ticart::cartridge cart(std::move(*name), a->order379, !a->grom.empty());
    if (!gather(out, *a, cart)) return 1;
    const auto plan = cart.plan();
    if (!plan) {
        std::fputs(plan.message().c_str(), out);
        return 1;
    }
    std::vector<host::finished_file> set;
    for (const ticart::cart_file& f : plan->files) set.push_back({f.name, f.pieces});
    if (const auto failure = host::write_set(set)) {
        std::fprintf(out, "Can't write '%s': %s\n", set[failure->index].name.c_str(), std::strerror(failure->error));
        return 1;
    }
    for (const std::string& line : plan->report) std::fputs(line.c_str(), out);
    for (const std::string& line : plan->warnings) std::fputs(line.c_str(), out);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return host::run_converter(run, argc, argv);
}
