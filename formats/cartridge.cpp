/*
 * Reads and builds MAME's cartridge packages, and answers from the table cartridge_boards which
 * board fits a name, a letter or a bank order. Reading runs from read_rpk through the zip
 * directory to layout.xml, which tags_of cuts into a flat list of opening tags; socket_file then
 * follows a socket's `uses` to a rom's `id` and its `file`, and that name picks the zip entry to
 * unpack. Writing goes the other way: layout_xml makes the text and make_rpk lists it with the
 * images for the zip. A failed step hands its refusal up unchanged.
 */
#include "formats/cartridge.hpp"

#include <algorithm>
#include <utility>

#include "formats/names.hpp"

namespace formats {

namespace {

// The most bytes of a layout.xml: MAME's are some 500.
constexpr std::size_t layout_capacity = 64 * 1024;

// Both views point into the XML text, which must outlive the tags; read_layout copies what it
// keeps into strings before it returns.
struct xml_attribute {
    std::string_view name;
    std::string_view value;
};
struct xml_tag {
    std::string_view name;
    std::vector<xml_attribute> attributes;

    // The first attribute of that name wins. None means absent, which differs from an attribute
    // given as an empty value.
    std::optional<std::string_view> attribute(std::string_view wanted) const
    {
        for (const xml_attribute& a : attributes)
            if (a.name == wanted) return a.value;
        return std::nullopt;
    }
};

bool is_name_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == ':' || c == '.';
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string shown_at(std::size_t at)
{
    return " (at byte " + std::to_string(at) + ")";
}

// The attributes of the tag whose name ends at `at`, up to its '>'; `at` moves past it.
expected<std::vector<xml_attribute>> attributes_at(std::string_view xml, std::size_t& at)
{
    std::vector<xml_attribute> attributes;
    for (;;) {
        while (at < xml.size() && is_blank(xml[at])) ++at;
        if (at >= xml.size()) return refusal{"its layout.xml ends inside a tag" + shown_at(at)};
        if (xml[at] == '>') break;
        // This steps only onto the '>', so that the one step after the loop passes the end of
        // either kind of tag.
        if (xml.compare(at, 2, "/>") == 0) {
            ++at;
            break;
        }
        const std::size_t name_start = at;
        while (at < xml.size() && is_name_character(xml[at])) ++at;
        // A character that starts no name, such as a lone '/' or a quote, stops here; going on
        // would find the same character again without moving.
        if (at == name_start) return refusal{"its layout.xml has a tag that cannot be read" + shown_at(at)};
        const std::string_view name = xml.substr(name_start, at - name_start);
        while (at < xml.size() && is_blank(xml[at])) ++at;
        if (at >= xml.size() || xml[at] != '=') return refuse("its layout.xml gives '%s' no value%s",
                                                          display_name(name).c_str(), shown_at(at).c_str());
        ++at;
        while (at < xml.size() && is_blank(xml[at])) ++at;
        if (at >= xml.size() || (xml[at] != '"' && xml[at] != '\''))
            return refuse("its layout.xml gives '%s' no quoted value%s", display_name(name).c_str(),
                          shown_at(at).c_str());
        // The value ends at the same kind of quote that opened it, so "it's" in double quotes
        // keeps its apostrophe. A '>' or '<' inside the quotes is part of the value too.
        const std::size_t close = xml.find(xml[at], at + 1);
        if (close == std::string_view::npos)
            return refuse("its layout.xml ends inside the value of '%s'%s", display_name(name).c_str(),
                          shown_at(at).c_str());
        // The quote at `at` and the one at `close` are both in the text: the value lies inside it.
        attributes.push_back({name, xml.substr(at + 1, close - at - 1)});
        at = close + 1;
    }
    ++at;
    return attributes;
}

// The opening tags of an XML text, in order; declarations, comments and closing tags are
// passed over.
expected<std::vector<xml_tag>> tags_of(std::string_view xml)
{
    std::vector<xml_tag> tags;
    for (std::size_t at = xml.find('<'); at != std::string_view::npos; at = xml.find('<', at)) {
        const std::string_view rest = xml.substr(at);
        // The order of the tests matters: a comment also begins with "<!", and taken as a
        // declaration it would end at the first '>' inside it, so that tags commented out would be
        // read as real ones.
        const char* const skip_to = rest.starts_with("<!--")                               ? "-->"
                                    : rest.starts_with("<?")                               ? "?>"
                                    : rest.starts_with("<!") || rest.starts_with("</") ? ">"
                                                                                           : nullptr;
        if (skip_to) {
            const std::size_t found = xml.find(skip_to, at + 1);
            if (found == std::string_view::npos) return refusal{"its layout.xml ends inside a tag" + shown_at(at)};
            at = found + std::string_view(skip_to).size();
            continue;
        }
        std::size_t end = at + 1; // `at` is a '<' of the text, so `end` is at most its size
        while (end < xml.size() && is_name_character(xml[end])) ++end;
        xml_tag tag{xml.substr(at + 1, end - at - 1), {}};
        if (tag.name.empty()) return refusal{"its layout.xml has a tag that cannot be read" + shown_at(at)};
        // `end` goes in just past the tag's name and comes back just past its '>', where the
        // search for the next '<' resumes.
        auto attributes = attributes_at(xml, end);
        if (!attributes) return attributes.why();
        tag.attributes = std::move(*attributes);
        tags.push_back(std::move(tag));
        at = end;
    }
    return tags;
}

// The file that the socket `socket` uses, as the resources name it.
std::optional<std::string> socket_file(const std::vector<xml_tag>& tags, std::string_view socket)
{
    // A matching socket without `uses` is passed over and the search goes on, since the assignment
    // inside the condition leaves `uses` empty.
    std::optional<std::string_view> uses;
    for (const xml_tag& t : tags)
        if (t.name == "socket" && t.attribute("id") == socket && (uses = t.attribute("uses"))) break;
    if (!uses) return std::nullopt;
    // `uses` holds a value by now, so a rom without an id cannot match it. A match without a file
    // is passed over as well.
    for (const xml_tag& t : tags)
        if (t.name == "rom" && t.attribute("id") == uses)
            if (const auto file = t.attribute("file")) return std::string(*file);
    return std::nullopt;
}

// The name must match exactly, case included. The result points into `entries` and lasts only as
// long as that vector is left unchanged.
const zip_directory_entry* entry_named(const std::vector<zip_directory_entry>& entries, std::string_view name)
{
    for (const zip_directory_entry& e : entries)
        if (e.name == name) return &e;
    return nullptr;
}

} // namespace

const cartridge_board* board_named(std::string_view name)
{
    for (const cartridge_board& b : cartridge_boards)
        if (name == b.name) return &b;
    return nullptr;
}

const cartridge_board& one_bank_board()
{
    for (const cartridge_board& b : cartridge_boards)
        if (b.most_banks == 1) return b;
    return cartridge_boards[0];
}

// Asking for more than one bank skips the "standard" row, which is also as_written: that order
// gives paged378, and reversed gives paged379i. The last return only serves a table without such a
// row.
const cartridge_board& banked_board(bank_order order)
{
    for (const cartridge_board& b : cartridge_boards)
        if (b.most_banks > 1 && b.order == order) return b;
    return cartridge_boards[0];
}

namespace {

// Only the letter is folded, so the table's letters must be upper case: 'c' finds paged378 through
// "C8", '3' finds paged379i through "93". A row with no letters matches nothing.
const cartridge_board* board_lettered(char letter)
{
    const char upper = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
    for (const cartridge_board& b : cartridge_boards)
        if (upper != '\0' && std::string_view(b.bin_letters).find(upper) != std::string_view::npos) return &b;
    return nullptr;
}

} // namespace

const cartridge_board& board_of_bin_letter(char letter)
{
    if (const cartridge_board* b = board_lettered(letter)) return *b;
    return banked_board(bank_order::as_written);
}

bool is_bin_letter(char letter)
{
    return board_lettered(letter) != nullptr;
}

const char* order_number(bank_order order)
{
    return banked_board(order).order_number;
}

void reverse_banks(std::span<std::uint8_t> banks)
{
    // `b` is one past the upper bank of the pair, so it needs no subtraction that could wrap when
    // there are no banks. With four banks, (0,4) swaps banks 0 and 3, (1,3) swaps 1 and 2, and
    // (2,2) ends the loop; with three, the middle one stays. Bytes after the last whole bank are
    // not moved.
    for (std::size_t a = 0, b = banks.size() / bank_size; a + 1 < b; ++a, --b)
        std::swap_ranges(banks.begin() + static_cast<std::ptrdiff_t>(a * bank_size),
                         banks.begin() + static_cast<std::ptrdiff_t>((a + 1) * bank_size),
                         banks.begin() + static_cast<std::ptrdiff_t>((b - 1) * bank_size));
}

expected<cartridge_layout> read_layout(std::string_view xml)
{
    const auto tags = tags_of(xml);
    if (!tags) return tags.why();
    cartridge_layout layout;
    // Only the first pcb counts, even when it has no type; the board then stays empty and that is
    // no refusal.
    for (const xml_tag& t : *tags) {
        if (t.name != "pcb") continue;
        if (const auto type = t.attribute("type")) layout.board = std::string(*type);
        break;
    }
    layout.rom_file = socket_file(*tags, "rom_socket");
    layout.grom_file = socket_file(*tags, "grom_socket");
    if (!layout.rom_file && !layout.grom_file) return refusal{"its layout.xml names no ROM or GROM file it holds"};
    return layout;
}

// The ids and the `uses` values written here must stay in pairs, and the socket names must be
// those read_layout asks for. `board` is put in unescaped, so it has to be plain text like the
// names in the table.
std::string layout_xml(const char* board, bool with_rom, bool with_grom)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<romset version=\"1.0\">\n"
                      "    <resources>\n";
    if (with_rom) xml += "        <rom id=\"romimage\" file=\"rom.bin\"/>\n";
    if (with_grom) xml += "        <rom id=\"gromimage\" file=\"grom.bin\"/>\n";
    xml += "    </resources>\n"
           "    <configuration>\n"
           "        <pcb type=\"" + std::string(board) + "\">\n";
    if (with_rom) xml += "            <socket id=\"rom_socket\" uses=\"romimage\"/>\n";
    if (with_grom) xml += "            <socket id=\"grom_socket\" uses=\"gromimage\"/>\n";
    xml += "        </pcb>\n"
           "    </configuration>\n"
           "</romset>\n";
    return xml;
}

expected<rpk_contents> read_rpk(std::span<const std::uint8_t> archive)
{
    const auto entries = read_zip_directory(archive);
    if (!entries) return entries.why();
    const zip_directory_entry* layout_entry = entry_named(*entries, "layout.xml");
    if (!layout_entry) return refusal{"it holds no layout.xml"};
    const auto layout_bytes = read_zip_entry(archive, *layout_entry, layout_capacity);
    if (!layout_bytes) return layout_bytes.why();
    const auto layout = read_layout({reinterpret_cast<const char*>(layout_bytes->data()), layout_bytes->size()});
    if (!layout) return layout.why();
    const zip_directory_entry* rom_entry = layout->rom_file ? entry_named(*entries, *layout->rom_file) : nullptr;
    const zip_directory_entry* grom_entry = layout->grom_file ? entry_named(*entries, *layout->grom_file) : nullptr;
    // A ROM that the layout names must be in the archive, even if the GROM is there. Without a
    // named ROM the GROM must be there. A GROM missing beside a ROM that is found is no refusal:
    // `grom` just stays empty.
    if (!rom_entry && (layout->rom_file || !grom_entry))
        return refusal{layout->rom_file ? "its layout.xml names no ROM file it holds"
                                        : "its layout.xml names no ROM or GROM file it holds"};
    rpk_contents contents{layout->board, {}, std::nullopt};
    if (rom_entry) {
        // The limit is that of the largest board row, 128 banks of 8 KB, or 1 MB, whatever board
        // the layout names.
        auto rom = read_zip_entry(archive, *rom_entry, most_cartridge_banks * bank_size);
        if (!rom) return rom.why();
        contents.rom = std::move(*rom);
    }
    if (grom_entry) {
        auto grom = read_zip_entry(archive, *grom_entry, grom_capacity);
        if (!grom) return grom.why();
        contents.grom = std::move(*grom);
    }
    return contents;
}

rpk_package make_rpk(const cartridge_board& board, std::span<const std::uint8_t> rom,
                     std::optional<std::span<const std::uint8_t>> grom)
{
    rpk_package package;
    // A GROM that is given but empty still counts as present, while an empty ROM counts as absent;
    // the tests for the entries below must agree with these two arguments, or the layout would
    // name a file the zip lacks.
    const std::string xml = layout_xml(board.name, !rom.empty(), grom.has_value());
    package.layout.assign(xml.begin(), xml.end());
    // The text is put into the package first because this entry refers to the package's own
    // buffer, which must not be resized afterwards; moving the vector keeps its bytes in place.
    std::vector<zip_input> entries = {{"layout.xml", package.layout}};
    if (!rom.empty()) entries.push_back({"rom.bin", rom});
    if (grom) entries.push_back({"grom.bin", *grom});
    package.zip = make_zip_pieces(entries);
    return package;
}

} // namespace formats
