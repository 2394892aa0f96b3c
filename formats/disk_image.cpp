#include "formats/disk_image.hpp"

#include "formats/program.hpp"
#include "formats/record_files.hpp"
#include "formats/records.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <set>
#include <utility>

namespace formats {

namespace {

constexpr std::size_t name_length = 10;
constexpr std::size_t bitmap_start = 56;
constexpr std::size_t chain_start = 28;
// Descriptors go in sectors 2-33, data from sector 34 on, as the TI's disk controller
// lays a disk out; past those, either takes what is free.
constexpr unsigned first_descriptor_sector = 2;
constexpr unsigned first_data_sector = 34;

unsigned word_at(const std::uint8_t* p)
{
    return static_cast<unsigned>(p[0] << 8 | p[1]);
}

void put_word(std::uint8_t* p, unsigned value)
{
    p[0] = static_cast<std::uint8_t>(value >> 8);
    p[1] = static_cast<std::uint8_t>(value);
}

std::string name_at(const std::uint8_t* p)
{
    std::string name(reinterpret_cast<const char*>(p), name_length);
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

void put_name(std::uint8_t* p, std::string_view name)
{
    std::memset(p, ' ', name_length);
    std::memcpy(p, name.data(), std::min(name.size(), name_length));
}

// The names as the index orders them: blank-filled to 10 characters, byte by byte.
std::array<char, name_length> padded(std::string_view name)
{
    std::array<char, name_length> out;
    out.fill(' ');
    std::copy_n(name.begin(), std::min(name.size(), name_length), out.begin());
    return out;
}

} // namespace

const disk_geometry* geometry_named(std::string_view name)
{
    for (const disk_geometry& g : disk_geometries)
        if (name == g.name) return &g;
    return nullptr;
}

bool is_disk_file_name(std::string_view name, std::string& reason)
{
    if (is_ti_file_name(name)) {
        if (std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x21 && c <= 0x7E; })) return true;
        reason = "it holds a character that is not printable ASCII";
        return false;
    }
    if (name.empty()) reason = "it is empty";
    else if (name.size() > name_length) reason = "it has more than 10 characters";
    else if (name.find('.') != std::string_view::npos) reason = "it holds a '.'";
    else reason = "it holds a blank";
    return false;
}

std::string display_name(std::string_view name)
{
    std::string shown;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // A leading '-' would make the name a verb on tidisk's command line.
        const bool leading_dash = byte == '-' && shown.empty();
        if (byte == '\\') {
            shown += "\\\\";
        } else if (byte < 0x20 || byte > 0x7E || leading_dash) {
            shown += "\\x";
            shown += hex_digits[byte >> 4];
            shown += hex_digits[byte & 0x0F];
        } else {
            shown += c;
        }
    }
    return shown;
}

std::optional<std::string> name_from_shown(std::string_view shown)
{
    std::string name;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] != '\\') {
            name += shown[i];
        } else if (i + 1 < shown.size() && shown[i + 1] == '\\') {
            name += '\\';
            ++i;
        } else if (i + 3 < shown.size() && (shown[i + 1] == 'x' || shown[i + 1] == 'X') &&
                   hex_digit_value(shown[i + 2]) >= 0 && hex_digit_value(shown[i + 3]) >= 0) {
            name += static_cast<char>(hex_digit_value(shown[i + 2]) << 4 | hex_digit_value(shown[i + 3]));
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    return name;
}

std::string upper_case(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string upper_case_stem(std::string_view base_name)
{
    const std::string_view stem = base_name.substr(0, base_name.rfind('.'));
    return upper_case(stem.empty() ? base_name : stem);
}

std::string disk_name_for(std::string_view base_name)
{
    std::string name = upper_case_stem(base_name);
    for (char& c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) c = '_';
    if (name.size() > name_length) name.resize(name_length);
    return name;
}

disk_image disk_image::blank(const disk_geometry& geometry, std::string_view name)
{
    std::vector<std::uint8_t> bytes(geometry.sectors * sector_size, 0xE5);
    std::uint8_t* vib = bytes.data();
    std::memset(vib, 0, 2 * sector_size); // the VIB and the empty index
    put_name(vib, name);
    put_word(vib + 10, geometry.sectors);
    vib[12] = static_cast<std::uint8_t>(geometry.sectors_per_track);
    std::memcpy(vib + 13, "DSK", 3);
    vib[16] = ' ';
    vib[17] = 40;
    vib[18] = static_cast<std::uint8_t>(geometry.sides);
    vib[19] = static_cast<std::uint8_t>(geometry.density);
    std::memset(vib + bitmap_start + geometry.sectors / 8, 0xFF, sector_size - bitmap_start - geometry.sectors / 8);
    disk_image image(std::move(bytes));
    image.mark(0, true);
    image.mark(1, true);
    return image;
}

std::optional<disk_image> disk_image::read(std::span<const std::uint8_t> bytes, std::string& damage)
{
    return read(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), damage);
}

std::optional<std::string> disk_image::refusal_of(std::span<const std::uint8_t> bytes)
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

// An image of another size than sector 0 says (cut short, or with bytes past its last
// sector) is damage, not a refusal: the files whose sectors are all in it can come off.
void disk_image::note_size(std::vector<std::string>& damage) const
{
    if (bytes_.size() % sector_size != 0)
        damage.push_back("its " + std::to_string(bytes_.size()) + " bytes are no whole number of sectors");
    if (bytes_.size() / sector_size != total_sectors())
        damage.push_back("sector 0 counts " + std::to_string(total_sectors()) + " sectors, and the image holds " +
                         std::to_string(bytes_.size() / sector_size));
}

std::optional<disk_image> disk_image::read(std::vector<std::uint8_t>&& bytes, std::string& damage)
{
    if (auto refusal = refusal_of(bytes)) {
        damage = std::move(*refusal);
        return std::nullopt;
    }
    disk_image image(std::move(bytes));
    image.read_files();
    return image;
}

std::optional<disk_image> disk_image::read(std::span<std::uint8_t> bytes, std::shared_ptr<void> keeper,
                                           std::string& damage)
{
    if (auto refusal = refusal_of(bytes)) {
        damage = std::move(*refusal);
        return std::nullopt;
    }
    disk_image image(bytes, std::move(keeper));
    image.read_files();
    return image;
}

disk_image::disk_image(const disk_image& other)
    : owned_(other.bytes_.begin(), other.bytes_.end()), bytes_(owned_), files_(other.files_),
      damage_(other.damage_), index_sorted_(other.index_sorted_)
{
}

disk_image& disk_image::operator=(const disk_image& other)
{
    if (this != &other) {
        owned_.assign(other.bytes_.begin(), other.bytes_.end());
        keeper_.reset();
        bytes_ = owned_;
        files_ = other.files_;
        damage_ = other.damage_;
        index_sorted_ = other.index_sorted_;
    }
    return *this;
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

namespace {

disk_file descriptor_at(const std::uint8_t* d, unsigned at)
{
    disk_file file;
    file.name = name_at(d);
    file.descriptor = at;
    file.info.flags = d[12];
    file.info.records_per_sector = d[13];
    file.info.sectors = word_at(d + 14);
    file.info.eof_offset = d[16];
    file.info.record_length = d[17];
    file.info.records = static_cast<unsigned>(d[18] | d[19] << 8);
    file.info.created = stamp_at(d + 20);
    file.info.updated = stamp_at(d + 24);
    return file;
}

} // namespace

// Works out who holds each sector. A sector held twice is damage: a change to one holder
// would change the other, and freeing one would hand the other's sector out. The
// descriptors are claimed before the chains, so that a chain over a descriptor is named
// as such.
void disk_image::read_files()
{
    files_.clear();
    damage_.clear();
    index_sorted_ = true;
    note_size(damage_);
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
    std::set<std::array<char, name_length>> names;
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
        disk_file file = descriptor_at(sector(at), at);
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
void disk_image::read_chain(disk_file& file, sector_owners& owners, int who)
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

const disk_file* disk_image::find(std::string_view name) const
{
    for (const disk_file& f : files_)
        if (f.name == name) return &f;
    return nullptr;
}

void disk_image::remove(const disk_file& file)
{
    mark(file.descriptor, false);
    for (const sector_run& run : file.runs)
        for (unsigned s = run.first; s < run.first + run.count; ++s) mark(s, false);
    const unsigned descriptor = file.descriptor;
    std::erase_if(files_, [descriptor](const disk_file& f) { return f.descriptor == descriptor; });
}

std::vector<bool> disk_image::file_sectors() const
{
    std::vector<bool> held(total_sectors());
    for (const disk_file& f : files_) {
        held[f.descriptor] = true;
        for (const sector_run& run : f.runs)
            for (unsigned s = run.first; s < run.first + run.count; ++s) held[s] = true;
    }
    return held;
}

std::vector<bool> disk_image::taken_sectors() const
{
    std::vector<bool> taken = file_sectors();
    for (unsigned s = 0; s < taken.size(); ++s)
        if (in_use(s)) taken[s] = true;
    return taken;
}

std::optional<unsigned> disk_image::lowest_free(const std::vector<bool>& taken, unsigned from, unsigned end)
{
    for (unsigned s = from; s < end; ++s)
        if (!taken[s]) return s;
    return std::nullopt;
}

std::vector<sector_run> disk_image::allocate_data(const std::vector<bool>& taken, unsigned count)
{
    std::vector<sector_run> runs;
    if (count == 0) return runs;
    const auto total = static_cast<unsigned>(taken.size());
    // One run where one is free, the first that fits.
    for (unsigned s = first_data_sector, length = 0; s < total; ++s) {
        length = taken[s] ? 0 : length + 1;
        if (length == count) return {{s + 1 - count, count}};
    }
    // Else as many runs as it takes, from sector 34 on and then below it.
    unsigned left = count;
    auto take_from = [&](unsigned from, unsigned end) {
        for (unsigned s = from; s < end && left > 0; ++s) {
            if (taken[s]) continue;
            if (!runs.empty() && runs.back().first + runs.back().count == s)
                ++runs.back().count;
            else
                runs.push_back({s, 1});
            --left;
        }
    };
    take_from(first_data_sector, total);
    take_from(first_descriptor_sector, first_data_sector);
    return runs;
}

disk_image::add_result disk_image::add(std::string_view name, const tifiles_file_info& info,
                                       std::span<const std::uint8_t> body)
{
    if (!damage_.empty()) return {add_status::damaged};
    if (body.size() != std::size_t{info.sectors} * sector_size) return {add_status::bad_body};
    bool replaced = false;
    if (const disk_file* old = find(name)) {
        if (old->info.is_protected()) return {add_status::is_protected};
        remove(*old);
        replaced = true;
    }
    if (files_.size() >= disk_max_files) return {add_status::too_many_files};
    std::vector<bool> taken = taken_sectors();
    const auto free = static_cast<unsigned>(std::count(taken.begin(), taken.end(), false));
    if (free < sectors_on_disk(info)) return {add_status::disk_full, sectors_on_disk(info), free};

    // The descriptor first, where the controller puts it, then the data; when the data
    // would take more runs than a chain holds, the files are moved together first.
    auto place = [this](std::vector<bool> taken, unsigned sectors, unsigned& descriptor) {
        auto at = lowest_free(taken, first_descriptor_sector, first_data_sector);
        if (!at) at = lowest_free(taken, first_data_sector, total_sectors());
        descriptor = *at;
        taken[descriptor] = true;
        return allocate_data(taken, sectors);
    };
    unsigned descriptor = 0;
    std::vector<sector_run> runs = place(std::move(taken), info.sectors, descriptor);
    bool compacted = false;
    if (runs.size() > disk_max_runs) {
        if (!compact()) return {add_status::too_many_runs};
        compacted = true;
        runs = place(taken_sectors(), info.sectors, descriptor);
        if (runs.size() > disk_max_runs) return {add_status::too_many_runs};
    }
    mark(descriptor, true);

    disk_file file;
    file.name = std::string(name);
    file.info = info;
    file.descriptor = descriptor;
    file.runs = runs;
    write_file(file, body);
    files_.push_back(std::move(file));
    write_index();
    add_result result{replaced ? add_status::replaced : add_status::added};
    result.compacted = compacted;
    return result;
}

bool disk_image::compact()
{
    // What stays: sectors 0 and 1, and those the bitmap holds and no file does.
    std::vector<bool> used(total_sectors());
    used[0] = used[1] = true;
    for (const sector_run& run : unowned_sectors())
        for (unsigned s = run.first; s < run.first + run.count; ++s) used[s] = true;
    // The descriptors in the order of the index, where the controller puts them.
    std::vector<unsigned> descriptors;
    for (std::size_t k = 0; k < files_.size(); ++k) {
        auto at = lowest_free(used, first_descriptor_sector, first_data_sector);
        if (!at) at = lowest_free(used, first_data_sector, total_sectors());
        descriptors.push_back(*at);
        used[*at] = true;
    }
    // The data in the order it lies on the disk, in the places left: from sector 34 on,
    // then below it.
    std::vector<unsigned> places;
    for (unsigned s = first_data_sector; s < used.size(); ++s)
        if (!used[s]) places.push_back(s);
    for (unsigned s = first_descriptor_sector; s < first_data_sector; ++s)
        if (!used[s]) places.push_back(s);
    std::vector<std::size_t> order(files_.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    auto first_sector = [this](std::size_t k) { return files_[k].runs.empty() ? 0 : files_[k].runs[0].first; };
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return first_sector(a) < first_sector(b); });
    std::vector<std::vector<sector_run>> moved(files_.size());
    std::size_t next = 0;
    for (const std::size_t k : order) {
        std::vector<sector_run>& runs = moved[k];
        for (unsigned n = 0; n < files_[k].info.sectors; ++n, ++next) {
            const unsigned s = places[next];
            if (!runs.empty() && runs.back().first + runs.back().count == s)
                ++runs.back().count;
            else
                runs.push_back({s, 1});
        }
        if (runs.size() > disk_max_runs) return false;
    }

    // Each file's descriptor record and data, read before any is written.
    std::vector<std::vector<std::uint8_t>> records, bodies;
    for (const disk_file& f : files_) {
        records.emplace_back(sector(f.descriptor), sector(f.descriptor) + sector_size);
        bodies.push_back(body_of(f));
        mark(f.descriptor, false);
        for (const sector_run& run : f.runs)
            for (unsigned s = run.first; s < run.first + run.count; ++s) mark(s, false);
    }
    for (std::size_t k = 0; k < files_.size(); ++k) {
        disk_file& f = files_[k];
        f.descriptor = descriptors[k];
        f.runs = std::move(moved[k]);
        std::memcpy(sector(f.descriptor), records[k].data(), sector_size);
        mark(f.descriptor, true);
        write_chain(f);
        write_data(f, bodies[k]);
    }
    write_index();
    return true;
}

disk_file* disk_image::find_file(std::string_view name)
{
    for (disk_file& f : files_)
        if (f.name == name) return &f;
    return nullptr;
}

disk_image::edit_status disk_image::erase(std::string_view name)
{
    if (!damage_.empty()) return edit_status::damaged;
    const disk_file* file = find(name);
    if (!file) return edit_status::no_such_file;
    if (file->info.is_protected()) return edit_status::is_protected;
    remove(*file);
    write_index();
    return edit_status::done;
}

disk_image::edit_status disk_image::rename(std::string_view old_name, std::string_view new_name)
{
    if (!damage_.empty()) return edit_status::damaged;
    disk_file* file = find_file(old_name);
    if (!file) return edit_status::no_such_file;
    if (file->info.is_protected()) return edit_status::is_protected;
    if (old_name == new_name) return edit_status::done;
    if (find(new_name)) return edit_status::name_taken;
    file->name = std::string(new_name);
    put_name(sector(file->descriptor), new_name);
    write_index();
    return edit_status::done;
}

disk_image::edit_status disk_image::set_protected(std::string_view name, bool on)
{
    if (!damage_.empty()) return edit_status::damaged;
    disk_file* file = find_file(name);
    if (!file) return edit_status::no_such_file;
    const auto flag = tifiles_file_info::protected_flag;
    file->info.flags = static_cast<std::uint8_t>(on ? file->info.flags | flag : file->info.flags & ~flag);
    sector(file->descriptor)[12] = file->info.flags;
    write_index();
    return edit_status::done;
}

void disk_image::set_name(std::string_view name)
{
    put_name(sector(0), name);
    write_index();
}

std::vector<sector_run> disk_image::unowned_sectors() const
{
    std::vector<bool> owned = file_sectors();
    owned[0] = owned[1] = true;
    std::vector<sector_run> runs;
    for (unsigned s = 0; s < owned.size(); ++s) {
        if (owned[s] || !in_use(s)) continue;
        if (!runs.empty() && runs.back().first + runs.back().count == s)
            ++runs.back().count;
        else
            runs.push_back({s, 1});
    }
    return runs;
}

std::vector<std::string> disk_image::inconsistencies() const
{
    std::vector<std::string> found;
    if (!index_sorted_)
        found.push_back("the file index is not in the order of the names, which the console's disk controller "
                        "searches by halves");
    const std::uint8_t* vib = sector(0);
    const unsigned per_track = vib[12], tracks = vib[17], sides = vib[18];
    if (per_track * tracks * sides != total_sectors())
        found.push_back("sector 0 gives " + std::to_string(tracks) + " tracks of " + std::to_string(per_track) +
                        " sectors on " + std::to_string(sides) + " sides (" +
                        std::to_string(per_track * tracks * sides) + " sectors), and the image holds " +
                        std::to_string(total_sectors()));
    for (const disk_file& f : files_) {
        const tifiles_file_info& info = f.info;
        if (info.flags & tifiles_file_info::program_flag) continue;
        const std::string shown = "'" + display_name(f.name) + "'";
        if (info.is_variable()) {
            if (f.whole && !record_count(info, body_of(f)))
                found.push_back("the records of " + shown + " run past their sectors");
        } else if (std::uint64_t{info.records} > std::uint64_t{info.sectors} * info.records_in_sector() ||
                   !info.records_fit_sector()) {
            found.push_back(shown + " counts " + std::to_string(info.records) + " records of " +
                            std::to_string(info.record_length) + " bytes, " +
                            std::to_string(info.records_per_sector) + " to a sector, and has " +
                            std::to_string(info.sectors) + " sectors");
        }
    }
    return found;
}

// The file's descriptor record, its chain, and its data in the sectors of its runs.
void disk_image::write_file(const disk_file& file, std::span<const std::uint8_t> body)
{
    std::uint8_t* d = sector(file.descriptor);
    std::memset(d, 0, sector_size);
    put_name(d, file.name);
    d[12] = file.info.flags;
    d[13] = static_cast<std::uint8_t>(file.info.records_per_sector);
    put_word(d + 14, file.info.sectors);
    d[16] = file.info.eof_offset;
    d[17] = static_cast<std::uint8_t>(file.info.record_length);
    d[18] = static_cast<std::uint8_t>(file.info.records);
    d[19] = static_cast<std::uint8_t>(file.info.records >> 8);
    put_stamp(d + 20, file.info.created);
    put_stamp(d + 24, file.info.updated);
    write_chain(file);
    write_data(file, body);
}

// The body in the sectors of the file's runs, marked used.
void disk_image::write_data(const disk_file& file, std::span<const std::uint8_t> body)
{
    std::size_t at = 0;
    for (const sector_run& run : file.runs) {
        for (unsigned s = run.first; s < run.first + run.count; ++s, at += sector_size) {
            std::memcpy(sector(s), body.data() + at, sector_size);
            mark(s, true);
        }
    }
}

// The descriptor's data chain: an entry a run, then zero entries.
void disk_image::write_chain(const disk_file& file)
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
                     [](const disk_file& a, const disk_file& b) { return padded(a.name) < padded(b.name); });
    index_sorted_ = true;
    std::uint8_t* index = sector(1);
    std::memset(index, 0, sector_size);
    for (std::size_t i = 0; i < files_.size(); ++i) put_word(index + 2 * i, files_[i].descriptor);
}

std::vector<std::uint8_t> disk_image::body_of(const disk_file& file) const
{
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t{file.info.sectors} * sector_size);
    for (const sector_run& run : file.runs)
        out.insert(out.end(), sector(run.first), sector(run.first) + run.count * sector_size);
    return out;
}

std::vector<std::uint8_t> disk_image::take_off(const disk_file& file) const
{
    const tifiles_header header = make_tifiles_header(file.info, file.name);
    std::vector<std::uint8_t> out(header.begin(), header.end());
    const std::vector<std::uint8_t> body = body_of(file);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

} // namespace formats
