#include "formats/text.hpp"

#include <cstdio>

namespace formats {

std::string format_text_of(const char* text, std::va_list args)
{
    std::va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, text, args);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    std::vsnprintf(out.data(), out.size() + 1, text, again);
    va_end(again);
    return out;
}

std::string format_text(const char* text, ...)
{
    std::va_list args;
    va_start(args, text);
    std::string out = format_text_of(text, args);
    va_end(args);
    return out;
}

} // namespace formats
