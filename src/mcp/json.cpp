/*
 * Parses JSON text into nlohmann values with its own strict parser, finds members and pointer
 * targets, and writes compact text. parse_json runs a Parser over the text: parse_value looks at
 * the first byte and calls the reader for that kind, and arrays and objects call parse_value
 * again. The readers share the position pos_, which moves only forward, and the first fault ends
 * the parse, after which error() turns its offset into a line and column. json_member and
 * json_at_pointer return pointers into the caller's value, or null when nothing is there.
 */
#include "mcp/json.hpp"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "lib/utf8.hpp"

namespace mcp {
namespace {

using nlohmann::json;

constexpr std::string_view EOF_LIST = "EOF while parsing a list";
constexpr std::string_view EOF_OBJECT = "EOF while parsing an object";
constexpr std::string_view EOF_STRING = "EOF while parsing a string";
constexpr std::string_view EOF_VALUE = "EOF while parsing a value";
constexpr std::string_view EXPECTED_COLON = "expected `:`";
constexpr std::string_view EXPECTED_LIST_END = "expected `,` or `]`";
constexpr std::string_view EXPECTED_OBJECT_END = "expected `,` or `}`";
constexpr std::string_view EXPECTED_IDENT = "expected ident";
constexpr std::string_view EXPECTED_VALUE = "expected value";
constexpr std::string_view INVALID_ESCAPE = "invalid escape";
constexpr std::string_view INVALID_NUMBER = "invalid number";
constexpr std::string_view NUMBER_OUT_OF_RANGE = "number out of range";
constexpr std::string_view INVALID_CODE_POINT = "invalid unicode code point";
constexpr std::string_view CONTROL_CHARACTER =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view KEY_NOT_STRING = "key must be a string";
constexpr std::string_view LONE_LEADING_SURROGATE = "lone leading surrogate in hex escape";
constexpr std::string_view TRAILING_COMMA = "trailing comma";
constexpr std::string_view TRAILING_CHARACTERS = "trailing characters";
constexpr std::string_view HEX_ESCAPE_END = "unexpected end of hex escape";
constexpr std::string_view RECURSION_LIMIT = "recursion limit exceeded";

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Recursive descent; the recursion is bounded by JSON_DEPTH_LIMIT. Every
// fault records the offset of the byte where it was found (the input's
// length for a fault at the end) and unwinds by returning false.
class Parser {
public:
    explicit Parser(std::string_view s) : s_(s) {}

    // Expects one value with white space allowed around it. On failure `out` may hold a half-built
    // value, so parse_json passes a local one.
    bool parse_document(json& out) {
        if (!parse_value(out)) return false;
        skip_space();
        if (pos_ < s_.size()) return fault(TRAILING_CHARACTERS, pos_);
        return true;
    }

    JsonError error() const {
        JsonError e;
        e.description = std::string(description_);
        std::size_t line_start = 0;
        std::size_t line = 1;
        // Positions are worked out here from the offset, after a fault, so a good parse does no
        // line counting.
        for (std::size_t i = 0; i < fault_at_ && i < s_.size(); ++i) {
            if (s_[i] == '\n') {
                ++line;
                line_start = i + 1;
            }
        }
        e.line = line;
        // A fault inside the text names its byte, 1-based; one at the end
        // names the last byte of the line.
        e.column = fault_at_ >= s_.size() ? s_.size() - line_start : fault_at_ - line_start + 1;
        return e;
    }

private:
    bool at_end() const { return pos_ >= s_.size(); }
    char peek() const { return s_[pos_]; }

    void skip_space() {
        while (pos_ < s_.size() && is_json_space(s_[pos_])) ++pos_;
    }

    // Returns false so that a reader can record the fault and unwind in one statement. No reader
    // goes on after a false, so the first fault is the one reported.
    bool fault(std::string_view description, std::size_t at) {
        description_ = description;
        fault_at_ = at;
        return false;
    }
    bool fault_at_end(std::string_view description) { return fault(description, s_.size()); }

    // Skips white space before the value but not after it; the caller does that before it looks
    // for a comma, a bracket or the end.
    bool parse_value(json& out) {
        skip_space();
        if (at_end()) return fault_at_end(EOF_VALUE);
        switch (peek()) {
            case 'n': return parse_ident("null", out, json(nullptr));
            case 't': return parse_ident("true", out, json(true));
            case 'f': return parse_ident("false", out, json(false));
            case '"': {
                std::string text;
                if (!parse_string(text)) return false;
                out = json(std::move(text));
                return true;
            }
            case '[': return parse_array(out);
            case '{': return parse_object(out);
            default:
                if (peek() == '-' || is_digit(peek())) return parse_number(out);
                return fault(EXPECTED_VALUE, pos_);
        }
    }

    // Stops after the word without looking further: "nul" ends in EOF_VALUE and "nulx" faults on
    // the x, while in "nullx" the word is accepted and the caller faults on the x.
    bool parse_ident(std::string_view word, json& out, json value) {
        for (char c : word) {
            if (at_end()) return fault_at_end(EOF_VALUE);
            if (peek() != c) return fault(EXPECTED_IDENT, pos_);
            ++pos_;
        }
        out = std::move(value);
        return true;
    }

    bool enter(std::size_t bracket_at) {
        // The test comes before the count goes up, so JSON_DEPTH_LIMIT open brackets are allowed
        // and the next one faults. Readers lower depth_ when they close a bracket; a fault leaves
        // it raised, as the Parser is then finished.
        if (depth_ >= JSON_DEPTH_LIMIT) return fault(RECURSION_LIMIT, bracket_at);
        ++depth_;
        return true;
    }

    bool parse_array(json& out) {
        if (!enter(pos_)) return false;
        ++pos_;  // [
        out = json::array();
        auto& items = out.get_ref<json::array_t&>();
        skip_space();
        if (at_end()) return fault_at_end(EOF_LIST);
        if (peek() == ']') {
            ++pos_;
            --depth_;
            return true;
        }
        for (;;) {
            json item;
            if (!parse_value(item)) return false;
            items.push_back(std::move(item));
            skip_space();
            if (at_end()) return fault_at_end(EOF_LIST);
            if (peek() == ']') {
                ++pos_;
                --depth_;
                return true;
            }
            if (peek() != ',') return fault(EXPECTED_LIST_END, pos_);
            ++pos_;
            skip_space();
            if (!at_end() && peek() == ']') return fault(TRAILING_COMMA, pos_);
        }
    }

    bool parse_object(json& out) {
        if (!enter(pos_)) return false;
        ++pos_;  // {
        out = json::object();
        auto& members = out.get_ref<json::object_t&>();
        skip_space();
        if (at_end()) return fault_at_end(EOF_OBJECT);
        if (peek() == '}') {
            ++pos_;
            --depth_;
            return true;
        }
        for (;;) {
            // Here a key must follow: at the start or after a comma.
            if (at_end()) return fault_at_end(EOF_VALUE);
            if (peek() != '"') return fault(KEY_NOT_STRING, pos_);
            std::string key;
            if (!parse_string(key)) return false;
            skip_space();
            if (at_end()) return fault_at_end(EOF_OBJECT);
            if (peek() != ':') return fault(EXPECTED_COLON, pos_);
            ++pos_;
            json value;
            if (!parse_value(value)) return false;
            members[std::move(key)] = std::move(value);  // a repeated key keeps the last value
            skip_space();
            if (at_end()) return fault_at_end(EOF_OBJECT);
            if (peek() == '}') {
                ++pos_;
                --depth_;
                return true;
            }
            if (peek() != ',') return fault(EXPECTED_OBJECT_END, pos_);
            ++pos_;
            skip_space();
            if (!at_end() && peek() == '}') return fault(TRAILING_COMMA, pos_);
        }
    }

    // Reads the four hex digits of a \u escape, pos_ on the first.
    bool read_hex4(std::uint32_t& unit) {
        // pos_ never exceeds the size, so the subtraction cannot wrap. Fewer than four remaining
        // bytes count as a cut string, whatever they are.
        if (s_.size() - pos_ < 4) return fault_at_end(EOF_STRING);
        unit = 0;
        for (int k = 0; k < 4; ++k) {
            int v = hex_value(s_[pos_]);
            if (v < 0) return fault(INVALID_ESCAPE, pos_);
            unit = (unit << 4) | static_cast<std::uint32_t>(v);
            ++pos_;
        }
        return true;
    }

    // pos_ on the 'u' after a backslash.
    bool parse_unicode_escape(std::string& text) {
        ++pos_;
        std::uint32_t unit = 0;
        if (!read_hex4(unit)) return false;
        // A trailing surrogate cannot come first. read_hex4 has moved past the digits, so pos_ - 1
        // names the last of them.
        if (unit >= 0xDC00 && unit <= 0xDFFF) return fault(INVALID_CODE_POINT, pos_ - 1);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A leading surrogate needs its trailing half in the next escape.
            if (at_end()) return fault_at_end(EOF_STRING);
            if (peek() != '\\') return fault(HEX_ESCAPE_END, pos_);
            ++pos_;
            if (at_end()) return fault_at_end(EOF_STRING);
            if (peek() != 'u') return fault(HEX_ESCAPE_END, pos_);
            ++pos_;
            std::uint32_t low = 0;
            if (!read_hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fault(LONE_LEADING_SURROGATE, pos_ - 1);
            // Each half carries ten bits: for the escapes D83D and DE00, 0x3D << 10 is 0xF400 and
            // 0xDE00 - 0xDC00 is 0x200, so the sum is 0x1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        lib::append_utf8(text, static_cast<char32_t>(unit));
        return true;
    }

    // pos_ on the opening quote.
    bool parse_string(std::string& text) {
        ++pos_;
        for (;;) {
            // Plain ASCII is copied as a whole run; the scan stops at a quote, a backslash, a
            // control byte or the start of a multi-byte character, and the code below deals with
            // that byte.
            std::size_t run = pos_;
            while (pos_ < s_.size()) {
                unsigned char c = static_cast<unsigned char>(s_[pos_]);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++pos_;
            }
            text.append(s_.data() + run, pos_ - run);
            if (at_end()) return fault_at_end(EOF_STRING);
            unsigned char c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c < 0x20) return fault(CONTROL_CHARACTER, pos_);
            // The decoder checks the bytes and moves pos_; the original bytes are then copied, not
            // the decoded value. A fault names `start`, since pos_ has already moved.
            if (c >= 0x80) {
                std::size_t start = pos_;
                bool ok = true;
                lib::next_code_point(s_, pos_, &ok);
                if (!ok) return fault(INVALID_CODE_POINT, start);
                text.append(s_.data() + start, pos_ - start);
                continue;
            }
            // A backslash.
            ++pos_;
            if (at_end()) return fault_at_end(EOF_STRING);
            switch (peek()) {
                case '"': text += '"'; break;
                case '\\': text += '\\'; break;
                case '/': text += '/'; break;
                case 'b': text += '\b'; break;
                case 'f': text += '\f'; break;
                case 'n': text += '\n'; break;
                case 'r': text += '\r'; break;
                case 't': text += '\t'; break;
                case 'u':
                    if (!parse_unicode_escape(text)) return false;
                    // Skips the shared ++pos_ below: parse_unicode_escape has already moved past
                    // its last digit, whereas the one-letter escapes still stand on their letter.
                    continue;
                default: return fault(INVALID_ESCAPE, pos_);
            }
            ++pos_;
        }
    }

    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    bool parse_number(json& out) {
        std::size_t start = pos_;
        bool negative = peek() == '-';
        if (negative) ++pos_;
        if (at_end()) return fault_at_end(EOF_VALUE);
        if (!is_digit(peek())) return fault(INVALID_NUMBER, pos_);
        // A leading zero stands alone: "0" and "0.5" pass, "01" faults on the 1.
        if (peek() == '0') {
            ++pos_;
            if (!at_end() && is_digit(peek())) return fault(INVALID_NUMBER, pos_);
        } else {
            while (!at_end() && is_digit(peek())) ++pos_;
        }
        // Turns false at a point or an exponent, so 1.0 and 1e2 become floats although their
        // values are whole.
        bool integral = true;
        if (!at_end() && peek() == '.') {
            integral = false;
            ++pos_;
            if (at_end()) return fault_at_end(EOF_VALUE);
            if (!is_digit(peek())) return fault(INVALID_NUMBER, pos_);
            while (!at_end() && is_digit(peek())) ++pos_;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            integral = false;
            ++pos_;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
            if (at_end()) return fault_at_end(EOF_VALUE);
            if (!is_digit(peek())) return fault(INVALID_NUMBER, pos_);
            while (!at_end() && is_digit(peek())) ++pos_;
        }
        std::string_view token = s_.substr(start, pos_ - start);
        if (integral && integer_value(token, negative, out)) return true;
        // Fractions, exponents and integers beyond 64 bits become floats;
        // only a magnitude beyond the double range is refused.
        std::string copy(token);
        errno = 0;
        // strtod needs a terminated string, which the view is not, hence the copy. It reads the
        // decimal point of the current C locale, so the process must keep one that uses '.'.
        double d = std::strtod(copy.c_str(), nullptr);
        // 1e400 becomes infinite and is refused; 1e-400 rounds to 0 and is accepted. The fault
        // names the number's last byte.
        if (std::isinf(d)) return fault(NUMBER_OUT_OF_RANGE, pos_ - 1);
        out = json(d);
        return true;
    }

    // Relies on parse_number having checked the token, so it meets digits alone after the sign.
    // Non-negative numbers are stored as unsigned 64-bit and negative ones as signed; false sends
    // the caller to the float path.
    static bool integer_value(std::string_view digits_token, bool negative, json& out) {
        std::string_view digits = negative ? digits_token.substr(1) : digits_token;
        std::uint64_t v = 0;
        for (char c : digits) {
            auto d = static_cast<std::uint64_t>(c - '0');
            if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
            v = v * 10 + d;
        }
        if (!negative) {
            out = json(v);
            return true;
        }
        // -9223372036854775808 is the smallest signed value, and its magnitude is one more than
        // the largest positive one, so it cannot be made by negating and is set directly. A
        // magnitude of 9223372036854775809 goes to the float path.
        constexpr std::uint64_t min_magnitude =
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
        if (v > min_magnitude) return false;
        std::int64_t n = v == min_magnitude ? std::numeric_limits<std::int64_t>::min()
                                            : -static_cast<std::int64_t>(v);
        out = json(n);
        return true;
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
    std::string_view description_;
    std::size_t fault_at_ = 0;
};

}  // namespace

std::string JsonError::text() const {
    return fmt::format("{} at line {} column {}", description, line, column);
}

bool parse_json(std::string_view text, nlohmann::json& out, JsonError& error) {
    Parser parser(text);
    // The local value keeps `out` unchanged on failure; `error` is written only then.
    json value;
    if (!parser.parse_document(value)) {
        error = parser.error();
        return false;
    }
    out = std::move(value);
    return true;
}

lib::Result<nlohmann::json> parse_json(std::string_view text) {
    json value;
    JsonError error;
    if (!parse_json(text, value, error)) return lib::fail(error.text());
    return value;
}

// Null means either that value is no object or that the key is missing. The result points into
// `value` and lasts as long as that member does.
const nlohmann::json* json_member(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    const auto& members = value.get_ref<const json::object_t&>();
    auto it = members.find(std::string(key));
    return it == members.end() ? nullptr : &it->second;
}

// Walks one token per round: "/a~1b/0" goes to member "a/b" and then to item 0. An empty pointer
// names the whole value, and "/" the member with the empty key.
const nlohmann::json* json_at_pointer(const nlohmann::json& value, std::string_view pointer) {
    const json* at = &value;
    if (pointer.empty()) return at;
    if (pointer.front() != '/') return nullptr;
    std::size_t pos = 1;
    for (;;) {
        std::size_t end = pointer.find('/', pos);
        std::string_view raw = pointer.substr(pos, end == std::string_view::npos ? end : end - pos);
        std::string token;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '~') {
                token += raw[i];
                continue;
            }
            if (i + 1 >= raw.size() || (raw[i + 1] != '0' && raw[i + 1] != '1')) return nullptr;
            // Decoding left to right in one pass keeps "~01" as "~1" and not "/".
            token += raw[i + 1] == '0' ? '~' : '/';
            ++i;
        }
        if (at->is_object()) {
            at = json_member(*at, token);
            if (!at) return nullptr;
        } else if (at->is_array()) {
            // An index: decimal digits without a leading zero.
            if (token.empty() || token.size() > 19 || (token.size() > 1 && token[0] == '0')) return nullptr;
            // Nineteen digits at most fit: 9999999999999999999 is below 2^64, so the sum cannot
            // wrap.
            std::uint64_t index = 0;
            for (char c : token) {
                if (!is_digit(c)) return nullptr;
                index = index * 10 + static_cast<std::uint64_t>(c - '0');
            }
            const auto& items = at->get_ref<const json::array_t&>();
            if (index >= items.size()) return nullptr;
            at = &items[static_cast<std::size_t>(index)];
        } else {
            return nullptr;
        }
        if (end == std::string_view::npos) return at;
        pos = end + 1;
    }
}

std::string json_compact(const nlohmann::json& value) {
    // -1 keeps everything on one line, false leaves non-ASCII characters unescaped, and replace
    // turns ill-formed UTF-8 into U+FFFD where the default would throw.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace mcp
