// Opening OpenDocument packages: the refusals in their order, real entry
// names found case-insensitively, the namespace prefixes, and the bound on
// the spaces text:s elements stand for.

#include <string>

#include <gtest/gtest.h>

#include "odf/odf.hpp"
#include "odt_test_util.hpp"

namespace {

using namespace odttest;

// Folds the outcome into one string to compare: "zip: " for a package that won't open, "ok " and
// the part's real name for success, and otherwise the bare refusal.
std::string open_error(const std::vector<testzip::Entry>& e,
                       std::string_view mimetype = odf::ODT_MIMETYPE, std::string_view ext = "odt") {
    lib::Result<pkg::Package> p = pkg::open_package(testzip::build(e));
    if (!p) return "zip: " + p.error().display();
    lib::Result<odf::OdfPart> r = odf::open_package(*p, mimetype, ext);
    return r ? "ok " + r->name : r.error().display();
}

// Takes the list by value, so the caller's entries stay whole. The name is compared exactly, case
// included.
std::vector<testzip::Entry> without(std::vector<testzip::Entry> e, std::string_view name) {
    std::erase_if(e, [&](const testzip::Entry& x) { return x.name == name; });
    return e;
}

TEST(OdfOpenPackage, RefusalsComeInOrder) {
    const std::string body = content(para("x"));
    const std::string mime(odf::ODT_MIMETYPE);
    auto with_mime = [&](std::string m) { return entries(body, std::nullopt, std::move(m)); };
    // Relies on the order in which the helper lists its entries: 0 is the mimetype, 1 the
    // manifest, 2 content.xml and 3 styles.xml. Other tests here index the list in the same way.
    auto with_manifest = [&](std::string manifest) {
        std::vector<testzip::Entry> e = entries(body);
        e[1].data = std::move(manifest);
        return e;
    };
    // Only the thumbnail carries encryption data and content.xml has none, yet the package is
    // refused: one such element anywhere in the manifest is enough.
    const std::string encrypted_thumbnail =
        R"(<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0">)"
        R"(<manifest:file-entry manifest:full-path="content.xml"/>)"
        R"(<manifest:file-entry manifest:full-path="Thumbnails/thumbnail.png">)"
        R"(<manifest:encryption-data manifest:checksum="x"/></manifest:file-entry></manifest:manifest>)";
    // Holds one {} for the type found. As the text is put together at run time, its uses need
    // fmt::runtime to get past the compile-time format check.
    const std::string says = "this .odt says it is '{}', not '" + mime +
                             "'; templates, master documents and other OpenDocument types are "
                             "not supported";
    struct Case {
        std::string what;
        std::vector<testzip::Entry> entries;
        std::string expected;
    };
    // Several cases lack more than one thing, which pins the order. A package holding nothing but
    // a wrong mimetype must complain of the type and not of the absent manifest. Blanks and a line
    // feed around the mimetype are trimmed before the comparison. The encryption element is found
    // by its local name, even under a foo: that isn't declared.
    const Case cases[] = {
        {"no mimetype", without(entries(body), "mimetype"),
         "not an OpenDocument file: this .odt has no mimetype entry"},
        {"template", with_mime(mime + "-template"),
         fmt::format(fmt::runtime(says), mime + "-template")},
        {"empty mimetype", with_mime(""), fmt::format(fmt::runtime(says), "")},
        {"wrong mimetype first, though the rest is missing too",
         {with_mime("application/zip")[0]},
         fmt::format(fmt::runtime(says), "application/zip")},
        {"mimetype with blanks and a line feed", with_mime("  " + mime + "\n"), "ok content.xml"},
        {"no manifest", without(entries(body), "META-INF/manifest.xml"),
         "not an OpenDocument file: this .odt has no META-INF/manifest.xml"},
        {"manifest not well-formed", with_manifest("<manifest:manifest>"),
         "XML ended inside <manifest:manifest>"},
        {"encrypted thumbnail", with_manifest(encrypted_thumbnail),
         "this .odt is password-protected (encrypted); save an unprotected copy first"},
        {"any prefix", with_manifest("<m><foo:encryption-data/></m>"),
         "this .odt is password-protected (encrypted); save an unprotected copy first"},
        {"no content", without(entries(body), "content.xml"),
         "this .odt has no content.xml: package has no part content.xml"},
    };
    for (const Case& c : cases) EXPECT_EQ(open_error(c.entries), c.expected) << c.what;

    // Repeats the last refusal for a spreadsheet, to show that the extension in the message comes
    // from the argument and isn't fixed to .odt.
    std::vector<testzip::Entry> ods = without(entries(body, std::nullopt, std::string(odf::ODS_MIMETYPE)),
                                              "content.xml");
    EXPECT_EQ(open_error(ods, odf::ODS_MIMETYPE, "ods"),
              "this .ods has no content.xml: package has no part content.xml");
}

// A mimetype entry can be of any size; the refusal quotes only its head.
TEST(OdfOpenPackage, ALongMimetypeIsCutInTheRefusal) {
    // 12 characters of "application/", 200 x and one control character make 213. The refusal keeps
    // the first 100, which are the 12 and 88 x, then adds an ellipsis and the full count, so the
    // control character never reaches the message.
    const std::string mime = "application/" + std::string(200, 'x') + "\x1B";
    const std::string got = open_error(entries(content(para("x")), std::nullopt, mime));
    EXPECT_EQ(got, "this .odt says it is 'application/" + std::string(88, 'x') +
                       "\u2026' (213 chars), not 'application/vnd.oasis.opendocument.text'; templates, "
                       "master documents and other OpenDocument types are not supported");
    // 20u << 20 is 20,971,520 characters. The length is still reported in full while the whole
    // message stays below 400 bytes.
    const std::string huge = open_error(entries(content(para("x")), std::nullopt, std::string(20u << 20, 'm')));
    EXPECT_LT(huge.size(), 400u);
    EXPECT_NE(huge.find("(20971520 chars)"), std::string::npos) << huge.substr(0, 300);
}

TEST(OdfOpenPackage, ATextFileIsNotASpreadsheet) {
    // The package is complete and would open as a text document; only the type asked for differs,
    // so the mimetype comparison alone must turn it down.
    EXPECT_EQ(open_error(entries(content(para("x"))), odf::ODS_MIMETYPE, "ods"),
              "this .ods says it is 'application/vnd.oasis.opendocument.text', not "
              "'application/vnd.oasis.opendocument.spreadsheet'; templates, master documents and "
              "other OpenDocument types are not supported");
}

TEST(OdfOpenPackage, PartsAreFoundWhateverTheirCaseAndKeepTheirRealNames) {
    std::vector<testzip::Entry> e =
        entries(content(R"(<text:p text:style-name="Body">Hello</text:p>)"),
                styles(R"(<style:style style:name="Body" style:display-name="Intro" style:family="paragraph"/>)"));
    // Renames the entries by position: mimetype, manifest, content and styles. The lookups ask for
    // the usual spelling, and what they return must carry the name in the zip, since that is the
    // name a part has to be written back under.
    e[0].name = "MimeType";
    e[1].name = "Meta-Inf/Manifest.XML";
    e[2].name = "Content.xml";
    e[3].name = "STYLES.xml";
    EXPECT_EQ(open_error(e), "ok Content.xml");
    lib::Result<pkg::Package> p = pkg::open_package(testzip::build(e));
    ASSERT_TRUE(p);
    lib::Result<std::optional<odf::OdfPart>> s = odf::read_optional_part(*p, "styles.xml");
    // Two layers are tested: the Result says whether reading failed, and the optional inside says
    // whether the part exists at all.
    ASSERT_TRUE(s && *s);
    EXPECT_EQ((*s)->name, "STYLES.xml");
    // The styles were read: the marker comes from the display name.
    EXPECT_EQ(see_entries(e), "name.odt odt 1 paragraph, 0 tables, 0 images\np1 intro \"Hello\"");
}

TEST(OdfPrefixes, ComeFromTheRootAlone) {
    // The tree and its text are gone once the lambda returns, so the prefixes must hold strings of
    // their own. EXPECT is used because ASSERT can't be used in a function that returns a value.
    auto prefixes_of = [](std::string xml) {
        lib::Result<xml::XmlTree> t = xml::parse(xml);
        EXPECT_TRUE(t);
        return odf::read_prefixes(*t);
    };
    const std::string ns = "urn:oasis:names:tc:opendocument:xmlns:";
    // A prefix is kept with its colon, ready to be put in front of a local name. Namespaces the
    // root doesn't declare fall back to the usual prefix, as table: does here, but calcext stays
    // empty, so a caller can tell that it isn't declared.
    odf::OdfPrefixes t = prefixes_of("<r xmlns:t=\"" + ns + "text:1.0\" xmlns:o=\"" + ns +
                                     "office:1.0\" xmlns:g=\"" + ns + "drawing:1.0\"/>");
    EXPECT_EQ(t.text, "t:");
    EXPECT_EQ(t.office, "o:");
    EXPECT_EQ(t.draw, "g:");
    EXPECT_EQ(t.table, "table:");
    EXPECT_EQ(t.calcext, "");

    // A default namespace gives no prefix to use, so the usual text: stands. When two prefixes
    // share a URI, the first declared wins, here a: over b:.
    EXPECT_EQ(prefixes_of("<r xmlns=\"" + ns + "text:1.0\"/>").text, "text:");
    EXPECT_EQ(prefixes_of("<r xmlns:a=\"" + ns + "text:1.0\" xmlns:b=\"" + ns + "text:1.0\"/>").text,
              "a:");
    // The URI must match to its end: text:1.1 is another namespace and leaves the fallback in
    // place.
    EXPECT_EQ(prefixes_of("<r xmlns:x=\"" + ns + "text:1.1\"/>").text, "text:");
    const std::string calc = "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0";
    // The declaration sits on a child of the root and is therefore not seen, even though its
    // prefix is the usual one.
    EXPECT_EQ(prefixes_of("<r><i xmlns:calcext=\"" + calc + "\"/></r>").calcext, "");
    EXPECT_EQ(prefixes_of("<r xmlns:ce=\"" + calc + "\"/>").calcext, "ce:");
}

TEST(OdfPrefixes, AnOddPrefixIsMatchedAndSoIsTheDefaultNamespace) {
    const std::string ns = "urn:oasis:names:tc:opendocument:xmlns:";
    // text:p is not declared here, so that element belongs to no known namespace and its paragraph
    // is left out, which leaves a count of 2. In the other one, the blank after "prefix" and the
    // two from t:s make three.
    std::string odd = "<?xml version=\"1.0\"?><o:document-content xmlns:o=\"" + ns +
                      "office:1.0\" xmlns:t=\"" + ns + "text:1.0\"><o:body><o:text>"
                      "<t:h t:outline-level=\"3\">Odd</t:h><t:p>prefix <t:s t:c=\"2\"/>here</t:p>"
                      "<text:p>not ours</text:p></o:text></o:body></o:document-content>";
    EXPECT_EQ(see(odd), "name.odt odt 2 paragraphs, 0 tables, 0 images\n"
                        "p1 h3 \"Odd\"\n"
                        "p2 \"prefix   here\"");
    std::string unprefixed = "<?xml version=\"1.0\"?><office:document-content xmlns:office=\"" + ns +
                             "office:1.0\" xmlns=\"" + ns +
                             "text:1.0\"><office:body><office:text><p>default</p>"
                             "</office:text></office:body></office:document-content>";
    EXPECT_EQ(see(unprefixed), "name.odt odt 1 paragraph, 0 tables, 0 images\np1 \"default\"");
}

TEST(OdfSpaceBound, RunawaySpacesAreRefusedBeforeTheyAreBuilt) {
    // 200,000 text:s of 10,000 spaces each: two billion spaces from a part of
    // a few megabytes.
    std::string many;
    // One such element takes 24 bytes and stands for 10,000 spaces, so the part is about 4.8
    // million bytes long.
    for (int i = 0; i < 200000; ++i) many += R"(<text:s text:c="10000"/>)";
    std::string xml = content(para(many));
    std::vector<testzip::Entry> e = entries(xml);
    // The odd case proves that the error quotes the entry's real name.
    e[2].name = "Content.xml";
    std::string out = see_entries(e);
    // The limit grows with the part: its size in bytes plus a fixed allowance. A change to either
    // side of that sum changes the number in the message.
    std::string expected = fmt::format(
        "error: Content.xml: its text:s elements stand for more than {} spaces, too many for a "
        "part of {} bytes; quirepad won't expand them",
        xml.size() + odf::SPACE_ALLOWANCE, xml.size());
    EXPECT_EQ(out, expected);

    // Many spaces within the bound are shown; over-large counts are one space.
    std::string fine = content(para("a<text:s text:c=\"10000\"/>b<text:s text:c=\"99999999\"/>c"));
    // The model is built straight from the content, without a styles part. The count of 10,000 is
    // honoured in full, while 99999999 is over the largest count accepted and reads as a single
    // space.
    lib::Result<odt::OdtModel> m = odt::build_model(fine, std::nullopt, true);
    ASSERT_TRUE(m) << m.error().display();
    EXPECT_EQ(odt::paragraph_text(*m, m->paragraphs[0]), "a" + std::string(10000, ' ') + "b c");
}

}  // namespace
