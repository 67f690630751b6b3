// The Excel see outline: the sheet list with summary and row lines, the
// budget shared between sheets, ranges, the detail line of one cell, the
// legend, the errors, and the same on real workbooks, through the command
// line and the MCP tool.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "roads/roads.hpp"
#include "mcp/json.hpp"
#include "mcp/server.hpp"
#include "process.hpp"
#include "scratch.hpp"
#include "xlsx/xlsx.hpp"
#include "xlsx_test_util.hpp"

namespace {

using namespace xlsxtest;

// The arguments are pasted into the markup without XML escaping, so callers must pass text that is
// already valid there. Anything in extra lands directly after the ref attribute and has to bring
// its own leading space.
std::string c_num(std::string_view ref, std::string_view v, std::string_view extra = "") {
    return fmt::format(R"(<c r="{}"{}><v>{}</v></c>)", ref, extra, v);
}
// The text sits inside the cell as an inline string, so a book built from these cells needs no
// shared string table.
std::string c_str(std::string_view ref, std::string_view text) {
    return fmt::format(R"(<c r="{}" t="inlineStr"><is><t>{}</t></is></c>)", ref, text);
}

// Sheet s1 is built so that each list in its summary line overflows or combines, while s2 to s4
// cover the sheets that have no rows to show. The whole output is compared as one string, so
// order, spacing and numbering are all fixed here.
TEST(XlsxSee, OutlineOfEveryKindOfSheet) {
    Book b;
    // Cells print in file order, not column order. Gaps of up to two columns become empty fields,
    // and a wider gap or a step backwards starts a new labelled run. In row 6, A to E skips three
    // columns and breaks, E to C goes back and breaks, and C to F skips two, giving "C6
    // 5|||=SUM(A1:A3)". G6 has only a style, so it adds nothing to the line.
    Sheet data{"Sales",
               sheet_xml(R"(<row r="5">)" + c_num("A5", "1") + c_num("B5", "2") + c_str("D5", "x") +
                             R"(<c r="J5"><f>B5*2</f><v>4</v></c></row>)" +
                             R"(<row r="6">)" + c_num("A6", "3") + c_num("E6", "4") + c_num("C6", "5") +
                             R"(<c r="F6"><f>SUM(A1:A3)</f></c><c r="G6" s="1"/></row>)",
                         R"(<mergeCells><mergeCell ref="A1:B1"/><mergeCell ref="C1:D1"/><mergeCell ref="E1:F1"/><mergeCell ref="G1:H1"/><mergeCell ref="I1:J1"/></mergeCells>)"),
               "worksheet", "hidden"};
    // Five tables, like the five merged ranges above, are more than the summary names. It lists
    // the first three and counts the others, giving "+2 tables" and "+2".
    for (int i = 1; i <= 5; ++i)
        data.rels.push_back({fmt::format("t{}", i), "table", fmt::format("../tables/table{}.xml", i)});
    data.rels.push_back({"d1", "drawing", "../drawings/drawing1.xml"});
    b.sheets.push_back(data);
    b.sheets.push_back({"Chart1", "", "chartsheet"});
    // A cell with a style but neither value nor formula is not content, so this sheet reads
    // "empty" although A1 exists in its XML.
    b.sheets.push_back({"Empty", sheet_xml(R"(<row r="1"><c r="A1" s="1"/></row>)")});
    // A sheet that cannot be opened still keeps its number and a line of its own, so the outline
    // of the other sheets is not lost.
    b.sheets.push_back({"Lost", "", ""});
    for (int i = 1; i <= 5; ++i)
        b.parts.push_back({fmt::format("xl/tables/table{}.xml", i),
                           fmt::format(R"(<table displayName="T{}" ref="A{}:B{}"/>)", i, i, i + 1)});
    // Charts are found in two steps: the sheet's relationship d1 names the drawing, and the
    // drawing's own relationships name the charts. Three targets here give "3 charts".
    b.parts.push_back({"xl/drawings/_rels/drawing1.xml.rels",
                       rels_xml({{"c1", "chart", "../charts/c1.xml"}, {"c2", "chart", "../charts/c2.xml"},
                                 {"c3", "chart", "../charts/c3.xml"}})});
    EXPECT_EQ(see(b),
              "book.xlsx xlsx 4 sheets\n"
              "s1 \"Sales\" hidden A5:J6, table T1 A1:B2, table T2 A2:B3, table T3 A3:B4, +2 tables,"
              " merged A1:B1 C1:D1 E1:F1 +2, 3 charts\n"
              "A5 1|2||x  J5 =B5*2\u21924\n"
              "A6 3  E6 4  C6 5|||=SUM(A1:A3)\n"
              "s2 \"Chart1\" chart sheet\n"
              "s3 \"Empty\" empty\n"
              "s4 \"Lost\" sheet with a missing part");
}

// Covers the wording at the small counts: "0 sheets" with no line below the header, and the
// singular "1 sheet". A used range of one cell is written "A1", not "A1:A1".
TEST(XlsxSee, EmptyWorkbookAndOneChartSummary) {
    Book none;
    EXPECT_EQ(see(none), "book.xlsx xlsx 0 sheets");
    Book one = one_sheet(R"(<row r="1">)" + c_num("A1", "1") + "</row>");
    EXPECT_EQ(see(one, options(), "one.xlsx"), "one.xlsx xlsx 1 sheet\ns1 \"Sheet1\" A1\nA1 1");
}

// Two sheets of 100 rows: each gets half of what the header and its own
// summary leave, and the footer names the first row left out.
Book two_long_sheets() {
    Book b;
    for (const char* name : {"First", "Second"}) {
        std::string rows;
        // Column B holds ten times the row number, so a row line such as "A15 text|150" identifies
        // its row wherever the output is cut.
        for (int r = 1; r <= 100; ++r)
            rows += fmt::format(R"(<row r="{0}">{1}{2}</row>)", r, c_str(fmt::format("A{}", r), "text"),
                                c_num(fmt::format("B{}", r), std::to_string(r * 10)));
        b.sheets.push_back({name, sheet_xml(rows)});
    }
    return b;
}

// Checks the split by arithmetic on the output instead of comparing a fixed string, so it must
// find the boundaries of each part itself. The header takes 24 bytes and the first summary 19,
// which leaves (400 - 24 - 19) / 2 = 178 bytes for the rows of s1.
TEST(XlsxSee, BudgetIsSharedBetweenSheets) {
    Book b = two_long_sheets();
    std::string out = see(b, options(std::nullopt, 400));
    std::string header = "book.xlsx xlsx 2 sheets\n";
    std::string first_summary = "s1 \"First\" A1:B100\n";
    std::size_t s2 = out.find("s2 \"Second\"");
    ASSERT_NE(s2, std::string::npos) << out;
    // Cutting the text at the second sheet's line keeps the searches below from matching the
    // footer or rows of s2.
    std::string first = out.substr(0, s2);
    // 400 minus header and summary, halved: the row lines stay within it.
    std::size_t share = (400 - header.size() - first_summary.size()) / 2;
    // The footer starts right after the newline of the last row shown, so the bytes between the
    // summary and this mark are exactly the row lines.
    std::size_t rows_end = first.find("\u2026 +");
    ASSERT_NE(rows_end, std::string::npos) << out;
    std::size_t rows_bytes = rows_end - header.size() - first_summary.size();
    EXPECT_LE(rows_bytes, share);
    // The listing must also use its share, not just respect it. Rows 1 to 9 take 11 bytes each and
    // the next ones 13, so 15 rows make 177 of the 178 bytes. Stopping at 13 rows, 151 bytes,
    // would fail, because 151 + 20 is less than 178.
    EXPECT_GT(rows_bytes + 20, share);
    EXPECT_NE(first.find("more; see book.xlsx s1.A"), std::string::npos) << first;
    // The first row left out is where the footer points.
    std::size_t lines = 0;
    // Each row line ends in one newline, so counting newlines gives the number of rows shown. With
    // 15 shown, the footer must read "+85 more" and point to s1.A16:B100.
    for (std::size_t i = header.size() + first_summary.size(); i < rows_end; ++i) lines += first[i] == '\n';
    EXPECT_NE(first.find(fmt::format("\u2026 +{} more; see book.xlsx s1.A{}:B100 or --full", 100 - lines, lines + 1)),
              std::string::npos)
        << first;
    std::string second = out.substr(s2);
    EXPECT_NE(second.find("\nA1 text|10\n"), std::string::npos) << second;
    EXPECT_NE(second.find("more; see book.xlsx s2.A"), std::string::npos) << second;
    // The output may run past the budget by the footers, one for each sheet, with 60 bytes allowed
    // for each.
    EXPECT_LE(out.size(), 400u + 2 * 60);

    // The third option asks for everything and overrides the budget of 400, so neither sheet may
    // carry a footer.
    std::string full = see(b, options(std::nullopt, 400, true));
    EXPECT_EQ(full.find("\u2026"), std::string::npos);
    EXPECT_NE(full.find("A100 text|1000\ns2"), std::string::npos);
    EXPECT_TRUE(full.ends_with("A100 text|1000"));

    // A budget of 0 leaves the header and a footer that counts the sheets.
    EXPECT_EQ(see(b, options(std::nullopt, 0)),
              "book.xlsx xlsx 2 sheets\n"
              "\u2026 +2 more; see book.xlsx s1 or --full");
}

// A zoom drops the workbook header and opens with the sheet's summary line. That line keeps the
// range of the whole sheet, A1:B100, even when only part of it is listed.
TEST(XlsxSee, RangesAndSheetZooms) {
    Book b = two_long_sheets();
    EXPECT_EQ(see(b, options("s2.B2:C3")),
              "s2 \"Second\" A1:B100\n"
              "B2 20\n"
              "B3 30");
    // A range reaching past the used area is cut to it without an error, so rows 99 to 200 give
    // just the two rows that exist.
    EXPECT_EQ(see(b, options("'First'!A99:Z200")),
              "s1 \"First\" A1:B100\n"
              "A99 text|990\n"
              "A100 text|1000");
    // A range that meets no cell is not an error either: the summary line stands alone, with no
    // footer.
    EXPECT_EQ(see(b, options("s1.C500:D600")), "s1 \"First\" A1:B100");
    // Sheet names match without regard to case. The 100 rows take 1284 bytes, which fits the
    // default budget.
    EXPECT_FALSE(see(b, options("second")).contains("\u2026"));
    std::string whole = see(b, options("second", 300));
    EXPECT_TRUE(whole.starts_with("s2 \"Second\" A1:B100\nA1 text|10\n")) << whole;
    EXPECT_TRUE(whole.ends_with(":B100 or --full")) << whole;
    // The resumed listing starts at the row the footer names.
    std::size_t at = whole.rfind("s2.");
    // Takes the ref out of the footer as a user would copy it, from "s2." up to the next space,
    // for example "s2.A20:B100".
    std::string resume = whole.substr(at, whole.find(' ', at) - at);
    std::string next = see(b, options(resume, 300));
    // Skips the three characters "s2." and stops at the colon, leaving the first cell, such as
    // "A20". The searches below add a newline before it and " text|" after it, so A2 cannot match
    // inside A20.
    std::string first_row = resume.substr(3, resume.find(':') - 3);
    EXPECT_NE(next.find("\n" + first_row + " text|"), std::string::npos) << next;
    EXPECT_FALSE(whole.contains("\n" + first_row + " text|")) << whole;
}

// A ref to a single cell gives one line of ref, formula, value, type and, where a number format
// applies, the stored number and the format. Row 1 covers the value types and styles, row 4
// formulas and cells without a value.
TEST(XlsxSee, DetailLineOfOneCell) {
    Book b = one_sheet(
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="b"><v>1</v></c><c r="C1" t="e"><v>#DIV/0!</v></c>)"
        R"(<c r="D1" s="1"><v>0.25</v></c><c r="E1" s="2"><v>45000.5</v></c><c r="F1" s="3"><v>45000</v></c>)"
        R"(<c r="G1" s="4"><v>0.75</v></c><c r="H1" s="5"><v>3</v></c><c r="I1" s="6"><v>7</v></c>)"
        R"(<c r="J1" s="9"><v>7</v></c><c r="K1" t="d" s="3"><v>2024-01-01</v></c></row>)"
        R"(<row r="4"><c r="C4" s="1"><f>SUM(C1:C3)</f><v>0.25</v></c><c r="D4"><f>A1</f></c>)"
        R"(<c r="E4" s="1"/><c r="F4" t="str"><f>"a"&amp;"b"</f><v>ab</v></c><c r="G4" t="inlineStr"><is><t>in</t></is></c>)"
        R"(<c r="H4" t="str"><f>A1&amp;"|"&amp;B1</f><v>x|y</v></c><c r="I4" t="e"><v>#a|b</v></c></row>)");
    // A1 has t="s", so its value 0 is an index into this table and shows as "Hello".
    b.with_shared_strings = true;
    b.shared_strings = {"Hello"};
    // The first list defines custom formats by id, the second gives the format id for each style
    // index. A cell with s="1" takes entry 1, id 10, shown as percent(2), so 0.25 reads 25.00%. J1
    // has s="9", past the seven entries, and is shown as a plain number without raw or fmt.
    b.styles = styles_xml({{164, "[Red]0.00"}}, {"0", "10", "22", "14", "21", "164", "37"});
    struct Case {
        const char* ref;
        const char* line;
    };
    // The sheet may be left out of these refs because the book has only one. Dollar signs and case
    // are ignored, and a range whose two ends are the same cell gives the detail line. A format
    // that is not understood is named but not applied: H1 shows 3, not 3.00, beside [Red]0.00. D4
    // has a formula without a stored result and shows the formula alone.
    const Case cases[] = {
        {"A1", "s1.A1 \"Hello\" string"},
        {"B1", "s1.B1 TRUE bool"},
        {"C1", "s1.C1 #DIV/0! error"},
        {"D1", "s1.D1 25.00% number raw 0.25 fmt percent(2)"},
        {"E1", "s1.E1 2023-03-15T12:00 number raw 45000.5 fmt datetime"},
        {"F1", "s1.F1 2023-03-15 number raw 45000 fmt date"},
        {"G1", "s1.G1 18:00 number raw 0.75 fmt time"},
        {"H1", "s1.H1 3 number raw 3 fmt [Red]0.00"},
        {"I1", "s1.I1 7 number raw 7 fmt #37"},
        {"J1", "s1.J1 7 number"},
        {"K1", "s1.K1 2024-01-01 number raw 2024-01-01 fmt date"},  // an unknown t is a number
        {"C4", "s1.C4 =SUM(C1:C3) 25.00% number raw 0.25 fmt percent(2)"},
        {"$c$4:C4", "s1.C4 =SUM(C1:C3) 25.00% number raw 0.25 fmt percent(2)"},
        {"D4", "s1.D4 =A1"},
        {"E4", "s1.E4 empty"},
        {"F4", "s1.F4 =\"a\"&\"b\" \"ab\" string"},
        {"G4", "s1.G4 \"in\" string"},
        // One cell's line has no cell separators: a '|' stays as stored, so
        // that the formula copied from it is the formula.
        {"H4", "s1.H4 =A1&\"|\"&B1 \"x|y\" string"},
        {"I4", "s1.I4 #a|b error"},
        {"Z99", "s1.Z99 empty"},
        {"Sheet1!b1", "s1.B1 TRUE bool"},
    };
    for (const Case& c : cases) EXPECT_EQ(see(b, options(c.ref)), c.line) << c.ref;
    // In a row line, where '|' separates cells, it is escaped.
    EXPECT_NE(see(b, options("s1.H4:I4")).find("H4 =A1&\"\\|\"&B1\u2192x\\|y|#a\\|b"), std::string::npos)
        << see(b, options("s1.H4:I4"));
}

// The relationship type decides what a sheet is, not its content. Chart1 is given real cell XML
// here, and none of it may show.
TEST(XlsxSee, KindSheetsShowOnlyTheirKindLine) {
    Book b;
    b.sheets.push_back({"Data", sheet_xml("")});
    b.sheets.push_back({"Chart1", sheet_xml(R"(<row r="1"><c r="A1"><v>1</v></c></row>)"), "chartsheet"});
    b.sheets.push_back({"Dlg", "", "dialogsheet"});
    // A cell or range ref into such a sheet is answered with its kind line, not with "empty" or an
    // error.
    for (const char* ref : {"s2", "s2.A1", "Chart1!A1:B2"}) EXPECT_EQ(see(b, options(ref)), "s2 \"Chart1\" chart sheet") << ref;
    EXPECT_EQ(see(b, options("dlg")), "s3 \"Dlg\" dialog sheet");
}

// The marker depends on a workbook setting and on the cell holding a stored formula result. Each
// expectation varies one of the two.
TEST(XlsxSee, StaleMarkersAndTheLegend) {
    // One cell of each sort: a constant, a formula with a stored result and a formula without one.
    // Only B1 can become stale, since A1 is not computed and C1 has no result to distrust.
    std::string rows = R"(<row r="1"><c r="A1"><v>2</v></c><c r="B1"><f>A1*2</f><v>4</v></c><c r="C1"><f>A1</f></c></row>)";
    Book stale = one_sheet(rows);
    // fullCalcOnLoad asks for a recalculation when the workbook opens, so stored results count as
    // out of date.
    stale.workbook_extra = R"(<calcPr fullCalcOnLoad="1"/>)";
    const std::string legend = "? = result from before the last edit; recalculated when opened";
    EXPECT_EQ(see(stale),
              "book.xlsx xlsx 1 sheet\n" + legend + "\n"
              "s1 \"Sheet1\" A1:C1\n"
              "A1 2|=A1*2\u21924?|=A1");
    // The legend moves with the view: after the header in a full outline, after the line of a
    // single cell, and between summary and rows in a sheet zoom.
    EXPECT_EQ(see(stale, options("B1")), "s1.B1 =A1*2 4? number\n" + legend);
    EXPECT_EQ(see(stale, options("A1")), "s1.A1 2 number");
    EXPECT_EQ(see(stale, options("s1")), "s1 \"Sheet1\" A1:C1\n" + legend + "\nA1 2|=A1*2\u21924?|=A1");
    // Without formulas in view, no marker and no legend.
    EXPECT_EQ(see(stale, options("A1:A1")), "s1.A1 2 number");
    EXPECT_EQ(see(stale, options("s1.A1:A5")), "s1 \"Sheet1\" A1:C1\nA1 2");
    // The same cells without the setting show no marker, so the cell XML alone does not cause it.
    Book fresh = one_sheet(rows);
    EXPECT_EQ(see(fresh, options("s1")), "s1 \"Sheet1\" A1:C1\nA1 2|=A1*2\u21924|=A1");
}

TEST(XlsxSee, SharedFormulasAreShownPerCell) {
    // Excel's own way of writing a filled-down formula, which openpyxl and
    // LibreOffice never write.
    Book b = one_sheet(
        R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><f t="shared" ref="B1:B3" si="0">A1*10</f><v>10</v></c></row>)"
        R"(<row r="2"><c r="A2"><v>2</v></c><c r="B2"><f t="shared" si="0"/><v>20</v></c></row>)"
        R"(<row r="3"><c r="A3"><v>3</v></c><c r="B3"><f t="shared" si="0"/><v>30</v></c><c r="C3"><f t="shared" si="9"/><v>0</v></c></row>)");
    // B1 holds the formula text for group 0, and B2 and B3 carry only the group number. Their
    // formulas come from moving the relative refs by the distance from B1, so two rows down A1*10
    // becomes A3*10. Group 9 has no formula text anywhere, so C3 falls back to its stored value 0.
    EXPECT_EQ(see(b, options("s1")),
              "s1 \"Sheet1\" A1:C3\n"
              "A1 1|=A1*10\u219210\n"
              "A2 2|=A2*10\u219220\n"
              "A3 3|=A3*10\u219230|0");
    EXPECT_EQ(see(b, options("B3")), "s1.B3 =A3*10 30 number");
}

// Without r, rows count up from 1 and cells from column A. The bare cell in the second row has no
// content but still takes column B, which puts the 3 in C2.
TEST(XlsxSee, RowsAndCellsWithoutR) {
    Book b = one_sheet(R"(<row><c><v>1</v></c><c><v>2</v></c></row><row><c t="inlineStr"><is><t>a</t></is></c><c/><c><v>3</v></c></row>)");
    EXPECT_EQ(see(b, options("s1")), "s1 \"Sheet1\" A1:C2\nA1 1|2\nA2 a||3");
}

TEST(XlsxSee, Errors) {
    Book b = two_long_sheets();
    struct Case {
        const char* ref;
        const char* error;
    };
    // The refs fail at different points: no sheet given although the book has two, a sheet number
    // out of range, a column without a row, and an unknown name. The messages carry the sheet
    // count or the names, so the caller can correct the ref.
    const Case cases[] = {
        {"B3", "error: which sheet? write s1.B3 (2 sheets)"},
        {"s9", "error: no s9 (2 sheets)"},
        {"s1.B", "error: bad cell ref 'B'"},
        {"Third", "error: no sheet 'Third'; sheets: First, Second"},
    };
    for (const Case& c : cases) EXPECT_EQ(see(b, options(c.ref)), c.error) << c.ref;

    Book missing;
    // A sheet listed in the workbook whose part is not in the package stops the whole outline, and
    // the error names the path that was looked for.
    missing.sheets.push_back({"Gone", ""});
    EXPECT_EQ(see(missing), "error: package has no part xl/worksheets/sheet1.xml");
}

// A null ref stands for the full outline with default options.
struct FileCase {
    const char* file;
    const char* ref;
    const char* expected;
};

TEST(XlsxSee, RealWorkbooks) {
    // The two literals are joined at compile time, so the macro has to expand to a string literal.
    const std::string sample = QUIREPAD_SOURCE_DIR "/samples/sample.xlsx";
    // Row views shorten where detail lines do not: A7 of lo.xlsx is cut after 40 characters with
    // an ellipsis, and its detail line has the full text. Percent values round to the decimals of
    // their format, so 0.125 reads 13% as percent(0) and 12.5% as percent(1). In the format 0\%
    // the sign is an escaped literal, so 7 stays 7. Ranges also cut columns: A1:D20 of sample.xlsx
    // drops Revenue in column E.
    const FileCase cases[] = {
        {"openpyxl.xlsx", nullptr,
         "openpyxl.xlsx xlsx 5 sheets\n"
         "s1 \"Formats\" A1:L16, table Pairs H1:I3, table Bare K2:L2, merged D1:F1 D3:E4, 1 chart\n"
         "A1 code|value||merged title  H1 k|v\n"
         "A2 0.00%|41.26%  H2 a|1||5|6\n"
         "A3 0.0#%|41.3%  H3 b|2\n"
         "A4 #,##0%|13%\n"
         "A5 m/d/yyyy|2023-03-15\n"
         "A6 yyyy-mm-dd hh:mm:ss|2023-03-15T12:00\n"
         "A7 [h]:mm:ss|18:00\n"
         "A8 mm:ss|00:00:01\n"
         "A9 h:mm AM/PM|12:00\n"
         "A10 [Red]0.00|3.5\n"
         "A11 0\\%|7\n"
         "A12 @|8\n"
         "A13 General|9\n"
         "B16 =B2:B3*2|=SUM(B2:B3)\n"
         "s2 \"Hidden\" hidden A1\n"
         "A1 secret\n"
         "s3 \"Very\" hidden B2\n"
         "B2 deeper\n"
         "s4 \"Chart1\" chart sheet\n"
         "s5 \"Q1 Sales\" A1\n"
         "A1 Q1"},
        {"openpyxl.xlsx", "'Q1 Sales'!A1:D20", "s5 \"Q1 Sales\" A1\nA1 Q1"},
        {"openpyxl.xlsx", "s1.B4", "s1.B4 13% number raw 0.125 fmt percent(0)"},
        {"openpyxl.xlsx", "s1.B11", "s1.B11 7 number raw 7 fmt 0\\%"},
        // openpyxl writes an empty cached value, and the workbook asks for a recalculation.
        {"openpyxl.xlsx", "s1.B16",
         "s1.B16 =B2:B3*2"},  // openpyxl's empty cached result is no result
        {"openpyxl.xlsx", "s4", "s4 \"Chart1\" chart sheet"},
        {"openpyxl.xlsx", "s9", "error: no s9 (5 sheets)"},
        {"date1904.xlsx", nullptr, "date1904.xlsx xlsx 1 sheet\ns1 \"Old\" A1:A2\nA1 1904-01-01\nA2 1904-01-02T06:00"},
        {"lo.xlsx", "s1",
         "s1 \"Results\" A1:G7\n"
         "A1 name|amount|double|flag|text|error|when\n"
         "A2 north|12.5|=B2*2\u219225|=B2>10\u2192TRUE|=A2&\"!\"\u2192north!|=1/0\u2192#DIV/0!|2023-03-15\n"
         "A3 south|0.5|=B3*2\u21921|=B3>10\u2192FALSE|=A3&\"?\"\u2192south?|=NA()\u2192#N/A|1900-02-28\n"
         "B5 13%|=B5\u219212.5%\n"
         "A7 a long text that the compact row view ha\u2026"},
        {"lo.xlsx", "s1.D2", "s1.D2 =B2>10 TRUE bool"},
        {"lo.xlsx", "s1.E3", "s1.E3 =A3&\"?\" \"south?\" string"},
        {"lo.xlsx", "s1.F3", "s1.F3 =NA() #N/A error"},
        {"lo.xlsx", "s1.C5", "s1.C5 =B5 12.5% number raw 0.125 fmt percent(1)"},
        {"lo.xlsx", "s1.A7",
         "s1.A7 \"a long text that the compact row view has to cut after forty characters\" string"},
        {"sample.xlsx", "s1.C4", "s1.C4 2025-01-15 number raw 45672 fmt date"},
        {"sample.xlsx", "s1.B5", "s1.B5 =D5/D$7 26.5% number raw 0.264705882352941 fmt percent(1)"},
        {"sample.xlsx", "'Q1 Sales'!A1:D20",
         "s1 \"Q1 Sales\" A1:E7, table Sales A3:E6\n"
         "A1 Q1 sales by region\n"
         "A2 Units and revenue in USD\n"
         "A3 Region|Share|Closed|Units\n"
         "A4 North|=D4/D$7\u219235.3%|2025-01-15|120\n"
         "A5 South|=D5/D$7\u219226.5%|2025-02-03|90\n"
         "A6 East|=D6/D$7\u219238.2%|2025-03-28|130\n"
         "A7 Total|||=SUM(D4:D6)\u2192340"},
        {"sample.xlsx", "s9", "error: no s9 (3 sheets)"},
    };
    for (const FileCase& c : cases) {
        std::string path = std::string(c.file) == "sample.xlsx" ? sample : fixture(c.file);
        std::string out = see_file(path, c.ref ? options(c.ref) : options());
        EXPECT_EQ(out, c.expected) << c.file << " " << (c.ref ? c.ref : "");
    }
    // The used range counts cells with content, while a merge is listed as stored. That is why s2
    // has the range A1:B5 beside the wider merge A1:C1.
    EXPECT_EQ(see_file(sample),
              "sample.xlsx xlsx 3 sheets\n"
              "s1 \"Q1 Sales\" A1:E7, table Sales A3:E6\n"
              "A1 Q1 sales by region\n"
              "A2 Units and revenue in USD\n"
              "A3 Region|Share|Closed|Units|Revenue\n"
              "A4 North|=D4/D$7\u219235.3%|2025-01-15|120|1500.5\n"
              "A5 South|=D5/D$7\u219226.5%|2025-02-03|90|1100\n"
              "A6 East|=D6/D$7\u219238.2%|2025-03-28|130|1720.25\n"
              "A7 Total|||=SUM(D4:D6)\u2192340|=SUM(E4:E6)\u21924320.75\n"
              "s2 \"Summary\" A1:B5, merged A1:C1, 1 chart\n"
              "A1 Quarterly summary\n"
              "A2 Best region|East\n"
              "A3 Growth|13%\n"
              "A4 Updated|2025-04-01T09:30\n"
              "A5 Units|='Q1 Sales'!D7\u2192340\n"
              "s3 \"Notes\" hidden A1\n"
              "A1 Figures are unaudited.");
}

TEST(XlsxSee, RealWorkbookBudgetSplit) {
    // Two sheets of 200 rows after a short one: each long sheet gets rows,
    // the first stopping near half of what the first two sheets leave.
    std::string out = see_file(fixture("lo.xlsx"));
    // The excess allowed over 4000 bytes is 70 for each of the three sheets, enough for a footer
    // apiece.
    EXPECT_LE(out.size(), 4000u + 3 * 70);
    // Both search strings run on into row 1, so a match proves that the sheet shows rows and not
    // just its summary.
    std::size_t a = out.find("s2 \"Long A\" A1:C200\nA1 Long A row 1|1|1.5\n");
    std::size_t b = out.find("s3 \"Long B\" A1:C200\nA1 Long B row 1|1|1.5\n");
    ASSERT_NE(a, std::string::npos) << out;
    ASSERT_NE(b, std::string::npos) << out;
    EXPECT_NE(out.find("more; see lo.xlsx s2.A"), std::string::npos);
    EXPECT_NE(out.find("more; see lo.xlsx s3.A"), std::string::npos);
    EXPECT_EQ(out.find("more; see lo.xlsx s1"), std::string::npos);
    // The search starts at the summary of s2 because s1 has an ellipsis of its own, in the cut
    // text of A7.
    std::size_t footer_a = out.find("\u2026", a);
    std::size_t second_rows = out.find('\n', b) + 1;
    std::size_t footer_b = out.find("\u2026", b);
    // The later sheet gets what the earlier one left, so about as much.
    std::size_t rows_a = footer_a - (out.find('\n', a) + 1);
    std::size_t rows_b = footer_b - second_rows;
    // The bound is well below an even split. It fails if one long sheet starves the other, not
    // when the exact cut moves.
    EXPECT_GT(rows_a, 1000u);
    EXPECT_GT(rows_b, 1000u);
}

// Takes see_file as the reference and compares the direct call, the command line and the MCP tool
// with it, for the full outline, a sheet, a range and a single cell.
TEST(XlsxSee, CommandLineAndMcpToolGiveTheSameText) {
    const std::string sample = QUIREPAD_SOURCE_DIR "/samples/sample.xlsx";
    for (const char* ref : {"", "s1", "'Q1 Sales'!A1:D20", "s1.C4"}) {
        lib::SeeOptions o;
        // An empty string in the list means no ref at all. The option, the argument and the JSON
        // field are left out, not sent empty.
        if (*ref) o.ref = ref;
        lib::Result<std::string> road = roads::run_see(sample, o);
        ASSERT_TRUE(road) << road.error().display();
        EXPECT_EQ(*road, see_file(sample, o));

        std::vector<std::string> args{"see", sample};
        if (*ref) args.push_back(ref);
        testproc::ProcessResult cli = testproc::run_quirepad(args);
        ASSERT_TRUE(cli.spawn_error.empty()) << cli.spawn_error;
        EXPECT_EQ(cli.exit_status, 0) << cli.err;
        // The command line ends its output with one newline that the other routes do not have.
        EXPECT_EQ(cli.out, *road + "\n");

        nlohmann::json call = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"},
                               {"params", {{"name", "quirepad_see"}, {"arguments", {{"path", sample}}}}}};
        if (*ref) call["params"]["arguments"]["ref"] = ref;
        auto reply = mcp::handle_request(call);
        ASSERT_TRUE(reply);
        EXPECT_EQ((*reply)["result"]["content"][0]["text"], *road);
        // The isError field may be absent from a successful reply, so a missing field is read as
        // false.
        EXPECT_NE((*reply)["result"].value("isError", false), true);
    }
    // A failure goes to standard error with exit status 1 and leaves standard output empty, so a
    // script reading the output never takes the message for an outline.
    testproc::ProcessResult bad = testproc::run_quirepad({"see", sample, "s9"});
    EXPECT_EQ(bad.exit_status, 1);
    EXPECT_EQ(bad.err, "error: no s9 (3 sheets)\n");
    EXPECT_EQ(bad.out, "");
}

// A workbook whose every text holds terminal controls: nothing but LF may
// reach standard output or standard error as a raw control byte.
TEST(XlsxSee, ControlsFromTheFileNeverReachTheConsoleRaw) {
    // Holds controls in two forms: character references, which become ESC and BEL only when the
    // XML is decoded, and a raw ESC byte. Filtering the file's bytes before parsing would
    // therefore miss half of them.
    const std::string esc = "&#27;]0;owned&#7;\x1b[2J";
    Book b;
    // Each cell carries the controls by a different route: shared strings, a formula, a number
    // format, an error value, a string result, an inline string and a number. The sheet name and
    // the table name below add two more.
    Sheet s{"S\x1b[31m\tx",
            sheet_xml(R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>)"
                      R"(<c r="C1"><f>"a&#10;)" + esc + R"("&amp;A1</f><v>1</v></c>)"
                      R"(<c r="D1" s="1"><v>5</v></c><c r="E1" t="e"><v>#)" + esc + R"(</v></c>)"
                      R"(<c r="F1" t="str"><v>)" + esc + R"(</v></c>)"
                      R"(<c r="G1" t="inlineStr"><is><t>)" + esc + R"(</t></is></c>)"
                      R"(<c r="H1"><v>1)" + esc + R"(</v></c></row>)")};
    s.rels = {{"t1", "table", "../tables/table1.xml"}};
    b.sheets.push_back(s);
    b.sheets.push_back({"C\x1b[2J\x07", "", "chartsheet"});
    b.parts = {{"xl/tables/table1.xml", R"(<table displayName="T&#27;[1m" ref="A1:B2"/>)"}};
    b.with_shared_strings = true;
    // The literal is split before the last c because a hex escape takes every hex digit that
    // follows, and "\x1bc" would be read as one oversized character.
    b.shared_strings = {"plain" + esc, "tab\there\r\x1b" "c"};
    b.styles = styles_xml({{164, "0.0\x1b[5m"}}, {"0", "164"});

    // The book has to be a real file because a separate process opens it.
    const std::string dir = testfs::make_temp_dir("xlsx-controls");
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/ctl.xlsx";
    {
        std::string bytes = book_bytes(b);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    auto clean = [](const std::string& text) {
        // The bytes are read as unsigned char because, where char is signed, the bytes of the
        // arrow and the ellipsis would be negative, fall below 0x20 and fail the test. LF is let
        // through as the outline's own line end.
        for (unsigned char ch : text)
            if ((ch < 0x20 && ch != '\n') || ch == 0x7F) return false;
        // C1 controls are two-byte sequences C2 80..C2 9F.
        for (std::size_t i = 0; i + 1 < text.size(); ++i)
            if (static_cast<unsigned char>(text[i]) == 0xC2 &&
                static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                static_cast<unsigned char>(text[i + 1]) <= 0x9F)
                return false;
        return true;
    };
    // The runs cover the full listing, a sheet, every cell alone and the chart sheet. The ref
    // "nope" puts the control in the argument instead of the file, so the error that repeats it is
    // checked too.
    std::vector<std::vector<std::string>> runs = {
        {"see", path, "--full"}, {"see", path, "s1"},    {"see", path, "s1.A1"}, {"see", path, "s1.B1"},
        {"see", path, "s1.C1"},  {"see", path, "s1.D1"}, {"see", path, "s1.E1"}, {"see", path, "s1.H1"},
        {"see", path, "s2"},     {"see", path, "nope\x1b[2J"}, {"see", path, "s1.F1"}, {"see", path, "s1.G1"},
    };
    for (const auto& args : runs) {
        testproc::ProcessResult r = testproc::run_quirepad(args);
        ASSERT_TRUE(r.spawn_error.empty()) << r.spawn_error;
        EXPECT_TRUE(clean(r.out)) << args.back() << ": " << r.out;
        EXPECT_TRUE(clean(r.err)) << args.back() << ": " << r.err;
        // Empty output would pass the two checks above without proving anything.
        EXPECT_FALSE(r.out.empty() && r.err.empty()) << args.back();
        // The controls reached the outline, in their visible form.
        EXPECT_TRUE((r.out + r.err).contains("\\u{1B}")) << args.back() << ": " << r.out << r.err;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

TEST(XlsxSee, ManySheetsStayWithinTheBudget) {
    Book b;
    for (int i = 1; i <= 800; ++i)
        b.sheets.push_back({fmt::format("Sheet{}", i),
                            sheet_xml(R"(<row r="1">)" + c_num("A1", "1") + c_num("B1", "2") + "</row>")});
    // Index 400 is sheet s401. It lies beyond what either budget reaches: a sheet line takes at
    // least 18 bytes, so 4120 bytes hold fewer than 230 of them. The first sheet left out is thus
    // an ordinary one, as the last check in the loop expects.
    b.sheets[400] = Sheet{"Chart", "", "chartsheet"};
    // The sheet lines and every sheet's own footer come off the budget; the
    // sheets that find none left are counted in one closing footer.
    for (std::uint64_t budget : {4000u, 300u}) {
        std::string out = see(b, options(std::nullopt, budget));
        EXPECT_LE(out.size(), budget + 120) << budget;
        // Searching from the end finds the closing footer, since sheets cut short earlier have
        // footers that begin the same way.
        std::size_t footer = out.rfind("\n\u2026 +");
        ASSERT_NE(footer, std::string::npos) << out;
        std::size_t shown = 0;
        // Sheet lines start with s and row lines with a column letter in capitals, so a newline
        // followed by s counts the sheets listed.
        for (std::size_t at = out.find("\ns"); at != std::string::npos; at = out.find("\ns", at + 1)) ++shown;
        // The compared text runs to the end of the output, so this also proves that nothing
        // follows the footer. With 100 sheets shown it would read "+700 more" and point to s101.
        EXPECT_EQ(out.substr(footer + 1),
                  fmt::format("\u2026 +{} more; see book.xlsx s{} or --full", 800 - shown, shown + 1))
            << out;
        // The footer's ref opens the first sheet left out.
        EXPECT_TRUE(see(b, options(fmt::format("s{}", shown + 1)))
                        .starts_with(fmt::format("s{} \"Sheet{}\" A1:B1\n", shown + 1, shown + 1)));
    }
    EXPECT_LT(see(b, options(std::nullopt, 300)).size(), see(b).size());
    // The full option wins even over a budget of 0.
    std::string full = see(b, options(std::nullopt, 0, true));
    EXPECT_FALSE(full.contains("\u2026")) << full.substr(full.size() - 200);
    EXPECT_TRUE(full.contains("\ns401 \"Chart\" chart sheet\ns402 \"Sheet402\" A1:B1\nA1 1|2\n"));
    EXPECT_TRUE(full.ends_with("s800 \"Sheet800\" A1:B1\nA1 1|2"));
    // A zoom's own line is shown whatever the budget.
    EXPECT_EQ(see(b, options("s800", 0)), "s800 \"Sheet800\" A1:B1\n\u2026 +1 more; see book.xlsx s800.A1:B1 or --full");
    // A chart sheet has no rows to leave out, so even a budget of 0 brings no footer.
    EXPECT_EQ(see(b, options("s401", 0)), "s401 \"Chart\" chart sheet");
}

TEST(XlsxSee, RefsStayInsideTheSheetLimits) {
    struct Case {
        const char* rows;
        const char* outline;
    };
    // XFC and XFD are the last two columns. In the second case the cells without r continue from
    // XFC1 to XFD1 and then two places past the edge, so "1|2" is shown and two cells are counted
    // outside. Only cells with content are counted, and a sheet with nothing inside the limits
    // reads "empty" before the count.
    const Case cases[] = {
        // A row numbered 0, and one past the last row: their cells have no ref.
        {R"(<row r="0"><c><v>1</v></c></row><row r="2"><c r="A2"><v>2</v></c></row><row r="1048577"><c><v>3</v></c></row>)",
         "s1 \"Sheet1\" A2, 2 cells outside A1:XFD1048576 not shown\nA2 2"},
        // Cells without r counted on past XFD.
        {R"(<row r="1"><c r="XFC1"><v>1</v></c><c><v>2</v></c><c><v>3</v></c><c><v>4</v></c></row>)",
         "s1 \"Sheet1\" XFC1:XFD1, 2 cells outside A1:XFD1048576 not shown\nXFC1 1|2"},
        {R"(<row r="0"><c><v>1</v></c></row>)", "s1 \"Sheet1\" empty, 1 cell outside A1:XFD1048576 not shown"},
        // Without content nothing is said.
        {R"(<row r="0"><c s="1"/></row><row r="1"><c r="A1"><v>1</v></c></row>)", "s1 \"Sheet1\" A1\nA1 1"},
    };
    for (const Case& c : cases) {
        Book b = one_sheet(c.rows);
        EXPECT_EQ(see(b, options("s1")), c.outline) << c.rows;
        // A full view with a budget of 0 gives the same text, so the count of outside cells
        // belongs to the summary line.
        EXPECT_EQ(see(b, options("s1", 0, true)), c.outline) << c.rows;
    }
}

TEST(XlsxSee, EmptyCachedResultIsNoResult) {
    // openpyxl writes <v></v> after every formula.
    Book b = one_sheet(R"(<row r="1"><c r="A1"><v>2</v></c><c r="B1"><f>A1*2</f><v></v></c><c r="C1"><v></v></c>)"
                       R"(<c r="D1" t="str"><f>"x"</f><v></v></c></row>)");
    // With the setting on, any stored result would get the marker. B1 shows none, which proves
    // that its empty value was dropped and not shown as stale.
    b.workbook_extra = R"(<calcPr fullCalcOnLoad="1"/>)";
    EXPECT_EQ(see(b, options("B1")), "s1.B1 =A1*2");
    EXPECT_EQ(see(b, options("C1")), "s1.C1 empty");
    // An empty text is a result: Excel writes an empty string so.
    EXPECT_EQ(see(b, options("D1")),
              "s1.D1 =\"x\" \"\"? string\n? = result from before the last edit; recalculated when opened");
    EXPECT_EQ(see(b, options("s1.A1:B1")), "s1 \"Sheet1\" A1:D1\nA1 2|=A1*2");
}

TEST(XlsxSee, LegendOnlyWithAShownMarker) {
    // The row with the '?' is the first one the budget leaves out.
    std::string rows = R"(<row r="1"><c r="A1"><f>1+1+1+1+1+1+1+1</f><v>8</v></c></row>)";
    // These rows take 8 or 9 bytes each and would fit where the longer first row does not.
    for (int r = 2; r <= 30; ++r) rows += fmt::format(R"(<row r="{0}">{1}</row>)", r, c_str(fmt::format("A{}", r), "text"));
    Book b = one_sheet(rows);
    b.workbook_extra = R"(<calcPr fullCalcOnLoad="1"/>)";
    const std::string legend = "? = result from before the last edit; recalculated when opened";
    // Header and summary take 23 + 19 = 42 of the 60 bytes, leaving 18, and row 1 needs 25. The
    // listing stops at the first row that does not fit and does not try the shorter ones after it,
    // so all 30 rows are left out and the legend with them.
    EXPECT_EQ(see(b, options(std::nullopt, 60)),
              "book.xlsx xlsx 1 sheet\ns1 \"Sheet1\" A1:A30\n\u2026 +30 more; see book.xlsx s1.A1:A30 or --full");
    EXPECT_EQ(see(b, options("s1", 0)), "s1 \"Sheet1\" A1:A30\n\u2026 +30 more; see book.xlsx s1.A1:A30 or --full");
    // Shown, it brings the legend.
    EXPECT_EQ(see(b, options("s1.A1:A2")), "s1 \"Sheet1\" A1:A30\n" + legend + "\nA1 =1+1+1+1+1+1+1+1\u21928?\nA2 text");
}

TEST(XlsxSee, CellsAreLabelledByTheirOwnRef) {
    // B5 and C5 stand inside row 3 and keep their own refs. The next cell has no r: its column
    // follows C, but its row comes from the row element, so it is D3. A change of row number
    // starts a new label even between neighbouring columns, and the cells stay on one output line
    // because they share a row element.
    Book b = one_sheet(R"(<row r="3"><c r="A3"><v>1</v></c><c r="B5"><v>2</v></c><c r="C5"><v>3</v></c><c><v>4</v></c></row>)"
                       R"(<row r="7"><c r="B9"><v>5</v></c></row>)");
    // A cell without r belongs to its row element.
    EXPECT_EQ(see(b, options("s1")), "s1 \"Sheet1\" A3:D9\nA3 1  B5 2|3  D3 4\nB9 5");
    EXPECT_EQ(see(b, options("s1.B5")), "s1.B5 2 number");
    EXPECT_EQ(see(b, options("s1.D3")), "s1.D3 4 number");
    EXPECT_EQ(see(b, options("s1.B9")), "s1.B9 5 number");
    // Lookup goes by the cell's own ref. B5 is the only column B cell inside row 3, so B3 is
    // empty.
    EXPECT_EQ(see(b, options("s1.B3")), "s1.B3 empty");
}

}  // namespace
