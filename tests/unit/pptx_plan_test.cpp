// The PowerPoint do planner: verbs and usage, replace, sub, insert and
// delete with their guards, change lines and shifted-ref notes, the end
// phase, and edits of the decks real producers write.

#include <string>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "mcp/json.hpp"
#include "mcp/server.hpp"
#include "pptx/plan.hpp"
#include "pptx_test_util.hpp"
#include "process.hpp"
#include "scratch.hpp"
#include "script/ops.hpp"
#include "xml/xml.hpp"

namespace {

using namespace pptxtest;

struct Planned {
    std::string lines;  // the change lines joined with LF, or "error: ..."
    std::string after;  // the full outline of the rebuilt deck, "" when nothing changed
    // Counts the package parts that were rewritten, not the edits: several ops on one slide give
    // 1, and an op that changes no text gives 0.
    std::size_t replaced = 0;
};

// Runs the whole chain of open, parse, plan, rebuild and outline. A failure at any step is
// returned as text in lines, so the case tables can compare refusals and change lines alike. The
// outline is read back from the rebuilt archive, which means an edit that produced unreadable
// markup would show up there.
Planned run_plan_bytes(std::string bytes, std::string_view ops_text) {
    Planned out;
    lib::Result<pkg::Package> p = pkg::open_package(std::move(bytes));
    if (!p) return {"error: " + p.error().display(), "", 0};
    lib::Result<std::vector<script::Op>> ops = script::parse_ops(ops_text);
    if (!ops) return {"error: " + ops.error().display(), "", 0};
    lib::Result<pkg::EditResult> r = pptx::plan(*p, *ops);
    if (!r) return {"error: " + r.error().display(), "", 0};
    for (const std::string& line : r->lines) {
        if (!out.lines.empty()) out.lines += '\n';
        out.lines += line;
    }
    out.replaced = r->changes.replaced.size();
    // With no replaced part there is nothing to rebuild, so after stays empty. Tests that look at
    // after therefore need ops that really alter a part.
    if (!r->changes.replaced.empty()) {
        lib::Result<std::string> rebuilt = pkg::rebuild_package(*p, r->changes);
        if (!rebuilt) return {"error: rebuild: " + rebuilt.error().display(), "", 0};
        out.after = see_bytes(std::move(*rebuilt), options(std::nullopt, 4000, true));
    }
    return out;
}

Planned run_plan(const DeckSpec& d, std::string_view ops_text) {
    return run_plan_bytes(deck_bytes(d), ops_text);
}

// The outline of slide 1 alone (the header and the slide line left out).
std::string shapes_of(const std::string& after) {
    // The inner find stops at the end of the header line and the outer one at the end of the "sl1"
    // line, so the text taken starts with the first shape.
    std::size_t start = after.find('\n', after.find('\n') + 1);
    // A deck with one slide has no "sl2" line; the search then gives npos and the rest of the
    // outline is taken.
    std::size_t end = after.find("\nsl2");
    return after.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

// Builds a one-slide deck whose notes hold two paragraphs, n1 and n2. Having two lets tests delete
// or insert at sl1.notes.p1 and still leave a later paragraph whose ref shifts.
DeckSpec text_deck(std::string shapes, std::string after = "") {
    DeckSpec d;
    d.slides = {{slide(shapes, "", after), notes_page(sp(para("n1") + para("n2"), "body"))}};
    return d;
}

// An error quotes the op as typed and gives its place in the script. Verbs are recognised in
// either case, as MOVE shows, but the position word of insert is not: AFTER and the quoted 'after'
// both fall through to the usage text. The set verb shares the usage line of replace.
TEST(PptxPlan, VerbsAndUsage) {
    DeckSpec d = example_deck();
    struct Case {
        const char* ops;
        std::string expected;
    };
    // Move, duplicate and delete of a slide share this refusal, so the wording is kept in one
    // place.
    const std::string slides =
        "slides can't be added, deleted, reordered or duplicated by quirepad; do that in PowerPoint";
    const Case cases[] = {
        {"MOVE sl1", "error: op 1 `MOVE sl1`: " + slides},
        {"duplicate sl1", "error: op 1 `duplicate sl1`: " + slides},
        {"delete sl2", "error: op 1 `delete sl2`: " + slides},
        {"style sl1.sh1.p1 h1",
         "error: op 1 `style sl1.sh1.p1 h1`: style isn't supported for pptx (slides use layouts, not "
         "paragraph styles)"},
        {"frobnicate x", "error: op 1 `frobnicate x`: unknown verb 'frobnicate' for pptx; use replace, set, sub, insert, delete"},
        {"set sl1.sh1", "error: op 1 `set sl1.sh1`: usage: replace <ref> 'text'"},
        {"sub sl1 'a'", "error: op 1 `sub sl1 'a'`: usage: sub <ref|*> 'old' 'new'"},
        {"delete", "error: op 1 `delete`: usage: delete <ref>"},
        {"insert", "error: op 1 `insert`: usage: insert [before|after] <ref> 'text'"},
        {"insert AFTER sl1.sh2.p1 'x'", "error: op 1 `insert AFTER sl1.sh2.p1 'x'`: usage: insert [before|after] <ref> 'text'"},
        {"insert 'after' sl1.sh2.p1 'x'", "error: op 1 `insert 'after' sl1.sh2.p1 'x'`: usage: insert [before|after] <ref> 'text'"},
        {"replace sl9 'x'", "error: op 1 `replace sl9 'x'`: no sl9 (deck has 2 slides)"},
        {"replace sl1.sh1 'ok'; replace sl3 'x'", "error: op 2 `replace sl3 'x'`: no sl3 (deck has 2 slides)"},
    };
    // In the last case op 1 is valid but op 2 is not, and the result is the error alone: a script
    // is planned as a whole or refused as a whole.
    for (const Case& c : cases) EXPECT_EQ(run_plan(d, c.ops).lines, c.expected) << c.ops;
}

// Some cases would trip two guards at once, which pins down their order. Text with a control
// character aimed at a covered cell reports the merged cell, because the target is checked before
// the text; the same kind of text aimed at an ordinary shape reports the character.
TEST(PptxPlan, ReplaceRefusalsInOrder) {
    DeckSpec d = example_deck();
    // build="p" animates shape id 2 paragraph by paragraph. On the added slide that is sh1, whose
    // three paragraphs the timeline counts on.
    std::string anim = "<p:timing><p:tnLst><p:par><p:bldP spid=\"2\" build=\"p\"/></p:par></p:tnLst></p:timing>";
    // The third slide gathers the awkward targets in order: sh1 animated by paragraph, sh2 with a
    // slide number field in its second paragraph, sh3 a table whose second cell is covered by the
    // first, and sh4 a shape without a text body.
    d.slides.push_back({slide(sp(para("a") + para("b") + para("c")) +
                                  sp("<a:p><a:r><a:t>Page </a:t></a:r></a:p><a:p><a:fld type=\"slidenum\"><a:t>3</a:t></a:fld></a:p>", "", "F", 3) +
                                  table(row(cell(para("x"), " gridSpan=\"2\"") + cell(para(""), " hMerge=\"1\""))) +
                                  "<p:sp><p:nvSpPr><p:cNvPr id=\"9\" name=\"\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr></p:sp>",
                              "", anim),
                        std::nullopt});
    struct Case {
        const char* ops;
        std::string expected;
    };
    const Case cases[] = {
        {"replace sl1 'x'", "error: op 1 `replace sl1 'x'`: sl1 is a slide; replace a shape or paragraph in it, e.g. sl1.sh1"},
        {"replace sl2.sh1 'x'", "error: op 1 `replace sl2.sh1 'x'`: set a cell instead, e.g. sl2.sh1.r1.c1"},
        {"replace sl2.sh2 'x'", "error: op 1 `replace sl2.sh2 'x'`: sl2.sh2 is a group; edit a shape inside it, e.g. sl2.sh2.sh1"},
        {"replace sl1.sh3 'x'", "error: op 1 `replace sl1.sh3 'x'`: sl1.sh3 is a picture; quirepad edits text only"},
        {"replace sl2.sh2.sh2 'x'", "error: op 1 `replace sl2.sh2.sh2 'x'`: sl2.sh2.sh2 is a connector; quirepad edits text only"},
        {"replace sl3.sh4 'x'", "error: op 1 `replace sl3.sh4 'x'`: sl3.sh4 has no text body; quirepad can't add one"},
        {"replace sl3.sh1 'x\ny'", "error: op 1 `replace sl3.sh1 'x\\ny'`: sl3.sh1 animates its paragraphs one by one; keep the paragraph count (or edit in PowerPoint)"},
        {"replace sl3.sh2 'x'", "error: op 1 `replace sl3.sh2 'x'`: sl3.sh2 holds a field in sl3.sh2.p2 (shown as \u2039#\u203a); replace would drop it. Use sub to edit the text around it"},
        {"replace sl3.sh2.p2 'x'", "error: op 1 `replace sl3.sh2.p2 'x'`: sl3.sh2.p2 holds a field (shown as \u2039#\u203a); replace would drop it. Use sub to edit the text around it"},
        {"replace sl3.sh3.r1.c2 'x\x01'", "error: op 1 `replace sl3.sh3.r1.c2 'x\\u{01}'`: sl3.sh3.r1.c2 is covered by a merged cell; edit the cell that spans it"},
        {"replace sl3.sh3.r1.c2.p1 'x'", "error: op 1 `replace sl3.sh3.r1.c2.p1 'x'`: sl3.sh3.r1.c2.p1 is covered by a merged cell; edit the cell that spans it"},
        {"replace sl1.sh1 'a\x01'", "error: op 1 `replace sl1.sh1 'a\\u{01}'`: text contains control character U+0001, which XML can't store"},
    };
    for (const Case& c : cases) EXPECT_EQ(run_plan(d, c.ops).lines, c.expected) << c.ops;
    // Three lines for three paragraphs keep the count the animation depends on, so the text that
    // was refused with two lines is accepted with three.
    Planned ok = run_plan(d, "replace sl3.sh1 'x\ny\nz'");
    EXPECT_EQ(ok.lines, "~ sl3.sh1 \"x\\ny\\nz\"");
}

// Replacing a shape's text uses its first paragraph as the model for the new ones and that
// paragraph's first run as the model for the new runs. The other runs and paragraphs are dropped.
TEST(PptxPlan, ReplaceKeepsTheFirstParagraphAndRun) {
    // The level attribute counts from zero, so lvl="1" is shown as li2. The second paragraph has
    // no level, which makes it visible when a new paragraph copies the wrong model.
    const std::string body =
        "<a:p><a:pPr lvl=\"1\"/><a:r><a:rPr lang=\"en-US\" b=\"1\"><a:hlinkClick r:id=\"rId1\"/></a:rPr><a:t>one</a:t></a:r>"
        "<a:r><a:rPr i=\"1\"/><a:t> more</a:t></a:r></a:p>" + para("two");
    DeckSpec d = text_deck(sp(body) + sp("<a:p/>") + sp("<a:p><a:br/><a:r><a:t>x</a:t></a:r></a:p>") +
                           sp("<a:p><a:r><a:rPr sz=\"1200\"/><a:t>gone</a:t></a:r></a:p>"));
    Planned three = run_plan(d, "replace sl1.sh1 'Q1\nQ2\nQ3'");
    EXPECT_EQ(three.lines, "~ sl1.sh1 \"Q1\\nQ2\\nQ3\"");
    // The first 58 characters are the shape line of 10 plus three paragraph lines of 16 each. All
    // three carry li2, taken from the first paragraph.
    EXPECT_EQ(shapes_of(three.after).substr(0, 58), "  sh1 box\n    p1 li2 \"Q1\"\n    p2 li2 \"Q2\"\n    p3 li2 \"Q3\"\n");
    // The first run keeps its element; new runs copy its properties without the link.
    lib::Result<pkg::Package> p = pkg::open_package(deck_bytes(d));
    auto r = pptx::plan(*p, *script::parse_ops("replace sl1.sh1 'Q1\nQ2'"));
    ASSERT_TRUE(r);
    const std::string& xml = r->changes.replaced.at("ppt/slides/slide1.xml");
    // Ending the expected text at the closing txBody also proves that the italic run and the old
    // second paragraph are gone. The link stays on the kept run alone, since copying it would turn
    // the new paragraph into a link nobody asked for.
    EXPECT_NE(xml.find("<a:p><a:pPr lvl=\"1\"/><a:r><a:rPr lang=\"en-US\" b=\"1\"><a:hlinkClick r:id=\"rId1\"/></a:rPr><a:t>Q1</a:t></a:r></a:p>"
                       "<a:p><a:pPr lvl=\"1\"/><a:r><a:rPr lang=\"en-US\" b=\"1\"></a:rPr><a:t>Q2</a:t></a:r></a:p></p:txBody>"),
              std::string::npos)
        << xml;

    struct Case {
        const char* ops;
        const char* lines;
        const char* shape_line;
    };
    const Case cases[] = {
        // Two lines in one paragraph: a break and a new run.
        {"replace sl1.sh1.p1 'Q1\nQ2'", "~ sl1.sh1.p1 \"Q1\\nQ2\"", "    p1 li2 \"Q1\\nQ2\""},
        // A trailing line feed ends the body with an empty paragraph.
        {"replace sl1.sh1 'Q1\n'", "~ sl1.sh1 \"Q1\\n\"", "    p1 li2 \"Q1\""},
        // An empty self-closing paragraph is rewritten with the runs in it.
        {"replace sl1.sh2.p1 'filled'", "~ sl1.sh2.p1 \"filled\"", "  sh2 box \"filled\""},
        // A paragraph that starts with a break: the break gives way to the runs.
        {"replace sl1.sh3.p1 'new'", "~ sl1.sh3.p1 \"new\"", "  sh3 box \"new\""},
        {"replace sl1.sh3.p1 '\nlead'", "~ sl1.sh3.p1 \"\\nlead\"", "  sh3 box \"\\nlead\""},
        // An empty text keeps the paragraph and its character properties.
        {"replace sl1.sh4.p1 ''", "~ sl1.sh4.p1 \"\"", "  sh4 box"},
        {"replace sl1.notes 'A\nB'", "~ sl1.notes \"A\\nB\"", "    p1 \"A\""},
    };
    for (const Case& c : cases) {
        Planned out = run_plan(d, c.ops);
        EXPECT_EQ(out.lines, c.lines) << c.ops;
        // The added line feed makes the match reach the end of the line. For the emptied shape
        // this matters: "  sh4 box" followed directly by a line feed shows that no text is left.
        EXPECT_NE(out.after.find(std::string(c.shape_line) + "\n"), std::string::npos)
            << c.ops << "\n" << out.after;
    }
    lib::Result<pkg::Package> q = pkg::open_package(deck_bytes(d));
    auto emptied = pptx::plan(*q, *script::parse_ops("replace sl1.sh4.p1 ''"));
    ASSERT_TRUE(emptied);
    // With no run left to hold them, the character properties move into endParaRPr. Size 1200,
    // which is 12 points, thus survives the emptying.
    EXPECT_NE(emptied->changes.replaced.begin()->second.find("<a:p><a:endParaRPr sz=\"1200\"/></a:p>"),
              std::string::npos);
}

// Matching works on the text between breaks and fields, joined across runs, so a word split by
// formatting is still found while a match never crosses a break or a field.
TEST(PptxPlan, SubAcrossRunsBreaksAndFields) {
    // "Revenue" is split here into a bold "Reve" and an italic "nue up", and comes again whole
    // after the break. The field then separates that second word from the final x.
    const std::string mixed =
        "<a:p><a:r><a:rPr b=\"1\"/><a:t>Reve</a:t></a:r><a:r><a:rPr i=\"1\"/><a:t>nue up</a:t></a:r>"
        "<a:br/><a:r><a:t>Revenue</a:t></a:r><a:fld type=\"slidenum\"><a:t>1</a:t></a:fld><a:r><a:t>x</a:t></a:r></a:p>";
    // The second table cell also says Revenue but is covered by a merge. It is neither changed nor
    // counted, as no change line below names it.
    DeckSpec d = text_deck(sp(mixed) + group(sp(para("Revenue in group"))) +
                           table(row(cell(para("Revenue cell")) + cell(para("Revenue"), " hMerge=\"1\""))) + pic("p"));
    d.slides.push_back({slide(sp(para("Revenue two"))), notes_page(sp(para("Revenue notes"), "body"))});
    Planned all = run_plan(d, "sub * 'Revenue' 'Turnover'");
    // The star reaches groups and table cells but leaves speaker notes alone. The hit in slide 2's
    // notes is counted in a closing line so that the user knows it was left.
    EXPECT_EQ(all.lines,
              "~ sl1.sh1.p1 \"Turnover up\\nTurnover\u2039#\u203ax\"\n"
              "~ sl1.sh2.sh1.p1 \"Turnover in group\"\n"
              "~ sl1.sh3.r1.c1.p1 \"Turnover cell\"\n"
              "~ sl2.sh1.p1 \"Turnover two\"\n"
              "\u00b7 1 more in the speaker notes of a slide, not changed");
    EXPECT_NE(all.after.find("notes \"Revenue notes\""), std::string::npos) << all.after;
    // When the notes hold the sole match, the op is an error rather than a silent success, and the
    // message says where the text was seen.
    EXPECT_EQ(run_plan(d, "sub * 'notes' 'talk'").lines,
              "error: op 1 `sub * 'notes' 'talk'`: no match for \"notes\" (a match can't span a line break or a "
              "field); it occurs once in the speaker notes of a slide, which sub * doesn't change");
    // Naming a slide narrows the search to its shapes. The notes of slide 2 contain the word too,
    // but here they are neither changed nor mentioned.
    EXPECT_EQ(run_plan(d, "sub sl2 'Revenue' 'Turnover'").lines, "~ sl2.sh1.p1 \"Turnover two\"");
    // Only the changed middle is rewritten, in the run of its first character.
    lib::Result<pkg::Package> p = pkg::open_package(deck_bytes(d));
    auto r = pptx::plan(*p, *script::parse_ops("sub sl1.sh1.p1 'Revenue up' 'Turnover up'"));
    ASSERT_TRUE(r);
    // Old and new text share the tail " up", so just "Revenue" is exchanged for "Turnover". The
    // new word goes into the bold run where the match starts, "nue" is cut from the italic run,
    // and " up" keeps its italics.
    EXPECT_NE(r->changes.replaced.at("ppt/slides/slide1.xml")
                  .find("<a:r><a:rPr b=\"1\"/><a:t>Turnover</a:t></a:r><a:r><a:rPr i=\"1\"/><a:t> up</a:t></a:r>"),
              std::string::npos);

    struct Case {
        const char* ops;
        std::string expected;
    };
    // The line break and the field mark appear in the outline but are not searchable text, so old
    // text containing them finds nothing. In the case with a carriage return, the quoted op shows
    // the raw input while the message shows the normalised line feed that was searched for.
    const Case cases[] = {
        {"sub sl1.sh1 'up\nRevenue' 'x'", "error: op 1 `sub sl1.sh1 'up\\nRevenue' 'x'`: no match for \"up\\nRevenue\" (a match can't span a line break or a field)"},
        {"sub sl1.sh1 '\u2039#\u203a' 'x'", "error: op 1 `sub sl1.sh1 '\u2039#\u203a' 'x'`: no match for \"\u2039#\u203a\"; a field (shown as \u2039#\u203a) can't be matched or edited"},
        {"sub sl1.sh3.r1.c2.p1 'Revenue' 'x'", "error: op 1 `sub sl1.sh3.r1.c2.p1 'Revenue' 'x'`: no match for \"Revenue\" (a match can't span a line break or a field)"},
        {"sub sl1 '' 'x'", "error: op 1 `sub sl1 '' 'x'`: 'old' text is empty"},
        {"sub sl1 'a' 'x\ny'", "error: op 1 `sub sl1 'a' 'x\\ny'`: sub can't insert a line break; use replace"},
        {"sub sl1 'a' 'x\x02'", "error: op 1 `sub sl1 'a' 'x\\u{02}'`: text contains control character U+0002, which XML can't store"},
        {"sub sl1.sh4 'a' 'b'", "error: op 1 `sub sl1.sh4 'a' 'b'`: sl1.sh4 is a picture; it has no text"},
        {"sub sl2.notes 'Revenue' 'R'", "~ sl2.notes.p1 \"R notes\""},
        {"sub sl2.notes.p1 'Revenue' 'R'", "~ sl2.notes.p1 \"R notes\""},
        {"sub sl2 'Revenue\r\n' 'R'", "error: op 1 `sub sl2 'Revenue\\u{0D}\\n' 'R'`: no match for \"Revenue\\n\" (a match can't span a line break or a field)"},
        // Two subs of different runs of one paragraph: one line, the final text.
        {"sub sl1.sh1.p1 'up' 'down'; sub sl1.sh1.p1 'x' 'y'", "~ sl1.sh1.p1 \"Revenue down\\nRevenue\u2039#\u203ay\""},
        // Two ops rewriting one run meet the splice refusal, without op label.
        {"sub sl1.sh1.p1 'up' 'down'; sub sl1.sh1.p1 'nue' 'NUE'",
         "error: ops 1 and 2 edit the same element; run them in separate `do` calls"},
    };
    for (const Case& c : cases) EXPECT_EQ(run_plan(d, c.ops).lines, c.expected) << c.ops;

    // A run the replacement empties is removed; equal texts change nothing.
    Planned emptied = run_plan(d, "sub sl1.sh1.p1 'x' ''");
    EXPECT_NE(emptied.after.find("\"Revenue up\\nRevenue\u2039#\u203a\""), std::string::npos) << emptied.after;
    Planned same = run_plan(d, "sub sl2 'two' 'two'");
    // A match whose replacement is identical still gets its change line, since the op did find its
    // target, but no part is rewritten and the file would keep its bytes.
    EXPECT_EQ(same.lines, "~ sl2.sh1.p1 \"Revenue two\"");
    EXPECT_EQ(same.replaced, 0u);
}

// A + line gives the ref the new paragraph has after the edit. The note about shifted refs appears
// only where an older paragraph now has a different number, so inserting behind the last one gives
// no note.
TEST(PptxPlan, InsertLinesRefsAndNotes) {
    // Five paragraphs, of which only p4 has a level, so the copied properties can be told apart.
    // The table's cells have one paragraph each, which makes an insert there the last of its cell.
    DeckSpec d = text_deck(sp(para("p1") + para("p2") + para("p3") + para("p4", "<a:pPr lvl=\"2\"/>") + para("p5")) +
                           table(row(cell(para("c1")) + cell(para("c2")))));
    struct Case {
        const char* ops;
        std::string lines;
    };
    // In the first case a, b and c become p5 to p7 and the old p5 moves to p8, hence the note.
    // Without a position word the insert goes after the target. Two inserts before the same
    // paragraph keep the order of the ops: the empty one becomes p1 and z becomes p2, with one
    // note for both.
    const Case cases[] = {
        {"insert after sl1.sh1.p4 'a\nb\nc'",
         "+ sl1.sh1.p5 \"a\"\n+ sl1.sh1.p6 \"b\"\n+ sl1.sh1.p7 \"c\"\n\u00b7 refs after sl1.sh1.p4 shifted"},
        {"insert sl1.sh1.p5 'x\ny'", "+ sl1.sh1.p6 \"x\"\n+ sl1.sh1.p7 \"y\""},
        {"insert before sl1.sh1.p5 'x'", "+ sl1.sh1.p5 \"x\"\n\u00b7 refs after sl1.sh1.p5 shifted"},
        {"insert before sl1.sh1.p1 ''; insert before sl1.sh1.p1 'z'",
         "+ sl1.sh1.p1 \"\"\n+ sl1.sh1.p2 \"z\"\n\u00b7 refs after sl1.sh1.p1 shifted"},
        {"insert after sl1.sh2.r1.c2.p1 'cell'", "+ sl1.sh2.r1.c2.p2 \"cell\""},
        {"insert after sl1.notes.p1 'note'", "+ sl1.notes.p2 \"note\"\n\u00b7 refs after sl1.notes.p1 shifted"},
        {"insert after sl1.sh1 'x'", "error: op 1 `insert after sl1.sh1 'x'`: insert goes before or after a paragraph, e.g. insert sl1.sh2.p1 'text'"},
        {"insert after sl1.sh1.p1 'x\x03'", "error: op 1 `insert after sl1.sh1.p1 'x\\u{03}'`: text contains control character U+0003, which XML can't store"},
    };
    for (const Case& c : cases) EXPECT_EQ(run_plan(d, c.ops).lines, c.lines) << c.ops;
    Planned out = run_plan(d, "insert after sl1.sh1.p4 'a'");
    // The new paragraph copies the level of the paragraph it was placed beside, so "a" shows li3
    // like p4, while the old p5 moves on to p6 without a level.
    EXPECT_NE(out.after.find("    p4 li3 \"p4\"\n    p5 li3 \"a\"\n    p6 \"p5\""), std::string::npos) << out.after;
}

// A delete is refused where it would leave invalid or broken content: a text with no paragraph, an
// empty group, a timeline pointing at nothing or a loose connector. Pictures, cells and the notes
// shape are refused because of what they are.
TEST(PptxPlan, DeleteGuards) {
    // No txEl is inside this target, so shape id 4, which is sh3, is animated as a whole. That is
    // enough to block deleting the shape.
    std::string anim = "<p:timing><p:tnLst><p:par><p:spTgt spid=\"4\"/></p:par></p:tnLst></p:timing>";
    // The refs below follow this order: sh1 has one paragraph, sh2 two, sh3 is animated, sh4 is a
    // group of two, sh5 a group of one, sh6 the shape with id 30, sh7 the connector that starts at
    // id 30, sh8 a picture, sh9 a table and sh10 three paragraphs.
    DeckSpec d = text_deck(
        sp(para("only")) + sp(para("a") + para("b"), "", "Two", 3) + sp(para("anim"), "", "Anim", 4) +
            group(sp(para("g1"), "", "G1", 20) + sp(para("g2"), "", "G2", 21)) +
            group(sp(para("alone"), "", "G3", 22)) + sp(para("linked"), "", "L", 30) +
            "<p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"31\" name=\"C\"/><p:cNvCxnSpPr><a:stCxn id=\"30\" idx=\"1\"/>"
            "</p:cNvCxnSpPr><p:nvPr/></p:nvCxnSpPr><p:spPr/></p:cxnSp>" +
            pic("p") + table(row(cell(para("c")))) + sp(para("x") + para("y") + para("z"), "", "Three", 40),
        anim);
    struct Case {
        const char* ops;
        std::string expected;
    };
    // Deleting the last paragraph, group member or shape shifts nothing and gives no note. Where
    // one call deletes p1 and p3 of the same text, a single note names the earlier of the two.
    const Case cases[] = {
        {"delete sl1.sh1.p1", "error: op 1 `delete sl1.sh1.p1`: sl1.sh1.p1 is the only paragraph in its text; PowerPoint needs one. Use replace sl1.sh1.p1 '' to empty it"},
        {"delete sl1.sh2.p1", "- sl1.sh2.p1\n\u00b7 refs after sl1.sh2.p1 shifted"},
        {"delete sl1.sh2.p2", "- sl1.sh2.p2"},
        {"delete sl1.sh9.r1.c1", "error: op 1 `delete sl1.sh9.r1.c1`: a cell can't be deleted; use replace sl1.sh9.r1.c1 '' to empty it"},
        {"delete sl1.notes", "error: op 1 `delete sl1.notes`: sl1.notes is part of the notes page; use replace to change the notes"},
        {"delete sl1.notes.p1", "- sl1.notes.p1\n\u00b7 refs after sl1.notes.p1 shifted"},
        {"delete sl1.sh8", "error: op 1 `delete sl1.sh8`: sl1.sh8 is a picture; quirepad only deletes text shapes and text boxes"},
        {"delete sl1.sh3", "error: op 1 `delete sl1.sh3`: sl1.sh3 is animated (the slide's timeline refers to it); deleting it would break the animation"},
        {"delete sl1.sh6", "error: op 1 `delete sl1.sh6`: sl1.sh6 has a connector attached; deleting it would leave the connector dangling"},
        {"delete sl1.sh7", "error: op 1 `delete sl1.sh7`: sl1.sh7 is a connector; quirepad only deletes text shapes and text boxes"},
        {"delete sl1.sh5.sh1", "error: op 1 `delete sl1.sh5.sh1`: sl1.sh5.sh1 is the only shape in its group; deleting it would leave an empty group"},
        {"delete sl1.sh4.sh1", "- sl1.sh4.sh1\n\u00b7 refs after sl1.sh4.sh1 shifted"},
        {"delete sl1.sh4.sh2", "- sl1.sh4.sh2"},
        {"delete sl1.sh10", "- sl1.sh10"},
        {"delete sl1.sh1", "- sl1.sh1\n\u00b7 refs after sl1.sh1 shifted"},
        // Deletions in one call are counted together.
        {"delete sl1.sh2.p1; delete sl1.sh2.p2", "error: op 2 `delete sl1.sh2.p2`: sl1.sh2.p2 is the only paragraph in its text; PowerPoint needs one. Use replace sl1.sh2.p2 '' to empty it"},
        {"delete sl1.sh4.sh1; delete sl1.sh4.sh2", "error: op 2 `delete sl1.sh4.sh2`: sl1.sh4.sh2 is the only shape in its group; deleting it would leave an empty group"},
        {"delete sl1.sh10.p1; delete sl1.sh10.p3", "- sl1.sh10.p1\n- sl1.sh10.p3\n\u00b7 refs after sl1.sh10.p1 shifted"},
    };
    for (const Case& c : cases) EXPECT_EQ(run_plan(d, c.ops).lines, c.expected) << c.ops;
    // The two deletes touch different shapes, so both can go into one slide part. The surviving
    // group member moves up from sh4.sh2 to sh4.sh1.
    Planned out = run_plan(d, "delete sl1.sh2.p1; delete sl1.sh4.sh1");
    EXPECT_NE(out.after.find("  sh2 box \"b\"\n"), std::string::npos) << out.after;
    EXPECT_NE(out.after.find("  sh4 group 1\n    sh4.sh1 box \"g2\"\n"), std::string::npos) << out.after;

    // The txEl inside the target makes this animation run by paragraph. Deleting is then refused
    // although a second paragraph would remain, and so is inserting, since either would change
    // which paragraph an animation step meets.
    DeckSpec animated = text_deck(sp(para("a") + para("b"), "", "A", 2),
                                  "<p:timing><p:tnLst><p:par><p:spTgt spid=\"2\"><p:txEl/></p:spTgt></p:par></p:tnLst></p:timing>");
    EXPECT_EQ(run_plan(animated, "delete sl1.sh1.p1").lines,
              "error: op 1 `delete sl1.sh1.p1`: sl1.sh1.p1 belongs to text that animates paragraph by paragraph; deleting one would break the animation");
    EXPECT_EQ(run_plan(animated, "insert sl1.sh1.p1 'x'").lines,
              "error: op 1 `insert sl1.sh1.p1 'x'`: sl1.sh1.p1 animates its paragraphs one by one; adding one would shift the animation");
}

TEST(PptxPlan, TwoSlidesNamingOnePartKeepEveryEdit) {
    // Both sldId entries name slide1.xml: the edits through either slide go
    // into the one part, spliced once.
    DeckSpec d;
    d.slides = {{slide(sp(para("first")) + sp(para("second"))), std::nullopt}};
    // Both entries use the same relationship id, which makes sl1 and sl2 two views of a single
    // part.
    d.sld_id_list = R"(<p:sldId id="256" r:id="rId2"/><p:sldId id="257" r:id="rId2"/>)";
    Planned out = run_plan(d, "replace sl1.sh1 'A'; replace sl2.sh2 'B'");
    // An edit is reported once for each slide that shows it, beginning with the slide the op
    // named. That is why sl2.sh2 comes before sl1.sh2 in the second pair.
    EXPECT_EQ(out.lines, "~ sl1.sh1 \"A\"\n~ sl2.sh1 \"A\"\n~ sl2.sh2 \"B\"\n~ sl1.sh2 \"B\"");
    EXPECT_EQ(out.replaced, 1u);
    EXPECT_EQ(out.after, "deck.pptx pptx 2 slides\nsl1\n  sh1 box \"A\"\n  sh2 box \"B\"\nsl2\n  sh1 box \"A\"\n  sh2 box \"B\"");
    // The two refs differ but lead to the same shape in the same part, so the conflict has to be
    // found by element and not by comparing refs.
    EXPECT_EQ(run_plan(d, "replace sl1.sh1 'A'; replace sl2.sh1 'B'").lines,
              "error: ops 1 and 2 edit the same element; run them in separate `do` calls");
    // One sub reaching the part through both slides changes it once.
    Planned sub = run_plan(d, "sub * 'first' 'one'; sub sl2 'second' 'two'");
    EXPECT_EQ(sub.lines, "~ sl1.sh1.p1 \"one\"\n~ sl2.sh1.p1 \"one\"\n~ sl2.sh2.p1 \"two\"\n~ sl1.sh2.p1 \"two\"");
    EXPECT_EQ(sub.after, "deck.pptx pptx 2 slides\nsl1\n  sh1 box \"one\"\n  sh2 box \"two\"\nsl2\n  sh1 box \"one\"\n  sh2 box \"two\"");
}

// The same rule holds for notes: two slides lead to one notes page, and edits made through either
// must end up in one rewritten part.
TEST(PptxPlan, TwoSlidesSharingOneNotesPageKeepEveryEdit) {
    DeckSpec d;
    d.slides = {{slide(sp(para("s1"))), notes_page(sp(para("n1") + para("n2"), "body"))},
                {slide(sp(para("s2"))), notes_page(sp(para("other"), "body"))}};
    std::vector<testzip::Entry> entries = deck_entries(d);
    // Redirects the second slide's relationship to the first notes page. The 15 characters
    // replaced are exactly the length of "notesSlide2.xml".
    for (testzip::Entry& e : entries)
        if (e.name == "ppt/slides/_rels/slide2.xml.rels") {
            std::size_t at = e.data.find("notesSlide2.xml");
            e.data.replace(at, 15, "notesSlide1.xml");
        }
    Planned out = run_plan_bytes(testzip::build(entries),
                                 "replace sl1.notes.p1 'A'; replace sl2.notes.p2 'B'");
    // Unlike a shared slide, a shared notes page gives one change line for each edit, under the
    // ref the op used.
    EXPECT_EQ(out.lines, "~ sl1.notes.p1 \"A\"\n~ sl2.notes.p2 \"B\"");
    EXPECT_EQ(out.replaced, 1u);
    // Both slides must show both edits. If the page were spliced once for each slide, the later
    // result would overwrite the earlier one and drop an edit.
    EXPECT_NE(out.after.find("sl1\n  sh1 box \"s1\"\n  notes\n    p1 \"A\"\n    p2 \"B\"\n"
                             "sl2\n  sh1 box \"s2\"\n  notes\n    p1 \"A\"\n    p2 \"B\""),
              std::string::npos)
        << out.after;
}

TEST(PptxPlan, DamagedSlidesStopOnlyTheRequestsThatReachThem) {
    // Slide 2's part is cut short and slide 3's notes page is no XML: a
    // request reads only the slides its ops or its view reach, so an edit of
    // slide 1 goes through and the damaged parts are copied as they were.
    DeckSpec d;
    d.slides = {{slide(sp(para("one")) + sp(para("eins"))), notes_page(sp(para("n1") + para("n2"), "body"))},
                {slide(sp(para("two"))), std::nullopt},
                {slide(sp(para("three"))), std::string("<p:notes")}};
    // Cutting the last 20 bytes removes closing markup, so this slide can no longer be parsed,
    // while its archive entry is still intact.
    d.slides[1].xml.resize(d.slides[1].xml.size() - 20);
    const std::string bytes = deck_bytes(d);
    const std::string slide2 = "error: slide 2 (ppt/slides/slide2.xml): ";
    const std::string notes3 = "error: notes of slide 3: ";
    struct Case {
        const char* ops;
        std::string lines;  // whole, or the start of an error
    };
    // Refs to a slide that doesn't exist are refused without reading the damaged parts. The op on
    // sl3.sh1 fails because of the notes, so reaching a slide also loads its notes page. SL2 in
    // capitals still counts as reaching slide 2, and the star reaches them all and stops at the
    // first damaged one.
    const Case cases[] = {
        {"replace sl1.sh1 'A'", "~ sl1.sh1 \"A\""},
        {"sub sl1 'eins' 'uno'; insert after sl1.sh1.p1 'x'; delete sl1.notes.p1",
         "~ sl1.sh2.p1 \"uno\"\n+ sl1.sh1.p2 \"x\"\n- sl1.notes.p1\n\u00b7 refs after sl1.notes.p1 shifted"},
        {"replace sl1.sh9 'A'", "error: op 1 `replace sl1.sh9 'A'`: no sh9 in sl1 (it has 2 shapes)"},
        {"replace sl4.sh1 'A'", "error: op 1 `replace sl4.sh1 'A'`: no sl4 (deck has 3 slides)"},
        {"replace sl1.sh1 'A'; replace sl2.sh1 'B'", slide2},
        {"replace sl3.sh1 'B'", notes3},
        {"insert before SL2.sh1.p1 'B'", slide2},
        {"sub * 'one' 'uno'", slide2},
    };
    for (const Case& c : cases) {
        Planned out = run_plan_bytes(bytes, c.ops);
        // For damaged parts the parser's own detail follows the prefix, so those cases compare
        // only the start; the other cases compare the whole text.
        if (c.lines.starts_with("error: slide") || c.lines.starts_with("error: notes"))
            EXPECT_TRUE(out.lines.starts_with(c.lines)) << c.ops << "\n" << out.lines;
        else
            EXPECT_EQ(out.lines, c.lines) << c.ops;
    }

    lib::Result<pkg::Package> p = pkg::open_package(bytes);
    ASSERT_TRUE(p);
    auto r = pptx::plan(*p, *script::parse_ops("replace sl1.sh1 'A'"));
    ASSERT_TRUE(r);
    // One replaced part means that the damaged slide and the damaged notes page were not written
    // again.
    EXPECT_EQ(r->changes.replaced.size(), 1u);
    lib::Result<pkg::Package> q = pkg::open_package(*pkg::rebuild_package(*p, r->changes));
    ASSERT_TRUE(q);
    for (const char* name : {"ppt/slides/slide2.xml", "ppt/notesSlides/notesSlide3.xml"}) {
        std::optional<std::size_t> i = p->archive.index_of(name), j = q->archive.index_of(name);
        ASSERT_TRUE(i && j) << name;
        // The raw data is the stored, still compressed form, so equality here means the entry was
        // copied and not packed anew.
        EXPECT_EQ(q->archive.raw_data(*j), p->archive.raw_data(*i)) << name;
    }

    // A view reads the slides it shows; the deck listing needs them all.
    EXPECT_EQ(see_bytes(bytes, options("sl1.sh2")), "sh2 box\n  p1 \"eins\"");
    EXPECT_TRUE(see_bytes(bytes, options("sl1:sl2")).starts_with(slide2)) << see_bytes(bytes, options("sl1:sl2"));
    EXPECT_TRUE(see_bytes(bytes, options("sl3")).starts_with(notes3));
    EXPECT_TRUE(see_bytes(bytes).starts_with(slide2));
    // A reversed range is refused for its form before slide 2 is read; otherwise the damage
    // message would appear instead.
    EXPECT_EQ(see_bytes(bytes, options("sl2:sl1")), "error: bad range 'sl2:sl1' (3 slides)");
}

// The relationship spells the target Slides/Slide1.XML while the archive entry keeps its
// lower-case name. Part names in a package are compared without regard to case, so the slide is
// found, but the change has to be filed under the entry's own spelling or the rebuild could not
// match it.
TEST(PptxPlan, ChangesAreKeyedByTheEntryNames) {
    std::vector<testzip::Entry> entries = deck_entries(text_deck(sp(para("x"))));
    for (testzip::Entry& e : entries) {
        if (e.name == "ppt/_rels/presentation.xml.rels") {
            std::size_t at = e.data.find("slides/slide1.xml");
            // Swaps 17 characters for 17 others that differ in case only, and leaves the archive
            // entry itself alone.
            e.data.replace(at, 17, "Slides/Slide1.XML");
        }
    }
    Planned out = run_plan_bytes(testzip::build(entries), "replace sl1.sh1 'y'; replace sl1.notes.p2 'z'");
    EXPECT_EQ(out.lines, "~ sl1.sh1 \"y\"\n~ sl1.notes.p2 \"z\"");
    // Reading the new text back from the rebuilt deck proves that both changes reached their
    // entries; a key in the wrong spelling would leave the old text or fail the rebuild.
    EXPECT_EQ(out.after, "deck.pptx pptx 1 slide\nsl1\n  sh1 box \"y\"\n  notes\n    p1 \"n1\"\n    p2 \"z\"");
}

// An edit of one notes page must rewrite that entry and carry the rest over as it was, which
// protects content quirepad doesn't understand.
TEST(PptxPlan, UntouchedEntriesKeepTheirBytes) {
    DeckSpec d = example_deck();
    lib::Result<pkg::Package> p = pkg::open_package(deck_bytes(d));
    auto r = pptx::plan(*p, *script::parse_ops("sub sl1.notes 'office' 'site'"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->changes.replaced.size(), 1u);
    EXPECT_TRUE(r->changes.replaced.contains("ppt/notesSlides/notesSlide1.xml"));
    lib::Result<std::string> rebuilt = pkg::rebuild_package(*p, r->changes);
    ASSERT_TRUE(rebuilt);
    lib::Result<pkg::Package> q = pkg::open_package(std::move(*rebuilt));
    ASSERT_TRUE(q);
    for (std::size_t i = 0; i < p->archive.size(); ++i) {
        const pkg::ZipEntry& e = p->archive.entry(i);
        if (e.name == "ppt/notesSlides/notesSlide1.xml") continue;
        // Entries are looked up by name, so the test doesn't depend on their order in the rebuilt
        // archive.
        std::optional<std::size_t> j = q->archive.index_of(e.name);
        ASSERT_TRUE(j) << e.name;
        // The checksum covers the unpacked content and the raw data the packed bytes. Comparing
        // both would also catch an entry that was unpacked and compressed again with the same
        // content.
        EXPECT_EQ(q->archive.entry(*j).crc32, e.crc32) << e.name;
        EXPECT_EQ(q->archive.raw_data(*j), p->archive.raw_data(i)) << e.name;
    }
}

// Runs the planner on files from other producers, whose markup varies more than the decks built by
// the test helpers.
TEST(PptxPlan, RealDecks) {
    auto file = [](const char* name) {
        return *pkg::read_input(std::string(QUIREPAD_FIXTURES "/pptx/") + name);
    };
    Planned pg = run_plan_bytes(file("pptxgen.pptx"),
                                "replace sl1.sh3.p1 'Sales up'; sub * 'Region' 'Area'; "
                                "insert after sl1.sh5.p2 'line three'; delete sl1.sh5.p1; "
                                "set sl2.sh1.r2.c3 '13'; replace sl2.notes 'One note'");
    // Change lines follow the order of the ops, and the shift note comes last. The insert was
    // placed after p2 but is reported as p2: deleting p1 in the same call moves "line two" up to
    // p1, and the + line gives the final number.
    EXPECT_EQ(pg.lines,
              "~ sl1.sh3.p1 \"Sales up\"\n~ sl2.sh1.r1.c1.p1 \"Area\"\n+ sl1.sh5.p2 \"line three\"\n"
              "- sl1.sh5.p1\n~ sl2.sh1.r2.c3 \"13\"\n~ sl2.notes \"One note\"\n"
              "\u00b7 refs after sl1.sh5.p1 shifted");
    EXPECT_NE(pg.after.find("    p1 li \"Sales up\"\n    p2 li2 \"Costs down\""), std::string::npos) << pg.after;
    // The two ops on sh5 are planned against the original numbering and applied together, so
    // deleting p1 doesn't send the insert to the wrong place.
    EXPECT_NE(pg.after.find("  sh5 box\n    p1 \"line two\"\n    p2 \"line three\"\n"), std::string::npos) << pg.after;
    EXPECT_NE(pg.after.find("    r1 Area||Sales\n    r2 North|Q1|13\n"), std::string::npos) << pg.after;
    EXPECT_NE(pg.after.find("  notes \"One note\""), std::string::npos) << pg.after;

    Planned lo = run_plan_bytes(file("lo.pptx"), "replace sl1.sh2.sh1 'Begin'; sub sl1.notes 'LibreOffice' 'LO'");
    // A replace of a whole shape is reported with the shape's ref, while sub names the paragraph
    // it changed even though the op addressed the notes as a whole.
    EXPECT_EQ(lo.lines, "~ sl1.sh2.sh1 \"Begin\"\n~ sl1.notes.p1 \"Notes from LO\"");
    EXPECT_NE(lo.after.find("    sh2.sh1 box \"Begin\"\n"), std::string::npos) << lo.after;
    // The third shape of this deck is animated as a whole, so the guard is met here with a
    // timeline written by a real producer.
    EXPECT_EQ(run_plan_bytes(file("lo.pptx"), "delete sl1.sh3").lines,
              "error: op 1 `delete sl1.sh3`: sl1.sh3 is animated (the slide's timeline refers to it); deleting it would break the animation");
    EXPECT_EQ(run_plan_bytes(file("pptxgen.pptx"), "replace sl3.sh2 '9'").lines,
              "error: op 1 `replace sl3.sh2 '9'`: sl3.sh2 holds a field in sl3.sh2.p1 (shown as \u2039#\u203a); replace would drop it. Use sub to edit the text around it");
}

// Checks the small functions that produce markup directly, where exact output is easier to pin
// down than through a whole deck.
TEST(PptxPlan, MarkupWriters) {
    struct RunsCase {
        const char* text;
        const char* rpr;
        const char* xml;
    };
    // Each line feed becomes a break and an empty line gives no run, so "a\n\nb" has two breaks in
    // a row and the empty text gives nothing. Given run properties go into the breaks as well as
    // the runs. A quote and a tab need no escaping inside element text.
    const RunsCase runs[] = {
        {"one\ntwo", "", "<a:r><a:t>one</a:t></a:r><a:br/><a:r><a:t>two</a:t></a:r>"},
        {"a\n\nb", "", "<a:r><a:t>a</a:t></a:r><a:br/><a:br/><a:r><a:t>b</a:t></a:r>"},
        {"a\n", "", "<a:r><a:t>a</a:t></a:r><a:br/>"},
        {"\n", "", "<a:br/>"},
        {"", "", ""},
        {"x\ny", "<a:rPr b=\"1\"/>", "<a:r><a:rPr b=\"1\"/><a:t>x</a:t></a:r><a:br><a:rPr b=\"1\"/></a:br><a:r><a:rPr b=\"1\"/><a:t>y</a:t></a:r>"},
        {"<&>\"\t", "", "<a:r><a:t>&lt;&amp;&gt;\"\t</a:t></a:r>"},
    };
    for (const RunsCase& c : runs) EXPECT_EQ(pptx::runs_xml("a:", c.text, c.rpr), c.xml) << c.text;

    // Four models for copying: a run behind a break with links among its properties, a plain run
    // followed by a formatted one, a paragraph with end properties but no run, and an empty
    // paragraph.
    auto p = part_of(slide(sp(
        "<a:p><a:br/><a:r><a:rPr lang=\"en-US\"><a:solidFill/><a:hlinkClick r:id=\"x\"/><a:hlinkMouseOver r:id=\"y\"/><a:latin typeface=\"A\"/></a:rPr><a:t>t</a:t></a:r></a:p>"
        "<a:p><a:r><a:t>no</a:t></a:r><a:r><a:rPr b=\"1\"/><a:t>later</a:t></a:r></a:p>"
        "<a:p><a:pPr algn=\"ctr\"/><a:endParaRPr lang=\"en-US\"/></a:p>"
        "<a:p/>")));
    auto paras = pptx::shape_paragraphs(p->part, 0);
    // Both kinds of link are removed from the copy while fill and font stay, in their original
    // order. The break in front of the run doesn't hide it.
    EXPECT_EQ(pptx::copy_rpr(p->part, paras[0]), "<a:rPr lang=\"en-US\"><a:solidFill/><a:latin typeface=\"A\"/></a:rPr>");
    // The first run decides even when it has no properties. Looking further would make new text
    // bold although the start of the paragraph is not.
    EXPECT_EQ(pptx::copy_rpr(p->part, paras[1]), "");
    // Without a run the end properties serve as the model and are renamed to a:rPr, the name they
    // need inside a run.
    EXPECT_EQ(pptx::copy_rpr(p->part, paras[2]), "<a:rPr lang=\"en-US\"/>");
    // The same properties end up in different places: as endParaRPr when the new paragraph is
    // empty, and in the run when it has text.
    EXPECT_EQ(pptx::new_paragraph_xml(p->part, paras[2], ""), "<a:p><a:pPr algn=\"ctr\"/><a:endParaRPr lang=\"en-US\"/></a:p>");
    EXPECT_EQ(pptx::new_paragraph_xml(p->part, paras[2], "x&y"),
              "<a:p><a:pPr algn=\"ctr\"/><a:r><a:rPr lang=\"en-US\"/><a:t>x&amp;y</a:t></a:r></a:p>");
    EXPECT_EQ(pptx::new_paragraph_xml(p->part, paras[3], "z"), "<a:p><a:r><a:t>z</a:t></a:r></a:p>");
    // The start tag and, where there is one, the end tag are renamed together; a self-closing
    // element has just the one name to change.
    EXPECT_EQ(pptx::rename_element("<a:endParaRPr b=\"1\"/>", "a:endParaRPr", "a:rPr"), "<a:rPr b=\"1\"/>");
    EXPECT_EQ(pptx::rename_element("<a:rPr><x/></a:rPr>", "a:rPr", "a:endParaRPr"), "<a:endParaRPr><x/></a:endParaRPr>");
    EXPECT_EQ(pptx::end_para_rpr("a:", ""), "");
    // A carriage return with a line feed counts as one line end and a lone carriage return as one
    // too, so the three kinds in this text come out as four line feeds.
    EXPECT_EQ(pptx::normalize_newlines("a\r\nb\rc\n\r\n"), "a\nb\nc\n\n");
    auto bare = part_of("<sld><cSld><spTree><sp><txBody><p><r><t>q</t></r></p></txBody></sp></spTree></cSld></sld>");
    // The prefix of new markup is taken from the model paragraph. In a slide without prefixes the
    // new elements must have none either, or the prefix would be undeclared.
    EXPECT_EQ(pptx::new_paragraph_xml(bare->part, pptx::shape_paragraphs(bare->part, 0)[0], "n"), "<p><r><t>n</t></r></p>");
}

// Reads in binary mode so that the comparisons are exact to the byte. A path that can't be opened
// gives an empty string, which can't equal a real deck.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Goes through the real program and a file on disk, so exit status, error stream and saving are
// covered as well as the planning.
TEST(PptxPlan, CommandLineSavesAndRefusalsLeaveTheFileAlone) {
    std::string dir = testfs::make_temp_dir("pptx-do");
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/deck.pptx";
    DeckSpec d = example_deck();
    // Revenue only in the group, so that the sub and the replace meet no
    // common run.
    d.slides[0].xml = slide(sp(para("Quarterly review"), "ctrTitle", "Title 1") +
                            sp(para("Growth", "<a:pPr><a:buChar char=\"-\"/></a:pPr>") + para("Costs down"), "body", "B", 3) +
                            pic("Team photo"));
    // The page number shape sh3 holds nothing but a field, so both replace ops in the refusal loop
    // must fail.
    d.slides[1].xml = slide(table(row(cell(para("Region")) + cell(para("Sales"))) +
                                  row(cell(para("North")) + cell(para("12")))) +
                                group(sp(para("Note"), "", "TextBox 1", 12) + sp(para("Revenue notes"), "", "B", 13)) +
                                sp("<a:p><a:fld type=\"slidenum\"><a:t>2</a:t></a:fld></a:p>", "sldNum", "N", 14));
    const std::string original = deck_bytes(d);
    {
        std::ofstream f(path, std::ios::binary);
        f << original;
    }
    // Each refusal must leave the file byte for byte as it was, so nothing may be written before
    // the whole script has been accepted.
    for (const char* ops : {"move sl1", "replace sl2.sh3 '9'", "replace sl2.sh3.p1 '9'"}) {
        testproc::ProcessResult r = testproc::run_quirepad({"do", path, ops});
        EXPECT_EQ(r.exit_status, 1) << ops;
        // Searching backwards from position 0 can only match at the very start, which makes this a
        // test for the prefix.
        EXPECT_EQ(r.err.rfind("error: op 1 `", 0), 0u) << r.err;
        EXPECT_EQ(slurp(path), original) << ops;
    }
    // Both the replace and the insert touch sl1.sh2. The insert names the old p1, which the
    // replace turns into Q1 and Q2, and the new point follows the two as p3.
    testproc::ProcessResult r = testproc::run_quirepad(
        {"do", path,
         "replace sl1.sh2 'Q1\nQ2'; set sl2.sh1.r1.c1 'Area'; sub * 'Revenue' 'Turnover'; "
         "insert after sl1.sh2.p1 'New point'; delete sl2.sh2.sh1"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // Changed text is reported under the ref it had when the script began: "Turnover notes" is
    // sl2.sh2.sh2 here, though the delete in the same call makes it sh2.sh1. The two shapes with
    // shifted refs get a note each, after the change lines.
    EXPECT_EQ(r.out,
              "~ sl1.sh2 \"Q1\\nQ2\"\n~ sl2.sh1.r1.c1 \"Area\"\n~ sl2.sh2.sh2.p1 \"Turnover notes\"\n"
              "+ sl1.sh2.p3 \"New point\"\n- sl2.sh2.sh1\n\u00b7 refs after sl1.sh2.p1 shifted\n"
              "\u00b7 refs after sl2.sh2.sh1 shifted\nsaved deck.pptx\n");
    // A second process reads the saved file, so this outline shows what reached the disk and not
    // what the first run had in memory.
    testproc::ProcessResult seen = testproc::run_quirepad({"see", path});
    EXPECT_EQ(seen.out,
              "deck.pptx pptx 2 slides\nsl1 \"Quarterly review\"\n  sh1 title \"Quarterly review\"\n"
              "  sh2 body\n    p1 li \"Q1\"\n    p2 li \"Q2\"\n    p3 li \"New point\"\n  sh3 pic \"Team photo\"\n"
              "  notes \"Mention the office\"\nsl2\n  sh1 table 2x2\n    r1 Area|Sales\n    r2 North|12\n"
              "  sh2 group 1\n    sh2.sh1 box \"Turnover notes\"\n  sh3 sldNum \"\u2039#\u203a\"\n");

    // The MCP tool plans the same way; a dry run saves nothing.
    const std::string before = slurp(path);
    nlohmann::json call = {{"id", 2}, {"method", "tools/call"},
                           {"params", {{"name", "quirepad_do"},
                                       {"arguments", {{"path", path}, {"ops", "sub sl1 'Q1' 'Q0'"}, {"dry", true}}}}}};
    std::optional<std::string> reply = mcp::answer_line(mcp::json_compact(call));
    ASSERT_TRUE(reply);
    nlohmann::json parsed = nlohmann::json::parse(*reply);
    // The dry run reports the same kind of change line as a real one and replaces the saved
    // message, so a caller can tell the two apart.
    EXPECT_EQ(parsed["result"]["content"][0]["text"], "~ sl1.sh2.p1 \"Q0\"\ndry run: nothing saved");
    EXPECT_EQ(slurp(path), before);
    std::filesystem::remove_all(dir);
}

// Producers may declare the drawing namespace on each paragraph (or run)
// rather than on the slide. New paragraphs are siblings of their model and
// copied run properties move into other runs: each carries the declarations
// it was written under, or its prefix is unbound and readers drop it.
TEST(PptxPlan, NewMarkupCarriesTheDeclarationsOfItsModel) {
    const std::string a = R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")";
    const std::string root_ns =
        R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")"
        R"( xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")";
    // The paragraph declares the a prefix on itself. As the slide root doesn't, a sibling made
    // from it without the declaration would use an unbound prefix.
    auto local_para = [&](std::string_view text) {
        return fmt::format(R"(<a:p {0}><a:r><a:rPr lang="en-US" sz="2400"/><a:t>{1}</a:t></a:r></a:p>)", a, text);
    };
    // Goes one step further: the run uses a second prefix, b, for the same namespace and declares
    // it on the run itself. Run properties copied from here are valid only where b is declared
    // again.
    const std::string own_run = fmt::format(
        R"(<a:p {0}><a:pPr algn="ctr"/><b:r xmlns:b="http://schemas.openxmlformats.org/drawingml/2006/main">)"
        R"(<b:rPr lang="en-US" b="1"/><b:t>run</b:t></b:r></a:p>)",
        a);
    const std::string shape = fmt::format(
        R"(<p:sp><p:nvSpPr><p:cNvPr id="2" name="Box"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/>)"
        R"(<p:txBody><a:bodyPr {0}/><a:lstStyle {0}/>{1}{2}</p:txBody></p:sp>)",
        a, local_para("one") + local_para("two"), own_run);
    // The root declares r and p but not a, so no declaration further up can hide a missing one in
    // the new markup.
    const std::string xml = fmt::format(
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<p:sld{}><p:cSld><p:spTree>{}{}</p:spTree></p:cSld></p:sld>)",
        root_ns, TREE_HEAD, shape);
    DeckSpec d;
    d.slides = {{xml, std::nullopt}};
    // The input has to pass the check first; otherwise a failure after an edit could not be blamed
    // on the edit.
    ASSERT_TRUE(xml::check_namespaces(xml));

    struct Case {
        const char* ops;
        const char* outline;  // the paragraphs of sh1 after the edit
    };
    // Covers new sibling paragraphs, an empty one, extra runs within a paragraph and text placed
    // behind a break. Every case leaves at least two paragraphs, so the outline lists them on
    // lines of their own, as the loop below expects.
    const Case cases[] = {
        {"insert after sl1.sh1.p1 'new'", "p1 \"one\"|p2 \"new\"|p3 \"two\"|p4 \"run\""},
        {"insert before sl1.sh1.p3 'x\ny'", "p1 \"one\"|p2 \"two\"|p3 \"x\"|p4 \"y\"|p5 \"run\""},
        {"insert after sl1.sh1.p3 ''", "p1 \"one\"|p2 \"two\"|p3 \"run\"|p4"},
        {"set sl1.sh1.p1 'A\nB'", "p1 \"A\\nB\"|p2 \"two\"|p3 \"run\""},
        {"replace sl1.sh1 'Q1\nQ2'", "p1 \"Q1\"|p2 \"Q2\""},
        {"replace sl1.sh1.p3 'R1\nR2'", "p1 \"one\"|p2 \"two\"|p3 \"R1\\nR2\""},
        {"replace sl1.sh1.p3 '\nafter a break'", "p1 \"one\"|p2 \"two\"|p3 \"\\nafter a break\""},
    };
    for (const Case& c : cases) {
        lib::Result<pkg::Package> p = pkg::open_package(deck_bytes(d));
        ASSERT_TRUE(p);
        auto r = pptx::plan(*p, *script::parse_ops(c.ops));
        ASSERT_TRUE(r) << c.ops << ": " << r.error().display();
        const std::string& after = r->changes.replaced.at("ppt/slides/slide1.xml");
        // The outline alone would not be enough here, so the rewritten XML is also checked for
        // prefixes without a declaration.
        lib::Status ok = xml::check_namespaces(after);
        EXPECT_TRUE(ok) << c.ops << ": " << (ok ? "" : ok.error().display()) << "\n" << after;
        std::string outline = shapes_of(run_plan(d, c.ops).after);
        std::string got;
        // Searching for a line feed, four spaces and "p" finds the paragraph lines under the
        // shape. Adding 5 skips the line feed and the indent, so the piece starts at the p of
        // "p1".
        for (std::size_t at = outline.find("\n    p"); at != std::string::npos; at = outline.find("\n    p", at + 1)) {
            std::size_t end = outline.find('\n', at + 1);
            std::string line = outline.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5);
            // Cuts off a remark in brackets at the end of an outline line. The texts used in the
            // cases contain no " (", so none of them is shortened.
            if (line.find(" (") != std::string::npos) line = line.substr(0, line.find(" ("));
            got += (got.empty() ? "" : "|") + line;
        }
        EXPECT_EQ(got, c.outline) << c.ops << "\n" << outline;
    }
}

}  // namespace
