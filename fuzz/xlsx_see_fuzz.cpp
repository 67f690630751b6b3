// Excel see on arbitrary parts: the input is a worksheet, and after each
// "\n--part--\n" the workbook, the shared strings and the styles in turn
// (missing ones get a small default). They are packed into a workbook of two
// sheets (the second a chart sheet), which is seen under a small budget, in
// full, and zoomed on sheets, ranges and single cells. The first input byte
// picks the budget, so cuts land anywhere.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pkg/pkg.hpp"
#include "pkg/zip.hpp"
#include "xlsx/xlsx.hpp"

namespace {

constexpr std::string_view SEPARATOR = "\n--part--\n";

// Its r:id values must match the Ids in WORKBOOK_RELS, which stays fixed even when the input
// brings its own workbook.
constexpr std::string_view DEFAULT_WORKBOOK =
    R"(<workbook xmlns:r="r"><sheets><sheet name="Data" r:id="rId1"/><sheet name="Chart" r:id="rId2"/></sheets><calcPr fullCalcOnLoad="1"/></workbook>)";
// Index 0 is a plain string and index 1 a rich-text run, so a sheet can reach both forms.
constexpr std::string_view DEFAULT_STRINGS = "<sst><si><t>a</t></si><si><r><t>b</t></r></si></sst>";
constexpr std::string_view DEFAULT_STYLES =
    R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode="0.0%"/></numFmts><cellXfs><xf/><xf numFmtId="164"/><xf numFmtId="14"/><xf numFmtId="22"/></cellXfs></styleSheet>)";

constexpr std::string_view WORKBOOK_RELS =
    R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="x/chartsheet" Target="chartsheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId3" Type="x/sharedStrings" Target="sharedStrings.xml"/>)"
    R"(<Relationship Id="rId4" Type="x/styles" Target="styles.xml"/></Relationships>)";
// Targets are relative to xl/worksheets, so "../tables/table1.xml" lands on xl/tables/table1.xml.
constexpr std::string_view SHEET_RELS =
    R"(<Relationships><Relationship Id="rId1" Type="x/table" Target="../tables/table1.xml"/>)"
    R"(<Relationship Id="rId2" Type="x/drawing" Target="../drawings/drawing1.xml"/></Relationships>)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::array<std::string_view, 4> parts{{{}, DEFAULT_WORKBOOK, DEFAULT_STRINGS, DEFAULT_STYLES}};
    // Each piece is stored before the end test, so the last one counts without a separator after
    // it. "A", separator, "B" gives sheet A and workbook B, with default strings and styles. A
    // separator at the very end gives an empty part, not the default, and text after a fourth
    // separator is dropped.
    for (std::size_t k = 0; k < parts.size(); ++k) {
        std::size_t cut = rest.find(SEPARATOR);
        parts[k] = rest.substr(0, cut);
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + SEPARATOR.size());
    }

    pkg::ZipWriter zip;
    // Returns whether the entry was written, so the && chain below stops at the first failure.
    auto add = [&](const char* name, std::string_view bytes) {
        pkg::NewEntry e;
        e.name = name;
        e.method = pkg::ZIP_STORED;
        return zip.add(e, bytes).has_value();
    };
    bool ok = add("[Content_Types].xml", "<Types/>") &&
              add("_rels/.rels",
                  R"(<Relationships><Relationship Id="rId1" Type="x/officeDocument" Target="xl/workbook.xml"/></Relationships>)") &&
              add("xl/workbook.xml", parts[1]) && add("xl/_rels/workbook.xml.rels", WORKBOOK_RELS) &&
              add("xl/worksheets/sheet1.xml", parts[0]) &&
              add("xl/worksheets/_rels/sheet1.xml.rels", SHEET_RELS) &&
              add("xl/tables/table1.xml", R"(<table displayName="T" ref="A1:C3"/>)") &&
              add("xl/drawings/_rels/drawing1.xml.rels",
                  R"(<Relationships><Relationship Id="c" Type="x/chart" Target="../charts/chart1.xml"/></Relationships>)") &&
              add("xl/sharedStrings.xml", parts[2]) && add("xl/styles.xml", parts[3]);
    if (!ok) return 0;
    lib::Result<std::string> bytes = zip.finish();
    if (!bytes) return 0;
    lib::Result<pkg::Package> package = pkg::open_package(std::move(*bytes));
    if (!package) return 0;

    lib::SeeOptions options;
    // The budget runs from 0 to 4080 in steps of 16: a first byte of 10 gives 160.
    options.budget = static_cast<std::uint64_t>(data[0]) * 16;
    // A workbook that fails the plain view ends the run here; the later calls differ only in
    // options, and their results are ignored.
    if (!xlsx::see(*package, "fuzz.xlsx", options)) return 0;
    options.full = true;
    (void)xlsx::see(*package, "fuzz.xlsx", options);
    // Back to the small budget, so the zooms below can be cut too.
    options.full = false;

    // The refs mix sheet labels and sheet names. "s3" lies past the default workbook's two sheets,
    // "s1.A2:A1048576" runs to the last row Excel allows, and "Data!B1:D2" reaches one column
    // beyond the table at A1:C3.
    static constexpr const char* REFS[] = {"s1", "s2", "s1.A1", "s1.B2", "s1.C3", "s1.A1:C3",
                                           "Data!B1:D2", "s1.A2:A1048576", "Chart!A1", "s3"};
    for (const char* ref : REFS) {
        options.ref = ref;
        (void)xlsx::see(*package, "fuzz.xlsx", options);
    }
    return 0;
}
