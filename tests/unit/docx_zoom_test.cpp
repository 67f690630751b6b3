// Word zooms on a paragraph, cell, table or image, and the run summaries
// with their property words.

#include <string>

#include <gtest/gtest.h>

#include "docx/docx.hpp"
#include "docx_test_util.hpp"

namespace {

using namespace docxtest;

// The rPr element is written even when rpr is empty. Blanks are preserved, so texts such as
// "Total: " keep their last one.
std::string run(std::string_view rpr, std::string_view text) {
    return fmt::format(R"(<w:r><w:rPr>{}</w:rPr><w:t xml:space="preserve">{}</w:t></w:r>)", rpr, text);
}

// Calls run_props directly on the first run, without the zoom text around it.
TEST(DocxZoom, RunPropertyWords) {
    struct Case {
        const char* rpr;
        const char* words;
    };
    // A switch such as b is on unless its value is exactly 0, false or off, so "False" still means
    // on; u is off for none. Sizes are in half points, so 21 gives 10.5pt. The whole value must be
    // a number: a leading blank or a unit gives no word, while a plus sign or an exponent is
    // accepted. Large results are written out without an exponent. In the last case the first
    // attribute with the local name val wins, whatever its prefix.
    const Case cases[] = {
        {"", ""},
        {"<w:b/><w:i/><w:u w:val=\"single\"/><w:caps/><w:strike/><w:smallCaps/>",
         "b,i,u,caps,strike,smallCaps"},
        {R"(<w:b w:val="1"/><w:i w:val="true"/><w:caps w:val="on"/>)", "b,i,caps"},
        {R"(<w:b w:val="0"/><w:i w:val="false"/><w:strike w:val="off"/><w:u w:val="none"/>)", ""},
        {R"(<w:b w:val="False"/>)", "b"},
        {R"(<w:sz w:val="24"/>)", "12pt"},
        {R"(<w:sz w:val="21"/>)", "10.5pt"},
        {R"(<w:sz w:val="+3"/>)", "1.5pt"},
        {R"(<w:sz w:val="1e2"/>)", "50pt"},
        {R"(<w:sz w:val=" 24"/>)", ""},
        {R"(<w:sz w:val="24pt"/>)", ""},
        {R"(<w:sz/>)", ""},
        {R"(<w:sz w:val="1e30"/>)", "500000000000000000000000000000pt"},
        {R"(<w:sz w:val="0.0003"/>)", "0.00015pt"},
        {R"(<w:sz w:val="-7"/>)", "-3.5pt"},
        {R"(<w:sz w:val="0"/>)", "0pt"},
        {R"(<w:color w:val="FF0000"/><w:color w:val="auto"/><w:color/>)", "#FF0000,#auto"},
        {R"(<w:rStyle w:val="Strong"/><w:highlight w:val="yellow"/><w:vertAlign w:val="superscript"/>)",
         "style:Strong,hl:yellow,superscript"},
        // by local name, in the order of the rPr children; others give nothing
        {R"(<w:rFonts w:ascii="Arial"/><x:i/><w:szCs w:val="30"/><w:b/>)", "i,b"},
        {R"(<w:b x:val="0" w:val="1"/>)", ""},
    };
    for (const Case& c : cases) {
        auto doc = model_of(document("<w:p>" + run(c.rpr, "t") + "</w:p>"));
        const docx::DocxModel& m = doc->model;
        std::optional<xml::NodeIndex> r = docx::child(m, m.paragraphs[0], "r");
        // The dereference below needs a run. A failure here leaves the whole test, so later cases
        // are not tried.
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(docx::run_props(m, *r), c.words) << c.rpr;
    }
}

// The runs line is left out when it would add nothing, as for a lone run without property words.
TEST(DocxZoom, ParagraphZooms) {
    struct Case {
        std::string para;
        std::string expected;
    };
    // The last case shows two limits: the paragraph line keeps all 61 characters, while the run
    // summary cuts the same text to 60 and gives its length.
    const Case cases[] = {
        {"<w:p/>", "p1 \"\""},
        {para("plain"), "p1 \"plain\""},
        {"<w:p>" + run("<w:b/>", "bold") + "</w:p>", "p1 \"bold\"\n  runs \"bold\"[b]"},
        {"<w:p><w:pPr><w:pStyle w:val=\"Heading2\"/></w:pPr>" + run("", "Total: ") +
             run(R"(<w:b/><w:color w:val="FF0000"/><w:sz w:val="22"/>)", "12") + "</w:p>",
         "p1 h2 \"Total: 12\"\n  runs \"Total: \" \"12\"[b,#FF0000,11pt]"},
        // deleted runs are not summarised; inserted and linked ones are
        {"<w:p>" + run("", "a") + "<w:del>" + run("<w:strike/>", "gone") + "</w:del><w:ins>" +
             run("<w:u/>", "new") + "</w:ins><w:hyperlink>" + run("", "link") + "</w:hyperlink></w:p>",
         "p1 \"anewlink\"\n  runs \"a\" \"new\"[u] \"link\""},
        // a run's own tabs, breaks and hyphens count; a run of only a picture
        // is not listed, its image is, as under the paragraph in the outline
        {"<w:p><w:r><w:t>x</w:t><w:tab/><w:br/><w:noBreakHyphen/></w:r>" + picture("p") +
             run("<w:i/>", "y") + "</w:p>",
         "p1 \"x\\t\\n-y\"\n  runs \"x\\t\\n-\" \"y\"[i]\n  img1 image \"p\""},
        // a picture alone: no runs line, the image line
        {"<w:p>" + picture("q") + "</w:p>", "p1 \"\"\n  img1 image \"q\""},
        {"<w:p>" + run("<w:i/>", std::string(61, 'z')) + "</w:p>",
         "p1 \"" + std::string(61, 'z') + "\"\n  runs \"" + std::string(60, 'z') +
             "\u2026\" (61 chars)[i]"},
    };
    for (const Case& c : cases) EXPECT_EQ(see(document(c.para), options("p1")), c.expected) << c.para;

    // A zoom keeps 2000 characters of a paragraph, far more than the 80 of the outline, so one
    // more is needed to see the cut.
    std::string long_text(2001, 'q');
    EXPECT_EQ(see(document(para(long_text)), options("p1")),
              "p1 \"" + std::string(2000, 'q') + "\u2026\" (2001 chars)");
}

TEST(DocxZoom, RunsLineObeysTheBudget) {
    std::string doc = document("<w:p>" + run("<w:b/>", "bold") + run("", " rest") + "</w:p>");
    // The zoom's first line is always written; the runs line is left out and
    // carries no ref, so the hint is --full alone.
    EXPECT_EQ(see(doc, options("p1", 0)), "p1 \"bold rest\"\n\u2026 +1 more; --full");
    // The full flag brings the runs line back although the budget is still 0.
    EXPECT_EQ(see(doc, options("p1", 0, true)),
              "p1 \"bold rest\"\n  runs \"bold\"[b] \" rest\"");
}

// The three cells hold one paragraph, two paragraphs, and only a nested table.
TEST(DocxZoom, CellZooms) {
    std::string body =
        table(row(cell("<w:p>" + run("<w:b/>", "one") + "</w:p>") +
                  cell(para("first") + "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>" +
                       run("", "second") + "</w:p>") +
                  cell(table(row(cell(para("deep")))))));
    std::string doc = document(body);
    // A cell with one paragraph zooms like that paragraph, runs line included, under the cell's
    // label. The next check reaches the same text through the explicit .p1.
    EXPECT_EQ(see(doc, options("t1.r1.c1")), "t1.r1.c1 \"one\"\n  runs \"one\"[b]");
    EXPECT_EQ(see(doc, options("T1.R1.C1.P1")), "t1.r1.c1 \"one\"\n  runs \"one\"[b]");
    // With several paragraphs each gets a line with its own .pN label, and its style word if it
    // has one.
    EXPECT_EQ(see(doc, options("t1.r1.c2")),
              "t1.r1.c2.p1 \"first\"\nt1.r1.c2.p2 h1 \"second\"");
    EXPECT_EQ(see(doc, options("t1.r1.c2.p2")), "t1.r1.c2.p2 h1 \"second\"");
    // only a nested table: nothing at all
    EXPECT_EQ(see(doc, options("t1.r1.c3")), "");
}

// The zoom heads the table with its row count alone, not with rows by columns, and ends with the
// table: the picture paragraph after it adds no line.
TEST(DocxZoom, TableZooms) {
    std::string wide(250, 'w');
    std::string doc =
        document(table(row(cell(para("a|b")) + cell(para(wide))) + row(cell(para("c")))) +
                 "<w:p>" + picture("not listed") + "</w:p>");
    // Cells keep 200 characters here instead of the outline's 24, and the cut carries no length.
    std::string wide_cut = std::string(200, 'w') + "\u2026";
    EXPECT_EQ(see(doc, options("t1")), "t1 table 2 rows\n  r1 a\\|b|" + wide_cut + "\n  r2 c");
    // The heading line is written even with budget 0; both rows are then counted. The hint names
    // no ref because the user is already in the narrowest view of the table.
    EXPECT_EQ(see(doc, options("t1", 0)), "t1 table 2 rows\n\u2026 +2 more; --full");
    EXPECT_EQ(see(document(table(row(cell(para("x"))))), options("t1")), "t1 table 1 row\n  r1 x");
    EXPECT_EQ(see(document(table("")), options("t1")), "t1 table 0 rows");
}

// An image zoom is one line: name, alt text, the paragraph that holds it, and the size in inches.
TEST(DocxZoom, ImageZooms) {
    struct Case {
        std::string body;
        const char* ref;
        const char* expected;
    };
    // Without an extent element the size is left out altogether, unlike an extent with a missing
    // or unreadable side.
    std::string no_extent =
        R"(<w:r><w:drawing><wp:inline><wp:docPr id="1" name="bare"/><a:graphic><a:graphicData>)"
        R"(<pic:pic/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>)";
    // An inch is 914400 EMU, so cy 1371600 gives 1.50. A side that is missing or not a number
    // shows as 0.00. An empty name or alt text is dropped. Names are cut after 40 characters and
    // alt texts after 60, each followed by its full length. In a cell the place is the paragraph's
    // full ref, here the third one.
    const Case cases[] = {
        {"<w:p>" + picture("Logo", "the logo") + "</w:p>", "img1",
         "img1 image \"Logo\" alt=\"the logo\" in p1 1.00x0.50in"},
        {"<w:p>" + no_extent + "</w:p>", "img1", "img1 image \"bare\" in p1"},
        {"<w:p>" + picture("", "", R"(cy="1371600")") + "</w:p>", "IMG1 ",
         "img1 image in p1 0.00x1.50in"},
        {"<w:p>" + picture("n", "", R"(cx="x" cy="457200.5")") + "</w:p>", "img1",
         "img1 image \"n\" in p1 0.00x0.50in"},
        {table(row(cell(para("a") + para("b") + "<w:p>" + picture("in cell") + "</w:p>"))), "img1",
         "img1 image \"in cell\" in t1.r1.c1.p3 1.00x0.50in"},
        {"<w:p>" + picture(std::string(45, 'n'), std::string(61, 'd')) + "</w:p>", "img1",
         "img1 image \"nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn\u2026\" (45 chars) alt=\""
         "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd\u2026\" (61 chars) in p1 "
         "1.00x0.50in"},
    };
    // Budget 0 throughout shows that this single line is written whatever the budget.
    for (const Case& c : cases) EXPECT_EQ(see(document(c.body), options(c.ref, 0)), c.expected) << c.ref;
}

}  // namespace
