// The spreadsheet model and the sheet grid: sheets and their flags under any
// prefixes, charts by the manifest, and the walk over repeats, containers,
// spans, matrix ranges and the sheet limits, shown as compact dumps.

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ods/ods.hpp"
#include "ods_test_util.hpp"

namespace {

using namespace odstest;
using cells::CellRange;

// "r1x1[c1x1 c2x3] r2x5[]": each row run with its cell runs.
std::string dump_rows(const ods::OdsGrid& g) {
    std::string out;
    for (const ods::OdsRow& r : g.rows) {
        if (!out.empty()) out += ' ';
        fmt::format_to(std::back_inserter(out), "r{}x{}[", r.row, r.repeat);
        for (std::size_t k = 0; k < r.cells.size(); ++k)
            fmt::format_to(std::back_inserter(out), "{}c{}x{}", k ? " " : "", r.cells[k].col,
                           r.cells[k].repeat);
        out += ']';
    }
    return out;
}

// Prints each range as col1,row1-col2,row2 with the column first, so B1:C3 reads "2,1-3,3". Ranges
// keep the grid's order and are parted by a blank; an empty list gives an empty string, which is
// how the tables below say "no range".
std::string dump_ranges(const std::vector<CellRange>& ranges) {
    std::string out;
    for (const CellRange& r : ranges)
        fmt::format_to(std::back_inserter(out), "{}{},{}-{},{}", out.empty() ? "" : " ", r.col1,
                       r.row1, r.col2, r.row2);
    return out;
}

// The sheet number counts from 0. The grid names its elements by node index, so a test that looks
// at a node must read it from the tree of the same Book and keep that Book alive beside the grid.
ods::OdsGrid grid_of(const Book& b, std::size_t sheet = 0) { return ods::build_grid(b.model, sheet); }

// Flags are compared exactly: display="false" hides a sheet, but "False" does not, and
// protected="true" protects while "TRUE" and " true" do not. A style name that matches no style
// leaves the sheet visible.
TEST(OdsModel, SheetsFlagsAndPrefixes) {
    std::string styles =
        R"(<style:style style:name="hid" style:family="table"><style:table-properties table:display="false"/></style:style>)"
        R"(<style:style style:name="Cap" style:family="table"><style:table-properties table:display="False"/></style:style>)";
    // The third table carries another one inside a cell and the last is a bare self-closing
    // element, so the list must take the tables directly under the spreadsheet body and nothing
    // deeper. Four sheets come out of five table elements.
    auto b = model_of(content(table("A", "", R"( table:style-name="hid" table:protected="true")") +
                                  table("B", "", R"( table:style-name="Cap" table:protected="TRUE")") +
                                  table("C", "<table:table-row><table:table-cell><table:table table:name=\"inner\"/></table:table-cell></table:table-row>",
                                        R"( table:style-name="nosuch" table:protected=" true")") +
                                  "<table:named-expressions/><table:table/>",
                              styles));
    const auto& s = b->model.sheets;
    ASSERT_EQ(s.size(), 4u);  // the nested table is no sheet; a table without a name is
    EXPECT_EQ(s[0].name, "A");
    EXPECT_TRUE(s[0].hidden);
    EXPECT_TRUE(s[0].is_protected);
    EXPECT_FALSE(s[1].hidden);
    EXPECT_FALSE(s[1].is_protected);
    EXPECT_FALSE(s[2].hidden);
    EXPECT_FALSE(s[2].is_protected);
    EXPECT_EQ(s[3].name, "");

    // Other prefixes for the same namespaces read the same.
    std::string other =
        R"(<?xml version="1.0"?><o:document-content xmlns:o="urn:oasis:names:tc:opendocument:xmlns:office:1.0")"
        R"( xmlns:t="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:x="urn:oasis:names:tc:opendocument:xmlns:text:1.0">)"
        R"(<o:body><o:spreadsheet><t:table t:name="Only"><t:table-row><t:table-cell o:value-type="string"><x:p>hi</x:p></t:table-cell></t:table-row></t:table>)"
        R"(</o:spreadsheet></o:body></o:document-content>)";
    auto o = model_of(other);
    ASSERT_EQ(o->model.sheets.size(), 1u);
    EXPECT_EQ(o->model.sheets[0].name, "Only");
    // The dump needs office:value-type, the table elements and the paragraph at once, so it comes
    // out right when names are resolved by namespace URI and not by prefix.
    EXPECT_EQ(see(other), "book.ods ods 1 sheet\ns1 \"Only\" A1\nA1 hi");

    // A spreadsheet body without tables still builds a model; the empty sheet list is a valid
    // result and not an error.
    auto none = model_of(content(""));
    EXPECT_TRUE(none->model.sheets.empty());
}

// The cases follow how far reading gets: broken XML, a wrong root element, a root without a body,
// and a body of another document kind. Each stage has its own message, so swapping the checks
// inside build_model would show here.
TEST(OdsModel, Refusals) {
    struct Case {
        std::string content;
        std::string error;
    };
    const Case cases[] = {
        {"<a><b></a>", "XML error near byte"},
        {fmt::format(R"(<office:document{}/>)", NAMESPACES),
         "content.xml is not an OpenDocument content part (<office:document>)"},
        {fmt::format(R"(<office:document-content{}/>)", NAMESPACES), "document has no office:body"},
        {fmt::format(R"(<office:document-content{}><office:body><office:text/></office:body></office:document-content>)",
                     NAMESPACES),
         "this file has no spreadsheet body"},
    };
    for (const Case& c : cases) {
        lib::Result<ods::OdsSpreadsheet> m = ods::build_model(c.content, std::nullopt, std::nullopt);
        ASSERT_FALSE(m) << c.content;
        // rfind with position 0 can match at the start alone, which makes this a prefix test. The
        // byte offset that follows "XML error near byte" is thereby left open.
        EXPECT_EQ(m.error().display().rfind(c.error, 0), 0u) << m.error().display();
    }
    // The content is good from here on, so the failure must come from the optional part. Leaving a
    // part out is accepted, as the calls with std::nullopt show, but a part that is given has to
    // parse: "<x>" is never closed.
    std::string good = content(table("A", ""));
    EXPECT_FALSE(ods::build_model(good, std::string_view("<x>"), std::nullopt));
    EXPECT_FALSE(ods::build_model(good, std::nullopt, std::string_view("<x>")));
}

// An object counts when its link, with leading "./" steps and a trailing slash set aside, names a
// manifest entry of the chart type. Object 1 has the slash in the manifest, Object 2 in the link.
// Object 3 is listed as a formula and the fourth object has no link, so the count is 2.
TEST(OdsModel, ChartsCountOnlyObjectsTheManifestListsAsCharts) {
    std::string sheet = table(
        "A", row(R"(<table:table-cell><draw:frame><draw:object xlink:href="./Object 1"/></draw:frame>)"
                 R"(<draw:frame><draw:object xlink:href="././Object 2/"/></draw:frame>)"
                 R"(<draw:frame><draw:object xlink:href="./Object 3"/></draw:frame>)"
                 R"(<draw:frame><draw:object/></draw:frame></table:table-cell>)"));
    std::string entries_xml =
        R"(<manifest:file-entry manifest:full-path="Object 1/" manifest:media-type="application/vnd.oasis.opendocument.chart"/>)"
        R"(<manifest:file-entry manifest:full-path="Object 2" manifest:media-type="application/vnd.oasis.opendocument.chart"/>)"
        R"(<manifest:file-entry manifest:full-path="Object 3/" manifest:media-type="application/vnd.oasis.opendocument.formula"/>)";
    auto b = model_of(content(sheet), std::nullopt, manifest(entries_xml));
    std::vector<xml::NodeIndex> nodes = xml::descendants(b->model.tree, b->model.sheets[0].table);
    EXPECT_EQ(ods::count_charts(b->model, nodes), 2u);
    // Without a manifest nothing is known to be a chart, so the count is 0. The node list from the
    // first model can be used again because both trees are parsed from the same content and number
    // their nodes alike.
    auto without = model_of(content(sheet));
    EXPECT_EQ(ods::count_charts(without->model, nodes), 0u);
}

// A count that can't be read, or is zero or negative, falls back to 1, so that an element present
// in the file still stands for one row. Blanks around the number and a plus sign are accepted.
TEST(OdsGrid, RepeatCount) {
    struct Case {
        const char* attr;
        std::uint32_t want;
    };
    // The two large values end differently: 5000000 can be read and is cut to the 1048576 rows of
    // a sheet, while the 23-digit number doesn't fit and is treated as unreadable, which gives 1.
    const Case cases[] = {
        {"", 1},       {R"( table:number-rows-repeated="0")", 1},
        {R"( table:number-rows-repeated="-3")", 1},     {R"( table:number-rows-repeated="abc")", 1},
        {R"( table:number-rows-repeated="")", 1},       {R"( table:number-rows-repeated=" 7 ")", 7},
        {R"( table:number-rows-repeated="+7")", 7},     {R"( table:number-rows-repeated="+")", 1},
        {R"( table:number-rows-repeated="99999999999999999999999")", 1},
        {R"( table:number-rows-repeated="5000000")", 1048576},
    };
    for (const Case& c : cases) {
        auto b = model_of(content(table("A", row("", c.attr))));
        // Takes the table's first child as the row. This holds because table() is given exactly
        // one row here and no column elements before it.
        xml::NodeIndex r = *b->model.tree.children(b->model.sheets[0].table).begin();
        // The attribute is asked for by its local name, without the table prefix.
        EXPECT_EQ(ods::repeat_count(b->model, r, "number-rows-repeated"), c.want) << c.attr;
    }
}

// The grid is cut at 1048576 rows and 16384 columns. past_limits tells whether something with
// content fell away; cutting off empty cells or rows leaves it false, because office programs
// write such tails as a matter of course.
TEST(OdsGrid, RowsCellsAndLimits) {
    const std::string filled = num("1");
    struct Case {
        const char* what;
        std::string rows;
        std::string want;
        bool past_limits;
    };
    // In the first case row 1 is taken, so a run of 1048576 rows starting at row 2 keeps 1048575.
    // In the second, rows 1048571 to 1048576 remain of ten, which is a run of 6, and the four lost
    // rows had values. In the nested case five row elements give four runs, since the one inside
    // table:shapes is not a sheet row.
    const Case cases[] = {
        {"LibreOffice's empty tail is cut to the last row, silently",
         row(filled) + row(empty_cells(1024), R"( table:number-rows-repeated="1048576")"),
         "r1x1[c1x1] r2x1048575[c1x1024]", false},
        {"a repeated row with a value running past the last row",
         row(filled, R"( table:number-rows-repeated="1048570")") + row(filled, R"( table:number-rows-repeated="10")"),
         "r1x1048570[c1x1] r1048571x6[c1x1]", true},
        {"a row that starts past the last row is dropped",
         row("", R"( table:number-rows-repeated="1048576")") + row(filled), "r1x1048576[]", true},
        {"an empty row past the last row is dropped silently",
         row("", R"( table:number-rows-repeated="1048576")") + row(empty_cells(3)), "r1x1048576[]", false},
        {"a cell run with content wider than the sheet",
         row(fmt::format(R"(<table:table-cell table:number-columns-repeated="20000" office:value-type="float" office:value="1"/>)")),
         "r1x1[c1x16384]", true},
        {"an empty cell run wider than the sheet", row(empty_cells(20000)), "r1x1[c1x16384]", false},
        {"cells past the last column", row(empty_cells(16384) + filled), "r1x1[c1x16384]", true},
        {"the whole 16384-cell row LibreOffice writes",
         row(filled + empty_cells(16383), R"( table:number-rows-repeated="2")"), "r1x2[c1x1 c2x16383]", false},
        {"covered cells occupy their columns",
         row("<table:covered-table-cell table:number-columns-repeated=\"2\"/>" + filled),
         "r1x1[c1x2 c3x1]", false},
        {"other row children are skipped",
         row("<text:soft-page-break/>" + filled + filled), "r1x1[c1x1 c2x1]", false},
        {"header rows, groups and row lists number rows in document order",
         "<table:table-header-rows>" + row(filled) + "</table:table-header-rows>" +
             "<table:table-row-group>" + row(filled, R"( table:number-rows-repeated="3")") +
             "<table:table-row-group>" + row(filled) + "</table:table-row-group></table:table-row-group>" +
             "<table:table-rows>" + row(filled) + "</table:table-rows>" + "<table:shapes>" + row(filled) + "</table:shapes>",
         "r1x1[c1x1] r2x3[c1x1] r5x1[c1x1] r6x1[c1x1]", false},
        {"a sheet without rows", "<table:table-column/>", "", false},
    };
    for (const Case& c : cases) {
        auto b = model_of(content(table("A", c.rows)));
        ods::OdsGrid g = grid_of(*b);
        EXPECT_EQ(dump_rows(g), c.want) << c.what;
        // The dump alone can't tell the cases apart: a run of 20000 filled cells and one of 20000
        // empty cells both print c1x16384, and the flag is what differs.
        EXPECT_EQ(g.past_limits, c.past_limits) << c.what;
    }
}

// Columns are collected through groups and header containers with a running position, as rows are.
// The row holders are direct children of the table that are rows or contain rows, listed in
// document order.
TEST(OdsGrid, RowHoldersAndColumns) {
    std::string rows =
        "<table:table-column-group><table:table-column table:number-columns-repeated=\"16000\"/>"
        "<table:table-header-columns><table:table-column table:number-columns-repeated=\"1024\" "
        "table:default-cell-style-name=\"pc\"/></table:table-header-columns></table:table-column-group>"
        "<table:table-column/>" +
        std::string("<table:table-header-rows>") + row(num("1")) + row(num("2")) + "</table:table-header-rows>" +
        row(num("3")) + "<table:table-row-group>" + row(num("4")) + "</table:table-row-group>";
    auto b = model_of(content(table("A", rows)));
    ods::OdsGrid g = grid_of(*b);
    // Three column elements give two runs. The first two fill the sheet up to column 16384, so the
    // last element would start at 16385 and is dropped.
    ASSERT_EQ(g.columns.size(), 2u);
    EXPECT_EQ(g.columns[0].repeat, 16000u);
    EXPECT_EQ(g.columns[1].col, 16001u);
    // The run asks for 1024 columns but starts at 16001, so 16384 - 16000 = 384 are left for it.
    // The default cell style survives the cut.
    EXPECT_EQ(g.columns[1].repeat, 384u);
    EXPECT_EQ(g.columns[1].default_cell_style, "pc");
    // The header rows and the group appear once each; the column group never.
    ASSERT_EQ(g.row_holders.size(), 3u);
    EXPECT_EQ(b->model.tree.name(g.row_holders[0]), "table:table-header-rows");
    EXPECT_EQ(b->model.tree.name(g.row_holders[1]), "table:table-row");
    EXPECT_EQ(b->model.tree.name(g.row_holders[2]), "table:table-row-group");
}

// Merges and matrix formulas are read by different rules. A merge may give one extent and counts
// on a plain cell alone; a matrix needs both sizes and counts on a covered cell too. In both, a
// size of 0 is taken as 1.
TEST(OdsGrid, SpansAndMatrixRanges) {
    // The attributes are pasted straight behind the value, so a non-empty argument has to begin
    // with a blank.
    auto cell = [](std::string_view attrs) {
        return fmt::format(R"(<table:table-cell office:value-type="float" office:value="1"{}/>)", attrs);
    };
    struct Case {
        const char* what;
        std::string rows;
        std::string spans;
        std::string matrix;
    };
    // Merge extents are read more strictly than repeat counts: " 2" is no merge, though " 7 " is a
    // good repeat. 4294967295 still fits 32 bits and gives a range whose last row is held at
    // 4294967294; one more no longer fits and gives no range. A merge in a row repeated four times
    // yields a single range at its first row.
    const Case cases[] = {
        {"a merge of 2 columns", row(cell(R"( table:number-columns-spanned="2")")), "1,1-2,1", ""},
        {"a merge with a blank before its count is none",
         row(cell(R"( table:number-columns-spanned=" 2")")), "", ""},
        {"a merge of 0 rows and 3 columns",
         row(cell(R"( table:number-columns-spanned="3" table:number-rows-spanned="0")")), "1,1-3,1", ""},
        {"a merge on a covered cell is none",
         row(R"(<table:covered-table-cell table:number-columns-spanned="2"/>)"), "", ""},
        {"a merge in a repeated run is recorded once, at its start",
         row(num("1") + cell(R"( table:number-columns-spanned="2" table:number-rows-spanned="2")"),
             R"( table:number-rows-repeated="4")"),
         "2,1-3,2", ""},
        {"an enormous extent saturates",
         row(cell(R"( table:number-rows-spanned="4294967295")")), "1,1-1,4294967294", ""},
        {"an extent past 32 bits is no span",
         row(cell(R"( table:number-rows-spanned="4294967296")")), "", ""},
        {"a matrix needs both sizes",
         row(cell(R"( table:number-matrix-columns-spanned="2")")), "", ""},
        {"a matrix of 2 by 3",
         row(num("1") + cell(R"( table:number-matrix-columns-spanned="2" table:number-matrix-rows-spanned="3")")),
         "", "2,1-3,3"},
        {"an unreadable matrix size is none",
         row(cell(R"( table:number-matrix-columns-spanned="2" table:number-matrix-rows-spanned="")")), "", ""},
        {"a matrix on a covered cell counts",
         row(R"(<table:covered-table-cell table:number-matrix-columns-spanned="+1" table:number-matrix-rows-spanned="0"/>)"),
         "", "1,1-1,1"},
    };
    // Both lists are checked in every case, so a merge can't slip into the matrix ranges or the
    // other way round.
    for (const Case& c : cases) {
        auto b = model_of(content(table("A", c.rows)));
        ods::OdsGrid g = grid_of(*b);
        EXPECT_EQ(dump_ranges(g.spans), c.spans) << c.what;
        EXPECT_EQ(dump_ranges(g.matrix_ranges), c.matrix) << c.what;
    }
}

// C1 has just a style and a note and row 53 a covered cell, so neither widens the range. The left
// and top edge come from B2, whose formula attribute counts though it is empty; the right edge
// from D, where a text:list counts as text; the bottom from the run of 50 rows that starts at row
// 3, so 3 + 50 - 1 = 52.
TEST(OdsGrid, ContentAndUsedRange) {
    std::string rows =
        row(empty_cells(2) + R"(<table:table-cell table:style-name="x"><office:annotation><text:p>n</text:p></office:annotation></table:table-cell>)") +
        row(empty_cells(1) + R"(<table:table-cell table:formula="">)" + "</table:table-cell>") +
        row(empty_cells(3) + R"(<table:table-cell><text:list/></table:table-cell>)", R"( table:number-rows-repeated="50")") +
        row(R"(<table:covered-table-cell office:value-type="float"/>)");
    auto b = model_of(content(table("A", rows)));
    ods::OdsGrid g = grid_of(*b);
    std::optional<CellRange> used = ods::used_range(g.rows, b->model);
    ASSERT_TRUE(used);
    EXPECT_EQ(cells::range_name(*used), "B2:D52");
    // Index 1 is column C: the two empty cells before it form a single run at index 0.
    EXPECT_FALSE(ods::cell_has_content(b->model, g.rows[0].cells[1].node));  // style and note only
    EXPECT_FALSE(ods::cell_has_content(b->model, g.rows[3].cells[0].node));  // covered

    // Cells without content give no range at all, which callers must tell apart from a range of
    // one cell.
    auto empty = model_of(content(table("A", row(empty_cells(5)))));
    EXPECT_FALSE(ods::used_range(grid_of(*empty).rows, empty->model));
}

// The rows form three runs: row 1, rows 2 to 1001, and row 1002. A lookup returns the run that
// contains the number, so the result's own row or column may be smaller than the one asked for.
TEST(OdsGrid, FindRowAndCellAndFormulas) {
    std::string rows = row(num("1")) + row(empty_cells(2) + num("2"), R"( table:number-rows-repeated="1000")") +
                       row(R"(<table:table-cell table:formula="of:=1"/><table:covered-table-cell table:formula="of:=2"/>)");
    auto b = model_of(content(table("A", rows)));
    ods::OdsGrid g = grid_of(*b);
    ASSERT_NE(ods::find_row(g, 500), nullptr);
    EXPECT_EQ(ods::find_row(g, 500)->row, 2u);
    EXPECT_EQ(ods::find_row(g, 1002)->row, 1002u);
    // Past the last run the answer is null, for rows as for cells below, so a caller has to test
    // it before use.
    EXPECT_EQ(ods::find_row(g, 1003), nullptr);
    const ods::OdsRow& r = *ods::find_row(g, 2);
    // Column 2 lies in the empty run that starts at column 1 and covers two columns, so the run's
    // start comes back.
    EXPECT_EQ(ods::find_cell(r, 2)->col, 1u);
    EXPECT_EQ(ods::find_cell(r, 3)->col, 3u);
    EXPECT_EQ(ods::find_cell(r, 4), nullptr);

    std::vector<xml::NodeIndex> all = xml::descendants(b->model.tree, b->model.sheets[0].table);
    std::span<const xml::NodeIndex> span(all);
    // The iterator is passed by reference and moves on with each call, so repeated calls walk the
    // cells once in document order. The first call skips the cells without a formula; the second
    // resumes behind the match, passes over the covered cell and reaches the end.
    auto it = span.begin();
    EXPECT_EQ(ods::next_cell_formula(b->model, it, span.end()), "of:=1");
    EXPECT_EQ(ods::next_cell_formula(b->model, it, span.end()), std::nullopt);  // covered cells pass
}

}  // namespace
