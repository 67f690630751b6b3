// The Word do planner on arbitrary main-part bytes and ops: the input is the
// ops text, a NUL byte, then document.xml. The package around it also holds
// a styles part, so style ops get as far as the edit; its parts are deflated
// when document.xml has an odd length and stored otherwise. A plan that
// succeeds must leave a main part that builds a model again, and the package
// rebuilt from it (with its own read-back check) must pass and read back the
// planned bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "docx/plan.hpp"
#include "pkg/pkg.hpp"
#include "pkg/zip.hpp"
#include "script/ops.hpp"

namespace {

constexpr std::string_view CONTENT_TYPES =
    R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="xml" ContentType="application/xml"/></Types>)";
constexpr std::string_view ROOT_RELS =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)";
constexpr std::string_view DOC_RELS =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)";
constexpr std::string_view STYLES =
    R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:style w:type="paragraph" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Heading2"><w:name w:val="heading 2"/></w:style></w:styles>)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t nul = input.find('\0');
    if (nul == std::string_view::npos) return 0;
    std::string_view ops_text = input.substr(0, nul);
    std::string_view document = input.substr(nul + 1);

    lib::Result<std::vector<script::Op>> ops = script::parse_ops(ops_text);
    if (!ops) return 0;

    pkg::ZipWriter writer;
    pkg::NewEntry e;
    e.method = document.size() % 2 ? pkg::ZIP_DEFLATED : pkg::ZIP_STORED;
    const std::pair<std::string_view, std::string_view> parts[] = {
        {"[Content_Types].xml", CONTENT_TYPES}, {"_rels/.rels", ROOT_RELS},
        {"word/document.xml", document},         {"word/_rels/document.xml.rels", DOC_RELS},
        {"word/styles.xml", STYLES}};
    for (const auto& [name, bytes] : parts) {
        e.name = std::string(name);
        if (!writer.add(e, bytes)) return 0;
    }
    lib::Result<std::string> zip = writer.finish();
    if (!zip) return 0;
    lib::Result<pkg::Package> package = pkg::open_package(std::move(*zip));
    if (!package) return 0;

    lib::Result<pkg::EditResult> result = docx::plan(*package, *ops);
    if (!result) return 0;
    for (const auto& [name, bytes] : result->changes.replaced) {
        if (name != "word/document.xml") std::abort();
        if (!docx::build_model(bytes)) std::abort();
    }
    if (result->changes.replaced.empty() && result->changes.removed.empty()) return 0;
    lib::Result<std::string> rebuilt = pkg::rebuild_package(*package, result->changes);
    if (!rebuilt) std::abort();
    lib::Result<pkg::Package> again = pkg::open_package(std::move(*rebuilt));
    if (!again) std::abort();
    for (const auto& [name, bytes] : result->changes.replaced) {
        lib::Result<std::string> part = pkg::read_part(*again, name);
        if (!part || *part != bytes) std::abort();
    }
    return 0;
}
