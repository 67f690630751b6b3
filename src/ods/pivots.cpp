// The pivot tables of a spreadsheet (LibreOffice's data pilots) and the cells
// each draws: the planner refuses edits there, since LibreOffice and Excel
// redraw a pivot table from its source data over whatever stands in it.

#include "ods/plan.hpp"

namespace ods {

namespace {

// The sheet a target range names: the one of that exact name, else the
// first whose name matches ignoring ASCII case.
std::optional<std::size_t> named_sheet(const OdsSpreadsheet& m, std::string_view name) {
    for (std::size_t i = 0; i < m.sheets.size(); ++i)
        if (m.sheets[i].name == name) return i;
    return sheet_position(m.sheets, name);
}

// "Pivot.B3:Pivot.C9", "$'My Sheet'.$B$3:.$C$9": the sheet and the cells.
std::optional<std::pair<std::size_t, CellRange>> target_range(const OdsSpreadsheet& m, std::string_view text) {
    std::size_t colon = find_unquoted(text, ':');
    std::optional<OdfAddress> first = parse_odf_address(text.substr(0, colon));
    std::optional<OdfAddress> last = colon == std::string_view::npos ? first : parse_odf_address(text.substr(colon + 1));
    if (!first || !last || !first->sheet) return std::nullopt;
    std::optional<std::size_t> sheet = named_sheet(m, *first->sheet);
    std::optional<cells::CellRef> a = cells::parse_cell(first->cell);
    std::optional<cells::CellRef> b = cells::parse_cell(last->cell);
    if (!sheet || !a || !b) return std::nullopt;
    CellRange r{std::min(a->col, b->col), std::min(a->row, b->row), std::max(a->col, b->col), std::max(a->row, b->row)};
    return std::pair<std::size_t, CellRange>(*sheet, r);
}

}  // namespace

std::vector<OdsPivot> pivot_tables(const OdsSpreadsheet& m) {
    std::vector<OdsPivot> out;
    if (m.sheets.empty()) return out;
    const xml::XmlTree& t = m.tree;
    const std::string& tp = m.prefixes.table;
    NodeIndex spreadsheet = t.node(m.sheets.front().table).parent;
    std::optional<NodeIndex> pilots = odf::child(t, spreadsheet, tp, "data-pilot-tables");
    if (!pilots) return out;
    for (NodeIndex p : t.children(*pilots)) {
        if (!odf::is_element(t, p, tp, "data-pilot-table")) continue;
        std::optional<std::string_view> target = xml::attr_by_prefixed_name(t, p, tp, "target-range-address");
        std::optional<std::pair<std::size_t, CellRange>> where = target ? target_range(m, *target) : std::nullopt;
        if (!where) continue;
        std::string name(xml::attr_by_prefixed_name(t, p, tp, "name").value_or("pivot table"));
        out.push_back(OdsPivot{std::move(name), where->first, where->second});
    }
    return out;
}

}  // namespace ods
