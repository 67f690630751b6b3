// The see outline of spreadsheets: sheet lines, row lines with gaps and
// folded repeats, the budget shared by sheets, ranges, the single-cell
// detail, the refs shared with workbooks, LibreOffice-made files, the see
// road and the MCP tool, and file text kept off the console.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "roads/roads.hpp"
#include "mcp/server.hpp"
#include "ods/ods.hpp"
#include "ods_test_util.hpp"
#include "sheet_ref_cases.hpp"

namespace {

using namespace odstest;

// The count goes into a row attribute, so the file holds one row element whatever n is. That lets
// tests describe a million rows without building them.
std::string repeated(std::string_view cells_xml, std::uint32_t n) {
    return row(cells_xml, fmt::format(R"( table:number-rows-repeated="{}")", n));
}

TEST(OdsSee, SheetLinesAndRows) {
    // The gaps decide the layout of row 1. The single empty cell at C1 stays on the line as an
    // empty field, giving x|y||z, while the three empty cells E1 to G1 end the stretch, and w
    // starts a new one with its own ref, H1. In row 2 the first formula has a stored value and
    // shows it after an arrow; the second has none, so it shows the formula alone.
    std::string book = content(
        table("Data", row(str("x") + str("y") + empty_cells(1) + str("z") + empty_cells(3) + str("w")) +
                          row(R"X(<table:table-cell table:formula="of:=SUM([.B1:.B2])" office:value-type="float" office:value="42"><text:p>42</text:p></table:table-cell>)X"
                              R"(<table:table-cell table:formula="of:=[.A1]"/>)")) +
            table("Gone", "", R"( table:style-name="hid")"),
        R"(<style:style style:name="hid" style:family="table"><style:table-properties table:display="false"/></style:style>)");
    // The arrow is written as UTF-8 bytes, and the literal is split before 42 because a hex escape
    // takes every hex digit that follows: \x9242 would be read as one escape.
    EXPECT_EQ(see(book),
              "book.ods ods 2 sheets\n"
              "s1 \"Data\" A1:H2\n"
              "A1 x|y||z  H1 w\n"
              "A2 =SUM(B1:B2)\xE2\x86\x92" "42|=A1\n"
              "s2 \"Gone\" hidden empty");
    // A ref gives no header, only that sheet.
    EXPECT_EQ(see(book, options("s2")), "s2 \"Gone\" hidden empty");
    EXPECT_EQ(see(book, options("Data!A1:B2")),
              "s1 \"Data\" A1:H2\nA1 x|y\nA2 =SUM(B1:B2)\xE2\x86\x92" "42|=A1");
    // A missing sheet is reported with the number of sheets there are. The next check shows that a
    // bare cell ref is refused when the book has more than one sheet, with the qualified spelling
    // offered in the message.
    EXPECT_EQ(see(book, options("s9")), "error: no s9 (2 sheets)");
    EXPECT_EQ(see(book, options("B3")), "error: which sheet? write s1.B3 (2 sheets)");
}

// A ruby's annotation is no part of the cell's text, as LibreOffice shows it.
TEST(OdsSee, RubyCellShowsItsBase) {
    std::string book = content(table(
        "R", row(str("<text:ruby><text:ruby-base>\u6771\u4eac</text:ruby-base><text:ruby-text>\u3068\u3046"
                     "\u304d\u3087\u3046</text:ruby-text></text:ruby> station"))));
    EXPECT_EQ(see(book), "book.ods ods 1 sheet\ns1 \"R\" A1\nA1 \u6771\u4eac station");
}

TEST(OdsSee, RepeatedRowsFoldAndRepeatedCellsAreCut) {
    // One stored row stands for 500. Full mode lifts the budget, so the cut after 100 rows seen
    // below comes from the folding of repeats and not from lack of room.
    std::string book = content(table("A", repeated(str("r") + num("1"), 500)));
    std::string out = see(book, options(std::nullopt, 4000, true));
    std::vector<std::string> lines;
    // Splits the outline at newlines. When no newline is left, lf becomes the size, so the last
    // line is kept and at moves past the end, which stops the loop.
    for (std::size_t at = 0, lf; at <= out.size(); at = lf + 1) {
        lf = out.find('\n', at);
        if (lf == std::string::npos) lf = out.size();
        lines.push_back(out.substr(at, lf - at));
    }
    // Two header lines (book and sheet), the first 100 rows of the run, and one fold line standing
    // for the other 400.
    ASSERT_EQ(lines.size(), 2u + 100u + 1u);
    EXPECT_EQ(lines[1], "s1 \"A\" A1:B500");
    EXPECT_EQ(lines[2], "A1 r|1");
    EXPECT_EQ(lines[101], "A100 r|1");
    EXPECT_EQ(lines[102], "  \xE2\x80\xA6 rows 101-500 repeat the row above");
    // A view that starts inside the run numbers from there and folds at its end.
    EXPECT_EQ(see(book, options("s1.A499:B505")),
              "s1 \"A\" A1:B500\nA499 r|1\nA500 r|1");

    // 300 equal cells: 256 of them shown.
    std::string wide = content(table("A", row(
        R"(<table:table-cell table:number-columns-repeated="300" office:value-type="float" office:value="0"><text:p>0</text:p></table:table-cell>)")));
    std::string line = see(wide, options(std::nullopt, 4000, true));
    std::size_t pipes = static_cast<std::size_t>(std::count(line.begin(), line.end(), '|'));
    // 256 shown cells are joined by 255 bars. The sheet line holds no bar, so counting over the
    // whole output is exact.
    EXPECT_EQ(pipes, 255u);
    // The extent still covers all 300 columns although fewer are printed: K is 11 and N is 14, so
    // KN is 11 * 26 + 14 = 300.
    EXPECT_NE(line.find("s1 \"A\" A1:KN1"), std::string::npos);
}

TEST(OdsSee, BudgetPerSheetAndResumeRefs) {
    std::string rows;
    // Each row prints as about 20 characters with its newline, so 40 rows need over 800 and cannot
    // fit the budget of 600 used below. The cut must fall inside this sheet.
    for (int r = 1; r <= 40; ++r)
        rows += row(str(fmt::format("row {}", r)) + num("1") + num("2") + num("3") + num("4") + num("5"));
    std::string book = content(table("Budget", rows) + table("Costs", row(str("tail"))));
    std::string out = see(book, options(std::nullopt, 600));
    EXPECT_NE(out.find("s1 \"Budget\" A1:F40\nA1 row 1|1|2|3|4|5\n"), std::string::npos) << out;
    // The first ellipsis in the output belongs to the Budget sheet, as nothing printed before it
    // contains one. The hint is then taken up to the end of that line.
    std::size_t footer = out.find("\xE2\x80\xA6 +");
    ASSERT_NE(footer, std::string::npos) << out;
    std::string hint = out.substr(footer, out.find('\n', footer) - footer);
    // The first left-out row resumes to the view's bottom right corner.
    EXPECT_NE(hint.find("; see book.ods s1.A"), std::string::npos) << hint;
    EXPECT_NE(hint.find(":F40 or --full"), std::string::npos) << hint;
    // The next sheet still gets its share.
    EXPECT_NE(out.find("s2 \"Costs\" A1\nA1 tail"), std::string::npos) << out;

    // Of the 40 rows some are shown, and the rest are counted from the first left out.
    std::size_t shown = 0;
    // Counts the row lines of the first sheet. The bound at the footer matters: the Costs sheet
    // also prints a line starting with A1, which would otherwise be counted.
    for (std::size_t at = out.find("\nA"); at != std::string::npos && at < footer; at = out.find("\nA", at + 1)) ++shown;
    // Rows are shown without holes from row 1, so the number shown fixes both figures. With 25
    // rows shown, the hint would say +15 more and resume at A26.
    EXPECT_EQ(hint, fmt::format("\xE2\x80\xA6 +{} more; see book.ods s1.A{}:F40 or --full", 40 - shown,
                                shown + 1))
        << out;
}

TEST(OdsSee, SingleCellView) {
    // The data styles differ in the parts they contain, and that decides the format name: a date
    // style with only a day reads as date, and one that also has hours reads as datetime. The
    // style named child has no data style of its own, so its format must come through its parent,
    // pct.
    std::string styles = fmt::format(
        R"(<?xml version="1.0"?><office:document-styles{}><office:styles>)"
        R"(<number:percentage-style style:name="P1"><number:number number:decimal-places="1"/></number:percentage-style>)"
        R"(<number:date-style style:name="D"><number:day/></number:date-style>)"
        R"(<number:date-style style:name="DT"><number:day/><number:hours/></number:date-style>)"
        R"(<number:time-style style:name="T"><number:hours/></number:time-style>)"
        R"(<number:currency-style style:name="C"><number:number/></number:currency-style>)"
        R"(<number:boolean-style style:name="B"><number:boolean/></number:boolean-style>)"
        R"(<number:text-style style:name="X"><number:text-content/></number:text-style>)"
        R"(<number:number-style style:name="N"><number:number number:decimal-places="2"/></number:number-style>)"
        R"(<style:style style:name="pct" style:family="table-cell" style:data-style-name="P1"/>)"
        R"(<style:style style:name="child" style:family="table-cell" style:parent-style-name="pct"/>)"
        R"(<style:style style:name="date" style:family="table-cell" style:data-style-name="D"/>)"
        R"(<style:style style:name="dt" style:family="table-cell" style:data-style-name="DT"/>)"
        R"(<style:style style:name="time" style:family="table-cell" style:data-style-name="T"/>)"
        R"(<style:style style:name="cur" style:family="table-cell" style:data-style-name="C"/>)"
        R"(<style:style style:name="bool" style:family="table-cell" style:data-style-name="B"/>)"
        R"(<style:style style:name="text" style:family="table-cell" style:data-style-name="X"/>)"
        R"(<style:style style:name="num" style:family="table-cell" style:data-style-name="N"/>)"
        R"(<style:style style:name="plain" style:family="table-cell"/>)"
        R"(</office:styles></office:document-styles>)",
        NAMESPACES);
    // 100 characters over the 2000 that the single-cell line prints, so B2 must show the cut text,
    // an ellipsis and the full length.
    std::string long_text(2100, 'x');
    // Columns A and B default to pct, column C has no default style, and no column element reaches
    // D or beyond. Row 3 has a default of its own, date. Cells without a style name therefore show
    // which default applies: B1 takes the column's, H3 the row's, and E1 finds none.
    std::string rows =
        "<table:table-column table:default-cell-style-name=\"pct\" table:number-columns-repeated=\"2\"/>"
        "<table:table-column/>" +
        row(R"X(<table:table-cell table:style-name="pct" table:formula="of:=SUM([.B1:.B2])" office:value-type="percentage" office:value="0.125"><text:p>12.5%</text:p></table:table-cell>)X"
            R"(<table:table-cell office:value-type="percentage" office:value="0.5"><text:p>50.0%</text:p></table:table-cell>)"
            R"(<table:table-cell table:style-name="plain" office:value-type="float" office:value="0.5"><text:p>0.5</text:p></table:table-cell>)"
            R"(<table:table-cell table:style-name="child" office:value-type="float" office:value="2"/>)"
            R"(<table:table-cell table:formula="of:=1/0"/>)"
            R"(<table:table-cell table:formula="of:=[.A1]&amp;&quot;|&quot;"/>)") +
        row(str("42") + str(long_text) + R"(<table:table-cell table:number-columns-spanned="3"/><table:covered-table-cell table:number-columns-repeated="2"/>)" +
            R"(<table:covered-table-cell/>)") +
        row(R"(<table:table-cell table:style-name="date" office:value-type="date" office:date-value="2024-02-29T00:00:00"/>)"
            R"(<table:table-cell table:style-name="dt" office:value-type="date" office:date-value="2024-02-29T10:30:00"/>)"
            R"(<table:table-cell table:style-name="time" office:value-type="time" office:time-value="PT10H30M00S"/>)"
            R"(<table:table-cell table:style-name="cur" office:value-type="currency" office:value="3"><text:p>3 €</text:p></table:table-cell>)"
            R"(<table:table-cell table:style-name="bool" office:value-type="boolean" office:boolean-value="true"/>)"
            R"(<table:table-cell table:style-name="text" office:value-type="string"><text:p>t</text:p></table:table-cell>)"
            R"(<table:table-cell table:style-name="num" office:value-type="float" office:value="1.5"><text:p>1.50</text:p></table:table-cell>)"
            R"(<table:table-cell office:value-type="float" office:value="45000"/>)",
            R"( table:default-cell-style-name="date")");
    std::vector<testzip::Entry> e = entries(content(table("A", rows)), styles);
    // The raw value appears where the displayed text differs from the stored number: 12.5% against
    // 0.125, or 1.50 against 1.5. C1 shows 0.5 for a stored 0.5 and so has no raw part. Plain
    // number and text styles add no fmt part, as G3 and F3 show. The merge at C2 spans three
    // columns, so D2 and E2 lie inside it, while the extra covered cell at F2 belongs to no merge.
    const std::pair<const char*, std::string> cases[] = {
        {"s1.A1", "s1.A1 =SUM(B1:B2) 12.5% number raw 0.125 fmt percent(1)"},
        {"s1.B1", "s1.B1 50.0% number raw 0.5 fmt percent(1)"},  // the column's default style
        {"s1.C1", "s1.C1 0.5 number"},                           // its own style counts alone
        {"s1.D1", "s1.D1 2 number fmt percent(1)"},              // no paragraph: no raw; parent's format
        {"s1.E1", "s1.E1 =1/0"},  // no style, no row default, no column run
        {"s1.F1", "s1.F1 =A1&\"|\""},  // one cell's line: '|' as stored, no row-line escape
        {"s1.A2", "s1.A2 \"42\" string fmt percent(1)"},  // the column's default
        {"s1.B2", "s1.B2 \"" + std::string(2000, 'x') + "\xE2\x80\xA6\" (2100 chars) string fmt percent(1)"},
        {"s1.C2", "s1.C2 empty"},
        {"s1.D2", "s1.D2 inside merged C2:E2"},
        {"s1.F2", "s1.F2 empty"},  // covered, outside every merge
        {"s1.A3", "s1.A3 2024-02-29 date fmt date"},
        {"s1.B3", "s1.B3 2024-02-29T10:30 date fmt datetime"},
        {"s1.C3", "s1.C3 10:30 time fmt time"},
        {"s1.D3", "s1.D3 3 \xE2\x82\xAC number raw 3 fmt currency"},
        {"s1.E3", "s1.E3 TRUE bool fmt boolean"},
        {"s1.F3", "s1.F3 \"t\" string"},
        {"s1.G3", "s1.G3 1.50 number raw 1.5"},
        {"s1.H3", "s1.H3 45000 number fmt date"},  // the row's default style
        {"s1.I3", "s1.I3 empty"},
        {"s1.Z99", "s1.Z99 empty"},
        {"A!XFD1048576", "s1.XFD1048576 empty"},
    };
    // The last case names the sheet as A, yet the answer says s1: replies use the sheet number
    // whichever way the ref was written.
    for (const auto& [ref, want] : cases) EXPECT_EQ(see_entries(e, options(ref)), want) << ref;
}

TEST(OdsSee, RefsShareTheWorkbookGrammar) {
    // The cases come from a shared table, so a change to the grammar made for one format shows up
    // here as a difference in the parsed ref or in the exact error text.
    for (const sheetrefs::RefCase& c : sheetrefs::cases()) {
        std::vector<ods::OdsSheetEntry> sheets;
        for (std::string_view name : c.sheets) sheets.push_back(ods::OdsSheetEntry{std::string(name)});
        lib::Result<cells::SheetRef> r = ods::parse_sheet_ref(sheets, c.ref);
        // A case with an expected ref must parse to it; a case without one must fail with exactly
        // the listed message.
        if (c.want) {
            ASSERT_TRUE(r) << c.ref << ": " << r.error().display();
            EXPECT_EQ(*r, *c.want) << c.ref;
        } else {
            ASSERT_FALSE(r) << c.ref;
            EXPECT_EQ(r.error().display(), c.error) << c.ref;
        }
    }
    std::vector<ods::OdsSheetEntry> two{{"Budget"}, {"BUDGET2"}};
    // The match ignores case but needs the whole name: budget2 finds BUDGET2 at index 1, counting
    // from zero, and is not taken for Budget.
    EXPECT_EQ(*ods::resolve_sheet(two, "budget2"), 1u);
}

TEST(OdsSee, NeverExpandsARepeat) {
    // A sheet of a row repeated 1,048,000 times with 16,384 repeated cells is
    // held as the few runs written in the file, and the outline prints a
    // bounded number of lines of it whatever the budget.
    std::string big = content(table("A", row(str("head")) +
                                              repeated(R"(<table:table-cell table:number-columns-repeated="16384" office:value-type="float" office:value="7"><text:p>7</text:p></table:table-cell>)",
                                                       1048000) +
                                              repeated(empty_cells(16384), 575)));
    // Looks at the grid itself before the printed outline, because short output alone would not
    // prove that the repeats were kept as runs in memory.
    auto book = model_of(big);
    ods::OdsGrid grid = ods::build_grid(book->model, 0);
    // Three runs for three row elements: the head row, the 1,048,000 filled rows and the 575 empty
    // ones. Together they make 1,048,576 rows, the full height of a sheet.
    ASSERT_EQ(grid.rows.size(), 3u);
    // At most one cell run per row run. The bound leaves room for the empty tail to hold no cells
    // at all.
    for (const ods::OdsRow& r : grid.rows) EXPECT_LE(r.cells.size(), 1u);
    EXPECT_EQ(grid.rows[1].repeat, 1048000u);
    EXPECT_EQ(grid.rows[1].cells[0].repeat, 16384u);

    std::string out = see(big, options());
    // Full mode with a budget of 0 is the case in which nothing but the folding limits the size of
    // the output.
    std::string full_out = see(big, options(std::nullopt, 0, true));
    // The extent stops at the last row with content, 1 + 1,048,000 = 1,048,001. The 575 empty rows
    // after it do not count.
    EXPECT_NE(out.find("s1 \"A\" A1:XFD1048001"), std::string::npos);
    // The run starts at row 2, so its 100 printed rows end at row 101 and the fold begins at 102.
    EXPECT_NE(full_out.find("  \xE2\x80\xA6 rows 102-1048001 repeat the row above"), std::string::npos);
    // A generous ceiling from the two limits: 100 rows of 256 cells at 4 bytes each, 102,400
    // bytes. Each cell here takes about two, a digit and a bar.
    EXPECT_LT(full_out.size(), 100u * 256u * 4u);
    // A cell deep inside both repeats is answered from the runs, with nothing expanded to reach
    // it.
    EXPECT_EQ(see(big, options("s1.C500000")), "s1.C500000 7 number");
}

TEST(OdsSee, FileTextNeverReachesTheConsoleRaw) {
    // C0 controls can only come as character references, which XML 1.0
    // forbids but readers meet; C1 controls are plain UTF-8.
    std::string book = content(
        table("a&#x1b;[2J\xC2\x9B" "b",
              row(R"(<table:table-cell office:value-type="string"><text:p>x&#x7;y&#x1b;]0;t&#x7;</text:p></table:table-cell>)"
                  R"(<table:table-cell office:value-type="float" office:value="1"><text:p>1&#x1b;[H</text:p></table:table-cell>)"
                  R"(<table:table-cell table:formula="of:=&quot;&#x1b;[31m&quot;&amp;[.A1]&#x9b;" office:value-type="date" office:date-value="2024&#x1b;"/>)"
                  R"(<table:table-cell office:value-type="time" office:time-value="&#x1b;x&#x85;"/>)")));
    // Reports whether a string still holds a control character: C0 other than newline, DEL, or C1.
    // Newline is let through because the outline itself uses it between lines.
    auto raw = [](const std::string& s) {
        for (std::size_t i = 0; i < s.size(); ++i) {
            // Without this cast, bytes from 0x80 up would be negative where char is signed, and
            // ordinary UTF-8 text would pass for a C0 control.
            unsigned char c = static_cast<unsigned char>(s[i]);
            if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
            // In UTF-8 the C1 controls U+0080 to U+009F are the byte 0xC2 followed by 0x80 to
            // 0x9F. Both bytes must be tested, as 0xC2 also begins printable characters such as
            // the no-break space.
            if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                static_cast<unsigned char>(s[i + 1]) <= 0x9F)
                return true;
        }
        return false;
    };
    // The empty string stands for a call without a ref. The last entry carries an escape character
    // in the ref itself, so the error message that quotes it must escape it as well.
    for (const char* ref : {"", "s1", "s1.A1", "s1.B1", "s1.C1", "s1.D1", "x\x1b[2J"}) {
        std::string out = *ref ? see(book, options(ref)) : see(book);
        EXPECT_FALSE(raw(out)) << ref << ": " << out;
        // Being free of controls is not enough, since dropping them would also pass. The visible
        // escape proves that the reader is told what the file or ref contained.
        EXPECT_NE(out.find("\\u{1B}"), std::string::npos) << ref << ": " << out;
    }
}

TEST(OdsSee, LibreOfficeBook) {
    const std::string f = fixture("book.ods");
    std::string out = see_file(f);
    // Compares everything up to the second sheet. Cells covered by a merge keep their place as
    // empty fields, which is why three bars separate the title at A1 from the notes at D1. The
    // text 42 is quoted to tell it from a number, and text with a line break is quoted with the
    // break written as \n, so a row stays on one line.
    EXPECT_EQ(out.substr(0, out.find("\ns2 ")),
              "book.ods ods 4 sheets\n"
              "s1 \"Budget\" A1:F8, merged A1:C1 D1:F1\n"
              "A1 Budget 2024|||Notes\n"
              "A2 Rent|10.0%|1,200.00 \xE2\x82\xAC|2024-02-29|2024-03-05T13:45|13:45\n"
              "A3 Food|2.5%|TRUE|\"42\"|38%|3.14\n"
              "A4 Total|=SUM(B2:B3)\xE2\x86\x92" "12.5%|=Costs!B2*2\xE2\x86\x92" "2|=IF(B4>0,\"yes;no\",\"no\")\xE2\x86\x92yes;no"
              "|=SUM(Amounts)\xE2\x86\x92" "12.50%|='Q1 2024'!A1&\"!\"\xE2\x86\x92hidden!\n"
              "A5 \"first line\\nsecond line\"|500.0%|=MMULT(B2:B3,TRANSPOSE(B2:B3))\xE2\x86\x92" "0.01|0.0025\n"
              "A6 same|700.0%|0.0025|0.000625\n"
              "A7 same|700.0%|7\n"
              "A8 same|700.0%|7");
    // A hidden sheet still lists its rows, and a sheet without content is reduced to its sheet
    // line.
    EXPECT_NE(out.find("\ns3 \"Q1 2024\" hidden A1\nA1 hidden\ns4 \"Empty\" empty"), std::string::npos) << out;
    // The long sheet is cut by its share of the budget with a resume ref.
    EXPECT_NE(out.find("more; see book.ods s2.A"), std::string::npos) << out;
    EXPECT_NE(out.find(":B151 or --full"), std::string::npos) << out;

    EXPECT_EQ(see_file(f, options("s1.B4")), "s1.B4 =SUM(B2:B3) 12.5% number raw 0.125 fmt percent(1)");
    EXPECT_EQ(see_file(f, options("s1.B1")), "s1.B1 inside merged A1:C1");
    // The display rounds 0.375 to 38%, so the raw part is what keeps the exact value visible.
    EXPECT_EQ(see_file(f, options("s1.E3")), "s1.E3 38% number raw 0.375 fmt percent(0)");
    EXPECT_EQ(see_file(f, options("s1.F2")), "s1.F2 13:45 time fmt time");
    EXPECT_EQ(see_file(f, options("s1.E2")), "s1.E2 2024-03-05T13:45 date fmt datetime");
    EXPECT_EQ(see_file(f, options("s1.C3")), "s1.C3 TRUE bool fmt boolean");
    EXPECT_EQ(see_file(f, options("s1.A5")), "s1.A5 \"first line\\nsecond line\" string");
    EXPECT_EQ(see_file(f, options("s1.A1000")), "s1.A1000 empty fmt percent(1)");  // the styled tail
    EXPECT_EQ(see_file(f, options("s1.B1000")), "s1.B1000 empty fmt percent(1)");
    // Quotes around a sheet name that does not need them are accepted. The sheet line describes
    // the whole sheet, so it still names the merge D1:F1, which lies outside this view.
    EXPECT_EQ(see_file(f, options("'Budget'!A1:C5")),
              "s1 \"Budget\" A1:F8, merged A1:C1 D1:F1\n"
              "A1 Budget 2024\n"
              "A2 Rent|10.0%|1,200.00 \xE2\x82\xAC\n"
              "A3 Food|2.5%|TRUE\n"
              "A4 Total|=SUM(B2:B3)\xE2\x86\x92" "12.5%|=Costs!B2*2\xE2\x86\x92" "2\n"
              "A5 \"first line\\nsecond line\"|500.0%|=MMULT(B2:B3,TRANSPOSE(B2:B3))\xE2\x86\x92" "0.01");
    EXPECT_EQ(see_file(f, options("s9")), "error: no s9 (4 sheets)");
}

TEST(OdsSee, ConvertedWorkbooks) {
    std::string out = see_file(fixture("from_openpyxl.ods"));
    // The inner find gives the first newline and the outer one the second, so the comparison
    // covers the book line and the first sheet line.
    EXPECT_EQ(out.substr(0, out.find('\n', out.find('\n') + 1)),
              "from_openpyxl.ods ods 5 sheets\ns1 \"Formats\" A1:L17, merged D1:F1 D3:E4, 1 chart");
    EXPECT_NE(out.find("\ns2 \"Hidden\" hidden A1\nA1 secret\n"), std::string::npos) << out;
    // A sheet with a chart but no cells is called empty, yet its chart is still counted.
    EXPECT_NE(out.find("\ns4 \"Chart1\" empty, 1 chart\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nB16 =B2:B3*2\xE2\x86\x92"), std::string::npos) << out;
    // The name contains a space, so the ref has to quote it.
    EXPECT_EQ(see_file(fixture("from_openpyxl.ods"), options("'Q1 Sales'!A1")), "s5.A1 \"Q1\" string");

    std::string lo = see_file(fixture("from_lo.ods"));
    // A stored error result is shown after the arrow like any other result, here #DIV/0!.
    EXPECT_NE(lo.find("A2 north|12.5|=B2*2\xE2\x86\x92" "25|=B2>10\xE2\x86\x92TRUE|=A2&\"!\"\xE2\x86\x92north!|=1/0\xE2\x86\x92#DIV/0!|2023-03-15"),
              std::string::npos) << lo;
    // Two sheets are cut in the same outline, and each has a footer with a ref into its own rows.
    EXPECT_NE(lo.find("more; see from_lo.ods s2.A"), std::string::npos) << lo;
    EXPECT_NE(lo.find("more; see from_lo.ods s3.A"), std::string::npos) << lo;
}

TEST(OdsSee, ThroughTheSeeRoadAndTheMcpTool) {
    const std::string f = fixture("book.ods");
    lib::SeeOptions o;
    o.ref = "s1.B4";
    // The expected line is the one that LibreOfficeBook gets for this cell, so the road must pass
    // the ref on and add nothing to the answer.
    lib::Result<std::string> r = roads::run_see(f, o);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(*r, "s1.B4 =SUM(B2:B3) 12.5% number raw 0.125 fmt percent(1)");

    nlohmann::json request = {
        {"jsonrpc", "2.0"}, {"id", 7}, {"method", "tools/call"},
        {"params", {{"name", "quirepad_see"}, {"arguments", {{"path", f}, {"ref", "Budget!A1:B2"}}}}}};
    std::optional<nlohmann::json> reply = mcp::handle_request(request);
    ASSERT_TRUE(reply);
    const nlohmann::json& result = (*reply)["result"];
    // The default of false lets a reply that leaves the field out count as a success.
    EXPECT_FALSE(result.value("isError", false));
    EXPECT_EQ(result["content"][0]["text"],
              "s1 \"Budget\" A1:F8, merged A1:C1 D1:F1\nA1 Budget 2024\nA2 Rent|10.0%");

    // Swaps the arguments alone; the method, id and tool name stay as they were for the second
    // call.
    request["params"]["arguments"] = {{"path", f}, {"ref", "s9"}};
    reply = mcp::handle_request(request);
    ASSERT_TRUE(reply);
    // A failed view comes back as a tool result marked isError, with the message as its text, so
    // the caller can read why.
    EXPECT_TRUE((*reply)["result"].value("isError", false));
    EXPECT_NE((*reply)["result"]["content"][0]["text"].get<std::string>().find("no s9 (4 sheets)"), std::string::npos);
}

TEST(OdsSee, PackageRefusals) {
    std::vector<testzip::Entry> e = entries(content(table("A", "")));
    // The first entry holds the package's media type. Changing it alone, with a valid spreadsheet
    // body left in place, shows that the declared type is enough for a refusal.
    e[0].data = "application/vnd.oasis.opendocument.text";
    EXPECT_EQ(see_entries(e),
              "error: this .ods says it is 'application/vnd.oasis.opendocument.text', not "
              "'application/vnd.oasis.opendocument.spreadsheet'; templates, master documents and "
              "other OpenDocument types are not supported");
    std::vector<testzip::Entry> bad_styles = entries(content(table("A", "")), std::string("<x>"));
    // Searching backwards from position 0 can match nowhere but the start, so this tests the
    // prefix and leaves the parser's own wording open. The content is well formed here; the broken
    // styles part alone makes the call fail.
    EXPECT_EQ(see_entries(bad_styles).rfind("error: XML ", 0), 0u);
    // Here the media type is right but the body is that of a text document, so the refusal has to
    // come from the content.
    std::string text_body = fmt::format(
        R"(<office:document-content{}><office:body><office:text/></office:body></office:document-content>)", NAMESPACES);
    EXPECT_EQ(see(text_body), "error: this file has no spreadsheet body");
    // A spreadsheet body without tables is valid and gives the book line alone, not an error.
    EXPECT_EQ(see(content("")), "book.ods ods 0 sheets");
}

}  // namespace

namespace {

TEST(OdsSee, ManySheetsStayWithinTheBudget) {
    std::string sheets;
    for (int i = 1; i <= 800; ++i) sheets += table(fmt::format("Sheet{}", i), row(num("1") + num("2")));
    std::string book = content(sheets);
    // The sheet lines and every sheet's own footer come off the budget; the
    // sheets that find none left are counted in one closing footer.
    for (std::uint64_t budget : {4000u, 300u}) {
        std::string out = see(book, options(std::nullopt, budget));
        // The allowance of 120 bytes is for the closing footer, which may be written after the
        // budget has run out.
        EXPECT_LE(out.size(), budget + 120) << budget;
        // Searches from the end because sheets can have footers of their own earlier in the
        // output; the closing one is the last.
        std::size_t footer = out.rfind("\n\xE2\x80\xA6 +");
        ASSERT_NE(footer, std::string::npos) << out;
        std::size_t shown = 0;
        // Counts sheet lines. The output opens with the book line, so each sheet line, s1
        // included, has a newline before it.
        for (std::size_t at = out.find("\ns"); at != std::string::npos; at = out.find("\ns", at + 1)) ++shown;
        // Taking the rest of the output also proves that nothing follows the closing footer. With
        // 100 sheets shown it would read +700 more and point to s101.
        EXPECT_EQ(out.substr(footer + 1),
                  fmt::format("\xE2\x80\xA6 +{} more; see book.ods s{} or --full", 800 - shown, shown + 1))
            << out;
        // Follows the hint: the ref it names must open the first sheet that was left out, so no
        // sheet is skipped or shown twice.
        EXPECT_TRUE(see(book, options(fmt::format("s{}", shown + 1)))
                        .starts_with(fmt::format("s{} \"Sheet{}\" A1:B1\n", shown + 1, shown + 1)));
    }
    EXPECT_LT(see(book, options(std::nullopt, 300)).size(), see(book).size());
    std::string full = see(book, options(std::nullopt, 0, true));
    EXPECT_FALSE(full.contains("\xE2\x80\xA6"));
    EXPECT_TRUE(full.ends_with("s800 \"Sheet800\" A1:B1\nA1 1|2"));
    // With no budget at all, a named sheet still prints its sheet line. Its single row becomes the
    // +1, and the hint gives that row's range.
    EXPECT_EQ(see(book, options("s800", 0)),
              "s800 \"Sheet800\" A1:B1\n\xE2\x80\xA6 +1 more; see book.ods s800.A1:B1 or --full");
}

TEST(OdsSee, RefsStayInsideTheSheetLimits) {
    struct Case {
        std::string rows;
        // The sheet line and the first row line expected for the ref s1, which gives no book line.
        const char* outline;
        const char* cell;  // a covered cell and its line
        const char* line;
    };
    const std::string covered = "<table:covered-table-cell/>";
    // The limits are column XFD, number 16384, and row 1048576. In the third case 16383 empty
    // cells put the first x exactly at XFD and its four repeats past the edge. In the last case
    // 16382 put x at XFC, so a span of two ends exactly at XFD and the note about outside content
    // must not appear.
    const Case cases[] = {
        // A span of 10^9 columns is cut at XFD, and one of 10^9 rows at the last row.
        {row(str("x", R"( table:number-columns-spanned="1000000000")") + covered),
         "s1 \"A\" A1, merged A1:XFD1, content outside A1:XFD1048576 not shown\nA1 x", "s1.B1",
         "s1.B1 inside merged A1:XFD1"},
        {row(str("x", R"( table:number-rows-spanned="1000000000")")) + row(covered),
         "s1 \"A\" A1, merged A1:A1048576, content outside A1:XFD1048576 not shown\nA1 x", "s1.A2",
         "s1.A2 inside merged A1:A1048576"},
        // Content repeated past XFD is left out, and said so.
        {row(empty_cells(16383) + str("x", R"( table:number-columns-repeated="5")")),
         "s1 \"A\" XFD1, content outside A1:XFD1048576 not shown\nXFD1 x", "s1.XFD1", "s1.XFD1 \"x\" string"},
        // A span that ends at the edge is whole.
        {row(empty_cells(16382) + str("x", R"( table:number-columns-spanned="2")") + covered),
         "s1 \"A\" XFC1, merged XFC1:XFD1\nXFC1 x", "s1.XFD1", "s1.XFD1 inside merged XFC1:XFD1"},
    };
    for (const Case& c : cases) {
        std::string book = content(table("A", c.rows));
        std::string out = see(book, options("s1"));
        EXPECT_EQ(out.substr(0, out.find('\n', out.find('\n') + 1)), c.outline) << c.rows;
        // Asks for a cell under the merge, to check that the clipped range is also what the
        // single-cell lookup uses.
        EXPECT_EQ(see(book, options(c.cell)), c.line) << c.rows;
    }
}

TEST(OdsSee, EmptyResultIsNoResult) {
    // Both formula cells declare a float but have an empty value; the second also has an empty
    // paragraph. Neither counts as a result, so no arrow, type or raw part may follow the formula,
    // in the cell view or in the row line.
    std::string book = content(table(
        "A", row(num("2") +
                 R"(<table:table-cell table:formula="of:=[.A1]*2" office:value-type="float" office:value=""/>)"
                 R"(<table:table-cell table:formula="of:=[.A1]*2" office:value-type="float" office:value=""><text:p/></table:table-cell>)")));
    EXPECT_EQ(see(book, options("s1.B1")), "s1.B1 =A1*2");
    EXPECT_EQ(see(book, options("s1.C1")), "s1.C1 =A1*2");
    EXPECT_EQ(see(book, options("s1")), "s1 \"A\" A1:C1\nA1 2|=A1*2|=A1*2");
}

}  // namespace
