/*
 * Builds OpenDocument spreadsheet input in memory and runs it through the code under test. The
 * markup builders nest as plain strings: cells go into a row, rows into a table, tables into a
 * content.xml, and that into zip entries. From there a test takes one of two roads: the see
 * functions zip and open a package and return the shown text, while model_of skips the zip and
 * builds the model straight from the strings. Builders paste their arguments unescaped, so callers
 * pass valid XML, and attribute arguments need their own leading space.
 */
#pragma once
// Helpers of the spreadsheet tests: content.xml parts built around sheet
// markup, packages made of them, the model and grid kept with their bytes,
// and the see road on packages and fixture files.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "roads/roads.hpp"
#include "ods/ods.hpp"
#include "pkg/pkg.hpp"
#include "see_test_util.hpp"
#include "zip_builder.hpp"

namespace odstest {

// No calc extension: LibreOffice's files declare it, these parts do not.
inline constexpr std::string_view NAMESPACES =
    R"( xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0")"
    R"( xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0")"
    R"( xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0")"
    R"( xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0")"
    R"( xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0")"
    R"( xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0")"
    R"( xmlns:xlink="http://www.w3.org/1999/xlink")";

// Extra entries are pasted after the content.xml entry. A styles.xml handed to entries is not
// listed here by itself; a test that needs it declared passes its own entry.
inline std::string manifest(std::string_view extra_entries = "") {
    return fmt::format(
        R"(<?xml version="1.0" encoding="UTF-8"?>)"
        R"(<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3">)"
        R"(<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>)"
        R"(<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>{})"
        R"(</manifest:manifest>)",
        extra_entries);
}

// A content.xml around the given office:spreadsheet content.
inline std::string content(std::string_view sheets, std::string_view automatic_styles = "") {
    // The slots fill in document order, namespaces, styles, then sheets, which is not the order of
    // the parameters.
    return fmt::format(
        R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content{}>)"
        R"(<office:automatic-styles>{}</office:automatic-styles>)"
        R"(<office:body><office:spreadsheet>{}</office:spreadsheet></office:body>)"
        R"(</office:document-content>)",
        NAMESPACES, automatic_styles, sheets);
}

inline std::string table(std::string_view name, std::string_view rows,
                         std::string_view attrs = "") {
    // The attributes land right after the closing quote of the name, hence the leading space they
    // need.
    return fmt::format(R"(<table:table table:name="{}"{}>{}</table:table>)", name, attrs, rows);
}

inline std::string row(std::string_view cells, std::string_view attrs = "") {
    return fmt::format("<table:table-row{}>{}</table:table-row>", attrs, cells);
}

// A string cell.
inline std::string str(std::string_view text, std::string_view attrs = "") {
    return fmt::format(R"(<table:table-cell office:value-type="string"{}><text:p>{}</text:p></table:table-cell>)",
                       attrs, text);
}

// A float cell with its shown paragraph.
inline std::string num(std::string_view value, std::string_view attrs = "") {
    // Slot {0} is used twice, so the stored value and the shown paragraph agree: 1.5 gives
    // office:value="1.5" and the text 1.5. A test that needs them to differ writes its cell by
    // hand.
    return fmt::format(
        R"(<table:table-cell office:value-type="float" office:value="{0}"{1}><text:p>{0}</text:p></table:table-cell>)",
        value, attrs);
}

// Yields one element that stands for n cells, not n elements.
inline std::string empty_cells(std::uint32_t n) {
    return fmt::format(R"(<table:table-cell table:number-columns-repeated="{}"/>)", n);
}

inline std::vector<testzip::Entry> entries(std::string content_xml,
                                           std::optional<std::string> styles_xml = std::nullopt,
                                           std::string manifest_xml = manifest()) {
    // The entries have fixed places, so a test may alter or drop one by index: 0 is the mimetype,
    // 1 the manifest, 2 content.xml, and 3 styles.xml when it is given.
    std::vector<testzip::Entry> out(3);
    out[0].name = "mimetype";
    out[0].data = "application/vnd.oasis.opendocument.spreadsheet";
    // Method 0 is zip's stored method. OpenDocument wants the mimetype first and uncompressed so
    // that the type can be read at a fixed place in the file.
    out[0].method = 0;
    out[1].name = "META-INF/manifest.xml";
    out[1].data = std::move(manifest_xml);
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

// Failure to open the package comes back as text starting with "error: ", so a test compares one
// string whether it expects output or an error.
inline std::string see_entries(const std::vector<testzip::Entry>& e,
                               const lib::SeeOptions& o = options(),
                               std::string_view name = "book.ods") {
    lib::Result<pkg::Package> p = pkg::open_package(testzip::build(e));
    if (!p) return "error: " + p.error().display();
    return show(ods::see(*p, name, o));
}

inline std::string see(std::string content_xml, const lib::SeeOptions& o = options()) {
    return see_entries(entries(std::move(content_xml)), o);
}

inline std::string fixture(std::string_view name) {
    return std::string(QUIREPAD_FIXTURES) + "/ods/" + std::string(name);
}

// Reading the file and opening the package can each fail, and both failures return as text in the
// form see_entries uses.
inline std::string see_file(const std::string& path, const lib::SeeOptions& o = options()) {
    lib::Result<std::string> bytes = pkg::read_input(path);
    if (!bytes) return "error: " + bytes.error().display();
    lib::Result<pkg::Package> p = pkg::open_package(std::move(*bytes));
    if (!p) return "error: " + p.error().display();
    // The document is named by what follows the last slash. Without a slash, rfind gives npos,
    // adding 1 wraps to 0, and the whole path is the name.
    return show(ods::see(*p, path.substr(path.rfind('/') + 1), o));
}

// A content.xml with its model, kept together since the model borrows the bytes.
struct Book {
    std::string bytes;
    std::string styles;
    std::string manifest;
    // Declared after the strings so that it is destroyed before them. Changing a string once the
    // model is built would leave the model's views pointing at stale bytes.
    ods::OdsSpreadsheet model;
};

// Returns a heap object because the model views strings inside it: a short string keeps its
// characters within itself, so moving a Book by value could leave those views dangling.
inline std::unique_ptr<Book> model_of(std::string content_xml,
                                      std::optional<std::string> styles_xml = std::nullopt,
                                      std::optional<std::string> manifest_xml = std::nullopt) {
    auto b = std::make_unique<Book>();
    b->bytes = std::move(content_xml);
    // These stay empty for a part that was not given, which tells build_model of an absent part
    // rather than an empty one.
    std::optional<std::string_view> sv, mv;
    if (styles_xml) {
        b->styles = std::move(*styles_xml);
        // The view is taken from the member after the move; a view of the parameter would dangle
        // once this function returns.
        sv = b->styles;
    }
    if (manifest_xml) {
        b->manifest = std::move(*manifest_xml);
        mv = b->manifest;
    }
    lib::Result<ods::OdsSpreadsheet> m = ods::build_model(b->bytes, sv, mv);
    // EXPECT does not stop the test: on failure the caller still gets a non-null Book, with a
    // default model in it.
    EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().display());
    if (m) b->model = std::move(*m);
    return b;
}

}  // namespace odstest
