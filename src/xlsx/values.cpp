// Cell values as the outline shows them: by the cell's type, and numbers by
// the format class of the cell's style, written locale-free.

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "cells/edits.hpp"
#include "lib/text_fns.hpp"
#include "lib/unicode.hpp"
#include "xlsx/xlsx.hpp"

namespace xlsx {

namespace {

// Turns stored cell content into display text without changing the model. cell_display_value
// branches on the cell's t attribute: inline strings are gathered from the is child, while the
// other types start from the v child. Whatever is not a string, boolean or error goes through
// cell_format, which picks the number class from the workbook's styles, and then
// format_cell_number, which applies it. Shared strings and formats are looked up by position, so
// the Workbook has to come from the same package as the sheet.
const NumFmt GENERAL{};

// round(x), halves away from zero, for x >= 0, clamped to the signed 64-bit
// range: converting a larger double to an integer is undefined.
std::int64_t round_clamped(double x) {
    double r = std::round(x);
    // The bound is 2^63, which a double holds exactly, unlike the largest int64. The negated test
    // also sends NaN to the maximum.
    if (!(r < 9223372036854775808.0)) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(r);
}

std::string format_percent(double value, std::uint32_t decimals) {
    return cells::fixed_text(value * 100.0, decimals) + "%";
}

std::string format_date(double value, bool has_date, bool has_time, bool date1904) {
    // Rounding to whole seconds before splitting lets the carry reach the day: 0.999999 gives
    // 86399.9, so 86400 seconds, which is day 1 at 00:00 and not a time of 24:00.
    std::int64_t seconds = round_clamped(value * 86400.0);
    std::int64_t days = seconds / 86400;
    std::int64_t time_of_day = seconds % 86400;
    std::string out;
    if (has_date) {
        // Converts a serial day to days since 1970-01-01. In the 1900 system serial 1 gives
        // -25567, which is 1900-01-01; the extra day applies only below 60, because Excel counts a
        // 29 February 1900 that the calendar lacks. In the 1904 system day 0 gives -24107, which
        // is 1904-01-01.
        std::int64_t epoch_days = date1904 ? days - 24107 : days - 25569 + (days < 60 ? 1 : 0);
        cells::CivilDate c = cells::civil_from_days(epoch_days);
        out = fmt::format("{:04}-{:02}-{:02}", c.year, c.month, c.day);
    }
    // Midnight is left out after a date but written as 00:00 when the format has only a time.
    if (has_time && (!has_date || time_of_day != 0)) {
        if (has_date) out += 'T';
        fmt::format_to(std::back_inserter(out), "{:02}:{:02}", time_of_day / 3600,
                       (time_of_day / 60) % 60);
        if (time_of_day % 60 != 0) fmt::format_to(std::back_inserter(out), ":{:02}", time_of_day % 60);
    }
    return out;
}

std::optional<std::size_t> parse_index(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::size_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // With only digits left, the error that remains is a number too large for size_t.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string format_cell_number(std::string_view raw, const NumFmt& format, bool date1904) {
    std::string_view trimmed = lib::trim_white_space(raw);
    std::optional<double> value = cells::parse_number(trimmed);
    if (!value) return std::string(raw);
    if (format.kind == NumFmt::Kind::percent) return format_percent(*value, format.decimals);
    // Negative numbers skip format_date, whose rounding and division expect a value of at least
    // zero, and are shown as stored.
    if (format.kind == NumFmt::Kind::date && *value >= 0)
        return format_date(*value, format.has_date, format.has_time, date1904);
    return std::string(trimmed);
}

std::string string_item_text(const xml::XmlTree& tree, NodeIndex node) {
    std::string out;
    for (NodeIndex d : xml::descendants(tree, node))
        if (xml::local_name(tree, d) == "t") out += xml::inner_text(tree, d);
    return out;
}

const NumFmt& cell_format(const SheetModel& m, const Workbook& wb, NodeIndex cell) {
    std::optional<std::string_view> s = xml::attr(m.tree, cell, "s");
    std::optional<std::uint32_t> index = s ? parse_u32(*s) : std::nullopt;
    // The result refers either to the constant or into wb.formats, so it must not outlive the
    // workbook.
    if (!index || *index >= wb.formats.size()) return GENERAL;
    return wb.formats[*index];
}

std::optional<std::string> cell_display_value(const SheetModel& m, const Workbook& wb,
                                              NodeIndex cell, bool compact) {
    std::string_view type = xml::attr(m.tree, cell, "t").value_or("n");
    if (type == "inlineStr") {
        std::optional<NodeIndex> is = xml::child_by_local_name(m.tree, cell, "is");
        if (!is) return std::nullopt;
        return cells::display_text(string_item_text(m.tree, *is), compact);
    }
    std::optional<NodeIndex> v = xml::child_by_local_name(m.tree, cell, "v");
    if (!v) return std::nullopt;
    std::string value = xml::inner_text(m.tree, *v);
    // Values shown bare are flattened like bare texts: an error value or an
    // unreadable number from the file can hold a line break, a '|' or a
    // terminal control as well as any text can.
    std::size_t width = compact ? 40 : 2000;
    auto flat = [compact](std::string_view text, std::size_t max) {
        return compact ? lib::one_line(text, max) : lib::one_line_keeping_pipes(text, max);
    };
    if (type == "b") return std::string(lib::trim_white_space(value) == "1" ? "TRUE" : "FALSE");
    if (type == "e") return flat(value, width);
    if (type == "s") {
        std::optional<std::size_t> index = parse_index(lib::trim_white_space(value));
        std::string_view text;
        // An unreadable or too large index leaves the text empty instead of reporting no value.
        // That is also the outcome for every index when the workbook was loaded without shared
        // strings.
        if (index && *index < wb.shared_strings.size()) text = wb.shared_strings[*index];
        return cells::display_text(text, compact);
    }
    if (type == "str") return cells::display_text(value, compact);
    return flat(format_cell_number(value, cell_format(m, wb, cell), wb.date1904), width);
}

}  // namespace xlsx
