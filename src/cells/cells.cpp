/*
 * Turns typed cell, range and sheet refs into 1-based coordinates and 0-based sheet indexes, and
 * writes coordinates and values back as text. Reading works in layers: a sheet ref is split into a
 * sheet part and a range part, the range into two corners, and each corner into letters and
 * digits, with a bad corner reported by the range layer. The writing side builds names from column
 * letters and row numbers, so that resume refs go back through the same grammar. No state is kept
 * between calls; the sheet names come in with each call that needs them.
 */
#include "cells/cells.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "lib/ref_parts.hpp"
#include "lib/text_fns.hpp"
#include "lib/unicode.hpp"

namespace cells {

namespace {

// Plain range tests on the byte, so the locale has no say and a negative char from UTF-8 text is
// simply no digit.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Bytes outside A to Z pass unchanged, so UTF-8 sequences stay whole.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// "s" and ASCII digits, any case.
bool is_sheet_number(std::string_view text) {
    return lib::parse_indexed(ascii_lower(text), "s").has_value();
}

// Comparing the sizes first lets one index run over both texts. Bytes beyond ASCII must match
// exactly.
bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Where the magnitude of a decimal number lies that from_chars found out of
// range: true when it is too large (infinity), false when too small (zero).
bool overflows(std::string_view mantissa, long long exponent) {
    // Counted from the decimal point: "123.4" gives 3 and "0.001" gives -2. Adding the exponent
    // tells the side: "1e400" gives 1 + 400 > 0, too large, while "0.001e-400" gives -2 - 400, too
    // small.
    long long magnitude = 0;  // position of the first non-zero digit
    std::size_t point = mantissa.find('.');
    std::string_view whole = mantissa.substr(0, point);
    std::size_t lead = whole.find_first_not_of('0');
    if (lead != std::string_view::npos) {
        magnitude = static_cast<long long>(whole.size() - lead);
    } else if (point != std::string_view::npos) {
        std::string_view frac = mantissa.substr(point + 1);
        std::size_t nz = frac.find_first_not_of('0');
        magnitude = nz == std::string_view::npos ? -1000000 : -static_cast<long long>(nz);
    }
    return magnitude + exponent > 0;
}

}  // namespace

// Letters are read as a base-26 number whose digits run from 1 to 26, then the row as a decimal.
// Both are checked against the grid before a ref is returned, so a caller holding one can rely on
// row 1 to MAX_ROW and column 1 to MAX_COL.
std::optional<CellRef> parse_cell(std::string_view text) {
    std::string_view trimmed = lib::trim_white_space(text);
    std::string s;
    s.reserve(trimmed.size());
    for (char c : trimmed)
        if (c != '$') s += c;
    std::size_t digit = 0;
    while (digit < s.size() && !is_ascii_digit(s[digit])) ++digit;
    // Refuses a text with no digits (the empty one included), with no letters, or with more than
    // three characters before the first digit. That cap also keeps col far from overflowing below.
    if (digit == s.size() || digit == 0 || digit > 3) return std::nullopt;
    std::uint32_t col = 0;
    for (std::size_t i = 0; i < digit; ++i) {
        char c = s[i];
        if (!is_ascii_letter(c)) return std::nullopt;
        if (c >= 'a') c = static_cast<char>(c - 'a' + 'A');
        // "XFD": X is 24, then 24 * 26 + 6 = 630, then 630 * 26 + 4 = 16384, the last column
        // allowed.
        col = col * 26 + static_cast<std::uint32_t>(c - 'A' + 1);
    }
    if (col > MAX_COL) return std::nullopt;
    std::uint32_t row = 0;
    const char* first = s.data() + digit;
    const char* last = s.data() + s.size();
    for (const char* p = first; p != last; ++p)
        if (!is_ascii_digit(*p)) return std::nullopt;
    // The loop above let through digits alone, so what can still fail here is a row too large for
    // 32 bits.
    auto [end, ec] = std::from_chars(first, last, row);
    if (ec != std::errc() || end != last) return std::nullopt;
    if (row < 1 || row > MAX_ROW) return std::nullopt;
    return CellRef{row, col};
}

lib::Result<CellRange> parse_range(std::string_view text) {
    std::size_t colon = text.find(':');
    std::string_view a = text.substr(0, colon);
    // Without a colon both ends are the whole text, which makes "B3" a range with equal corners.
    // With two colons the second stays in b, where parse_cell refuses it.
    std::string_view b = colon == std::string_view::npos ? text : text.substr(colon + 1);
    std::optional<CellRef> x = parse_cell(a);
    std::optional<CellRef> y = x ? parse_cell(b) : std::nullopt;
    if (!x || !y) return lib::fail("bad cell ref '{}'", lib::echo_cut(text, lib::REF_ECHO_WIDTH));
    // Columns and rows are ordered separately, so "B1:A3", given by its other two corners, becomes
    // A1:B3.
    return CellRange{std::min(x->col, y->col), std::min(x->row, y->row), std::max(x->col, y->col),
                     std::max(x->row, y->row)};
}

std::string column_letters(std::uint64_t col) {
    // A 64-bit column needs at most 14 letters, so 16 bytes are enough.
    char buf[16];
    std::size_t n = 0;
    while (col > 0) {
        // There is no zero letter, hence the col - 1 in both steps. For 28, 27 % 26 = 1 writes 'B'
        // and 27 / 26 = 1 leaves 'A'; the letters come out last first and are reversed to "AB".
        buf[n++] = static_cast<char>('A' + (col - 1) % 26);
        col = (col - 1) / 26;
    }
    std::string out(buf, n);
    std::reverse(out.begin(), out.end());
    return out;
}

std::string cell_name(std::uint32_t row, std::uint32_t col) {
    return fmt::format("{}{}", column_letters(col), row);
}

std::string range_name(const CellRange& r) {
    if (r.is_one_cell()) return cell_name(r.row1, r.col1);
    return fmt::format("{}:{}", cell_name(r.row1, r.col1), cell_name(r.row2, r.col2));
}

namespace {

// Sheets are tried in order, so of two names that differ just in case the earlier one is found.
std::optional<std::size_t> sheet_by_name(std::span<const std::string_view> names,
                                         std::string_view text) {
    std::string lower = lib::to_lower_full(text);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (lib::to_lower_full(names[i]) == lower) return i;
    return std::nullopt;
}

// s<N> as the N-th sheet, whatever the sheets are called: the outline labels
// sheets by position, so the positional form must lead back to what it
// labels. The caller has checked the shape.
lib::Result<std::size_t> sheet_by_number(std::span<const std::string_view> names,
                                         std::string_view text) {
    // The dereference relies on is_sheet_number having accepted this same text; without that check
    // an empty optional would be read.
    std::uint64_t n = *lib::parse_indexed(ascii_lower(text), "s");
    if (n >= 1 && n <= names.size()) return static_cast<std::size_t>(n - 1);
    return lib::fail("no s{} ({})", n, lib::count_noun(names.size(), "sheet"));
}

}  // namespace

// Names go before positions here, the reverse of the order in parse_sheet_ref: with a first sheet
// called "S2", "s2" gives index 0. This is what lets S1!range reach a sheet by such a name.
lib::Result<std::size_t> resolve_sheet(std::span<const std::string_view> names,
                                       std::string_view text) {
    if (std::optional<std::size_t> i = sheet_by_name(names, text)) return *i;
    std::string lower = lib::to_lower_full(text);
    if (std::optional<std::uint64_t> n = lib::parse_indexed(lower, "s")) {
        if (*n >= 1 && *n <= names.size()) return static_cast<std::size_t>(*n - 1);
        return lib::fail("no s{} ({})", *n, lib::count_noun(names.size(), "sheet"));
    }
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) list += ", ";
        list += lib::escape_controls(names[i]);
    }
    return lib::fail("no sheet '{}'; sheets: {}", lib::echo_cut(text, lib::REF_ECHO_WIDTH), list);
}

// The forms are tried from the most explicit to the least, and the order decides what an ambiguous
// text means. Once a '!' or an s<N> prefix is found, a bad range after it is an error and no later
// form is tried.
lib::Result<SheetRef> parse_sheet_ref(std::span<const std::string_view> names,
                                      std::string_view ref) {
    std::string_view t = lib::trim_white_space(ref);
    // The last '!' is the separator, since a sheet name may hold one itself and a range can't.
    if (std::size_t bang = t.rfind('!'); bang != std::string_view::npos) {
        std::string_view sheet = t.substr(0, bang);
        while (!sheet.empty() && sheet.front() == '\'') sheet.remove_prefix(1);
        while (!sheet.empty() && sheet.back() == '\'') sheet.remove_suffix(1);
        std::size_t index = QP_TRY(resolve_sheet(names, sheet));
        CellRange range = QP_TRY(parse_range(t.substr(bang + 1)));
        return SheetRef{SheetRef::Kind::cell, index, range};
    }
    // A dot counts as a separator only after s<N>. A sheet name such as "v1.2" falls through to
    // the name lookup at the end.
    if (std::size_t dot = t.find('.'); dot != std::string_view::npos) {
        std::string_view before = t.substr(0, dot);
        if (is_sheet_number(before)) {
            std::size_t index = QP_TRY(sheet_by_number(names, before));
            CellRange range = QP_TRY(parse_range(t.substr(dot + 1)));
            return SheetRef{SheetRef::Kind::cell, index, range};
        }
    }
    if (is_sheet_number(t)) {
        std::size_t index = QP_TRY(sheet_by_number(names, t));
        return SheetRef{SheetRef::Kind::sheet, index, {}};
    }
    // A range is tried before a name, so on a one-sheet workbook Q1 means the cell even if the
    // sheet is called "Q1". In apostrophes it doesn't parse as a cell and goes on to the name
    // lookup.
    if (lib::Result<CellRange> range = parse_range(t)) {
        if (names.size() == 1) return SheetRef{SheetRef::Kind::cell, 0, *range};
        return lib::fail("which sheet? write s1.{} ({} sheets)", lib::echo_cut(t, lib::REF_ECHO_WIDTH), names.size());
    }
    // 'S1' in apostrophes is a name, the one way to reach a whole sheet
    // whose name reads as a position.
    if (t.size() >= 2 && t.front() == '\'' && t.back() == '\'' && !sheet_by_name(names, t))
        if (std::optional<std::size_t> i = sheet_by_name(names, t.substr(1, t.size() - 2)))
            return SheetRef{SheetRef::Kind::sheet, *i, {}};
    // Positional refs have returned above, so this finds a sheet by name or fails with the list of
    // sheets.
    std::size_t index = QP_TRY(resolve_sheet(names, t));
    return SheetRef{SheetRef::Kind::sheet, index, {}};
}

// The syntax is scanned by hand before std::from_chars converts it, because from_chars takes no
// leading '+' and would stop quietly before trailing text. The sign is removed first and put back
// at the end, so "-0" gives negative zero.
std::optional<double> parse_number(std::string_view text) {
    std::string_view s = text;
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (equals_ascii_nocase(s, "inf") || equals_ascii_nocase(s, "infinity")) {
        double inf = std::numeric_limits<double>::infinity();
        return negative ? -inf : inf;
    }
    if (equals_ascii_nocase(s, "nan")) return std::numeric_limits<double>::quiet_NaN();

    // digits [. digits] or . digits, then an optional exponent; nothing else.
    std::size_t i = 0;
    std::size_t int_digits = 0, frac_digits = 0;
    while (i < s.size() && is_ascii_digit(s[i])) ++i, ++int_digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_ascii_digit(s[i])) ++i, ++frac_digits;
    }
    // "5." and ".5" pass; a lone "." or an empty text has no digit and is refused.
    if (int_digits + frac_digits == 0) return std::nullopt;
    std::string_view mantissa = s.substr(0, i);
    long long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool exp_negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
        std::size_t exp_digits = 0;
        while (i < s.size() && is_ascii_digit(s[i])) {
            // Digits past this bound are checked but not added, so a very long exponent can't
            // overflow; the value stays below 10^9.
            if (exponent < 100000000) exponent = exponent * 10 + (s[i] - '0');
            ++i, ++exp_digits;
        }
        if (exp_digits == 0) return std::nullopt;
        if (exp_negative) exponent = -exponent;
    }
    if (i != s.size()) return std::nullopt;

    double value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value,
                                     std::chars_format::general);
    // from_chars leaves value untouched when the number is out of range and doesn't say on which
    // side, so the mantissa and exponent decide between infinity and zero.
    if (ec == std::errc::result_out_of_range) {
        value = overflows(mantissa, exponent) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::string row_line(std::uint32_t row, std::span<const ShownCell> shown) {
    std::string line;
    std::uint32_t previous = 0;
    std::uint32_t previous_row = 0;
    for (std::size_t k = 0; k < shown.size(); ++k) {
        const ShownCell& c = shown[k];
        std::uint32_t at = c.row != 0 ? c.row : row;
        // Signed 64-bit, so that a column left of the previous one gives a negative gap and is
        // named again, instead of wrapping round.
        std::int64_t gap = static_cast<std::int64_t>(c.col) - previous;
        // Values x, y, z and w in columns 2, 3, 5 and 9 of row 7 have gaps 1, 2 and 4 and give "B7
        // x|y||z  I7 w". A cell with its own row breaks the run even when its column is next.
        if (k > 0 && at == previous_row && gap >= 1 && gap <= 3) {
            line.append(static_cast<std::size_t>(gap), '|');
        } else {
            if (k > 0) line += "  ";
            line += cell_name(at, c.col);
            line += ' ';
        }
        previous = c.col;
        previous_row = at;
        line += c.value;
    }
    return line;
}

// The sheet number is printed as given, so it must be 1-based to match s<N>. For sheet 2, view
// B2:F20 and row 9 the result is "s2.B9:F20".
std::string resume_ref(std::size_t sheet_number, const CellRange& view, std::uint32_t row) {
    return fmt::format("s{}.{}", sheet_number,
                       range_name(CellRange{view.col1, row, view.col2, view.row2}));
}

std::string merged_summary(std::span<const CellRange> merged) {
    if (merged.empty()) return {};
    std::string out = ", merged";
    for (std::size_t i = 0; i < merged.size() && i < 3; ++i) {
        out += ' ';
        out += range_name(merged[i]);
    }
    // Five areas give three names and " +2".
    if (merged.size() > 3) fmt::format_to(std::back_inserter(out), " +{}", merged.size() - 3);
    return out;
}

// Each corner is clamped by itself, which keeps them in order. Zero coordinates are raised to 1
// and also count as a change.
bool clamp_to_limits(CellRange& r) {
    CellRange was = r;
    r.col1 = std::clamp<std::uint32_t>(r.col1, 1, MAX_COL);
    r.col2 = std::clamp<std::uint32_t>(r.col2, 1, MAX_COL);
    r.row1 = std::clamp<std::uint32_t>(r.row1, 1, MAX_ROW);
    r.row2 = std::clamp<std::uint32_t>(r.row2, 1, MAX_ROW);
    return !(r == was);
}

bool has_quote_or_newline(std::string_view text) {
    return text.find('"') != std::string_view::npos || text.find('\n') != std::string_view::npos;
}

namespace {

// The value to 15 significant digits, as the spreadsheet applications take
// a product that should have been a decimal; values past 2^41 keep every
// digit they have.
double approx_15(double x) {
    if (x == 0 || !std::isfinite(x) || std::fabs(x) > 0x1p41) return x;
    char buf[64];
    // One digit before the point and 14 after it make the 15.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14);
    if (ec != std::errc()) return x;
    double back = x;
    std::from_chars(buf, end, back, std::chars_format::scientific);
    return back;
}

std::string plain_fixed(double value, std::uint32_t decimals) {
    // The longest fixed form of a double: 309 integer digits, sign and point.
    std::string buf(static_cast<std::size_t>(decimals) + 320, '\0');
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                   std::chars_format::fixed, static_cast<int>(decimals));
    // Falls back to the shortest form if the buffer should not suffice.
    if (ec != std::errc()) return fmt::format("{}", value);
    buf.resize(static_cast<std::size_t>(end - buf.data()));
    return buf;
}

}  // namespace

// Rounds by scaling to a whole number of units in the last place, printing that integer and
// setting the point into its digits. It works on the magnitude, so halves move away from zero for
// both signs.
std::string fixed_text(double value, std::uint32_t decimals) {
    if (!std::isfinite(value)) return plain_fixed(value, decimals);
    double magnitude = std::fabs(value);
    // Past 15 decimals, or where the scaled value has no fraction left, a
    // double carries no digit that rounding could change.
    if (decimals > 15) return plain_fixed(value, decimals);
    double scale = 1;
    for (std::uint32_t i = 0; i < decimals; ++i) scale *= 10;
    double scaled = magnitude * scale;
    // Written as a negated test so that a product that overflowed to infinity also leaves here,
    // before the cast to an integer.
    if (!(scaled < 0x1p52)) return plain_fixed(value, decimals);
    // 1.005 at 2 decimals scales to just under 100.5; adding 0.5 gives just under 101, which 15
    // digits turn into 101, so "1.01". Without decimals std::round is used, as adding 0.5 to the
    // largest double below 0.5 would already give 1.
    double units = decimals == 0 ? std::round(scaled) : std::floor(approx_15(scaled + 0.5));
    // units < 2^53: an exact integer.
    std::string digits = fmt::format("{}", static_cast<std::uint64_t>(units));
    if (decimals > 0) {
        // Pads so that one digit stands before the point: 0.05 at 2 decimals has 5 units, "5"
        // becomes "005" and then "0.05".
        if (digits.size() <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
        digits.insert(digits.size() - decimals, 1, '.');
    }
    if (std::signbit(value) && units != 0) digits.insert(0, 1, '-');
    return digits;
}

std::string display_text(std::string_view text, bool compact) {
    if (!compact) return lib::quote_cut(text, 2000);
    // The empty test must come first, since text.front() needs a character. A text such as "12" or
    // "TRUE" is quoted to tell it from the number or boolean that looks the same.
    bool bare = !text.empty() && lib::trim_white_space(text).size() == text.size() &&
                !parse_number(text) && text.front() != '=' &&
                !equals_ascii_nocase(text, "true") && !equals_ascii_nocase(text, "false") &&
                !has_quote_or_newline(text);
    return bare ? lib::one_line(text, 40) : lib::quote_cut(text, 40);
}

}  // namespace cells
