#pragma once
// The .odp do target's body: the input is the ops text, a NUL byte, then
// content.xml. The package around it is an OpenDocument presentation with a
// manifest that lists a chart object; its parts are deflated when
// content.xml has an odd length and stored otherwise. A plan that succeeds
// must replace content.xml alone, with bytes that build a model again, and
// the package rebuilt from it must read back as planned.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "odf/odf.hpp"
#include "odp/plan.hpp"
#include "pkg/pkg.hpp"
#include "pkg/zip.hpp"
#include "read_back.hpp"
#include "script/ops.hpp"

namespace fuzz {

namespace odp_parts {

inline constexpr std::string_view MANIFEST =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3">)"
    R"(<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.presentation"/>)"
    R"(<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>)"
    R"(<manifest:file-entry manifest:full-path="Object 1/" manifest:media-type="application/vnd.oasis.opendocument.chart"/>)"
    R"(</manifest:manifest>)";

}  // namespace odp_parts

inline DoRun odp_do(std::string_view input) {
    auto split = split_input(input, std::string_view("\0", 1));
    if (!split) return stopped(Reached::Input, "no NUL byte after the ops");
    auto [ops_text, content] = *split;
    lib::Result<std::vector<script::Op>> ops = script::parse_ops(ops_text);
    if (!ops) return stopped(Reached::Input, ops.error().display());

    pkg::ZipWriter writer;
    pkg::NewEntry e;
    const std::pair<std::string_view, std::string_view> parts[] = {
        {"mimetype", odf::ODP_MIMETYPE}, {"META-INF/manifest.xml", odp_parts::MANIFEST}, {"content.xml", content}};
    for (const auto& [name, bytes] : parts) {
        e.name = std::string(name);
        e.method = name == "mimetype" || content.size() % 2 == 0 ? pkg::ZIP_STORED : pkg::ZIP_DEFLATED;
        if (auto added = writer.add(e, bytes); !added) return stopped(Reached::Input, added.error().display());
    }
    lib::Result<std::string> zip = writer.finish();
    if (!zip) return stopped(Reached::Input, zip.error().display());
    lib::Result<pkg::Package> package = pkg::open_package(std::move(*zip));
    if (!package) return stopped(Reached::Input, package.error().display());

    lib::Result<pkg::EditResult> result = odp::plan(*package, *ops);
    if (!result) return stopped(Reached::Plan, result.error().display());
    for (const auto& [name, bytes] : result->changes.replaced) {
        if (name != "content.xml") return mismatched(Reached::Plan, "the plan replaces " + name);
        if (!odp::build_model(bytes, std::nullopt, {}, false))
            return mismatched(Reached::Plan, "the edited content.xml builds no model");
    }
    return check_rebuilt(*package, result->changes);
}

}  // namespace fuzz
