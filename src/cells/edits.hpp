#pragma once
// What the spreadsheet planners of Excel workbooks and OpenDocument
// spreadsheets share when they set and clear cells: the typed value, the
// pending edit that passed the first pass, and the notes that tell the user
// which cell a new cell took its number format from.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// The pending edits of one sheet, in their given order.
std::vector<std::reference_wrapper<const PendingCellEdit>> edits_for_sheet(
    const std::vector<PendingCellEdit>& edits, std::size_t sheet);

}  // namespace cells
