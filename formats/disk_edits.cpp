// The edits of a disk's files: delete, rename, protect, and the disk's name. Each keeps
// the index in the order of the names.
#include "formats/disk_image.hpp"

#include <algorithm>
#include <cstring>

namespace formats {

// Edits that find a file by name change its entry in files_ and its bytes in the image together,
// then call write_index, which sorts files_ and rewrites sector 1. Those edits ask refuse_change
// first, so a disk with any damage noted stays as it was read.
done disk_image::refuse_change() const
{
    if (!damage_.empty()) return refusal{"the disk is damaged"};
    return {};
}

file_entry* disk_image::find_file(std::string_view name)
{
    for (file_entry& f : files_)
        if (f.name == name) return &f;
    return nullptr;
}

// Frees the sectors in the bitmap but leaves their contents and sector 1 alone; the caller must
// write the index afterwards.
void disk_image::remove(const file_entry& file)
{
    mark(file.descriptor, false);
    for_each_sector(file, [&](unsigned s) { mark(s, false); });
    // Copied out because `file` may lie in files_, where erase_if moves later entries over it; the
    // caller's reference is no longer good after this.
    const unsigned descriptor = file.descriptor;
    std::erase_if(files_, [descriptor](const file_entry& f) { return f.descriptor == descriptor; });
}

done disk_image::erase(std::string_view name)
{
    if (auto refused = refuse_change(); !refused) return refused;
    const file_entry* file = find(name);
    if (!file) return refusal{"the disk holds no file of that name"};
    if (file->info.is_protected()) return refusal{"it is protected"};
    remove(*file);
    write_index();
    return {};
}

done disk_image::rename(std::string_view old_name, std::string_view new_name)
{
    if (auto refused = refuse_change(); !refused) return refused;
    file_entry* file = find_file(old_name);
    if (!file) return refusal{"the disk holds no file of that name"};
    if (file->info.is_protected()) return refusal{"it is protected"};
    // Without this, find below would meet the file itself and refuse the name as taken.
    if (old_name == new_name) return {};
    if (find(new_name)) return refuse("the disk holds a file named '%s'", display_name(new_name).c_str());
    file->name = std::string(new_name);
    // Must come before write_index, whose sort can leave `file` pointing at another entry.
    put_name(sector(file->descriptor), new_name);
    write_index();
    return {};
}

done disk_image::set_protected(std::string_view name, bool on)
{
    if (auto refused = refuse_change(); !refused) return refused;
    file_entry* file = find_file(name);
    if (!file) return refusal{"the disk holds no file of that name"};
    const auto flag = tifiles_file_info::protected_flag;
    // A protected file is not refused here, or its protection could not be taken off.
    file->info.flags = static_cast<std::uint8_t>(on ? file->info.flags | flag : file->info.flags & ~flag);
    sector(file->descriptor)[12] = file->info.flags;
    write_index();
    return {};
}

void disk_image::set_name(std::string_view name)
{
    put_name(sector(0), name);
    write_index();
}

} // namespace formats
