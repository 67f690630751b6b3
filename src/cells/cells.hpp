#pragma once
// The spreadsheet pieces that Excel workbooks and OpenDocument spreadsheets
// share: cell and range refs and the names written back, the sheet-ref
// grammar over a list of sheet names, and how a text value is shown.
//
// Both formats resolve "s2", "Sales!B3", "'Q1 Sales'!A1:D20", "s1.B3" and a
// bare "B3" the same way and with the same messages, so a ref that works on
// one works on the other with the same sheet names. The formats pass only
// their sheet names here; nothing in this module looks at a grid.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/error.hpp"

namespace cells {

inline constexpr std::uint32_t MAX_ROW = 1048576;
inline constexpr std::uint32_t MAX_COL = 16384;

// One cell, both 1-based.
struct CellRef {
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    bool operator==(const CellRef&) const = default;
};

// A rectangle, always normalised so that the first corner is the top left.
// One cell is a range whose corners are equal.
struct CellRange {
    std::uint32_t col1 = 0;
    std::uint32_t row1 = 0;
    std::uint32_t col2 = 0;
    std::uint32_t row2 = 0;
    bool operator==(const CellRange&) const = default;
    bool is_one_cell() const { return col1 == col2 && row1 == row2; }
    bool contains(std::uint32_t row, std::uint32_t col) const {
        return row >= row1 && row <= row2 && col >= col1 && col <= col2;
    }
};

// What a spreadsheet ref resolves to: a whole sheet, or a cell or range on a
// sheet. Failures are the Result's error.
struct SheetRef {
    enum class Kind : std::uint8_t { sheet = 0, cell = 1 };
    Kind kind = Kind::sheet;
    std::size_t sheet = 0;  // 0-based
    CellRange range;        // kind cell only
    bool operator==(const SheetRef&) const = default;
};

// "B3", "$B$3", " b3 " ... : 1 to 3 letters then digits, '$' ignored anywhere,
// outer white space trimmed; nothing for anything else or out of the grid.
std::optional<CellRef> parse_cell(std::string_view text);

// "A1:D20" or one cell; corners normalised. "bad cell ref '{text}'" when an
// end is not a cell.
lib::Result<CellRange> parse_range(std::string_view text);

// 1 "A", 27 "AA", 16384 "XFD"; 0 gives "". Any column above the grid is
// written the same way, as formula shifting may need.
std::string column_letters(std::uint64_t col);

// "B3".
std::string cell_name(std::uint32_t row, std::uint32_t col);

// "B3" for one cell, "A1:D20" otherwise.
std::string range_name(const CellRange& range);

// The sheet whose name equals the text after full Unicode lowercasing of
// both (the first such), else the text read as s<N>. Errors:
// "no s{N} ({count} sheets)" and "no sheet '{text}'; sheets: {names}".
lib::Result<std::size_t> resolve_sheet(std::span<const std::string_view> names,
                                       std::string_view text);

// A sheet, cell or range ref against the sheet names (trimmed first):
// Name!range, s<N>.range, s<N>, a bare range on a one-sheet workbook, or a
// sheet name. s<N> and s<N>.range always mean the N-th sheet, so that the
// refs the outline prints lead back to what they label; a sheet named like
// that is reached as 'S1' or S1!range. A bare range with several sheets
// fails with "which sheet? write s1.{ref} ({count} sheets)".
lib::Result<SheetRef> parse_sheet_ref(std::span<const std::string_view> names,
                                      std::string_view ref);

// The number a text reads as with the standard decimal syntax (optional
// sign, fraction and exponent) or the words inf, infinity and nan in any
// case; nothing otherwise. Locale-free.
std::optional<double> parse_number(std::string_view text);

// How a text value is shown. Not compact: quoted and cut at 2000 characters.
// Compact (one line per row): bare and flattened at 40 characters when it
// can't be mistaken for a number, a formula, a boolean or an empty or padded
// text; quoted and cut at 40 otherwise.
std::string display_text(std::string_view text, bool compact);

// ---- the see outline's row lines, alike in both formats ----

// One shown cell of a row line: its column and the value as shown.
struct ShownCell {
    std::uint32_t col = 0;
    std::string value;
    // 0: the line's row. A workbook's row may hold a cell whose own ref names
    // another row; such a cell is named with its own row.
    std::uint32_t row = 0;
};

// "B7 x|y||z  H7 w": the first cell named, then each neighbour 1 to 3
// columns on in the same row after that many '|', any other cell named again
// after two blanks. The cells are in column order.
std::string row_line(std::uint32_t row, std::span<const ShownCell> shown);

// The resume ref of a row line: "s{n}." and the range from the view's left
// column in the row to the view's bottom right corner.
std::string resume_ref(std::size_t sheet_number, const CellRange& view, std::uint32_t row);

// ", merged A1:C1 D1:F1" with the first three areas and " +{n}" for the
// rest; empty without areas.
std::string merged_summary(std::span<const CellRange> merged);

// Cuts the range at the sheet's last row and column, so that its name is a
// ref the grammar reads; true when it reached past them. A range wholly
// past them keeps one cell at the edge.
bool clamp_to_limits(CellRange& range);

// The text holds a double quote or a line feed.
bool has_quote_or_newline(std::string_view text);

// The value written with exactly `decimals` digits after the point (no point
// for 0), rounded as spreadsheets round a shown number: halves away from
// zero, and with decimals the scaled value first taken to 15 significant
// digits, so that 1.005 at 2 decimals shows 1.01 although its double lies
// just below. A value that rounds to zero shows no minus sign.
std::string fixed_text(double value, std::uint32_t decimals);


}  // namespace cells
