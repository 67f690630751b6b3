// The worksheet model: row and cell numbering with and without r, formula
// ranges and shared masters, merged ranges, columns, tables, charts and the
// used range.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xlsx/xlsx.hpp"
#include "xlsx_test_util.hpp"

namespace {

using namespace xlsxtest;
using cells::CellRange;

// Gives one line per row, as "5: A5 B5", by walking the half-open index range from first to end
// that the row owns in the model's flat cell list. Cells print in stored order with their own row
// number, so a cell whose reference names another row stays visible.
std::vector<std::string> positions(const xlsx::SheetModel& m) {
    std::vector<std::string> out;
    for (const xlsx::RowRecord& r : m.rows) {
        std::string row = std::to_string(r.row) + ":";
        for (std::size_t i = r.first; i < r.end; ++i)
            row += " " + cells::cell_name(m.cells[i].row, m.cells[i].col);
        out.push_back(row);
    }
    return out;
}

// A row without a readable r takes the number after the previous row: the plain row following 5
// becomes 6, and r="x" becomes 7. "+9" reads as 9, and the lower-case b9 reads as B9.
TEST(XlsxSheet, RowsAndCellsWithAndWithoutR) {
    auto s = sheet_model(one_sheet(
        "<row><c/></row>"
        R"(<row r="5"><c/><c/><c r="E5"/><c/><c r="C7"/><c/><c r="A0"/><c r="ABCD5"/></row>)"
        "<row><c/></row><row r=\"x\"><c/></row>"
        R"(<row r="+9"><c r="b9"/></row>)"));
    // In row 5 a cell without r goes one column past the cell before it, on the row's own number:
    // E5 leads to F5, and C7 to D5. A0 and ABCD5 are no valid references, so they count as having
    // no r and give E5 and F5 again; repeated positions are kept.
    EXPECT_EQ(positions(s->model), (std::vector<std::string>{
                                        "1: A1",
                                        "5: A5 B5 E5 F5 C7 D5 E5 F5",
                                        "6: A6",
                                        "7: A7",
                                        "9: B9",
                                    }));
}

TEST(XlsxSheet, FormulaRangesAndSharedMasters) {
    auto s = sheet_model(one_sheet(
        R"(<row r="1"><c r="A1"><f t="shared" ref="A1:A10" si="0">B1*2</f><v>2</v></c>)"
        R"(<c r="B1"><f t="shared" ref="B2" si="1">C1</f></c>)"
        R"(<c r="C1"><f t="shared" si="2">X</f></c>)"
        R"(<c r="D1"><f t="array" ref="D1:D3">E1:E3</f></c>)"
        R"(<c r="E1"><f t="array" ref="nonsense">E1</f></c>)"
        R"(<c r="F1"><f t="shared" si="0"/></c></row>)",
        R"(<mergeCells><mergeCell ref="A1:B2"/><mergeCell ref="bad"/><mergeCell ref="D4:C3"/></mergeCells>)"));
    const xlsx::SheetModel& m = s->model;
    // Masters map the si text to an index into cells. C1 has no ref and so is no master, and F1,
    // which repeats si 0 without a ref, does not displace A1.
    ASSERT_EQ(m.shared_masters.size(), 2u);
    EXPECT_EQ(m.shared_masters.at("0"), 0u);
    EXPECT_EQ(m.shared_masters.at("1"), 1u);
    // B1 is a master but gets no range, as its ref is the single cell B2, which does not cover B1.
    ASSERT_EQ(m.shared_ranges.size(), 1u);
    // CellRange takes column before row, so A1:A10 is {1, 1, 1, 10}; swapping the pairs would
    // describe A1:J1.
    EXPECT_EQ(m.shared_ranges.at(xlsx::cell_key(1, 1)), (CellRange{1, 1, 1, 10}));
    EXPECT_EQ(m.array_ranges, (std::vector<CellRange>{{4, 1, 4, 3}}));
    // D4:C3 is put in order as C3:D4, and the unreadable "bad" is dropped without failing the
    // load.
    EXPECT_EQ(m.merged_ranges, (std::vector<CellRange>{{1, 1, 2, 2}, {3, 3, 4, 4}}));
}

TEST(XlsxSheet, ColumnsDimensionAndPrefix) {
    Book b;
    b.sheets.push_back({"S", R"(<x:worksheet xmlns:x="urn:x"><x:dimension ref="A1"/><x:cols><x:col min="2" max="4" style="3"/><x:col min="7"/><x:col/><x:col min="a" max="5"/></x:cols><x:sheetData><x:row><x:c><x:v>1</x:v></x:c></x:row></x:sheetData></x:worksheet>)"});
    auto s = sheet_model(b);
    const xlsx::SheetModel& m = s->model;
    // The prefix is kept with its colon, ready to be put before an element name.
    EXPECT_EQ(m.prefix, "x:");
    EXPECT_TRUE(m.dimension);
    EXPECT_TRUE(m.sheet_data);
    ASSERT_EQ(m.cols.size(), 4u);
    EXPECT_EQ(m.cols[0].min, 2u);
    EXPECT_EQ(m.cols[0].max, 4u);
    EXPECT_EQ(m.cols[0].style, "3");
    // A missing max falls back to min, so the entry covers column 7 alone.
    EXPECT_EQ(m.cols[1].max, 7u);
    EXPECT_FALSE(m.cols[1].style);
    // Entries with a missing or unreadable min stay in the list with 0, which is no column number
    // since columns count from 1. Code that walks cols has to expect it.
    EXPECT_EQ(m.cols[2].min, 0u);
    EXPECT_EQ(m.cols[3].min, 0u);
    EXPECT_EQ(m.cols[3].max, 5u);
    EXPECT_EQ(xlsx::used_range(m), (CellRange{1, 1, 1, 1}));
}

TEST(XlsxSheet, UsedRangeCountsOnlyCellsWithContent) {
    auto styled = sheet_model(one_sheet(R"(<row r="2"><c r="B2" s="1"/><c r="Z9" s="2"></c></row>)"));
    // A style alone is no content, whether the cell is self-closed or has separate start and end
    // tags.
    EXPECT_FALSE(xlsx::used_range(styled->model));
    auto formula = sheet_model(one_sheet(
        R"(<row r="2"><c r="B2" s="1"/><c r="D4"><f>1+1</f></c><c r="C3" t="inlineStr"><is><t>x</t></is></c><c r="Q1" s="1"/></row>)"));
    // D4 counts for its formula although it has no value, and C3 for its inline string, giving
    // C3:D4. The cells' own references decide, not the enclosing row 2, and the styled B2 and Q1
    // do not widen the range.
    EXPECT_EQ(xlsx::used_range(formula->model), (CellRange{3, 3, 4, 4}));
    EXPECT_FALSE(xlsx::cell_has_content(formula->model, formula->model.cells[0]));
    EXPECT_TRUE(xlsx::cell_has_content(formula->model, formula->model.cells[1]));
}

TEST(XlsxSheet, TablesAndChartsThroughRelationships) {
    Book b;
    Sheet s{"S", sheet_xml(R"(<row r="1"><c r="A1"><v>1</v></c></row>)")};
    s.rels = {{"t1", "table", "../tables/table1.xml"},
              {"t2", "table", "../tables/table2.xml"},
              {"t3", "table", "../tables/table3.xml"},
              {"t4", "table", "../tables/table4.xml"},
              {"t5", "table", "../tables/missing.xml"},
              {"t6", "table", "http://example.com/t.xml", true},
              {"d1", "drawing", "../drawings/drawing1.xml"},
              {"d2", "drawing", "../drawings/drawing2.xml"},
              {"h1", "hyperlink", "http://example.com", true}};
    b.sheets.push_back(s);
    b.parts = {
        {"xl/tables/table1.xml", R"(<table displayName="Sales" name="Table1" ref="A1:C5"/>)"},
        {"xl/tables/table2.xml", R"(<table name="Only" ref="B2:B3" headerRowCount="0"/>)"},
        {"xl/tables/table3.xml", R"(<table ref="D1:E2" headerRowCount="00"/>)"},
        {"xl/tables/table4.xml", R"(<table displayName="Bad" ref="nope"/>)"},
        {"xl/drawings/_rels/drawing1.xml.rels",
         rels_xml({{"c1", "chart", "../charts/chart1.xml"},
                   {"c2", "http://schemas.microsoft.com/office/2014/relationships/chartEx", "../charts/chartEx1.xml"},
                   {"i1", "image", "../media/image1.png"}})},
        {"xl/drawings/_rels/drawing2.xml.rels",
         rels_xml({{"c1", "chart", "../charts/chart2.xml"}, {"c2", "chart", "http://x/c.xml", true}})},
    };
    auto m = sheet_model(b);
    // The unreadable ref of table4, the absent part behind t5 and the external t6 are each passed
    // over, and the sheet still loads.
    ASSERT_EQ(m->model.tables.size(), 3u);
    EXPECT_EQ(m->model.tables[0].name, "Sales");
    EXPECT_EQ(m->model.tables[0].range, (CellRange{1, 1, 3, 5}));
    EXPECT_TRUE(m->model.tables[0].header_row);
    EXPECT_EQ(m->model.tables[1].name, "Only");
    EXPECT_FALSE(m->model.tables[1].header_row);
    // A table's name comes from displayName, then name, then the fixed word "table".
    EXPECT_EQ(m->model.tables[2].name, "table");
    // Just "0" turned the header row off above; "00" leaves it on, as does leaving the attribute
    // out.
    EXPECT_TRUE(m->model.tables[2].header_row);
    // Each drawing adds two: chart1 and chartEx1 from the first, where the image is not counted,
    // and chart2 and the external chart from the second. The chart parts are not in the package,
    // so counting must rest on the relationships alone.
    EXPECT_EQ(m->model.chart_count, 4u);
}

// Malformed XML stops the whole load, in a table part as much as in the sheet itself, whereas an
// absent table part is merely skipped.
TEST(XlsxSheet, BrokenPartsFailTheLoad) {
    Book bad_table;
    Sheet s{"S", sheet_xml("")};
    s.rels = {{"t1", "table", "../tables/table1.xml"}};
    bad_table.sheets.push_back(s);
    bad_table.parts = {{"xl/tables/table1.xml", "<table ref=\"A1\">"}};
    EXPECT_TRUE(see(bad_table).starts_with("error: XML ")) << see(bad_table);

    Book bad_sheet;
    bad_sheet.sheets.push_back({"S", "<worksheet><sheetData></worksheet>"});
    EXPECT_TRUE(see(bad_sheet).starts_with("error: XML ")) << see(bad_sheet);
}

}  // namespace
