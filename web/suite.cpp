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

#include "formats/input_kind.hpp"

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

} // namespace

// What a file is, as the programs recognise their inputs: for the page's list of files.
extern "C" EMSCRIPTEN_KEEPALIVE const char* tisuite_kind(const char* name, const std::uint8_t* bytes, std::size_t size)
{
    static std::string kind;
    kind = formats::classify_input(name, {bytes, size}).text;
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
