// The system's texts filled in as printf fills them, into a string: the cores give their
// messages as lines and print none of them. The compiler checks every text against its
// arguments, as it checks printf's.
#pragma once

#include <cstdarg>
#include <string>

// A function whose argument `text` is a printf text, filled in from argument `first` on.
#if defined(__MINGW32__)
#define TI_PRINTF_TEXT(text, first) __attribute__((format(gnu_printf, text, first)))
#elif defined(__GNUC__)
#define TI_PRINTF_TEXT(text, first) __attribute__((format(printf, text, first)))
#else
#define TI_PRINTF_TEXT(text, first)
#endif

namespace formats {

std::string format_text(const char* text, ...) TI_PRINTF_TEXT(1, 2);
std::string format_text_of(const char* text, std::va_list args) TI_PRINTF_TEXT(1, 0);

} // namespace formats
