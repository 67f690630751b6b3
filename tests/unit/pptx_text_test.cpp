// Paragraph texts with field markers, bullets, run format words and run
// labels.

#include <string>

#include <gtest/gtest.h>

#include "pptx_test_util.hpp"

namespace {

using namespace pptxtest;
using xml::NodeIndex;

// The first paragraph of a slide holding one text shape with `p_xml`.
struct OnePara {
    // Keeps the parsed part alive, as node is an index that means something only together with it.
    std::unique_ptr<Part> p;
    NodeIndex node;
};

OnePara one(std::string p_xml) {
    OnePara o{part_of(slide(sp(p_xml))), 0};
    // The 0 picks the slide's first shape. at() throws if it has no paragraph, so bad markup in a
    // case fails the test instead of reading out of bounds.
    o.node = pptx::shape_paragraphs(o.p->part, 0).at(0);
    return o;
}

TEST(PptxText, TextsWithBreaksAndFieldMarkers) {
    struct Case {
        std::string xml;
        std::string text;
    };
    // A field shows a marker in place of its stored text, so the 3 is dropped. Types starting with
    // "datetime" give the date marker, while "date", "datetim" and no type give the general one.
    // Runs join without a separator, and a break becomes a newline.
    const Case cases[] = {
        {"<a:p><a:r><a:t>Page </a:t></a:r><a:fld type=\"slidenum\"><a:t>3</a:t></a:fld><a:br/><a:r><a:t>x</a:t></a:r></a:p>",
         "Page \u2039#\u203a\nx"},
        {"<a:p><a:fld type=\"datetime12\"/><a:fld type=\"datetime\"/><a:fld type=\"date\"/><a:fld type=\"datetim\"/><a:fld/></a:p>",
         "\u2039date\u203a\u2039date\u203a\u2039field\u203a\u2039field\u203a\u2039field\u203a"},
        {"<a:p><a:r><a:rPr/></a:r><a:r><a:t>a &amp; b</a:t></a:r><a:r><a:t><![CDATA[<c>]]></a:t></a:r></a:p>", "a & b<c>"},
        {"<a:p><a:pPr/><a:endParaRPr/></a:p>", ""},
    };
    for (const Case& c : cases) {
        OnePara o = one(c.xml);
        EXPECT_EQ(pptx::paragraph_text(o.p->part, o.node), c.text) << c.xml;
    }
}

TEST(PptxText, Bullets) {
    struct Case {
        std::string ppr;
        std::string bullet;
    };
    // lvl counts from 0 and the label from 1, so lvl 2 gives li3, even with buNone. At level 0 a
    // bullet element is needed to get li. A negative or unreadable level counts as 0, and the
    // largest 64-bit value must go up by one without wrapping to 0.
    const Case cases[] = {
        {"", ""},
        {"<a:pPr/>", ""},
        {"<a:pPr lvl=\"0\"><a:buChar char=\"-\"/></a:pPr>", "li"},
        {"<a:pPr lvl=\"0\"/>", ""},
        {"<a:pPr lvl=\"2\"/>", "li3"},
        {"<a:pPr lvl=\"2\"><a:buNone/></a:pPr>", "li3"},
        {"<a:pPr lvl=\"8\"/>", "li9"},
        {"<a:pPr lvl=\"+1\"/>", "li2"},
        {"<a:pPr lvl=\"-1\"><a:buAutoNum type=\"arabicPeriod\"/></a:pPr>", "li"},
        {"<a:pPr lvl=\"x\"/>", ""},
        {"<a:pPr lvl=\"\"><a:buBlip/></a:pPr>", "li"},
        {"<a:pPr lvl=\"99999999999999999999\"/>", ""},
        {"<a:pPr lvl=\"18446744073709551615\"/>", "li18446744073709551616"},
        {"<a:pPr><a:buFont/><a:buChar char=\"o\"/></a:pPr>", "li"},
    };
    for (const Case& c : cases) {
        OnePara o = one("<a:p>" + c.ppr + "<a:r><a:t>x</a:t></a:r></a:p>");
        EXPECT_EQ(pptx::bullet(o.p->part, o.node), c.bullet) << c.ppr;
    }
}

TEST(PptxText, RunFormatWords) {
    struct Case {
        std::string rpr;
        std::string words;
    };
    // sz is in hundredths of a point, so 1050 gives 10.5pt. Only the sign of baseline matters:
    // above 0 is super, below 0 is sub, and 0, a lone plus or a number too large gives nothing.
    // "1" and "true" switch bold or italic on, but "True" and "on" do not. A colour needs an
    // srgbClr with a value, and only a click link counts as a link.
    const Case cases[] = {
        {R"(<a:rPr b="1" u="sng" strike="noStrike" cap="small" sz="2400" baseline="30000"/>)",
         "b,u,smallCaps,24pt,super"},
        {R"(<a:rPr b="0" u="none" sz="abc" baseline="0"/>)", ""},
        {"", ""},
        {R"(<a:rPr i="true" u="" strike="sngStrike" cap="all" sz="1050" baseline="-25000"/>)",
         "i,u,strike,caps,10.5pt,sub"},
        {R"(<a:rPr b="True" i="on" cap="none" sz="1234"/>)", "12.34pt"},
        {R"(<a:rPr sz="inf"/>)", "infpt"},
        {R"(<a:rPr sz="+1800" baseline="+1"/>)", "18pt,super"},
        {R"(<a:rPr baseline="99999999999"/>)", ""},
        {R"(<a:rPr baseline="+"/>)", ""},
        {R"(<a:rPr><a:solidFill><a:schemeClr val="accent1"/></a:solidFill></a:rPr>)", ""},
        {R"(<a:rPr><a:solidFill><a:srgbClr/></a:solidFill></a:rPr>)", ""},
        {R"(<a:rPr><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill><a:hlinkClick r:id="rId1"/><a:hlinkMouseOver r:id="rId2"/></a:rPr>)",
         "#FF0000,link"},
        {R"(<a:rPr><a:hlinkMouseOver r:id="rId2"/></a:rPr>)", ""},
    };
    for (const Case& c : cases) {
        OnePara o = one("<a:p><a:r>" + c.rpr + "<a:t>x</a:t></a:r></a:p>");
        auto items = pptx::paragraph_items(o.p->part, o.node);
        // The run is the paragraph's sole item, so item 0 is the one whose properties are under
        // test.
        EXPECT_EQ(pptx::run_format(o.p->part, items.at(0).node), c.words) << c.rpr;
    }
}

TEST(PptxText, RunLabels) {
    std::string long_run(61, 'y');
    OnePara o = one("<a:p><a:r><a:rPr b=\"1\" sz=\"1800\"/><a:t>bold</a:t></a:r>"
                    "<a:br><a:rPr b=\"1\"/></a:br><a:fld type=\"slidenum\"><a:rPr b=\"1\"/><a:t>3</a:t></a:fld>"
                    "<a:r><a:t>" + long_run + "</a:t></a:r><a:r><a:t>say \"hi\"</a:t></a:r></a:p>");
    auto items = pptx::paragraph_items(o.p->part, o.node);
    // ASSERT stops here on a wrong count, as the checks below index items without bounds checks.
    ASSERT_EQ(items.size(), 5u);
    using Label = std::pair<std::string, bool>;
    // The second value is true when the label carries format words in brackets.
    EXPECT_EQ(pptx::run_label(o.p->part, items[0]), (Label{"\"bold\"[b,18pt]", true}));
    // A break ignores its own run properties: b="1" adds no word and the flag stays false.
    EXPECT_EQ(pptx::run_label(o.p->part, items[1]), (Label{"\u2039br\u203a", false}));
    EXPECT_EQ(pptx::run_label(o.p->part, items[2]), (Label{"\u2039#\u203a[b]", true}));
    // At 61 characters the run is one over the limit, so 60 are kept, followed by an ellipsis and
    // the full length.
    EXPECT_EQ(pptx::run_label(o.p->part, items[3]),
              (Label{"\"" + std::string(60, 'y') + "\u2026\" (61 chars)", false}));
    // Quotes inside the text are escaped with a backslash, which keeps the end of the label clear.
    EXPECT_EQ(pptx::run_label(o.p->part, items[4]), (Label{"\"say \\\"hi\\\"\"", false}));
}

}  // namespace
