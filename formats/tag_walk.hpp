// The walk over the tags of a tagged object's records: what a loader does with each tag,
// for records as text and for the compressed form, whose fields are two binary bytes.
//
// The walk keeps the load address and the last field value from record to record, hands
// every absolute data word and byte to a sink that the caller provides, and notes what
// a reader should hear of: the first record that fails its '7' checksum, that holds a 'B'
// field without hex digits, or that loads a word at an odd address. It stops at relocatable
// code (a 'C' word, or a 'B' word placed by an 'A' tag), which only a linking loader can
// place. It reads no file: its caller cuts the records out of whatever holds them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace formats {

// Where a walk puts what it loads: the caller's memory image.
class load_sink {
public:
    // Stores a data word, high byte first, at `address` (up to 0xFFFF). False refuses it:
    // the caller loads nothing there, and the walk stops.
    virtual bool store_word(std::uint32_t address, std::uint16_t word) = 0;
    // Stores one data byte (a '*' tag) at `address`; false refuses it.
    virtual bool store_byte(std::uint32_t address, std::uint8_t byte) = 0;
    // The entry point of a '1' tag.
    virtual void set_entry(std::uint16_t address) = 0;
    // Memory from `address` on that data words may be decoded into directly: the runs of
    // plain 'B' tags that make the bulk of every object go there without a call a word.
    // Empty when the caller wants each word through store_word (at first, and at the
    // edge of an area), which is always correct.
    virtual std::span<std::uint8_t> direct_room(std::uint32_t address) = 0;
    // The bytes `first` to `end` - 1 were decoded into the room.
    virtual void stored_run(std::uint32_t first, std::uint32_t end) = 0;

protected:
    ~load_sink() = default;
};

class tag_walker {
public:
    explicit tag_walker(load_sink& sink) : sink_(sink) {}

    enum class result {
        more,
        end_of_object,
        refused,     // the sink refused a data word or byte: load_address() says where
        relocatable, // a 'C' word, or a 'B' word placed by an 'A' tag
    };

    // Walks one record's text. Looks at no byte outside `record`.
    result walk(std::string_view record);
    // Walks one record of a compressed object.
    result walk_compressed(std::span<const std::uint8_t> record);

    bool at_end() const { return end_of_object_; }
    // Where the next data word goes; after result::refused, the refused one's address.
    std::uint32_t load_address() const { return load_address_; }
    // Records walked so far, and the numbers (from 1) of the first record that failed its
    // '7' checksum, that held a 'B' field without hex digits, and that loaded a word at an
    // odd address (first_odd_address() says which); 0 for none.
    unsigned records_walked() const { return records_walked_; }
    unsigned first_checksum_failure() const { return first_checksum_failure_; }
    unsigned first_empty_data_field() const { return first_empty_data_field_; }
    unsigned first_odd_word() const { return first_odd_word_; }
    std::uint32_t first_odd_address() const { return first_odd_address_; }

private:
    bool store_word_run(std::string_view record, std::size_t& pos);
    bool store_word(std::uint16_t word);
    void note_odd_word(std::uint32_t address);
    result set_load_address();
    result load_data_word();
    // One tag of a text record at `pos`: how far to step, or the walk's result when the
    // record's tags end there or the walk stops.
    std::optional<result> walk_tag(std::string_view record, std::size_t pos, std::size_t& step);
    std::optional<result> walk_load_field(char tag, std::string_view field);
    void check_checksum(std::string_view record, std::size_t pos);
    std::optional<result> store_data_byte(std::string_view field);
    // One tag of a compressed record, likewise.
    std::optional<result> walk_compressed_tag(std::span<const std::uint8_t> record, std::size_t pos,
                                              std::size_t& step);

    load_sink& sink_;
    std::uint32_t load_address_ = 0xA000; // where data goes before any '9' tag
    std::uint32_t field_value_ = 0;       // shared by '9' and 'B' fields
    bool relocatable_address_ = false;    // the load address came from an 'A' tag
    bool end_of_object_ = false;
    unsigned records_walked_ = 0;
    unsigned first_checksum_failure_ = 0;
    unsigned first_empty_data_field_ = 0;
    unsigned first_odd_word_ = 0;
    std::uint32_t first_odd_address_ = 0;
};

// Every object begins with a tag: '0' (the assemblers), '9' (hand-made objects), 'K'
// (srec_cat), ':' (an empty object), or another tag of the format. An assembly source
// begins with a comment, a blank or a label, a text file with a word: this tells them
// from an object by the first character of its first record with text.
bool begins_like_an_object(char first);
// True when the first record of `bytes` reads as object text: printable characters up to
// its line end or its 80th, beginning with a tag that an object begins with. What tells an
// object from a binary or a ROM image by its content.
bool looks_like_object_text(std::span<const std::uint8_t> bytes);

// The text of a record as read: up to its first NUL, its line end left out.
std::string_view text_of_record(std::string_view bytes);

} // namespace formats
