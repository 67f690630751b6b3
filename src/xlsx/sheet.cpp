// The worksheet model: one pass over the rows and cells of a worksheet part,
// with the formula ranges, merged ranges, columns, tables and charts that
// see and do look at.

#include <algorithm>

#include <fmt/format.h>

#include "lib/text_fns.hpp"
#include "pkg/rels.hpp"
#include "xlsx/xlsx.hpp"

namespace xlsx {

namespace {

using xml::XmlTree;

// Files one cell's formula under the maps that match its type. `index` is the place the cell is
// about to take in m.cells, and `row` and `col` are the position index_rows settled on, which may
// differ from what the cell's own attributes say or leave out.
void index_formula(SheetModel& m, NodeIndex cell_node, std::size_t index, std::uint32_t row,
                   std::uint32_t col) {
    std::optional<NodeIndex> f = xml::child_by_local_name(m.tree, cell_node, "f");
    if (!f) return;
    std::optional<CellRange> range;
    std::optional<std::string_view> ref = xml::attr_by_local_name(m.tree, *f, "ref");
    if (ref)
        if (lib::Result<CellRange> r = cells::parse_range(*ref)) range = *r;
    std::optional<std::string_view> t = xml::attr_by_local_name(m.tree, *f, "t");
    // The ref is there but can't be parsed: its text is kept under the cell's position, since
    // there is no range to store for it.
    if (t && ref && !range) {
        if (*t == "shared") m.unread_shared_refs[cell_key(row, col)] = std::string(*ref);
        if (*t == "array") m.unread_array_refs[cell_key(row, col)] = std::string(*ref);
    }
    // A shared formula's copies carry t="shared" and an si but no ref, so they stop here and can't
    // replace their master in shared_masters.
    if (!t || !range) return;
    if (*t == "array") {
        m.array_ranges.push_back(*range);
    } else if (*t == "shared") {
        // Where two masters carry the same si, the later one in the document wins. The value is an
        // index into m.cells, not a node.
        if (std::optional<std::string_view> si = xml::attr_by_local_name(m.tree, *f, "si"))
            m.shared_masters[std::string(*si)] = index;
        // A shared range of one cell has no room for copies, so it gets no entry here, though its
        // master is still recorded above.
        if (!range->is_one_cell()) m.shared_ranges[cell_key(row, col)] = *range;
    }
}

// Fills m.rows and m.cells in document order, without sorting them or dropping duplicates. A row
// without a readable number follows the one before it: rows marked 5, none, 2, none become 5, 6,
// 2, 3.
void index_rows(SheetModel& m) {
    if (!m.sheet_data) return;
    std::uint32_t previous = 0;
    for (NodeIndex row : xml::children_by_local_name(m.tree, *m.sheet_data, "row")) {
        std::optional<std::string_view> r = xml::attr(m.tree, row, "r");
        std::optional<std::uint32_t> number = r ? parse_u32(*r) : std::nullopt;
        // At UINT32_MAX the number stays put, as adding one would wrap it to row 0.
        std::uint32_t row_number =
            number ? *number : (previous == UINT32_MAX ? previous : previous + 1);
        previous = row_number;

        // Both bounds start at the current cell count and the end is moved once the row's cells
        // are in, so a row without cells keeps an empty run.
        RowRecord record{m.cells.size(), m.cells.size(), row, row_number};
        std::uint32_t counter = 0;
        for (NodeIndex c : xml::children_by_local_name(m.tree, row, "c")) {
            std::optional<std::string_view> cr = xml::attr(m.tree, c, "r");
            std::optional<cells::CellRef> at = cr ? cells::parse_cell(*cr) : std::nullopt;
            std::uint32_t cell_row = row_number;
            // A readable ref overrules both the row element and the running column: a cell marked
            // C7 inside row 3 is stored in row 7. Cells without one count on from the last column,
            // so B3, none, E3, none give columns 2, 3, 5, 6.
            if (at) {
                cell_row = at->row;
                counter = at->col;
            } else if (counter < UINT32_MAX) {
                ++counter;
            }
            // Has to come before the push_back: m.cells.size() is this cell's index only until the
            // cell is added.
            index_formula(m, c, m.cells.size(), cell_row, counter);
            m.cells.push_back(CellRecord{c, cell_row, counter});
        }
        record.end = m.cells.size();
        m.rows.push_back(record);
    }
}

// An attribute that is missing and one that isn't a number give the same fallback.
std::uint32_t read_count(const XmlTree& tree, NodeIndex node, std::string_view name,
                         std::uint32_t fallback) {
    std::optional<std::string_view> v = xml::attr_by_local_name(tree, node, name);
    std::optional<std::uint32_t> n = v ? parse_u32(*v) : std::nullopt;
    return n ? *n : fallback;
}

// A missing part, or a table without a readable ref, counts as success and adds no record; a part
// that is there but can't be read or parsed is an error.
lib::Status read_table(SheetModel& m, const pkg::Package& package, const std::string& target) {
    if (!pkg::find_part(package, target)) return {};
    std::string bytes = QP_TRY(pkg::read_part(package, target));
    XmlTree tree = QP_TRY(xml::parse(bytes));
    std::optional<std::string_view> ref = xml::attr_by_local_name(tree, tree.root, "ref");
    if (!ref) return {};
    lib::Result<CellRange> range = cells::parse_range(*ref);
    if (!range) return {};
    TableRecord table;
    std::optional<std::string_view> name = xml::attr_by_local_name(tree, tree.root, "displayName");
    if (!name) name = xml::attr_by_local_name(tree, tree.root, "name");
    table.name = name ? std::string(*name) : std::string("table");
    table.range = *range;
    std::optional<std::string_view> header = xml::attr_by_local_name(tree, tree.root, "headerRowCount");
    // The header row is assumed unless the count is exactly "0", so a missing attribute means
    // there is one.
    table.header_row = !(header && *header == "0");
    m.tables.push_back(std::move(table));
    return {};
}

// A pivot table's location is its body; rowPageCount rows of page fields
// and a blank row stand above it, each column of page fields two cells wide
// with a blank one between. LibreOffice and Excel redraw all of it.
lib::Status read_pivot(SheetModel& m, const pkg::Package& package, const std::string& target) {
    if (!pkg::find_part(package, target)) return {};
    std::string bytes = QP_TRY(pkg::read_part(package, target));
    XmlTree tree = QP_TRY(xml::parse(bytes));
    std::optional<NodeIndex> location = xml::child_by_local_name(tree, tree.root, "location");
    std::optional<std::string_view> ref = location ? xml::attr_by_local_name(tree, *location, "ref") : std::nullopt;
    lib::Result<CellRange> body = ref ? cells::parse_range(*ref) : lib::fail("no location");
    // Past this point `location` is known to be set, since a missing one gives no body; the reads
    // below dereference it.
    if (!body) return {};
    CellRange range = *body;
    std::uint32_t page_rows = read_count(tree, *location, "rowPageCount", 0);
    std::uint32_t page_cols = read_count(tree, *location, "colPageCount", 0);
    if (page_rows > 0) {
        // With a body at A5:C20 and two page rows, the top becomes 5 - 2 - 1 = 2: rows 2 and 3 for
        // the fields, row 4 blank. The test before the subtraction keeps it from wrapping, and
        // stops at row 1 when there is too little room above.
        range.row1 = page_rows < range.row1 - 1 ? range.row1 - page_rows - 1 : 1;
        // Each column of fields takes three cells, less the blank after the last: two columns give
        // 3 * 2 - 1 = 5, so A5:C20 widens to column E. The sum is done in 64 bits because the
        // count comes from the file and could overflow 32.
        std::uint64_t width = 3 * static_cast<std::uint64_t>(std::max<std::uint32_t>(page_cols, 1)) - 1;
        // The body's own right edge is kept when it lies further out than the page fields.
        range.col2 = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(std::max<std::uint64_t>(range.col2, range.col1 + width - 1), cells::MAX_COL));
    }
    std::optional<std::string_view> name = xml::attr_by_local_name(tree, tree.root, "name");
    m.pivots.push_back(PivotRecord{name ? std::string(*name) : std::string("pivot table"), range});
    return {};
}

}  // namespace

// Fails when the sheet, its relationships or a table part can't be read, while merged ranges with
// a bad ref are just left out. Without with_pivots, pivot tables are skipped and m.pivots stays
// empty.
lib::Result<SheetModel> load_sheet(std::string_view bytes, const pkg::Package& package,
                                   std::string_view part_path, bool with_pivots) {
    SheetModel m;
    m.tree = QP_TRY(xml::parse(bytes));
    const XmlTree& tree = m.tree;
    m.prefix = std::string(xml::name_prefix(tree.name(tree.root)));
    m.sheet_data = xml::child_by_local_name(tree, tree.root, "sheetData");
    // Needs m.tree and m.sheet_data set first; without a sheetData element it leaves rows and
    // cells empty.
    index_rows(m);

    if (std::optional<NodeIndex> merges = xml::child_by_local_name(tree, tree.root, "mergeCells")) {
        for (NodeIndex mc : xml::children_by_local_name(tree, *merges, "mergeCell")) {
            std::optional<std::string_view> ref = xml::attr_by_local_name(tree, mc, "ref");
            if (!ref) continue;
            if (lib::Result<CellRange> r = cells::parse_range(*ref)) m.merged_ranges.push_back(*r);
        }
    }
    if (std::optional<NodeIndex> cols = xml::child_by_local_name(tree, tree.root, "cols")) {
        for (NodeIndex col : xml::children_by_local_name(tree, *cols, "col")) {
            ColRecord record;
            record.min = read_count(tree, col, "min", 0);
            // A col element with no readable max covers the single column named by min.
            record.max = read_count(tree, col, "max", record.min);
            if (std::optional<std::string_view> s = xml::attr_by_local_name(tree, col, "style"))
                record.style = std::string(*s);
            m.cols.push_back(std::move(record));
        }
    }

    std::vector<pkg::Relationship> rels = QP_TRY(pkg::relationships(package, part_path));
    for (const pkg::Relationship& rel : rels) {
        if (rel.external) continue;
        // Matching on the ending accepts both the transitional and the strict forms of the
        // relationship type, which differ in what comes before.
        if (rel.rel_type.ends_with("/table")) {
            QP_CHECK(read_table(m, package, rel.target));
        } else if (with_pivots && rel.rel_type.ends_with("/pivotTable")) {
            // Where it can't be read, which cells it draws is unknown: the
            // edit stops, naming the part.
            if (lib::Status st = read_pivot(m, package, rel.target); !st)
                return lib::fail(std::move(st).error().context(
                    fmt::format("pivot table {} can't be read", lib::escape_controls(rel.target))));
        } else if (rel.rel_type.ends_with("/drawing")) {
            // Charts are counted from the drawing's relationships, without opening the drawing or
            // the chart parts.
            std::vector<pkg::Relationship> drawing = QP_TRY(pkg::relationships(package, rel.target));
            for (const pkg::Relationship& d : drawing)
                if (d.rel_type.ends_with("/chart") || d.rel_type.ends_with("/chartEx")) ++m.chart_count;
        }
    }
    m.dimension = xml::child_by_local_name(tree, tree.root, "dimension");
    return m;
}

// True for a stored value, a formula or an inline string, going by the element's presence: an
// empty v still counts, while a cell with just a style does not.
bool cell_has_content(const SheetModel& m, const CellRecord& cell) {
    for (NodeIndex child : m.tree.children(cell.node)) {
        std::string_view local = xml::local_name(m.tree, child);
        if (local == "v" || local == "f" || local == "is") return true;
    }
    return false;
}

// The smallest range around the cells with content, worked out from the cells themselves and not
// from the dimension element; nullopt when no cell qualifies.
std::optional<CellRange> used_range(const SheetModel& m) {
    std::optional<CellRange> out;
    for (const CellRecord& c : m.cells) {
        // A cell no ref can name (row 0, past the last row or column) would
        // make the range itself unnameable.
        if (c.row < 1 || c.row > cells::MAX_ROW || c.col < 1 || c.col > cells::MAX_COL) continue;
        if (!cell_has_content(m, c)) continue;
        if (!out) {
            out = CellRange{c.col, c.row, c.col, c.row};
            continue;
        }
        // All four sides are compared because m.cells follows the document, which may not be in
        // order: D1 after B2 has to pull the top up to row 1, giving B1:D2.
        out->col1 = std::min(out->col1, c.col);
        out->row1 = std::min(out->row1, c.row);
        out->col2 = std::max(out->col2, c.col);
        out->row2 = std::max(out->row2, c.row);
    }
    return out;
}

}  // namespace xlsx
