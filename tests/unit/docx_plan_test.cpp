// The Word do planner: ops turned into edits of document.xml, the change
// lines, every refusal, and the batch rules.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "docx/plan.hpp"
#include "docx_test_util.hpp"
#include "roads/do_road.hpp"
#include "pkg/pkg.hpp"
#include "script/ops.hpp"
#include "zip_builder.hpp"

namespace {

using docxtest::document;

constexpr std::string_view STYLES_REL =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";

std::string styles_xml(std::string_view styles) {
    return fmt::format(
        R"(<?xml version="1.0"?><w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
        R"(<w:docDefaults/><w:latentStyles/>{}</w:styles>)",
        styles);
}

std::string paragraph_style(std::string_view id, std::string_view name) {
    return fmt::format(R"(<w:style w:type="paragraph" w:styleId="{}"><w:name w:val="{}"/></w:style>)", id, name);
}

const std::string DEFAULT_STYLES = styles_xml(
    paragraph_style("Normal", "Normal") + paragraph_style("Heading1", "heading 1") +
    paragraph_style("Heading2", "heading 2") + paragraph_style("ListParagraph", "List Paragraph") +
    R"(<w:style w:type="character" w:styleId="Strong"><w:name w:val="Strong"/></w:style>)" +
    paragraph_style("A&amp;B&quot;", "odd"));

// What one planner call gave: its lines, the new body (empty when nothing
// was replaced) and the error, if any.
struct Outcome {
    std::string lines;
    std::string body;
    std::string error;
    std::string changed_name;
};

std::string body_of(const std::string& xml) {
    for (std::string_view tag : {"w:body", "body"}) {
        std::size_t a = xml.find(fmt::format("<{}>", tag));
        std::size_t b = xml.rfind(fmt::format("</{}>", tag));
        if (a != std::string::npos && b != std::string::npos)
            return xml.substr(a + tag.size() + 2, b - a - tag.size() - 2);
    }
    return xml;
}

// The planner on a package whose main part is `document_xml`.
Outcome plan_on_document(std::string document_xml, std::string_view ops_text,
                         std::optional<std::string> styles, std::string_view entry = "word/document.xml") {
    std::vector<testzip::Entry> entries = testzip::office_entries();
    entries.resize(3);
    entries[2].name = std::string(entry);
    entries[2].data = std::move(document_xml);
    if (styles) {
        entries.push_back({});
        entries.back().name = "word/_rels/document.xml.rels";
        entries.back().data = std::string(STYLES_REL);
        entries.push_back({});
        entries.back().name = "word/styles.xml";
        entries.back().data = *styles;
    }
    Outcome out;
    lib::Result<pkg::Package> p = pkg::open_package(testzip::build(entries));
    if (!p) {
        out.error = p.error().display();
        return out;
    }
    lib::Result<std::vector<script::Op>> ops = script::parse_ops(ops_text);
    if (!ops) {
        out.error = ops.error().display();
        return out;
    }
    lib::Result<pkg::EditResult> r = docx::plan(*p, *ops);
    if (!r) {
        out.error = r.error().display();
        return out;
    }
    for (const std::string& l : r->lines) out.lines += l + "\n";
    if (!r->changes.replaced.empty()) {
        out.changed_name = r->changes.replaced.begin()->first;
        out.body = body_of(r->changes.replaced.begin()->second);
    }
    EXPECT_TRUE(r->changes.removed.empty());
    EXPECT_LE(r->changes.replaced.size(), 1u);
    return out;
}

Outcome plan_on(std::string body, std::string_view ops_text, std::optional<std::string> styles = DEFAULT_STYLES,
                std::string_view entry = "word/document.xml") {
    return plan_on_document(document(body), ops_text, std::move(styles), entry);
}

std::string P(std::string_view text) { return docxtest::para(text); }
std::string T(std::string_view text) { return fmt::format(R"(<w:t xml:space="preserve">{}</w:t>)", text); }

struct EditCase {
    const char* what;
    std::string body;
    std::string ops;
    std::string lines;
    std::string want_body;
};

void run_cases(const std::vector<EditCase>& cases) {
    for (const EditCase& c : cases) {
        Outcome o = plan_on(c.body, c.ops);
        EXPECT_EQ(o.error, "") << c.what;
        EXPECT_EQ(o.lines, c.lines) << c.what;
        EXPECT_EQ(o.body, c.want_body) << c.what;
    }
}

TEST(DocxPlanReplace, RewritesTextKeepsTheRest) {
    const std::string two_runs = R"(<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Old</w:t></w:r><w:r><w:t>text</w:t></w:r></w:p>)";
    run_cases({
        {"first run keeps its formatting, the plain run goes", two_runs, "replace p1 'New\\tx'", "~ p1 \"New\\tx\"\n",
         R"(<w:p><w:r><w:rPr><w:b/></w:rPr>)" + T("New") + "<w:tab/>" + T("x") + "</w:r></w:p>"},
        {"set is replace", two_runs, "set p1 'N'", "~ p1 \"N\"\n", R"(<w:p><w:r><w:rPr><w:b/></w:rPr>)" + T("N") + "</w:r></w:p>"},
        {"empty text empties the first run and drops the rest", two_runs, "replace p1 ''", "~ p1 \"\"\n",
         R"(<w:p><w:r><w:rPr><w:b/></w:rPr></w:r></w:p>)"},
        {"an empty-element paragraph is written whole", "<w:p/>", "replace p1 'x'", "~ p1 \"x\"\n",
         "<w:p><w:r>" + T("x") + "</w:r></w:p>"},
        {"a run after the pPr takes the mark's rPr without tracked changes",
         R"(<w:p><w:pPr><w:jc w:val="center"/><w:rPr><w:i/><w:ins w:id="1"/></w:rPr></w:pPr><w:bookmarkStart w:id="0"/></w:p>)",
         "replace p1 'a & b'", "~ p1 \"a & b\"\n",
         R"(<w:p><w:pPr><w:jc w:val="center"/><w:rPr><w:i/><w:ins w:id="1"/></w:rPr></w:pPr><w:r><w:rPr><w:i/></w:rPr>)" +
             T("a &amp; b") + R"(</w:r><w:bookmarkStart w:id="0"/></w:p>)"},
        {"a later run keeps its drawing, a page-break run is untouched",
         R"(<w:p><w:r><w:t>a</w:t></w:r><w:r><w:t>b</w:t><w:drawing/></w:r><w:r><w:br w:type="page"/></w:r></w:p>)",
         "replace p1 'z\\nq'", "~ p1 \"z\\nq\"\n",
         "<w:p><w:r>" + T("z") + "<w:br/>" + T("q") + R"(</w:r><w:r><w:drawing/></w:r><w:r><w:br w:type="page"/></w:r></w:p>)"},
        {"text in hyperlinks and insertions is replaced, deleted text stays",
         R"(<w:p><w:hyperlink><w:r><w:t>a</w:t></w:r></w:hyperlink><w:del><w:r><w:delText>d</w:delText></w:r></w:del><w:ins><w:r><w:t>b</w:t></w:r></w:ins></w:p>)",
         "replace p1 'x'", "~ p1 \"x\"\n",
         R"(<w:p><w:hyperlink><w:r>)" + T("x") + R"(</w:r></w:hyperlink><w:del><w:r><w:delText>d</w:delText></w:r></w:del><w:ins></w:ins></w:p>)"},
        {"a cell keeps one paragraph, other blocks go",
         "<w:tbl><w:tr><w:tc><w:tcPr/>" + P("a") + P("b") + "<w:sdt><w:sdtContent>" + P("c") +
             "</w:sdtContent></w:sdt></w:tc></w:tr></w:tbl>" + P("end"),
         "set t1.r1.c1 'x'", "~ t1.r1.c1 \"x\"\n",
         "<w:tbl><w:tr><w:tc><w:tcPr/>" + P("x") + "<w:sdt><w:sdtContent></w:sdtContent></w:sdt></w:tc></w:tr></w:tbl>" + P("end")},
        {"a cell paragraph by its own ref",
         "<w:tbl><w:tr><w:tc>" + P("a") + P("b") + "</w:tc></w:tr></w:tbl>" + P("end"), "replace t1.r1.c1.p2 'y'",
         "~ t1.r1.c1.p2 \"y\"\n", "<w:tbl><w:tr><w:tc>" + P("a") + P("y") + "</w:tc></w:tr></w:tbl>" + P("end")},
        {"a cell after one in a content control is the one a reader shows there",
         "<w:tbl><w:tr><w:tc>" + P("a") + "</w:tc><w:sdt><w:sdtContent><w:tc>" + P("b") +
             "</w:tc></w:sdtContent></w:sdt><w:tc>" + P("c") + "</w:tc></w:tr></w:tbl>" + P("end"),
         "set t1.r1.c3 'x'", "~ t1.r1.c3 \"x\"\n",
         "<w:tbl><w:tr><w:tc>" + P("a") + "</w:tc><w:sdt><w:sdtContent><w:tc>" + P("b") +
             "</w:tc></w:sdtContent></w:sdt><w:tc>" + P("x") + "</w:tc></w:tr></w:tbl>" + P("end")},
        {"the line shows the text read back, not the text given",
         R"(<w:p><w:r><w:t>a</w:t></w:r><w:r><w:tab/><w:t>b</w:t><w:drawing/></w:r></w:p>)", "replace p1 'x'",
         "~ p1 \"x\"\n", "<w:p><w:r>" + T("x") + "</w:r><w:r><w:drawing/></w:r></w:p>"},
    });
}

// A field's result is text a reader computes again from the field, so a
// replace takes the fields with the old text; left in place, they would show
// again after the new text.
TEST(DocxPlanReplace, TakesTheParagraphsFields) {
    auto fld = [](std::string_view type) { return fmt::format(R"(<w:r><w:fldChar w:fldCharType="{}"/></w:r>)", type); };
    const std::string instr = R"(<w:r><w:instrText xml:space="preserve"> DATE </w:instrText></w:r>)";
    const std::string date = fld("begin") + instr + fld("separate") + "<w:r>" + T("12/26/2026") + "</w:r>" + fld("end");
    run_cases({
        {"a simple field goes whole",
         R"(<w:p><w:r><w:t xml:space="preserve">Page </w:t></w:r><w:fldSimple w:instr=" PAGE "><w:r><w:t>1</w:t></w:r></w:fldSimple></w:p>)",
         "replace p1 'Title'", "~ p1 \"Title\"\n", "<w:p><w:r>" + T("Title") + "</w:r></w:p>"},
        {"a complex field goes from its begin mark to its end mark, marks between them stay",
         "<w:p><w:r>" + T("Today: ") + "</w:r>" + fld("begin") + instr + R"(<w:bookmarkStart w:id="0"/>)" + fld("separate") +
             "<w:hyperlink><w:r>" + T("12/26/2026") + "</w:r></w:hyperlink>" + fld("end") + "<w:r>" + T(" ok") + "</w:r></w:p>",
         "set p1 'x'", "~ p1 \"x\"\n",
         "<w:p><w:r>" + T("x") + R"(</w:r><w:bookmarkStart w:id="0"/><w:hyperlink></w:hyperlink></w:p>)"},
        {"a nested field goes with the field around it",
         "<w:p><w:r>" + T("a") + "</w:r>" + fld("begin") + fld("begin") + instr + fld("end") + fld("separate") +
             "<w:r>" + T("b") + "</w:r>" + fld("end") + R"(<w:fldSimple w:instr="PAGE"/></w:p>)",
         "replace p1 'x'", "~ p1 \"x\"\n", "<w:p><w:r>" + T("x") + "</w:r></w:p>"},
        {"text only in a field: the new run takes the field's place and formatting",
         R"(<w:p><w:pPr/><w:fldSimple w:instr="PAGE"><w:r><w:rPr><w:b/></w:rPr><w:t>1</w:t></w:r></w:fldSimple>)" + date + "</w:p>",
         "replace p1 'x'", "~ p1 \"x\"\n", R"(<w:p><w:pPr/><w:r><w:rPr><w:b/></w:rPr>)" + T("x") + "</w:r></w:p>"},
        {"an empty text takes the fields and writes no run", "<w:p>" + date + "</w:p>", "replace p1 ''", "~ p1 \"\"\n",
         "<w:p></w:p>"},
        {"a cell rewrite takes the fields of its paragraph",
         "<w:tbl><w:tr><w:tc><w:p>" + date + "</w:p></w:tc></w:tr></w:tbl>" + P("end"), "set t1.r1.c1 'x'",
         "~ t1.r1.c1 \"x\"\n", "<w:tbl><w:tr><w:tc><w:p><w:r>" + T("x") + "</w:r></w:p></w:tc></w:tr></w:tbl>" + P("end")},
    });
    // A field that runs on into another paragraph (a table of contents) can't
    // be taken by one paragraph's replace.
    const std::string toc = "<w:p>" + fld("begin") + instr + fld("separate") + "<w:r>" + T("Intro") + "</w:r></w:p>" +
                            "<w:p><w:r>" + T("Body") + "</w:r>" + fld("end") + "</w:p>";
    const char* tail = " holds part of a field that runs on into another paragraph (a table of contents, for example); "
                       "use sub to change its text";
    for (const char* ref : {"p1", "p2"}) {
        Outcome o = plan_on(toc, fmt::format("replace {} 'x'", ref));
        EXPECT_EQ(o.error, fmt::format("op 1 `replace {} 'x'`: {}{}", ref, ref, tail));
    }
    Outcome o = plan_on(toc, "sub p2 Body Text");
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.lines, "~ p2 \"Text\"\n");
}

TEST(DocxPlanReplace, NoEditMeansNoChange) {
    Outcome o = plan_on("<w:p/>", "replace p1 ''");
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.lines, "");
    EXPECT_EQ(o.body, "");
}

TEST(DocxPlanReplace, ChangesAreKeyedByTheEntrysRealName) {
    Outcome o = plan_on(P("a"), "replace p1 'b'", std::nullopt, "word/Document.xml");
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.changed_name, "word/Document.xml");
}

TEST(DocxPlanRunsXml, WritesTabsBreaksAndDropsCr) {
    auto doc = docxtest::model_of(document(P("a")));
    EXPECT_EQ(docx::runs_xml(doc->model, "a\tb & c"), T("a") + "<w:tab/>" + T("b &amp; c"));
    EXPECT_EQ(docx::runs_xml(doc->model, ""), "");
    EXPECT_EQ(docx::runs_xml(doc->model, "\n"), "<w:br/>");
    EXPECT_EQ(docx::runs_xml(doc->model, "x\r\ny"), T("x") + "<w:br/>" + T("y"));
}

TEST(DocxPlanRunsXml, CopyWithoutCutsNestedNodesOnce) {
    auto doc = docxtest::model_of(document(R"(<w:p><w:pPr><w:rPr><w:b/><w:ins w:id="1"><w:x/></w:ins><w:rPrChange/></w:rPr></w:pPr></w:p>)"));
    const docx::DocxModel& m = doc->model;
    docx::NodeIndex ppr = *docx::child(m, m.paragraphs[0], "pPr");
    docx::NodeIndex rpr = *docx::child(m, ppr, "rPr");
    std::vector<docx::NodeIndex> marks = docx::tracked_change_children(m, rpr);
    ASSERT_EQ(marks.size(), 2u);
    std::vector<docx::NodeIndex> leave = marks;
    leave.push_back(m.tree.node(marks[0]).first_child);  // inside a node already cut
    EXPECT_EQ(xml::source_without(m.tree, rpr, leave), "<w:rPr><w:b/></w:rPr>");
    EXPECT_EQ(docx::copy_rpr(m, m.paragraphs[0]), "<w:rPr><w:b/></w:rPr>");
}

TEST(DocxPlanSub, KeepsRunsAndShowsEachParagraphOnce) {
    run_cases({
        {"one t element", P("banana"), "sub p1 'a' 'b'", "~ p1 \"bbnbnb\"\n", P("bbnbnb")},
        {"a match across runs rewrites only the changed run",
         R"(<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>He</w:t></w:r><w:r><w:t>llo</w:t></w:r></w:p>)", "sub p1 'Hello' 'Help'",
         "~ p1 \"Help\"\n", R"(<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>He</w:t></w:r><w:r>)" + T("lp") + "</w:r></w:p>"},
        {"an emptied t element goes, its run stays", R"(<w:p><w:r><w:t>ab</w:t></w:r><w:r><w:t>c</w:t></w:r></w:p>)",
         "sub p1 'bc' 'X'", "~ p1 \"aX\"\n", "<w:p><w:r>" + T("aX") + "</w:r><w:r></w:r></w:p>"},
        {"star: body paragraphs first, then table paragraphs",
         P("xa") + "<w:tbl><w:tr><w:tc>" + P("xb") + "</w:tc></w:tr></w:tbl>" + P("xc"), "sub * 'x' 'y'",
         "~ p1 \"ya\"\n~ p2 \"yc\"\n~ t1.r1.c1 \"yb\"\n",
         P("ya") + "<w:tbl><w:tr><w:tc>" + P("yb") + "</w:tc></w:tr></w:tbl>" + P("yc")},
        {"two subs on one paragraph give one line with the final text",
         R"(<w:p><w:r><w:t>ab</w:t></w:r><w:r><w:tab/></w:r><w:r><w:t>cd</w:t></w:r></w:p>)", "sub p1 a A; sub p1 d D",
         "~ p1 \"Ab\\tcD\"\n", "<w:p><w:r>" + T("Ab") + "</w:r><w:r><w:tab/></w:r><w:r>" + T("cD") + "</w:r></w:p>"},
        {"a table ref takes its cells' paragraphs", "<w:tbl><w:tr><w:tc>" + P("q") + "</w:tc><w:tc>" + P("qq") +
             "</w:tc></w:tr></w:tbl>" + P("q"), "sub t1 q Z", "~ t1.r1.c1 \"Z\"\n~ t1.r1.c2 \"ZZ\"\n",
         "<w:tbl><w:tr><w:tc>" + P("Z") + "</w:tc><w:tc>" + P("ZZ") + "</w:tc></w:tr></w:tbl>" + P("q")},
        {"a CR is escaped", P("a"), "sub p1 a \"b\r\"", "~ p1 \"b\\r\"\n", P("b&#13;")},
    });
}

// sub * edits the body's paragraphs and those of its tables' cells; what it
// leaves in nested tables, text boxes (the chosen content of an alternative,
// not its fallback), headers and footers is counted in one note, and a
// no-match error says where the text is.
TEST(DocxPlanSub, StarCountsWhatItLeaves) {
    const std::string box_paragraph =
        "<w:p><w:r>" + T("Our costs") +
        "</w:r><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><w:txbxContent>" + P("Box costs") +
        P("costs again") + "</w:txbxContent></w:drawing></mc:Choice><mc:Fallback><w:pict><w:txbxContent>" +
        P("Box costs") + P("costs again") + "</w:txbxContent></w:pict></mc:Fallback></mc:AlternateContent></w:r></w:p>";
    const std::string body = box_paragraph +
                             docxtest::table(docxtest::row(docxtest::cell(
                                 P("Cell costs") + docxtest::table(docxtest::row(docxtest::cell(P("Nested costs, tariff"))))))) +
                             P("");
    const std::string w = R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";
    std::vector<testzip::Entry> entries = testzip::office_entries();
    entries.resize(3);
    entries[2].data = document(body);
    auto add = [&](std::string name, std::string data) {
        entries.emplace_back();
        entries.back().name = std::move(name);
        entries.back().data = std::move(data);
    };
    add("word/_rels/document.xml.rels",
                       R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                       R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/header" Target="header1.xml"/>)"
                       R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/header" Target="header2.xml"/>)"
                       R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer" Target="footer1.xml"/>)"
                       R"(</Relationships>)");
    add("word/header1.xml", fmt::format("<w:hdr {}>{}</w:hdr>", w, P("Header costs")));
    add("word/header2.xml", fmt::format("<w:hdr {}>{}{}</w:hdr>", w, P("First costs"), P("costs")));
    add("word/footer1.xml", fmt::format("<w:ftr {}>{}</w:ftr>", w, P("Footer")));
    lib::Result<pkg::Package> package = pkg::open_package(testzip::build(entries));
    ASSERT_TRUE(package);
    auto run = [&](std::string_view ops) {
        lib::Result<std::vector<script::Op>> parsed = script::parse_ops(ops);
        EXPECT_TRUE(parsed);
        lib::Result<pkg::EditResult> r = docx::plan(*package, *parsed);
        if (!r) return "error: " + r.error().display();
        std::string out;
        for (const std::string& l : r->lines) out += l + "\n";
        return out;
    };
    EXPECT_EQ(run("sub * 'costs' 'expenses'"),
              "~ p1 \"Our expenses\"\n~ t1.r1.c1 \"Cell expenses\"\n"
              "\u00b7 6 more in a nested table, 2 headers and a text box, not changed\n");
    EXPECT_EQ(run("sub t1 'costs' 'expenses'"), "~ t1.r1.c1 \"Cell expenses\"\n");
    EXPECT_EQ(run("sub * 'Our' 'My'"), "~ p1 \"My costs\"\n");
    EXPECT_EQ(run("sub * 'tariff' 'fee'"),
              "error: op 1 `sub * 'tariff' 'fee'`: no match for \"tariff\" (matches can't span a tab or line break); "
              "it occurs once in a nested table, which sub * doesn't change");
    EXPECT_EQ(run("sub * 'Footer' 'End'"),
              "error: op 1 `sub * 'Footer' 'End'`: no match for \"Footer\" (matches can't span a tab or line break); "
              "it occurs once in a footer, which sub * doesn't change");
    EXPECT_EQ(run("sub * 'absent' 'x'"),
              "error: op 1 `sub * 'absent' 'x'`: no match for \"absent\" (matches can't span a tab or line break)");
}

TEST(DocxPlanSub, EqualTextsCountButEditNothing) {
    Outcome o = plan_on(P("aa"), "sub p1 a a");
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.lines, "~ p1 \"aa\"\n");
    EXPECT_EQ(o.body, "");
}

TEST(DocxPlanInsert, ShapesTheNewParagraphLikeItsAnchor) {
    const std::string heading =
        R"(<w:p><w:pPr><w:pStyle w:val='Heading1'/><w:pPrChange/><w:rPr><w:b/><w:del/></w:rPr><w:sectPr/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t>a</w:t></w:r></w:p>)";
    run_cases({
        {"after a paragraph, without sectPr or tracked changes", heading, "insert p1 'x'", "+ p2 \"x\"\n· refs after p1 shifted\n",
         heading + R"(<w:p><w:pPr><w:pStyle w:val='Heading1'/><w:rPr><w:b/></w:rPr></w:pPr><w:r><w:rPr><w:b/></w:rPr>)" +
             T("x") + "</w:r></w:p>"},
        {"before a table", P("a") + "<w:tbl><w:tr><w:tc>" + P("c") + "</w:tc></w:tr></w:tbl>" + P("b"),
         "insert before t1 'x'", "+ p2 \"x\"\n· refs after t1 shifted\n",
         P("a") + "<w:p><w:r>" + T("x") + "</w:r></w:p><w:tbl><w:tr><w:tc>" + P("c") + "</w:tc></w:tr></w:tbl>" + P("b")},
        {"two inserts after one anchor land in op order", P("a") + P("b"), "insert after p1 one; insert p1 two",
         "+ p2 \"one\"\n+ p3 \"two\"\n· refs after p1 shifted\n",
         P("a") + "<w:p><w:r>" + T("one") + "</w:r></w:p><w:p><w:r>" + T("two") + "</w:r></w:p>" + P("b")},
        {"an empty text still writes an empty run", P("a"), "insert before p1 ''", "+ p1 \"\"\n· refs after p1 shifted\n",
         "<w:p><w:r></w:r></w:p>" + P("a")},
        {"a cell paragraph shifts no body ref",
         "<w:tbl><w:tr><w:tc>" + P("c") + "</w:tc></w:tr></w:tbl>" + P("b"), "insert t1.r1.c1.p1 'x'",
         "+ t1.r1.c1.p2 \"x\"\n", "<w:tbl><w:tr><w:tc>" + P("c") + "<w:p><w:r>" + T("x") + "</w:r></w:p></w:tc></w:tr></w:tbl>" + P("b")},
        {"the earliest shift wins whatever the op order", P("1") + P("2") + P("3") + P("4") + P("5"),
         "insert after p5 'x'; delete p2; replace p3 'z'", "+ p5 \"x\"\n- p2\n~ p3 \"z\"\n· refs after p2 shifted\n",
         P("1") + P("z") + P("4") + P("5") + "<w:p><w:r>" + T("x") + "</w:r></w:p>"},
    });
}

// A paragraph or run may declare the namespaces of its properties itself;
// markup modelled on it, or a copy of its properties, takes them along.
TEST(DocxPlanInsert, NewMarkupCarriesTheDeclarationsOfItsModel) {
    const std::string anchor =
        R"(<w:p xmlns:x="urn:x"><w:pPr x:a="1"/><w:r xmlns:y="urn:y"><w:rPr y:b="1"/>)" + T("a") + "</w:r></w:p>";
    const std::string bare_run = R"(<w:p><w:pPr xmlns:x="urn:x"><w:rPr x:c="1"/></w:pPr></w:p>)";
    run_cases({
        {"insert after a paragraph", anchor, "insert p1 'n'", "+ p2 \"n\"\n\u00b7 refs after p1 shifted\n",
         anchor + R"(<w:p xmlns:x="urn:x"><w:pPr x:a="1"/><w:r><w:rPr xmlns:y="urn:y" y:b="1"/>)" + T("n") + "</w:r></w:p>"},
        {"replace in a paragraph without runs", bare_run, "replace p1 'n'", "~ p1 \"n\"\n",
         R"(<w:p><w:pPr xmlns:x="urn:x"><w:rPr x:c="1"/></w:pPr><w:r><w:rPr xmlns:x="urn:x" x:c="1"/>)" + T("n") +
             "</w:r></w:p>"},
    });
}

TEST(DocxPlanDelete, RemovesTheBlock) {
    const std::string tbl = "<w:tbl><w:tr><w:tc>" + P("c") + "</w:tc></w:tr></w:tbl>";
    run_cases({
        {"a paragraph", P("a") + P("b"), "delete p2", "- p2\n· refs after p2 shifted\n", P("a")},
        {"a table", P("a") + tbl + P("b"), "delete t1", "- t1\n· refs after t1 shifted\n", P("a") + P("b")},
        {"the second of two cell paragraphs",
         "<w:tbl><w:tr><w:tc>" + P("a") + P("b") + "</w:tc></w:tr></w:tbl>" + P("e"), "delete t1.r1.c1.p2",
         "- t1.r1.c1.p2\n", "<w:tbl><w:tr><w:tc>" + P("a") + "</w:tc></w:tr></w:tbl>" + P("e")},
        {"inside a content control only the paragraph goes",
         "<w:sdt><w:sdtContent>" + P("a") + "</w:sdtContent></w:sdt>" + P("b"), "delete p1",
         "- p1\n· refs after p1 shifted\n", "<w:sdt><w:sdtContent></w:sdtContent></w:sdt>" + P("b")},
        {"deletes of different containers in one batch",
         P("a") + P("b") + "<w:tbl><w:tr><w:tc>" + P("c") + P("d") + "</w:tc></w:tr></w:tbl>" + P("e"),
         "delete p1; delete t1.r1.c1.p1", "- p1\n- t1.r1.c1.p1\n· refs after p1 shifted\n",
         P("b") + "<w:tbl><w:tr><w:tc>" + P("d") + "</w:tc></w:tr></w:tbl>" + P("e")},
    });
}

TEST(DocxPlanStyle, WritesOrReplacesPStyle) {
    run_cases({
        {"only the pStyle is replaced",
         R"(<w:p><w:pPr><w:pStyle w:val='Normal'/><w:jc w:val='center'/></w:pPr></w:p>)", "style p1 h2", "~ p1 h2\n",
         R"(<w:p><w:pPr><w:pStyle w:val="Heading2"/><w:jc w:val='center'/></w:pPr></w:p>)"},
        {"put first into a pPr", R"(<w:p><w:pPr><w:jc w:val='center'/></w:pPr></w:p>)", "style p1 'Heading 2'",
         "~ p1 h2\n", R"(<w:p><w:pPr><w:pStyle w:val="Heading2"/><w:jc w:val='center'/></w:pPr></w:p>)"},
        {"an empty-element pPr is written whole", "<w:p><w:pPr/></w:p>", "style p1 heading2", "~ p1 h2\n",
         R"(<w:p><w:pPr><w:pStyle w:val="Heading2"/></w:pPr></w:p>)"},
        {"a new pPr goes first", P("a"), "style p1 ListParagraph", "~ p1 li\n",
         R"(<w:p><w:pPr><w:pStyle w:val="ListParagraph"/></w:pPr><w:r>)" + T("a") + "</w:r></w:p>"},
        {"an empty paragraph is written whole", "<w:p/>", "style p1 normal", "~ p1 normal\n",
         R"(<w:p><w:pPr><w:pStyle w:val="Normal"/></w:pPr></w:p>)"},
        {"an odd id is escaped", P("a"), "style p1 odd", "~ p1 a&b\"\n",
         R"(<w:p><w:pPr><w:pStyle w:val="A&amp;B&quot;"/></w:pPr><w:r>)" + T("a") + "</w:r></w:p>"},
        {"a cell paragraph", "<w:tbl><w:tr><w:tc>" + P("c") + "</w:tc></w:tr></w:tbl>" + P("b"), "style t1.r1.c1.p1 h1",
         "~ t1.r1.c1 h1\n",
         R"(<w:tbl><w:tr><w:tc><w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:r>)" + T("c") + "</w:r></w:p></w:tc></w:tr></w:tbl>" + P("b")},
        // A replace that puts a new run into a paragraph without pPr, then a
        // style: the pPr must still be the paragraph's first child.
        {"replace then style on an empty paragraph", "<w:p></w:p>", "replace p1 x; style p1 h1", "~ p1 \"x\"\n~ p1 h1\n",
         R"(<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:r>)" + T("x") + "</w:r></w:p>"},
        {"style then replace on an empty paragraph", "<w:p></w:p>", "style p1 h1; replace p1 x", "~ p1 h1\n~ p1 \"x\"\n",
         R"(<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:r>)" + T("x") + "</w:r></w:p>"},
    });
}

// An attribute without a prefix is in no namespace, so in a main part whose
// elements use a default namespace the style op writes its val with a prefix
// bound to that namespace, declaring one when none is in scope.
TEST(DocxPlanStyle, PrefixesTheValueInADefaultNamespace) {
    const std::string main = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
    struct Case {
        const char* what;
        std::string root_attrs;
        std::string body;
        std::string want_body;
    };
    const std::vector<Case> cases = {
        {"no prefix bound: one is declared", fmt::format(R"( xmlns="{}")", main), "<p><r><t>a</t></r></p>",
         fmt::format(R"(<p><pPr><pStyle xmlns:w="{}" w:val="Heading1"/></pPr><r><t>a</t></r></p>)", main)},
        {"a prefix bound on the root", fmt::format(R"( xmlns="{0}" xmlns:wx="{0}" xmlns:w="urn:other")", main),
         "<p><pPr><jc wx:val='left'/></pPr></p>", R"(<p><pPr><pStyle wx:val="Heading1"/><jc wx:val='left'/></pPr></p>)"},
        {"a prefix bound again to another namespace is not used",
         fmt::format(R"( xmlns="{0}" xmlns:wx="{0}")", main), R"(<p xmlns:wx="urn:other"><pPr><pStyle/></pPr></p>)",
         fmt::format(R"(<p xmlns:wx="urn:other"><pPr><pStyle xmlns:w="{}" w:val="Heading1"/></pPr></p>)", main)},
        {"a binding nearer the element is used",
         fmt::format(R"( xmlns="{0}" xmlns:wx="{0}")", main),
         fmt::format(R"(<p xmlns:wx="urn:other" xmlns:q="{}"><pPr><pStyle q:val="Normal"/></pPr></p>)", main),
         fmt::format(R"(<p xmlns:wx="urn:other" xmlns:q="{}"><pPr><pStyle q:val="Heading1"/></pPr></p>)", main)},
        {"a default namespace set again below the root",
         R"( xmlns="urn:other")", fmt::format(R"(<p xmlns="{}"/>)", main),
         fmt::format(R"(<p xmlns="{0}"><pPr><pStyle xmlns:w="{0}" w:val="Heading1"/></pPr></p>)", main)},
    };
    for (const Case& c : cases) {
        std::string xml = fmt::format(R"(<?xml version="1.0"?><document{}><body>{}</body></document>)", c.root_attrs, c.body);
        Outcome o = plan_on_document(xml, "style p1 h1", DEFAULT_STYLES);
        EXPECT_EQ(o.error, "") << c.what;
        EXPECT_EQ(o.lines, "~ p1 h1\n") << c.what;
        EXPECT_EQ(o.body, c.want_body) << c.what;
    }
}

struct ErrorCase {
    std::string body;
    std::string ops;
    std::string error;
};

void run_errors(const std::vector<ErrorCase>& cases, std::optional<std::string> styles = DEFAULT_STYLES) {
    for (const ErrorCase& c : cases) {
        Outcome o = plan_on(c.body, c.ops, styles);
        EXPECT_EQ(o.error, c.error) << c.ops;
        EXPECT_EQ(o.lines, "") << c.ops;
    }
}

const std::string IMG = "<w:p>" + docxtest::picture("pic") + "</w:p>";
const std::string TBL = "<w:tbl><w:tr><w:tc>" + P("c") + "</w:tc></w:tr></w:tbl>";

TEST(DocxPlanErrors, FrameAndReplace) {
    run_errors({
        {P("a"), "frob p1", "op 1 `frob p1`: unknown verb 'frob' for docx; use replace, set, sub, insert, delete, style"},
        {P("a"), "replace p1 a; set p1", "op 2 `set p1`: usage: replace <ref> 'text'"},
        {P("a"), "replace p1 a b", "op 1 `replace p1 a b`: usage: replace <ref> 'text'"},
        {P("a"), "replace p9 'x'", "op 1 `replace p9 'x'`: no p9 (1 paragraph)"},
        {P("a") + TBL + P("b"), "set t1 'x'", "op 1 `set t1 'x'`: set a cell instead, e.g. t1.r1.c1"},
        {IMG, "replace img1 'x'", "op 1 `replace img1 'x'`: images are read-only for now"},
        {"<w:tbl><w:tr><w:tc>" + TBL + "</w:tc></w:tr></w:tbl>" + P("b"), "set t1.r1.c1 \"\x01\"",
         "op 1 `set t1.r1.c1 \"\\u{01}\"`: t1.r1.c1 has no paragraph"},
        // A cell rewrite keeps what a delete of its other blocks would keep.
        {"<w:tbl><w:tr><w:tc>" + P("a") + TBL + "</w:tc></w:tr></w:tbl>" + P("b"), "set t1.r1.c1 'flat'",
         "op 1 `set t1.r1.c1 'flat'`: t1.r1.c1 holds a nested table; edit a paragraph instead"},
        {"<w:tbl><w:tr><w:tc><w:sdt><w:sdtContent>" + TBL + "</w:sdtContent></w:sdt>" + P("a") + "</w:tc></w:tr></w:tbl>" + P("b"),
         "set t1.r1.c1 'flat'", "op 1 `set t1.r1.c1 'flat'`: t1.r1.c1 holds a nested table; edit a paragraph instead"},
        {"<w:tbl><w:tr><w:tc>" + P("a") + R"(<w:p><w:r><w:t>b</w:t></w:r><w:r><w:commentReference w:id="0"/></w:r></w:p>)" +
             "</w:tc></w:tr></w:tbl>" + P("b"),
         "set t1.r1.c1 'x'", "op 1 `set t1.r1.c1 'x'`: t1.r1.c1.p2 holds a comment anchor; deleting it would orphan the comment"},
        {P("a"), "replace p1 \"a\x01\"", "op 1 `replace p1 \"a\\u{01}\"`: text contains control character U+0001, which XML can't store"},
        {P("a"), "replace p1 x; replace p1 y", "ops 1 and 2 edit the same element; run them in separate `do` calls"},
        {P("a"), "replace p1 x; sub p1 a b", "ops 1 and 2 edit the same element; run them in separate `do` calls"},
    });
}

// The nested table python-docx writes into a cell stays: a cell rewrite
// that would drop it is refused, while its paragraphs can still be edited.
TEST(DocxPlanErrors, CellRewriteKeepsARealNestedTable) {
    lib::Result<std::string> bytes = pkg::read_input(QUIREPAD_FIXTURES "/docx/pydocx.docx");
    ASSERT_TRUE(bytes.has_value());
    lib::Result<pkg::Package> p = pkg::open_package(std::move(*bytes));
    ASSERT_TRUE(p.has_value());
    lib::Result<pkg::EditResult> r = docx::plan(*p, *script::parse_ops("set t1.r2.c2 'flat'"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "op 1 `set t1.r2.c2 'flat'`: t1.r2.c2 holds a nested table; edit a paragraph instead");
    r = docx::plan(*p, *script::parse_ops("set t1.r2.c2.p2 'flat'"));
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(r->lines, std::vector<std::string>{"~ t1.r2.c2.p2 \"flat\""});
}

TEST(DocxPlanErrors, SubInsertDelete) {
    const std::string section = R"(<w:p><w:pPr><w:sectPr/></w:pPr></w:p>)";
    const std::string comment = R"(<w:p><w:r><w:commentReference w:id="0"/></w:r></w:p>)";
    run_errors({
        {P("a"), "sub p1 a", "op 1 `sub p1 a`: usage: sub <ref|*> 'old' 'new'"},
        {P("a"), "sub p1 '' b", "op 1 `sub p1 '' b`: 'old' text is empty"},
        {P("a"), "sub p1 a \"\x02\"", "op 1 `sub p1 a \"\\u{02}\"`: text contains control character U+0002, which XML can't store"},
        {P("a"), "sub p1 a 'b\\tc'", "op 1 `sub p1 a 'b\\tc'`: sub can't insert line breaks or tabs; use replace"},
        {P("a"), "sub p7 a b", "op 1 `sub p7 a b`: no p7 (1 paragraph)"},
        {IMG, "sub img1 a b", "op 1 `sub img1 a b`: images have no text"},
        {R"(<w:p><w:r><w:t>ab</w:t><w:tab/><w:t>cd</w:t></w:r></w:p>)", "sub p1 bc x",
         "op 1 `sub p1 bc x`: no match for \"bc\" (matches can't span a tab or line break)"},
        {P("a"), "sub * 'a\\tb' x", "op 1 `sub * 'a\\tb' x`: no match for \"a\\tb\" (matches can't span a tab or line break)"},
        {P("a"), "insert", "op 1 `insert`: usage: insert [before|after] <ref> 'text'"},
        {P("a"), "insert 'before' p1 x", "op 1 `insert 'before' p1 x`: usage: insert [before|after] <ref> 'text'"},
        {P("a"), "insert before p1", "op 1 `insert before p1`: usage: insert [before|after] <ref> 'text'"},
        {P("a"), "insert After p1 x", "op 1 `insert After p1 x`: usage: insert [before|after] <ref> 'text'"},
        {P("a"), "insert p2 x", "op 1 `insert p2 x`: no p2 (1 paragraph)"},
        {P("a"), "insert p1 \"\x03\"", "op 1 `insert p1 \"\\u{03}\"`: text contains control character U+0003, which XML can't store"},
        {TBL + P("a"), "insert before t1.r1.c1 x", "op 1 `insert before t1.r1.c1 x`: insert goes before or after a paragraph or table"},
        {P("a"), "delete", "op 1 `delete`: usage: delete <ref>"},
        {P("a") + section, "delete p2", "op 1 `delete p2`: p2 ends a section (it holds page size and margins), so it can't be deleted"},
        {P("a") + comment, "delete p2", "op 1 `delete p2`: p2 holds a comment anchor; deleting it would orphan the comment"},
        {P("a") + TBL, "delete p1", "op 1 `delete p1`: p1 is the only paragraph here; Word needs one. Use replace p1 '' to empty it"},
        {P("a") + TBL + P("b"), "delete p2", "op 1 `delete p2`: p2 follows a table at the end; Word needs a paragraph there"},
        {TBL + P("b"), "delete t1.r1.c1.p1",
         "op 1 `delete t1.r1.c1.p1`: t1.r1.c1 is the only paragraph here; Word needs one. Use replace t1.r1.c1 '' to empty it"},
        {TBL + P("b"), "delete t1.r1.c1", "op 1 `delete t1.r1.c1`: delete takes a paragraph or table"},
        {IMG + P("b"), "delete img1", "op 1 `delete img1`: delete takes a paragraph or table"},
        {P("a") + P("b"), "delete p1; delete p1", "ops 1 and 2 edit the same element; run them in separate `do` calls"},
    });
}

// Content controls bound to document data, as Word writes the title
// control bound to the core properties: readers show the bound value, so an
// edit of the text inside is refused, and an edit that leaves it alone is not.
const std::string TITLE_BINDING =
    R"(<w:sdtPr><w:alias w:val="Title"/><w:id w:val="-1"/>)"
    R"(<w:dataBinding w:prefixMappings="xmlns:ns0='http://purl.org/dc/elements/1.1/' )"
    R"(xmlns:ns1='http://schemas.openxmlformats.org/package/2006/metadata/core-properties' ")"
    R"( w:xpath="/ns1:coreProperties[1]/ns0:title[1]" w:storeItemID="{6C3C8BC8-F283-45AE-878A-BAB7291924A1}"/>)"
    R"(<w:text/></w:sdtPr>)";
const std::string BOUND_BLOCK = "<w:sdt>" + TITLE_BINDING + "<w:sdtContent>" + P("Bound title") + "</w:sdtContent></w:sdt>";
const std::string BOUND_INLINE = "<w:p><w:r><w:t xml:space=\"preserve\">Report: </w:t></w:r><w:sdt>" + TITLE_BINDING +
                                 "<w:sdtContent><w:r><w:t>Bound title</w:t></w:r></w:sdtContent></w:sdt></w:p>";

TEST(DocxPlanErrors, BoundContentControls) {
    const std::string tail = "; Word and LibreOffice show the bound value, not text written into the control, so quirepad won't ";
    const std::string in = " lies in a content control bound to /ns1:coreProperties[1]/ns0:title[1]" + tail;
    const std::string holds = " holds a content control bound to /ns1:coreProperties[1]/ns0:title[1]" + tail;
    const std::string bound_cell = "<w:tbl><w:tr><w:tc><w:sdt>" + TITLE_BINDING + "<w:sdtContent>" + P("Cell title") +
                                   "</w:sdtContent></w:sdt></w:tc></w:tr></w:tbl>";
    const std::string bound_table = "<w:sdt>" + TITLE_BINDING + "<w:sdtContent>" + TBL + "</w:sdtContent></w:sdt>";
    run_errors({
        {P("a") + BOUND_BLOCK, "replace p2 'New title'", "op 1 `replace p2 'New title'`: p2" + in + "rewrite it"},
        {P("a") + BOUND_BLOCK, "set p2 ''", "op 1 `set p2 ''`: p2" + in + "rewrite it"},
        {P("a") + BOUND_INLINE, "replace p2 'New title'", "op 1 `replace p2 'New title'`: p2" + holds + "rewrite it"},
        {P("a") + BOUND_BLOCK, "sub p2 'Bound' 'Free'", "op 1 `sub p2 'Bound' 'Free'`: p2" + in + "change its text"},
        {P("a") + BOUND_INLINE, "sub * 'title' 'name'", "op 1 `sub * 'title' 'name'`: p2" + holds + "change its text"},
        {P("a") + BOUND_BLOCK, "delete p2", "op 1 `delete p2`: p2" + in + "delete it"},
        {P("a") + BOUND_BLOCK + P("b"), "insert after p2 'x'", "op 1 `insert after p2 'x'`: p2" + in + "insert a paragraph there"},
        {P("a") + BOUND_BLOCK, "insert before p2 'x'", "op 1 `insert before p2 'x'`: p2" + in + "insert a paragraph there"},
        {bound_cell + P("b"), "set t1.r1.c1 'x'", "op 1 `set t1.r1.c1 'x'`: t1.r1.c1 holds a content control bound to "
                                                  "/ns1:coreProperties[1]/ns0:title[1]" + tail + "rewrite it"},
        {bound_table + P("b"), "set t1.r1.c1 'x'", "op 1 `set t1.r1.c1 'x'`: t1.r1.c1" + in + "rewrite it"},
        {bound_table + P("b"), "delete t1", "op 1 `delete t1`: t1" + in + "delete it"},
        {bound_table + P("b"), "sub t1 c d", "op 1 `sub t1 c d`: t1.r1.c1" + in + "change its text"},
        {P("a") + "<w:sdt><w:sdtPr><w:dataBinding/></w:sdtPr><w:sdtContent>" + P("x") + "</w:sdtContent></w:sdt>",
         "replace p2 y", "op 1 `replace p2 y`: p2 lies in a content control bound to document data" + tail + "rewrite it"},
        // The refusal comes before any edit of the batch is planned.
        {P("a") + BOUND_BLOCK, "replace p1 'fine'; replace p2 'New title'",
         "op 2 `replace p2 'New title'`: p2" + in + "rewrite it"},
    });
}

TEST(DocxPlanBound, EditsBesideABoundControlGoThrough) {
    const std::string plain_sdt = "<w:sdt><w:sdtPr><w:alias w:val=\"Note\"/></w:sdtPr><w:sdtContent>" + P("Free text") +
                                  "</w:sdtContent></w:sdt>";
    run_cases({
        {"a control without a binding", P("a") + plain_sdt, "replace p2 'Changed'", "~ p2 \"Changed\"\n",
         P("a") + "<w:sdt><w:sdtPr><w:alias w:val=\"Note\"/></w:sdtPr><w:sdtContent>" + P("Changed") +
             "</w:sdtContent></w:sdt>"},
        {"sub outside the bound text of the paragraph", P("a") + BOUND_INLINE, "sub p2 'Report' 'Summary'",
         "~ p2 \"Summary: Bound title\"\n",
         P("a") + "<w:p><w:r>" + T("Summary: ") + "</w:r><w:sdt>" + TITLE_BINDING +
             "<w:sdtContent><w:r><w:t>Bound title</w:t></w:r></w:sdtContent></w:sdt></w:p>"},
        {"sub * leaves a bound control it has no match in", P("a") + BOUND_BLOCK, "sub * a b", "~ p1 \"b\"\n",
         P("b") + BOUND_BLOCK},
        {"insert after a paragraph that holds one", BOUND_INLINE, "insert after p1 'Next'",
         "+ p2 \"Next\"\n\xC2\xB7 refs after p1 shifted\n",
         BOUND_INLINE + P("Next")},
    });
}

TEST(DocxPlanErrors, Style) {
    run_errors({
        {P("a"), "style p1", "op 1 `style p1`: usage: style <ref> <StyleName>"},
        {P("a") + TBL, "style t1 h1", "op 1 `style t1 h1`: style takes a paragraph"},
        {P("a") + TBL, "style t1.r1.c1 h1", "op 1 `style t1.r1.c1 h1`: style takes a paragraph"},
        {P("a"), "style p1 Nope", "op 1 `style p1 Nope`: no paragraph style 'Nope' in this document; it has: Normal, Heading1, Heading2, ListParagraph, A&B\""},
        {P("a"), "style p1 Strong", "op 1 `style p1 Strong`: no paragraph style 'Strong' in this document; it has: Normal, Heading1, Heading2, ListParagraph, A&B\""},
        {R"(<w:p><w:pPr><w:pStyle w:val="Normal"/></w:pPr></w:p>)", "style p1 h1; style p1 h2",
         "ops 1 and 2 edit the same element; run them in separate `do` calls"},
    });
    // Tables are refused before the styles part is looked for.
    run_errors({{P("a") + TBL, "style t1 h1", "op 1 `style t1 h1`: style takes a paragraph"},
                {P("a"), "style p1 h1", "op 1 `style p1 h1`: document has no styles part"}},
               std::nullopt);
    run_errors({{P("a"), "style p1 h1", "op 1 `style p1 h1`: XML part has no root element"}}, std::string(""));
    std::string many;
    for (int i = 1; i <= 14; ++i) many += paragraph_style(fmt::format("S{}", i), fmt::format("s {}", i));
    run_errors({{P("a"), "style p1 x",
                 "op 1 `style p1 x`: no paragraph style 'x' in this document; it has: S1, S2, S3, S4, S5, S6, S7, S8, S9, S10, S11, S12"}},
               styles_xml(many));
    run_errors({{P("a"), "style p1 x", "op 1 `style p1 x`: no paragraph style 'x' in this document; it has: "}},
               styles_xml(""));
}

TEST(DocxPlanErrors, StyleReadsTheStylesPartOnce) {
    Outcome o = plan_on(P("a") + P("b"), "style p1 h1; style p2 h2");
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.lines, "~ p1 h1\n~ p2 h2\n");
    // A document without a styles part takes every other op.
    o = plan_on(P("a") + P("b"), "replace p1 x; delete p2", std::nullopt);
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.body, P("x"));
}

// A batch may not do together what each of its ops alone is refused.
TEST(DocxPlanBatch, GuardsCountEarlierOpsOfTheBatch) {
    const std::string cell2 = "<w:tbl><w:tr><w:tc>" + P("c") + P("d") + "</w:tc></w:tr></w:tbl>" + P("e");
    run_errors({
        {P("a") + P("b"), "delete p1; delete p2",
         "op 2 `delete p2`: p2 is the only paragraph here; Word needs one. Use replace p2 '' to empty it"},
        {P("a") + P("b") + P("c") + TBL, "delete p2; delete p3; delete p1",
         "op 3 `delete p1`: p1 is the only paragraph here; Word needs one. Use replace p1 '' to empty it"},
        {cell2, "delete t1.r1.c1.p2; delete t1.r1.c1.p1",
         "op 2 `delete t1.r1.c1.p1`: t1.r1.c1.p1 is the only paragraph here; Word needs one. Use replace t1.r1.c1.p1 '' to empty it"},
        {P("a") + TBL + P("b") + P("c"), "delete p3; delete p2",
         "op 2 `delete p2`: p2 follows a table at the end; Word needs a paragraph there"},
        {P("a") + TBL + P("b") + TBL + P("c"), "delete t2; delete p3; delete p2",
         "op 3 `delete p2`: p2 follows a table at the end; Word needs a paragraph there"},
        // A second style op on a paragraph that had no pStyle would write a
        // second pStyle (or pPr).
        {P("a"), "style p1 h1; style p1 h2", "op 2 `style p1 h2`: p1 is already styled earlier in this call"},
        {"<w:p><w:pPr><w:jc/></w:pPr></w:p>", "style p1 h1; replace p1 z; style p1 h2",
         "op 3 `style p1 h2`: p1 is already styled earlier in this call"},
        // A cell rewrite removes the cell's other blocks: a later delete
        // counts them, and the rewrite keeps no paragraph a delete took.
        {"<w:tbl><w:tr><w:tc><w:p/>" + P("b") + "</w:tc></w:tr></w:tbl>" + P("e"), "replace t1.r1.c1 ''; delete t1.r1.c1.p1",
         "op 2 `delete t1.r1.c1.p1`: t1.r1.c1.p1 is the only paragraph here; Word needs one. Use replace t1.r1.c1.p1 '' to empty it"},
        {"<w:tbl><w:tr><w:tc><w:p/>" + P("b") + "</w:tc></w:tr></w:tbl>" + P("e"), "delete t1.r1.c1.p1; replace t1.r1.c1 ''",
         "op 2 `replace t1.r1.c1 ''`: t1.r1.c1.p1 was deleted by an earlier op of this call, so t1.r1.c1 would be left "
         "without a paragraph; run them in separate `do` calls"},
        // The comment anchors of a deleted table would be left without text.
        {P("a") + R"(<w:tbl><w:tr><w:tc><w:p><w:commentRangeStart w:id="0"/><w:r><w:t>c</w:t></w:r></w:p></w:tc></w:tr></w:tbl>)" + P("b"),
         "delete t1", "op 1 `delete t1`: t1 holds a comment anchor; deleting it would orphan the comment"},
    });
    // What the batch leaves valid still passes.
    Outcome o = plan_on(P("a") + TBL + P("b") + TBL + P("c"), "delete t2; delete p3");
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.body, P("a") + TBL + P("b"));
    o = plan_on(P("a") + P("b") + P("c"), "delete p1; delete p2");
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.body, P("c"));
}

TEST(DocxPlanFrame, MainPartFailuresHaveNoOpContext) {
    std::vector<testzip::Entry> entries = testzip::office_entries();
    entries.resize(3);
    entries[2].data = "<w:styles xmlns:w=\"urn:w\"/>";
    lib::Result<pkg::Package> p = pkg::open_package(testzip::build(entries));
    ASSERT_TRUE(p.has_value());
    lib::Result<pkg::EditResult> r = docx::plan(*p, *script::parse_ops("replace p1 x"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "main part is not a Word document (<w:styles>)");
}

TEST(DocxPlanFrame, DoRoadDispatchesToThePlanner) {
    std::vector<testzip::Entry> entries = testzip::office_entries();
    lib::Result<pkg::Package> p = pkg::open_package(testzip::build(entries));
    ASSERT_TRUE(p.has_value());
    lib::Result<pkg::EditResult> r = roads::apply_package_ops(*p, roads::FileKind::docx, "replace p1 'Bye'");
    ASSERT_TRUE(r.has_value()) << r.error().display();
    ASSERT_EQ(r->lines.size(), 1u);
    EXPECT_EQ(r->lines[0], "~ p1 \"Bye\"");
    EXPECT_EQ(r->changes.replaced.count("word/document.xml"), 1u);
}

}  // namespace

// Long batches of deletes in scattered orders: the paragraphs left and the
// live neighbour before the last block are tracked across the whole batch.
TEST(DocxPlanBatch, LongDeleteBatchesKeepTheGuards) {
    const int n = 300;
    std::string body = P("first") + TBL;
    for (int i = 0; i < n; ++i) body += P("x" + std::to_string(i));
    // p2 .. p{n+1} follow the table; delete all but the one that would then
    // stand last, in an order that jumps back and forth.
    std::vector<int> order;
    for (int i = 0; i < n - 1; ++i) order.push_back(2 + (i * 7919) % (n - 1) + 1);
    std::string ops;
    for (int k : order) ops += "delete p" + std::to_string(k) + "; ";
    Outcome o = plan_on(body, ops);
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.body, P("first") + TBL + P("x0"));
    // One more delete would leave the table last.
    o = plan_on(body, ops + "delete p2");
    EXPECT_EQ(o.error, "op " + std::to_string(n) +
                           " `delete p2`: p2 follows a table at the end; Word needs a paragraph there");
    // Deleting the table first makes the same batch valid but for the only
    // paragraph left.
    o = plan_on(body, "delete t1; " + ops + "delete p2; delete p1");
    EXPECT_EQ(o.error, "op " + std::to_string(n + 2) +
                           " `delete p1`: p1 is the only paragraph here; Word needs one. Use replace p1 '' to empty it");
}
