// The texts of one DrawingML paragraph: its plain text with field markers,
// its list-level marker, and the format words of its runs.

#include <charconv>
#include <cstdlib>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "lib/text_fns.hpp"
#include "pptx/pptx.hpp"

namespace pptx {

namespace {

// The markers are UTF-8 bytes for text between single angle quotation marks (U+2039 and U+203A).
constexpr std::string_view SLIDE_NUMBER = "\xE2\x80\xB9#\xE2\x80\xBA";
// The literal is split because a hex escape takes in every hex digit that follows: joined up, the
// "da" of "date" would be read as part of the escape. The "f" and "b" of the next two need the
// same split; "#" is no hex digit.
constexpr std::string_view DATE = "\xE2\x80\xB9" "date" "\xE2\x80\xBA";
constexpr std::string_view FIELD = "\xE2\x80\xB9" "field" "\xE2\x80\xBA";
constexpr std::string_view LINE_BREAK = "\xE2\x80\xB9" "br" "\xE2\x80\xBA";

std::optional<std::string_view> attr(const PptxPart& part, NodeIndex node, std::string_view local) {
    return xml::attr_by_local_name(part.tree, node, local);
}

// A missing attribute and any spelling other than "true" or "1" count as false.
bool is_true(std::optional<std::string_view> v) { return v && (*v == "true" || *v == "1"); }

// An optional sign and ASCII digits, in range of T.
template <class T>
std::optional<T> read_integer(std::string_view s) {
    // from_chars takes a minus sign but no plus, so the plus is stripped by hand. The next check
    // then refuses "+-5", which would otherwise pass as -5, and a lone "+".
    bool plus = s.starts_with('+');
    if (plus) s.remove_prefix(1);
    if (s.empty() || (plus && s.starts_with('-'))) return std::nullopt;
    if (std::is_unsigned_v<T> && s.starts_with('-')) return std::nullopt;
    T value{};
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The whole string must be used up: "12a" stops at the "a" and is refused, as is a number
    // outside the range of T.
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return value;
}

}  // namespace

// Joins the items in the order paragraph_items gives them. A field adds its marker, not the text
// stored in it.
std::string paragraph_text(const PptxPart& part, NodeIndex paragraph) {
    std::string out;
    for (const PptxParagraphItem& item : paragraph_items(part, paragraph)) {
        switch (item.kind) {
            case PptxParagraphItem::Kind::run: out += xml::inner_text(part.tree, item.text); break;
            case PptxParagraphItem::Kind::line_break: out += '\n'; break;
            case PptxParagraphItem::Kind::field: out += field_marker(part, item.node); break;
        }
    }
    return out;
}

// The views returned point to constants, so they stay valid after the part is gone.
std::string_view field_marker(const PptxPart& part, NodeIndex field) {
    std::optional<std::string_view> type = attr(part, field, "type");
    if (!type) return FIELD;
    if (*type == "slidenum") return SLIDE_NUMBER;
    // A prefix match, so "datetime" and "datetime1" both give the date marker.
    if (type->starts_with("datetime")) return DATE;
    return FIELD;
}

// The lvl attribute counts from zero and the marker from one: lvl="1" gives "li2". Level 0, or a
// value read_integer refuses, falls through to the bullet elements below. From level 1 up those
// elements are not looked at.
std::string bullet(const PptxPart& part, NodeIndex paragraph) {
    std::optional<NodeIndex> ppr = xml::child_by_local_name(part.tree, paragraph, "pPr");
    if (!ppr) return {};
    if (std::optional<std::string_view> lvl = attr(part, *ppr, "lvl")) {
        if (std::optional<std::uint64_t> n = read_integer<std::uint64_t>(*lvl); n && *n >= 1) {
            // Adding one to the largest value would wrap to zero and give "li0", so the sum is
            // written out.
            if (*n == std::numeric_limits<std::uint64_t>::max()) return "li18446744073709551616";
            return fmt::format("li{}", *n + 1);
        }
    }
    for (NodeIndex c : part.tree.children(*ppr)) {
        std::string_view local = xml::local_name(part.tree, c);
        if (local == "buChar" || local == "buAutoNum" || local == "buBlip") return "li";
    }
    return {};
}

// The words come in the fixed order of the checks, joined by commas without spaces, as in
// "b,u,super". An empty result means no format word applies, which run_label relies on.
std::string run_format(const PptxPart& part, NodeIndex run) {
    std::optional<NodeIndex> rpr = xml::child_by_local_name(part.tree, run, "rPr");
    if (!rpr) return {};
    std::string out;
    auto word = [&](std::string_view w) {
        if (!out.empty()) out += ',';
        out += w;
    };
    if (is_true(attr(part, *rpr, "b"))) word("b");
    if (is_true(attr(part, *rpr, "i"))) word("i");
    if (std::optional<std::string_view> u = attr(part, *rpr, "u"); u && *u != "none") word("u");
    if (std::optional<std::string_view> s = attr(part, *rpr, "strike"); s && *s != "noStrike")
        word("strike");
    if (std::optional<std::string_view> cap = attr(part, *rpr, "cap")) {
        if (*cap == "all") word("caps");
        else if (*cap == "small") word("smallCaps");
    }
    // The size is in hundredths of a point: 1800 becomes 18 before "pt" is added.
    if (std::optional<std::string_view> sz = attr(part, *rpr, "sz"))
        if (std::optional<float> v = lib::read_float(*sz)) word(lib::shortest_fixed(*v / 100.0f) + "pt");
    // Only the sign matters: 30000 gives "super", -25000 gives "sub", and 0 adds nothing.
    if (std::optional<std::string_view> base = attr(part, *rpr, "baseline")) {
        if (std::optional<std::int32_t> v = read_integer<std::int32_t>(*base)) {
            if (*v > 0) word("super");
            else if (*v < 0) word("sub");
        }
    }
    // Only a solid fill with a direct RGB value is named; other colour elements add no word.
    if (std::optional<NodeIndex> fill = xml::child_by_local_name(part.tree, *rpr, "solidFill"))
        if (std::optional<NodeIndex> rgb = xml::child_by_local_name(part.tree, *fill, "srgbClr"))
            if (std::optional<std::string_view> val = attr(part, *rgb, "val"))
                word("#" + lib::escape_controls(*val));
    if (xml::child_by_local_name(part.tree, *rpr, "hlinkClick")) word("link");
    return out;
}

// The flag tells whether format words were attached in square brackets. A line break returns early
// with its marker and no format, even if it has properties of its own.
std::pair<std::string, bool> run_label(const PptxPart& part, const PptxParagraphItem& item) {
    std::string text;
    std::string format;
    switch (item.kind) {
        case PptxParagraphItem::Kind::line_break: return {std::string(LINE_BREAK), false};
        case PptxParagraphItem::Kind::run:
            text = lib::quote_cut(xml::inner_text(part.tree, item.text), 60);
            format = run_format(part, item.node);
            break;
        case PptxParagraphItem::Kind::field:
            text = std::string(field_marker(part, item.node));
            format = run_format(part, item.node);
            break;
    }
    if (format.empty()) return {std::move(text), false};
    return {fmt::format("{}[{}]", text, format), true};
}

}  // namespace pptx
