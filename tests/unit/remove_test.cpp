/*
 * Checks pkg::remove_part, which plans the removal of a part instead of changing the package.
 * Given an owner and a part name it fills a PartChanges: the part goes into removed, and new bytes
 * for the owner's .rels part and for [Content_Types].xml go into replaced. Relationships are cut
 * by their type and overrides by their part name, and the bytes around a cut stay as they were.
 * The plan takes effect when rebuild_package() makes a new archive from it, which the last test
 * does before reopening the result.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pkg/pkg.hpp"
#include "pkg/remove.hpp"
#include "unit/zip_builder.hpp"
#include "xml/xml.hpp"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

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

// Strings at namespace scope are initialised in the order they are written, so this one has to
// stay above the relationships that are built from it.
const std::string kCalcType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain";

// Relationship elements written in several forms, one per line, so that the
// cut can be checked against the exact bytes that must remain.
const std::string kRelsHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\r\n";
const std::string kSheetRel =
    "<Relationship Id=\"rId1\" Type=\"http://x/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
const std::string kCalcRel =
    "<Relationship Id=\"rId5\" Type=\"" + kCalcType + "\" Target=\"calcChain.xml\"/>";
// Cut although its Target is other.xml, and the cut has to reach past the separate end tag.
const std::string kCalcRelLong = "<Relationship Id=\"rId6\" Type=\"" + kCalcType +
                                 "\" Target=\"other.xml\"></Relationship>";
// The prefix on p:Type is ignored, so this one is cut.
const std::string kCalcRelPrefixed =
    "<Relationship xmlns:p=\"urn:p\" Id=\"rId7\" p:Type=\"" + kCalcType + "\" Target=\"c.xml\"/>";
// Two attributes have the local name Type. The first one decides, and it says styles, so the
// element stays.
const std::string kLaterTypeOnly = "<Relationship Id=\"rId8\" Type=\"http://x/styles\" x:Type=\"" +
                                   kCalcType + "\" xmlns:x=\"urn:x\" Target=\"calcChain.xml\"/>";
// Stays although it points at the removed part: the target plays no role in the choice.
const std::string kOtherToCalc =
    "<Relationship Id=\"rId9\" Type=\"http://x/custom\" Target=\"calcChain.xml\"/>";
// Stays because the type is compared with case: CalcChain is not calcChain.
const std::string kCaseCalc =
    "<Relationship Id=\"rId10\" Type=\"http://x/CalcChain\" Target=\"calcChain.xml\"/>";

const std::string kTypesHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
const std::string kDefault = "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
const std::string kCalcDefault =
    "<Default Extension=\"calcChain.xml\" ContentType=\"x\"/>";  // Defaults are never touched
const std::string kWorkbookOverride =
    "<Override PartName=\"/xl/workbook.xml\" ContentType=\"wb\"/>";
const std::string kCalcOverride =
    "<Override PartName=\"/xl/calcChain.xml\" ContentType=\"application/calc\"/>";
// Stays, since PartName is compared with case, unlike entry names.
const std::string kCalcOverrideCase = "<Override PartName=\"/xl/CalcChain.xml\" ContentType=\"c\"/>";
// Stays, since PartName has to be a slash followed by the part's name.
const std::string kCalcOverrideNoSlash = "<Override PartName=\"xl/calcChain.xml\" ContentType=\"c\"/>";
const std::string kCalcOverrideOpen =
    "<Override PartName=\"/xl/calcChain.xml\" ContentType=\"c\">\n</Override>";

TEST(RemovePart, CutsTheRelationshipsAndTheOverride) {
    const std::string rels = kRelsHead + "  " + kSheetRel + "\r\n  " + kCalcRel + "\r\n  " +
                             kCalcRelLong + "\r\n  " + kCalcRelPrefixed + "\r\n  " +
                             kLaterTypeOnly + "\r\n  " + kOtherToCalc + "\r\n  " + kCaseCalc +
                             "\r\n</Relationships>";
    // Three relationships go, but the line break and indent before each one stay, which leaves
    // four separators in a row between kSheetRel and kLaterTypeOnly.
    const std::string rels_after = kRelsHead + "  " + kSheetRel + "\r\n  " + "\r\n  " + "\r\n  " +
                                   "\r\n  " + kLaterTypeOnly + "\r\n  " + kOtherToCalc +
                                   "\r\n  " + kCaseCalc + "\r\n</Relationships>";
    const std::string types = kTypesHead + kDefault + kCalcDefault + kWorkbookOverride +
                              kCalcOverride + kCalcOverrideCase + kCalcOverrideNoSlash +
                              "\n" + kCalcOverrideOpen + "\n</Types>";
    // The line feed inside kCalcOverrideOpen goes with the element; the ones before and after it
    // remain, hence two in a row.
    const std::string types_after = kTypesHead + kDefault + kCalcDefault + kWorkbookOverride +
                                    kCalcOverrideCase + kCalcOverrideNoSlash + "\n\n</Types>";
    auto package = open({{"[Content_Types].xml", types},
                         {"xl/workbook.xml", "<workbook/>"},
                         {"xl/_rels/workbook.xml.rels", rels},
                         {"xl/calcChain.xml", "<calcChain/>"}});
    pkg::PartChanges changes;
    // A value already planned for the same part is overwritten. The new bytes are cut from the
    // package's own content, so an earlier plan for this part does not carry over.
    changes.replaced["xl/_rels/workbook.xml.rels"] = "earlier plan";
    auto r = pkg::remove_part(package, "xl/workbook.xml", "xl/calcChain.xml", changes);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(changes.removed, (std::set<std::string>{"xl/calcChain.xml"}));
    ASSERT_EQ(changes.replaced.size(), 2u);
    EXPECT_EQ(changes.replaced.at("xl/_rels/workbook.xml.rels"), rels_after);
    EXPECT_EQ(changes.replaced.at("[Content_Types].xml"), types_after);
}

TEST(RemovePart, NothingToCutStillPlansBothParts) {
    const std::string rels = kRelsHead + kSheetRel + "</Relationships>";
    const std::string types = kTypesHead + kDefault + kWorkbookOverride + "</Types>";
    // Neither the owner nor the part is an entry here. Both replacements equal the original bytes,
    // and the part's name goes into removed as it was passed.
    auto package = open({{"[Content_Types].xml", types},
                         {"xl/_rels/workbook.xml.rels", rels}});
    pkg::PartChanges changes;
    ASSERT_TRUE(pkg::remove_part(package, "xl/workbook.xml", "xl/calcChain.xml", changes));
    EXPECT_EQ(changes.replaced.at("xl/_rels/workbook.xml.rels"), rels);
    EXPECT_EQ(changes.replaced.at("[Content_Types].xml"), types);
    EXPECT_EQ(changes.removed.count("xl/calcChain.xml"), 1u);  // not an entry: no error
}

// The parser's own refusal, which must come through unchanged.
std::string parse_error(std::string_view bytes) {
    auto tree = xml::parse(bytes);
    EXPECT_FALSE(tree);
    // An empty string is returned if the bytes do parse; EXPECT_FALSE has already failed the test
    // by then.
    return tree ? std::string() : tree.error().display();
}

TEST(RemovePart, MissingOrBrokenPartsEndTheRequest) {
    const std::string rels = kRelsHead + kCalcRel + "</Relationships>";
    const std::string types = kTypesHead + kCalcOverride + "</Types>";
    struct Case {
        const char* name;
        Entries entries;
        std::string error;
    };
    // Each case has one thing wrong, so just one error can come back. The owner xl/workbook.xml is
    // absent from all of them without being reported, because its name serves to find the .rels
    // part.
    const Case cases[] = {
        {"no rels part", {{"[Content_Types].xml", types}},
         "package has no part xl/_rels/workbook.xml.rels"},
        {"no content types", {{"xl/_rels/workbook.xml.rels", rels}},
         "package has no part [Content_Types].xml"},
        {"rels part does not parse",
         {{"[Content_Types].xml", types}, {"xl/_rels/workbook.xml.rels", "<Relationships>"}},
         parse_error("<Relationships>")},
        {"content types do not parse",
         {{"[Content_Types].xml", "<Types><Override></Types>"},
          {"xl/_rels/workbook.xml.rels", rels}},
         parse_error("<Types><Override></Types>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto package = open(c.entries);
        pkg::PartChanges changes;
        auto r = pkg::remove_part(package, "xl/workbook.xml", "xl/calcChain.xml", changes);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(), c.error);
    }
}

TEST(RemovePart, OwnerWithoutFolderUsesTheRootRelsFolder) {
    // The relationship has the type calcChain and the target calcChain.xml, while the part is
    // calc.xml. It is cut all the same, so the type looked for does not come from the part's name.
    // The override, in contrast, follows that name.
    auto package = open({{"[Content_Types].xml", kTypesHead + "<Override PartName=\"/calc.xml\"/></Types>"},
                         {"_rels/book.xml.rels", kRelsHead + kCalcRel + "</Relationships>"}});
    pkg::PartChanges changes;
    ASSERT_TRUE(pkg::remove_part(package, "book.xml", "calc.xml", changes));
    EXPECT_EQ(changes.replaced.at("_rels/book.xml.rels"), kRelsHead + "</Relationships>");
    EXPECT_EQ(changes.replaced.at("[Content_Types].xml"), kTypesHead + "</Types>");
}

}  // namespace

namespace {

// The plan goes through the rebuild, whose read-back check refuses names that
// are not exactly an entry's: entries whose case differs from the built names
// must still come out removed and cut.
TEST(RemovePart, PlanKeysTheEntriesRealNamesAndRebuilds) {
    const std::string rels = kRelsHead + kSheetRel + kCalcRel + "</Relationships>";
    const std::string types = kTypesHead + kDefault + kCalcOverride + "</Types>";
    // The override and the request both say calcChain while the entry says CalcChain. The override
    // is matched against the requested name, but removed records the entry's spelling.
    auto package = open({{"[content_types].xml", types},
                         {"xl/workbook.xml", "<workbook/>"},
                         {"xl/_rels/Workbook.xml.rels", rels},
                         {"xl/CalcChain.xml", "<calcChain/>"},
                         {"xl/worksheets/sheet1.xml", "<worksheet/>"}});
    pkg::PartChanges changes;
    ASSERT_TRUE(pkg::remove_part(package, "xl/workbook.xml", "xl/calcChain.xml", changes));
    EXPECT_EQ(changes.removed, (std::set<std::string>{"xl/CalcChain.xml"}));
    EXPECT_EQ(changes.replaced.count("xl/_rels/Workbook.xml.rels"), 1u);
    EXPECT_EQ(changes.replaced.count("[content_types].xml"), 1u);

    auto rebuilt = pkg::rebuild_package(package, changes);
    ASSERT_TRUE(rebuilt) << rebuilt.error().display();
    auto reopened = pkg::open_package(std::move(*rebuilt));
    ASSERT_TRUE(reopened) << reopened.error().display();
    // The reads below succeed with spellings that differ from the entries', so a miss here means
    // that the part is gone, not that its case differs.
    EXPECT_FALSE(pkg::find_part(*reopened, "xl/calcChain.xml"));
    EXPECT_EQ(*pkg::read_part(*reopened, "xl/_rels/workbook.xml.rels"),
              kRelsHead + kSheetRel + "</Relationships>");
    EXPECT_EQ(*pkg::read_part(*reopened, "[Content_Types].xml"), kTypesHead + kDefault + "</Types>");
    // A part outside the plan has to come through the rebuild with its bytes unchanged.
    EXPECT_EQ(*pkg::read_part(*reopened, "xl/worksheets/sheet1.xml"), "<worksheet/>");
}

}  // namespace
