// The .odp see outline on LibreOffice-made presentations and on hand-built
// ones: the outline with titles, hidden flags, shapes, tables and notes, the
// budget cut and its footer, slide ranges, every zoom, the run format words,
// and text that could steer a terminal. Then the same through the command
// line and the MCP tool.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/utf8.hpp"
#include "mcp/server.hpp"
#include "odp_test_util.hpp"
#include "process.hpp"

namespace {

using namespace odptest;

// pptxgenjs's deck converted by LibreOffice: placeholders keep their class.
const std::string DECK_OUTLINE =
    "deck.odp odp 3 slides\n"
    "sl1 \"Quarterly review\"\n"
    "  sh1 title \"Quarterly review\"\n"
    "  sh2 body \"Body text\"\n"
    "  sh3 box\n"
    "    p1 li \"Revenue up\"\n"
    "    p2 li2 \"Costs down\"\n"
    "    p3 li \"Numbered\"\n"
    "  sh4 box \"Visit our site now and\"\n"
    "  sh5 box\n"
    "    p1 \"line one\"\n"
    "    p2 \"line two\"\n"
    "  notes \"Mention the office\"\n"
    "sl2\n"
    "  sh1 table 3x3\n"
    "    r1 Region||Sales\n"
    "    r2 North|Q1|12\n"
    "    r3 |Q2|14\n"
    "  sh2 pic \"Team photo\"\n"
    "  notes\n"
    "    p1 \"First point\"\n"
    "    p2 \"Second point\"\n"
    "sl3 hidden\n"
    "  sh1 chart name=\"Chart 0\"\n"
    "  sh2 page-number \"\u2039#\u203a\"";

// The hand-written presentation converted by LibreOffice, which drops the
// class of frames it did not make as placeholders.
const std::string SHAPES_OUTLINE =
    "shapes.odp odp 3 slides\n"
    "sl1\n"
    "  sh1 box \"Shapes and links\"\n"
    "  sh2 box\n"
    "    p1 li \"Plan bold and italic\"\n"
    "    p2 li2 \"Detail E=mc2\"\n"
    "    p3 li \"Page \u2039#\u203a\\nnext line\"\n"
    "  sh3 box \"Star text\"\n"
    "  sh4 box \"Start\"\n"
    "  sh5 box \"End\"\n"
    "  sh6 connector\n"
    "sl2\n"
    "  sh1 box\n"
    "  sh2 table 3x3\n"
    "    r1 Region||Q1 \\| Q2\n"
    "    r2 North|12|first second\n"
    "    r3 South|14|\n"
    "  sh3 group 2\n"
    "    sh3.sh1 box \"Left\"\n"
    "    sh3.sh2 group 2\n"
    "      sh3.sh2.sh1 box \"Inner\"\n"
    "      sh3.sh2.sh2 connector\n"
    "sl3 hidden\n"
    "  sh1 box \"Backup slide\"";

// Both outlines are compared whole, so a change to any line format shows up here first and has to
// be carried into the two constants above.
TEST(OdpSeeFixtures, OutlinesOfLibreOfficePresentations) {
    EXPECT_EQ(see_file(fixture("deck.odp")), DECK_OUTLINE);
    EXPECT_EQ(see_file(fixture("shapes.odp")), SHAPES_OUTLINE);
}

// A zoom drops the file header and gives more than the outline does: paragraphs on their own lines
// even when there is only one, the runs of formatted text, names and sizes. A range keeps the
// outline's form for the slides it names.
TEST(OdpSeeFixtures, ZoomsAndRanges) {
    struct Case {
        std::string file;
        std::string ref;
        std::string out;
    };
    // The range rows cut their expected text out of DECK_OUTLINE, so they follow it when it
    // changes. For sl1:sl1 the length is the distance from "sl1" to the newline before "sl2",
    // which leaves that newline out. A runs line is expected only where the text has formatting or
    // mixes text with markers: sl3.sh2.p1 is a lone field and has none. A reversed range and one
    // past the end share a message with the slide count, while a malformed one is shown the
    // syntax.
    const Case cases[] = {
        {"deck.odp", "sl2.sh1",
         "sh1 table 3 rows\n  r1 Region||Sales\n  r2 North|Q1|12\n  r3 |Q2|14"},
        {"deck.odp", "sl2.notes", "notes\n  p1 \"First point\"\n  p2 \"Second point\""},
        {"deck.odp", "sl1.notes", "notes\n  p1 \"Mention the office\""},
        {"deck.odp", "sl1.sh4.p1",
         "p1 \"Visit our site now and\"\n"
         "  runs \"Visit \" \"our site\"[link,u] \" now\"[i] \" and\"[b]"},
        {"deck.odp", "sl1.sh3.p2", "p2 li2 \"Costs down\""},
        {"deck.odp", "sl1.sh1", "sh1 title\n  p1 \"Quarterly review\""},
        {"deck.odp", "sl2.sh2", "sh2 pic \"Team photo\" name=\"Image 0\" 1.00x1.00in"},
        {"deck.odp", "sl3.sh1", "sh1 chart name=\"Chart 0\" 5.00x3.00in (read-only)"},
        {"deck.odp", "sl3.sh2.p1", "p1 \"\u2039#\u203a\""},
        {"deck.odp", "sl2.sh1.r2.c1", "p1 \"North\""},
        {"deck.odp", "sl2.sh1.r3.c1", "sl2.sh1.r3.c1 is covered by the merged cell sl2.sh1.r2.c1"},
        {"deck.odp", "sl2.sh1.r2.c3.p1", "p1 \"12\""},
        {"deck.odp", "sl3", "sl3 hidden\n  sh1 chart name=\"Chart 0\"\n  sh2 page-number \"\u2039#\u203a\""},
        {"deck.odp", "SL2:SL3", DECK_OUTLINE.substr(DECK_OUTLINE.find("sl2\n"))},
        {"deck.odp", "sl1:sl1", DECK_OUTLINE.substr(DECK_OUTLINE.find("sl1"),
                                                    DECK_OUTLINE.find("\nsl2\n") -
                                                        DECK_OUTLINE.find("sl1"))},
        {"shapes.odp", "sl1.sh2",
         "sh2 box\n"
         "  p1 li \"Plan bold and italic\"\n"
         "    runs \"Plan \" \"bold\"[b] \" and \" \"italic\"[i]\n"
         "  p2 li2 \"Detail E=mc2\"\n"
         "    runs \"Detail E=mc\" \"2\"[super]\n"
         "  p3 li \"Page \u2039#\u203a\\nnext line\"\n"
         "    runs \"Page \" \u2039#\u203a \u2039br\u203a \"next line\""},
        {"shapes.odp", "sl2.sh3",
         "sh3 group 2\n  sh3.sh1 box \"Left\"\n  sh3.sh2 group 2\n"
         "    sh3.sh2.sh1 box \"Inner\"\n    sh3.sh2.sh2 connector"},
        {"shapes.odp", "sl2.sh3.sh2.sh1.p1", "p1 \"Inner\""},
        {"shapes.odp", "sl2.sh2.r2.c3", "p1 \"first\"\np2 \"second\""},
        {"shapes.odp", "sl2.sh2.r1.c2", "sl2.sh2.r1.c2 is covered by the merged cell sl2.sh2.r1.c1"},
        {"shapes.odp", "sl1.sh6", "sh6 connector"},
        {"shapes.odp", "sl3.sh1.p1", "p1 \"Backup slide\"\n  runs \"Backup \" \"slide\"[u]"},
        {"deck.odp", "sl3:sl2", "error: bad range 'sl3:sl2' (3 slides)"},
        {"deck.odp", "sl0:sl2", "error: bad range 'sl0:sl2' (3 slides)"},
        {"deck.odp", "sl2:sl9", "error: bad range 'sl2:sl9' (3 slides)"},
        {"deck.odp", "sl2:x", "error: bad range 'sl2:x': use sl3:sl8"},
        {"deck.odp", "sl1:sl2:sl3", "error: bad range 'sl1:sl2:sl3': use sl3:sl8"},
        {"deck.odp", "sl2.sh2.p1", "error: sl2.sh2 is a picture; it has no paragraphs"},
        {"deck.odp", "sl3.notes", "notes"},
        {"shapes.odp", "sl2.notes",
         "error: sl2 has no speaker notes (quirepad can't create a notes page)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(see_file(fixture(c.file), options(c.ref)), c.out) << c.file << " " << c.ref;
}

// A cut must fall on a line boundary, count the lines left out and name a ref that continues from
// there. Each of the twelve slides gives five lines: the slide, its title, the box and the box's
// two paragraphs.
TEST(OdpSee, BudgetCutAndFooter) {
    std::string pages;
    for (int n = 1; n <= 12; ++n)
        pages += page(text_frame(para(fmt::format("Slide {}", n)), " presentation:class=\"title\"") +
                      text_frame(para("a") + para("b")));
    const std::string doc = content(pages);
    // The uncut outline is the reference from which the cut positions and expected outputs below
    // are worked out.
    const std::string full = see(doc, options(std::nullopt, 4000, true));
    // The outline has no newline at its end, so its last line is added to the newlines counted
    // from the cut.
    auto lines_after = [&](std::size_t cut) {
        std::size_t n = 0;
        for (std::size_t i = cut; i < full.size(); ++i) n += full[i] == '\n';
        return n + 1;
    };
    // A cut inside slide 3 offers the rest of the outline from there.
    std::size_t third = full.find("\nsl3 ") + 1;
    // Moves past the slide 3 line and its title line to the start of the sh2 line. Three lines of
    // slide 3 and five for each of the nine slides after it remain, so the footer says +48. It
    // offers sl3 again, since that slide was shown only in part.
    std::size_t cut = full.find('\n', full.find("\n", third) + 1) + 1;
    std::string out = see(doc, options(std::nullopt, cut));
    EXPECT_EQ(out, full.substr(0, cut) +
                       fmt::format("\u2026 +{} more; see x.odp sl3:sl12 or --full", lines_after(cut)));
    // A cut inside the last slide names it alone.
    std::size_t last = full.find('\n', full.find("\nsl12 ") + 1) + 1;
    // Here the cut comes right after the sl12 line, leaving four lines. The ref is plain sl12, as
    // a range from a slide to itself would say no more.
    EXPECT_EQ(see(doc, options(std::nullopt, last)),
              full.substr(0, last) +
                  fmt::format("\u2026 +{} more; see x.odp sl12 or --full", lines_after(last)));
    // Inside a slide zoom each line carries its own ref.
    std::string zoom = see(doc, options("sl2", 40));
    // The first two lines take 14 and 22 characters with their newlines, 36 in all. The sh2 line
    // would add 10 and pass the budget of 40, so it and its two paragraphs are left out, and the
    // footer can point at sl2.sh2 rather than at the whole slide.
    EXPECT_EQ(zoom, "sl2 \"Slide 2\"\n  sh1 title \"Slide 2\"\n\u2026 +3 more; see x.odp sl2.sh2 or --full");
    EXPECT_EQ(see(content(""), options()), "x.odp odp 0 slides");
    // The header is always written.
    EXPECT_EQ(see(doc, options(std::nullopt, 0)).substr(0, 20), "x.odp odp 12 slides\n");
}

TEST(OdpSee, TitlesAndParagraphLines) {
    const std::string title = " presentation:class=\"title\"";
    // The first title frame holds only blanks, so the slide's title comes from the second, with
    // the paragraph boundary and the line break both turned into spaces. A box whose paragraphs
    // are all blank is shown without text. Once one of several has text, all are listed, blank
    // ones too, so that the numbers match the refs: "only" is p2 of sh4. The class "text" is shown
    // as body.
    const std::string doc = content(page(
        text_frame(para(" ") + para(""), title) +
        text_frame(para("Real") + para("title<text:line-break/>two"), title) +
        text_frame(para("") + para("  ") + para("")) +
        text_frame(para("") + para("only") + para("")) +
        text_frame(para("x"), " presentation:class=\"subtitle\"") +
        text_frame("", " presentation:class=\"text\"") +
        "<draw:custom-shape presentation:class=\"\"><text:p>c</text:p></draw:custom-shape>" +
        notes(para("single"))));
    EXPECT_EQ(see(doc),
              "x.odp odp 1 slide\n"
              "sl1 \"Real title two\"\n"
              "  sh1 title\n"
              "  sh2 title\n"
              "    p1 \"Real\"\n"
              "    p2 \"title\\ntwo\"\n"
              "  sh3 box\n"
              "  sh4 box\n"
              "    p1\n"
              "    p2 \"only\"\n"
              "    p3\n"
              "  sh5 subtitle \"x\"\n"
              "  sh6 body\n"
              "  sh7  \"c\"\n"
              "  notes \"single\"");
    // The outline puts a single paragraph on the notes line, but a zoom numbers it, which shows
    // the ref needed to reach it.
    EXPECT_EQ(see_ref(doc, "sl1.notes"), "notes\n  p1 \"single\"");
    // A blank paragraph is a bare p1 in the outline and an empty pair of quotes when it is the
    // thing asked for.
    EXPECT_EQ(see_ref(doc, "sl1.sh4.p1"), "p1 \"\"");
    EXPECT_EQ(see_ref(doc, "sl1.sh6"), "sh6 body");
}

// As Impress draws them: a ruby's base without its annotation, the text of
// an element it has no meaning for with the white-space rule going on
// through it; a presentation field still shows its marker.
TEST(OdpSee, RubyAndForeignElementsShowTheirText) {
    // In the second paragraph the space ending the foreign element and the one after it collapse
    // into one, giving "John ." and not two spaces. Only the third paragraph gets a runs line,
    // because its marker stands between pieces of text.
    const std::string doc = content(page(text_frame(
        para("<text:ruby><text:ruby-base>\u6771\u4eac</text:ruby-base><text:ruby-text>\u3068\u3046\u304d"
             "\u3087\u3046</text:ruby-text></text:ruby> station") +
        para("name: <foo:x xmlns:foo=\"http://example.com/foo\">John </foo:x> .") +
        para("on <presentation:date-time/> .")) + notes(para("n"))));
    EXPECT_EQ(see_ref(doc, "sl1.sh1"),
              "sh1 box\n"
              "  p1 \"\u6771\u4eac station\"\n"
              "  p2 \"name: John .\"\n"
              "  p3 \"on \u2039date\u203a .\"\n"
              "    runs \"on \" \u2039date\u203a \" .\"");
}

TEST(OdpSee, OtherShapesTheirTextsAndSizes) {
    // The first frame mixes units: 7.62cm is 3.00in, and further down 36pt is 0.50in. Its
    // description is blank, so the alternative text falls back to the title. The second frame has
    // a width but no height, and so no size is shown for it.
    const std::string doc = content(page(
        "<draw:frame draw:name=\"Pic\" svg:width=\"4in\" svg:height=\"7.62cm\"><draw:image/>"
        "<svg:title>Title alt</svg:title><svg:desc>  </svg:desc></draw:frame>"
        "<draw:frame draw:name=\"Only name\" svg:width=\"4in\"><draw:image/></draw:frame>"
        "<draw:frame draw:name=\"\"><draw:object-ole/></draw:frame>"
        "<draw:frame draw:name=\"C\" svg:width=\"36pt\" svg:height=\"1in\"><draw:object "
        "xlink:href=\"./Object 1\"/><svg:desc>Sales chart</svg:desc></draw:frame>"
        "<draw:frame/>"
        "<draw:a><draw:rect/></draw:a><dr3d:scene/><draw:control/><draw:measure/>"));
    // The fourth frame only links to "./Object 1". The manifest entry for that directory is handed
    // over with the document so that the object can be shown as a chart.
    std::vector<testzip::Entry> e =
        entries(doc, std::nullopt, manifest(chart_entry("Object 1/")));
    // The outline gives a shape's name only when it has no alternative text, so "Pic" and "C" do
    // not appear here. The measure has no word of its own and is shown as an object.
    EXPECT_EQ(see_entries(e),
              "x.odp odp 1 slide\n"
              "sl1\n"
              "  sh1 pic \"Title alt\"\n"
              "  sh2 pic name=\"Only name\"\n"
              "  sh3 object\n"
              "  sh4 chart \"Sales chart\"\n"
              "  sh5 frame\n"
              "  sh6 link\n"
              "  sh7 3d\n"
              "  sh8 control\n"
              "  sh9 object");
    struct Case {
        std::string ref;
        std::string out;
    };
    // A zoom shows the name beside the alternative text and adds the size when both sides are
    // known. The last case shows that an error names the broad kind: the 3d scene is called an
    // object there.
    const Case cases[] = {
        {"sl1.sh1", "sh1 pic \"Title alt\" name=\"Pic\" 4.00x3.00in"},
        {"sl1.sh2", "sh2 pic name=\"Only name\""},
        {"sl1.sh3", "sh3 object (read-only)"},
        {"sl1.sh4", "sh4 chart \"Sales chart\" name=\"C\" 0.50x1.00in (read-only)"},
        {"sl1.sh6", "sh6 link"},
        {"sl1.sh7.p1", "error: sl1.sh7 is an object; it has no paragraphs"},
    };
    for (const Case& c : cases) EXPECT_EQ(see_entries(e, options(c.ref)), c.out) << c.ref;
}

TEST(OdpSee, RepeatedRowsAndWideRows) {
    // One row element stands for 250 rows, and its two cell elements for 1 + 300 = 301 columns.
    // The sizes in the outline are these expanded ones. The bar inside the first cell has to come
    // out escaped, since a plain bar separates cells.
    const std::string doc = content(page(
        "<draw:frame><table:table><table:table-row table:number-rows-repeated=\"250\">"
        "<table:table-cell><text:p>a|b</text:p></table:table-cell>"
        "<table:table-cell table:number-columns-repeated=\"300\"><text:p>w</text:p></table:table-cell>"
        "</table:table-row></table:table></draw:frame>"));
    // The full flag lifts the budget but not the limits on a table's width and on its repeated
    // rows, which the checks below rely on.
    std::string out = see(doc, options(std::nullopt, 4000, true));
    std::string row = "a\\|b";
    // With the first cell this makes 256 cells, after which the remaining 45 are replaced by a
    // single ellipsis.
    for (int k = 0; k < 255; ++k) row += "|w";
    row += "|\u2026";
    EXPECT_TRUE(out.starts_with("x.odp odp 1 slide\nsl1\n  sh1 table 250x301\n    r1 " + row + "\n"))
        << out.substr(0, 200);
    // The repeated row is written out up to r100. The 150 after it are covered by one line that
    // gives their range.
    EXPECT_NE(out.find("\n    r100 " + row + "\n    \u2026 r101-r250 repeat the row above"),
              std::string::npos);
    EXPECT_TRUE(out.ends_with("repeat the row above"));
    // Without the full flag the zoom runs into the budget inside the table. Its footer then offers
    // only --full and no ref to continue from.
    std::string zoom = see_ref(doc, "sl1.sh1");
    EXPECT_TRUE(zoom.starts_with("sh1 table 250 rows\n  r1 " + row)) << zoom.substr(0, 100);
    EXPECT_NE(zoom.find("\u2026 +"), std::string::npos);
    EXPECT_TRUE(zoom.ends_with("more; --full")) << zoom.substr(zoom.size() - 60);
    EXPECT_TRUE(see(doc, options("sl1.sh1", 4000, true)).ends_with("\n  \u2026 r101-r250 repeat the row above"));
    // The limits concern display only: the last cell of the last row still resolves, though no
    // table view prints it.
    EXPECT_EQ(see_ref(doc, "sl1.sh1.r250.c301"), "p1 \"w\"");
}

// A covered cell has nothing of its own to show: the zoom says which merged
// cell spans it, named in the table's ref as typed.
TEST(OdpSee, ZoomOfACoveredCellNamesTheCellThatSpansIt) {
    // Column 1 of row 1 is a cell three rows tall, and columns 2 and 3 are one wide cell with its
    // covered half. Rows 2 to 4 are a single repeated element: covered, "b", covered.
    const std::string covered = "<table:covered-table-cell/>";
    const std::string doc = content(page(
        text_frame(para("t")) +
        "<draw:frame><table:table><table:table-row>"
        "<table:table-cell table:number-rows-spanned=\"3\"><text:p>tall</text:p></table:table-cell>"
        "<table:table-cell table:number-columns-spanned=\"2\"><text:p>wide</text:p></table:table-cell>" +
        covered + "</table:table-row><table:table-row table:number-rows-repeated=\"3\">" + covered +
        "<table:table-cell><text:p>b</text:p></table:table-cell>" + covered +
        "</table:table-row></table:table></draw:frame>"));
    struct Case {
        std::string ref;
        std::string out;
    };
    // Rows 3 and 4 share one covered element in column 1 but get different answers, because the
    // tall cell reaches from r1 to r3. The search has to use the row number of the ref, not just
    // the element. The wide cell spans columns only, so it does not account for r2.c3. Refs typed
    // in capitals are answered in lower case.
    const Case cases[] = {
        {"sl1.sh2.r1.c3", "sl1.sh2.r1.c3 is covered by the merged cell sl1.sh2.r1.c2"},
        {"SL1.SH2.R2.C1", "sl1.sh2.r2.c1 is covered by the merged cell sl1.sh2.r1.c1"},
        {"sl1.sh2.r3.c1", "sl1.sh2.r3.c1 is covered by the merged cell sl1.sh2.r1.c1"},
        // the third row below is past the tall cell's span
        {"sl1.sh2.r4.c1", "sl1.sh2.r4.c1 is a covered cell; no merged cell spans it"},
        {"sl1.sh2.r2.c3", "sl1.sh2.r2.c3 is a covered cell; no merged cell spans it"},
        {"sl1.sh2.r2.c2", "p1 \"b\""},
    };
    for (const Case& c : cases) EXPECT_EQ(see_ref(doc, c.ref), c.out) << c.ref;
}

// The first half takes one property at a time through a single style. The second half covers
// inheritance, nesting, links and the writing of the runs line.
TEST(OdpRunFormat, WordsFromSpanStylesAndLinks) {
    struct Case {
        std::string properties;
        std::string words;
    };
    // Numeric weights count as bold from 600, so 599 gives no word, and a leading plus sign is
    // accepted. Keywords are matched with their case, so "Bold" is not bold. For text positions
    // the sign of the percentage decides: -33% is sub, 33% super and 0% neither. Colour and size
    // have no word.
    const Case cases[] = {
        {"fo:font-weight=\"bold\" fo:font-style=\"italic\"", "b,i"},
        {"fo:font-weight=\"700\"", "b"},
        {"fo:font-weight=\"600\"", "b"},
        {"fo:font-weight=\"599\"", ""},
        {"fo:font-weight=\"+700\"", "b"},
        {"fo:font-weight=\"Bold\"", ""},
        {"fo:font-style=\"\"", "i"},
        {"fo:font-style=\"normal\"", ""},
        {"style:text-underline-style=\"none\"", ""},
        {"style:text-underline-style=\"solid\"", "u"},
        {"style:text-line-through-style=\"solid\"", "strike"},
        {"fo:text-transform=\"uppercase\"", "caps"},
        {"fo:font-variant=\"small-caps\"", "smallCaps"},
        {"style:text-position=\"super 58%\"", "super"},
        {"style:text-position=\"-33% 100%\"", "sub"},
        {"style:text-position=\"0% 100%\"", ""},
        {"style:text-position=\"33%\"", "super"},
        {"style:text-position=\"subscript\"", "sub"},
        {"style:text-position=\" \"", ""},
        {"fo:color=\"#ff0000\" fo:font-size=\"20pt\"", ""},
    };
    for (const Case& c : cases) {
        std::string automatic = "<style:style style:name=\"T\" style:family=\"text\">"
                                "<style:text-properties " + c.properties + "/></style:style>";
        std::string doc = content(
            page(text_frame(para("<text:span text:style-name=\"T\">x</text:span>"))), automatic);
        // With no words to show, the paragraph is expected alone, without a runs line, so an
        // unwanted line fails the case too.
        std::string want = "p1 \"x\"";
        if (!c.words.empty()) want += "\n  runs \"x\"[" + c.words + "]";
        EXPECT_EQ(see_ref(doc, "sl1.sh1.p1"), want) << c.properties;
    }

    // NotBold overrides the weight it would inherit from B and is left with italic, while Child
    // sets nothing and stays bold. P is bold as well but belongs to the paragraph family.
    const std::string automatic =
        "<style:style style:name=\"B\" style:family=\"text\"><style:text-properties "
        "fo:font-weight=\"bold\"/></style:style>"
        "<style:style style:name=\"NotBold\" style:family=\"text\" style:parent-style-name=\"B\">"
        "<style:text-properties fo:font-weight=\"normal\" fo:font-style=\"italic\"/></style:style>"
        "<style:style style:name=\"Child\" style:family=\"text\" style:parent-style-name=\"B\"/>"
        "<style:style style:name=\"P\" style:family=\"paragraph\"><style:text-properties "
        "fo:font-weight=\"bold\"/></style:style>";
    // The first and third paragraphs use P in two ways, as a paragraph's style and on a span, and
    // neither may give a b. The second nests a link inside a bold span and then the reverse. The
    // third puts B inside B. The fourth has 70 plain letters between a formatted line break and a
    // row of fields.
    const std::string paragraphs =
        "<text:p text:style-name=\"P\">plain <text:span text:style-name=\"NotBold\">n</text:span>"
        "<text:span text:style-name=\"Child\">c</text:span></text:p>"
        "<text:p><text:span text:style-name=\"B\"><text:a xlink:href=\"x\">l</text:a></text:span>"
        "<text:a xlink:href=\"y\"><text:span text:style-name=\"B\">m</text:span></text:a></text:p>"
        "<text:p><text:span text:style-name=\"B\"><text:span text:style-name=\"B\">dup</text:span>"
        "</text:span><text:span text:style-name=\"P\">para style</text:span></text:p>"
        "<text:p><text:span text:style-name=\"B\">a<text:line-break/>b</text:span>" +
        std::string(70, 'z') + "<text:date>1 May</text:date><text:time/><text:title/>"
        "<text:s text:c=\"3\"/></text:p>";
    const std::string doc = content(page(text_frame(paragraphs)), automatic);
    // Words are listed from the innermost element outwards, hence [link,b] for the first link and
    // [b,link] for the second, and nested B spans give b once. A long run is cut to 60 characters
    // and followed by its true length, while the paragraph line above it keeps all 70. Date and
    // time share one marker, and the title gets the general field marker.
    EXPECT_EQ(see_ref(doc, "sl1.sh1"),
              "sh1 box\n"
              "  p1 \"plain nc\"\n"
              "    runs \"plain \" \"n\"[i] \"c\"[b]\n"
              "  p2 \"lm\"\n"
              "    runs \"l\"[link,b] \"m\"[b,link]\n"
              "  p3 \"duppara style\"\n"
              "    runs \"dup\"[b] \"para style\"\n"
              "  p4 \"a\\nb" + std::string(70, 'z') + "\u2039date\u203a\u2039date\u203a\u2039field\u203a   \"\n"
              "    runs \"a\"[b] \u2039br\u203a[b] \"b\"[b] \"" + std::string(60, 'z') +
                  "\u2026\" (70 chars) \u2039date\u203a \u2039date\u203a \u2039field\u203a \"   \"");
}

// Finds C0 controls, DEL and C1 controls, letting through only the newline that the output itself
// uses. It has to look at decoded code points and not at bytes: the ellipsis in a footer is E2 80
// A6 in UTF-8, and its middle byte alone would pass for a C1 control.
bool has_raw_control(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        // The call moves i forward; the loop has no other step.
        char32_t cp = lib::next_code_point(s, i);
        if ((cp < 0x20 && cp != '\n') || (cp >= 0x7F && cp <= 0x9F)) return true;
    }
    return false;
}

TEST(OdpSee, ControlCharactersFromTheFileNeverReachTheOutput) {
    // C0 controls as character references, C1 controls as raw UTF-8, in
    // titles, text, cells, classes, names and alternative texts.
    const std::string c0 = "&#x1B;]0;title&#x7;&#x1B;[2J";
    // The literal is split because a hex escape takes every hex digit that follows. Joined,
    // "\x9B31" would be read as one escape and swallow the 3 and the 1.
    const std::string c1 = "\xC2\x9B" "31m\xC2\x85";
    const std::string doc = content(page(
        text_frame(para("T" + c0 + c1), " presentation:class=\"title\"") +
        text_frame(para("a" + c0) + para("b" + c1), " presentation:class=\"x" + c0 + c1 + "\"") +
        "<draw:frame><table:table><table:table-row><table:table-cell><text:p>" + c0 + c1 +
        "</text:p></table:table-cell></table:table-row></table:table></draw:frame>" +
        "<draw:frame draw:name=\"n" + c0 + c1 + "\"><draw:image/></draw:frame>" +
        "<draw:frame draw:name=\"m\"><draw:image/><svg:desc>" + c1 + c0 + "</svg:desc></draw:frame>" +
        notes(para("n" + c1))));
    // The refs take each hostile string through the outline, a slide, a range and the zooms, since
    // each of these writes text along its own route. The empty string stands for no ref.
    for (const char* ref : {"", "sl1", "sl1:sl1", "sl1.sh1", "sl1.sh2", "sl1.sh2.p1", "sl1.sh3",
                            "sl1.sh3.r1.c1", "sl1.sh4", "sl1.sh5", "sl1.notes"}) {
        std::string out = see(doc, options(*ref ? std::optional<std::string>(ref) : std::nullopt));
        // An error would contain no controls either and pass the next check without testing
        // anything, so it is ruled out first.
        EXPECT_FALSE(out.starts_with("error: ")) << out;
        EXPECT_FALSE(has_raw_control(out)) << ref << ": " << out;
    }
    // Here the controls are in the name of the root element. Whatever comes back, an error message
    // included, is held to the same rule.
    std::string root = see("<x" + c1 + "/>");
    EXPECT_FALSE(has_raw_control(root)) << root;
}

TEST(OdpSee, PackageRefusalsAndRunawaySpaces) {
    // The package is an .odp by name but carries the mimetype of a text document. The message
    // quotes both types, so the mismatch can be seen from it.
    EXPECT_EQ(see_entries(entries(content(""), std::nullopt, manifest(),
                                  std::string(odf::ODT_MIMETYPE))),
              "error: this .odp says it is 'application/vnd.oasis.opendocument.text', not "
              "'application/vnd.oasis.opendocument.presentation'; templates, master documents and "
              "other OpenDocument types are not supported");
    // A few bytes of text:s may not stand for gigabytes of spaces.
    std::string many;
    // Each element is 24 bytes, so about 48 kB of XML asks for 2000 x 10000 = 20 million spaces.
    for (int k = 0; k < 2000; ++k) many += "<text:s text:c=\"10000\"/>";
    std::string out = see(content(page(text_frame(para(many)))));
    // Only the start of the message is compared, which keeps the limit itself out of the test.
    EXPECT_TRUE(out.starts_with("error: content.xml: its text:s elements stand for more than "))
        << out.substr(0, 200);
    // Within the bound they are expanded.
    EXPECT_EQ(see_ref(content(page(text_frame(para("a<text:s text:c=\"3\"/>b")))), "sl1.sh1.p1"),
              "p1 \"a   b\"");
}

// ---- through the front ends ----

TEST(OdpSeeProcess, CommandLineAndMcpTool) {
    const std::string deck = fixture("deck.odp");
    auto r = testproc::run_quirepad({"see", deck, "sl2.sh1"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // The command line ends its output with a newline, which the text returned by the MCP tool
    // below does not have.
    EXPECT_EQ(r.out, "sh1 table 3 rows\n  r1 Region||Sales\n  r2 North|Q1|12\n  r3 |Q2|14\n");
    auto bad = testproc::run_quirepad({"see", deck, "sl9"});
    // A failed ref gives exit status 1, with the message on the error stream.
    EXPECT_EQ(bad.exit_status, 1);
    EXPECT_EQ(bad.err, "error: no sl9 (deck has 3 slides)\n");

    // This request goes straight to the handler inside the test process, while the command line
    // above runs as a process of its own.
    nlohmann::json request = {
        {"jsonrpc", "2.0"},
        {"id", 7},
        {"method", "tools/call"},
        {"params", {{"name", "quirepad_see"}, {"arguments", {{"path", deck}, {"ref", "sl1.sh4.p1"}}}}}};
    std::optional<nlohmann::json> reply = mcp::handle_request(request);
    // The handler may return no reply at all, so the test stops here rather than read from an
    // empty optional.
    ASSERT_TRUE(reply);
    const nlohmann::json& result = (*reply)["result"];
    // The default of false lets a successful result leave isError out.
    EXPECT_FALSE(result.value("isError", false));
    EXPECT_EQ(result["content"][0]["text"],
              "p1 \"Visit our site now and\"\n"
              "  runs \"Visit \" \"our site\"[link,u] \" now\"[i] \" and\"[b]");
    // Without a ref the tool gives the whole outline, equal to what the direct call gave for the
    // same file.
    request["params"]["arguments"] = {{"path", deck}};
    EXPECT_EQ(mcp::handle_request(request).value()["result"]["content"][0]["text"], DECK_OUTLINE);
    request["params"]["arguments"] = {{"path", deck}, {"ref", "sl2.notes"}};
    EXPECT_EQ(mcp::handle_request(request).value()["result"]["content"][0]["text"],
              "notes\n  p1 \"First point\"\n  p2 \"Second point\"");
}

TEST(OdpSeeProcess, SampleDeck) {
    // The sample is read from the source tree itself, so the edits below have to be dry runs, or
    // the test would change the file it depends on.
    const std::string sample = std::string(QUIREPAD_SOURCE_DIR) + "/samples/sample.odp";
    auto r = testproc::run_quirepad({"see", sample});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("sample.odp odp 3 slides\nsl1 \"Quarterly review\"\n")) << r.out;
    auto zoom = testproc::run_quirepad({"see", sample, "sl1.sh2.p1"});
    EXPECT_EQ(zoom.out, "p1 li \"Sales up 12%\"\n  runs \"Sales up \" \"12%\"[b]\n");
    // The Quick start's dry run.
    auto dry = testproc::run_quirepad(
        {"do", sample,
         "replace sl1.sh1.p1 'Annual review'; set sl2.sh2.r2.c3 '155'; insert after sl1.sh2.p2 "
         "'Hiring on track'; set sl1.notes 'Thank everyone'",
         "--dry"});
    EXPECT_EQ(dry.exit_status, 0) << dry.err;
    // Each operation gives one line, with ~ for changed text and + for an added paragraph. The
    // insert after p2 is reported under the ref of the new paragraph, p3.
    EXPECT_EQ(dry.out,
              "~ sl1.sh1.p1 \"Annual review\"\n~ sl2.sh2.r2.c3 \"155\"\n"
              "+ sl1.sh2.p3 \"Hiring on track\"\n~ sl1.notes \"Thank everyone\"\ndry run: nothing saved\n");

    nlohmann::json request = {
        {"jsonrpc", "2.0"},
        {"id", 8},
        {"method", "tools/call"},
        {"params",
         {{"name", "quirepad_do"},
          {"arguments", {{"path", sample}, {"ops", "sub * 'Q1' 'First'"}, {"dry", true}}}}}};
    std::optional<nlohmann::json> reply = mcp::handle_request(request);
    ASSERT_TRUE(reply);
    EXPECT_FALSE((*reply)["result"].value("isError", false));
    // The star searches the whole deck and is expected to find Q1 once. The hit is reported down
    // to its paragraph, r1.c2.p1, whereas the set above named only the cell.
    EXPECT_EQ((*reply)["result"]["content"][0]["text"],
              "~ sl2.sh2.r1.c2.p1 \"First\"\ndry run: nothing saved");
}

}  // namespace
