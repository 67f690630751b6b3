#pragma once
// The .ods do target's body: the input is content.xml, then "\n--ops--\n"
// and the ops. They are packed into a spreadsheet package with a styles.xml
// that has percent and date formats to borrow. A plan that succeeds must
// replace content.xml alone, with bytes that build a model again, give a
// line for its change and rebuild into a package that reads back as planned.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "odf/odf.hpp"
#include "ods/ods.hpp"
#include "ods/plan.hpp"
#include "pkg/pkg.hpp"
#include "read_back.hpp"
#include "script/ops.hpp"

namespace fuzz {

namespace ods_parts {

inline constexpr std::string_view SEPARATOR = "\n--ops--\n";

inline constexpr std::string_view MANIFEST =
    R"(<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0">)"
    R"(<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>)"
    R"(</manifest:manifest>)";
inline constexpr std::string_view STYLES =
    R"(<office:document-styles xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0")"
    R"( xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0")"
    R"( xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"><office:styles>)"
    R"(<number:percentage-style style:name="P"><number:number number:decimal-places="1"/></number:percentage-style>)"
    R"(<number:date-style style:name="D"><number:year/></number:date-style>)"
    R"(<style:style style:name="pct" style:family="table-cell" style:data-style-name="P"/>)"
    R"(<style:style style:name="day" style:family="table-cell" style:data-style-name="D"/>)"
    R"(</office:styles></office:document-styles>)";

}  // namespace ods_parts

inline DoRun ods_do(std::string_view input) {
    lib::Result<OpsAndRest> in = read_ops(input, ods_parts::SEPARATOR, OpsAt::Back);
    if (!in) return stopped(Reached::Input, in.error().display());
    const std::string_view content = in->rest;

    lib::Result<pkg::Package> package = make_package({{"mimetype", odf::ODS_MIMETYPE},
                                                      {"META-INF/manifest.xml", ods_parts::MANIFEST},
                                                      {"content.xml", content},
                                                      {"styles.xml", ods_parts::STYLES}});
    if (!package) return stopped(Reached::Input, package.error().display());

    lib::Result<pkg::EditResult> result = ods::plan(*package, in->ops);
    if (result && !result->changes.removed.empty()) return mismatched(Reached::Plan, "the plan removes a part");
    return check_plan(*package, result,
                      [](const std::string& name, const std::string& bytes) -> std::optional<std::string> {
                          if (name != "content.xml") return "the plan replaces " + name;
                          if (!ods::build_model(bytes, ods_parts::STYLES, ods_parts::MANIFEST))
                              return "the edited content.xml builds no model";
                          return std::nullopt;
                      });
}

}  // namespace fuzz
