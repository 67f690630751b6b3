/*
 * Checks, escapes, shortens and splits text, and converts numbers to and from their written form.
 * The excerpt functions share one pattern: next_code_point reads at byte index i and moves it on,
 * while a separate counter measures characters, so a cut falls between characters. That limit
 * counts characters of the source, so escapes can make the result longer than max.
 */
#include "lib/text_fns.hpp"

#include <charconv>

#include <fmt/format.h>

#include "lib/unicode.hpp"
#include "lib/utf8.hpp"

namespace lib {

namespace {

constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";  // U+2026

}  // namespace

Status check_text(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = next_code_point(text, i);
        bool bad = (cp < 0x20 && cp != 0x09 && cp != 0x0A && cp != 0x0D) || cp == 0xFFFE ||
                   cp == 0xFFFF;
        if (bad)
            return fail("text contains control character U+{:04X}, which XML can't store",
                        static_cast<std::uint32_t>(cp));
    }
    return {};
}

bool is_terminal_control(char32_t cp) {
    return (cp < 0x20 && cp != 0x09 && cp != 0x0A) || (cp >= 0x7F && cp <= 0x9F) ||
           is_bidi_control(cp);
}

void append_control_escape(std::string& out, char32_t cp) {
    fmt::format_to(std::back_inserter(out), "\\u{{{:02X}}}", static_cast<std::uint32_t>(cp));
}

std::string escape_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = next_code_point(text, i);
        if (cp == '\t' || is_terminal_control(cp)) append_control_escape(out, cp);
        else append_utf8(out, cp);
    }
    return out;
}

namespace {

// One character of a quoted excerpt, in its escaped form.
void append_quoted(std::string& out, char32_t cp) {
    switch (cp) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        // Doubling the backslash keeps a typed backslash and n apart from a real line feed.
        case '\\': out += "\\\\"; break;
        default:
            if (is_terminal_control(cp)) append_control_escape(out, cp);
            else append_utf8(out, cp);
    }
}

}  // namespace

std::string quote_cut(std::string_view text, std::size_t max) {
    std::size_t total = 0;
    // The whole text is counted first, because the excerpt loop stops at max but the suffix
    // reports the full length.
    for (std::size_t i = 0; i < text.size(); ++total) next_code_point(text, i);

    std::string out;
    // A UTF-8 character takes at most four bytes; the extra room is for quotes, ellipsis and
    // count. This is an estimate, and the string grows if escapes need more.
    out.reserve(std::min(text.size(), max * 4) + 24);
    out += '"';
    std::size_t i = 0;
    for (std::size_t n = 0; i < text.size(); ++n) {
        // Reached only while text is left, so a text of exactly max characters gets no ellipsis:
        // with max 3, abc stays whole and abcd is cut to abc… with (4 chars) after the quotes.
        if (n >= max) {
            out += ELLIPSIS;
            break;
        }
        append_quoted(out, next_code_point(text, i));
    }
    out += '"';
    if (total > max) fmt::format_to(std::back_inserter(out), " ({} chars)", total);
    return out;
}

std::string quote_window(std::string_view text, std::size_t start, std::size_t max) {
    const std::size_t total = char_count(text);
    std::string out;
    out.reserve(max * 4 + 32);
    out += '"';
    if (start > 0) out += ELLIPSIS;
    std::size_t i = 0;
    // start counts characters, not bytes, so the skipped part must be decoded to find where the
    // excerpt begins. The loop relies on start being no greater than total.
    for (std::size_t n = 0; n < start; ++n) next_code_point(text, i);
    for (std::size_t n = 0; n < max && i < text.size(); ++n) append_quoted(out, next_code_point(text, i));
    // For abcdef with start 2 and max 3, the quotes hold …cde… and the count is 6. Unlike in
    // quote_cut, the count follows even when nothing is cut.
    if (i < text.size()) out += ELLIPSIS;
    out += '"';
    fmt::format_to(std::back_inserter(out), " ({} chars)", total);
    return out;
}

// Quotes and backslashes stay as typed, unlike in append_quoted.
std::string echo_cut(std::string_view text, std::size_t max) {
    std::string out;
    out.reserve(std::min(text.size(), max * 4) + 4);
    std::size_t i = 0;
    for (std::size_t n = 0; i < text.size(); ++n) {
        if (n >= max) {
            out += ELLIPSIS;
            break;
        }
        char32_t cp = next_code_point(text, i);
        // An error is one line; \n reads back as LF inside quotes, where an
        // op's line breaks stand.
        if (cp == '\n') out += "\\n";
        else if (cp == '\t' || is_terminal_control(cp)) append_control_escape(out, cp);
        else append_utf8(out, cp);
    }
    return out;
}

namespace {

std::string flatten(std::string_view text, std::size_t max, bool escape_pipes) {
    // Trimming comes first so that white space at the ends neither uses up max nor leaves blanks.
    // Inside the text CR LF becomes two blanks.
    std::string_view trimmed = trim_white_space(text);
    std::string out;
    out.reserve(std::min(trimmed.size(), max * 4) + 4);
    std::size_t i = 0;
    for (std::size_t n = 0; i < trimmed.size(); ++n) {
        if (n >= max) {
            out += ELLIPSIS;
            break;
        }
        char32_t cp = next_code_point(trimmed, i);
        switch (cp) {
            case '\t':
            case '\n':
            case '\r': out += ' '; break;
            default:
                if (cp == '|' && escape_pipes) out += "\\|";
                else if (is_terminal_control(cp)) append_control_escape(out, cp);
                else append_utf8(out, cp);
        }
    }
    return out;
}

}  // namespace

std::string one_line(std::string_view text, std::size_t max) { return flatten(text, max, true); }

std::string one_line_keeping_pipes(std::string_view text, std::size_t max) { return flatten(text, max, false); }

namespace {

template <class T>
std::optional<T> read_decimal(std::string_view s) {
    // from_chars takes a minus but no plus, so the plus is removed by hand. Without the second
    // sign test, "+-5" would read as -5.
    if (s.starts_with('+')) {
        s.remove_prefix(1);
        if (s.starts_with('-') || s.starts_with('+')) return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    T value{};
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // Comparing ptr with the end refuses trailing characters such as the px of "12px"; ec refuses
    // numbers out of range.
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<double> read_double(std::string_view s) { return read_decimal<double>(s); }
std::optional<float> read_float(std::string_view s) { return read_decimal<float>(s); }

std::string shortest_fixed(float v) {
    char buf[64];
    // Without a precision, to_chars writes the shortest digits that read back as v; the rest only
    // moves the decimal point.
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    if (ec != std::errc()) return fmt::format("{}", v);
    std::string_view sci(buf, static_cast<std::size_t>(ptr - buf));
    std::size_t e = sci.find('e');
    if (e == std::string_view::npos) return std::string(sci);  // inf, nan
    std::string out;
    std::string_view mantissa = sci.substr(0, e);
    if (mantissa.starts_with('-')) {
        out += '-';
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;
    int exp = 0;
    std::string_view es = sci.substr(e + 1);
    // from_chars refuses a leading plus for integers too; a minus stays and is read.
    if (es.starts_with('+')) es.remove_prefix(1);
    std::from_chars(es.data(), es.data() + es.size(), exp);
    int point = exp + 1;  // the value is 0.digits times 10^point
    // 0.0005 arrives as 5e-04, so point is -3 and three zeros go before the 5.
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        // 100 arrives as 1e+02, so point is 3 and two zeros follow the single digit.
        out += digits;
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        // 1234.5 has digits 12345 and point 4, which puts the point after the fourth digit.
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = s.find(sep, start);
        // The pieces are views into s, so its characters must outlive the result. Pushing before
        // the end test keeps a last empty piece: "a," gives "a" and "".
        out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return out;
}

std::string normalize_newlines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            // Skips the LF of a CR LF pair so that it yields one line break, not two.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string count_noun(std::uint64_t n, std::string_view noun) {
    if (n == 1) return fmt::format("1 {}", noun);
    // Zero takes the plural too, and the noun must be one that forms it with a plain s.
    return fmt::format("{} {}s", n, noun);
}

}  // namespace lib
