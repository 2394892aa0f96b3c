# Installs the build into a fresh prefix, runs the installed programs on the bundled
# example, and builds a small project of its own against the installed library.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -P install_test.cmake
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
                  WORKING_DIRECTORY ${WORK_DIR})
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${status}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(file bin/memsnap bin/xbreloc bin/absdeck bin/tidisk bin/ticart bin/tibasic include/formats/records.hpp
             include/formats/disk_image.hpp include/formats/zip.hpp
             share/doc/ti99-converters/README.md share/doc/ti99-converters/LICENSE
             share/doc/ti99-converters/examples/hello.obj)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "${file} was not installed")
  endif()
endforeach()
if(NOT WIN32)
  foreach(page memsnap xbreloc absdeck tidisk ticart tibasic)
    if(NOT EXISTS ${prefix}/share/man/man1/${page}.1.gz)
      message(FATAL_ERROR "the manual page ${page}(1) was not installed")
    endif()
  endforeach()
endif()

run(${prefix}/bin/memsnap ${prefix}/share/doc/ti99-converters/examples/hello.obj HELLO1)
if(NOT out STREQUAL "Wrote 'HELLO1'\nWrote 'HELLO2'\n")
  message(FATAL_ERROR "memsnap printed: ${out}")
endif()
file(SIZE ${WORK_DIR}/HELLO1 size)
if(NOT size EQUAL 8320)
  message(FATAL_ERROR "HELLO1 has ${size} bytes")
endif()
run(${prefix}/bin/absdeck HELLO2 hello2.obj 6000)
run(${prefix}/bin/tidisk hello.dsk HELLO1)
file(SIZE ${WORK_DIR}/hello.dsk size)
if(NOT size EQUAL 92160)
  message(FATAL_ERROR "hello.dsk has ${size} bytes")
endif()
run(${prefix}/bin/xbreloc HELLO2 HELLO2.XB)
run(${prefix}/bin/memsnap --version)
if(NOT out MATCHES "^memsnap [0-9]+\\.[0-9]+\\.[0-9]+\n$")
  message(FATAL_ERROR "memsnap --version printed: ${out}")
endif()

# The installed formats library does no I/O of its own: it opens, reads, writes, renames and
# removes no file, prints nothing and installs no signal handler. (It formats text into
# memory, with snprintf, for the messages it gives its callers.)
find_library(formats_library NAMES formats libformats PATHS ${prefix}/${CMAKE_INSTALL_LIBDIR} ${prefix}/lib
             ${prefix}/lib64 NO_DEFAULT_PATH)
if(NOT formats_library)
  message(FATAL_ERROR "the formats library was not installed")
endif()
if(NM)
  run(${NM} ${formats_library})
  string(REGEX MATCHALL "U [A-Za-z_0-9]+" undefined "${out}")
  foreach(symbol ${undefined})
    if(symbol MATCHES "^U _*(fopen|fopen64|freopen|open|open64|read|write|fread|fwrite|rename|unlink|remove|sigaction|signal|sigprocmask|printf|fprintf|vprintf|vfprintf|dprintf|puts|fputs|putchar|fputc|__printf_chk|__fprintf_chk)$")
      message(FATAL_ERROR "the installed formats library refers to ${symbol}")
    endif()
  endforeach()
endif()

set(consumer_build ${WORK_DIR}/consumer)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer -B ${consumer_build} -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
run(${CMAKE_COMMAND} --build ${consumer_build})
find_program(consumer NAMES consumer consumer.exe PATHS ${consumer_build} NO_DEFAULT_PATH)
run(${consumer})
if(NOT out STREQUAL "50000MUSIC 7FD33F\n")
  message(FATAL_ERROR "the consumer printed: ${out}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
