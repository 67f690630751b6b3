#pragma once
// What the spreadsheet planners of Excel workbooks and OpenDocument
// spreadsheets share when they set and clear cells: the typed value, the
// pending edit that passed the first pass, and the notes that tell the user
// which cell a new cell took its number format from.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cells/cells.hpp"
#include "lib/error.hpp"
#include "script/ops.hpp"

namespace cells {

// The kind of a typed set value; the codes are the same in both formats.
enum class CellValueKind : std::uint8_t {
    number = 0,
    percent = 1,
    date = 2,
    text = 3,
    boolean = 4,
    formula = 5,
    clear = 6,
};

struct CellValue {
    CellValueKind kind = CellValueKind::clear;
    bool flag = false;  // a boolean's value
    // number: its display text; percent: the fraction's; date: the serial's
    // (xlsx) or the ISO text (ods); text: the text; formula: after the '='.
    std::string text;
};

// One set or clear op that passed the planner's first pass.
struct PendingCellEdit {
    std::string source;      // the op as typed
    CellValue value;
    std::size_t sheet = 0;   // 0-based
    std::size_t op = 0;      // 0-based
    std::uint32_t row = 0;   // 1-based
    std::uint32_t col = 0;   // 1-based
};

// The first pass of a batch of set and clear ops, alike in both formats:
// each op's verb and arity checked, its value typed by type_value(index,
// token) and its ref read by resolve(index, text) (both with the op's
// context already on their errors), the sheet let through by
// check_sheet(ref, context), the ref one cell, and no cell set twice. `ext`
// names the format in the unknown-verb message.
lib::Result<std::vector<PendingCellEdit>> read_cell_edits(
    const std::vector<script::Op>& ops, std::string_view ext,
    const std::function<lib::Result<CellValue>(std::size_t, const script::Token&)>& type_value,
    const std::function<lib::Result<SheetRef>(std::size_t, std::string_view)>& resolve,
    const std::function<lib::Status(const SheetRef&, std::string_view)>& check_sheet);

// A number format a new cell took from a cell above it.
struct BorrowNote {
    std::string target;     // "s2.B7"
    std::string source;     // "s2.B6": same sheet and column
    std::string_view word;  // "percent" or "date"
    std::uint64_t op = 0;   // 0-based index of the op that wrote the target
};

// One note line per (source, word), groups in the order first seen after a
// stable sort by op: "· s1.B7, s1.B8 took the percent format of s1.B6".
std::vector<std::string> group_borrow_notes(std::vector<BorrowNote> notes);

// The line of one group; at most three targets are named.
std::string format_borrow_note(std::string_view source, std::string_view word,
                               const std::vector<std::string>& targets);

// ---- value typing: the rules both formats read alike ----

// A formula is a token whose first piece is typed unquoted and begins with
// '=': its text is the rest as typed, so that a string literal keeps its
// quotes. Nothing for any other token; "empty formula" for '=' and blanks;
// the refusal of check_formula_syntax for a malformed one.
lib::Result<std::optional<CellValue>> formula_value(const script::Token& token);

// Refuses a formula (the text after '=') that no spreadsheet reads as one,
// in the A1 notation both formats take: parentheses, braces, brackets,
// strings and quoted sheet names that don't close, an operator without its
// operands, two operands side by side (other than references intersecting
// across blanks), a ',' outside a call or a group, and a cell ref past the
// sheet's last row or column. The message names the formula and the
// character, counted from the '=' as 1: "=SUM(A1:A3)): unmatched ')' at
// character 12". Names are not judged: unknown functions and defined names
// stay the application's to resolve. Linear in the formula's length.
lib::Status check_formula_syntax(std::string_view formula);

// A set value typed by its look, in the order both formats read it: a
// formula, a quoted text, true or false, a plain number, a percent, a date
// (date_text(text) gives what the cell stores, nothing for no date), else a
// text (as text_value(text) takes it). A text that begins like a date but is
// none is refused.
lib::Result<CellValue> type_by_look(
    const script::Token& token,
    const std::function<std::optional<std::string>(std::string_view)>& date_text,
    const std::function<lib::Result<CellValue>(std::string_view)>& text_value);

// "true" or "false" in any ASCII case.
std::optional<bool> boolean_word(std::string_view text);

// A finite double by the decimal syntax, with only digits and "+-.eE".
std::optional<double> plain_number(std::string_view text);

// The shortest text that reads back as the same double, without exponent.
std::string number_text(double value);

// A plain number followed by '%', as the fraction rounded to 12 places;
// nothing when the text is no percent. A percent too large for a double
// fails as an invalid number: no reader takes an infinite value.
lib::Result<std::optional<double>> percent_value(std::string_view text);

// Four digits, '-', two digits, '-', two digits at the front.
bool begins_like_date(std::string_view text);
// "'{}' is not a valid date; quote it to store it as text".
lib::ErrorChain invalid_date(std::string_view text);

bool is_leap_year(std::int64_t year);
std::int64_t month_length(std::int64_t year, std::int64_t month);

// Proleptic Gregorian dates and the days since 1970-01-01, both ways.
struct CivilDate {
    std::int64_t year = 1970;
    unsigned month = 1;
    unsigned day = 1;
};
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);
CivilDate civil_from_days(std::int64_t days);

// The refusal of an edit inside a pivot table, whose cells LibreOffice and
// Excel draw from its source data and draw again over any edit: "s2.C7 is
// part of pivot table Sales (B4:C9); ...".
lib::ErrorChain pivot_refusal(std::string_view ref, std::string_view name, const CellRange& range);

// The pending edits of one sheet, in their given order.
std::vector<std::reference_wrapper<const PendingCellEdit>> edits_for_sheet(
    const std::vector<PendingCellEdit>& edits, std::size_t sheet);

}  // namespace cells
