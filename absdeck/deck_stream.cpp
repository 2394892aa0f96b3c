/*
 * Runs a whole conversion through one static pair of buffers, so only one deck can be under way at
 * a time; the caller reads the first block itself before stream_deck takes over.
 */
#include "absdeck/deck_stream.hpp"

#include <cerrno>

namespace absdeck {

buffers buffer;

std::size_t read_chunk(host::input_stream& in, int& error)
{
    return in.read(buffer.input, chunk_size, error);
}

std::uint64_t stream_deck(host::input_stream& in, std::size_t n, int& read_error, int& write_error, deck_writer& deck,
                          const std::string& start_tags, std::FILE* file)
{
    auto put = [&](std::size_t length) {
        errno = 0;
        if (write_error == 0 && std::fwrite(buffer.text, 1, length, file) != length) write_error = errno ? errno : EIO;
    };
    std::uint64_t total = 0;
    for (;;) {
        total += n;
        put(deck.put_words({buffer.input, n}, buffer.text));
        if (n < chunk_size || write_error != 0 || read_error != 0) break;
        // An input of exactly one block ends here, with a read of zero bytes.
        if ((n = read_chunk(in, read_error)) == 0 && read_error == 0) break;
    }
    if (read_error == 0) put(deck.put_end(start_tags, buffer.text));
    return total;
}

} // namespace absdeck
