// Runs the built programs as a user would, in a scratch directory of their own, and what
// every test file uses: `using namespace testing_support;` brings it all in.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

using bytes = std::vector<std::uint8_t>;

struct run_result {
    int status = -1;      // exit status, or -1 when the program did not exit normally
    std::string output;   // everything it printed on standard output
    std::string errors;   // everything it printed on standard error
};

// A fresh empty directory, removed with everything in it when the object goes.
class scratch_dir {
public:
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    // Names of the files in the directory, sorted.
    std::vector<std::string> listing() const;

private:
    std::filesystem::path path_;
};

// Skips a test that needs what Windows does not have (ulimit, /dev, symbolic links,
// signals), with the reason.
#ifdef _WIN32
#define TI_SKIP_ON_WINDOWS(reason) GTEST_SKIP() << "not on Windows: " << (reason)
#else
#define TI_SKIP_ON_WINDOWS(reason) static_cast<void>(0)
#endif

// Runs `program` with `args` in `cwd`. `file_size_limit` (bytes, 0 for none) sets
// RLIMIT_FSIZE in the child, with SIGXFSZ ignored, to make writes fail (POSIX only).
run_result run_tool(const std::string& program, const std::vector<std::string>& args,
                    const std::filesystem::path& cwd, std::uint64_t file_size_limit = 0);

// `n` bytes counting up from `first`: each byte shows where it came from.
bytes counting_bytes(std::size_t n, std::uint8_t first = 1);

// A stream that reads `text`, as a file opened for reading would; closed with fclose.
std::FILE* memory_file(const std::string& text);
// A stream to write to, and what was written to it, which closes it.
std::FILE* scratch_stream();
std::string contents_and_close(std::FILE* stream);

bytes read_file(const std::string& path);
void write_file(const std::string& path, const bytes& data);
void write_text(const std::string& path, const std::string& text);
// The file's text; on Windows with CR LF line ends turned into LF, as a text-mode reader
// sees them.
std::string read_text(const std::string& path);

// Sets an environment variable for the programs that the test runs, and restores it when
// the object goes (the tests of a binary may share one process).
class scoped_environment {
public:
    scoped_environment(const char* name, const char* value);
    ~scoped_environment();
    scoped_environment(const scoped_environment&) = delete;
    scoped_environment& operator=(const scoped_environment&) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};
// The SOURCE_DATE_EPOCH of the time that the fixtures' disk manager stamped on the files
// of work.dsk and full.dsk, 2026-12-18 18:41:46 UTC, and on those of records.dsk,
// 2026-12-18 22:34:40 UTC.
inline constexpr const char* work_dsk_epoch = "1797619306";
inline constexpr const char* records_dsk_epoch = "1797633280";

// tidisk's catalog without the update time at the end of each line (and the blanks before
// it), for tests whose files are stamped by the clock.
std::string without_times(const std::string& catalog);
// A TIFILES file with the TI name and the stamps of its header (bytes 16-37) zero, as the
// suite's converters write it: for comparing a file taken off a disk with the one put on.
bytes without_name_and_stamps(bytes tifiles);

// Where the copies of third-party fixtures live in the source tree.
std::string fixture(const std::string& name);

// The path of a program on PATH, or empty.
std::string find_on_path(const std::string& program);

#ifdef MEMSNAP_PATH
// The programs as the tool tests run them: in `dir`, with a file size limit (POSIX) when
// one is given.
inline run_result memsnap(const scratch_dir& dir, const std::vector<std::string>& args, std::uint64_t size_limit = 0)
{
    return run_tool(MEMSNAP_PATH, args, dir.path(), size_limit);
}
inline run_result xbreloc(const scratch_dir& dir, const std::vector<std::string>& args, std::uint64_t size_limit = 0)
{
    return run_tool(XBRELOC_PATH, args, dir.path(), size_limit);
}
inline run_result absdeck(const scratch_dir& dir, const std::vector<std::string>& args, std::uint64_t size_limit = 0)
{
    return run_tool(ABSDECK_PATH, args, dir.path(), size_limit);
}
inline run_result tidisk(const scratch_dir& dir, const std::vector<std::string>& args, std::uint64_t size_limit = 0)
{
    return run_tool(TIDISK_PATH, args, dir.path(), size_limit);
}
inline run_result ticart(const scratch_dir& dir, const std::vector<std::string>& args, std::uint64_t size_limit = 0)
{
    return run_tool(TICART_PATH, args, dir.path(), size_limit);
}
inline run_result tibasic(const scratch_dir& dir, const std::vector<std::string>& args, std::uint64_t size_limit = 0)
{
    return run_tool(TIBASIC_PATH, args, dir.path(), size_limit);
}
#endif

} // namespace testing_support
