// The presentation model on hand-built content, much of it what LibreOffice
// never writes: which children are slides and shapes and of which kind, the
// hidden rule through page styles and their parents, notes pages, animation
// targets of both markups, connector ends, table grids with repeats, and the
// paragraph refs.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "odp_test_util.hpp"

namespace {

using namespace odptest;
using xml::NodeIndex;

// Flattens the shape vector in storage order into "label:kind" strings, so one comparison checks
// numbering, order and classification together. The kind is printed as the enumerator's number,
// which ties the expected strings to the order of OdpShapeKind: 0 is a text shape, 4 an embedded
// object. Reordering that enum breaks these tests without any change in behaviour.
std::vector<std::string> labels_and_kinds(const odp::OdpPresentation& m) {
    std::vector<std::string> out;
    for (const odp::OdpShape& s : m.shapes)
        out.push_back(fmt::format("{}:{}", s.label, static_cast<int>(s.kind)));
    return out;
}

TEST(OdpModel, SlidesAreThePresentationsOwnPages) {
    auto empty = model_of(content(""));
    EXPECT_TRUE(empty->model.slides.empty());
    // Three draw:page elements are written but two slides are expected. The page inside
    // office:forms is not a direct child of the presentation, and the settings element is not a
    // page.
    auto deck = model_of(content(
        page(para("loose")) + "<presentation:settings/>" +
        "<office:forms><draw:page/></office:forms>" + page("")));
    ASSERT_EQ(deck->model.slides.size(), 2u);

    struct Case {
        std::string doc;
        std::string message;
    };
    // Each document stops one level deeper than the one before: a wrong root element, a right root
    // without a body, then a body that holds text instead of a presentation. Each level has its
    // own message, and the first one quotes the root name as written.
    const Case cases[] = {
        {"<?xml version=\"1.0\"?><office:document-styles " + std::string(NAMESPACES) + "/>",
         "content.xml is not an OpenDocument content part (<office:document-styles>)"},
        {"<office:document-content " + std::string(NAMESPACES) + "/>", "document has no office:body"},
        {"<office:document-content " + std::string(NAMESPACES) +
             "><office:body><office:text/></office:body></office:document-content>",
         "this file has no presentation body (office:presentation)"},
    };
    for (const Case& c : cases) {
        // The failed Result itself is what these cases look at, so they call build_model directly.
        // The ASSERT comes first because error() has a meaning only on a failure.
        lib::Result<odp::OdpPresentation> m = odp::build_model(c.doc, std::nullopt, {}, true);
        ASSERT_FALSE(m);
        EXPECT_EQ(m.error().display(), c.message);
    }
}

TEST(OdpModel, HiddenByThePageOrByItsStyleChain) {
    // Three ways a style can answer: dpH hides by its own property, dpChild has no property and
    // must ask its parent, and dpShown has a property that disagrees with its parent. In the last
    // case the nearer value wins.
    const std::string automatic =
        "<style:style style:name=\"dpH\" style:family=\"drawing-page\">"
        "<style:drawing-page-properties presentation:visibility=\"hidden\"/></style:style>"
        "<style:style style:name=\"dpChild\" style:family=\"drawing-page\" "
        "style:parent-style-name=\"Base\"/>"
        "<style:style style:name=\"dpShown\" style:family=\"drawing-page\" "
        "style:parent-style-name=\"Base\"><style:drawing-page-properties "
        "presentation:visibility=\"visible\"/></style:style>";
    // The parent lives in styles.xml, as a common style.
    const std::string common =
        "<style:style style:name=\"Base\" style:family=\"drawing-page\">"
        "<style:drawing-page-properties presentation:visibility=\"hidden\"/></style:style>";
    // The pages pair up by position with the expected vector below. The page's own attribute is
    // looked at first, so "visible" on the third page beats the hidden style dpH. The value is
    // case-sensitive, so "Hidden" on the second page hides nothing. A style name that leads
    // nowhere, like no style at all, leaves the page shown.
    const std::string doc = content(
        page("", " presentation:visibility=\"hidden\"") +
        page("", " presentation:visibility=\"Hidden\"") +
        page("", " presentation:visibility=\"visible\" draw:style-name=\"dpH\"") +
        page("", " draw:style-name=\"dpH\"") + page("", " draw:style-name=\"dpChild\"") +
        page("", " draw:style-name=\"dpShown\"") + page("", " draw:style-name=\"missing\"") +
        page(""),
        automatic);
    auto deck = model_of(doc, styles(common));
    std::vector<bool> hidden;
    for (const odp::OdpSlide& s : deck->model.slides) hidden.push_back(s.hidden);
    EXPECT_EQ(hidden, (std::vector<bool>{true, false, false, true, true, false, false, false}));

    // The check build after an edit reads no styles: only the page's own
    // attribute counts.
    auto check = model_of(doc, styles(common), {}, false);
    hidden.clear();
    for (const odp::OdpSlide& s : check->model.slides) hidden.push_back(s.hidden);
    // The fourth and fifth pages were hidden through dpH and dpChild alone, so they turn visible
    // here, while the first keeps its own attribute. A model built this way can't be used to
    // decide which slides a viewer sees.
    EXPECT_EQ(hidden, (std::vector<bool>{true, false, false, false, false, false, false, false}));
}

TEST(OdpModel, NotesPages) {
    // The class has a capital N, and the comparison is case-sensitive, so this frame with a
    // perfectly good text box still gives the slide no notes.
    const std::string wrong_class =
        "<presentation:notes><draw:frame presentation:class=\"Notes\"><draw:text-box>" +
        para("x") + "</draw:text-box></draw:frame></presentation:notes>";
    const std::string thumbnail_only =
        "<presentation:notes><draw:page-thumbnail presentation:class=\"page\"/></presentation:notes>";
    // A frame without a text box is passed over; the next one is taken.
    const std::string second_frame =
        "<presentation:notes><draw:frame presentation:class=\"notes\"/>"
        "<draw:frame presentation:class=\"notes\"><draw:text-box>" + para("second") +
        "</draw:text-box></draw:frame></presentation:notes>";
    const std::string doc = content(
        page(notes(para("a") + para("b"))) + page(wrong_class) + page(thumbnail_only) +
        page(second_frame) +
        // Of several notes elements the last one decides, even when it has none.
        page(notes(para("first")) + thumbnail_only) + page(thumbnail_only + notes(para("last"))));
    auto deck = model_of(doc);
    const odp::OdpPresentation& m = deck->model;
    // An ASSERT, because the lines below index slides up to 5 and would read past the end of a
    // shorter vector.
    ASSERT_EQ(m.slides.size(), 6u);
    std::vector<bool> has;
    for (const odp::OdpSlide& s : m.slides) has.push_back(s.notes.has_value());
    EXPECT_EQ(has, (std::vector<bool>{true, false, false, true, false, true}));

    // A slide's notes value is an index into the same shapes vector that holds the drawn shapes.
    // The notes shape has the plain label "notes" and no parent, so code that walks all shapes
    // meets it too.
    const odp::OdpShape& n1 = m.shapes[*m.slides[0].notes];
    EXPECT_EQ(n1.label, "notes");
    EXPECT_EQ(n1.kind, odp::OdpShapeKind::text_shape);
    EXPECT_FALSE(n1.parent);
    std::vector<NodeIndex> paras = odp::shape_paragraphs(m, *m.slides[0].notes);
    ASSERT_EQ(paras.size(), 2u);
    // Paragraph refs are keyed by tree node and carry the shape label but no slide prefix:
    // "notes.p2", not "sl1.notes.p2". Two slides may therefore hold equal ref strings under
    // different nodes.
    EXPECT_EQ(m.paragraph_refs.at(paras[1]), "notes.p2");
    EXPECT_EQ(odp::paragraph_text(m, odp::shape_paragraphs(m, *m.slides[3].notes)[0]), "second");
    EXPECT_EQ(odp::paragraph_text(m, odp::shape_paragraphs(m, *m.slides[5].notes)[0]), "last");
}

TEST(OdpModel, AnimationTargetsOfBothMarkups) {
    // The targets sit at different depths under the outer anim:par, and one addresses a paragraph
    // while the other addresses a shape. Both land in one set per slide, which doesn't record
    // which sort of thing an id names.
    const std::string timing =
        "<anim:par presentation:node-type=\"timing-root\"><anim:seq><anim:par>"
        "<anim:set smil:targetElement=\"para1\" anim:sub-item=\"text\"/>"
        "<anim:set smil:targetElement=\"shape2\"/></anim:par></anim:seq></anim:par>";
    // The older presentation animations name shapes by shape-id.
    const std::string old_form =
        "<presentation:animations><presentation:show-shape draw:shape-id=\"old1\"/>"
        "<presentation:hide-shape draw:shape-id=\"old2\"/></presentation:animations>";
    // Ids on shapes themselves are not animation targets.
    const std::string shape = "<draw:rect draw:id=\"r1\" smil:targetElement=\"onShape\"/>";
    auto deck = model_of(content(page(shape + timing + old_form)));
    EXPECT_EQ(deck->model.slides[0].animation_targets,
              (std::unordered_set<std::string>{"para1", "shape2", "old1", "old2"}));
}

TEST(OdpShapes, KindsAndNumbers) {
    // A frame has no kind of its own; it gets one from what it holds. The first frame holds a
    // table and a text box and counts as a table, and an image beside an object doesn't make a
    // picture of it. Elements that are not shapes, such as the layer set and the rect in a foreign
    // namespace, use up no number, so the labels stay dense from sh1 to sh15.
    const std::string frames =
        "<draw:frame><table:table/><draw:text-box/></draw:frame>"       // sh1 table
        "<draw:frame><draw:text-box/></draw:frame>"                     // sh2 text
        "<draw:frame><draw:object xlink:href=\"./Object 2/\"/><draw:image/></draw:frame>"  // sh3 chart
        "<draw:frame><draw:object xlink:href=\"Object 3\"/></draw:frame>"  // sh4 object
        "<draw:frame><draw:object-ole/></draw:frame>"                   // sh5 object
        "<draw:frame><draw:image/></draw:frame>"                        // sh6 picture
        "<draw:frame/>"                                                 // sh7 frame
        "<draw:custom-shape/><draw:regular-polygon/><draw:caption/>"    // sh8-10 text
        "<draw:line/><draw:measure/><draw:control/>"                    // sh11-13
        "<dr3d:scene/>"                                                 // sh14
        "<draw:a><draw:rect/></draw:a>"                                 // sh15: not walked
        "<office:forms><draw:rect/></office:forms>"                     // hides its shapes
        "<draw:layer-set/><foo:rect xmlns:foo=\"x\"/>";
    // The set holds paths in normalised form. The href "./Object 2/" is reduced to "Object 2"
    // before the lookup and so becomes a chart, while "Object 3" is not in the set and stays an
    // embedded object.
    auto deck = model_of(content(page(frames)), std::nullopt, {"Object 2"});
    EXPECT_EQ(labels_and_kinds(deck->model),
              (std::vector<std::string>{"sh1:2", "sh2:0", "sh3:3", "sh4:4", "sh5:4", "sh6:1",
                                        "sh7:5", "sh8:0", "sh9:0", "sh10:0", "sh11:7", "sh12:8",
                                        "sh13:8", "sh14:8", "sh15:8"}));
    // Without the manifest's word, every object is an embedded object.
    auto plain = model_of(content(page(frames)));
    EXPECT_EQ(plain->model.shapes[2].kind, odp::OdpShapeKind::embedded_object);
    EXPECT_EQ(odp::kind_noun(odp::OdpShapeKind::embedded_object), "an embedded object");
}

TEST(OdpShapes, GroupsNumberTheirMembersInPreOrder) {
    // Storage is pre-order: a group comes before its members, and a nested group before its own.
    // Here index 1 is the outer group, 2 and 3 its members, 4 and 5 the members of the inner
    // group, 6 and 7 the two lines, and 8 the notes. The forms and anim elements between the
    // shapes don't disturb the numbering.
    const std::string doc = content(page(
        "<office:forms/>" + text_frame(para("one")) + "<anim:par/>" +
        "<draw:g><draw:frame><draw:image/></draw:frame>"
        "<draw:g><draw:rect/><draw:connector draw:start-shape=\"a\" draw:end-shape=\"b\"/></draw:g>"
        "</draw:g>" +
        "<draw:line draw:end-shape=\"c\"/><draw:line/>" + notes(para("n"))));
    auto deck = model_of(doc);
    const odp::OdpPresentation& m = deck->model;
    EXPECT_EQ(labels_and_kinds(m),
              (std::vector<std::string>{"sh1:0", "sh2:6", "sh2.sh1:1", "sh2.sh2:6", "sh2.sh2.sh1:0",
                                        "sh2.sh2.sh2:7", "sh3:7", "sh4:7", "notes:0"}));
    // The slide lists top-level shapes alone: group members are reached through children, and the
    // notes shape through the slide's notes index. Parent and child links are indices into the
    // same vector, so they hold only as long as its order doesn't change.
    EXPECT_EQ(m.slides[0].shapes, (std::vector<std::size_t>{0, 1, 6, 7}));
    EXPECT_EQ(m.shapes[1].children, (std::vector<std::size_t>{2, 3}));
    EXPECT_EQ(m.shapes[4].parent, 3u);
    // Ends are gathered per slide from nested connectors and from plain lines alike. The second
    // line has no ends and adds nothing.
    EXPECT_EQ(m.slides[0].connector_ends, (std::unordered_set<std::string>{"a", "b", "c"}));
    // A drawn shape carries its own text; a group's text is its members'.
    EXPECT_EQ(m.shapes[4].text_body, m.shapes[4].node);
    EXPECT_TRUE(odp::shape_paragraphs(m, 1).empty());
}

TEST(OdpShapes, OnlyTheDeclaredDrawingPrefixCounts) {
    std::string doc = content("<d:page><draw:rect/><d:rect/></d:page>");
    // Ten characters, "xmlns:draw", are overwritten and the equals sign stays, so the drawing
    // namespace is now bound to d. The unbound draw:rect must then be ignored and d:rect counted,
    // which shows that shapes are recognised through the declaration and not by a fixed prefix.
    doc.replace(doc.find("xmlns:draw="), 10, "xmlns:d");
    auto deck = model_of(doc);
    EXPECT_EQ(labels_and_kinds(deck->model), (std::vector<std::string>{"sh1:0"}));
    EXPECT_EQ(deck->model.tree.name(deck->model.shapes[0].node), "d:rect");
}

TEST(OdpTables, GridsKeepRepeatsAsRuns) {
    auto rows_of = [](std::string_view repeat) {
        return fmt::format(
            "<table:table-row table:number-rows-repeated=\"{}\"><table:table-cell/></table:table-row>",
            repeat);
    };
    struct Case {
        std::string repeat;
        std::uint64_t count;
    };
    // A repeat count may have a plus sign and surrounding spaces. Anything that is not a positive
    // whole number counts as 1, including zero, a negative, "2.0" and a number too big to hold. A
    // readable but huge count is cut to 16777216, so 20000000 rows can't blow up later sums.
    const Case cases[] = {{"3", 3},  {"+2", 2},    {" 2 ", 2}, {"0", 1},  {"", 1},
                          {"2.0", 1}, {"-2", 1},   {"x", 1},   {"+", 1},
                          {"99999999999999999999", 1}, {"20000000", 16777216}};
    for (const Case& c : cases) {
        auto deck = model_of(content(page("<draw:frame><table:table>" + rows_of(c.repeat) +
                                          "</table:table></draw:frame>")));
        NodeIndex table = *deck->model.shapes[0].text_body;
        EXPECT_EQ(odp::row_total(deck->model, table), c.count) << c.repeat;
    }

    // The body row is written before the header rows on purpose: rows are numbered in document
    // order, not with headers first. The stray paragraph directly in a row is not a cell, and the
    // row inside two nested groups still belongs to the grid.
    const std::string table =
        "<draw:frame><table:table><table:table-column/>"
        "<table:table-rows><table:table-row><table:table-cell><text:p>body</text:p></table:table-cell>"
        "</table:table-row></table:table-rows>"
        "<table:table-header-rows><table:table-row table:number-rows-repeated=\"3\">"
        "<table:table-cell table:number-columns-repeated=\"2\"><text:p>a</text:p><text:p>b</text:p>"
        "</table:table-cell><table:covered-table-cell/><text:p>stray</text:p></table:table-row>"
        "</table:table-header-rows>"
        "<table:table-row-group><table:table-row-group><table:table-row/></table:table-row-group>"
        "</table:table-row-group></table:table></draw:frame>";
    auto deck = model_of(content(page(text_frame(para("t")) + table)));
    const odp::OdpPresentation& m = deck->model;
    NodeIndex t = *m.shapes[1].text_body;
    const std::vector<odp::OdpTableRow>& rows = odp::grid_rows(m, t);
    ASSERT_EQ(rows.size(), 3u);
    // Three runs stand for five rows. The body row is row 1, the header run starts at 2 and covers
    // 2 to 4, and the grouped row is therefore 5. Storing runs keeps a large repeat cheap, but a
    // vector index is not a row number.
    EXPECT_EQ(rows[0].first, 1u);
    EXPECT_EQ(rows[1].first, 2u);
    EXPECT_EQ(rows[1].repeat, 3u);
    EXPECT_EQ(rows[2].first, 5u);
    // Two repeated columns plus one covered cell make a width of 3, so the covered cell starts at
    // column 3. The last row has no cells and width 0, and the table takes the widest row.
    EXPECT_EQ(odp::row_width(rows[1]), 3u);
    EXPECT_EQ(odp::row_width(rows[2]), 0u);
    EXPECT_EQ(odp::row_total(m, t), 5u);
    EXPECT_EQ(odp::table_width(m, t), 3u);
    EXPECT_EQ(rows[1].cells[1].first, 3u);
    // A repeated run names its paragraphs after its first row and column.
    std::vector<NodeIndex> paras = odp::shape_paragraphs(m, 1);
    ASSERT_EQ(paras.size(), 3u);
    EXPECT_EQ(m.paragraph_refs.at(paras[0]), "sh2.r1.c1.p1");
    EXPECT_EQ(m.paragraph_refs.at(paras[2]), "sh2.r2.c1.p2");
    EXPECT_EQ(m.paragraph_refs.at(odp::shape_paragraphs(m, 0)[0]), "sh1.p1");

    auto bare = model_of(content(page("<draw:frame><table:table/></draw:frame>")));
    EXPECT_EQ(odp::row_total(bare->model, *bare->model.shapes[0].text_body), 0u);
}

TEST(OdpModel, ParagraphsOfListsSectionsAndNumberedParagraphs) {
    // Two paragraphs here must not be reported: the one placed directly in a list, outside an
    // item, and the one in a frame nested in the text box. The rest come back flat, in document
    // order, whatever wraps them.
    const std::string body =
        "<text:h>head</text:h><text:list><text:list-header>" + para("header") +
        "</text:list-header><text:list-item>" + para("item") +
        "<text:list><text:list-item>" + para("nested") + "</text:list-item></text:list>" +
        "</text:list-item>" + para("not in an item") + "</text:list>" +
        "<text:numbered-paragraph>" + para("numbered") + "</text:numbered-paragraph>" +
        "<text:section>" + para("section") + "</text:section>" +
        "<draw:frame><draw:text-box>" + para("inner frame") + "</draw:text-box></draw:frame>";
    auto deck = model_of(content(page(text_frame(body))));
    std::vector<std::string> texts;
    for (NodeIndex p : odp::shape_paragraphs(deck->model, 0))
        texts.push_back(odp::paragraph_text(deck->model, p));
    EXPECT_EQ(texts, (std::vector<std::string>{"head", "header", "item", "nested", "numbered",
                                               "section"}));
}

TEST(OdpModel, ChartObjectsOfTheManifest) {
    // What decides is that the media type ends in ".chart", so Object 4 and Object 5 count and the
    // text document doesn't. The last entry has a chart type but no path and is left out, as there
    // is nothing to look up by.
    const std::string entries_xml =
        chart_entry("./Object 1/") + chart_entry("Object 2") +
        R"(<manifest:file-entry manifest:full-path="Object 3/" manifest:media-type="application/vnd.oasis.opendocument.text"/>)"
        R"(<manifest:file-entry manifest:full-path="Object 4/" manifest:media-type=".chart"/>)"
        R"(<manifest:file-entry manifest:full-path="Object 5/" manifest:media-type="x.chart"/>)"
        R"(<manifest:file-entry manifest:media-type="application/vnd.oasis.opendocument.chart"/>)";
    // Goes through a real zip so that the manifest is read as it would be from a file. The check
    // is an EXPECT because ASSERT macros return without a value, which a lambda returning a set
    // doesn't allow.
    auto charts_of = [](std::string manifest_xml) {
        std::vector<testzip::Entry> e = entries(content(""), std::nullopt, std::move(manifest_xml));
        lib::Result<pkg::Package> p = pkg::open_package(testzip::build(e));
        EXPECT_TRUE(p);
        return odp::chart_objects(*p);
    };
    EXPECT_EQ(charts_of(manifest(entries_xml)),
              (std::unordered_set<std::string>{"Object 1", "Object 2", "Object 4", "Object 5"}));
    // A manifest that doesn't parse gives an empty set instead of an error, so a deck with a
    // broken one still opens and its charts are shown as embedded objects.
    EXPECT_TRUE(charts_of("<not-closed").empty());
    EXPECT_EQ(odp::normalise_object_path("././Object 1//"), "Object 1");
}

}  // namespace
