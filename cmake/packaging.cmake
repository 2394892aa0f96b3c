# The Debian package: `cpack -G DEB` in the build directory.
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "TI-99/4A converters team")
set(CPACK_PACKAGE_CONTACT "TI-99/4A converters team <ti99-converters@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converters and a disk image tool for TI-99/4A program code")
set(CPACK_PACKAGE_DESCRIPTION "Command-line tools for program code of the TI-99/4A home
computer, and the library they share:
 * memsnap loads an absolute tagged object (text, compressed, or in a TIFILES
   DIS/FIX 80 file) and writes Editor/Assembler option 5 PROGRAM files, an
   8 KB cartridge image, or one raw memory dump;
 * xbreloc turns a raw binary of up to 8 KB into a relocatable tagged object
   in a TIFILES DIS/FIX 80 file for Extended BASIC;
 * absdeck turns a raw binary into absolute tagged object text at a load
   address;
 * tidisk puts TIFILES files on a sector-dump TI disk image, lists it, and
   takes files off it;
 * ticart packs objects, ROM images and .rpk packages into banked
   cartridges, as an .rpk for MAME or .bin files for other emulators;
 * tibasic lists TI BASIC and Extended BASIC programs as the console lists
   them, and makes programs of such listings.
The formats library, its headers and a CMake package configuration are
included for programs of one's own.")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
