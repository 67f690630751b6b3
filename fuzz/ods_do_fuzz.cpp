// The .ods do planner on an arbitrary content.xml and ops text: the input
// is the part, then "\n--ops--\n" and the ops. They are packed into a
// spreadsheet package with a styles.xml that has percent and date formats
// to borrow. A plan that succeeds must replace content.xml alone, with
// well-formed bytes, give a line for its change and rebuild into a package
// that reads the part back; anything else aborts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ods/plan.hpp"
#include "pkg/pkg.hpp"
#include "pkg/zip.hpp"
#include "read_back.hpp"
#include "script/ops.hpp"

namespace {

constexpr std::string_view SEPARATOR = "\n--ops--\n";

constexpr std::string_view MANIFEST =
    R"(<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0">)"
    R"(<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>)"
    R"(</manifest:manifest>)";
constexpr std::string_view STYLES =
    R"(<office:document-styles xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0")"
    R"( xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0")"
    R"( xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"><office:styles>)"
    R"(<number:percentage-style style:name="P"><number:number number:decimal-places="1"/></number:percentage-style>)"
    R"(<number:date-style style:name="D"><number:year/></number:date-style>)"
    R"(<style:style style:name="pct" style:family="table-cell" style:data-style-name="P"/>)"
    R"(<style:style style:name="day" style:family="table-cell" style:data-style-name="D"/>)"
    R"(</office:styles></office:document-styles>)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    std::size_t cut = in.find(SEPARATOR);
    if (cut == std::string_view::npos) return 0;
    std::string_view content = in.substr(0, cut);
    std::string_view ops_text = in.substr(cut + SEPARATOR.size());

    pkg::ZipWriter zip;
    auto add = [&](const char* name, std::string_view bytes) {
        pkg::NewEntry e;
        e.name = name;
        e.method = pkg::ZIP_STORED;
        return zip.add(e, bytes).has_value();
    };
    bool ok = add("mimetype", "application/vnd.oasis.opendocument.spreadsheet") &&
              add("META-INF/manifest.xml", MANIFEST) && add("content.xml", content) && add("styles.xml", STYLES);
    if (!ok) return 0;
    lib::Result<std::string> bytes = zip.finish();
    if (!bytes) return 0;
    lib::Result<pkg::Package> package = pkg::open_package(std::move(*bytes));
    if (!package) return 0;
    lib::Result<std::vector<script::Op>> ops = script::parse_ops(ops_text);
    if (!ops) return 0;
    lib::Result<pkg::EditResult> result = ods::plan(*package, *ops);
    if (!result) return 0;
    if (result->changes.replaced.empty()) return 0;
    if (result->changes.replaced.size() != 1 || !result->changes.replaced.contains("content.xml") ||
        result->lines.empty())
        std::abort();
    if (!xml::check_well_formed(result->changes.replaced.begin()->second)) std::abort();
    fuzz::check_rebuilt(*package, result->changes);
    return 0;
}
