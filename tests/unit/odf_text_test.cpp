// OpenDocument paragraph runs and the white-space rule, the text writer and
// its round trip through the runs, start-tag rewriting and lengths.

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "odf/odf.hpp"
#include "odt_test_util.hpp"

namespace {

using namespace odttest;
using odf::OdfRunKind;

// A part holding one paragraph with the given content, parsed.
struct Para {
    // The whole part and not just the paragraph, because the start and end of a run are offsets
    // into these bytes.
    std::string bytes;
    xml::XmlTree tree;
    odf::OdfPrefixes prefixes;
    xml::NodeIndex p = 0;
    odf::OdfRunList runs;
};

// Wraps the markup in the named element within a whole part, parses it and collects the runs. With
// another element, such as text:section, p is that element and the runs matter little.
std::unique_ptr<Para> runs_of(std::string_view inner, std::string_view element = "text:p") {
    auto out = std::make_unique<Para>();
    out->bytes = content(fmt::format("<{0}>{1}</{0}>", element, inner));
    lib::Result<xml::XmlTree> t = xml::parse(out->bytes);
    EXPECT_TRUE(t) << t.error().display();
    out->tree = std::move(*t);
    out->prefixes = odf::read_prefixes(out->tree);
    // Counts down so that the lowest index is assigned last and wins. A note in the paragraph
    // holds a text:p of its own, and p must be the outer one.
    for (xml::NodeIndex i = out->tree.size(); i-- > 0;)
        if (out->tree.name(i) == element) out->p = i;
    out->runs = odf::paragraph_runs(out->tree, out->prefixes, out->p);
    return out;
}

// The brackets make the run boundaries visible, and with them a run that is empty, as in
// "[a][][b]".
std::string texts(const odf::OdfRunList& l) {
    std::string out;
    for (const odf::OdfRun& r : l.runs) out += "[" + r.text + "]";
    return out;
}

TEST(OdfRuns, WhiteSpaceCollapsesAcrossRuns) {
    struct Case {
        std::string inner;
        std::string runs;
    };
    // White space collapses to one blank even where the next run begins, and a bookmark in between
    // doesn't interrupt that. Blanks from text:s are content: the blank written after one
    // survives. Its count may be 0, which gives an empty run, may have blanks or a plus sign
    // around it, and means 1 when unreadable. No-break spaces are left alone.
    const Case cases[] = {
        {"  Hello   world  ", "[Hello world ]"},
        {"a <text:span>  b</text:span>", "[a ][b]"},
        {"a<text:s text:c=\"3\"/> b", "[a][   ][ b]"},
        {"a<text:s text:c=\"0\"/>b", "[a][][b]"},
        {"a<text:s text:c=\"x\"/>b<text:s text:c=\"+2\"/>", "[a][ ][b][  ]"},
        {"a<text:s text:c=\" 5 \"/>", "[a][     ]"},
        {"A&amp;B", "[A&B]"},
        {"a <text:bookmark text:name=\"m\"/> b", "[a ][b]"},
        {"a\xC2\xA0\xC2\xA0" "b", "[a\xC2\xA0\xC2\xA0" "b]"},
        {"a\t\r\nb", "[a b]"},
        {"x<text:tab/> y<text:line-break/>z", "[x][\t][ y][\n][z]"},
        {"a<!-- note -->b <![CDATA[<c>]]>", "[ab <c>]"},
        {"a<!-- only a comment -->", "[a]"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(texts(runs_of(c.inner)->runs), c.runs) << c.inner;
    // A comment between two letters makes that stretch one special run.
    auto commented = runs_of("x <text:span>a<!-- c -->b</text:span>");
    ASSERT_EQ(commented->runs.runs.size(), 2u);
    EXPECT_EQ(commented->runs.runs[1].kind, OdfRunKind::special);
    EXPECT_EQ(commented->runs.runs[1].text, "ab");
    // A self-closing paragraph has no runs.
    std::string bytes = content("<text:p/>");
    lib::Result<xml::XmlTree> t = xml::parse(bytes);
    ASSERT_TRUE(t);
    // The paragraph is the last element of the part, so the last index is the one to ask for.
    EXPECT_TRUE(odf::paragraph_runs(*t, odf::read_prefixes(*t), t->size() - 1).runs.empty());
}

// What LibreOffice shows of each paragraph (converted to text): the white-
// space rule runs on through metadata, ruby bases and elements it has no
// meaning for, and a ruby's annotation is no part of the line; only a field
// ends a stretch of suppressed white space.
TEST(OdfRuns, WhiteSpaceRunsOnThroughElementsAReaderLooksThrough) {
    // Declared on the element itself, so the part is well-formed in its namespaces while the
    // reader still has no meaning for foo:.
    const std::string foo = R"( xmlns:foo="http://example.com/foo")";
    struct Case {
        std::string inner;
        std::string shown;
    };
    // The blank after "John" inside text:meta already counts, so the one behind the closing tag is
    // dropped. A page number acts differently: the blanks on both sides of the field stay, as in
    // "page 1 .". A ruby gives only its base, and one without a base leaves no trace.
    const Case cases[] = {
        {R"(name: <text:meta xml:id="m1">John </text:meta> .)", "name: John ."},
        {R"(name: <text:meta xml:id="m2"> John</text:meta> .)", "name: John ."},
        {R"(x <text:meta-field xml:id="m3">John </text:meta-field> .)", "x John ."},
        {"name: <foo:x" + foo + ">John </foo:x> .", "name: John ."},
        {"name: John <foo:y" + foo + "/> .", "name: John ."},
        {"name:<foo:x" + foo + "> John</foo:x>.", "name: John."},
        {"a <foo:x" + foo + "><foo:y>b </foo:y></foo:x> c", "a b c"},
        {"<text:ruby><text:ruby-base>東京</text:ruby-base><text:ruby-text>とうきょう"
         "</text:ruby-text></text:ruby> station",
         "東京 station"},
        {"at <text:ruby><text:ruby-base> 東京 </text:ruby-base><text:ruby-text>rt</text:ruby-text>"
         "</text:ruby> station",
         "at 東京 station"},
        {"a <text:ruby><text:ruby-text>rt</text:ruby-text></text:ruby> c", "a c"},
        {R"(a <text:meta xml:id="m4"><text:page-number>1</text:page-number> </text:meta> d)", "a 1 d"},
        {"page <text:page-number>1</text:page-number> .", "page 1 ."},
    };
    for (const Case& c : cases) EXPECT_EQ(odf::join_runs(runs_of(c.inner)->runs), c.shown) << c.inner;

    // Such an element's text is one special run that names no field; one
    // that shows nothing makes no run and stays as a bookmark does.
    auto meta = runs_of(R"(a <text:meta xml:id="m5">b<text:note><text:note-body><text:p>n</text:p>)"
                        R"(</text:note-body></text:note></text:meta> <foo:z)" + foo + "/>c");
    // The blank between the two elements is a run of its own, as the special run before it has
    // ended. The empty foo:z splits nothing visible but still separates the blank from "c".
    EXPECT_EQ(texts(meta->runs), "[a ][b][ ][c]");
    ASSERT_EQ(meta->runs.runs.size(), 4u);
    EXPECT_EQ(meta->runs.runs[1].kind, OdfRunKind::special);
    EXPECT_FALSE(meta->runs.runs[1].element);
    EXPECT_EQ(meta->runs.runs[3].kind, OdfRunKind::text);
    // A note inside text:meta is kept although the text around it became one special run, so an
    // edit can still see that it is there.
    ASSERT_EQ(meta->runs.kept.size(), 2u);
    EXPECT_EQ(meta->tree.name(meta->runs.kept[0]), "text:note");
    EXPECT_EQ(meta->tree.name(meta->runs.kept[1]), "foo:z");
    // text:meta is looked through, so a change mark inside it counts, whereas one inside a field
    // does not.
    EXPECT_TRUE(runs_of(R"(<text:meta xml:id="m6">a<text:change text:change-id="c"/></text:meta>)")
                    ->runs.tracked_changes);
}

TEST(OdfRuns, KindsCleanFlagsOwnersAndKeptNodes) {
    auto r = runs_of("a <text:span text:style-name=\"T1\">  b</text:span>"
                     "<text:s text:c=\"10001\"/><text:page-number>7</text:page-number>"
                     "<text:note><text:note-body><text:p>n</text:p></text:note-body></text:note>"
                     "<draw:frame/><office:annotation/>end");
    const auto& runs = r->runs.runs;
    ASSERT_EQ(runs.size(), 5u) << texts(r->runs);
    EXPECT_EQ(runs[0].kind, OdfRunKind::text);
    EXPECT_TRUE(runs[0].clean);
    EXPECT_EQ(runs[0].owner, r->p);
    // The offsets cover exactly the source of the run, so a clean run can be edited by cutting its
    // bytes directly.
    EXPECT_EQ(r->bytes.substr(runs[0].start, runs[0].end - runs[0].start), "a ");
    EXPECT_EQ(runs[1].text, "b");
    // The source has two blanks before the "b" that the text lacks. Text and bytes no longer match
    // one to one, and the run is not clean.
    EXPECT_FALSE(runs[1].clean);
    ASSERT_EQ(r->runs.spans.size(), 1u);
    EXPECT_EQ(runs[1].owner, r->runs.spans[0]);
    EXPECT_EQ(runs[2].kind, OdfRunKind::special);
    // 10,001 is just over the largest count accepted, so it reads as one space, and the run is
    // special without naming a field.
    EXPECT_EQ(runs[2].text, " ");
    EXPECT_FALSE(runs[2].element);
    EXPECT_EQ(runs[3].kind, OdfRunKind::special);
    EXPECT_EQ(runs[3].text, "7");
    ASSERT_TRUE(runs[3].element);
    EXPECT_EQ(r->tree.name(*runs[3].element), "text:page-number");
    EXPECT_EQ(runs[4].text, "end");
    // Elements that show nothing are listed in document order, so an edit knows what it must carry
    // over. The field is missing from the list because it has a run of its own.
    ASSERT_EQ(r->runs.kept.size(), 3u);
    EXPECT_EQ(r->tree.name(r->runs.kept[0]), "text:note");
    EXPECT_EQ(r->tree.name(r->runs.kept[1]), "draw:frame");
    EXPECT_EQ(r->tree.name(r->runs.kept[2]), "office:annotation");
    EXPECT_FALSE(r->runs.tracked_changes);
    EXPECT_EQ(odf::join_runs(r->runs), "a b 7end");
}

TEST(OdfRuns, TrackedChangesCountOutsideSpecialElementsOnly) {
    EXPECT_TRUE(runs_of("<text:span>a<text:change-start text:change-id=\"c\"/></text:span>")
                    ->runs.tracked_changes);
    EXPECT_TRUE(runs_of("a<text:change text:change-id=\"c\"/>")->runs.tracked_changes);
    // A field is taken as a single unit: the change mark within it neither sets the flag nor
    // enters the kept list.
    auto inside = runs_of("<text:date>x<text:change-start text:change-id=\"c\"/></text:date>");
    EXPECT_FALSE(inside->runs.tracked_changes);
    EXPECT_TRUE(inside->runs.kept.empty());
}

TEST(OdfRuns, InlineTestsAndParagraphSearch) {
    // Spans, links, spaces, tabs and line breaks are the inline elements here, and an empty list
    // of nodes has nothing that isn't inline. A bookmark does count as something else, even inside
    // a span.
    auto r = runs_of("<text:span><text:s/><text:tab/></text:span><text:a><text:line-break/></text:a>");
    std::vector<xml::NodeIndex> d = xml::descendants(r->tree, r->p);
    EXPECT_FALSE(odf::has_non_inline(r->tree, d, "text:"));
    EXPECT_FALSE(odf::has_non_inline(r->tree, {}, "text:"));
    auto b = runs_of("<text:span><text:bookmark/></text:span>");
    EXPECT_TRUE(odf::has_non_inline(b->tree, xml::descendants(b->tree, b->p), "text:"));

    auto item = runs_of("<text:list><text:list-item><text:h>x</text:h></text:list-item></text:list>",
                        "text:section");
    // The search goes down through the list and its item, and a heading is as good a paragraph as
    // text:p.
    std::optional<xml::NodeIndex> found =
        odf::find_paragraph(item->tree, item->prefixes, xml::descendants(item->tree, item->p));
    ASSERT_TRUE(found);
    EXPECT_EQ(item->tree.name(*found), "text:h");
}

TEST(OdfWriteText, WritesSpacesTabsAndBreaks) {
    struct Case {
        std::string text;
        std::string markup;
    };
    // Between letters the first blank is written as it is and the rest go into text:s, so four
    // give one blank and a count of 3. At the start, at the end or after a tab the reader would
    // drop a plain blank, so there the whole stretch goes into text:s. A count of 1 is left out,
    // and a carriage return with its line feed makes one break.
    const Case cases[] = {
        {"a  b", "a <text:s/>b"},
        {"a    b", "a <text:s text:c=\"3\"/>b"},
        {" a", "<text:s/>a"},
        {"a   ", "a<text:s text:c=\"3\"/>"},
        {"a\t b", "a<text:tab/><text:s/>b"},
        {"a\r\nb", "a<text:line-break/>b"},
        {"A & B", "A &amp; B"},
        {"<x>", "&lt;x&gt;"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(odf::write_text("text:", c.text), c.markup) << c.text;
    EXPECT_EQ(odf::write_text("t:", "a\tb  "), "a<t:tab/>b<t:s t:c=\"2\"/>");
}

TEST(OdfWriteText, ReadsBackAsTheSameText) {
    // Random texts over the characters the white-space rule cares about.
    const std::string alphabet[] = {" ", " ", " ", "\t", "\n", "a", "b", "&", "<", "\xC2\xA0", "\xC3\xA9"};
    // The fixed seed gives the same 2,000 texts on each run, so a failure can be repeated. Blanks
    // fill three of the eleven places to make stretches of them common. Carriage returns are left
    // out, since they wouldn't come back as written.
    std::mt19937 rng(20);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        std::size_t len = rng() % 12;
        for (std::size_t i = 0; i < len; ++i) text += alphabet[rng() % std::size(alphabet)];
        auto r = runs_of(odf::write_text("text:", text));
        ASSERT_EQ(odf::join_runs(r->runs), text) << "markup: " << odf::write_text("text:", text);
    }
}

TEST(OdfRewriteStartTag, KeepsEveryOtherByte) {
    const std::string tag = R"(<text:p text:style-name="P1"  text:id='x7'>)";
    // The new value goes in at the old place, so the two blanks and the single quotes that follow
    // are kept.
    EXPECT_EQ(odf::rewrite_start_tag(tag, {}, {{"text:style-name", "P2"}}),
              R"(<text:p text:style-name="P2"  text:id='x7'>)");
    // The blanks in front of a dropped attribute go with it, so none are left before the closing
    // bracket.
    EXPECT_EQ(odf::rewrite_start_tag(tag, {"text:id"}, {}), R"(<text:p text:style-name="P1">)");
    // An attribute that isn't there yet is added at the end, before the slash of a self-closing
    // tag. A double quote in the value is escaped because the attribute is written in double
    // quotes.
    EXPECT_EQ(odf::rewrite_start_tag("<text:p/>", {}, {{"text:style-name", "a\"b"}}),
              R"(<text:p text:style-name="a&quot;b"/>)");
    // The value keeps the quotes the tag already used, so here it is the apostrophe that must be
    // escaped.
    EXPECT_EQ(odf::rewrite_start_tag(tag, {}, {{"text:id", "it's"}}),
              R"(<text:p text:style-name="P1"  text:id='it&apos;s'>)");
    // Dropped and set: the old place goes, the new value comes at the end.
    EXPECT_EQ(odf::rewrite_start_tag(tag, {"text:style-name"}, {{"text:style-name", "P3"}}),
              R"(<text:p  text:id='x7' text:style-name="P3">)");
    // An attribute present twice is rewritten at both places.
    EXPECT_EQ(odf::rewrite_start_tag(R"(<a x="1" x="2">)", {}, {{"x", "3"}}), R"(<a x="3" x="3">)");
    // What the scan can't read is copied as it is.
    EXPECT_EQ(odf::rewrite_start_tag(R"(<a b c="1">)", {}, {{"c", "2"}}), R"(<a b c="1" c="2">)");

    std::string bytes = content(R"(<text:p text:style-name="P1">x<text:span>y</text:span></text:p>)");
    lib::Result<xml::XmlTree> t = xml::parse(bytes);
    ASSERT_TRUE(t);
    // Only the start tag changes; the content, with its span, and the end tag are copied as they
    // stand.
    for (xml::NodeIndex i = 0; i < t->size(); ++i) {
        if (t->name(i) != "text:p") continue;
        EXPECT_EQ(odf::rewrite_element(*t, i, {"text:style-name"}, {}),
                  "<text:p>x<text:span>y</text:span></text:p>");
    }
}

TEST(OdfLength, ReadsUnitsIntoInches) {
    // An inch is 2.54 cm, 25.4 mm, 72 points or 6 picas, so 36pt and 3pc are both half an inch.
    // Blanks around the value are ignored and a minus sign is read.
    EXPECT_DOUBLE_EQ(*odf::length_in_inches("2.54cm"), 1.0);
    EXPECT_DOUBLE_EQ(*odf::length_in_inches(" 36pt "), 0.5);
    EXPECT_DOUBLE_EQ(*odf::length_in_inches("25.4mm"), 1.0);
    EXPECT_DOUBLE_EQ(*odf::length_in_inches("3pc"), 0.5);
    EXPECT_DOUBLE_EQ(*odf::length_in_inches("-1.5in"), -1.5);
    // The unit is required, in lower case and directly behind the number, so "2.54 cm" and "1CM"
    // give nothing. Exponents, a second point, a decimal comma and px are refused as well, so a
    // caller has to be ready for no value.
    for (std::string_view bad : {"2.54 cm", "1CM", "1e2mm", "12", "cm", "1.2.3in", "1,5cm", "1px", ""})
        EXPECT_FALSE(odf::length_in_inches(bad)) << bad;
}

}  // namespace
