#pragma once
// The Excel do target's body: the input is the worksheet, then "\n--ops--\n"
// and the ops. They are packed into a workbook of two sheets (the second a
// chart sheet) with styles, a table and a calculation chain. A plan that
// succeeds must leave every replaced part well-formed, and the package
// rebuilt from it must read back as planned.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/pkg.hpp"
#include "pkg/zip.hpp"
#include "read_back.hpp"
#include "script/ops.hpp"
#include "xlsx/plan.hpp"
#include "xml/xml.hpp"

namespace fuzz {

namespace xlsx_parts {

inline constexpr std::string_view SEPARATOR = "\n--ops--\n";

inline constexpr std::string_view WORKBOOK =
    R"(<workbook xmlns:r="r"><sheets><sheet name="Data" r:id="rId1"/><sheet name="Chart" r:id="rId2"/></sheets><calcPr calcId="1"/></workbook>)";
inline constexpr std::string_view STYLES =
    R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode="0.0%"/></numFmts><cellXfs><xf/><xf numFmtId="164"/><xf numFmtId="14"/><xf numFmtId="20"/></cellXfs></styleSheet>)";
inline constexpr std::string_view WORKBOOK_RELS =
    R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="x/chartsheet" Target="chartsheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId4" Type="x/styles" Target="styles.xml"/>)"
    R"(<Relationship Id="rId5" Type="x/calcChain" Target="calcChain.xml"/></Relationships>)";
inline constexpr std::string_view SHEET_RELS =
    R"(<Relationships><Relationship Id="rId1" Type="x/table" Target="../tables/table1.xml"/></Relationships>)";

}  // namespace xlsx_parts

inline DoRun xlsx_do(std::string_view input) {
    auto split = split_input(input, xlsx_parts::SEPARATOR);
    if (!split) return stopped(Reached::Input, "no ops separator");
    auto [sheet, ops_text] = *split;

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
              add("xl/workbook.xml", xlsx_parts::WORKBOOK) &&
              add("xl/_rels/workbook.xml.rels", xlsx_parts::WORKBOOK_RELS) && add("xl/worksheets/sheet1.xml", sheet) &&
              add("xl/worksheets/_rels/sheet1.xml.rels", xlsx_parts::SHEET_RELS) &&
              add("xl/tables/table1.xml", R"(<table displayName="T" ref="D1:E3"/>)") &&
              add("xl/styles.xml", xlsx_parts::STYLES) && add("xl/calcChain.xml", "<calcChain/>");
    if (!ok) return stopped(Reached::Input, "the package can't be written");
    lib::Result<std::string> bytes = zip.finish();
    if (!bytes) return stopped(Reached::Input, bytes.error().display());
    lib::Result<pkg::Package> package = pkg::open_package(std::move(*bytes));
    if (!package) return stopped(Reached::Input, package.error().display());
    lib::Result<std::vector<script::Op>> ops = script::parse_ops(ops_text);
    if (!ops) return stopped(Reached::Input, ops.error().display());

    lib::Result<pkg::EditResult> result = xlsx::plan(*package, *ops);
    if (!result) return stopped(Reached::Plan, result.error().display());
    for (const auto& [name, part] : result->changes.replaced)
        if (!xml::check_well_formed(part)) return mismatched(Reached::Plan, "the plan leaves " + name + " ill-formed");
    return check_rebuilt(*package, result->changes);
}

}  // namespace fuzz
