// The workbook model: sheets with their kinds and states, the date system
// and recalculation flag, shared strings, and the format class of every
// cell style, with the classes of custom codes and built-in ids.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xlsx/xlsx.hpp"
#include "xlsx_test_util.hpp"

namespace {

using namespace xlsxtest;
using xlsx::NumFmt;

// Each sheet is pushed with its name, its XML, its relationship type and, for some, a state. Row i
// of want describes sheet i, so a sheet added or moved here needs its row at the same place.
TEST(XlsxWorkbook, SheetKindsStatesAndPaths) {
    Book b;
    // The state is matched with its exact case: "veryHidden" and "hidden" both hide a sheet, while
    // "Hidden" on the next sheet leaves it visible.
    b.sheets.push_back({"Data", sheet_xml(""), "worksheet", "veryHidden"});
    b.sheets.push_back({"Plain", sheet_xml(""), "worksheet", "Hidden"});
    b.sheets.push_back({"Chart1", "", "chartsheet", "hidden"});
    b.sheets.push_back({"Dlg", "", "dialogsheet"});
    // The two macro sheet kinds come with a whole relationship type URI, and both must end in the
    // one label "macro sheet".
    b.sheets.push_back({"M1", "", "http://schemas.microsoft.com/office/2006/relationships/xlMacrosheet"});
    b.sheets.push_back({"M2", "", "http://schemas.microsoft.com/office/2006/relationships/xlIntlMacrosheet"});
    b.sheets.push_back({"Odd", "", "somethingElse"});
    b.sheets.push_back({"Lost", "", ""});  // no relationship has its id
    lib::Result<xlsx::Workbook> wb = load(b);
    ASSERT_TRUE(wb) << wb.error().display();
    // The loop below indexes up to 7, so a wrong size has to stop the test here. The count also
    // shows that a sheet of an unknown kind, or without a part, is still listed.
    ASSERT_EQ(wb->sheets.size(), 8u);
    EXPECT_EQ(wb->main_part, "xl/workbook.xml");
    struct Want {
        const char* name;
        // No label means an ordinary worksheet. Any other kind gets a text, and so does a
        // relationship type that is not recognised.
        std::optional<std::string_view> label;
        bool hidden;
        // The path comes from the relationship and not from the kind: Chart1 is a chart sheet
        // although its part is worksheets/sheet3.xml. It is empty when the id leads nowhere, as
        // for Lost.
        const char* path;
    };
    const Want want[] = {
        {"Data", std::nullopt, true, "xl/worksheets/sheet1.xml"},
        {"Plain", std::nullopt, false, "xl/worksheets/sheet2.xml"},
        {"Chart1", "chart sheet", true, "xl/worksheets/sheet3.xml"},
        {"Dlg", "dialog sheet", false, "xl/worksheets/sheet4.xml"},
        {"M1", "macro sheet", false, "xl/worksheets/sheet5.xml"},
        {"M2", "macro sheet", false, "xl/worksheets/sheet6.xml"},
        {"Odd", "sheet of an unknown kind", false, "xl/worksheets/sheet7.xml"},
        {"Lost", "sheet with a missing part", false, ""},
    };
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(wb->sheets[i].name, want[i].name);
        EXPECT_EQ(wb->sheets[i].kind_label, want[i].label) << want[i].name;
        EXPECT_EQ(wb->sheets[i].hidden, want[i].hidden) << want[i].name;
        EXPECT_EQ(wb->sheets[i].part_path, want[i].path) << want[i].name;
    }
    // This book was given no calcChain relationship, so the member holds no value;
    // MissingPartsAreNoErrorButBadXmlIs covers a book that has one.
    EXPECT_FALSE(wb->calc_chain);
}

// Both flags accept "1" and "true" and are false when the element or attribute is absent. The
// comparison is exact, so date1904="True" counts as false while fullCalcOnLoad="true" in the same
// case is still read as true.
TEST(XlsxWorkbook, DateSystemAndRecalculationFlags) {
    struct Case {
        const char* extra;
        bool date1904;
        bool full_calc;
    };
    const Case cases[] = {
        {R"(<workbookPr date1904="1"/>)", true, false},
        {R"(<workbookPr date1904="true"/><calcPr fullCalcOnLoad="1"/>)", true, true},
        {R"(<workbookPr date1904="True"/><calcPr fullCalcOnLoad="true"/>)", false, true},
        {R"(<workbookPr date1904="0"/><calcPr fullCalcOnLoad="false"/>)", false, false},
        {R"(<workbookPr/>)", false, false},
    };
    for (const Case& c : cases) {
        // A fresh book for each case keeps the markup of one case out of the next.
        Book b = one_sheet("");
        b.workbook_extra = c.extra;
        lib::Result<xlsx::Workbook> wb = load(b);
        ASSERT_TRUE(wb) << wb.error().display();
        EXPECT_EQ(wb->date1904, c.date1904) << c.extra;
        EXPECT_EQ(wb->full_calc_on_load, c.full_calc) << c.extra;
    }
}

TEST(XlsxWorkbook, SharedStringsOnlyWhenAskedAndRunsJoined) {
    Book b = one_sheet("");
    b.with_shared_strings = true;
    // Each text lands between a <t> and its </t>, so an item can close that tag and bring runs of
    // its own. The second item reads a, then the runs b and c, then d, which gives "abcd"; the
    // phonetic text in rPh is left out. The third has nothing but phonetic text and must still
    // yield an empty string, because cells refer to shared strings by position and a dropped item
    // would shift the later ones.
    b.shared_strings = {"plain", "a</t><r><t>b</t></r><r><rPr/><t>c</t></r><rPh><t>phonetic</t></rPh><t>d",
                        "</t><rPh><t>only phonetic</t></rPh><t>", "&amp;&lt;"};
    lib::Result<xlsx::Workbook> wb = load(b);
    ASSERT_TRUE(wb) << wb.error().display();
    EXPECT_EQ(wb->shared_strings, (std::vector<std::string>{"plain", "abcd", "", "&<"}));
    // With false as the second argument the strings are not loaded, and the workbook still opens
    // without them.
    lib::Result<xlsx::Workbook> without = load(b, false);
    ASSERT_TRUE(without);
    EXPECT_TRUE(without->shared_strings.empty());
}

TEST(XlsxWorkbook, MissingPartsAreNoErrorButBadXmlIs) {
    // A sharedStrings relationship whose part is missing.
    Book b = one_sheet("");
    // These relationships point at targets for which no part is added here. Shared strings and
    // styles then come out empty, and the calc chain is reported by its path alone.
    b.parts.push_back({"xl/_rels/workbook.xml.rels",
                       rels_xml({{"rId1", "worksheet", "worksheets/sheet1.xml"},
                                 {"rIdS", "sharedStrings", "missing.xml"},
                                 {"rIdT", "styles", "gone.xml"},
                                 {"rIdC", "calcChain", "calcChain.xml"}})});
    std::vector<testzip::Entry> entries = book_entries(b);
    // The later entry of the same name is not what the reader finds: drop the first.
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->name == "xl/_rels/workbook.xml.rels") {
            entries.erase(it);
            // Erasing makes the iterator invalid, so the loop has to end at once. Going on would
            // also reach the replacement, which has the same name.
            break;
        }
    }
    lib::Result<pkg::Package> p = pkg::open_package(testzip::build(entries));
    ASSERT_TRUE(p);
    // The entries were changed by hand, so the package is opened and loaded directly instead of
    // through load, which takes a Book.
    lib::Result<xlsx::Workbook> wb = xlsx::load_workbook(*p, true);
    ASSERT_TRUE(wb) << wb.error().display();
    EXPECT_TRUE(wb->shared_strings.empty());
    EXPECT_TRUE(wb->formats.empty());
    // The target calcChain.xml is relative to the folder of the workbook part, hence the xl/ in
    // front.
    EXPECT_EQ(wb->calc_chain, "xl/calcChain.xml");

    // Broken markup in the shared strings fails the load only when the strings are asked for; the
    // same book loads with false.
    Book bad = one_sheet("");
    bad.with_shared_strings = true;
    bad.shared_strings = {"<unclosed>"};
    EXPECT_FALSE(load(bad));
    EXPECT_TRUE(load(bad, false));

    Book styles = one_sheet("");
    // The cell formats are read whether or not shared strings are wanted, so an unclosed styles
    // part is an error even with false.
    styles.styles = "<styleSheet><cellXfs>";
    EXPECT_FALSE(load(styles, false));
}

TEST(XlsxWorkbook, MainPartMustBeAWorkbook) {
    Book b = one_sheet("");
    std::vector<testzip::Entry> entries = book_entries(b);
    // Only the content of the main part changes. The zip and its relationships stay valid, so the
    // package opens and the refusal comes from load_workbook, which looks at the root element.
    for (testzip::Entry& e : entries)
        if (e.name == "xl/workbook.xml") e.data = "<document/>";
    lib::Result<pkg::Package> p = pkg::open_package(testzip::build(entries));
    ASSERT_TRUE(p);
    lib::Result<xlsx::Workbook> wb = xlsx::load_workbook(*p, true);
    ASSERT_FALSE(wb);
    EXPECT_EQ(wb.error().display(), "main part is not an Excel workbook");
    // Any prefix is accepted.
    for (testzip::Entry& e : entries)
        if (e.name == "xl/workbook.xml")
            e.data = R"(<x:workbook xmlns:x="urn:x" xmlns:r="urn:r"><x:sheets><x:sheet name="P" r:id="rId1"/></x:sheets></x:workbook>)";
    // The same entries are packed again with a prefixed workbook. Its namespace is the made-up
    // urn:x, so the elements are recognised by their local names and not by the namespace URI.
    lib::Result<pkg::Package> q = pkg::open_package(testzip::build(entries));
    lib::Result<xlsx::Workbook> prefixed = xlsx::load_workbook(*q, true);
    ASSERT_TRUE(prefixed) << prefixed.error().display();
    ASSERT_EQ(prefixed->sheets.size(), 1u);
    EXPECT_EQ(prefixed->sheets[0].name, "P");
}

TEST(XlsxWorkbook, FormatsPerCellStyle) {
    Book b = one_sheet("");
    // The first list holds custom codes by id, the second the format id of each cell style. A
    // custom code beats the built-in one, so 14 is a percent here and not a date, and of the two
    // codes for 165 the later wins. An id that is absent, not a number or too big for 32 bits
    // (4294967296) falls back to general, while "+10" is read as 10.
    b.styles = styles_xml({{14, "0.00%"}, {164, "yyyy-mm-dd"}, {165, "x"}, {165, "[h]:mm"}},
                          {"14", "-", "abc", "+10", "164", "165", "5", "37", "44", "0", "22", "4294967296"});
    lib::Result<xlsx::Workbook> wb = load(b);
    ASSERT_TRUE(wb) << wb.error().display();
    // There is one entry per cell style in file order, even for an unreadable id, since a cell
    // finds its format by this index.
    std::vector<NumFmt> want = {NumFmt::percent(2),    NumFmt::general(),         NumFmt::general(),
                                NumFmt::percent(2),    NumFmt::date(true, false), NumFmt::date(false, true),
                                NumFmt::pattern("#5"), NumFmt::pattern("#37"),    NumFmt::pattern("#44"),
                                NumFmt::general(),     NumFmt::date(true, true),  NumFmt::general()};
    EXPECT_EQ(wb->formats, want);
}

// Many cases sit at the two ends of a range of date or time ids, such as 14 and 17, 18 and 21 or
// 50 and 58, so a bound that is off by one shows up. Ids such as 8, 37, 48 and 59 give a pattern
// made of # and the id itself.
TEST(XlsxFormats, BuiltInIds) {
    struct Case {
        std::uint32_t id;
        // The first flag of NumFmt::date stands for a date part and the second for a time part; id
        // 22 has both.
        NumFmt want;
    };
    const Case cases[] = {
        {0, NumFmt::general()},          {1, NumFmt::pattern("0")},        {2, NumFmt::pattern("0.00")},
        {3, NumFmt::pattern("#,##0")},   {4, NumFmt::pattern("#,##0.00")}, {9, NumFmt::percent(0)},
        {10, NumFmt::percent(2)},        {14, NumFmt::date(true, false)},  {17, NumFmt::date(true, false)},
        {18, NumFmt::date(false, true)}, {21, NumFmt::date(false, true)},  {22, NumFmt::date(true, true)},
        {27, NumFmt::date(true, false)}, {31, NumFmt::date(true, false)},  {32, NumFmt::date(false, true)},
        {33, NumFmt::date(false, true)}, {34, NumFmt::date(true, false)},  {36, NumFmt::date(true, false)},
        {37, NumFmt::pattern("#37")},    {45, NumFmt::date(false, true)},  {47, NumFmt::date(false, true)},
        {48, NumFmt::pattern("#48")},    {49, NumFmt::pattern("@")},       {50, NumFmt::date(true, false)},
        {58, NumFmt::date(true, false)}, {59, NumFmt::pattern("#59")},     {8, NumFmt::pattern("#8")},
    };
    for (const Case& c : cases) EXPECT_EQ(xlsx::builtin_format(c.id), c.want) << c.id;
}

TEST(XlsxFormats, CustomCodes) {
    struct Case {
        const char* code;
        NumFmt want;
    };
    // Percent digits are the zeros after the point in the first section, so "0.0#%" gives 1. An m
    // is a minute beside h or s, as in "mm:ss", and a month alone. Brackets are skipped, so the d
    // of [Red] is no day, but [h] is elapsed time. A character after a backslash, _ or * is
    // literal, and so is quoted text, even when the quote is not closed. General is matched in any
    // case, but only as the whole code.
    const Case cases[] = {
        {"0.00%", NumFmt::percent(2)},
        {"0.0#%", NumFmt::percent(1)},
        {"#,##0%", NumFmt::percent(0)},
        {"0.000%;[Red]-0.000%", NumFmt::percent(3)},
        {"m/d/yyyy", NumFmt::date(true, false)},
        {"yyyy-mm-dd hh:mm:ss", NumFmt::date(true, true)},
        {"[h]:mm:ss", NumFmt::date(false, true)},
        {"mm:ss", NumFmt::date(false, true)},
        {"h:mm AM/PM", NumFmt::date(false, true)},
        {"mmm", NumFmt::date(true, false)},
        {"[$-409]dddd", NumFmt::date(true, false)},
        {"[Red]0.00", NumFmt::pattern("[Red]0.00")},
        {"0\\%", NumFmt::pattern("0\\%")},
        {"@", NumFmt::pattern("@")},
        {"\"days\"", NumFmt::pattern("\"days\"")},
        {"\"a;b\"0%", NumFmt::pattern("\"a;b\"0%")},
        {"0_%", NumFmt::pattern("0_%")},
        {"0*%", NumFmt::pattern("0*%")},
        {"\"unclosed %", NumFmt::pattern("\"unclosed %")},
        {"[hh", NumFmt::date(false, true)},
        {"[]0%", NumFmt::percent(0)},
        {"General", NumFmt::general()},
        {"GENERAL", NumFmt::general()},
        {"General;-General", NumFmt::pattern("General;-General")},
        {"", NumFmt::pattern("")},
        {"\xC3\x89 0.0%", NumFmt::percent(1)},
    };
    for (const Case& c : cases) EXPECT_EQ(xlsx::classify_format_code(c.code), c.want) << c.code;
}

TEST(XlsxWorkbook, RealWorkbooks) {
    lib::Result<std::string> bytes = pkg::read_input(fixture("openpyxl.xlsx"));
    ASSERT_TRUE(bytes);
    // The bytes are moved into the call, so they must not be used afterwards.
    lib::Result<pkg::Package> p = pkg::open_package(std::move(*bytes));
    ASSERT_TRUE(p);
    lib::Result<xlsx::Workbook> wb = xlsx::load_workbook(*p, true);
    ASSERT_TRUE(wb) << wb.error().display();
    std::vector<std::string> names;
    for (const xlsx::SheetEntry& s : wb->sheets) names.push_back(s.name);
    // The names come in workbook order with the chart sheet among the worksheets, which is what
    // the indexes below rely on.
    EXPECT_EQ(names, (std::vector<std::string>{"Formats", "Hidden", "Very", "Chart1", "Q1 Sales"}));
    EXPECT_TRUE(wb->sheets[1].hidden);
    EXPECT_TRUE(wb->sheets[2].hidden);
    EXPECT_EQ(wb->sheets[3].kind_label, "chart sheet");
    EXPECT_TRUE(wb->full_calc_on_load);
    EXPECT_FALSE(wb->date1904);

    lib::Result<std::string> old = pkg::read_input(fixture("date1904.xlsx"));
    ASSERT_TRUE(old);
    lib::Result<pkg::Package> q = pkg::open_package(std::move(*old));
    ASSERT_TRUE(q);
    // Only the date system matters for this fixture, so its shared strings are not asked for.
    lib::Result<xlsx::Workbook> w1904 = xlsx::load_workbook(*q, false);
    ASSERT_TRUE(w1904);
    EXPECT_TRUE(w1904->date1904);
}

}  // namespace
