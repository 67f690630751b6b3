#pragma once
// The OpenDocument text do target's body: the input is the ops text, a NUL
// byte, then content.xml. The package around it is an OpenDocument text with
// a manifest and a fixed styles.xml that gives the style ops their choices;
// its parts are deflated when content.xml has an odd length and stored
// otherwise. A plan that succeeds must replace content.xml alone, with bytes
// that build a model again, and the package rebuilt from it must read back
// as planned.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "odf/odf.hpp"
#include "odt/plan.hpp"
#include "pkg/pkg.hpp"
#include "read_back.hpp"
#include "script/ops.hpp"

namespace fuzz {

namespace odt_parts {

inline constexpr std::string_view MANIFEST =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3">)"
    R"(<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/>)"
    R"(<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>)"
    R"(<manifest:file-entry manifest:full-path="styles.xml" manifest:media-type="text/xml"/>)"
    R"(</manifest:manifest>)";
inline constexpr std::string_view STYLES =
    R"(<office:document-styles xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0")"
    R"( xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"><office:styles>)"
    R"(<style:style style:name="Standard" style:family="paragraph"/>)"
    R"(<style:style style:name="Text_20_body" style:display-name="Text body" style:family="paragraph"/>)"
    R"(<style:style style:name="Heading_20_2" style:display-name="Heading 2" style:family="paragraph" style:default-outline-level="2"/>)"
    R"(</office:styles></office:document-styles>)";

}  // namespace odt_parts

inline DoRun odt_do(std::string_view input) {
    lib::Result<OpsAndRest> in = read_ops(input, NUL_BYTE, OpsAt::Front);
    if (!in) return stopped(Reached::Input, in.error().display());
    const std::vector<script::Op>& ops = in->ops;
    const std::string_view content = in->rest;

    const std::uint16_t method = content.size() % 2 ? pkg::ZIP_DEFLATED : pkg::ZIP_STORED;
    lib::Result<pkg::Package> package = make_package({{"mimetype", odf::ODT_MIMETYPE},
                                                      {"META-INF/manifest.xml", odt_parts::MANIFEST, method},
                                                      {"content.xml", content, method},
                                                      {"styles.xml", odt_parts::STYLES, method}});
    if (!package) return stopped(Reached::Input, package.error().display());

    return check_plan(*package, odt::plan(*package, ops),
                      [](const std::string& name, const std::string& bytes) -> std::optional<std::string> {
                          if (name != "content.xml") return "the plan replaces " + name;
                          // The planner checked the edited part itself; it must build again.
                          if (!odt::build_model(bytes, std::nullopt, false)) return "the edited content.xml builds no model";
                          return std::nullopt;
                      });
}

}  // namespace fuzz
