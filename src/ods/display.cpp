// How a cell's value is shown: by its value type, from the typed value
// attributes and the text of its paragraphs. Numbers show the text the
// document shows ("12.5%"), dates and times are shortened.
//
// Values shown bare are flattened to one line like bare texts (TAB and LF as
// blanks, '|' escaped, terminal controls visible): a number cell's paragraph
// or a date attribute can hold anything a text can, and a row line must stay
// one line that a crafted file cannot use to drive the console.

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "lib/text_fns.hpp"
#include "ods/ods.hpp"

namespace ods {

namespace {

std::uint64_t read_unsigned_or_zero(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return 0;
    for (char c : s)
        if (c < '0' || c > '9') return 0;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || end != s.data() + s.size()) return 0;
    return n;
}

std::string bare(std::string_view text, bool compact) {
    return lib::one_line(text, compact ? 40 : 2000);
}

}  // namespace

std::vector<std::string> paragraph_texts(const OdsSpreadsheet& m, std::span<const NodeIndex> nodes) {
    std::vector<std::string> out;
    out.reserve(nodes.size());
    for (NodeIndex n : nodes) out.push_back(odf::join_runs(odf::paragraph_runs(m.tree, m.prefixes, n)));
    return out;
}

std::optional<std::string> cell_text(const OdsSpreadsheet& m, NodeIndex cell) {
    std::vector<NodeIndex> paras = cell_paragraphs(m, cell);
    if (paras.empty()) return std::nullopt;
    std::string out;
    bool first = true;
    for (const std::string& t : paragraph_texts(m, paras)) {
        if (!first) out += '\n';
        first = false;
        out += t;
    }
    return out;
}

std::optional<std::string> cell_display_value(const OdsSpreadsheet& m, NodeIndex cell,
                                              bool compact) {
    const xml::XmlTree& t = m.tree;
    const std::string& office = m.prefixes.office;
    std::optional<std::string> p = cell_text(m, cell);
    auto office_attr = [&](std::string_view local) {
        return xml::attr_by_prefixed_name(t, cell, office, local);
    };
    auto p_bare = [&]() -> std::optional<std::string> {
        if (!p) return std::nullopt;
        return bare(*p, compact);
    };
    std::optional<std::string_view> type = office_attr("value-type");
    std::string_view ty = type.value_or("");
    if (ty == "date") {
        if (std::optional<std::string_view> v = office_attr("date-value")) {
            std::string d = display_date(*v);
            if (!d.empty()) return bare(d, compact);
        }
        return p_bare();
    }
    if (ty == "time") {
        if (std::optional<std::string_view> v = office_attr("time-value")) {
            std::string d = display_time(*v);
            if (!d.empty()) return bare(d, compact);
        }
        return p_bare();
    }
    if (ty == "boolean") {
        if (std::optional<std::string_view> v = office_attr("boolean-value"))
            return std::string(*v == "true" ? "TRUE" : "FALSE");
        return p_bare();
    }
    if (ty == "float" || ty == "percentage" || ty == "currency") {
        if (p && !p->empty()) return bare(*p, compact);
        if (std::optional<std::string_view> v = office_attr("value")) return bare(*v, compact);
        return std::nullopt;
    }
    if (ty == "string") {
        // The string value is what LibreOffice shows and computes with; the
        // paragraph is only a rendering of it, and may be stale. An empty
        // one counts as none there, and the paragraph shows.
        std::optional<std::string_view> v = office_attr("string-value");
        if (v && !v->empty()) return cells::display_text(*v, compact);
        if (p) return cells::display_text(*p, compact);
        if (v) return cells::display_text(*v, compact);
        return std::nullopt;
    }
    if (p) return cells::display_text(*p, compact);
    return std::nullopt;
}

std::string display_date(std::string_view v) {
    std::size_t tpos = v.find('T');
    if (tpos == std::string_view::npos) return std::string(v);
    std::string_view date = v.substr(0, tpos);
    std::string_view time = v.substr(tpos + 1);
    if (std::size_t dot = time.find('.'); dot != std::string_view::npos) time = time.substr(0, dot);
    if (time.size() >= 3 && time.ends_with(":00")) time.remove_suffix(3);
    if (time == "00:00") return std::string(date);
    return fmt::format("{}T{}", date, time);
}

Duration read_duration(std::string_view v) {
    Duration d;
    if (v.size() < 2 || !(v.starts_with("PT") || v.starts_with("pt"))) return d;
    d.read = true;
    std::string buffer;
    for (char c : v.substr(2)) {
        char u = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (u == 'H') {
            d.hours = read_unsigned_or_zero(buffer);
            buffer.clear();
        } else if (u == 'M') {
            d.minutes = read_unsigned_or_zero(buffer);
            buffer.clear();
        } else if (u == 'S') {
            std::string_view whole = buffer;
            whole = whole.substr(0, whole.find('.'));
            d.seconds = read_unsigned_or_zero(whole);
            buffer.clear();
        } else {
            buffer += c;
        }
    }
    return d;
}

std::string display_time(std::string_view v) {
    if (v.empty()) return {};
    Duration d = read_duration(v);
    if (!d.read) return std::string(v);
    if (d.seconds != 0) return fmt::format("{:02}:{:02}:{:02}", d.hours, d.minutes, d.seconds);
    return fmt::format("{:02}:{:02}", d.hours, d.minutes);
}

std::uint64_t shown_decimals(const odf::OdfDataStyle& style) {
    return std::min(style.decimals.value_or(0), MAX_SHOWN_DECIMALS);
}

}  // namespace ods
