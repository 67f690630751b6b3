// The Excel do planner: value typing, pass 1 refusals in their order, the
// cells and rows written into the sheet, style borrowing, guards, the
// dimension, and the recalculation rules.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cells/edits.hpp"
#include "script/ops.hpp"
#include "xlsx/plan.hpp"
#include "xlsx_test_util.hpp"

namespace {

using namespace xlsxtest;
using cells::CellValueKind;

// Sends the typed value through the real op parser as the second argument of a set, so quotes are
// settled by the parser before type_value sees the token. A parse failure is reported with EXPECT
// and yields an empty token, which lets the calling test run on and show its own message too.
script::Token token(const std::string& typed) {
    lib::Result<std::vector<script::Op>> ops = script::parse_ops("set s1.A1 " + typed);
    EXPECT_TRUE(ops) << typed;
    // args[0] is the cell and args[1] the value, so fewer than two arguments would make the index
    // below run past the end.
    if (!ops || (*ops)[0].args.size() < 2) return {};
    return (*ops)[0].args[1];
}

// Checks both halves of typing: the kind chosen from the look of the token, and the text that
// would be stored. Numbers come out in plain decimal digits whatever form was typed, so 1e5
// becomes 100000 and +007 becomes 7.
TEST(XlsxTyping, ValuesByTheirLook) {
    struct Case {
        std::string typed;
        CellValueKind kind;
        std::string text;
        // Compared when the kind is boolean and ignored otherwise; a boolean's text stays empty,
        // so this flag carries the value.
        bool flag = false;
    };
    // Dates become serial day numbers: 2025-01-01 is 45658, so 2025-11-30, 333 days later, is
    // 45991. A time is added as a fraction of a day, 13/24 giving .541666666664 and one second
    // giving 1/86400. Excel's 1900 calendar counts a 29 February that did not exist, so 28
    // February is 59 and 1 March is 61. Percents are divided by 100, and 33.3333333333333% shows
    // the result cut to twelve significant digits.
    const Case cases[] = {
        {"42", CellValueKind::number, "42"},
        {"'42'", CellValueKind::text, "42"},
        {"4,2", CellValueKind::text, "4,2"},
        {"1e5", CellValueKind::number, "100000"},
        {"1.50", CellValueKind::number, "1.5"},
        {"+007", CellValueKind::number, "7"},
        {"1e-7", CellValueKind::number, "0.0000001"},
        {"1e21", CellValueKind::number, "1" + std::string(21, '0')},
        {"-0", CellValueKind::number, "-0"},
        {"1e999", CellValueKind::text, "1e999"},
        {"TRUE", CellValueKind::boolean, "", true},
        {"False", CellValueKind::boolean, "", false},
        {"yes", CellValueKind::text, "yes"},
        {"''", CellValueKind::text, ""},
        {"=SUM(A1:A3)", CellValueKind::formula, "SUM(A1:A3)"},
        // A string literal keeps its quotes; a fully quoted formula is text.
        {"=IF(A1=\"x\",1,2)", CellValueKind::formula, "IF(A1=\"x\",1,2)"},
        {"='a b'!A1&A1", CellValueKind::formula, "'a b'!A1&A1"},
        {"'=A1'", CellValueKind::text, "=A1"},
        {"41%", CellValueKind::percent, "0.41"},
        {"12.5%", CellValueKind::percent, "0.125"},
        {"1e2%", CellValueKind::percent, "1"},
        {"33.3333333333333%", CellValueKind::percent, "0.333333333333"},
        {"%", CellValueKind::text, "%"},
        {"2025-11-30", CellValueKind::date, "45991"},
        {"2025-11-30T12:00", CellValueKind::date, "45991.5"},
        {"2025-11-30T13:00", CellValueKind::date, "45991.541666666664"},
        {"2025-11-30T00:00:01", CellValueKind::date, "45991.00001157408"},
        {"1900-02-28", CellValueKind::date, "59"},
        {"1900-03-01", CellValueKind::date, "61"},
        {"1899-12-31", CellValueKind::date, "0"},
        {"2025-+1-30", CellValueKind::date, "45687"},
        {"2025-1-011", CellValueKind::date, "45668"},
        {"+2025-11-30", CellValueKind::text, "+2025-11-30"},
        {"25-12-01", CellValueKind::text, "25-12-01"},
        {"Q3-2025", CellValueKind::text, "Q3-2025"},
    };
    for (const Case& c : cases) {
        // The second argument picks the date system; false is the one that starts in 1900.
        lib::Result<cells::CellValue> v = xlsx::type_value(token(c.typed), false);
        ASSERT_TRUE(v) << c.typed << ": " << v.error().display();
        EXPECT_EQ(v->kind, c.kind) << c.typed;
        EXPECT_EQ(v->text, c.text) << c.typed;
        if (c.kind == CellValueKind::boolean) {
            EXPECT_EQ(v->flag, c.flag) << c.typed;
        }
    }
    // In the 1904 system 1970-01-01 is day 24107 rather than 25569, so serials are 1462 lower:
    // 45991 becomes 44529. Day 0 there is 1904-01-01 itself, with no phantom leap day to step
    // over.
    lib::Result<cells::CellValue> old = xlsx::type_value(token("2025-11-30"), true);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->text, std::to_string(45991 - (25569 - 24107)));
    EXPECT_EQ(xlsx::type_value(token("1904-01-01"), true)->text, "0");
}

// 1e300% is 1e298, which in plain digits is a 1 followed by 298 zeros, 299 characters. Looking for
// "inf" catches a conversion that overflows on the way, and the leading 1 catches one that drifts
// to 999...
TEST(XlsxTyping, AHugePercentIsStillFinite) {
    lib::Result<cells::CellValue> v = xlsx::type_value(token("1e300%"), false);
    ASSERT_TRUE(v) << v.error().display();
    EXPECT_EQ(v->kind, CellValueKind::percent);
    EXPECT_EQ(v->text.find("inf"), std::string::npos);
    EXPECT_EQ(v->text.size(), 299u);  // 1e298 written out
    EXPECT_TRUE(v->text.starts_with("1")) << v->text;
}

// Pairs a typed value with the exact error it must give. An empty error marks a value that looks
// close to a refused one but has to be accepted.
TEST(XlsxTyping, Refusals) {
    struct Case {
        std::string typed;
        std::string error;
    };
    const std::string not_date = "' is not a valid date; quote it to store it as text";
    // The position in the unmatched bracket message counts from the '=' as character 1, so the
    // second ')' of =SUM(A1:A3)) is character 12. 1899-12-30 falls one day before serial 0, and
    // 1900-02-29 is refused although serial 60 is kept free for it. The text limit holds for
    // quoted and bare text alike, tested with one character too many.
    const Case cases[] = {
        {"=", "empty formula"},
        {"=SUM(A1:A3))", "=SUM(A1:A3)): unmatched ')' at character 12"},
        {"'= '", ""},  // quoted: the text "= "
        {"=\" \"", ""},  // a formula of one string literal
        {"1899-12-30", "'1899-12-30" + not_date},
        {"1900-02-29", "'1900-02-29" + not_date},
        {"2025-13-01", "'2025-13-01" + not_date},
        {"2025-02-30", "'2025-02-30" + not_date},
        {"2025-11-30T25:00", "'2025-11-30T25:00" + not_date},
        {"2025-11-30T12:00:60", "'2025-11-30T12:00:60" + not_date},
        {"2025-11-30T-1:00", "'2025-11-30T-1:00" + not_date},
        {"2025-11-30t12:00", "'2025-11-30t12:00" + not_date},
        {"2025-11-30T", "'2025-11-30T" + not_date},
        {"2025-11-30x", "'2025-11-30x" + not_date},
        {"'a\\u0001'", ""},
        {"'" + std::string(32768, 'x') + "'", "text is longer than Excel's 32,767-character cell limit"},
        {std::string(32768, 'x'), "text is longer than Excel's 32,767-character cell limit"},
    };
    for (const Case& c : cases) {
        lib::Result<cells::CellValue> v = xlsx::type_value(token(c.typed), false);
        if (c.error.empty()) {
            EXPECT_TRUE(v) << c.typed.substr(0, 40);
            continue;
        }
        ASSERT_FALSE(v) << c.typed.substr(0, 40);
        EXPECT_EQ(v.error().display(), c.error);
    }
    // This token is built by hand so that a real 0x01 byte reaches type_value. The table above
    // holds a backslash followed by u0001 instead, which passes.
    script::Token control;
    control.text = "a\x01";
    control.typed = "'a\x01'";
    control.quoted = true;
    EXPECT_EQ(xlsx::type_value(control, false).error().display(),
              "text contains control character U+0001, which XML can't store");
    // The euro sign takes three bytes in UTF-8, so this text is 98,301 bytes long but exactly
    // 32,767 characters. It passes, which shows that the limit counts characters and not bytes.
    std::string wide;
    for (int i = 0; i < 32767; ++i) wide += "\xE2\x82\xAC";
    EXPECT_TRUE(xlsx::type_value(token("'" + wide + "'"), false));
}

// The count starts at 1970-01-01 and goes negative before it. The value for 1900-03-01 ties in
// with the serials above: 25569 - 25508 = 61. Year 0 exists in this count, so the last day of year
// -1 is the day before 0000-01-01, and 2000-02-29 covers the leap year of a century divisible by
// 400.
TEST(XlsxTyping, DaysFromCivil) {
    EXPECT_EQ(xlsx::days_from_civil(1970, 1, 1), 0);
    EXPECT_EQ(xlsx::days_from_civil(1900, 3, 1), -25508);
    EXPECT_EQ(xlsx::days_from_civil(2000, 2, 29), 11016);
    EXPECT_EQ(xlsx::days_from_civil(-1, 12, 31), -719529);
}

// xlsx::plan of the ops on a hand-built book: the lines joined, or
// "error: " and the chain.
struct Planned {
    // Empty when the ops succeed but change nothing, so a test can tell a no-op from a refusal,
    // which starts with "error: ".
    std::string text;
    // Stays empty on an error, since the early returns of run_plan fill in the text alone.
    pkg::PartChanges changes;
};

// Builds the book into package bytes, opens them, parses the ops and plans them, so a test covers
// the same path from text to changed parts. A failure in opening, parsing or planning comes back
// in one shape, as "error: " plus its message, and tests compare it like a normal reply. The
// changed parts are handed back in memory for the test to inspect.
Planned run_plan(const Book& b, const std::string& ops_text) {
    Planned out;
    lib::Result<pkg::Package> p = pkg::open_package(book_bytes(b));
    if (!p) return {"error: " + p.error().display(), {}};
    lib::Result<std::vector<script::Op>> ops = script::parse_ops(ops_text);
    if (!ops) return {"error: " + ops.error().display(), {}};
    lib::Result<pkg::EditResult> r = xlsx::plan(*p, *ops);
    if (!r) return {"error: " + r.error().display(), {}};
    // Newlines go between lines and not after the last one, so expected texts end without a
    // newline.
    for (std::size_t i = 0; i < r->lines.size(); ++i) out.text += (i ? "\n" : "") + r->lines[i];
    out.changes = std::move(r->changes);
    return out;
}

// The sheetData of the replaced first sheet.
std::string sheet_data(const Planned& p, const std::string& part = "xl/worksheets/sheet1.xml") {
    // A part that was not rewritten gives a marker text instead of a crash, so a comparison fails
    // with a message that says what happened.
    auto it = p.changes.replaced.find(part);
    if (it == p.changes.replaced.end()) return "(not replaced)";
    const std::string& x = it->second;
    // The search leaves out the closing '>' so that a self-closed element or one with attributes
    // is found as well.
    std::size_t a = x.find("<sheetData");
    std::size_t b = x.find("</sheetData>");
    // No such tag is found when the elements carry a namespace prefix; the whole part is then
    // returned so that the failure output shows it.
    if (a == std::string::npos) return x;
    // 12 is the length of the end tag, which is kept in the result. Without an end tag, as in a
    // self-closed element, everything from the start tag on is returned.
    return x.substr(a, b == std::string::npos ? std::string::npos : b + 12 - a);
}

// A worksheet addressed as s1 and a chart sheet addressed as s2, which gives the refusal tests a
// sheet that exists but can't be edited. B1 uses style 1, whose number format 9 is the built-in
// 0%.
Book two_sheet_book() {
    Book b;
    b.sheets.push_back({"Data", sheet_xml(
        R"(<row r="1"><c r="A1" t="inlineStr"><is><t>head</t></is></c><c r="B1" s="1"><v>0.2</v></c></row>)"
        R"(<row r="2"><c r="A2"><v>5</v></c><c r="B2"><v>7</v></c></row>)")});
    b.sheets.push_back({"Chart1", "", "chartsheet"});
    b.styles = styles_xml({}, {"0", "9", "14", "18"});
    return b;
}

// Some ops here break more than one rule, and the expected text fixes which rule speaks first.
// Changing the order of the checks in the planner changes these messages.
TEST(XlsxPlan, PassOneRefusalsInTheirOrder) {
    Book b = two_sheet_book();
    struct Case {
        const char* ops;
        const char* error;
    };
    // "set Nope!B3 2025-13-01" has both a bad date and an unknown sheet and reports the date, so
    // values are typed before sheets are looked up. A clear claims its cell just as a set does,
    // and s1.b3 counts as the same cell as s1.B3. Ops are numbered from 1, so the last case names
    // op 2 though op 1 is fine.
    const Case cases[] = {
        {"put s1.B3 1", "op 1 `put s1.B3 1`: unknown verb 'put' for xlsx; use set, clear"},
        {"set s1.B3", "op 1 `set s1.B3`: usage: set <cell> <value>   (quote text: 'Q3'; =SUM(A1:A3); 41%; 2025-11-30)"},
        {"clear s1.B3 x", "op 1 `clear s1.B3 x`: usage: clear <cell>"},
        {"set Nope!B3 2025-13-01", "op 1 `set Nope!B3 2025-13-01`: '2025-13-01' is not a valid date; quote it to store it as text"},
        {"set Nope!B3 1", "op 1 `set Nope!B3 1`: no sheet 'Nope'; sheets: Data, Chart1"},
        {"set B3 1", "op 1 `set B3 1`: which sheet? write s1.B3 (2 sheets)"},
        {"set Chart1!A1 1", "op 1 `set Chart1!A1 1`: s2 is a chart sheet; only worksheets can be edited"},
        {"set s1.A1:B2 5", "op 1 `set s1.A1:B2 5`: set one cell at a time, e.g. s1.B3"},
        {"set s1 5", "op 1 `set s1 5`: set one cell at a time, e.g. s1.B3"},
        {"clear s1.B3; set s1.b3 1", "op 2 `set s1.b3 1`: s1.B3 is already set earlier in this call"},
        {"set s1.A3 1; set s1.A4 =", "op 2 `set s1.A4 =`: empty formula"},
    };
    for (const Case& c : cases) EXPECT_EQ(run_plan(b, c.ops).text, std::string("error: ") + c.error) << c.ops;
    // Verbs match whatever their case. C2 holds nothing yet, so the reply marks it with '+' as
    // new, where '~' marks a changed cell.
    EXPECT_EQ(run_plan(b, "SET s1.C2 1").text, "+ s1.C2 1");
}

// The ops come in scrambled order on purpose. The reply has to follow the order of the ops, while
// the sheet has to come out sorted by row and then by column, so the two expectations below differ
// in order.
TEST(XlsxPlan, CellsAndRowsGoInOrder) {
    Book b = one_sheet(
        R"(<row r="5"><c r="B5"><v>1</v></c><c r="D5"><v>2</v></c></row>)"
        R"(<row r="10"><c r="A10"><v>3</v></c><c r="D10"><v>4</v></c></row>)");
    // The set covers a new cell before, between and after the cells of row 5, two new cells given
    // in reverse in the gap of row 10, and new rows before, between and after the existing ones.
    // Rows 7 and 8 share one insertion point between rows 5 and 10, so they must be sorted against
    // each other too.
    Planned p = run_plan(b, "set s1.E5 5; set s1.A5 6; set s1.C5 7; set s1.C10 8; set s1.B10 9; "
                            "set s1.A12 10; set s1.A7 11; set s1.B3 12; set s1.A8 13");
    EXPECT_EQ(p.text,
              "+ s1.E5 5\n+ s1.A5 6\n+ s1.C5 7\n+ s1.C10 8\n+ s1.B10 9\n+ s1.A12 10\n+ s1.A7 11\n"
              "+ s1.B3 12\n+ s1.A8 13");
    EXPECT_EQ(sheet_data(p),
              R"(<sheetData><row r="3"><c r="B3"><v>12</v></c></row>)"
              R"(<row r="5"><c r="A5"><v>6</v></c><c r="B5"><v>1</v></c><c r="C5"><v>7</v></c><c r="D5"><v>2</v></c><c r="E5"><v>5</v></c></row>)"
              R"(<row r="7"><c r="A7"><v>11</v></c></row><row r="8"><c r="A8"><v>13</v></c></row>)"
              R"(<row r="10"><c r="A10"><v>3</v></c><c r="B10"><v>9</v></c><c r="C10"><v>8</v></c><c r="D10"><v>4</v></c></row>)"
              R"(<row r="12"><c r="A12"><v>10</v></c></row></sheetData>)");
}

TEST(XlsxPlan, EmptyElementsAndExtensionListsAreWrittenAround) {
    Book empty;
    empty.sheets.push_back({"S", R"(<worksheet xmlns="urn:m"><sheetData/></worksheet>)"});
    // The self-closed sheetData has to be opened into a start and an end tag before a row can go
    // in. The whole part is compared, so a change outside that element would show as well.
    Planned p = run_plan(empty, "set s1.B2 1");
    EXPECT_EQ(p.changes.replaced.at("xl/worksheets/sheet1.xml"),
              R"(<worksheet xmlns="urn:m"><sheetData><row r="2"><c r="B2"><v>1</v></c></row></sheetData></worksheet>)");

    Book rows = one_sheet(R"(<row r="2" ht="20"/><row r="3"><c r="A3"><v>1</v></c><extLst><ext/></extLst></row>)");
    // The self-closed row 2 is opened in the same way and keeps its height. In row 3 the new cell
    // goes in front of extLst, because the format wants a row's cells ahead of its extension list.
    Planned q = run_plan(rows, "set s1.C2 x; set s1.B3 2");
    EXPECT_EQ(sheet_data(q),
              R"(<sheetData><row r="2" ht="20"><c r="C2" t="inlineStr"><is><t xml:space="preserve">x</t></is></c></row>)"
              R"(<row r="3"><c r="A3"><v>1</v></c><c r="B3"><v>2</v></c><extLst><ext/></extLst></row></sheetData>)");

    // The same for a new last row after an extension list of sheetData.
    Book ext = one_sheet(R"(<row r="1"><c r="A1"><v>1</v></c></row><extLst><ext/></extLst>)");
    EXPECT_EQ(sheet_data(run_plan(ext, "set s1.A2 2")),
              R"(<sheetData><row r="1"><c r="A1"><v>1</v></c></row><row r="2"><c r="A2"><v>2</v></c></row>)"
              R"(<extLst><ext/></extLst></sheetData>)");

    Book prefixed;
    prefixed.sheets.push_back({"S", R"(<x:worksheet xmlns:x="urn:m"><x:sheetData><x:row r="1"><x:c r="A1"><x:v>1</x:v></x:c></x:row></x:sheetData></x:worksheet>)"});
    // New elements must take the prefix of the sheet, down to v and f, or they would fall outside
    // its namespace. A boolean is stored as t="b" with the value 1, and a formula is written
    // without a stored result.
    Planned r = run_plan(prefixed, "set s1.B1 TRUE; set s1.A2 =A1*2");
    EXPECT_EQ(r.changes.replaced.at("xl/worksheets/sheet1.xml"),
              R"(<x:worksheet xmlns:x="urn:m"><x:sheetData><x:row r="1"><x:c r="A1"><x:v>1</x:v></x:c><x:c r="B1" t="b"><x:v>1</x:v></x:c></x:row>)"
              R"(<x:row r="2"><x:c r="A2"><x:f>A1*2</x:f></x:c></x:row></x:sheetData></x:worksheet>)");
}

// A replaced cell keeps its style and the ph attribute, while the old type and the cell metadata
// index cm go with the old value. The type of the new value is written last. A cleared cell stays
// as an empty element when it has a style and is removed when it has none.
TEST(XlsxPlan, ReplacedAndClearedCells) {
    Book b = one_sheet(
        R"(<row r="3"><c r="B3" s="4" t="n" cm="1" ph="1"><v>1</v></c><c r="C3" s="4" t="s"><v>7</v></c>)"
        R"(<c r="D3" t="s"><v>7</v></c><c r="E3" s="2"/></row>)");
    b.styles = styles_xml({}, {"0", "9", "14", "18", "0"});
    // The last two clears hit a cell that is already empty and one that does not exist. Neither
    // changes the sheet, so neither gets a line in the reply.
    Planned p = run_plan(b, "set s1.B3 'a<b'; clear s1.C3; clear s1.D3; clear s1.E3; clear s1.Z9");
    // The reply shows the text as typed, while the sheet below must hold the '<' escaped as &lt;.
    EXPECT_EQ(p.text, "~ s1.B3 \"a<b\"\n- s1.C3\n- s1.D3");
    EXPECT_EQ(sheet_data(p),
              R"(<sheetData><row r="3"><c r="B3" s="4" ph="1" t="inlineStr"><is><t xml:space="preserve">a&lt;b</t></is></c>)"
              R"(<c r="C3" s="4"/><c r="E3" s="2"/></row></sheetData>)");
    // The reply shows a formula as it is stored, '|' and all.
    EXPECT_EQ(run_plan(b, "set s1.F3 =A1&\"|\"&B1").text,
              "+ s1.F3 =A1&\"|\"&B1\n\xC2\xB7 formulas recalculate on open");
    // With no op that changes anything, the sheet part is not even rewritten with the same
    // content.
    Planned none = run_plan(b, "clear s1.E3; clear s1.A1");
    EXPECT_EQ(none.text, "");
    EXPECT_TRUE(none.changes.replaced.empty());
}

// Where the cells of a sheet stand as a reader places them: "A1=x B1=y",
// cells without content left out.
std::string placed_cells(const std::string& sheet) {
    // The edited sheet is loaded back through the workbook reader, so positions are judged by the
    // reader's rules and not by the exact XML. The book needs two cell styles because the sheets
    // passed in use s="1".
    Book b;
    b.sheets.push_back({"S", sheet});
    b.styles = styles_xml({}, {"0", "0"});
    lib::Result<xlsx::Workbook> wb = load(b);
    auto s = sheet_model(b);
    std::string out;
    for (const xlsx::CellRecord& c : s->model.cells) {
        // Skips the empty cells left behind to hold a place, which otherwise would appear in the
        // list without a value.
        if (!xlsx::cell_has_content(s->model, c)) continue;
        std::optional<std::string> formula = xlsx::cell_formula_text(s->model, c);
        // A formula is shown in place of its value and with its own '=', so a cell A1 holding =B1
        // reads "A1==B1". A value that can't be shown becomes "?".
        out += (out.empty() ? "" : " ") + cells::cell_name(c.row, c.col) + "=" +
               (formula ? "=" + *formula : xlsx::cell_display_value(s->model, *wb, c.node, true).value_or("?"));
    }
    return out;
}

// Cells written without r count on from the cell before them: an edit keeps
// every other cell of the row at its column.
TEST(XlsxPlan, CellsWithoutRKeepTheirColumns) {
    // Neither rows nor cells carry r, so position alone makes these A1=Name, B1=Rate, C1=3, A2=4
    // and B2=5.
    const std::string plain = R"(<row><c t="inlineStr"><is><t>Name</t></is></c><c t="inlineStr"><is><t>Rate</t></is></c><c><v>3</v></c></row>)"
                              R"(<row><c><v>4</v></c><c><v>5</v></c></row>)";
    const std::string styled = R"(<row><c s="1" t="inlineStr"><is><t>Name</t></is></c><c s="1"><v>2</v></c><c><v>3</v></c></row>)";
    struct Case {
        // A reference to one of the two strings above, which outlive the table.
        const std::string& rows;
        const char* ops;
        const char* placed;
    };
    // Dropping the first cell outright would move Rate from B1 to A1 and 3 from C1 to B1. Clearing
    // two neighbours needs both places held. Setting E1 while D1 is absent shows that a new cell
    // past a gap is read at its own column and not at the next free one.
    const Case cases[] = {
        {plain, "clear s1.A1", "B1=Rate C1=3 A2=4 B2=5"},
        {plain, "clear s1.B1; clear s1.A2", "A1=Name C1=3 B2=5"},
        {plain, "clear s1.A1; clear s1.B1", "C1=3 A2=4 B2=5"},
        {plain, "clear s1.C1; clear s1.B2", "A1=Name B1=Rate A2=4"},
        {plain, "set s1.A1 x; set s1.B2 'y'", "A1=x B1=Rate C1=3 A2=4 B2=y"},
        {plain, "set s1.A1 =B1; set s1.E1 7; set s1.C2 6", "A1==B1 B1=Rate C1=3 E1=7 A2=4 B2=5 C2=6"},
        {styled, "clear s1.A1", "B1=2 C1=3"},
        {styled, "clear s1.B1", "A1=Name C1=3"},
        {styled, "set s1.A1 9; set s1.B1 'z'", "A1=9 B1=z C1=3"},
    };
    for (const Case& c : cases) {
        Book b = one_sheet(c.rows);
        b.styles = styles_xml({}, {"0", "0"});
        Planned p = run_plan(b, c.ops);
        // Asserted first because at() below throws when the part is absent, which would hide the
        // op and the planner's reply.
        ASSERT_TRUE(p.changes.replaced.contains("xl/worksheets/sheet1.xml")) << c.ops << ": " << p.text;
        EXPECT_EQ(placed_cells(p.changes.replaced.at("xl/worksheets/sheet1.xml")), c.placed) << c.ops;
    }
    // The cleared cell that holds the place is an empty one; the last of a
    // row, which no cell counts on from, goes.
    EXPECT_EQ(sheet_data(run_plan(one_sheet(plain), "clear s1.A1; clear s1.B2")),
              R"(<sheetData><row><c r="A1"/><c t="inlineStr"><is><t>Rate</t></is></c><c><v>3</v></c></row>)"
              R"(<row><c><v>4</v></c></row></sheetData>)");
}

// The reply shows a set percent as Excel and LibreOffice do: 12.5% under 0%
// is 13%, not the even 12%.
TEST(XlsxPlan, PercentRepliesRoundHalvesAwayFromZero) {
    // B1 and C1 have the percent style but no value, so setting them counts as new ('+'), while A1
    // counts as changed ('~').
    Book b = one_sheet(R"(<row r="1"><c r="A1" s="1"><v>0.1</v></c><c r="B1" s="1"/><c r="C1" s="1"/></row>)");
    b.styles = styles_xml({}, {"0", "9"});
    // 2.5% is the sharper case, since rounding halves to even would give 2%. The plain 7 in C1 is
    // stored as 7, not as 7%, and the cell's format then shows it as 700%.
    Planned p = run_plan(b, "set s1.A1 12.5%; set s1.B1 2.5%; set s1.C1 7");
    EXPECT_EQ(p.text, "~ s1.A1 13%\n+ s1.B1 3%\n+ s1.C1 700%");
}

// A percent or date needs a number format that displays it as such. Where the target has none, the
// planner looks up its column for a fitting one and says in the reply where it came from. Styles
// 1, 2 and 3 here are percent, date and time of day.
TEST(XlsxPlan, PercentAndDateBorrowTheFormatAbove) {
    std::string rows = R"(<row r="5"><c r="B5" s="1"><v>0.1</v></c><c r="C5" s="2"><v>45001</v></c><c r="D5" s="2"><v>45000</v></c>)"
                       R"(<c r="E5" s="3"><v>0.5</v></c></row>)"
                       R"(<row r="6"><c r="B6"><v>3</v></c><c r="C6" s="0"><v>1</v></c></row>)";
    Book b = one_sheet(rows);
    b.styles = styles_xml({}, {"0", "9", "14", "18"});
    // B7 passes over B6, which has no percent format, and finds B5. B9 also ends at B5: cells
    // changed by the same call are not named as a source, although B7 and B6 are both made percent
    // here. C6 has style 0, which counts as no format, so it borrows from C5.
    Planned p = run_plan(b, "set s1.B7 41%; set s1.D8 2025-11-30; set s1.B9 1.5%; set s1.B6 12%; set s1.C6 2025-01-01");
    // Borrowings with the same source and format share one note, which lists the cells in op
    // order: B7, B9, B6. The notes follow after the change lines. B9 shows 1.5% as 2%.
    EXPECT_EQ(p.text,
              "+ s1.B7 41%\n+ s1.D8 2025-11-30\n+ s1.B9 2%\n~ s1.B6 12%\n~ s1.C6 2025-01-01\n"
              "\xC2\xB7 s1.B7, s1.B9, s1.B6 took the percent format of s1.B5\n"
              "\xC2\xB7 s1.D8 took the date format of s1.D5\n"
              "\xC2\xB7 s1.C6 took the date format of s1.C5");
    std::string data = sheet_data(p);
    // The reply alone would not prove that the style was written, so the stored fraction and the
    // borrowed style index are checked in the XML.
    EXPECT_NE(data.find(R"(<c r="B7" s="1"><v>0.41</v></c>)"), std::string::npos) << data;
    EXPECT_NE(data.find(R"(<c r="B6" s="1"><v>0.12</v></c>)"), std::string::npos) << data;
    EXPECT_NE(data.find(R"(<c r="C6" s="2"><v>45658</v></c>)"), std::string::npos) << data;

    // A time-only format does not serve a date, and nothing above fits.
    EXPECT_EQ(run_plan(b, "set s1.E7 2025-01-01").text,
              "error: op 1 `set s1.E7 2025-01-01`: s1.E7 isn't formatted as a date; quote the value to store "
              "it as text, or format the cell first");
    // Column F has no formatted cell above. The message offers the fraction that could be stored
    // instead, 0.41 for 41%.
    EXPECT_EQ(run_plan(b, "set s1.F7 41%").text,
              "error: op 1 `set s1.F7 41%`: s1.F7 isn't formatted as a percentage, so the value would not display "
              "as one; set the fraction 0.41 or format the cell first");
    // An existing style that does not fit is refused, not replaced.
    Book styled = one_sheet(R"(<row r="5"><c r="B5" s="1"><v>0.1</v></c></row><row r="6"><c r="B6" s="2"><v>1</v></c></row>)");
    // Style 2 has number format 0 just as style 0 does, yet it counts as the cell's own style, so
    // the percent format of B5 right above is not taken over it.
    styled.styles = styles_xml({}, {"0", "9", "0"});
    EXPECT_TRUE(run_plan(styled, "set s1.B6 5%").text.starts_with("error: op 1 `set s1.B6 5%`: s1.B6 isn't formatted"));
}

TEST(XlsxPlan, BorrowingLooksAtMostTwentyRowsUp) {
    // The number counts the unformatted rows between the source in row 1 and the target. With 19
    // the target is row 21 and the source exactly 20 rows up, which is found; with 20 the target
    // is row 22 and the source 21 rows up, which is out of reach.
    for (int between : {19, 20}) {
        std::string rows = R"(<row r="1"><c r="A1" s="1"><v>0.5</v></c></row>)";
        // Fills rows 2 to between + 1 with plain numbers, so the search crosses filled cells and
        // not a gap in the sheet.
        for (int r = 2; r <= between + 1; ++r) rows += fmt::format(R"(<row r="{0}"><c r="A{0}"><v>{0}</v></c></row>)", r);
        Book b = one_sheet(rows);
        b.styles = styles_xml({}, {"0", "9"});
        std::string target = fmt::format("s1.A{}", between + 2);
        Planned p = run_plan(b, "set " + target + " 41%");
        if (between == 19) {
            EXPECT_TRUE(p.text.starts_with("+ " + target + " 41%")) << p.text;
        } else {
            EXPECT_TRUE(p.text.starts_with("error: ")) << p.text;
        }
    }
}

// A new cell takes the style of its row, or else that of its column. B2 gets percent from row 2.
// Row 3 has customFormat="0", so its date style is ignored and F3 gets percent from column 6.
TEST(XlsxPlan, RowAndColumnStylesComeFirst) {
    Book b = one_sheet(R"(<row r="2" customFormat="1" s="1"><c r="A2"><v>1</v></c></row><row r="3" customFormat="0" s="2"/>)",
                       "");
    // The sheet is written again here to add column definitions. The first one spans columns 1 to
    // 5 without a style and overlaps the second, which styles column 3.
    b.sheets[0].xml = sheet_xml(R"(<row r="2" customFormat="1" s="1"><c r="A2"><v>1</v></c></row><row r="3" customFormat="0" s="2"/>)",
                                "", R"(<cols><col min="1" max="5"/><col min="3" max="3" style="1"/><col min="6" max="6" style="1"/></cols>)");
    b.styles = styles_xml({}, {"0", "9", "14"});
    Planned p = run_plan(b, "set s1.B2 41%; set s1.F3 41%");
    // Cuts the reply at the first note, so this checks the two change lines alone.
    EXPECT_EQ(p.text.substr(0, p.text.find("\n\xC2\xB7")), "+ s1.B2 41%\n+ s1.F3 41%");
    EXPECT_EQ(run_plan(b, "set s1.C3 41%").text.substr(0, 6), "error:");  // the first covering col decides
}

// Pivot tables, shaped as LibreOffice writes them (a location with
// rowPageCount and colPageCount, reached through the sheet's pivotTable
// relationship): their page fields, the blank row under them and the body
// refuse edits; a wider page area (two columns of fields, a blank column
// between) reaches past the body.
TEST(XlsxPlan, PivotTablesRefuseEdits) {
    // Fills in the name and the location; the rest of the definition stays the same, so the
    // location alone decides which cells are protected.
    auto pivot = [](std::string_view name, std::string_view location) {
        return fmt::format(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                           R"(<pivotTableDefinition xmlns="{}" name="{}" cacheId="1" dataCaption="Values">{})"
                           R"(<pivotFields count="1"><pivotField axis="axisPage" showAll="0"/></pivotFields></pivotTableDefinition>)",
                           MAIN_NS, name, location);
    };
    Book b;
    Sheet s{"S", sheet_xml(R"(<row r="7"><c r="B7" t="inlineStr"><is><t>Apples</t></is></c><c r="C7"><v>45</v></c></row>)")};
    // The last relationship leads to a part the book does not hold. The cases that pass below show
    // that this does not stop an edit.
    s.rels = {{"p1", "pivotTable", "../pivotTables/pivotTable1.xml"},
              {"p2", "pivotTable", "../pivotTables/pivotTable2.xml"},
              {"p3", "pivotTable", "../pivotTables/pivotTable3.xml"},
              {"p4", "pivotTable", "../pivotTables/missing.xml"}};
    b.sheets.push_back(s);
    // Sales has its body at B6:C9; one page field and the blank row lift the top to row 4, giving
    // B4:C9. Wide has two page rows, so 6 - 2 - 1 puts its top at row 3, and two field columns of
    // two cells with a blank between make five columns, K to O, against a body of two. Top would
    // start at row -2 and is held at row 1.
    b.parts = {
        {"xl/pivotTables/pivotTable1.xml",
         pivot("Sales", R"(<location ref="B6:C9" firstHeaderRow="1" firstDataRow="1" firstDataCol="1" rowPageCount="1" colPageCount="1"/>)")},
        {"xl/pivotTables/pivotTable2.xml",
         pivot("Wide", R"(<location ref="K6:L9" firstHeaderRow="1" firstDataRow="1" firstDataCol="1" rowPageCount="2" colPageCount="2"/>)")},
        // Page rows that would reach above the sheet stop at its first row.
        {"xl/pivotTables/pivotTable3.xml", pivot("Top", R"(<location ref="T2:U4" rowPageCount="3" colPageCount="1"/>)")},
    };
    const std::string sales = "is part of pivot table Sales (B4:C9); edit its source data instead, as LibreOffice and "
                              "Excel redraw the table from it";
    struct Case {
        const char* ops;
        std::string error;  // empty: passes
    };
    // The passing cases lie right outside the areas: B3 above, D7 to the right and B10 below
    // Sales, P3 and K2 next to Wide. Together with the refused corners they pin the edges to the
    // exact cell. Clearing is refused just like setting.
    const Case cases[] = {
        {"set s1.C7 1", "s1.C7 " + sales},
        {"clear s1.C7", "s1.C7 " + sales},
        {"set s1.C4 North", "s1.C4 " + sales},
        {"clear s1.B5", "s1.B5 " + sales},  // the blank row under the page fields
        {"set s1.B9 x", "s1.B9 " + sales},
        {"set s1.B3 x", ""},
        {"set s1.D7 1", ""},
        {"set s1.B10 1", ""},
        {"set s1.O3 1", "s1.O3 is part of pivot table Wide (K3:O9); edit its source data instead, as LibreOffice and "
                        "Excel redraw the table from it"},
        {"set s1.P3 1", ""},
        {"set s1.K2 1", ""},
        {"set s1.T1 1", "s1.T1 is part of pivot table Top (T1:U4); edit its source data instead, as LibreOffice and "
                        "Excel redraw the table from it"},
    };
    for (const Case& c : cases) {
        Planned p = run_plan(b, c.ops);
        if (!c.error.empty()) {
            EXPECT_EQ(p.text, fmt::format("error: op 1 `{}`: {}", c.ops, c.error));
        } else {
            EXPECT_FALSE(p.text.starts_with("error")) << c.ops << ": " << p.text;
        }
    }
}

// One sheet holds the structures that an edit of a single cell could break: shared and array
// formulas, a merged range and two tables. The refs ending in row 1048577 reach one row past
// Excel's last.
TEST(XlsxPlan, Guards) {
    Book b;
    Sheet s{"S", sheet_xml(
        R"(<row r="1"><c r="A1"><f t="shared" ref="A1:A10" si="0">B1</f><v>0</v></c><c r="C1"><f t="shared" ref="C1" si="1">B1</f></c>)"
        R"(<c r="E1"><f t="array" ref="E1:E3">B1:B3</f></c><c r="R1"><f t="shared" ref="R1:R1048577" si="2">B1</f></c>)"
        R"(<c r="S1"><f t="array" ref="S1:S1048577">B1:B3</f></c></row>)"
        R"(<row r="2"><c r="A2"><f t="shared" si="0"/></c><c r="R2"><f t="shared" si="2"/></c></row>)",
        R"(<mergeCells><mergeCell ref="G1:I3"/></mergeCells>)")};
    // Sales has a header in row 1 of K1:N20. Bare declares headerRowCount="0", so its first row is
    // data.
    s.rels = {{"t1", "table", "../tables/table1.xml"}, {"t2", "table", "../tables/table2.xml"}};
    b.sheets.push_back(s);
    b.parts = {{"xl/tables/table1.xml", R"(<table displayName="Sales" ref="K1:N20"/>)"},
               {"xl/tables/table2.xml", R"(<table displayName="Bare" ref="P1:P2" headerRowCount="0"/>)"}};
    struct Case {
        const char* ops;
        const char* error;  // nullptr: passes
    };
    // A2 may be overwritten because it merely copies the shared formula, while A1 holds the text
    // the copies depend on. C1 is a master too, but its ref covers itself alone, so nothing is
    // lost. G1 is the cell a merged range shows, so it can be set where H2 can't.
    const Case cases[] = {
        {"set s1.E2 1", "s1.E2 is part of array formula E1:E3; editing array formulas isn't supported yet"},
        {"set s1.A1 1", "s1.A1 holds the shared formula that A1:A10 copies; editing it isn't supported yet (edit the other cells, or rewrite them all)"},
        // A ref past the grid still names a master whose copies would lose their formula.
        {"set s1.R1 1", "s1.R1 holds the shared formula that R1:R1048577 copies; editing it isn't supported yet (edit the other cells, or rewrite them all)"},
        {"clear s1.R1", "s1.R1 holds the shared formula that R1:R1048577 copies; editing it isn't supported yet (edit the other cells, or rewrite them all)"},
        {"set s1.S1 1", "s1.S1 is part of array formula S1:S1048577; editing array formulas isn't supported yet"},
        {"set s1.R2 1", nullptr},
        {"set s1.H2 1", "s1.H2 is inside merged G1:I3; set G1 instead"},
        {"set s1.L1 1", "s1.L1 is a header of table Sales; renaming table columns isn't supported yet"},
        {"set s1.A2 1", nullptr},
        {"set s1.C1 1", nullptr},
        {"set s1.G1 1", nullptr},
        {"set s1.L2 1", nullptr},
        {"set s1.P1 1", nullptr},
    };
    for (const Case& c : cases) {
        Planned p = run_plan(b, c.ops);
        if (c.error) {
            EXPECT_EQ(p.text, fmt::format("error: op 1 `{}`: {}", c.ops, c.error));
        } else {
            EXPECT_FALSE(p.text.starts_with("error")) << c.ops << ": " << p.text;
        }
    }
    // The lowest sheet's failure is reported, even from a later op.
    Book two;
    two.sheets.push_back({"A", sheet_xml("", R"(<mergeCells><mergeCell ref="A1:B2"/></mergeCells>)")});
    two.sheets.push_back({"B", sheet_xml("", R"(<mergeCells><mergeCell ref="A1:B2"/></mergeCells>)")});
    // Both ops would fail if given alone, so the message shows that these checks go sheet by sheet
    // and not op by op.
    EXPECT_EQ(run_plan(two, "set s2.B2 1; set s1.B2 1").text,
              "error: op 2 `set s1.B2 1`: s1.B2 is inside merged A1:B2; set A1 instead");
}

// The dimension is widened when a new cell falls outside it and otherwise left byte for byte.
// Setting a cell that exists can't move the bounds.
TEST(XlsxPlan, DimensionGrowsWithNewCellsOnly) {
    struct Case {
        std::string rows;
        std::string dimension;
        std::string ops;
        std::string want;  // the dimension element after, or "" when untouched
    };
    const std::string filled = R"(<row r="1"><c r="A1"><v>1</v></c></row>)";
    // E12 stretches A1:C10 to A1:E12, while B2 is new but already inside. On an empty sheet the
    // ref A1 stands for no cells, so D4 gives D4 and not A1:D4. A ref that can't be read is
    // replaced by the box around the new cells, B2:D9, and the element is written afresh without
    // its extra attribute.
    const Case cases[] = {
        {filled, R"(<dimension ref="A1:C10"/>)", "set s1.E12 1", R"(<dimension ref="A1:E12"/>)"},
        {filled, R"(<dimension ref="A1:C10"/>)", "set s1.B2 1", ""},
        {filled, R"(<dimension ref="A1:C10"/>)", "set s1.A1 2", ""},
        {"", R"(<dimension ref="A1"/>)", "set s1.D4 1", R"(<dimension ref="D4"/>)"},
        {filled, R"(<dimension ref="nope" extra="1"></dimension>)", "set s1.B2 1; set s1.D9 2", R"(<dimension ref="B2:D9"/>)"},
    };
    for (const Case& c : cases) {
        Book b;
        b.sheets.push_back({"S", sheet_xml(c.rows, "", c.dimension)});
        Planned p = run_plan(b, c.ops);
        const std::string& x = p.changes.replaced.at("xl/worksheets/sheet1.xml");
        if (c.want.empty()) {
            EXPECT_NE(x.find(c.dimension), std::string::npos) << c.ops;
        } else {
            // Appending the next start tag to the wanted text checks that the element ends there
            // and still stands directly before sheetData.
            EXPECT_NE(x.find(c.want + "<sheetData>"), std::string::npos) << c.ops << "\n" << x;
        }
    }
    // A sheet without a dimension does not get one, however far out the new cell lies.
    Book none = one_sheet(filled);
    EXPECT_EQ(run_plan(none, "set s1.Z99 1").changes.replaced.at("xl/worksheets/sheet1.xml").find("dimension"),
              std::string::npos);
}

// An edit takes the stored result out of every formula of its sheet (the v
// and the type that told what it was), and out of the other cells of an
// array formula; the formulas and every other byte stay.
TEST(XlsxStale, EditedSheetLosesItsResults) {
    // The type attributes use single quotes and odd spacing on purpose, so that removing them has
    // to work on real XML syntax and not on one fixed spelling. F1 has a formula with a type but
    // no stored value, which leaves nothing to drop.
    Book b = one_sheet(
        R"(<row r="1"><c r="A1"><v>13</v></c><c r="B1" s="2"><f>A1*2</f><v>26</v></c>)"
        R"(<c r="C1" t='str' ph="1"><f>A1&amp;"x"</f><v>13x</v></c><c r="D1" t="b"><f>A1&gt;5</f><v>1</v></c>)"
        R"(<c r="E1"   t = "e" ><f>1/0</f><v>#DIV/0!</v></c><c r="F1" t="str"><f>A1</f></c></row>)"
        R"(<row r="2"><c r="A2"><v>1</v></c><c r="B2"><f t="shared" ref="B2:C2" si="0">A2+1</f><v>2</v></c>)"
        R"(<c r="C2"><f t="shared" si="0"/><v>3</v></c><c r="D2"><f t="array" ref="D2:D3">A2:A3*2</f><v>2</v></c></row>)"
        R"(<row r="3"><c r="A3"><v>2</v></c><c r="D3" t="n"><v>4</v></c><c r="E3"><v>9</v></c></row>)");
    Planned p = run_plan(b, "set s1.A1 14");
    // An array formula's area keeps its results: its other cells hold
    // nothing else, and a reader of stored results would lose the area.
    EXPECT_EQ(p.text,
              "~ s1.A1 14\n\xC2\xB7 formulas recalculate on open; array formula s1.D2:D3 keeps its stored "
              "results, which may be stale");
    // B1 to E1 lose their value and type but keep style and ph. In E1 the blanks before the type
    // go with it and the one after stays, hence the space before '>'. F1 keeps even its type. The
    // shared formula loses its results in both cells, while D2 and D3 of the array keep theirs.
    EXPECT_EQ(sheet_data(p),
              R"(<sheetData><row r="1"><c r="A1"><v>14</v></c><c r="B1" s="2"><f>A1*2</f></c>)"
              R"(<c r="C1" ph="1"><f>A1&amp;"x"</f></c><c r="D1"><f>A1&gt;5</f></c>)"
              R"(<c r="E1" ><f>1/0</f></c><c r="F1" t="str"><f>A1</f></c></row>)"
              R"(<row r="2"><c r="A2"><v>1</v></c><c r="B2"><f t="shared" ref="B2:C2" si="0">A2+1</f></c>)"
              R"(<c r="C2"><f t="shared" si="0"/></c><c r="D2"><f t="array" ref="D2:D3">A2:A3*2</f><v>2</v></c></row>)"
              R"(<row r="3"><c r="A3"><v>2</v></c><c r="D3" t="n"><v>4</v></c><c r="E3"><v>9</v></c></row></sheetData>)");

    // A formula cell the edit rewrites is written once, as the edit says.
    Planned over = run_plan(b, "set s1.B1 5; clear s1.D1");
    EXPECT_NE(sheet_data(over).find(R"(<c r="B1" s="2"><v>5</v></c><c r="C1" ph="1"><f>A1&amp;"x"</f></c><c r="E1" >)"),
              std::string::npos) << sheet_data(over);

    // Ops that change nothing leave the results, and the file, as they were.
    Planned none = run_plan(b, "clear s1.Z9; clear s1.F9");
    EXPECT_EQ(none.text, "");
    EXPECT_TRUE(none.changes.replaced.empty());
}

// The recalculation line names what keeps its stored results (the first
// areas by ref, then a count) and says when the workbook calculates only
// when asked, also where the workbook asked to recalculate already.
TEST(XlsxStale, TheRecalculationLineSaysWhatStaysStale) {
    // Four areas in this order: the arrays B1:B2, E2 and F2:G2, with the data table C1:D2 second.
    // That is one more than the line spells out, so the last is given as a count.
    const std::string areas =
        R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><f t="array" ref="B1:B2">A1:A2</f><v>1</v></c>)"
        R"(<c r="C1"><f t="dataTable" ref="C1:D2" dt2D="1" dtr="1" r1="A1" r2="A2"/><v>5</v></c></row>)"
        R"(<row r="2"><c r="B2"><v>0</v></c><c r="E2"><f t="array" ref="E2">A1</f><v>1</v></c>)"
        R"(<c r="F2"><f t="array" ref="F2:G2">A1:B1</f><v>1</v></c></row>)";
    struct Case {
        const char* name;
        std::string rows;
        std::string workbook_extra;
        std::string line;
    };
    // The third case cuts the fixture to its first row, which leaves two areas joined by "and".
    // With manual calculation the warning stands even where fullCalcOnLoad is set. With the flag
    // set already and no area left stale there is nothing to tell, so the reply is the change line
    // alone.
    const Case cases[] = {
        {"one area", R"(<row r="1"><c r="B1"><f t="array" ref="B1:C1">A1:A2</f><v>1</v></c><c r="C1"><v>2</v></c></row>)",
         "", "\xC2\xB7 formulas recalculate on open; array formula s1.B1:C1 keeps its stored results, which may be stale"},
        {"areas cut", areas, "",
         "\xC2\xB7 formulas recalculate on open; array formula s1.B1:B2, data table s1.C1:D2, array formula s1.E2 and 1 "
         "more keep their stored results, which may be stale"},
        {"flag set already", areas.substr(0, areas.find("<row r=\"2\">")),
         R"(<calcPr fullCalcOnLoad="1"/>)",
         "\xC2\xB7 formulas recalculate on open; array formula s1.B1:B2 and data table s1.C1:D2 keep their stored "
         "results, which may be stale"},
        {"manual", R"(<row r="1"><c r="B1"><f>A1*2</f><v>2</v></c></row>)", R"(<calcPr calcId="1" calcMode="manual"/>)",
         "\xC2\xB7 formulas don't recalculate on open, as the workbook is set to calculate manually: recalculate it "
         "after opening (F9)"},
        {"manual, flag set", R"(<row r="1"><c r="B1"><f>A1*2</f><v>2</v></c></row>)",
         R"(<calcPr calcMode="manual" fullCalcOnLoad="1"/>)",
         "\xC2\xB7 formulas don't recalculate on open, as the workbook is set to calculate manually: recalculate it "
         "after opening (F9)"},
        {"nothing stale, flag set", R"(<row r="1"><c r="B1"><f>A1*2</f><v>2</v></c></row>)",
         R"(<calcPr fullCalcOnLoad="1"/>)", ""},
    };
    for (const Case& c : cases) {
        // The failures below would not say which case they belong to without this name.
        SCOPED_TRACE(c.name);
        Book b = one_sheet(c.rows);
        b.workbook_extra = c.workbook_extra;
        Planned p = run_plan(b, "set s1.A1 3");
        // Some fixtures hold an A1 and others don't, which decides between the marks for a changed
        // and a new cell.
        const std::string change = c.rows.find(R"(r="A1")") != std::string::npos ? "~ s1.A1 3" : "+ s1.A1 3";
        EXPECT_EQ(p.text, c.line.empty() ? change : change + "\n" + c.line);
    }
}

// The sheets that read an edited one lose their results as well; a sheet
// that reads none of them keeps its own, and one that holds none is not
// rewritten.
TEST(XlsxStale, ReachedSheetsLoseTheirsToo) {
    // Sum reads Data directly in A1 and its own A1 in B1, so both results go stale. Own reads
    // itself alone. Fresh reads Data but has no stored result to drop.
    Book b;
    b.sheets.push_back({"Data", sheet_xml(R"(<row r="1"><c r="A1"><v>13</v></c></row>)")});
    b.sheets.push_back({"Sum", sheet_xml(R"(<row r="1"><c r="A1"><f>Data!A1*2</f><v>26</v></c><c r="B1"><f>A1+1</f><v>27</v></c></row>)")});
    b.sheets.push_back({"Own", sheet_xml(R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><f>A1+1</f><v>2</v></c></row>)")});
    b.sheets.push_back({"Fresh", sheet_xml(R"(<row r="1"><c r="A1"><f>Data!A1</f></c></row>)")});
    Planned p = run_plan(b, "set s1.A1 14");
    EXPECT_EQ(p.text, "~ s1.A1 14\n\xC2\xB7 formulas recalculate on open");
    EXPECT_EQ(sheet_data(p, "xl/worksheets/sheet2.xml"),
              R"(<sheetData><row r="1"><c r="A1"><f>Data!A1*2</f></c><c r="B1"><f>A1+1</f></c></row></sheetData>)");
    // Rewriting either sheet would be needless: Own is not reached, and Fresh would come out
    // unchanged.
    EXPECT_FALSE(p.changes.replaced.contains("xl/worksheets/sheet3.xml"));
    EXPECT_FALSE(p.changes.replaced.contains("xl/worksheets/sheet4.xml"));

    // A sheet whose results would go stale but can't be read fails the
    // request, naming it, rather than leave them.
    b.sheets[1].xml = sheet_xml(R"(<row r="1"><c r="A1"><f>Data!A1*2</f><v>26</v></c></row>)") + "<";
    std::string refused = run_plan(b, "set s1.A1 14").text;
    EXPECT_TRUE(refused.starts_with("error: s2 reads from an edited sheet, and its stored results can't be dropped: XML "))
        << refused;
}

// Which sheets an edit of Data reaches: by name, span, table or defined
// name, to a fixed point, in whatever order the sheets stand; what can't be
// resolved counts as reading.
TEST(XlsxStale, ReachOfAnEdit) {
    struct Case {
        const char* sheet;
        const char* formula;
        bool reached;
    };
    // Chain stands before ByName, the sheet it reads, so one pass in sheet order would miss it.
    // Before:Data is a span that includes Data, while the spans of OtherSpan run over sheets that
    // are not reached. Names are compared whole, so MyData and Data2 don't match Data. Text inside
    // a string literal is no reference.
    const Case cases[] = {
        {"Chain", "ByName!A1+1", true},  // reads a sheet that reads Data
        {"ByName", "Data!A1*2", true},
        {"Quoted", "'data'!A1", true},  // sheet names match whatever their case
        {"Own", "B1+1", false},
        {"ByTable", "SUM(Sales[Amount])", true},  // a table on Data
        {"OwnTable", "SUM(Local[x])", false},
        {"NoTable", "SUM(Gone[x])", true},
        {"External", "[1]Data!A1+'[2]Data'!A1+[1]!Total", false},  // another workbook's
        {"Texts", "\"Data!A1\"&#REF!A1", false},
        {"NoSheet", "Nowhere!A1", true},
        {"Indirect", "INDIRECT(\"A\"&1)", true},
        {"Span", "SUM(Before:Data!A1)", true},
        {"OtherSpan", "SUM(Before:Before!A1)+SUM(External:Texts!A1)+SUM('MyData:Data2'!A1)", false},
        {"ByName2", "2*total", true},
        {"ByName3", "twice+1", true},  // a name over a name over Data
        {"OwnName", "local+1", false},
        {"Longer", "MyData!A1+Data2!A1", false},
    };
    Book b;
    b.sheets.push_back({"Before", sheet_xml("")});
    b.sheets.push_back({"Data", sheet_xml(R"(<row r="1"><c r="A1"><v>1</v></c></row>)")});
    b.sheets.back().rels = {{"rId1", "table", "../tables/table1.xml"}};
    // The name and displayName differ here, and the formula uses Sales, so the lookup has to go by
    // displayName.
    b.parts.push_back({"xl/tables/table1.xml", R"(<table xmlns="urn:m" name="T1" displayName="Sales" ref="A1:B3"/>)"});
    // The edited sheet belongs to its own reach. The rest is added in sheet order, and the final
    // comparison checks that order too.
    std::vector<std::string> want = {"Data"};
    for (const Case& c : cases) {
        // Formulas hold '&' and quotes, so they are escaped before they go into the XML.
        b.sheets.push_back({c.sheet, sheet_xml(fmt::format(R"(<row r="1"><c r="A1"><f>{}</f><v>1</v></c></row>)",
                                                             xml::escape_text(c.formula).view()))});
        if (c.reached) want.push_back(c.sheet);
    }
    // The iterator is used up before more sheets are added below, because a growing vector may
    // move its elements and leave it dangling.
    auto own_table = std::find_if(b.sheets.begin(), b.sheets.end(), [](const Sheet& s) { return s.name == "OwnTable"; });
    own_table->rels = {{"rId1", "table", "../tables/table2.xml"}};
    // This table has a name but no displayName. It must still be found, or SUM(Local[x]) would
    // count as unresolved and so as reading Data.
    b.parts.push_back({"xl/tables/table2.xml", R"(<table xmlns="urn:m" name="Local" ref="A1:B3"/>)"});
    for (const char* name : {"MyData", "Data2"}) b.sheets.push_back({name, sheet_xml("")});
    b.sheets.push_back({"Chart", "", "chartsheet"});
    // Total leads to Data directly and Twice leads there through Total, while Local leads to Own,
    // which is not reached. The formulas write these names in lower case, so matching has to
    // ignore case.
    b.workbook_extra = R"(<definedNames><definedName name="Total">Data!$A$1:$A$3</definedName>)"
                       R"(<definedName name="Twice">Total*2</definedName>)"
                       R"(<definedName name="Local" localSheetId="4">Own!$B$1</definedName></definedNames>)";
    lib::Result<pkg::Package> p = pkg::open_package(book_bytes(b));
    ASSERT_TRUE(p);
    lib::Result<xlsx::Workbook> wb = xlsx::load_workbook(*p, false);
    ASSERT_TRUE(wb);
    // Sheets are counted from zero and Before stands first, so 1 is Data.
    lib::Result<xlsx::Reach> reach = xlsx::reach_of_edits(*p, *wb, {1}, {1});
    ASSERT_TRUE(reach) << reach.error().display();
    std::vector<std::string> got;
    for (std::size_t s : reach->sheets) got.push_back(wb->sheets[s].name);
    EXPECT_EQ(got, want);
    EXPECT_TRUE(reach->unedited_formulas);
}

// The workbook part is touched when there is a formula to recalculate. A number set in a book
// without formulas leaves it alone and adds no line to the reply.
TEST(XlsxRecalc, FlagAndNotes) {
    Book plain = one_sheet(R"(<row r="1"><c r="A1"><v>1</v></c></row>)");
    Planned p = run_plan(plain, "set s1.A2 2");
    EXPECT_EQ(p.text, "+ s1.A2 2");
    EXPECT_FALSE(p.changes.replaced.contains("xl/workbook.xml"));

    // The new formula has no stored result, so the workbook is told to recalculate. It had no
    // calcPr, and the element goes in right after sheets.
    Planned f = run_plan(plain, "set s1.A2 =A1");
    EXPECT_EQ(f.text, "+ s1.A2 =A1\n\xC2\xB7 formulas recalculate on open");
    EXPECT_NE(f.changes.replaced.at("xl/workbook.xml").find(R"(</sheets><calcPr fullCalcOnLoad="1"/></workbook>)"),
              std::string::npos);

    // A formula on another sheet, found by the scan with a TAB after the name.
    Book other = plain;
    // XML allows other white space than a blank after an element name, so a search for "<f " would
    // miss this formula and the recalculation with it.
    other.sheets.push_back({"B", sheet_xml("<row r=\"1\"><c r=\"A1\"><f\tt=\"shared\" si=\"0\"/></c></row>")});
    EXPECT_EQ(run_plan(other, "set s1.A2 2").text, "+ s1.A2 2\n\xC2\xB7 formulas recalculate on open");
}

// Works on bare workbook XML. The result is an error, the new text, or no value when the flag is
// set already and the part can stay as it is.
TEST(XlsxRecalc, SetFullCalcOnLoad) {
    struct Case {
        const char* in;
        const char* out;  // nullptr: unchanged
    };
    // An existing calcPr is rewritten with the flag at the end and double quotes throughout; an
    // old value of 0 is removed first, so the attribute is not given twice. "true" counts as set
    // just like 1. A new element takes the workbook's prefix and goes after definedNames, ahead of
    // what follows.
    const Case cases[] = {
        {"<workbook><sheets/><calcPr calcId='1'/></workbook>", R"(<workbook><sheets/><calcPr calcId="1" fullCalcOnLoad="1"/></workbook>)"},
        {R"(<workbook><sheets/><calcPr fullCalcOnLoad="0" calcId="2"></calcPr></workbook>)",
         R"(<workbook><sheets/><calcPr calcId="2" fullCalcOnLoad="1"></calcPr></workbook>)"},
        {R"(<workbook><sheets/><calcPr fullCalcOnLoad="true"/></workbook>)", nullptr},
        {R"(<x:workbook><x:sheets/><x:definedNames/><x:x/></x:workbook>)",
         R"(<x:workbook><x:sheets/><x:definedNames/><x:calcPr fullCalcOnLoad="1"/><x:x/></x:workbook>)"},
    };
    for (const Case& c : cases) {
        lib::Result<std::optional<std::string>> r = xlsx::set_full_calc_on_load(c.in);
        ASSERT_TRUE(r) << c.in;
        if (c.out) {
            EXPECT_EQ(r->value_or("(unchanged)"), c.out);
        } else {
            EXPECT_FALSE(r->has_value());
        }
    }
    // With neither calcPr nor sheets there is no place to insert the element, so this is an error
    // and not "unchanged".
    EXPECT_EQ(xlsx::set_full_calc_on_load("<workbook/>").error().display(), "workbook has no <sheets>");
}

// The calculation chain lists the formula cells, here A1 alone. Once A1 holds no formula the list
// is wrong, so the part is dropped along with its content type entry.
TEST(XlsxRecalc, CalcChainDroppedWhenAFormulaCellIsReplaced) {
    Book b = one_sheet(R"(<row r="1"><c r="A1"><f>1+1</f><v>2</v></c><c r="B1"><v>3</v></c></row>)");
    b.parts.push_back({"xl/calcChain.xml", R"(<calcChain><c r="A1" i="1"/></calcChain>)"});
    std::vector<testzip::Entry> entries = book_entries(b);
    // Adding the part does not yet make it belong to the workbook, so the relationship and the
    // content type override are put into the generated entries by hand.
    for (testzip::Entry& e : entries) {
        if (e.name == "xl/_rels/workbook.xml.rels")
            e.data = rels_xml({{"rId1", "worksheet", "worksheets/sheet1.xml"}, {"rIdC", "calcChain", "calcChain.xml"}});
        if (e.name == "[Content_Types].xml")
            e.data = R"(<Types><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/calcChain.xml" ContentType="x"/></Types>)";
    }
    // Takes the place of run_plan, which builds its bytes from a Book and would lose the changes
    // made to the entries above.
    auto plan_of = [&](const std::string& ops) {
        lib::Result<pkg::Package> p = pkg::open_package(testzip::build(entries));
        lib::Result<std::vector<script::Op>> parsed = script::parse_ops(ops);
        return xlsx::plan(*p, *parsed);
    };
    // B1 holds a plain number, so the list of formula cells still holds and the chain stays.
    lib::Result<pkg::EditResult> keep = plan_of("set s1.B1 4");
    ASSERT_TRUE(keep) << keep.error().display();
    EXPECT_EQ(keep->lines, (std::vector<std::string>{"~ s1.B1 4", "\xC2\xB7 formulas recalculate on open"}));
    EXPECT_TRUE(keep->changes.removed.empty());

    // Overwriting the formula and clearing it both take A1 out of the formula cells, so both must
    // drop the chain.
    for (const char* ops : {"set s1.A1 5", "clear s1.A1"}) {
        lib::Result<pkg::EditResult> drop = plan_of(ops);
        ASSERT_TRUE(drop) << drop.error().display();
        // The chain note comes last, right after the recalculation line. That line appears
        // although A1 held the book's one formula.
        EXPECT_EQ(drop->lines.back(), "\xC2\xB7 calcChain dropped (Excel rebuilds it)") << ops;
        EXPECT_EQ(drop->lines[drop->lines.size() - 2], "\xC2\xB7 formulas recalculate on open") << ops;
        EXPECT_TRUE(drop->changes.removed.contains("xl/calcChain.xml"));
        EXPECT_EQ(drop->changes.replaced.at("[Content_Types].xml"),
                  R"(<Types><Default Extension="xml" ContentType="application/xml"/></Types>)");
    }
}

TEST(CellsNotes, GroupedInOpOrder) {
    using cells::BorrowNote;
    EXPECT_TRUE(cells::group_borrow_notes({}).empty());
    // A note holds the target, the source, the format and the op number. Sorted by op the targets
    // are B7, C7, B8, B9, B5, with C7 and B8 both from op 2. B8 joins the earlier group of B7,
    // since source and format agree; B5 has the same source but another format and so stands
    // alone.
    std::vector<BorrowNote> notes = {
        {"s1.B9", "s1.B2", "percent", 3}, {"s1.B7", "s1.B6", "percent", 1}, {"s1.C7", "s1.C2", "date", 2},
        {"s1.B8", "s1.B6", "percent", 2}, {"s1.B5", "s1.B6", "date", 4}};
    EXPECT_EQ(cells::group_borrow_notes(notes),
              (std::vector<std::string>{"\xC2\xB7 s1.B7, s1.B8 took the percent format of s1.B6",
                                        "\xC2\xB7 s1.C7 took the date format of s1.C2",
                                        "\xC2\xB7 s1.B9 took the percent format of s1.B2",
                                        "\xC2\xB7 s1.B5 took the date format of s1.B6"}));
    // Three targets are named and the rest counted, so four give "and 1 more". Nothing is saved by
    // that for a fourth name, but the rule stays simple.
    EXPECT_EQ(cells::format_borrow_note("s1.B6", "percent", {"A", "B", "C", "D"}),
              "\xC2\xB7 A, B, C and 1 more took the percent format of s1.B6");
    EXPECT_EQ(cells::format_borrow_note("s1.B6", "percent", {"s1.B7", "s1.B8", "s1.B9", "x", "y"}),
              "\xC2\xB7 s1.B7, s1.B8, s1.B9 and 2 more took the percent format of s1.B6");
    std::vector<cells::PendingCellEdit> edits(3);
    edits[0].sheet = 0;
    edits[1].sheet = 1;
    edits[2].sheet = 0;
    edits[2].op = 2;
    // Picks the edits of one sheet in their given order. The results are references to the
    // elements of the vector, read with get(), so the vector has to outlive them.
    auto zero = cells::edits_for_sheet(edits, 0);
    ASSERT_EQ(zero.size(), 2u);
    // Op 2 belongs to the third edit, which shows that the one for sheet 1 in between was skipped.
    EXPECT_EQ(zero[1].get().op, 2u);
    EXPECT_TRUE(cells::edits_for_sheet(edits, 5).empty());
}

}  // namespace
