// The .odp do planner on arbitrary content.xml bytes and ops: the input is
// the ops text, a NUL byte, then content.xml. The package around it is an
// OpenDocument presentation with a manifest; its parts are deflated when
// content.xml has an odd length and stored otherwise. A plan that succeeds
// must replace content.xml alone, with bytes that build a model again, and
// the package rebuilt from it (with its own read-back check) must pass.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "odp/plan.hpp"
#include "pkg/pkg.hpp"
#include "pkg/zip.hpp"
#include "script/ops.hpp"

namespace {

constexpr std::string_view MANIFEST =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3">)"
    R"(<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.presentation"/>)"
    R"(<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>)"
    R"(<manifest:file-entry manifest:full-path="Object 1/" manifest:media-type="application/vnd.oasis.opendocument.chart"/>)"
    R"(</manifest:manifest>)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t nul = input.find('\0');
    if (nul == std::string_view::npos) return 0;
    std::string_view ops_text = input.substr(0, nul);
    std::string_view content = input.substr(nul + 1);

    lib::Result<std::vector<script::Op>> ops = script::parse_ops(ops_text);
    if (!ops) return 0;

    pkg::ZipWriter writer;
    pkg::NewEntry e;
    const std::pair<std::string_view, std::string_view> parts[] = {
        {"mimetype", odf::ODP_MIMETYPE}, {"META-INF/manifest.xml", MANIFEST}, {"content.xml", content}};
    for (const auto& [name, bytes] : parts) {
        e.name = std::string(name);
        e.method = name == "mimetype" || content.size() % 2 == 0 ? pkg::ZIP_STORED : pkg::ZIP_DEFLATED;
        if (!writer.add(e, bytes)) return 0;
    }
    lib::Result<std::string> zip = writer.finish();
    if (!zip) return 0;
    lib::Result<pkg::Package> package = pkg::open_package(std::move(*zip));
    if (!package) return 0;

    lib::Result<pkg::EditResult> result = odp::plan(*package, *ops);
    if (!result) return 0;
    for (const auto& [name, bytes] : result->changes.replaced) {
        if (name != "content.xml") std::abort();
        if (!odp::build_model(bytes, std::nullopt, {}, false)) std::abort();
    }
    if (!result->changes.replaced.empty() && !pkg::rebuild_package(*package, result->changes))
        std::abort();
    return 0;
}
