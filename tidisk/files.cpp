// tidisk's side of the host: what it asks of the image file, the files it reads to put,
// and the set it writes. Each says its own refusal or failure, and gives false after it.
#include "tidisk/files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/driver.hpp"
#include "host/input_file.hpp"
#include "host/output_file.hpp"

namespace tidisk {

namespace {

using host::goes_on;

bool exists(const std::string& path)
{
    return host::kind_of_file(path) != host::file_kind::none;
}

} // namespace

bool fail(std::FILE* out, const char* text, const std::string& name, int error)
{
    std::fprintf(out, text, name.c_str(), std::strerror(error));
    return false;
}

bool image_may_be_used(std::FILE* out, const std::string& image, bool writes)
{
    tidisk::image_facts facts;
    const host::file_kind kind = host::kind_of_file(image);
    facts.regular = kind == host::file_kind::regular;
    facts.other = host::names_a_stream(image) || kind == host::file_kind::other;
    if (writes) {
        facts.write_error = facts.regular ? host::may_write(image) : 0;
        facts.links = facts.regular ? host::link_count(image) : 0;
        facts.folder = host::folder_of(image);
        facts.folder_write_error = host::may_write(facts.folder);
    }
    return goes_on(out, tidisk::check_image_file(image, facts, writes));
}

// Reads each host file to put, whole, into `contents`; false after the message.
bool read_puts(std::FILE* out, const tidisk::tidisk_options& options, std::vector<bytes>& contents,
               std::vector<tidisk::file_to_put>& files)
{
    const auto puts = options.calls_of(tidisk::stage::puts);
    contents.reserve(puts.size()); // the spans in `files` stay on their bytes
    for (const tidisk::call* put : puts) {
        const tidisk::put_word word = tidisk::split_put_word(put->word, exists);
        bytes& file = contents.emplace_back();
        std::uint64_t size = 0;
        if (const int error = host::read_file(word.path, file, tidisk::most_put_bytes, &size); error != 0)
            return fail(out, "Can't read '%s': %s\n", word.path, error);
        if (!goes_on(out, tidisk::check_put_size(word.path, size, file.size()))) return false;
        files.push_back({word.path, host::base_name(word.path), put->v->form, file, put->record_length,
                         word.given_name});
    }
    return true;
}

// The new image and the files taken off go into place as one set, once each is whole. No
// file taken off goes over the image itself (by file identity, so that a link or a second
// name is caught) or into a device or pipe.
bool write_outputs(std::FILE* out, formats::disk_file& image, const std::vector<tidisk::taking>& takings,
                   const tidisk::tidisk_options& options)
{
    const std::string* convert = options.word_of("-convert");
    if (convert && !goes_on(out, tidisk::check_convert(options.image_name, *convert,
                                                       host::same_file(*convert, options.image_name))))
        return false;
    const auto images = tidisk::image_outputs(options, image);
    if (!goes_on(out, images)) return false;
    std::vector<host::finished_file> set;
    for (const tidisk::image_output& i : *images) set.emplace_back(i.name, i.file.bytes);
    for (const tidisk::taking& t : takings) {
        if (tidisk::goes_to_standard_output(t.as)) continue;
        const bool over_image = host::same_file(t.host_name, options.image_name);
        if (!goes_on(out, tidisk::check_taking(options.image_name, t, over_image, host::names_a_stream(t.host_name))))
            return false;
        if (convert && host::same_file(t.host_name, *convert))
            return std::fprintf(out, "Can't convert '%s' to '%s': '%s' is written once already in this run, by the "
                                     "file '%s' taken off\n", options.image_name.c_str(), convert->c_str(),
                                t.host_name.c_str(), t.name.c_str()), false;
        set.emplace_back(t.host_name, t.bytes);
    }
    // The files printed go to standard output once the set is staged, and the set goes into
    // place only when they could be written: a failed -print leaves the image as it was.
    const tidisk::taking* printing = nullptr;
    const auto print = [&]() -> int {
        for (const tidisk::taking& t : takings) {
            printing = &t;
            errno = 0;
            if (tidisk::goes_to_standard_output(t.as) && !host::write_standard_output(t.bytes)) return errno ? errno : EIO;
        }
        return 0;
    };
    if (const auto failure = host::write_set(set, options.image_name, print)) {
        if (failure->index == set.size())
            return fail(out, "Can't write '%s' to standard output: %s\n", printing->name, failure->error);
        return std::fputs(host::write_failure_line(set, *failure).c_str(), out), false;
    }
    return true;
}

} // namespace tidisk
