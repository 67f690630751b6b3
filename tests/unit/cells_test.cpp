// The shared spreadsheet refs: the cell and range grammar, the names
// written back, the sheet-ref resolver with its messages, numbers in text,
// and how a text value is shown.

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cells/cells.hpp"
#include "sheet_ref_cases.hpp"

namespace {

using cells::CellRange;
using cells::CellRef;
using cells::SheetRef;

// A cell is a row and then a column, both counted from 1, so "$B$3" gives {3, 2}. Outer blanks,
// letter case and `$` signs don't change the result, while a blank inside the ref makes it fail.
TEST(CellsGrammar, ParseCell) {
    struct Case {
        const char* text;
        std::optional<CellRef> want;
    };
    // The pairs around the limits fix the grid at 1048576 rows and 16384 columns: XFD1 is the last
    // column and XFE1 is refused. "B99999999999" has a row too large for 32 bits and must fail,
    // not wrap round to a valid row. Some literals are split in two because a hex escape takes in
    // every hex digit after it, here the C and 9 of "C9".
    const Case cases[] = {
        {" b3 ", CellRef{3, 2}},
        {"$B$3", CellRef{3, 2}},
        {"B$3", CellRef{3, 2}},
        {"B3$", CellRef{3, 2}},
        {"A1048576", CellRef{1048576, 1}},
        {"XFD1", CellRef{1, 16384}},
        {"A007", CellRef{7, 1}},
        {"\xE2\x80\x83" "C9\xC2\xA0", CellRef{9, 3}},  // Unicode blanks trimmed
        {"A0", std::nullopt},
        {"A1048577", std::nullopt},
        {"XFE1", std::nullopt},
        {"AAAA1", std::nullopt},
        {"1A", std::nullopt},
        {"B", std::nullopt},
        {"B3C", std::nullopt},
        {"B-3", std::nullopt},
        {"\xC3\x89" "3", std::nullopt},
        {"", std::nullopt},
        {"B99999999999", std::nullopt},
        {"B 3", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(cells::parse_cell(c.text), c.want) << c.text;
}

// A range holds left column, top row, right column, bottom row, the reverse of the row-first order
// of a cell. Corners are sorted per axis: "A3:B1" has its columns in order but its rows swapped,
// and still gives {1, 1, 2, 3}.
TEST(CellsGrammar, ParseRangeNormalisesAndNamesTheWholeText) {
    EXPECT_EQ(*cells::parse_range("A1"), (CellRange{1, 1, 1, 1}));
    EXPECT_EQ(*cells::parse_range("C5:A1"), (CellRange{1, 1, 3, 5}));
    EXPECT_EQ(*cells::parse_range("A3:B1"), (CellRange{1, 1, 2, 3}));
    EXPECT_EQ(*cells::parse_range(" $a$1 : d20 "), (CellRange{1, 1, 4, 20}));
    for (const char* bad : {"A1:", ":A1", "A1:B2:C3", "", " x "}) {
        lib::Result<CellRange> r = cells::parse_range(bad);
        ASSERT_FALSE(r) << bad;
        // The message quotes the input as given, blanks included and both halves of the range, so
        // " x " is reported with its blanks although parsing trims them.
        EXPECT_EQ(r.error().display(), std::string("bad cell ref '") + bad + "'");
    }
}

TEST(CellsGrammar, NamesWrittenBack) {
    struct Case {
        std::uint64_t col;
        const char* letters;
    };
    // Column letters count in base 26 without a zero digit: 26 is Z, 27 is AA (1 * 26 + 1) and 702
    // is ZZ (26 * 26 + 26). Column 0 gives an empty text, and 16385 still gives XFE, so the writer
    // doesn't enforce the grid limit that the parser does.
    const Case cases[] = {{0, ""}, {1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"},
                          {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"}, {16385, "XFE"}};
    for (const Case& c : cases) EXPECT_EQ(cells::column_letters(c.col), c.letters) << c.col;
    EXPECT_EQ(cells::cell_name(3, 2), "B3");
    EXPECT_EQ(cells::range_name(CellRange{1, 1, 1, 1}), "A1");
    EXPECT_EQ(cells::range_name(CellRange{1, 1, 4, 20}), "A1:D20");
}


// The result is a 0-based index while the number in a ref counts from 1, so "S2" gives 1. "S1"
// against the second list also gives 1, since a sheet there is named s1; read as a number it would
// be 0.
TEST(CellsSheetRefs, ResolveSheetByNameThenNumber) {
    std::vector<std::string_view> two{"Data", "Summary"};
    std::vector<std::string_view> named{"Data", "s1", "\xC3\x89t\xC3\xA9"};
    struct Case {
        std::vector<std::string_view>* sheets;
        const char* text;
        std::optional<std::size_t> want;
        // Must be set whenever `want` is empty, because the loop then compares it with a
        // std::string, which can't be done with a null pointer.
        const char* error;
    };
    const Case cases[] = {
        {&two, "summary", 1, nullptr},
        {&two, "S2", 1, nullptr},
        {&two, "s02", 1, nullptr},
        {&two, "s3", std::nullopt, "no s3 (2 sheets)"},
        {&two, "s0", std::nullopt, "no s0 (2 sheets)"},
        {&two, "Totals", std::nullopt, "no sheet 'Totals'; sheets: Data, Summary"},
        // A name goes before a number, and names compare after full lowercasing.
        {&named, "S1", 1, nullptr},
        {&named, "\xC3\x89T\xC3\x89", 2, nullptr},
    };
    for (const Case& c : cases) {
        lib::Result<std::size_t> r = cells::resolve_sheet(*c.sheets, c.text);
        if (c.want) {
            // The streamed text is evaluated only when the assertion fails, so `error()` is not
            // called on a successful result. The assertion also leaves the test before the
            // dereference below.
            ASSERT_TRUE(r) << c.text << ": " << r.error().display();
            EXPECT_EQ(*r, *c.want) << c.text;
        } else {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error().display(), c.error) << c.text;
        }
    }
    std::vector<std::string_view> one{"Only"};
    // A list of one takes the singular "sheet" in the message.
    EXPECT_EQ(cells::resolve_sheet(one, "s5").error().display(), "no s5 (1 sheet)");
}

TEST(CellsSheetRefs, ParseSheetRef) {
    for (const sheetrefs::RefCase& c : sheetrefs::cases()) {
        lib::Result<SheetRef> r = cells::parse_sheet_ref(c.sheets, c.ref);
        if (c.want) {
            ASSERT_TRUE(r) << c.ref << ": " << r.error().display();
            EXPECT_EQ(*r, *c.want) << c.ref;
        } else {
            ASSERT_FALSE(r) << c.ref;
            EXPECT_EQ(r.error().display(), c.error) << c.ref;
        }
    }
}

TEST(CellsSheetRefs, ControlsInNamesAndRefsAreShownVisibly) {
    std::vector<std::string_view> names{"a\x1b[2Jb", "t\tab"};
    lib::Result<std::size_t> r = cells::resolve_sheet(names, "x\x07");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "no sheet 'x\\u{07}'; sheets: a\\u{1B}[2Jb, t\\u{09}ab");
    EXPECT_EQ(cells::parse_range("\x1b" "A1").error().display(), "bad cell ref '\\u{1B}A1'");
}

TEST(CellsNumbers, ParseNumber) {
    struct Case {
        const char* text;
        std::optional<double> want;
    };
    // Overflow gives a signed infinity and underflow gives 0, so neither counts as a parse
    // failure. Blanks are not trimmed, unlike in cell refs, and the whole text must be used up:
    // "1e" and "1,5" fail.
    const Case cases[] = {
        {"12", 12},       {"-0.5", -0.5}, {"+3", 3},     {"1e5", 1e5},   {"1.", 1},
        {".5", 0.5},      {"1E-2", 0.01}, {"1e400", INFINITY}, {"-1e400", -INFINITY},
        {"1e-400", 0},    {"0.0000e999", 0}, {"inf", INFINITY}, {"-Infinity", -INFINITY},
        {"", std::nullopt}, {".", std::nullopt}, {"1e", std::nullopt}, {"0x10", std::nullopt},
        {" 1", std::nullopt}, {"1 ", std::nullopt}, {"1,5", std::nullopt}, {"e5", std::nullopt},
        {"infinit", std::nullopt}, {"nan(1)", std::nullopt}, {"--1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(cells::parse_number(c.text), c.want) << c.text;
    // NaN compares unequal to itself, so it can't be a row of the table above.
    std::optional<double> nan = cells::parse_number("NaN");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
}

// What LibreOffice shows under 0 and 0.00: halves away from zero, and at
// 2 decimals a double just below a half (1.005, 2.675) rounds up as the
// decimal it was typed as; one truly below (1.0049999999999) does not.
TEST(CellsNumbers, FixedTextRoundsAsSpreadsheetsShow) {
    struct Case {
        double value;
        std::uint32_t decimals;
        const char* shown;
    };
    // A negative value that rounds to zero loses its sign: -0.001 shows as 0.00. 4503599627370497
    // is 2^52 + 1, where doubles have no fractions left; rounding by adding 0.5 would turn it into
    // the next even number.
    const Case cases[] = {
        {0.125, 2, "0.13"},    {0.025, 2, "0.03"},   {0.005, 2, "0.01"},     {-0.125, 2, "-0.13"},
        {0.145, 2, "0.15"},    {1.005, 2, "1.01"},   {2.675, 2, "2.68"},     {1.015, 2, "1.02"},
        {0.285, 2, "0.29"},    {1.0049999999999, 2, "1.00"}, {0.0015, 2, "0.00"},
        {0.0049999999999999, 2, "0.00"}, {-0.001, 2, "0.00"}, {-1.005, 2, "-1.01"},
        {123456789.125, 2, "123456789.13"}, {7, 2, "7.00"}, {0.5, 0, "1"}, {2.5, 0, "3"},
        {-2.5, 0, "-3"},       {14.499999999999998, 0, "14"}, {-0.4, 0, "0"}, {12.5, 1, "12.5"},
        {0, 3, "0.000"},       {4503599627370497.0, 0, "4503599627370497"},
    };
    for (const Case& c : cases) EXPECT_EQ(cells::fixed_text(c.value, c.decimals), c.shown) << c.value;
    std::string huge = cells::fixed_text(1e300, 1);
    // 1e300 has 301 digits before the point, and ".0" adds two more characters.
    EXPECT_EQ(huge.size(), 301u + 2u);
    EXPECT_TRUE(huge.starts_with("10000000000000000") && huge.ends_with(".0")) << huge;
}

TEST(CellsDisplay, CompactTextIsBareOnlyWhenItCannotBeMisread) {
    struct Case {
        std::string text;
        std::string shown;
    };
    // Text that would read as a number, formula or boolean is quoted, as is text with outer
    // blanks, quotes or line breaks, and empty text. A bar gets a backslash because `row_line`
    // puts bars between cells. Compact text is cut after 40 characters; a quoted cut also states
    // the full length, a bare one shows just the ellipsis.
    const Case cases[] = {
        {"Hello", "Hello"},
        {"12", "\"12\""},
        {"1e5", "\"1e5\""},
        {"-0.5", "\"-0.5\""},
        {"inf", "\"inf\""},
        {"NaN", "\"NaN\""},
        {"=A1", "\"=A1\""},
        {"TRUE", "\"TRUE\""},
        {"false", "\"false\""},
        {" x", "\" x\""},
        {"x ", "\"x \""},
        {"", "\"\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\nb", "\"a\\nb\""},
        {"a|b", "a\\|b"},
        {std::string(50, 'x'), std::string(40, 'x') + "\u2026"},
        {"1" + std::string(49, 'x') + "=", std::string(40, 'x').replace(0, 1, "1") + "\u2026"},
        {std::string(50, '1'), "\"" + std::string(40, '1') + "\u2026\" (50 chars)"},
        {"bell\x07", "bell\\u{07}"},
    };
    for (const Case& c : cases) EXPECT_EQ(cells::display_text(c.text, true), c.shown) << c.text;
}

// The length in brackets is that of the whole text, 2100, not of the 2000 characters kept.
TEST(CellsDisplay, FullTextIsAlwaysQuotedAndCutAt2000) {
    EXPECT_EQ(cells::display_text("Hello", false), "\"Hello\"");
    EXPECT_EQ(cells::display_text("", false), "\"\"");
    std::string long_text(2100, 'y');
    EXPECT_EQ(cells::display_text(long_text, false),
              "\"" + std::string(2000, 'y') + "\u2026\" (2100 chars)");
    EXPECT_TRUE(cells::has_quote_or_newline("a\"b"));
    EXPECT_TRUE(cells::has_quote_or_newline("a\nb"));
    // A lone CR does not count as a newline here.
    EXPECT_FALSE(cells::has_quote_or_newline("a\rb"));
}

TEST(CellsRowLines, NeighboursGapsAndResumeRefs) {
    using cells::ShownCell;
    struct Case {
        std::vector<ShownCell> shown;
        const char* want;
    };
    // Each bar moves one column on, so skipped columns show as empty fields: B to E skips two and
    // gives three bars. From D to H three are skipped, and the line starts again after two blanks
    // with a new ref, H7. Cells present but empty still hold their place, as in "C7 |".
    const Case cases[] = {
        {{{1, "x"}, {2, "y"}, {4, "z"}, {8, "w"}}, "A7 x|y||z  H7 w"},
        {{{2, "a"}, {5, "b"}}, "B7 a|||b"},
        {{{3, ""}, {4, ""}}, "C7 |"},
        {{{26, "far"}}, "Z7 far"},
    };
    for (const Case& c : cases) EXPECT_EQ(cells::row_line(7, c.shown), c.want);
    // The rest of the range starts at the given row and keeps its columns and last row. When one
    // cell is left, as in the next check, the ref shrinks to that cell.
    EXPECT_EQ(cells::resume_ref(2, CellRange{2, 3, 6, 40}, 12), "s2.B12:F40");
    EXPECT_EQ(cells::resume_ref(1, CellRange{1, 1, 1, 9}, 9), "s1.A9");
    std::vector<CellRange> merged{{1, 1, 3, 1}, {4, 1, 6, 1}, {1, 2, 1, 3}, {2, 2, 2, 3}, {3, 2, 3, 3}};
    EXPECT_EQ(cells::merged_summary(std::span(merged).first(0)), "");
    EXPECT_EQ(cells::merged_summary(std::span(merged).first(2)), ", merged A1:C1 D1:F1");
    // The first three ranges are named and the others only counted, so five give "+2". The text
    // brings its own leading comma and is empty for no ranges, so it can be appended as it is.
    EXPECT_EQ(cells::merged_summary(merged), ", merged A1:C1 D1:F1 A2:A3 +2");
}

}  // namespace
