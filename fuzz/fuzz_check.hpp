// What the fuzz targets share: an invariant that fails stops the run with its reason,
// so that libFuzzer saves the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzzing {

inline void check(bool holds, const char* invariant)
{
    if (holds) return;
    std::fprintf(stderr, "invariant failed: %s\n", invariant);
    std::abort();
}

} // namespace fuzzing
