// The .odt body model: blocks through lists and sections, table grids with
// repeats and covered cells, labels, images, and the errors on the way to it;
// then the refs that name its parts.

#include <string>

#include <gtest/gtest.h>

#include "odt_test_util.hpp"

namespace {

using namespace odttest;

// Joins the labels with spaces in the order of the nodes. A node without a label shows as "-", so
// it can't drop out of a comparison unseen.
std::string labels_of(const odt::OdtModel& m, const std::vector<xml::NodeIndex>& nodes) {
    std::string out;
    for (xml::NodeIndex n : nodes) {
        auto it = m.labels.find(n);
        out += (out.empty() ? "" : " ") + (it == m.labels.end() ? std::string("-") : it->second);
    }
    return out;
}

// Wraps its argument in one table row; the cells themselves come from cell below.
std::string cells(const std::string& row) { return "<table:table-row>" + row + "</table:table-row>"; }
// The text is pasted as markup, so the image test can put a whole frame in it. Attributes bring
// their own leading space.
std::string cell(std::string_view text, std::string_view attrs = "") {
    return fmt::format("<table:table-cell{}><text:p>{}</text:p></table:table-cell>", attrs, text);
}

// Paragraphs are collected through nested lists, list headers, sections and numbered paragraphs.
// Text placed directly in a list, outside an item, is passed over, and so is the table of
// contents. An empty paragraph still counts and takes a number.
TEST(OdtModel, BlocksWalkListsSectionsAndNumberedParagraphs) {
    auto d = model_of(content(
        "<text:list><text:list-item><text:p>a</text:p></text:list-item>"
        "<text:list-item><text:p>b</text:p><text:list><text:list-header><text:p>b1</text:p>"
        "</text:list-header></text:list></text:list-item>"
        "<text:p>outside an item</text:p><text:list-item><text:p>c</text:p></text:list-item></text:list>"
        "<text:h>d</text:h><text:section><table:table>" + cells(cell("x")) + "</table:table>"
        "<text:numbered-paragraph><text:p>e</text:p></text:numbered-paragraph></text:section>"
        "<text:table-of-content><text:index-body><text:p>toc</text:p></text:index-body></text:table-of-content>"
        "<text:soft-page-break/><text:p/>"));
    const odt::OdtModel& m = d->model;
    std::vector<std::string> texts;
    for (xml::NodeIndex p : m.paragraphs) texts.push_back(odt::paragraph_text(m, p));
    // The x in the table is absent here: cell paragraphs are not body paragraphs and don't use up
    // a p number, so e is p6.
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "b1", "c", "d", "e", ""}));
    EXPECT_EQ(labels_of(m, m.paragraphs), "p1 p2 p3 p4 p5 p6 p7");
    ASSERT_EQ(m.tables.size(), 1u);
    // Blocks are counted from 0 and mix paragraphs with tables: a, b, b1, c and d fill 0 to 4,
    // which puts the table at 5.
    EXPECT_EQ(m.blocks[5].kind, odt::OdtBlock::Kind::table);
}

// Rows in a header or a row group join the same grid as the others. A repeated row or cell is
// stored once with its first position and its count.
TEST(OdtModel, GridsCountRepeatsAndCoveredCells) {
    auto d = model_of(content(
        "<table:table><table:table-column/><table:table-header-rows>" + cells(cell("h")) +
        "</table:table-header-rows>" +
        "<table:table-row table:number-rows-repeated=\"3\">" + cell("r", R"( table:number-columns-repeated="2")") +
        "<table:covered-table-cell/>" + cell("z") + "</table:table-row>" +
        "<table:table-row-group>" + cells(cell("g")) + "</table:table-row-group>" +
        cells("<table:table-cell><text:p>one</text:p><text:p>two</text:p></table:table-cell>"
              "<table:table-cell><text:list><text:list-item><text:p>i1</text:p></text:list-item>"
              "<text:list-item><text:p>i2</text:p></text:list-item></text:list>"
              "<table:table>" + cells(cell("nested")) + "</table:table></table:table-cell>") +
        "</table:table>"));
    const odt::OdtModel& m = d->model;
    const std::vector<odt::OdtRow>& g = m.grids[0];
    // Four stored rows cover six: row 1, then rows 2 to 4 as one entry with repeat 3, then rows 5
    // and 6.
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[0].first, 1u);
    EXPECT_EQ(g[1].first, 2u);
    EXPECT_EQ(g[1].repeat, 3u);
    EXPECT_EQ(g[2].first, 5u);
    EXPECT_EQ(g[3].first, 6u);
    EXPECT_EQ(odt::row_count(m, m.tables[0]), 6u);
    // The width comes from the repeated row: a cell counted twice, one covered cell and z make 4.
    EXPECT_EQ(odt::column_count(g), 4u);
    std::vector<xml::NodeIndex> row2;
    for (const odt::OdtCell& c : g[1].cells) row2.push_back(c.node);
    // A repeated cell bears its first column. It takes columns 1 and 2, so the covered cell is c3
    // and z is c4.
    EXPECT_EQ(labels_of(m, row2), "t1.r2.c1 t1.r2.c3 t1.r2.c4");
    std::vector<xml::NodeIndex> paras = odt::table_paragraphs(m, m.tables[0]);
    // The only paragraph of a cell carries the cell's own label, and .p numbers appear from two
    // on. List items in a cell count as its paragraphs. The covered cell has none, so c3 is absent
    // from the list, as is the text of the nested table.
    EXPECT_EQ(labels_of(m, paras),
              "t1.r1.c1 t1.r2.c1 t1.r2.c4 t1.r5.c1 t1.r6.c1.p1 t1.r6.c1.p2 t1.r6.c2.p1 t1.r6.c2.p2");
    // The nested table has no grid, no label and no paragraph labels.
    xml::NodeIndex nested = m.tree.size();
    // The tree's size serves as "not found", and the assertion below checks that the search moved
    // off it before the index is used.
    for (xml::NodeIndex i = 0; i < m.tree.size(); ++i)
        if (m.tree.name(i) == "table:table" && i != m.tables[0]) nested = i;
    ASSERT_LT(nested, m.tree.size());
    EXPECT_FALSE(m.labels.contains(nested));
    EXPECT_TRUE(odt::table_paragraphs(m, nested).empty());
    EXPECT_EQ(odt::row_count(m, nested), 0u);
}

TEST(OdtModel, RepeatCountsAreReadLeniently) {
    struct Case {
        std::string value;
        std::uint64_t count;
    };
    // Zero, negative, empty and unreadable counts fall back to 1; a plus sign and surrounding
    // spaces are accepted. A large count is held at 16777216, which is 2 to the 24th. The last
    // value is too long for 64 bits, so it counts as unreadable and gives 1 instead of the cap.
    const Case cases[] = {{"0", 1}, {"abc", 1}, {"-2", 1}, {"", 1}, {"+", 1}, {"+3", 3},
                          {" 5 ", 5}, {"99999999", 16777216}, {"99999999999999999999999", 1}};
    for (const Case& c : cases) {
        auto d = model_of(content("<table:table><table:table-row table:number-rows-repeated=\"" +
                                  c.value + "\">" + cell("x") + "</table:table-row></table:table>"));
        EXPECT_EQ(d->model.grids[0][0].repeat, c.count) << c.value;
    }
}

TEST(OdtModel, ImagesComeFromBodyAndCellParagraphsOnly) {
    // The default content makes a picture frame; passing other content makes a frame without an
    // image, as "object" does below.
    auto frame = [](std::string_view name, std::string_view inner = "<draw:image/>") {
        return fmt::format(R"(<draw:frame draw:name="{}">{}</draw:frame>)", name, inner);
    };
    auto d = model_of(content(
        para("a" + frame("one") + frame("object", "<draw:object/>")) +
        para("<text:note><text:note-body><text:p>" + frame("in note") + "</text:p></text:note-body></text:note>"
             "<office:annotation><text:p>" + frame("in comment") + "</text:p></office:annotation>"
             "<draw:frame draw:name=\"outer\"><draw:text-box><text:p>" + frame("inner") +
             "</text:p></draw:text-box><draw:image/></draw:frame>") +
        "<table:table>" + cells(cell(frame("cell")) + "<table:table-cell><table:table>" +
                                cells(cell(frame("nested"))) + "</table:table></table:table-cell>") +
        "</table:table>" + frame("page")));
    const odt::OdtModel& m = d->model;
    std::vector<std::string> names;
    for (const odt::OdtImage& img : m.images)
        names.emplace_back(*xml::attr(m.tree, img.frame, "draw:name"));
    // A frame counts when it holds an image and sits in a body or cell paragraph, also by way of a
    // text box, and the outer frame comes before the inner one. Left out are frames in notes,
    // comments and nested tables, the frame with an object, and the one placed directly in the
    // body.
    EXPECT_EQ(names, (std::vector<std::string>{"one", "outer", "inner", "cell"}));
    // The values are positions in m.images. The inner picture is filed under the body paragraph
    // that holds the text box, not under the paragraph inside the box.
    EXPECT_EQ(m.images_by_paragraph.at(m.paragraphs[1]), (std::vector<std::size_t>{1, 2}));
    // The picture belongs to the sole paragraph of its cell, which is labelled as the cell.
    EXPECT_EQ(m.labels.at(m.images[3].paragraph), "t1.r1.c1");

    // Without the full flag: the same blocks and labels, no styles, no images.
    auto lean = model_of(d->bytes, styles(R"(<style:style style:name="S" style:family="text"/>)"), false);
    EXPECT_TRUE(lean->model.images.empty());
    // A style was passed in, so an empty registry shows that the styles part was left unused.
    EXPECT_TRUE(lean->model.registry.styles.empty());
    EXPECT_EQ(lean->model.labels.size(), m.labels.size());
}

TEST(OdtModel, ContentThatIsNoTextBodyIsRefused) {
    const std::string office = R"( xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0")";
    struct Case {
        std::string xml;
        std::string error;
    };
    const Case cases[] = {
        {"<office:document" + office + "/>",
         "content.xml is not an OpenDocument content part (<office:document>)"},
        {"<office:document-content" + office + "/>", "document has no office:body"},
        {"<office:document-content" + office +
             "><office:body><office:spreadsheet/></office:body></office:document-content>",
         "this file has no text body (office:text)"},
        {"<office:document-content" + office + "><office:body>", "XML ended inside <office:body>"},
        {"<x\x1B[2J/>", "content.xml is not an OpenDocument content part (<x\\u{1B}[2J>)"},
    };
    for (const Case& c : cases) {
        lib::Result<odt::OdtModel> m = odt::build_model(c.xml, std::nullopt, true);
        // Stops the test if a model was built, because error() may be read only on a failed
        // result.
        ASSERT_FALSE(m) << c.xml;
        EXPECT_EQ(m.error().display(), c.error);
    }
    // The body is checked before a broken styles.xml is read.
    lib::Result<odt::OdtModel> m =
        odt::build_model("<office:document-content" + office + "/>", std::string_view("<a>"), true);
    EXPECT_EQ(m.error().display(), "document has no office:body");
}

// ---- refs ----

std::string resolved(const odt::OdtModel& m, std::string_view ref) {
    // Resolving a ref and labelling the result gives its normal form, so different spellings of
    // one place yield the same string.
    lib::Result<odt::OdtRef> r = odt::resolve_ref(m, ref);
    if (!r) return "error: " + r.error().display();
    return odt::ref_label(m, *r);
}

TEST(OdtRefs, GrammarAndMessages) {
    // The refs below count on this layout: p1 to p5 with both images in p2, t1 with three cells in
    // row 1, five in each of rows 2 to 4, two in row 5, and t2 with no rows.
    auto d = model_of(content(
        para("1") + para("2<draw:frame><draw:image/></draw:frame><draw:frame><draw:image/></draw:frame>") +
        para("3") + para("4") + para("5") +
        "<table:table>" + cells(cell("a") + cell("b") + cell("c")) +
        "<table:table-row table:number-rows-repeated=\"3\">" +
        cell("r", R"( table:number-columns-repeated="5")") + "</table:table-row>" +
        cells("<table:covered-table-cell/>" + cell("z")) + "</table:table>" +
        "<table:table/>"));
    const odt::OdtModel& m = d->model;
    // The message is kept as a runtime string, so the cases fill it through fmt::runtime, which
    // skips the compile-time check of the format.
    const std::string use = "bad ref '{}': use p3, t1, t1.r2.c3, t1.r2.c3.p1 or img1";
    struct Case {
        std::string ref;
        std::string result;
    };
    // Outer spaces, letter case and leading zeros don't matter, and an image ref may carry a file
    // suffix. Limits in the messages count repeats: t1 has 5 rows though 3 are stored. A ref into
    // a repeat resolves to its first place, so t1.r4.c5 falls in the row repeated over 2 to 4 and
    // the cell repeated over 1 to 5 and gives t1.r2.c1, while c6 is out of range. A ref to the
    // sole paragraph of a cell is labelled as the cell.
    const Case cases[] = {
        {" T1.R1.C3 ", "t1.r1.c3"},
        {"P03", "p3"},
        {"img2.png", "img2"},
        {"img3", "error: no img3 (2 images)"},
        {"img0", "error: no img0 (2 images)"},
        {"p9", "error: no p9 (5 paragraphs)"},
        {"p0", "error: no p0 (5 paragraphs)"},
        {"p3.x", "error: bad ref p3.x"},
        {"t1", "t1"},
        {"t3", "error: no t3 (2 tables)"},
        {"t1.x", "error: bad ref 't1.x': expected r<N> after t1"},
        {"t1.", "error: bad ref 't1.': expected r<N> after t1"},
        {"t1.r2", "error: ref 't1.r2' needs a cell: t1.r2.c1"},
        {"t1.r4.c1", "t1.r2.c1"},
        {"t1.r4.c5", "t1.r2.c1"},
        {"t1.r4.c6", "error: no t1.r4.c6 (row has 5 cells)"},
        {"t1.r1.c5", "error: no t1.r1.c5 (row has 3 cells)"},
        {"t1.r6.c1", "error: no t1.r6 (t1 has 5 rows)"},
        {"t1.r0.c1", "error: no t1.r0 (t1 has 5 rows)"},
        {"t1.r5.c1", "t1.r5.c1"},
        {"t1.r1.cx", "error: bad ref 't1.r1.cx': expected c<N>"},
        {"t1.r1.c1.p1", "t1.r1.c1"},
        {"t1.r1.c1.p1.x", "t1.r1.c1"},
        {"t1.r1.c1.p2", "error: no t1.r1.c1.p2 (cell has 1 paragraph)"},
        {"t1.r5.c1.p1", "error: no t1.r5.c1.p1 (cell has 0 paragraphs)"},
        {"t1.r1.c1.x", "error: bad ref 't1.r1.c1.x'"},
        {"t2.r1.c1", "error: no t2.r1 (t2 has 0 rows)"},
        {"s1", "error: " + fmt::format(fmt::runtime(use), "s1")},
        {"p1:p3", "error: " + fmt::format(fmt::runtime(use), "p1:p3")},
        {"  ", "error: " + fmt::format(fmt::runtime(use), "")},
    };
    for (const Case& c : cases) EXPECT_EQ(resolved(m, c.ref), c.result) << c.ref;

    lib::Result<odt::OdtRef> covered = odt::resolve_ref(m, "t1.r5.c1");
    ASSERT_TRUE(covered);
    EXPECT_EQ(covered->kind, odt::OdtRef::Kind::cell);
    // A covered cell can be named by a ref although it has no paragraphs; asking for its p1 is an
    // error above.
    EXPECT_EQ(m.tree.name(covered->node), "table:covered-table-cell");
    lib::Result<odt::OdtRef> in_cell = odt::resolve_ref(m, "t1.r1.c2.p1");
    ASSERT_TRUE(in_cell);
    // The label can't tell this ref from the one to its cell, as both read t1.r1.c2, so the kind
    // is checked directly.
    EXPECT_EQ(in_cell->kind, odt::OdtRef::Kind::paragraph);
    EXPECT_EQ(m.labels.at(in_cell->container), "t1.r1.c2");
    // The container of a body paragraph is the body itself, where that of a cell paragraph is the
    // cell.
    EXPECT_EQ(odt::resolve_ref(m, "p2")->container, m.body);
}

// With no images even the first number is out of range, and the message gives a count of 0.
TEST(OdtRefs, NoImagesAtAll) {
    auto d = model_of(content(para("x")));
    EXPECT_EQ(resolved(d->model, "img1"), "error: no img1 (0 images)");
}

}  // namespace
