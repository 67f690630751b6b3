// The syntax check of typed formulas that both spreadsheet planners run
// before writing one: what passes (unknown functions and names included),
// what is refused with the character it is refused at, and the time it
// takes on long formulas.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "cells/edits.hpp"

namespace {

TEST(FormulaSyntax, WellFormedFormulasPass) {
    // The check judges form, not meaning: FOO and Total need not exist, and 1/0 is fine. Empty
    // arguments pass, as in IF(A1,,2) and SUM(1,). ABCD1 passes although XFE1 is refused below for
    // its column: with four letters it isn't held to the grid's limits. XFD1048576 is the last
    // cell there is, and references may be in lower case.
    const char* const ok[] = {
        "SUM(A1:A3)", "B3+1", "-B3", "+B3", "--B3", "1/2", "1.5E+3*2", ".5", "1.", "50%", "A1%%",
        "IF(A1=\"x\",1,2)", "\"say \"\"hi\"\"\"&A1", "A1<>B1", "A1<=B1", "A1>=B1", "A1<B1", "A1>B1",
        "2^3", "A1&\"!\"", "SUM(A:A)", "SUM($A:$C)", "SUM(1:3)", "$A$1*2", "xfd1048576", "A1048576",
        "Sheet2!B3*2", "'My Sheet'!A1:B2", "'It''s'!A1", "Sheet1:Sheet3!A1", "SUM(Sheet1!A1,Sheet2!B2)",
        "[1]Sheet1!A1", "'[Book.xlsx]Sheet 1'!A1", "Table1[Amount]", "SUM(Table1[[#This Row],[Amount]])",
        "[@Amount]*2", "FOO(B3)", "_xlfn.STDEV.S(A1:A9)", "LOG10(100)", "PI()", "IF(A1,,2)", "SUM(1,)",
        "TRUE", "NOT(FALSE)", "#N/A", "IFERROR(1/0,#DIV/0!)", "Sheet1!#REF!", "{1,2;3,4}", "SUM({1,2})",
        "SUM((A1,B1))", "Total*2", "ABCD1", "R1C1", "Umsätze*2",
        "  A1 + B1  ", "A1\n+B1", "Sheet1!$A$1:$B$2", "-(-(1))",
        "IF(A1>0,\"y\",\"n\")", "\"[\"&A1", "\"a,b\"",
    };
    for (const char* f : ok) {
        lib::Status s = cells::check_formula_syntax(f);
        EXPECT_TRUE(s) << f << ": " << s.error().display();
    }
}

TEST(FormulaSyntax, MalformedFormulasAreRefusedWithTheirPlace) {
    // Places count from 1 and include the "=" that the message puts in front, so in "B3+" the plus
    // is character 4. A missing operand is reported at the operator that lacks it, so "1+*2"
    // blames the plus at 3. Of several open parentheses the innermost is named: "SUM(A1,(B2" gives
    // 9, not 5. A closer of the wrong kind is itself blamed, as in "(1}". A leading "=" in the
    // input is not stripped, and a space between two ranges doesn't count as an operator.
    const std::pair<const char*, const char*> bad[] = {
        {"B3+", "=B3+: missing operand after '+' at character 4"},
        {"SUM(A1:A3))", "=SUM(A1:A3)): unmatched ')' at character 12"},
        {"FOO(B3", "=FOO(B3: unmatched '(' at character 5"},
        {"1/", "=1/: missing operand after '/' at character 3"},
        {"SUM(B3,G1048580)", "=SUM(B3,G1048580): G1048580 is past the last row (1048576) at character 9"},
        {"XFE1+1", "=XFE1+1: XFE1 is past the last column (XFD) at character 2"},
        {"A0*2", "=A0*2: A0 is above the first row at character 2"},
        {"Sheet2!$B$1048577", "=Sheet2!$B$1048577: $B$1048577 is past the last row (1048576) at character 9"},
        {"*2", "=*2: missing operand before '*' at character 2"},
        {"=A1", "==A1: missing operand before '=' at character 2"},
        {"1+*2", "=1+*2: missing operand after '+' at character 3"},
        {"-", "=-: missing operand after '-' at character 2"},
        {"(1+)", "=(1+): missing operand after '+' at character 4"},
        {"()", "=(): empty parentheses at character 2"},
        {"{}", "={}: empty braces at character 2"},
        {"{1,}", "={1,}: missing operand after ',' at character 4"},
        {")", "=): unmatched ')' at character 2"},
        {"(1}", "=(1}: unmatched '}' at character 4"},
        {"{1)", "={1): unmatched ')' at character 4"},
        {"((1)", "=((1): unmatched '(' at character 2"},
        {"SUM(A1,(B2", "=SUM(A1,(B2: unmatched '(' at character 9"},
        {"\"abc", "=\"abc: unclosed string at character 2"},
        {"IF(A1=\"x,1,2)", "=IF(A1=\"x,1,2): unclosed string at character 8"},
        {"'My Sheet!A1", "='My Sheet!A1: unclosed quote at character 2"},
        {"'a b'&A1", "='a b'&A1: a quoted sheet name must be followed by '!' at character 2"},
        {"Sheet1!", "=Sheet1!: missing cell after '!' at character 8"},
        {"Sheet1!+1", "=Sheet1!+1: missing cell after '!' at character 8"},
        {"Table1[Amount", "=Table1[Amount: unmatched '[' at character 8"},
        {"1 2", "=1 2: missing operator before '2' at character 4"},
        {"A1:B2 B1:C3", "=A1:B2 B1:C3: missing operator before 'B1' at character 8"},
        {"B3 4", "=B3 4: missing operator before '4' at character 5"},
        {"2A1", "=2A1: missing operator before 'A1' at character 3"},
        {"\"a\"\"b\" B1", "=\"a\"\"b\" B1: missing operator before 'B1' at character 9"},
        {"(1)(2)", "=(1)(2): missing operator before '(' at character 5"},
        {"Sheet1!A1(2)", "=Sheet1!A1(2): missing operator before '(' at character 11"},
        {"A1,B1", "=A1,B1: unexpected ',' at character 4"},
        {"SUM(A1;B1)", "=SUM(A1;B1): unexpected ';' at character 8"},
        {"!A1", "=!A1: unexpected '!' at character 2"},
        {"A1 ! B1", "=A1 ! B1: unexpected '!' at character 5"},
        {"€5", "=€5: unexpected '€' at character 2"},
        {"#", "=#: unexpected '#' at character 2"},
        {"@A1:A10", "=@A1:A10: unexpected '@' at character 2"},
        {"A1#", "=A1#: unexpected '#' at character 4"},
        {"1+2)", "=1+2): unmatched ')' at character 5"},
        {"SUM(", "=SUM(: unmatched '(' at character 5"},
        {"A1<", "=A1<: missing operand after '<' at character 4"},
        {"A1<>", "=A1<>: missing operand after '<>' at character 4"},
        {"A1=<B1", "=A1=<B1: missing operand after '=' at character 4"},
    };
    for (const auto& [f, want] : bad) {
        lib::Status s = cells::check_formula_syntax(f);
        // Must be fatal, as the next line reads the error, which a passing formula doesn't have.
        ASSERT_FALSE(s) << f;
        EXPECT_EQ(s.error().display(), want) << f;
    }
}

// Characters are counted as characters, not bytes.
TEST(FormulaSyntax, PlacesCountCharacters) {
    // With the "=" as 1, the quotes are 2 and 6, the three letters 3 to 5 and the plus 7. Counted
    // in UTF-8 bytes, where each é takes two, the plus would be at 10.
    lib::Status s = cells::check_formula_syntax("\"ééé\"+");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().display(), "=\"ééé\"+: missing operand after '+' at character 7");
}

// One pass: a formula of a million characters, deeply nested or long and
// flat, is judged at once and never recursed into.
TEST(FormulaSyntax, LongFormulasTakeLinearTime) {
    // 300000 levels deep: a checker that called itself for each level would risk running out of
    // stack.
    std::string nested = std::string(300000, '(') + "1" + std::string(300000, ')');
    std::string flat;
    // Makes 600000 characters that end in a plus. The fault lies at the very end, so the whole
    // text has to be walked before it can be refused.
    for (int i = 0; i < 200000; ++i) flat += "A1+";
    // The quote is never closed, which can't be known before the last character has been seen.
    std::string open_string = "\"" + std::string(1000000, 'x');
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(cells::check_formula_syntax(nested));
    EXPECT_FALSE(cells::check_formula_syntax(flat));
    EXPECT_FALSE(cells::check_formula_syntax(nested + ")"));
    EXPECT_FALSE(cells::check_formula_syntax(open_string));
    // Supplies the missing last operand, so the same long text now has to pass.
    flat += "1";
    EXPECT_TRUE(cells::check_formula_syntax(flat));
    // The bound is generous so that slow machines and debug builds pass. Work that grew with the
    // square of the length would take some 360 billion steps for 600000 characters and miss it by
    // far.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
