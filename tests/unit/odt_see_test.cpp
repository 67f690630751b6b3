// The .odt see outline on LibreOffice-made documents and on hand-built ones:
// the header and block lines, ranges, the budget cut and its footer, the
// zooms, the style markers and run words, and text that could steer a
// terminal. Then the same through the command line and the MCP tool.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/utf8.hpp"
#include "mcp/server.hpp"
#include "odt_test_util.hpp"
#include "process.hpp"

namespace {

using namespace odttest;

// Shared by the outline test, the full-output test and the MCP test, so a change in outline format
// is made here once. The jump from p8 to p10 is the empty p9: it is hidden but keeps its number,
// so refs stay valid. In r2 the empty entry between the two pipes holds the place of a covered
// cell. The last cell of r3 is exactly 24 characters before its pipe is escaped, which is the
// outline's limit for a cell, so it is printed whole.
const std::string REPORT_OUTLINE =
    "report.odt odt 15 paragraphs, 1 table, 2 images, 1 empty hidden\n"
    "p1 h1 \"Annual report\"\n"
    "p2 textbody \"Sales grew in the north and the south, underlined, E=mc2 and H2O.\"\n"
    "p3 h2 \"Highlights\"\n"
    "p4 h3 \"First point\"\n"
    "p5 li \"Second point\"\n"
    "p6 li \"Nested point\"\n"
    "p7 li \"Third point\"\n"
    "p8 textbody \"Two  spaces, a\\ttab and a\\nbreak; styled words.\"\n"
    "t1 table 4x3\n"
    "  r1 Region|Q2|Q3\n"
    "  r2 North total||150\n"
    "  r3 South|90|130 \\| rising second line\n"
    "  r4 Inner|Logo|\n"
    "  img1 image \"CellPic\" in t1.r4.c2\n"
    "p10 textbody \"The logo: \"\n"
    "  img2 image \"Logo\" alt=\"Company logo\"\n"
    "p11 \"See the note and a remark here.\"\n"
    "p12 \"Kept added text.\"\n"
    "p13 \"A marked word and a bold link.\"\n"
    "p14 quotations \"Inside a section.\"\n"
    "p15 \"Page 0 of the report.\"";

TEST(OdtSeeFixtures, OutlineOfALibreOfficeDocument) {
    EXPECT_EQ(see_file(fixture("report.odt")), REPORT_OUTLINE);
}

// A zoom differs from the outline in several ways pinned here: p9 is shown although the outline
// hides it, a table reports only its row count, and a single cell prints its pipe without a
// backslash because no row has to be split.
TEST(OdtSeeFixtures, ZoomsOnALibreOfficeDocument) {
    struct Case {
        std::string ref;
        std::string out;
    };
    // Refs are accepted in either case, as P3 shows, and an error quotes the ref as it was given,
    // leading space and capital included. A range prints in outline form, not zoom form: p9:p10
    // leaves out the empty p9, but includes the table standing between the two paragraphs with its
    // 4x3 size and its image line.
    const Case cases[] = {
        {"p2",
         "p2 textbody \"Sales grew in the north and the south, underlined, E=mc2 and H2O.\"\n"
         "  runs \"Sales grew in the \" \"north\"[b] \" and the \" \"south\"[i] \", \" "
         "\"underlined\"[u] \", E=mc\" \"2\"[super] \" and H\" \"2\"[sub] \"O.\""},
        {"p8",
         "p8 textbody \"Two  spaces, a\\ttab and a\\nbreak; styled words.\"\n"
         "  runs \"Two  spaces, a\\ttab and a\\nbreak; \" \"styled words\"[b,14pt,style:Emphasis,i] \".\""},
        {"p13",
         "p13 \"A marked word and a bold link.\"\n"
         "  runs \"A marked word and a \" \"bold link\"[b,link,style:Internet link,u,#000080] \".\""},
        {"P3", "p3 h2 \"Highlights\""},
        {"p9", "p9 \"\""},
        {"t1",
         "t1 table 4 rows\n"
         "  r1 Region|Q2|Q3\n"
         "  r2 North total||150\n"
         "  r3 South|90|130 \\| rising second line\n"
         "  r4 Inner|Logo|"},
        {"t1.r2.c3", "t1.r2.c3 \"150\""},
        {"t1.r2.c2", "t1.r2.c2 is covered by the merged cell t1.r2.c1"},
        {"t1.r3.c3", "t1.r3.c3.p1 \"130 | rising\"\nt1.r3.c3.p2 \"second line\""},
        {"t1.r4.c1", "t1.r4.c1 \"Inner\""},
        {"img1", "img1 image \"CellPic\" in t1.r4.c2 0.39x0.39in"},
        {"img2", "img2 image \"Logo\" alt=\"Company logo\" in p10 3.35x2.00in"},
        {"p2:p4",
         "p2 textbody \"Sales grew in the north and the south, underlined, E=mc2 and H2O.\"\n"
         "p3 h2 \"Highlights\"\n"
         "p4 h3 \"First point\""},
        {"p9:p10",
         "t1 table 4x3\n"
         "  r1 Region|Q2|Q3\n"
         "  r2 North total||150\n"
         "  r3 South|90|130 \\| rising second line\n"
         "  r4 Inner|Logo|\n"
         "  img1 image \"CellPic\" in t1.r4.c2\n"
         "p10 textbody \"The logo: \"\n"
         "  img2 image \"Logo\" alt=\"Company logo\""},
        {"p4:p2", "error: bad range 'p4:p2' (15 paragraphs)"},
        {"p0:p3", "error: bad range 'p0:p3' (15 paragraphs)"},
        {" P1:p99", "error: bad range ' P1:p99' (15 paragraphs)"},
        {"t1:t2", "error: bad range 't1:t2': use p8:p40"},
        {"p16", "error: no p16 (15 paragraphs)"},
    };
    for (const Case& c : cases) EXPECT_EQ(see_file(fixture("report.odt"), options(c.ref)), c.out) << c.ref;
}

TEST(OdtSeeFixtures, WordDocumentsConvertedByLibreOffice) {
    // Here p4 is the hidden paragraph. The textless p7 is not counted as empty, because it holds
    // an image; it prints as a bare ref with the image line below it.
    EXPECT_EQ(see_file(fixture("from_pydocx.odt")),
              "from_pydocx.odt odt 8 paragraphs, 1 table, 1 image, 1 empty hidden\n"
              "p1 h1 \"Title of the fixture\"\n"
              "p2 \"plain bold red 11 italic\"\n"
              "p3 li \"first item\"\n"
              "p5 \"line one\\nline two\"\n"
              "p6 \"after page\"\n"
              "t1 table 2x2\n"
              "  r1 a1|b1\n"
              "  r2 a2|first second\n"
              "p7\n"
              "  img1 image \"Picture 2\"\n"
              "p8 h2 \"Closing\"");
    // A run without formatting has no bracket after it, and the lone space between the two styled
    // runs is kept as a run of its own, so joining the runs gives back the paragraph text.
    EXPECT_EQ(see_file(fixture("from_pydocx.odt"), options("p2")),
              "p2 \"plain bold red 11 italic\"\n"
              "  runs \"plain \" \"bold red 11\"[b,#ff0000,11pt] \" \" \"italic\"[i]");
    EXPECT_EQ(see_file(fixture("from_lo.odt")),
              "from_lo.odt odt 4 paragraphs, 0 tables, 0 images\n"
              "p1 \"Kept added text end.\"\n"
              "p2 \"A remark here.\"\n"
              "p3 \"Before frame  after frame.\"\n"
              "p4 \"Last paragraph.\"");
}

TEST(OdtSeeFixtures, BudgetCutsAndTheFooterOffersTheRest) {
    // The budget limits the outline lines and not the footer. The four lines that fit take 184
    // characters with the breaks between them; p4 would add a break and 19 more, reaching 204.
    lib::SeeOptions o = options(std::nullopt, 200);
    std::string cut = see_file(fixture("report.odt"), o);
    // The 21 in the footer is an estimate: 5 paragraphs, 9 for the table, 2 for p10 and its image,
    // and 5 more paragraphs. The full outline has only 18 further lines, since a table that was
    // not formatted counts two per row.
    EXPECT_EQ(cut,
              "report.odt odt 15 paragraphs, 1 table, 2 images, 1 empty hidden\n"
              "p1 h1 \"Annual report\"\n"
              "p2 textbody \"Sales grew in the north and the south, underlined, E=mc2 and H2O.\"\n"
              "p3 h2 \"Highlights\"\n"
              // p4 to p8, then the table unformatted (1 + 4 rows of 2), p10
              // with its image, p11 to p15.
              "\u2026 +21 more; see report.odt p4:p15 or --full");
    // With the full flag set, a budget of 0 cuts nothing, and the output must equal the uncut
    // outline exactly.
    EXPECT_EQ(see_file(fixture("report.odt"), options(std::nullopt, 0, true)), REPORT_OUTLINE);
    // The table zoom's rows carry no ref.
    EXPECT_EQ(see_file(fixture("report.odt"), options("t1", 40)),
              "t1 table 4 rows\n  r1 Region|Q2|Q3\n\u2026 +3 more; --full");
}

// ---- hand-built documents ----

std::string table(std::string_view rows) { return fmt::format("<table:table>{}</table:table>", rows); }
// The attributes are pasted straight after the tag name, so a caller's string has to begin with a
// space. The same holds for cell and for the size argument of image.
std::string row(std::string_view cells, std::string_view attrs = "") {
    return fmt::format("<table:table-row{}>{}</table:table-row>", attrs, cells);
}
// Text goes in without XML escaping. That lets callers pass spans and character references, but a
// literal ampersand or angle bracket has to be escaped by the caller.
std::string cell(std::string_view text, std::string_view attrs = "") {
    return fmt::format("<table:table-cell{}><text:p>{}</text:p></table:table-cell>", attrs, text);
}
std::string image(std::string_view name, std::string_view size = "") {
    return fmt::format(R"(<draw:frame draw:name="{}"{}><draw:image/></draw:frame>)", name, size);
}

TEST(OdtSee, HiddenEmptyParagraphsAndImages) {
    // The paragraph after the empty one is still p3: hiding a paragraph does not renumber those
    // that follow.
    EXPECT_EQ(see(content(para("one") + "<text:p/>" + para("three"))),
              "name.odt odt 3 paragraphs, 0 tables, 0 images, 1 empty hidden\n"
              "p1 \"one\"\n"
              "p3 \"three\"");
    // Four spaces from a text:s element still read as empty, while a trailing text:s after a word
    // is kept in the quoted text. The heading has no text but holds an image, so it is shown,
    // without quotes, and is left out of the hidden count.
    EXPECT_EQ(see(content(para("<text:s text:c=\"4\"/>") + para("end<text:s/>") +
                          "<text:h text:outline-level=\"2\">" + image("pic") + "</text:h>")),
              "name.odt odt 3 paragraphs, 0 tables, 1 image, 1 empty hidden\n"
              "p2 \"end \"\n"
              "p3 h2\n"
              "  img1 image \"pic\"");
    // With nothing hidden, the header drops its last part instead of printing a zero.
    EXPECT_EQ(see(content("")), "name.odt odt 0 paragraphs, 0 tables, 0 images");
}

TEST(OdtSee, ParagraphsReadAsEmptyByTheirRunsWhereverTheyStand) {
    // The texts beyond the budget are only looked at for the header's count
    // of hidden paragraphs; each of these reads as empty or not by its runs.
    const std::vector<std::pair<std::string, bool>> cases = {
        {" \t\n ", true},
        {"&#32;&#x9;", true},
        {" <text:span> </text:span><text:s/>", true},
        {"<!-- note --> ", true},
        {"<text:span>x</text:span>", false},
        {" x ", false},
        {"&amp;", false},
        {"\xC3\xA9", false},
        {"\xFF", true},
    };
    for (const auto& [text, hidden] : cases) {
        SCOPED_TRACE(text);
        std::string body;
        // Words and the tested text alternate, so exactly 1000 of the 2000 paragraphs carry the
        // text. The large number pushes many of them past the budget, where no line is written for
        // them and only the count shows how they were read.
        for (int i = 0; i < 2000; ++i) body += para(i % 2 == 0 ? "words" : text);
        const std::string out = see(content(body));
        // Only the header line is compared; the lines below it differ from case to case and depend
        // on where the budget cuts.
        EXPECT_EQ(out.substr(0, out.find('\n')),
                  hidden ? "name.odt odt 2000 paragraphs, 0 tables, 0 images, 1000 empty hidden"
                         : "name.odt odt 2000 paragraphs, 0 tables, 0 images");
    }
}

TEST(OdtSee, RepeatedRowsAndWideRows) {
    // One plain row and one row repeated 150 times make 151 rows in all.
    std::string doc = content(table(row(cell("a") + cell("b") + cell("c")) +
                                    row(cell("x") + cell("y") + cell("z"),
                                        R"( table:number-rows-repeated="150")")));
    std::string out = see(doc, options(std::nullopt, 0, true));
    std::string expected = "name.odt odt 0 paragraphs, 1 table, 0 images\nt1 table 151x3\n  r1 a|b|c\n";
    // Even in full output a repeated row is written at most 100 times, here r2 to r101. The
    // remaining 50, r102 to r151, are folded into one closing line.
    for (int r = 2; r <= 101; ++r) expected += fmt::format("  r{} x|y|z\n", r);
    expected += "  \u2026 r102-r151 repeat the row above";
    EXPECT_EQ(out, expected);

    std::string wide = content(table(row(cell("v", R"( table:number-columns-repeated="300")"))));
    std::string zoom = see(wide, options("t1"));
    std::string entries;
    // A row prints at most 256 entries. The cell repeated 300 times therefore gives 256 copies,
    // and an ellipsis stands for the other 44.
    for (int i = 0; i < 256; ++i) entries += "v|";
    EXPECT_EQ(zoom, "t1 table 1 row\n  r1 " + entries + "\u2026");

    std::string long_cell(30, 'w');
    std::string cells = content(table(row(cell(long_cell) + cell("a|b"))));
    // The outline cuts the 30-character cell to 24 and adds an ellipsis, while the table zoom
    // below prints it whole. Both escape a pipe inside a cell, which would otherwise look like a
    // column border.
    EXPECT_EQ(see(cells), "name.odt odt 0 paragraphs, 1 table, 0 images\nt1 table 1x2\n  r1 " +
                              std::string(24, 'w') + "\u2026|a\\|b");
    EXPECT_EQ(see(cells, options("t1")), "t1 table 1 row\n  r1 " + long_cell + "|a\\|b");
    // A table without rows is still listed and takes its number, with a size of 0x0.
    EXPECT_EQ(see(content(table(""))), "name.odt odt 0 paragraphs, 1 table, 0 images\nt1 table 0x0");
}

TEST(OdtSee, TablesMetAfterTheCutAreEstimated) {
    std::string rows;
    // Twenty letters stay below the 24-character cell limit, so each row line is 25 characters
    // long with its indent and ref, which the budget arithmetic below relies on.
    for (int r = 0; r < 5; ++r) rows += row(cell(std::string(20, 'a' + r)));
    std::string plain3 = table(row(cell("1")) + row(cell("2")) + row(cell("3")));
    std::string doc = content(para("intro") + table(rows) + plain3);
    // The header, p1, the table line and r1 fit; r2 to r5 are counted one by
    // one (4), and the later table adds 1 + 3 * 2 = 7.
    std::string out = see(doc, options(std::nullopt, 110));
    // The lines that fit take 94 characters, and r2 with its line break would bring that to 120,
    // past the 110 allowed. Because the cut falls inside t1, the footer offers that table as the
    // ref to look at, not a paragraph range.
    EXPECT_EQ(out,
              "name.odt odt 1 paragraph, 2 tables, 0 images\n"
              "p1 \"intro\"\n"
              "t1 table 5x1\n"
              "  r1 aaaaaaaaaaaaaaaaaaaa\n"
              "\u2026 +11 more; see name.odt t1 or --full");
}

TEST(OdtSee, ZoomsOfCellsAndImages) {
    // Image sizes are printed in inches, so 8.5cm becomes 8.5 / 2.54 = 3.35. The size is left out
    // as a whole when the height is missing, as for b, or is in px, as for c. The fourth frame has
    // an empty name and a blank title, so no name is printed and the description serves as its alt
    // text.
    std::string doc = content(
        table(row("<table:table-cell><text:p>one</text:p><text:p><text:span text:style-name=\"B\">two</text:span></text:p></table:table-cell>"
                  "<table:table-cell/>"
                  "<table:table-cell><table:table>" + row(cell("n")) + "</table:table></table:table-cell>")) +
            para(image("a", R"( svg:width="8.5cm" svg:height="2in")") +
                 image("b", R"( svg:width="1in")") + image("c", R"( svg:width="1in" svg:height="2px")") +
                 R"(<draw:frame draw:name=""><draw:image/><svg:title> </svg:title><svg:desc>described</svg:desc></draw:frame>)"),
        R"(<style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>)");
    // A cell with several paragraphs gives each one a ref ending in .p1, .p2 and so on, and a runs
    // line follows only the paragraph that has formatting.
    EXPECT_EQ(see(doc, options("t1.r1.c1")), "t1.r1.c1.p1 \"one\"\nt1.r1.c1.p2 \"two\"\n  runs \"two\"[b]");
    // An existing cell with nothing to show gives an empty result and not an error. The next check
    // expects the same of a cell that holds only a nested table.
    EXPECT_EQ(see(doc, options("t1.r1.c2")), "");
    EXPECT_EQ(see(doc, options("t1.r1.c3")), "");
    EXPECT_EQ(see(doc, options("img1")), "img1 image \"a\" in p1 3.35x2.00in");
    EXPECT_EQ(see(doc, options("img2")), "img2 image \"b\" in p1");
    EXPECT_EQ(see(doc, options("img3")), "img3 image \"c\" in p1");
    EXPECT_EQ(see(doc, options("img4")), "img4 image alt=\"described\" in p1");
    // The paragraph's zoom lists the images the outline shows under it.
    EXPECT_EQ(see(doc, options("p1")),
              "p1 \"\"\n  img1 image \"a\"\n  img2 image \"b\"\n  img3 image \"c\"\n"
              "  img4 image alt=\"described\"");
    std::string in_text = content(para("<text:span text:style-name=\"B\">see</text:span> here" + image("d")),
                                  R"(<style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>)");
    EXPECT_EQ(see(in_text, options("p1")), "p1 \"see here\"\n  runs \"see\"[b] \" here\"\n  img1 image \"d\"");
    // The first line is 13 characters, and the runs line no longer fits in 20. The footer counts
    // the runs line and the image line, and names no ref since the reader has already zoomed in.
    EXPECT_EQ(see(in_text, options("p1", 20)), "p1 \"see here\"\n\u2026 +2 more; --full");
}

// A covered cell has nothing of its own to show: the zoom says which merged
// cell spans it, across rows, repeats and in a cell next to a merged one.
TEST(OdtSee, ZoomOfACoveredCellNamesTheCellThatSpansIt) {
    // Covered cells still occupy grid positions, which is why the cell with the text c is c3 of
    // the first row. The merged cell wide reaches over r1 to r2 and c1 to c2, and tall over r3 to
    // r5 in c3. So t1.r4.c3 belongs to tall, while t1.r4.c1 lies below wide and r6 lies below
    // tall, leaving both without an owner.
    const std::string covered = "<table:covered-table-cell/>";
    std::string doc = content(table(
        row(cell("wide", R"( table:number-columns-spanned="2" table:number-rows-spanned="2")") + covered +
            cell("c")) +
        row(covered + covered + cell("f")) +
        row(cell("g", R"( table:number-columns-repeated="2")") +
            cell("tall", R"( table:number-rows-spanned="3")")) +
        row(covered + covered + covered, R"( table:number-rows-repeated="2")") +
        row(covered)));
    struct Case {
        std::string ref;
        std::string out;
    };
    const Case cases[] = {
        {"t1.r1.c2", "t1.r1.c2 is covered by the merged cell t1.r1.c1"},
        {"t1.r2.c1", "t1.r2.c1 is covered by the merged cell t1.r1.c1"},
        {"t1.r2.c2", "t1.r2.c2 is covered by the merged cell t1.r1.c1"},
        {"t1.r4.c3", "t1.r4.c3 is covered by the merged cell t1.r3.c3"},
        // covered cells that no merged cell reaches
        {"t1.r4.c1", "t1.r4.c1 is a covered cell; no merged cell spans it"},
        {"t1.r6.c1", "t1.r6.c1 is a covered cell; no merged cell spans it"},
        {"t1.r1.c1", "t1.r1.c1 \"wide\""},
    };
    for (const Case& c : cases) EXPECT_EQ(see(doc, options(c.ref)), c.out) << c.ref;
}

// ---- markers and run words ----

std::string marker(const std::string& body, const std::string& automatic = "",
                   std::optional<std::string> common = std::nullopt) {
    // The model is built from the body with its automatic styles and optional common styles, and
    // the marker is read from the first paragraph. A dash stands for no marker, which keeps that
    // result apart from an empty string. The call to at throws if the body has no paragraph.
    auto d = model_of(content(body, automatic), std::move(common));
    std::optional<std::string> m = odt::style_marker(d->model, d->model.paragraphs.at(0));
    return m ? *m : "-";
}

TEST(OdtMarkers, ParagraphMarkers) {
    const std::string common = styles(
        R"(<style:style style:name="Text_20_body" style:display-name="Text body" style:family="paragraph"/>)"
        R"(<style:style style:name="Standard" style:family="paragraph"/>)"
        R"(<style:style style:name="Heading_20_3" style:display-name="Heading 3" style:family="paragraph"/>)"
        R"(<style:style style:name="List_20_Bullet" style:display-name="List Bullet" style:family="paragraph"/>)");
    const std::string automatic =
        R"(<style:style style:name="P1" style:family="paragraph" style:parent-style-name="Text_20_body"/>)"
        R"(<style:style style:name="P2" style:family="paragraph"/>)";
    auto item = [](std::string p) { return "<text:list><text:list-item>" + p + "</text:list-item></text:list>"; };
    struct Case {
        std::string body;
        std::string marker;
    };
    // A missing, non-numeric or negative outline level falls back to h1, but 0 is kept as h0.
    // Being a heading wins over being in a list. An automatic style with a parent is shown by the
    // parent, so P1 gives textbody; without one its own name is used. Names are lowercased and
    // lose their spaces, and an undeclared style still yields a marker. Inside a list, no style,
    // Standard and List Bullet all become li, whereas a body style keeps its own marker.
    const Case cases[] = {
        {R"(<text:h text:outline-level="2">x</text:h>)", "h2"},
        {R"(<text:h>x</text:h>)", "h1"},
        {R"(<text:h text:outline-level="x">x</text:h>)", "h1"},
        {R"(<text:h text:outline-level="-1">x</text:h>)", "h1"},
        {R"(<text:h text:outline-level="0">x</text:h>)", "h0"},
        {item(R"(<text:h text:outline-level="4">x</text:h>)"), "h4"},
        {R"(<text:p text:style-name="P1">x</text:p>)", "textbody"},
        {R"(<text:p text:style-name="Standard">x</text:p>)", "-"},
        {R"(<text:p text:style-name="Heading_20_3">x</text:p>)", "h3"},
        {R"(<text:p text:style-name="P2">x</text:p>)", "p2"},
        {R"(<text:p text:style-name="My_20_Style">x</text:p>)", "mystyle"},
        {R"(<text:p>x</text:p>)", "-"},
        {item(R"(<text:p text:style-name="P1">x</text:p>)"), "textbody"},
        {item(R"(<text:p>x</text:p>)"), "li"},
        {item(R"(<text:p text:style-name="Standard">x</text:p>)"), "li"},
        {item(R"(<text:p text:style-name="List_20_Bullet">x</text:p>)"), "li"},
        {R"(<text:p text:style-name="List_20_Bullet">x</text:p>)", "listbullet"},
    };
    for (const Case& c : cases) EXPECT_EQ(marker(c.body, automatic, common), c.marker) << c.body;
}

std::string words(const std::string& inner, const std::string& automatic,
                  std::optional<std::string> common = std::nullopt) {
    auto d = model_of(content(para(inner), automatic), std::move(common));
    // This reference, and the run owners found through it, point into the model held by d, so d
    // has to stay alive until the words are computed.
    const odt::OdtModel& m = d->model;
    xml::NodeIndex p = m.paragraphs.at(0);
    // The innermost element holding the text "x".
    odf::OdfRunList runs = odf::paragraph_runs(m.tree, m.prefixes, p);
    // The match is on the whole run text, so a test's inner markup must leave x as a run by
    // itself.
    for (const odf::OdfRun& r : runs.runs)
        if (r.text == "x") return odt::run_words(m, r.owner, p);
    // An empty result is a valid answer for plain text, so a missing run needs its own text to
    // make a case fail.
    return "no run";
}

TEST(OdtMarkers, RunWords) {
    auto text_style = [](std::string name, std::string props, std::string extra = "") {
        return fmt::format(R"(<style:style style:name="{}" style:family="text"{}><style:text-properties {}/></style:style>)",
                           name, extra, props);
    };
    const std::string common = styles(
        text_style("Emphasis", R"(fo:font-style="italic")") +
        text_style("Default_20_Character_20_Style", R"(fo:color="#111111")",
                   R"( style:display-name="Default Character Style")"));
    // These cover the edges of each property: weights of 600 and 700 count as bold even with a
    // plus sign, but 400 and bolder do not; a percentage position is neither super nor sub; a
    // transparent background adds no highlight. T1 and D inherit from common styles, which checks
    // that parent properties are merged in.
    const std::string automatic =
        text_style("T1", R"(fo:font-weight="bold")", R"( style:parent-style-name="Emphasis")") +
        text_style("W700", R"(fo:font-weight="700")") + text_style("W600", R"(fo:font-weight="+600")") +
        text_style("W400", R"(fo:font-weight="400")") + text_style("Wbolder", R"(fo:font-weight="bolder")") +
        text_style("Sup", R"(style:text-position="super 58%")") +
        text_style("Sub", R"(style:text-position="sub 58%")") +
        text_style("Pos", R"(style:text-position="33% 100%")") +
        text_style("Bg", R"(fo:background-color="transparent" fo:font-size="14pt")") +
        text_style("Hl", R"(fo:background-color="#ffff00" fo:color="#c9211e")") +
        text_style("Off", R"(fo:font-style="normal" style:text-underline-style="none" style:text-line-through-style="false")") +
        text_style("On", R"(style:text-underline-style="solid" style:text-line-through-style="solid" fo:text-transform="uppercase" fo:font-variant="small-caps")") +
        text_style("D", R"(fo:font-size="9pt")", R"( style:parent-style-name="Default_20_Character_20_Style")");
    auto span = [](std::string style, std::string inner) {
        return fmt::format(R"(<text:span text:style-name="{}">{}</text:span>)", style, inner);
    };
    struct Case {
        std::string inner;
        std::string words;
    };
    // Words run from the innermost element outwards, so a bold span inside a link gives b before
    // link, and a word set by two nested spans appears once. The parent Emphasis is named as a
    // style, but the default character style contributes only its color and not its name. An
    // undeclared style adds nothing.
    const Case cases[] = {
        {"x", ""},
        {span("T1", "x"), "style:Emphasis,b,i"},
        {span("W700", "x"), "b"},
        {span("W600", "x"), "b"},
        {span("W400", "x"), ""},
        {span("Wbolder", "x"), ""},
        {"<text:a>" + span("W700", "x") + "</text:a>", "b,link"},
        {span("W700", span("W700", "x")), "b"},
        {span("Sup", "x"), "super"},
        {span("Sub", "x"), "sub"},
        {span("Pos", "x"), ""},
        {span("Bg", "x"), "14pt"},
        {span("Hl", "x"), "#c9211e,hl:#ffff00"},
        {span("Off", "x"), ""},
        {span("On", "x"), "u,strike,caps,smallCaps"},
        {span("D", "x"), "#111111,9pt"},
        {span("Nowhere", "x"), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(words(c.inner, automatic, common), c.words) << c.inner;
}

// ---- text that could steer a terminal ----

bool has_raw_control(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        // Decoding advances i and is needed because a bytewise test would misfire: the ellipsis
        // the outline prints is E2 80 A6 in UTF-8, and its middle byte lies in the C1 range
        // although the character does not.
        char32_t cp = lib::next_code_point(s, i);
        // A line feed is allowed because it separates output lines. A raw tab counts as a control,
        // since tabs in the text are to appear as a written backslash and t.
        if ((cp < 0x20 && cp != '\n') || (cp >= 0x7F && cp <= 0x9F)) return true;
    }
    return false;
}

TEST(OdtSee, ControlCharactersFromTheDocumentNeverReachTheOutput) {
    // C0 controls as character references, C1 controls as raw UTF-8, in text,
    // cells, frame names, alt texts, style names and property values.
    const std::string c0 = "&#x1B;]0;title&#x7;&#x1B;[2J";
    // The literal is split in two because a hex escape takes in as many hex digits as follow;
    // written together, the 31 would become part of the escape.
    const std::string c1 = "\xC2\x9B" "31m\xC2\x85";
    const std::string automatic =
        "<style:style style:name=\"S" + c1 + "\" style:family=\"paragraph\"/>"
        "<style:style style:name=\"T\" style:family=\"text\" style:display-name=\"Sty" + c0 +
        "\"><style:text-properties fo:color=\"#" + c1 + "\" fo:font-size=\"" + c0 +
        "\" fo:background-color=\"" + c0 + "\"/></style:style>";
    // The second paragraph names a style that is not declared, so its marker has to be made from
    // the raw attribute value. That is a separate way for control characters to reach the output.
    const std::string body =
        "<text:p text:style-name=\"S" + c1 + "\">a" + c0 + "b" + c1 +
        "<text:span text:style-name=\"T\">span" + c0 + "</text:span></text:p>" +
        "<text:p text:style-name=\"Nameless" + c0 + "\">x</text:p>" +
        table(row(cell(c0 + c1) + cell("<text:span text:style-name=\"T\">" + c1 + "</text:span>"))) +
        para("<draw:frame draw:name=\"n" + c0 + "\"><draw:image/><svg:title>" + c1 + c0 +
             "</svg:title></draw:frame>");
    std::string doc = content(body, automatic);
    // An empty string stands for no ref and gives the outline, so the list covers the outline,
    // paragraph, table, cell and image zooms, and a range.
    for (const char* ref : {"", "p1", "p2", "t1", "t1.r1.c1", "t1.r1.c2", "img1", "p1:p3"}) {
        std::string out = see(doc, options(*ref ? std::optional<std::string>(ref) : std::nullopt));
        // Without this check a wrong ref would pass unnoticed, because its error message has no
        // control characters either.
        EXPECT_FALSE(out.starts_with("error: ")) << out;
        EXPECT_FALSE(has_raw_control(out)) << ref << ": " << out;
    }
    // Messages that quote the file.
    std::string mime = see_entries(entries(content(para("x")), std::nullopt,
                                           "application/x\x1B[2J\xC2\x9B"));
    // Control characters are written out as their code points and not dropped, so the reader can
    // still see what the file claims to be.
    EXPECT_TRUE(mime.starts_with("error: this .odt says it is 'application/x\\u{1B}[2J\\u{9B}'")) << mime;
    EXPECT_FALSE(has_raw_control(mime));
}

// ---- through the front ends ----

TEST(OdtSeeProcess, CommandLineAndMcpToolGiveTheOutline) {
    const std::string report = fixture("report.odt");
    auto r = testproc::run_quirepad({"see", report, "t1.r2.c3"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // The command line ends its output with a line break, which the text returned by the MCP tool
    // below does not have.
    EXPECT_EQ(r.out, "t1.r2.c3 \"150\"\n");
    auto bad = testproc::run_quirepad({"see", report, "p99"});
    // A ref that does not exist fails the process with status 1, and the message goes to the error
    // stream.
    EXPECT_EQ(bad.exit_status, 1);
    EXPECT_EQ(bad.err, "error: no p99 (15 paragraphs)\n");

    nlohmann::json request = {
        {"jsonrpc", "2.0"},
        {"id", 7},
        {"method", "tools/call"},
        {"params", {{"name", "quirepad_see"}, {"arguments", {{"path", report}, {"ref", "img2"}}}}}};
    std::optional<nlohmann::json> reply = mcp::handle_request(request);
    ASSERT_TRUE(reply);
    const nlohmann::json& result = (*reply)["result"];
    // A missing isError field counts as success, so the reply may either leave it out or set it to
    // false.
    EXPECT_FALSE(result.value("isError", false));
    EXPECT_EQ(result["content"][0]["text"], "img2 image \"Logo\" alt=\"Company logo\" in p10 3.35x2.00in");
    // Assigning a new object replaces all the arguments, so the ref from the first call is gone
    // and the tool returns the whole outline.
    request["params"]["arguments"] = {{"path", report}};
    EXPECT_EQ(mcp::handle_request(request).value()["result"]["content"][0]["text"], REPORT_OUTLINE);
}

TEST(OdtSeeProcess, SampleDocument) {
    const std::string sample = std::string(QUIREPAD_SOURCE_DIR) + "/samples/sample.odt";
    auto r = testproc::run_quirepad({"see", sample});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // Only the start is compared, so the sample's content can change without touching this test.
    // The header shows the bare file name although the full path was passed.
    EXPECT_TRUE(r.out.starts_with("sample.odt odt ")) << r.out;
}

}  // namespace

namespace {

using namespace odttest;

// Both repeat counts are capped at 16777216. Their product is about 2.8e14 cells, so neither the
// outline nor a zoom can afford to expand the grid cell by cell.
TEST(OdtSee, WhatLibreOfficeNeverWrites) {
    // A byte-order mark, CRs in the text, and repeat counts past any sheet.
    std::string doc = "\xEF\xBB\xBF" + content(
        "<text:p>one\r\ntwo\r</text:p>"
        "<table:table><table:table-row table:number-rows-repeated=\"999999999999\">"
        "<table:table-cell table:number-columns-repeated=\"99999999\"><text:p>x</text:p></table:table-cell>"
        "</table:table-row></table:table>");
    // A CR followed by a line feed collapses to one space, and the CR at the end of the paragraph
    // becomes a trailing space, which gives the quoted text with its final blank.
    std::string out = see(doc);
    EXPECT_TRUE(out.starts_with("name.odt odt 1 paragraph, 1 table, 0 images\n"
                                "p1 \"one two \"\n"
                                "t1 table 16777216x16777216\n"
                                "  r1 x|x|"))
        << out.substr(0, 300);
    // Seven rows of 257 entries fit the budget; 93 more and the repeat line do not.
    EXPECT_TRUE(out.ends_with("\u2026 +94 more; see name.odt t1 or --full")) << out.substr(out.size() - 100);
    // The last valid position resolves to the cell that is repeated, and the answer carries that
    // cell's first position, t1.r1.c1. One row further is an error that reports the capped row
    // count.
    EXPECT_EQ(see(doc, options("t1.r16777216.c16777216")), "t1.r1.c1 \"x\"");
    EXPECT_EQ(see(doc, options("t1.r16777217.c1")), "error: no t1.r16777217 (t1 has 16777216 rows)");
}

}  // namespace
