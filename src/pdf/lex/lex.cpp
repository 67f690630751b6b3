/*
 * Converts between PDF object syntax and PdfObject values. parse_object skips space, picks a
 * parser by the first byte and returns the value with its start and end offsets; arrays and
 * dictionaries call back into it one level deeper. On success each parser leaves lx.pos just past
 * what it consumed, which is where the next read starts, but a failure does not restore the
 * position. write_object goes the other way and appends to a string, choosing forms that the
 * parsers here accept.
 */
#include "pdf/lex/lex.hpp"

#include <charconv>
#include <cmath>
#include <string_view>
#include <unordered_set>

#include "lib/utf8.hpp"

namespace pdf::lex {

using lib::fail;
using lib::Result;

// The zero byte counts as white space, while the vertical tab, 11, does not.
bool is_white(unsigned char c) {
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

// These bytes end a token without any space, so "/A/B" is two names.
bool is_delimiter(unsigned char c) {
    switch (c) {
        case '(': case ')': case '<': case '>': case '[': case ']':
        case '{': case '}': case '/': case '%':
            return true;
        default:
            return false;
    }
}

namespace {

bool ends_token(unsigned char c) { return is_white(c) || is_delimiter(c); }

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Gives -1 for a byte that is not a hex digit, which callers test before using the value.
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The caller must have checked i against the size. The cast keeps bytes above 0x7F from turning
// negative in comparisons and arithmetic.
unsigned char at(const Lexer& lx, std::size_t i) { return static_cast<unsigned char>(lx.bytes[i]); }

// Offset just after the token that begins at `from`.
std::size_t token_end(const Lexer& lx, std::size_t from) {
    // If the first byte is itself a delimiter, the token is empty; parse_keyword relies on this to
    // reject a stray ")" or ">".
    std::size_t i = from;
    while (i < lx.bytes.size() && !ends_token(at(lx, i))) ++i;
    return i;
}

// Expects j at the opening parenthesis. Balanced inner parentheses belong to the text and need no
// escape, so "(a(b)c)" yields a(b)c.
Result<SpannedObject> parse_literal(Lexer& lx, std::size_t j) {
    std::string out;
    std::size_t i = j + 1;
    std::size_t n = lx.bytes.size();
    int nest = 1;
    while (true) {
        if (i >= n) return fail("unterminated string at byte {}", j);
        unsigned char c = at(lx, i++);
        if (c == '(') {
            ++nest;
            out += '(';
        } else if (c == ')') {
            // The parenthesis that brings the count to zero closes the string and is not stored.
            if (--nest == 0) break;
            out += ')';
        } else if (c == '\r') {
            // A bare CR and a CR LF pair both become a single LF.
            out += '\n';
            if (i < n && at(lx, i) == '\n') ++i;
        } else if (c == '\\') {
            if (i >= n) return fail("unterminated string at byte {}", j);
            unsigned char e = at(lx, i++);
            switch (e) {
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                // A backslash before a line end joins the two lines, so nothing is stored. The
                // next case does the same for CR and for CR LF.
                case '\n': break;
                case '\r':
                    if (i < n && at(lx, i) == '\n') ++i;
                    break;
                default:
                    if (e >= '0' && e <= '7') {
                        // Takes one to three octal digits: \101 is 65, the letter A. Three digits
                        // can exceed a byte, and the mask keeps the low eight bits, so \400
                        // becomes 0.
                        unsigned v = e - '0';
                        for (int k = 0; k < 2 && i < n && at(lx, i) >= '0' && at(lx, i) <= '7'; ++k)
                            v = v * 8 + (at(lx, i++) - '0');
                        out += static_cast<char>(v & 0xFF);
                    } else {
                        // Other escaped characters stand for themselves. An escaped parenthesis
                        // lands here and so never changes the nesting count.
                        out += static_cast<char>(e);
                    }
            }
        } else {
            out += static_cast<char>(c);
        }
    }
    lx.pos = i;
    return SpannedObject{PdfObject{PdfString{std::move(out)}}, j, i};
}

// White space may stand anywhere between digits, even inside a pair, which is why it is skipped
// before each one.
Result<SpannedObject> parse_hex(Lexer& lx, std::size_t j) {
    std::string out;
    std::size_t i = j + 1;
    std::size_t n = lx.bytes.size();
    auto skip_white = [&] {
        while (i < n && is_white(at(lx, i))) ++i;
    };
    while (true) {
        skip_white();
        if (i >= n) return fail("unterminated hex string at byte {}", j);
        if (at(lx, i) == '>') { ++i; break; }
        int hi = hex_value(at(lx, i));
        if (hi < 0) return fail("bad hex string at byte {}", j);
        ++i;
        skip_white();
        if (i >= n) return fail("unterminated hex string at byte {}", j);
        if (at(lx, i) == '>') {
            // With an odd number of digits the missing last one is zero: <4A7> gives the bytes 4A
            // and 70.
            out += static_cast<char>(hi * 16);
            ++i;
            break;
        }
        int lo = hex_value(at(lx, i));
        if (lo < 0) return fail("bad hex string at byte {}", j);
        ++i;
        out += static_cast<char>(hi * 16 + lo);
    }
    lx.pos = i;
    return SpannedObject{PdfObject{PdfString{std::move(out)}}, j, i};
}

// A real token: optional sign, digits with one "." (digits on at least one
// side), optional exponent.
bool real_syntax(std::string_view t) {
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t int_digits = 0, frac_digits = 0;
    while (i < t.size() && is_digit(t[i])) { ++i; ++int_digits; }
    // Without a point the token is not a real, so "1e5" is refused.
    if (i >= t.size() || t[i] != '.') return false;
    ++i;
    while (i < t.size() && is_digit(t[i])) { ++i; ++frac_digits; }
    // Rejects a lone "." or "+.", while "4." and ".5" pass.
    if (int_digits + frac_digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < t.size() && is_digit(t[i])) { ++i; ++exp_digits; }
        if (exp_digits == 0) return false;
    }
    // Leftover characters make the token invalid: "1.2.3" stops at the second point.
    return i == t.size();
}

// Whether a real whose conversion is out of range underflowed (to zero)
// rather than overflowed: the decimal exponent of its first significant digit.
bool underflows(std::string_view t) {
    std::size_t e = t.find_first_of("eE");
    std::string_view mant = t.substr(0, e);
    long long exp10 = 0;
    if (e != std::string_view::npos) {
        std::string_view ex = t.substr(e + 1);
        bool neg = !ex.empty() && ex[0] == '-';
        if (!ex.empty() && (ex[0] == '-' || ex[0] == '+')) ex.remove_prefix(1);
        long long v = 0;
        // The cap keeps v from overflowing on a very long exponent and is still far beyond the
        // range of a double.
        for (char c : ex) v = std::min<long long>(v * 10 + (c - '0'), 1000000000LL);
        exp10 = neg ? -v : v;
    }
    long long pos = 0;  // position of the digit relative to the point
    std::size_t point = mant.find('.');
    std::size_t first = mant.find_first_of("123456789");
    // With no digit from 1 to 9 the value is zero whatever the exponent.
    if (first == std::string_view::npos) return true;
    // For 0.001e-400 the point is at 1 and the digit at 4, so pos is -3 and the sum -403:
    // underflow. For 123.0e400 pos is 3 - 0 - 1 = 2 and the sum 402: overflow.
    pos = point == std::string_view::npos || first < point
              ? static_cast<long long>(
                    (point == std::string_view::npos ? mant.size() : point) - first) - 1
              : -static_cast<long long>(first - point);
    return exp10 + pos < 0;
}

// Reads a real, an integer or a reference. The whole token must be used up, so "12abc" is an error
// rather than 12 with a remainder.
Result<SpannedObject> parse_number(Lexer& lx, std::size_t j) {
    std::size_t e = token_end(lx, j);
    std::string_view t = lx.bytes.substr(j, e - j);
    if (!lib::is_valid_utf8(t)) return fail("bad number at byte {}", j);
    if (t.find('.') != std::string_view::npos) {
        if (!real_syntax(t)) return fail("bad number at byte {}", j);
        std::string_view u = t;
        // from_chars does not accept a leading plus sign.
        if (!u.empty() && u[0] == '+') u.remove_prefix(1);
        double d = 0;
        auto r = std::from_chars(u.data(), u.data() + u.size(), d, std::chars_format::general);
        // from_chars reports the same error for values too small and too large. The small ones
        // become zero with their sign kept; the large ones fail.
        if (r.ec == std::errc::result_out_of_range && underflows(u)) {
            d = u[0] == '-' ? -0.0 : 0.0;
        } else if (r.ec != std::errc() || r.ptr != u.data() + u.size() || !std::isfinite(d)) {
            return fail("bad number at byte {}", j);
        }
        lx.pos = e;
        return SpannedObject{PdfObject{d}, j, e};
    }
    std::string_view u = t;
    bool plus = !u.empty() && u[0] == '+';
    if (plus) u.remove_prefix(1);
    // from_chars takes a "-" itself but never a "+", and no second sign.
    if (u.empty() || (u[0] != '-' && !is_digit(u[0])) || (u[0] == '-' && plus))
        return fail("bad number at byte {}", j);
    std::int64_t v = 0;
    auto r = std::from_chars(u.data(), u.data() + u.size(), v);
    if (r.ec != std::errc() || r.ptr != u.data() + u.size()) return fail("bad number at byte {}", j);
    // Set before looking ahead, so that if no reference follows, the integer stands and reading
    // resumes right after it.
    lx.pos = e;

    // An unsigned integer may begin a reference N G R.
    bool digits_only = !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
    // These limits make v fit the 32-bit object number it is cast to below.
    if (digits_only && t.size() <= 10 && v < 4294967296LL && e < lx.bytes.size()) {
        std::size_t n = lx.bytes.size();
        // A separate lexer looks ahead so that lx stays put. In "[12 0 15]" it reads 12 and 0,
        // finds no R, and the 0 is later parsed as an element of its own.
        Lexer probe(lx.bytes, e);
        skip_space(probe);
        std::size_t g0 = probe.pos, g = g0;
        while (g < n && is_digit(at(lx, g)) && g - g0 < 6) ++g;
        std::size_t gdigits = g - g0;
        if (gdigits >= 1 && gdigits <= 5 && (g >= n || !is_digit(at(lx, g)))) {
            unsigned gen = 0;
            for (std::size_t k = g0; k < g; ++k) gen = gen * 10 + (at(lx, k) - '0');
            probe.pos = g;
            skip_space(probe);
            std::size_t r_at = probe.pos;
            // R must be a whole token: "12 0 R" is a reference, but in "12 0 RG" the 12 stays an
            // integer.
            if (gen <= 65535 && r_at < n && at(lx, r_at) == 'R' &&
                (r_at + 1 >= n || ends_token(at(lx, r_at + 1)))) {
                lx.pos = r_at + 1;
                return SpannedObject{
                    PdfObject{PdfRef{static_cast<std::uint32_t>(v), static_cast<std::uint16_t>(gen)}},
                    j, r_at + 1};
            }
        }
    }
    return SpannedObject{PdfObject{v}, j, e};
}

// Also the last resort for any byte no other parser takes, so a stray delimiter or an unknown word
// fails here.
Result<SpannedObject> parse_keyword(Lexer& lx, std::size_t j) {
    std::size_t e = token_end(lx, j);
    std::string_view t = lx.bytes.substr(j, e - j);
    PdfObject o;
    if (t == "null") o.v = std::monostate{};
    else if (t == "true") o.v = true;
    else if (t == "false") o.v = false;
    else return fail("unexpected token at byte {}", j);
    lx.pos = e;
    return SpannedObject{std::move(o), j, e};
}

Result<SpannedObject> parse_array(Lexer& lx, std::size_t j, std::size_t depth) {
    PdfArray arr;
    lx.pos = j + 1;
    while (true) {
        // Space must go before the test for "]", or the bracket in "[1 ]" would reach parse_object
        // and fail.
        skip_space(lx);
        if (lx.pos >= lx.bytes.size()) return fail("unterminated array at byte {}", j);
        if (at(lx, lx.pos) == ']') {
            ++lx.pos;
            break;
        }
        arr.items.push_back(QP_TRY(parse_object(lx, depth + 1)));
    }
    return SpannedObject{PdfObject{std::move(arr)}, j, lx.pos};
}

// Expects j at the first of the two "<" bytes.
Result<SpannedObject> parse_dict(Lexer& lx, std::size_t j, std::size_t depth) {
    PdfDict dict;
    lx.pos = j + 2;
    while (true) {
        skip_space(lx);
        std::size_t n = lx.bytes.size();
        if (lx.pos >= n) return fail("unterminated dictionary at byte {}", j);
        unsigned char c = at(lx, lx.pos);
        if (c == '/') {
            std::size_t key_start = lx.pos;
            std::string key = read_name(lx);
            // A key without a value, as in "<< /A >>", fails here because ">" starts no object.
            SpannedObject value = QP_TRY(parse_object(lx, depth + 1));
            dict.entries.push_back(DictEntry{std::move(key), std::move(value.object), value.start,
                                             value.end, key_start});
        } else if (c == '>' && lx.pos + 1 < n && at(lx, lx.pos + 1) == '>') {
            // Records the offset of the closing ">>" itself, not the one after it.
            dict.close = lx.pos;
            lx.pos += 2;
            break;
        } else {
            return fail("expected a key in the dictionary at byte {}", lx.pos);
        }
    }
    // A hash set keeps the check linear in the number of entries; the key
    // reported is the first one, in source order, that repeats an earlier one.
    if (dict.entries.size() > 1) {
        // The views point into the keys in entries, so this can run only once the loop has stopped
        // adding to them.
        std::unordered_set<std::string_view> seen;
        seen.reserve(dict.entries.size());
        for (const DictEntry& e : dict.entries) {
            if (!seen.insert(e.key).second)
                return fail("dictionary at byte {} repeats the key /{}", j, lib::to_utf8_lossy(e.key));
        }
    }
    return SpannedObject{PdfObject{std::move(dict)}, j, lx.pos};
}

}  // namespace

// Skips comments as well as white space. A comment stops before its line end, which the next round
// takes as white space. At the end of input, pos equals the size.
void skip_space(Lexer& lx) {
    std::size_t n = lx.bytes.size();
    while (lx.pos < n) {
        unsigned char c = at(lx, lx.pos);
        if (is_white(c)) {
            ++lx.pos;
        } else if (c == '%') {
            while (lx.pos < n && at(lx, lx.pos) != '\n' && at(lx, lx.pos) != '\r') ++lx.pos;
        } else {
            break;
        }
    }
}

// Expects lx.pos at the slash, which it steps over unchecked. Escapes are decoded, so "/A#20B"
// gives "A B", and a slash on its own gives an empty name.
std::string read_name(Lexer& lx) {
    std::string out;
    std::size_t n = lx.bytes.size();
    std::size_t i = lx.pos + 1;
    while (i < n && !ends_token(at(lx, i))) {
        unsigned char c = at(lx, i);
        // A # without two hex digits after it is kept as an ordinary character. The end of the
        // name is judged on raw bytes, so an escaped delimiter stays part of it.
        if (c == '#' && i + 2 < n && hex_value(at(lx, i + 1)) >= 0 &&
            hex_value(at(lx, i + 2)) >= 0) {
            out += static_cast<char>(hex_value(at(lx, i + 1)) * 16 + hex_value(at(lx, i + 2)));
            i += 3;
        } else {
            out += static_cast<char>(c);
            ++i;
        }
    }
    lx.pos = i;
    return out;
}

Result<SpannedObject> parse_object(Lexer& lx, std::size_t depth) {
    if (depth > MAX_DEPTH) return fail("objects nested more than {} deep", MAX_DEPTH);
    // The count lives in the lexer and is not reset here, so objects parsed one after another with
    // the same lexer add up.
    if (++lx.values > MAX_VALUES) return fail("object has more than {} values", MAX_VALUES);
    skip_space(lx);
    if (lx.pos >= lx.bytes.size()) return fail("unexpected end of file");
    std::size_t j = lx.pos;
    unsigned char c = at(lx, j);
    if (c == '(') return parse_literal(lx, j);
    if (c == '<') {
        // A second "<" must be ruled out first, since hex strings and dictionaries begin alike.
        if (j + 1 < lx.bytes.size() && at(lx, j + 1) == '<') return parse_dict(lx, j, depth);
        return parse_hex(lx, j);
    }
    if (c == '[') return parse_array(lx, j, depth);
    if (c == '/') {
        std::string name = read_name(lx);
        return SpannedObject{PdfObject{PdfName{std::move(name)}}, j, lx.pos};
    }
    if (c == '+' || c == '-' || c == '.' || is_digit(c)) return parse_number(lx, j);
    return parse_keyword(lx, j);
}

// Skips leading space, then reads digits up to the first other byte without judging it: "12abc"
// gives 12 and leaves pos at the a. max_digits should be at most 19, the longest run sure to fit
// 64 bits.
Result<std::uint64_t> read_uint(Lexer& lx, std::size_t max_digits) {
    skip_space(lx);
    std::size_t s = lx.pos;
    std::uint64_t v = 0;
    std::size_t count = 0;
    while (lx.pos < lx.bytes.size() && is_digit(at(lx, lx.pos))) {
        if (++count > max_digits) return fail("number at byte {} is too long", s);
        v = v * 10 + (at(lx, lx.pos) - '0');
        ++lx.pos;
    }
    if (count == 0) return fail("expected a number at byte {}", s);
    return v;
}

// Matches whole tokens, so "end" does not match "endobj". On a mismatch the leading space stays
// consumed but the word does not, so another keyword can be tried next.
bool match_keyword(Lexer& lx, std::string_view keyword) {
    skip_space(lx);
    if (lx.bytes.substr(lx.pos, keyword.size()) != keyword) return false;
    std::size_t after = lx.pos + keyword.size();
    if (after < lx.bytes.size() && !ends_token(at(lx, after))) return false;
    lx.pos = after;
    return true;
}

// Returns a pointer into the dictionary, valid only while its entries are unchanged. An entry
// whose value is null still counts as found.
const DictEntry* dict_get(const PdfDict& dict, std::string_view key) {
    for (const DictEntry& e : dict.entries)
        if (e.key == key) return &e;
    return nullptr;
}

namespace {

void write_name(std::string_view name, std::string& out) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    out += '/';
    for (unsigned char c : name) {
        // Escapes whatever would end the name or be decoded by read_name, plus bytes outside
        // printable ASCII: "A B" becomes /A#20B.
        bool escape = c < 0x21 || c > 0x7E || c == '#' || c == '%' || c == '(' || c == ')' ||
                      c == '/' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
                      c == '}';
        if (escape) {
            out += '#';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
}

template <class T>
void write_int(T v, std::string& out) {
    // The longest 64-bit integer takes 20 characters with its sign, so the conversion cannot run
    // out of room.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void write_real(double d, std::string& out) {
    char buf[400];
    // Fixed notation, because PDF numbers have no exponent; the largest double needs 309 digits,
    // hence the big buffer. A whole value such as 3.0 comes out as 3, which parse_number reads
    // back as an integer.
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    if (r.ec != std::errc()) {
        out += '0';
        return;
    }
    out.append(buf, r.ptr);
}

}  // namespace

void write_name_token(std::string_view name, std::string& out) { write_name(name, out); }

void write_object(const PdfObject& object, std::string& out) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    switch (object.kind()) {
        case PdfKind::Null: out += "null"; break;
        case PdfKind::Bool: out += *object.as_bool() ? "true" : "false"; break;
        case PdfKind::Int: write_int(*object.as_int(), out); break;
        case PdfKind::Real: write_real(*object.as_real(), out); break;
        case PdfKind::Name: write_name(object.as_name()->bytes, out); break;
        case PdfKind::String:
            // Strings are written in hex whatever form they were read from, so no byte needs
            // escaping.
            out += '<';
            for (unsigned char c : object.as_string()->bytes) {
                out += HEX[c >> 4];
                out += HEX[c & 15];
            }
            out += '>';
            break;
        case PdfKind::Array: {
            out += '[';
            bool first = true;
            for (const SpannedObject& item : object.as_array()->items) {
                // Without the space the items 1 and 2 would read back as 12.
                if (!first) out += ' ';
                first = false;
                write_object(item.object, out);
            }
            out += ']';
            break;
        }
        case PdfKind::Dict:
            out += "<<";
            for (const DictEntry& e : object.as_dict()->entries) {
                write_name(e.key, out);
                // Needed because the key /A directly followed by 1 would read back as the name A1.
                out += ' ';
                write_object(e.value, out);
                out += ' ';
            }
            out += ">>";
            break;
        case PdfKind::Ref: {
            const PdfRef* r = object.as_ref();
            write_int(r->num, out);
            out += ' ';
            write_int(r->gen, out);
            out += " R";
            break;
        }
    }
}

}  // namespace pdf::lex
