// Deck opening: the content-type refusals, the slide order of sldIdLst,
// relationships and notes parts, hidden flags, the entry names kept, and the
// request's inflate limit.

#include <string>

#include <gtest/gtest.h>

#include "pptx_test_util.hpp"

namespace {

using namespace pptxtest;

// Prefix the tests complete with a kind such as slide or slideLayout to form a relationship's
// Type, so a case can point a wrong kind at an existing part.
const std::string REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Runs the three stages in order, package, then slide entries, then slide contents, and returns
// the text of the first one to fail. A failure to open the package gets the prefix "open: ", so it
// can't pass for a deck error a test expects. Success gives "ok " and the slide count, which lets
// one string comparison cover both outcomes.
std::string open_error(const DeckSpec& d) {
    lib::Result<pkg::Package> p = pkg::open_package(deck_bytes(d));
    if (!p) return "open: " + p.error().display();
    auto e = pptx::open_deck(*p);
    if (!e) return e.error().display();
    auto deck = pptx::load_slides(*e);
    if (!deck) return deck.error().display();
    return "ok " + std::to_string(deck->slides.size());
}

// The smallest deck the tests start from: one slide, one paragraph, no notes. Each case then
// changes a single field, so the message it gets comes from that change.
DeckSpec one_slide() {
    DeckSpec d;
    d.slides = {{slide(sp(para("x"))), std::nullopt}};
    return d;
}

TEST(PptxDeck, ContentTypeChecks) {
    struct Case {
        // nullopt stands for a main part with no declared type, which is accepted just as the
        // plain type is. Only a type that is present and different is refused, with the raw type
        // quoted in the message.
        std::optional<std::string> type;
        std::string expected;
    };
    const std::string tail = "; quirepad edits plain .pptx presentations only";
    const Case cases[] = {
        {std::string(MAIN_TYPE), "ok 1"},
        {std::nullopt, "ok 1"},
        {"application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml",
         "this is a macro-enabled presentation (application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml)" + tail},
        {"application/vnd.openxmlformats-officedocument.presentationml.template.main+xml",
         "this is a template (application/vnd.openxmlformats-officedocument.presentationml.template.main+xml)" + tail},
        {"application/vnd.openxmlformats-officedocument.presentationml.slideshow.main+xml",
         "this is a slide show (application/vnd.openxmlformats-officedocument.presentationml.slideshow.main+xml)" + tail},
        {"application/xml", "this is not a plain presentation (application/xml)" + tail},
    };
    for (const Case& c : cases) {
        DeckSpec d = one_slide();
        d.content_type = c.type;
        EXPECT_EQ(open_error(d), c.expected) << c.type.value_or("(none)");
    }
    // Leaving out the content types part altogether also counts as having no declared type.
    DeckSpec none = one_slide();
    none.content_types_part = false;
    EXPECT_EQ(open_error(none), "ok 1");

    // The override's part name is matched ignoring case and leading slashes;
    // one without ContentType is no plain presentation.
    auto with_override = [](std::string override_xml) {
        std::vector<testzip::Entry> entries = deck_entries(one_slide());
        // This relies on deck_entries putting the content types part first. Its whole text is
        // replaced, so the given elements are the only declarations in the package.
        entries[0].data = R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)" +
                          override_xml + "</Types>";
        lib::Result<pkg::Package> p = pkg::open_package(testzip::build(entries));
        auto e = pptx::open_deck(*p);
        return e ? std::string("ok") : e.error().display();
    };
    EXPECT_EQ(with_override(R"(<Override PartName="/ppt/Presentation.XML" ContentType="application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml"/>)"),
              "this is a macro-enabled presentation (application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml)" + tail);
    // The missing attribute reads as an empty type, hence the empty parentheses. An override that
    // names the main part is thus not the same as having no override, which would be accepted.
    EXPECT_EQ(with_override(R"(<Override PartName="//ppt/presentation.xml"/>)"),
              "this is not a plain presentation ()" + tail);
    // Neither element declares the main part: a Default is passed over even when it carries a
    // PartName, and the Override names another part. The odd type "x" is therefore never held
    // against the presentation.
    EXPECT_EQ(with_override(R"(<Default PartName="/ppt/presentation.xml" ContentType="x"/><Override PartName="/ppt/other.xml" ContentType="x"/>)"),
              "ok");
}

TEST(PptxDeck, SlideOrderRelationshipsAndRefusals) {
    DeckSpec d;
    d.slides = {{slide(sp(para("one"))), std::nullopt}, {slide(sp(para("two"))), std::nullopt}};
    // List position decides the order, not the numbers: rId3 comes first, so sl1 is the second
    // part, "two", although its id 257 is the higher one. The extLst in between takes up no slide
    // number.
    d.sld_id_list = R"(<p:sldId id="257" r:id="rId3"/><p:extLst/><p:sldId id="256" r:id="rId2"/>)";
    EXPECT_EQ(see(d, options("sl1.sh1.p1")), "p1 \"two\"");
    // Two entries may name one part.
    d.sld_id_list = R"(<p:sldId id="257" r:id="rId2"/><p:sldId id="256" r:id="rId2"/>)";
    EXPECT_EQ(see(d), "deck.pptx pptx 2 slides\nsl1\n  sh1 box \"one\"\nsl2\n  sh1 box \"one\"");

    struct Case {
        std::string list;
        std::string extra_rels;
        std::string expected;
    };
    // Entries here mostly omit the id attribute and still get as far as the relationship lookup,
    // so only r:id matters. A relationship counts only if its type is slide and its target is
    // internal: the slideLayout case fails although its target exists. An empty list is a valid
    // deck of no slides.
    const Case cases[] = {
        {"", "", "ok 0"},
        {R"(<p:sldId id="256" id2="rId2"/>)", "", "a slide entry has no r:id"},
        {R"(<p:sldId id="256" r:id="rId9"/>)", "", "slide rId9 has no relationship"},
        {R"(<p:sldId r:id="rId7"/>)",
         fmt::format(R"(<Relationship Id="rId7" Type="{}slideLayout" Target="slides/slide1.xml"/>)", REL),
         "slide rId7 has no relationship"},
        {R"(<p:sldId r:id="rId7"/>)",
         fmt::format(R"(<Relationship Id="rId7" Type="{}slide" Target="http://x/s.xml" TargetMode="External"/>)", REL),
         "slide rId7 has no relationship"},
        {R"(<p:sldId r:id="rId7"/>)",
         fmt::format(R"(<Relationship Id="rId7" Type="{}slide" Target="slides/missing.xml"/>)", REL),
         "package has no part ppt/slides/missing.xml"},
        // Names from relationships reach the message in a visible form.
        {"<p:sldId r:id=\"r\x1b\"/>",
         fmt::format("<Relationship Id=\"r\x1b\" Type=\"{}slide\" Target=\"slides/\x1b[2J.xml\"/>", REL),
         "package has no part ppt/slides/\\u{1B}[2J.xml"},
        {"<p:sldId r:id=\"r\x1b\"/>", "", "slide r\\u{1B} has no relationship"},
    };
    for (const Case& c : cases) {
        DeckSpec e = one_slide();
        e.sld_id_list = c.list;
        e.extra_rels = c.extra_rels;
        EXPECT_EQ(open_error(e), c.expected) << c.list;
    }

    DeckSpec no_tree = one_slide();
    no_tree.slides[0].xml = fmt::format("<p:sld{}/>", NS);
    EXPECT_EQ(open_error(no_tree), "slide 1 (ppt/slides/slide1.xml): slide has no shape tree");
    // The slide message gives the root's name without its prefix, while the main part's message
    // below keeps it, as <p:sldLayout>.
    no_tree.slides[0].xml = "<p:sldLayout/>";
    EXPECT_EQ(open_error(no_tree), "slide 1 (ppt/slides/slide1.xml): not a slide (<sldLayout>)");
    DeckSpec bad_notes = one_slide();
    bad_notes.slides[0].notes = "<p:notes>";
    // rfind with position 0 is a starts-with test, so whatever the parser adds after this text is
    // left open. The whole message is printed on failure.
    EXPECT_EQ(open_error(bad_notes).rfind("notes of slide 1: XML ended inside <p:notes>", 0), 0u)
        << open_error(bad_notes);

    std::vector<testzip::Entry> entries = deck_entries(one_slide());
    for (testzip::Entry& e : entries)
        if (e.name == "ppt/presentation.xml") e.data = "<p:sldLayout xmlns:p=\"x\"/>";
    auto p = pkg::open_package(testzip::build(entries));
    EXPECT_EQ(pptx::open_deck(*p).error().display(), "main part is not a presentation (<p:sldLayout>)");
}

TEST(PptxDeck, NotesPartsAndHiddenFlags) {
    DeckSpec d;
    // Only the exact values "0" and "false" hide a slide. The comparison is case-sensitive, so
    // "False" leaves it visible, as does a missing attribute.
    for (const char* show : {"", R"( show="0")", R"( show="false")", R"( show="False")", R"( show="true")"})
        d.slides.push_back({slide("", show), notes_page(sp(para("n"), "body"))});
    std::unique_ptr<Loaded> l = load(d);
    ASSERT_EQ(l->deck.slides.size(), 5u);
    const bool hidden[] = {false, true, true, false, false};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(l->deck.slides[i].hidden, hidden[i]) << i;
    EXPECT_EQ(l->entries[0].notes_part, "ppt/notesSlides/notesSlide1.xml");
    EXPECT_TRUE(l->deck.slides[0].notes);

    // A notes relationship whose part is missing leaves the slide without notes.
    std::vector<testzip::Entry> entries = deck_entries(d);
    // Only the part goes; slide 2 keeps its relationship to it. Entries count from 0, so [1] below
    // is slide 2, and [2] shows that the next slide's notes are unaffected.
    std::erase_if(entries, [](const testzip::Entry& e) { return e.name == "ppt/notesSlides/notesSlide2.xml"; });
    auto p = pkg::open_package(testzip::build(entries));
    auto e = pptx::open_deck(*p);
    ASSERT_TRUE(e) << e.error().display();
    EXPECT_FALSE((*e)[1].notes_part);
    EXPECT_FALSE((*e)[1].notes_bytes);
    EXPECT_TRUE((*e)[2].notes_part);
}

TEST(PptxDeck, EntriesKeepTheArchivesOwnNames) {
    // The relationship names the parts in another case than the archive
    // stores them; the entries keep the stored names, which edits must write.
    std::vector<testzip::Entry> entries = deck_entries([] {
        DeckSpec d;
        d.slides = {{slide(sp(para("x"))), notes_page(sp(para("n"), "body"))}};
        return d;
    }());
    for (testzip::Entry& e : entries) {
        if (e.name == "ppt/_rels/presentation.xml.rels") {
            std::size_t at = e.data.find("slides/slide1.xml");
            // 17 is the length of slides/slide1.xml, and 15 below that of notesSlide1.xml. If the
            // text weren't found, replace would throw on npos, so a changed fixture can't quietly
            // turn this into a test of matching names.
            e.data.replace(at, 17, "Slides/SLIDE1.xml");
        }
        if (e.name == "ppt/slides/_rels/slide1.xml.rels") {
            std::size_t at = e.data.find("notesSlide1.xml");
            e.data.replace(at, 15, "NotesSlide1.XML");
        }
    }
    auto p = pkg::open_package(testzip::build(entries));
    auto e = pptx::open_deck(*p);
    ASSERT_TRUE(e) << e.error().display();
    EXPECT_EQ((*e)[0].slide_part, "ppt/slides/slide1.xml");
    EXPECT_EQ((*e)[0].notes_part, "ppt/notesSlides/notesSlide1.xml");
    EXPECT_TRUE(pkg::find_part(*p, (*e)[0].slide_part));
}

TEST(PptxDeck, InflatedBytesAreCountedAcrossParts) {
    // Many slides each well under the part cap: past the request's limit the
    // see fails naming the package, before the next part is read.
    DeckSpec d;
    // Each slide inflates to just over 300,000 bytes. Three make about 900,000, under the limit of
    // 1,048,576, and a fourth would pass it. All eight come to about 2.4 million, which fits the
    // 4,194,304 used further down.
    std::string filler = "<!--" + std::string(300000, ' ') + "-->";
    for (int i = 0; i < 8; ++i) d.slides.push_back({slide(filler), std::nullopt});
    lib::Result<pkg::Package> p = pkg::open_package(deck_bytes(d));
    ASSERT_TRUE(p);
    p->name = "many.pptx";
    p->inflate_limit = 1u << 20;
    auto r = pptx::see(*p, "many.pptx", options());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(),
              "many.pptx unpacks to more than 1 MB in one request; quirepad won't read more of it");
    // The part that would cross the limit is not added to the count, so the total stays within it
    // even after the failure.
    EXPECT_LE(p->inflated, 1u << 20);

    // Under the limit every part is read and counted.
    lib::Result<pkg::Package> q = pkg::open_package(deck_bytes(d));
    q->inflate_limit = 4u << 20;
    EXPECT_TRUE(pptx::see(*q, "many.pptx", options()));
    EXPECT_GT(q->inflated, 8u * 300000u);

    // The count is the package store's own: every format has it.
    lib::Result<pkg::Package> r2 = pkg::open_package(deck_bytes(d));
    // A newly opened package starts its own count. With no name set, the message says "the
    // package" where the one above says many.pptx.
    r2->inflate_limit = 1u << 20;
    EXPECT_TRUE(pkg::read_part(*r2, "ppt/slides/slide3.xml"));
    EXPECT_TRUE(pkg::read_part(*r2, "ppt/slides/slide4.xml"));
    EXPECT_TRUE(pkg::read_part(*r2, "ppt/slides/slide1.xml"));
    // The fourth read fails though slide 2 is no larger than the others: the count adds up over
    // separate read_part calls, in whatever order the parts are read.
    auto second = pkg::read_part(*r2, "ppt/slides/slide2.xml");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().display(),
              "the package unpacks to more than 1 MB in one request; quirepad won't read more of it");
}

}  // namespace
