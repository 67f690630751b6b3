// The .odt do planner: dispatch and usage, replace and set, sub, insert,
// delete and style with their guards, the read-back of change lines and the
// shifted-ref note, and a batch saved through the do road.

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "roads/do_road.hpp"
#include "lib/utf8.hpp"
#include "mcp/server.hpp"
#include "odt/plan.hpp"
#include "odt_test_util.hpp"
#include "pkg/zip.hpp"
#include "process.hpp"
#include "script/ops.hpp"

namespace {

using namespace odttest;

// Success and failure share one shape, so a test compares a single string either way. A refused
// batch gives an "error: " reply with empty content, and an op that changes nothing also leaves
// content empty, so an empty content alone doesn't tell the two apart; look at the reply as well.
struct Planned {
    std::string reply;    // the lines joined with LF, or "error: " and the chain
    std::string content;  // the new content.xml, empty when nothing changed
};

// Runs the parser and then the planner on XML held in memory, so no package or file is involved.
// The name "content.xml" passed here is the same key that is looked up in the replaced parts
// below. Leaving styles_xml out means the planner is given no styles.xml.
Planned plan(const std::string& content_xml, std::string_view ops,
             std::optional<std::string> styles_xml = std::nullopt) {
    lib::Result<std::vector<script::Op>> parsed = script::parse_ops(ops);
    EXPECT_TRUE(parsed) << ops;
    lib::Result<pkg::EditResult> r =
        odt::plan_part(content_xml, std::move(styles_xml), "content.xml", *parsed);
    // The whole error chain becomes the reply, and lines from earlier ops of the same batch don't
    // appear. A two-op batch whose second op fails therefore reads as just that failure.
    if (!r) return {"error: " + r.error().display(), ""};
    Planned out;
    for (const std::string& l : r->lines) out.reply += (out.reply.empty() ? "" : "\n") + l;
    // A part missing from the map is how the planner says it has nothing to save. Content then
    // stays empty, which the tests check to tell an edit from a no-op.
    auto it = r->changes.replaced.find("content.xml");
    if (it != r->changes.replaced.end()) out.content = it->second;
    return out;
}

// The new office:text content of a plan, for short expectations.
std::string body_of(const std::string& content_xml) {
    // The search is for the bare tag with no attributes, as the expectations spell it. An opening
    // tag with attributes wouldn't be found and the result would be "?".
    std::size_t a = content_xml.find("<office:text>");
    std::size_t b = content_xml.find("</office:text>");
    // A question mark can't equal an expected body, so a missing element shows up as a plain
    // mismatch instead of an out-of-range substr.
    if (a == std::string::npos || b == std::string::npos) return "?";
    // 13 is the length of "<office:text>", so the piece starts right after the opening tag and
    // ends just before the closing one.
    return content_xml.substr(a + 13, b - a - 13);
}

// Two character styles for the spans in these tests, passed as the second argument of content().
// Having two different ones lets a test see which run's formatting the new text ended up in.
const std::string TEXT_STYLES =
    R"(<style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>)"
    R"(<style:style style:name="I" style:family="text"><style:text-properties fo:font-style="italic"/></style:style>)";

// Each refusal is compared whole, including the op's number and its text as typed, because that is
// what a caller uses to find the failing op in a batch.
TEST(OdtPlan, DispatchAndUsage) {
    std::string doc = content(para("one") + para("two"));
    struct Case {
        std::string ops;
        std::string error;
    };
    // set reports the usage of replace. The keywords of insert count only when bare and in lower
    // case: both Before and the quoted 'before' end in the usage message. In the last row the
    // first op is fine, yet the reply holds nothing but the error of op 2.
    const Case cases[] = {
        {"replace p1", "op 1 `replace p1`: usage: replace <ref> 'text'"},
        {"set p1", "op 1 `set p1`: usage: replace <ref> 'text'"},
        {"sub p1 a", "op 1 `sub p1 a`: usage: sub <ref|*> 'old' 'new'"},
        {"delete", "op 1 `delete`: usage: delete <ref>"},
        {"style p1", "op 1 `style p1`: usage: style <ref> <StyleName>"},
        {"clear p1", "op 1 `clear p1`: unknown verb 'clear' for odt; use replace, set, sub, insert, delete, style"},
        {"insert", "op 1 `insert`: usage: insert [before|after] <ref> 'text'"},
        {"insert Before p1 x", "op 1 `insert Before p1 x`: usage: insert [before|after] <ref> 'text'"},
        {"insert 'before' p1 x", "op 1 `insert 'before' p1 x`: usage: insert [before|after] <ref> 'text'"},
        {"replace p1 'x'; replace p9 'y'", "op 2 `replace p9 'y'`: no p9 (2 paragraphs)"},
    };
    for (const Case& c : cases) EXPECT_EQ(plan(doc, c.ops).reply, "error: " + c.error) << c.ops;
    // With neither before nor after given, insert goes after the ref. The new paragraph becomes p2
    // and the old p2 becomes p3, which is what the shifted note warns about.
    Planned after = plan(doc, "insert p1 x");
    EXPECT_EQ(after.reply, "+ p2 \"x\"\n\u00b7 refs after p1 shifted");
    EXPECT_EQ(body_of(after.content), "<text:p>one</text:p><text:p>x</text:p><text:p>two</text:p>");
    // No edit at all: no line, and nothing to save.
    Planned none = plan(content("<text:p/>" + para("x")), "replace p1 ''");
    // Putting empty text into an empty paragraph is accepted but leaves the XML as it was, so
    // there is neither a change line nor a new part.
    EXPECT_EQ(none.reply, "");
    EXPECT_EQ(none.content, "");
}

// The new text takes the place and formatting of the first text run. The other runs are dropped,
// while things that aren't text, such as bookmarks and notes, must survive.
TEST(OdtPlan, ReplaceKeepsTheFirstRunsPlaceAndWhatIsNotText) {
    // Gives the new body, or the reply when nothing was written, so edits and refusals fit the
    // same comparison. The text is pasted between single quotes, so a quote inside it would end
    // the argument early.
    auto replaced = [&](const std::string& inner, std::string_view text) {
        Planned p = plan(content(para(inner), TEXT_STYLES),
                         fmt::format("replace p1 '{}'", text));
        return p.content.empty() ? p.reply : body_of(p.content);
    };
    const std::string b = R"(<text:span text:style-name="B">)";
    const std::string i = R"(<text:span text:style-name="I">)";
    EXPECT_EQ(replaced(b + "Hello</text:span> World", "New"), "<text:p>" + b + "New</text:span></text:p>");
    // The second span is left with no content once its text goes, so it is removed too instead of
    // staying behind as an empty element.
    EXPECT_EQ(replaced(b + "Hello</text:span>" + i + "World</text:span>", "New"),
              "<text:p>" + b + "New</text:span></text:p>");
    // Here the second span still holds a bookmark after losing its text. Removing the span would
    // lose the bookmark, so it stays.
    EXPECT_EQ(replaced(b + "Hello</text:span>" + i + "World<text:bookmark text:name=\"m\"/></text:span>", "New"),
              "<text:p>" + b + "New</text:span>" + i + "<text:bookmark text:name=\"m\"/></text:span></text:p>");
    // Indentation before the first span is not the first run: the span keeps
    // the text formatted, the indentation goes with the old text.
    EXPECT_EQ(replaced("\n  " + b + "Hello</text:span>", "New"), "<text:p>" + b + "New</text:span></text:p>");
    EXPECT_EQ(replaced("\n\t" + b + "Hello</text:span>\n\t" + i + "World</text:span>\n", "New"),
              "<text:p>" + b + "New</text:span></text:p>");
    // Nothing but dropped white space and an empty span: read as an empty
    // paragraph, the text goes in its place and the white space goes.
    EXPECT_EQ(replaced("\n  " + b + "</text:span>\n", "New"), "<text:p>New</text:p>");
    // The old tab goes with the old text and the new one is written as an element. Of the two
    // blanks the first stays a character and the second becomes text:s, because a plain second
    // blank would collapse when read.
    EXPECT_EQ(replaced("a<text:tab/>b", "x\ty  z"), "<text:p>x<text:tab/>y <text:s/>z</text:p>");
    // A self-closing paragraph has no inside to write to, so it has to be opened into a start and
    // an end tag around the text.
    EXPECT_EQ(body_of(plan(content("<text:p/>"), "replace p1 x").content), "<text:p>x</text:p>");
    // The note stays, with the paragraph in its body untouched, and the new text goes where the
    // first run was, in front of it. The run after the note is dropped.
    EXPECT_EQ(replaced("a<text:note><text:note-body><text:p>n</text:p></text:note-body></text:note>b", "z"),
              "<text:p>z<text:note><text:note-body><text:p>n</text:p></text:note-body></text:note></text:p>");
    // A field's shown text is part of what the paragraph reads as, but it isn't a run that replace
    // may rewrite, so the op is refused and the message points to sub, which can work around the
    // field.
    EXPECT_EQ(replaced("Page <text:page-number>1</text:page-number>", "x"),
              "error: op 1 `replace p1 'x'`: p1 holds a field or other special text; edit around it with sub");
    EXPECT_EQ(replaced("a<text:change-start text:change-id=\"c\"/>b", "x"),
              "error: op 1 `replace p1 'x'`: p1 has tracked changes; accept or reject them in the editor first");
    // The character is refused before anything is written, and the echo of the op shows it
    // escaped, so the raw byte doesn't get into the message.
    EXPECT_EQ(plan(content(para("a")), "replace p1 'a\x01'").reply,
              "error: op 1 `replace p1 'a\\u{01}'`: text contains control character U+0001, which XML can't store");
    // The change line shows the paragraph's text as read back.
    EXPECT_EQ(plan(content(para("a")), "replace p1 '  two  '").reply, "~ p1 \"  two  \"");
}

// A change marked from one paragraph to another holds the paragraphs
// between its marks too: editing one would slip into someone's pending change.
TEST(OdtPlan, ParagraphsBetweenTheMarksOfAChangeHaveTrackedChanges) {
    // Declares the region for ct1 alone. The document below also uses ct2, which has no region
    // here, and its start mark still has to count as tracked.
    const std::string changes =
        "<text:tracked-changes><text:changed-region text:id=\"ct1\"><text:insertion><office:change-info/>"
        "</text:insertion></text:changed-region></text:tracked-changes>";
    // The numbering the cases rely on: p1 opens ct1, p2 and t1 lie between the marks, p3 closes
    // it, p4 is free, p5 opens ct2 and p6 follows with no end mark. The cell's paragraph takes no
    // p number of its own.
    const std::string doc = content(
        changes + para("one<text:change-start text:change-id=\"ct1\"/>a") + para("two") +
        "<table:table><table:table-row><table:table-cell><text:p>in cell</text:p></table:table-cell>"
        "</table:table-row></table:table>" +
        para("b<text:change-end text:change-id=\"ct1\"/>three") + para("after") +
        para("open<text:change-start text:change-id=\"ct2\"/>") + para("never closed"));
    const std::string tracked = "has tracked changes; accept or reject them in the editor first";
    struct Case {
        std::string ops;
        std::string error;  // empty: the op goes through
    };
    // The refusal must come from every verb, including sub * when its match sits in a tracked cell
    // that the op didn't name. For inserts the gap matters, not the neighbour: after p1 lies
    // inside ct1 and is refused, while before p1 lies outside it and passes, though the ref is the
    // same tracked paragraph.
    const Case cases[] = {
        {"replace p2 'x'", "p2 " + tracked},
        {"delete p2", "p2 " + tracked},
        {"sub p2 'two' 'x'", "p2 " + tracked},
        {"style p2 Heading", "p2 " + tracked},
        {"set t1.r1.c1 'x'", "t1.r1.c1 " + tracked},
        {"delete t1", "t1 " + tracked},
        {"sub * 'cell' 'x'", "t1.r1.c1 " + tracked},
        {"replace p1 'x'", "p1 " + tracked},
        {"replace p3 'x'", "p3 " + tracked},
        // A start without its end holds the rest of the document.
        {"replace p6 'x'", "p6 " + tracked},
        {"replace p4 'x'", ""},
        // A new paragraph between the marks would join the change.
        {"insert after p1 'x'", "p1 " + tracked},
        {"insert before p3 'x'", "p3 " + tracked},
        {"insert before t1 'x'", "t1 " + tracked},
        {"insert after p6 'x'", "p6 " + tracked},
        {"insert before p1 'x'", ""},
        {"insert after p3 'x'", ""},
        {"insert before p5 'x'", ""},
    };
    for (const Case& c : cases) {
        Planned p = plan(doc, c.ops);
        // For ops that go through it is enough that a new content.xml came out; the reply is
        // printed on failure because it then holds the reason for the refusal.
        if (c.error.empty()) EXPECT_FALSE(p.content.empty()) << c.ops << ": " << p.reply;
        else EXPECT_EQ(p.reply, fmt::format("error: op 1 `{}`: {}", c.ops, c.error)) << c.ops;
    }
}

// The attributes are pasted straight after the element name, so the caller must start them with a
// blank, as in " table:number-rows-repeated=...". The same holds for cell below.
std::string row(std::string_view cells, std::string_view attrs = "") {
    return fmt::format("<table:table-row{}>{}</table:table-row>", attrs, cells);
}
std::string cell(std::string_view inner, std::string_view attrs = "") {
    return fmt::format("<table:table-cell{}>{}</table:table-cell>", attrs, inner);
}
std::string table(std::string_view rows) { return fmt::format("<table:table>{}</table:table>", rows); }

TEST(OdtPlan, ReplaceOfCellsAndTheirRefusals) {
    // The first row has a cell of three paragraphs and one with a nested table. In the second, one
    // element repeated twice stands for c1 and c2, so the covered cell is c3. In the third, c1
    // keeps a frame in its second paragraph and c2 has no paragraph at all.
    std::string doc = content(table(
        row(cell(para("a") + para("b") + para("c")) + cell(para("d") + table(row(cell(para("n")))))) +
        row(cell(para("r"), R"( table:number-columns-repeated="2")") + "<table:covered-table-cell/>") +
        row(cell(para("x") + para("pic <draw:frame><draw:image/></draw:frame>")) + cell(""))) + para("end"));
    // Setting a cell replaces everything in it: the three paragraphs become a single one holding
    // the new text.
    Planned three = plan(doc, "set t1.r1.c1 'all'");
    EXPECT_EQ(three.reply, "~ t1.r1.c1 \"all\"");
    EXPECT_NE(body_of(three.content).find("<table:table-cell><text:p>all</text:p></table:table-cell>"),
              std::string::npos) << three.content;
    struct Case {
        std::string ops;
        std::string error;
    };
    // A set is refused where writing one paragraph would lose or spread something: a nested table,
    // a frame in another paragraph, or a cell element that stands for several cells. Naming a
    // paragraph inside a repeated cell must not get round this, so that path has its own refusal
    // at the end.
    const Case cases[] = {
        {"set t1.r1.c2 x", "op 1 `set t1.r1.c2 x`: t1.r1.c2 holds a nested table; edit a paragraph instead"},
        {"set t1.r2.c1 x", "op 1 `set t1.r2.c1 x`: t1.r2.c1 is part of a repeated run of cells; editing it isn't supported"},
        {"set t1.r2.c3 x", "op 1 `set t1.r2.c3 x`: t1.r2.c3 is covered by a merged cell; set the cell that spans it"},
        {"set t1.r3.c2 x", "op 1 `set t1.r3.c2 x`: t1.r3.c2 has no paragraph"},
        {"set t1.r3.c1 x",
         "op 1 `set t1.r3.c1 x`: t1.r3.c1 holds an image or frame in another of its paragraphs, which "
         "replace would delete; replace one of its paragraphs instead (t1.r3.c1.p1)"},
        {"replace t1 x", "op 1 `replace t1 x`: set a cell instead, e.g. t1.r1.c1"},
        {"replace img1 x", "op 1 `replace img1 x`: images are read-only for now"},
        {"replace t1.r2.c1.p1 x",
         "op 1 `replace t1.r2.c1.p1 x`: t1.r2.c1 is in a repeated run of table cells; editing it would "
         "change every copy, so it isn't supported"},
    };
    for (const Case& c : cases) EXPECT_EQ(plan(doc, c.ops).reply, "error: " + c.error) << c.ops;
    // Replacing the paragraph itself keeps the frame in the other one.
    EXPECT_EQ(plan(doc, "replace t1.r3.c1.p1 y").reply, "~ t1.r3.c1.p1 \"y\"");
}

TEST(OdtPlan, SubAcrossSpansAndSpacesButNotTabs) {
    const std::string b = R"(<text:span text:style-name="B">)";
    // p1 has a text:s and a span border to match across, p2 a tab, p3 a field. The table has one
    // row repeated once, which is an ordinary row, and one repeated twice, whose single cell
    // element stands for two rows and may not be edited.
    std::string doc = content(para("a<text:s/>b, " + b + "bold</text:span> word") + para("a<text:tab/>b") +
                                  para("Page <text:page-number>1</text:page-number> of word") +
                                  table(row(cell(para("word"), R"( table:number-rows-repeated="1")")) +
                                        row(cell(para("word")), R"( table:number-rows-repeated="2")")),
                              TEXT_STYLES);
    // The text:s in p1 reads as a blank, so 'a b' matches there. In p2 a tab stands between the
    // letters, so that paragraph isn't touched and gets no line.
    Planned ab = plan(doc, "sub * 'a b' 'A  B'");
    EXPECT_EQ(ab.reply, "~ p1 \"A  B, bold word\"");
    // The changed runs are rewritten whole; the trailing blank of ", " stays
    // a blank, which suppresses white space after it as it did.
    EXPECT_NE(body_of(ab.content).find("<text:p>A <text:s/>B, <text:span"), std::string::npos) << ab.content;
    // The match starts inside the bold span and ends after it. The d that doesn't change stays in
    // the span, and the hyphen lands in the plain run, so the formatting border doesn't move.
    Planned across = plan(doc, "sub p1 'd w' 'd-w'");
    EXPECT_EQ(across.reply, "~ p1 \"a b, bold-word\"") << across.content;
    EXPECT_NE(across.content.find(b + "bold</text:span>-word"), std::string::npos) << across.content;
    // Around a field it still works; two subs on different runs of one
    // paragraph give one line, with the final text.
    EXPECT_EQ(plan(doc, "sub p3 'of' 'in'").reply, "~ p3 \"Page 1 in word\"");
    // The two words sit in different runs, bold in the span and word after it, so the edits don't
    // collide. Two subs that hit the same run are refused, as the last case below shows.
    EXPECT_EQ(plan(doc, "sub p1 bold BOLD; sub p1 word WORD").reply, "~ p1 \"a b, BOLD WORD\"");
    // Replacing a word with itself still counts as a match and gets a change line, but the XML
    // comes out the same, so there is nothing to save.
    EXPECT_EQ(plan(doc, "sub p1 'word' 'word'").reply, "~ p1 \"a b, bold word\"");
    EXPECT_EQ(plan(doc, "sub p1 'word' 'word'").content, "");
    // A table ref limits sub to that table's cells. The repeated second row holds the same word
    // and is passed over without an error, because the op named the table and not that cell.
    EXPECT_EQ(plan(doc, "sub t1 'word' 'x'").reply, "~ t1.r1.c1 \"x\"");
    struct Case {
        std::string ops;
        std::string error;
    };
    const Case cases[] = {
        {"sub p2 'a\tb' x", "op 1 `sub p2 'a\\u{09}b' x`: no match for \"a\\tb\" (matches can't span a tab, line "
                            "break, field or unusual spacing; paragraphs in repeated table cells are skipped)"},
        {"sub t1.r2.c1 word x", "op 1 `sub t1.r2.c1 word x`: t1.r2.c1 is part of a repeated run of cells; editing it isn't supported"},
        {"sub p1 '' x", "op 1 `sub p1 '' x`: 'old' text is empty"},
        {"sub p1 a 'x\ny'", "op 1 `sub p1 a 'x\\ny'`: sub can't insert line breaks or tabs; use replace"},
        {"sub img1 a b", "op 1 `sub img1 a b`: no img1 (0 images)"},
        {"sub p1 word x; sub p1 word y", "ops 1 and 2 edit the same element; run them in separate `do` calls"},
    };
    for (const Case& c : cases) EXPECT_EQ(plan(doc, c.ops).reply, "error: " + c.error) << c.ops;
    // The word exists only in a row that sub * skips, so the op ends as a no-match instead of
    // succeeding with no change.
    std::string only_repeated = content(para("x") + table(row(cell(para("word")), R"( table:number-rows-repeated="2")")));
    EXPECT_TRUE(plan(only_repeated, "sub * word x").reply.starts_with("error: op 1 `sub * word x`: no match for \"word\""));
    EXPECT_EQ(plan(content(para("a<text:change-start text:change-id=\"c\"/>b")), "sub p1 a x").reply,
              "error: op 1 `sub p1 a x`: p1 has tracked changes; accept or reject them in the editor first");
}

// A producer that indents its XML, or writes white space around inline
// elements, leaves text whose spacing the white-space rule collapses: sub
// finds it as LibreOffice shows it, and the rewritten runs read back as the
// reply says.
TEST(OdtPlan, SubMatchesTextWhoseSpacingCollapses) {
    const std::string b = R"(<text:span text:style-name="B">)";
    // In p1 the line feed with two tabs, and also the double blank, each read as one blank, giving
    // "Dear Mr Smith,". In p4 an element from a foreign namespace stands between two blanks; it
    // shows nothing, so the text reads "x costs" and has to match across it.
    std::string doc = content(
        para("Dear\n\t\tMr  Smith,") + para(b + "John </text:span>\n\t\tSmith costs") +
            para(R"(name: <text:meta xml:id="m1">John </text:meta> . Costs)") +
            para("x <foo:y xmlns:foo=\"http://example.com/foo\"/> costs"),
        TEXT_STYLES);
    struct Case {
        std::string ops;
        std::string reply;
        std::string body;  // a piece of the new office:text
    };
    const Case cases[] = {
        {"sub p1 'Mr Smith' 'Ms Jones'", "~ p1 \"Dear Ms Jones,\"", "<text:p>Dear Ms Jones,</text:p>"},
        {"sub p1 'Dear Mr' 'Hello Mr'", "~ p1 \"Hello Mr Smith,\"", "<text:p>Hello Mr Smith,</text:p>"},
        // The span's trailing blank stays a blank, so the line feed and tabs
        // after it still read as nothing.
        {"sub p2 'John' 'Jane'", "~ p2 \"Jane Smith costs\"", b + "Jane </text:span>"},
        {"sub p2 'John Smith' 'J. Smith'", "~ p2 \"J. Smith costs\"", b + "J. </text:span>"},
        // After the metadata's blank the one before the dot is no blank.
        {"sub p3 '. Costs' '. Fees'", "~ p3 \"name: John . Fees\"", "</text:meta>. Fees</text:p>"},
        {"sub p4 'x costs' 'x fees'", "~ p4 \"x fees\"", "/>fees</text:p>"},
    };
    // Both sides are checked, because a reply could look right while the written XML, read again
    // under the white-space rule, would gain or lose a blank.
    for (const Case& c : cases) {
        Planned r = plan(doc, c.ops);
        EXPECT_EQ(r.reply, c.reply) << c.ops;
        EXPECT_NE(body_of(r.content).find(c.body), std::string::npos) << c.ops << "\n" << body_of(r.content);
    }
    // Text in the metadata is no run to rewrite.
    EXPECT_TRUE(plan(doc, "sub p3 'John' 'Jane'").reply.starts_with("error: op 1 `sub p3 'John' 'Jane'`: no match"));
}

// sub * edits the body's paragraphs and those of its tables' cells; what it
// leaves in nested tables, text boxes, headers and footers is counted in one
// note, and a no-match error says where the text is.
TEST(OdtPlan, SubStarCountsWhatItLeaves) {
    // Anchored as a character, the box sits inside p1, yet its text isn't part of what p1 reads
    // as: the change line for p1 shows just "Our expenses".
    const std::string box =
        R"(<draw:frame text:anchor-type="as-char"><draw:text-box><text:p>Box costs</text:p></draw:text-box></draw:frame>)";
    // Holds the search word twice, once in each paragraph, and "tariff" once, which the no-match
    // case further down needs.
    const std::string nested = table(row(cell(para("Nested costs") + para("more costs, tariff"))));
    // The footnote at the end also contains the word, but the expected totals below leave it out.
    const std::string doc = content(
        para("Our costs" + box) + table(row(cell(para("Cell costs") + nested))) +
        para("Note<text:note><text:note-body><text:p>costs</text:p></text:note-body></text:note>"));
    // One header and one left footer hold the word. The left header has it too, but is switched
    // off with display="false", so it must not be counted.
    const std::string pages = fmt::format(
        R"(<?xml version="1.0" encoding="UTF-8"?><office:document-styles{}><office:master-styles>)"
        R"(<style:master-page style:name="Standard"><style:header><text:p>Header costs</text:p></style:header>)"
        R"(<style:header-left style:display="false"><text:p>costs</text:p></style:header-left>)"
        R"(<style:footer-left><text:p>Footer costs</text:p></style:footer-left></style:master-page>)"
        R"(</office:master-styles></office:document-styles>)",
        NAMESPACES);
    // The five left over are two in the nested table and one each in the header, the left footer
    // and the text box. Two places are edited, the body paragraph and the outer cell.
    Planned all = plan(doc, "sub * 'costs' 'expenses'", pages);
    EXPECT_EQ(all.reply,
              "~ p1 \"Our expenses\"\n~ t1.r1.c1 \"Cell expenses\"\n"
              "\u00b7 5 more in a nested table, a header, a footer and a text box, not changed");
    EXPECT_NE(all.content.find("Nested costs"), std::string::npos);
    EXPECT_NE(all.content.find("Box costs"), std::string::npos);
    // Without styles.xml the body's places alone; a ref counts nothing.
    EXPECT_EQ(plan(doc, "sub * 'costs' 'expenses'").reply,
              "~ p1 \"Our expenses\"\n~ t1.r1.c1 \"Cell expenses\"\n"
              "\u00b7 3 more in a nested table and a text box, not changed");
    EXPECT_EQ(plan(doc, "sub t1 'costs' 'expenses'", pages).reply, "~ t1.r1.c1 \"Cell expenses\"");
    // The word occurs nowhere else, so there is no note about places left unchanged.
    EXPECT_EQ(plan(doc, "sub * 'Our' 'My'", pages).reply, "~ p1 \"My costs\"");
    EXPECT_EQ(plan(doc, "sub * 'tariff' 'fee'", pages).reply,
              "error: op 1 `sub * 'tariff' 'fee'`: no match for \"tariff\" (matches can't span a tab, line "
              "break, field or unusual spacing; paragraphs in repeated table cells are skipped); it occurs once "
              "in a nested table, which sub * doesn't change");
    EXPECT_EQ(plan(doc, "sub * 'Header' 'Top'", pages).reply,
              "error: op 1 `sub * 'Header' 'Top'`: no match for \"Header\" (matches can't span a tab, line "
              "break, field or unusual spacing; paragraphs in repeated table cells are skipped); it occurs once "
              "in a header, which sub * doesn't change");
    // When the text isn't in the skipped places either, the message stops after the general hint
    // and names no place.
    EXPECT_TRUE(plan(doc, "sub * 'absent' 'x'", pages).reply.ends_with("are skipped)"));
}

TEST(OdtPlan, InsertTakesItsNeighboursLook) {
    // Three ways for a paragraph to start a page: PB has a break and a parent style, Lone has a
    // break and no parent, and MP switches the master page. A new neighbour must not copy any of
    // these, or it would start a page of its own.
    const std::string automatic =
        R"(<style:style style:name="PB" style:family="paragraph" style:parent-style-name="Standard">)"
        R"(<style:paragraph-properties fo:break-before="page"/></style:style>)"
        R"(<style:style style:name="Lone" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/></style:style>)"
        R"(<style:style style:name="MP" style:family="paragraph" style:master-page-name="Landscape"/>)";
    const std::string common = styles(R"(<style:style style:name="Standard" style:family="paragraph"/>)"
                                      R"(<style:style style:name="Heading_20_2" style:family="paragraph"/>)");
    // The refs used below: p1 is the heading, p2 to p4 carry PB, Lone and MP, p5 is the first list
    // item, p6 and p7 share the second, t1 is the table and p8 the numbered paragraph.
    std::string doc = content(
        R"(<text:h text:style-name="Heading_20_2" text:outline-level="2">H</text:h>)"
        R"(<text:p text:style-name="PB">pb</text:p><text:p text:style-name="Lone">lone</text:p>)"
        R"(<text:p text:style-name="MP">mp</text:p>)"
        "<text:list><text:list-item><text:p>i1</text:p></text:list-item>"
        "<text:list-item><text:p>i2a</text:p><text:p>i2b</text:p></text:list-item></text:list>" +
            table(row(cell(para("c")))) +
            "<text:numbered-paragraph><text:p>num</text:p></text:numbered-paragraph>",
        automatic);
    // Puts the reply in front of the new body, so one string can be checked for both the change
    // line and the XML. A refusal comes back as the reply alone.
    auto inserted = [&](std::string_view ops) {
        Planned p = plan(doc, ops, common);
        if (p.content.empty()) return p.reply;
        return p.reply + "\n" + body_of(p.content);
    };
    // After a heading the new paragraph is a heading too, with the same element, style and outline
    // level.
    std::string h = inserted("insert p1 x");
    EXPECT_NE(h.find(R"(H</text:h><text:h text:style-name="Heading_20_2" text:outline-level="2">x</text:h>)"),
              std::string::npos) << h;
    EXPECT_TRUE(h.starts_with("+ p2 \"x\"\n\u00b7 refs after p1 shifted")) << h;
    // PB can't be copied because of its page break, so the new paragraph takes the parent,
    // Standard. Lone has no parent to fall back on, and there the new paragraph gets no style
    // name.
    EXPECT_NE(inserted("insert p2 x").find(R"(pb</text:p><text:p text:style-name="Standard">x</text:p>)"),
              std::string::npos);
    EXPECT_NE(inserted("insert p3 x").find("lone</text:p><text:p>x</text:p>"), std::string::npos);
    EXPECT_NE(inserted("insert p4 x").find(R"(mp</text:p><text:p>x</text:p>)"),
              std::string::npos);
    // A paragraph put in front would fall before the switch of page style, so before is refused
    // while after is allowed.
    EXPECT_EQ(inserted("insert before p4 x"),
              "error: op 1 `insert before p4 x`: p4 starts a page style (it holds a page break or page "
              "layout); insert after it");
    // An item with a single paragraph gets a new item after it, which continues the list. The
    // second item has two paragraphs, so an insert after p7 joins that same item.
    EXPECT_NE(inserted("insert p5 x").find("<text:list-item><text:p>i1</text:p></text:list-item>"
                                           "<text:list-item><text:p>x</text:p></text:list-item>"),
              std::string::npos);
    EXPECT_NE(inserted("insert p7 x").find("<text:p>i2b</text:p><text:p>x</text:p></text:list-item>"),
              std::string::npos);
    // The ampersand is escaped in the XML but shown plain in the reply. The new paragraph is p8,
    // since seven body paragraphs come before the table and the one in its cell isn't counted.
    std::string after_table = inserted("insert after t1 'a&b'");
    EXPECT_NE(after_table.find("</table:table><text:p>a&amp;b</text:p>"), std::string::npos) << after_table;
    EXPECT_TRUE(after_table.starts_with("+ p8 \"a&b\"\n\u00b7 refs after t1 shifted")) << after_table;
    EXPECT_EQ(inserted("insert p8 x"),
              "error: op 1 `insert p8 x`: inserting next to a numbered paragraph isn't supported yet");
    EXPECT_EQ(inserted("insert t1.r1.c1 x"), "error: op 1 `insert t1.r1.c1 x`: insert goes before or after a paragraph or table");
    // A paragraph in a cell moves no body ref.
    EXPECT_TRUE(inserted("insert before t1.r1.c1.p1 x").starts_with("+ t1.r1.c1.p1 \"x\"\n<text:h")) ;
    // Refs are read after all inserts; the note names the earliest block.
    std::string five = content(para("1") + para("2") + para("3") + para("4") + para("5"));
    // Both refs mean the document as it was before the batch. Once x is p3, the old p3 is p4, so y
    // ends up as p5.
    EXPECT_EQ(plan(five, "insert after p2 x; insert after p3 y").reply,
              "+ p3 \"x\"\n+ p5 \"y\"\n\u00b7 refs after p2 shifted");
    // The new paragraph would be p5 after the insert, but the deleted p1 pulls it back to p4. The
    // note names p1 because it is the earliest block that moved others.
    EXPECT_EQ(plan(five, "insert after p4 x; delete p1").reply, "+ p4 \"x\"\n- p1\n\u00b7 refs after p1 shifted");
}

TEST(OdtPlan, DeleteAndItsGuards) {
    std::string two_items = content(para("keep") + "<text:list><text:list-item><text:p>a</text:p></text:list-item>"
                                    "<text:list-item><text:p>b</text:p></text:list-item></text:list>");
    // With both items gone the list itself is removed too, not left as an empty element. Deleting
    // one item alone keeps the list around the other.
    Planned both = plan(two_items, "delete p2; delete p3");
    EXPECT_EQ(both.reply, "- p2\n- p3\n\u00b7 refs after p2 shifted");
    EXPECT_EQ(body_of(both.content), "<text:p>keep</text:p>");
    EXPECT_EQ(body_of(plan(two_items, "delete p2").content),
              "<text:p>keep</text:p><text:list><text:list-item><text:p>b</text:p></text:list-item></text:list>");

    // p1 has a comment, p2 just a bookmark, t1 a footnote in a cell and t2 a footnote one table
    // deeper. The table cases need the guard to look through everything that would be deleted, not
    // just the paragraph named.
    std::string doc = content(
        para("a<office:annotation><text:p>c</text:p></office:annotation>") +
        para("b<text:bookmark text:name=\"m\"/>") +
        table(row(cell(para("n<text:note><text:note-body><text:p>x</text:p></text:note-body></text:note>")))) +
        table(row(cell(table(row(cell(para("<text:note><text:note-body><text:p>x</text:p></text:note-body></text:note>"))))))));
    struct Case {
        std::string ops;
        std::string result;
    };
    // A bookmark is allowed to go with its paragraph, unlike a comment anchor or a note.
    const Case cases[] = {
        {"delete p1", "error: op 1 `delete p1`: p1 holds a comment anchor; deleting it would orphan the comment"},
        {"delete p2", "- p2\n\u00b7 refs after p2 shifted"},
        {"delete t1", "error: op 1 `delete t1`: t1 holds a footnote or endnote; deleting it would lose the note"},
        // A note in a table nested in a cell counts as well.
        {"delete t2", "error: op 1 `delete t2`: t2 holds a footnote or endnote; deleting it would lose the note"},
        {"delete t1.r1.c1", "error: op 1 `delete t1.r1.c1`: delete takes a paragraph or table"},
    };
    for (const Case& c : cases) EXPECT_EQ(plan(doc, c.ops).reply, c.result) << c.ops;

    // The guard counts what earlier ops of the same call deleted.
    std::string pair = content(para("one") + para("two") + table(row(cell(para("c")))));
    // Two paragraphs exist, so p1 alone could go; after that p2 is the last one left. The table
    // that remains doesn't count as a paragraph, and neither does the one in its cell.
    EXPECT_EQ(plan(pair, "delete p1; delete p2").reply,
              "error: op 2 `delete p2`: p2 is the only paragraph here; use replace p2 '' to empty it");
    // The last paragraph of a cell is guarded in the same way, and the advice names the cell,
    // which replace accepts.
    EXPECT_EQ(plan(pair, "delete t1.r1.c1.p1").reply,
              "error: op 1 `delete t1.r1.c1.p1`: t1.r1.c1 is the only paragraph here; use "
              "replace t1.r1.c1 '' to empty it");
    EXPECT_EQ(plan(content(para("only") + table("")), "delete p1").reply,
              "error: op 1 `delete p1`: p1 is the only paragraph here; use replace p1 '' to empty it");

    // The two styles look alike to a reader but differ for delete: a plain page break may go with
    // its paragraph, while a master page would take the page layout of what follows with it.
    const std::string automatic =
        R"(<style:style style:name="Br" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/></style:style>)"
        R"(<style:style style:name="MP" style:family="paragraph" style:master-page-name="Standard"/>)";
    std::string pages = content(para("x") + R"(<text:p text:style-name="Br">b</text:p><text:p text:style-name="MP">m</text:p>)", automatic);
    EXPECT_EQ(plan(pages, "delete p2").reply, "- p2\n\u00b7 refs after p2 shifted");
    EXPECT_EQ(plan(pages, "delete p3").reply,
              "error: op 1 `delete p3`: p3 starts a new page style (it holds a page break or page layout), so it can't be deleted");
    // The second delete is reported as a clash between the two ops, not as a missing ref, because
    // refs aren't renumbered in the middle of a batch.
    EXPECT_EQ(plan(pages, "delete p1; delete p1").reply,
              "error: ops 1 and 2 edit the same element; run them in separate `do` calls");
}

TEST(OdtPlan, StyleWritesTheNameOrAClone) {
    // Heading_20_2 has no outline level of its own; the 2 stands on its parent Heading. The
    // encoded names and their display names differ, so lookup by what a user types is tested as
    // well.
    const std::string common = styles(
        R"(<style:style style:name="Standard" style:family="paragraph"/>)"
        R"(<style:style style:name="Text_20_body" style:display-name="Text body" style:family="paragraph"/>)"
        R"(<style:style style:name="Quote" style:family="paragraph"/>)"
        R"(<style:style style:name="Heading" style:family="paragraph" style:default-outline-level="2"/>)"
        R"(<style:style style:name="Heading_20_2" style:display-name="Heading 2" style:family="paragraph" style:parent-style-name="Heading"/>)");
    // P3 exists in two families. The clone has to come from the paragraph style; taking the first
    // P3 found would pick the text style and lose the bold.
    const std::string automatic =
        R"(<style:style style:name="P3" style:family="text"/>)"
        R"(<style:style style:name="P3" style:family="paragraph" style:parent-style-name="Standard"><style:text-properties fo:font-weight="bold"/></style:style>)";
    std::string doc = content(R"(<text:p text:style-name="P3">a</text:p><text:p text:style-name="P3">b</text:p>)"
                              R"(<text:p text:style-name="P3">c</text:p><text:p>d</text:p>)"
                              R"(<text:h text:outline-level="1">e</text:h><text:p text:style-name="Quote" text:id='k'/>)",
                              automatic);
    // Names match without regard to case or blanks, so both spellings find Text body. p1 and p2
    // need the same clone and share QP1; p3 needs another parent and gets QP2; p4 has no direct
    // formatting to keep, so it simply takes the name.
    Planned one = plan(doc, "style p1 'text body'; style p2 textbody; style p3 Quote; style p4 Quote", common);
    EXPECT_EQ(one.reply, "~ p1 textbody\n~ p2 textbody\n~ p3 quote\n~ p4 quote");
    // A clone keeps the direct formatting of P3, here the bold, and changes nothing but its name
    // and its parent.
    const std::string clone1 =
        R"(<style:style style:name="QP1" style:family="paragraph" style:parent-style-name="Text_20_body">)"
        R"(<style:text-properties fo:font-weight="bold"/></style:style>)";
    const std::string clone2 =
        R"(<style:style style:name="QP2" style:family="paragraph" style:parent-style-name="Quote">)"
        R"(<style:text-properties fo:font-weight="bold"/></style:style>)";
    // The clones are added at the end of the automatic styles in the order they were needed, and
    // P3 isn't rewritten.
    EXPECT_NE(one.content.find(clone1 + clone2 + "</office:automatic-styles>"), std::string::npos) << one.content;
    EXPECT_EQ(body_of(one.content),
              R"(<text:p text:style-name="QP1">a</text:p><text:p text:style-name="QP1">b</text:p>)"
              R"(<text:p text:style-name="QP2">c</text:p><text:p text:style-name="Quote">d</text:p>)"
              R"(<text:h text:outline-level="1">e</text:h><text:p text:style-name="Quote" text:id='k'/>)");

    // Restyling a heading has to move its outline level from 1 to 2 along with the style name. For
    // p6 the style attribute is replaced in place, and the id next to it keeps its single quotes.
    Planned heading = plan(doc, "style p5 h2; style p6 Standard", common);
    EXPECT_EQ(heading.reply, "~ p5 h2\n~ p6 normal");
    EXPECT_NE(body_of(heading.content).find(R"(<text:h text:outline-level="2" text:style-name="Heading_20_2">e</text:h>)"
                                            R"(<text:p text:style-name="Standard" text:id='k'/>)"),
              std::string::npos) << heading.content;

    // A style named QP1 anywhere makes the first clone QP2.
    std::string taken = common;
    // The name is taken in styles.xml and by another family, graphic, and is still avoided. That
    // makes the check a match on the name alone.
    taken.insert(taken.find("</office:styles>"), R"(<style:style style:name="QP1" style:family="graphic"/>)");
    EXPECT_NE(plan(doc, "style p1 Quote", taken).content.find(R"(style:name="QP2")"), std::string::npos);

    struct Case {
        std::string ops;
        std::string error;
    };
    // Heading and plain paragraph are different elements, text:h and text:p, so a style change
    // across that line is refused both ways. An unknown name is answered with the display names,
    // where there are any, so the user can pick one.
    const Case cases[] = {
        {"style p5 Standard", "op 1 `style p5 Standard`: p5 is a heading; turning it into a plain paragraph isn't supported (it changes the paragraph's element)"},
        {"style p4 h2", "op 1 `style p4 h2`: p4 is a plain paragraph; turning it into a heading isn't supported (it changes the paragraph's element)"},
        {"style p4 Nope", "op 1 `style p4 Nope`: no paragraph style 'Nope' in this document; it has: Standard, Text body, Quote, Heading, Heading 2"},
        {"style t1 Quote", "op 1 `style t1 Quote`: no t1 (0 tables)"},
        {"style img1 Quote", "op 1 `style img1 Quote`: no img1 (0 images)"},
    };
    for (const Case& c : cases) EXPECT_EQ(plan(doc, c.ops, common).reply, "error: " + c.error) << c.ops;
    std::string with_table = content(para("x") + table(row(cell(para("c")))));
    // A cell ref is refused even though this cell has just one paragraph; the paragraph must be
    // named. The reply to the next op then shortens the ref to the cell, because the paragraph is
    // alone in it.
    EXPECT_EQ(plan(with_table, "style t1.r1.c1 Quote", common).reply,
              "error: op 1 `style t1.r1.c1 Quote`: style takes a paragraph");
    EXPECT_EQ(plan(with_table, "style t1.r1.c1.p1 Quote", common).reply, "~ t1.r1.c1 quote");
}

TEST(OdtPlan, RepeatValuesAreReadStrictlyByTheGuards) {
    struct Case {
        std::string value;
        bool refused;
    };
    // A count above one refuses the edit, and a plus sign or blanks around the number don't hide
    // it. A value that isn't a positive number, or is empty, isn't taken as a repeat, so the edit
    // isn't blocked by this guard.
    const Case cases[] = {{"+2", true}, {"3", true}, {" 1 ", false}, {"x", false}, {"-2", false}, {"", false}};
    for (const Case& c : cases) {
        std::string doc = content(para("x") + table(row(cell(para("in"), " table:number-columns-repeated=\"" + c.value + "\""))));
        std::string reply = plan(doc, "replace t1.r1.c1.p1 y").reply;
        // Looks just for the wording of the repeat guard and compares its presence with the
        // expected flag, so one line covers both kinds of case.
        EXPECT_EQ(reply.find("is in a repeated run of table cells") != std::string::npos, c.refused)
            << c.value << ": " << reply;
    }
}

// ---- through the do road, on a LibreOffice document ----

std::string read_file(const std::filesystem::path& p) {
    // Binary mode matters because the result is compared byte for byte and opened as a zip; text
    // mode on Windows would alter line ends.
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(OdtPlanRoad, ABatchIsSavedAndEveryOtherEntryKeepsItsBytes) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "quirepad-odt-plan-test";
    std::filesystem::create_directories(dir);
    std::filesystem::path file = dir / "report.odt";
    // The folder name is fixed and an ASSERT that fails returns before the cleanup, so a copy from
    // an earlier run may still be there and has to be overwritten.
    std::filesystem::copy_file(fixture("report.odt"), file, std::filesystem::copy_options::overwrite_existing);
    const std::string before = read_file(file);

    // The first op is valid and the second isn't. The file must stay as it was, since a batch is
    // saved whole or not at all.
    lib::Result<std::string> bad = roads::run_do_cut(file.string(), "replace p3 'x'; delete p12", {});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().display(),
              "op 2 `delete p12`: p12 has tracked changes; accept or reject them in the editor first");
    EXPECT_EQ(read_file(file), before);

    // Refs in the batch mean the document before it. The insert after p2 therefore doesn't shift
    // what style p4 points to, although that paragraph is p5 in the saved file.
    lib::Result<std::string> r = roads::run_do_cut(
        file.string(),
        "replace p3 'New text'; set t1.r2.c3 '41%'; sub * 'Q3' 'Q4'; insert after p2 'Intro'; "
        "delete p7; style p4 h2",
        {});
    ASSERT_TRUE(r) << r.error().display();
    // Lines follow the order of the ops. Edited and deleted paragraphs are named by the ref that
    // was typed, the inserted one by its new place, which is why p3 appears twice for two
    // different paragraphs.
    EXPECT_EQ(*r,
              "~ p3 \"New text\"\n"
              "~ t1.r2.c3 \"41%\"\n"
              "~ t1.r1.c3 \"Q4\"\n"
              "+ p3 \"Intro\"\n"
              "- p7\n"
              "~ p4 h2\n"
              "\u00b7 refs after p2 shifted\n"
              "saved report.odt");

    lib::Result<std::string> after_bytes = pkg::read_input(file.string());
    ASSERT_TRUE(after_bytes);
    lib::Result<pkg::Package> old_pkg = pkg::open_package(before);
    lib::Result<pkg::Package> new_pkg = pkg::open_package(*after_bytes);
    ASSERT_TRUE(old_pkg && new_pkg);
    const auto& old_entries = old_pkg->archive.entries();
    const auto& new_entries = new_pkg->archive.entries();
    ASSERT_EQ(old_entries.size(), new_entries.size());
    // The OpenDocument format wants the mimetype entry first and stored without compression, so
    // that the file type can be read at a fixed place. Method 0 means stored.
    EXPECT_EQ(new_entries[0].name, "mimetype");
    EXPECT_EQ(new_entries[0].method, 0);
    for (std::size_t i = 0; i < old_entries.size(); ++i) {
        EXPECT_EQ(new_entries[i].name, old_entries[i].name);
        // Skipped after the name check, so the order of entries is still verified for the one part
        // that is meant to change.
        if (old_entries[i].name == "content.xml") continue;
        EXPECT_EQ(new_entries[i].crc32, old_entries[i].crc32) << old_entries[i].name;
        // The checksum covers the unpacked data, so an entry that was packed again could pass it.
        // Comparing the raw bytes shows that the entry was copied over as it stood.
        EXPECT_EQ(new_pkg->archive.raw_data(i), old_pkg->archive.raw_data(i)) << old_entries[i].name;
    }
    // Reads the saved file with the new numbering: the inserted Intro is p3, the old p3 is p4, and
    // the old p4, which got the h2 style, is p5.
    EXPECT_EQ(show(odt::see(*new_pkg, "report.odt", options("p3:p5"))),
              "p3 textbody \"Intro\"\np4 h2 \"New text\"\np5 h2 \"First point\"");
    EXPECT_EQ(show(odt::see(*new_pkg, "report.odt", options("t1.r1.c3"))), "t1.r1.c3 \"Q4\"");
    std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

TEST(OdtPlanProcess, DryRunOnTheSampleAndTheMcpTool) {
    const std::string sample = std::string(QUIREPAD_SOURCE_DIR) + "/samples/sample.odt";
    // The sample lies in the source tree and other tests may read it, so this runs with --dry. The
    // output still has the full change lines, as a dry run plans in the same way and stops before
    // saving.
    auto r = testproc::run_quirepad({"do", sample, "replace p1 'Annual report'; sub * 'Q2' 'Q3'", "--dry"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "~ p1 \"Annual report\"\n~ t1.r1.c3 \"Q3\"\ndry run: nothing saved\n");

    nlohmann::json request = {
        {"jsonrpc", "2.0"},
        {"id", 3},
        {"method", "tools/call"},
        {"params",
         {{"name", "quirepad_do"},
          {"arguments", {{"path", sample}, {"ops", "delete p99"}, {"dry", true}}}}}};
    // Called in this process, without a server running. The arguments carry the same path, ops and
    // dry flag as the command line does.
    nlohmann::json reply = mcp::handle_request(request).value();
    // A failed op is a normal JSON-RPC result with isError set, not a protocol error, so the
    // caller gets the message as text. The default of false makes the check fail if the flag is
    // absent.
    EXPECT_TRUE(reply["result"].value("isError", false));
    EXPECT_EQ(reply["result"]["content"][0]["text"], "op 1 `delete p99`: no p99 (9 paragraphs)");
}

}  // namespace

namespace {

using namespace odttest;

TEST(OdtPlanRoad, APartNamedInAnotherCaseIsSavedUnderItsOwnName) {
    std::vector<testzip::Entry> e = entries(content(para("one") + para("two")));
    // Index 2 has to be the content part in the list that entries() builds; the check of entry 2
    // at the end relies on the same position.
    e[2].name = "Content.xml";
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "quirepad-odt-case-test";
    std::filesystem::create_directories(dir);
    std::filesystem::path file = dir / "cased.odt";
    {
        // The inner block closes the stream, so the bytes are on disk before the file is opened by
        // its path below.
        std::ofstream f(file, std::ios::binary);
        f << testzip::build(e);
    }
    // The same op runs dry first and then for real. Had the dry run written anything, the later
    // read-back couldn't show which of the two calls did it, so its reply is checked separately.
    lib::Result<std::string> dry = roads::run_do_cut(file.string(), "replace p2 'zwei'", roads::DoOptions{std::nullopt, true});
    ASSERT_TRUE(dry) << dry.error().display();
    EXPECT_EQ(*dry, "~ p2 \"zwei\"\ndry run: nothing saved");
    lib::Result<std::string> saved = roads::run_do_cut(file.string(), "replace p2 'zwei'", {});
    ASSERT_TRUE(saved) << saved.error().display();
    EXPECT_EQ(*saved, "~ p2 \"zwei\"\nsaved cased.odt");
    EXPECT_EQ(see_file(file.string()), "cased.odt odt 2 paragraphs, 0 tables, 0 images\np1 \"one\"\np2 \"zwei\"");
    lib::Result<std::string> bytes = pkg::read_input(file.string());
    lib::Result<pkg::Package> p = pkg::open_package(std::move(*bytes));
    ASSERT_TRUE(p);
    // The part was found in spite of the capital C, and the entry must keep that spelling. Saving
    // it as content.xml would rename it or add a second entry.
    EXPECT_EQ(pkg::entry_name(*p, 2), "Content.xml");
    std::filesystem::remove_all(dir);
}

TEST(OdtPlan, ControlCharactersFromTheDocumentNeverReachTheReply) {
    // Written as character references, so the file holds plain ASCII and the control characters
    // appear once the XML is decoded.
    const std::string c0 = "&#x1B;[2J&#x7;";
    // U+009B in UTF-8. The literal is split because a hex escape takes in as many hex digits as
    // follow, and the 3 and 1 would become part of it.
    const std::string c1 = "\xC2\x9B" "31m";
    std::string common = styles("<style:style style:name=\"S\" style:display-name=\"Sty" + c0 +
                                "\" style:family=\"paragraph\"/>");
    std::string doc = content(para("a" + c0 + "b" + c1) + para("keep"));
    // Line feed is let through because it separates the reply's lines. Everything else below
    // U+0020 is rejected, and so is the range from U+007F to U+009F.
    auto clean = [](const std::string& s) {
        std::size_t i = 0;
        while (i < s.size()) {
            // Works on whole code points, since bytes from 0x80 to 0x9F also occur inside ordinary
            // UTF-8 characters and a check by byte would reject those. The call also moves i on,
            // which is what ends the loop.
            char32_t cp = lib::next_code_point(s, i);
            if ((cp < 0x20 && cp != '\n') || (cp >= 0x7F && cp <= 0x9F)) return false;
        }
        return true;
    };
    // The ops reach the reply in different ways: paragraph text read back in a change line, the
    // list of style names in an error, and the name of a style that was applied.
    for (const char* ops : {"sub * 'a' 'A'", "replace p1 'x'; sub p1 x y", "style p1 Nope", "sub p2 'kee' 'KEE'",
                            "insert after p1 z", "style p1 Sty"}) {
        std::string reply = plan(doc, ops, common).reply;
        EXPECT_TRUE(clean(reply)) << ops << ": " << reply;
    }
}

}  // namespace
