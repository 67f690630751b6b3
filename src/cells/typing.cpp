// The value typing rules the spreadsheet planners read alike; what differs
// (the order of the date rules, the serials of xlsx, the ISO text of ods)
// stays with each format.

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "cells/cells.hpp"
#include "cells/edits.hpp"
#include "lib/text_fns.hpp"
#include "lib/unicode.hpp"

namespace cells {

// An empty optional means the token is no formula and the caller goes on to its other rules, while
// a failure means it is one that can't be stored. The test reads the typed form of the token, not
// its text.
lib::Result<std::optional<CellValue>> formula_value(const script::Token& token) {
    if (token.typed.empty() || token.typed.front() != '=') return std::optional<CellValue>();
    std::string_view rest = std::string_view(token.typed).substr(1);
    QP_CHECK(lib::check_text(rest));
    if (lib::trim_white_space(rest).empty()) return lib::fail("empty formula");
    QP_CHECK(check_formula_syntax(rest));
    // Only the '=' is dropped, so "= A1+1" is kept as " A1+1"; the trimmed copy above serves the
    // emptiness test alone.
    return std::optional<CellValue>(CellValue{CellValueKind::formula, false, std::string(rest)});
}

lib::Result<CellValue> type_by_look(
    const script::Token& token,
    const std::function<std::optional<std::string>(std::string_view)>& date_text,
    const std::function<lib::Result<CellValue>(std::string_view)>& text_value) {
    // The first rule that matches decides, so the order counts: a formula is looked for before the
    // quoted flag, and that flag before the boolean, number, percent and date rules, which quoting
    // switches off.
    if (std::optional<CellValue> f = QP_TRY(formula_value(token))) return std::move(*f);
    const std::string& t = token.text;
    if (token.quoted) return text_value(t);
    if (std::optional<bool> b = boolean_word(t)) return CellValue{CellValueKind::boolean, *b, {}};
    if (std::optional<double> v = plain_number(t)) return CellValue{CellValueKind::number, false, number_text(*v)};
    if (std::optional<double> fraction = QP_TRY(percent_value(t)))
        return CellValue{CellValueKind::percent, false, number_text(*fraction)};
    if (std::optional<std::string> d = date_text(t)) return CellValue{CellValueKind::date, false, std::move(*d)};
    // Text that opens like a date but that date_text turned down is an error, so a mistyped date
    // isn't stored silently as text.
    if (begins_like_date(t)) return lib::fail(invalid_date(t));
    return text_value(t);
}

std::optional<bool> boolean_word(std::string_view t) {
    // Only t is folded to lower case, in ASCII, so `word` must be passed in lower case.
    auto same = [&](std::string_view word) {
        if (t.size() != word.size()) return false;
        for (std::size_t i = 0; i < t.size(); ++i) {
            char c = t[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != word[i]) return false;
        }
        return true;
    };
    if (same("true")) return true;
    if (same("false")) return false;
    return std::nullopt;
}

std::optional<double> plain_number(std::string_view t) {
    if (t.empty()) return std::nullopt;
    // This filter keeps spellings such as "inf", "nan" and "0x10" from reaching parse_number.
    // Strings like "e" or "+-" pass it and are left to the parser.
    for (char c : t)
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'))
            return std::nullopt;
    std::optional<double> v = parse_number(t);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

std::string number_text(double value) {
    // Fixed notation writes out every zero: the largest double takes 309 digits and the smallest
    // ones need about 330 characters, so 400 hold any finite value. With no precision given,
    // to_chars writes the shortest digits that read back as the same double.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (ec != std::errc()) return fmt::format("{}", value);
    return std::string(buf, end);
}

// Gives the fraction, so "12.5%" becomes 0.125. Text without a final '%', or with something other
// than a plain number before it ("5 %" has a blank), gives an empty optional and stays open to the
// later rules.
lib::Result<std::optional<double>> percent_value(std::string_view t) {
    if (t.empty() || t.back() != '%') return std::optional<double>();
    std::optional<double> x = plain_number(t.substr(0, t.size() - 1));
    if (!x) return std::optional<double>();
    double fraction = *x / 100.0;
    // Rounding to twelve decimals removes the binary noise that the division can leave in the last
    // digits.
    double scaled = fraction * 1e12;
    // A huge percentage overflows the scaling; it needs no rounding.
    if (std::isfinite(scaled)) fraction = std::round(scaled) / 1e12;
    if (!std::isfinite(fraction))
        return lib::fail("'{}' is not a valid number; quote it to store it as text", lib::escape_controls(t));
    return std::optional<double>(fraction);
}

// Judges only the shape of the first ten characters, dddd-dd-dd: "2024-13-45" passes, and so does
// a longer text that starts this way.
bool begins_like_date(std::string_view t) {
    if (t.size() < 10) return false;
    for (std::size_t i = 0; i < 10; ++i) {
        bool dash = i == 4 || i == 7;
        if (dash ? t[i] != '-' : !(t[i] >= '0' && t[i] <= '9')) return false;
    }
    return true;
}

lib::ErrorChain invalid_date(std::string_view t) {
    return lib::ErrorChain(fmt::format("'{}' is not a valid date; quote it to store it as text", lib::escape_controls(t)));
}

bool is_leap_year(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::int64_t month_length(std::int64_t y, std::int64_t m) {
    if (m == 4 || m == 6 || m == 9 || m == 11) return 30;
    if (m == 2) return is_leap_year(y) ? 29 : 28;
    return 31;
}

// Counts days from 1970-01-01, negative before it, in the Gregorian calendar. The year is taken to
// start in March, which puts the leap day at its end: 1970-01-01 becomes year 1969 with era 4, yoe
// 369, doy 306 and doe 135080, and 584388 + 135080 - 719468 is 0.
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
    y -= m <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are shifted to round down: -1 gives era -1
    // and yoe 399.
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yoe = y - era * 400;
    std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of days_from_civil, going through the same 400-year eras of 146097 days and
// March-based years.
CivilDate civil_from_days(std::int64_t z) {
    z += 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365. The last term matters on the final day of an
    // era: doe 146096 gives 145999 / 365 = 399, where 146000 would give year 400.
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    auto d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    auto m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March-based year, so they belong to the next calendar year.
    return CivilDate{m <= 2 ? y + 1 : y, m, d};
}

}  // namespace cells
