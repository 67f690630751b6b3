// Formulas typed in A1 notation written as OpenFormula, character by
// character: references become [.A1] or [$Sheet.A1:.B2], commas become
// semicolons, string literals pass untouched.

#include "lib/unicode.hpp"
#include "lib/utf8.hpp"
#include "ods/plan.hpp"

namespace ods {

namespace {

// Rewrites a formula in one left-to-right pass over its code points, adding to an output string as
// it goes. At each position formula_to_odf first deals with literals, commas and refused brackets,
// then tries to read an optional sheet name followed by a cell, and otherwise copies one token.
// scan_a1_cell decides what counts as a cell, for both the start and the end of a range. A refusal
// ends the pass with an error and no partial text.
constexpr std::string_view ARRAY_REFUSAL =
    "array literals and [..] in formulas aren't supported; write plain cell references";
constexpr std::string_view WHOLE_REFUSAL =
    "whole-column and whole-row references aren't supported; write a cell range like A1:A100";

bool ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool alnum(char32_t c) { return ascii_letter(c) || ascii_digit(c) || lib::is_alphanumeric(c); }
// The dollar sign, apostrophe and exclamation mark stay outside words, so an unquoted sheet name
// ends right before its '!'.
bool word_char(char32_t c) { return alnum(c) || c == U'_' || c == U'.'; }

std::u32string decode(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) out.push_back(lib::next_code_point(s, i));
    return out;
}

void append(std::string& out, std::u32string_view s) {
    for (char32_t c : s) lib::append_utf8(out, c);
}

std::string utf8(std::u32string_view s) {
    std::string out;
    append(out, s);
    return out;
}

}  // namespace

// Returns the index just past the cell and its text with any dollar signs kept: "$B$12" from 0
// gives 5 and "$B$12". A start at or past the end of the string gives nullopt, because the bounds
// are tested before each read.
std::optional<std::pair<std::size_t, std::string>> scan_a1_cell(const std::u32string& s, std::size_t p) {
    std::size_t i = p;
    if (i < s.size() && s[i] == U'$') ++i;
    std::size_t letters = 0;
    while (i < s.size() && ascii_letter(s[i])) {
        if (++letters > 3) return std::nullopt;
        ++i;
    }
    if (letters == 0 || i >= s.size()) return std::nullopt;
    if (s[i] == U'$') ++i;
    std::size_t digits_at = i;
    while (i < s.size() && ascii_digit(s[i])) ++i;
    if (i == digits_at) return std::nullopt;
    // The character after the digits can rule a cell out: "LOG10(" is a function call, "A1B" a
    // longer name and "Q1!" a sheet prefix.
    if (i < s.size() && (alnum(s[i]) || s[i] == U'_' || s[i] == U'!' || s[i] == U'(')) return std::nullopt;
    std::string text = utf8(std::u32string_view(s).substr(p, i - p));
    if (!cells::parse_cell(text)) return std::nullopt;
    return std::pair<std::size_t, std::string>(i, std::move(text));
}

// Takes the formula without its leading equals sign, which write_cell adds. "SUM(A1:B2,3)" becomes
// "SUM([.A1:.B2];3)": SUM has no digits and is copied, the range is bracketed, and the comma turns
// into a semicolon.
lib::Result<std::string> formula_to_odf(std::string_view formula) {
    std::u32string s = decode(formula);
    std::string out;
    out.reserve(formula.size() + 16);
    std::size_t p = 0;
    while (p < s.size()) {
        char32_t c = s[p];
        if (c == U'"') {
            std::size_t i = p + 1;
            for (;;) {
                while (i < s.size() && s[i] != U'"') ++i;
                if (i >= s.size()) break;
                // A doubled quote is an escaped quote inside the literal, so the scan steps over
                // both and goes on. An unclosed literal runs to the end of the input.
                if (i + 1 < s.size() && s[i + 1] == U'"') {
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            append(out, std::u32string_view(s).substr(p, i - p));
            p = i;
            continue;
        }
        if (c == U',') {
            out += ';';
            ++p;
            continue;
        }
        if (c == U'[' || c == U'{') return lib::fail(std::string(ARRAY_REFUSAL));
        // Keeps a reference from starting in the middle of a word: in ".A1" the dot is copied on
        // its own, and A and 1 then follow it here unbracketed.
        if (p > 0 && word_char(s[p - 1]) && word_char(c)) {
            lib::append_utf8(out, c);
            ++p;
            continue;
        }
        if (!(alnum(c) || c == U'_' || c == U'\'' || c == U'$')) {
            lib::append_utf8(out, c);
            ++p;
            continue;
        }
        // A reference, with or without a sheet.
        std::optional<std::string> sheet;
        std::size_t cell_at = p;
        bool no_ref = false;
        if (c == U'\'') {
            std::u32string name;
            std::size_t i = p + 1;
            bool closed = false;
            while (i < s.size()) {
                if (s[i] == U'\'') {
                    // Two apostrophes stand for one in the name, so 'It''s'!A1 yields the sheet
                    // It's. The closing apostrophe must be followed directly by '!' for this to be
                    // a sheet.
                    if (i + 1 < s.size() && s[i + 1] == U'\'') {
                        name += U'\'';
                        i += 2;
                        continue;
                    }
                    closed = true;
                    break;
                }
                name += s[i++];
            }
            if (closed && i + 1 < s.size() && s[i + 1] == U'!') {
                sheet = utf8(name);
                cell_at = i + 2;
            } else {
                no_ref = true;
            }
        } else {
            std::size_t i = p;
            while (i < s.size() && word_char(s[i])) ++i;
            if (i > p && i < s.size() && s[i] == U'!') {
                sheet = utf8(std::u32string_view(s).substr(p, i - p));
                cell_at = i + 1;
            }
        }
        if (!no_ref) {
            if (auto first = scan_a1_cell(s, cell_at)) {
                std::size_t end = first->first;
                std::optional<std::string> second;
                // The colon is consumed only when a cell follows it. Otherwise the first cell is
                // bracketed alone and the colon is copied on the next pass.
                if (end < s.size() && s[end] == U':') {
                    if (auto b = scan_a1_cell(s, end + 1)) {
                        second = std::move(b->second);
                        end = b->first;
                    }
                }
                out += '[';
                if (sheet) {
                    out += '$';
                    out += quote_sheet_name(*sheet);
                }
                out += '.';
                out += first->second;
                if (second) {
                    out += ":.";
                    out += *second;
                }
                out += ']';
                p = end;
                continue;
            }
        }
        // Not a reference: one token copied as it is.
        std::size_t i = p + 1;
        if (c == U'\'') {
            while (i < s.size() && s[i] != U'\'') ++i;
            if (i < s.size()) ++i;
        } else {
            i = p;
            while (i < s.size() && (alnum(s[i]) || s[i] == U'_' || s[i] == U'.' || s[i] == U'$')) ++i;
            if (i == p) i = p + 1;
        }
        std::u32string_view token = std::u32string_view(s).substr(p, i - p);
        std::u32string_view bare = token;
        while (!bare.empty() && bare.front() == U'$') bare.remove_prefix(1);
        // Dollar signs aside, one to three letters or a run of digits before a colon is read as a
        // whole column or row, as in "$A:$C" or "1:10". Ranges such as A1:B2 were already taken
        // above and don't reach this test.
        bool letters = !bare.empty() && bare.size() <= 3;
        bool digits = !bare.empty();
        for (char32_t b : bare) {
            letters = letters && ascii_letter(b);
            digits = digits && ascii_digit(b);
        }
        if ((letters || digits) && i < s.size() && s[i] == U':') return lib::fail(std::string(WHOLE_REFUSAL));
        append(out, token);
        p = i;
    }
    return out;
}

}  // namespace ods
