#pragma once
// Paragraph style names as Word and OpenDocument text documents share them:
// the short marker the see outline shows, and the loose matching of a style
// named by the user in a style op.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lib {

// Normalised style names (ASCII-lowercased, blanks removed) that get no marker.
inline constexpr std::array<std::string_view, 2> DOCX_PLAIN_STYLES = {"normal", ""};
inline constexpr std::array<std::string_view, 5> ODT_PLAIN_STYLES = {
    "", "standard", "normal", "defaultparagraphstyle", "tablecontents"};

// One style the user may name: its id and its display name (either may be empty).
struct StyleCandidate {
    std::string id;
    std::string name;
};

// The style name ASCII-lowercased with every blank (U+0020) removed.
std::string normalize_style_name(std::string_view name);

// The see marker of a paragraph style: "h" and the level for headings, "li"
// for list paragraphs, nothing for a plain style, else the normalised name.
std::optional<std::string> style_tag(std::string_view name,
                                     std::span<const std::string_view> plain_styles);

// The id (as stored) of the first candidate whose id, name or name without
// blanks equals the wanted name, ASCII case ignored; "h" and one digit also
// stand for "heading" and that digit.
std::optional<std::string> resolve_style_name(std::span<const StyleCandidate> candidates,
                                              std::string_view wanted);

}  // namespace lib
