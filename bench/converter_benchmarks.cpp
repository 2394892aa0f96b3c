// The converters' cores in process, each reported in bytes of input per second.
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "absdeck/deck_writer.hpp"
#include "formats/disk_image.hpp"
#include "formats/hfe.hpp"
#include "formats/records.hpp"
#include "memsnap/command_line.hpp"
#include "formats/object_loader.hpp"
#include "xbreloc/module_builder.hpp"

namespace {

// The seed is fixed, so every run measures the same bytes. Each byte is the low 8 bits of one
// draw.
std::vector<std::uint8_t> random_bytes(std::size_t n)
{
    std::mt19937 random(7);
    std::vector<std::uint8_t> data(n);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    return data;
}

// An object that fills every area memsnap writes: >2000->3FFF, >6000->7FFF and
// >A000->FFFF, 40 KB of data words, as absdeck writes them.
std::string full_image_object(bool blocks)
{
    std::string object;
    const struct { unsigned first, length; } areas[] = {{0x2000, 0x2000}, {0x6000, 0x2000}, {0xA000, 0x6000}};
    // As long as the largest area; the two smaller ones take its first 0x2000 bytes.
    const std::vector<std::uint8_t> data = random_bytes(0x6000);
    // Room for put_words and put_close together: the bound for 0x6000 bytes is 67603 characters,
    // while the load tag and 12288 words at 5 each, with 820 tails at 7, come to 67185.
    std::vector<char> text(absdeck::deck_writer::text_bound(data.size()));
    for (const auto& area : areas) {
        absdeck::deck_writer deck(static_cast<std::uint16_t>(area.first));
        std::size_t n = deck.put_words({data.data(), area.length}, text.data());
        // put_words leaves the last line open: after 4096 words it holds 2. Without the close, the
        // next area's load tag would follow on the same line.
        n += deck.put_close(text.data() + n);
        object.append(text.data(), n);
    }
    object += ":0000 absdeck\n";
    if (!blocks) return object;
    // The same records as 80-byte blocks, blank-filled.
    std::string padded;
    for (std::size_t start = 0, end; (end = object.find('\n', start)) != std::string::npos; start = end + 1) {
        // A full line has 81 characters, so the cut drops the last one of its tail; the 13
        // characters of the end record get 67 blanks instead.
        std::string record = object.substr(start, end - start).substr(0, 80);
        record.resize(80, ' ');
        padded += record;
    }
    return padded;
}

void load_object(benchmark::State& state)
{
    const bool blocks = state.range(0) != 0;
    std::string object = full_image_object(blocks);
    auto loaded = std::make_unique<formats::load_state>();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(object.data());
    // The state is reset inside the timed loop, so that each load starts afresh; the reset is part
    // of the time measured.
    for (auto _ : state) {
        *loaded = formats::load_state{};
        const bool done = static_cast<bool>(formats::load_object({bytes, object.size()}, {blocks, false}, *loaded));
        benchmark::DoNotOptimize(done);
    }
    // Counts the object's text, padding included, and not the 40 KB of data it carries.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * object.size()));
    state.SetLabel(blocks ? "blocks" : "lines");
}
BENCHMARK(load_object)->Arg(0)->Arg(1);

void read_hex_field(benchmark::State& state)
{
    const std::string fields = "A000BFFFF1234beefC0DE0000";
    std::size_t total = 0;
    for (auto _ : state) {
        // The 25 characters give six fields, starting at 0 to 20; the last character begins none,
        // and the total adds 24 to match.
        for (std::size_t i = 0; i + 4 <= fields.size(); i += 4)
            benchmark::DoNotOptimize(formats::read_hex_field(std::string_view(fields).substr(i)));
        total += fields.size() / 4 * 4;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
}
BENCHMARK(read_hex_field);

void build_module(benchmark::State& state)
{
    const std::vector<std::uint8_t> input = random_bytes(xbreloc::max_input_size);
    // Allocated once and reused, which keeps the allocation out of the time.
    auto table = std::make_unique<xbreloc::record_table>();
    for (auto _ : state) {
        benchmark::DoNotOptimize(static_cast<bool>(xbreloc::build_module(input, *table)));
        benchmark::DoNotOptimize(table->count);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(build_module);

void deck_lines(benchmark::State& state)
{
    // 64 MiB of input in the 64 KiB blocks that absdeck streams.
    constexpr std::size_t total = 64u << 20, chunk = 64u << 10;
    // One block is fed 1024 times, so the input takes 64 KiB rather than 64 MiB. Its even length
    // means no padding byte falls inside the deck.
    const std::vector<std::uint8_t> input = random_bytes(chunk);
    std::vector<char> text(absdeck::deck_writer::text_bound(chunk));
    for (auto _ : state) {
        absdeck::deck_writer deck(0xA000);
        for (std::size_t done = 0; done < total; done += chunk) {
            benchmark::DoNotOptimize(deck.put_words(input, text.data()));
            // Each call overwrites the same text; this makes the compiler treat the stored
            // characters as read, so it cannot drop them.
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(deck.put_close(text.data()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}
BENCHMARK(deck_lines)->Unit(benchmark::kMillisecond);

// An HFE image of a full disk read: its tracks' cells decoded into the sectors and their
// CRCs checked. Arg 0 a DSDD image (MFM), 1 a DSSD one (FM).
void read_hfe_image(benchmark::State& state)
{
    const formats::disk_geometry& geometry = *formats::geometry_named(state.range(0) == 0 ? "DSDD" : "DSSD");
    const std::vector<std::uint8_t> sectors = random_bytes(std::size_t{geometry.sectors} * 256);
    const std::vector<std::uint8_t> image = formats::make_hfe(sectors, geometry);
    for (auto _ : state) benchmark::DoNotOptimize(formats::read_hfe(image));
    // Counts the decoded sector bytes, not the image's length, so that the MFM and FM rates
    // compare by the data they yield.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sectors.size()));
}
BENCHMARK(read_hfe_image)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
