/*
 * Carries names between three forms: the blank-filled 10-byte field on a disk, the escaped text
 * shown to a user, and a host file's name. The functions share no state and work on bytes, not on
 * multi-byte characters. Showing a name and reading it back are inverses, so a change to the
 * escapes on one side needs the same change on the other.
 */
#include "formats/names.hpp"

#include <algorithm>
#include <cstring>

#include "formats/records.hpp"

namespace formats {

std::string name_at(const std::uint8_t* p)
{
    std::string name(reinterpret_cast<const char*>(p), ti_name_length);
    // For a field of blanks alone the search gives npos, and npos + 1 wraps to 0, so the whole
    // string is erased.
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

// A name longer than the field is cut without notice, so callers that care must check the length
// first.
void put_name(std::uint8_t* p, std::string_view name)
{
    std::memset(p, ' ', ti_name_length);
    std::memcpy(p, name.data(), std::min(name.size(), ti_name_length));
}

bool is_ti_file_name(std::string_view name)
{
    return !name.empty() && name.size() <= ti_name_length && name.find_first_of(". ") == std::string_view::npos;
}

done check_disk_file_name(std::string_view name)
{
    if (is_ti_file_name(name)) {
        if (std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x21 && c <= 0x7E; })) return {};
        return refusal{"it holds a character that is not printable ASCII"};
    }
    if (name.empty()) return refusal{"it is empty"};
    if (name.size() > ti_name_length) return refusal{"it has more than 10 characters"};
    if (name.find('.') != std::string_view::npos) return refusal{"it holds a '.'"};
    // The earlier tests rule out the other causes, so a blank is what remains.
    return refusal{"it holds a blank"};
}

std::string display_name(std::string_view name)
{
    std::string shown;
    for (const char c : name) {
        // Unsigned, so that a byte such as 0xE9 gives the digit indexes 14 and 9, not a negative
        // one.
        const auto byte = static_cast<unsigned char>(c);
        // A leading '-' would make the name a verb on tidisk's command line.
        const bool leading_dash = byte == '-' && shown.empty();
        if (byte == '\\') {
            shown += "\\\\";
        } else if (byte < 0x20 || byte > 0x7E || leading_dash) {
            shown += "\\x";
            shown += hex_digits[byte >> 4];
            shown += hex_digits[byte & 0x0F];
        } else {
            shown += c;
        }
    }
    return shown;
}

std::optional<std::string> name_from_shown(std::string_view shown)
{
    std::string name;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] != '\\') {
            name += shown[i];
        } else if (i + 1 < shown.size() && shown[i + 1] == '\\') {
            name += '\\';
            ++i;
        } else if (i + 3 < shown.size() && (shown[i + 1] == 'x' || shown[i + 1] == 'X') &&
                   hex_digit_value(shown[i + 2]) >= 0 && hex_digit_value(shown[i + 3]) >= 0) {
            name += static_cast<char>(hex_digit_value(shown[i + 2]) << 4 | hex_digit_value(shown[i + 3]));
            // The loop's own step passes the fourth character: for \x2D, i moves from the
            // backslash to the D, then beyond it.
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    return name;
}

std::string upper_case(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool ends_in(std::string_view text, std::string_view ending)
{
    // The size test comes first because the subtraction would wrap for a text shorter than the
    // ending.
    return text.size() >= ending.size() && upper_case(text.substr(text.size() - ending.size())) == upper_case(ending);
}

std::string leaf_of(std::string_view path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string upper_case_stem(std::string_view base_name)
{
    // Only the last extension goes: "a.tar.gz" gives "A.TAR".
    const std::string_view stem = base_name.substr(0, base_name.rfind('.'));
    return upper_case(stem.empty() ? base_name : stem);
}

std::string disk_name_for(std::string_view base_name)
{
    std::string name = upper_case_stem(base_name);
    // "My Disk.v2.dsk" has the stem "MY DISK.V2" and becomes "MY_DISK_V2", just 10 characters.
    for (char& c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) c = '_';
    if (name.size() > ti_name_length) name.resize(ti_name_length);
    return name;
}

} // namespace formats
