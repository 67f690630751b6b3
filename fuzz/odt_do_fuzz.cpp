// The OpenDocument text do planner on arbitrary content.xml bytes and ops: the
// input is the ops text, a NUL byte, then content.xml. The package around it
// is an OpenDocument text with a manifest and a fixed styles.xml that gives
// the style ops their choices; its parts are deflated when content.xml has an
// odd length and stored otherwise. A plan that succeeds must replace
// content.xml alone, with bytes that build a model again, and the package
// rebuilt from it must read the part back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "odt/plan.hpp"
#include "pkg/pkg.hpp"
#include "pkg/zip.hpp"
#include "read_back.hpp"
#include "script/ops.hpp"

namespace {

constexpr std::string_view MANIFEST =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3">)"
    R"(<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/>)"
    R"(<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>)"
    R"(<manifest:file-entry manifest:full-path="styles.xml" manifest:media-type="text/xml"/>)"
    R"(</manifest:manifest>)";
constexpr std::string_view STYLES =
    R"(<office:document-styles xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0")"
    R"( xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"><office:styles>)"
    R"(<style:style style:name="Standard" style:family="paragraph"/>)"
    R"(<style:style style:name="Text_20_body" style:display-name="Text body" style:family="paragraph"/>)"
    R"(<style:style style:name="Heading_20_2" style:display-name="Heading 2" style:family="paragraph" style:default-outline-level="2"/>)"
    R"(</office:styles></office:document-styles>)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t nul = input.find('\0');
    if (nul == std::string_view::npos) return 0;
    lib::Result<std::vector<script::Op>> ops = script::parse_ops(input.substr(0, nul));
    if (!ops) return 0;
    std::string_view content = input.substr(nul + 1);

    pkg::ZipWriter writer;
    pkg::NewEntry e;
    const std::pair<std::string_view, std::string_view> parts[] = {{"mimetype", odf::ODT_MIMETYPE},
                                                                   {"META-INF/manifest.xml", MANIFEST},
                                                                   {"content.xml", content},
                                                                   {"styles.xml", STYLES}};
    for (const auto& [name, bytes] : parts) {
        e.name = std::string(name);
        e.method = name == "mimetype" || content.size() % 2 == 0 ? pkg::ZIP_STORED : pkg::ZIP_DEFLATED;
        if (!writer.add(e, bytes)) return 0;
    }
    lib::Result<std::string> zip = writer.finish();
    if (!zip) return 0;
    lib::Result<pkg::Package> package = pkg::open_package(std::move(*zip));
    if (!package) return 0;

    lib::Result<pkg::EditResult> r = odt::plan(*package, *ops);
    if (!r) return 0;
    for (const auto& [name, bytes] : r->changes.replaced) {
        if (name != "content.xml") std::abort();
        // The planner checked the edited part itself; it must build again.
        if (!odt::build_model(bytes, std::nullopt, false)) std::abort();
    }
    fuzz::check_rebuilt(*package, r->changes);
    return 0;
}
