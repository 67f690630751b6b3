// The format words of a presentation run (link, b, i, u, strike, caps,
// smallCaps, super, sub) from the spans and links around it and the text
// styles they name, and the labels of the runs line.

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "lib/text_fns.hpp"
#include "lib/unicode.hpp"
#include "lib/utf8.hpp"
#include "odp/odp.hpp"

namespace odp {

namespace {

// Turns the spans and links around a text run into short words such as "b,u". run_format climbs
// from the run's owner to its paragraph, resolves each style name it meets to a chain of styles,
// and tests the value of one property after another against the small predicates here. run_labels
// then puts the words behind the quoted text of each piece. The words are views of string
// literals, so they can be kept and compared without copies.
bool off_value(std::string_view v) { return v == "normal" || v == "false" || v == "none"; }

// Takes "bold" or a plain number from 600 up: "+700" is bold, "500" isn't, and "bolder" fails the
// digit test.
bool bold_weight(std::string_view v) {
    if (v == "bold") return true;
    if (v.starts_with('+')) v.remove_prefix(1);
    if (v.empty()) return false;
    for (char c : v)
        if (c < '0' || c > '9') return false;
    std::uint32_t n = 0;
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // A number too large for 32 bits makes from_chars report an error, so it doesn't count as
    // bold.
    return ec == std::errc() && ptr == v.data() + v.size() && n >= 600;
}

// The first token of the value, Unicode white space separating tokens.
std::string_view first_token(std::string_view v) {
    std::size_t i = 0;
    std::size_t start = std::string_view::npos;
    while (i < v.size()) {
        // The start of the code point is kept because next_code_point moves i past it; the token
        // must end before a white space character of several bytes, not inside or after it.
        std::size_t at = i;
        char32_t cp = lib::next_code_point(v, i);
        bool white = lib::is_white_space(cp);
        if (start == std::string_view::npos) {
            if (!white) start = at;
        } else if (white) {
            return v.substr(start, at - start);
        }
    }
    return start == std::string_view::npos ? std::string_view() : v.substr(start);
}

// The sign of a percentage token ("58%", "-33%"): 1, -1, or 0 for zero or
// anything that is not one.
int percent_sign(std::string_view token) {
    if (!token.ends_with('%')) return 0;
    std::string_view num = token.substr(0, token.size() - 1);
    // from_chars takes a minus sign but no plus sign, so the plus goes first.
    if (num.starts_with('+')) num.remove_prefix(1);
    if (num.empty()) return 0;
    double d = 0;
    auto [ptr, ec] = std::from_chars(num.data(), num.data() + num.size(), d);
    // The whole number must be read: "5x%" stops at the x and gives 0.
    if (ec != std::errc() || ptr != num.data() + num.size()) return 0;
    return d > 0 ? 1 : d < 0 ? -1 : 0;
}

// "super 58%" gives super by its word and "-33% 58%" gives sub by its sign, while "0% 100%" gives
// no word, since the second token, a size, isn't looked at.
std::optional<std::string_view> position_word(std::string_view v) {
    std::string_view token = first_token(v);
    if (token.empty()) return std::nullopt;
    int sign = percent_sign(token);
    if (token.starts_with("super") || sign > 0) return "super";
    if (token.starts_with("sub") || sign < 0) return "sub";
    return std::nullopt;
}

// The value of the property along the chain: the first style that sets it decides.
std::optional<std::string_view> chain_value(const std::vector<const odf::OdfStyle*>& chain,
                                            std::string_view local) {
    for (const odf::OdfStyle* s : chain)
        if (std::optional<std::string_view> v = s->property(local)) return v;
    return std::nullopt;
}

}  // namespace

std::string run_format(const OdpPresentation& m, NodeIndex owner, NodeIndex paragraph) {
    const xml::XmlTree& t = m.tree;
    const odf::OdfPrefixes& p = m.prefixes;
    std::vector<std::string_view> words;
    // The climb stops before the paragraph, so the paragraph's own style adds no words; they tell
    // how a run differs inside it.
    for (std::optional<NodeIndex> node = owner; node && *node != paragraph; node = t.parent(*node)) {
        if (odf::is_element(t, *node, p.text, "a")) words.emplace_back("link");
        std::optional<std::string_view> style =
            xml::attr_by_prefixed_name(t, *node, p.text, "style-name");
        if (!style) continue;
        std::vector<const odf::OdfStyle*> chain = odf::style_chain(m.styles, "text", *style);
        if (chain.empty()) continue;
        // Each property is looked up along the chain by itself, so a style that sets just the
        // weight still takes its slant from a parent style.
        if (auto v = chain_value(chain, "font-weight"); v && bold_weight(*v)) words.push_back("b");
        if (auto v = chain_value(chain, "font-style"); v && !off_value(*v)) words.push_back("i");
        if (auto v = chain_value(chain, "text-underline-style"); v && !off_value(*v))
            words.push_back("u");
        if (auto v = chain_value(chain, "text-line-through-style"); v && !off_value(*v))
            words.push_back("strike");
        if (auto v = chain_value(chain, "text-transform"); v && *v == "uppercase")
            words.push_back("caps");
        if (auto v = chain_value(chain, "font-variant"); v && *v == "small-caps")
            words.push_back("smallCaps");
        if (auto v = chain_value(chain, "text-position"))
            if (std::optional<std::string_view> w = position_word(*v)) words.push_back(*w);
    }
    std::string out;
    std::vector<std::string_view> seen;
    for (std::string_view w : words) {
        // Nested spans can name the same word twice; the first stays, so b, i, b becomes "b,i".
        // The search is linear, as there are at most nine different words.
        if (std::find(seen.begin(), seen.end(), w) != seen.end()) continue;
        seen.push_back(w);
        if (!out.empty()) out += ',';
        out += w;
    }
    return out;
}

// any_format is set to true here but not to false, so a caller can gather it over several calls
// and must set its start value.
std::vector<std::string> run_labels(const std::vector<RunPiece>& pieces,
                                    const OdpPresentation& m, NodeIndex paragraph,
                                    bool& any_format) {
    std::vector<std::string> out;
    out.reserve(pieces.size());
    for (const RunPiece& piece : pieces) {
        // A marker shows as it stands, without quotes, which sets it apart from text that happens
        // to look the same.
        std::string label = piece.marker ? piece.text : lib::quote_cut(piece.text, 60);
        std::string words = run_format(m, piece.owner, paragraph);
        if (!words.empty()) {
            fmt::format_to(std::back_inserter(label), "[{}]", words);
            any_format = true;
        }
        out.push_back(std::move(label));
    }
    return out;
}

}  // namespace odp
