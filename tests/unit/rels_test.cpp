/*
 * Builds small packages in memory and checks how relationships are read out of them. Entries pass
 * through testzip::build and pkg::open_package, so relationships() and office_document_part() run
 * on a really opened package, while resolve_rel_target() and rels_part_name() are tested as plain
 * string functions. A source part's name decides both where its .rels part is and which folder
 * relative targets start from. The empty source name stands for the package itself, whose
 * relationships are in _rels/.rels.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pkg/pkg.hpp"
#include "pkg/rels.hpp"
#include "unit/zip_builder.hpp"
#include "xml/xml.hpp"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The check is EXPECT_TRUE because gtest's ASSERT macros return void and so do not compile in a
// function that returns a value.
pkg::Package open(const Entries& entries) {
    std::vector<testzip::Entry> zip;
    for (const auto& [name, data] : entries) {
        testzip::Entry e;
        e.name = name;
        e.data = data;
        zip.push_back(std::move(e));
    }
    auto p = pkg::open_package(testzip::build(zip));
    EXPECT_TRUE(p) << p.error().display();
    return std::move(*p);
}

constexpr const char* kOfficeDoc =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
constexpr const char* kStrictOfficeDoc =
    "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument";

std::string rels_xml(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
           body + "</Relationships>";
}

TEST(ResolveRelTarget, Table) {
    struct Case {
        const char* source;
        const char* target;
        const char* result;
    };
    // A relative target starts from the source's folder: for ppt/slides/slide1.xml the .. drops
    // slides and the rest is added to ppt. A .. with no folder left to drop is ignored, so
    // ../../b.xml from a.xml gives b.xml. Empty and . segments of a relative target vanish,
    // whereas an absolute one only loses its leading slash. Percent escapes are not decoded, a
    // backslash is an ordinary character, and an empty target yields the folder itself.
    const Case cases[] = {
        {"word/document.xml", "media/image1.png", "word/media/image1.png"},
        {"xl/workbook.xml", "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
        {"ppt/slides/slide1.xml", "../notesSlides/notesSlide1.xml",
         "ppt/notesSlides/notesSlide1.xml"},
        {"", "word/document.xml", "word/document.xml"},
        {"a.xml", "../../b.xml", "b.xml"},
        {"word/document.xml", "media//./x.png", "word/media/x.png"},
        {"word/document.xml", "/xl/styles.xml", "xl/styles.xml"},
        {"x/y/z.xml", "/word/../x.xml", "word/../x.xml"},  // absolute: not normalised
        {"word/document.xml", "my%20pic.png", "word/my%20pic.png"},
        {"word/document.xml", "a\\b.png", "word/a\\b.png"},
        {"word/document.xml", "", "word"},
        {"word/document.xml", "..", ""},
        {"a//b.xml", "c.xml", "a//c.xml"},  // empty source segments are kept
        {"word/document.xml", "./../word/./styles.xml", "word/styles.xml"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pkg::resolve_rel_target(c.source, c.target), c.result)
            << c.source << " + " << c.target;
    }
}

TEST(RelsPartName, Table) {
    // The _rels folder goes between the source's folder and its file name, and .rels is added
    // after the existing extension. With an empty source both pieces are empty, which leaves
    // _rels/.rels.
    EXPECT_EQ(pkg::rels_part_name(""), "_rels/.rels");
    EXPECT_EQ(pkg::rels_part_name("xl/worksheets/sheet1.xml"), "xl/worksheets/_rels/sheet1.xml.rels");
    EXPECT_EQ(pkg::rels_part_name("xl/workbook.xml"), "xl/_rels/workbook.xml.rels");
    EXPECT_EQ(pkg::rels_part_name("top.xml"), "_rels/top.xml.rels");
}

TEST(Relationships, ReadsRecordsInDocumentOrder) {
    // Six elements give five records. Names are matched without their prefix, so r:Relationship
    // and r:Id count, while ext:Whatever is passed over. The last element repeats Type to show
    // that the first value is taken.
    const std::string doc_rels = rels_xml(
        "<Relationship Id=\"rId1\" Type=\"http://x/image\" Target=\"media/image1.png\"/>"
        "<Relationship Id=\"rId2\" Type=\"http://x/hyperlink\" Target=\"http://example.com/a?b=1&amp;c=2\" "
        "TargetMode=\"External\"/>"
        "<Relationship Id=\"rId3\" Type=\"http://x/hyperlink\" Target=\"../up.xml\" TargetMode=\"external\"/>"
        "<ext:Whatever xmlns:ext=\"urn:x\" Id=\"rIdX\"/>"
        "<r:Relationship xmlns:r=\"urn:r\" r:Id=\"rId4\" Type=\"http://x/styles\" Target=\"/word/styles.xml\"/>"
        "<Relationship Type=\"http://x/first\" Type=\"http://x/second\"/>");
    auto package = open({{"word/document.xml", "<w:document/>"},
                         {"word/_rels/document.xml.rels", doc_rels}});
    auto rels = pkg::relationships(package, "word/document.xml");
    ASSERT_TRUE(rels) << rels.error().display();
    struct Want {
        const char* id;
        const char* type;
        const char* target;
        bool external;
    };
    // An external target is kept as written, with only its &amp; decoded. Internal ones are
    // resolved against word, so ../up.xml becomes up.xml and a missing Target, read as an empty
    // string, becomes word.
    const Want want[] = {
        {"rId1", "http://x/image", "word/media/image1.png", false},
        {"rId2", "http://x/hyperlink", "http://example.com/a?b=1&c=2", true},
        {"rId3", "http://x/hyperlink", "up.xml", false},  // only "External" is external
        {"rId4", "http://x/styles", "word/styles.xml", false},
        {"", "http://x/first", "word", false},  // missing attributes read as ""
    };
    ASSERT_EQ(rels->size(), std::size(want));
    for (std::size_t i = 0; i < rels->size(); ++i) {
        SCOPED_TRACE(i);
        const pkg::Relationship& r = (*rels)[i];
        EXPECT_EQ(r.id, want[i].id);
        EXPECT_EQ(r.rel_type, want[i].type);
        EXPECT_EQ(r.target, want[i].target);
        EXPECT_EQ(r.external, want[i].external);
    }
    // The argument is just the tail of the type URI. Of the two hyperlink records rId2 is
    // external, so the answer comes from rId3.
    EXPECT_EQ(pkg::rel_target_by_type(*rels, "/hyperlink"), "up.xml");  // skips the external one
    EXPECT_EQ(pkg::rel_target_by_type(*rels, "/styles"), "word/styles.xml");
    EXPECT_EQ(pkg::rel_target_by_type(*rels, "/notesSlide"), std::nullopt);
}

TEST(Relationships, MissingRelsPartIsNoRelationships) {
    auto package = open({{"word/document.xml", "<w:document/>"}});
    auto rels = pkg::relationships(package, "word/document.xml");
    ASSERT_TRUE(rels) << rels.error().display();
    EXPECT_TRUE(rels->empty());
    // The package has no _rels/.rels either. For relationships() that is an empty success, but
    // office_document_part() needs a match and turns the same absence into an error.
    auto main = pkg::office_document_part(package);
    ASSERT_FALSE(main);
    EXPECT_EQ(main.error().display(), "package has no officeDocument relationship");
}

TEST(Relationships, BrokenRelsPartFails) {
    // The inner Relationship is never closed. The expected text is taken from xml::parse on the
    // same bytes, so the test does not depend on the parser's wording.
    const std::string broken = "<Relationships><Relationship></Relationships>";
    auto package = open({{"_rels/.rels", broken}});
    auto rels = pkg::relationships(package, "");
    ASSERT_FALSE(rels);
    auto parsed = xml::parse(broken);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(rels.error().display(), parsed.error().display());  // passed through unchanged
    EXPECT_FALSE(pkg::office_document_part(package));
}

TEST(OfficeDocumentPart, PicksTheFirstInternalMatch) {
    struct Case {
        const char* name;
        std::string body;
        const char* result;  // nullptr: refused
    };
    const std::string od = kOfficeDoc;
    // Targets are resolved from the empty source, so /xl/workbook.xml loses its slash. An external
    // match is passed over without ending the search.
    const Case cases[] = {
        {"transitional", "<Relationship Id=\"rId1\" Type=\"" + od + "\" Target=\"word/document.xml\"/>",
         "word/document.xml"},
        {"strict", "<Relationship Id=\"rId1\" Type=\"" + std::string(kStrictOfficeDoc) +
                       "\" Target=\"/xl/workbook.xml\"/>",
         "xl/workbook.xml"},
        {"first wins",
         "<Relationship Type=\"" + od + "\" Target=\"a.xml\"/><Relationship Type=\"" + od +
             "\" Target=\"b.xml\"/>",
         "a.xml"},
        {"external skipped",
         "<Relationship Type=\"" + od + "\" Target=\"http://x/doc\" TargetMode=\"External\"/>"
             "<Relationship Type=\"" + od + "\" Target=\"ppt/presentation.xml\"/>",
         "ppt/presentation.xml"},
        {"case of the suffix matters",
         "<Relationship Type=\"http://x/OfficeDocument\" Target=\"a.xml\"/>", nullptr},
        {"none", "<Relationship Type=\"http://x/core-properties\" Target=\"docProps/core.xml\"/>",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto package = open({{"_rels/.rels", rels_xml(c.body)}});
        auto main = pkg::office_document_part(package);
        if (c.result) {
            ASSERT_TRUE(main) << main.error().display();
            EXPECT_EQ(*main, c.result);
        } else {
            ASSERT_FALSE(main);
            EXPECT_EQ(main.error().display(), "package has no officeDocument relationship");
        }
    }
}

}  // namespace
