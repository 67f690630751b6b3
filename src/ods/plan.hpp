#pragma once
// The OpenDocument spreadsheet do planner: set and clear of single cells.
// Pass 1 types every value and resolves every ref against the unedited
// spreadsheet; then the sheets the edits can reach through formulas are
// found, each edit is checked against its sheet's grid, and only the table
// rows that must change are rebuilt, as byte splices of content.xml. Rows of
// those sheets that hold formulas are rebuilt too, without the formulas'
// stored results, so that the program that opens the file computes them
// again. No other part is ever written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cells/edits.hpp"
#include "pkg/edit_result.hpp"
#include "ods/ods.hpp"
#include "script/ops.hpp"

namespace ods {

using cells::BorrowNote;
using cells::CellValue;
using cells::CellValueKind;
using cells::PendingCellEdit;

lib::Result<pkg::EditResult> plan(const pkg::Package& package, const std::vector<script::Op>& ops);

// ---- value typing ----

lib::Result<CellValue> type_value(const script::Token& token);

// ---- formulas in A1 notation to OpenFormula ----

// "SUM(A1:B3)" as "SUM([.A1:.B3])", without the "of:=" prefix.
lib::Result<std::string> formula_to_odf(std::string_view formula);

// A cell ref as typed at `pos` ("$B$3", "b3"): its end and text.
std::optional<std::pair<std::size_t, std::string>> scan_a1_cell(const std::u32string& chars,
                                                                 std::size_t pos);

// ---- the sheets an edit reaches ----

struct NamedItem {
    std::string name;        // lowercased
    std::string definition;  // cell-range-address, else expression
};

std::vector<NamedItem> named_items(const OdsSpreadsheet& model);
bool formula_mentions_sheet(std::string_view formula, std::string_view sheet_name);
std::vector<std::string_view> reference_texts(std::string_view text);
std::optional<std::pair<std::string, std::string>> cross_sheet_range(std::string_view reference);
std::optional<std::size_t> sheet_position(std::span<const OdsSheetEntry> sheets, std::string_view name);
std::vector<std::string> identifier_tokens(std::string_view text);
// The first `stop` at or after `from` outside apostrophes.
std::size_t find_unquoted(std::string_view text, char stop, std::size_t from = 0);

// ---- pivot tables ----

// A table:data-pilot-table: its name and the cells it draws, its target
// range, on the sheet that range names.
struct OdsPivot {
    std::string name;
    std::size_t sheet = 0;
    CellRange range;
};
// Every pivot table whose target range reads as cells of one of the sheets.
std::vector<OdsPivot> pivot_tables(const OdsSpreadsheet& model);

// The edited sheets and, to a fixed point, every sheet whose formulas read
// from one of them, in ascending order.
std::vector<std::size_t> affected_sheets(const OdsSpreadsheet& model,
                                         const std::vector<NamedItem>& items,
                                         const std::vector<std::vector<std::string>>& formulas,
                                         const std::vector<std::size_t>& edited);

// ---- writing cells and rows ----

struct OdsCellWriter {
    const OdsSpreadsheet& model;
    const OdsGrid& grid;
    const std::vector<std::string>& value_attrs;
    // The prefix, with its colon, that new formulas name OpenFormula by.
    std::string_view formula_prefix = "of:";
};

// The prefix content.xml's root binds to OpenFormula, with its colon; when
// the root binds none (files written as ODF 1.0 or 1.1 name their formulas
// another way), a free prefix ("of", else "of1", "of2" ...) and the flag
// that the root must declare it, or the formulas written would not compute.
struct FormulaPrefix {
    std::string prefix;
    bool declare = false;
};
FormulaPrefix formula_prefix(const xml::XmlTree& tree);
inline constexpr std::string_view OPENFORMULA_NS = "urn:oasis:names:tc:opendocument:xmlns:of:1.2";

struct ChangeRecord {
    std::size_t op = 0;
    std::string line;
};

struct WriteState {
    std::vector<xml::Edit> edits;
    std::vector<ChangeRecord> lines;
    std::vector<BorrowNote> notes;
    bool formula_written = false;
    bool formula_copied = false;
    // The attributes a copied formula cell drops, made once per sheet rather
    // than once per cell.
    std::vector<std::string> formula_copy_drop;
};

struct OdsStyleChoice {
    std::optional<std::string> style;
    std::optional<std::pair<std::string, std::uint32_t>> borrowed;  // name, source row
};

OdsStyleChoice cell_style(const OdsSpreadsheet& model, const OdsGrid& grid, const PendingCellEdit& edit);

// The number a typed value is, as a number format's conditions test it: a
// number or a percent's fraction, a date's serial, a boolean as 1 or 0.
std::optional<double> value_number(const OdsSpreadsheet& model, const CellValue& value);
// Whether a number format shows a percent (Percentage) or a date (Date or
// DateTime) as one; values of other kinds fit any format.
bool format_fits(const std::optional<odf::OdfDataStyle>& format, CellValueKind kind);

lib::Status write_cell(const OdsCellWriter& writer, const PendingCellEdit& edit,
                       std::optional<NodeIndex> old_cell, std::string& out, WriteState& state);

std::string write_element(std::string_view start_tag, std::string_view name, std::string_view content);

lib::Result<std::string> split_row_cells(const OdsCellWriter& writer, const OdsRow& row,
                                         std::span<const PendingCellEdit* const> edits,
                                         WriteState& state);

std::string copy_repeated_cell(const OdsCellWriter& writer, NodeIndex cell, std::uint32_t old_count,
                               std::uint32_t new_count, WriteState& state);

std::string write_row_copy(const OdsSpreadsheet& model, NodeIndex row, std::uint64_t count,
                           std::string_view content);

// Where new rows go when a sheet has no row holders: after the table's last
// column or column container, at the table's own level; after the table's
// start tag when it has neither. Nothing when the table is self-closing.
std::optional<std::size_t> rows_insert_offset(const OdsGrid& grid, const OdsSpreadsheet& model,
                                              NodeIndex table);

std::vector<std::string> prefixed_names(std::string_view prefix,
                                        const std::vector<std::string_view>& locals);

}  // namespace ods
