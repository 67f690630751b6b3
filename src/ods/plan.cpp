// The planner's frame: the first pass over the ops, the sheets the edits
// reach, the guards, the assembly of rebuilt rows, one splice of content.xml
// checked well-formed, and the lines in op order.

#include "ods/plan.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <set>

#include <fmt/format.h>

#include "lib/text_fns.hpp"

namespace ods {

namespace {

constexpr std::string_view RECALC_NOTE = "\xC2\xB7 formulas recalculate on open";
constexpr std::uint64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

std::string cell_label(std::size_t sheet, std::uint32_t row, std::uint32_t col) {
    return fmt::format("s{}.{}", sheet + 1, cells::cell_name(row, col));
}

lib::Failure guard_failure(const PendingCellEdit& e, std::string message) {
    return lib::fail(lib::ErrorChain(std::move(message)).context(script::op_label(e.op, e.source)));
}

// Every table:formula of the sheet's cells, in document order.
std::vector<std::string> sheet_formulas(const OdsSpreadsheet& m, std::size_t sheet) {
    std::vector<std::string> out;
    std::vector<NodeIndex> nodes = xml::descendants(m.tree, m.sheets[sheet].table);
    std::span<const NodeIndex> all(nodes);
    auto it = all.begin();
    while (std::optional<std::string> f = next_cell_formula(m, it, all.end())) out.push_back(std::move(*f));
    return out;
}

bool row_has_formula(const OdsSpreadsheet& m, const OdsRow& r) {
    for (const OdsCell& c : r.cells)
        if (xml::attr_by_prefixed_name(m.tree, c.node, m.prefixes.table, "formula")) return true;
    return false;
}

lib::Status check_edit(const OdsSpreadsheet& m, const OdsGrid& g, const std::vector<OdsPivot>& pivots,
                       const PendingCellEdit& e, bool& keep) {
    std::string lab = cell_label(e.sheet, e.row, e.col);
    const OdsSheetEntry& entry = m.sheets[e.sheet];
    if (entry.is_protected)
        return guard_failure(e, fmt::format("{}: sheet {} is protected; unprotect it first", lab,
                                            lib::quote_cut(entry.name, 40)));
    for (const CellRange& r : g.matrix_ranges)
        if (r.contains(e.row, e.col))
            return guard_failure(e, fmt::format("{} is part of matrix formula {}; editing matrix formulas isn't supported yet",
                                                lab, cells::range_name(r)));
    for (const OdsPivot& p : pivots)
        if (p.sheet == e.sheet && p.range.contains(e.row, e.col))
            return guard_failure(e, cells::pivot_refusal(lab, p.name, p.range).display());
    const OdsRow* row = find_row(g, e.row);
    const OdsCell* cell = row ? find_cell(*row, e.col) : nullptr;
    if (cell && odf::is_element(m.tree, cell->node, m.prefixes.table, "covered-table-cell")) {
        for (const CellRange& r : g.spans)
            if (r.contains(e.row, e.col))
                return guard_failure(e, fmt::format("{} is inside merged {}; set {} instead", lab, cells::range_name(r),
                                                    cells::cell_name(r.row1, r.col1)));
        return guard_failure(e, fmt::format("{} is covered by a merged cell; set the cell that spans it", lab));
    }
    CellValueKind kind = e.value.kind;
    if (kind == CellValueKind::percent || kind == CellValueKind::date) {
        OdsStyleChoice choice = cell_style(m, g, e);
        bool fits = format_fits(number_format(m, choice.style, value_number(m, e.value)), kind);
        if (kind == CellValueKind::percent && !fits)
            return guard_failure(e, fmt::format("{} isn't formatted as a percentage, so the value would not display as "
                                                "one; set the fraction {} or format the cell first",
                                                lab, e.value.text));
        if (kind == CellValueKind::date && !fits)
            return guard_failure(
                e, fmt::format("{} isn't formatted as a date; quote the value to store it as text, or format the cell first", lab));
    }
    if (kind == CellValueKind::formula) {
        lib::Result<std::string> f = formula_to_odf(e.value.text);
        if (!f) return lib::fail(std::move(f).error().context(script::op_label(e.op, e.source)));
    }
    keep = kind != CellValueKind::clear || (cell && cell_has_content(m, cell->node));
    return {};
}

using RowEdits = std::vector<const PendingCellEdit*>;

// The edit that turns `old` (at `at` in the part) into `text`, narrowed to
// the bytes that differ. A row rewritten only to drop its formulas' results
// differs in a few cells: the rest stays out of the edit, so the new row is
// not held a second time while the part is spliced. Both texts are elements
// ('<' first, '>' last), so a narrowed edit lies inside the row and cannot
// meet an edit at the row's own bounds.
xml::Edit narrowed_edit(std::string_view old, std::string text, std::size_t at, std::size_t op) {
    std::size_t most = std::min(old.size(), text.size());
    if (most == 0) return xml::Edit{std::move(text), at, at + old.size(), op};
    // Whole blocks first: the rows of a large sheet add up to the part.
    constexpr std::size_t BLOCK = 64;
    std::size_t head = 0;
    while (head + BLOCK < most && std::memcmp(old.data() + head, text.data() + head, BLOCK) == 0) head += BLOCK;
    while (head + 1 < most && old[head] == text[head]) ++head;
    std::size_t tail = 0;
    while (head + tail + BLOCK <= most &&
           std::memcmp(old.data() + old.size() - tail - BLOCK, text.data() + text.size() - tail - BLOCK, BLOCK) == 0)
        tail += BLOCK;
    while (head + tail < most && old[old.size() - 1 - tail] == text[text.size() - 1 - tail]) ++tail;
    std::string middle = text.substr(head, text.size() - head - tail);
    return xml::Edit{std::move(middle), at + head, at + old.size() - tail, op};
}

// The rows and column markup of one sheet, into the write state.
lib::Status assemble(const OdsCellWriter& w, const OdsSheetEntry& entry, const std::vector<const PendingCellEdit*>& kept,
                     WriteState& st) {
    const OdsSpreadsheet& m = w.model;
    const OdsGrid& g = w.grid;
    const std::string& tp = m.prefixes.table;
    std::size_t op = kept.empty() ? 0 : kept.front()->op;

    std::vector<std::pair<std::uint32_t, RowEdits>> by_row;
    for (const PendingCellEdit* e : kept) {
        if (by_row.empty() || by_row.back().first != e->row) by_row.push_back({e->row, {}});
        by_row.back().second.push_back(e);
    }

    std::size_t next_edited = 0;
    for (const OdsRow& r : g.rows) {
        std::uint64_t first = r.row;
        std::uint64_t end = std::min<std::uint64_t>(first + r.repeat, U32_MAX);
        std::uint64_t last = end - 1;
        std::size_t from = next_edited;
        while (next_edited < by_row.size() && by_row[next_edited].first <= last) ++next_edited;
        if (from == next_edited && !row_has_formula(m, r)) continue;
        std::string text;
        std::uint64_t next = first;
        for (std::size_t k = from; k < next_edited; ++k) {
            std::uint32_t er = by_row[k].first;
            if (er > next) {
                std::string content = QP_TRY(split_row_cells(w, r, {}, st));
                text += write_row_copy(m, r.node, er - next, content);
            }
            std::string content = QP_TRY(split_row_cells(w, r, by_row[k].second, st));
            text += write_row_copy(m, r.node, 1, content);
            next = static_cast<std::uint64_t>(er) + 1;
        }
        if (next <= last) {
            std::string content = QP_TRY(split_row_cells(w, r, {}, st));
            text += write_row_copy(m, r.node, end - next, content);
        }
        const xml::Node& n = m.tree.node(r.node);
        st.edits.push_back(narrowed_edit(m.tree.src.substr(n.start, n.end - n.start), std::move(text), n.start, op));
    }

    // Columns past the last column element get one of their own: widening
    // the last one would give them its width and, when it is hidden, hide
    // the new cells too.
    std::string columns;
    std::optional<std::size_t> columns_at;
    if (!kept.empty() && !g.columns.empty()) {
        std::uint32_t widest = 0;
        for (const PendingCellEdit* e : kept) widest = std::max(widest, e->col);
        const OdsColumn& c = g.columns.back();
        std::uint64_t col_last = static_cast<std::uint64_t>(c.col) + c.repeat - 1;
        columns_at = rows_insert_offset(g, m, entry.table);
        if (widest > col_last && columns_at) {
            std::uint64_t count = widest - col_last;
            if (count > 1)
                columns = fmt::format("<{0}table-column {0}number-columns-repeated=\"{1}\"/>", tp, count);
            else
                columns = fmt::format("<{}table-column/>", tp);
        }
    }

    if (next_edited < by_row.size()) {
        std::uint64_t next = g.rows.empty() ? 1 : std::min<std::uint64_t>(g.rows.back().row + static_cast<std::uint64_t>(g.rows.back().repeat), U32_MAX);
        std::string text;
        for (std::size_t k = next_edited; k < by_row.size(); ++k) {
            std::uint32_t er = by_row[k].first;
            if (er > next)
                fmt::format_to(std::back_inserter(text),
                               "<{0}table-row {0}number-rows-repeated=\"{1}\"><{0}table-cell/></{0}table-row>", tp, er - next);
            std::string content;
            std::uint64_t next_col = 1;
            for (const PendingCellEdit* e : by_row[k].second) {
                if (e->col > next_col)
                    fmt::format_to(std::back_inserter(content), "<{0}table-cell {0}number-columns-repeated=\"{1}\"/>", tp,
                                   e->col - next_col);
                QP_CHECK(write_cell(w, *e, std::nullopt, content, st));
                next_col = static_cast<std::uint64_t>(e->col) + 1;
            }
            fmt::format_to(std::back_inserter(text), "<{0}table-row>{1}</{0}table-row>", tp, content);
            next = static_cast<std::uint64_t>(er) + 1;
        }
        if (!g.row_holders.empty()) {
            std::size_t at = m.tree.node(g.row_holders.back()).end;
            st.edits.push_back(xml::Edit{std::move(text), at, at, op});
        } else if (std::optional<std::size_t> at = rows_insert_offset(g, m, entry.table)) {
            // The new columns go at the same place, before the rows.
            if (at == columns_at) text = std::exchange(columns, std::string()) + text;
            st.edits.push_back(xml::Edit{std::move(text), *at, *at, op});
        } else {
            st.edits.push_back(xml::insert_into_element(m.tree, entry.table, std::nullopt, text, op));
        }
    }

    if (!columns.empty()) st.edits.push_back(xml::Edit{std::move(columns), *columns_at, *columns_at, op});
    return {};
}

}  // namespace

FormulaPrefix formula_prefix(const xml::XmlTree& tree) {
    std::set<std::string_view> taken;
    if (tree.root != xml::NO_NODE)
        for (xml::Attr a : tree.attrs(tree.root)) {
            if (!a.name.starts_with("xmlns:")) continue;
            std::string_view declared = a.name.substr(6);
            if (a.value == OPENFORMULA_NS) return FormulaPrefix{std::string(declared) + ":", false};
            taken.insert(declared);
        }
    std::string prefix = "of";
    for (unsigned n = 1; taken.contains(prefix); ++n) prefix = fmt::format("of{}", n);
    return FormulaPrefix{prefix + ":", true};
}

lib::Result<pkg::EditResult> plan(const pkg::Package& package, const std::vector<script::Op>& ops) {
    odf::OdfPart content = QP_TRY(odf::open_package(package, odf::ODS_MIMETYPE, "ods"));
    std::optional<odf::OdfPart> styles = QP_TRY(odf::read_optional_part(package, "styles.xml"));
    std::optional<std::string_view> styles_bytes;
    if (styles) styles_bytes = styles->bytes;
    OdsSpreadsheet m = QP_TRY(build_model(content.bytes, styles_bytes, std::nullopt, content.name));

    // Pass 1: type every value, resolve every ref.
    std::vector<PendingCellEdit> pending = QP_TRY(cells::read_cell_edits(
        ops, "ods",
        [&](std::size_t i, const script::Token& token) { return script::op_context(type_value(token), i, ops[i]); },
        [&](std::size_t i, std::string_view text) {
            return script::op_context(parse_sheet_ref(m.sheets, text), i, ops[i]);
        },
        [](const cells::SheetRef&, std::string_view) -> lib::Status { return {}; }));

    // The sheets the edits reach.
    std::vector<std::size_t> edited;
    for (const PendingCellEdit& e : pending) edited.push_back(e.sheet);
    std::sort(edited.begin(), edited.end());
    edited.erase(std::unique(edited.begin(), edited.end()), edited.end());
    std::vector<std::vector<std::string>> formulas(m.sheets.size());
    if (!edited.empty())
        for (std::size_t s = 0; s < m.sheets.size(); ++s)
            if (!std::binary_search(edited.begin(), edited.end(), s)) formulas[s] = sheet_formulas(m, s);
    std::vector<std::size_t> affected = affected_sheets(m, named_items(m), formulas, edited);
    std::vector<OdsGrid> grids;
    grids.reserve(affected.size());
    for (std::size_t s : affected) grids.push_back(build_grid(m, s));

    std::vector<std::string> value_attrs = prefixed_names(
        m.prefixes.office, {"value-type", "value", "date-value", "time-value", "boolean-value", "string-value", "currency"});
    for (std::string_view local : {"formula", "number-matrix-columns-spanned", "number-matrix-rows-spanned"})
        value_attrs.push_back(m.prefixes.table + std::string(local));
    if (!m.prefixes.calcext.empty()) value_attrs.push_back(m.prefixes.calcext + "value-type");

    // Guards, sheet by sheet, each sheet's edits in op order.
    std::vector<OdsPivot> pivots = pivot_tables(m);
    std::vector<std::vector<const PendingCellEdit*>> kept(affected.size());
    std::size_t kept_count = 0;
    for (std::size_t k = 0; k < affected.size(); ++k) {
        for (const PendingCellEdit& e : cells::edits_for_sheet(pending, affected[k])) {
            bool keep = false;
            QP_CHECK(check_edit(m, grids[k], pivots, e, keep));
            if (keep) kept[k].push_back(&e);
        }
        std::stable_sort(kept[k].begin(), kept[k].end(), [](const PendingCellEdit* a, const PendingCellEdit* b) {
            return a->row != b->row ? a->row < b->row : a->col < b->col;
        });
        kept_count += kept[k].size();
    }

    // A request that keeps no edit changes nothing: no formula row is
    // rewritten and nothing is saved.
    pkg::EditResult result;
    if (kept_count == 0) return result;

    for (std::size_t k = 0; k < affected.size(); ++k)
        if (!grids[k].matrix_ranges.empty())
            return lib::fail(
                "s{} holds a matrix formula ({}) whose stored result can't be refreshed here, so an edit that could feed "
                "it is refused; edit it in LibreOffice or Excel",
                affected[k] + 1, cells::range_name(grids[k].matrix_ranges.front()));
    for (std::size_t k = 0; k < affected.size(); ++k)
        if (grids[k].past_limits)
            return lib::fail("s{} holds rows or cells past the spreadsheet limits ({} rows, {} columns); editing it isn't supported",
                             affected[k] + 1, cells::MAX_ROW, cells::MAX_COL);

    std::vector<xml::Edit> edits;
    std::vector<ChangeRecord> lines;
    std::vector<BorrowNote> notes;
    bool recalc = false;
    bool formula_written = false;
    FormulaPrefix of = formula_prefix(m.tree);
    for (std::size_t k = 0; k < affected.size(); ++k) {
        OdsCellWriter writer{m, grids[k], value_attrs, of.prefix};
        WriteState st;
        QP_CHECK(assemble(writer, m.sheets[affected[k]], kept[k], st));
        std::move(st.edits.begin(), st.edits.end(), std::back_inserter(edits));
        std::move(st.lines.begin(), st.lines.end(), std::back_inserter(lines));
        std::move(st.notes.begin(), st.notes.end(), std::back_inserter(notes));
        recalc = recalc || st.formula_written || st.formula_copied;
        formula_written = formula_written || st.formula_written;
    }
    if (edits.empty()) return result;
    // New markup is written with prefixes the root may not bind yet.
    std::optional<xml::Edit> decls = odf::declaration_edit(m.tree, m.prefixes, edits);
    if (formula_written && of.declare) {
        std::string bare = of.prefix.substr(0, of.prefix.size() - 1);
        if (decls) {
            // One edit of the root start tag: two would overlap.
            decls->text += fmt::format(" xmlns:{}=\"{}\"", bare, OPENFORMULA_NS);
        } else {
            const xml::Node& root = m.tree.node(m.tree.root);
            std::string tag = odf::rewrite_start_tag(xml::start_tag_source(m.tree, m.tree.root), {},
                                                     {{"xmlns:" + bare, std::string(OPENFORMULA_NS)}});
            decls = xml::Edit{std::move(tag), root.start, root.self_closing ? root.end : root.inner_start, 0};
        }
    }
    if (decls) edits.push_back(std::move(*decls));

    std::string bytes = QP_TRY(xml::apply_edits(content.bytes, std::move(edits)));
    QP_CHECK(lib::with_context(xml::check_well_formed(bytes), "internal error: edited content.xml doesn't parse"));
    QP_CHECK(xml::check_edited_part(content.name, content.bytes, bytes));

    std::stable_sort(lines.begin(), lines.end(), [](const ChangeRecord& a, const ChangeRecord& b) { return a.op < b.op; });
    for (ChangeRecord& r : lines) result.lines.push_back(std::move(r.line));
    for (std::string& n : cells::group_borrow_notes(std::move(notes))) result.lines.push_back(std::move(n));
    if (recalc) result.lines.push_back(std::string(RECALC_NOTE));
    result.changes.replaced.emplace(content.name, std::move(bytes));
    return result;
}

}  // namespace ods
