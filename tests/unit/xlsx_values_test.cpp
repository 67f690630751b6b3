// Cell values by type and number format (percent rounding, serial dates and
// the 1900 leap-day rule, times), formula texts and the moving of shared
// formulas' references.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xlsx/xlsx.hpp"
#include "xlsx_test_util.hpp"

namespace {

using namespace xlsxtest;
using xlsx::NumFmt;

// As LibreOffice shows them: halves away from zero, and with decimals the
// scaled value taken to 15 digits first (0.0015 at 1 decimal is 0.2%).
TEST(XlsxNumbers, PercentRoundsHalvesAwayFromZero) {
    struct Case {
        const char* raw;
        std::uint32_t decimals;
        const char* shown;
    };
    // With 0 decimals the product is rounded as the double holds it: 0.285 * 100 falls just under
    // 28.5 and gives 28%, while 0.125 * 100 is exactly 12.5 and gives 13%. A negative value that
    // rounds to zero loses its sign, so -0.001 is 0%.
    const Case cases[] = {
        {"0.4126", 1, "41.3%"}, {"0.5", 0, "50%"},       {"0.125", 0, "13%"},
        {"0.135", 0, "14%"},    {"0.4126", 2, "41.26%"}, {"1", 3, "100.000%"},
        {"-0.25", 0, "-25%"},   {" 0.1 ", 1, "10.0%"},   {"0.025", 0, "3%"},
        {"-0.125", 0, "-13%"},  {"0.145", 0, "14%"},     {"0.285", 0, "28%"},
        {"0.0015", 1, "0.2%"},  {"1.0049999999999", 1, "100.5%"},
        {"10.125", 0, "1013%"}, {"-0.001", 0, "0%"},     {"-0.004", 1, "-0.4%"},
        {"0.00125", 1, "0.1%"}, {"0.000145", 1, "0.0%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(xlsx::format_cell_number(c.raw, NumFmt::percent(c.decimals), false), c.shown) << c.raw;
    std::string huge = xlsx::format_cell_number("1e300", NumFmt::percent(2), false);
    EXPECT_EQ(huge.size(), 303u + 3u + 1u);  // 303 digits, ".00", "%"
    // Just the leading 17 digits are compared, because a double cannot hold 1e302 exactly and the
    // later digits are not zeros.
    EXPECT_TRUE(huge.starts_with("10000000000000000")) << huge;
    EXPECT_EQ(xlsx::format_cell_number("inf", NumFmt::percent(0), false), "inf%");
}

TEST(XlsxNumbers, DatesTimesAndTheLeapDayRule) {
    // The two flags ask for the date part and the time part, in that order.
    const NumFmt date = NumFmt::date(true, false);
    const NumFmt both = NumFmt::date(true, true);
    const NumFmt time = NumFmt::date(false, true);
    struct Case {
        const char* raw;
        NumFmt format;
        bool date1904;
        // Null where the exact text does not matter; the loop then asks only for some text.
        const char* shown;
    };
    // Serial 60 stands for 29 February 1900, a day that never was, and shows as the 28th like 59,
    // so that 61 lands on 1 March. The time is left out when a date-and-time serial is whole, and
    // seconds appear only when not zero: 0.0000116 of a day is about 1 second. A time format
    // ignores whole days, so 1.5 is 12:00. Negative numbers and text that is no number come back
    // as stored, with a number's outer spaces removed.
    const Case cases[] = {
        {"45000", date, false, "2023-03-15"},
        {"45000.5", both, false, "2023-03-15T12:00"},
        {"45000", both, false, "2023-03-15"},
        {"45000.5", date, false, "2023-03-15"},
        {"0.75", time, false, "18:00"},
        {"0.0000116", time, false, "00:00:01"},
        {"1.5", time, false, "12:00"},
        {"0", time, false, "00:00"},
        {"1", date, false, "1900-01-01"},
        {"59", date, false, "1900-02-28"},
        {"60", date, false, "1900-02-28"},
        {"61", date, false, "1900-03-01"},
        {"0", date, false, "1899-12-31"},
        {"0", date, true, "1904-01-01"},
        {"1.25", both, true, "1904-01-02T06:00"},
        {"2958465", date, false, "9999-12-31"},
        {"0.99999999", both, false, "1900-01-01"},  // rounds up to the next day
        {"-1", date, false, "-1"},
        {" -1 ", date, false, "-1"},
        {"nan", date, false, "nan"},
        {"abc", date, false, "abc"},
        {"1e300", both, false, nullptr},
    };
    for (const Case& c : cases) {
        std::string got = xlsx::format_cell_number(c.raw, c.format, c.date1904);
        if (c.shown) EXPECT_EQ(got, c.shown) << c.raw;
        else EXPECT_FALSE(got.empty()) << c.raw;  // clamped, not undefined
    }
}

TEST(XlsxNumbers, GeneralAndPatternsShowTheStoredText) {
    EXPECT_EQ(xlsx::format_cell_number(" 42 ", NumFmt::general(), false), "42");
    // A pattern is not applied: "0.00" would otherwise turn this into 1500.00.
    EXPECT_EQ(xlsx::format_cell_number("1.50E+3", NumFmt::pattern("0.00"), false), "1.50E+3");
    // Spaces are trimmed only around text that reads as a number.
    EXPECT_EQ(xlsx::format_cell_number(" abc ", NumFmt::general(), false), " abc ");
}

struct ValueCase {
    std::string cell;
    // The expected text when cell_display_value gets true as its last argument. No value at all is
    // nullopt, which differs from an empty string.
    std::optional<std::string> compact;
    std::optional<std::string> full;
};

TEST(XlsxValues, ByCellType) {
    // Compact text drops its quotes unless it would mislead: the string 12 keeps them to stay
    // apart from the number, and an empty shared string shows as "". Shared indexes may have
    // spaces or a plus sign, and one out of range or unreadable gives the empty string. For
    // booleans only 1 is TRUE, so the word true shows FALSE. An empty v element yields an empty
    // text, but a missing one yields nullopt.
    const ValueCase cases[] = {
        {R"(<c r="A1" t="s"><v> 3 </v></c>)", "d", "\"d\""},
        {R"(<c r="A1" t="s"><v>+1</v></c>)", "\"12\"", "\"12\""},
        {R"(<c r="A1" t="s"><v>99</v></c>)", "\"\"", "\"\""},
        {R"(<c r="A1" t="s"><v>x</v></c>)", "\"\"", "\"\""},
        {R"(<c r="A1" t="b"><v>1</v></c>)", "TRUE", "TRUE"},
        {R"(<c r="A1" t="b"><v> 1 </v></c>)", "TRUE", "TRUE"},
        {R"(<c r="A1" t="b"><v>0</v></c>)", "FALSE", "FALSE"},
        {R"(<c r="A1" t="b"><v>true</v></c>)", "FALSE", "FALSE"},
        {R"(<c r="A1" t="e"><v>#N/A</v></c>)", "#N/A", "#N/A"},
        {R"(<c r="A1" t="str"><v>12</v></c>)", "\"12\"", "\"12\""},
        {R"(<c r="A1" t="d"><v>2024-01-05T00:00:00</v></c>)", "2024-01-05T00:00:00", "2024-01-05T00:00:00"},
        {R"(<c r="A1"><v> 42 </v></c>)", "42", "42"},
        {R"(<c r="A1" s="1"><v>0.5</v></c>)", "50%", "50%"},
        {R"(<c r="A1" s="7"><v>0.5</v></c>)", "0.5", "0.5"},
        {R"(<c r="A1" s="+1"><v>0.5</v></c>)", "50%", "50%"},
        {R"(<c r="A1" s=" 1"><v>0.5</v></c>)", "0.5", "0.5"},
        {R"(<c r="A1" t="inlineStr"><is><t>in</t><r><t>line</t></r><rPh><t>ph</t></rPh></is></c>)", "inlineph", "\"inlineph\""},
        {R"(<c r="A1" t="inlineStr"></c>)", std::nullopt, std::nullopt},
        {R"(<c r="A1"><f>1+1</f></c>)", std::nullopt, std::nullopt},
        {R"(<c r="A1" s="1"/>)", std::nullopt, std::nullopt},
        {R"(<c r="A1"><v></v></c>)", "", ""},
    };
    Book b = one_sheet("");
    b.with_shared_strings = true;
    b.shared_strings = {"a", "12", "c", "d"};
    // Style index 1 picks the second format, id 9, the built-in whole percent, hence 0.5 as 50%.
    // Index 7 is past the end and " 1" is not trimmed, so both show the plain number.
    b.styles = styles_xml({}, {"0", "9"});
    lib::Result<xlsx::Workbook> wb = load(b);
    ASSERT_TRUE(wb) << wb.error().display();
    for (const ValueCase& c : cases) {
        // Each case gets its own sheet, while shared strings and styles come from the one workbook
        // loaded above; the display call needs nothing else to join the two.
        auto s = sheet_model(one_sheet("<row>" + c.cell + "</row>"));
        ASSERT_EQ(s->model.cells.size(), 1u) << c.cell;
        xml::NodeIndex node = s->model.cells[0].node;
        EXPECT_EQ(xlsx::cell_display_value(s->model, *wb, node, true), c.compact) << c.cell;
        EXPECT_EQ(xlsx::cell_display_value(s->model, *wb, node, false), c.full) << c.cell;
    }
}

TEST(XlsxValues, BareValuesFromTheFileStayOnOneLine) {
    Book b = one_sheet("");
    lib::Result<xlsx::Workbook> wb = load(b);
    ASSERT_TRUE(wb);
    auto s = sheet_model(one_sheet(
        "<row><c t=\"e\"><v>#BAD\n|&#27;[2J</v></c><c><v>1\n2\x1b]0;x\x07</v></c></row>"));
    EXPECT_EQ(xlsx::cell_display_value(s->model, *wb, s->model.cells[0].node, true),
              "#BAD \\|\\u{1B}[2J");
    EXPECT_EQ(xlsx::cell_display_value(s->model, *wb, s->model.cells[1].node, false),
              "1 2\\u{1B}]0;x\\u{07}");
}

TEST(XlsxFormulas, ShiftFormula) {
    struct Case {
        const char* formula;
        std::int64_t rows;
        std::int64_t cols;
        const char* moved;
    };
    // A reference that would fall before row 1 or column A stays as it is, but one may run past
    // the sheet's end: XFD1 becomes XFE1. In a whole-column or whole-row range each end moves by
    // itself, so A:C moved by -1 is A:B. Moved references are rewritten in capitals without
    // leading zeros, as a01 to B2. Quoted text, sheet names and longer names such as LOG10 or A1_x
    // are left alone, and the INT64_MAX case requires that the addition not overflow.
    const Case cases[] = {
        {"A1*2", 3, 0, "A4*2"},
        {"A1*2", 0, 2, "C1*2"},
        {"$A1+A$1+$A$1", 2, 1, "$A3+B$1+$A$1"},
        {"A1", -1, 0, "A1"},
        {"B2", -1, -1, "A1"},
        {"A5", 0, -1, "A5"},
        {"SUM(Sheet2!A1:A2)", 1, 0, "SUM(Sheet2!A2:A3)"},
        {"'My Sheet'!B1", 1, 0, "'My Sheet'!B2"},
        {"\"A1\"&A1", 1, 0, "\"A1\"&A2"},
        {"\"un\"\"closed A1", 1, 0, "\"un\"\"closed A1"},
        {"LOG10(A1)", 1, 0, "LOG10(A2)"},
        {"XFD1", 0, 1, "XFE1"},
        {"A1048576", 1, 0, "A1048577"},
        {"a01+b2", 1, 1, "B2+C3"},
        {"A1B", 1, 0, "A1B"},
        {"ABCD1", 1, 0, "ABCD1"},
        {"R1C1", 1, 0, "R1C1"},
        {"A1_x", 1, 0, "A1_x"},
        // Whole columns move with the columns, whole rows with the rows, as
        // Excel and LibreOffice fill them; '$' anchors an end.
        {"A:A+1:1", 1, 1, "B:B+2:2"},
        {"SUM(F:G)", 5, 1, "SUM(G:H)"},
        {"SUM(3:5)", 1, 4, "SUM(4:6)"},
        {"SUM($F:G)+SUM($3:5)", 2, 1, "SUM($F:H)+SUM($3:7)"},
        {"SUM($F:$G)*$3:$5", 2, 1, "SUM($F:$G)*$3:$5"},
        {"SUM(f:g)+0003:5", 1, 1, "SUM(G:H)+4:6"},
        {"Sheet2!A:A+'My Sheet'!1:1", 3, 2, "Sheet2!C:C+'My Sheet'!4:4"},
        {"A:C+1:3", -1, -1, "A:B+1:2"},
        {"XFD:XFD", 0, 1, "XFE:XFE"},
        {"XFE:XFE+0:1+ABCD:ABCE", 1, 1, "XFE:XFE+0:1+ABCD:ABCE"},
        {"\"F:G\"&IF(A:A,1)&A:B!C1&F:G1", 0, 1, "\"F:G\"&IF(B:B,1)&A:B!D1&F:H1"},
        {"Sheet1:Sheet3!A1", 1, 0, "Sheet1:Sheet3!A2"},
        {"Table1[Col]", 1, 0, "Table1[Col]"},
        {"x.A1+_A1+A1.5", 1, 0, "x.A1+_A1+A2.5"},
        {"\xC3\xA9" "A1+A1\xC3\xA9", 1, 0, "\xC3\xA9" "A1+A1\xC3\xA9"},
        {"A0+XFE1", 1, 1, "A0+XFE1"},
        {"$A$1:B2", 2, 2, "$A$1:D4"},
        {"A1", INT64_MAX, 0, "A1"},
        {"", 1, 1, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(xlsx::shift_formula(c.formula, c.rows, c.cols), c.moved) << c.formula;
}

// A shared cell takes its master's text moved by its distance from the master: C2 is one column
// right of B2, so A1*2 becomes B1*2, and B5 is three rows down, giving A4*2.
TEST(XlsxFormulas, CellFormulaText) {
    auto s = sheet_model(one_sheet(
        R"(<row r="2"><c r="B2"><f t="shared" ref="B2:D5" si="0">A1*2</f><v>2</v></c>)"
        R"(<c r="C2"><f t="shared" si="0"/><v>4</v></c></row>)"
        R"(<row r="5"><c r="B5"><f t="shared" si="0"/></c><c r="C5"><f t="shared" si="7"/></c>)"
        R"(<c r="D5"><f/></c><c r="E5"><v>1</v></c><c r="F5"><f>SUM(A1:A3)</f></c><c r="G5"><f t="shared"/></c>)"
        R"(<c r="H5"><f t="normal"></f></c></row>)"));
    const xlsx::SheetModel& m = s->model;
    std::vector<std::optional<std::string>> got;
    for (const xlsx::CellRecord& c : m.cells) got.push_back(xlsx::cell_formula_text(m, c));
    // Nullopt covers a cell without a formula, a shared one with an unknown si (C5) and one with
    // no si (G5). An empty ordinary formula, as in D5 and H5, gives an empty string instead.
    EXPECT_EQ(got, (std::vector<std::optional<std::string>>{"A1*2", "B1*2", "A4*2", std::nullopt, "",
                                                            std::nullopt, "SUM(A1:A3)", std::nullopt, ""}));
}

}  // namespace
