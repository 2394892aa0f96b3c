// The page's one program: the suite's five programs in one WebAssembly module. argv[0]
// chooses the program, as the name of the file a shell runs does; each run has a module
// instance of its own, so nothing of one run stays for the next.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include <emscripten/emscripten.h>

#include "formats/cartridge.hpp"
#include "formats/hfe.hpp"
#include "formats/program.hpp"
#include "formats/tag_walk.hpp"
#include "formats/tifiles.hpp"
#include "formats/v9t9.hpp"
#include "formats/zip.hpp"

// The programs' own main()s, renamed by the build.
int memsnap_main(int argc, char** argv);
int xbreloc_main(int argc, char** argv);
int absdeck_main(int argc, char** argv);
int tidisk_main(int argc, char** argv);
int ticart_main(int argc, char** argv);

namespace {

struct program {
    const char* name;
    int (*entry)(int, char**);
};
constexpr program programs[] = {
    {"memsnap", memsnap_main}, {"xbreloc", xbreloc_main}, {"absdeck", absdeck_main},
    {"tidisk", tidisk_main},   {"ticart", ticart_main},
};

// A sector dump whose sector 0 says "DSK" where a volume header does.
bool is_sector_dump(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 2 * formats::sector_size && bytes.size() % formats::sector_size == 0 &&
           std::memcmp(bytes.data() + 13, "DSK", 3) == 0;
}

std::string kind_of(std::string_view name, std::span<const std::uint8_t> bytes)
{
    if (formats::is_hfe_image(bytes)) return "disk image (HFE)";
    if (formats::begins_like_a_zip(bytes)) return "cartridge package";
    if (const auto header = formats::read_tifiles_header(bytes)) {
        if (header->flags & formats::tifiles_file_info::program_flag) return "PROGRAM file";
        if (header->is_dis_fix80() && formats::looks_like_object_text(bytes.subspan(formats::tifiles_header_size)))
            return "DIS/FIX 80 object";
        return "TIFILES file, " + header->kind();
    }
    if (const auto v9t9 = formats::read_v9t9_header(bytes)) return "V9T9 file, " + v9t9->info.kind();
    if (is_sector_dump(bytes)) return "disk image";
    if (!bytes.empty() && bytes[0] == formats::cartridge_header_mark) return "ROM image";
    if (formats::looks_like_object_text(bytes)) return "object";
    if (formats::is_program_file(bytes)) return "PROGRAM file (no header)";
    if (name.ends_with(".bin")) return "ROM image";
    return "binary";
}

} // namespace

// What a file is, as the programs recognise their inputs: for the page's list of files.
extern "C" EMSCRIPTEN_KEEPALIVE const char* tisuite_kind(const char* name, const std::uint8_t* bytes, std::size_t size)
{
    static std::string kind;
    kind = kind_of(name, {bytes, size});
    return kind.c_str();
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
