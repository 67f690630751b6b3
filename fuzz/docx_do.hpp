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
    lib::Result<OpsAndRest> in = read_ops(input, NUL_BYTE, OpsAt::Front);
    if (!in) return stopped(Reached::Input, in.error().display());
    const std::vector<script::Op>& ops = in->ops;
    const std::string_view document = in->rest;

    const std::uint16_t method = document.size() % 2 ? pkg::ZIP_DEFLATED : pkg::ZIP_STORED;
    lib::Result<pkg::Package> package = make_package({{"[Content_Types].xml", docx_parts::CONTENT_TYPES, method},
                                                      {"_rels/.rels", docx_parts::ROOT_RELS, method},
                                                      {"word/document.xml", document, method},
                                                      {"word/_rels/document.xml.rels", docx_parts::DOC_RELS, method},
                                                      {"word/styles.xml", docx_parts::STYLES, method}});
    if (!package) return stopped(Reached::Input, package.error().display());

    return check_plan(*package, docx::plan(*package, ops),
                      [](const std::string& name, const std::string& bytes) -> std::optional<std::string> {
                          if (name != "word/document.xml") return "the plan replaces " + name;
                          if (!docx::build_model(bytes)) return "the edited main part builds no model";
                          return std::nullopt;
                      });
}

}  // namespace fuzz
