// The grid of an OpenDocument text or presentation table, and where a
// covered cell of one comes from: the merged cell whose spans reach over it.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "lib/text_fns.hpp"
#include "lib/unicode.hpp"
#include "odf/odf.hpp"

namespace odf {

// Reads the repeat and span counts of table markup and lays rows and cells out as runs, so that an
// element written once can stand for many grid places. table_count is the plain reader, and a
// count that is absent, unreadable or zero reads as 1; table_repeat caps it for the grid that
// table_rows builds. covering_cell goes the other way, from a place in that grid back to the
// merged cell reaching over it. The repeat guards look at the elements themselves, because an edit
// to one element shows in all its copies.
std::uint64_t table_count(const xml::XmlTree& tree, const OdfPrefixes& prefixes, NodeIndex node,
                          std::string_view local) {
    std::optional<std::string_view> v = xml::attr_by_prefixed_name(tree, node, prefixes.table, local);
    if (!v) return 1;
    std::optional<std::uint64_t> n = read_unsigned(lib::trim_white_space(*v));
    return n && *n > 0 ? *n : 1;
}

// The cap keeps one element with a huge count from running the row and column sums away, since
// table_rows adds these values up.
std::uint64_t table_repeat(const xml::XmlTree& tree, const OdfPrefixes& prefixes, NodeIndex node,
                           std::string_view local) {
    return std::min(table_count(tree, prefixes, node, local), MAX_TABLE_REPEAT);
}

// The recursion into header rows and row groups shares next_row and rows, so numbering runs on
// across the nesting. With next_row at 1, a row repeated 3 times gets first 1 and the row after it
// gets first 4.
void table_rows(const xml::XmlTree& tree, const OdfPrefixes& prefixes, NodeIndex element,
                std::uint64_t& next_row, std::vector<OdfTableRow>& rows) {
    for (NodeIndex c : tree.children(element)) {
        if (is_element(tree, c, prefixes.table, "table-row")) {
            OdfTableRow& row = rows.emplace_back();
            row.first = next_row;
            row.repeat = table_repeat(tree, prefixes, c, "number-rows-repeated");
            std::uint64_t column = 1;
            for (NodeIndex cell : tree.children(c)) {
                // Covered cells take up columns too; leaving them out would move later cells of
                // the row to the left.
                if (!is_element(tree, cell, prefixes.table, "table-cell") &&
                    !is_element(tree, cell, prefixes.table, "covered-table-cell"))
                    continue;
                std::uint64_t columns = table_repeat(tree, prefixes, cell, "number-columns-repeated");
                row.cells.push_back({cell, column, columns});
                // Cells repeated 2, 1 and 3 times start at columns 1, 3 and 4.
                column += columns;
            }
            next_row += row.repeat;
        } else if (is_element(tree, c, prefixes.table, "table-header-rows") ||
                   is_element(tree, c, prefixes.table, "table-rows") ||
                   is_element(tree, c, prefixes.table, "table-row-group")) {
            table_rows(tree, prefixes, c, next_row, rows);
        }
    }
}

// Builds the row's line from the two callbacks: a cell's paragraphs are joined with a space, cut
// to width, and the cells joined with "|".
std::string row_cells_text(const std::vector<OdfTableCell>& cells, std::size_t width,
                           const std::function<std::vector<NodeIndex>(NodeIndex)>& paragraphs,
                           const std::function<std::string(NodeIndex)>& text) {
    constexpr std::size_t ROW_ENTRIES = 256;
    std::vector<std::string> entries;
    for (const OdfTableCell& cell : cells) {
        std::string joined;
        bool first = true;
        for (NodeIndex para : paragraphs(cell.node)) {
            if (!first) joined += ' ';
            first = false;
            joined += text(para);
        }
        std::string entry = lib::one_line(joined, width);
        for (std::uint64_t k = 0; k < cell.repeat; ++k) {
            // The limit counts copies, not cells, and is tested before a push: 256 copies print in
            // full, and a 257th becomes the ellipsis that ends the line.
            if (entries.size() == ROW_ENTRIES) {
                entries.emplace_back("\u2026");
                return fmt::format("{}", fmt::join(entries, "|"));
            }
            entries.push_back(entry);
        }
    }
    return fmt::format("{}", fmt::join(entries, "|"));
}

// A cell is also a copy when its row is repeated, so the parent's count matters as much as the
// cell's own.
bool cell_is_repeated(const xml::XmlTree& tree, const OdfPrefixes& prefixes, NodeIndex cell) {
    if (table_count(tree, prefixes, cell, "number-columns-repeated") > 1 ||
        table_count(tree, prefixes, cell, "number-rows-repeated") > 1)
        return true;
    std::optional<NodeIndex> row = tree.parent(cell);
    return row && table_count(tree, prefixes, *row, "number-rows-repeated") > 1;
}

// The walk starts at the parent and the nearest cell decides; with nested tables, a repeated outer
// cell isn't looked at.
bool in_repeated_cell(const xml::XmlTree& tree, const OdfPrefixes& prefixes, NodeIndex node) {
    for (std::optional<NodeIndex> a = tree.parent(node); a; a = tree.parent(*a))
        if (is_element(tree, *a, prefixes.table, "table-cell") ||
            is_element(tree, *a, prefixes.table, "covered-table-cell"))
            return cell_is_repeated(tree, prefixes, *a);
    return false;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> covering_cell(
    const xml::XmlTree& tree, const OdfPrefixes& prefixes, const std::vector<OdfGridCell>& cells,
    std::uint64_t row, std::uint64_t column) {
    std::optional<std::pair<std::uint64_t, std::uint64_t>> found;
    for (const OdfGridCell& c : cells) {
        // Cells that begin below or right of the place can't reach it, and skipping them keeps the
        // unsigned subtractions further down from wrapping.
        if (c.row > row || c.column > column) continue;
        if (!is_element(tree, c.node, prefixes.table, "table-cell")) continue;
        // The copy of a repeated cell nearest the place, up and to the left.
        std::uint64_t r = row - c.row < c.rows ? row : c.row + c.rows - 1;
        // For a cell at column 2 repeated 3 times, column 3 is itself a copy, while column 6 gives
        // k = 4, the last copy.
        std::uint64_t k = column - c.column < c.columns ? column : c.column + c.columns - 1;
        if (r == row && k == column) continue;
        std::uint64_t rows = table_count(tree, prefixes, c.node, "number-rows-spanned");
        std::uint64_t columns = table_count(tree, prefixes, c.node, "number-columns-spanned");
        // A cell at row 2, column 1 spanning 2 rows and 3 columns covers row 3, column 3: the
        // distances 1 and 2 are below the spans.
        if (row - r >= rows || column - k >= columns) continue;
        // When several cells reach the place, the one with the greatest row, then the greatest
        // column, wins.
        if (!found || std::pair(r, k) > *found) found = std::pair(r, k);
    }
    return found;
}

lib::Status repeated_cell_guard(const xml::XmlTree& tree, const OdfPrefixes& prefixes, NodeIndex node,
                                std::string_view label) {
    if (in_repeated_cell(tree, prefixes, node))
        return lib::fail(
            "{} is in a repeated run of table cells; editing it would change every copy, so it "
            "isn't supported",
            label);
    return {};
}

}  // namespace odf
