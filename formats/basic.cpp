#include "formats/basic.hpp"

#include <algorithm>
#include <array>

#include "formats/program.hpp"
#include "formats/text.hpp"
#include "formats/tifiles.hpp"
#include "formats/v9t9.hpp"

namespace formats {

namespace {

// How LIST spaces a token, and what the tokenizer does after it.
enum class token_class {
    statement, // a blank after it, always (PRINT, THEN, DISPLAY ,OUTPUT)
    option,    // a blank after it only before a word (REC 2, ERASE ALL, TAB(5), INTERNAL,)
    sign,      // no blank on either side (, ; : ( ) & = < > + - * / ^ #)
    separator, // Extended BASIC's ::, a blank after it
    tail,      // Extended BASIC's !, the rest of the line its text
    remark,    // REM, the rest of the line its text
};

struct token {
    std::uint8_t byte;
    std::string_view word;
    token_class kind;
    bool extended_only; // an ordinary name in TI BASIC
};

using tc = token_class;
constexpr token tokens[] = {
    {0x81, "ELSE", tc::statement, false},   {0x82, "::", tc::separator, true},
    {0x83, "!", tc::tail, true},            {0x84, "IF", tc::statement, false},
    {0x85, "GO", tc::statement, false},     {0x86, "GOTO", tc::statement, false},
    {0x87, "GOSUB", tc::statement, false},  {0x88, "RETURN", tc::statement, false},
    {0x89, "DEF", tc::statement, false},    {0x8A, "DIM", tc::statement, false},
    {0x8B, "END", tc::statement, false},    {0x8C, "FOR", tc::statement, false},
    {0x8D, "LET", tc::statement, false},    {0x8E, "BREAK", tc::statement, false},
    {0x8F, "UNBREAK", tc::statement, false}, {0x90, "TRACE", tc::statement, false},
    {0x91, "UNTRACE", tc::statement, false}, {0x92, "INPUT", tc::statement, false},
    {0x93, "DATA", tc::statement, false},   {0x94, "RESTORE", tc::statement, false},
    {0x95, "RANDOMIZE", tc::statement, false}, {0x96, "NEXT", tc::statement, false},
    {0x97, "READ", tc::statement, false},   {0x98, "STOP", tc::statement, false},
    {0x99, "DELETE", tc::statement, false}, {0x9A, "REM", tc::remark, false},
    {0x9B, "ON", tc::statement, false},     {0x9C, "PRINT", tc::statement, false},
    {0x9D, "CALL", tc::statement, false},   {0x9E, "OPTION", tc::statement, false},
    {0x9F, "OPEN", tc::statement, false},   {0xA0, "CLOSE", tc::statement, false},
    {0xA1, "SUB", tc::statement, false},    {0xA2, "DISPLAY", tc::statement, false},
    {0xA3, "IMAGE", tc::statement, true},   {0xA4, "ACCEPT", tc::statement, true},
    {0xA5, "ERROR", tc::statement, true},   {0xA6, "WARNING", tc::statement, true},
    {0xA7, "SUBEXIT", tc::statement, true}, {0xA8, "SUBEND", tc::statement, true},
    {0xA9, "RUN", tc::statement, false},    {0xAA, "LINPUT", tc::statement, true},
    {0xB0, "THEN", tc::statement, false},   {0xB1, "TO", tc::statement, false},
    {0xB2, "STEP", tc::statement, false},   {0xB3, ",", tc::sign, false},
    {0xB4, ";", tc::sign, false},           {0xB5, ":", tc::sign, false},
    {0xB6, ")", tc::sign, false},           {0xB7, "(", tc::sign, false},
    {0xB8, "&", tc::sign, false},           {0xBA, "OR", tc::option, true},
    {0xBB, "AND", tc::option, true},        {0xBC, "XOR", tc::option, true},
    {0xBD, "NOT", tc::option, true},        {0xBE, "=", tc::sign, false},
    {0xBF, "<", tc::sign, false},           {0xC0, ">", tc::sign, false},
    {0xC1, "+", tc::sign, false},           {0xC2, "-", tc::sign, false},
    {0xC3, "*", tc::sign, false},           {0xC4, "/", tc::sign, false},
    {0xC5, "^", tc::sign, false},           {0xCA, "EOF", tc::option, false},
    {0xCB, "ABS", tc::option, false},       {0xCC, "ATN", tc::option, false},
    {0xCD, "COS", tc::option, false},       {0xCE, "EXP", tc::option, false},
    {0xCF, "INT", tc::option, false},       {0xD0, "LOG", tc::option, false},
    {0xD1, "SGN", tc::option, false},       {0xD2, "SIN", tc::option, false},
    {0xD3, "SQR", tc::option, false},       {0xD4, "TAN", tc::option, false},
    {0xD5, "LEN", tc::option, false},       {0xD6, "CHR$", tc::option, false},
    {0xD7, "RND", tc::option, false},       {0xD8, "SEG$", tc::option, false},
    {0xD9, "POS", tc::option, false},       {0xDA, "VAL", tc::option, false},
    {0xDB, "STR$", tc::option, false},      {0xDC, "ASC", tc::option, false},
    {0xDD, "PI", tc::option, true},         {0xDE, "REC", tc::option, false},
    {0xDF, "MAX", tc::option, true},        {0xE0, "MIN", tc::option, true},
    {0xE1, "RPT$", tc::option, true},       {0xE8, "NUMERIC", tc::option, true},
    {0xE9, "DIGIT", tc::option, true},      {0xEA, "UALPHA", tc::option, true},
    {0xEB, "SIZE", tc::option, true},       {0xEC, "ALL", tc::option, true},
    {0xED, "USING", tc::option, true},      {0xEE, "BEEP", tc::option, true},
    {0xEF, "ERASE", tc::option, true},      {0xF0, "AT", tc::option, true},
    {0xF1, "BASE", tc::option, false},      {0xF3, "VARIABLE", tc::option, false},
    {0xF4, "RELATIVE", tc::option, false},  {0xF5, "INTERNAL", tc::option, false},
    {0xF6, "SEQUENTIAL", tc::option, false}, {0xF7, "OUTPUT", tc::option, false},
    {0xF8, "UPDATE", tc::option, false},    {0xF9, "APPEND", tc::option, false},
    {0xFA, "FIXED", tc::option, false},     {0xFB, "PERMANENT", tc::option, false},
    {0xFC, "TAB", tc::option, false},       {0xFD, "#", tc::sign, false},
    {0xFE, "VALIDATE", tc::option, true},
};

constexpr std::uint8_t quoted_string = 0xC7;
constexpr std::uint8_t unquoted_string = 0xC8;
constexpr std::uint8_t line_number_token = 0xC9;
constexpr std::uint8_t rem_token = 0x9A;
constexpr std::uint8_t tail_token = 0x83;
constexpr std::uint8_t colon_token = 0xB5;
constexpr std::uint8_t comma_token = 0xB3;
constexpr std::uint8_t separator_token = 0x82;

// The table by byte: null for a byte that is no token.
const std::array<const token*, 256> token_of_byte = [] {
    std::array<const token*, 256> table{};
    for (const token& t : tokens) table[t.byte] = &t;
    return table;
}();

// The signs by their character.
const std::array<const token*, 128> sign_token = [] {
    std::array<const token*, 128> table{};
    for (const token& t : tokens)
        if (t.kind == tc::sign && t.word.size() == 1) table[static_cast<unsigned char>(t.word[0])] = &t;
    return table;
}();

// The keywords by their first letter, for the tokenizer's lookups.
const std::array<std::vector<const token*>, 26> keywords_by_letter = [] {
    std::array<std::vector<const token*>, 26> table;
    for (const token& t : tokens)
        if (t.word[0] >= 'A' && t.word[0] <= 'Z') table[static_cast<std::size_t>(t.word[0] - 'A')].push_back(&t);
    return table;
}();

const token* keyword_named(std::string_view word, basic_dialect dialect)
{
    if (word.empty() || word[0] < 'A' || word[0] > 'Z') return nullptr;
    for (const token* t : keywords_by_letter[static_cast<std::size_t>(word[0] - 'A')])
        if (t->word.size() == word.size() && t->word == word)
            return dialect == basic_dialect::extended_basic || !t->extended_only ? t : nullptr;
    return nullptr;
}

bool is_name_start(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '@' || c == '_';
}
bool is_name_char(char c)
{
    return is_name_start(c) || (c >= '0' && c <= '9');
}
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// ---- listing

constexpr char hex_digits[] = "0123456789ABCDEF";

void put_hex_escape(std::string& out, std::uint8_t c)
{
    out += "\\x";
    out += hex_digits[c >> 4];
    out += hex_digits[c & 15];
}

// Each byte as the listing shows it; typed (`raw`), the byte itself, one key.
void put_escaped(std::string& out, std::uint8_t c, bool raw = false)
{
    if (raw) {
        out += static_cast<char>(c);
    } else if (c == '\\') {
        out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
        out += static_cast<char>(c);
    } else {
        put_hex_escape(out, c);
    }
}

void put_text(std::string& out, std::span<const std::uint8_t> text, bool raw)
{
    for (std::size_t i = 0; i < text.size();) {
        // A run of bytes that stand as they are goes in at once.
        std::size_t j = i;
        while (j < text.size() && (raw || (text[j] >= 0x20 && text[j] < 0x7F && text[j] != '\\'))) ++j;
        out.append(reinterpret_cast<const char*>(text.data()) + i, j - i);
        if (j < text.size()) put_escaped(out, text[j++], raw);
        i = j;
    }
}

// The characters outside a string that begin no token and stand as they are typed.
constexpr std::string_view stands_alone = "$?[]{}%'`~|.";

// True for a byte that a listing writes as itself outside a string: a name's character, or
// a character that begins no token.
bool typed_as_it_is(std::uint8_t c)
{
    return is_name_char(static_cast<char>(c)) || stands_alone.find(static_cast<char>(c)) != std::string_view::npos;
}

// A byte of a name as the tokenizer takes it back: a character that begins no token and
// is no blank stands as it is; any other is escaped.
void put_name_byte(std::string& out, std::uint8_t c, bool raw)
{
    if (raw) return put_escaped(out, c, true);
    if (typed_as_it_is(c)) out += static_cast<char>(c);
    else put_hex_escape(out, c);
}

// What stands at one place of a line: a token with its bytes.
struct item {
    enum kind_of { keyword, name, quoted, unquoted, line_number, text, unknown } kind;
    const token* t = nullptr;
    std::span<const std::uint8_t> bytes; // a name's, a string's, a remark's text
    unsigned number = 0;
    std::uint8_t byte = 0;
};

// The items of a line's tokens, one after another; a string or line number cut short
// takes what is there.
class item_reader {
public:
    explicit item_reader(std::span<const std::uint8_t> t) : t_(t) {}

    bool next(item& it)
    {
        if (text_next_) { // the text of a REM or a tail comment
            text_next_ = false;
            it = {item::text, nullptr, t_.subspan(i_), 0, 0};
            i_ = t_.size();
            return true;
        }
        if (i_ >= t_.size()) return false;
        const std::uint8_t c = t_[i_];
        if (c == quoted_string || c == unquoted_string) {
            const std::size_t length = i_ + 1 < t_.size() ? t_[i_ + 1] : 0;
            const std::size_t from = std::min(i_ + 2, t_.size());
            const std::size_t to = std::min(from + length, t_.size());
            it = {c == quoted_string ? item::quoted : item::unquoted, nullptr, t_.subspan(from, to - from), 0, 0};
            i_ = to;
        } else if (c == line_number_token) {
            const unsigned number = i_ + 2 < t_.size() ? unsigned{t_[i_ + 1]} << 8 | t_[i_ + 2] : 0;
            it = {item::line_number, nullptr, {}, number, 0};
            i_ += 3;
        } else if (c == rem_token || c == tail_token) {
            it = {item::keyword, token_of_byte[c], {}, 0, 0};
            ++i_;
            text_next_ = true;
        } else if (c >= 0x80) {
            if (const token* k = token_of_byte[c]) it = {item::keyword, k, {}, 0, 0};
            else it = {item::unknown, nullptr, {}, 0, c};
            ++i_;
        } else {
            std::size_t j = i_;
            while (j < t_.size() && t_[j] < 0x80) ++j;
            it = {item::name, nullptr, t_.subspan(i_, j - i_), 0, 0};
            i_ = j;
        }
        return true;
    }

private:
    std::span<const std::uint8_t> t_;
    std::size_t i_ = 0;
    bool text_next_ = false;
};

// A word, as LIST sees it: a keyword of letters, ::, !, a name, a string, a number.
bool is_word(const item& it)
{
    if (it.kind == item::unknown || it.kind == item::text) return false;
    return it.kind != item::keyword || it.t->kind != tc::sign;
}

// True when LIST puts a blank between `a` and the item after it, `b`.
bool blank_between(const item& a, const item& b, basic_dialect dialect)
{
    if (a.kind == item::keyword) {
        if (a.t->kind == tc::statement || a.t->kind == tc::separator) return true;
        if (a.t->kind == tc::remark) return dialect == basic_dialect::ti_basic;
        if (a.t->kind == tc::tail) return false;
        // A colon before a colon or before ::, told from :: and from :: and a colon.
        if (a.t->byte == colon_token && b.kind == item::keyword &&
            (b.t->byte == colon_token || b.t->byte == separator_token))
            return dialect == basic_dialect::extended_basic;
    }
    return is_word(a) && is_word(b);
}

// A word of letters or digits, which a blank must part from the next such word when the
// line is typed: a keyword, a name, a number or line number.
bool runs_on(const item& it)
{
    switch (it.kind) {
    case item::keyword: return it.t->kind == tc::statement || it.t->kind == tc::option;
    case item::name:
    case item::unquoted:
    case item::line_number: return true;
    default: return false;
    }
}

void put_item(std::string& out, const item& it, bool raw)
{
    switch (it.kind) {
    case item::keyword: out += it.t->word; break;
    case item::name:
        for (const std::uint8_t c : it.bytes) put_name_byte(out, c, raw);
        break;
    case item::quoted:
        out += '"';
        for (std::size_t i = 0; i < it.bytes.size();) { // each quote doubled
            const auto end = std::find(it.bytes.begin() + static_cast<std::ptrdiff_t>(i), it.bytes.end(), '"');
            const std::size_t j = static_cast<std::size_t>(end - it.bytes.begin());
            put_text(out, it.bytes.subspan(i, j - i), raw);
            if (j < it.bytes.size()) out += "\"\"";
            i = j + 1;
        }
        out += '"';
        break;
    case item::unquoted:
    case item::text: put_text(out, it.bytes, raw); break;
    case item::line_number: out += std::to_string(it.number); break;
    case item::unknown: put_escaped(out, it.byte, raw); break;
    }
}

// The line's statement as LIST writes it, onto `out`.
void append_statement(std::string& out, std::span<const std::uint8_t> t, basic_dialect dialect)
{
    item_reader reader(t);
    item before{}, it{};
    for (bool first = true; reader.next(it); first = false, before = it) {
        if (!first && blank_between(before, it, dialect)) out += ' ';
        put_item(out, it, false);
    }
}

// "NUMBER STATEMENT" onto `out`.
void append_line(std::string& out, const basic_line& line, basic_dialect dialect)
{
    char digits[8];
    char* const end = digits + sizeof digits;
    char* at = end;
    *--at = ' ';
    for (unsigned n = line.number; at == end - 1 || n > 0; n /= 10) *--at = static_cast<char>('0' + n % 10);
    out.append(at, static_cast<std::size_t>(end - at));
    append_statement(out, line.tokens, dialect);
}

// How many keys the statement takes typed as short as it can be: a blank only between two
// words that would run together, and each byte one key.
std::size_t typed_length(std::span<const std::uint8_t> t)
{
    item_reader reader(t);
    item before{}, it{};
    std::size_t n = 0;
    for (bool first = true; reader.next(it); first = false, before = it) {
        if (!first && runs_on(before) && runs_on(it)) ++n;
        switch (it.kind) {
        case item::keyword: n += it.t->word.size(); break;
        case item::quoted: n += 2 + it.bytes.size() + std::count(it.bytes.begin(), it.bytes.end(), '"'); break;
        case item::name:
        case item::unquoted:
        case item::text: n += it.bytes.size(); break;
        case item::line_number: n += std::to_string(it.number).size(); break;
        case item::unknown: n += 1; break;
        }
    }
    return n;
}

// ---- tokenizing

// A byte of the text, an escape taken: \xNN, \\, or a backslash as itself.
struct text_reader {
    std::string_view s;
    std::size_t at = 0;

    bool done() const { return at >= s.size(); }
    char peek(std::size_t ahead = 0) const { return at + ahead < s.size() ? s[at + ahead] : '\0'; }
    // An escape here: its byte and its length, or none.
    std::optional<std::pair<std::uint8_t, std::size_t>> escape() const
    {
        if (peek() != '\\') return std::nullopt;
        if (peek(1) == '\\') return std::pair<std::uint8_t, std::size_t>{'\\', 2};
        const auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            return -1;
        };
        if ((peek(1) == 'x' || peek(1) == 'X') && hex(peek(2)) >= 0 && hex(peek(3)) >= 0)
            return std::pair<std::uint8_t, std::size_t>{static_cast<std::uint8_t>(hex(peek(2)) * 16 + hex(peek(3))), 4};
        return std::nullopt;
    }
    // The next byte, an escape read as its byte.
    std::uint8_t take()
    {
        if (const auto e = escape()) {
            at += e->second;
            return e->first;
        }
        return static_cast<std::uint8_t>(s[at++]);
    }
    void skip_blanks()
    {
        while (peek() == ' ' || peek() == '\t') ++at;
    }
};

// The statements of Extended BASIC that TI BASIC refuses, as the words that begin them.
constexpr std::string_view extended_statements[] = {"ACCEPT", "LINPUT", "IMAGE", "SUB", "SUBEND", "SUBEXIT"};
// Extended BASIC's subprograms, which TI BASIC has not.
constexpr std::string_view extended_subprograms[] = {
    "LINK",    "INIT",     "LOAD",     "PEEK",    "SPRITE",  "DELSPRITE", "MAGNIFY", "MOTION",  "LOCATE",
    "PATTERN", "POSITION", "DISTANCE", "COINC",   "CHARPAT", "CHARSET",   "ERR",     "VERSION", "SAY",
    "SPGET",
};

class line_tokenizer {
public:
    line_tokenizer(std::string_view statement, unsigned number, basic_dialect dialect)
        : in_{statement}, number_(number), dialect_(dialect)
    {
    }

    expected<std::vector<std::uint8_t>> run()
    {
        statement_start_ = true;
        out_.reserve(in_.s.size() + 16);
        for (;;) {
            in_.skip_blanks();
            if (in_.done()) break;
            if (auto refused = next(); !refused) return refusal{refused.message()};
        }
        return std::move(out_);
    }

private:
    bool extended() const { return dialect_ == basic_dialect::extended_basic; }

    done only_extended(const char* what)
    {
        return refuse("line %u uses %s, which Extended BASIC has and TI BASIC has not", number_, what);
    }

    void emit(std::uint8_t byte)
    {
        out_.push_back(byte);
    }
    done emit_string(std::uint8_t kind, std::span<const std::uint8_t> bytes)
    {
        begin_string(kind);
        out_.insert(out_.end(), bytes.begin(), bytes.end());
        return end_string();
    }
    done emit_string(std::uint8_t kind, std::string_view text)
    {
        return emit_string(kind, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
    // A string token whose bytes the caller emits between the two.
    void begin_string(std::uint8_t kind)
    {
        emit(kind);
        string_at_ = out_.size();
        emit(0);
    }
    done end_string()
    {
        const std::size_t n = out_.size() - string_at_ - 1;
        if (n > 255) return refuse("line %u has a string of %zu characters, and one holds at most 255", number_, n);
        out_[string_at_] = static_cast<std::uint8_t>(n);
        previous_ = 0;
        return {};
    }

    done next()
    {
        const char c = in_.peek();
        const bool starts = std::exchange(statement_start_, false);
        if (c == '"') return quoted();
        if (is_digit(c) || (c == '.' && is_digit(in_.peek(1)))) return number();
        if (is_name_start(c)) return word(starts);
        if (c == ':' && in_.peek(1) == ':' && extended()) {
            in_.at += 2;
            emit(separator_token);
            previous_ = separator_token;
            line_numbers_ = false;
            statement_start_ = true;
            return {};
        }
        // TI BASIC keeps :: as two colons (typed so or apart), which part the items of PRINT
        // and DISPLAY; elsewhere they are Extended BASIC's separator.
        const bool colon_pair = c == ':' && (in_.peek(1) == ':' || colon_end_ == out_.size());
        if (!extended() && colon_pair && first_keyword_ != 0x9C && first_keyword_ != 0xA2)
            return only_extended("the statement separator ::");
        if (c == '!') {
            if (!extended()) return only_extended("the tail comment !");
            ++in_.at;
            emit(tail_token);
            rest_as_text();
            return {};
        }
        const std::string_view signs = ",;:)(&=<>+-*/^#";
        if (signs.find(c) != std::string_view::npos) {
            ++in_.at;
            const token* t = sign_token[static_cast<unsigned char>(c)];
            emit(t->byte);
            if (t->byte == colon_token) colon_end_ = out_.size();
            previous_ = 0;
            if (t->byte != comma_token) line_numbers_ = false;
            return {};
        }
        // Anything else (an escape, a character that begins no token) is a byte of a name,
        // where it stands only for a byte that LIST writes so: not a keyword's (raw or
        // escaped), and no escape of a character typed as it is, which would read back
        // otherwise.
        const auto e = in_.escape();
        const std::uint8_t b = e ? e->first : static_cast<std::uint8_t>(c);
        if (b >= 0x80 && (b >= quoted_string || token_of_byte[b]))
            return refuse("line %u has >%02X outside a string or remark, a keyword's byte: type the keyword", number_,
                          unsigned{b});
        if (e && b != '\\' && typed_as_it_is(b))
            return refuse("line %u has \\x%02X outside a string or remark, for a character typed as it is", number_,
                          unsigned{b});
        // A $ after a name and a blank would read back as the name's ($ ends a string name
        // and CHR$): the name and its $ go together.
        if (b == '$' && raw_end_ == out_.size() && !out_.empty() && is_name_char(static_cast<char>(out_.back())))
            return refuse("line %u has a $ apart from the name before it (%s)", number_,
                          std::string(in_.s.substr(raw_from_, in_.at + 1 - raw_from_)).c_str());
        if (raw_end_ != out_.size()) raw_from_ = in_.at;
        emit(in_.take());
        raw_end_ = out_.size();
        previous_ = 0;
        line_numbers_ = false;
        return {};
    }

    done quoted()
    {
        ++in_.at;
        begin_string(quoted_string);
        for (;;) {
            copy_run('"');
            if (in_.done()) return refuse("line %u has a string that is not closed", number_);
            if (in_.peek() == '"') {
                if (in_.peek(1) != '"') break;
                in_.at += 2;
                out_.push_back('"');
                continue;
            }
            out_.push_back(in_.take());
        }
        ++in_.at;
        line_numbers_ = false;
        return end_string();
    }

    done number()
    {
        const std::size_t from = in_.at;
        while (is_digit(in_.peek())) ++in_.at;
        const std::size_t digits_end = in_.at;
        if (in_.peek() == '.') {
            ++in_.at;
            while (is_digit(in_.peek())) ++in_.at;
        }
        if (in_.peek() == 'E') {
            const std::size_t sign = (in_.peek(1) == '+' || in_.peek(1) == '-') ? 1 : 0;
            if (is_digit(in_.peek(1 + sign))) {
                in_.at += 1 + sign;
                while (is_digit(in_.peek())) ++in_.at;
            }
        }
        const std::string_view text = in_.s.substr(from, in_.at - from);
        // After GOTO, THEN and the like, digits alone are a line number.
        if (line_numbers_ && in_.at == digits_end) {
            unsigned value = 0;
            for (const char d : text) value = std::min(value * 10 + static_cast<unsigned>(d - '0'), 100000u);
            if (value <= 0xFFFF) {
                emit(line_number_token);
                emit(static_cast<std::uint8_t>(value >> 8));
                emit(static_cast<std::uint8_t>(value));
                previous_ = 0;
                return {};
            }
        }
        line_numbers_ = false;
        return emit_string(unquoted_string, text);
    }

    std::string_view read_word()
    {
        const std::size_t from = in_.at;
        while (is_name_char(in_.peek())) ++in_.at;
        if (in_.peek() == '$') ++in_.at;
        return in_.s.substr(from, in_.at - from);
    }

    // A word that begins a statement only Extended BASIC has; in TI BASIC the same word
    // before = or ( is a name given a value (ACCEPT=23), except SUB, which is a keyword.
    bool is_extended_statement(std::string_view w)
    {
        if (std::find(std::begin(extended_statements), std::end(extended_statements), w) == std::end(extended_statements))
            return false;
        if (w == "SUB") return true;
        text_reader after = in_;
        after.skip_blanks();
        return after.peek() != '=' && after.peek() != '(';
    }

    // A name: its bytes as they are.
    done name(std::string_view w, std::size_t from)
    {
        if (!extended()) {
            if (previous_ == 0xA2 && (w == "AT" || w == "USING" || w == "SIZE" || w == "BEEP" || w == "ERASE"))
                return only_extended(format_text("DISPLAY %s", std::string(w).c_str()).c_str());
            if (previous_ == 0x9C && w == "USING") return only_extended("PRINT USING");
            if (previous_ == 0x9B && (w == "ERROR" || w == "WARNING"))
                return only_extended(format_text("ON %s", std::string(w).c_str()).c_str());
            if (previous_ == 0xB0 || previous_ == 0x81)
                return only_extended(previous_ == 0xB0 ? "a statement after THEN" : "a statement after ELSE");
        }
        // A name right after another would run into it (T O reads back as TO).
        if (raw_end_ == out_.size() && !out_.empty() && is_name_char(static_cast<char>(out_.back())))
            return refuse("line %u has two names one after the other (%s)", number_,
                          std::string(in_.s.substr(raw_from_, in_.at - raw_from_)).c_str());
        raw_from_ = from;
        out_.insert(out_.end(), w.begin(), w.end());
        raw_end_ = out_.size();
        previous_ = 0;
        line_numbers_ = false;
        return {};
    }

    done word(bool starts)
    {
        const std::size_t from = in_.at;
        std::string_view w = read_word();
        if (w == "REM$") { // a remark that begins with '$'
            in_.at = from + 3;
            w = "REM";
        }
        if (!extended() && starts && is_extended_statement(w))
            return only_extended(format_text("the statement %s", std::string(w).c_str()).c_str());
        const token* k = keyword_named(w, dialect_);
        if (!k) return name(w, from);
        if (!extended() && (previous_ == 0xB0 || previous_ == 0x81))
            return only_extended(previous_ == 0xB0 ? "a statement after THEN" : "a statement after ELSE");
        if (!extended() && previous_ == 0x9B && k->byte == 0x8E) return only_extended("ON BREAK");
        emit(k->byte);
        if (first_keyword_ == 0) first_keyword_ = k->byte;
        const std::uint8_t before = previous_;
        previous_ = k->byte;
        line_numbers_ = false;
        return after_keyword(k->byte, before);
    }

    // What a keyword does to the words after it.
    done after_keyword(std::uint8_t keyword, std::uint8_t before)
    {
        switch (keyword) {
        case rem_token:
            // LIST writes TI BASIC's REM with a blank before its text, which it keeps as typed.
            if (!extended() && in_.peek() == ' ') ++in_.at;
            // Extended BASIC's LIST writes the text right after REM: a letter or digit there,
            // given as an escape, would read back as one name with REM.
            if (const auto e = in_.escape(); extended() && e && is_name_char(static_cast<char>(e->first)))
                return refuse("line %u has \\x%02X right after REM, which would read back as one name with it",
                              number_, unsigned{e->first});
            rest_as_text();
            return {};
        case 0x93: return data_items();
        case 0xA3: return image_text();
        case 0x9D: return subprogram_name(true);
        case 0xA1: // GO SUB, or SUB's name
            if (before != 0x85) return subprogram_name(false);
            line_numbers_ = true;
            return {};
        case 0xB1: line_numbers_ = before == 0x85; return {}; // GO TO
        // GOTO, GOSUB, THEN, ELSE, RESTORE, RUN, BREAK, UNBREAK, ERROR, RETURN, USING: a
        // line number may follow.
        case 0x86: case 0x87: case 0xB0: case 0x81: case 0x94: case 0xA9: case 0x8E: case 0x8F: case 0xA5:
        case 0x88: case 0xED: line_numbers_ = true; return {};
        default: return {};
        }
    }

    // CALL's subprogram, or SUB's: an unquoted string.
    done subprogram_name(bool call)
    {
        in_.skip_blanks();
        if (!is_name_start(in_.peek())) return {};
        const std::string_view w = read_word();
        if (call && !extended() &&
            std::find(std::begin(extended_subprograms), std::end(extended_subprograms), w) != std::end(extended_subprograms))
            return only_extended(format_text("CALL %s", std::string(w).c_str()).c_str());
        return emit_string(unquoted_string, w);
    }

    void rest_as_text()
    {
        while (!in_.done()) {
            copy_run('\\');
            if (!in_.done()) emit(in_.take());
        }
    }

    // Copies the bytes up to the next `stop` or backslash (an escape), or the end, as they are.
    void copy_run(char stop)
    {
        const std::size_t from = in_.at;
        while (in_.at < in_.s.size() && in_.s[in_.at] != stop && in_.s[in_.at] != '\\') ++in_.at;
        out_.insert(out_.end(), in_.s.begin() + static_cast<std::ptrdiff_t>(from),
                    in_.s.begin() + static_cast<std::ptrdiff_t>(in_.at));
    }

    // DATA's items, to the end of the line: each trimmed, quoted or not, an empty one
    // leaving only its comma.
    done data_items()
    {
        for (;;) {
            in_.skip_blanks();
            if (in_.done()) return {};
            if (in_.peek() == '"') {
                if (auto q = quoted(); !q) return q;
                in_.skip_blanks();
            } else if (in_.peek() != ',') {
                std::vector<std::uint8_t> bytes;
                while (!in_.done() && in_.peek() != ',') bytes.push_back(in_.take());
                while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
                if (auto u = emit_string(unquoted_string, bytes); !u) return u;
            }
            if (in_.done()) return {};
            if (in_.peek() != ',') return refuse("line %u has a DATA item that goes on after its closing quote", number_);
            ++in_.at;
            emit(comma_token);
        }
    }

    // IMAGE's format: a quoted string, or the rest of the line.
    done image_text()
    {
        in_.skip_blanks();
        if (in_.peek() == '"') return quoted();
        std::vector<std::uint8_t> bytes;
        while (!in_.done()) bytes.push_back(in_.take());
        while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
        return bytes.empty() ? done{} : emit_string(unquoted_string, bytes);
    }

    text_reader in_;
    unsigned number_;
    basic_dialect dialect_;
    std::vector<std::uint8_t> out_;
    bool line_numbers_ = false;    // a number here is a line number (after GOTO, THEN, ...)
    bool statement_start_ = true;
    std::uint8_t previous_ = 0;    // the keyword just before, or 0
    std::uint8_t first_keyword_ = 0; // the line's first keyword, or 0
    std::size_t string_at_ = 0;      // where the string token being made keeps its length
    std::size_t raw_end_ = SIZE_MAX; // where the bytes of a name just emitted end
    std::size_t colon_end_ = SIZE_MAX; // where a colon just emitted ends
    std::size_t raw_from_ = 0;       // where in the text that name began
};

// ---- the forms

constexpr std::uint16_t program_top = 0x37D7;
constexpr std::uint16_t long_top = 0xFFE7;
constexpr std::uint16_t long_mark = 0xABCD;
constexpr unsigned long_record = 254;
constexpr unsigned merge_record = 163;

unsigned word_at(std::span<const std::uint8_t> b, std::size_t at)
{
    return unsigned{b[at]} << 8 | b[at + 1];
}
void put_word(std::vector<std::uint8_t>& b, unsigned w)
{
    b.push_back(static_cast<std::uint8_t>(w >> 8));
    b.push_back(static_cast<std::uint8_t>(w));
}

std::uint16_t check_word(unsigned first, unsigned last, bool is_protected)
{
    const unsigned check = first ^ last;
    return static_cast<std::uint16_t>(is_protected ? 0x10000 - check : check);
}

// The bytes the line table and the lines of `program` take in memory.
std::size_t memory_size(const basic_program& program)
{
    std::size_t size = 4 * program.lines.size();
    for (const basic_line& line : program.lines) size += line.tokens.size() + 2;
    return size;
}

// The table and lines of `program` as they lie in memory up to `top`, after `header` bytes
// left for the caller (a PROGRAM file's header), and the table's first and last address.
// Room is kept for the last sector's rest and a TIFILES header put before them.
struct laid_out {
    std::vector<std::uint8_t> bytes;
    unsigned first = 0;
    unsigned last = 0;
};
laid_out lay_out(const basic_program& program, unsigned top, std::size_t header)
{
    const std::size_t size = memory_size(program);
    laid_out out;
    out.bytes.reserve(header + size + sector_size + tifiles_header_size);
    out.bytes.resize(header);
    out.first = top + 1 - static_cast<unsigned>(size);
    out.last = out.first + 4 * static_cast<unsigned>(program.lines.size()) - 1;
    // The lines follow the table, the highest first; the table lists them so too.
    unsigned at = out.last + 1;
    std::vector<unsigned> starts(program.lines.size());
    for (std::size_t i = program.lines.size(); i-- > 0;) {
        starts[i] = at + 1;
        at += static_cast<unsigned>(program.lines[i].tokens.size()) + 2;
    }
    for (std::size_t i = program.lines.size(); i-- > 0;) {
        put_word(out.bytes, program.lines[i].number);
        put_word(out.bytes, starts[i]);
    }
    for (std::size_t i = program.lines.size(); i-- > 0;) {
        const basic_line& line = program.lines[i];
        out.bytes.push_back(static_cast<std::uint8_t>(line.tokens.size() + 1));
        out.bytes.insert(out.bytes.end(), line.tokens.begin(), line.tokens.end());
        out.bytes.push_back(0);
    }
    return out;
}

// The lines of a table and lines read from memory (`image`, whose first byte is at address
// `base`), from the table at `first`->`last`.
expected<basic_program> read_lines(std::span<const std::uint8_t> image, unsigned base, unsigned first, unsigned last,
                                   unsigned top, bool is_protected)
{
    if (last < first || (last - first + 1) % 4 != 0 || first < base || top < last ||
        top - base >= image.size())
        return refusal{"its header's addresses do not frame a line table"};
    basic_program program;
    program.is_protected = is_protected;
    for (unsigned entry = first; entry + 3 <= last; entry += 4) {
        const unsigned number = word_at(image, entry - base);
        const unsigned start = word_at(image, entry + 2 - base);
        if (start <= last + 1 || start > top)
            return refuse("its line %u lies outside the program (at >%04X)", number, start);
        const std::size_t length = image[start - 1 - base];
        if (length == 0 || start + length - 1 > top || image[start + length - 1 - base] != 0)
            return refuse("its line %u runs past the program's end or has no end byte", number);
        const auto tokens = image.subspan(start - base, length - 1);
        program.lines.push_back({static_cast<std::uint16_t>(number), {tokens.begin(), tokens.end()}});
    }
    std::reverse(program.lines.begin(), program.lines.end());
    for (std::size_t i = 1; i < program.lines.size(); ++i)
        if (program.lines[i].number <= program.lines[i - 1].number)
            return refuse("its line table is not in order at line %u", unsigned{program.lines[i].number});
    return program;
}

// A PROGRAM file's bytes (header and body), when its header checks.
std::optional<expected<basic_file>> program_form(std::span<const std::uint8_t> b)
{
    if (b.size() < 8 + 4) return std::nullopt;
    const unsigned check = word_at(b, 0), last = word_at(b, 2), first = word_at(b, 4), top = word_at(b, 6);
    const bool plain = check == (first ^ last);
    const bool guarded = check == check_word(first, last, true) && !plain;
    if (!plain && !guarded) return std::nullopt;
    if (last < first || top < last || std::size_t{top - first} + 1 + 8 > b.size()) return std::nullopt;
    auto program = read_lines(b.subspan(8), first, first, last, top, guarded);
    if (!program) return expected<basic_file>(refusal{program.message()});
    return expected<basic_file>(basic_file{std::move(*program), basic_form::program});
}

std::optional<expected<basic_file>> long_form(const std::vector<std::span<const std::uint8_t>>& records)
{
    if (records.empty() || records[0].size() != 10 || word_at(records[0], 0) != long_mark) return std::nullopt;
    const unsigned first = word_at(records[0], 2), last = word_at(records[0], 4), check = word_at(records[0], 6);
    const unsigned top = word_at(records[0], 8);
    const bool plain = check == (first ^ last);
    if (!plain && check != check_word(first, last, true))
        return expected<basic_file>(refusal{"its first record's check word does not match its addresses"});
    std::vector<std::uint8_t> image;
    for (std::size_t i = 1; i < records.size(); ++i) image.insert(image.end(), records[i].begin(), records[i].end());
    if (top < first || image.size() != std::size_t{top - first} + 1)
        return expected<basic_file>(refuse("its records hold %zu bytes, and its addresses >%04X->%04X frame %u",
                                           image.size(), first, top, top >= first ? top - first + 1 : 0));
    auto program = read_lines(image, first, first, last, top, !plain);
    if (!program) return expected<basic_file>(refusal{program.message()});
    return expected<basic_file>(basic_file{std::move(*program), basic_form::long_program});
}

std::optional<expected<basic_file>> merge_form(const std::vector<std::span<const std::uint8_t>>& records)
{
    if (records.empty() || records.back().size() != 2 || word_at(records.back(), 0) != 0xFFFF) return std::nullopt;
    basic_file file;
    file.form = basic_form::merge;
    for (std::size_t i = 0; i + 1 < records.size(); ++i) {
        const auto r = records[i];
        if (r.size() < 3 || r.back() != 0) return expected<basic_file>(refuse("its record %zu is no program line", i));
        const unsigned number = word_at(r, 0);
        if (!file.program.lines.empty() && number <= file.program.lines.back().number)
            return expected<basic_file>(refuse("its lines are not in order at line %u", number));
        file.program.lines.push_back({static_cast<std::uint16_t>(number), {r.begin() + 2, r.end() - 1}});
    }
    return expected<basic_file>(std::move(file));
}

} // namespace

const char* basic_form_name(basic_form form)
{
    switch (form) {
    case basic_form::program: return "PROGRAM";
    case basic_form::long_program: return "INT/VAR 254";
    case basic_form::merge: return "DIS/VAR 163";
    }
    return "";
}

std::optional<expected<basic_file>> basic_file_in(const tifiles_file_info& info, std::span<const std::uint8_t> body)
{
    if (info.flags & tifiles_file_info::program_flag) {
        auto found = program_form(body.first(std::min<std::size_t>(body.size(), info.body_bytes())));
        if (!found) return expected<basic_file>(refusal{"it is a PROGRAM file whose header is no BASIC program's"});
        return found;
    }
    const bool int_var = (info.flags & ~tifiles_file_info::protected_flag) ==
                         (tifiles_file_info::variable_flag | tifiles_file_info::internal_flag);
    const bool dis_var = (info.flags & ~tifiles_file_info::protected_flag) == tifiles_file_info::variable_flag;
    if (!(int_var && info.record_length == long_record) && !(dis_var && info.record_length == merge_record))
        return std::nullopt;
    const auto records = variable_records(info, body);
    if (!records) return expected<basic_file>(refusal{"its records do not read"});
    auto found = int_var ? long_form(*records) : merge_form(*records);
    if (!found)
        return expected<basic_file>(refusal{int_var ? "it is an INT/VAR 254 file whose first record is no program's"
                                                    : "it is a DIS/VAR 163 file that does not end as a MERGE file"});
    return found;
}

std::optional<expected<basic_file>> basic_file_in(std::span<const std::uint8_t> bytes)
{
    if (const auto header = read_tifiles_header(bytes))
        return basic_file_in(*header, bytes.subspan(std::min(bytes.size(), tifiles_header_size)));
    if (const auto v9t9 = read_v9t9_header(bytes))
        return basic_file_in(v9t9->info, bytes.subspan(std::min(bytes.size(), v9t9_header_size)));
    return program_form(bytes);
}

std::string basic_line_text(const basic_line& line, basic_dialect dialect)
{
    std::string out;
    append_line(out, line, dialect);
    return out;
}

std::vector<unsigned> remarks_run_on(const basic_program& program)
{
    std::vector<unsigned> lines;
    for (const basic_line& line : program.lines) {
        item_reader reader(line.tokens);
        item before{}, it{};
        for (bool first = true; reader.next(it); first = false, before = it)
            if (!first && it.kind == item::text && before.t->byte == rem_token && !it.bytes.empty() &&
                is_name_char(static_cast<char>(it.bytes[0])))
                lines.push_back(line.number);
    }
    return lines;
}

std::string basic_listing(const basic_program& program, basic_dialect dialect)
{
    std::string out;
    std::size_t size = 0;
    for (const basic_line& line : program.lines) size += 8 + 2 * line.tokens.size();
    out.reserve(size);
    for (const basic_line& line : program.lines) {
        append_line(out, line, dialect);
        out += '\n';
    }
    return out;
}

expected<basic_program> tokenize_basic(std::string_view text, basic_dialect dialect)
{
    basic_program program;
    program.lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    std::size_t text_line = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++text_line;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t begins = line.find_first_not_of(" \t");
        if (begins == std::string_view::npos) continue;
        line.remove_prefix(begins);
        std::size_t digits = 0;
        while (digits < line.size() && is_digit(line[digits])) ++digits;
        if (digits == 0) return refuse("text line %zu begins with no line number", text_line);
        unsigned number = 0;
        for (std::size_t i = 0; i < digits; ++i) number = std::min(number * 10 + unsigned(line[i] - '0'), 99999u);
        if (number < 1 || number > 32767)
            return refuse("text line %zu's number %s is outside 1-32767", text_line, std::string(line.substr(0, digits)).c_str());

        std::string_view statement = line.substr(digits);
        if (!statement.empty() && statement.front() == ' ') statement.remove_prefix(1);
        auto tokens = line_tokenizer(statement, number, dialect).run();
        if (!tokens) return refusal{tokens.message()};
        if (tokens->empty()) return refuse("line %u holds no statement", number);
        if (tokens->size() > most_line_tokens)
            return refuse("line %u takes %zu bytes tokenized, more than the %zu a line holds", number, tokens->size(),
                          most_line_tokens);
        // Typed, each item takes at most the characters it has here and one blank: only a
        // line longer than half the editor's is counted.
        const std::size_t most = most_typed_characters(dialect);
        const std::size_t typed =
            digits + 1 + 2 * statement.size() <= most ? 0 : std::to_string(number).size() + 1 + typed_length(*tokens);
        if (typed > most)
            return refuse("line %u takes %zu characters typed, more than the %zu that %s takes", number, typed, most,
                          dialect == basic_dialect::ti_basic ? "TI BASIC" : "Extended BASIC");
        program.lines.push_back({static_cast<std::uint16_t>(number), std::move(*tokens)});
    }
    // The console sorts the lines; a number given twice is refused, naming it.
    const auto by_number = [](const basic_line& a, const basic_line& b) { return a.number < b.number; };
    if (!std::is_sorted(program.lines.begin(), program.lines.end(), by_number))
        std::stable_sort(program.lines.begin(), program.lines.end(), by_number);
    for (std::size_t i = 1; i < program.lines.size(); ++i)
        if (program.lines[i].number == program.lines[i - 1].number)
            return refuse("line %u is given twice", unsigned{program.lines[i].number});
    return program;
}

std::size_t most_program_bytes(basic_form form)
{
    return form == basic_form::long_program ? std::size_t{long_top} - 0xA040 + 1 : std::size_t{program_top} - 0x0998 + 1;
}

expected<record_file> basic_record_file(const basic_program& program, basic_form form)
{
    if (program.lines.empty()) return refusal{"the program has no line"};
    if (form == basic_form::merge) {
        // Each line's record, [number][tokens][>00], one after another in `bytes`.
        std::vector<std::uint8_t> bytes;
        std::vector<std::size_t> ends;
        for (const basic_line& line : program.lines) {
            if (line.tokens.size() + 3 > merge_record)
                return refuse("line %u takes %zu bytes, more than the %u of a MERGE record", unsigned{line.number},
                              line.tokens.size() + 3, merge_record);
            put_word(bytes, line.number);
            bytes.insert(bytes.end(), line.tokens.begin(), line.tokens.end());
            bytes.push_back(0);
            ends.push_back(bytes.size());
        }
        put_word(bytes, 0xFFFF);
        ends.push_back(bytes.size());
        std::vector<std::span<const std::uint8_t>> records;
        for (std::size_t i = 0, from = 0; i < ends.size(); from = ends[i++])
            records.push_back(std::span<const std::uint8_t>(bytes).subspan(from, ends[i] - from));
        return variable_file_of(records, merge_record, false);
    }
    const unsigned top = form == basic_form::long_program ? long_top : program_top;
    const std::size_t size = memory_size(program);
    if (size > most_program_bytes(form))
        return refuse("the program takes %zu bytes, more than the %zu of %s", size, most_program_bytes(form),
                      form == basic_form::program ? "VDP memory with the disk controller's 3 files (-long saves it for "
                                                    "the 32K card)"
                                                  : "the 32K card's program space");
    const std::size_t header = form == basic_form::long_program ? 0 : 8;
    laid_out memory = lay_out(program, top, header);
    const std::uint16_t check = check_word(memory.first, memory.last, program.is_protected);
    if (form == basic_form::long_program) {
        std::vector<std::uint8_t> first;
        for (const unsigned w : {unsigned{long_mark}, memory.first, memory.last, unsigned{check}, top})
            put_word(first, w);
        std::vector<std::span<const std::uint8_t>> records{first};
        const std::span<const std::uint8_t> all(memory.bytes);
        for (std::size_t at = 0; at < all.size(); at += long_record)
            records.push_back(all.subspan(at, std::min<std::size_t>(long_record, all.size() - at)));
        return variable_file_of(records, long_record, true);
    }
    std::vector<std::uint8_t> bytes = std::move(memory.bytes);
    std::vector<std::uint8_t> words;
    for (const unsigned w : {unsigned{check}, memory.last, memory.first, top}) put_word(words, w);
    std::copy(words.begin(), words.end(), bytes.begin());
    record_file file;
    file.info.flags = tifiles_file_info::program_flag;
    file.info.sectors = static_cast<unsigned>((bytes.size() + sector_size - 1) / sector_size);
    file.info.eof_offset = static_cast<std::uint8_t>(bytes.size() % sector_size);
    bytes.resize(std::size_t{file.info.sectors} * sector_size, 0);
    file.body = std::move(bytes);
    return file;
}

} // namespace formats
