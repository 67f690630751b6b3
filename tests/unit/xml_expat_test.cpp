// Differential test: every element's offsets, name, attributes and (for
// leaves) text must match what expat reports for the same well-formed part.

#include <gtest/gtest.h>

#include <expat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "xml/xml.hpp"

namespace {

// What expat saw of one element, with offsets that mean the same as those of xml::Node so the two
// can be compared field by field.
struct Seen {
    std::string name;
    std::size_t start = 0, inner_start = 0, inner_end = 0, end = 0;
    bool self_closing = false;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::string text;  // character data directly inside, for leaves
    bool has_child = false;
};

struct ExpatRun {
    XML_Parser parser = nullptr;
    std::vector<Seen> elements;
    // Indexes into elements of those not yet closed, innermost last. Pointers would not do,
    // because elements moves its contents as it grows.
    std::vector<std::size_t> open;
};

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** atts) {
    auto* run = static_cast<ExpatRun*>(data);
    Seen s;
    s.name = name;
    s.start = static_cast<std::size_t>(XML_GetCurrentByteIndex(run->parser));
    // During a start event expat's byte count is the length of the tag, so this is the first byte
    // after it.
    s.inner_start = s.start + static_cast<std::size_t>(XML_GetCurrentByteCount(run->parser));
    // expat passes names and values in turns, with a null pointer at the end.
    for (int i = 0; atts[i]; i += 2) s.attrs.emplace_back(atts[i], atts[i + 1]);
    if (!run->open.empty()) run->elements[run->open.back()].has_child = true;
    // The index is taken before the push below, so it is the place the new element will get.
    run->open.push_back(run->elements.size());
    run->elements.push_back(std::move(s));
}

void XMLCALL on_end(void* data, const XML_Char*) {
    auto* run = static_cast<ExpatRun*>(data);
    Seen& s = run->elements[run->open.back()];
    run->open.pop_back();
    auto count = XML_GetCurrentByteCount(run->parser);
    // For <b/> expat reports an end event that covers no bytes, whereas </b> has a length. The
    // content of an empty tag is therefore an empty range right after the tag.
    if (count == 0) {  // the end of an empty-element tag
        s.self_closing = true;
        s.inner_end = s.end = s.inner_start;
    } else {
        s.inner_end = static_cast<std::size_t>(XML_GetCurrentByteIndex(run->parser));
        s.end = s.inner_end + static_cast<std::size_t>(count);
    }
}

void XMLCALL on_text(void* data, const XML_Char* s, int len) {
    auto* run = static_cast<ExpatRun*>(data);
    // expat may hand over one stretch of text in several calls, so the pieces are appended.
    if (!run->open.empty()) run->elements[run->open.back()].text.append(s, static_cast<std::size_t>(len));
}

std::vector<Seen> run_expat(const std::string& bytes) {
    ExpatRun run;
    run.parser = XML_ParserCreate(nullptr);
    // The handlers get the address of run and ask its parser for offsets, so both must be in place
    // before XML_Parse.
    XML_SetUserData(run.parser, &run);
    XML_SetElementHandler(run.parser, on_start, on_end);
    XML_SetCharacterDataHandler(run.parser, on_text);
    bool ok = XML_Parse(run.parser, bytes.data(), static_cast<int>(bytes.size()), 1) == XML_STATUS_OK;
    // The error has to be read before the parser is freed.
    std::string err = ok ? "" : XML_ErrorString(XML_GetErrorCode(run.parser));
    XML_ParserFree(run.parser);
    // A fatal assertion cannot be used in a function that returns a value, so the elements seen so
    // far are returned after a failure.
    EXPECT_TRUE(ok) << "expat refused the part: " << err;
    return run.elements;
}

// Both lists are in the order of the start tags, so element i of one is element i of the other;
// the size is asserted first to keep that indexing in range.
void compare_with_expat(const std::string& bytes) {
    std::vector<Seen> want = run_expat(bytes);
    auto tree = xml::parse(bytes);
    ASSERT_TRUE(tree) << tree.error().display();
    ASSERT_EQ(tree->size(), want.size());
    for (xml::NodeIndex i = 0; i < tree->size(); ++i) {
        const xml::Node& n = tree->node(i);
        const Seen& s = want[i];
        SCOPED_TRACE(::testing::Message() << "element " << i << " <" << s.name << "> at " << s.start);
        EXPECT_EQ(tree->name(i), s.name);
        EXPECT_EQ(n.start, s.start);
        EXPECT_EQ(n.inner_start, s.inner_start);
        EXPECT_EQ(n.inner_end, s.inner_end);
        EXPECT_EQ(n.end, s.end);
        EXPECT_EQ(n.self_closing, s.self_closing);
        auto attrs = tree->attrs(i);
        ASSERT_EQ(attrs.size(), s.attrs.size());
        for (std::size_t k = 0; k < attrs.size(); ++k) {
            EXPECT_EQ(attrs[k].name, s.attrs[k].first);
            // expat normalises white space in values; compare the others.
            if (attrs[k].value.find_first_of("\t\n\r") == std::string_view::npos) {
                EXPECT_EQ(attrs[k].value, s.attrs[k].second);
            }
        }
        std::string_view inner = tree->src.substr(n.inner_start, n.inner_end - n.inner_start);
        // Seen::text holds just the characters directly inside an element, so only leaves are
        // compared, and a leaf with a CDATA section is left out too.
        if (!s.has_child && inner.find("<![CDATA[") == std::string_view::npos) {
            EXPECT_EQ(xml::inner_text(*tree, i), s.text);
        }
    }
    EXPECT_TRUE(xml::check_well_formed(bytes));
}

std::string read_file(const std::filesystem::path& p) {
    // Binary mode keeps line ends as they are; a translated CR LF would shift the offsets.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(XmlExpat, RealPartsMatchExpatOffsets) {
    std::filesystem::path dir = std::filesystem::path(QUIREPAD_FIXTURES) / "xml";
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".xml") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    // Without a minimum, an empty fixture folder would let the test pass with nothing compared.
    ASSERT_GE(files.size(), 5u);
    for (const auto& f : files) {
        SCOPED_TRACE(f.filename().string());
        std::string bytes = read_file(f);
        compare_with_expat(bytes);
        // The mark moves each offset by three bytes, and both parsers have to count it.
        compare_with_expat("\xEF\xBB\xBF" + bytes);
    }
}

TEST(XmlExpat, HandWrittenPartsMatchExpatOffsets) {
    // The text &amp; CR LF &#13; &#xD; CR CR LF has to read as an ampersand, LF, CR, CR, LF, LF:
    // written line ends become LF, the two references stay CR.
    const std::vector<std::string> parts = {
        "<a><b/></a>",
        "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- lead -->\n<r a='1'>\n  <x y = \"2\" />\n</r >\n",
        "<r><![CDATA[<not-a-tag>]]><c>t &amp; &lt;u&gt; &#x263A;&#9731;</c></r>",
        // Line ends: CR LF and a lone CR are LF to expat; a CR written as a
        // reference is a CR.
        "<w:p xmlns:w='urn:w'><w:t>line one\r\nline two today</w:t><w:t>a\rb\r</w:t>"
        "<w:t>&amp;\r\n&#13;&#xD;\r\r\n</w:t><w:t xml:space='preserve'>\r</w:t></w:p>",
        "<si><t><![CDATA[x\r\ny]]></t></si>",
        "<w:document xmlns:w='urn:w'><w:body><w:p><w:r><w:t xml:space='preserve'> a </w:t></w:r></w:p>"
        "<w:p/><w:sectPr w:rsidR='00A1'/></w:body></w:document>",
        "<row r=\"1\" spans=\"1:3\"><c r=\"A1\" s=\"1\" t=\"s\"><v>12</v></c><c r=\"B1\"><f>SUM(A1:A9)&gt;0</f></c></row>",
        "<a b='&quot;x&apos;' c=\"&lt;&gt;\"><?pi target?><d>caf\xC3\xA9</d></a>",
    };
    for (const auto& p : parts) {
        SCOPED_TRACE(p.substr(0, 60));
        compare_with_expat(p);
    }
}

// No handlers are set, since only the verdict is wanted.
bool expat_accepts(const std::string& bytes) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    bool ok = XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

TEST(XmlExpat, ReferencesExpatRefusesAreRefused) {
    // Names that XML does not define without a declaration, such as nbsp, and numbers that are no
    // XML character: zero and the surrogate D800.
    const std::vector<std::string> parts = {
        "<a>&bogus;</a>",
        "<a>x &nbsp; &quot;y&quot;</a>",
        "<a b='&co;'/>",
        "<a>&#0;</a>",
        "<a>&#xD800;</a>",
        "<a b='x &amp; &#0;'/>",
    };
    for (const auto& p : parts) {
        SCOPED_TRACE(p);
        // expat's own refusal is checked first, so the list cannot drift from what it is measured
        // against.
        EXPECT_FALSE(expat_accepts(p));
        auto tree = xml::parse(p);
        ASSERT_FALSE(tree);
        EXPECT_TRUE(tree.error().display().starts_with("XML part is not well-formed: ")) << tree.error().display();
        EXPECT_FALSE(xml::check_well_formed(p));
    }
}

}  // namespace
