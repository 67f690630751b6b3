// The Word body model: blocks, labels, images, the run walk and its pieces.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "docx/docx.hpp"
#include "docx_test_util.hpp"

namespace {

using namespace docxtest;

// Labels of the model's nodes in node order, "name=label".
std::vector<std::string> labels_in_order(const docx::DocxModel& m) {
    std::vector<std::string> out;
    for (xml::NodeIndex i = 0; i < m.tree.size(); ++i) {
        auto it = m.labels.find(i);
        if (it != m.labels.end()) out.push_back(std::string(m.tree.name(i)) + "=" + it->second);
    }
    return out;
}

TEST(DocxModel, PrefixOfTheRootNamesTheElements) {
    struct Case {
        const char* xml;
        const char* prefix;
    };
    const Case cases[] = {
        {R"(<x:document xmlns:x="urn:w"><x:body><x:p><x:r><x:t>one</x:t></x:r></x:p>)"
         R"(<w:p><w:r><w:t>not ours</w:t></w:r></w:p><x:p/></x:body></x:document>)",
         "x:"},
        {R"(<document><body><p><r><t>one</t></r></p><w:p/><p/></body></document>)", ""},
    };
    for (const Case& c : cases) {
        auto doc = model_of(c.xml);
        const docx::DocxModel& m = doc->model;
        EXPECT_EQ(m.prefix, c.prefix);
        ASSERT_EQ(m.paragraphs.size(), 2u) << c.xml;
        EXPECT_EQ(docx::paragraph_text(m, m.paragraphs[0]), "one");
    }
}

TEST(DocxModel, BlocksAndLabels) {
    std::string body =
        para("one") + table(row(cell(para("a")) + cell(para("b1") + para("b2")))) + para("two") +
        // body-level sdt and customXml are walked in place; an sdt without
        // content adds nothing
        "<w:sdt><w:sdtPr/><w:sdtContent>" + para("in sdt") + "</w:sdtContent></w:sdt>" +
        "<w:sdt><w:sdtPr/></w:sdt>" + "<w:customXml>" + para("in custom") + "</w:customXml>" +
        "<w:bookmarkStart w:id=\"0\"/>" + "<w:sectPr/>";
    auto doc = model_of(document(body));
    const docx::DocxModel& m = doc->model;
    ASSERT_EQ(m.paragraphs.size(), 4u);
    ASSERT_EQ(m.tables.size(), 1u);
    EXPECT_EQ(docx::paragraph_text(m, m.paragraphs[1]), "two");
    EXPECT_EQ(docx::paragraph_text(m, m.paragraphs[2]), "in sdt");
    EXPECT_EQ(docx::paragraph_text(m, m.paragraphs[3]), "in custom");
    EXPECT_EQ(labels_in_order(m),
              (std::vector<std::string>{"w:p=p1", "w:tbl=t1", "w:tc=t1.r1.c1", "w:p=t1.r1.c1",
                                        "w:tc=t1.r1.c2", "w:p=t1.r1.c2.p1", "w:p=t1.r1.c2.p2",
                                        "w:p=p2", "w:p=p3", "w:p=p4"}));
}

TEST(DocxModel, NestedTablesHaveNoLabels) {
    std::string nested = table(row(cell("<w:p>" + picture("inner") + "</w:p>")));
    std::string body = table(row(cell(nested + para("after nested")))) + "<w:p>" + picture("outer") + "</w:p>";
    auto doc = model_of(document(body));
    const docx::DocxModel& m = doc->model;
    EXPECT_EQ(labels_in_order(m),
              (std::vector<std::string>{"w:tbl=t1", "w:tc=t1.r1.c1", "w:p=t1.r1.c1", "w:p=p1"}));
    // The nested table's image is numbered at its place.
    ASSERT_EQ(m.images.size(), 2u);
    EXPECT_EQ(xml::attr_by_local_name(m.tree, m.images[0].doc_pr, "name"), "inner");
    EXPECT_EQ(xml::attr_by_local_name(m.tree, m.images[1].doc_pr, "name"), "outer");
    EXPECT_EQ(m.images[1].paragraph, m.paragraphs[0]);
    EXPECT_EQ(m.images_by_paragraph.at(m.paragraphs[0]), std::vector<std::size_t>{1});
    EXPECT_EQ(docx::table_paragraphs(m, m.tables[0]).size(), 1u);
}

// Rows and cells inside content controls or custom XML are the rows and
// cells a reader shows, so they are numbered in place like body paragraphs.
TEST(DocxModel, WrappedRowsAndCellsAreNumberedInPlace) {
    std::string body = table(
        row(cell(para("a1")) + "<w:sdt><w:sdtPr/><w:sdtContent>" + cell(para("b1")) + "</w:sdtContent></w:sdt>" +
            cell(para("c1"))) +
        "<w:sdt><w:sdtContent>" + row(cell("<w:p>" + picture("in row") + "</w:p>") + cell(para("b2"))) +
        "</w:sdtContent></w:sdt>" + "<w:customXml>" + row("<w:customXml>" + cell(para("a3")) + "</w:customXml>") +
        "</w:customXml>" + "<w:sdt><w:sdtPr/></w:sdt>" + row(cell(para("a4"))));
    auto doc = model_of(document(body + para("end")));
    const docx::DocxModel& m = doc->model;
    EXPECT_EQ(labels_in_order(m),
              (std::vector<std::string>{"w:tbl=t1", "w:tc=t1.r1.c1", "w:p=t1.r1.c1", "w:tc=t1.r1.c2",
                                        "w:p=t1.r1.c2", "w:tc=t1.r1.c3", "w:p=t1.r1.c3", "w:tc=t1.r2.c1",
                                        "w:p=t1.r2.c1", "w:tc=t1.r2.c2", "w:p=t1.r2.c2", "w:tc=t1.r3.c1",
                                        "w:p=t1.r3.c1", "w:tc=t1.r4.c1", "w:p=t1.r4.c1", "w:p=p1"}));
    ASSERT_EQ(m.images.size(), 1u);
    EXPECT_EQ(m.labels.at(m.images[0].paragraph), "t1.r2.c1");
    std::vector<std::string> texts;
    for (xml::NodeIndex p : docx::table_paragraphs(m, m.tables[0])) texts.push_back(docx::paragraph_text(m, p));
    EXPECT_EQ(texts, (std::vector<std::string>{"a1", "b1", "c1", "", "b2", "a3", "a4"}));
    EXPECT_EQ(docx::paragraph_text(m, docx::cell_paragraphs(m, docx::row_cells(m, docx::table_rows(m, m.tables[0])[0])[2])[0]), "c1");
}

TEST(DocxModel, ImagesCountChosenContentAndPicturesOnly) {
    std::string alternate =
        "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\">" + picture("chosen") +
        "</mc:Choice><mc:Fallback>" + picture("fallback") + "</mc:Fallback></mc:AlternateContent></w:r>";
    std::string chart =
        R"(<w:r><w:drawing><wp:inline><wp:extent cx="1" cy="1"/><wp:docPr id="9" name="Chart 1"/>)"
        R"(<a:graphic><a:graphicData><c:chart/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>)";
    auto doc = model_of(document("<w:p>" + alternate + chart + picture("second") + "</w:p>"));
    const docx::DocxModel& m = doc->model;
    ASSERT_EQ(m.images.size(), 2u);
    EXPECT_EQ(xml::attr_by_local_name(m.tree, m.images[0].doc_pr, "name"), "chosen");
    EXPECT_EQ(xml::attr_by_local_name(m.tree, m.images[1].doc_pr, "name"), "second");
    EXPECT_EQ(m.images_by_paragraph.at(m.paragraphs[0]), (std::vector<std::size_t>{0, 1}));
}

TEST(DocxModel, RunPiecesMakeTheVisibleText) {
    struct Case {
        const char* runs;
        const char* text;
    };
    const Case cases[] = {
        {"<w:r><w:t>a</w:t><w:br/><w:t>b</w:t></w:r>", "a\nb"},
        {R"(<w:r><w:t>a</w:t><w:br w:type="textWrapping"/><w:cr/><w:t>b</w:t></w:r>)", "a\n\nb"},
        {R"(<w:r><w:t>a</w:t><w:br w:type="page"/><w:br w:type="column"/><w:t>b</w:t></w:r>)", "ab"},
        {R"(<w:r><w:t>a</w:t><w:cr w:type="page"/><w:br w:type="Page"/></w:r>)", "a\n"},
        {"<w:r><w:tab/><w:t>x</w:t><w:noBreakHyphen/><w:t>y</w:t></w:r>", "\tx-y"},
        {"<w:r><w:t>&lt;a&amp;b&gt;</w:t></w:r>", "<a&b>"},
        // tracked insertions count, deletions and moves away do not
        {"<w:r><w:t>kept </w:t></w:r><w:ins><w:r><w:t>added </w:t></w:r></w:ins>"
         "<w:del><w:r><w:delText>gone </w:delText></w:r></w:del>"
         "<w:moveFrom><w:r><w:t>moved </w:t></w:r></w:moveFrom><w:moveTo><w:r><w:t>here</w:t></w:r></w:moveTo>",
         "kept added here"},
        // inline containers are walked in place
        {"<w:hyperlink><w:r><w:t>link</w:t></w:r></w:hyperlink><w:fldSimple><w:r><w:t> 7</w:t></w:r></w:fldSimple>"
         "<w:smartTag><w:r><w:t> s</w:t></w:r></w:smartTag><w:customXml><w:r><w:t> c</w:t></w:r></w:customXml>"
         "<w:dir><w:bdo><w:r><w:t> d</w:t></w:r></w:bdo></w:dir>"
         "<w:sdt><w:sdtContent><w:r><w:t> sdt</w:t></w:r></w:sdtContent></w:sdt><w:sdt><w:r><w:t>no</w:t></w:r></w:sdt>",
         "link 7 s c d sdt"},
        // complex fields: the instruction is not visible text
        {"<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>PAGE</w:instrText></w:r>"
         "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>3</w:t></w:r>"
         "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>",
         "3"},
        {"<w:pPr><w:r><w:t>no</w:t></w:r></w:pPr><w:bookmarkStart/><w:commentRangeStart/><w:r><w:t>yes</w:t></w:r>",
         "yes"},
    };
    for (const Case& c : cases) {
        auto doc = model_of(document(std::string("<w:p>") + c.runs + "</w:p>"));
        EXPECT_EQ(docx::paragraph_text(doc->model, doc->model.paragraphs[0]), c.text) << c.runs;
    }
}

TEST(DocxModel, RunListHoldsOnlyRunsThatGavePieces) {
    std::string runs = "<w:r><w:rPr><w:b/></w:rPr></w:r>" + picture("pic") +
                       "<w:r><w:t>a</w:t>" + picture("x").substr(5) +  // t and drawing in one run
                       "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:tab/></w:r>";
    auto doc = model_of(document("<w:p>" + runs + "</w:p>"));
    const docx::DocxModel& m = doc->model;
    std::vector<docx::DocxPiece> pieces;
    std::vector<xml::NodeIndex> list;
    docx::collect_runs(m, m.paragraphs[0], pieces, list);
    ASSERT_EQ(list.size(), 2u);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].kind, docx::DocxPiece::Kind::text);
    EXPECT_EQ(pieces[1].kind, docx::DocxPiece::Kind::character);
    EXPECT_EQ(pieces[1].character, U'\t');
}

TEST(DocxModel, RefusesPartsThatAreNoWordBody) {
    struct Case {
        const char* xml;
        const char* error;
    };
    const Case cases[] = {
        {R"(<w:styles xmlns:w="urn:w"/>)", "main part is not a Word document (<w:styles>)"},
        {R"(<w:document xmlns:w="urn:w"><w:background/></w:document>)", "document has no body"},
        {"<w:x\xC2\x9B" "2J/>", "main part is not a Word document (<w:x\\u{9B}2J>)"},
        {"<w:document><w:body></w:document>", nullptr},  // the XML error, unchanged
    };
    for (const Case& c : cases) {
        std::string bytes = c.xml;
        lib::Result<docx::DocxModel> m = docx::build_model(bytes);
        ASSERT_FALSE(m.has_value()) << c.xml;
        if (c.error) {
            EXPECT_EQ(m.error().display(), c.error);
        } else {
            lib::Result<xml::XmlTree> t = xml::parse(bytes);
            ASSERT_FALSE(t.has_value());
            EXPECT_EQ(m.error().display(), t.error().display());
        }
    }
}

TEST(DocxModel, BodyFoundByLocalNameWithAnyPrefix) {
    // The body is found by local name; its blocks still need the root's prefix.
    auto doc = model_of(R"(<w:document xmlns:w="urn:w" xmlns:v="urn:v"><v:body><w:p/><w:p/></v:body></w:document>)");
    EXPECT_EQ(doc->model.paragraphs.size(), 2u);
}

}  // namespace
