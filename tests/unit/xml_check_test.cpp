/*
 * Fixes which XML parts are accepted and the exact text of each refusal. check_well_formed judges
 * syntax and references, check_namespaces looks for prefixes without a declaration in scope, and
 * check_edited_part applies that second check to an edit by comparing the part before and after.
 * The tests run xml::parse beside the checks to show where they agree and where parse is stricter.
 * The last test covers the helpers that carry namespace declarations along with copied markup.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml/xml.hpp"

namespace {

// Each start tag is three bytes, so the tag at level n begins at byte 3 * (n - 1). For nested(257)
// that is 768, the offset in the message below.
std::string nested(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<e>";
    for (int i = 0; i < depth; ++i) s += "</e>";
    return s;
}

TEST(XmlCheck, Messages) {
    // Byte offsets count from the start of the part and include a byte order mark, which moves the
    // same mistake from 6 to 9. The "position" of an attribute error counts from the tag name
    // instead: in <b c=d/> the d is at 4, though it is byte 8 of the part. A bad reference in an
    // attribute is reported at the start of its tag.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<a><b></a>", "XML error near byte 6: ill-formed document: expected `</b>`, but `</a>` was found"},
        {"\xEF\xBB\xBF<a><b></a>", "XML error near byte 9: ill-formed document: expected `</b>`, but `</a>` was found"},
        {"<a>", "XML ended inside an unclosed element"},
        {"", "XML part has no root element"},
        {"<?xml version='1.0'?>\n<!-- c -->", "XML part has no root element"},
        {"<a b></a>", "position 3: attribute key must be directly followed by `=` or space"},
        {"<a><b c=d/></a>", "position 4: attribute value must be enclosed in `\"` or `'`"},
        {"<a><!-- open", "XML error near byte 3: syntax error: comment not closed: `-->` not found before end of input"},
        {"<a>&</a>", "XML error near byte 3: syntax error: unescaped `&` in text"},
        {nested(257), "XML nested too deep (more than 256 levels) near byte 768"},
        {"<!DOCTYPE a [<!ENTITY e '>'>]><a/>",
         "XML part is not well-formed: XML error near byte 0: document type declarations are not allowed"},
        {"<a>&e;</a>", "XML part is not well-formed: XML error near byte 3: undefined entity reference `&e;`"},
        {"<a><b c='&unknown;'/></a>",
         "XML part is not well-formed: XML error near byte 3: undefined entity reference `&unknown;`"},
        {"<a b='&#1114112;'></a>",
         "XML part is not well-formed: XML error near byte 0: invalid character reference `&#1114112;`"},
    };
    for (const auto& [src, msg] : cases) {
        // The nested case is over a thousand characters long, so the trace shows just its
        // beginning.
        SCOPED_TRACE(src.substr(0, 40));
        auto r = xml::check_well_formed(src);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(), msg);
    }
}

TEST(XmlCheck, AcceptsWhatParseAcceptsAndMore) {
    // These look wrong but are accepted by both: nesting exactly at the limit, two root elements,
    // a repeated attribute, a stray byte in text, and a reference inside CDATA, where it is plain
    // text.
    const std::vector<std::string> both = {
        nested(256),
        "<a/><b/>",
        "\xEF\xBB\xBF<a x='1' x='2'>&#160;\xFF</a>",
        "<?xml version='1.0'?><a b='&lt;&#x41;'><![CDATA[<&bogus;]]><?p ?></a>",
    };
    for (const auto& s : both) {
        SCOPED_TRACE(s.substr(0, 40));
        EXPECT_TRUE(xml::parse(s));
        EXPECT_TRUE(xml::check_well_formed(s));
    }
    // Start tags are not checked for UTF-8, by contract.
    EXPECT_TRUE(xml::check_well_formed("<a b='\xFF'/>"));
    EXPECT_FALSE(xml::parse("<a b='\xFF'/>"));
}

TEST(XmlNamespaces, EveryPrefixMustBeDeclaredInScope) {
    const std::string A = R"(xmlns:a="urn:a")";
    // An empty message means accepted. A declaration holds for its own element and what is inside
    // it: in <r><a:p xmlns:a="urn:a"/><a:p/></r> the second a:p, at byte 3 + 22 = 25, has none. An
    // empty value takes the prefix away until that element ends, unless a deeper one declares it
    // again. Names without a prefix and the xml: prefix need no declaration.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<a:r " + A + "/>", ""},
        {"<r " + A + "><a:p/><a:p a:x='1' xml:space='preserve'/></r>", ""},
        {"<r xmlns='urn:d'><p/></r>", ""},
        {"<a:r " + A + "><b:p xmlns:b='urn:a'><b:q/></b:p><a:p/></a:r>", ""},
        {"<r><a:p " + A + "/><a:p/></r>", "prefix a: of <a:p> near byte 25 is not declared"},
        {"<r><b:p xmlns:b='urn:b'></b:p><b:q/></r>", "prefix b: of <b:q> near byte 30 is not declared"},
        {"<r><p a:x='1'/></r>", "prefix a: of the attribute a:x of <p> near byte 3 is not declared"},
        {"<a:r " + A + "><a:p xmlns:a=''/></a:r>", "prefix a: of <a:p> near byte 21 is not declared"},
        {"\xEF\xBB\xBF<r><a:p/></r>", "prefix a: of <a:p> near byte 6 is not declared"},
        {"<a:r " + A + "><x xmlns:b='urn:b'><a:p b:y='2'/></x><a:q/><b:q/></a:r>",
         "prefix b: of <b:q> near byte 64 is not declared"},
        {"<a:r " + A + "><a:p/><x xmlns:a=''><a:q/></x><a:p/></a:r>", "prefix a: of <a:q> near byte 41 is not declared"},
        {"<a:r " + A + "><a:p/><x xmlns:a=''><y xmlns:a='urn:a'><a:q/></y></x><a:p/></a:r>", ""},
        {"<r><:p/></r>", "prefix : of <:p> near byte 3 is not declared"},
    };
    for (const auto& [src, msg] : cases) {
        SCOPED_TRACE(src);
        lib::Status r = xml::check_namespaces(src);
        EXPECT_EQ(r ? std::string() : r.error().display(), msg);
        // A planner holding the parsed part checks it by its tree, to the
        // same verdict and message.
        auto tree = xml::parse(src);
        ASSERT_TRUE(tree);
        // The part before the edit is <r/>, which uses no prefix, so whatever is undeclared in the
        // tree counts as brought by the edit.
        lib::Status e = xml::check_edited_part("x.xml", "<r/>", *tree);
        EXPECT_EQ(e ? std::string() : e.error().display(),
                  msg.empty() ? msg
                              : "the edit would leave x.xml with an undeclared namespace prefix; nothing was saved: " + msg);
    }
}

TEST(XmlNamespaces, AnEditedPartIsRefusedOnlyForPrefixesItBrought) {
    const std::string good = R"(<r><a:p xmlns:a="urn:a"/></r>)";
    const std::string bad = R"(<r><a:p xmlns:a="urn:a"/><a:p/></r>)";
    // The earlier text comes first and the edited one second; the refusal needs a fault that the
    // earlier text did not have.
    lib::Status r = xml::check_edited_part("ppt/slides/slide1.xml", good, bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(),
              "the edit would leave ppt/slides/slide1.xml with an undeclared namespace prefix; nothing was saved: "
              "prefix a: of <a:p> near byte 25 is not declared");
    // A part that came in so keeps being editable.
    EXPECT_TRUE(xml::check_edited_part("x.xml", bad, bad + " "));
    EXPECT_TRUE(xml::check_edited_part("x.xml", good, good));
}

TEST(XmlNamespaces, CopiedMarkupTakesTheDeclarationsItWasWrittenUnder) {
    const std::string src =
        R"(<r xmlns:t="urn:top"><a:p xmlns:a="urn:a" xmlns:q="urn:&amp;"><b:r xmlns:b="urn:a" xmlns:a="urn:inner"><b:rPr/></b:r></a:p></r>)";
    xml::XmlTree t = xml::parse(src).value();
    // Nodes are numbered in the order of their start tags, with the root r at 0.
    const xml::NodeIndex p = 1, run = 2, rpr = 3;
    // The walk starts at the node itself and stops before the last argument, so this gives only
    // what a:p declares. Values stay as written, with &amp; still escaped.
    EXPECT_EQ(xml::declarations_between(t, p, t.node(p).parent), R"( xmlns:a="urn:a" xmlns:q="urn:&amp;")");
    EXPECT_EQ(xml::declarations_between(t, run, p), R"( xmlns:b="urn:a" xmlns:a="urn:inner")");
    // Going up to the top lists the nearest declarations first and skips a prefix already found: a
    // is urn:inner from b:r, not urn:a from a:p.
    EXPECT_EQ(xml::declarations_between(t, rpr, xml::NO_NODE),
              R"( xmlns:b="urn:a" xmlns:a="urn:inner" xmlns:q="urn:&amp;" xmlns:t="urn:top")");
    // A name the copy declares itself keeps its own value.
    EXPECT_EQ(xml::with_attributes(R"(<b:rPr xmlns:b="urn:mine" x="1"><b:y/></b:rPr>)", R"( xmlns:b="urn:a" xmlns:a="urn:inner")"),
              R"(<b:rPr xmlns:a="urn:inner" xmlns:b="urn:mine" x="1"><b:y/></b:rPr>)");
    EXPECT_EQ(xml::with_attributes("<b:rPr/>", R"( xmlns:b="urn:a")"), R"(<b:rPr xmlns:b="urn:a"/>)");
}

}  // namespace
