// Formulas read back in A1 notation: a stored "of:=SUM([.A1:.B3])" is shown
// as "SUM(A1:B3)". Only references and the argument separator change; string
// literals, function names, operators and named ranges pass as they are.
// Nothing here can fail: what can't be read is shown as stored.

#include "ods/ods.hpp"

namespace ods {

namespace {

// Explicit ranges keep the test independent of the locale. Bytes outside ASCII fail it, so a sheet
// name with an accented letter ends up quoted.
bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The position of the first `stop` outside apostrophe quotes, or npos.
std::size_t find_unquoted(std::string_view s, char stop) {
    // A doubled apostrophe flips this twice and so leaves the scan inside the quotes. An
    // apostrophe that is never closed hides every later `stop`, which gives npos.
    bool quoted = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\'') quoted = !quoted;
        else if (s[i] == stop && !quoted) return i;
    }
    return std::string_view::npos;
}

// The sheet name is owned because reading it undoes the doubled apostrophes. The cell is a view
// into the formula text and must not outlive it.
struct A1Address {
    std::optional<std::string> sheet;
    std::string_view cell;
};

std::optional<A1Address> read_address(std::string_view text) {
    std::optional<OdfAddress> a = parse_odf_address(text);
    // parse_cell serves only as a check. The cell text is passed on as stored, so the `$` marks of
    // an absolute reference survive.
    if (!a || !cells::parse_cell(a->cell)) return std::nullopt;
    return A1Address{std::move(a->sheet), a->cell};
}

// One reference's content without its brackets, in A1 notation; none when
// an address can't be read.
std::optional<std::string> reference_to_a1(std::string_view content) {
    std::size_t colon = find_unquoted(content, ':');
    // Without a colon the length is npos, and substr then takes the whole content as a single
    // address.
    std::optional<A1Address> first = read_address(content.substr(0, colon));
    if (!first) return std::nullopt;
    std::string out;
    if (first->sheet) out += quote_sheet_name(*first->sheet) + "!";
    out += first->cell;
    if (colon == std::string_view::npos) return out;
    std::optional<A1Address> second = read_address(content.substr(colon + 1));
    if (!second) return std::nullopt;
    out += ':';
    // The second sheet is written only when it adds something: "$Data.A1:$Data.B3" becomes
    // "Data!A1:B3", while ".A1:$Data.B3" becomes "A1:Data!B3".
    if (second->sheet && (!first->sheet || *first->sheet != *second->sheet))
        out += quote_sheet_name(*second->sheet) + "!";
    out += second->cell;
    return out;
}

// One pass in which each branch consumes at least one character. String literals are taken whole,
// so a ';' or '[' inside them is never converted.
std::string convert(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '"') {
            // A literal runs to its closing quote; a doubled quote goes on.
            std::size_t j = i + 1;
            // For "a""b" the scan steps over the inner pair, stops after the last quote and copies
            // all six characters. An unclosed literal runs to the end of the text.
            while (j < s.size()) {
                if (s[j] == '"') {
                    if (j + 1 < s.size() && s[j + 1] == '"') {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            out.append(s.substr(i, j - i));
            i = j;
        } else if (c == ';') {
            out += ',';
            ++i;
        } else if (c == '[') {
            std::string_view rest = s.substr(i + 1);
            // The search respects apostrophes because a quoted sheet name may itself contain ']'.
            std::size_t close = find_unquoted(rest, ']');
            std::string_view content = rest.substr(0, close);
            // Counts the opening bracket, the content and the closing bracket if there is one:
            // "[.A1]" gives 1 + 3 + 1 = 5. Without a closing bracket the rest of the text is the
            // content.
            std::size_t consumed = 1 + content.size() + (close == std::string_view::npos ? 0 : 1);
            if (std::optional<std::string> a1 = reference_to_a1(content)) out += *a1;
            else out.append(s.substr(i, consumed));
            i += consumed;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

}  // namespace

std::string double_apostrophes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

std::string quote_sheet_name(std::string_view name) {
    // An empty name or one starting with a digit is quoted, so "2024" becomes "'2024'" and
    // "Sheet_1" stays bare.
    bool plain = !name.empty() && !(name.front() >= '0' && name.front() <= '9');
    for (char c : name)
        if (!is_ascii_alnum(c) && c != '_') plain = false;
    if (plain) return std::string(name);
    return "'" + double_apostrophes(name) + "'";
}

// Splits sheet from cell without checking the cell, which callers must parse themselves. The
// returned cell points into `text`.
std::optional<OdfAddress> parse_odf_address(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (text.front() == '.') return OdfAddress{std::nullopt, text.substr(1)};
    std::string_view s = text;
    if (s.front() == '$') s.remove_prefix(1);
    // After a lone "$" the view is empty; starts_with accepts that, where front() would not.
    if (s.starts_with('\'')) {
        std::string name;
        std::size_t i = 1;
        while (i < s.size()) {
            if (s[i] == '\'') {
                if (i + 1 < s.size() && s[i + 1] == '\'') {
                    name += '\'';
                    i += 2;
                    continue;
                }
                // The closing apostrophe must be followed directly by the dot; anything else makes
                // the address unreadable.
                if (i + 1 < s.size() && s[i + 1] == '.')
                    return OdfAddress{std::move(name), s.substr(i + 2)};
                return std::nullopt;
            }
            name += s[i++];
        }
        return std::nullopt;
    }
    std::size_t dot = s.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    return OdfAddress{std::string(s.substr(0, dot)), s.substr(dot + 1)};
}

std::string formula_to_a1(std::string_view stored) {
    // A prefix counts only if it is purely alphanumeric. In ="a:=b" the text before ":=" holds '='
    // and a quote, so the formula falls through to the plain case below.
    if (std::size_t at = stored.find(":="); at != std::string_view::npos && at > 0) {
        std::string_view prefix = stored.substr(0, at);
        bool word = true;
        for (char c : prefix)
            if (!is_ascii_alnum(c)) word = false;
        if (word) {
            std::string_view rest = stored.substr(at + 2);
            if (prefix == "of" || prefix == "oooc") return convert(rest);
            // The syntax behind another prefix is not known here, so the body stays unconverted
            // and the prefix stays visible: "abc:=F(1;2)" is shown as "abc:F(1;2)".
            return std::string(prefix) + ":" + std::string(rest);
        }
    }
    if (stored.starts_with('=')) stored.remove_prefix(1);
    return convert(stored);
}

}  // namespace ods
