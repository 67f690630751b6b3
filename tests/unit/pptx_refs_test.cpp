// The pptx ref grammar and every message of the resolver, and the refs that
// outline lines carry.

#include <string>

#include <gtest/gtest.h>

#include "pptx_test_util.hpp"

namespace {

using namespace pptxtest;

// Ends the master and layout refusals and the bad-ref messages that don't name an expected part.
// RangeErrors in pptx_see_test.cpp spells the same words out, so a new wording has to go in both
// places.
const std::string USE = "use sl2, sl2.sh3, sl2.sh3.p1, sl2.sh5.sh1, sl3.sh2.r2.c3 or sl2.notes";

// Slide 1: title; slide 2: text, table, picture, group of two with notes;
// slide 3: a notes page without placeholder.
DeckSpec resolver_deck() {
    // The counts built here are the numbers in the expected messages: slide 2 has five top-level
    // shapes, its table rows have 2 and 3 cells, and the group sh4 holds a text shape and a
    // one-cell table. The bare a:tc makes r1.c2 a cell with 0 paragraphs. Slide 1 has no notes
    // page at all while slide 3 has one with just sldImg and sldNum, and the two give different
    // errors.
    DeckSpec d;
    d.slides = {
        {slide(sp(para("t"), "title")), std::nullopt},
        {slide(sp(para("a") + para("b")) +
                   table(row(cell(para("x")) + "<a:tc/>") + row(cell(para("y")) + cell(para("z")) + cell(para("w")))) +
                   pic("p") + group(sp(para("g")) + table(row(cell(para("q"))))) + sp(para("e"))),
         notes_page(sp(para("n1") + para("n2"), "body"))},
        {slide(""), notes_page(sp(para("i"), "sldImg") + sp(para("3"), "sldNum"))},
    };
    return d;
}

std::string resolve(const pptx::PptxDeck& deck, std::string_view ref) {
    auto r = pptx::resolve_ref(deck.slides, ref);
    if (!r) return "error: " + r.error().display();
    // Indexed by the value of r->kind, so the names must stand in the order of the enumerators; a
    // kind added to the enum needs an entry here or the lookup reads past the end.
    static constexpr const char* KINDS[] = {"slide", "shape", "cell", "paragraph"};
    return fmt::format("{} {} sl{}{}", KINDS[static_cast<int>(r->kind)], r->label, r->slide + 1,
                       r->notes ? " notes" : "");
}

TEST(PptxRefs, GrammarAndMessages) {
    std::unique_ptr<Loaded> l = load(resolver_deck());
    struct Case {
        const char* ref;
        std::string expected;
    };
    // A resolved label is lower-cased but keeps its digits, so sl002.sh1.p02 comes back as
    // written. Errors differ by part: sh007 is reported as sh7, while p07 stays p07. The row is
    // looked up before the tail is judged: sl2.sh2.r5.c1.p1.x reports the missing r5, and the
    // stray x is the complaint only when the row exists.
    const Case cases[] = {
        {"sl1", "slide sl1 sl1"},
        {"SL2.SH3", "shape sl2.sh3 sl2"},
        {"sl002.sh1.p02", "paragraph sl002.sh1.p02 sl2"},
        {"sl2.sh4.sh2.r1.c1.p1", "paragraph sl2.sh4.sh2.r1.c1.p1 sl2"},
        {"sl2.sh2.r2.c3", "cell sl2.sh2.r2.c3 sl2"},
        {"sl2.notes", "shape sl2.notes sl2 notes"},
        {"sl2.notes.p2", "paragraph sl2.notes.p2 sl2 notes"},
        {"Layout1", "error: slide masters and layouts can't be read or edited; refs address slides (" + USE + ")"},
        {"master", "error: slide masters and layouts can't be read or edited; refs address slides (" + USE + ")"},
        {"masters", "error: slide masters and layouts can't be read or edited; refs address slides (" + USE + ")"},
        {"slideLayout2", "error: slide masters and layouts can't be read or edited; refs address slides (" + USE + ")"},
        {"slidemaster1", "error: bad ref 'slidemaster1': " + USE},
        {"slide1", "error: bad ref 'slide1': " + USE},
        {"", "error: bad ref '': " + USE},
        {"sl2.sh3.", "error: bad ref 'sl2.sh3.': " + USE},
        {"sl2..sh3", "error: bad ref 'sl2..sh3': " + USE},
        {"sl2.x1", "error: bad ref 'sl2.x1': " + USE},
        {"sl0", "error: no sl0 (deck has 3 slides)"},
        {"SL4.sh1", "error: no sl4 (deck has 3 slides)"},
        {"sl2.sh9", "error: no sh9 in sl2 (it has 5 shapes)"},
        {"sl2.sh0", "error: no sh0 in sl2 (it has 5 shapes)"},
        {"sl2.sh007", "error: no sh7 in sl2 (it has 5 shapes)"},
        {"sl2.sh1.sh1", "error: sh1 is a text shape, not a group"},
        {"sl2.sh4.sh3", "error: no sh3 in sh4 (it has 2 shapes)"},
        {"sl1.notes", "error: sl1 has no speaker notes (quirepad can't create a notes page)"},
        {"sl3.notes", "error: sl3's notes page has no notes placeholder"},
        {"sl2.notes.sh1", "error: bad ref 'sl2.notes.sh1': " + USE},
        {"sl2.notes.r1.c1", "error: bad ref 'sl2.notes.r1.c1': sl2.notes is a text shape, not a table"},
        {"sl2.sh3.p1", "error: sl2.sh3 is a picture; it has no paragraphs"},
        {"sl2.sh2.p1", "error: sl2.sh2 is a table; it has no paragraphs"},
        {"sl2.sh1.p3", "error: no p3 in sl2.sh1 (it has 2 paragraphs)"},
        {"sl2.sh1.p07", "error: no p07 in sl2.sh1 (it has 2 paragraphs)"},
        {"sl2.sh1.x", "error: bad ref 'sl2.sh1.x': " + USE},
        {"sl2.sh2.r1", "error: bad ref 'sl2.sh2.r1': " + USE},
        {"sl2.sh2.x1.c1", "error: bad ref 'sl2.sh2.x1.c1': expected r<N> after sl2.sh2"},
        {"sl2.sh2.r1.x", "error: bad ref 'sl2.sh2.r1.x': expected c<N> after r1"},
        {"sl2.sh2.r9.c1", "error: no r9 in sl2.sh2 (2 rows)"},
        {"sl2.sh4.sh2.r2.c1", "error: no r2 in sl2.sh4.sh2 (1 row)"},
        {"sl2.sh2.r1.c9", "error: no c9 in sl2.sh2.r1 (the row has 2 cells)"},
        {"sl2.sh2.r1.c2.p1", "error: no p1 in sl2.sh2.r1.c2 (it has 0 paragraphs)"},
        {"sl2.sh2.r1.c1.q1", "error: bad ref 'sl2.sh2.r1.c1.q1': expected p<N> after c1"},
        {"sl2.sh2.r1.c1.p1.x", "error: bad ref 'sl2.sh2.r1.c1.p1.x': " + USE},
        {"sl2.sh2.r5.c1.p1.x", "error: no r5 in sl2.sh2 (2 rows)"},
        {"sl2.sh1.r1.c1", "error: bad ref 'sl2.sh1.r1.c1': sl2.sh1 is a text shape, not a table"},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve(l->deck, c.ref), c.expected) << c.ref;

    // The cases above see the slide count in the plural only; one slide must read "1 slide", and
    // zero goes back to the plural.
    std::unique_ptr<Loaded> one = load([] {
        DeckSpec d;
        d.slides = {{slide(""), std::nullopt}};
        return d;
    }());
    EXPECT_EQ(resolve(one->deck, "sl2"), "error: no sl2 (deck has 1 slide)");
    // The resolver is handed just the slides member, so a default-built deck that never went
    // through load is enough.
    pptx::PptxDeck empty;
    EXPECT_EQ(resolve(empty, "sl1"), "error: no sl1 (deck has 0 slides)");
}

TEST(PptxRefs, ResolvedNodes) {
    std::unique_ptr<Loaded> l = load(resolver_deck());
    const pptx::PptxPart& s2 = l->deck.slides[1].slide;
    auto r = pptx::resolve_ref(l->deck.slides, "sl2.sh1.p2");
    ASSERT_TRUE(r);
    // refs leads from a node of this part's tree to its label without the slide prefix, so the
    // target of sl2.sh1.p2 is found as sh1.p2.
    EXPECT_EQ(s2.refs.at(static_cast<xml::NodeIndex>(r->node)), "sh1.p2");
    EXPECT_EQ(xml::local_name(s2.tree, r->container), "txBody");
    // The shape index counts from zero, so sh1 is 0.
    EXPECT_EQ(r->shape, 0u);
    auto cell = pptx::resolve_ref(l->deck.slides, "sl2.sh4.sh2.r1.c1.p1");
    ASSERT_TRUE(cell);
    EXPECT_EQ(s2.refs.at(static_cast<xml::NodeIndex>(cell->node)), "sh4.sh2.r1.c1.p1");
    // A nested shape has an entry of its own in shapes, so the index leads to the table sh4.sh2
    // and not to the group around it.
    EXPECT_EQ(s2.shapes[cell->shape].label, "sh4.sh2");
    auto notes = pptx::resolve_ref(l->deck.slides, "sl2.notes.p1");
    ASSERT_TRUE(notes);
    // The node of a notes ref belongs to the tree of the notes part, so it is looked up in
    // notes->refs and not in the refs of the slide.
    EXPECT_EQ(l->deck.slides[1].notes->refs.at(static_cast<xml::NodeIndex>(notes->node)), "notes.p1");
}

TEST(PptxRefs, LocationRefs) {
    // With a last slide given, the inner ref is dropped and equal ends shrink to one slide: {3, 8}
    // gives sl3:sl8 and {8, 8} gives sl8. Without one, the inner ref is joined on with a dot, or
    // left off when it is empty.
    EXPECT_EQ(pptx::location_ref({3, 8}, "sh4"), "sl3:sl8");
    EXPECT_EQ(pptx::location_ref({8, 8}, "sh4"), "sl8");
    EXPECT_EQ(pptx::location_ref({2, std::nullopt}, "sh4"), "sl2.sh4");
    EXPECT_EQ(pptx::location_ref({2, std::nullopt}, ""), "sl2");
    EXPECT_EQ(pptx::location_ref({5, std::nullopt}, "sh2.p3"), "sl5.sh2.p3");
}

}  // namespace
