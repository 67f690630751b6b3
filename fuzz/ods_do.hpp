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
#include "pkg/zip.hpp"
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
    auto split = split_input(input, ods_parts::SEPARATOR);
    if (!split) return stopped(Reached::Input, "no ops separator");
    auto [content, ops_text] = *split;

    pkg::ZipWriter zip;
    auto add = [&](std::string_view name, std::string_view bytes) {
        pkg::NewEntry e;
        e.name = std::string(name);
        e.method = pkg::ZIP_STORED;
        return zip.add(e, bytes).has_value();
    };
    bool ok = add("mimetype", odf::ODS_MIMETYPE) && add("META-INF/manifest.xml", ods_parts::MANIFEST) &&
              add("content.xml", content) && add("styles.xml", ods_parts::STYLES);
    if (!ok) return stopped(Reached::Input, "the package can't be written");
    lib::Result<std::string> bytes = zip.finish();
    if (!bytes) return stopped(Reached::Input, bytes.error().display());
    lib::Result<pkg::Package> package = pkg::open_package(std::move(*bytes));
    if (!package) return stopped(Reached::Input, package.error().display());
    lib::Result<std::vector<script::Op>> ops = script::parse_ops(ops_text);
    if (!ops) return stopped(Reached::Input, ops.error().display());

    lib::Result<pkg::EditResult> result = ods::plan(*package, *ops);
    if (!result) return stopped(Reached::Plan, result.error().display());
    const pkg::PartChanges& changes = result->changes;
    if (changes.replaced.empty() && changes.removed.empty()) return stopped(Reached::Plan, "the plan changes nothing");
    if (changes.replaced.size() != 1 || !changes.replaced.contains("content.xml") || !changes.removed.empty())
        return mismatched(Reached::Plan, "the plan writes more than content.xml");
    if (result->lines.empty()) return mismatched(Reached::Plan, "the plan changes content.xml without a line");
    if (!ods::build_model(changes.replaced.begin()->second, ods_parts::STYLES, ods_parts::MANIFEST))
        return mismatched(Reached::Plan, "the edited content.xml builds no model");
    return check_rebuilt(*package, changes);
}

}  // namespace fuzz
