// The syntax check of a formula as the user typed it, in the A1 notation of
// both spreadsheets, before either format writes it: a reader takes a
// malformed formula for damaged content (Excel) or shows an error in its
// cell (LibreOffice), while the reply would have said saved.
//
// One pass over the characters with a stack of the open parentheses and
// braces, so the time is linear in the formula's length. Names are not
// judged: a function or a defined name the program doesn't know is the
// spreadsheet application's to resolve.

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cells/cells.hpp"
#include "cells/edits.hpp"
#include "lib/text_fns.hpp"
#include "lib/unicode.hpp"

namespace cells {

namespace {

// How wide an operand is echoed in a message.
constexpr std::size_t TOKEN_ECHO = 20;

bool is_ascii_letter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

bool name_start(char32_t c) {
    return is_ascii_letter(c) || c == '_' || c == '\\' || c == '$' || (c >= 0x80 && lib::is_alphanumeric(c));
}

bool name_char(char32_t c) { return name_start(c) || is_digit(c) || c == '.'; }

// The characters of the formula with their 1-based positions, counted with
// the leading '=' as character 1.
struct Chars {
    std::vector<char32_t> cps;
    char32_t at(std::size_t i) const { return i < cps.size() ? cps[i] : U'\0'; }
    bool more(std::size_t i) const { return i < cps.size(); }
    static std::size_t position(std::size_t i) { return i + 2; }
    std::string text(std::size_t from, std::size_t to) const {
        std::string out;
        for (std::size_t i = from; i < to && i < cps.size(); ++i) lib::append_utf8(out, cps[i]);
        return out;
    }
};

enum class Group : std::uint8_t { call, paren, brace };

struct Open {
    Group kind;
    std::size_t at;  // index of the opening character
};

// What the last token was, for the messages about a missing operand.
enum class Last : std::uint8_t { start, opener, separator, op, operand };

class Checker {
public:
    explicit Checker(std::string_view formula) {
        for (std::size_t i = 0; i < formula.size();) c_.cps.push_back(lib::next_code_point(formula, i));
    }

    lib::Status run() {
        std::size_t i = 0;
        bool expect_operand = true;
        std::size_t last_at = 0;    // the last operator, opener or separator
        Last last = Last::start;
        while (c_.more(i)) {
            char32_t ch = c_.at(i);
            if (lib::is_white_space(ch)) {
                ++i;
                continue;
            }
            if (expect_operand) {
                // No '@' or '#' of dynamic arrays: files store those as
                // functions, and LibreOffice reads neither.
                if (ch == '+' || ch == '-') {
                    last = Last::op;
                    last_at = i++;
                    continue;
                }
                if (ch == '(' || ch == '{') {
                    open_.push_back(Open{ch == '(' ? Group::paren : Group::brace, i});
                    last = Last::opener;
                    last_at = i++;
                    continue;
                }
                if (ch == ')' || ch == '}' || ch == ',' || ch == ';') {
                    // An empty argument, or an empty call, is a call's own.
                    bool in_call = !open_.empty() && open_.back().kind == Group::call;
                    if (in_call && (last == Last::opener || last == Last::separator) && ch != '}' && ch != ';') {
                        if (ch == ')') {
                            open_.pop_back();
                            expect_operand = false;
                            last = Last::operand;
                        } else {
                            last = Last::separator;
                            last_at = i;
                        }
                        ++i;
                        continue;
                    }
                    if (last == Last::op) return missing_after(last_at);
                    if (last == Last::opener && ((ch == ')' && open_.back().kind == Group::paren) ||
                                                 (ch == '}' && open_.back().kind == Group::brace)))
                        return fail_at(last_at, ch == ')' ? "empty parentheses" : "empty braces");
                    if ((ch == ')' || ch == '}') && !closes(ch)) return unmatched(ch, i);
                    return fail_at(i, fmt::format("missing operand before '{}'", c_.text(i, i + 1)));
                }
                if (is_binary_start(ch)) {
                    if (last == Last::op) return missing_after(last_at);
                    return fail_at(i, fmt::format("missing operand before '{}'", operator_text(i)));
                }
                std::size_t start = i;
                lib::Result<std::size_t> end = operand(i);
                if (!end) return lib::fail(std::move(end).error());
                if (*end == start) return fail_at(i, fmt::format("unexpected '{}'", c_.text(i, i + 1)));
                i = *end;
                // A name right before '(' calls a function.
                if (c_.at(i) == '(' && is_name(start)) {
                    open_.push_back(Open{Group::call, i});
                    last = Last::opener;
                    last_at = i++;
                    continue;
                }
                expect_operand = false;
                last = Last::operand;
                continue;
            }
            // After an operand: an operator, a closer or a separator.
            if (ch == '%') {
                ++i;
                continue;
            }
            if (ch == ')' || ch == '}') {
                if (!closes(ch)) return unmatched(ch, i);
                ++i;
                continue;
            }
            if (ch == ',' || ch == ';') {
                Group top = open_.empty() ? Group::paren : open_.back().kind;
                bool allowed = ch == ',' ? !open_.empty() : (!open_.empty() && top == Group::brace);
                if (!allowed) return fail_at(i, fmt::format("unexpected '{}'", c_.text(i, i + 1)));
                last = top == Group::call ? Last::separator : Last::op;
                last_at = i++;
                expect_operand = true;
                continue;
            }
            if (is_binary_start(ch)) {
                std::size_t width = operator_text(i).size();
                last = Last::op;
                last_at = i;
                i += width;
                expect_operand = true;
                continue;
            }
            // Two operands side by side. (Blanks between references
            // intersect them in Excel, but an op's blanks end its value, so
            // none can stand between two operands here.)
            if (ch == '(') return fail_at(i, "missing operator before '('");
            std::size_t start = i;
            lib::Result<std::size_t> end = operand(i);
            if (!end) return lib::fail(std::move(end).error());
            if (*end == start) return fail_at(i, fmt::format("unexpected '{}'", c_.text(i, i + 1)));
            return fail_at(start, fmt::format("missing operator before '{}'",
                                              lib::echo_cut(c_.text(start, *end), TOKEN_ECHO)));
        }
        if (expect_operand && last == Last::op) return missing_after(last_at);
        if (!open_.empty()) {
            const Open& o = open_.back();
            return fail_at(o.at, fmt::format("unmatched '{}'", o.kind == Group::brace ? '{' : '('));
        }
        return {};
    }

private:
    Chars c_;
    std::vector<Open> open_;

    static bool is_binary_start(char32_t ch) {
        return ch == '+' || ch == '-' || ch == '*' || ch == '/' || ch == '^' || ch == '&' || ch == '=' ||
               ch == '<' || ch == '>' || ch == ':';
    }

    static char narrow(char32_t ch) { return static_cast<char>(ch); }

    std::string operator_text(std::size_t i) const {
        char32_t a = c_.at(i), b = c_.at(i + 1);
        if ((a == '<' && (b == '=' || b == '>')) || (a == '>' && b == '=')) return {narrow(a), narrow(b)};
        return std::string(1, narrow(a));
    }

    // The last operand was a name alone, without a sheet, workbook or
    // table part: only such a name calls a function.
    bool plain_name_ = false;

    bool is_name(std::size_t from) const { return plain_name_ && c_.at(from) != '$'; }

    bool closes(char32_t ch) {
        Group want = ch == '}' ? Group::brace : Group::paren;
        if (open_.empty()) return false;
        Group top = open_.back().kind;
        if (want == Group::brace ? top != Group::brace : top == Group::brace) return false;
        open_.pop_back();
        return true;
    }

    lib::Failure fail_at(std::size_t i, std::string what) const {
        return lib::fail("{} at character {}", what, Chars::position(i));
    }
    lib::Failure missing_after(std::size_t op) const {
        return fail_at(op, fmt::format("missing operand after '{}'", operator_text(op)));
    }
    lib::Failure unmatched(char32_t ch, std::size_t i) const {
        return fail_at(i, fmt::format("unmatched '{}'", narrow(ch)));
    }

    // Past a run of characters that close at `close`, from the opener at i:
    // a string ("" inside stands for "), a quoted sheet name ('' inside), a
    // bracketed table or workbook part ([..], nested, ' escaping the next
    // character). The end, or the failure naming the opener.
    lib::Result<std::size_t> quoted(std::size_t i, char32_t close, std::string_view what) const {
        std::size_t open = i++;
        if (close == ']') {
            std::size_t depth = 1;
            for (; c_.more(i); ++i) {
                char32_t ch = c_.at(i);
                if (ch == '\'') {
                    ++i;
                } else if (ch == '[') {
                    ++depth;
                } else if (ch == ']' && --depth == 0) {
                    return i + 1;
                }
            }
            return fail_at(open, std::string(what));
        }
        for (; c_.more(i); ++i) {
            if (c_.at(i) != close) continue;
            if (c_.at(i + 1) == close) {
                ++i;
                continue;
            }
            return i + 1;
        }
        return fail_at(open, std::string(what));
    }

    // One operand from i: a number, a string, an error value, or a reference
    // or name with its sheet, workbook or table parts. Its end (i itself when
    // nothing there starts one), or the failure of a malformed one.
    lib::Result<std::size_t> operand(std::size_t i) {
        char32_t ch = c_.at(i);
        plain_name_ = false;
        if (ch == '"') return quoted(i, '"', "unclosed string");
        if (is_digit(ch) || (ch == '.' && is_digit(c_.at(i + 1)))) {
            while (is_digit(c_.at(i))) ++i;
            if (c_.at(i) == '.') ++i;
            while (is_digit(c_.at(i))) ++i;
            if ((c_.at(i) == 'E' || c_.at(i) == 'e')) {
                std::size_t e = i + 1;
                if (c_.at(e) == '+' || c_.at(e) == '-') ++e;
                if (is_digit(c_.at(e))) {
                    i = e;
                    while (is_digit(c_.at(i))) ++i;
                }
            }
            return i;
        }
        if (ch == '#') {
            std::size_t start = i++;
            while (is_ascii_letter(c_.at(i)) || is_digit(c_.at(i)) || c_.at(i) == '/' || c_.at(i) == '_') ++i;
            if (c_.at(i) == '!' || c_.at(i) == '?') ++i;
            if (i == start + 1) return start;
            return i;
        }
        std::size_t start = i;
        if (ch == '\'') {
            i = QP_TRY(quoted(i, '\'', "unclosed quote"));
            if (c_.at(i) != '!') return fail_at(start, "a quoted sheet name must be followed by '!'");
        } else if (ch == '[') {
            i = QP_TRY(quoted(i, ']', "unmatched '['"));
            while (name_char(c_.at(i))) ++i;
            if (c_.at(i) != '!') return i;
        } else if (name_start(ch)) {
            while (name_char(c_.at(i))) ++i;
            if (c_.at(i) == '[') return QP_TRY(quoted(i, ']', "unmatched '['"));
            if (c_.at(i) != '!') {
                QP_CHECK(check_cell(start, i));
                plain_name_ = true;
                return i;
            }
        } else {
            return start;
        }
        // A sheet (or workbook) part, then the cell or name on it.
        std::size_t bang = i++;
        std::size_t cell = i;
        if (c_.at(i) == '#') {
            i = QP_TRY(operand(i));
        } else {
            while (name_char(c_.at(i))) ++i;
            QP_CHECK(check_cell(cell, i));
        }
        if (i == cell) return fail_at(bang, "missing cell after '!'");
        return i;
    }

    // A run shaped like a cell ($A$1, B3, xfd1048576) must name one of the
    // sheet's cells; other names are left to the application.
    lib::Status check_cell(std::size_t from, std::size_t to) const {
        std::size_t i = from;
        if (c_.at(i) == '$') ++i;
        std::size_t letters = i;
        while (i < to && is_ascii_letter(c_.at(i))) ++i;
        std::size_t nletters = i - letters;
        if (nletters == 0 || nletters > 3) return {};
        if (i < to && c_.at(i) == '$') ++i;
        std::size_t digits = i;
        while (i < to && is_digit(c_.at(i))) ++i;
        if (i != to || i == digits) return {};
        std::string text = c_.text(from, to);
        if (parse_cell(text)) return {};
        std::uint64_t col = 0;
        for (std::size_t k = letters; k < letters + nletters; ++k)
            col = col * 26 + static_cast<std::uint64_t>((c_.at(k) | 0x20) - 'a' + 1);
        std::string_view row = std::string_view(text).substr(digits - from);
        while (row.size() > 1 && row.front() == '0') row.remove_prefix(1);
        if (col > MAX_COL) return fail_at(from, fmt::format("{} is past the last column (XFD)", text));
        if (row == "0") return fail_at(from, fmt::format("{} is above the first row", text));
        return fail_at(from, fmt::format("{} is past the last row ({})", text, MAX_ROW));
    }
};

}  // namespace

lib::Status check_formula_syntax(std::string_view formula) {
    lib::Status s = Checker(formula).run();
    if (!s) return lib::fail("={}: {}", lib::echo_cut(formula, lib::OP_ECHO_WIDTH), s.error().display());
    return {};
}

}  // namespace cells
