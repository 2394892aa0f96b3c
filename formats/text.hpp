// The system's texts filled in as printf fills them, into a string: the cores give their
// messages as lines and print none of them.
#pragma once

#include <cstdio>
#include <string>

namespace formats {

template <typename... Args>
std::string format_text(const char* text, Args... args)
{
    const int n = std::snprintf(nullptr, 0, text, args...);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    std::snprintf(out.data(), out.size() + 1, text, args...);
    return out;
}

} // namespace formats
