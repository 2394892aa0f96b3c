// What the programs share on their command lines: --help and --version.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool_runner.hpp"

namespace {

using namespace testing_support;

// Goes through one table of programs, running each twice and comparing what it prints as a whole,
// so a change to a program's usage text needs the same change here. The help texts are raw
// strings: each starts right after the opening parenthesis and ends with the line break before the
// closing one, so a blank line added at either end fails the comparison. Backslashes stand as
// typed, two of them meaning two in the output, and a closing parenthesis followed directly by a
// double quote inside a text would end the string early.
TEST(CommandLine, HelpAndVersionAsTheOnlyArgumentSucceed)
{
    // Each program's whole help: its usage text, what the arguments and options do, and
    // where its manual is.
    const struct { const char* name; std::string path; std::string help; } programs[] = {
        {"memsnap", MEMSNAP_PATH, R"(memsnap <object file> <binary file> -raw -block -trim
-Only Absolute data is handled.
-raw will skip the padding and TIFILES and PROGRAM headers, and just write the data
-block will assume that the input object file has no line endings (xas99 does this)

Options, after the two names:
  -raw    write one plain dump from the lowest to the highest loaded address
  -block  read a plain object as 80-byte records without line ends
  -trim   end each PROGRAM file at the last byte loaded in it, in whole sectors; the
          loader then leaves the memory after it as it was
Without -raw: an option 5 PROGRAM file for each 8 KB of >2000->3FFF and >A000->FFFF
that the object loads, named by stepping the last character, and an 8 KB cartridge
image when it loads >6000->7FFF.

The object may be text (lines, or 80-byte records with -block), compressed (first byte
>01), or either inside a TIFILES DIS/FIX 80 file; it holds absolute code only.

The manual: man memsnap (man/memsnap.1 in the source tree).
)"},
        {"xbreloc", XBRELOC_PATH, R"(xbreloc <input binary> <output TIFILES obj>
Writes uncompressed, relocatable file suitable for XB

The input: a raw binary of at most 8192 bytes, placed from relocatable address 0, where
the symbol MUSIC is defined. Extended BASIC's CALL LOAD holds at most 6915 bytes of it
after CALL INIT.
The output: one relocatable object module in a TIFILES DIS/FIX 80 file.

The manual: man xbreloc (man/xbreloc.1 in the source tree).
)"},
        {"absdeck", ABSDECK_PATH, R"(absdeck <binary file> <object file> <address in hex> [-ea3] [-start HEX] [-def NAME]
-Only Absolute data is output, no headers please.

The input: a raw binary of any length, taken as words high byte first; an odd last byte
is padded with >FF.
The address: up to four hex digits, as A000 (a shell takes >A000 for a redirection).
The output: an absolute tagged object in text lines, which memsnap reads.

Options, after the three arguments:
  -ea3        write a TIFILES DIS/FIX 80 file that Editor/Assembler option 3 loads
  -start HEX  an entry tag: option 3 starts the program at HEX
  -def NAME   a DEF of NAME (1-6 characters) at the load address, to type at PROGRAM NAME?

The manual: man absdeck (man/absdeck.1 in the source tree).
)"},
        {"tidisk", TIDISK_PATH, R"(tidisk <disk image> [FILE...] [-dvN FILE...] [-dfN FILE...] [-ifN FILE...] [-x NAME...]
       [-plain NAME...] [-v9t9 NAME...] [-print NAME...] [-list NAME...] [-d NAME...]
       [-r OLD:NEW...] [-protect NAME...] [-unprotect NAME...] [-name DISKNAME]
       [-new SSSD|DSSD|DSDD] [-resize SSSD|DSSD|DSDD] [-convert OTHER] [-check]
Lists a TI disk image, puts files on it, takes files off it, and manages its files.

  tidisk work.dsk                  the catalog: name, sectors, type, bytes, records, P for
                                   a protected file, the update time; then the disk
  tidisk work.dsk GAME1 game.tfi   put TIFILES files on the disk, replacing files of the
                                   same names; a missing image is made first (SSSD unless
                                   -new says otherwise)
  tidisk work.dsk -dv80 hello.a99  put a text file as DIS/VAR 80 (the editor's source)
  tidisk work.dsk -x GAME1         take a file off, as the TIFILES file GAME1 here
Verbs (each takes the words after it, up to the next word that begins with '-'):
  FILE...          TIFILES or V9T9 files to put; right after the image
  -dvN FILE...     text files to put as DIS/VAR N (1-254), a line a record
  -dfN FILE...     files to put as DIS/FIX N (1-255), cut into N-byte records
  -ifN FILE...     files to put as INT/FIX N (1-255), cut into N-byte records
  -x NAME...       files to take off as TIFILES files
  -plain NAME...   files to take off as plain files: lines, records or bytes
  -v9t9 NAME...    files to take off as V9T9 files
  -print NAME...   files to write to standard output, as -plain makes them
  -list NAME...    BASIC programs to list to standard output, as tibasic lists them
  -d NAME...       files to delete
  -r OLD:NEW...    files to rename
  -protect NAME... sets the protect flag
  -unprotect NAME... clears the protect flag
  -name DISKNAME   names the disk
  -new GEOM        the geometry of a new image: SSSD (360 sectors), DSSD (720) or DSDD (1440)
  -resize GEOM     grows or shrinks the image to GEOM first; every file stays where it is
  -convert OTHER   writes the disk to OTHER as well, last: .hfe an HFE image, else a .dsk
  -check           reports every damage of the image, and writes nothing
A file put goes under the name in its TIFILES or V9T9 header, else its file name without
the extension, in upper case; FILE=NAME puts FILE under the name NAME. The verbs apply in
this order: -resize, -d, -r, the puts, -protect and -unprotect, -name, the files taken off
(-x, -plain, -v9t9, -print, -list), then -convert. With -print or -list, the messages go
to standard error.

The image is a sector dump (.dsk) of 256-byte sectors, or an HFE image (.hfe) for the HxC and
Gotek floppy emulators; it is written whole, or not at all.

The manual: man tidisk (man/tidisk.1 in the source tree).
)"},
        {"ticart", TICART_PATH, R"(ticart <cartridge> <input>... [-grom FILE] [-379] [-name TEXT]
Packs objects, ROM images and .rpk files into the banks of a cartridge, or makes
one that loads a program as Editor/Assembler option 5 does.

Inputs, in the order of their banks (bank n is what a write to >6000+2n selects):
  an absolute object (as memsnap reads it): its >6000->7FFF bytes, one bank
  a ROM image (begins with >AA, or named .bin): its 8 KB pieces
  an .rpk: its ROM banks, and its GROM unless -grom is given
  an option 5 PROGRAM file (TIFILES, or headerless), alone: a copy loader of it and the
    files of its chain (GAME1, GAME2, ...) into the 32K card, started from the menu
The cartridge's name picks the form:
  NAME.rpk            MAME's package: layout.xml, rom.bin, grom.bin
  NAME9.bin, NAME3.bin the banks in 379 order (a write to >6000+2n selects bank N-1-n)
  NAMEC.bin, NAME8.bin, NAME.bin  the banks in 378 order; a GROM goes beside as NAMEG.bin
  NAMEG.bin           the GROM image alone, for a cartridge of GROM only
Options:
  -grom FILE  the cartridge's GROM image (at most 40 KB)
  -379        an .rpk for a 379 board (paged379i)
  -name TEXT  the program's name in the menu (PROGRAM files; at most 27 characters)

The manual: man ticart (man/ticart.1 in the source tree).
)"},
        {"tibasic", TIBASIC_PATH, R"(tibasic <input> <output> [-basic] [-long] [-merge] [-protect]
Lists a TI BASIC or Extended BASIC program as text, or makes a program of such text.

A program in (a PROGRAM file, an INT/VAR 254 long program or a DIS/VAR 163 MERGE
file; TIFILES, V9T9 or a PROGRAM file without a header): the output is its listing,
a line a program line, as the console's LIST writes it (/dev/stdout prints it).
Text in: the output is the program, a TIFILES PROGRAM file, as the console saves it.

Options, after the two names:
  -basic    TI BASIC, the console's own: its keywords and LIST's spacing (else Extended
            BASIC's)
  -long     make an INT/VAR 254 file, as Extended BASIC saves a program in the 32K card
  -merge    make a DIS/VAR 163 file, as SAVE DSK1.X,MERGE does
  -protect  make the program protected, as SAVE DSK1.X,PROTECTED does
In a listing a byte of a string, a remark or a name that is no printable ASCII
character is \xNN, and a backslash is \\; both are made back into the byte.

The manual: man tibasic (man/tibasic.1 in the source tree).
)"},
    };
    // A program added to the table gets all the checks below without further code. They are EXPECT
    // and not ASSERT, so one program's mismatch does not keep the programs after it from being
    // checked, and the name streamed into each check tells which one failed.
    for (const auto& p : programs) {
        // Made anew in each round, so a file found at the end of the round can only come from this
        // program and not from one before it.
        scratch_dir dir;
        // The option has to be the whole argument list; the run after the loop shows what a second
        // argument changes. The result is not const because the --version run below reuses it.
        run_result r = run_tool(p.path, {"--help"}, dir.path());
        // An exact comparison, in which spaces, line ends and the order of the lines count, so a
        // reworded or realigned option fails here.
        EXPECT_EQ(r.output, p.help) << p.name;
        // Checked apart from the text, since a program could print the right usage and still end
        // with the status of a failed call, which would stop a script or a make rule that asks for
        // it.
        EXPECT_EQ(r.status, 0) << p.name;
        // Runs in the same directory as --help did, so the check of the directory at the end of
        // the round covers both runs.
        r = run_tool(p.path, {"--version"}, dir.path());
        // The whole output is one line: for the first row, memsnap, a space, the version and a
        // line end. The programs share the one TI99_VERSION, so a program built with another
        // version fails here. The name is made a std::string first because + cannot join two C
        // strings.
        EXPECT_EQ(r.output, std::string(p.name) + " " + TI99_VERSION + "\n") << p.name;
        EXPECT_EQ(r.status, 0) << p.name;
        // Comes after both runs because neither may write anything: a program that took the option
        // for the name of an output would leave a file here.
        EXPECT_TRUE(dir.listing().empty()) << p.name;
    }
    // Anywhere but alone, they are names like any other: xbreloc takes --help as its input.
    scratch_dir dir;
    // The option stands first, as in the loop, so the second argument is the only difference. The
    // directory is new and holds no file called --help, which makes opening the input fail.
    const run_result r = run_tool(XBRELOC_PATH, {"--help", "out"}, dir.path());
    // This message shows that the program went on to its normal work and tried the name as a file;
    // had it seen an option, the usage text would be here.
    EXPECT_EQ(r.output, "Failed to open input file\n");
    // The failure must reach the caller as a status too, in contrast to the 0 of the runs above.
    EXPECT_EQ(r.status, 1);
}

} // namespace
