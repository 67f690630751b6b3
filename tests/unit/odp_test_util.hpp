/*
 * Builds OpenDocument presentations as strings and runs them through the reader, so a test can
 * state its input and expected text side by side. The small builders nest: paragraphs go into
 * frames or notes, those into pages, and pages into a content.xml, which is then zipped with a
 * manifest or handed straight to the model builder. The see helpers join opening and rendering
 * into one call and return failures as text too. Markup is pasted in unescaped at every level, so
 * callers can pass nested elements but must escape a literal & or < themselves.
 */
#pragma once
// Helpers of the presentation tests: packages built in memory around a
// content.xml (and styles.xml and a manifest), the model, and see on them.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "roads/roads.hpp"
#include "odf/odf.hpp"
#include "odp/odp.hpp"
#include "pkg/pkg.hpp"
#include "zip_builder.hpp"

namespace odptest {

// Starts with a space so that it can directly follow an element name in a format string, as in
// `<office:document-content{}>`.
inline constexpr std::string_view NAMESPACES =
    R"( xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0")"
    R"( xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0")"
    R"( xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0")"
    R"( xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0")"
    R"( xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0")"
    R"( xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0")"
    R"( xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0")"
    R"( xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0")"
    R"( xmlns:smil="urn:oasis:names:tc:opendocument:xmlns:smil-compatible:1.0")"
    R"( xmlns:anim="urn:oasis:names:tc:opendocument:xmlns:animation:1.0")"
    R"( xmlns:dr3d="urn:oasis:names:tc:opendocument:xmlns:dr3d:1.0")"
    R"( xmlns:xlink="http://www.w3.org/1999/xlink")";

// A manifest with the given file entries after the root and content entries.
inline std::string manifest(std::string_view entries = "") {
    return fmt::format(
        R"(<?xml version="1.0" encoding="UTF-8"?>)"
        R"(<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3">)"
        R"(<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.presentation"/>)"
        R"(<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>)"
        R"({}</manifest:manifest>)",
        entries);
}

// A manifest entry of a chart object.
inline std::string chart_entry(std::string_view path) {
    return fmt::format(
        R"(<manifest:file-entry manifest:full-path="{}" manifest:media-type="application/vnd.oasis.opendocument.chart"/>)",
        path);
}

// A content.xml around the given office:presentation content.
inline std::string content(std::string_view pages, std::string_view automatic_styles = "") {
    // The arguments are in document order, styles before pages, which is the reverse of the
    // parameter order.
    return fmt::format(
        R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content{}>)"
        R"(<office:automatic-styles>{}</office:automatic-styles>)"
        R"(<office:body><office:presentation>{}</office:presentation></office:body></office:document-content>)",
        NAMESPACES, automatic_styles, pages);
}

inline std::string styles(std::string_view common) {
    return fmt::format(
        R"(<?xml version="1.0" encoding="UTF-8"?><office:document-styles{}>)"
        R"(<office:styles>{}</office:styles></office:document-styles>)",
        NAMESPACES, common);
}

// The attributes follow the tag name with nothing between, so a non-empty `attrs` must bring its
// own leading space: ` draw:name="a"` gives `<draw:page draw:name="a">`. The same holds for
// text_frame.
inline std::string page(std::string_view inner, std::string_view attrs = "") {
    return fmt::format("<draw:page{}>{}</draw:page>", attrs, inner);
}

// A frame with a text box holding the paragraphs.
inline std::string text_frame(std::string_view paragraphs, std::string_view attrs = "") {
    return fmt::format("<draw:frame{}><draw:text-box>{}</draw:text-box></draw:frame>", attrs,
                       paragraphs);
}

inline std::string para(std::string_view text) { return fmt::format("<text:p>{}</text:p>", text); }

inline std::string notes(std::string_view paragraphs) {
    return fmt::format(
        R"(<presentation:notes><draw:page-thumbnail presentation:class="page"/>)"
        R"(<draw:frame presentation:class="notes"><draw:text-box>{}</draw:text-box></draw:frame>)"
        R"(</presentation:notes>)",
        paragraphs);
}

// The entries of an .odp: mimetype (stored, first), manifest, content and,
// when given, styles.
inline std::vector<testzip::Entry> entries(std::string content_xml,
                                           std::optional<std::string> styles_xml = std::nullopt,
                                           std::string manifest_xml = manifest(),
                                           std::string mimetype = std::string(odf::ODP_MIMETYPE)) {
    // The three parts that are always there get fixed slots, which keeps mimetype at index 0;
    // styles.xml can only come fourth.
    std::vector<testzip::Entry> out(3);
    out[0].name = "mimetype";
    out[0].data = std::move(mimetype);
    // Zip method 0 means stored without compression, which OpenDocument asks of the mimetype
    // entry.
    out[0].method = 0;
    out[1].name = "META-INF/manifest.xml";
    out[1].data = std::move(manifest_xml);
    out[2].name = "content.xml";
    out[2].data = std::move(content_xml);
    // An empty string still adds an empty styles.xml; only nullopt leaves the part out. The
    // default manifest doesn't list styles.xml either way.
    if (styles_xml) {
        out.emplace_back();
        out.back().name = "styles.xml";
        out.back().data = std::move(*styles_xml);
    }
    return out;
}

inline lib::SeeOptions options(std::optional<std::string> ref = std::nullopt,
                               std::uint64_t budget = 4000, bool full = false) {
    lib::SeeOptions o;
    o.ref = std::move(ref);
    o.budget = budget;
    o.full = full;
    return o;
}

// Puts success and failure into one string, so a test can compare either with a single EXPECT_EQ.
inline std::string show(const lib::Result<std::string>& r) {
    return r ? *r : "error: " + r.error().display();
}

// The entry point for packages with an unusual manifest, mimetype or extra parts, since the caller
// supplies the whole entry list.
inline std::string see_entries(const std::vector<testzip::Entry>& e,
                               const lib::SeeOptions& o = options(),
                               std::string_view name = "x.odp") {
    lib::Result<pkg::Package> p = pkg::open_package(testzip::build(e));
    if (!p) return "error: " + p.error().display();
    return show(odp::see(*p, name, o));
}

// Uses the default manifest and mimetype; a test that needs others calls entries and see_entries
// itself.
inline std::string see(std::string content_xml, const lib::SeeOptions& o = options(),
                       std::optional<std::string> styles_xml = std::nullopt) {
    return see_entries(entries(std::move(content_xml), std::move(styles_xml)), o);
}

inline std::string see_ref(std::string content_xml, std::string ref) {
    return see(std::move(content_xml), options(std::move(ref)));
}

inline std::string fixture(std::string_view name) {
    return std::string(QUIREPAD_FIXTURES) + "/odp/" + std::string(name);
}

inline std::string see_file(const std::string& path, const lib::SeeOptions& o = options()) {
    lib::Result<std::string> bytes = pkg::read_input(path);
    if (!bytes) return "error: " + bytes.error().display();
    lib::Result<pkg::Package> p = pkg::open_package(std::move(*bytes));
    if (!p) return "error: " + p.error().display();
    // Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole path is the name;
    // `a/b.odp` gives `b.odp`.
    std::string name = path.substr(path.rfind('/') + 1);
    return show(odp::see(*p, name, o));
}

// A content.xml and its model, kept together since the model borrows the bytes.
struct Deck {
    std::string bytes;
    std::string styles;
    odp::OdpPresentation model;
};

// Returns a Deck even when the build fails: the test is marked failed and the model stays default
// constructed. The Deck lives on the heap so that its strings keep their address when the pointer
// is handed on; moving a short string itself could leave views into it dangling.
inline std::unique_ptr<Deck> model_of(std::string content_xml,
                                      std::optional<std::string> styles_xml = std::nullopt,
                                      std::unordered_set<std::string> charts = {},
                                      bool load_styles = true) {
    auto deck = std::make_unique<Deck>();
    // The strings must be in their final place before build_model runs, as the model keeps
    // referring to them.
    deck->bytes = std::move(content_xml);
    std::optional<std::string_view> sv;
    if (styles_xml) {
        deck->styles = std::move(*styles_xml);
        // Views the Deck's copy, not the parameter, which is gone once this function returns.
        sv = deck->styles;
    }
    lib::Result<odp::OdpPresentation> m =
        odp::build_model(deck->bytes, sv, std::move(charts), load_styles);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so can't be used in a
    // function that returns one.
    EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().display());
    if (m) deck->model = std::move(*m);
    return deck;
}

}  // namespace odptest
