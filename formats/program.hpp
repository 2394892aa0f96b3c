// What every converter's main() does around its driver.
#pragma once

namespace formats {

// Runs `driver` and returns its exit status, after standard output is flushed. A file size
// limit is made to fail the write that crosses it (EFBIG), which the driver reports and
// cleans up after, rather than to kill the program with a temporary file left behind.
int run_converter(int (*driver)(int argc, char** argv), int argc, char** argv);

} // namespace formats
