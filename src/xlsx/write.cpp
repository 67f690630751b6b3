// One pending edit turned into a new c element and its change line: the
// style the cell carries afterwards (its own, its row's or column's, or one
// borrowed from a formatted cell above), the check that a percent or date
// will display as one, and the element for each kind of value.

#include <algorithm>

#include <fmt/format.h>

#include "lib/text_fns.hpp"
#include "xlsx/plan.hpp"

namespace xlsx {

namespace {

// Computes what an edited cell will look like without touching the sheet model: each function
// takes its input as const and returns new text or a choice. choose_style settles the style,
// calling borrow_style_from_above when the cell offers nothing better, and check_value_format
// tests a style against the value's kind. write_cell_xml then renders attributes, such as those
// kept_cell_attrs saves from the old cell, together with the value. change_line and
// style_borrow_note describe the result, and style_format is the shared step from an s value to
// its format class.
const NumFmt GENERAL_FORMAT{};

bool fits(const NumFmt& f, CellValueKind kind) {
    if (kind == CellValueKind::percent) return f.kind == NumFmt::Kind::percent;
    // A time-only format such as h:mm does not fit a date, since the day would not be shown.
    if (kind == CellValueKind::date) return f.kind == NumFmt::Kind::date && f.has_date;
    return true;
}

bool borrows(CellValueKind kind) { return kind == CellValueKind::percent || kind == CellValueKind::date; }

}  // namespace

// Style text that is missing, unreadable or past the list counts as General. The result may refer
// into formats, so that vector must outlive it.
const NumFmt& style_format(const std::vector<NumFmt>& formats, const std::optional<std::string>& style) {
    if (!style) return GENERAL_FORMAT;
    std::optional<std::uint32_t> index = parse_u32(*style);
    if (!index || *index >= formats.size()) return GENERAL_FORMAT;
    return formats[*index];
}

std::optional<std::pair<std::string, std::uint32_t>> borrow_style_from_above(
    const SheetModel& m, const std::vector<NumFmt>& formats, std::uint32_t row, std::uint32_t col,
    CellValueKind kind) {
    if (!borrows(kind)) return std::nullopt;
    // The binary search relies on rows being sorted by number. It yields the first row at or after
    // the edited one, and the loop walks up from there, so the edited row itself is never a
    // source.
    auto first_not_below = std::lower_bound(m.rows.begin(), m.rows.end(), row,
                                            [](const RowRecord& r, std::uint32_t n) { return r.row < n; });
    std::size_t counted = 0;
    for (auto it = first_not_below; it != m.rows.begin();) {
        --it;
        const RowRecord& r = *it;
        bool any = false;
        const CellRecord* candidate = nullptr;
        for (std::size_t i = r.first; i < r.end; ++i) {
            const CellRecord& c = m.cells[i];
            // Cells that carry only a style are passed over, so an empty formatted cell can't lend
            // its style.
            if (!cell_has_content(m, c)) continue;
            any = true;
            if (c.col == col) {
                candidate = &c;
                break;
            }
        }
        if (!any) continue;
        // The limit is 20 rows with content. Blank rows were skipped above and cost nothing, while
        // rows that have content only in other columns do count.
        if (++counted > 20) return std::nullopt;
        if (!candidate) continue;
        std::optional<std::string_view> s = xml::attr(m.tree, candidate->node, "s");
        if (!s || *s == "0") continue;
        std::optional<std::string> style{std::string(*s)};
        // A style that doesn't fit does not end the search. For a percentage in B10, with a plain
        // style in B9 and a percent style in B8, the result is B8's style and row 8.
        if (fits(style_format(formats, style), kind)) return std::make_pair(std::move(*style), r.row);
    }
    return std::nullopt;
}

StyleChoice choose_style(const SheetModel& m, const std::vector<NumFmt>& formats, const PendingCellEdit& edit,
                         const CellRecord* old, const RowMap& rows) {
    CellValueKind kind = edit.value.kind;
    if (old) {
        std::optional<std::string_view> s = xml::attr(m.tree, old->node, "s");
        // A cell's own style other than 0 is kept even if it doesn't suit the value;
        // check_value_format is what rejects that combination.
        if (s && *s != "0") return {std::string(*s), std::nullopt};
        if (auto b = borrow_style_from_above(m, formats, edit.row, edit.col, kind))
            return {std::move(b->first), b->second};
        // An explicit style 0 is written back only after borrowing has found nothing.
        if (s) return {std::string(*s), std::nullopt};
        return {};
    }
    // A new cell takes its row's style before its column's, and the row's s counts only when
    // customFormat is set. Borrowing comes last, so a formatted row or column rules it out.
    if (auto r = rows.find(edit.row); r != rows.end()) {
        NodeIndex row = m.rows[r->second].node;
        std::optional<std::string_view> custom = xml::attr_by_local_name(m.tree, row, "customFormat");
        if (custom && (*custom == "1" || *custom == "true"))
            if (std::optional<std::string_view> s = xml::attr(m.tree, row, "s")) return {std::string(*s), std::nullopt};
    }
    for (const ColRecord& c : m.cols) {
        if (c.min > edit.col || c.max < edit.col) continue;
        if (c.style && *c.style != "0") return {*c.style, std::nullopt};
        break;  // the first covering record decides
    }
    if (auto b = borrow_style_from_above(m, formats, edit.row, edit.col, kind)) return {std::move(b->first), b->second};
    return {};
}

lib::Status check_value_format(const std::vector<NumFmt>& formats, const std::optional<std::string>& style,
                               std::string_view ref, const CellValue& value) {
    const NumFmt& f = style_format(formats, style);
    if (value.kind == CellValueKind::percent && !fits(f, value.kind))
        return lib::fail(
            "{} isn't formatted as a percentage, so the value would not display as one; set the fraction {} or "
            "format the cell first",
            ref, value.text);
    if (value.kind == CellValueKind::date && !fits(f, value.kind))
        return lib::fail("{} isn't formatted as a date; quote the value to store it as text, or format the cell first",
                         ref);
    return {};
}

AttrPairs kept_cell_attrs(const xml::XmlTree& tree, NodeIndex cell) {
    AttrPairs out;
    for (xml::Attr a : tree.attrs(cell)) {
        // write_cell_xml writes r and t itself, and a repeated attribute would make the XML
        // malformed. The vm and cm indexes point to metadata that belongs to the old content.
        if (a.name == "r" || a.name == "t" || a.name == "vm" || a.name == "cm") continue;
        out.emplace_back(std::string(a.name), std::string(a.value));
    }
    return out;
}

std::string write_cell_xml(std::string_view p, std::string_view cell_name, const AttrPairs& attrs,
                           const CellValue& value) {
    std::string a = fmt::format("r=\"{}\"", cell_name);
    bool styled = false;
    // Pairs are written as they come, so attrs must hold no r or t and at most one s.
    for (const auto& [name, v] : attrs) {
        fmt::format_to(std::back_inserter(a), " {}=\"{}\"", name, xml::escape_attr(v));
        styled = styled || name == "s";
    }
    switch (value.kind) {
        case CellValueKind::number:
        case CellValueKind::percent:
        case CellValueKind::date:
            // The text goes in unescaped and must already be a plain number. Percentages and dates
            // are stored the same way; only the style sets them apart.
            return fmt::format("<{0}c {1}><{0}v>{2}</{0}v></{0}c>", p, a, value.text);
        case CellValueKind::text:
            // The string is stored in the cell itself, so the shared string table needs no new
            // entry. The preserve setting keeps leading and trailing spaces.
            return fmt::format(R"(<{0}c {1} t="inlineStr"><{0}is><{0}t xml:space="preserve">{2}</{0}t></{0}is></{0}c>)",
                               p, a, xml::escape_text(value.text));
        case CellValueKind::boolean:
            return fmt::format(R"(<{0}c {1} t="b"><{0}v>{2}</{0}v></{0}c>)", p, a, value.flag ? 1 : 0);
        case CellValueKind::formula:
            // No v is written, so the cell carries no cached result for the formula.
            return fmt::format("<{0}c {1}><{0}f>{2}</{0}f></{0}c>", p, a, xml::escape_text(value.text));
        case CellValueKind::clear: break;
    }
    // A cleared cell survives as an empty element only if it has a style to keep; otherwise the
    // empty result means there is no element at all.
    return styled ? fmt::format("<{}c {}/>", p, a) : std::string();
}

BorrowNote style_borrow_note(std::size_t sheet, const PendingCellEdit& edit, std::uint32_t source_row) {
    // Sheet indexes count from 0 but refs from 1: sheet 0, column 2 and source row 8 give "s1.B8".
    return BorrowNote{fmt::format("s{}.{}", sheet + 1, cells::cell_name(edit.row, edit.col)),
                      fmt::format("s{}.{}{}", sheet + 1, cells::column_letters(edit.col), source_row),
                      edit.value.kind == CellValueKind::percent ? "percent" : "date", edit.op};
}

// The line starts with '-' for a cleared cell, '~' where content was replaced and '+' where there
// was none.
std::string change_line(const Workbook& wb, std::string_view ref, const CellValue& value,
                        const std::optional<std::string>& style, bool had_content) {
    if (value.kind == CellValueKind::clear) return fmt::format("- {}", ref);
    std::string shown;
    switch (value.kind) {
        case CellValueKind::text: shown = lib::quote_cut(value.text, 60); break;
        case CellValueKind::boolean: shown = value.flag ? "TRUE" : "FALSE"; break;
        // Formulas are flattened to one line but not shortened, unlike text, which is cut at 60.
        case CellValueKind::formula: shown = "=" + lib::one_line_keeping_pipes(value.text, SIZE_MAX); break;
        // Numbers are shown through the style the cell ends up with, so a stored 0.5 under a
        // percent format appears as a percentage.
        default: shown = format_cell_number(value.text, style_format(wb.formats, style), wb.date1904); break;
    }
    return fmt::format("{} {} {}", had_content ? "~" : "+", ref, shown);
}

}  // namespace xlsx
