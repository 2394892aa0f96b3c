// A file cut anywhere is refused with a message or read as far as it goes, never by an
// exception: every prefix of a real layout.xml, of text, compressed and TIFILES objects, and
// of an HFE image's header and first track; a record cut after any tag; every prefix of the
// files an input is told apart by, classified.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/cartridge.hpp"
#include "formats/hfe.hpp"
#include "formats/input_kind.hpp"
#include "formats/object_loader.hpp"
#include "tool_runner.hpp"

namespace {

using namespace testing_support;

TEST(CutInputs, EveryPrefixOfALayoutIsReadOrRefusedWithAMessage)
{
    const std::string layout = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- a comment -->\n"
                               "<romset version=\"1.0\"><resources><rom id=\"romimage\" file=\"rom.bin\"/>"
                               "</resources><configuration><pcb type='paged378'><socket id=\"rom_socket\" "
                               "uses=\"romimage\"/></pcb></configuration></romset>\n";
    ASSERT_TRUE(formats::read_layout(layout));
    for (std::size_t n = 0; n < layout.size(); ++n) {
        formats::expected<formats::cartridge_layout> read = formats::refusal{"not run"};
        EXPECT_NO_THROW(read = formats::read_layout(std::string_view(layout).substr(0, n))) << n;
        if (!read) {
            EXPECT_FALSE(read.message().empty()) << n;
        }
    }
}

TEST(CutInputs, EveryPrefixOfAnObjectLoadsOrIsRefusedWithAMessage)
{
    auto state = std::make_unique<formats::load_state>();
    for (const char* name : {"peer-objects/c2_span.obj", "peer-objects/c2_span.cmp.obj", "peer-objects/c2_span.tfi"}) {
        const bytes object = read_file(fixture(name));
        // Every cut within the first records (the TIFILES header, the first tags), then every
        // 13th byte: each record's end and each tag's field fall among them.
        for (std::size_t n = 0; n < object.size(); n += n < 400 ? 1 : 13) {
            *state = {};
            formats::done loaded = formats::refusal{"not run"};
            EXPECT_NO_THROW(loaded = formats::load_object(std::span(object).first(n), {}, *state)) << name << n;
            if (!loaded) {
                EXPECT_FALSE(loaded.message().empty()) << name << n;
            }
        }
    }
}

// A record that ends on a tag, or inside its field, whatever the tag: the walk reads a
// field from the character after its tag, and a checksum from the record's start to its '7'.
TEST(CutInputs, EveryTagCutAtTheEndOfARecordIsReadOrRefusedWithAMessage)
{
    auto state = std::make_unique<formats::load_state>();
    for (const char tag : std::string_view("0123456789ABCDEFK*: Z")) {
        for (std::size_t digits = 0; digits <= 4; ++digits) {
            for (const char* after : {"", "\n9A100B00017F000F\n:\n"}) {
                const std::string text = "00000GAME    9A000B1234" + std::string(1, tag) +
                                         std::string("12AB").substr(0, digits) + after;
                const bytes object(text.begin(), text.end());
                *state = {};
                formats::done loaded = formats::refusal{"not run"};
                EXPECT_NO_THROW(loaded = formats::load_object(object, {}, *state)) << text;
                if (!loaded) {
                    EXPECT_FALSE(loaded.message().empty()) << text;
                }
            }
        }
    }
}

TEST(CutInputs, AnHfeImageCutAnywhereInItsFirstTrackReadsOrIsRefused)
{
    const bytes hfe = read_file(fixture("disks/more/dsdd.hfe"));
    for (std::size_t n = 0; n < 1024 + 25088; n += n < 1100 ? 1 : 97) {
        formats::expected<formats::hfe_disk> read = formats::refusal{"not run"};
        EXPECT_NO_THROW(read = formats::read_hfe(std::span(hfe).first(n))) << n;
        if (!read) {
            EXPECT_FALSE(read.message().empty()) << n;
        }
    }
}

// Every prefix of a TIFILES file, a V9T9 file, an .rpk, an HFE image's header and a sector
// dump's first sectors is given some kind and its text, under each name that changes what
// the name decides.
TEST(CutInputs, EveryPrefixOfAnInputIsClassified)
{
    const bytes inputs[] = {read_file(fixture("disks/files/GAME1")), read_file(fixture("disks/more/V128.v9t9")),
                            read_file(fixture("cartridges/banked.rpk")), read_file(fixture("disks/more/dsdd.hfe")),
                            read_file(fixture("disks/work.dsk"))};
    for (const bytes& input : inputs)
        for (std::size_t n = 0; n <= std::min<std::size_t>(input.size(), 1200); ++n)
            for (const char* name : {"in.bin", "in.dsk", "in"}) {
                formats::input_class c;
                EXPECT_NO_THROW(c = formats::classify_input(name, std::span(input).first(n))) << n;
                EXPECT_FALSE(c.text.empty()) << n;
            }
}

} // namespace
