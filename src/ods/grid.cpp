// The sheet grid: one walk over a sheet's table that lays its row and cell
// runs out on the row and column numbers refs use. A repeat is never
// expanded: LibreOffice writes the empty rest of a sheet as one row repeated
// to row 1,048,576, and that costs one run here.

#include <algorithm>
#include <limits>

#include "lib/unicode.hpp"
#include "ods/ods.hpp"

namespace ods {

namespace {

constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

bool is_table(const OdsSpreadsheet& m, NodeIndex node, std::string_view local) {
    return odf::is_element(m.tree, node, m.prefixes.table, local);
}

// Covered cells count too: they take up columns, and skipping them would shift every cell to their
// right.
bool is_cell_element(const OdsSpreadsheet& m, NodeIndex node) {
    return is_table(m, node, "table-cell") || is_table(m, node, "covered-table-cell");
}

// A span attribute as stored (not trimmed), within 32 bits.
std::optional<std::uint32_t> read_span(const OdsSpreadsheet& m, NodeIndex node,
                                       std::string_view local) {
    std::optional<std::string_view> v =
        xml::attr_by_prefixed_name(m.tree, node, m.prefixes.table, local);
    if (!v) return std::nullopt;
    std::optional<std::uint64_t> n = odf::read_unsigned(*v);
    // Refusing larger values here keeps the cast below from wrapping. A stored 0 is passed on, and
    // far_corner treats it as 1.
    if (!n || *n > U32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(*n);
}

// start + max(extent, 1) - 1, the sum saturating at the 32-bit maximum.
std::uint32_t far_corner(std::uint32_t start, std::uint32_t extent) {
    // Added in 64 bits so a huge extent can't wrap. Start 3 with extent 2 gives 5 - 1 = 4. The
    // result is not cut to the sheet's limits, so a range may reach beyond the grid.
    std::uint64_t sum = static_cast<std::uint64_t>(start) + std::max<std::uint32_t>(extent, 1);
    if (sum > U32_MAX) sum = U32_MAX;
    return static_cast<std::uint32_t>(sum - 1);
}

void column_step(OdsGrid& g, const OdsSpreadsheet& m, NodeIndex node, std::uint32_t& next_col) {
    std::uint32_t h = next_col;
    // Columns beyond the limit are dropped without setting past_limits, which reports cell content
    // only.
    if (h > cells::MAX_COL) return;
    // Cuts the run to the columns left: at column 16,380 there is room for 16,385 - 16,380 = 5.
    // next_col therefore never goes beyond MAX_COL + 1.
    std::uint32_t repeat = std::min(repeat_count(m, node, "number-columns-repeated"),
                                    cells::MAX_COL + 1 - h);
    OdsColumn c;
    if (std::optional<std::string_view> s = xml::attr_by_prefixed_name(
            m.tree, node, m.prefixes.table, "default-cell-style-name"))
        c.default_cell_style = std::string(*s);
    c.node = node;
    c.col = h;
    c.repeat = repeat;
    g.columns.push_back(std::move(c));
    next_col = h + repeat;
}

void row_step(OdsGrid& g, const OdsSpreadsheet& m, NodeIndex node, std::uint32_t& next_row) {
    const xml::XmlTree& t = m.tree;
    std::uint32_t h = next_row;
    // Found out before the limit checks, since a row that is dropped or cut sets past_limits only
    // if it holds content.
    bool content = false;
    for (NodeIndex c : t.children(node))
        if (is_cell_element(m, c) && cell_has_content(m, c)) {
            content = true;
            break;
        }
    if (h > cells::MAX_ROW) {
        g.past_limits |= content;
        return;
    }
    std::uint32_t repeat = repeat_count(m, node, "number-rows-repeated");
    // At row 1,048,570 seven rows are left, so a longer repeat is cut to 7. The kept part is still
    // laid out below.
    if (repeat > cells::MAX_ROW + 1 - h) {
        g.past_limits |= content;
        repeat = cells::MAX_ROW + 1 - h;
    }

    OdsRow row;
    row.node = node;
    row.row = h;
    row.repeat = repeat;
    std::uint32_t col = 1;
    for (NodeIndex c : t.children(node)) {
        // Other children take no column number.
        if (!is_cell_element(m, c)) continue;
        std::uint32_t o = repeat_count(m, c, "number-columns-repeated");
        // The loop goes on past the last column because a later cell may still have content to
        // report. The `|=` keeps a flag that an earlier cell or row has set.
        if (col > cells::MAX_COL) {
            g.past_limits |= cell_has_content(m, c);
            continue;
        }
        if (o > cells::MAX_COL + 1 - col) {
            g.past_limits |= cell_has_content(m, c);
            o = cells::MAX_COL + 1 - col;
        }
        row.cells.push_back(OdsCell{c, col, o});
        bool covered = is_table(m, c, "covered-table-cell");
        std::uint32_t e = read_span(m, c, "number-columns-spanned").value_or(1);
        std::uint32_t d = read_span(m, c, "number-rows-spanned").value_or(1);
        // A cell at column 2, row 5 spanning 3 columns and 2 rows gives columns 2 to 4 and rows 5
        // to 6. The area is recorded once, at the start of the run, even when the cell or row
        // repeats.
        if (!covered && (e > 1 || d > 1))
            g.spans.push_back(CellRange{col, h, far_corner(col, e), far_corner(h, d)});
        std::optional<std::uint32_t> mc = read_span(m, c, "number-matrix-columns-spanned");
        std::optional<std::uint32_t> mr = read_span(m, c, "number-matrix-rows-spanned");
        // Both attributes must be readable. Unlike a merge, an array area of a single cell is
        // recorded too.
        if (mc && mr)
            g.matrix_ranges.push_back(CellRange{col, h, far_corner(col, *mc), far_corner(h, *mr)});
        col += o;
    }
    // A row without cells is stored as well; leaving it out would open a gap in the row numbers
    // that find_row searches.
    g.rows.push_back(std::move(row));
    next_row = h + repeat;
}

}  // namespace

std::uint32_t repeat_count(const OdsSpreadsheet& m, NodeIndex node, std::string_view local) {
    std::optional<std::string_view> v =
        xml::attr_by_prefixed_name(m.tree, node, m.prefixes.table, local);
    if (!v) return 1;
    std::optional<std::uint64_t> n = odf::read_unsigned(lib::trim_white_space(*v));
    if (!n || *n == 0) return 1;
    // The cap is applied before narrowing, so 4,294,967,297 gives 1,048,576 instead of wrapping to
    // 1.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(*n, cells::MAX_ROW));
}

bool cell_has_content(const OdsSpreadsheet& m, NodeIndex cell) {
    const xml::XmlTree& t = m.tree;
    // Tested first, so a covered cell counts as empty even when it carries a value or text.
    if (is_table(m, cell, "covered-table-cell")) return false;
    // Presence is enough: the attributes' values are not read, and an empty paragraph counts as
    // content below.
    if (xml::attr_by_prefixed_name(t, cell, m.prefixes.office, "value-type") ||
        xml::attr_by_prefixed_name(t, cell, m.prefixes.table, "formula"))
        return true;
    const std::string& tp = m.prefixes.text;
    for (NodeIndex c : t.children(cell))
        if (odf::is_element(t, c, tp, "p") || odf::is_element(t, c, tp, "h") ||
            odf::is_element(t, c, tp, "list"))
            return true;
    return false;
}

// Groups and header wrappers are descended into at any depth. Both counters are shared by
// reference, so numbering runs on across them; elements of other kinds are skipped.
void walk_rows(OdsGrid& g, const OdsSpreadsheet& m, NodeIndex node, std::uint32_t& next_row,
               std::uint32_t& next_col) {
    if (is_table(m, node, "table-header-columns") || is_table(m, node, "table-columns") ||
        is_table(m, node, "table-column-group") || is_table(m, node, "table-header-rows") ||
        is_table(m, node, "table-rows") || is_table(m, node, "table-row-group")) {
        for (NodeIndex c : m.tree.children(node)) walk_rows(g, m, c, next_row, next_col);
    } else if (is_table(m, node, "table-column")) {
        column_step(g, m, node, next_col);
    } else if (is_table(m, node, "table-row")) {
        row_step(g, m, node, next_row);
    }
}

// `sheet` must be a valid index into m.sheets; it is not checked.
OdsGrid build_grid(const OdsSpreadsheet& m, std::size_t sheet) {
    OdsGrid g;
    g.sheet = sheet;
    std::uint32_t next_row = 1;
    std::uint32_t next_col = 1;
    for (NodeIndex c : m.tree.children(m.sheets[sheet].table)) {
        // Comparing the row count shows whether this child added rows, be it a row itself or a
        // group holding some. Each such child is listed once, and one whose rows all lie past the
        // limit is not.
        std::size_t before = g.rows.size();
        walk_rows(g, m, c, next_row, next_col);
        if (g.rows.size() > before) g.row_holders.push_back(c);
    }
    return g;
}

std::optional<CellRange> used_range(std::span<const OdsRow> rows, const OdsSpreadsheet& m) {
    std::optional<CellRange> box;
    for (const OdsRow& r : rows) {
        for (const OdsCell& c : r.cells) {
            if (!cell_has_content(m, c.node)) continue;
            // A cell at column 2 repeated 3 times, in row 5 repeated twice, covers columns 2 to 4
            // and rows 5 to 6. The grid's limits keep these sums from overflowing.
            CellRange here{c.col, r.row, c.col + c.repeat - 1, r.row + r.repeat - 1};
            if (!box) {
                box = here;
                continue;
            }
            box->col1 = std::min(box->col1, here.col1);
            box->row1 = std::min(box->row1, here.row1);
            box->col2 = std::max(box->col2, here.col2);
            box->row2 = std::max(box->row2, here.row2);
        }
    }
    return box;
}

std::optional<std::string> cell_formula(const OdsSpreadsheet& m, NodeIndex cell) {
    std::optional<std::string_view> f =
        xml::attr_by_prefixed_name(m.tree, cell, m.prefixes.table, "formula");
    if (!f) return std::nullopt;
    return std::string(*f);
}

std::optional<std::string> next_cell_formula(const OdsSpreadsheet& m,
                                             std::span<const NodeIndex>::iterator& it,
                                             std::span<const NodeIndex>::iterator end) {
    for (; it != end; ++it) {
        if (!is_table(m, *it, "table-cell")) continue;
        if (std::optional<std::string> f = cell_formula(m, *it)) {
            // Steps past the match before returning, so the next call continues behind it instead
            // of finding the same formula again.
            ++it;
            return f;
        }
    }
    return std::nullopt;
}

const OdsRow* find_row(const OdsGrid& g, std::uint32_t row) {
    // Finds the first run that ends after `row`, which relies on runs being sorted and not
    // overlapping. With runs 1 to 3 and 4 to 13, row 5 skips the first and takes the second.
    auto it = std::upper_bound(g.rows.begin(), g.rows.end(), row,
                               [](std::uint32_t r, const OdsRow& run) {
                                   return r < static_cast<std::uint64_t>(run.row) + run.repeat;
                               });
    // The start is checked too, since row 0 lands on the first run without being in it. The
    // returned pointer is valid only while g.rows is unchanged.
    if (it == g.rows.end() || it->row > row) return nullptr;
    return &*it;
}

const OdsCell* find_cell(const OdsRow& row, std::uint32_t col) {
    for (const OdsCell& c : row.cells)
        if (c.col <= col && col - c.col < c.repeat) return &c;
    return nullptr;
}

}  // namespace ods
