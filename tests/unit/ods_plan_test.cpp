// The .ods do planner on parts built here: value typing, the conversion to
// OpenFormula, the sheets an edit reaches, the cell writer, row and repeat
// splitting, new rows and columns, the guards and the refusals.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "roads/do_road.hpp"
#include "ods/plan.hpp"
#include "ods_test_util.hpp"
#include "script/ops.hpp"

namespace {

using namespace odstest;

// Begins with a blank so that it can be inserted directly behind the root element's name.
constexpr std::string_view CALCEXT =
    R"( xmlns:calcext="urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0")";

// Works on its own copy of the content and returns it. The text must contain the root start tag,
// because the position found is used as it is.
std::string with_calcext(std::string content_xml) {
    std::size_t at = content_xml.find("<office:document-content") + std::string_view("<office:document-content").size();
    content_xml.insert(at, CALCEXT);
    return content_xml;
}

// What one request gave, for success and failure alike, so a test can compare the reply with a
// single string.
struct Outcome {
    std::string reply;  // the lines joined, or "error: ..."
    std::string content;  // the new content.xml, empty when nothing changed
};

// Runs the whole path on a package built in memory: zip the parts, open them, apply the ops. A
// failure at opening or planning becomes the reply with "error: " before it and leaves the content
// empty.
Outcome run(const std::string& content_xml, std::string_view ops,
        std::optional<std::string> styles_xml = std::nullopt) {
    lib::Result<pkg::Package> p = pkg::open_package(testzip::build(entries(content_xml, styles_xml)));
    if (!p) return {"error: " + p.error().display(), {}};
    lib::Result<pkg::EditResult> r = roads::apply_package_ops(*p, roads::FileKind::ods, ops);
    if (!r) return {"error: " + r.error().display(), {}};
    Outcome out;
    for (std::size_t i = 0; i < r->lines.size(); ++i) out.reply += (i ? "\n" : "") + r->lines[i];
    // When the plan doesn't replace content.xml, the content stays empty. Tests rely on this to
    // tell "nothing saved" from "saved unchanged".
    if (auto it = r->changes.replaced.find("content.xml"); it != r->changes.replaced.end()) out.content = it->second;
    // Checked on every successful run: no reply lines means that no part was replaced, and any
    // lines mean that exactly one was. An edit that also rewrote styles.xml would fail here.
    EXPECT_EQ(r->changes.replaced.size(), r->lines.empty() ? 0u : 1u);
    return out;
}

// The sheet markup between the table's start and end tags.
std::string sheet_body(const std::string& content_xml, std::size_t n = 0) {
    // The sheet number n counts from 0. Each search starts one character past the last hit, and
    // the blank after "<table:table" keeps rows, cells and columns from matching.
    std::size_t at = 0;
    for (std::size_t i = 0; i <= n; ++i) at = content_xml.find("<table:table ", at) + 1;
    std::size_t open = content_xml.find('>', at) + 1;
    // Takes the first end tag after the start tag, so the sheet must not hold a nested table and
    // must not be self-closing.
    std::size_t close = content_xml.find("</table:table>", open);
    return content_xml.substr(open, close - open);
}

// Two layers that the planner has to follow: a cell names a table-cell style such as "pct", and
// that style names the data style, here P0, which decides whether the cell shows a percentage, a
// date or a plain number.
constexpr std::string_view PCT_STYLES =
    R"(<number:percentage-style style:name="P0"><number:number number:decimal-places="1"/><number:text>%</number:text></number:percentage-style>)"
    R"(<number:date-style style:name="D0"><number:year/><number:text>-</number:text><number:month/></number:date-style>)"
    R"(<number:currency-style style:name="C0"><number:number number:decimal-places="2"/></number:currency-style>)"
    R"(<number:number-style style:name="N2"><number:number number:decimal-places="2"/></number:number-style>)"
    R"(<number:number-style style:name="N"><number:number/></number:number-style>)"
    R"(<style:style style:name="pct" style:family="table-cell" style:data-style-name="P0"/>)"
    R"(<style:style style:name="day" style:family="table-cell" style:data-style-name="D0"/>)"
    R"(<style:style style:name="eur" style:family="table-cell" style:data-style-name="C0"/>)"
    R"(<style:style style:name="fix2" style:family="table-cell" style:data-style-name="N2"/>)"
    R"(<style:style style:name="plain" style:family="table-cell" style:data-style-name="N"/>)";

// Goes through the real op parser, so the token keeps the difference between quoted and bare text,
// on which the typing depends. The first argument is the cell, the second the value. The text must
// parse, since the result is used without a test.
script::Token tok(std::string typed) {
    std::vector<script::Op> ops = *script::parse_ops("set s1.A1 " + typed);
    return ops[0].args[1];
}

// The value is typed by its shape, and the text is stored in a normal form: "5." becomes "5",
// "1e3" becomes "1000", and "41%" the fraction "0.41". Quoting overrides every shape, so '=A1' in
// quotes is text.
TEST(OdsTypeValue, RulesInOrder) {
    struct Case {
        std::string typed;
        cells::CellValueKind kind;
        std::string text;
    };
    using K = cells::CellValueKind;
    // Some neighbours decide differently. 20251130 is a number, as a date needs its hyphens. 1e400
    // is past the range of a double and stays text. 2025-11-3 lacks a digit and so doesn't look
    // like a date at all. 0000-02-29 is accepted because year 0 is a leap year in the Gregorian
    // rule.
    const std::vector<Case> cases = {
        {"5", K::number, "5"},       {"-0", K::number, "-0"},       {".5", K::number, "0.5"},
        {"5.", K::number, "5"},      {"+5", K::number, "5"},        {"1e3", K::number, "1000"},
        {"1E-7", K::number, "0.0000001"}, {"007", K::number, "7"}, {"20251130", K::number, "20251130"},
        {"e5", K::text, "e5"},       {"1,5", K::text, "1,5"},       {"1e400", K::text, "1e400"},
        {"--1", K::text, "--1"},     {"inf", K::text, "inf"},       {"41%", K::percent, "0.41"},
        {"12.5%", K::percent, "0.125"}, {"100%", K::percent, "1"},  {"%", K::text, "%"},
        {"abc%", K::text, "abc%"},   {"TRUE", K::boolean, ""},      {"False", K::boolean, ""},
        {"yes", K::text, "yes"},     {"2024-02-29", K::date, "2024-02-29"},
        {"0000-02-29", K::date, "0000-02-29"}, {"2025-11-30T23:59", K::date, "2025-11-30T23:59:00"},
        {"2025-11-30T+9:05", K::date, "2025-11-30T09:05:00"}, {"2025-11-3", K::text, "2025-11-3"},
        {"25-11-30", K::text, "25-11-30"}, {"=A1=1", K::formula, "A1=1"}, {"'=A1'", K::text, "=A1"},
        {"'41%'", K::text, "41%"},  {"=IF(A1>0,\"y\",\"n\")", K::formula, "IF(A1>0,\"y\",\"n\")"},
    };
    for (const Case& c : cases) {
        lib::Result<cells::CellValue> v = ods::type_value(tok(c.typed));
        ASSERT_TRUE(v) << c.typed << ": " << v.error().display();
        EXPECT_EQ(v->kind, c.kind) << c.typed;
        EXPECT_EQ(v->text, c.text) << c.typed;
    }
    // For booleans the text is empty and the value is carried by the flag; upper and lower case
    // don't matter.
    EXPECT_TRUE(ods::type_value(tok("true"))->flag);
    EXPECT_FALSE(ods::type_value(tok("False"))->flag);
}

// A value that starts like a full date but names no real day or time is refused and not quietly
// stored as text. 1900 is divisible by 100 but not by 400, so it has no 29 February, although
// spreadsheets are known to accept that day.
TEST(OdsTypeValue, Refusals) {
    for (std::string bad : {"2023-02-29", "1900-02-29", "2025-04-31", "2025-13-01", "2025-00-10", "2025-11-00",
                            "2025-11-30T24:00", "2025-11-30T10:60", "2025-11-30T10:00:60", "2025-11-30T10",
                            "2025-11-30T10:00:00:00", "2025-11-30T-1:00", "2025-11-30T-0:00",
                            "2025-11-30T10:00:00.5", "2025-11-30T", "2025-11-30t10:00", "2025-11-30x"})
        EXPECT_EQ(ods::type_value(tok(bad)).error().display(),
                  "'" + bad + "' is not a valid date; quote it to store it as text");
    // The equals sign is taken off first, so nothing remains to be a formula.
    EXPECT_EQ(ods::type_value(tok("=")).error().display(), "empty formula");
    // What the user typed is checked before any conversion.
    EXPECT_EQ(ods::type_value(tok("==A1")).error().display(), "==A1: missing operand before '=' at character 2");
    // The quotes win over the leading equals sign; the same characters bare would be read as a
    // formula.
    EXPECT_EQ(ods::type_value(tok("'= '"))->kind, cells::CellValueKind::text);
    // A percent too large to round stays finite: no cell ever gets "inf".
    lib::Result<cells::CellValue> huge = ods::type_value(tok("1e306%"));
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->kind, cells::CellValueKind::percent);
    EXPECT_EQ(huge->text.find("inf"), std::string::npos);
    // 1e306% is the fraction 1e304, written out in plain digits, so it begins with 1 and zeros.
    // Five characters are compared, which keeps the test independent of the digits further along.
    EXPECT_EQ(huge->text.substr(0, 5), "10000");
}

// A reference goes into brackets with a dot before the cell, and a sheet name before it gets a
// dollar sign. Argument commas become semicolons, but text inside double quotes is copied
// untouched.
TEST(OdsFormula, ToOpenFormula) {
    // Several cases look like references and aren't. Column XFE is one past XFD, the last of 16384
    // columns, and row 0 doesn't exist, so both stay bare words. In LOG10(100) the name is
    // followed by a parenthesis. The sheet name 2024 starts with a digit and so needs quotes in
    // the result.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"SUM(A1:B3)", "SUM([.A1:.B3])"},
        {"A1+Sheet2!B3", "[.A1]+[$Sheet2.B3]"},
        {"$A$1*2", "[.$A$1]*2"},
        {"a1", "[.a1]"},
        {"'My Sheet'!A1:B2", "[$'My Sheet'.A1:.B2]"},
        {"'It''s'!A1", "[$'It''s'.A1]"},
        {"Data_1!C4", "[$Data_1.C4]"},
        {"2024!A1", "[$'2024'.A1]"},
        {"Sheet1!A1:Sheet2!B2", "[$Sheet1.A1]:[$Sheet2.B2]"},
        {"IF(A1>0,\"a,b\",\"[x]\")", "IF([.A1]>0;\"a,b\";\"[x]\")"},
        {"\"say \"\"A1\"\"\"&B2", "\"say \"\"A1\"\"\"&[.B2]"},
        {"LOG10(100)", "LOG10(100)"},
        {"XFE1+1", "XFE1+1"},
        {"A0", "A0"},
        {"1E5+R1C1", "1E5+R1C1"},
        {"A1:B", "[.A1]:B"},
        {"SUM(total_2024)", "SUM(total_2024)"},
    };
    for (const auto& [in, want] : cases) {
        lib::Result<std::string> got = ods::formula_to_odf(in);
        ASSERT_TRUE(got) << in << ": " << got.error().display();
        EXPECT_EQ(*got, want) << in;
        // Converting back must return what was typed, so a formula survives reading and writing.
        // The one exception is 2024!A1, which comes back with the quotes that such a sheet name
        // needs.
        EXPECT_EQ(ods::formula_to_a1("of:=" + *got), in == "2024!A1" ? "'2024'!A1" : in) << in;
    }
    for (std::string bad : {"{1,2}", "A1+[B2]"})
        EXPECT_EQ(ods::formula_to_odf(bad).error().display(),
                  "array literals and [..] in formulas aren't supported; write plain cell references");
    // Refused with dollar signs and behind a sheet name as well. A1:B in the cases above is no
    // whole column, since its left side is a cell.
    for (std::string bad : {"SUM(A:A)", "$A:$C", "Sheet1!B:B", "1:3", "$1:$3"})
        EXPECT_EQ(ods::formula_to_odf(bad).error().display(),
                  "whole-column and whole-row references aren't supported; write a cell range like A1:A100")
            << bad;
}

// Sheets are reached through a chain: Two reads Sheet1 and Three reads Two, so an edit on Sheet1
// touches both. Four gets there by the defined name alone, and its OldSheet1 must not be mistaken
// for Sheet1.
TEST(OdsFeed, SheetsReached) {
    auto book = model_of(content(
        table("Sheet1", row(num("1"))) + table("Two", row(R"(<table:table-cell table:formula="of:=[$Sheet1.A1]*2"/>)")) +
        table("Three", row(R"(<table:table-cell table:formula="of:=[$Two.A1]"/>)")) +
        table("Four", row(R"x(<table:table-cell table:formula="of:=[$OldSheet1.A1]+SUM(total)"/>)x")) +
        R"(<table:named-expressions><table:named-range table:name="Total" table:cell-range-address="$Sheet1.$A$1"/></table:named-expressions>)"));
    const ods::OdsSpreadsheet& m = book->model;
    // One list of formulas for each sheet, in sheet order, so the position in the outer vector is
    // the sheet's index.
    std::vector<std::vector<std::string>> formulas = {
        {}, {"of:=[$Sheet1.A1]*2"}, {"of:=[$Two.A1]"}, {"of:=[$OldSheet1.A1]+SUM(total)"}};
    // The name is defined as "Total" and used as "total", so names match without regard to case.
    // Without the named items in the next call, sheet 3 drops out of the result.
    EXPECT_EQ(ods::affected_sheets(m, ods::named_items(m), formulas, {0}), (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(ods::affected_sheets(m, {}, formulas, {0}), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(ods::affected_sheets(m, ods::named_items(m), formulas, {}), (std::vector<std::size_t>{}));
    // The whole sheet name must match, in any case: neither the end of MyData nor the last part of
    // Old.Data counts as Data.
    EXPECT_TRUE(ods::formula_mentions_sheet("of:=['data'.A1]", "Data"));
    EXPECT_FALSE(ods::formula_mentions_sheet("of:=[$MyData.A1]", "Data"));
    EXPECT_FALSE(ods::formula_mentions_sheet("of:=[$Old.Data.A1]", "Data"));
    // A range across sheets reads the ones between its ends as well: from Sheet1 to Three includes
    // Two, so an edit on index 1 reaches Four.
    std::vector<std::vector<std::string>> spans = {{}, {}, {}, {"of:=SUM([$Sheet1.A1:$Three.A1])"}};
    EXPECT_EQ(ods::affected_sheets(m, {}, spans, {1}), (std::vector<std::size_t>{1, 3}));
    // The end sheet doesn't exist, so the extent of the range can't be settled. Sheet index 2
    // still reaches the formula, which errs towards dropping a stored result rather than keeping a
    // stale one.
    spans[3] = {"of:=SUM([$Sheet1.A1:$Nowhere.A1])"};
    EXPECT_EQ(ods::affected_sheets(m, {}, spans, {2}), (std::vector<std::size_t>{2, 3}));
}

// The row holds one cell, so B1 is appended right behind it without filler cells.
TEST(OdsPlan, NewCellWithAndWithoutCalcExtension) {
    std::string plain = content(table("S", row(str("a"))));
    Outcome r = run(plain, "set s1.B1 42");
    EXPECT_EQ(r.reply, "+ s1.B1 42");
    EXPECT_EQ(sheet_body(r.content),
              "<table:table-row>" + str("a") +
                  R"(<table:table-cell office:value-type="float" office:value="42"><text:p>42</text:p></table:table-cell></table:table-row>)");
    // The calcext attribute is written when the root declares its namespace. Without the
    // declaration, the prefix would be unbound and the XML no longer valid for a namespace-aware
    // reader.
    Outcome c = run(with_calcext(plain), "set s1.B1 42");
    EXPECT_NE(c.content.find(R"(<table:table-cell office:value-type="float" office:value="42" calcext:value-type="float"><text:p>42</text:p></table:table-cell>)"),
              std::string::npos);
}

// A value edit replaces the value attributes and the cell's own paragraphs. The style and the note
// belong to the cell and stay, including the paragraph inside the note.
TEST(OdsPlan, CellWriterKeepsWhatTheEditDoesNotConcern) {
    std::string cell = R"(<table:table-cell table:style-name="ce3" office:value-type="float" office:value="7"><text:p>7</text:p><office:annotation><text:p>n</text:p></office:annotation></table:table-cell>)";
    // The line break in the value becomes two paragraphs, written behind the note that was kept,
    // while the reply shows it escaped on a single line.
    Outcome r = run(content(table("S", row(cell))), "set s1.A1 'two\nlines'");
    EXPECT_EQ(r.reply, "~ s1.A1 \"two\\nlines\"");
    EXPECT_EQ(sheet_body(r.content),
              R"(<table:table-row><table:table-cell table:style-name="ce3" office:value-type="string"><office:annotation><text:p>n</text:p></office:annotation><text:p>two</text:p><text:p>lines</text:p></table:table-cell></table:table-row>)");

    Outcome c = run(content(table("S", row(R"(<table:table-cell table:style-name="ce3" office:value-type="float" office:value="7"><text:p>7</text:p></table:table-cell>)"))),
                "clear s1.A1");
    // Clearing leaves an empty element and doesn't remove it: the cell still has to hold its
    // column and its style.
    EXPECT_EQ(c.reply, "- s1.A1");
    EXPECT_EQ(sheet_body(c.content), R"(<table:table-row><table:table-cell table:style-name="ce3"/></table:table-row>)");

    Outcome b = run(content(table("S", row(num("1")))), "set s1.A1 false; set s1.B1 =A1*2");
    EXPECT_EQ(b.reply, "~ s1.A1 FALSE\n+ s1.B1 =A1*2\n\xC2\xB7 formulas recalculate on open");
    EXPECT_NE(b.content.find(R"(office:value-type="boolean" office:boolean-value="false"><text:p>FALSE</text:p>)"), std::string::npos);
    // A new formula is written without a value or a paragraph, since no result is computed here;
    // the note in the reply says that the program works it out on opening.
    EXPECT_NE(b.content.find(R"(<table:table-cell table:formula="of:=[.A1]*2"/>)"), std::string::npos);
}

// Files written as ODF 1.0 or 1.1 don't declare OpenFormula; a formula
// written under an undeclared prefix shows Err:510 in LibreOffice.
TEST(OdsPlan, NewFormulasNameADeclaredOpenFormulaPrefix) {
    const std::string of_ns = "urn:oasis:names:tc:opendocument:xmlns:of:1.2";
    std::string plain = content(table("S", row(num("1"))));
    const std::string root = "<office:document-content";
    // Each case starts from the same sheet and varies the root's declarations alone.
    struct Case {
        std::string declared;  // extra declarations on the root
        const char* formula;   // the cell's table:formula
        const char* added;     // the declaration the edit adds, or ""
    };
    // A prefix already bound to the OpenFormula namespace is used again, whatever its name.
    // Otherwise "of" is declared, and when that is bound to something else a number is tried: with
    // of and of1 both taken, the result is of2.
    const Case cases[] = {
        {"", "of:=[.A1]*2", " xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\""},
        {" xmlns:of=\"" + of_ns + "\"", "of:=[.A1]*2", ""},
        {" xmlns:f=\"" + of_ns + "\"", "f:=[.A1]*2", ""},
        {" xmlns:of=\"urn:x\" xmlns:of1=\"urn:y\"", "of2:=[.A1]*2",
         " xmlns:of2=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\""},
    };
    for (const Case& c : cases) {
        std::string doc = plain;
        doc.insert(doc.find(root) + root.size(), c.declared);
        Outcome r = run(doc, "set s1.B1 =A1*2");
        ASSERT_EQ(r.reply, "+ s1.B1 =A1*2\n\xC2\xB7 formulas recalculate on open") << c.formula;
        EXPECT_NE(r.content.find(fmt::format(R"(table:formula="{}")", c.formula)), std::string::npos) << r.content;
        // Cuts out everything up to the end of the root's start tag, so the comparison shows that
        // the new declaration goes last and that nothing else in the tag changes.
        std::string head = r.content.substr(0, r.content.find('>', r.content.find(root)) + 1);
        // Stops before the closing bracket, so that the expected declaration can be put between
        // the two.
        std::string want = doc.substr(0, doc.find('>', doc.find(root)));
        EXPECT_EQ(head, want + c.added + ">") << c.formula;
    }
    // Without a new formula the root stays as it is.
    Outcome n = run(plain, "set s1.B1 2");
    // The prefix is declared on demand, so an edit with plain values doesn't touch the root.
    EXPECT_EQ(n.content.find("xmlns:of="), std::string::npos);
}

// The repeated row covers rows 3 to 7. An edit in row 5 splits it into two rows before, the row
// itself, and two after, which adds up to the former 5.
TEST(OdsPlan, SplitsRepeatedRowsAndCells) {
    std::string rows = row(str("a")) + row(str("b")) + row(empty_cells(10) + str("tail"), R"( table:number-rows-repeated="5")");
    Outcome r = run(content(table("S", rows)), "set s1.D5 1; set s1.F5 2");
    ASSERT_EQ(r.reply, "+ s1.D5 1\n+ s1.F5 2");
    // The untouched parts on both sides keep the original markup with a new count of 2, so the
    // same text is expected twice.
    std::string copy = R"(<table:table-row table:number-rows-repeated="2"><table:table-cell table:number-columns-repeated="10"/>)" + str("tail") + "</table:table-row>";
    // In the edited row, the ten empty cells become A to C, D, E, F, and G to J: 3 + 1 + 1 + 1 + 4
    // = 10, which leaves "tail" in column K. A single leftover cell such as E is written without a
    // repeat attribute.
    EXPECT_EQ(sheet_body(r.content),
              row(str("a")) + row(str("b")) + copy +
                  R"(<table:table-row><table:table-cell table:number-columns-repeated="3"/>)"
                  R"(<table:table-cell office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell>)"
                  R"(<table:table-cell/>)"
                  R"(<table:table-cell office:value-type="float" office:value="2"><text:p>2</text:p></table:table-cell>)"
                  R"(<table:table-cell table:number-columns-repeated="4"/>)" + str("tail") + "</table:table-row>" + copy);
}

// The span attributes belong to the merge and not to the value, so they survive a new value. The
// covered cell takes up column B; were it left out of the count, the second edit would land in the
// wrong cell.
TEST(OdsPlan, MergedCellsKeepTheirSpansAndCoveredCells) {
    std::string merged = R"(<table:table-cell table:number-columns-spanned="2" table:number-rows-spanned="1" office:value-type="string"><text:p>m</text:p></table:table-cell><table:covered-table-cell/>)";
    Outcome r = run(content(table("S", row(merged + str("c")))), "set s1.A1 5; set s1.C1 6");
    EXPECT_EQ(sheet_body(r.content),
              R"(<table:table-row><table:table-cell table:number-columns-spanned="2" table:number-rows-spanned="1" office:value-type="float" office:value="5"><text:p>5</text:p></table:table-cell>)"
              R"(<table:covered-table-cell/><table:table-cell office:value-type="float" office:value="6"><text:p>6</text:p></table:table-cell></table:table-row>)");
}

// Gaps are filled so that each new cell ends up at its address. Column T is 20, so 18 empty cells
// follow A1. The sheet ends at row 2, so rows 3 and 4 come before row 5, rows 6 to 11 before row
// 12, and row 13 before row 14.
TEST(OdsPlan, CellsPastTheRowAndRowsPastTheEnd) {
    std::string rows = row(str("a")) + row(str("b"));
    Outcome r = run(content(table("S", rows)), "set s1.T1 1; set s1.D5 2; set s1.A12 x; set s1.A14 y");
    ASSERT_FALSE(r.content.empty()) << r.reply;
    // Filler rows carry one empty cell, as a row element needs a cell in it. They are written with
    // a repeat count even when it is 1, unlike a single filler cell.
    EXPECT_EQ(sheet_body(r.content),
              row(str("a") + R"(<table:table-cell table:number-columns-repeated="18"/>)"
                             R"(<table:table-cell office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell>)") +
                  row(str("b")) +
                  R"(<table:table-row table:number-rows-repeated="2"><table:table-cell/></table:table-row>)"
                  R"(<table:table-row><table:table-cell table:number-columns-repeated="3"/><table:table-cell office:value-type="float" office:value="2"><text:p>2</text:p></table:table-cell></table:table-row>)"
                  R"(<table:table-row table:number-rows-repeated="6"><table:table-cell/></table:table-row>)"
                  R"(<table:table-row><table:table-cell office:value-type="string"><text:p>x</text:p></table:table-cell></table:table-row>)"
                  R"(<table:table-row table:number-rows-repeated="1"><table:table-cell/></table:table-row>)"
                  R"(<table:table-row><table:table-cell office:value-type="string"><text:p>y</text:p></table:table-cell></table:table-row>)");
    // Setting B8 after a cell run covering A of row 8? none: the sheet ends at row 2.
    Outcome n = run(content(table("S", row(str("a")))), "set s1.A2 x");
    // The new row follows directly on the last one, so no filler row is expected.
    EXPECT_EQ(sheet_body(n.content), row(str("a")) + row(str("x")));
}

// A column element of their own for the columns past the last one: the last
// one's width and hidden flag are not theirs (a new cell in a widened hidden
// column was hidden in LibreOffice).
TEST(OdsPlan, ColumnsPastTheLastGetAnElementOfTheirOwn) {
    // Covers columns A to C. Raising its repeat count would be the short way to add columns, but
    // it would spread the collapsed state to them.
    const std::string hidden = R"(<table:table-column table:style-name="co2" table:visibility="collapse" table:number-columns-repeated="3"/>)";
    const std::string one = R"(<table:table-column/>)";
    const std::string new_cell = R"(<table:table-cell office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell>)";
    struct Case {
        std::string columns;
        const char* ops;
        std::string body;  // the sheet after the edit
    };
    // F1 is column 6, so 6 - 3 = 3 columns are added in one element. D1 needs one, written without
    // a count. B1 lies inside the existing three and adds nothing.
    const Case cases[] = {
        {hidden, "set s1.F1 1",
         hidden + R"(<table:table-column table:number-columns-repeated="3"/>)" +
             row(str("a") + empty_cells(4) + new_cell)},
        {hidden, "set s1.D1 1", hidden + one + row(str("a") + empty_cells(2) + new_cell)},
        {hidden, "set s1.B1 1", hidden + row(str("a") + new_cell)},
        // Inside a header-column container the new element follows the container.
        {"<table:table-header-columns>" + hidden + "</table:table-header-columns>", "set s1.D1 1",
         "<table:table-header-columns>" + hidden + "</table:table-header-columns>" + one +
             row(str("a") + empty_cells(2) + new_cell)},
    };
    for (const Case& c : cases) {
        Outcome r = run(content(table("S", c.columns + row(str("a")))), c.ops);
        EXPECT_EQ(sheet_body(r.content), c.body) << c.ops;
    }
    // New rows after the columns, with the new column element between them.
    Outcome rows = run(content(table("S", hidden)), "set s1.E2 1");
    // E is column 5, so two columns are added. Row 1 doesn't exist yet and is filled before the
    // new row 2. The order matters: the format wants column elements ahead of the rows.
    EXPECT_EQ(sheet_body(rows.content),
              hidden + R"(<table:table-column table:number-columns-repeated="2"/>)" +
                  R"(<table:table-row table:number-rows-repeated="1"><table:table-cell/></table:table-row>)" +
                  row(empty_cells(4) + new_cell));
}

// With no row in the sheet there is no neighbour to insert beside, so the place has to come from
// the table element itself.
TEST(OdsPlan, NewRowsWithoutRowHoldersStayAtTheTableLevel) {
    // After a column group, not inside it.
    std::string grouped = R"(<table:table-column-group><table:table-column/></table:table-column-group>)";
    Outcome g = run(content(table("S", grouped)), "set s1.A1 1");
    EXPECT_EQ(sheet_body(g.content),
              grouped + R"(<table:table-row><table:table-cell office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell></table:table-row>)");
    // A self-closing table is opened.
    Outcome s = run(content(R"(<table:table table:name="S"/>)"), "set s1.A1 1");
    // Looks for the table as a whole, because both the start tag, which must keep its name, and
    // the added end tag are of interest.
    EXPECT_NE(s.content.find(R"(<table:table table:name="S"><table:table-row><table:table-cell office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell></table:table-row></table:table>)"),
              std::string::npos)
        << s.content << s.reply;
}

// Once its source changes, a stored result is out of date, so the value and the shown text are
// removed and the formula stays. The program then has to compute it again.
TEST(OdsPlan, FormulaRowsLoseTheirResults) {
    std::string f = R"(<table:table-cell table:formula="of:=[$One.A1]*2" office:value-type="float" office:value="2"><text:p>2</text:p></table:table-cell>)";
    std::string matrix_free = content(table("One", row(num("1"))) + table("Two", row(f, R"( table:number-rows-repeated="2")")));
    Outcome r = run(matrix_free, "set s1.A1 5");
    EXPECT_EQ(r.reply, "~ s1.A1 5\n\xC2\xB7 formulas recalculate on open");
    // Both rows of the run hold the same formula, so the repeat count stays and the run isn't
    // split.
    EXPECT_EQ(sheet_body(r.content, 1),
              R"(<table:table-row table:number-rows-repeated="2"><table:table-cell table:formula="of:=[$One.A1]*2"/></table:table-row>)");
    // With a matrix formula on the reading sheet the whole request is refused.
    std::string matrix = R"x(<table:table-cell table:formula="of:=MMULT([.A1:.A1];[.A1:.A1])" table:number-matrix-columns-spanned="1" table:number-matrix-rows-spanned="1"/>)x";
    // The op is on the first sheet, which is harmless by itself. The refusal comes from the sheet
    // that reads it, so the message names s2 and carries no op number.
    Outcome m = run(content(table("One", row(num("1"))) + table("Two", row(f + matrix))), "set s1.A1 5");
    EXPECT_EQ(m.reply,
              "error: s2 holds a matrix formula (B1) whose stored result can't be refreshed here, so an edit that "
              "could feed it is refused; edit it in LibreOffice or Excel");
}

// A formula row rewritten only to drop its stored results changes in those
// cells alone, wherever they lie in the row and however alike the bytes
// around them are; an edited row of the same sheet is rewritten whole.
TEST(OdsPlan, FormulaRowsChangeOnlyInTheirFormulaCells) {
    // The four strings come in pairs: f turns into bare, and g, which has a note, turns into kept.
    // The expected rows below are the inputs with these swaps made.
    std::string f = R"(<table:table-cell table:formula="of:=[$One.A1]*2" office:value-type="float" office:value="2"><text:p>2</text:p></table:table-cell>)";
    std::string bare = R"(<table:table-cell table:formula="of:=[$One.A1]*2"/>)";
    std::string g = R"(<table:table-cell table:formula="of:=[$One.A1]*2" office:value-type="float" office:value="2"><text:p>2</text:p><office:annotation><text:p>n</text:p></office:annotation></table:table-cell>)";
    std::string kept = R"(<table:table-cell table:formula="of:=[$One.A1]*2"><office:annotation><text:p>n</text:p></office:annotation></table:table-cell>)";
    struct Case {
        std::string rows, expected;
    };
    // The formula cell is placed first, last, on both ends and next to equal copies of itself.
    // Equal bytes are the hard case, as a search for the cell's text could find the wrong copy.
    // Row attributes and a repeat count must come through untouched.
    const std::vector<Case> cases = {
        {row(f), row(bare)},
        {row(num("2") + f), row(num("2") + bare)},
        {row(f + num("2")), row(bare + num("2"))},
        {row(f + num("2") + f), row(bare + num("2") + bare)},
        {row(f + f + f), row(bare + bare + bare)},
        {row(g + num("2")), row(kept + num("2"))},
        {row(num("2")) + row(f, R"( table:style-name="ro1")") + row(num("2")),
         row(num("2")) + row(bare, R"( table:style-name="ro1")") + row(num("2"))},
        {row(f + num("2"), R"( table:number-rows-repeated="3")"),
         row(bare + num("2"), R"( table:number-rows-repeated="3")")},
    };
    for (const Case& c : cases) {
        Outcome r = run(content(table("One", row(num("1"))) + table("Two", c.rows)), "set s1.A1 5");
        EXPECT_EQ(r.reply, "~ s1.A1 5\n\xC2\xB7 formulas recalculate on open") << c.rows;
        EXPECT_EQ(sheet_body(r.content, 1), c.expected) << c.rows;
    }
    // The edited sheet reads itself here. Its first row holds the new value and a formula, the
    // second a formula alone, and the stored results go from both.
    Outcome same = run(content(table("One", row(num("1") + f) + row(f))), "set s1.A1 5");
    EXPECT_EQ(sheet_body(same.content),
              row(R"(<table:table-cell office:value-type="float" office:value="5"><text:p>5</text:p></table:table-cell>)" + bare) +
                  row(bare));
}

// Clearing a cell that is already empty is no change. If the planner rewrote the sheet anyway, the
// formula's stored result would be dropped for nothing.
TEST(OdsPlan, NothingKeptMeansNothingSaved) {
    std::string f = R"(<table:table-cell table:formula="of:=1+1" office:value-type="float" office:value="2"/>)";
    EXPECT_EQ(run(content(table("S", row(f))), "clear s1.B1").content, "");
    // The cell lies outside the rows that exist; clearing it must not create rows, and the reply
    // stays empty too.
    EXPECT_EQ(run(content(table("S", row(f))), "clear s1.C40").reply, "");
    // A sheet whose grid was clamped at the limits is not rewritten either.
    std::string past = row(str("x"), R"( table:number-rows-repeated="1048576")") + row(f);
    // A clear without effect passes even on this sheet, because the limit matters at the point of
    // writing.
    EXPECT_EQ(run(content(table("S", past)), "clear s1.Z1").content, "");
    // A grid that was cut no longer describes the whole sheet, so writing it back would lose the
    // rows past the end. The edit is refused instead.
    EXPECT_EQ(run(content(table("S", past)), "set s1.A1 1").reply,
              "error: s1 holds rows or cells past the spreadsheet limits (1048576 rows, 16384 columns); editing it isn't supported");
}

// Each refusal leaves the document unchanged. The sheets are s1 protected, s2 with a merge, s3
// with a matrix formula, s4 with formatted empty cells, and s5 with a covered cell that no merge
// spans.
TEST(OdsPlan, Guards) {
    std::string merged = R"(<table:table-cell table:number-columns-spanned="2" office:value-type="string"><text:p>m</text:p></table:table-cell><table:covered-table-cell/>)";
    std::string matrix = R"x(<table:table-cell table:formula="of:=MMULT([.A1:.A1];[.A1:.A1])" table:number-matrix-columns-spanned="2" table:number-matrix-rows-spanned="1"/><table:covered-table-cell/>)x";
    std::string sheets = table("Locked", row(str("a")), R"( table:protected="true")") + table("M", row(merged)) +
                         table("X", row(matrix)) +
                         table("F", row(R"(<table:table-cell table:style-name="eur"/><table:table-cell table:style-name="fix2"/><table:table-cell table:style-name="plain"/>)")) +
                         table("L", R"(<table:table-row><table:covered-table-cell/></table:table-row>)");
    std::string c = content(sheets, PCT_STYLES);
    // Messages about one op quote its number and text, while the matrix refusal for s3.D1 concerns
    // the whole request and has neither. One bad op fails the call, even behind a good one.
    // Addresses ignore case, so a1 repeats A1. For s9.Q0 the value error comes first, ahead of the
    // unknown sheet and the impossible cell.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"clear s1.A1", "op 1 `clear s1.A1`: s1.A1: sheet \"Locked\" is protected; unprotect it first"},
        {"set s2.B1 1", "op 1 `set s2.B1 1`: s2.B1 is inside merged A1:B1; set A1 instead"},
        {"set s5.A1 1", "op 1 `set s5.A1 1`: s5.A1 is covered by a merged cell; set the cell that spans it"},
        {"set s3.B1 1", "op 1 `set s3.B1 1`: s3.B1 is part of matrix formula A1:B1; editing matrix formulas isn't supported yet"},
        {"set s3.D1 1", "s3 holds a matrix formula (A1:B1) whose stored result can't be refreshed here, so an edit that could feed it is refused; edit it in LibreOffice or Excel"},
        {"set s4.A1 41%", "op 1 `set s4.A1 41%`: s4.A1 isn't formatted as a percentage, so the value would not display as one; set the fraction 0.41 or format the cell first"},
        {"set s4.B1 41%", "op 1 `set s4.B1 41%`: s4.B1 isn't formatted as a percentage, so the value would not display as one; set the fraction 0.41 or format the cell first"},
        {"set s4.C1 2025-11-30", "op 1 `set s4.C1 2025-11-30`: s4.C1 isn't formatted as a date; quote the value to store it as text, or format the cell first"},
        {"set s4.D1 =SUM(A:A)", "op 1 `set s4.D1 =SUM(A:A)`: whole-column and whole-row references aren't supported; write a cell range like A1:A100"},
        {"set s2.A1 1; set s1.A1 1", "op 2 `set s1.A1 1`: s1.A1: sheet \"Locked\" is protected; unprotect it first"},
        {"set s4.A1 5; clear s4.a1", "op 2 `clear s4.a1`: s4.A1 is already set earlier in this call"},
        {"set s1.A1:B2 5", "op 1 `set s1.A1:B2 5`: set one cell at a time, e.g. s1.B3"},
        {"clear s2", "op 1 `clear s2`: set one cell at a time, e.g. s2.B3"},
        {"set s9.Q0 =", "op 1 `set s9.Q0 =`: empty formula"},
        {"set s1.A1", "op 1 `set s1.A1`: usage: set <cell> <value>   (quote text: 'Q3'; =SUM(A1:A3); 41%; 2025-11-30)"},
        {"delete s1.A1", "op 1 `delete s1.A1`: unknown verb 'delete' for ods; use set, clear"},
    };
    // The same content string serves every case, as an edit works on a package built afresh in
    // run().
    for (const auto& [ops, want] : cases) EXPECT_EQ(run(c, ops, std::nullopt).reply, "error: " + want) << ops;
}

// A data pilot's target range, with its sheet named in quotes or with '$'
// signs, refuses edits on that sheet alone; one whose range names no sheet
// of the document refuses nothing.
TEST(OdsPlan, PivotTablesRefuseEdits) {
    std::string pilots =
        R"(<table:data-pilot-tables>)"
        R"(<table:data-pilot-table table:name="Sum" table:target-range-address="'My Sheet'.B2:'My Sheet'.C4"/>)"
        R"(<table:data-pilot-table table:name="Abs" table:target-range-address="$Other.$E$5:.$E$6"/>)"
        R"(<table:data-pilot-table table:name="Lost" table:target-range-address="Gone.A1:Gone.B2"/>)"
        R"(<table:data-pilot-table table:name="Odd" table:target-range-address="nonsense"/>)"
        R"(</table:data-pilot-tables>)";
    // The pilot tables stand beside the sheets, so a target range has to be matched to its sheet
    // by the name inside the address.
    std::string c = content(table("My Sheet", row(str("a"))) + table("Other", row(str("b"))) + pilots);
    const std::string tail = "; edit its source data instead, as LibreOffice and Excel redraw the table from it";
    // The corners count as inside: C4 and B2 are refused, D4 just outside is not. s2.C4 would fall
    // into Sum's range by its address alone, but that range is on the other sheet.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"set s1.C4 1", "error: op 1 `set s1.C4 1`: s1.C4 is part of pivot table Sum (B2:C4)" + tail},
        {"clear s1.B2", "error: op 1 `clear s1.B2`: s1.B2 is part of pivot table Sum (B2:C4)" + tail},
        {"set s2.E6 1", "error: op 1 `set s2.E6 1`: s2.E6 is part of pivot table Abs (E5:E6)" + tail},
        {"set s2.C4 1", "+ s2.C4 1"},
        {"set s1.D4 1", "+ s1.D4 1"},
        {"set s1.A1 1", "~ s1.A1 1"},
    };
    for (const auto& [ops, want] : cases) EXPECT_EQ(run(c, ops).reply, want) << ops;
}

TEST(OdsPlan, PercentAndDateBorrowTheirFormatFromAbove) {
    // Rows 2 and 3 are empty and have no style, and row 4 ends after column A. The search for a
    // format therefore has to climb over blank rows to reach B1 and C1.
    std::string rows = row(str("h") + R"(<table:table-cell table:style-name="pct" office:value-type="percentage" office:value="0.5"><text:p>50.0%</text:p></table:table-cell>)" +
                           R"(<table:table-cell table:style-name="day" office:value-type="date" office:date-value="2025-01-01"><text:p>2025-01</text:p></table:table-cell>)") +
                       row(R"(<table:table-cell table:number-columns-repeated="3"/>)", R"( table:number-rows-repeated="2")") +
                       row(str("x"));
    // The new cell takes the style name of the cell found above it, so the value is stored as the
    // fraction 0.415 and is shown with the one decimal place of that style.
    Outcome r = run(content(table("S", rows), PCT_STYLES), "set s1.B4 41.5%; set s1.C4 2025-11-30");
    EXPECT_EQ(r.reply,
              "+ s1.B4 41.5%\n+ s1.C4 2025-11-30\n"
              "\xC2\xB7 s1.B4 took the percent format of s1.B1\n\xC2\xB7 s1.C4 took the date format of s1.C1");
    EXPECT_NE(r.content.find(R"(<table:table-cell office:value-type="percentage" office:value="0.415" table:style-name="pct"><text:p>41.5%</text:p></table:table-cell>)"),
              std::string::npos);
    // A repeated run names its last row (above the edit) as the source.
    Outcome rep = run(content(table("S", row(R"(<table:table-cell table:style-name="pct" office:value-type="percentage" office:value="0.5"/>)",
                                         R"( table:number-rows-repeated="4")")),
                          PCT_STYLES),
                  "set s1.A9 3%");
    // The run covers rows 1 to 4, so its last row is the nearest one above A9. The style has one
    // decimal place, which makes 3% show as 3.0%.
    EXPECT_EQ(rep.reply, "+ s1.A9 3.0%\n\xC2\xB7 s1.A9 took the percent format of s1.A4");
}

// A plain number set into a formatted cell replies as LibreOffice shows it
// (and so writes its paragraph): 7 under a percent style is 700%, under a
// date style the day 7 days after the null date.
TEST(OdsPlan, NumbersShowUnderTheCellsFormat) {
    // Adds a percentage without decimals, a date with hours, and a time, since the shown text
    // depends on which parts a data style contains.
    const std::string styles = std::string(PCT_STYLES) +
        R"(<number:percentage-style style:name="P00"><number:number number:decimal-places="0"/><number:text>%</number:text></number:percentage-style>)"
        R"(<number:date-style style:name="DT"><number:year/><number:text>-</number:text><number:month/><number:hours/></number:date-style>)"
        R"(<number:time-style style:name="T"><number:hours/><number:text>:</number:text><number:minutes/></number:time-style>)"
        R"(<style:style style:name="pct0" style:family="table-cell" style:data-style-name="P00"/>)"
        R"(<style:style style:name="stamp" style:family="table-cell" style:data-style-name="DT"/>)"
        R"(<style:style style:name="clock" style:family="table-cell" style:data-style-name="T"/>)";
    struct Case {
        const char* style;
        const char* value;
        const char* shown;
    };
    // Halves round away from zero: 0.125 is 12.5% and shows 13%, 0.025 shows 3%. Day 0 is
    // 1899-12-30, so 7 gives 1900-01-06 and -1 the day before. The fraction .75 is 18:00, shown
    // when the style has hours. 0.0000115 of a day is 0.99 seconds, rounded to 00:00:01. 1e15 is
    // no possible date and falls back to plain digits.
    const Case cases[] = {
        {"pct", "7", "700.0%"},        {"pct0", "0.125", "13%"},   {"pct0", "0.025", "3%"},
        {"day", "7", "1900-01-06"},    {"day", "45000.75", "2023-03-15"},
        {"stamp", "45000.75", "2023-03-15T18:00"}, {"stamp", "45000", "2023-03-15"},
        {"day", "-1", "1899-12-29"},   {"clock", "0.5", "12:00"},  {"clock", "1.0000115", "00:00:01"},
        {"fix2", "7", "7"},            {"plain", "7", "7"},        {"day", "1e15", "1000000000000000"},
    };
    for (const Case& c : cases) {
        std::string cell = fmt::format(R"(<table:table-cell table:style-name="{}"/>)", c.style);
        Outcome r = run(content(table("S", row(str("h") + cell)), styles), fmt::format("set s1.B1 {}", c.value));
        EXPECT_EQ(r.reply, fmt::format("+ s1.B1 {}", c.shown)) << c.style << " " << c.value;
        // The paragraph in the file must equal the text in the reply, so a reader sees the same
        // before and after the program recalculates.
        EXPECT_NE(r.content.find(fmt::format("<text:p>{}</text:p>", c.shown)), std::string::npos) << r.content;
    }
    // The spreadsheet's own null date counts.
    std::string settings = R"(<table:calculation-settings><table:null-date table:date-value="1904-01-01"/></table:calculation-settings>)";
    Outcome n = run(content(settings + table("S", row(R"(<table:table-cell table:style-name="day"/>)")), styles),
                    "set s1.A1 1");
    // Day 0 is now 1904-01-01, so the value 1 shows as the day after it.
    EXPECT_EQ(n.reply, "+ s1.A1 1904-01-02");
}

// The same path on a stored file, with six ops of different kinds in a single request, so that
// changes to neighbouring rows and cells have to work together.
TEST(OdsPlan, RealFiles) {
    lib::Result<std::string> bytes = pkg::read_input(fixture("edit.ods"));
    ASSERT_TRUE(bytes);
    lib::Result<pkg::Package> p = pkg::open_package(std::move(*bytes));
    ASSERT_TRUE(p);
    lib::Result<pkg::EditResult> r = roads::apply_package_ops(
        *p, roads::FileKind::ods,
        "set s1.B3 42; set s1.C8 12.5%; set s1.D8 2025-11-30; set s1.E2 =SUM(B1:B3); set s1.A20 'note'; clear s1.C2");
    ASSERT_TRUE(r) << r.error().display();
    std::string reply;
    for (const std::string& l : r->lines) reply += l + "\n";
    // Lines come in the order of the ops, with ~ for a changed cell, + for a new one and - for a
    // cleared one. The notes follow after all of them, and the recalculation note appears once at
    // the end.
    EXPECT_EQ(reply,
              "~ s1.B3 42\n~ s1.C8 12.5%\n+ s1.D8 2025-11-30\n+ s1.E2 =SUM(B1:B3)\n+ s1.A20 \"note\"\n- s1.C2\n"
              "\xC2\xB7 s1.C8 took the percent format of s1.C5\n\xC2\xB7 s1.D8 took the date format of s1.D2\n\xC2\xB7 formulas recalculate on open\n");
}

}  // namespace
