#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml/xml.hpp"

namespace {

std::string nested(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<e>";
    for (int i = 0; i < depth; ++i) s += "</e>";
    return s;
}

TEST(XmlCheck, Messages) {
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
    };
    for (const auto& [src, msg] : cases) {
        SCOPED_TRACE(src.substr(0, 40));
        auto r = xml::check_well_formed(src);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(), msg);
    }
}

TEST(XmlCheck, AcceptsWhatParseAcceptsAndMore) {
    const std::vector<std::string> both = {
        nested(256),
        "<a/><b/>",
        "\xEF\xBB\xBF<a x='1' x='2'>&nbsp;\xFF</a>",
        "<!DOCTYPE a [<!ENTITY e '>'>]><a><![CDATA[<]]><?p ?></a>",
    };
    for (const auto& s : both) {
        SCOPED_TRACE(s.substr(0, 40));
        EXPECT_TRUE(xml::parse(s));
        EXPECT_TRUE(xml::check_well_formed(s));
    }
    // Start tags are not checked for UTF-8 and attribute values are not
    // unescaped, by contract.
    EXPECT_TRUE(xml::check_well_formed("<a b='\xFF'/>"));
    EXPECT_FALSE(xml::parse("<a b='\xFF'/>"));
    EXPECT_TRUE(xml::check_well_formed("<a b='&unknown;'/>"));
}

}  // namespace
