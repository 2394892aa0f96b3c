#include "formats/disk_form.hpp"

#include <algorithm>

#include "formats/hfe.hpp"
#include "formats/names.hpp"

namespace formats {

namespace {

// The sector dump: the disk's sectors one after another, and a bad-sector map after them
// where one was read. Whole sectors whose sector 0 says "DSK" where a volume header does
// look like one.
bool looks_like_sector_dump(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 2 * sector_size && bytes.size() % sector_size == 0 &&
           bytes[13] == 'D' && bytes[14] == 'S' && bytes[15] == 'K';
}
expected<disk_file> read_sector_dump(byte_buffer bytes);
expected<written_file> write_sector_dump(disk_file& file, bool)
{
    return written_file{{}, file.image().bytes()};
}

// The HFE image: read by its tracks, every sector's CRC checked; written in place by
// rewriting the data fields of the sectors that changed, else made anew as the TI's
// controller formats a disk.
expected<disk_file> read_hfe_file(byte_buffer bytes);
expected<written_file> write_hfe_file(disk_file& file, bool in_place)
{
    const disk_image& image = file.image();
    if (in_place && !file.bytes().empty() &&
        rewrite_hfe(file.own_bytes(), file.places(), image.sectors(), image.changed_sectors()))
        return written_file{{}, file.bytes()};
    const disk_geometry* geometry = image.geometry();
    if (!geometry)
        return refuse("an HFE image holds an SSSD, DSSD or DSDD disk, and this one counts %u sectors",
                      image.total_sectors());
    const std::size_t held = image.sectors().size() / sector_size;
    if (held != geometry->sectors)
        return refuse("the image holds %zu sectors, and its sector 0 counts %u (%s), the disk an HFE image is made of",
                      held, geometry->sectors, geometry->name);
    written_file out{make_hfe(image.sectors(), *geometry), {}};
    out.bytes = out.made;
    return out;
}

const disk_form forms[] = {
    {".dsk", "a sector dump", "disk image", disk_max_bytes, "sector dump (1600 sectors, and a bad-sector map)",
     looks_like_sector_dump, false, read_sector_dump, write_sector_dump},
    {".hfe", "an HFE image", "disk image (HFE)", hfe_max_bytes,
     "HFE image (40 tracks of 64 KB, and its header and track list)", is_hfe_image, true, read_hfe_file,
     write_hfe_file},
};
const disk_form& sector_dump = forms[0];
const disk_form& hfe_form = forms[1];

expected<disk_file> read_sector_dump(byte_buffer bytes)
{
    auto image = disk_image::read(std::move(bytes));
    if (!image) return image.why();
    return disk_file(sector_dump, std::move(*image));
}

expected<disk_file> read_hfe_file(byte_buffer bytes)
{
    auto disk = read_hfe(bytes);
    if (!disk) return disk.why();
    if (disk->places[0] == hfe_disk::no_place)
        return refusal{"its sector 0 (track 0, side 0, sector 0), which says what disk it is, is missing from the HFE "
                       "image"};
    auto image = disk_image::read(std::move(disk->sectors), std::move(disk->damage), std::move(disk->unreadable));
    if (!image) return image.why();
    return disk_file(hfe_form, std::move(*image), std::move(bytes), std::move(disk->places));
}

} // namespace

const std::span<const disk_form> disk_forms = forms;

const disk_form& form_named_by(std::string_view path)
{
    for (const disk_form& f : forms)
        if (ends_in(path, f.ending)) return f;
    return sector_dump;
}

const disk_form* form_signed_by(std::span<const std::uint8_t> bytes)
{
    for (const disk_form& f : forms)
        if (f.signed_form && f.recognises(bytes)) return &f;
    return nullptr;
}

std::size_t most_disk_file_bytes()
{
    std::size_t most = 0;
    for (const disk_form& f : forms) most = std::max(most, f.most_bytes);
    return most;
}

disk_file new_disk_file(const disk_form& form, const disk_geometry& geometry, std::string_view name)
{
    return disk_file(form, disk_image::blank(geometry, name));
}

} // namespace formats
