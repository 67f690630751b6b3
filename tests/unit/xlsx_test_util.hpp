#pragma once
// Helpers of the xlsx tests: a workbook package built in memory from hand-
// written parts, for what real producers never write, and see on it or on a
// fixture file.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "roads/roads.hpp"
#include "pkg/pkg.hpp"
#include "see_test_util.hpp"
#include "xlsx/xlsx.hpp"
#include "zip_builder.hpp"

namespace xlsxtest {

inline constexpr std::string_view MAIN_NS =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view REL_NS =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view REL_TYPES =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

struct Rel {
    std::string id;
    std::string type;  // the text after ".../relationships/", or a whole URI with ':'
    std::string target;
    bool external = false;
};

inline std::string rels_xml(const std::vector<Rel>& rels) {
    std::string out =
        R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    for (const Rel& r : rels) {
        std::string type = r.type.find(':') == std::string::npos ? std::string(REL_TYPES) + r.type : r.type;
        fmt::format_to(std::back_inserter(out), R"(<Relationship Id="{}" Type="{}" Target="{}"{}/>)",
                       r.id, type, r.target, r.external ? R"( TargetMode="External")" : "");
    }
    out += "</Relationships>";
    return out;
}

// A worksheet part around the given sheetData content and trailing parts.
inline std::string sheet_xml(std::string_view rows, std::string_view after = "",
                             std::string_view before = "") {
    return fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="{}" xmlns:r="{}">{}<sheetData>{}</sheetData>{}</worksheet>)",
                       MAIN_NS, REL_NS, before, rows, after);
}

// A sheet of a hand-built workbook.
struct Sheet {
    Sheet(std::string name_, std::string xml_, std::string rel_type_ = "worksheet",
          std::string state_ = "")
        : name(std::move(name_)), xml(std::move(xml_)), rel_type(std::move(rel_type_)),
          state(std::move(state_)) {}
    std::string name;
    std::string xml;       // the worksheet part; "" makes no part
    std::string rel_type;  // "" makes no relationship
    std::string state;     // "" none
    std::vector<Rel> rels;  // the worksheet's own relationships
};

struct Book {
    std::vector<Sheet> sheets;
    std::vector<std::string> shared_strings;  // none: no sharedStrings part
    bool with_shared_strings = false;
    std::string styles;                       // "" no styles part
    std::string workbook_extra;               // after <sheets>, e.g. calcPr
    std::vector<std::pair<std::string, std::string>> parts;  // more parts, name and bytes
};

inline std::string shared_strings_xml(const std::vector<std::string>& items) {
    std::string out = fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?><sst xmlns="{}">)", MAIN_NS);
    for (const std::string& s : items) fmt::format_to(std::back_inserter(out), "<si><t>{}</t></si>", s);
    out += "</sst>";
    return out;
}

// A styles part whose cellXfs are the given numFmtIds, with custom codes.
inline std::string styles_xml(const std::vector<std::pair<int, std::string>>& custom,
                              const std::vector<std::string>& xf_ids) {
    std::string out = fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="{}">)", MAIN_NS);
    if (!custom.empty()) {
        out += "<numFmts>";
        for (const auto& [id, code] : custom)
            fmt::format_to(std::back_inserter(out), R"(<numFmt numFmtId="{}" formatCode="{}"/>)", id, code);
        out += "</numFmts>";
    }
    out += "<cellXfs>";
    for (const std::string& id : xf_ids) {
        if (id == "-") out += "<xf/>";
        else fmt::format_to(std::back_inserter(out), R"(<xf numFmtId="{}"/>)", id);
    }
    out += "</cellXfs></styleSheet>";
    return out;
}

inline std::vector<testzip::Entry> book_entries(const Book& b) {
    std::vector<testzip::Entry> e;
    auto add = [&](std::string name, std::string data) {
        testzip::Entry x;
        x.name = std::move(name);
        x.data = std::move(data);
        e.push_back(std::move(x));
    };
    add("[Content_Types].xml",
        R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/></Types>)");
    add("_rels/.rels", rels_xml({{"rId1", "officeDocument", "xl/workbook.xml"}}));
    std::string sheets;
    std::vector<Rel> rels;
    for (std::size_t i = 0; i < b.sheets.size(); ++i) {
        const Sheet& s = b.sheets[i];
        std::string id = fmt::format("rId{}", i + 1);
        fmt::format_to(std::back_inserter(sheets), R"(<sheet name="{}" sheetId="{}"{} r:id="{}"/>)",
                       s.name, i + 1, s.state.empty() ? "" : fmt::format(R"( state="{}")", s.state), id);
        std::string target = fmt::format("worksheets/sheet{}.xml", i + 1);
        if (!s.rel_type.empty()) rels.push_back({id, s.rel_type, target});
        if (!s.xml.empty()) add("xl/" + target, s.xml);
        if (!s.rels.empty()) add(fmt::format("xl/worksheets/_rels/sheet{}.xml.rels", i + 1), rels_xml(s.rels));
    }
    if (b.with_shared_strings) {
        rels.push_back({"rIdS", "sharedStrings", "sharedStrings.xml"});
        add("xl/sharedStrings.xml", shared_strings_xml(b.shared_strings));
    }
    if (!b.styles.empty()) {
        rels.push_back({"rIdT", "styles", "styles.xml"});
        add("xl/styles.xml", b.styles);
    }
    add("xl/workbook.xml",
        fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="{}" xmlns:r="{}"><sheets>{}</sheets>{}</workbook>)",
                    MAIN_NS, REL_NS, sheets, b.workbook_extra));
    add("xl/_rels/workbook.xml.rels", rels_xml(rels));
    for (const auto& [name, data] : b.parts) add(name, data);
    return e;
}

inline std::string book_bytes(const Book& b) { return testzip::build(book_entries(b)); }

// A book of one worksheet named Sheet1 around the rows.
inline Book one_sheet(std::string rows, std::string after = "") {
    Book b;
    b.sheets.push_back({"Sheet1", sheet_xml(rows, after)});
    return b;
}

using seetest::options;

inline std::string see_bytes(std::string bytes, const lib::SeeOptions& o, std::string_view name) {
    lib::Result<pkg::Package> p = pkg::open_package(std::move(bytes));
    if (!p) return "error: " + p.error().display();
    lib::Result<std::string> r = xlsx::see(*p, name, o);
    return r ? *r : "error: " + r.error().display();
}

// xlsx::see of a hand-built book; the text, or "error: " and the chain.
inline std::string see(const Book& b, const lib::SeeOptions& o = options(),
                       std::string_view name = "book.xlsx") {
    return see_bytes(book_bytes(b), o, name);
}

// The same for a file of the fixtures or samples.
inline std::string see_file(const std::string& path, const lib::SeeOptions& o = options()) {
    lib::Result<std::string> bytes = pkg::read_input(path);
    if (!bytes) return "error: " + bytes.error().display();
    return see_bytes(std::move(*bytes), o, path.substr(path.rfind('/') + 1));
}

inline std::string fixture(std::string_view name) {
    return std::string(QUIREPAD_FIXTURES "/xlsx/") + std::string(name);
}

// A package and the workbook loaded from it.
inline lib::Result<xlsx::Workbook> load(const Book& b, bool with_shared_strings = true) {
    lib::Result<pkg::Package> p = pkg::open_package(book_bytes(b));
    if (!p) return lib::Failure{p.error()};
    return xlsx::load_workbook(*p, with_shared_strings);
}

// A worksheet part and its model, kept together since the model borrows the
// bytes; built with no relationships.
struct LoadedSheet {
    pkg::Package package;
    std::string bytes;
    xlsx::SheetModel model;
};

inline std::unique_ptr<LoadedSheet> sheet_model(const Book& b, std::size_t index = 0) {
    auto out = std::make_unique<LoadedSheet>();
    lib::Result<pkg::Package> p = pkg::open_package(book_bytes(b));
    EXPECT_TRUE(p.has_value());
    if (!p) return out;
    out->package = std::move(*p);
    std::string path = fmt::format("xl/worksheets/sheet{}.xml", index + 1);
    lib::Result<std::string> bytes = pkg::read_part(out->package, path);
    EXPECT_TRUE(bytes.has_value());
    if (!bytes) return out;
    out->bytes = std::move(*bytes);
    lib::Result<xlsx::SheetModel> m = xlsx::load_sheet(out->bytes, out->package, path);
    EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().display());
    if (m) out->model = std::move(*m);
    return out;
}

}  // namespace xlsxtest
