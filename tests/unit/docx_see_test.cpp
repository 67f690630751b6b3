// The Word see outline: header, paragraph and table lines, the budget cut
// and its footer, ranges, and the errors on the way to the model.

#include <string>

#include <gtest/gtest.h>

#include "docx/docx.hpp"
#include "docx_test_util.hpp"

namespace {

using namespace docxtest;

// Both arguments go into the markup as they are, so ppr is a list of XML elements and text must
// already be escaped.
std::string styled(std::string_view ppr, std::string_view text) {
    return fmt::format("<w:p><w:pPr>{}</w:pPr><w:r><w:t>{}</w:t></w:r></w:p>", ppr, text);
}

// Empty paragraphs are hidden but keep their numbers: the bare paragraph and the one with only
// blanks, a tab and a break are p7 and p8, so the list jumps from p6 to p9. p9 has no text either,
// yet it stays because it holds a picture. The table size is rows by the widest row, so a second
// row of one cell still gives 2x2. Cell texts are cut after 24 characters, and a bar inside a cell
// is escaped to tell it from the separator.
TEST(DocxSee, OutlineOfEveryKindOfBlock) {
    std::string body =
        styled(R"(<w:pStyle w:val="Heading1"/>)", "Title") +
        styled(R"(<w:pStyle w:val="Normal"/>)", "Body") +
        styled("<w:numPr/>", "item") +
        styled(R"(<w:pStyle w:val="ListParagraph"/><w:numPr/>)", "item2") +
        styled(R"(<w:pStyle w:val="Quote"/>)", "quoted") +
        styled(R"(<w:pStyle/><w:numPr/>)", "numbered") +
        "<w:p/>" +
        "<w:p><w:r><w:t xml:space=\"preserve\">  </w:t><w:tab/><w:br/></w:r></w:p>" +
        table(row(cell("<w:p><w:r><w:t>a</w:t></w:r>" + picture("cellpic") + "</w:p>") +
                  cell(para("b|c"))) +
              row(cell(para("a very long cell text that runs past the cut")))) +
        "<w:p><w:pPr><w:pStyle w:val=\"Heading2\"/></w:pPr>" +
        picture("Logo", "the logo") + "</w:p>" +
        para("say \"hi\"\\ now");
    EXPECT_EQ(see(document(body)),
              "name.docx docx 10 paragraphs, 1 table, 2 images, 2 empty hidden\n"
              "p1 h1 \"Title\"\n"
              "p2 \"Body\"\n"
              "p3 li \"item\"\n"
              "p4 li \"item2\"\n"
              "p5 quote \"quoted\"\n"
              "p6 li \"numbered\"\n"
              "t1 table 2x2\n"
              "  r1 a|b\\|c\n"
              "  r2 a very long cell text th\u2026\n"
              "  img1 image \"cellpic\" in t1.r1.c1\n"
              "p9 h2\n"
              "  img2 image \"Logo\" alt=\"the logo\"\n"
              "p10 \"say \\\"hi\\\"\\\\ now\"");
}

// The header ends without a line feed when no lines follow. The section properties are not a block
// and add nothing. A row without cells still gets its line, which then ends in the blank after its
// label.
TEST(DocxSee, HeaderAloneAndEmptyTables) {
    EXPECT_EQ(see(document("")), "name.docx docx 0 paragraphs, 0 tables, 0 images");
    EXPECT_EQ(see(document("<w:sectPr/>"), options(), "report.docx"),
              "report.docx docx 0 paragraphs, 0 tables, 0 images");
    EXPECT_EQ(see(document(table("") + table(row(cell(para("x"))) + row("")))),
              "name.docx docx 0 paragraphs, 2 tables, 0 images\n"
              "t1 table 0x0\n"
              "t2 table 2x1\n"
              "  r1 x\n"
              "  r2 ");
}

// The outline keeps 80 characters of a paragraph and adds the full length, 100, after the quote.
TEST(DocxSee, ParagraphTextsAreCutAndCounted) {
    std::string long_text(100, 'x');
    std::string out = see(document(para(long_text)));
    EXPECT_EQ(out, "name.docx docx 1 paragraph, 0 tables, 0 images\np1 \"" + std::string(80, 'x') +
                       "\u2026\" (100 chars)");
}

// The budget counts bytes, including the header and the line feed of each line, but neither holds
// back the header nor covers the footer. A line is taken only if it fits whole.
TEST(DocxSee, BudgetCutsLinesAndTheFooterNamesTheFirstLeftOut) {
    std::string doc = document(para("aaaa") + para("bbbb") + para("cccc"));
    const std::string header = "name.docx docx 3 paragraphs, 0 tables, 0 images";
    struct Case {
        std::uint64_t budget;
        bool full;
        std::string expected;
    };
    // Each paragraph line costs 10 bytes. With 10 left after the header the first line just fits;
    // with 9 it does not and all three are counted. With 30 all fit and there is no footer. The
    // full flag overrides even a budget of 0.
    const Case cases[] = {
        {0, false, header + "\n\u2026 +3 more; see name.docx p1:p3 or --full"},
        // "p1 \"aaaa\"" is 9 bytes, 10 with its line feed
        {header.size() + 1 + 10, false,
         header + "\np1 \"aaaa\"\n\u2026 +2 more; see name.docx p2:p3 or --full"},
        {header.size() + 1 + 9, false, header + "\n\u2026 +3 more; see name.docx p1:p3 or --full"},
        {header.size() + 1 + 30, false, header + "\np1 \"aaaa\"\np2 \"bbbb\"\np3 \"cccc\""},
        {0, true, header + "\np1 \"aaaa\"\np2 \"bbbb\"\np3 \"cccc\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(see(doc, options(std::nullopt, c.budget, c.full)), c.expected) << c.budget;
}

// Once a line does not fit, the rest is only counted, one for each line that would have been
// written. The footer offers a paragraph range if the first line left out belongs to a paragraph,
// and the table's ref if it is a table row.
TEST(DocxSee, TablesAfterTheCutAreOnlyCounted) {
    std::string t3 = table(row(cell(para("r1"))) + row(cell(para("r2"))) + row(cell(para("r3"))));
    std::string doc = document(para("first") + t3 + para("last") + table(row(cell(para("z")))));
    const std::string header = "name.docx docx 2 paragraphs, 2 tables, 0 images";
    // Cut before anything: p1, the first table and its 3 rows, p2, the
    // second table and its row.
    EXPECT_EQ(see(doc, options(std::nullopt, 0)),
              header + "\n\u2026 +8 more; see name.docx p1:p2 or --full");
    // Cut inside the first table: its last two rows are counted one by one.
    std::string taken = "p1 \"first\"\nt1 table 3x1\n  r1 r1\n";
    // Left out are r2 and r3, the last paragraph, the second table and its row: 2 + 1 + 1 + 1 = 5.
    // The budget ends exactly after r1, so the footer points back to t1 as a whole.
    EXPECT_EQ(see(doc, options(std::nullopt, header.size() + 1 + taken.size())),
              header + "\n" + taken + "\u2026 +5 more; see name.docx t1 or --full");
}

// The first line takes 9 bytes and a line feed, which uses up the 10. The second paragraph and its
// two image lines make the 3 left out, yet the range names just p2, since image lines fall under
// their paragraph.
TEST(DocxSee, ImageLinesAreCountedWithTheirParagraph) {
    std::string doc = document(para("text") + "<w:p>" + picture("a") + picture("b") + "</w:p>");
    const std::string header = "name.docx docx 2 paragraphs, 0 tables, 2 images";
    EXPECT_EQ(see(doc, options(std::nullopt, header.size() + 1 + 10)),
              header + "\np1 \"text\"\n\u2026 +3 more; see name.docx p2:p2 or --full");
}

// The header leaves the nested table out of its table count but includes the nested image in its
// image count. The image has no line in the outline; a zoom still reaches it, but the line names
// no place with "in".
TEST(DocxSee, NestedTableImagesAreCountedButNotListed) {
    std::string nested = table(row(cell("<w:p>" + picture("inner") + "</w:p>")));
    std::string doc = document(table(row(cell(nested + para("x")))));
    EXPECT_EQ(see(doc), "name.docx docx 0 paragraphs, 1 table, 1 image\nt1 table 1x1\n  r1 x");
    EXPECT_EQ(see(doc, options("img1")), "img1 image \"inner\" 1.00x0.50in");
}

// A range gives no header and includes the tables that stand between its paragraphs. Blanks around
// the whole ref are dropped, but not those around the colon.
TEST(DocxSee, Ranges) {
    std::string doc = document(para("one") + para("two") + table(row(cell(para("x")))) +
                               para("three") + "<w:p/>" + para("five"));
    struct Case {
        const char* ref;
        std::uint64_t budget;
        std::string expected;
    };
    const std::string p2_p3 = "p2 \"two\"\nt1 table 1x1\n  r1 x\np3 \"three\"";
    // The hidden p4 gives an empty text rather than an error. Budget 0 leaves out p2, the table,
    // its row and p3, hence +4. A ref that is no range of two p refs gets the hint p8:p40; one
    // that is reversed or out of bounds gets the paragraph count instead. Both quote the range in
    // the case it was typed.
    const Case cases[] = {
        {"p2:p3", 4000, p2_p3},
        {"P2:P3", 4000, p2_p3},
        {" p2:p3\t", 4000, p2_p3},
        {"p3:p3", 4000, "p3 \"three\""},
        {"p4:p4", 4000, ""},
        // the refs of the listed lines run to the document's last paragraph
        {"p2:p3", 0, "\u2026 +4 more; see name.docx p2:p5 or --full"},
        {"P2 : P4", 4000, "error: bad range 'P2 : P4': use p8:p40"},
        {"p1:t1", 4000, "error: bad range 'p1:t1': use p8:p40"},
        {"p1:p2:p3", 4000, "error: bad range 'p1:p2:p3': use p8:p40"},
        {":", 4000, "error: bad range ':': use p8:p40"},
        {"P5:p2", 4000, "error: bad range 'P5:p2' (5 paragraphs)"},
        {"p0:p3", 4000, "error: bad range 'p0:p3' (5 paragraphs)"},
        {"p1:p6", 4000, "error: bad range 'p1:p6' (5 paragraphs)"},
    };
    for (const Case& c : cases) EXPECT_EQ(see(doc, options(c.ref, c.budget)), c.expected) << c.ref;
    // One paragraph is worded in the singular.
    EXPECT_EQ(see(document(para("only")), options("p1:p2")),
              "error: bad range 'p1:p2' (1 paragraph)");
}

TEST(DocxSee, ErrorsOnTheWayToTheModel) {
    EXPECT_EQ(see(document(para("a")), options("p9")), "error: no p9 (1 paragraph)");
    EXPECT_EQ(see(R"(<w:styles xmlns:w="urn:w"/>)"),
              "error: main part is not a Word document (<w:styles>)");
    // Finding the text at position 0 makes this a prefix check, so the byte offset that follows is
    // left open.
    EXPECT_EQ(see("<w:document><w:body></w:document>").rfind("error: XML error near byte", 0), 0u);

    std::vector<testzip::Entry> entries = testzip::office_entries();
    // The first three entries are enough for a Word package; the third is the main part, as in
    // package_bytes. Renaming it leaves the relationship pointing at word/document.xml, which no
    // longer exists.
    entries.resize(3);
    entries[2].name = "word/other.xml";
    // Opening succeeds, so the fault comes from see, which is the first to look up the main part.
    lib::Result<pkg::Package> no_main = pkg::open_package(testzip::build(entries));
    ASSERT_TRUE(no_main.has_value());
    lib::Result<std::string> r = docx::see(*no_main, "name.docx", options());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "package has no part word/document.xml");

    // The second entry holds the package relationships. With an empty list the search ends before
    // a part name is known, hence the other message.
    entries[1].data = R"(<Relationships xmlns="urn:r"/>)";
    lib::Result<pkg::Package> no_rel = pkg::open_package(testzip::build(entries));
    ASSERT_TRUE(no_rel.has_value());
    r = docx::see(*no_rel, "name.docx", options());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "package has no officeDocument relationship");
}

// Five views are tried because each writes its texts along its own path: outline, paragraph,
// table, cell and image.
TEST(DocxSee, DocumentTextCannotReachTheTerminalRaw) {
    // ESC, CR, BEL and the C1 CSI in texts, a style name, image names and run
    // properties all come out in a visible form.
    std::string body =
        "<w:p><w:pPr><w:pStyle w:val=\"X\x1b]0;pwned\x07\"/></w:pPr>"
        "<w:r><w:rPr><w:color w:val=\"\x1b[31m\"/><w:rStyle w:val=\"\xC2\x9B\"/></w:rPr>"
        "<w:t>a\x1b[2Jb&#13;c</w:t></w:r><w:r><w:t>plain</w:t></w:r></w:p>" +
        table(row(cell(para("cell\x1b[1m")))) + "<w:p>" + picture("n\x1b", "d\x1b") + "</w:p>";
    std::string doc = document(body);
    for (const char* ref : {"", "p1", "t1", "t1.r1.c1", "img1"}) {
        // The empty string stands for the outline, which takes no ref at all.
        std::string out = see(doc, *ref ? options(ref) : options());
        EXPECT_EQ(out.find('\x1b'), std::string::npos) << ref << ": " << out;
        EXPECT_EQ(out.find('\x07'), std::string::npos) << ref;
        EXPECT_EQ(out.find('\r'), std::string::npos) << ref;
        EXPECT_EQ(out.find("\xC2\x9B"), std::string::npos) << ref;
        // The escaped form has to be present as well, so a view that merely dropped the control
        // characters would fail.
        EXPECT_NE(out.find("\\u{1B}"), std::string::npos) << ref << ": " << out;
    }
    // The unknown style name is lowercased and escaped like any text. In the first line the two
    // runs join, so "c" from after the carriage return runs into "plain".
    EXPECT_EQ(see(doc, options("p1")),
              "p1 x\\u{1B}]0;pwned\\u{07} \"a\\u{1B}[2Jb\\rcplain\"\n"
              "  runs \"a\\u{1B}[2Jb\\rc\"[#\\u{1B}[31m,style:\\u{9B}] \"plain\"");
}

// A null ref asks for the outline of the whole file.
struct FileCase {
    const char* path;
    const char* ref;
    const char* expected;
};

TEST(DocxSee, RealDocuments) {
    // Both macros have to expand to string literals, since they are joined with the literal beside
    // them.
    const std::string fixtures = QUIREPAD_FIXTURES "/docx/";
    const std::string sample = QUIREPAD_SOURCE_DIR "/samples/sample.docx";
    // In pydocx.docx the empty p4 is hidden, and img1 is counted in the header but has no line,
    // nor a place in its zoom. The outline joins the paragraphs of the last cell with a blank,
    // while the cell zoom lists each, the empty third one included.
    const FileCase cases[] = {
        {"pydocx.docx", nullptr,
         "pydocx.docx docx 7 paragraphs, 1 table, 2 images, 1 empty hidden\n"
         "p1 h1 \"Title of the fixture\"\n"
         "p2 \"plain bold red 11 italic\"\n"
         "p3 listnumber \"first item\"\n"
         "p5 \"line one\\nline twoafter page\"\n"
         "t1 table 2x2\n"
         "  r1 a1|b1\n"
         "  r2 a2|first second\n"
         "p6\n"
         "  img2 image \"Picture 2\"\n"
         "p7 h2 \"Closing\""},
        {"pydocx.docx", "t1.r2.c2",
         "t1.r2.c2.p1 \"first\"\nt1.r2.c2.p2 \"second\"\nt1.r2.c2.p3 \"\""},
        {"pydocx.docx", "p2",
         "p2 \"plain bold red 11 italic\"\n"
         "  runs \"plain \" \"bold red 11\"[b,#FF0000,11pt] \" \" \"italic\"[i]"},
        {"pydocx.docx", "img1", "img1 image \"Picture 1\" 0.25x0.25in"},
        {"pydocx.docx", "img2", "img2 image \"Picture 2\" in p6 2.00x1.00in"},
        // tracked changes (the deletion is not shown), a comment and a frame,
        // which is no image
        {"lo.docx", nullptr,
         "lo.docx docx 4 paragraphs, 0 tables, 0 images\n"
         "p1 \"Kept added text end.\"\n"
         "p2 \"A remark here.\"\n"
         "p3 \"Before frame  after frame.\"\n"
         "p4 \"Last paragraph.\""},
    };
    for (const FileCase& c : cases) {
        std::string out = see_file(fixtures + c.path, c.ref ? options(c.ref) : options());
        EXPECT_EQ(out, c.expected) << c.path << " " << (c.ref ? c.ref : "");
    }
    // The shipped sample is held to its exact outline, so a change to that file must be repeated
    // here.
    EXPECT_EQ(see_file(sample),
              "sample.docx docx 10 paragraphs, 1 table, 1 image\n"
              "p1 h1 \"Quarterly report\"\n"
              "p2 \"Sales grew in every region; the north did best, and the south caught up.\"\n"
              "p3 h2 \"Highlights\"\n"
              "p4 listbullet \"New office opened\"\n"
              "p5 listbullet \"Two products launched\"\n"
              "p6 listbullet \"Costs held flat\"\n"
              "p7 h2 \"Figures\"\n"
              "t1 table 3x3\n"
              "  r1 Region|Q1|Q2\n"
              "  r2 North|120|150\n"
              "  r3 South|90|130\n"
              "p8 \"The logo of the team:\"\n"
              "p9\n"
              "  img1 image \"Picture 1\"\n"
              "p10 \"Prepared by the finance team.\"");
    EXPECT_EQ(see_file(sample, options("t1.r2.c1")), "t1.r2.c1 \"North\"");
}

}  // namespace
