# zlib for the web build, compiled from its source as Debian ships it (web/get-zlib fetches
# Debian's source package into web/zlib): emscripten's own zlib would download its source
# when the page is linked. It stands in for the system's zlib as the target ZLIB::ZLIB.
set(TI_ZLIB_SOURCE ${PROJECT_SOURCE_DIR}/web/zlib CACHE PATH "zlib's source tree, for the web build")
if(NOT EXISTS ${TI_ZLIB_SOURCE}/zlib.h)
  message(FATAL_ERROR "zlib's source is not in ${TI_ZLIB_SOURCE}: run web/get-zlib, which takes it from Debian's "
                      "source package, or give -DTI_ZLIB_SOURCE=<a zlib source tree>")
endif()
enable_language(C)
add_library(ti_web_zlib STATIC)
target_sources(ti_web_zlib PRIVATE
  ${TI_ZLIB_SOURCE}/adler32.c ${TI_ZLIB_SOURCE}/crc32.c ${TI_ZLIB_SOURCE}/deflate.c ${TI_ZLIB_SOURCE}/inffast.c
  ${TI_ZLIB_SOURCE}/inflate.c ${TI_ZLIB_SOURCE}/inftrees.c ${TI_ZLIB_SOURCE}/trees.c ${TI_ZLIB_SOURCE}/zutil.c)
target_include_directories(ti_web_zlib SYSTEM PUBLIC ${TI_ZLIB_SOURCE})
# zlib's own code is not held to the suite's warnings.
target_compile_options(ti_web_zlib PRIVATE -w)
add_library(ZLIB::ZLIB ALIAS ti_web_zlib)
