// Pass 2 of the Excel do planner on one worksheet: the guards of structures
// the planner does not rewrite, existing cells replaced in place, new cells
// inserted in column order and new rows in row order, the dimension widened,
// one splice and a well-formedness check.

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "lib/text_fns.hpp"
#include "xlsx/plan.hpp"

namespace xlsx {

namespace {

std::string op_text(const PendingCellEdit& e) { return script::op_label(e.op, e.source); }

// Puts the op's label in front of the error as context, so that the user can tell which op of the
// batch was refused.
lib::Failure op_fail(const PendingCellEdit& e, lib::ErrorChain error) {
    return lib::fail(std::move(error.context(op_text(e))));
}

// Formats the message first, then goes through the overload above, so both forms carry the same
// label.
template <class... Args>
lib::Failure op_fail(const PendingCellEdit& e, fmt::format_string<Args...> f, Args&&... args) {
    return op_fail(e, lib::ErrorChain(fmt::format(f, std::forward<Args>(args)...)));
}

// The structures a cell edit would break, first match of each list named.
lib::Status guard(const SheetModel& m, const PendingCellEdit& e, std::string_view ref) {
    for (const CellRange& r : m.array_ranges)
        if (r.contains(e.row, e.col))
            return op_fail(e, "{} is part of array formula {}; editing array formulas isn't supported yet", ref,
                           cells::range_name(r));
    // These references are kept as text under a single cell's key, so only that cell can be
    // matched; the text is echoed on one line, cut at 40.
    if (auto it = m.unread_array_refs.find(cell_key(e.row, e.col)); it != m.unread_array_refs.end())
        return op_fail(e, "{} is part of array formula {}; editing array formulas isn't supported yet", ref,
                       lib::one_line(it->second, 40));
    std::optional<std::string> shared;
    // Both maps are looked up by the exact cell, so only the cell that holds the shared formula is
    // refused. The other cells of its range pass, which is why the message offers editing them.
    if (auto it = m.shared_ranges.find(cell_key(e.row, e.col)); it != m.shared_ranges.end())
        shared = cells::range_name(it->second);
    else if (auto u = m.unread_shared_refs.find(cell_key(e.row, e.col)); u != m.unread_shared_refs.end())
        shared = lib::one_line(u->second, 40);
    if (shared)
        return op_fail(e,
                       "{} holds the shared formula that {} copies; editing it isn't supported yet (edit the "
                       "other cells, or rewrite them all)",
                       ref, *shared);
    // The top-left cell of a merge may be edited. With B2:D4 merged, an edit of C3 is refused and
    // the message points to B2, while an edit of B2 passes.
    for (const CellRange& r : m.merged_ranges)
        if (r.contains(e.row, e.col) && !(e.row == r.row1 && e.col == r.col1))
            return op_fail(e, "{} is inside merged {}; set {} instead", ref, cells::range_name(r),
                           cells::cell_name(r.row1, r.col1));
    // Only the first row of a table that has a header row is refused; its data rows pass this
    // check.
    for (const TableRecord& t : m.tables)
        if (t.header_row && t.range.row1 == e.row && e.col >= t.range.col1 && e.col <= t.range.col2)
            return op_fail(e, "{} is a header of table {}; renaming table columns isn't supported yet", ref,
                           lib::escape_controls(t.name));
    for (const PivotRecord& p : m.pivots)
        if (p.range.contains(e.row, e.col)) return op_fail(e, cells::pivot_refusal(ref, p.name, p.range));
    return {};
}

// The cell after this one in its row places itself by counting on from it:
// it has no r (or one no reader takes), as some producers write every cell.
bool next_cell_counts_on(const SheetModel& m, NodeIndex cell) {
    // Only the first c element after this one decides; siblings of other names are skipped.
    // Without a later cell the answer is false, and the cleared cell can go.
    for (NodeIndex n = m.tree.node(cell).next_sibling; n != xml::NO_NODE; n = m.tree.node(n).next_sibling) {
        if (xml::local_name(m.tree, n) != "c") continue;
        std::optional<std::string_view> r = xml::attr(m.tree, n, "r");
        return !r || !cells::parse_cell(*r);
    }
    return false;
}

// Widens the box to take in one cell; the first cell makes a box of one. Row 5, column 3 followed
// by row 2, column 7 gives columns 3 to 7 and rows 2 to 5.
void grow(std::optional<CellRange>& box, std::uint32_t row, std::uint32_t col) {
    if (!box) {
        box = CellRange{col, row, col, row};
        return;
    }
    box->col1 = std::min(box->col1, col);
    box->row1 = std::min(box->row1, row);
    box->col2 = std::max(box->col2, col);
    box->row2 = std::max(box->row2, row);
}

using NewCells = std::map<std::uint32_t, std::vector<std::pair<std::uint32_t, std::string>>>;

// Inserts texts grouped by offset: one edit per offset, in ascending order.
void add_insertions(const SheetModel& m, NodeIndex parent, std::map<std::size_t, std::string>& by_offset,
                    std::size_t op, std::vector<xml::Edit>& edits) {
    for (auto& [offset, text] : by_offset) edits.push_back(xml::insert_into_element(m.tree, parent, offset, text, op));
}

}  // namespace

// Plans all edits against the sheet as it was loaded, collecting byte spans, and splices them once
// at the end, so no edit shifts the offsets of another. The state is filled along the way: after a
// failure it may already hold notes and records, but changes gets the new part only in the last
// step.
lib::Status edit_sheet(const pkg::Package& package, const Workbook& wb, std::size_t sheet,
                       const std::vector<PendingCellEdit>& pending, pkg::PartChanges& changes, PlanState& state) {
    const SheetEntry& entry = wb.sheets[sheet];
    std::string bytes = QP_TRY(pkg::read_part(package, entry.part_path));
    SheetModel m = QP_TRY(load_sheet(bytes, package, entry.part_path, true));
    // This runs before the return for a sheet without edits, so formulas on untouched sheets are
    // recorded too.
    for (const CellRecord& c : m.cells) {
        if (xml::child_by_local_name(m.tree, c.node, "f")) {
            state.sheet_had_formula = true;
            break;
        }
    }
    auto edits_here = cells::edits_for_sheet(pending, sheet);
    if (edits_here.empty()) return {};
    // Edits that serve several ops at once, such as joined insertions, the dimension and the
    // removal of stale results, are booked under the sheet's first op.
    std::size_t first_op = edits_here.front().get().op;
    if (!m.sheet_data) return lib::fail("s{} has no sheetData", sheet + 1);

    // Only the cells the edits name are looked up: one pass over the sheet's
    // cells against a map of those, rather than a map node for every cell.
    // The last cell of a repeated address wins, as in the sheet's own order.
    constexpr std::size_t kAbsent = SIZE_MAX;
    // Values are indexes into m.cells; kAbsent marks an address that is edited but has no cell
    // yet.
    std::unordered_map<std::uint64_t, std::size_t> cell_map;
    cell_map.reserve(edits_here.size());
    for (const PendingCellEdit& e : edits_here) cell_map.emplace(cell_key(e.row, e.col), kAbsent);
    for (std::size_t i = 0; i < m.cells.size(); ++i)
        if (auto it = cell_map.find(cell_key(m.cells[i].row, m.cells[i].col)); it != cell_map.end()) it->second = i;
    RowMap row_map;
    row_map.reserve(m.rows.size());
    // If a row number is repeated, its last row wins.
    for (std::size_t i = 0; i < m.rows.size(); ++i) row_map[m.rows[i].row] = i;

    std::vector<xml::Edit> edits;
    std::unordered_set<NodeIndex> rewritten;
    NewCells existing_rows, new_rows;
    // Covers inserted cells only. Replacing or clearing an existing cell leaves it alone, so such
    // edits never touch the dimension.
    std::optional<CellRange> box;
    for (const PendingCellEdit& e : edits_here) {
        std::string ref = fmt::format("s{}.{}", sheet + 1, cells::cell_name(e.row, e.col));
        // The guards come before any look at the value, so even clearing a cell that doesn't exist
        // is refused inside a guarded structure.
        QP_CHECK(guard(m, e, ref));
        if (e.value.kind == CellValueKind::formula) state.wrote_formula = true;
        auto found = cell_map.find(cell_key(e.row, e.col));
        if (found != cell_map.end() && found->second != kAbsent) {
            const CellRecord& old = m.cells[found->second];
            StyleChoice choice = choose_style(m, wb.formats, e, &old, row_map);
            if (choice.borrowed_from) state.notes.push_back(style_borrow_note(sheet, e, *choice.borrowed_from));
            // Checked against the style the cell will end up with, borrowed or its own, and before
            // any edit for this cell is queued.
            if (lib::Status ok = check_value_format(wb.formats, choice.style, ref, e.value); !ok)
                return op_fail(e, std::move(ok).error());
            bool had_content = cell_has_content(m, old);
            if (xml::child_by_local_name(m.tree, old.node, "f")) state.replaced_formula = true;
            // Clearing a cell without content queues no edit and leaves no record.
            if (e.value.kind == CellValueKind::clear && !had_content) continue;
            AttrPairs attrs = kept_cell_attrs(m.tree, old.node);
            // A borrowed style overwrites the cell's s attribute or adds one; otherwise the
            // attributes stay as kept_cell_attrs gave them.
            if (choice.borrowed_from) {
                auto s = std::find_if(attrs.begin(), attrs.end(), [](const auto& a) { return a.first == "s"; });
                if (s != attrs.end()) s->second = *choice.style;
                else attrs.emplace_back("s", *choice.style);
            }
            const xml::Node& n = m.tree.node(old.node);
            std::string text = write_cell_xml(m.prefix, cells::cell_name(e.row, e.col), attrs, e.value);
            // A cleared cell that goes would move the cells that count on
            // from it one column left: it stays, empty, to hold their place.
            if (text.empty() && next_cell_counts_on(m, old.node))
                text = fmt::format("<{}c r=\"{}\"/>", m.prefix, cells::cell_name(e.row, e.col));
            // The span is the whole cell element, so an empty text removes it.
            edits.push_back(xml::Edit{std::move(text), n.start, n.end, e.op});
            rewritten.insert(old.node);
            state.records.push_back({e.op, change_line(wb, ref, e.value, choice.style, had_content)});
            continue;
        }
        // There is nothing to clear in an absent cell; going on would insert an empty one and
        // widen the dimension.
        if (e.value.kind == CellValueKind::clear) continue;
        StyleChoice choice = choose_style(m, wb.formats, e, nullptr, row_map);
        if (choice.borrowed_from) state.notes.push_back(style_borrow_note(sheet, e, *choice.borrowed_from));
        if (lib::Status ok = check_value_format(wb.formats, choice.style, ref, e.value); !ok)
            return op_fail(e, std::move(ok).error());
        AttrPairs attrs;
        if (choice.style) attrs.emplace_back("s", *choice.style);
        // The finished text is filed by row: rows already in the sheet get cells inserted, while
        // missing rows are built whole further down.
        std::string text = write_cell_xml(m.prefix, cells::cell_name(e.row, e.col), attrs, e.value);
        (row_map.contains(e.row) ? existing_rows : new_rows)[e.row].emplace_back(e.col, std::move(text));
        grow(box, e.row, e.col);
        state.records.push_back({e.op, change_line(wb, ref, e.value, choice.style, false)});
    }

    for (auto& [row_number, cells_new] : existing_rows) {
        // Ops may name cells in any order, but texts that land on the same offset are joined in
        // this order, so they must be ascending by column.
        std::sort(cells_new.begin(), cells_new.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        const RowRecord& row = m.rows[row_map.at(row_number)];
        std::map<std::size_t, std::string> by_offset;
        for (auto& [col, text] : cells_new) {
            // Without a cell further right, the new one goes at the end of the row's content. In a
            // row holding A and D, new cells B and C both get the start of D and are joined as B,
            // C; a new E keeps this default.
            std::size_t offset = m.tree.node(row.node).inner_end;
            for (std::size_t i = row.first; i < row.end; ++i) {
                if (m.cells[i].col > col) {
                    offset = m.tree.node(m.cells[i].node).start;
                    break;
                }
            }
            // A trailing extension list closes the row: new cells go before it.
            if (offset == m.tree.node(row.node).inner_end) {
                for (NodeIndex child : m.tree.children(row.node)) {
                    if (xml::local_name(m.tree, child) == "extLst") {
                        offset = m.tree.node(child).start;
                        break;
                    }
                }
            }
            by_offset[offset] += text;
        }
        add_insertions(m, row.node, by_offset, first_op, edits);
    }
    // new_rows is walked in ascending row number, so rows that share an offset are joined in the
    // right order.
    std::map<std::size_t, std::string> row_offsets;
    for (auto& [row_number, cells_new] : new_rows) {
        std::sort(cells_new.begin(), cells_new.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        std::string joined;
        for (auto& [col, text] : cells_new) joined += text;
        std::string row_text = fmt::format("<{0}row r=\"{1}\">{2}</{0}row>", m.prefix, row_number, joined);
        // Finds the first row with a higher number, which relies on m.rows being sorted by row.
        // With rows 1, 5 and 9, new rows 6 and 7 both go to the start of row 9, and a new row 12
        // goes to the end of sheetData.
        auto next = std::upper_bound(m.rows.begin(), m.rows.end(), row_number,
                                     [](std::uint32_t n, const RowRecord& r) { return n < r.row; });
        std::size_t offset = next != m.rows.end() ? m.tree.node(next->node).start
                                                  : m.tree.node(*m.sheet_data).inner_end;
        if (next == m.rows.end()) {
            // As within a row, a new last row must stay ahead of an extension list.
            for (NodeIndex child : m.tree.children(*m.sheet_data)) {
                if (xml::local_name(m.tree, child) == "extLst") {
                    offset = m.tree.node(child).start;
                    break;
                }
            }
        }
        row_offsets[offset] += row_text;
    }
    add_insertions(m, *m.sheet_data, row_offsets, first_op, edits);

    // A sheet without a dimension element doesn't get one.
    if (box && m.dimension) {
        std::optional<std::string_view> ref = xml::attr_by_local_name(m.tree, *m.dimension, "ref");
        lib::Result<CellRange> old = ref ? cells::parse_range(*ref) : lib::Result<CellRange>(lib::fail("no ref"));
        CellRange range = *box;
        bool write = true;
        if (old) {
            // The old range counts only if the sheet had used cells. A1:C5 with a new E2 becomes
            // A1:E5; an empty sheet marked A1 that gets C3 becomes C3, not A1:C3.
            if (used_range(m)) {
                range.col1 = std::min(range.col1, old->col1);
                range.row1 = std::min(range.row1, old->row1);
                range.col2 = std::max(range.col2, old->col2);
                range.row2 = std::max(range.row2, old->row2);
            }
            // A new cell inside the old range leaves the element untouched.
            write = !(range == *old);
        }
        if (write) {
            const xml::Node& d = m.tree.node(*m.dimension);
            edits.push_back(xml::Edit{fmt::format("<{}dimension ref=\"{}\"/>", m.prefix, cells::range_name(range)),
                                      d.start, d.end, first_op});
        }
    }
    // When each op turned out to have nothing to do, the part isn't rewritten and the sheet isn't
    // listed as changed.
    if (edits.empty()) return {};
    // Every other result on the sheet may read what changed.
    std::vector<StaleBytes> stale = stale_results(m, rewritten, sheet, state.kept_areas);
    state.changed_sheets.push_back(sheet);
    // The tree, several times the part's size, is done with once the edits
    // are made: it goes before the new part is built beside the old one.
    { SheetModel spent = std::move(m); }
    append_deletions(edits, stale, first_op);
    // Frees the list before the new part is built, for the same reason as the tree.
    stale = {};
    return replace_sheet_part(package, entry, bytes, std::move(edits), changes);
}

// Splices the edits into the original bytes, so their offsets must refer to exactly those bytes.
// The result is stored only after both checks pass; on failure changes is left as it was.
lib::Status replace_sheet_part(const pkg::Package& package, const SheetEntry& entry, std::string_view bytes,
                               std::vector<xml::Edit> edits, pkg::PartChanges& changes) {
    std::string out = QP_TRY(xml::apply_edits(bytes, std::move(edits)));
    // The edits are made by the planner itself, so a result that doesn't parse is reported as an
    // internal error, not as the user's.
    if (lib::Status ok = xml::check_well_formed(out); !ok)
        return lib::fail(std::move(ok).error().context("internal error: edited sheet doesn't parse"));
    QP_CHECK(xml::check_edited_part(entry.part_path, bytes, out));
    // The key is the part name that the package lookup gives, with the sheet entry's path as the
    // fallback.
    changes.replaced[pkg::find_part_name(package, entry.part_path).value_or(entry.part_path)] = std::move(out);
    return {};
}

}  // namespace xlsx
