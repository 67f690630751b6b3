/*
 * Turns short XML fragments into OpenDocument text packages and reduces what the reader makes of
 * them to one string that a test can compare. A fragment goes from para through content into
 * entries, which become zip bytes, an opened package and then the printed text; nothing on that
 * path touches the disk, and only see_file reads a file. Failures come back as text too, so
 * expected errors are compared like expected output. model_of skips the zip and package steps and
 * hands the XML straight to the model builder.
 */
#pragma once
// Helpers of the OpenDocument tests: packages built in memory around a
// content.xml (and styles.xml), the text model, and the see road on them.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "roads/do_road.hpp"
#include "roads/roads.hpp"
#include "odf/odf.hpp"
#include "odt/odt.hpp"
#include "pkg/pkg.hpp"
#include "see_test_util.hpp"
#include "zip_builder.hpp"

namespace odttest {

// Each piece starts with a space because the text is pasted directly after an element name;
// without it the name and the first attribute would run together.
inline constexpr std::string_view NAMESPACES =
    R"( xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0")"
    R"( xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0")"
    R"( xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0")"
    R"( xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0")"
    R"( xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0")"
    R"( xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0")"
    R"( xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0")"
    R"( xmlns:xlink="http://www.w3.org/1999/xlink")";

// This text is fixed, not derived from the entries: it lists the root and content.xml whatever
// else a package holds.
inline constexpr std::string_view MANIFEST =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3">)"
    R"(<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/>)"
    R"(<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>)"
    R"(</manifest:manifest>)";

// A content.xml around the given office:text content, with automatic styles.
inline std::string content(std::string_view body, std::string_view automatic_styles = "") {
    // The arguments are pasted in unescaped, so they can carry markup, and a literal & or < must
    // already be escaped by the caller. The styles come before the body in the XML, hence the
    // order opposite to the parameters.
    return fmt::format(
        R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content{}>)"
        R"(<office:automatic-styles>{}</office:automatic-styles>)"
        R"(<office:body><office:text>{}</office:text></office:body></office:document-content>)",
        NAMESPACES, automatic_styles, body);
}

// A styles.xml holding the given common styles.
inline std::string styles(std::string_view common) {
    return fmt::format(
        R"(<?xml version="1.0" encoding="UTF-8"?><office:document-styles{}>)"
        R"(<office:styles>{}</office:styles></office:document-styles>)",
        NAMESPACES, common);
}

// The text is not escaped, so spans or entity references may be nested in it: para("a&amp;b")
// gives <text:p>a&amp;b</text:p>.
inline std::string para(std::string_view text) { return fmt::format("<text:p>{}</text:p>", text); }

// The entries of an .odt: mimetype (stored, first), manifest, content and,
// when given, styles.
inline std::vector<testzip::Entry> entries(std::string content_xml,
                                           std::optional<std::string> styles_xml = std::nullopt,
                                           std::string mimetype = std::string(odf::ODT_MIMETYPE)) {
    std::vector<testzip::Entry> out(3);
    out[0].name = "mimetype";
    out[0].data = std::move(mimetype);
    // Method 0 stores the bytes uncompressed, which lets a reader recognise the file type from
    // plain bytes near the start of the zip.
    out[0].method = 0;
    out[1].name = "META-INF/manifest.xml";
    out[1].data = std::string(MANIFEST);
    out[2].name = "content.xml";
    out[2].data = std::move(content_xml);
    if (styles_xml) {
        out.emplace_back();
        out.back().name = "styles.xml";
        out.back().data = std::move(*styles_xml);
    }
    return out;
}

using seetest::options;
using seetest::show;

// odt::see of a package made of the entries; the text, or "error: " and the chain.
inline std::string see_entries(const std::vector<testzip::Entry>& e,
                               const lib::SeeOptions& o = options(),
                               std::string_view name = "name.odt") {
    lib::Result<pkg::Package> p = pkg::open_package(testzip::build(e));
    if (!p) return "error: " + p.error().display();
    return show(odt::see(*p, name, o));
}

// The options come before the styles, so a test that needs styles must pass options as well.
inline std::string see(std::string content_xml, const lib::SeeOptions& o = options(),
                       std::optional<std::string> styles_xml = std::nullopt) {
    return see_entries(entries(std::move(content_xml), std::move(styles_xml)), o);
}

inline std::string fixture(std::string_view name) {
    return std::string(QUIREPAD_FIXTURES) + "/odt/" + std::string(name);
}

// odt::see of a file of the fixtures.
inline std::string see_file(const std::string& path, const lib::SeeOptions& o = options()) {
    // Reading and opening can each fail, and both are reported in the same form. The name shown is
    // derived from the path here, unlike the constant default of see_entries.
    lib::Result<std::string> bytes = pkg::read_input(path);
    if (!bytes) return "error: " + bytes.error().display();
    lib::Result<pkg::Package> p = pkg::open_package(std::move(*bytes));
    if (!p) return "error: " + p.error().display();
    return show(odt::see(*p, roads::display_path(path), o));
}

// A content.xml and its full model, kept together since the model borrows the bytes.
struct Doc {
    // Members are destroyed in reverse order, so the model goes before the strings it points into.
    // Keep it declared last.
    std::string bytes;
    std::string styles;
    odt::OdtModel model;
};

// The Doc lives on the heap so that the strings keep their address when the result is handed on;
// moving a short string can move its characters and leave the model's views dangling.
inline std::unique_ptr<Doc> model_of(std::string content_xml,
                                     std::optional<std::string> styles_xml = std::nullopt,
                                     bool full = true) {
    auto doc = std::make_unique<Doc>();
    doc->bytes = std::move(content_xml);
    // Stays empty when no styles are given, so the builder can tell a package without styles from
    // one whose styles text is empty. The view is taken only after the string has reached its
    // final place.
    std::optional<std::string_view> sv;
    if (styles_xml) {
        doc->styles = std::move(*styles_xml);
        sv = doc->styles;
    }
    lib::Result<odt::OdtModel> m = odt::build_model(doc->bytes, sv, full);
    // A failed build marks the test as failed but does not stop it: the caller still gets a Doc,
    // with a default-constructed model. ASSERT_TRUE cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().display());
    if (m) doc->model = std::move(*m);
    return doc;
}

}  // namespace odttest
