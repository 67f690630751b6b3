// How spreadsheet cells are shown: by value type in both forms, dates and
// times shortened, the cap on a number style's decimals, and formulas read
// back in A1 notation with the address and sheet-name helpers.

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ods/ods.hpp"
#include "ods_test_util.hpp"

namespace {

using namespace odstest;

// Puts each cell alone in a one-row sheet and reads it in the compact and the full form.
TEST(OdsDisplay, ByValueType) {
    struct Case {
        const char* cell;
        // No value means the cell has nothing to show. That differs from a present but empty
        // string, which is shown as a pair of quotes.
        std::optional<std::string> compact;
        std::optional<std::string> full;
    };
    // In full form strings are quoted, and a line break or tab is written as an escape. In compact
    // form plain stays bare, but 42 is quoted so that it can't be taken for a number, and so is
    // text with a line break; a tab becomes a space. Numbers show their paragraph first and fall
    // back on the stored value, so 0.125 appears when no 12.5% is there. An empty string-value
    // yields to a paragraph if there is one. A boolean is TRUE for the exact spelling "true", and
    // "True" gives FALSE.
    const Case cases[] = {
        {R"(<table:table-cell office:value-type="percentage" office:value="0.125"><text:p>12.5%</text:p></table:table-cell>)",
         "12.5%", "12.5%"},
        {R"(<table:table-cell office:value-type="percentage" office:value="0.125"/>)", "0.125", "0.125"},
        {R"(<table:table-cell office:value-type="float"><text:p/></table:table-cell>)", std::nullopt, std::nullopt},
        {R"(<table:table-cell office:value-type="currency" office:value="3"><text:p>3,00 €</text:p></table:table-cell>)",
         "3,00 €", "3,00 €"},
        {R"(<table:table-cell office:value-type="string"><text:p>42</text:p></table:table-cell>)", "\"42\"", "\"42\""},
        {R"(<table:table-cell office:value-type="string"><text:p>plain</text:p></table:table-cell>)", "plain", "\"plain\""},
        {R"(<table:table-cell office:value-type="string" office:string-value="kept"/>)", "kept", "\"kept\""},
        // The string value stands over a paragraph that says otherwise, as
        // in the spreadsheet that shows and computes with it.
        {R"(<table:table-cell office:value-type="string" office:string-value="value 1000"><text:p>shown 1002</text:p></table:table-cell>)",
         "value 1000", "\"value 1000\""},
        {R"(<table:table-cell office:value-type="string" office:string-value=""><text:p>para</text:p></table:table-cell>)",
         "para", "\"para\""},
        {R"(<table:table-cell office:value-type="string" office:string-value=""/>)", "\"\"", "\"\""},
        {R"(<table:table-cell office:value-type="string"/>)", std::nullopt, std::nullopt},
        {R"(<table:table-cell><text:p>untyped</text:p></table:table-cell>)", "untyped", "\"untyped\""},
        {R"(<table:table-cell/>)", std::nullopt, std::nullopt},
        {R"(<table:table-cell office:value-type="boolean" office:boolean-value="True"/>)", "FALSE", "FALSE"},
        {R"(<table:table-cell office:value-type="boolean" office:boolean-value="true"/>)", "TRUE", "TRUE"},
        {R"(<table:table-cell office:value-type="boolean"><text:p>WAHR</text:p></table:table-cell>)", "WAHR", "WAHR"},
        {R"(<table:table-cell office:value-type="date" office:date-value="2024-02-29T00:00:00"/>)", "2024-02-29", "2024-02-29"},
        {R"(<table:table-cell office:value-type="date"><text:p>29.02.24</text:p></table:table-cell>)", "29.02.24", "29.02.24"},
        {R"(<table:table-cell office:value-type="time" office:time-value="pt1h2m3s"/>)", "01:02:03", "01:02:03"},
        {R"(<table:table-cell office:value-type="string"><text:p>a</text:p><text:p>b</text:p></table:table-cell>)",
         "\"a\\nb\"", "\"a\\nb\""},
        {R"(<table:table-cell office:value-type="string"><text:p>x<text:s text:c="2"/>y<text:tab/>z</text:p></table:table-cell>)",
         "x  y z", "\"x  y\\tz\""},
        {R"(<table:table-cell office:value-type="float" office:value="1"><text:p>1</text:p><text:p>2|3</text:p></table:table-cell>)",
         "1 2\\|3", "1 2\\|3"},
    };
    for (const Case& c : cases) {
        auto b = model_of(content(table("A", row(c.cell))));
        // Sheets, rows and cells are indexed from 0. The cases with an empty cell rely on the grid
        // keeping it, since the first cell is read without a check.
        xml::NodeIndex cell = ods::build_grid(b->model, 0).rows[0].cells[0].node;
        EXPECT_EQ(ods::cell_display_value(b->model, cell, true), c.compact) << c.cell;
        EXPECT_EQ(ods::cell_display_value(b->model, cell, false), c.full) << c.cell;
    }
    // An empty paragraph gives cell_text an empty string, whereas the display value of the float
    // cell above with an empty paragraph is no value at all.
    auto b = model_of(content(table("A", row(R"(<table:table-cell><text:p/></table:table-cell>)"))));
    EXPECT_EQ(ods::cell_text(b->model, ods::build_grid(b->model, 0).rows[0].cells[0].node), "");
}

TEST(OdsDisplay, DatesAndTimes) {
    // A fraction of a second is cut, a midnight time is dropped whole, and a closing :00 goes. So
    // T00:00:00.5 first loses .5 and then counts as midnight, leaving the bare date.
    const std::pair<const char*, const char*> dates[] = {
        {"2024-03-05", "2024-03-05"},          {"2024-03-05T00:00:00", "2024-03-05"},
        {"2024-03-05T13:45:00", "2024-03-05T13:45"}, {"2024-03-05T13:45:30.250", "2024-03-05T13:45:30"},
        {"2024-03-05T13:00", "2024-03-05T13"},  {"2024-03-05T00:00:00.5", "2024-03-05"},
    };
    for (auto [in, want] : dates) EXPECT_EQ(ods::display_date(in), want) << in;
    // Hours run past 24, so PT36H is 36:00 and not a day and a half. Seconds appear when their
    // whole part isn't zero: 30.5 gives :30, while 0.5 gives nothing. Text that does not start
    // with a capital PT, such as P1DT2H, comes back unchanged. A number that can't be read, or
    // that overflows as the twenty nines do, counts as zero.
    const std::pair<const char*, const char*> times[] = {
        {"PT13H45M00S", "13:45"}, {"PT08H05M30.5S", "08:05:30"}, {"PT36H", "36:00"},
        {"PT0.5S", "00:00"},      {"P1DT2H", "P1DT2H"},         {"", ""},
        {"P", "P"},               {"PT100H", "100:00"},         {"PTxH", "00:00"},
        {"Pt1H", "Pt1H"},         {"PT99999999999999999999H", "00:00"},
    };
    for (auto [in, want] : times) EXPECT_EQ(ods::display_time(in), want) << in;
}

TEST(OdsDisplay, DecimalsShownAreCappedAtWhatADoubleHolds) {
    // A number style may claim any count of decimal places; no more digits
    // than a double holds are ever shown.
    std::string styles = fmt::format(
        R"(<?xml version="1.0"?><office:document-styles{}><office:styles>)"
        R"(<number:percentage-style style:name="huge"><number:number number:decimal-places="18446744073709551615"/></number:percentage-style>)"
        R"(<number:percentage-style style:name="three"><number:number number:decimal-places="3"/></number:percentage-style>)"
        R"(<style:style style:name="H" style:family="table-cell" style:data-style-name="huge"/>)"
        R"(<style:style style:name="T" style:family="table-cell" style:data-style-name="three"/>)"
        R"(</office:styles></office:document-styles>)",
        NAMESPACES);
    // Each cell reaches its decimals in two steps: its style name leads to a cell style, H or T,
    // and that one names the number style, huge or three.
    std::string cells_xml =
        R"(<table:table-cell table:style-name="H" office:value-type="percentage" office:value="0.5"><text:p>50%</text:p></table:table-cell>)"
        R"(<table:table-cell table:style-name="T" office:value-type="percentage" office:value="0.5"><text:p>50.000%</text:p></table:table-cell>)";
    // The styles travel in styles.xml while the cells sit in content.xml, so the lookup has to
    // cross from one part to the other.
    std::vector<testzip::Entry> e = entries(content(table("A", row(cells_xml))), styles);
    // The count in the style is the largest 64-bit unsigned value, so it parses without overflow
    // and meets the cap of 17. The shown 50% comes from the paragraph; the cap appears in the
    // format note.
    EXPECT_EQ(see_entries(e, options("s1.A1")), "s1.A1 50% number raw 0.5 fmt percent(17)");
    EXPECT_EQ(see_entries(e, options("s1.B1")), "s1.B1 50.000% number raw 0.5 fmt percent(3)");
    // 18 is the first count above the cap and comes down to 17. A style that gives no count has 0
    // decimals.
    EXPECT_EQ(ods::shown_decimals(odf::OdfDataStyle{std::uint64_t{18}, odf::OdfDataStyleClass::percentage}), 17u);
    EXPECT_EQ(ods::shown_decimals(odf::OdfDataStyle{std::nullopt, odf::OdfDataStyleClass::percentage}), 0u);
}

// Checks the prefix, the bracketed references and the separators on their way to A1 notation,
// along with input that can't be converted.
TEST(OdsFormula, StoredFormulasReadBackInA1) {
    // The prefixes of: and oooc: go together with the equals sign, while msoxl: stays and loses
    // just the sign; a-b: and a bare colon are not taken as prefixes. Semicolons become commas
    // except inside string literals. The second sheet name is dropped when it repeats the first. A
    // bracket inside a quoted sheet name does not end the reference. A reference that doesn't
    // parse keeps its brackets: .A has no row, and XFE lies one past XFD, the last of 16384
    // columns.
    const std::pair<const char*, const char*> cases[] = {
        {"of:=SUM([.A1:.B3])", "SUM(A1:B3)"},
        {"oooc:=[.A1]", "A1"},
        {"=[.A1]+1", "A1+1"},
        {"[.A1]", "A1"},
        {"of:=[$'My Sheet'.A1]", "'My Sheet'!A1"},
        {"of:=[$Sheet1.A1:$Sheet1.B2]", "Sheet1!A1:B2"},
        {"of:=[$Sheet1.A1:$Sheet2.B2]", "Sheet1!A1:Sheet2!B2"},
        {"of:=[.A1:$Sheet2.B2]", "A1:Sheet2!B2"},
        {"of:=[.$A$1]", "$A$1"},
        {"of:=[$'It''s'.A1]", "'It''s'!A1"},
        {"of:=[$'a]b'.A1]", "'a]b'!A1"},
        {"of:=[$2024.A1]", "'2024'!A1"},
        {"of:=[.A1:.A]", "[.A1:.A]"},
        {"of:=[#REF!]", "[#REF!]"},
        {"of:=[.XFE1]", "[.XFE1]"},
        {"of:=[.A1", "A1"},  // an unclosed reference runs to the end
        {"msoxl:=A1*2", "msoxl:A1*2"},
        {"of:=IF([.A1]>0;\"a;b\";\"[.x]\"\"q\")", "IF(A1>0,\"a;b\",\"[.x]\"\"q\")"},
        {"of:=SUM(Amounts);x", "SUM(Amounts),x"},
        {"a-b:=1", "a-b:=1"},
        {":=1", ":=1"},
        {"of:=\"open", "\"open"},
    };
    for (auto [in, want] : cases) EXPECT_EQ(ods::formula_to_a1(in), want) << in;
}

TEST(OdsFormula, AddressesAndSheetNames) {
    struct Case {
        const char* text;
        // When this is false the sheet and cell of the case are fillers and are never compared.
        bool ok;
        std::optional<std::string> sheet;
        const char* cell;
    };
    // A leading dot means no sheet is named, and the dollar before a sheet is not part of its
    // name. Inside quotes two apostrophes stand for one, so 'My ''x''' reads as My 'x'. Refused
    // are a quote that never closes, a closing quote with no dot after it, and text without a dot.
    const Case cases[] = {
        {"", false, std::nullopt, ""},
        {".A1", true, std::nullopt, "A1"},
        {"$Sheet1.B2", true, "Sheet1", "B2"},
        {"Sheet1.B2", true, "Sheet1", "B2"},
        {"$'My ''x'''.C3", true, "My 'x'", "C3"},
        {"'open.A1", false, std::nullopt, ""},
        {"'a'b.A1", false, std::nullopt, ""},
        {"nodot", false, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        std::optional<ods::OdfAddress> a = ods::parse_odf_address(c.text);
        // ASSERT ends the whole test on a mismatch, so the lines below never dereference an absent
        // address. The refused cases that match are skipped next.
        ASSERT_EQ(a.has_value(), c.ok) << c.text;
        if (!a) continue;
        EXPECT_EQ(a->sheet, c.sheet) << c.text;
        EXPECT_EQ(a->cell, c.cell) << c.text;
    }
    // A name gets quotes if it is empty, starts with a digit, or holds a space, hyphen, dot,
    // apostrophe or non-ASCII byte.
    const std::pair<const char*, const char*> names[] = {
        {"Sheet1", "Sheet1"}, {"Data_1", "Data_1"}, {"", "''"},        {"My Sheet", "'My Sheet'"},
        {"a-b", "'a-b'"},     {"a.b", "'a.b'"},     {"2024", "'2024'"}, {"\xC3\x89t\xC3\xA9", "'\xC3\x89t\xC3\xA9'"},
        {"It's", "'It''s'"},
    };
    for (auto [in, want] : names) EXPECT_EQ(ods::quote_sheet_name(in), want) << in;
    // Doubles each apostrophe without adding outer quotes, even where two already stand together:
    // b''c becomes b''''c.
    EXPECT_EQ(ods::double_apostrophes("a'b''c"), "a''b''''c");
}

}  // namespace
