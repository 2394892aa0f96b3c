// Where a file goes on a disk: the sectors that are taken, the places of a descriptor and
// of the data, the put itself, and compaction when the free sectors lie in too many runs.
#include "formats/disk_image.hpp"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace formats {

using namespace disk_layout;

std::vector<bool> disk_image::file_sectors() const
{
    std::vector<bool> held(total_sectors());
    for (const file_entry& f : files_) {
        held[f.descriptor] = true;
        for_each_sector(f, [&](unsigned s) { held[s] = true; });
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

std::vector<sector_run> disk_image::unowned_sectors() const
{
    std::vector<bool> owned = file_sectors();
    owned[0] = owned[1] = true;
    std::vector<sector_run> runs;
    for (unsigned s = 0; s < owned.size(); ++s)
        if (!owned[s] && in_use(s)) append_sector(runs, s);
    return runs;
}

// The lowest sector from `from` to `end` - 1 that is not taken, or `end`.
unsigned disk_image::lowest_free(const std::vector<bool>& taken, unsigned from, unsigned end)
{
    for (unsigned s = from; s < end; ++s)
        if (!taken[s]) return s;
    return end;
}

// Where the controller puts a descriptor: the lowest free sector of 2-33, else of 34 on.
unsigned disk_image::descriptor_place(const std::vector<bool>& taken) const
{
    const unsigned at = lowest_free(taken, first_descriptor_sector, first_data_sector);
    return at < first_data_sector ? at : lowest_free(taken, first_data_sector, total_sectors());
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
            append_sector(runs, s);
            --left;
        }
    };
    take_from(first_data_sector, total);
    take_from(first_descriptor_sector, first_data_sector);
    return runs;
}

expected<disk_image::put_outcome> disk_image::add(std::string_view name, const tifiles_file_info& info,
                                                  std::span<const std::uint8_t> body)
{
    if (auto refused = refuse_change(); !refused) return refused.why();
    if (body.size() != std::size_t{info.sectors} * sector_size)
        return refuse("its body is %zu bytes, and its header counts %u sectors (%zu bytes)", body.size(), info.sectors,
                      std::size_t{info.sectors} * sector_size);
    put_outcome outcome;
    if (const file_entry* old = find(name)) {
        if (old->info.is_protected()) return refusal{"a protected file of that name is on the disk"};
        remove(*old);
        outcome.replaced = true;
    }
    if (files_.size() >= disk_max_files) return refuse("a disk holds at most %u files", disk_max_files);
    std::vector<bool> taken = taken_sectors();
    const auto free = static_cast<unsigned>(std::count(taken.begin(), taken.end(), false));
    if (free < sectors_on_disk(info))
        return refuse("it needs %u sectors, and the disk has %u free", sectors_on_disk(info), free);

    // The descriptor first, where the controller puts it, then the data; when the data
    // would take more runs than a chain holds, the files are moved together first.
    file_entry file;
    auto place = [&](std::vector<bool> taken_now) {
        file.descriptor = descriptor_place(taken_now);
        taken_now[file.descriptor] = true;
        file.runs = allocate_data(taken_now, info.sectors);
    };
    place(std::move(taken));
    if (file.runs.size() > disk_max_runs) {
        if (compact()) place(taken_sectors());
        outcome.compacted = true;
        if (file.runs.size() > disk_max_runs)
            return refuse("the disk's free sectors lie in more than %u runs, which a file descriptor cannot hold, "
                          "even with the files moved together", disk_max_runs);
    }
    mark(file.descriptor, true);
    file.name = std::string(name);
    file.info = info;
    write_file(file, body);
    files_.push_back(std::move(file));
    write_index();
    return outcome;
}

// Each file's runs once the files are laid out again, in the order of files_: the data
// in the order it lies on the disk, in the places that `staying` and the descriptors
// leave, from sector 34 on, then below it. Empty when a file would need more than 76 runs.
std::vector<std::vector<sector_run>> disk_image::compacted_runs(const std::vector<bool>& staying) const
{
    std::vector<unsigned> places;
    for (unsigned s = first_data_sector; s < staying.size(); ++s)
        if (!staying[s]) places.push_back(s);
    for (unsigned s = first_descriptor_sector; s < first_data_sector; ++s)
        if (!staying[s]) places.push_back(s);
    std::vector<std::size_t> order(files_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    auto first_sector = [this](std::size_t k) { return files_[k].runs.empty() ? 0 : files_[k].runs[0].first; };
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return first_sector(a) < first_sector(b); });
    std::vector<std::vector<sector_run>> moved(files_.size());
    std::size_t next = 0;
    for (const std::size_t k : order) {
        for (unsigned n = 0; n < files_[k].info.sectors; ++n) append_sector(moved[k], places[next++]);
        if (moved[k].size() > disk_max_runs) return {};
    }
    return moved;
}

bool disk_image::compact()
{
    // What stays: sectors 0 and 1, and those the bitmap holds and no file does; then the
    // descriptors in the order of the index, where the controller puts them.
    std::vector<bool> staying(total_sectors());
    staying[0] = staying[1] = true;
    for (const sector_run& run : unowned_sectors())
        for (unsigned s = run.first; s < run.first + run.count; ++s) staying[s] = true;
    std::vector<unsigned> descriptors;
    for (std::size_t k = 0; k < files_.size(); ++k) {
        descriptors.push_back(descriptor_place(staying));
        staying[descriptors.back()] = true;
    }
    std::vector<std::vector<sector_run>> moved = compacted_runs(staying);
    if (moved.size() != files_.size()) return false;

    // Each file's descriptor record and data, read before any is written.
    std::vector<std::vector<std::uint8_t>> records, bodies;
    for (const file_entry& f : files_) {
        records.emplace_back(sector(f.descriptor), sector(f.descriptor) + sector_size);
        bodies.push_back(body_of(f));
        mark(f.descriptor, false);
        for_each_sector(f, [&](unsigned s) { mark(s, false); });
    }
    for (std::size_t k = 0; k < files_.size(); ++k) {
        file_entry& f = files_[k];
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

} // namespace formats
