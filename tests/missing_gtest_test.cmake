# Configures the project as a machine without GoogleTest would (the package hidden from
# find_package), and checks that no such build can pass for a tested one:
#  - a plain configure succeeds, says that the tests are skipped, and registers no test,
#    so that `ctest --no-tests=error` fails;
#  - -DBUILD_TESTING=ON then fails the configure, on that build directory and on a fresh one.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DCXX_COMPILER=... -P missing_gtest_test.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(configure build_dir)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build_dir} -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
                          -DCMAKE_CXX_COMPILER=${CXX_COMPILER} ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(status "${status}" PARENT_SCOPE)
  set(out "${out}${err}" PARENT_SCOPE)
endfunction()

set(reason "GoogleTest is missing: install the package libgtest-dev, or configure with -DBUILD_TESTING=OFF")

configure(${WORK_DIR}/build)
if(NOT status EQUAL 0 OR NOT out MATCHES "GoogleTest is missing, so the tests are not built")
  message(FATAL_ERROR "a plain configure without GoogleTest should succeed and say so (${status}):\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E chdir ${WORK_DIR}/build ${CMAKE_CTEST_COMMAND} --no-tests=error
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0)
  message(FATAL_ERROR "ctest --no-tests=error passed in a build without GoogleTest:\n${out}${err}")
endif()

foreach(build_dir ${WORK_DIR}/build ${WORK_DIR}/fresh)
  configure(${build_dir} -DBUILD_TESTING=ON)
  string(REGEX REPLACE "[ \t\r\n]+" " " flat "${out}") # CMake wraps its messages
  string(FIND "${flat}" "${reason}" at)
  if(status EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "-DBUILD_TESTING=ON without GoogleTest should fail the configure of ${build_dir} (${status}):\n${out}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
