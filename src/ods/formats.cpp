// Which number format a cell shows a value with: the style it takes its
// format from, and the number the format's conditions test. The outline and
// the planner decide by these alike, so that a cell the outline shows as a
// date takes a date.

#include <charconv>

#include "cells/edits.hpp"
#include "lib/unicode.hpp"
#include "ods/ods.hpp"

namespace ods {

namespace {

// Turns cell values into the numbers that format conditions test, and finds the style whose format
// applies. Dates become days counted from the document's null date, with the time of day as a
// fraction, and durations become fractions of a day, so cell_number gives one scale for both. On
// the style side, number_style_name searches cell, row and column, and number_format passes its
// result and the value on to the style table. Input that can't be read gives no number rather than
// a guess.
std::optional<std::int64_t> iso_piece(std::string_view s) {
    std::int64_t out = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // from_chars stops at the first character it can't use and accepts a minus sign, so both
    // leftovers and negative results are turned down here: "1x" and "-5" give none.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || out < 0) return std::nullopt;
    return out;
}

// The days since 1970-01-01 of the date a text begins with (yyyy-mm-dd);
// none when it is no date of the calendar.
std::optional<std::int64_t> iso_day(std::string_view iso) {
    if (!cells::begins_like_date(iso)) return std::nullopt;
    std::optional<std::int64_t> y = iso_piece(iso.substr(0, 4)), mo = iso_piece(iso.substr(5, 2)),
                                d = iso_piece(iso.substr(8, 2));
    // The month is checked before month_length is asked about it. 2023-02-29 has a valid month but
    // is past its 28 days, so it gives none.
    if (!y || !mo || !d || *mo < 1 || *mo > 12 || *d < 1 || *d > cells::month_length(*y, *mo)) return std::nullopt;
    return cells::days_from_civil(*y, *mo, *d);
}

}  // namespace

// Day zero of the serials is read from the calculation settings beside the sheets. Whatever is
// absent or unreadable on the way there leads to 1899-12-30, the usual default.
std::int64_t null_date(const OdsSpreadsheet& m) {
    const std::int64_t fallback = cells::days_from_civil(1899, 12, 30);
    if (m.sheets.empty()) return fallback;
    const std::string& tp = m.prefixes.table;
    NodeIndex spreadsheet = m.tree.node(m.sheets.front().table).parent;
    if (spreadsheet == xml::NO_NODE) return fallback;
    std::optional<NodeIndex> settings = odf::child(m.tree, spreadsheet, tp, "calculation-settings");
    std::optional<NodeIndex> nd = settings ? odf::child(m.tree, *settings, tp, "null-date") : std::nullopt;
    std::optional<std::string_view> v = nd ? xml::attr_by_prefixed_name(m.tree, *nd, tp, "date-value") : std::nullopt;
    std::optional<std::int64_t> day = v ? iso_day(*v) : std::nullopt;
    return day.value_or(fallback);
}

std::optional<double> date_serial(const OdsSpreadsheet& m, std::string_view iso) {
    std::optional<std::int64_t> day = iso_day(iso);
    if (!day) return std::nullopt;
    // Counted from 1899-12-30, 1900-01-01 is day 2, and 1900-01-01T12:00 becomes 2.5.
    double serial = static_cast<double>(*day - null_date(m));
    std::string_view rest = iso.substr(10);
    if (rest.empty()) return serial;
    // iso_day looks only at the first ten characters, so anything but a time after them is refused
    // here.
    if (rest.front() != 'T') return std::nullopt;
    rest.remove_prefix(1);
    // hh:mm[:ss[.fraction]]
    std::optional<std::int64_t> h = iso_piece(rest.substr(0, 2));
    // The length is tested before the colon is read. Hours without minutes give none.
    std::optional<std::int64_t> mi = rest.size() >= 5 && rest[2] == ':' ? iso_piece(rest.substr(3, 2)) : std::nullopt;
    if (!h || !mi) return std::nullopt;
    double seconds = 0;
    if (rest.size() > 5) {
        if (rest[5] != ':') return std::nullopt;
        std::string_view s = rest.substr(6);
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), seconds);
        // The seconds must use up the whole rest, so a trailing zone letter as in "12:00:30Z"
        // makes the value unreadable.
        if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    }
    return serial + (static_cast<double>(*h * 3600 + *mi * 60) + seconds) / 86400.0;
}

std::optional<double> cell_number(const OdsSpreadsheet& m, NodeIndex cell) {
    const std::string& office = m.prefixes.office;
    auto attr = [&](std::string_view local) { return xml::attr_by_prefixed_name(m.tree, cell, office, local); };
    std::string_view type = attr("value-type").value_or("");
    if (type == "float" || type == "percentage" || type == "currency") {
        std::optional<std::string_view> v = attr("value");
        return v ? cells::plain_number(lib::trim_white_space(*v)) : std::nullopt;
    }
    if (type == "date") {
        std::optional<std::string_view> v = attr("date-value");
        return v ? date_serial(m, *v) : std::nullopt;
    }
    if (type == "time") {
        std::optional<std::string_view> v = attr("time-value");
        if (!v) return std::nullopt;
        Duration d = read_duration(*v);
        if (!d.read) return std::nullopt;
        // Hours are not wrapped at a day: PT36H gives 1.5, and PT1H30M gives 5400 / 86400 =
        // 0.0625. Fractions of a second were already dropped by read_duration.
        return (static_cast<double>(d.hours) * 3600.0 + static_cast<double>(d.minutes) * 60.0 +
                static_cast<double>(d.seconds)) / 86400.0;
    }
    // A missing attribute compares unequal to "true" and so counts as 0.
    if (type == "boolean") return attr("boolean-value") == std::optional<std::string_view>("true") ? 1.0 : 0.0;
    return std::nullopt;
}

// The nearest style wins: the cell's own, then the row's default, then the column's. A position
// without a stored cell or row simply falls through to the next step.
std::optional<std::string> number_style_name(const OdsSpreadsheet& m, const OdsGrid& g, std::uint32_t row,
                                             std::uint32_t col) {
    const std::string& tp = m.prefixes.table;
    auto style = [&](NodeIndex node, std::string_view local) -> std::optional<std::string> {
        std::optional<std::string_view> v = xml::attr_by_prefixed_name(m.tree, node, tp, local);
        if (!v) return std::nullopt;
        return std::string(*v);
    };
    const OdsRow* run = find_row(g, row);
    const OdsCell* cell = run ? find_cell(*run, col) : nullptr;
    std::optional<std::string> out;
    if (cell) out = style(cell->node, "style-name");
    if (!out && run) out = style(run->node, "default-cell-style-name");
    if (!out) out = column_style(g, col);
    return out;
}

std::optional<std::string> column_style(const OdsGrid& g, std::uint32_t col) {
    for (const OdsColumn& c : g.columns)
        if (col >= c.col && col - c.col < c.repeat) return c.default_cell_style;
    return std::nullopt;
}

// The value lets a style with conditions choose among its formats; without a style name there is
// no format to look up.
std::optional<odf::OdfDataStyle> number_format(const OdsSpreadsheet& m, const std::optional<std::string>& style,
                                               std::optional<double> value) {
    if (!style) return std::nullopt;
    return m.styles.data_style("table-cell", *style, value);
}

}  // namespace ods
