// xml::parse and xml::check_well_formed take a fast road over plain parts
// and fall back to the reader's events for everything else; both roads must
// give the same tree or verdict, and every failure must keep the reader's
// message.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml/reader.hpp"
#include "xml/xml.hpp"

namespace {

// Runs one input down both roads, first for the check and then for the parse, and asks for the
// same verdict, the same message on failure and the same tree on success. It does not say which
// verdict is right, so an input on which both are wrong passes here.
void expect_same(std::string_view input) {
    SCOPED_TRACE(std::string(input));
    {
        auto fast = xml::check_well_formed(input);
        auto slow = xml::detail::check_by_reader(input);
        ASSERT_EQ(static_cast<bool>(fast), static_cast<bool>(slow));
        if (!slow) {
            EXPECT_EQ(fast.error().display(), slow.error().display());
        }
    }
    auto fast = xml::parse(input);
    auto slow = xml::detail::parse_by_reader(input);
    // A differing verdict must end the function, because the code below reads an error or a tree
    // from both results.
    ASSERT_EQ(static_cast<bool>(fast), static_cast<bool>(slow));
    if (!slow) {
        EXPECT_EQ(fast.error().display(), slow.error().display());
        // Both failed with the same message, so there is no tree left to compare.
        return;
    }
    EXPECT_EQ(fast->root, slow->root);
    ASSERT_EQ(fast->size(), slow->size());
    for (xml::NodeIndex i = 0; i < slow->size(); ++i) {
        const xml::Node& a = fast->node(i);
        const xml::Node& b = slow->node(i);
        EXPECT_EQ(fast->name(i), slow->name(i));
        // The links are compared as well as the offsets, since a tree can have the right elements
        // and still hang them together wrongly.
        EXPECT_EQ(a.parent, b.parent);
        EXPECT_EQ(a.first_child, b.first_child);
        EXPECT_EQ(a.next_sibling, b.next_sibling);
        EXPECT_EQ(a.start, b.start);
        EXPECT_EQ(a.inner_start, b.inner_start);
        EXPECT_EQ(a.inner_end, b.inner_end);
        EXPECT_EQ(a.end, b.end);
        EXPECT_EQ(a.self_closing, b.self_closing);
        auto fa = fast->attrs(i);
        auto sa = slow->attrs(i);
        ASSERT_EQ(fa.size(), sa.size());
        for (std::size_t k = 0; k < sa.size(); ++k) {
            EXPECT_EQ(fa[k].name, sa[k].name);
            EXPECT_EQ(fa[k].value, sa[k].value);
        }
    }
}

TEST(XmlFastRoad, SameTreesAndMessagesAsTheReader) {
    const std::string bom = "\xEF\xBB\xBF";
    // The grouping into plain parts and failures is for the reader alone; expect_same asks just
    // that the roads agree. Many inputs differ by a byte or two, such as &amp; and &amp without
    // its semicolon, to catch a fast road that accepts or words something differently.
    const std::vector<std::string> inputs = {
        // plain parts and everything the fast road handles itself
        "<a/>",
        "<a></a>",
        "<a><b/></a>",
        bom + "<?xml version=\"1.0\"?>\n<w:document xmlns:w=\"u\"><w:body><w:p><w:r><w:t xml:space=\"preserve\"> x &amp; y </w:t></w:r></w:p></w:body></w:document>",
        "<a x='1' y=\"2\"z='3'/>",
        "<a x=\"a&lt;b&#x41;&#66;\" y='&bogus;' z='&amp'/>",
        "<a x='>' y=\"'\"></a>",
        "<a>text<!-- <b> --><![CDATA[<c>&]]><?pi ?>tail</a >",
        "<a/><b/>",
        "  <a>\t</a>\n<!-- after -->  ",
        "<caf\xC3\xA9 n='\xE2\x82\xAC'>\xFF</caf\xC3\xA9>",
        "<a>&#10;&lt;</a>",
        "<a\n  b = '1'\n/>",
        "<a b='1' / >",
        "<!DOCTYPE a [<!ENTITY x '>'>]><a/>",
        "<a/b></a/b>",
        "<a=b/>",
        // failures
        "",
        "<!-- only -->",
        "<a>",
        "<a></b>",
        "</a>",
        "<a><b></a>",
        "<>",
        "<a",
        "<a b='1>",
        "<a b></a>",
        "<a b=1/>",
        "<a =''/>",
        "<a>&</a>",
        "<a>& b;</a>",
        "<a>&amp</a>",
        "<a>&amp",
        "<a\xFF/>",
        "<a b='\xC3'/>",
        "<a><!-- x </a>",
        "<a><![CDATA[ x </a>",
        "<a><? x </a>",
        "<a><!x></a>",
        "<",
        "<a>&bogus; &amp;</a>",
        "<a>&#0;x</a>",
        "<a b='&#x110000;'/>",
        "<a b=\"x&amp;&nope;\"/>",
        "<a b='&amp;&'/>",
        "<?xml version='1.0'?><!DOCTYPE a><a/>",
    };
    for (const std::string& in : inputs) expect_same(in);

    // Both sides of the depth limit: deep puts an empty element inside 256 open ones, too_deep
    // opens a 257th.
    std::string deep, too_deep;
    for (int i = 0; i < 256; ++i) deep += "<e>";
    deep += "<x/>";
    for (int i = 0; i < 256; ++i) deep += "</e>";
    expect_same(deep);
    for (int i = 0; i < 257; ++i) too_deep += "<e>";
    for (int i = 0; i < 257; ++i) too_deep += "</e>";
    expect_same(too_deep);
}

TEST(XmlFastRoad, LongTextAndManyElements) {
    // Long stretches of text cross the sixteen-byte blocks of the scan, with
    // references and markup at every position within a block.
    std::string doc = "<root>";
    for (int i = 0; i < 200; ++i) {
        doc += "<p k='" + std::to_string(i) + "'>";
        // The two lengths repeat after 37 and 19 rounds, so no pair of them comes twice in 200
        // rounds and the markup after them keeps shifting within the blocks. The longest run of x
        // is 36 bytes, more than two blocks.
        doc += std::string(static_cast<std::size_t>(i % 37), 'x');
        if (i % 3 == 0) doc += "&amp;";
        doc += std::string(static_cast<std::size_t>(i % 19), 'y');
        // References come in every third paragraph and a child in every fifth, so every fifteenth,
        // starting with the first, has both.
        doc += (i % 5 == 0) ? "<br/>" : "";
        doc += "</p>";
    }
    doc += "</root>";
    expect_same(doc);
    // Cutting three bytes leaves the document ending in "</ro", an end tag broken off after two
    // hundred good paragraphs.
    expect_same(doc.substr(0, doc.size() - 3));
    std::string bad = doc;
    // A stray ampersand halfway through must give the same result on both roads, whatever it lands
    // in, after a long stretch of valid markup.
    bad.insert(bad.size() / 2, "&");
    expect_same(bad);
}

}  // namespace
