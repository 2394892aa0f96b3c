// The one way the suite says "refused": a call gives its value, or a refusal that holds the
// message saying why. The message is made where the fact is known; a caller that knows more
// (the file's name, what it was doing) wraps it. No exceptions.
//
// A formats/ entry point gives the reason as a clause ("it has no zip directory"), since
// it knows the bytes and not where they came from; a program's core gives whole lines,
// each ending in a line end, which its driver prints as they stand.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "formats/text.hpp"

namespace formats {

struct refusal {
    std::string message;
};

// A refusal whose message is filled in as printf fills it.
inline refusal refuse(const char* text, ...) TI_PRINTF_TEXT(1, 2);
inline refusal refuse(const char* text, ...)
{
    std::va_list args;
    va_start(args, text);
    refusal r{format_text_of(text, args)};
    va_end(args);
    return r;
}

template <typename T>
class [[nodiscard]] expected {
public:
    expected(T value) : value_(std::move(value)) {}
    expected(refusal r) : message_(std::move(r.message)) {}

    explicit operator bool() const { return value_.has_value(); }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    // Why the call was refused; empty when it gave its value.
    const std::string& message() const { return message_; }
    // The refusal again, for a caller that passes it on as it is.
    refusal why() const { return refusal{message_}; }

private:
    std::optional<T> value_;
    std::string message_;
};

// A call that gives no value: done, or refused.
template <>
class [[nodiscard]] expected<void> {
public:
    expected() = default;
    expected(refusal r) : refused_(true), message_(std::move(r.message)) {}

    explicit operator bool() const { return !refused_; }
    const std::string& message() const { return message_; }
    refusal why() const { return refusal{message_}; }

private:
    bool refused_ = false;
    std::string message_;
};

using done = expected<void>;

} // namespace formats
