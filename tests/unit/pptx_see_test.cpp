// The PowerPoint see outline: the deck listing with its budget cut and
// footer, ranges, the zoomed views of every kind, and real decks.

#include <string>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "lib/text_fns.hpp"
#include "mcp/json.hpp"
#include "mcp/server.hpp"
#include "process.hpp"
#include "pptx_test_util.hpp"
#include "scratch.hpp"

namespace {

using namespace pptxtest;

// Fifteen lines with no newline at the end: the header, seven lines for slide 1 and seven for
// slide 2. The cut tests count on this, as in 15 - 6 = 9 lines left out, and SampleDeck swaps the
// leading "deck.pptx" for another file name, so the text has to start with it.
const std::string EXAMPLE =
    "deck.pptx pptx 2 slides\n"
    "sl1 \"Quarterly review\"\n"
    "  sh1 title \"Quarterly review\"\n"
    "  sh2 body\n"
    "    p1 li \"Revenue up\"\n"
    "    p2 li2 \"Costs down\"\n"
    "  sh3 pic \"Team photo\"\n"
    "  notes \"Mention the office\"\n"
    "sl2 hidden\n"
    "  sh1 table 2x2\n"
    "    r1 Region|Sales\n"
    "    r2 North|12\n"
    "  sh2 group 2\n"
    "    sh2.sh1 box \"Note\"\n"
    "    sh2.sh2 connector";

TEST(PptxSee, ExampleDeckLineForLine) {
    EXPECT_EQ(see(example_deck()), EXAMPLE);
    // The budget that still holds line 6 but not line 7 leaves nine out and
    // resumes at the rest of the listing from slide 1.
    std::size_t upto6 = 0;
    for (int i = 0; i < 6; ++i) upto6 = EXAMPLE.find('\n', upto6) + 1;
    EXPECT_EQ(see(example_deck(), options(std::nullopt, upto6 + 5)),
              EXAMPLE.substr(0, upto6) +
                  "\u2026 +9 more; see deck.pptx sl1:sl2 or --full");
    // A cut inside the last slide names that slide alone.
    std::size_t upto10 = 0;
    // The budget is exactly the size of ten lines with their newlines, and all ten stay, so the
    // footer itself is not charged against it.
    for (int i = 0; i < 10; ++i) upto10 = EXAMPLE.find('\n', upto10) + 1;
    EXPECT_EQ(see(example_deck(), options(std::nullopt, upto10)),
              EXAMPLE.substr(0, upto10) + "\u2026 +5 more; see deck.pptx sl2 or --full");
    // The header is always shown; --full ignores the budget.
    EXPECT_EQ(see(example_deck(), options(std::nullopt, 1)),
              "deck.pptx pptx 2 slides\n\u2026 +14 more; see deck.pptx sl1:sl2 or --full");
    // The arguments of options are the ref, the budget and the full switch; the same budget of 1
    // without the switch left just the header line.
    EXPECT_EQ(see(example_deck(), options(std::nullopt, 1, true)), EXAMPLE);
}

TEST(PptxSee, ZoomsOfEveryKind) {
    struct Case {
        const char* ref;
        const char* expected;
    };
    // A zoom drops the deck header, and a zoomed shape drops the slide prefix and moves two blanks
    // to the left. Some headings change: the table reads "2x2" in the listing but "2 rows" when
    // zoomed, and pictures and connectors gain their name. A cell zoom lists its paragraphs, so
    // for North the cell ref and its p1 give the same text. Blanks around a range and upper case
    // are accepted.
    const Case cases[] = {
        {"sl2",
         "sl2 hidden\n  sh1 table 2x2\n    r1 Region|Sales\n    r2 North|12\n  sh2 group 2\n"
         "    sh2.sh1 box \"Note\"\n    sh2.sh2 connector"},
        {"SL1.SH2", "sh2 body\n  p1 li \"Revenue up\"\n  p2 li2 \"Costs down\""},
        {"sl2.sh1", "sh1 table 2 rows\n  r1 Region|Sales\n  r2 North|12"},
        {"sl2.sh2", "sh2 group 2\n  sh2.sh1 box \"Note\"\n  sh2.sh2 connector"},
        {"sl2.sh2.sh2", "sh2.sh2 connector name=\"Connector\""},
        {"sl1.notes", "notes\n  p1 \"Mention the office\""},
        {"sl1.notes.p1", "p1 \"Mention the office\""},
        {"sl2.sh1.r2.c1", "p1 \"North\""},
        {"sl2.sh1.r2.c1.p1", "p1 \"North\""},
        {"sl1.sh2.p2", "p2 li2 \"Costs down\""},
        {"sl1.sh3", "sh3 pic \"Team photo\" name=\"Picture 1\" 1.00x0.50in"},
        {"sl1:sl1",
         "sl1 \"Quarterly review\"\n  sh1 title \"Quarterly review\"\n  sh2 body\n"
         "    p1 li \"Revenue up\"\n    p2 li2 \"Costs down\"\n  sh3 pic \"Team photo\"\n"
         "  notes \"Mention the office\""},
        {" SL2:SL2 ",
         "sl2 hidden\n  sh1 table 2x2\n    r1 Region|Sales\n    r2 North|12\n  sh2 group 2\n"
         "    sh2.sh1 box \"Note\"\n    sh2.sh2 connector"},
    };
    for (const Case& c : cases) EXPECT_EQ(see(example_deck(), options(c.ref)), c.expected) << c.ref;
}

TEST(PptxSee, ZoomedCutsNameTheLineLeftOut) {
    // In the zoom of one slide each line carries its own ref.
    EXPECT_EQ(see(example_deck(), options("sl1", 30)),
              "sl1 \"Quarterly review\"\n\u2026 +6 more; see deck.pptx sl1.sh1 or --full");
    // The first three lines take 23 + 31 + 11 = 65 bytes with their newlines. The p1 line needs 23
    // more and would reach 88, over the budget of 70, so it is the one the footer names.
    EXPECT_EQ(see(example_deck(), options("sl1", 70)),
              "sl1 \"Quarterly review\"\n  sh1 title \"Quarterly review\"\n  sh2 body\n"
              "\u2026 +4 more; see deck.pptx sl1.sh2.p1 or --full");
    // Zoomed table rows carry no ref; a zoomed paragraph shows its first
    // line whatever the budget, and the run list counts as left out.
    EXPECT_EQ(see(example_deck(), options("sl2.sh1", 1)), "sh1 table 2 rows\n\u2026 +2 more; --full");
    // The first paragraph has a break and a bold run and so earns a run list; the second is one
    // run without formatting and gets none.
    DeckSpec d;
    d.slides = {{slide(sp("<a:p><a:r><a:t>a</a:t></a:r><a:br/><a:r><a:rPr b=\"1\"/><a:t>b</a:t></a:r></a:p>" +
                          para("plain"))),
                 std::nullopt}};
    // The paragraph line stays although the budget is 1, and the footer offers just --full because
    // a run list has no ref to resume at.
    EXPECT_EQ(see(d, options("sl1.sh1.p1", 1)), "p1 \"a\\nb\"\n\u2026 +1 more; --full");
    // In a shape zoom the budget takes the run list away but keeps each paragraph line, so p2
    // still shows although the omitted line would stand before it.
    EXPECT_EQ(see(d, options("sl1.sh1", 1)),
              "sh1 box\n  p1 \"a\\nb\"\n  p2 \"plain\"\n\u2026 +1 more; --full");
    // The same break appears in two forms: as an escaped \n inside the quoted text, and as an item
    // of its own in the run list.
    EXPECT_EQ(see(d, options("sl1.sh1")),
              "sh1 box\n  p1 \"a\\nb\"\n    runs \"a\" \u2039br\u203a \"b\"[b]\n  p2 \"plain\"");
}

TEST(PptxSee, RangeErrors) {
    DeckSpec d;
    for (int i = 0; i < 5; ++i) d.slides.push_back({slide(""), std::nullopt});
    // These have the right form but can't be met by five slides: the ends are reversed, start at
    // zero or run past the last slide. The message therefore gives the slide count.
    for (const char* bad : {"sl4:sl2", "sl0:sl2", "sl1:sl9"})
        EXPECT_EQ(see(d, options(bad)), fmt::format("error: bad range '{}' (5 slides)", bad)) << bad;
    // These don't have the form of a range, so the message shows the form instead of the count. A
    // blank after the colon is refused, although blanks around the whole range are accepted in
    // ZoomsOfEveryKind.
    for (const char* bad : {"sl2:", "sl2:x3", "a:b", "sl1:sl2:sl3", "sl1: sl2"})
        EXPECT_EQ(see(d, options(bad)), fmt::format("error: bad range '{}': use sl3:sl8", bad)) << bad;
    // Both ends belong to the range, and a slide without shapes still gets its line.
    EXPECT_EQ(see(d, options("sl2:sl3")), "sl2\nsl3");
    // A plain ref goes to the resolver untrimmed.
    EXPECT_EQ(see(d, options(" sl1")),
              "error: bad ref ' sl1': use sl2, sl2.sh3, sl2.sh3.p1, sl2.sh5.sh1, sl3.sh2.r2.c3 or sl2.notes");
}

TEST(PptxSee, EmptyDeckAndTitles) {
    EXPECT_EQ(see(DeckSpec{}), "deck.pptx pptx 0 slides");
    DeckSpec d;
    d.slides = {
        // An empty title placeholder is passed over for the next.
        {slide(sp(para(""), "title") + sp(para("Hello"), "ctrTitle")), std::nullopt},
        // A title inside a group is not looked at.
        {slide(group(sp(para("Inner"), "title"))), std::nullopt},
        // Two paragraphs and a line break join with blanks.
        {slide(sp(para("A") + "<a:p><a:r><a:t>B</a:t></a:r><a:br/><a:r><a:t>C</a:t></a:r></a:p>",
                  "title")),
         std::nullopt},
    };
    // The title on the slide line is separate from the shape lines. In slide 1 both placeholders
    // are listed as title, but only the one with text supplies "Hello". In slide 2 the inner shape
    // is listed as title while the slide line stays bare. In slide 3 the slide line joins
    // everything as "A B C", and the shape lines keep the paragraphs apart and the break as \n.
    EXPECT_EQ(see(d),
              "deck.pptx pptx 3 slides\n"
              "sl1 \"Hello\"\n  sh1 title\n  sh2 title \"Hello\"\n"
              "sl2\n  sh1 group 1\n    sh1.sh1 title \"Inner\"\n"
              "sl3 \"A B C\"\n  sh1 title\n    p1 \"A\"\n    p2 \"B\\nC\"");
}

TEST(PptxSee, ShapeListingLines) {
    std::string long_text(100, 'x');
    DeckSpec d;
    // The rows have three cells and two, so the size must come from the widest row: 2x3. The first
    // paragraph has lvl="1", which counts from zero and is therefore printed as li2.
    d.slides = {{slide(sp(para("Hello", "<a:pPr lvl=\"1\"/>")) +
                       sp(para("") + para(" ") + para("")) +
                       sp(para("") + para("mid") + para("")) +
                       sp(para(long_text), "title") +
                       pic("", "Picture 3") + pic("", "") +
                       table(row(cell(para("a|b")) + cell(para("x")) + cell(para(std::string(30, 'c')))) +
                             row(cell(para("y")) + "<a:tc/>")) +
                       frame("http://schemas.openxmlformats.org/drawingml/2006/chart", "", "Chart 1") +
                       frame("http://schemas.openxmlformats.org/drawingml/2006/diagram") +
                       "<mc:AlternateContent><mc:Choice Requires=\"p14\"/></mc:AlternateContent>"),
                 std::nullopt}};
    // A shape whose paragraphs are all blank shows none of them (sh2), but once one has text the
    // blank ones are listed too (sh3), which keeps the numbers p1 to p3 true to the refs. Titles
    // and text are cut at 80 characters with the full length added; a table cell is cut at 24
    // without it. A pipe inside a cell is escaped so that it can't pass for a separator, and the
    // short second row is not padded to three cells.
    EXPECT_EQ(see(d),
              "deck.pptx pptx 1 slide\n"
              "sl1 \"" + std::string(80, 'x') + "\u2026\" (100 chars)\n"
              "  sh1 box li2 \"Hello\"\n"
              "  sh2 box\n"
              "  sh3 box\n    p1\n    p2 \"mid\"\n    p3\n"
              "  sh4 title \"" + std::string(80, 'x') + "\u2026\" (100 chars)\n"
              "  sh5 pic name=\"Picture 3\"\n"
              "  sh6 pic\n"
              "  sh7 table 2x3\n    r1 a\\|b|x|" + std::string(24, 'c') + "\u2026\n    r2 y|\n"
              "  sh8 chart name=\"Chart 1\"\n"
              "  sh9 smartart name=\"Frame\"\n"
              "  sh10 object");
    // Zooming in on the paragraph lifts the cut at 80 characters, so this is the way to read long
    // text in full.
    EXPECT_EQ(see(d, options("sl1.sh4.p1")), "p1 \"" + long_text + "\"");
    EXPECT_EQ(see(d, options("sl1.sh8")), "sh8 chart name=\"Chart 1\" 10.00x7.50in (read-only)");
    EXPECT_EQ(see(d, options("sl1.sh10")), "sh10 object");
    // The bare a:tc holds no paragraphs, so the zoom has no lines to show; that is an empty result
    // and not an error.
    EXPECT_EQ(see(d, options("sl1.sh7.r2.c2")), "");
}

TEST(PptxSee, NotesOfOneAndSeveralParagraphs) {
    DeckSpec d;
    d.slides = {
        {slide(""), notes_page(sp(para("First") + para("Second"), "body"))},
        {slide(""), notes_page(sp(para("x"), "sldImg") + sp(para("y"), "sldNum"))},
        {slide(""), notes_page(sp(para("Only"), "-"))},
    };
    // One notes paragraph goes on the notes line itself, while two get lines of their own. The
    // page with just sldImg and sldNum adds no notes line to the listing.
    EXPECT_EQ(see(d), "deck.pptx pptx 3 slides\n"
                      "sl1\n  notes\n    p1 \"First\"\n    p2 \"Second\"\n"
                      "sl2\n"
                      "sl3\n  notes \"Only\"");
    // The zoom of a slide gives each notes paragraph its own ref.
    EXPECT_EQ(see(d, options("sl1", 20)), "sl1\n  notes\n\u2026 +2 more; see deck.pptx sl1.notes.p1 or --full");
    EXPECT_EQ(see(d, options("sl1.notes")), "notes\n  p1 \"First\"\n  p2 \"Second\"");
    // What the listing passes over in silence is an error when it is asked for by ref.
    EXPECT_EQ(see(d, options("sl2.notes")), "error: sl2's notes page has no notes placeholder");
}

TEST(PptxSee, RunFormatsAndFieldsInTheParagraphZoom) {
    DeckSpec d;
    // The sz attribute is in hundredths of a point, so 1800 must print as 18pt. The three fields
    // have the types slidenum, datetime1 and none at all, and each has a stored text (3, 1/1/25
    // and ?) that must not appear in the output.
    d.slides = {{slide(sp(
                     "<a:p><a:r><a:rPr b=\"1\" sz=\"1800\"/><a:t>Page </a:t></a:r>"
                     "<a:fld type=\"slidenum\"><a:rPr b=\"1\"/><a:t>3</a:t></a:fld>"
                     "<a:fld type=\"datetime1\"><a:t>1/1/25</a:t></a:fld><a:br><a:rPr b=\"1\"/></a:br>"
                     "<a:r><a:rPr><a:solidFill><a:srgbClr val=\"C00000\"/></a:solidFill><a:hlinkClick r:id=\"\"/></a:rPr><a:t>x</a:t></a:r>"
                     "<a:fld><a:t>?</a:t></a:fld></a:p>")),
                 std::nullopt}};
    // Fields are shown by kind in place of their stored text, and they carry formats as runs do.
    // The bold set on the break is not shown: it stays a plain item in the run list.
    EXPECT_EQ(see(d, options("sl1.sh1.p1")),
              "p1 \"Page \u2039#\u203a\u2039date\u203a\\nx\u2039field\u203a\"\n"
              "  runs \"Page \"[b,18pt] \u2039#\u203a[b] \u2039date\u203a \u2039br\u203a \"x\"[#C00000,link] \u2039field\u203a");
    // The listing shows the same paragraph text but leaves out the run list.
    EXPECT_EQ(see(d), "deck.pptx pptx 1 slide\nsl1\n"
                      "  sh1 box \"Page \u2039#\u203a\u2039date\u203a\\nx\u2039field\u203a\"");
}

TEST(PptxSee, TerminalControlsInDeckTextAreShownEscaped) {
    // Text, names, placeholder types and colours of a crafted deck: no raw
    // control byte but LF may reach the output or the error.
    DeckSpec d;
    // Two literals are split on purpose: a hex escape takes in every hex digit that follows, so
    // without the split the "c" after \x9B and the "e" of "ell" would become part of the escape.
    // The reference &#13; is how a carriage return gets through XML parsing without being turned
    // into a line feed.
    d.slides = {{slide(sp(para("a\x1b[2Jb\xC2\x9B" "c&#13;d"), "ti\x07tle") +
                       sp("<a:p><a:r><a:rPr><a:solidFill><a:srgbClr val=\"\x1b]0;x\x07\"/></a:solidFill></a:rPr><a:t>r</a:t></a:r></a:p>") +
                       pic("alt\x1b", "n\x08") +
                       table(row(cell(para("c\x1b" "ell"))))),
                 notes_page(sp(para("n\x1bote") + para("two"), "body"))}};
    // The checks at the end pick results by position (0 is the whole deck, 3 the zoom of
    // sl1.sh2.p1, 4 the picture, the last one the content type error), so new cases must not shift
    // these.
    std::vector<std::string> outs;
    // The empty string stands for no ref at all and selects options() without arguments.
    for (const char* ref : {"", "sl1", "sl1.sh1", "sl1.sh2.p1", "sl1.sh3", "sl1.sh4", "sl1.notes"})
        outs.push_back(see(d, *ref ? options(ref) : options()));
    // Here the control byte sits in an element name of the slide XML. No exact wording is expected
    // for these two; the byte loop below is their check.
    DeckSpec bad;
    bad.slides = {{std::string("<p:s\x1b[2J/>"), std::nullopt}};
    outs.push_back(see(bad));
    bad.slides = {{std::string("<p:sld\x1b/>"), std::nullopt}};
    outs.push_back(see(bad));
    // The slides have to be good ones again so that the content type is what gets refused.
    bad = example_deck();
    bad.content_type = "application/x\x1b[31m";
    outs.push_back(see(bad));
    for (const std::string& out : outs) {
        for (char c : out) {
            // Where char is signed, the bytes of UTF-8 characters are negative and would count as
            // below 0x20 without this cast.
            auto u = static_cast<unsigned char>(c);
            EXPECT_FALSE((u < 0x20 && u != '\n') || u == 0x7F) << out;
        }
        // U+009B is a control character too, but in UTF-8 it is two bytes above 0x7F, which the
        // loop over single bytes lets pass; hence the search for the pair.
        EXPECT_EQ(out.find("\xC2\x9B"), std::string::npos) << out;
    }
    EXPECT_EQ(outs[0],
              "deck.pptx pptx 1 slide\nsl1\n"
              "  sh1 ti\\u{07}tle \"a\\u{1B}[2Jb\\u{9B}c\\rd\"\n"
              "  sh2 box \"r\"\n"
              "  sh3 pic \"alt\\u{1B}\"\n"
              "  sh4 table 1x1\n    r1 c\\u{1B}ell\n"
              "  notes\n    p1 \"n\\u{1B}ote\"\n    p2 \"two\"");
    // The colour is not checked for being a hex number; its text is printed after the # with the
    // controls escaped.
    EXPECT_EQ(outs[3], "p1 \"r\"\n  runs \"r\"[#\\u{1B}]0;x\\u{07}]");
    EXPECT_EQ(outs[4], "sh3 pic \"alt\\u{1B}\" name=\"n\\u{08}\" 1.00x0.50in");
    EXPECT_EQ(outs.back(),
              "error: this is not a plain presentation (application/x\\u{1B}[31m); quirepad edits "
              "plain .pptx presentations only");
}

// A null ref asks for the listing of the whole deck.
struct FileCase {
    const char* file;
    const char* ref;
    const char* expected;
};

TEST(PptxSee, RealDecks) {
    const std::string fixtures = QUIREPAD_FIXTURES "/pptx/";
    // Slide 2 of pptxgen.pptx has a single notes paragraph with a break in it, so it stays on one
    // line with \n, unlike the two paragraphs in lo.pptx. The bare notes line of slide 3 means
    // that there is a notes placeholder without text; without the placeholder the line would be
    // absent. Empty cells keep their separators, as in "Region||Sales".
    const FileCase cases[] = {
        {"pptxgen.pptx", nullptr,
         "pptxgen.pptx pptx 3 slides\n"
         "sl1 \"Quarterly review\"\n"
         "  sh1 title \"Quarterly review\"\n"
         "  sh2 body \"Body text\"\n"
         "  sh3 box\n"
         "    p1 li \"Revenue up\"\n"
         "    p2 li2 \"Costs down\"\n"
         "    p3 li \"Numberedfirst line\\n\"\n"
         "  sh4 box \"Visit our site now\"\n"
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
         "  notes \"First point\\nSecond point\"\n"
         "sl3 hidden\n"
         "  sh1 chart name=\"Chart 0\"\n"
         "  sh2 sldNum \"\u2039#\u203a\"\n"
         "  notes"},
        {"pptxgen.pptx", "sl1.sh4.p1",
         "p1 \"Visit our site now\"\n"
         "  runs \"Visit \"[#000000] \"our site\"[u,#C00000,link] \" now\"[i,18pt,#000000]"},
        {"pptxgen.pptx", "sl2.sh1.r1.c1", "p1 \"Region\"\n  runs \"Region\"[12pt,#000000]"},
        {"pptxgen.pptx", "sl2.sh2", "sh2 pic \"Team photo\" name=\"Image 0\" 1.00x1.00in"},
        {"pptxgen.pptx", "sl3.sh1", "sh1 chart name=\"Chart 0\" 5.00x3.00in (read-only)"},
        {"lo.pptx", nullptr,
         "lo.pptx pptx 1 slide\n"
         "sl1 \"Shapes and links\"\n"
         "  sh1 title \"Shapes and links\"\n"
         "  sh2 group 2\n"
         "    sh2.sh1 box \"Start\"\n"
         "    sh2.sh2 box \"Inside group\"\n"
         "  sh3 box\n"
         "    p1 \"End\"\n"
         "    p2 \"second line\"\n"
         "  sh4 connector\n"
         "  notes\n"
         "    p1 \"Notes from LibreOffice\"\n"
         "    p2 \"and a second paragraph\""},
        {"lo.pptx", "sl1.notes.p2", "p2 \"and a second paragraph\"\n  runs \"and a second paragraph\"[20pt,#000000]"},
        {"lo.pptx", "sl1.sh2.sh2.p1", "p1 \"Inside group\"\n  runs \"Inside group\"[18pt,#000000]"},
    };
    // The null ref is tested twice because it must neither be passed on as a ref nor be streamed
    // into the message, where a null char pointer is undefined behaviour.
    for (const FileCase& c : cases)
        EXPECT_EQ(see_file(fixtures + c.file, c.ref ? options(c.ref) : options()), c.expected)
            << c.file << " " << (c.ref ? c.ref : "");
}

TEST(PptxSee, SampleDeck) {
    const std::string sample = QUIREPAD_SOURCE_DIR "/samples/sample.pptx";
    std::string expected = EXAMPLE;
    // Nine is the length of "deck.pptx", the one part in which the listing of the sample may
    // differ from EXAMPLE.
    expected.replace(0, 9, "sample.pptx");
    EXPECT_EQ(see_file(sample), expected);
    // A range has no header, which leaves 14 lines. The first six take 23 + 31 + 11 + 23 + 24 + 23
    // = 135 bytes, and the notes line needs 29 more, over the 150 allowed, so eight are left out.
    EXPECT_EQ(see_file(sample, options("sl1:sl2", 150)),
              "sl1 \"Quarterly review\"\n" "  sh1 title \"Quarterly review\"\n" "  sh2 body\n"
              "    p1 li \"Revenue up\"\n" "    p2 li2 \"Costs down\"\n" "  sh3 pic \"Team photo\"\n"
              "\u2026 +8 more; see sample.pptx sl1:sl2 or --full");
}

TEST(PptxSee, CommandLineAndMcpTool) {
    const std::string sample = QUIREPAD_SOURCE_DIR "/samples/sample.pptx";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // These go through the real program, which ends its output with a newline that see() doesn't
    // return. The runs of the sample file carry sizes and colours, so its paragraph zooms have run
    // lists that those of example_deck lack.
    const Case cases[] = {
        {{"see", sample, "sl2"}, "sl2 hidden\n  sh1 table 2x2\n    r1 Region|Sales\n    r2 North|12\n"
                                 "  sh2 group 2\n    sh2.sh1 box \"Note\"\n    sh2.sh2 connector\n"},
        {{"see", sample, "sl1.sh2.p2"}, "p2 li2 \"Costs down\"\n  runs \"Costs down\"[28pt,#000000]\n"},
        {{"see", sample, "sl2.sh1.r2.c1"}, "p1 \"North\"\n  runs \"North\"[18pt,#000000]\n"},
        {{"see", sample, "sl1.notes"}, "notes\n  p1 \"Mention the office\"\n    runs \"Mention the office\"[20pt,#000000]\n"},
    };
    for (const Case& c : cases) {
        testproc::ProcessResult r = testproc::run_quirepad(c.args);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << c.args.back();
    }

    // The MCP tool gives the same text.
    nlohmann::json call = {{"id", 1}, {"method", "tools/call"},
                           {"params", {{"name", "quirepad_see"},
                                       {"arguments", {{"path", sample}, {"ref", "sl2.sh1.r2.c1"}}}}}};
    // The request is answered inside the test process, without a child. It has to be a single
    // line, hence the compact JSON.
    std::optional<std::string> reply = mcp::answer_line(mcp::json_compact(call));
    ASSERT_TRUE(reply);
    nlohmann::json parsed = nlohmann::json::parse(*reply);
    EXPECT_EQ(parsed["result"]["content"][0]["text"], "p1 \"North\"\n  runs \"North\"[18pt,#000000]");
    // A result may leave isError out or set it to false; both count as success.
    EXPECT_FALSE(parsed["result"].contains("isError") && parsed["result"]["isError"] == true);

    // A macro-enabled deck is refused with its content type named.
    std::string dir = testfs::make_temp_dir("pptx-see");
    // With an empty dir the path below would become /macro.pptx, in the root of the file system.
    ASSERT_FALSE(dir.empty());
    DeckSpec macro = example_deck();
    macro.content_type = "application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml";
    const std::string path = dir + "/macro.pptx";
    {
        // The inner block closes the stream, so all bytes are on disk before the child process
        // opens the file. Binary mode keeps the zip data from newline translation.
        std::ofstream f(path, std::ios::binary);
        f << deck_bytes(macro);
    }
    testproc::ProcessResult r = testproc::run_quirepad({"see", path});
    // A refusal shows in three places: exit status 1, nothing on standard output, and the message
    // with its newline on standard error.
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "error: this is a macro-enabled presentation "
              "(application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml); quirepad edits "
              "plain .pptx presentations only\n");
    std::filesystem::remove_all(dir);
}

}  // namespace
