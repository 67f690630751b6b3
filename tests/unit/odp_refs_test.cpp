// The presentation ref grammar and every message it gives, as one table over
// a hand-built deck, and what each accepted ref points at.

#include <string>

#include <gtest/gtest.h>

#include "odp_test_util.hpp"

namespace {

using namespace odptest;
using xml::NodeIndex;

// Two row elements stand for four rows of three cells. Row 1 is a cell spanning two columns, the
// covered cell under it and an empty cell. The second element repeats three times as rows 2 to 4,
// each with a two-paragraph cell and one empty cell repeated as columns 2 and 3.
const std::string TABLE =
    "<draw:frame><table:table>"
    "<table:table-row><table:table-cell table:number-columns-spanned=\"2\"><text:p>a</text:p>"
    "</table:table-cell><table:covered-table-cell/><table:table-cell/></table:table-row>"
    "<table:table-row table:number-rows-repeated=\"3\"><table:table-cell><text:p>b1</text:p>"
    "<text:p>b2</text:p></table:table-cell><table:table-cell table:number-columns-repeated=\"2\"/>"
    "</table:table-row></table:table></draw:frame>";

// Slide 1 has four shapes: sh1 a one-paragraph title, sh2 a picture, sh3 the table and sh4 a group
// of a two-paragraph rect and a picture. Its notes have two paragraphs. Slide 2 has no shapes or
// notes, and slide 3 has one text frame without paragraphs. The counts in the expected messages
// come from here, so a change to the deck means changing them too.
const std::string DECK = content(
    page(text_frame(para("Title"), " presentation:class=\"title\"") +
         "<draw:frame><draw:image/></draw:frame>" + TABLE +
         "<draw:g><draw:rect><text:p>one</text:p><text:p>two</text:p></draw:rect>"
         "<draw:frame><draw:image/></draw:frame></draw:g>" +
         notes(para("n1") + para("n2"))) +
    page("") + page(text_frame("")));

// Puts success and failure into one string so that a single table can hold both. The kind is
// printed as its number, 0 slide, 1 shape, 2 cell and 3 paragraph in the rows below, so reordering
// the enum breaks the table. The slide is stored from zero and printed from one.
std::string resolved(const odp::OdpPresentation& m, std::string_view ref) {
    lib::Result<odp::OdpRef> r = odp::resolve_ref(m, ref);
    if (!r) return "error: " + r.error().display();
    return fmt::format("{} {} sl{}", static_cast<int>(r->kind), r->label, r->slide + 1);
}

TEST(OdpRefs, GrammarAndMessages) {
    auto deck = model_of(DECK);
    const odp::OdpPresentation& m = deck->model;
    const std::string hint = std::string(odp::REF_HINT);
    struct Case {
        std::string ref;
        std::string want;
    };
    // An accepted ref comes back trimmed and in lower case, so ' SL1.Sh3 ' gives sl1.sh3, but sl01
    // keeps its zero. A well-formed number past the end, or 0, is answered with "no ..." and the
    // count that is there, while text outside the grammar gets "bad ref" and the hint.
    const Case cases[] = {
        {"sl2", "0 sl2 sl2"},
        {" SL1.Sh3 ", "1 sl1.sh3 sl1"},
        {"sl1.notes", "1 sl1.notes sl1"},
        {"sl1.notes.p2", "3 sl1.notes.p2 sl1"},
        {"sl1.sh4.sh1.p2", "3 sl1.sh4.sh1.p2 sl1"},
        {"sl01.sh1.p1", "3 sl01.sh1.p1 sl1"},
        {"sl1.sh3.r1.c2", "2 sl1.sh3.r1.c2 sl1"},
        {"sl1.sh3.r4.c3.p1", "error: no p1 in sl1.sh3.r4.c3 (it has 0 paragraphs)"},
        {"sl1.sh3.r3.c1.p2", "3 sl1.sh3.r3.c1.p2 sl1"},
        {"", "error: bad ref '': " + hint},
        {"  ", "error: bad ref '  ': " + hint},
        {"layout1", "error: slide masters and layouts can't be read or edited; refs address slides (" + hint + ")"},
        {"master", "error: slide masters and layouts can't be read or edited; refs address slides (" + hint + ")"},
        {"slidelayout2", "error: slide masters and layouts can't be read or edited; refs address slides (" + hint + ")"},
        {"slidemaster1", "error: bad ref 'slidemaster1': " + hint},
        {"lay", "error: bad ref 'lay': " + hint},
        {"sl", "error: bad ref 'sl': " + hint},
        {"sl9", "error: no sl9 (deck has 3 slides)"},
        {"SL0", "error: no sl0 (deck has 3 slides)"},
        {"sl2.notes", "error: sl2 has no speaker notes (quirepad can't create a notes page)"},
        {"sl1.notes.sh1", "error: bad ref 'sl1.notes.sh1': " + hint},
        {"sl1.p1", "error: bad ref 'sl1.p1': " + hint},
        {"sl1.sh9", "error: no sh9 in sl1 (it has 4 shapes)"},
        {"sl1.sh0", "error: no sh0 in sl1 (it has 4 shapes)"},
        {"sl1.sh4.sh3", "error: no sh3 in sh4 (it has 2 shapes)"},
        {"sl1.sh3.sh1", "error: sh3 is a table, not a group"},
        {"sl1.sh1.sh1", "error: sh1 is a text shape, not a group"},
        {"sl1.sh2.p1", "error: sl1.sh2 is a picture; it has no paragraphs"},
        {"sl1.sh3.p1", "error: sl1.sh3 is a table; it has no paragraphs"},
        {"sl1.sh4.p1", "error: sl1.sh4 is a group; it has no paragraphs"},
        {"sl1.sh1.p2", "error: no p2 in sl1.sh1 (it has 1 paragraph)"},
        {"sl3.sh1.p1", "error: no p1 in sl3.sh1 (it has 0 paragraphs)"},
        {"sl1.sh1.x", "error: bad ref 'sl1.sh1.x': " + hint},
        {"sl1.sh1.r1.c1", "error: bad ref 'sl1.sh1.r1.c1': sl1.sh1 is a text shape, not a table"},
        {"sl1.notes.r1.c1", "error: bad ref 'sl1.notes.r1.c1': sl1.notes is a text shape, not a table"},
        {"sl1.sh3.r1", "error: bad ref 'sl1.sh3.r1': " + hint},
        {"sl1.sh3.x.c1", "error: bad ref 'sl1.sh3.x.c1': expected r<N> after sl1.sh3"},
        {"sl1.sh3.r9.c1", "error: no r9 in sl1.sh3 (4 rows)"},
        {"sl1.sh3.r0.c1", "error: no r0 in sl1.sh3 (4 rows)"},
        {"sl1.sh3.r2.x", "error: bad ref 'sl1.sh3.r2.x': expected c<N> after r2"},
        {"sl1.sh3.r2.c7", "error: no c7 in sl1.sh3.r2 (the row has 3 cells)"},
        {"sl1.sh3.r1.c1.x", "error: bad ref 'sl1.sh3.r1.c1.x': expected p<N> after c1"},
        {"sl1.sh3.r1.c1.p2", "error: no p2 in sl1.sh3.r1.c1 (it has 1 paragraph)"},
        {"sl1.sh3.r1.c1.p1.x", "error: bad ref 'sl1.sh3.r1.c1.p1.x': " + hint},
        {"sl1.sh4.sh1.r1.c1", "error: bad ref 'sl1.sh4.sh1.r1.c1': sl1.sh4.sh1 is a text shape, not a table"},
    };
    for (const Case& c : cases) EXPECT_EQ(resolved(m, c.ref), c.want) << c.ref;

    // Zero slides takes the plural and one slide the singular.
    auto none = model_of(content(""));
    EXPECT_EQ(resolved(none->model, "sl2"), "error: no sl2 (deck has 0 slides)");
    auto one = model_of(content(page("")));
    EXPECT_EQ(resolved(one->model, "sl0"), "error: no sl0 (deck has 1 slide)");
}

TEST(OdpRefs, TargetsOfAcceptedRefs) {
    auto deck = model_of(DECK);
    const odp::OdpPresentation& m = deck->model;
    auto ref = [&](std::string_view text) { return odp::resolve_ref(m, text).value(); };

    // Rows 2 to 4 are one element, and so are columns 2 and 3 of it.
    EXPECT_EQ(ref("sl1.sh3.r2.c1").target, ref("sl1.sh3.r4.c1").target);
    // These refs differ in both row and column and still meet in one node, because both repeats
    // apply at once.
    EXPECT_EQ(ref("sl1.sh3.r2.c2").target, ref("sl1.sh3.r3.c3").target);
    // A covered cell is reachable.
    NodeIndex covered = ref("sl1.sh3.r1.c2").target;
    EXPECT_EQ(m.tree.name(covered), "table:covered-table-cell");

    odp::OdpRef notes = ref("sl1.notes");
    EXPECT_EQ(notes.kind, odp::OdpRef::Kind::shape);
    // The notes have the kind of a shape but are held in the slide's own notes field, outside its
    // list of four shapes.
    EXPECT_EQ(notes.shape_target, *m.slides[0].notes);

    odp::OdpRef member = ref("sl1.sh4.sh1.p2");
    // The slide's shapes and a group's children are indexes into m.shapes, so entry 3 leads to sh4
    // and its first child is sh4.sh1. The ref carries the innermost shape, not the group around
    // it.
    EXPECT_EQ(member.shape, m.shapes[m.slides[0].shapes[3]].children[0]);
    EXPECT_EQ(member.container, m.shapes[member.shape].node);
    EXPECT_EQ(odp::paragraph_text(m, member.target), "two");

    odp::OdpRef cell_para = ref("sl1.sh3.r3.c1.p2");
    // For a paragraph in a cell the container is the cell element, here the one shared by rows 2
    // to 4, while shape still names the whole table.
    EXPECT_EQ(cell_para.container, ref("sl1.sh3.r2.c1").target);
    EXPECT_EQ(cell_para.shape, m.slides[0].shapes[2]);
}

}  // namespace
