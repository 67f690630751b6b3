#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lib/style_names.hpp"

namespace {

TEST(StyleTag, MarkersForBothFormats) {
    const std::span<const std::string_view> docx = lib::DOCX_PLAIN_STYLES;
    const std::span<const std::string_view> odt = lib::ODT_PLAIN_STYLES;
    struct Case { const char* name; std::span<const std::string_view> plain; std::optional<std::string> tag; };
    const Case cases[] = {
        {"Heading 1", docx, "h1"},
        {"heading1", docx, "h1"},
        {"HEADING1", odt, "h1"},
        {"heading 12", docx, "h12"},
        {"heading007", docx, "h007"},
        {"Heading", docx, "heading"},
        {"Heading 1a", docx, "heading1a"},
        {"Heading\t1", docx, "heading\t1"},  // only blanks are removed
        {"Normal", docx, std::nullopt},
        {"Standard", docx, "standard"},
        {"Standard", odt, std::nullopt},
        {"Default Paragraph Style", odt, std::nullopt},
        {"Table Contents", odt, std::nullopt},
        {"", docx, std::nullopt},
        {"", odt, std::nullopt},
        {"   ", docx, std::nullopt},  // normalises to the empty name
        {"List Paragraph", docx, "li"},
        {"List Paragraph", odt, "li"},
        {"Title", docx, "title"},
        {"\xC3\x89tude", docx, "\xC3\x89tude"},  // non-ASCII letters keep their case
    };
    for (const auto& c : cases) EXPECT_EQ(lib::style_tag(c.name, c.plain), c.tag) << c.name;
}

TEST(ResolveStyleName, LooseMatchFirstCandidateWins) {
    const std::vector<lib::StyleCandidate> docx = {
        {"Normal", "Normal"},
        {"Heading1", "heading 1"},
        {"Heading2", "Heading2"},
        {"Quote1", "Quote"},
        {"Quote", "Quote"},
        {"ListParagraph", "List Paragraph"},
        {"Etude", "\xC3\x89tude"},
        {"", ""},
    };
    struct Case { const char* wanted; std::optional<std::string> id; };
    const Case cases[] = {
        {"h1", "Heading1"},
        {"H1", "Heading1"},
        {"heading 1", "Heading1"},   // the lowercased name
        {"HEADING2", "Heading2"},
        {"heading 2", std::nullopt}, // the wanted form keeps its blank
        {"h10", std::nullopt},       // only one digit is a short form
        {"quote", "Quote1"},
        {"listparagraph", "ListParagraph"},
        {"list paragraph", "ListParagraph"},
        {"\xC3\xA9tude", std::nullopt},  // É matches only É: ASCII case only
        {"\xC3\x89TUDE", "Etude"},
        {"", ""},  // only the candidate with an empty id and name
    };
    for (const auto& c : cases)
        EXPECT_EQ(lib::resolve_style_name(docx, c.wanted), c.id) << c.wanted;

    // An odt candidate list: style name and display name.
    const std::vector<lib::StyleCandidate> odt = {
        {"Heading_20_3", "Heading 3"},
        {"P1", "Text body"},
    };
    EXPECT_EQ(lib::resolve_style_name(odt, "h3"), "Heading_20_3");
    EXPECT_EQ(lib::resolve_style_name(odt, "TextBody"), "P1");
    EXPECT_EQ(lib::resolve_style_name(odt, "p1"), "P1");
    EXPECT_EQ(lib::resolve_style_name(odt, "h4"), std::nullopt);
}

}  // namespace
