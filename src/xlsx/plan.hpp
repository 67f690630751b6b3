#pragma once
// The Excel do planner: set and clear of single cells with typed values.
// Pass 1 types every value and checks every ref against the unedited
// workbook; pass 2 edits the worksheets one at a time (guards, style choice
// and borrowing, cell and row insertion, the dimension); last, the
// recalculation rules mark the workbook to recalculate and drop a stale
// calculation chain. Texts are always written inline: the shared strings are
// never read or written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cells/edits.hpp"
#include "pkg/edit_result.hpp"
#include "script/ops.hpp"
#include "xlsx/xlsx.hpp"

namespace xlsx {

using cells::BorrowNote;
using cells::CellValue;
using cells::CellValueKind;
using cells::PendingCellEdit;

// One change line with the op that made it, put into op order at the end.
struct ChangeRecord {
    std::size_t op = 0;
    std::string line;
};

// The area of an array formula or a data table on a sheet an edit reached,
// whose stored results stay.
struct KeptArea {
    std::size_t sheet = 0;
    CellRange area;
    bool data_table = false;
};

// What pass 2 gathers over the sheets of one request.
struct PlanState {
    std::vector<ChangeRecord> records;
    std::vector<BorrowNote> notes;
    bool sheet_had_formula = false;
    bool wrote_formula = false;
    bool replaced_formula = false;
    std::vector<std::size_t> changed_sheets;  // whose part pass 2 replaced, ascending
    // Whether a worksheet that no op names holds a formula, as the reach of
    // the edits found while it read them all.
    bool unedited_formulas = false;
    std::vector<KeptArea> kept_areas;
};

// A style chosen for a cell, and the row it was borrowed from when it was.
struct StyleChoice {
    std::optional<std::string> style;
    std::optional<std::uint32_t> borrowed_from;
};

lib::Result<pkg::EditResult> plan(const pkg::Package& package, const std::vector<script::Op>& ops);

// The typing rules of a set value: formula, text, boolean, number, percent,
// date, or text again.
lib::Result<CellValue> type_value(const script::Token& token, bool date1904);

// Days from 1970-01-01 to a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);

// ---- cell writing ----

// The number format of a style text: General unless it reads as an index of
// the formats.
const NumFmt& style_format(const std::vector<NumFmt>& formats, const std::optional<std::string>& style);

using RowMap = std::unordered_map<std::uint32_t, std::size_t>;  // row number -> index in rows

StyleChoice choose_style(const SheetModel& model, const std::vector<NumFmt>& formats,
                         const PendingCellEdit& edit, const CellRecord* old, const RowMap& rows);

std::optional<std::pair<std::string, std::uint32_t>> borrow_style_from_above(
    const SheetModel& model, const std::vector<NumFmt>& formats, std::uint32_t row,
    std::uint32_t col, CellValueKind kind);

lib::Status check_value_format(const std::vector<NumFmt>& formats, const std::optional<std::string>& style,
                               std::string_view ref, const CellValue& value);

using AttrPairs = std::vector<std::pair<std::string, std::string>>;

AttrPairs kept_cell_attrs(const xml::XmlTree& tree, NodeIndex cell);

std::string write_cell_xml(std::string_view prefix, std::string_view cell_name, const AttrPairs& attrs,
                           const CellValue& value);

BorrowNote style_borrow_note(std::size_t sheet, const PendingCellEdit& edit, std::uint32_t source_row);

std::string change_line(const Workbook& workbook, std::string_view ref, const CellValue& value,
                        const std::optional<std::string>& style, bool had_content);

// ---- one sheet ----

lib::Status edit_sheet(const pkg::Package& package, const Workbook& workbook, std::size_t sheet,
                       const std::vector<PendingCellEdit>& edits, pkg::PartChanges& changes,
                       PlanState& state);

// The sheet's part as read with the edits spliced in, checked to be
// well-formed and to declare its prefixes, put into the changes.
lib::Status replace_sheet_part(const pkg::Package& package, const SheetEntry& entry, std::string_view bytes,
                               std::vector<xml::Edit> edits, pkg::PartChanges& changes);

// ---- stale results ----

// The sheets an edit of the changed sheets reaches: those and, to a fixed
// point, every worksheet whose formulas, or the defined names they use, read
// from a reached sheet (by name, a span of sheets or a table); what can't be
// resolved counts as reading. `edited` are the sheets the ops name.
struct Reach {
    std::vector<std::size_t> sheets;  // ascending, worksheets only
    bool unedited_formulas = false;   // a worksheet outside `edited` has a formula element
};
lib::Result<Reach> reach_of_edits(const pkg::Package& package, const Workbook& workbook,
                                  const std::vector<std::size_t>& changed, const std::vector<std::size_t>& edited);

// The bytes that hold a stored result (a v, and the type that tells what
// it was) in every formula cell but those rewritten anyway and those in the
// area of an array formula or a data table: its other cells hold nothing
// but those results, and an area without them is lost to the readers that
// take stored results as they are. The areas whose results stay are added
// to `kept` for `sheet`. Kept as bare offsets, a seventh of an edit's size,
// while the sheet's tree is alive: a sheet of many formulas has as many of
// them.
struct StaleBytes {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};
std::vector<StaleBytes> stale_results(const SheetModel& model, const std::unordered_set<NodeIndex>& rewritten,
                                      std::size_t sheet, std::vector<KeptArea>& kept);

// The stale bytes as edits that take them out, made by `op`.
void append_deletions(std::vector<xml::Edit>& edits, const std::vector<StaleBytes>& stale, std::size_t op);

// The same for a reached sheet that no op edits, put into the changes when
// it held any result.
lib::Status drop_stale_results(const pkg::Package& package, const Workbook& workbook, std::size_t sheet,
                               pkg::PartChanges& changes, std::vector<KeptArea>& kept);

// ---- recalculation ----

// The start or end tag of an element named f, with or without a prefix:
// '<' or ':', 'f', then a blank, '/' or '>'. The part is not parsed.
bool has_formula_tag(std::string_view bytes);

// The workbook part with fullCalcOnLoad="1" on its calcPr (added when it has
// none); nothing when the flag is already set.
lib::Result<std::optional<std::string>> set_full_calc_on_load(std::string_view bytes);

// Runs after pass 2 changed a sheet, so after the reach of the edits has
// scanned every other worksheet for formulas (PlanState::unedited_formulas).
lib::Status apply_recalc_rules(const pkg::Package& package, const Workbook& workbook, const PlanState& state,
                               pkg::PartChanges& changes, std::vector<lib::ChangeLine>& lines);

}  // namespace xlsx
