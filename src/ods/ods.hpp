#pragma once
// OpenDocument spreadsheets: the model of content.xml (sheets, their flags,
// the chart objects the manifest names), the sheet grid that lays repeated
// rows and cells out on row and column numbers without expanding them, the
// sheet refs, how a cell's value is shown, formulas read back in A1 style,
// and the see outline.
//
// Names are matched with the prefixes content.xml's root declares
// (odf::OdfPrefixes), so a part that binds the table namespace to "t" reads
// the same as one that uses "table".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cells/cells.hpp"
#include "lib/error.hpp"
#include "lib/see_options.hpp"
#include "lib/tree_writer.hpp"
#include "odf/odf.hpp"
#include "pkg/pkg.hpp"
#include "xml/xml.hpp"

namespace ods {

using cells::CellRange;
using xml::NodeIndex;

// ---- the model ----

struct OdsSheetEntry {
    std::string name;  // table:name as stored; "" when absent
    NodeIndex table = xml::NO_NODE;
    bool hidden = false;
    bool is_protected = false;
};

// One content.xml. The tree borrows the part's bytes: the caller keeps them
// alive as long as the model.
struct OdsSpreadsheet {
    xml::XmlTree tree;
    odf::OdfPrefixes prefixes;
    odf::StyleRegistry styles;
    std::vector<OdsSheetEntry> sheets;     // sN is entry N-1
    std::set<std::string> chart_objects;  // package paths, without trailing '/'
};

// Parses content.xml and reads its sheets and styles; with a manifest, the
// chart objects it lists. `part_name` names the part in the text:s refusal.
lib::Result<OdsSpreadsheet> build_model(std::string_view content,
                                        std::optional<std::string_view> styles,
                                        std::optional<std::string_view> manifest,
                                        std::string_view part_name = "content.xml");

// How many of the nodes are draw:object elements whose link names a chart
// object of the manifest.
std::uint64_t count_charts(const OdsSpreadsheet& model, std::span<const NodeIndex> nodes);

// The text:p, text:h and text:list children of a cell, in order.
std::vector<NodeIndex> cell_paragraphs(const OdsSpreadsheet& model, NodeIndex cell);

// ---- the grid ----

struct OdsCell {
    NodeIndex node = xml::NO_NODE;
    std::uint32_t col = 1;  // first column of the run, 1-based
    std::uint32_t repeat = 1;
};

struct OdsRow {
    std::vector<OdsCell> cells;
    NodeIndex node = xml::NO_NODE;
    std::uint32_t row = 1;  // first row of the run, 1-based
    std::uint32_t repeat = 1;
};

struct OdsColumn {
    std::optional<std::string> default_cell_style;
    NodeIndex node = xml::NO_NODE;
    std::uint32_t col = 1;
    std::uint32_t repeat = 1;
};

// One sheet laid out: row runs tile rows 1.. without gaps, cell runs tile each
// row's columns from 1, all within 1,048,576 rows and 16,384 columns.
struct OdsGrid {
    std::vector<OdsRow> rows;
    std::vector<OdsColumn> columns;
    std::vector<CellRange> spans;          // merged areas, one per spanning cell element
    std::vector<CellRange> matrix_ranges;  // array formula areas
    std::vector<NodeIndex> row_holders;    // table children through which rows were reached
    std::size_t sheet = 0;
    bool past_limits = false;  // content beyond the limits was left out
};

OdsGrid build_grid(const OdsSpreadsheet& model, std::size_t sheet);

// The recursive step of build_grid over one child of the table.
void walk_rows(OdsGrid& grid, const OdsSpreadsheet& model, NodeIndex node, std::uint32_t& next_row,
               std::uint32_t& next_col);

// A value type, a formula or a paragraph; never a covered cell.
bool cell_has_content(const OdsSpreadsheet& model, NodeIndex cell);

// table:<local> read as a repeat count: 1 when absent or unreadable, 0 as 1,
// at most 1,048,576.
std::uint32_t repeat_count(const OdsSpreadsheet& model, NodeIndex node, std::string_view local);

// The bounding box of the cells with content, repeats counted in full.
std::optional<CellRange> used_range(std::span<const OdsRow> rows, const OdsSpreadsheet& model);

std::optional<std::string> cell_formula(const OdsSpreadsheet& model, NodeIndex cell);

// Advances `it` to the next table:table-cell with a formula and returns it.
std::optional<std::string> next_cell_formula(const OdsSpreadsheet& model,
                                             std::span<const NodeIndex>::iterator& it,
                                             std::span<const NodeIndex>::iterator end);

// The row run holding the row, by bisection; nullptr when none does.
const OdsRow* find_row(const OdsGrid& grid, std::uint32_t row);
// The cell run of the row holding the column; nullptr when none does.
const OdsCell* find_cell(const OdsRow& row, std::uint32_t col);

// ---- refs ----

lib::Result<std::size_t> resolve_sheet(std::span<const OdsSheetEntry> sheets,
                                       std::string_view text);
lib::Result<cells::SheetRef> parse_sheet_ref(std::span<const OdsSheetEntry> sheets,
                                             std::string_view text);

// ---- values ----

// What stands for the cell: compact for row lines, whole for the single-cell
// view; none when it has nothing to show.
std::optional<std::string> cell_display_value(const OdsSpreadsheet& model, NodeIndex cell,
                                              bool compact);
// The texts of the cell's paragraphs joined with LF; none without paragraphs.
std::optional<std::string> cell_text(const OdsSpreadsheet& model, NodeIndex cell);
std::vector<std::string> paragraph_texts(const OdsSpreadsheet& model,
                                         std::span<const NodeIndex> nodes);
// "2024-03-05T13:45:00" as "2024-03-05T13:45"; midnight drops the time.
std::string display_date(std::string_view value);
// "PT13H45M00S" as "13:45".
std::string display_time(std::string_view value);

// The hours, minutes and whole seconds of a "PT..H..M..S" duration, each
// unreadable piece as 0; not read when the text is of another form.
struct Duration {
    std::uint64_t hours = 0;
    std::uint64_t minutes = 0;
    std::uint64_t seconds = 0;
    bool read = false;
};
Duration read_duration(std::string_view value);

// ---- number formats ----

// The day the spreadsheet's date serials count from, as days since
// 1970-01-01: 1899-12-30 unless its calculation settings name another.
std::int64_t null_date(const OdsSpreadsheet& model);
// An ISO date or date-time as the serial the spreadsheet computes with;
// none when the text is no valid date.
std::optional<double> date_serial(const OdsSpreadsheet& model, std::string_view iso);
// The number a cell holds, as its number format's conditions test it: a
// number's value, a date's serial, a time in days, a boolean as 1 or 0;
// none for texts and empty cells.
std::optional<double> cell_number(const OdsSpreadsheet& model, NodeIndex cell);
// The style a cell takes its number format from: its own, else its row's
// default cell style, else its column's.
std::optional<std::string> number_style_name(const OdsSpreadsheet& model, const OdsGrid& grid,
                                             std::uint32_t row, std::uint32_t col);
// The default cell style of the column run holding the column.
std::optional<std::string> column_style(const OdsGrid& grid, std::uint32_t col);
// The number format a value shows with under the style, its conditions
// tested with the value when there is one (StyleRegistry::data_style).
std::optional<odf::OdfDataStyle> number_format(const OdsSpreadsheet& model,
                                               const std::optional<std::string>& style,
                                               std::optional<double> value);

// A number style may claim any count of decimal places; a double holds at
// most this many significant digits, so no more are ever shown.
inline constexpr std::uint64_t MAX_SHOWN_DECIMALS = 17;
std::uint64_t shown_decimals(const odf::OdfDataStyle& style);

// ---- formulas ----

// A stored table:formula in A1 notation: "of:=SUM([.A1:.B3])" as "SUM(A1:B3)".
std::string formula_to_a1(std::string_view stored);

// A sheet name as a reference must write it: bare when it is an ASCII
// identifier, else in apostrophes with inner apostrophes doubled.
std::string quote_sheet_name(std::string_view name);
std::string double_apostrophes(std::string_view text);

struct OdfAddress {
    std::optional<std::string> sheet;
    std::string_view cell;
};
// ".A1", "$Sheet1.A1" or "$'My Sheet'.A1"; none when unreadable.
std::optional<OdfAddress> parse_odf_address(std::string_view text);

// ---- see ----

// Counts one row line as left out without building it, keeping the resume
// ref when the writer has none yet.
void count_omitted_row(lib::TreeWriter& writer, std::size_t sheet_number, std::uint32_t row,
                       const CellRange& view);

lib::Result<std::string> see(const pkg::Package& package, std::string_view display_name,
                             const lib::SeeOptions& options);

// The outline of a built model (what see prints after opening the package).
lib::Result<std::string> render(const OdsSpreadsheet& model, std::string_view display_name,
                                const lib::SeeOptions& options);

}  // namespace ods
