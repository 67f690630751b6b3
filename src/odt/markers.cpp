// The markers of the see outline: a paragraph's kind (h2, li, or its style's
// name) and the format words of a run (b, i, link, style:Emphasis, 14pt ...).
// They only describe; nothing here is written back into a document.

#include <algorithm>

#include <fmt/format.h>

#include "lib/style_names.hpp"
#include "lib/text_fns.hpp"
#include "lib/unicode.hpp"
#include "odt/odt.hpp"

namespace odt {

namespace {

// Narrows odf::read_unsigned to values up to max. A number above the limit is treated like text
// that isn't a number, so callers have one failure case to handle.
std::optional<std::uint64_t> read_unsigned(std::string_view s, std::uint64_t max) {
    std::optional<std::uint64_t> n = odf::read_unsigned(s);
    if (!n || *n > max) return std::nullopt;
    return n;
}

// The display name wins when the style has one; otherwise the encoded internal name is decoded, so
// both paths give a readable name.
std::string shown_name(const odf::OdfStyle& s) {
    return s.display_name ? *s.display_name : odf::decode_style_name(s.name);
}

bool off_value(std::string_view v) { return v == "normal" || v == "false" || v == "none"; }

// The word a property gives, if any.
std::optional<std::string> property_word(std::string_view property, std::string_view v) {
    // Weights come as a word or a number. "bold", "600" and "700" give b, while "500" gives
    // nothing, like a value that isn't a number.
    if (property == "font-weight") {
        if (v == "bold") return "b";
        std::optional<std::uint64_t> n = read_unsigned(v, 0xFFFFFFFFu);
        if (n && *n >= 600) return "b";
        return std::nullopt;
    }
    if (property == "font-style") return off_value(v) ? std::nullopt : std::optional<std::string>("i");
    if (property == "text-underline-style")
        return off_value(v) ? std::nullopt : std::optional<std::string>("u");
    if (property == "text-line-through-style")
        return off_value(v) ? std::nullopt : std::optional<std::string>("strike");
    if (property == "text-transform")
        return v == "uppercase" ? std::optional<std::string>("caps") : std::nullopt;
    if (property == "font-variant")
        return v == "small-caps" ? std::optional<std::string>("smallCaps") : std::nullopt;
    // These values are words in themselves, so they pass through as written, with control
    // characters escaped because they come from the file.
    if (property == "color" || property == "font-size") return lib::escape_controls(v);
    if (property == "text-position") {
        // Only the leading word counts, so "super 58%" gives super. A value that starts with a
        // number gives no word.
        if (v.starts_with("super")) return "super";
        if (v.starts_with("sub")) return "sub";
        return std::nullopt;
    }
    if (property == "background-color") {
        if (v == "transparent") return std::nullopt;
        return "hl:" + lib::escape_controls(v);
    }
    return std::nullopt;
}

// The order here is the order of the words within one span: a bold and italic span reads b before
// i. A property added here also needs a case in property_word, or it yields nothing.
constexpr std::string_view WORD_PROPERTIES[] = {
    "font-weight",  "font-style", "text-underline-style", "text-line-through-style",
    "text-transform", "font-variant", "color", "font-size", "text-position", "background-color",
};

}  // namespace

std::optional<std::string> style_marker(const OdtModel& m, NodeIndex paragraph) {
    const xml::XmlTree& t = m.tree;
    const odf::OdfPrefixes& p = m.prefixes;
    if (odf::is_element(t, paragraph, p.text, "h")) {
        // A heading's marker comes from its outline level alone and its style is not looked at. A
        // missing, unreadable or too large level leaves n at 1, giving h1.
        std::optional<std::string_view> level = text_attr(m, paragraph, "outline-level");
        std::uint64_t n = 1;
        if (level)
            if (std::optional<std::uint64_t> v = read_unsigned(lib::trim_white_space(*level), 0xFFFFFFFFu))
                n = *v;
        return fmt::format("h{}", n);
    }

    std::optional<std::string> tag;
    if (std::optional<std::string_view> style = text_attr(m, paragraph, "style-name")) {
        std::optional<std::string> shown;
        // Automatic styles carry generated names that mean nothing to a reader, so the walk goes
        // up to the first named style. If the chain holds none, the paragraph's own style name is
        // decoded instead.
        for (const odf::OdfStyle* s : odf::style_chain(m.registry, "paragraph", *style)) {
            if (s->automatic) continue;
            shown = shown_name(*s);
            break;
        }
        if (!shown) shown = odf::decode_style_name(*style);
        tag = lib::style_tag(*shown, lib::ODT_PLAIN_STYLES);
    }

    bool in_list = false;
    // The walk runs to the root and doesn't stop at a table, so a paragraph in a cell of a table
    // inside a list item counts as being in a list.
    for (std::optional<NodeIndex> a = t.parent(paragraph); a; a = t.parent(*a)) {
        if (odf::is_element(t, *a, p.text, "list-item") ||
            odf::is_element(t, *a, p.text, "list-header")) {
            in_list = true;
            break;
        }
    }
    // A list item shows li only when its style says nothing more than that. With any other tag,
    // say from a quotation style, the tag is kept and the list goes unmentioned.
    if (in_list && (!tag || tag->starts_with("list"))) return std::string("li");
    if (!tag) return std::nullopt;
    // Style names come from the file and end up on the caller's terminal.
    return lib::escape_controls(*tag);
}

std::string run_words(const OdtModel& m, NodeIndex owner, NodeIndex paragraph) {
    const xml::XmlTree& t = m.tree;
    const odf::OdfPrefixes& p = m.prefixes;
    std::vector<std::string> words;
    // Climbs from the run's owner to the paragraph, which is left out, so words of inner spans
    // come first. An owner equal to the paragraph gives an empty result.
    for (std::optional<NodeIndex> node = owner; node && *node != paragraph; node = t.parent(*node)) {
        if (odf::is_element(t, *node, p.text, "a")) words.emplace_back("link");
        std::optional<std::string_view> style = text_attr(m, *node, "style-name");
        if (!style) continue;
        std::vector<const odf::OdfStyle*> chain = odf::style_chain(m.registry, "text", *style);
        for (const odf::OdfStyle* s : chain) {
            if (s->automatic) continue;
            std::string shown = shown_name(*s);
            std::string norm = lib::normalize_style_name(shown);
            if (norm != "defaultcharacterstyle" && norm != "defaultparagraphfont")
                words.push_back("style:" + lib::escape_controls(shown));
            break;
        }
        for (std::string_view property : WORD_PROPERTIES) {
            // The nearest style in the chain that sets the property decides, even when its value
            // gives no word. A "normal" weight on the span's style thus hides a bold inherited
            // from its parent.
            for (const odf::OdfStyle* s : chain) {
                std::optional<std::string_view> v = s->property(property);
                if (!v) continue;
                if (std::optional<std::string> word = property_word(property, *v))
                    words.push_back(std::move(*word));
                break;
            }
        }
    }
    std::string out;
    // These views point into words, which must not change while the loop runs. Two nested bold
    // spans give b once, at its first place.
    std::vector<std::string_view> seen;
    for (const std::string& w : words) {
        if (std::find(seen.begin(), seen.end(), w) != seen.end()) continue;
        seen.push_back(w);
        if (!out.empty()) out += ',';
        out += w;
    }
    return out;
}

std::vector<std::string> run_pieces(const OdtModel& m, const std::vector<RunGroup>& groups,
                                    NodeIndex paragraph) {
    std::vector<std::string> out;
    out.reserve(groups.size());
    for (const RunGroup& g : groups) {
        // Only the quoted text is cut to 60; the words are appended after it in brackets, so a
        // long run never loses its format words.
        std::string piece = lib::quote_cut(g.text, 60);
        std::string words = run_words(m, g.owner, paragraph);
        if (!words.empty()) fmt::format_to(std::back_inserter(piece), "[{}]", words);
        out.push_back(std::move(piece));
    }
    return out;
}

}  // namespace odt
