/*
 * Supplies a table of sheet lists and refs, each paired with the SheetRef it must resolve to or
 * the message it must fail with. Refs count sheets from one and results from zero, so s2 expects
 * sheet(1). The table is built anew on each call, and its views point at string literals, so they
 * stay valid after the function returns.
 */
#pragma once
// The sheet-ref grammar's cases with their results and messages. Workbooks
// and OpenDocument spreadsheets resolve refs through one resolver, and both
// are tested on this one table.

#include <optional>
#include <string_view>
#include <vector>

#include "cells/cells.hpp"

namespace sheetrefs {

using cells::CellRange;
using cells::SheetRef;

// Exactly one of want and error is set in each case: a ref that resolves has a null error, and one
// that fails has no want.
struct RefCase {
    std::vector<std::string_view> sheets;
    const char* ref;
    std::optional<SheetRef> want;
    const char* error;
};

inline SheetRef sheet(std::size_t i) { return SheetRef{SheetRef::Kind::sheet, i, {}}; }
inline SheetRef cell(std::size_t i, CellRange r) { return SheetRef{SheetRef::Kind::cell, i, r}; }

inline std::vector<RefCase> cases() {
    std::vector<std::string_view> ds{"Data", "Summary"};
    // A dot splits off a cell only after a position such as s1; after a name it takes '!', so
    // Budget.B3 is looked up as a whole sheet name. An unknown sheet is reported before a bad
    // cell, as Sales!nonsense shows.
    std::vector<std::string_view> bc{"Budget", "Costs"};
    // With a single sheet a bare B3 needs no sheet part, but S5 still reads as a position and
    // fails; s1.S5 reaches the cell.
    std::vector<std::string_view> one{"Only"};
    std::vector<std::string_view> none{};
    // These names collide with the ref syntax. a!b!C3 must split at its last '!', and the sheet
    // named Sheet1.B3 wins over any reading as a cell.
    std::vector<std::string_view> odd{"Q1 2024", "a!b", "Sheet1.B3", "", "Budget "};
    // S1 stands second here, so s1 means Input at index 0 while 'S1' and S1!B3 mean index 1.
    std::vector<std::string_view> posed{"Input", "S1", "S3"};
    std::vector<std::string_view> quoted{"'x'", "x"};
    // The order is column, row, column, row, counted from one with both ends included: B3:D9 is
    // {2, 3, 4, 9}.
    const CellRange b3{2, 3, 2, 3};
    return {
        {ds, "s2", sheet(1), nullptr},
        {ds, "Summary", sheet(1), nullptr},
        {ds, "s1.B3", cell(0, b3), nullptr},
        {ds, "Data!B3", cell(0, b3), nullptr},
        {ds, "'Data'!A1:B2", cell(0, CellRange{1, 1, 2, 2}), nullptr},
        {ds, "Data!$b$3", cell(0, b3), nullptr},
        {ds, "  s1.b3  ", cell(0, b3), nullptr},
        {ds, "s02.A1", cell(1, CellRange{1, 1, 1, 1}), nullptr},
        {ds, "B3", std::nullopt, "which sheet? write s1.B3 (2 sheets)"},
        {ds, " B3:D9 ", std::nullopt, "which sheet? write s1.B3:D9 (2 sheets)"},
        {ds, "s1.ZZZZ1", std::nullopt, "bad cell ref 'ZZZZ1'"},
        {ds, "Sheet1.B3", std::nullopt, "no sheet 'Sheet1.B3'; sheets: Data, Summary"},
        {one, "B3", cell(0, b3), nullptr},
        {one, "B3:D9", cell(0, CellRange{2, 3, 4, 9}), nullptr},
        {one, "S5", std::nullopt, "no s5 (1 sheet)"},
        {one, "s1.S5", cell(0, CellRange{19, 5, 19, 5}), nullptr},
        {none, "B3", std::nullopt, "which sheet? write s1.B3 (0 sheets)"},
        {bc, "s3", std::nullopt, "no s3 (2 sheets)"},
        {bc, "Sales", std::nullopt, "no sheet 'Sales'; sheets: Budget, Costs"},
        {bc, "Budget.B3", std::nullopt, "no sheet 'Budget.B3'; sheets: Budget, Costs"},
        {bc, "Budget!B3:Q", std::nullopt, "bad cell ref 'B3:Q'"},
        {bc, "Sales!B3", std::nullopt, "no sheet 'Sales'; sheets: Budget, Costs"},
        {bc, "Sales!nonsense", std::nullopt, "no sheet 'Sales'; sheets: Budget, Costs"},
        {bc, "budget", sheet(0), nullptr},
        {odd, "'Q1 2024'!A1:B2", cell(0, CellRange{1, 1, 2, 2}), nullptr},
        {odd, "Q1 2024!A1", cell(0, CellRange{1, 1, 1, 1}), nullptr},
        {odd, "a!b!C3", cell(1, CellRange{3, 3, 3, 3}), nullptr},
        {odd, "Sheet1.B3", sheet(2), nullptr},
        {odd, "!B3", cell(3, b3), nullptr},
        {odd, "Budget !B3", cell(4, b3), nullptr},
        {bc, "Budget !B3", std::nullopt, "no sheet 'Budget '; sheets: Budget, Costs"},
        // The positional forms are positions even where a sheet bears such a
        // name; the name is reached in apostrophes or before a '!'.
        {posed, "s1", sheet(0), nullptr},
        {posed, "S1.A1", cell(0, CellRange{1, 1, 1, 1}), nullptr},
        {posed, "s1.A1:B4", cell(0, CellRange{1, 1, 2, 4}), nullptr},
        {posed, "s3", sheet(2), nullptr},
        {posed, "s3.B3", cell(2, b3), nullptr},
        {posed, "s4", std::nullopt, "no s4 (3 sheets)"},
        {posed, "s4.B3", std::nullopt, "no s4 (3 sheets)"},
        {posed, "'S1'", sheet(1), nullptr},
        {posed, "'s3'", sheet(2), nullptr},
        {posed, "S1!B3", cell(1, b3), nullptr},
        {posed, "'S1'!A1:B4", cell(1, CellRange{1, 1, 2, 4}), nullptr},
        {posed, "'Input'", sheet(0), nullptr},
        {posed, "'Other'", std::nullopt, "no sheet ''Other''; sheets: Input, S1, S3"},
        {quoted, "'x'", sheet(0), nullptr},
    };
}

}  // namespace sheetrefs
