#pragma once
// Helpers of the docx tests: a minimal Word package built in memory around a
// document.xml, its model, and small builders of body markup.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "docx/docx.hpp"
#include "roads/roads.hpp"
#include "pkg/pkg.hpp"
#include "see_test_util.hpp"
#include "zip_builder.hpp"

namespace docxtest {

inline constexpr std::string_view NAMESPACES =
    R"( xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
    R"( xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")"
    R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
    R"( xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture")"
    R"( xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006")"
    R"( xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart")";

// A w:document around the given body content.
inline std::string document(std::string_view body) {
    return fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?><w:document{}><w:body>{}</w:body></w:document>)",
                       NAMESPACES, body);
}

// A body paragraph of one plain run (empty text gives an empty paragraph).
inline std::string para(std::string_view text) {
    if (text.empty()) return "<w:p/>";
    return fmt::format(R"(<w:p><w:r><w:t xml:space="preserve">{}</w:t></w:r></w:p>)", text);
}

// An inline picture run with its name, alt text and size in EMU.
inline std::string picture(std::string_view name, std::string_view descr = "",
                           std::string_view extent = R"(cx="914400" cy="457200")") {
    return fmt::format(
        R"(<w:r><w:drawing><wp:inline><wp:extent {}/><wp:docPr id="1" name="{}" descr="{}"/>)"
        R"(<a:graphic><a:graphicData><pic:pic><pic:nvPicPr/></pic:pic></a:graphicData></a:graphic>)"
        R"(</wp:inline></w:drawing></w:r>)",
        extent, name, descr);
}

// A table cell holding the given blocks, and a row and table around cells.
inline std::string cell(std::string_view blocks) { return fmt::format("<w:tc>{}</w:tc>", blocks); }
inline std::string row(std::string_view cells) { return fmt::format("<w:tr>{}</w:tr>", cells); }
inline std::string table(std::string_view rows) { return fmt::format("<w:tbl>{}</w:tbl>", rows); }

// The bytes of a .docx whose main part is `document_xml`.
inline std::string package_bytes(std::string document_xml) {
    std::vector<testzip::Entry> entries = testzip::office_entries();
    entries.resize(3);
    entries[2].data = std::move(document_xml);
    return testzip::build(entries);
}

// A part and its model, kept together since the model borrows the bytes.
struct Doc {
    std::string bytes;
    docx::DocxModel model;
};

inline std::unique_ptr<Doc> model_of(std::string xml) {
    auto doc = std::make_unique<Doc>();
    doc->bytes = std::move(xml);
    lib::Result<docx::DocxModel> m = docx::build_model(doc->bytes);
    EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().display());
    if (m) doc->model = std::move(*m);
    return doc;
}

using seetest::options;

// docx::see of a package built around `document_xml`; the text, or
// "error: " and the error chain.
inline std::string see(std::string document_xml, const lib::SeeOptions& o = options(),
                       std::string_view name = "name.docx") {
    lib::Result<pkg::Package> p = pkg::open_package(package_bytes(std::move(document_xml)));
    if (!p) return "error: " + p.error().display();
    lib::Result<std::string> r = docx::see(*p, name, o);
    return r ? *r : "error: " + r.error().display();
}

// The same for a .docx file of the fixtures or samples.
inline std::string see_file(const std::string& path, const lib::SeeOptions& o = options()) {
    lib::Result<std::string> bytes = pkg::read_input(path);
    if (!bytes) return "error: " + bytes.error().display();
    lib::Result<pkg::Package> p = pkg::open_package(std::move(*bytes));
    if (!p) return "error: " + p.error().display();
    std::string name = path.substr(path.rfind('/') + 1);
    lib::Result<std::string> r = docx::see(*p, name, o);
    return r ? *r : "error: " + r.error().display();
}

}  // namespace docxtest
