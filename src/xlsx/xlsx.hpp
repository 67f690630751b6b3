#pragma once
// Excel workbooks: the workbook model (sheets, date system, shared strings,
// number-format classes), the worksheet model (rows, cells, formulas,
// merged ranges, tables, charts), how values and formulas are shown, and the
// see outline.
//
// Elements and attributes are matched by local name, so any namespace prefix
// is accepted; only the r attribute of rows and cells, and the t and s
// attributes of cells, must be written exactly so.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cells/cells.hpp"
#include "lib/error.hpp"
#include "lib/see_options.hpp"
#include "pkg/pkg.hpp"
#include "xml/xml.hpp"

namespace xlsx {

using cells::CellRange;
using xml::NodeIndex;

// The class of one cell style's number format.
struct NumFmt {
    enum class Kind : std::uint8_t { general = 0, percent = 1, date = 2, pattern = 3 };
    Kind kind = Kind::general;
    std::uint32_t decimals = 0;  // percent
    bool has_date = false;       // date
    bool has_time = false;       // date
    std::string code;            // pattern: the code, or "#" and a built-in id

    static NumFmt general() { return {}; }
    static NumFmt percent(std::uint32_t decimals) { return {Kind::percent, decimals, false, false, {}}; }
    static NumFmt date(bool has_date, bool has_time) { return {Kind::date, 0, has_date, has_time, {}}; }
    static NumFmt pattern(std::string code) { return {Kind::pattern, 0, false, false, std::move(code)}; }
    bool operator==(const NumFmt&) const = default;
};

// One sheet of the workbook's list.
struct SheetEntry {
    std::string name;       // "" when the sheet has none
    std::string part_path;  // "" when no relationship has the sheet's id
    // None for a worksheet; "chart sheet", "dialog sheet", "macro sheet",
    // "sheet of an unknown kind" or "sheet with a missing part".
    std::optional<std::string_view> kind_label;
    bool hidden = false;
};

// A defined name and the formula text it stands for, as written.
struct DefinedName {
    std::string name;
    std::string definition;
};

// The workbook part, read once per request; nothing borrows the package.
struct Workbook {
    std::string main_part;
    std::vector<SheetEntry> sheets;           // sN is entry N-1
    std::vector<std::string> shared_strings;  // only when asked for
    std::vector<NumFmt> formats;              // per cellXfs entry
    std::vector<DefinedName> defined_names;   // in document order
    std::optional<std::string> calc_chain;    // target of the calcChain relationship
    bool date1904 = false;
    bool full_calc_on_load = false;
    bool manual_calc = false;  // calcPr calcMode="manual": nothing recalculates on open
};

struct RowRecord {
    std::size_t first = 0;  // the row's cells are cells[first, end)
    std::size_t end = 0;
    NodeIndex node = xml::NO_NODE;
    std::uint32_t row = 0;
};

struct CellRecord {
    NodeIndex node = xml::NO_NODE;
    std::uint32_t row = 0;  // 1-based
    std::uint32_t col = 0;  // 1-based
};

struct ColRecord {
    std::uint32_t min = 0;
    std::uint32_t max = 0;
    std::optional<std::string> style;
};

struct TableRecord {
    std::string name;
    CellRange range;
    bool header_row = true;
};

// A pivot table on the sheet: its name and the cells it draws, the page
// fields above its location included.
struct PivotRecord {
    std::string name;
    CellRange range;
};

// The index over one parsed worksheet part. It borrows the part's bytes
// through `tree`: the caller keeps them alive as long as the model.
struct SheetModel {
    xml::XmlTree tree;
    std::string prefix;  // "x:" for <x:worksheet>; may be empty
    std::optional<NodeIndex> sheet_data;
    std::optional<NodeIndex> dimension;
    std::vector<RowRecord> rows;
    std::vector<CellRecord> cells;
    std::vector<CellRange> array_ranges;
    std::vector<CellRange> merged_ranges;
    std::vector<ColRecord> cols;
    std::vector<TableRecord> tables;
    std::vector<PivotRecord> pivots;
    std::unordered_map<std::string, std::size_t> shared_masters;  // si -> index in cells
    std::unordered_map<std::uint64_t, CellRange> shared_ranges;   // cell_key(row, col) -> ref
    // Shared and array formula masters whose ref can't be read (past the
    // grid, say): cell_key(row, col) -> the ref as written. Writing over one
    // would leave its copies without a formula.
    std::unordered_map<std::uint64_t, std::string> unread_shared_refs;
    std::unordered_map<std::uint64_t, std::string> unread_array_refs;
    std::uint64_t chart_count = 0;
};

inline std::uint64_t cell_key(std::uint32_t row, std::uint32_t col) {
    return (static_cast<std::uint64_t>(row) << 32) | col;
}

// ---- the workbook ----

// Reads the workbook part, its relationships, the styles and, when asked
// for, the shared strings. "main part is not an Excel workbook" when the
// main part's root is not a workbook.
lib::Result<Workbook> load_workbook(const pkg::Package& package, bool with_shared_strings);

// The class of a custom format code: percent by its first section's '%',
// dates and times by their letters, General, or a pattern.
NumFmt classify_format_code(std::string_view code);

// The class of a built-in number format id.
NumFmt builtin_format(std::uint32_t id);

// An unsigned 32-bit decimal with an optional leading '+', digits only.
std::optional<std::uint32_t> parse_u32(std::string_view text);

// ---- a worksheet ----

// `with_pivots` reads the pivot tables too, which only the guards of an
// edit ask for: the outline shows none of them.
lib::Result<SheetModel> load_sheet(std::string_view bytes, const pkg::Package& package,
                                   std::string_view part_path, bool with_pivots = false);

// The smallest range holding every cell with content that a ref can name
// (inside A1:XFD1048576); none without any.
std::optional<CellRange> used_range(const SheetModel& model);

// The cell has a v, f or is child.
bool cell_has_content(const SheetModel& model, const CellRecord& cell);

// ---- refs ----

lib::Result<std::size_t> resolve_sheet(std::span<const SheetEntry> sheets, std::string_view text);
lib::Result<cells::SheetRef> parse_sheet_ref(std::span<const SheetEntry> sheets,
                                             std::string_view ref);

// ---- values and formulas ----

// The shown value of a cell, compact for row lines; none when it holds no
// value.
std::optional<std::string> cell_display_value(const SheetModel& model, const Workbook& workbook,
                                              NodeIndex cell, bool compact);

// A stored number shown by its format class: percent and dates written
// out, anything else as stored (trimmed).
std::string format_cell_number(std::string_view raw, const NumFmt& format, bool date1904);

// The texts of every t below the node, joined.
std::string string_item_text(const xml::XmlTree& tree, NodeIndex node);

// The format class of a cell by its s attribute; General when it has none
// or it names no entry.
const NumFmt& cell_format(const SheetModel& model, const Workbook& workbook, NodeIndex cell);

// The cell's formula without '=', a shared formula's dependent rebuilt from
// its master; none when it has none.
std::optional<std::string> cell_formula_text(const SheetModel& model, const CellRecord& cell);

// The formula with every relative A1 reference moved by the offsets: cells
// (B3), and the columns and rows of whole-column (F:G) and whole-row (3:5)
// ranges.
std::string shift_formula(std::string_view formula, std::int64_t row_offset,
                          std::int64_t col_offset);

// ---- see ----

// The cells of one row's slice that have content and lie in the range.
std::vector<const CellRecord*> content_cells_in_range(std::span<const CellRecord> row_cells,
                                                      const SheetModel& model,
                                                      const CellRange& range);

// The see function of .xlsx files: the sheet list with row lines, one sheet,
// a range, or the detail line of one cell.
lib::Result<std::string> see(const pkg::Package& package, std::string_view display_name,
                             const lib::SeeOptions& options);

}  // namespace xlsx
