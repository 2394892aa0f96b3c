// Bytes that their holder owns and may change: a vector's, or memory that the host hands
// over with the function that gives it back (a file mapped copy-on-write, so that an image
// is read without a copy and only the pages changed take memory of their own). A copy has
// bytes of its own, in a vector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace formats {

class byte_buffer {
public:
    using release_function = void (*)(std::uint8_t* data, std::size_t size);

    byte_buffer() = default;
    byte_buffer(std::vector<std::uint8_t> bytes) : owned_(std::move(bytes)), data_(owned_.data()), size_(owned_.size()) {}
    // Takes over `size` bytes at `data`, which `release` gives back when the buffer goes.
    static byte_buffer adopt(std::uint8_t* data, std::size_t size, release_function release)
    {
        byte_buffer b;
        b.data_ = data;
        b.size_ = size;
        b.release_ = release;
        return b;
    }

    byte_buffer(const byte_buffer& other) : byte_buffer(std::vector<std::uint8_t>(other.begin(), other.end())) {}
    byte_buffer& operator=(const byte_buffer& other)
    {
        if (this != &other) *this = byte_buffer(other);
        return *this;
    }
    byte_buffer(byte_buffer&& other) noexcept { swap(other); }
    byte_buffer& operator=(byte_buffer&& other) noexcept
    {
        byte_buffer gone(std::move(*this));
        swap(other);
        return *this;
    }
    ~byte_buffer()
    {
        if (release_) release_(data_, size_);
    }

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const std::uint8_t* begin() const { return data_; }
    const std::uint8_t* end() const { return data_ + size_; }
    operator std::span<std::uint8_t>() { return {data_, size_}; }
    operator std::span<const std::uint8_t>() const { return {data_, size_}; }

private:
    void swap(byte_buffer& other) noexcept
    {
        // A vector's bytes stay where they are when it moves.
        std::swap(owned_, other.owned_);
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(release_, other.release_);
    }

    std::vector<std::uint8_t> owned_;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    release_function release_ = nullptr;
};

} // namespace formats
