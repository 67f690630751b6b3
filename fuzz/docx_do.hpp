#pragma once
// The Word do target's body: the input is the ops text, a NUL byte, then
// document.xml. The package around it also holds a styles part, so style ops
// get as far as the edit; its parts are deflated when document.xml has an
// odd length and stored otherwise. A plan that succeeds must replace the
// main part alone, with bytes that build a model again, and the package
// rebuilt from it must read back as planned.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "docx/plan.hpp"
#include "pkg/pkg.hpp"
#include "pkg/zip.hpp"
#include "read_back.hpp"
#include "script/ops.hpp"

namespace fuzz {

namespace docx_parts {

inline constexpr std::string_view CONTENT_TYPES =
    R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="xml" ContentType="application/xml"/></Types>)";
inline constexpr std::string_view ROOT_RELS =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)";
inline constexpr std::string_view DOC_RELS =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)";
inline constexpr std::string_view STYLES =
    R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:style w:type="paragraph" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Heading2"><w:name w:val="heading 2"/></w:style></w:styles>)";

}  // namespace docx_parts

inline DoRun docx_do(std::string_view input) {
    auto split = split_input(input, std::string_view("\0", 1));
    if (!split) return stopped(Reached::Input, "no NUL byte after the ops");
    auto [ops_text, document] = *split;
    lib::Result<std::vector<script::Op>> ops = script::parse_ops(ops_text);
    if (!ops) return stopped(Reached::Input, ops.error().display());

    pkg::ZipWriter writer;
    pkg::NewEntry e;
    e.method = document.size() % 2 ? pkg::ZIP_DEFLATED : pkg::ZIP_STORED;
    const std::pair<std::string_view, std::string_view> parts[] = {
        {"[Content_Types].xml", docx_parts::CONTENT_TYPES}, {"_rels/.rels", docx_parts::ROOT_RELS},
        {"word/document.xml", document},                     {"word/_rels/document.xml.rels", docx_parts::DOC_RELS},
        {"word/styles.xml", docx_parts::STYLES}};
    for (const auto& [name, bytes] : parts) {
        e.name = std::string(name);
        if (auto added = writer.add(e, bytes); !added) return stopped(Reached::Input, added.error().display());
    }
    lib::Result<std::string> zip = writer.finish();
    if (!zip) return stopped(Reached::Input, zip.error().display());
    lib::Result<pkg::Package> package = pkg::open_package(std::move(*zip));
    if (!package) return stopped(Reached::Input, package.error().display());

    lib::Result<pkg::EditResult> result = docx::plan(*package, *ops);
    if (!result) return stopped(Reached::Plan, result.error().display());
    for (const auto& [name, bytes] : result->changes.replaced) {
        if (name != "word/document.xml") return mismatched(Reached::Plan, "the plan replaces " + name);
        if (!docx::build_model(bytes)) return mismatched(Reached::Plan, "the edited main part builds no model");
    }
    return check_rebuilt(*package, result->changes);
}

}  // namespace fuzz
