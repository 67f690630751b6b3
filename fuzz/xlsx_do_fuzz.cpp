// The Excel do planner on an arbitrary worksheet and ops text: the input is
// the worksheet, then "\n--ops--\n" and the ops. They are packed into a
// workbook of two sheets (the second a chart sheet) with styles and a
// calculation chain. A plan that succeeds must leave every replaced part
// well-formed, and the package rebuilt from it must read back the planned
// parts; anything else aborts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pkg/pkg.hpp"
#include "read_back.hpp"
#include "pkg/zip.hpp"
#include "script/ops.hpp"
#include "xlsx/plan.hpp"

namespace {

constexpr std::string_view SEPARATOR = "\n--ops--\n";

constexpr std::string_view WORKBOOK =
    R"(<workbook xmlns:r="r"><sheets><sheet name="Data" r:id="rId1"/><sheet name="Chart" r:id="rId2"/></sheets><calcPr calcId="1"/></workbook>)";
constexpr std::string_view STYLES =
    R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode="0.0%"/></numFmts><cellXfs><xf/><xf numFmtId="164"/><xf numFmtId="14"/><xf numFmtId="20"/></cellXfs></styleSheet>)";
constexpr std::string_view WORKBOOK_RELS =
    R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="x/chartsheet" Target="chartsheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId4" Type="x/styles" Target="styles.xml"/>)"
    R"(<Relationship Id="rId5" Type="x/calcChain" Target="calcChain.xml"/></Relationships>)";
constexpr std::string_view SHEET_RELS =
    R"(<Relationships><Relationship Id="rId1" Type="x/table" Target="../tables/table1.xml"/></Relationships>)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    std::size_t cut = in.find(SEPARATOR);
    if (cut == std::string_view::npos) return 0;
    std::string_view sheet = in.substr(0, cut);
    std::string_view ops_text = in.substr(cut + SEPARATOR.size());

    pkg::ZipWriter zip;
    auto add = [&](const char* name, std::string_view bytes) {
        pkg::NewEntry e;
        e.name = name;
        e.method = pkg::ZIP_STORED;
        return zip.add(e, bytes).has_value();
    };
    bool ok = add("[Content_Types].xml", R"(<Types><Override PartName="/xl/calcChain.xml" ContentType="x"/></Types>)") &&
              add("_rels/.rels",
                  R"(<Relationships><Relationship Id="rId1" Type="x/officeDocument" Target="xl/workbook.xml"/></Relationships>)") &&
              add("xl/workbook.xml", WORKBOOK) && add("xl/_rels/workbook.xml.rels", WORKBOOK_RELS) &&
              add("xl/worksheets/sheet1.xml", sheet) && add("xl/worksheets/_rels/sheet1.xml.rels", SHEET_RELS) &&
              add("xl/tables/table1.xml", R"(<table displayName="T" ref="D1:E3"/>)") &&
              add("xl/styles.xml", STYLES) && add("xl/calcChain.xml", "<calcChain/>");
    if (!ok) return 0;
    lib::Result<std::string> bytes = zip.finish();
    if (!bytes) return 0;
    lib::Result<pkg::Package> package = pkg::open_package(std::move(*bytes));
    if (!package) return 0;
    lib::Result<std::vector<script::Op>> ops = script::parse_ops(ops_text);
    if (!ops) return 0;
    lib::Result<pkg::EditResult> result = xlsx::plan(*package, *ops);
    if (!result) return 0;
    for (const auto& [name, part] : result->changes.replaced)
        if (!xml::check_well_formed(part)) std::abort();
    fuzz::check_rebuilt(*package, result->changes);
    return 0;
}
