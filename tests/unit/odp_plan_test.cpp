// The .odp do planner on hand-built presentations: verb dispatch and usage,
// replace of paragraphs, bodies and cells with their refusals, placeholder
// flags, sub across runs, insert and delete with their guards, the change
// lines read back after the splice, and the two guards that count what the
// same call deletes. Then the whole road on the LibreOffice-made deck.

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "roads/roads.hpp"
#include "lib/text_fns.hpp"
#include "odp/plan.hpp"
#include "odp_test_util.hpp"
#include "script/ops.hpp"

namespace {

using namespace odptest;

// What a test sees of one planning run. An empty content has two causes, a refusal or a plan that
// changes no bytes, and the reply tells them apart because refusals start with "error: ".
struct Planned {
    std::string reply;                  // the lines joined, or "error: ..."
    std::optional<std::string> content;  // the new content.xml, when replaced
};

// Runs package, op parser and planner in turn and folds a failure of any stage into the reply, so
// a test compares one string whichever stage refused. Nothing is written to disk: the new
// content.xml is picked out of the planned changes, and it is absent there when the ops leave it
// as it was.
Planned plan_on(const std::string& content_xml, std::string_view ops_text) {
    Planned out;
    lib::Result<pkg::Package> p = pkg::open_package(testzip::build(entries(content_xml)));
    if (!p) return {"error: " + p.error().display(), std::nullopt};
    lib::Result<std::vector<script::Op>> ops = script::parse_ops(ops_text);
    if (!ops) return {"error: " + ops.error().display(), std::nullopt};
    lib::Result<pkg::EditResult> r = odp::plan(*p, *ops);
    if (!r) return {"error: " + r.error().display(), std::nullopt};
    for (std::size_t i = 0; i < r->lines.size(); ++i) out.reply += (i ? "\n" : "") + r->lines[i];
    auto it = r->changes.replaced.find("content.xml");
    if (it != r->changes.replaced.end()) out.content = it->second;
    return out;
}

// see of the new content.xml.
std::string see_new(const Planned& p, std::optional<std::string> ref = std::nullopt) {
    if (!p.content) return "(not changed)";
    return see(*p.content, options(std::move(ref), 4000, true));
}

// The leading blank matters, because the string is pasted into a start tag right behind what is
// already there.
const std::string TITLE = " presentation:class=\"title\"";

TEST(OdpPlan, VerbsAndUsage) {
    const std::string doc = content(page(text_frame(para("a"))));
    struct Case {
        std::string ops;
        std::string error;
    };
    // The number of arguments is checked before the ref is looked up: "replace sl9" gets the usage
    // line, and "replace sl2 'x'" the complaint about the missing slide. Verbs are matched
    // whatever their case, as STYLE shows, but echoed as typed. When a later op fails, the reply
    // is that error alone, and the good first op leaves no trace in it.
    const Case cases[] = {
        {"set sl1.sh1", "op 1 `set sl1.sh1`: usage: replace <ref> 'text'"},
        {"replace sl9", "op 1 `replace sl9`: usage: replace <ref> 'text'"},
        {"sub sl1 'a'", "op 1 `sub sl1 'a'`: usage: sub <ref|*> 'old' 'new'"},
        {"delete", "op 1 `delete`: usage: delete <ref>"},
        {"insert", "op 1 `insert`: usage: insert [before|after] <ref> 'text'"},
        {"insert before sl1.sh1.p1", "op 1 `insert before sl1.sh1.p1`: usage: insert [before|after] <ref> 'text'"},
        {"add", "op 1 `add`: slides can't be added, deleted, reordered or duplicated by quirepad; do that in Impress or PowerPoint"},
        {"STYLE sl1.sh1.p1 h1", "op 1 `STYLE sl1.sh1.p1 h1`: style isn't supported for odp (slides use layouts, not paragraph styles)"},
        {"replacer sl1 'x'", "op 1 `replacer sl1 'x'`: unknown verb 'replacer' for odp; use replace, set, sub, insert, delete"},
        {"replace sl1.sh1.p1 'ok'; delete sl1", "op 2 `delete sl1`: slides can't be added, deleted, reordered or duplicated by quirepad; do that in Impress or PowerPoint"},
        {"replace sl2 'x'", "op 1 `replace sl2 'x'`: no sl2 (deck has 1 slide)"},
    };
    for (const Case& c : cases) EXPECT_EQ(plan_on(doc, c.ops).reply, "error: " + c.error) << c.ops;
    // set is replace.
    Planned a = plan_on(doc, "set sl1.sh1 'b'");
    Planned b = plan_on(doc, "replace sl1.sh1 'b'");
    EXPECT_EQ(a.reply, "~ sl1.sh1 \"b\"");
    EXPECT_EQ(a.reply, b.reply);
    EXPECT_EQ(a.content, b.content);
}

TEST(OdpPlan, ReplaceRefusals) {
    // The shapes the refs below point to: sh1 plain text, sh2 a picture, sh3 a table whose first
    // row has a merged cell and whose rows 2 and 3 are one repeated run, sh4 a group, sh5 text
    // with a page number field, sh6 an empty frame, sh7 text with a run of 10001 spaces.
    const std::string doc = content(page(
        text_frame(para("t")) + "<draw:frame><draw:image/></draw:frame>" +
        "<draw:frame><table:table><table:table-row><table:table-cell table:number-columns-spanned=\"2\">"
        "<text:p>a</text:p></table:table-cell><table:covered-table-cell><text:p>c</text:p>"
        "</table:covered-table-cell></table:table-row><table:table-row table:number-rows-repeated=\"2\">"
        "<table:table-cell><text:p>r</text:p></table:table-cell></table:table-row></table:table></draw:frame>" +
        "<draw:g><draw:rect/><draw:rect/></draw:g>" +
        text_frame(para("x<text:page-number>1</text:page-number>")) + "<draw:frame/>" +
        text_frame(para("x<text:s text:c=\"10001\"/>y"))));
    struct Case {
        std::string ops;
        std::string error;
    };
    // A ref to a cell and a ref to a paragraph in it are refused separately, with messages of
    // their own. Row 3 is not written in the document: the second table row has a repeat of 2, so
    // r3 resolves to the same element as r2, and an edit of either would show up in both.
    const Case cases[] = {
        {"replace sl1 'x'", "sl1 is a slide; replace a shape or paragraph in it, e.g. sl1.sh1"},
        {"replace sl1.sh3 'x'", "set a cell instead, e.g. sl1.sh3.r1.c1"},
        {"replace sl1.sh4 'x'", "sl1.sh4 is a group; edit a shape inside it, e.g. sl1.sh4.sh1"},
        {"replace sl1.sh2 'x'", "sl1.sh2 is a picture; quirepad edits text only"},
        {"replace sl1.sh6 'x'", "sl1.sh6 is a frame; quirepad edits text only"},
        {"replace sl1.sh3.r1.c2 'x'", "sl1.sh3.r1.c2 is covered by a merged cell; edit the cell that spans it"},
        {"replace sl1.sh3.r1.c2.p1 'x'", "sl1.sh3.r1.c2.p1 is covered by a merged cell; edit the cell that spans it"},
        {"replace sl1.sh3.r2.c1 'x'", "sl1.sh3.r2.c1 is part of a repeated run of cells; editing it isn't supported"},
        {"replace sl1.sh3.r3.c1.p1 'x'", "sl1.sh3.r3.c1.p1 is in a repeated run of table cells; editing it would change every copy, so it isn't supported"},
        {"replace sl1.sh5.p1 'x'", "sl1.sh5.p1 holds a field (shown as \u2039#\u203a); replace would drop it. Use sub to edit the text around it"},
        {"replace sl1.sh5 'x'", "sl1.sh5 holds a field in sl1.sh5.p1 (shown as \u2039#\u203a); replace would drop it. Use sub to edit the text around it"},
        {"replace sl1.sh1.p1 'a\x01'", "text contains control character U+0001, which XML can't store"},
        // Runaway spacing is no field and shows no marker.
        {"replace sl1.sh7.p1 'x'", "sl1.sh7.p1 holds a field or other special text; edit around it with sub"},
        {"replace sl1.sh7 'x'", "sl1.sh7 holds a field or other special text in sl1.sh7.p1; edit around it with sub"},
    };
    // The expected text passes the op through the same echo function, because the echo escapes
    // control characters. The op with U+0001 would otherwise never match.
    for (const Case& c : cases)
        EXPECT_EQ(plan_on(doc, c.ops).reply, fmt::format("error: op 1 `{}`: {}", lib::echo_cut(c.ops, 200), c.error))
            << c.ops;
    // The field stays editable around it.
    Planned sub = plan_on(doc, "sub sl1.sh5 'x' 'y'");
    // Unlike replace, sub touches just the matched characters, so the field element stays where it
    // is and still reads as its marker in the reply.
    EXPECT_EQ(sub.reply, "~ sl1.sh5.p1 \"y\u2039#\u203a\"");
}

TEST(OdpPlan, ReplaceParagraphsAndBodies) {
    const std::string automatic =
        "<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties "
        "fo:font-weight=\"bold\"/></style:style>";
    // sh1 mixes a bold span, a plain span, a span with a bookmark and loose text; sh2 has one
    // styled paragraph; sh3 has three plain ones; sh4 is an empty box; sh5 is a custom shape with
    // geometry and no text; sh6 has spaces stored as an element.
    const std::string doc = content(
        page(text_frame(para("<text:span text:style-name=\"T1\">Bold</text:span><text:span>two</text:span>"
                             "<text:span>k<text:bookmark text:name=\"b\"/></text:span> tail"),
                        TITLE) +
             text_frame("<text:p text:style-name=\"P3\"><text:span text:style-name=\"T1\">One</text:span></text:p>") +
             text_frame(para("a") + para("b") + para("c")) + text_frame("") +
             "<draw:custom-shape><draw:enhanced-geometry draw:type=\"star5\"/></draw:custom-shape>" +
             text_frame(para("a<text:s text:c=\"2\"/>b"))),
        automatic);
    // One paragraph: the new text lands in the first run's span; a span of
    // text alone goes, one holding a bookmark stays emptied.
    Planned p = plan_on(doc, "replace sl1.sh1.p1 'New\ttext'");
    // The reply shows the tab escaped, which keeps one change on one line, while the document gets
    // a text:tab element. A raw tab inside a paragraph would be read as ordinary white space.
    EXPECT_EQ(p.reply, "~ sl1.sh1.p1 \"New\\ttext\"");
    ASSERT_TRUE(p.content);
    EXPECT_NE(p.content->find("<text:p><text:span text:style-name=\"T1\">New<text:tab/>text</text:span>"
                              "<text:span><text:bookmark text:name=\"b\"/></text:span></text:p>"),
              std::string::npos)
        << *p.content;
    // A line feed in a paragraph ref stays one paragraph.
    EXPECT_EQ(see_new(plan_on(doc, "replace sl1.sh1.p1 'a\nb'"), "sl1.sh1"),
              "sh1 title\n  p1 \"a\\nb\"\n    runs \"a\"[b] \u2039br\u203a[b] \"b\"[b]");
    // A body of one paragraph gains new ones styled like it.
    Planned grow = plan_on(doc, "replace sl1.sh2 'x\r\ny\rz'");
    // CRLF and a lone CR each count as one line end, so the text makes three paragraphs, and the
    // reply shows both as a line feed. The two new paragraphs copy the paragraph style and also
    // the span, without which they would lose the bold.
    EXPECT_EQ(grow.reply, "~ sl1.sh2 \"x\\ny\\nz\"");
    EXPECT_NE(grow.content->find("<text:p text:style-name=\"P3\"><text:span text:style-name=\"T1\">x</text:span></text:p>"
                                 "<text:p text:style-name=\"P3\"><text:span text:style-name=\"T1\">y</text:span></text:p>"
                                 "<text:p text:style-name=\"P3\"><text:span text:style-name=\"T1\">z</text:span></text:p>"),
              std::string::npos)
        << *grow.content;
    // Three paragraphs replaced by one; a trailing LF adds an empty one; an
    // empty text empties the first and deletes the rest.
    EXPECT_EQ(see_new(plan_on(doc, "replace sl1.sh3 'only'"), "sl1.sh3"), "sh3 box\n  p1 \"only\"");
    EXPECT_EQ(see_new(plan_on(doc, "replace sl1.sh3 'x\n'"), "sl1.sh3"), "sh3 box\n  p1 \"x\"\n  p2 \"\"");
    EXPECT_EQ(see_new(plan_on(doc, "replace sl1.sh3 ''"), "sl1.sh3"), "sh3 box\n  p1 \"\"");
    // Bodies without paragraphs get bare ones; in a custom shape before its geometry.
    Planned bare = plan_on(doc, "replace sl1.sh4 'p&q'; replace sl1.sh5 'star'");
    EXPECT_NE(bare.content->find("<draw:text-box><text:p>p&amp;q</text:p></draw:text-box>"), std::string::npos);
    EXPECT_NE(bare.content->find("<draw:custom-shape><text:p>star</text:p><draw:enhanced-geometry"),
              std::string::npos);
    // There is no paragraph to empty and none is created for an empty text, so the plan has no
    // change line and no new content. An empty reply is a valid outcome and not an error.
    Planned nothing = plan_on(doc, "replace sl1.sh4 ''");
    EXPECT_EQ(nothing.reply, "");
    EXPECT_FALSE(nothing.content);
    // The first run gets the text; the text:s and the last run go.
    Planned spaces = plan_on(doc, "replace sl1.sh6.p1 'c'");
    EXPECT_NE(spaces.content->find("<text:p>c</text:p>"), std::string::npos);
    // Two replaces of one paragraph overlap.
    EXPECT_EQ(plan_on(doc, "replace sl1.sh6.p1 'c'; replace sl1.sh6.p1 'd'").reply,
              "error: ops 1 and 2 edit the same element; run them in separate `do` calls");
}

TEST(OdpPlan, PlaceholderFlagsGoOnceTextIsWritten) {
    // The odd single quotes around the name are there for the comparison below: taking out the
    // flag must leave the rest of the tag as it was written, quotes included.
    const std::string frame =
        "<draw:frame presentation:class=\"title\" presentation:placeholder=\"true\" draw:name='t'>"
        "<draw:text-box>" + para("") + "</draw:text-box></draw:frame>";
    const std::string doc = content(page(
        frame + "<draw:frame presentation:placeholder=\"false\"><draw:text-box>" + para("") +
        "</draw:text-box></draw:frame>"));
    // The first two ops both write into the first frame, so both give reason to drop its flag;
    // that shared removal must not be taken for two edits of one element. The inserted paragraph
    // follows the last one, so no line about shifted refs appears.
    Planned p = plan_on(doc, "replace sl1.sh1.p1 'Hello'; insert sl1.sh1.p1 'More'; replace sl1.sh2.p1 'x'");
    ASSERT_TRUE(p.content) << p.reply;
    EXPECT_NE(p.content->find("<draw:frame presentation:class=\"title\" draw:name='t'>"), std::string::npos)
        << *p.content;
    // A flag that already says false is left alone, although text was written into its frame.
    EXPECT_NE(p.content->find("presentation:placeholder=\"false\""), std::string::npos);
    EXPECT_EQ(p.reply, "~ sl1.sh1.p1 \"Hello\"\n+ sl1.sh1.p2 \"More\"\n~ sl1.sh2.p1 \"x\"");
    // Emptying an empty paragraph writes no text, so the flag stays and the whole document is
    // unchanged. Dropping it here would turn an untouched placeholder into an ordinary empty box.
    Planned empty = plan_on(doc, "replace sl1.sh1 ''");
    EXPECT_FALSE(empty.content);
}

TEST(OdpPlan, SubAcrossRunsAndItsTargets) {
    const std::string automatic =
        "<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties "
        "fo:font-weight=\"bold\"/></style:style>";
    // The text "Q3" occurs once in each paragraph but in different forms: next to a space element,
    // split by a span, after a double blank, in notes, and on a second slide. The targets and
    // counts below follow from this.
    const std::string doc = content(
        page(text_frame(para("Q3<text:s/>results") + para("in <text:span text:style-name=\"T1\">Q</text:span>3")) +
             text_frame(para("two  Q3")) + notes(para("Q3 notes"))) +
            page(text_frame(para("Q3 again"))),
        automatic);
    // Old and new text differ in one character, and that character alone is rewritten. This is why
    // the text:s element between the words survives a match that runs across it.
    Planned all = plan_on(doc, "sub * 'Q3 results' 'Q4 results'");
    EXPECT_EQ(all.reply, "~ sl1.sh1.p1 \"Q4 results\"");
    EXPECT_NE(all.content->find("<text:p>Q4<text:s/>results</text:p>"), std::string::npos);
    // Across a span: the changed character goes into the run that held it.
    Planned span = plan_on(doc, "sub sl1.sh1 'Q3' 'Q4'");
    EXPECT_EQ(span.reply, "~ sl1.sh1.p1 \"Q4 results\"\n~ sl1.sh1.p2 \"in Q4\"");
    EXPECT_NE(span.content->find("<text:span text:style-name=\"T1\">Q</text:span>4"), std::string::npos);
    // Star and slide refs leave the notes alone, and a star says what it
    // left there; a notes ref reaches them.
    EXPECT_EQ(plan_on(doc, "sub * 'notes' 'x'").reply,
              "error: op 1 `sub * 'notes' 'x'`: no match for \"notes\" (a match can't span a line "
              "break, a tab, a field or unusual spacing; paragraphs in merged or repeated cells are "
              "skipped); it occurs once in the speaker notes of a slide, which sub * doesn't change");
    // The four body paragraphs change, and the closing line counts the single match left in the
    // notes. It is information for the caller, not a refusal, so the edit still goes through.
    EXPECT_EQ(plan_on(doc, "sub * 'Q3' 'Q4'").reply,
              "~ sl1.sh1.p1 \"Q4 results\"\n~ sl1.sh1.p2 \"in Q4\"\n~ sl1.sh2.p1 \"two Q4\"\n"
              "~ sl2.sh1.p1 \"Q4 again\"\n\u00b7 1 more in the speaker notes of a slide, not changed");
    // A slide ref is a deliberate choice of target, so its failure message has no hint about the
    // notes; the hint belongs to the star.
    EXPECT_EQ(plan_on(doc, "sub sl1 'notes' 'x'").reply.find("it occurs"), std::string::npos);
    EXPECT_EQ(plan_on(doc, "sub sl1.notes 'notes' 'talk'").reply, "~ sl1.notes.p1 \"Q3 talk\"");
    EXPECT_EQ(plan_on(doc, "sub sl2 'Q3' 'Q5'").reply, "~ sl2.sh1.p1 \"Q5 again\"");
    // Spacing the white-space rule collapses is matched as it reads.
    Planned collapsed = plan_on(doc, "sub sl1.sh2 'two Q3' 'x'");
    EXPECT_EQ(collapsed.reply, "~ sl1.sh2.p1 \"x\"");
    EXPECT_NE(collapsed.content->find("<text:p>x</text:p>"), std::string::npos);
    EXPECT_EQ(plan_on(doc, "sub * '\u2039#\u203a' 'x'").reply,
              "error: op 1 `sub * '\u2039#\u203a' 'x'`: no match for \"\u2039#\u203a\"; a field "
              "(shown as \u2039#\u203a) can't be matched or edited");
    EXPECT_EQ(plan_on(doc, "sub * '' 'x'").reply, "error: op 1 `sub * '' 'x'`: 'old' text is empty");
    // The echo shows the tab as an escape, and the message sends the caller to replace, which can
    // write a tab element.
    EXPECT_EQ(plan_on(doc, "sub * 'Q3' 'a\tb'").reply,
              "error: op 1 `sub * 'Q3' 'a\\u{09}b'`: sub can't insert line breaks or tabs; use replace");
    // The same text again matches and changes nothing.
    Planned same = plan_on(doc, "sub sl2 'Q3' 'Q3'");
    EXPECT_EQ(same.reply, "~ sl2.sh1.p1 \"Q3 again\"");
    EXPECT_FALSE(same.content);
    // Every op reads the presentation as it was.
    EXPECT_TRUE(plan_on(doc, "replace sl2.sh1.p1 'Q3 new'; sub sl2 'new' 'newer'")
                    .reply.starts_with("error: op 2 `sub sl2 'new' 'newer'`: no match for \"new\""));
}

TEST(OdpPlan, InsertBesideParagraphs) {
    // In the first shape p1 and p2 share a list item and p3 has an item of its own, which sets
    // apart inserting at the start of an item from inserting inside one. The second has a heading
    // followed by a paragraph, the third a numbered paragraph.
    const std::string doc = content(page(
        text_frame("<text:list><text:list-item>" + para("one") + para("one more") +
                   "</text:list-item><text:list-item>" + para("two") + "</text:list-item></text:list>") +
        text_frame("<text:h text:outline-level=\"2\">Head</text:h>" + para("last")) +
        text_frame("<text:numbered-paragraph>" + para("n") + "</text:numbered-paragraph>")));
    // Placed before the first paragraph of an item, the new text gets an item of its own and so
    // its own bullet. The reply names the ref it will have afterwards, sl1.sh1.p1, and warns that
    // the old refs from there on have moved.
    Planned before = plan_on(doc, "insert before sl1.sh1.p1 'zero'");
    EXPECT_EQ(before.reply, "+ sl1.sh1.p1 \"zero\"\n\u00b7 refs after sl1.sh1.p1 shifted");
    EXPECT_NE(before.content->find("<text:list><text:list-item><text:p>zero</text:p></text:list-item>"
                                   "<text:list-item><text:p>one</text:p>"),
              std::string::npos);
    // Beside the second paragraph of an item: a plain paragraph in the item.
    Planned inner = plan_on(doc, "insert sl1.sh1.p2 'x\ny'");
    EXPECT_EQ(inner.reply, "+ sl1.sh1.p3 \"x\"\n+ sl1.sh1.p4 \"y\"\n\u00b7 refs after sl1.sh1.p2 shifted");
    EXPECT_NE(inner.content->find("<text:p>one more</text:p><text:p>x</text:p><text:p>y</text:p></text:list-item>"),
              std::string::npos);
    // After the last paragraph nothing shifts; a heading models a heading.
    Planned after = plan_on(doc, "insert after sl1.sh2.p1 'Sub'; insert sl1.sh2.p2 ''");
    EXPECT_EQ(after.reply, "+ sl1.sh2.p2 \"Sub\"\n+ sl1.sh2.p4 \"\"\n\u00b7 refs after sl1.sh2.p1 shifted");
    EXPECT_NE(after.content->find("<text:h text:outline-level=\"2\">Sub</text:h>"), std::string::npos);
    EXPECT_NE(after.content->find("<text:p>last</text:p><text:p></text:p>"), std::string::npos);
    struct Case {
        std::string ops;
        std::string error;
    };
    // The position word is a keyword only when bare and in lower case. Quoted or capitalised it is
    // taken as a wrong argument, and the usage line follows instead of a guess at what was meant.
    const Case cases[] = {
        {"insert sl1.sh1 'x'", "insert goes before or after a paragraph, e.g. insert sl1.sh2.p1 'text'"},
        {"insert sl1.sh3.p1 'x'", "inserting next to a numbered paragraph isn't supported yet"},
        {"insert 'before' sl1.sh1.p1 'x'", "usage: insert [before|after] <ref> 'text'"},
        {"insert Before sl1.sh1.p1 'x'", "usage: insert [before|after] <ref> 'text'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plan_on(doc, c.ops).reply, fmt::format("error: op 1 `{}`: {}", c.ops, c.error)) << c.ops;
}

TEST(OdpPlan, DeleteParagraphsAndShapes) {
    // sh1 has a one-item list, a plain paragraph and one with a comment; sh2 has a single
    // paragraph; sh3 is a rect that the connector sh4 starts from; sh5 is a group of two and sh6 a
    // group of one; sh7 is a picture; sh8 is the last shape. The notes come after that and are not
    // numbered among the shapes.
    const std::string doc = content(page(
        text_frame("<text:list><text:list-item>" + para("a") + "</text:list-item></text:list>" + para("b") +
                   para("c<office:annotation><text:p>note</text:p></office:annotation>")) +
        text_frame(para("only")) +
        "<draw:rect draw:id=\"r1\"><text:p>linked</text:p></draw:rect>" +
        "<draw:connector draw:start-shape=\"r1\"/>" +
        "<draw:g><draw:rect><text:p>g1</text:p></draw:rect><draw:rect><text:p>g2</text:p></draw:rect></draw:g>" +
        "<draw:g><draw:rect><text:p>alone</text:p></draw:rect></draw:g>" +
        "<draw:frame><draw:image/></draw:frame>" + text_frame(para("last shape")) +
        notes(para("n1") + para("n2"))));
    // The only item of a list takes the list with it.
    Planned list = plan_on(doc, "delete sl1.sh1.p1");
    EXPECT_EQ(list.reply, "- sl1.sh1.p1\n\u00b7 refs after sl1.sh1.p1 shifted");
    EXPECT_NE(list.content->find("<draw:text-box><text:p>b</text:p>"), std::string::npos) << *list.content;
    // Whether a shift note follows depends on what comes after the deleted thing among its
    // siblings. The second notes paragraph and sh8 are last, so they get none; the first member of
    // the group has a sibling behind it.
    EXPECT_EQ(plan_on(doc, "delete sl1.notes.p2").reply, "- sl1.notes.p2");
    EXPECT_EQ(plan_on(doc, "delete sl1.sh5.sh1").reply, "- sl1.sh5.sh1\n\u00b7 refs after sl1.sh5.sh1 shifted");
    EXPECT_EQ(plan_on(doc, "delete sl1.sh8").reply, "- sl1.sh8");
    struct Case {
        std::string ops;
        std::string error;
    };
    // Guards run in order, as sl1.sh1.p3 shows. Deleted alone, it is refused for its comment;
    // after p1 and p2 are deleted in the same call, it is refused as the only paragraph left. The
    // counting guard therefore comes first and takes earlier deletes into account, though refs
    // keep their old numbers throughout.
    const Case cases[] = {
        {"delete sl1.sh2.p1", "sl1.sh2.p1 is the only paragraph in its text; delete needs another one. Use replace sl1.sh2.p1 '' to empty it"},
        {"delete sl1.sh1.p3", "sl1.sh1.p3 holds a comment anchor; deleting it would orphan the comment"},
        {"delete sl1.notes", "sl1.notes is part of the notes page; use replace to change the notes"},
        {"delete sl1.sh7", "sl1.sh7 is a picture; quirepad only deletes text shapes and text boxes"},
        {"delete sl1.sh4", "sl1.sh4 is a connector; quirepad only deletes text shapes and text boxes"},
        {"delete sl1.sh3", "sl1.sh3 has a connector attached; deleting it would leave the connector dangling"},
        {"delete sl1.sh6.sh1", "sl1.sh6.sh1 is the only shape in its group; deleting it would leave an empty group"},
        // What one call deletes counts: the second delete would empty the text or the group.
        {"delete sl1.sh1.p1; delete sl1.sh1.p2; delete sl1.sh1.p3",
         "sl1.sh1.p3 is the only paragraph in its text; delete needs another one. Use replace sl1.sh1.p3 '' to empty it"},
        {"delete sl1.sh5.sh1; delete sl1.sh5.sh2",
         "sl1.sh5.sh2 is the only shape in its group; deleting it would leave an empty group"},
        {"delete sl1.notes.p1; delete sl1.notes.p2",
         "sl1.notes.p2 is the only paragraph in its text; delete needs another one. Use replace sl1.notes.p2 '' to empty it"},
    };
    for (const Case& c : cases) {
        Planned p = plan_on(doc, c.ops);
        // In these cases the refused op is the last one, so its number is the count of semicolons
        // plus one. Its text starts two characters behind the last semicolon, past the blank, or
        // at 0 when there is none. New cases must use "; " between ops and have no semicolon
        // inside quoted text.
        std::size_t n = std::count(c.ops.begin(), c.ops.end(), ';') + 1;
        std::string last = c.ops.substr(c.ops.rfind(';') == std::string::npos ? 0 : c.ops.rfind(';') + 2);
        EXPECT_EQ(p.reply, fmt::format("error: op {} `{}`: {}", n, last, c.error)) << c.ops;
    }
    // Both lines use the refs as the caller wrote them, not renumbered after the first delete. One
    // paragraph remains, so the guard lets both through.
    EXPECT_EQ(plan_on(doc, "delete sl1.sh1.p1; delete sl1.sh1.p2").reply,
              "- sl1.sh1.p1\n- sl1.sh1.p2\n\u00b7 refs after sl1.sh1.p1 shifted\n\u00b7 refs after sl1.sh1.p2 shifted");
}

TEST(OdpPlan, NewParagraphMarkupAndWidenedDeletes) {
    // The style names hold an escaped ampersand to show that attributes are copied in their
    // escaped form; writing the decoded character would make the XML malformed. The first three
    // paragraphs differ in what precedes their span: nothing, two blanks, and a letter.
    const std::string doc = content(page(
        text_frame("<text:p text:style-name=\"A&amp;B\"><text:span text:style-name=\"T&amp;2\"/></text:p>" +
                   para("  <text:span text:style-name=\"T3\">later</text:span>") +
                   para("z<text:span text:style-name=\"T4\">later</text:span>")) +
        text_frame("<text:list><text:list-item>" + para("a") + para("b") + "</text:list-item>"
                   "<text:list-item>" + para("c") + "</text:list-item></text:list>" +
                   para("d<text:note><text:note-body><text:p>n</text:p></text:note-body></text:note>"))));
    // An empty model paragraph still lends its span; so does a span after
    // white space the reader drops; a first run of text outside a span
    // lends none.
    Planned empty_model =
        plan_on(doc, "insert sl1.sh1.p1 'x'; insert sl1.sh1.p2 'y'; insert sl1.sh1.p3 'w'");
    EXPECT_NE(empty_model.content->find("<text:p text:style-name=\"A&amp;B\"><text:span "
                                        "text:style-name=\"T&amp;2\">x</text:span></text:p>"),
              std::string::npos)
        << *empty_model.content;
    EXPECT_NE(empty_model.content->find(
                  "</text:p><text:p><text:span text:style-name=\"T3\">y</text:span></text:p><text:p>z"),
              std::string::npos)
        << *empty_model.content;
    EXPECT_NE(empty_model.content->find("</text:p><text:p>w</text:p></draw:text-box>"), std::string::npos);
    // Both paragraphs of an item go: the item goes, the first edit gives way.
    Planned both = plan_on(doc, "delete sl1.sh2.p1; delete sl1.sh2.p2");
    ASSERT_TRUE(both.content) << both.reply;
    EXPECT_NE(both.content->find("<text:list><text:list-item><text:p>c</text:p></text:list-item></text:list>"),
              std::string::npos)
        << *both.content;
    // With the other item gone too, the list goes.
    Planned all = plan_on(doc, "delete sl1.sh2.p1; delete sl1.sh2.p2; delete sl1.sh2.p3");
    ASSERT_TRUE(all.content) << all.reply;
    EXPECT_EQ(see_new(all, "sl1.sh2"), "sh2 box\n  p1 \"d\"");
    EXPECT_EQ(plan_on(doc, "delete sl1.sh2.p4").reply,
              "error: op 1 `delete sl1.sh2.p4`: sl1.sh2.p4 holds a footnote or endnote; deleting it "
              "would lose the note");
}

TEST(OdpPlan, AnimatedShapesAndParagraphs) {
    // One target is the id of a paragraph, the other the id of a whole shape. The difference
    // decides the guards below: the first fixes the paragraph count of its text, the second just
    // the existence of the shape.
    const std::string timing =
        "<anim:par><anim:set smil:targetElement=\"pa\"/><anim:set smil:targetElement=\"whole\"/></anim:par>";
    const std::string doc = content(page(
        text_frame("<text:p xml:id=\"pa\">a</text:p>" + para("b")) +
        "<draw:rect draw:id=\"whole\"><text:p>w</text:p><text:p>v</text:p></draw:rect>" + timing));
    struct Case {
        std::string ops;
        std::string error;
    };
    // The first shape has no id of its own and its second paragraph isn't a target either, yet
    // both are protected, because one animated paragraph ties down the whole text around it.
    // Replacing two paragraphs by one is refused for the same reason as adding or deleting one.
    const Case cases[] = {
        {"replace sl1.sh1 'one'", "sl1.sh1 animates its paragraphs one by one; keep the paragraph count (or edit in Impress or PowerPoint)"},
        {"insert sl1.sh1.p1 'x'", "sl1.sh1.p1 animates its paragraphs one by one; adding one would shift the animation"},
        {"delete sl1.sh1.p2", "sl1.sh1.p2 belongs to text that animates paragraph by paragraph; deleting one would break the animation"},
        {"delete sl1.sh2", "sl1.sh2 is animated (the slide's animations refer to it); deleting it would break the animation"},
        {"delete sl1.sh1", "sl1.sh1 is animated (the slide's animations refer to it); deleting it would break the animation"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plan_on(doc, c.ops).reply, fmt::format("error: op 1 `{}`: {}", c.ops, c.error)) << c.ops;
    // Keeping the count edits each paragraph in place.
    Planned kept = plan_on(doc, "replace sl1.sh1 'x\ny'");
    EXPECT_EQ(kept.reply, "~ sl1.sh1 \"x\\ny\"");
    EXPECT_NE(kept.content->find("<text:p xml:id=\"pa\">x</text:p><text:p>y</text:p>"), std::string::npos);
    // A shape animated as a whole keeps its text editable.
    EXPECT_EQ(plan_on(doc, "delete sl1.sh2.p2").reply, "- sl1.sh2.p2");
}

TEST(OdpPlan, BodyReplaceRefusesToDropADrawing) {
    // The drawing is in the second paragraph, which a body replace with one line would delete. The
    // message names where the drawing is and offers another paragraph as the one to replace.
    const std::string doc = content(page(text_frame(
        para("a") + para("b<draw:frame><draw:image/></draw:frame>") + para("c"))));
    EXPECT_EQ(plan_on(doc, "replace sl1.sh1 'x'").reply,
              "error: op 1 `replace sl1.sh1 'x'`: sl1.sh1 holds a drawing in sl1.sh1.p2; replacing "
              "the whole text would delete it, so replace one paragraph instead (e.g. sl1.sh1.p1)");
    // A replace of that same paragraph is allowed, since it rewrites the text of the paragraph and
    // keeps the element.
    EXPECT_EQ(plan_on(doc, "replace sl1.sh1.p2 'x'").reply, "~ sl1.sh1.p2 \"x\"");
    // Deleting the paragraph would take the drawing too, in a span or not.
    const std::string spans = content(page(text_frame(
        para("a") + para("<text:span text:style-name=\"T1\">b<draw:frame><draw:image/></draw:frame></text:span>") +
        para("c<draw:custom-shape/>"))));
    for (std::string_view p : {"p2", "p3"})
        EXPECT_EQ(plan_on(spans, fmt::format("delete sl1.sh1.{}", p)).reply,
                  fmt::format("error: op 1 `delete sl1.sh1.{0}`: sl1.sh1.{0} holds a drawing; deleting the "
                              "paragraph would delete it too, so empty it with replace sl1.sh1.{0} '' instead",
                              p));
    // Emptying it keeps the drawing.
    Planned emptied = plan_on(spans, "replace sl1.sh1.p2 ''");
    ASSERT_TRUE(emptied.content) << emptied.reply;
    EXPECT_NE(emptied.content->find("<text:p><text:span text:style-name=\"T1\"><draw:frame><draw:image/>"
                                    "</draw:frame></text:span></text:p>"),
              std::string::npos)
        << *emptied.content;
    // The guard looks at the paragraph being deleted and not at its neighbours, so p1 can go
    // although p2 and p3 hold drawings.
    EXPECT_EQ(plan_on(spans, "delete sl1.sh1.p1").reply, "- sl1.sh1.p1\n\u00b7 refs after sl1.sh1.p1 shifted");
}

// A producer that indents content.xml writes line feeds and tabs inside
// text:p; the reader drops them, and so must the choice of the run whose
// spans keep the new text formatted.
TEST(OdpPlan, IndentationBeforeTheFirstSpanIsNotItsFirstRun) {
    const std::string span = "<text:span text:style-name=\"T4\">";
    // The document is indented by hand: line feeds and tabs stand between the paragraphs, before
    // the first span, between spans and after the last. The second paragraph has nothing except
    // white space and an empty span.
    const std::string doc = content(page(text_frame(
        "\n\t\t<text:p>\n\t\t\t" + span + "Hello</text:span>\n\t\t\t" +
        "<text:span text:style-name=\"T5\">world</text:span>\n\t\t</text:p>\n\t\t" +
        "<text:p>\n\t\t\t" + span + "</text:span>\n\t\t</text:p>\n\t")));
    struct Case {
        std::string ops;
        std::string markup;  // found in the new content.xml
    };
    // If the indentation counted as the first run, the new text would land before the span and
    // lose its T4 style. Each expected string runs from the paragraph tag straight into the span,
    // so it also shows that no white space was left or copied between them.
    const Case cases[] = {
        {"replace sl1.sh1.p1 'QPEDIT8'", "<text:p>" + span + "QPEDIT8</text:span></text:p>"},
        {"insert sl1.sh1.p1 'QPEDIT8'", "</text:p><text:p>" + span + "QPEDIT8</text:span></text:p>"},
        {"insert before sl1.sh1.p1 'QPEDIT8'", "<text:p>" + span + "QPEDIT8</text:span></text:p><text:p>"},
        {"replace sl1.sh1 'QPEDIT8\nsecond'",
         "<text:p>" + span + "QPEDIT8</text:span></text:p><text:p>" + span + "second</text:span></text:p>"},
        // Nothing but dropped white space and an empty span: the text goes
        // into the span, and the white space, which would count after it,
        // goes.
        {"replace sl1.sh1.p2 'QPEDIT8'", "<text:p>" + span + "QPEDIT8</text:span></text:p>"},
    };
    for (const Case& c : cases) {
        Planned p = plan_on(doc, c.ops);
        ASSERT_TRUE(p.content) << c.ops << ": " << p.reply;
        EXPECT_NE(p.content->find(c.markup), std::string::npos) << c.ops << "\n" << *p.content;
    }
    // Reads the result back through the viewer: the text must be exactly "x", with no blank in
    // front or behind from the old indentation.
    EXPECT_EQ(see_new(plan_on(doc, "replace sl1.sh1.p2 'x'"), "sl1.sh1.p2"), "p2 \"x\"");
}

TEST(OdpPlan, HelpersOfTheGuards) {
    // " +3 " is a repeat in spite of the sign and blanks. "01" reads as 1, so that cell is a
    // single one, and "2x" is not a number and also counts as one cell. These are the same reading
    // rules as for row counts.
    auto deck = model_of(content(page(
        "<draw:frame><table:table><table:table-row>"
        "<table:table-cell table:number-columns-repeated=\" +3 \"/><table:table-cell table:number-columns-repeated=\"01\"/>"
        "<table:table-cell table:number-columns-repeated=\"2x\"/></table:table-row></table:table></draw:frame>")));
    const odp::OdpPresentation& m = deck->model;
    const std::vector<odp::OdpTableRow>& rows = odp::grid_rows(m, *m.shapes[0].text_body);
    EXPECT_TRUE(odf::cell_is_repeated(m.tree, m.prefixes, rows[0].cells[0].node));
    EXPECT_FALSE(odf::cell_is_repeated(m.tree, m.prefixes, rows[0].cells[1].node));
    EXPECT_FALSE(odf::cell_is_repeated(m.tree, m.prefixes, rows[0].cells[2].node));
    // The first CR stands alone and the second pairs up with the LF behind it, so CR CR LF gives
    // two line feeds and not three. The line end at the very end is kept, which is how a trailing
    // empty paragraph can be asked for.
    EXPECT_EQ(odp::normalize_newlines("a\r\r\nb\rc\n"), "a\n\nb\nc\n");
}

TEST(OdpDoRoad, EditsTheLibreOfficeDeckAndKeepsRefusalsByteIdentical) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / fmt::format("quirepad-odp-do-{}", ::testing::UnitTest::GetInstance()->random_seed());
    fs::create_directories(dir);
    fs::path file = dir / "deck.odp";
    // A failing ASSERT returns before the directory is removed, so an old edited deck may still
    // lie there. Overwriting it makes the test start from the fixture again.
    fs::copy_file(fixture("deck.odp"), file, fs::copy_options::overwrite_existing);
    // Opens the file anew on each call, so it gives the current state on disk. Binary mode keeps
    // line ends untranslated, which a comparison byte by byte needs.
    auto bytes = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = bytes();
    // The first op is valid and the second is refused. The file must then stay exactly as it was,
    // so nothing may be saved until the whole list has been planned.
    lib::Result<std::string> refused = roads::run_do_cut(file.string(), "replace sl1.sh1.p1 'x'; delete sl2", {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(bytes(), before);

    // Refs mean the deck as it was: sl1.sh5 is edited under that number even though sl1.sh4 is
    // deleted in the same call. The line breaks are written here as a backslash and an n, which
    // the op text turns into real ones. In the reply the change lines keep the order of the ops,
    // and the shift notes and the saved line come last.
    lib::Result<std::string> r = roads::run_do_cut(
        file.string(),
        "replace sl1.sh1.p1 'New title'; replace sl1.sh5 'a\\nb\\nc'; set sl2.notes 'Say hi'; "
        "set sl2.sh1.r2.c3 'Q4'; sub * 'Q2' 'Q3'; insert after sl1.sh3.p1 'Extra'; delete sl1.sh4",
        {});
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(*r,
              "~ sl1.sh1.p1 \"New title\"\n~ sl1.sh5 \"a\\nb\\nc\"\n~ sl2.notes \"Say hi\"\n"
              "~ sl2.sh1.r2.c3 \"Q4\"\n~ sl2.sh1.r3.c2.p1 \"Q3\"\n+ sl1.sh3.p2 \"Extra\"\n- sl1.sh4\n"
              "\u00b7 refs after sl1.sh3.p1 shifted\n\u00b7 refs after sl1.sh4 shifted\nsaved deck.odp");
    // Reads the saved file again, which checks the written package and not just the plan. With the
    // old sh4 gone, the shape edited as sh5 is now listed as sh4, and the paragraph inserted
    // beside a list item shows up as a list item too.
    std::string out = see_file(file.string(), options(std::nullopt, 4000, true));
    EXPECT_NE(out.find("sl1 \"New title\""), std::string::npos) << out;
    EXPECT_NE(out.find("    p2 li \"Extra\""), std::string::npos) << out;
    EXPECT_NE(out.find("  sh4 box\n    p1 \"a\"\n    p2 \"b\"\n    p3 \"c\""), std::string::npos) << out;
    EXPECT_NE(out.find("r2 North|Q1|Q4\n    r3 |Q3|14"), std::string::npos) << out;
    EXPECT_NE(out.find("  notes \"Say hi\""), std::string::npos) << out;
    EXPECT_EQ(out.find("Visit our site"), std::string::npos) << out;
    fs::remove_all(dir);
}

}  // namespace
