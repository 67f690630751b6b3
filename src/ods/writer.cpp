// The cell writer and the row splitter: one edited cell written in place of
// the one that stood there (its style, spans, annotations and validation
// kept, its old value dropped), and the runs of repeated rows and cells
// split around the edited positions. Every formula cell that passes through
// loses its stored result, so the program that opens the file computes it.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "lib/text_fns.hpp"
#include "ods/plan.hpp"

namespace ods {

namespace {

// Builds the new XML text of edited rows, copying what is untouched from the source.
// split_row_cells walks a row's children next to its edits, which must be sorted by column, and
// hands unedited stretches to append_repeated_cell and edited positions to write_cell. write_cell
// settles the style first, since the displayed text depends on it, then rewrites or creates the
// cell's tag. write_row_copy wraps the finished cells in a row tag, and a shared WriteState
// gathers the change lines, borrowed-style notes and formula flags along the way.
constexpr std::uint64_t MAX_PERCENT_DECIMALS = 65535;

std::optional<std::string> style_attr(const OdsSpreadsheet& m, NodeIndex node, std::string_view local) {
    std::optional<std::string_view> v = xml::attr_by_prefixed_name(m.tree, node, m.prefixes.table, local);
    if (!v) return std::nullopt;
    return std::string(*v);
}

// Rows that hold nothing but empty styled cells don't count, so they don't use up the search limit
// in borrow.
bool row_has_content(const OdsSpreadsheet& m, const OdsRow& r) {
    for (const OdsCell& c : r.cells)
        if (cell_has_content(m, c.node)) return true;
    return false;
}

// Looks up the same column for a filled cell whose number format suits the new value, and returns
// its style name with the row it was found in. The rows must be sorted, as the binary search
// relies on it.
std::optional<std::pair<std::string, std::uint32_t>> borrow(const OdsSpreadsheet& m, const OdsGrid& g,
                                                            const PendingCellEdit& e) {
    // The runs that start above the edit's row, nearest first.
    auto it = std::lower_bound(g.rows.begin(), g.rows.end(), e.row,
                               [](const OdsRow& r, std::uint32_t row) { return r.row < row; });
    std::size_t counted = 0;
    while (it != g.rows.begin()) {
        --it;
        const OdsRow& r = *it;
        if (!row_has_content(m, r)) continue;
        // The limit is on rows with content, including those where this column is empty: the
        // twenty-first such row ends the search.
        if (++counted > 20) break;
        const OdsCell* c = find_cell(r, e.col);
        if (!c || !cell_has_content(m, c->node)) continue;
        std::optional<std::string> name = style_attr(m, c->node, "style-name");
        if (!name || !format_fits(number_format(m, name, value_number(m, e.value)), e.value.kind)) continue;
        std::uint64_t last = static_cast<std::uint64_t>(r.row) + r.repeat - 1;
        // A repeated run can reach down to or past the edited row, so the reported source is
        // capped at the row just above. A run from row 5 repeated 10 times ends at 14; for an edit
        // in row 8 the source is 7.
        std::uint32_t source = static_cast<std::uint32_t>(std::min<std::uint64_t>(last, e.row - 1));
        return std::pair<std::string, std::uint32_t>(std::move(*name), source);
    }
    return std::nullopt;
}

// The fraction 0.125 with one decimal gives "12.5%". Text that doesn't parse counts as zero.
std::string percent_text(std::string_view fraction, std::uint64_t decimals) {
    double v = cells::parse_number(fraction).value_or(0.0) * 100.0;
    // The cap comes before the narrowing, as a larger 64-bit count could wrap to an unrelated
    // value in the cast.
    auto n = static_cast<std::uint32_t>(std::min(decimals, MAX_PERCENT_DECIMALS));
    return cells::fixed_text(v, n) + "%";
}

// A number as a date, date-time or time style shows it, counted in days
// from the null date; the text as given when it lies past any calendar.
std::string serial_text(const OdsSpreadsheet& m, std::string_view number, odf::OdfDataStyleClass cls) {
    double serial = cells::parse_number(number).value_or(0.0);
    double rounded = std::round(serial * 86400.0);
    // The negated comparison also catches NaN. Past this point the value fits a 64-bit integer, so
    // the cast is well defined.
    if (!(std::fabs(rounded) < 9.0e15)) return std::string(number);
    auto seconds = static_cast<std::int64_t>(rounded);
    // Rounds down to the earlier day for negative serials, so the time of day stays between 0 and
    // 86399. A serial of -0.25 is -21600 seconds, which becomes day -1 and 64800 seconds, or
    // 18:00.
    std::int64_t days = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
    std::int64_t time_of_day = seconds - days * 86400;
    std::int64_t h = time_of_day / 3600, mi = time_of_day / 60 % 60, sec = time_of_day % 60;
    // A time style drops the whole days, so 1.5 shows as 12:00, and the seconds appear only when
    // they aren't zero.
    if (cls == odf::OdfDataStyleClass::time)
        return sec ? fmt::format("{:02}:{:02}:{:02}", h, mi, sec) : fmt::format("{:02}:{:02}", h, mi);
    cells::CivilDate c = cells::civil_from_days(null_date(m) + days);
    std::string date = fmt::format("{:04}-{:02}-{:02}", c.year, c.month, c.day);
    if (cls == odf::OdfDataStyleClass::date) return date;
    return display_date(fmt::format("{}T{:02}:{:02}:{:02}", date, h, mi, sec));
}

// A plain number as the cell's number format shows it, where the format
// changes what a reader sees: 7 under a percent style is 700%.
std::string number_shown(const OdsSpreadsheet& m, const std::optional<std::string>& style, std::string_view number,
                         std::uint64_t decimals) {
    std::optional<odf::OdfDataStyle> ds = number_format(m, style, cells::parse_number(number));
    if (!ds) return std::string(number);
    switch (ds->cls) {
        case odf::OdfDataStyleClass::percentage: return percent_text(number, decimals);
        case odf::OdfDataStyleClass::date:
        case odf::OdfDataStyleClass::date_time:
        case odf::OdfDataStyleClass::time: return serial_text(m, number, ds->cls);
        // Other classes keep the digits as given; the decimals of a plain number style are not
        // applied to the text.
        default: return std::string(number);
    }
}

// Empty lines are kept, so "a\n\nb" gives three pieces and an empty string gives one, which still
// gets its paragraph. The pieces are views into the argument and must not outlive it.
std::vector<std::string_view> split_lines(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = s.find('\n', start);
        out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return out;
}

// The stored sheet index counts from zero and the label from one, so the first sheet is written as
// s1.
std::string label(const OdsGrid& g, const PendingCellEdit& e) {
    return fmt::format("s{}.{}", g.sheet + 1, cells::cell_name(e.row, e.col));
}

// A formula that is not a matrix anchor: copied without its stored result.
bool plain_formula(const OdsSpreadsheet& m, NodeIndex cell) {
    const std::string& tp = m.prefixes.table;
    return xml::attr_by_prefixed_name(m.tree, cell, tp, "formula") &&
           !xml::attr_by_prefixed_name(m.tree, cell, tp, "number-matrix-columns-spanned");
}

// The exact bytes of the element children that are not paragraphs.
std::string kept_children(const OdsSpreadsheet& m, NodeIndex cell) {
    std::vector<NodeIndex> paragraphs = cell_paragraphs(m, cell);
    std::string out;
    for (NodeIndex c : m.tree.children(cell)) {
        // Paragraphs are left out because they hold the displayed text of the old value; other
        // elements, such as an annotation, are copied byte for byte.
        if (std::find(paragraphs.begin(), paragraphs.end(), c) != paragraphs.end()) continue;
        const xml::Node& n = m.tree.node(c);
        out += m.tree.src.substr(n.start, n.end - n.start);
    }
    return out;
}

}  // namespace

// Nothing is put between prefix and name, so the prefix must bring its own colon: "table:" and
// "formula" give "table:formula".
std::vector<std::string> prefixed_names(std::string_view prefix, const std::vector<std::string_view>& locals) {
    std::vector<std::string> out;
    out.reserve(locals.size());
    for (std::string_view l : locals) out.push_back(std::string(prefix) + std::string(l));
    return out;
}

// A missing format fits no kind. Percent and date values need a matching class, while the
// remaining kinds accept whatever format is there.
bool format_fits(const std::optional<odf::OdfDataStyle>& ds, CellValueKind kind) {
    if (!ds) return false;
    if (kind == CellValueKind::percent) return ds->cls == odf::OdfDataStyleClass::percentage;
    if (kind == CellValueKind::date)
        return ds->cls == odf::OdfDataStyleClass::date || ds->cls == odf::OdfDataStyleClass::date_time;
    return true;
}

// The number passed along when a format is looked up. Text, formulas and clears have none, so they
// give nullopt.
std::optional<double> value_number(const OdsSpreadsheet& m, const CellValue& v) {
    switch (v.kind) {
        case CellValueKind::number:
        case CellValueKind::percent: return cells::parse_number(v.text);
        case CellValueKind::date: return date_serial(m, v.text);
        case CellValueKind::boolean: return v.flag ? 1.0 : 0.0;
        default: return std::nullopt;
    }
}

// Only percent and date values can lead to another style. The present one stays if it fits, and
// also if it is a specific format that doesn't fit, such as a number with set decimals. Borrowing
// is tried only where the format is absent or a number without set decimals.
OdsStyleChoice cell_style(const OdsSpreadsheet& m, const OdsGrid& g, const PendingCellEdit& e) {
    std::optional<std::string> style = number_style_name(m, g, e.row, e.col);
    CellValueKind kind = e.value.kind;
    if (kind != CellValueKind::percent && kind != CellValueKind::date) return OdsStyleChoice{style, {}};
    std::optional<odf::OdfDataStyle> ds = number_format(m, style, value_number(m, e.value));
    if (format_fits(ds, kind)) return OdsStyleChoice{style, {}};
    bool plain = !ds || (ds->cls == odf::OdfDataStyleClass::number && !ds->decimals);
    if (!plain) return OdsStyleChoice{style, {}};
    if (std::optional<std::pair<std::string, std::uint32_t>> b = borrow(m, g, e))
        return OdsStyleChoice{b->first, std::move(b)};
    return OdsStyleChoice{style, {}};
}

std::string write_element(std::string_view start_tag, std::string_view name, std::string_view content) {
    std::string tag(start_tag);
    // Accepts either form of start tag: "<a/>" loses its slash here and becomes "<a>", which is
    // then closed again below if there is no content.
    if (tag.ends_with("/>")) tag.erase(tag.size() - 2, 1);
    if (content.empty()) {
        if (!tag.empty()) tag.pop_back();
        return tag + "/>";
    }
    return fmt::format("{}{}</{}>", tag, content, name);
}

// Appends one cell to out and records the change in state. Without an old node a new cell is
// created. A formula that can't be translated returns its error before either out or state is
// touched.
lib::Status write_cell(const OdsCellWriter& w, const PendingCellEdit& e, std::optional<NodeIndex> old,
                       std::string& out, WriteState& state) {
    const OdsSpreadsheet& m = w.model;
    const odf::OdfPrefixes& p = m.prefixes;
    std::string lab = label(w.grid, e);
    char marker = old && cell_has_content(m, *old) ? '~' : '+';
    OdsStyleChoice choice = cell_style(m, w.grid, e);
    std::uint64_t decimals = 0;
    if (std::optional<odf::OdfDataStyle> ds = number_format(m, choice.style, value_number(m, e.value)))
        decimals = ds->decimals.value_or(0);

    std::vector<std::pair<std::string, std::string>> set;
    std::vector<std::string> paragraphs;  // escaped markup
    std::string shown;
    auto typed = [&](std::string_view type) {
        set.emplace_back(p.office + "value-type", std::string(type));
    };
    auto calcext = [&](std::string_view type) {
        // The extra type attribute is written only if the document has a prefix for it, since an
        // attribute under an undeclared prefix would break the XML.
        if (!p.calcext.empty()) set.emplace_back(p.calcext + "value-type", std::string(type));
    };
    const std::string& v = e.value.text;
    switch (e.value.kind) {
        case CellValueKind::number:
            // The value attribute keeps the number as typed and only the paragraph follows the
            // style: 7 under a percent style stores 7 and shows 700%.
            shown = number_shown(m, choice.style, v, decimals);
            typed("float");
            set.emplace_back(p.office + "value", v);
            calcext("float");
            paragraphs.push_back(xml::escape_text(shown).str());
            break;
        case CellValueKind::percent:
            shown = percent_text(v, decimals);
            typed("percentage");
            set.emplace_back(p.office + "value", v);
            calcext("percentage");
            paragraphs.push_back(xml::escape_text(shown).str());
            break;
        case CellValueKind::date:
            shown = display_date(v);
            typed("date");
            set.emplace_back(p.office + "date-value", v);
            calcext("date");
            paragraphs.push_back(xml::escape_text(shown).str());
            break;
        case CellValueKind::text:
            typed("string");
            calcext("string");
            // Each line becomes its own paragraph, and the full text goes there; the change line
            // below gets a shortened quote.
            for (std::string_view piece : split_lines(v)) paragraphs.push_back(odf::write_text(p.text, piece));
            shown = lib::quote_cut(v, 60);
            break;
        case CellValueKind::boolean:
            shown = e.value.flag ? "TRUE" : "FALSE";
            typed("boolean");
            set.emplace_back(p.office + "boolean-value", e.value.flag ? "true" : "false");
            calcext("boolean");
            paragraphs.push_back(shown);
            break;
        case CellValueKind::formula: {
            lib::Result<std::string> f = formula_to_odf(v);
            if (!f) {
                f.error().context(script::op_label(e.op, e.source));
                return lib::fail(std::move(f).error());
            }
            // The translated formula goes into the file, while the change line shows the A1 form
            // as typed. No value type or paragraph is set.
            set.emplace_back(p.table + "formula", fmt::format("{}={}", w.formula_prefix, *f));
            shown = "=" + v;
            break;
        }
        case CellValueKind::clear: break;
    }
    // A style that wasn't borrowed needs no attribute: an existing cell keeps its own through the
    // tag rewrite.
    if (choice.borrowed) set.emplace_back(p.table + "style-name", choice.borrowed->first);

    std::string content;
    if (old) content = kept_children(m, *old);
    for (const std::string& para : paragraphs) fmt::format_to(std::back_inserter(content), "<{0}p>{1}</{0}p>", p.text, para);

    std::string tag;
    std::string name;
    if (old) {
        std::vector<std::string> drop = w.value_attrs;
        // The edited cell stands for one column, so a repeat count left on the tag would spread
        // the new value and shift the cells after it.
        drop.push_back(p.table + "number-columns-repeated");
        tag = odf::rewrite_start_tag(xml::start_tag_source(m.tree, *old), drop, set);
        name = std::string(m.tree.name(*old));
    } else {
        tag = "<" + p.table + "table-cell";
        for (const auto& [k, val] : set) fmt::format_to(std::back_inserter(tag), " {}=\"{}\"", k, xml::escape_attr(val).view());
        tag += ">";
        name = p.table + "table-cell";
    }
    out += write_element(tag, name, content);

    if (e.value.kind == CellValueKind::formula) state.formula_written = true;
    if (choice.borrowed)
        state.notes.push_back(BorrowNote{
            lab, fmt::format("s{}.{}", w.grid.sheet + 1, cells::cell_name(choice.borrowed->second, e.col)),
            e.value.kind == CellValueKind::percent ? "percent" : "date", e.op});
    if (e.value.kind == CellValueKind::clear) {
        state.lines.push_back(ChangeRecord{e.op, "- " + lab});
    } else {
        state.lines.push_back(ChangeRecord{e.op, fmt::format("{} {} {}", marker, lab, shown)});
    }
    return {};
}

namespace {

// Appends rather than returns: a row of thousands of plain cells is copied
// into one buffer, without a string made and freed for every cell.
void append_repeated_cell(const OdsCellWriter& w, NodeIndex cell, std::uint32_t old_count, std::uint32_t k,
                          WriteState& state, std::string& out) {
    const OdsSpreadsheet& m = w.model;
    // A matrix anchor gives false here, so it is copied with its stored values like a cell without
    // a formula.
    bool formula = plain_formula(m, cell);
    const xml::Node& n = m.tree.node(cell);
    // An unsplit run without a plain formula is copied byte for byte. Plain formulas skip this
    // shortcut, as their stored result has to go.
    if (!formula && k == old_count) {
        out += m.tree.src.substr(n.start, n.end - n.start);
        return;
    }
    std::string repeated = m.prefixes.table + "number-columns-repeated";
    std::vector<std::pair<std::string, std::string>> set;
    if (k > 1) set.emplace_back(repeated, std::to_string(k));
    if (formula) {
        state.formula_copied = true;
        std::vector<std::string>& drop = state.formula_copy_drop;
        // The list is built at the first formula copy and reused for later ones through state. It
        // always ends up holding the repeat attribute, so being empty means it hasn't been built.
        if (drop.empty()) {
            const std::string formula_name = m.prefixes.table + "formula";
            // The formula itself has to survive the copy, so its name is left out of the
            // attributes to drop.
            for (const std::string& a : w.value_attrs)
                if (a != formula_name) drop.push_back(a);
            drop.push_back(std::move(repeated));
        }
        std::string tag = odf::rewrite_start_tag(xml::start_tag_source(m.tree, cell), drop, set);
        out += write_element(tag, m.tree.name(cell), kept_children(m, cell));
        return;
    }
    out += odf::rewrite_element(m.tree, cell, {repeated}, set);
}

}  // namespace

// The same copy as a separate string. A count of 0 still writes one cell, so callers must skip the
// call when nothing is left of a run.
std::string copy_repeated_cell(const OdsCellWriter& w, NodeIndex cell, std::uint32_t old_count,
                               std::uint32_t k, WriteState& state) {
    std::string out;
    append_repeated_cell(w, cell, old_count, k, state, out);
    return out;
}

std::string write_row_copy(const OdsSpreadsheet& m, NodeIndex row, std::uint64_t count, std::string_view content) {
    const std::string repeated = m.prefixes.table + "number-rows-repeated";
    std::vector<std::pair<std::string, std::string>> set;
    // A missing attribute means one row, so it is written only for larger counts; any old count is
    // dropped by the rewrite.
    if (count > 1) set.emplace_back(repeated, std::to_string(count));
    std::string tag = odf::rewrite_start_tag(xml::start_tag_source(m.tree, row), {repeated}, set);
    return write_element(tag, m.tree.name(row), content);
}

// Edits must be in ascending column order with one per column, and row.cells must follow the order
// of the cell elements. A run over columns 2 to 6 with an edit in column 4 comes out as a copy
// repeated twice, the edited cell, and another copy repeated twice.
lib::Result<std::string> split_row_cells(const OdsCellWriter& w, const OdsRow& row,
                                         std::span<const PendingCellEdit* const> edits, WriteState& state) {
    const OdsSpreadsheet& m = w.model;
    const std::string& tp = m.prefixes.table;
    std::string out;
    // Columns count from 1, so 0 means nothing precedes the first cell: in an empty row an edit in
    // column 3 gets a filler of two.
    std::uint64_t last = 0;
    std::size_t next_run = 0;
    std::size_t k = 0;  // next edit
    for (NodeIndex child : m.tree.children(row.node)) {
        bool is_cell = odf::is_element(m.tree, child, tp, "table-cell") ||
                       odf::is_element(m.tree, child, tp, "covered-table-cell");
        // Children that aren't cells, and cells beyond the parsed list, pass through unchanged and
        // don't advance the column.
        if (!is_cell || next_run >= row.cells.size()) {
            const xml::Node& n = m.tree.node(child);
            out += m.tree.src.substr(n.start, n.end - n.start);
            continue;
        }
        const OdsCell& run = row.cells[next_run++];
        std::uint64_t c = run.col, n = run.repeat, run_last = c + n - 1;
        std::uint64_t v = c;
        bool edited = false;
        while (k < edits.size() && edits[k]->col <= run_last) {
            std::uint64_t col = edits[k]->col;
            if (col > v)
                append_repeated_cell(w, run.node, run.repeat, static_cast<std::uint32_t>(col - v), state, out);
            QP_CHECK(write_cell(w, *edits[k], run.node, out, state));
            v = col + 1;
            edited = true;
            ++k;
        }
        if (!edited) {
            append_repeated_cell(w, run.node, run.repeat, run.repeat, state, out);
        } else if (v <= run_last) {
            append_repeated_cell(w, run.node, run.repeat, static_cast<std::uint32_t>(c + n - v), state, out);
        }
        last = run_last;
    }
    for (; k < edits.size(); ++k) {
        std::uint64_t col = edits[k]->col;
        // Fills the gap between the last written column and the edit with one repeated empty cell:
        // after column 4, an edit in column 7 needs two. Neighbouring columns need none.
        if (col > last + 1)
            fmt::format_to(std::back_inserter(out), "<{0}table-cell {0}number-columns-repeated=\"{1}\"/>", tp,
                           col - last - 1);
        QP_CHECK(write_cell(w, *edits[k], std::nullopt, out, state));
        last = col;
    }
    return out;
}

// Gives the byte offset in the source where new rows can go, right after the column definitions. A
// self-closing table has no inside to insert into and gives nullopt.
std::optional<std::size_t> rows_insert_offset(const OdsGrid& g, const OdsSpreadsheet& m, NodeIndex table) {
    const xml::Node& t = m.tree.node(table);
    if (t.self_closing) return std::nullopt;
    std::optional<std::size_t> at;
    if (!g.columns.empty()) {
        // The table's own child that holds (or is) the last column.
        NodeIndex n = g.columns.back().node;
        while (m.tree.node(n).parent != table && m.tree.node(n).parent != xml::NO_NODE) n = m.tree.node(n).parent;
        at = m.tree.node(n).end;
    }
    // Without columns the rows go directly after the table's start tag.
    return at.value_or(t.inner_start);
}

}  // namespace ods
