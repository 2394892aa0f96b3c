// The disk image as read: who holds each sector, what is damaged, and the writers of a
// file's descriptor, chain and data and of the index.
#include "formats/disk_image.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <set>
#include <utility>

namespace formats {

using namespace disk_layout;

namespace {

unsigned word_at(const std::uint8_t* p)
{
    return static_cast<unsigned>(p[0] << 8 | p[1]);
}

void put_word(std::uint8_t* p, unsigned value)
{
    p[0] = static_cast<std::uint8_t>(value >> 8);
    p[1] = static_cast<std::uint8_t>(value);
}

// The names as the index orders them: blank-filled to 10 characters, byte by byte.
std::array<char, ti_name_length> padded(std::string_view name)
{
    std::array<char, ti_name_length> out;
    out.fill(' ');
    std::copy_n(name.begin(), std::min(name.size(), ti_name_length), out.begin());
    return out;
}

file_entry descriptor_at(const std::uint8_t* d, unsigned at)
{
    descriptor_fields fields = read_descriptor_fields(d);
    file_entry file;
    file.name = std::move(fields.name);
    file.info = fields.info;
    file.descriptor = at;
    return file;
}

// Why `bytes` can be no image, or none.
std::optional<std::string> refusal_of(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty()) return "it is empty";
    if (bytes.size() < 2 * sector_size)
        return "its " + std::to_string(bytes.size()) + " bytes hold no volume information block and file index";
    if (std::memcmp(bytes.data() + 13, "DSK", 3) != 0) return "sector 0 has no \"DSK\" at bytes 13-15";
    const unsigned total = word_at(bytes.data() + 10);
    if (total > disk_max_sectors || total < first_data_sector)
        return "sector 0 counts " + std::to_string(total) + " sectors, which no disk has";
    return std::nullopt;
}

} // namespace

void disk_layout::put_geometry(std::uint8_t* vib, const disk_geometry& geometry)
{
    put_word(vib + 10, geometry.sectors);
    vib[12] = static_cast<std::uint8_t>(geometry.sectors_per_track);
    vib[17] = 40;
    vib[18] = static_cast<std::uint8_t>(geometry.sides);
    vib[19] = static_cast<std::uint8_t>(geometry.density);
}

const disk_geometry* geometry_named(std::string_view name)
{
    for (const disk_geometry& g : disk_geometries)
        if (name == g.name) return &g;
    return nullptr;
}

void append_sector(std::vector<sector_run>& runs, unsigned s)
{
    if (!runs.empty() && runs.back().first + runs.back().count == s)
        ++runs.back().count;
    else
        runs.push_back({s, 1});
}

disk_image disk_image::blank(const disk_geometry& geometry, std::string_view name)
{
    std::vector<std::uint8_t> bytes(geometry.sectors * sector_size, 0xE5);
    std::uint8_t* vib = bytes.data();
    std::memset(vib, 0, 2 * sector_size); // the VIB and the empty index
    put_name(vib, name);
    put_geometry(vib, geometry);
    std::memcpy(vib + 13, "DSK", 3);
    vib[16] = ' ';
    std::memset(vib + bitmap_start + geometry.sectors / 8, 0xFF, sector_size - bitmap_start - geometry.sectors / 8);
    disk_image image(std::move(bytes));
    image.mark(0, true);
    image.mark(1, true);
    return image;
}

expected<disk_image> disk_image::read(byte_buffer bytes, std::vector<std::string> damage,
                                     std::vector<unsigned> unreadable)
{
    if (auto why = refusal_of(bytes)) return refusal{std::move(*why)};
    disk_image image(std::move(bytes));
    image.has_bad_sector_map_ =
        image.bytes_.size() == std::size_t{image.total_sectors()} * sector_size + bad_sector_map_size;
    image.read_files();
    image.damage_.insert(image.damage_.begin(), damage.begin(), damage.end());
    image.changed_.assign((image.bytes_.size() - image.bad_sector_map().size()) / sector_size, false);
    image.unreadable_ = std::move(unreadable);
    return image;
}

std::span<const std::uint8_t> disk_image::bytes() const
{
    return bytes_;
}

// An image of another size than sector 0 says (cut short, or with bytes past its last
// sector) is damage, not a refusal: the files whose sectors are all in it can come off.
void disk_image::note_size()
{
    if (has_bad_sector_map_) return; // the sectors sector 0 counts, and the map after them
    if (bytes_.size() % sector_size != 0)
        damage_.push_back("its " + std::to_string(bytes_.size()) + " bytes are no whole number of sectors");
    if (bytes_.size() / sector_size != total_sectors())
        damage_.push_back("sector 0 counts " + std::to_string(total_sectors()) + " sectors, and the image holds " +
                          std::to_string(bytes_.size() / sector_size));
}

// Who holds each sector of a disk, as the reading works it out: sector 0 the volume
// information block, sector 1 the file index, then each file's descriptor and chain. A
// sector claimed twice is damage, said once for each pair of holders.
class sector_owners {
public:
    sector_owners(unsigned total, std::vector<std::string>& damage) : holder_(total, -1), damage_(damage)
    {
        holder_[0] = add("the volume information block");
        holder_[1] = add("the file index");
    }
    int add(std::string shown)
    {
        holders_.push_back(std::move(shown));
        return static_cast<int>(holders_.size() - 1);
    }
    const std::string& shown(int who) const { return holders_[who]; }
    bool held(unsigned s) const { return holder_[s] >= 0; }
    void claim(unsigned s, int who)
    {
        if (holder_[s] < 0) {
            holder_[s] = who;
            return;
        }
        if (reported_.insert({holder_[s], who}).second)
            damage_.push_back("sector " + std::to_string(s) + " belongs to both " + holders_[holder_[s]] + " and " +
                              holders_[who]);
    }

private:
    std::vector<std::string> holders_;
    std::vector<int> holder_;
    std::set<std::pair<int, int>> reported_;
    std::vector<std::string>& damage_;
};

// Works out who holds each sector. A sector held twice is damage: a change to one holder
// would change the other, and freeing one would hand the other's sector out. The
// descriptors are claimed before the chains, so that a chain over a descriptor is named
// as such.
void disk_image::read_files()
{
    files_.clear();
    damage_.clear();
    index_sorted_ = true;
    note_size();
    sector_owners owners(total_sectors(), damage_);
    std::vector<int> holders; // of files_, in the same order
    read_index(owners, holders);
    for (std::size_t k = 0; k < files_.size(); ++k) read_chain(files_[k], owners, holders[k]);
    for (unsigned s = 0; s < total_sectors(); ++s) {
        if (owners.held(s) && !in_use(s)) {
            damage_.push_back("its bitmap claims fewer sectors than the files use (sector " + std::to_string(s) + ")");
            break;
        }
    }
}

// The descriptors that sector 1 names, in its order.
void disk_image::read_index(sector_owners& owners, std::vector<int>& holders)
{
    std::set<std::array<char, ti_name_length>> names;
    for (unsigned i = 0; i < disk_max_files; ++i) {
        const unsigned at = word_at(sector(1) + 2 * i);
        if (at == 0) break;
        if (at >= held_sectors()) {
            damage_.push_back("the file index names sector " + std::to_string(at) + ", which the " +
                              (at >= total_sectors() ? "disk does not have" : "image does not hold"));
            continue;
        }
        if (at < first_descriptor_sector) {
            damage_.push_back("the file index names sector " + std::to_string(at) + ", which is " + owners.shown(at));
            continue;
        }
        if (owners.held(at)) {
            damage_.push_back("the file index names sector " + std::to_string(at) + " twice");
            continue;
        }
        file_entry file = descriptor_at(sector(at), at);
        holders.push_back(owners.add("'" + display_name(file.name) + "'"));
        owners.claim(at, holders.back());
        if (!names.insert(padded(file.name)).second)
            damage_.push_back("two files are named " + owners.shown(holders.back()));
        else if (!files_.empty() && !(padded(files_.back().name) < padded(file.name)))
            index_sorted_ = false;
        files_.push_back(std::move(file));
    }
}

// A file's runs, as its descriptor's chain gives them.
void disk_image::read_chain(file_entry& file, sector_owners& owners, int who)
{
    const std::string& shown = owners.shown(who);
    const std::uint8_t* d = sector(file.descriptor);
    unsigned next_file_sector = 0;
    bool broken = false; // an entry that cannot be a run, said as such
    for (unsigned e = 0; e < disk_max_runs && next_file_sector < file.info.sectors; ++e) {
        const std::uint8_t* entry = d + chain_start + 3 * e;
        const unsigned first = static_cast<unsigned>((entry[1] & 0x0F) << 8 | entry[0]);
        const unsigned last = static_cast<unsigned>(entry[2] << 4 | entry[1] >> 4);
        if (entry[0] == 0 && entry[1] == 0 && entry[2] == 0) break;
        const unsigned end = first + (last - next_file_sector + 1);
        if (last < next_file_sector || end > held_sectors()) {
            damage_.push_back("the chain of " + shown +
                              (last < next_file_sector ? " goes backwards"
                               : end > total_sectors() ? " runs past the disk's end"
                                                       : " runs past the image's end"));
            broken = true;
            break;
        }
        const unsigned count = last - next_file_sector + 1;
        for (unsigned s = first; s < first + count; ++s) owners.claim(s, who);
        file.runs.push_back({first, count});
        next_file_sector = last + 1;
    }
    if (next_file_sector != file.info.sectors) {
        file.whole = false;
        if (!broken)
            damage_.push_back("the chain of " + shown + " holds " + std::to_string(next_file_sector) + " of its " +
                              std::to_string(file.info.sectors) + " sectors");
    }
}

std::string disk_image::name() const
{
    return name_at(sector(0));
}

unsigned disk_image::total_sectors() const
{
    return word_at(sector(0) + 10);
}

unsigned disk_image::held_sectors() const
{
    return std::min(total_sectors(), static_cast<unsigned>(bytes_.size() / sector_size));
}

const disk_geometry* disk_image::geometry() const
{
    for (const disk_geometry& g : disk_geometries)
        if (g.sectors == total_sectors() && g.sides == sector(0)[18] && g.density == sector(0)[19]) return &g;
    return nullptr;
}

bool disk_image::in_use(unsigned n) const
{
    return (sector(0)[bitmap_start + n / 8] >> (n % 8)) & 1;
}

void disk_image::mark(unsigned n, bool used)
{
    std::uint8_t& byte = sector(0)[bitmap_start + n / 8];
    const auto bit = static_cast<std::uint8_t>(1u << (n % 8));
    byte = static_cast<std::uint8_t>(used ? byte | bit : byte & ~bit);
}

unsigned disk_image::used_sectors() const
{
    const unsigned total = total_sectors();
    const std::uint8_t* bitmap = sector(0) + bitmap_start;
    unsigned n = 0;
    for (unsigned byte = 0; byte < total / 8; ++byte) n += static_cast<unsigned>(std::popcount(bitmap[byte]));
    for (unsigned s = total / 8 * 8; s < total; ++s) n += in_use(s);
    return n;
}

const file_entry* disk_image::find(std::string_view name) const
{
    for (const file_entry& f : files_)
        if (f.name == name) return &f;
    return nullptr;
}

// The file's descriptor record, its chain, and its data in the sectors of its runs.
void disk_image::write_file(const file_entry& file, std::span<const std::uint8_t> body)
{
    std::uint8_t* d = sector(file.descriptor);
    std::memset(d, 0, sector_size);
    write_descriptor_fields(d, file.name, file.info);
    write_chain(file);
    write_data(file, body);
}

// The body in the sectors of the file's runs, marked used.
void disk_image::write_data(const file_entry& file, std::span<const std::uint8_t> body)
{
    std::size_t at = 0;
    for_each_sector(file, [&](unsigned s) {
        std::memcpy(sector(s), body.data() + at, sector_size);
        mark(s, true);
        at += sector_size;
    });
}

// The descriptor's data chain: an entry a run, then zero entries.
void disk_image::write_chain(const file_entry& file)
{
    std::uint8_t* d = sector(file.descriptor);
    std::memset(d + chain_start, 0, sector_size - chain_start);
    unsigned file_sector = 0;
    for (std::size_t e = 0; e < file.runs.size(); ++e) {
        const sector_run& run = file.runs[e];
        const unsigned last = file_sector + run.count - 1;
        std::uint8_t* entry = d + chain_start + 3 * e;
        entry[0] = static_cast<std::uint8_t>(run.first);
        entry[1] = static_cast<std::uint8_t>((run.first >> 8 & 0x0F) | (last & 0x0F) << 4);
        entry[2] = static_cast<std::uint8_t>(last >> 4);
        file_sector += run.count;
    }
}

// Sector 1 in the order of the names, which the console's disk controller searches by
// halves: an index out of order, as read, is sorted here.
void disk_image::write_index()
{
    std::stable_sort(files_.begin(), files_.end(),
                     [](const file_entry& a, const file_entry& b) { return padded(a.name) < padded(b.name); });
    index_sorted_ = true;
    std::uint8_t* index = sector(1);
    std::memset(index, 0, sector_size);
    for (std::size_t i = 0; i < files_.size(); ++i) put_word(index + 2 * i, files_[i].descriptor);
}

std::vector<std::uint8_t> disk_image::body_of(const file_entry& file) const
{
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t{file.info.sectors} * sector_size);
    for_each_sector(file, [&](unsigned s) { out.insert(out.end(), sector(s), sector(s) + sector_size); });
    return out;
}

std::vector<std::uint8_t> disk_image::take_off(const file_entry& file) const
{
    const tifiles_header header = make_tifiles_header(file.info, file.name);
    std::vector<std::uint8_t> out(header.begin(), header.end());
    const std::vector<std::uint8_t> body = body_of(file);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<std::uint8_t> disk_image::take_off_v9t9(const file_entry& file) const
{
    return make_v9t9_file(std::span(sector(file.descriptor), sector_size), body_of(file));
}

} // namespace formats
