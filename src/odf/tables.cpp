// Where a covered cell of an OpenDocument table comes from: the merged cell
// whose spans reach over it.

#include "lib/unicode.hpp"
#include "odf/odf.hpp"

namespace odf {

std::uint64_t table_count(const xml::XmlTree& tree, const OdfPrefixes& prefixes, NodeIndex node,
                          std::string_view local) {
    std::optional<std::string_view> v = xml::attr_by_prefixed_name(tree, node, prefixes.table, local);
    if (!v) return 1;
    std::optional<std::uint64_t> n = read_unsigned(lib::trim_white_space(*v));
    return n && *n > 0 ? *n : 1;
}

bool cell_is_repeated(const xml::XmlTree& tree, const OdfPrefixes& prefixes, NodeIndex cell) {
    if (table_count(tree, prefixes, cell, "number-columns-repeated") > 1 ||
        table_count(tree, prefixes, cell, "number-rows-repeated") > 1)
        return true;
    std::optional<NodeIndex> row = tree.parent(cell);
    return row && table_count(tree, prefixes, *row, "number-rows-repeated") > 1;
}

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
        if (c.row > row || c.column > column) continue;
        if (!is_element(tree, c.node, prefixes.table, "table-cell")) continue;
        // The copy of a repeated cell nearest the place, up and to the left.
        std::uint64_t r = row - c.row < c.rows ? row : c.row + c.rows - 1;
        std::uint64_t k = column - c.column < c.columns ? column : c.column + c.columns - 1;
        if (r == row && k == column) continue;
        std::uint64_t rows = table_count(tree, prefixes, c.node, "number-rows-spanned");
        std::uint64_t columns = table_count(tree, prefixes, c.node, "number-columns-spanned");
        if (row - r >= rows || column - k >= columns) continue;
        if (!found || std::pair(r, k) > *found) found = std::pair(r, k);
    }
    return found;
}

}  // namespace odf
