// The OpenDocument style registry: reading order and replacement, parent
// chains, flags, number styles and the failure of a broken styles.xml.

#include <string>

#include <gtest/gtest.h>

#include "odf/odf.hpp"
#include "odt_test_util.hpp"

namespace {

using namespace odttest;

// Keeps the bytes of both parts alive for as long as the registry, so a view into them stays good
// while a test looks at the styles.
struct Loaded {
    std::string content_bytes;
    std::string styles_bytes;
    // Starts out as a failure, so a test whose load never took place stops at its first check and
    // doesn't go on with an empty registry.
    lib::Result<odf::StyleRegistry> registry = lib::fail("not loaded");
};

// Builds a content.xml around the automatic styles and loads them together with the common ones.
// No value for common means that there is no styles.xml, which differs from one that is empty or
// broken.
std::unique_ptr<Loaded> load(std::string automatic, std::optional<std::string> common) {
    auto out = std::make_unique<Loaded>();
    out->content_bytes = content("", automatic);
    lib::Result<xml::XmlTree> t = xml::parse(out->content_bytes);
    EXPECT_TRUE(t);
    std::optional<std::string_view> sv;
    if (common) {
        out->styles_bytes = *common;
        sv = out->styles_bytes;
    }
    // Parsing uses the copy stored in out and not the arguments, which end with this call. The
    // tree is local too, so the registry has to get by without it afterwards.
    out->registry = odf::load_styles(*t, odf::read_prefixes(*t), sv);
    return out;
}

// The automatic styles of a content.xml whose root declares the number
// namespace too.
std::unique_ptr<Loaded> load_number_styles(std::string automatic) {
    auto out = std::make_unique<Loaded>();
    out->content_bytes = content("", automatic);
    // Replacing zero characters is an insertion: the number namespace goes in just ahead of the
    // root's first office declaration, so that it can be found on the root.
    out->content_bytes.replace(out->content_bytes.find(" xmlns:office"), 0,
                               R"( xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0")");
    lib::Result<xml::XmlTree> tree = xml::parse(out->content_bytes);
    EXPECT_TRUE(tree) << tree.error().display();
    // When the parse fails, the registry keeps its "not loaded" error and the tree is never
    // dereferenced.
    if (tree) out->registry = odf::load_styles(*tree, odf::read_prefixes(*tree), std::nullopt);
    return out;
}

TEST(OdfStyles, LaterReadsReplaceInPlace) {
    auto l = load(R"(<style:style style:name="P1" style:family="paragraph" style:parent-style-name="Text_20_body"/>)"
                  R"(<style:style style:family="paragraph"/><style:default-style style:family="paragraph"/>)",
                  styles(R"(<style:style style:name="Text_20_body" style:display-name="Text body" style:family="paragraph"/>)"
                         R"(<style:style style:name="P1" style:family="paragraph"/>)"
                         R"(<style:style style:name="P1" style:family="text"/>)"));
    ASSERT_TRUE(l->registry) << l->registry.error().display();
    const odf::StyleRegistry& r = *l->registry;
    // styles.xml is read first and gives three entries: the body style, P1 for paragraphs and P1
    // for text. The automatic P1 then takes over the paragraph entry at index 1 without adding a
    // fourth. The style without a name and the default style are not counted.
    ASSERT_EQ(r.styles.size(), 3u);
    EXPECT_EQ(r.styles[1].name, "P1");
    EXPECT_EQ(r.styles[1].automatic, 1);
    EXPECT_EQ(r.styles[1].parent, "Text_20_body");
    // The key is the family and the internal name together. The text P1 is untouched by the
    // replacement, and a display name such as "Text body" finds nothing.
    EXPECT_EQ(r.get("paragraph", "P1"), &r.styles[1]);
    EXPECT_EQ(r.get("text", "P1")->automatic, 0);
    EXPECT_EQ(r.get("paragraph", "Text body"), nullptr);
    EXPECT_EQ(odf::decode_style_name("Heading_20_1"), "Heading 1");
    // _20_ is an escape of two hex digits and becomes a blank, twice in a row here. _2_ has only
    // one digit, so it is left as written.
    EXPECT_EQ(odf::decode_style_name("a_20__20_b_2_"), "a  b_2_");

    // Neither the automatic P1 nor the text style P1 is offered as a choice, which leaves one. Its
    // id is the internal name that markup refers to, and its name is the display name.
    std::vector<lib::StyleCandidate> choices = odt::style_choices(r);
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0].id, "Text_20_body");
    EXPECT_EQ(choices[0].name, "Text body");
}

TEST(OdfStyles, ChainsStopAtSixteenOrAtAMissingParent) {
    auto l = load(R"(<style:style style:name="A" style:family="text" style:parent-style-name="B"/>)"
                  R"(<style:style style:name="B" style:family="text" style:parent-style-name="A"/>)"
                  R"(<style:style style:name="C" style:family="text" style:parent-style-name="Nowhere"/>)",
                  std::nullopt);
    ASSERT_TRUE(l->registry);
    // A and B are each other's parent, so the walk would never end by itself. The limit of 16
    // entries cuts it off, with A at the even positions and B at the odd ones.
    std::vector<const odf::OdfStyle*> loop = odf::style_chain(*l->registry, "text", "A");
    ASSERT_EQ(loop.size(), 16u);
    EXPECT_EQ(loop[14]->name, "A");
    EXPECT_EQ(loop[15]->name, "B");
    // A parent that doesn't exist ends the chain after the style itself. A style asked for in the
    // wrong family gives an empty chain.
    EXPECT_EQ(odf::style_chain(*l->registry, "text", "C").size(), 1u);
    EXPECT_TRUE(odf::style_chain(*l->registry, "paragraph", "A").empty());
}

TEST(OdfStyles, FlagsAndProperties) {
    auto l = load(
        R"(<style:style style:name="Br" style:family="paragraph" style:master-page-name="">)"
        R"(<style:paragraph-properties fo:break-before="auto" fo:break-after="page"/></style:style>)"
        R"(<style:style style:name="Auto" style:family="paragraph"><style:paragraph-properties fo:break-before="auto"/></style:style>)"
        R"(<style:style style:name="Empty" style:family="paragraph" style:master-page-name="Standard"><style:paragraph-properties fo:break-before=""/></style:style>)"
        R"(<style:style style:name="T" style:family="text"><style:text-properties fo:font-weight="bold" style:text-underline-style="solid"/>)"
        R"(<style:paragraph-properties fo:color="red"/></style:style>)"
        R"(<style:style style:name="Tab" style:family="table"><style:table-properties table:display="false"/></style:style>)",
        std::nullopt);
    ASSERT_TRUE(l->registry);
    const odf::StyleRegistry& r = *l->registry;
    // A break before or after sets the flag, so "page" after outweighs "auto" before. "auto" alone
    // sets nothing, but an empty break value does. An empty master page name counts as having
    // none.
    EXPECT_EQ(r.get("paragraph", "Br")->breaks_page, 1);
    EXPECT_EQ(r.get("paragraph", "Br")->has_master_page, 0);
    EXPECT_EQ(r.get("paragraph", "Auto")->breaks_page, 0);
    EXPECT_EQ(r.get("paragraph", "Empty")->breaks_page, 1);
    EXPECT_EQ(r.get("paragraph", "Empty")->has_master_page, 1);
    const odf::OdfStyle* t = r.get("text", "T");
    // Only the text properties are collected, so the color given under the paragraph properties
    // doesn't show up. Names are stored without their prefix and in the order of the attributes.
    ASSERT_EQ(t->properties.size(), 2u);
    EXPECT_EQ(t->properties[0], (std::pair<std::string, std::string>{"font-weight", "bold"}));
    EXPECT_EQ(t->property("text-underline-style"), "solid");
    EXPECT_FALSE(t->property("color"));
    EXPECT_EQ(r.get("table", "Tab")->table_hidden, 1);
}

TEST(OdfStyles, NumberStylesAndTheirLookupAlongTheChain) {
    std::string automatic =
        R"(<number:number-style style:name="N2"><number:number number:decimal-places="2"/></number:number-style>)"
        R"(<number:number-style style:name="Nplus"><number:number number:decimal-places="+2"/></number:number-style>)"
        R"(<number:number-style style:name="Nblank"><number:number number:decimal-places=" 2"/></number:number-style>)"
        R"(<number:date-style style:name="D"><number:day/></number:date-style>)"
        R"(<number:date-style style:name="DT"><number:day/><number:hours/></number:date-style>)"
        R"(<number:fraction-style style:name="F"/>)"
        R"(<style:style style:name="Parent" style:family="table-cell" style:data-style-name="N2"/>)"
        R"(<style:style style:name="Child" style:family="table-cell" style:parent-style-name="Parent"/>)"
        R"(<style:style style:name="Lost" style:family="table-cell" style:data-style-name="Missing" style:parent-style-name="Parent"/>)";
    auto loaded = load_number_styles(automatic);
    const lib::Result<odf::StyleRegistry>& r = loaded->registry;
    ASSERT_TRUE(r) << r.error().display();
    // A plus sign is accepted in the number of decimals, but a leading blank makes the value
    // unreadable and leaves it unset. An hours element next to a day turns a date into a date with
    // time. A fraction style isn't registered at all.
    EXPECT_EQ(r->data_styles.at("N2").decimals, 2u);
    EXPECT_EQ(r->data_styles.at("Nplus").decimals, 2u);
    EXPECT_FALSE(r->data_styles.at("Nblank").decimals);
    EXPECT_EQ(r->data_styles.at("D").cls, odf::OdfDataStyleClass::date);
    EXPECT_EQ(r->data_styles.at("DT").cls, odf::OdfDataStyleClass::date_time);
    EXPECT_FALSE(r->data_styles.contains("F"));
    // Child names no number style of its own, so the lookup goes up to Parent and finds N2. Lost
    // does name one, and that name ends the search: although it is missing, Parent's N2 is not
    // used in its place.
    ASSERT_TRUE(r->data_style("table-cell", "Child"));
    EXPECT_EQ(r->data_style("table-cell", "Child")->decimals, 2u);
    EXPECT_FALSE(r->data_style("table-cell", "Lost"));
}

// A number style's maps: the first whose condition the value meets gives
// the style the value shows with, as LibreOffice writes Excel formats such
// as "yyyy-mm-dd;@" (a text style mapping every number to a date style).
TEST(OdfStyles, MapsChooseTheStyleByTheValue) {
    std::string automatic =
        R"(<number:date-style style:name="D"><number:day/></number:date-style>)"
        R"(<number:percentage-style style:name="P"><number:number number:decimal-places="1"/></number:percentage-style>)"
        R"(<number:text-style style:name="T"><number:text-content/>)"
        R"(<style:map style:condition="value()&lt;=1.7976931348623157E+308" style:apply-style-name="D"/></number:text-style>)"
        R"(<number:number-style style:name="Signed"><number:number/>)"
        R"(<style:map style:condition="value() &gt;= 0" style:apply-style-name="P"/>)"
        R"(<style:map style:condition="value()&lt;0" style:apply-style-name="Missing"/></number:number-style>)"
        R"(<style:style style:name="when" style:family="table-cell" style:data-style-name="T"/>)"
        R"(<style:style style:name="signed" style:family="table-cell" style:data-style-name="Signed"/>)";
    auto loaded = load_number_styles(automatic);
    const lib::Result<odf::StyleRegistry>& r = loaded->registry;
    ASSERT_TRUE(r) << r.error().display();
    using C = odf::OdfDataStyleClass;
    // Without a value no map is tried and the style itself comes back, here the text style.
    EXPECT_EQ(r->data_style("table-cell", "when")->cls, C::text);
    // The condition compares with the largest finite double, so every finite number meets it,
    // whether a date serial or -1e300, and the date style is given.
    EXPECT_EQ(r->data_style("table-cell", "when", 45991.0)->cls, C::date);
    EXPECT_EQ(r->data_style("table-cell", "when", -1e300)->cls, C::date);
    // 0.5 meets the first map and takes the percentage style with its one decimal. -0.5 fails that
    // one and meets the second, whose target isn't registered.
    EXPECT_EQ(r->data_style("table-cell", "signed", 0.5)->cls, C::percentage);
    EXPECT_EQ(r->data_style("table-cell", "signed", 0.5)->decimals, 1u);
    // A map to a style that isn't there applies nothing.
    EXPECT_EQ(r->data_style("table-cell", "signed", -0.5)->cls, C::number);

    struct Case {
        const char* condition;
        double value;
        bool holds;
    };
    // Blanks around the parts and a plus sign on the operand are allowed. Equality is written with
    // one =, so == never holds. Another function than value(), a missing operand or one that isn't
    // a number gives false instead of an error, which means that such a map is passed over.
    const Case cases[] = {
        {"value()>=0", 0, true},     {"value()>=0", -1, false},  {"value()<0", -1, true},
        {"value()>0", 0, false},     {"value()<=1.5", 1.5, true}, {"value()=3", 3, true},
        {"value()!=3", 3, false},    {" value() < +2 ", 1, true}, {"value()==3", 3, false},
        {"cell-content()>0", 1, false}, {"value()>", 1, false},   {"value()>x", 1, false},
        {"value()<=1.7976931348623157E+308", 1e300, true},
    };
    for (const Case& c : cases) EXPECT_EQ(odf::condition_holds(c.condition, c.value), c.holds) << c.condition;
}

TEST(OdfStyles, ABrokenStylesPartFailsTheLoad) {
    // The part breaks off inside office:styles. The load must fail as a whole and hand on the
    // parser's message, not return a registry with only the automatic styles.
    auto l = load("", std::string("<office:document-styles><office:styles>"));
    ASSERT_FALSE(l->registry);
    EXPECT_EQ(l->registry.error().display(), "XML ended inside <office:styles>");
    // The same failure seen from the outside: the document isn't shown without its styles, the
    // parse error is reported instead.
    EXPECT_EQ(see(content(para("x")), options(), std::string("<a>")), "error: XML ended inside <a>");
}

}  // namespace
