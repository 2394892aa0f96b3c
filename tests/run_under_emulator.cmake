# Runs one test program, whole, under the emulator that runs the cross-built programs
# (wine): one emulator start for all of the program's tests, its GoogleTest output in the
# log. An emulator now and then fails to start a process at all, and then the program prints
# nothing, not even GoogleTest's banner: that is reported as the emulator's failure, with the
# program's name, and the program is started once more. A program that ran and failed fails
# the test every time.
#   cmake -DEMULATOR=wine -DPROGRAM=unit_tests.exe -DWORK_DIR=dir -P run_under_emulator.cmake
foreach(attempt 1 2)
  execute_process(COMMAND ${EMULATOR} ${PROGRAM}
    WORKING_DIRECTORY ${WORK_DIR}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output ECHO_OUTPUT_VARIABLE
    ERROR_VARIABLE errors ECHO_ERROR_VARIABLE)
  if(output MATCHES "\\[==========\\] Running")
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${PROGRAM} failed (status ${status})")
    endif()
    return()
  endif()
  if(NOT output STREQUAL "" OR NOT errors STREQUAL "")
    message(FATAL_ERROR "${PROGRAM} ended (status ${status}) before GoogleTest began")
  endif()
  message(STATUS "The emulator did not start ${PROGRAM} (status ${status}, no output at all): attempt ${attempt}")
endforeach()
message(FATAL_ERROR "The emulator failed to start ${PROGRAM} twice")
