/*
 * Checks the cap that an xml::RequestBudget puts on the XML held by one request. The budget is not
 * passed to xml::parse: while the object lives, the parses after it count against it, an inner
 * budget takes over until its scope ends, and once the last is gone the cap is lifted. A refused
 * parse returns an error that names the part or its size. The last test sets no budget of its own
 * and runs into xml::MAX_REQUEST_ELEMENTS through roads::run_see.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "roads/roads.hpp"
#include "pkg/pkg.hpp"
#include "scratch.hpp"
#include "xml/budget.hpp"
#include "xml/xml.hpp"
#include "zip_builder.hpp"

namespace {

// The root counts as one element, so the loop starts at 1: elements(10) is <r> with nine <e/>
// inside. Both 0 and 1 give the bare root.
std::string elements(std::size_t n) {
    std::string xml = "<r>";
    for (std::size_t i = 1; i < n; ++i) xml += "<e/>";
    return xml + "</r>";
}

TEST(RequestBudget, CountsEveryPartOfTheRequestAndNamesThePartPastIt) {
    std::vector<testzip::Entry> entries(2);
    entries[0].name = "a\x1B.xml";
    entries[0].data = elements(10);
    entries[1].name = "b.xml";
    entries[1].data = elements(10);
    lib::Result<pkg::Package> p = pkg::open_package(testzip::build(entries));
    ASSERT_TRUE(p);
    const std::string refusal =
        " is too large to load: one request holds at most 25 XML elements in memory";
    {
        xml::RequestBudget budget(25);
        std::string a = *pkg::read_part(*p, "a\x1B.xml");
        // The entry is called b.xml, so this read also relies on part names being matched without
        // regard to case.
        std::string b = *pkg::read_part(*p, "B.XML");
        ASSERT_TRUE(xml::parse(a));
        ASSERT_TRUE(xml::parse(b));
        // Ten elements from each part; a third parse of ten would need 30 of the 25.
        EXPECT_EQ(budget.used(), 20u);
        // Parts parsed before still count, though their trees are gone; the
        // refusal names the part by its entry, escaped, and takes nothing.
        auto again = xml::parse(a);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().display(), "part a\\u{1B}.xml" + refusal);
        EXPECT_EQ(budget.used(), 20u);
        // The added space makes a text that was not read from the package, so the message can give
        // only its size: 3 + 9 * 4 + 4 + 1 = 44 bytes.
        const std::string copy = a + " ";
        auto unnamed = xml::parse(copy);
        ASSERT_FALSE(unnamed);
        EXPECT_EQ(unnamed.error().display(), "an XML part of 44 bytes" + refusal);
        {
            xml::RequestBudget inner(10);  // a request inside counts for itself
            EXPECT_TRUE(xml::parse(a));
            EXPECT_FALSE(xml::parse(a));
        }
        // 20 + 5 reaches the limit exactly and is allowed, which also shows that the refused
        // parses and the inner budget took nothing from this one. A single element more is
        // refused.
        EXPECT_TRUE(xml::parse(elements(5)));
        EXPECT_FALSE(xml::parse(elements(1)));
    }
    EXPECT_TRUE(xml::parse(elements(30)));
}

// Attributes are not elements, but their records take memory all the same.
TEST(RequestBudget, CountsTheMemoryOfAttributes) {
    std::string tag = "<r";
    for (int i = 0; i < 5000; ++i) tag += " a" + std::to_string(i) + "=''";
    tag += "/>";
    {
        xml::RequestBudget budget(1000);
        EXPECT_TRUE(xml::parse(tag));
        // Attribute memory is converted into elements at BYTES_PER_ELEMENT bytes each, so this one
        // tag uses far more than one element, yet fits in 1000.
        EXPECT_GT(budget.used(), 5000 * sizeof(xml::AttrSlot) / xml::BYTES_PER_ELEMENT);
    }
    xml::RequestBudget budget(100);
    auto r = xml::parse(tag);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), fmt::format("an XML part of {} bytes is too large to load: one request "
                                               "holds at most 100 XML elements in memory",
                                               tag.size()));
}

// A small file whose main part is empty paragraphs past the budget: see
// refuses it up front instead of taking gigabytes.
TEST(RequestBudget, SeeRefusesAMainPartOfTooManyElements) {
    std::vector<testzip::Entry> entries = testzip::office_entries();
    entries.resize(3);
    std::string& body = entries[2].data;
    body = "<w:document xmlns:w=\"urn:w\"><w:body>";
    body.reserve(xml::MAX_REQUEST_ELEMENTS * 6 + 100);
    // The document and body elements come on top of these paragraphs, so the part is two elements
    // past the limit. Each <w:p/> takes the six bytes reserved above.
    for (std::uint64_t i = 0; i < xml::MAX_REQUEST_ELEMENTS; ++i) body += "<w:p/>";
    body += "</w:body></w:document>";
    entries[2].level = 1;
    const std::string dir = testfs::make_temp_dir("budget");
    ASSERT_FALSE(dir.empty());
    const std::string file = dir + "/many.docx";
    std::ofstream(file, std::ios::binary) << testzip::build(entries);
    // This destroys the string that body refers to, so body must not be used from here on.
    entries.clear();
    lib::Result<std::string> r = roads::run_see(file, lib::SeeOptions{});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(),
              fmt::format("part word/document.xml is too large to load: one request holds at most {} "
                          "XML elements in memory",
                          xml::MAX_REQUEST_ELEMENTS));
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

}  // namespace
