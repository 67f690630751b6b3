// Word refs: what each ref resolves to, and the one message of every fault.

#include <string>

#include <gtest/gtest.h>

#include "docx/docx.hpp"
#include "docx_test_util.hpp"

namespace {

using namespace docxtest;

// The label a ref resolves to, or "error: " and the message.
std::string resolve(const docx::DocxModel& m, std::string_view ref) {
    lib::Result<docx::DocxRef> r = docx::resolve_ref(m, ref);
    if (!r) {
        // The whole text of a fault has to sit in a single message, since display() gives the full
        // chain and the cases below compare it word for word.
        EXPECT_EQ(r.error().messages().size(), 1u) << "no context is added";
        return "error: " + r.error().display();
    }
    // Indexed by the numeric value of r->kind, so the order here has to follow the enumerators: 0
    // is a paragraph, 1 a table, 2 a cell, 3 an image. A new kind needs a word here too, or the
    // lookup reads past the array.
    static constexpr const char* KINDS[] = {"paragraph", "table", "cell", "image"};
    return std::string(KINDS[static_cast<int>(r->kind)]) + " " + docx::ref_label(m, *r);
}

struct Case {
    const char* ref;
    const char* expected;
};

// Refs are trimmed, also of U+3000, and lowercased before they are parsed. A number that parses
// but is out of range gives "no ..." with the count of its container; a malformed ref gives "bad
// ref". The count for p refs covers body paragraphs only: 3 here, although the cells hold five
// more.
TEST(DocxRefs, ResolvesAndWordsEveryFault) {
    // 3 paragraphs, one table of 2 rows of 2 cells (the first cell with one
    // paragraph, the second with two), no image.
    std::string body = para("one") +
                       table(row(cell(para("a")) + cell(para("b1") + para("b2"))) +
                             row(cell(para("c")) + cell(para("d")))) +
                       para("two") + para("three");
    auto doc = model_of(document(body));
    // Numbers start at 1 and are compared by value, so p003 is p3, while the fault for p007 keeps
    // the zeros as typed. 18446744073709551615 is the largest 64-bit value and is merely out of
    // range; twenty nines overflow and count as malformed. Parts are checked from left to right:
    // t1.r0.c1 fails on its row before the cell is looked at.
    const Case cases[] = {
        {"p3", "paragraph p3"},
        {"  P3 ", "paragraph p3"},
        {"\u3000p1\t", "paragraph p1"},
        {"p007", "error: no p007 (3 paragraphs)"},
        {"p003", "paragraph p3"},
        {"p9", "error: no p9 (3 paragraphs)"},
        {"p0", "error: no p0 (3 paragraphs)"},
        {"p1.r1", "error: bad ref p1.r1"},
        {"p1.", "error: bad ref p1."},
        {"P1.R1", "error: bad ref p1.r1"},
        {"t1", "table t1"},
        {"t2", "error: no t2 (1 table)"},
        {"t1.c1", "error: bad ref 't1.c1': expected r<N> after t1"},
        {"t1.r3", "error: no t1.r3 (t1 has 2 rows)"},
        {"t1.r0.c1", "error: no t1.r0 (t1 has 2 rows)"},
        {"t1.r1", "error: ref 't1.r1' needs a cell: t1.r1.c1"},
        {"t1.r1.x", "error: bad ref 't1.r1.x': expected c<N>"},
        {"t1.r1.", "error: bad ref 't1.r1.': expected c<N>"},
        {"t1.r1.c5", "error: no t1.r1.c5 (row has 2 cells)"},
        {"t1.r1.c1", "cell t1.r1.c1"},
        {"T1.R2.C2", "cell t1.r2.c2"},
        {"t1.r1.c1.x", "error: bad ref 't1.r1.c1.x'"},
        {"t1.r1.c1.p2", "error: no t1.r1.c1.p2 (cell has 1 paragraph)"},
        // a one-paragraph cell's paragraph shows the cell's label
        {"t1.r1.c1.p1", "paragraph t1.r1.c1"},
        {"t1.r1.c1.p1.x", "paragraph t1.r1.c1"},
        {"t1.r1.c2.p2", "paragraph t1.r1.c2.p2"},
        {"t1.r1.c2.p3", "error: no t1.r1.c2.p3 (cell has 2 paragraphs)"},
        {"img1", "error: no img1 (0 images)"},
        {"h1", "error: bad ref 'h1': use p3, t1, t1.r2.c3, t1.r2.c3.p1 or img1"},
        {"tbl1", "error: bad ref 'tbl1': use p3, t1, t1.r2.c3, t1.r2.c3.p1 or img1"},
        {"image1", "error: bad ref 'image1': use p3, t1, t1.r2.c3, t1.r2.c3.p1 or img1"},
        {"p1:p2", "error: bad ref 'p1:p2': use p3, t1, t1.r2.c3, t1.r2.c3.p1 or img1"},
        {"p99999999999999999999",
         "error: bad ref 'p99999999999999999999': use p3, t1, t1.r2.c3, t1.r2.c3.p1 or img1"},
        {"p18446744073709551615", "error: no p18446744073709551615 (3 paragraphs)"},
        {"", "error: bad ref '': use p3, t1, t1.r2.c3, t1.r2.c3.p1 or img1"},
        {"p 1", "error: bad ref 'p 1': use p3, t1, t1.r2.c3, t1.r2.c3.p1 or img1"},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve(doc->model, c.ref), c.expected) << c.ref;
}

// Two pictures in one paragraph get a number each. The cell holds nothing but a nested table,
// whose paragraph and table do not count: the cell has 0 paragraphs and there is no t2.
TEST(DocxRefs, ImagesAndCellsWithoutParagraphs) {
    std::string body = "<w:p>" + picture("one") + picture("two") + "</w:p>" +
                       table(row(cell(table(row(cell(para("deep")))))));
    auto doc = model_of(document(body));
    const Case cases[] = {
        {"img2", "image img2"},
        {"img2.anything", "image img2"},
        {"IMG1", "image img1"},
        {"img0", "error: no img0 (2 images)"},
        {"img3", "error: no img3 (2 images)"},
        {"t1.r1.c1", "cell t1.r1.c1"},
        {"t1.r1.c1.p1", "error: no t1.r1.c1.p1 (cell has 0 paragraphs)"},
        {"t2", "error: no t2 (1 table)"},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve(doc->model, c.ref), c.expected) << c.ref;

    lib::Result<docx::DocxRef> r = docx::resolve_ref(doc->model, "t1.r1.c1");
    // Stops the test here on a failed ref, because r->node below may only be read from a result
    // that holds a value.
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(docx::cell_paragraphs(doc->model, r->node).empty());
}

// t1 has no rows at all, and t2 has one row without cells. A ref that ends at the row gets the
// hint to add a cell even when the row has none; the cell count is only reported once a cell is
// named.
TEST(DocxRefs, TablesWithoutRowsOrCells) {
    auto doc = model_of(document(table("") + table(row(""))));
    const Case cases[] = {
        {"t1", "table t1"},
        {"t1.r1", "error: no t1.r1 (t1 has 0 rows)"},
        {"t1.x", "error: bad ref 't1.x': expected r<N> after t1"},
        {"t2.r1", "error: ref 't2.r1' needs a cell: t2.r1.c1"},
        {"t2.r1.c1", "error: no t2.r1.c1 (row has 0 cells)"},
        {"p1", "error: no p1 (0 paragraphs)"},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve(doc->model, c.ref), c.expected) << c.ref;
}

// The container is the node whose paragraph list the ref was counted in: the body for p1, the
// cell's own node for t1.r1.c1.p2.
TEST(DocxRefs, ContainerOfAParagraphRef) {
    auto doc = model_of(document(para("x") + table(row(cell(para("a") + para("b"))))));
    const docx::DocxModel& m = doc->model;
    lib::Result<docx::DocxRef> body_para = docx::resolve_ref(m, "p1");
    lib::Result<docx::DocxRef> cell_para = docx::resolve_ref(m, "t1.r1.c1.p2");
    lib::Result<docx::DocxRef> cell = docx::resolve_ref(m, "t1.r1.c1");
    ASSERT_TRUE(body_para && cell_para && cell);
    EXPECT_EQ(body_para->container, m.body);
    EXPECT_EQ(cell_para->container, cell->node);
    // The node is the paragraph itself, not its container: p2 of the cell is "b", which also shows
    // that the cell's numbering starts afresh after the body's p1.
    EXPECT_EQ(docx::paragraph_text(m, cell_para->node), "b");
}

}  // namespace
