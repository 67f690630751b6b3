// The slide part model: shape numbering and kinds, groups, the notes
// placeholder, the paragraph refs map, paragraph items, merged cells and
// animation levels.

#include <string>

#include <gtest/gtest.h>

#include "pptx_test_util.hpp"

namespace {

using namespace pptxtest;
using pptx::PptxShapeKind;
using xml::NodeIndex;

// Returns the labels in the order the shapes are stored, so one comparison checks both the
// numbering and the flat layout of the vector.
std::vector<std::string> labels(const pptx::PptxPart& part) {
    std::vector<std::string> out;
    for (const pptx::PptxShape& s : part.shapes) out.push_back(s.label);
    return out;
}

// The tree is kept flat: a group is stored first, then its members, and a member's label extends
// the group's label. Here sh3 sits at index 2, its members at 3 and 4, and the inner group's
// members at 5 and 6, so sh4 lands at 7. The extLst and p:other elements take no number.
TEST(PptxPart, ShapesAreNumberedInTreeOrderWithGroupsInPreOrder) {
    auto p = part_of(slide(
        "<p:extLst/>" + sp(para("a")) + pic("x") + "<p:other/>" +
        group(sp(para("b")) + group(sp(para("c")) + connector()) + "<p:grpSpPr/>") + sp(para("d")) +
        "<mc:AlternateContent><mc:Choice><p:sp/></mc:Choice></mc:AlternateContent>"));
    EXPECT_EQ(labels(p->part), (std::vector<std::string>{"sh1", "sh2", "sh3", "sh3.sh1", "sh3.sh2",
                                                         "sh3.sh2.sh1", "sh3.sh2.sh2", "sh4", "sh5"}));
    // The top list holds indexes into the shape vector. It jumps from 2 to 7 because entries 3 to
    // 6 belong to the group at index 2.
    EXPECT_EQ(p->part.top, (std::vector<std::size_t>{0, 1, 2, 7, 8}));
    EXPECT_EQ(p->part.shapes[2].children, (std::vector<std::size_t>{3, 4}));
    EXPECT_EQ(p->part.shapes[4].children, (std::vector<std::size_t>{5, 6}));
    EXPECT_EQ(p->part.shapes[5].parent, 4u);
    EXPECT_FALSE(p->part.shapes[0].parent);
    // The AlternateContent wrapper counts as one opaque object with its own number; the p:sp
    // inside its Choice is not listed as a shape.
    EXPECT_EQ(p->part.shapes[8].kind, PptxShapeKind::object);
    EXPECT_EQ(p->part.shapes[6].kind, PptxShapeKind::connector);
    EXPECT_FALSE(p->part.is_notes);
}

// The kind comes from the URI, not from a word in it: a foreign URI ending in Table stays a plain
// graphic_frame, as does an empty one. Two different chart URIs lead to the same kind.
TEST(PptxPart, GraphicFramesByTheirDataUri) {
    struct Case {
        std::string uri;
        PptxShapeKind kind;
    };
    const Case cases[] = {
        {"http://schemas.openxmlformats.org/drawingml/2006/table", PptxShapeKind::table},
        {"http://schemas.openxmlformats.org/drawingml/2006/chart", PptxShapeKind::chart},
        {"http://schemas.microsoft.com/office/drawing/2014/chartex", PptxShapeKind::chart},
        {"http://schemas.openxmlformats.org/drawingml/2006/diagram", PptxShapeKind::smartart},
        {"http://schemas.openxmlformats.org/presentationml/2006/ole", PptxShapeKind::embedded_object},
        {"http://example.com/Table", PptxShapeKind::graphic_frame},
        {"", PptxShapeKind::graphic_frame},
    };
    for (const Case& c : cases) {
        auto p = part_of(slide(frame(c.uri)));
        EXPECT_EQ(p->part.shapes[0].kind, c.kind) << c.uri;
    }
    // A frame with no graphic data at all must still become a shape, or the numbers of the shapes
    // after it would move.
    auto bare = part_of(slide("<p:graphicFrame/>"));
    EXPECT_EQ(bare->part.shapes[0].kind, PptxShapeKind::graphic_frame);
}

// Root names are matched without their prefix, so an unprefixed sld is accepted. A root without
// cSld and a cSld without spTree give the same error, while XML that breaks off reports the
// parser's own message.
TEST(PptxPart, RootsAndShapeTrees) {
    struct Case {
        std::string xml;
        std::string expected;
    };
    const Case cases[] = {
        {slide(""), "slide"},
        {notes_page(""), "notes"},
        {"<sld><cSld><spTree/></cSld></sld>", "slide"},
        {"<p:sldLayout><p:cSld><p:spTree/></p:cSld></p:sldLayout>", "not a slide (<sldLayout>)"},
        {"<p:sld><p:cSld/></p:sld>", "slide has no shape tree"},
        {"<p:sld/>", "slide has no shape tree"},
        {"<p:sld>", "XML ended inside <p:sld>"},
    };
    for (const Case& c : cases) {
        auto r = pptx::parse_part(c.xml);
        // Success and failure are folded into one string so that a single table can cover accepted
        // roots and error texts.
        std::string got = r ? (r->is_notes ? "notes" : "slide") : r.error().display();
        EXPECT_EQ(got, c.expected) << c.xml;
    }
}

// A body placeholder wins even when it comes last: the first case picks index 2 over the "-" shape
// at index 1, which is taken once no body is there. Slide image, number, date, header and footer
// placeholders are passed over, and with nothing else present the choice is empty.
TEST(PptxPart, NotesPlaceholderChoice) {
    struct Case {
        std::string shapes;
        std::optional<std::size_t> chosen;
    };
    const Case cases[] = {
        {sp(para("img"), "sldImg") + sp(para("u"), "-") + sp(para("b"), "body"), 2},
        {sp(para("img"), "sldImg") + sp(para("u"), "-"), 1},
        {sp(para("img"), "sldImg") + sp(para("n"), "sldNum"), std::nullopt},
        {sp(para("d"), "dt") + sp(para("h"), "hdr") + sp(para("f"), "ftr") + sp(para("o"), "obj"), 3},
        // A body placeholder without text body is not chosen, nor a group's member.
        {"<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"body\"/></p:nvPr></p:nvSpPr></p:sp>" +
             group(sp(para("g"), "body")) + sp(para("x")),
         std::nullopt},
    };
    for (const Case& c : cases) {
        auto p = part_of(notes_page(c.shapes));
        EXPECT_EQ(p->part.notes_placeholder, c.chosen) << c.shapes;
    }
    // The choice is made for notes pages alone; a body placeholder on a slide leaves the field
    // empty.
    auto slide_part = part_of(slide(sp(para("b"), "body")));
    EXPECT_FALSE(slide_part->part.notes_placeholder);
    auto notes = part_of(notes_page(sp(para("x"), "sldImg") + sp(para("a") + para("b"), "body")));
    std::vector<std::string> refs;
    // Paragraphs of the chosen placeholder are labelled from "notes" rather than from their shape
    // number, so the shape at index 1 yields notes.p1 and not sh2.p1.
    for (NodeIndex p : pptx::shape_paragraphs(notes->part, 1)) refs.push_back(notes->part.refs.at(p));
    EXPECT_EQ(refs, (std::vector<std::string>{"notes.p1", "notes.p2"}));
}

// Asking for a group's paragraphs gathers those of its members in document order, with table cells
// adding row and column to the ref. Storage order is group 0, box 1, table 2, picture 3, which is
// what the indexes below rely on.
TEST(PptxPart, RefsMapAndShapeParagraphs) {
    auto p = part_of(slide(
        group(sp(para("t1") + para("t2")) +
              table(row(cell(para("a"))) + row("<a:tc/>" + cell(para("b") + para("c")) + cell(para("d"))))) +
        pic("x")));
    const pptx::PptxPart& part = p->part;
    std::vector<std::string> refs;
    for (NodeIndex n : pptx::shape_paragraphs(part, 0)) refs.push_back(part.refs.at(n));
    // The bare a:tc in row 2 has no paragraph but still counts as column 1, so the next cell is
    // c2. Skipping it would make refs point at the wrong column.
    EXPECT_EQ(refs, (std::vector<std::string>{"sh1.sh1.p1", "sh1.sh1.p2", "sh1.sh2.r1.c1.p1",
                                              "sh1.sh2.r2.c2.p1", "sh1.sh2.r2.c2.p2",
                                              "sh1.sh2.r2.c3.p1"}));
    EXPECT_EQ(part.refs.size(), 6u);
    EXPECT_TRUE(pptx::shape_paragraphs(part, 3).empty());
    // A shape that is not a table gives no rows instead of an error, so callers can ask without
    // checking the kind first.
    EXPECT_TRUE(pptx::table_rows(part, 1).empty());
    EXPECT_EQ(pptx::table_rows(part, 2).size(), 2u);
}

// Property elements are not items, and neither is the last run, which has no a:t. That leaves run,
// break and field from the first paragraph and nothing from the second.
TEST(PptxPart, ParagraphItems) {
    auto p = part_of(slide(sp(
        "<a:p><a:pPr/><a:r><a:rPr/><a:t>x</a:t></a:r><a:br/><a:fld type=\"slidenum\"><a:t>3</a:t></a:fld>"
        "<a:r><a:rPr/></a:r><a:endParaRPr/></a:p><a:p><a:endParaRPr/></a:p>")));
    std::vector<NodeIndex> paras = pptx::shape_paragraphs(p->part, 0);
    std::vector<pptx::PptxParagraphItem> items = pptx::paragraph_items(p->part, paras[0]);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].kind, pptx::PptxParagraphItem::Kind::run);
    // For a run, the item's text node is the a:t element itself, not the run around it.
    EXPECT_EQ(xml::local_name(p->part.tree, items[0].text), "t");
    EXPECT_EQ(items[1].kind, pptx::PptxParagraphItem::Kind::line_break);
    EXPECT_EQ(items[2].kind, pptx::PptxParagraphItem::Kind::field);
    EXPECT_TRUE(pptx::paragraph_items(p->part, paras[1]).empty());
}

// hMerge and vMerge mark a cell hidden under a neighbour, while gridSpan and rowSpan mark the
// visible cell that does the spanning. Only "1" and "true" count as set, and case matters: "True"
// leaves the cell uncovered.
TEST(PptxPart, CoveredCellsOfMergedRanges) {
    struct Case {
        std::string attrs;
        bool covered;
    };
    const Case cases[] = {
        {R"( hMerge="1")", true},   {R"( hMerge="0" vMerge="true")", true},
        {R"( hMerge="false")", false}, {R"( gridSpan="2")", false},
        {R"( rowSpan="2")", false}, {R"( vMerge="True")", false},
    };
    for (const Case& c : cases) {
        auto p = part_of(slide(table(row(cell(para("x"), c.attrs)))));
        NodeIndex para_node = pptx::shape_paragraphs(p->part, 0)[0];
        EXPECT_EQ(pptx::in_merged_cell(p->part.tree, para_node), c.covered) << c.attrs;
        // The check looks upwards for the cell, so starting from the paragraph's parent must give
        // the same answer as starting from the paragraph.
        EXPECT_EQ(pptx::in_merged_cell(p->part.tree, *p->part.tree.parent(para_node)), c.covered);
    }
    auto p = part_of(slide(sp(para("x"))));
    EXPECT_FALSE(pptx::in_merged_cell(p->part.tree, pptx::shape_paragraphs(p->part, 0)[0]));
}

// Level 0 means the timeline doesn't touch the shape, 1 that it moves as a whole, 2 that its
// paragraphs move one by one. The strongest reference wins whichever comes first, and ids are
// compared as text, so "02" does not match the shape with id 2.
TEST(PptxPart, AnimationLevels) {
    auto timing = [](std::string_view inner) {
        return fmt::format("<p:timing><p:tnLst><p:par>{}</p:par></p:tnLst></p:timing>", inner);
    };
    struct Case {
        std::string after;
        unsigned level;
    };
    const Case cases[] = {
        {"", 0},
        {timing(R"(<p:spTgt spid="2"><p:txEl/></p:spTgt>)"), 2},
        {timing(R"(<p:bldP spid="2" build="whole"/>)"), 1},
        {timing(R"(<p:bldP spid="2" build="p"/>)"), 2},
        {timing(R"(<p:bldP spid="2"/>)"), 1},
        {timing(R"(<p:spTgt spid="2"/>)"), 1},
        {timing(R"(<p:spTgt spid="02"><p:txEl/></p:spTgt>)"), 0},
        {timing(R"(<p:spTgt spid="2"/><p:bldP spid="2" build="p"/>)"), 2},
        {timing(R"(<p:bldP spid="2" build="p"/><p:spTgt spid="2"/>)"), 2},
        {timing(R"(<p:spTgt spid="3"><p:txEl/></p:spTgt>)"), 0},
    };
    for (const Case& c : cases) {
        auto p = part_of(slide(sp(para("x")), "", c.after));
        EXPECT_EQ(pptx::animation_level(p->part, 0), c.level) << c.after;
    }
    // A shape without an id must not match an empty spid, or unrelated timeline entries would seem
    // to animate it.
    auto no_id = part_of(slide("<p:sp><p:nvSpPr><p:cNvPr name=\"x\"/></p:nvSpPr></p:sp>", "",
                               timing(R"(<p:spTgt spid=""><p:txEl/></p:spTgt>)")));
    EXPECT_EQ(pptx::animation_level(no_id->part, 0), 0u);
    // The LibreOffice fixture animates its third shape as a whole.
    lib::Result<std::string> bytes = pkg::read_input(QUIREPAD_FIXTURES "/pptx/lo.pptx");
    auto pk = pkg::open_package(std::move(*bytes));
    auto entries = pptx::open_deck(*pk);
    auto deck = pptx::load_slides(*entries);
    ASSERT_TRUE(deck);
    const pptx::PptxPart& s1 = deck->slides[0].slide;
    // animation_level takes an index into the shape vector, so the third top-level shape is first
    // looked up through top; a group before it would make the two numbers differ.
    EXPECT_EQ(pptx::animation_level(s1, s1.top[2]), 1u);
    EXPECT_EQ(pptx::animation_level(s1, s1.top[0]), 0u);
}

}  // namespace
