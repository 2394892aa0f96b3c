// The page's one program: the suite's six programs in one WebAssembly module. argv[0]
// chooses the program, as the name of the file a shell runs does; each run has a module
// instance of its own, so nothing of one run stays for the next.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include <emscripten/emscripten.h>

#include "formats/disk_form.hpp"
#include "formats/input_kind.hpp"
#include "tidisk/taking.hpp"

// The programs' own main()s, renamed by the build.
int memsnap_main(int argc, char** argv);
int xbreloc_main(int argc, char** argv);
int absdeck_main(int argc, char** argv);
int tidisk_main(int argc, char** argv);
int ticart_main(int argc, char** argv);
int tibasic_main(int argc, char** argv);

namespace {

struct program {
    const char* name;
    int (*entry)(int, char**);
};
constexpr program programs[] = {
    {"memsnap", memsnap_main}, {"xbreloc", xbreloc_main}, {"absdeck", absdeck_main},
    {"tidisk", tidisk_main},   {"ticart", ticart_main},   {"tibasic", tibasic_main},
};

// `text` as a JSON string. The catalog's names are shown as tidisk shows them (printable
// ASCII, escapes for the rest), so only '"' and '\\' need an escape of JSON's.
std::string json_string(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

// The catalog of the disk image `name` holds, as data for the page's table: a JSON object
// of the rows and the summary, or of the refusal, as tidisk reads the image by its name.
extern "C" EMSCRIPTEN_KEEPALIVE const char* tisuite_catalog(const char* name, const std::uint8_t* bytes,
                                                            std::size_t size)
{
    static std::string json;
    auto file = formats::form_named_by(name).read(std::vector<std::uint8_t>(bytes, bytes + size));
    if (!file) {
        json = "{\"error\":" + json_string(file.message()) + "}";
        return json.c_str();
    }
    json = "{\"files\":[";
    bool first = true;
    for (const tidisk::catalog_row& r : tidisk::catalog_rows(file->image())) {
        json += (first ? "" : ",") + std::string("{\"name\":") + json_string(r.name) +
                ",\"sectors\":" + std::to_string(r.sectors) + ",\"kind\":" + json_string(r.kind) +
                ",\"bytes\":" + std::to_string(r.bytes) +
                ",\"records\":" + (r.records ? std::to_string(*r.records) : "null") +
                ",\"protected\":" + (r.is_protected ? "true" : "false") + ",\"updated\":" + json_string(r.updated) +
                "}";
        first = false;
    }
    std::string summary = tidisk::summary_line(file->image());
    summary.pop_back(); // its line end
    json += "],\"summary\":" + json_string(summary) + "}";
    return json.c_str();
}

// What a file is, as the programs recognise their inputs: for the page's list of files, a
// JSON object of the kind's word and the text the list shows.
extern "C" EMSCRIPTEN_KEEPALIVE const char* tisuite_kind(const char* name, const std::uint8_t* bytes, std::size_t size)
{
    static std::string json;
    const formats::input_class c = formats::classify_input(name, {bytes, size});
    json = "{\"kind\":" + json_string(formats::kind_word(c.kind)) + ",\"text\":" + json_string(c.text) + "}";
    return json.c_str();
}

// Every kind's word, as a JSON list: the words the page's markup may name.
extern "C" EMSCRIPTEN_KEEPALIVE const char* tisuite_kinds()
{
    static std::string json;
    json = "[";
    for (const std::string_view word : formats::input_kind_words)
        json += (json.size() > 1 ? "," : "") + json_string(word);
    json += "]";
    return json.c_str();
}

int main(int argc, char** argv)
{
    const char* slash = std::strrchr(argv[0], '/');
    const std::string_view name = slash ? slash + 1 : argv[0];
    // Files made as a shell with the usual mask makes them: rw-r--r--.
    umask(022);
    for (const program& p : programs)
        if (name == p.name) return p.entry(argc, argv);
    std::fprintf(stderr, "%s: command not found\n", argv[0]);
    return 127;
}
