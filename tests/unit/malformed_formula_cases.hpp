#pragma once
// Formulas that no spreadsheet reads, set into the first sheet's F1: each
// request is refused with the formula and the place, and the file stays as
// it was. Workbooks and OpenDocument spreadsheets run one check, and both
// are tested on this one table.

#include <string_view>

namespace malformed {

struct FormulaCase {
    std::string_view ops;
    std::string_view error;
};

inline constexpr FormulaCase CASES[] = {
    {"set s1.F1 =B3+", "op 1 `set s1.F1 =B3+`: =B3+: missing operand after '+' at character 4"},
    {"set s1.F1 =SUM(A1:A3))", "op 1 `set s1.F1 =SUM(A1:A3))`: =SUM(A1:A3)): unmatched ')' at character 12"},
    {"set s1.F1 =FOO(B3", "op 1 `set s1.F1 =FOO(B3`: =FOO(B3: unmatched '(' at character 5"},
    {"set s1.F1 =1/", "op 1 `set s1.F1 =1/`: =1/: missing operand after '/' at character 3"},
    {"set s1.F1 =SUM(B3,G1048580)",
     "op 1 `set s1.F1 =SUM(B3,G1048580)`: =SUM(B3,G1048580): G1048580 is past the last row (1048576) at character 9"},
    // The first bad op ends the request, with the ones before it.
    {"set s1.F2 1; set s1.F1 =\"a\"B1", "op 2 `set s1.F1 =\"a\"B1`: =\"a\"B1: missing operator before 'B1' at character 5"},
};

}  // namespace malformed
