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
#include "ticart/command_line.hpp"

namespace {

bool fail(std::FILE* out, const std::string& path, int error)
{
    std::fprintf(out, "Can't read '%s': %s\n", path.c_str(), std::strerror(error));
    return false;
}

using host::goes_on;

// Every input's banks, then the GROM image; false after the message.
bool gather(std::FILE* out, const ticart::arguments& a, ticart::cartridge& cart)
{
    std::uint64_t size = 0;
    ticart::bytes data;
    for (const std::string& path : a.inputs) {
        // Read onto the end of the banks: a ROM image stays where it is read.
        if (const int error = host::read_file(path, cart.input_room(), ticart::input_limit, &size); error != 0)
            return fail(out, path, error);
        if (!goes_on(out, cart.add_read_input(path, size))) return false;
        // A PROGRAM file's chain, file by file as option 5 follows it.
        std::string before = path;
        while (const auto next_file = cart.next_chain_file()) {
            const std::string& next = *next_file;
            data.clear();
            if (const int error = host::read_file(next, data, ticart::input_limit, &size); error != 0) {
                std::fprintf(out, "Can't read '%s', the file after '%s' in its chain: %s\n", next.c_str(),
                             before.c_str(), std::strerror(error));
                return false;
            }
            if (!goes_on(out, cart.add_chain_file(next, data))) return false;
            before = next;
        }
    }
    if (a.grom.empty()) return true;
    ticart::bytes grom;
    if (const int error = host::read_file(a.grom, grom, formats::grom_capacity, &size); error != 0)
        return fail(out, a.grom, error);
    return goes_on(out, cart.set_grom(a.grom, grom, size));
}

int run(int argc, char** argv)
{
    std::FILE* out = host::message_stream(nullptr);
    if (host::answer_help_or_version(argc, argv, "ticart", ticart::help_text().c_str(), out, true)) return 0;
    if (argc < 3) {
        std::fputs(ticart::usage_text, stderr);
        return 1;
    }
    const auto a = ticart::parse_arguments(argc, argv);
    if (!goes_on(out, a)) return 1;
    auto name = ticart::parse_cart_name(a->cart);
    if (!goes_on(out, name)) return 1;
    ticart::cartridge cart(std::move(*name), a->order379, !a->grom.empty(), a->inputs.size());
    if (a->name) cart.set_program_name(*a->name);
    if (!gather(out, *a, cart)) return 1;
    const auto plan = cart.plan();
    if (!goes_on(out, plan)) return 1;
    std::vector<host::finished_file> set;
    for (const ticart::cart_file& f : plan->files) set.push_back({f.name, f.pieces});
    if (const auto failure = host::write_set(set)) {
        std::fputs(host::write_failure_line(set, *failure).c_str(), out);
        return 1;
    }
    host::print_lines(out, plan->report);
    host::print_lines(out, plan->warnings);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return host::run_converter(run, argc, argv);
}
