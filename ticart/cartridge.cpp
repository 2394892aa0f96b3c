#include "ticart/cartridge.hpp"

#include <algorithm>
#include <cctype>

#include "formats/program.hpp"
#include "formats/text.hpp"
#include "formats/zip.hpp"

namespace ticart {

namespace {

using formats::format_text;

// The largest GROM image: the five GROMs of a cartridge, G>6000 to G>FFFF, 8 KB a slot.
constexpr std::size_t grom_capacity = 40 * 1024;

std::string lower(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool ends_with(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && lower(text.substr(text.size() - tail.size())) == tail;
}

// The part after the last '/'; enough for the suffix rules, which look at the end.
std::string leaf_of(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True for a .bin name whose last letter before .bin says 379 order.
bool names_379_order(const std::string& path)
{
    if (!ends_with(path, ".bin") || path.size() < 5) return false;
    const char c = path[path.size() - 5];
    return c == '9' || c == '3';
}

std::size_t count_of(const bank_list& banks)
{
    return banks.size() / bank_size;
}

std::span<const std::uint8_t> bank_at(const bank_list& banks, std::size_t n)
{
    return std::span(banks).subspan(n * bank_size, bank_size);
}

// Reverses the order of the banks from bank `first` on, in place.
void reverse_banks(bank_list& banks, std::size_t first)
{
    for (std::size_t a = first, b = count_of(banks); a + 1 < b; ++a, --b) {
        const auto at = [&](std::size_t n) { return banks.begin() + static_cast<std::ptrdiff_t>(n * bank_size); };
        std::swap_ranges(at(a), at(a) + bank_size, at(b - 1));
    }
}

// Adds the 8 KB pieces of `bytes`, a short last one padded with >00.
void add_pieces(std::span<const std::uint8_t> bytes, bank_list& banks)
{
    banks.insert(banks.end(), bytes.begin(), bytes.end());
    banks.resize((banks.size() + bank_size - 1) / bank_size * bank_size, 0x00);
}

// The value of attribute `name` in the first element that begins with `element` and holds
// the quoted value `with` (when given), in text as MAME's layout.xml writes it, with ' or "
// quotes.
std::optional<std::string> attribute(const std::string& xml, const std::string& element, const std::string& name,
                                     const std::string& with = {})
{
    for (std::size_t at = xml.find("<" + element); at != std::string::npos; at = xml.find("<" + element, at + 1)) {
        const std::string tag = xml.substr(at, xml.find('>', at) - at);
        if (!with.empty() && tag.find("'" + with + "'") == std::string::npos &&
            tag.find("\"" + with + "\"") == std::string::npos)
            continue;
        const std::size_t key = tag.find(" " + name + "=");
        if (key == std::string::npos) continue;
        const std::size_t open = key + name.size() + 2;
        const std::size_t close = tag.find(tag[open], open + 1);
        return tag.substr(open + 1, close - open - 1);
    }
    return std::nullopt;
}

// The file of the resource a socket uses.
std::optional<std::string> socket_file(const std::string& xml, const std::string& socket)
{
    const auto uses = attribute(xml, "socket", "uses", socket);
    return uses ? attribute(xml, "rom", "file", *uses) : std::nullopt;
}

const formats::zip_entry* entry_named(const std::vector<formats::zip_entry>& entries, const std::string& name)
{
    for (const formats::zip_entry& e : entries)
        if (e.name == name) return &e;
    return nullptr;
}

std::string layout_xml(const std::string& board, bool has_grom)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<romset version=\"1.0\">\n"
                      "    <resources>\n"
                      "        <rom id=\"romimage\" file=\"rom.bin\"/>\n";
    if (has_grom) xml += "        <rom id=\"gromimage\" file=\"grom.bin\"/>\n";
    xml += "    </resources>\n"
           "    <configuration>\n"
           "        <pcb type=\"" + board + "\">\n"
           "            <socket id=\"rom_socket\" uses=\"romimage\"/>\n";
    if (has_grom) xml += "            <socket id=\"grom_socket\" uses=\"gromimage\"/>\n";
    xml += "        </pcb>\n"
           "    </configuration>\n"
           "</romset>\n";
    return xml;
}

// Pads the bank count to a power of two with copies of bank 0: a board decodes the bank
// from address bits, so that other counts leave banks out of reach, and a copy of bank 0
// lets a board that starts in a bank the program never selects still find its start.
void pad_to_power_of_two(bank_list& banks, lines& warnings)
{
    const std::size_t had = count_of(banks);
    std::size_t count = 1;
    while (count < had) count *= 2;
    if (count == had) return;
    const std::size_t added = count - had;
    warnings.push_back(format_text("Warning: %zu banks padded to %zu with %zu %s of bank 0: a board decodes the bank "
                                   "from address bits\n", had, count, added, added == 1 ? "copy" : "copies"));
    banks.reserve(count * bank_size);
    for (std::size_t k = 0; k < added; ++k) banks.insert(banks.end(), banks.begin(), banks.begin() + bank_size);
}

void check_pages(const cart_name& cart, const bank_list& file_order, std::span<const std::uint8_t> bank0,
                 lines& warnings)
{
    if (bank0[0] != 0xAA)
        warnings.push_back("Warning: bank 0 does not begin with >AA: the console's menu will not list the cartridge\n");
    if (count_of(file_order) > 1) {
        auto same_start = [&](std::span<const std::uint8_t> b) {
            return std::equal(b.begin(), b.begin() + 16, bank0.begin());
        };
        if (!same_start(bank_at(file_order, 0)))
            warnings.push_back(format_text("Warning: the first page of '%s' does not begin with the 16 bytes of bank "
                                           "0: an emulator that starts there (MAME) does not find the program's "
                                           "start\n", cart.path.c_str()));
        if (!same_start(bank_at(file_order, count_of(file_order) - 1)))
            warnings.push_back(format_text("Warning: the last page of '%s' does not begin with the 16 bytes of bank "
                                           "0: an emulator that starts there (js99er and Classic99, in a 379 image) "
                                           "does not find the program's start\n", cart.path.c_str()));
    }
    if (cart.form != cart_form::rpk) {
        const std::string leaf = leaf_of(cart.path);
        if (leaf.size() - 4 > 8)
            warnings.push_back(format_text("Warning: '%s' has more than 8 characters before .bin, which FinalGROM99 "
                                           "cannot read\n", leaf.c_str()));
    }
}

} // namespace

std::optional<cart_name> parse_cart_name(const std::string& path)
{
    cart_name cart{path, cart_form::rpk, {}};
    if (ends_with(path, ".rpk")) {
        cart.form = cart_form::rpk;
    } else if (ends_with(path, ".bin")) {
        cart.form = names_379_order(path) ? cart_form::bin379 : cart_form::bin378;
    } else {
        return std::nullopt;
    }
    cart.name = path.substr(0, path.size() - 4);
    if (!cart.name.empty() && leaf_of(cart.name).size() > 1 && std::string("cC893").find(cart.name.back()) != std::string::npos)
        cart.name.pop_back();
    return cart;
}

bool is_rom_image(const std::string& path, std::span<const std::uint8_t> bytes)
{
    return ends_with(path, ".bin") || (!bytes.empty() && bytes[0] == 0xAA);
}

bool is_rpk(const std::string& path, std::span<const std::uint8_t> bytes)
{
    return ends_with(path, ".rpk") || formats::begins_like_a_zip(bytes);
}

void add_rom_image(const std::string& path, std::span<const std::uint8_t> bytes, bank_list& banks)
{
    const std::size_t start = banks.size();
    banks.insert(banks.end(), bytes.begin(), bytes.end());
    keep_rom_image(path, start, banks);
}

void keep_rom_image(const std::string& path, std::size_t start, bank_list& banks)
{
    banks.resize((banks.size() + bank_size - 1) / bank_size * bank_size, 0x00);
    if (names_379_order(path)) reverse_banks(banks, start / bank_size);
}

std::optional<std::string> add_rpk(const std::string& path, std::span<const std::uint8_t> bytes, bank_list& banks,
                                   std::optional<std::vector<std::uint8_t>>& grom)
{
    std::string why;
    const auto entries = formats::read_zip(bytes, why);
    if (!entries) return format_text("Can't read '%s' as an .rpk: %s\n", path.c_str(), why.c_str());
    const formats::zip_entry* layout = entry_named(*entries, "layout.xml");
    if (!layout) return format_text("Can't read '%s' as an .rpk: it holds no layout.xml\n", path.c_str());
    const std::string xml(layout->bytes.begin(), layout->bytes.end());
    const auto board = attribute(xml, "pcb", "type");
    const auto rom = socket_file(xml, "rom_socket");
    const formats::zip_entry* rom_entry = rom ? entry_named(*entries, *rom) : nullptr;
    if (!rom_entry) return format_text("Can't read '%s' as an .rpk: its layout.xml names no ROM file it holds\n",
                                       path.c_str());
    const std::size_t first = count_of(banks);
    add_pieces(rom_entry->bytes, banks);
    if (board && *board == "paged379i") reverse_banks(banks, first);
    if (const auto grom_file = socket_file(xml, "grom_socket"))
        if (const formats::zip_entry* g = entry_named(*entries, *grom_file)) grom = g->bytes;
    return std::nullopt;
}

std::optional<std::string> add_object(const std::string& path, const memsnap::load_state& state, bank_list& banks)
{
    const formats::memory_bounds cartridge = formats::bounds_of(formats::memory_region::cartridge);
    for (std::uint32_t a = 0; a <= 0xFFFF; ++a)
        if (state.loaded[a] && (a < cartridge.first || a > cartridge.last))
            return format_text("Can't use '%s' as a bank: it loads data at >%04X, outside the cartridge's "
                               ">6000->7FFF\n", path.c_str(), a);
    if (!state.data_found) return format_text("Can't use '%s' as a bank: it loads no data\n", path.c_str());
    banks.insert(banks.end(), state.image.begin() + cartridge.first, state.image.begin() + cartridge.last + 1);
    return std::nullopt;
}

std::optional<std::string> plan_cartridge(const cart_name& cart, bank_list banks,
                                          const std::optional<std::vector<std::uint8_t>>& grom, bool order379,
                                          cart_plan& plan)
{
    if (order379 && cart.form != cart_form::rpk)
        return format_text("Can't use -379 with '%s': a .bin cartridge's name gives its order (9 or 3 before .bin "
                           "for 379)\n", cart.path.c_str());
    if (banks.empty()) return format_text("Can't make '%s': no input gives a bank\n", cart.path.c_str());
    if (grom && grom->size() > grom_capacity)
        return format_text("Can't make '%s': its GROM image of %zu bytes is more than the %zu of a cartridge\n",
                           cart.path.c_str(), grom->size(), grom_capacity);
    pad_to_power_of_two(banks, plan.warnings);
    const std::size_t count = count_of(banks);
    const bool reversed = cart.form == cart_form::bin379 || (cart.form == cart_form::rpk && order379);
    const char* board = count == 1 ? "standard" : order379 ? "paged379i" : "paged378";
    const std::size_t limit = cart.form == cart_form::rpk ? (order379 ? 16 : 64) : reversed ? 16 : 128;
    if (count > limit)
        return format_text("Can't make '%s': %zu banks are more than the %zu that %s takes\n", cart.path.c_str(),
                           count, limit,
                           cart.form == cart_form::rpk ? (order379 ? "a paged379i board" : "a paged378 board")
                                                       : reversed ? "a 379 .bin" : "a 378 .bin");
    const std::vector<std::uint8_t> bank0(banks.begin(), banks.begin() + bank_size);
    bank_list& file_order = banks; // from here on, in the order of the file
    if (reversed) reverse_banks(file_order, 0);
    check_pages(cart, file_order, bank0, plan.warnings);

    if (cart.form == cart_form::rpk) {
        std::vector<formats::zip_entry> entries;
        const std::string xml = layout_xml(board, grom.has_value());
        entries.push_back({"layout.xml", {xml.begin(), xml.end()}});
        entries.push_back({"rom.bin", std::move(file_order)});
        if (grom) entries.push_back({"grom.bin", *grom});
        plan.files.push_back({cart.path, formats::make_zip(entries)});
        plan.report.push_back(format_text("Wrote '%s': %zu %s, board %s%s\n", cart.path.c_str(), count,
                                          count == 1 ? "bank" : "banks", board, grom ? ", and a GROM" : ""));
        return std::nullopt;
    }
    plan.files.push_back({cart.path, std::move(file_order)});
    plan.report.push_back(format_text("Wrote '%s': %zu %s%s\n", cart.path.c_str(), count,
                                      count == 1 ? "bank" : "banks",
                                      count == 1 ? "" : reversed ? ", 379 order" : ", 378 order"));
    if (grom) {
        const std::string grom_name = cart.name + "G.bin";
        plan.files.push_back({grom_name, *grom});
        plan.report.push_back(format_text("Wrote '%s': the GROM image\n", grom_name.c_str()));
    }
    return std::nullopt;
}

} // namespace ticart
