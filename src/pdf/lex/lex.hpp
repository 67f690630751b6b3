#pragma once
// The PDF object syntax: values with the exact byte spans of their text, and
// the lexer that reads them from a file or a decoded object stream.
//
// Every value keeps where its text lies in the buffer it came from, and every
// dictionary entry where its key and value lie, so that an update can splice
// bytes at those offsets instead of writing whole dictionaries again.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/error.hpp"

namespace pdf {

struct SpannedObject;
struct DictEntry;

struct PdfName {
    std::string bytes;  // without the "/", "#" escapes decoded
};

struct PdfString {
    std::string bytes;  // decoded bytes of a literal or hex string
};

struct PdfRef {
    std::uint32_t num = 0;
    std::uint16_t gen = 0;
};

struct PdfArray {
    std::vector<SpannedObject> items;  // in source order
};

struct PdfDict {
    std::vector<DictEntry> entries;  // in source order; no two keys are equal
    std::size_t close = 0;           // offset of the first ">" of the closing ">>"
};

// The kinds in their fixed order (the order is the kind's number).
enum class PdfKind { Null, Bool, Int, Real, Name, String, Array, Dict, Ref };

struct PdfObject {
    std::variant<std::monostate, bool, std::int64_t, double, PdfName, PdfString, PdfArray,
                 PdfDict, PdfRef>
        v;

    PdfKind kind() const { return static_cast<PdfKind>(v.index()); }
    bool is(PdfKind k) const { return kind() == k; }

    const bool* as_bool() const { return std::get_if<bool>(&v); }
    const std::int64_t* as_int() const { return std::get_if<std::int64_t>(&v); }
    const double* as_real() const { return std::get_if<double>(&v); }
    const PdfName* as_name() const { return std::get_if<PdfName>(&v); }
    const PdfString* as_string() const { return std::get_if<PdfString>(&v); }
    const PdfArray* as_array() const { return std::get_if<PdfArray>(&v); }
    const PdfDict* as_dict() const { return std::get_if<PdfDict>(&v); }
    const PdfRef* as_ref() const { return std::get_if<PdfRef>(&v); }

    // True when the value is the name with exactly these bytes.
    bool is_name(std::string_view name) const {
        const PdfName* n = as_name();
        return n && n->bytes == name;
    }
};

struct SpannedObject {
    PdfObject object;
    std::size_t start = 0;  // the value's first byte, after white space and comments
    std::size_t end = 0;    // just after the value's last byte
};

struct DictEntry {
    std::string key;  // "#" escapes decoded, without "/"
    PdfObject value;
    std::size_t value_start = 0;
    std::size_t value_end = 0;
    std::size_t key_start = 0;  // offset of the key's "/"
};

namespace lex {

inline constexpr std::size_t MAX_DEPTH = 48;
inline constexpr std::size_t MAX_VALUES = 1000000;

// A cursor over one borrowed buffer. Offsets in values and messages index it.
struct Lexer {
    std::string_view bytes;
    std::size_t pos = 0;
    std::size_t values = 0;  // values begun in the current top-level parse

    explicit Lexer(std::string_view b, std::size_t at = 0) : bytes(b), pos(at) {}
};

bool is_white(unsigned char c);
bool is_delimiter(unsigned char c);

// Skips white space and comments in any mix.
void skip_space(Lexer& lx);

// Parses one value at the position and leaves the position just after it.
// Callers pass depth 0 (and reset `values` before each top-level parse).
lib::Result<SpannedObject> parse_object(Lexer& lx, std::size_t depth);

// With the position on a "/", reads the name that follows. Never fails.
std::string read_name(Lexer& lx);

// Skips white space and comments, then reads a run of at most `max_digits`
// decimal digits; the byte after them is not examined.
lib::Result<std::uint64_t> read_uint(Lexer& lx, std::size_t max_digits);

// Skips white space and comments (which stays done), then moves past the
// keyword when it follows and is itself followed by white space, a delimiter
// or the end of the buffer.
bool match_keyword(Lexer& lx, std::string_view keyword);

// The first entry with this key, or null.
const DictEntry* dict_get(const PdfDict& dict, std::string_view key);

// Appends a name token: "/" and the bytes, with "#" escapes for bytes below
// 0x21, above 0x7E, "#" and the delimiters.
void write_name_token(std::string_view name, std::string& out);

// Appends the value's PDF syntax (a fresh serialisation; spans are ignored).
void write_object(const PdfObject& object, std::string& out);

}  // namespace lex
}  // namespace pdf
