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
    lib::Result<OpsAndRest> in = read_ops(input, xlsx_parts::SEPARATOR, OpsAt::Back);
    if (!in) return stopped(Reached::Input, in.error().display());
    const std::string_view sheet = in->rest;

    lib::Result<pkg::Package> package = make_package(
        {{"[Content_Types].xml", R"(<Types><Override PartName="/xl/calcChain.xml" ContentType="x"/></Types>)"},
         {"_rels/.rels",
          R"(<Relationships><Relationship Id="rId1" Type="x/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
         {"xl/workbook.xml", xlsx_parts::WORKBOOK},
         {"xl/_rels/workbook.xml.rels", xlsx_parts::WORKBOOK_RELS},
         {"xl/worksheets/sheet1.xml", sheet},
         {"xl/worksheets/_rels/sheet1.xml.rels", xlsx_parts::SHEET_RELS},
         {"xl/tables/table1.xml", R"(<table displayName="T" ref="D1:E3"/>)"},
         {"xl/styles.xml", xlsx_parts::STYLES},
         {"xl/calcChain.xml", "<calcChain/>"}});
    if (!package) return stopped(Reached::Input, package.error().display());

    return check_plan(*package, xlsx::plan(*package, in->ops),
                      [](const std::string& name, const std::string& bytes) -> std::optional<std::string> {
                          if (!xml::check_well_formed(bytes)) return "the plan leaves " + name + " ill-formed";
                          return std::nullopt;
                      });
}

}  // namespace fuzz
