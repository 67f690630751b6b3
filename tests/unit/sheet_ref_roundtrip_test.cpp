// Every ref the spreadsheet outline prints leads back to what it labels: on
// every workbook and spreadsheet fixture and sample, and on small books with
// the shapes that once broke it, at the default budget and with --full.
//
//   - a sheet line's s<N> zooms to that same line; its used range, tables
//     and merged areas are refs the grammar accepts, and on that sheet;
//   - a cell named in a row line is shown by its own ref, not as empty;
//   - a footer's ref resumes where it says: at its sheet, from its row.

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cells/cells.hpp"
#include "ods/ods.hpp"
#include "ods_test_util.hpp"
#include "pkg/pkg.hpp"
#include "xlsx/xlsx.hpp"
#include "xlsx_test_util.hpp"

namespace {

namespace fs = std::filesystem;

// One workbook under test. The xlsx flag picks the reader, and the bytes are kept whole so that
// each zoom can open the package again.
struct Doc {
    std::string label;  // for the failure messages
    bool xlsx = true;
    std::string bytes;
};

// Opens the package afresh from a copy of the bytes on each call, so no zoom depends on an earlier
// one. Failures to open and to show both come back as text starting with "error: ", the prefix
// check_outline tests for. The name "book" passed here is the one its footer pattern expects.
std::string see_doc(const Doc& d, const lib::SeeOptions& o) {
    lib::Result<pkg::Package> p = pkg::open_package(std::string(d.bytes));
    if (!p) return "error: " + p.error().display();
    lib::Result<std::string> r = d.xlsx ? xlsx::see(*p, "book", o) : ods::see(*p, "book", o);
    return r ? *r : "error: " + r.error().display();
}

std::string see_ref(const Doc& d, const std::string& ref) { return see_doc(d, seetest::options(ref)); }

// A final newline yields one more, empty line: "a\n" gives "a" and "". Empty text gives a single
// empty line, so the result is never empty and its first element can be read.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t lf = text.find('\n', at);
        if (lf == std::string::npos) lf = text.size();
        out.push_back(text.substr(at, lf - at));
        at = lf + 1;
    }
    return out;
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Tells refs from the other words on a sheet line: B3 and A1:C9 match, while lowercase letters or
// a fourth letter do not. The whole token has to match.
bool is_range_token(const std::string& t) {
    static const std::regex shape("[A-Z]{1,3}[0-9]+(:[A-Z]{1,3}[0-9]+)?");
    return std::regex_match(t, shape);
}

// The text after a sheet line's quoted name (quote_cut escapes the quotes
// inside it).
std::string after_name(const std::string& line) {
    // The line must hold a quote, which check_outline ensures by matching sheet_line first.
    std::size_t q = line.find('"');
    for (std::size_t i = q + 1; i < line.size(); ++i) {
        // Skipping the escaped character keeps a quote inside the name from ending it: s1 "a\"b"
        // A1:B2 leaves " A1:B2".
        if (line[i] == '\\') {
            ++i;
            continue;
        }
        if (line[i] == '"') return line.substr(i + 1);
    }
    return {};
}

// The cell names a row line gives: its first one, and each one after two
// blanks.
std::vector<std::string> row_labels(const std::string& line) {
    std::vector<std::string> out;
    out.push_back(line.substr(0, line.find(' ')));
    // Two blanks before and one after set a label apart from words inside a value, so "A1 x  B2 y"
    // gives A1 and B2.
    static const std::regex named("  ([A-Z]{1,3}[0-9]+) ");
    for (std::sregex_iterator it(line.begin(), line.end(), named), end; it != end; ++it)
        out.push_back((*it)[1]);
    return out;
}

// Walks the outline line by line and zooms to each ref it finds. The last sheet line seen sets the
// sheet for the rows and row footers below it, so lines must be taken in order. A failed ASSERT
// leaves this function and ends the check of this outline only, while a failed EXPECT lets the
// walk go on.
void check_outline(const Doc& d, const lib::SeeOptions& o) {
    const std::string outline = see_doc(d, o);
    const std::string where = fmt::format("{} ({})", d.label, o.full ? "full" : "default budget");
    ASSERT_FALSE(outline.starts_with("error: ")) << where << ": " << outline;
    static const std::regex sheet_line("s([0-9]+) \".*");
    static const std::regex footer("\xE2\x80\xA6 \\+[0-9]+ more; see book (\\S+) or --full");
    std::optional<std::size_t> sheet;
    std::vector<std::string> lines = lines_of(outline);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        std::smatch m;
        SCOPED_TRACE(where + ": " + line);
        // These lines name no cell, so they must be passed over before the row branch, where
        // row_labels would give "?" or an empty label.
        if (line.starts_with("? = ") || line.starts_with("  \xE2\x80\xA6 rows ")) continue;
        if (std::regex_match(line, m, sheet_line)) {
            sheet = std::stoul(m[1]);
            const std::string ref = fmt::format("s{}", *sheet);
            std::string zoom = see_ref(d, ref);
            // The zoom goes by position, so a sheet whose name looks like another position would
            // show here as a different first line.
            EXPECT_EQ(first_line(zoom), line) << ref;
            std::string rest = after_name(line);
            // Commas become blanks so that a ref followed by one, as in "A1:B2,", still matches as
            // a token. The empty tokens this leaves between blanks fail the pattern and are
            // skipped.
            for (char& c : rest)
                if (c == ',') c = ' ';
            std::size_t at = 0;
            while (at < rest.size()) {
                std::size_t end = rest.find(' ', at);
                if (end == std::string::npos) end = rest.size();
                std::string token = rest.substr(at, end - at);
                at = end + 1;
                if (!is_range_token(token)) continue;
                const std::string range_ref = fmt::format("s{}.{}", *sheet, token);
                std::string shown = see_ref(d, range_ref);
                EXPECT_FALSE(shown.starts_with("error: ")) << range_ref << ": " << shown;
                // A range is shown under its sheet line, while a single cell is shown as a line
                // that starts with its own ref.
                if (token.contains(':')) EXPECT_EQ(first_line(shown), line) << range_ref;
                else EXPECT_TRUE(shown.starts_with(range_ref + " ")) << range_ref << ": " << shown;
            }
            continue;
        }
        if (std::regex_match(line, m, footer)) {
            const std::string ref = m[1];
            std::string shown = see_ref(d, ref);
            ASSERT_FALSE(shown.starts_with("error: ")) << ref << ": " << shown;
            if (!ref.contains('.')) {
                // The closing footer names the first sheet left out.
                EXPECT_TRUE(shown.starts_with(ref + " \"")) << ref << ": " << shown;
                continue;
            }
            ASSERT_TRUE(sheet) << ref;
            // A footer with a cell part belongs to the rows above it, so it must stay on the
            // current sheet.
            EXPECT_TRUE(ref.starts_with(fmt::format("s{}.", *sheet))) << ref;
            // It resumes at its own row.
            lib::Result<cells::CellRange> range = cells::parse_range(ref.substr(ref.find('.') + 1));
            ASSERT_TRUE(range) << ref;
            if (range->is_one_cell()) {
                // The last row of a one-column view: its one cell.
                EXPECT_TRUE(shown.starts_with(ref + " ")) << ref << ": " << shown;
                EXPECT_FALSE(shown.starts_with(ref + " empty")) << ref << ": " << shown;
                continue;
            }
            std::vector<std::string> resumed = lines_of(shown);
            ASSERT_GE(resumed.size(), 2u) << ref << ": " << shown;
            std::optional<cells::CellRef> first = cells::parse_cell(row_labels(resumed[1]).front());
            ASSERT_TRUE(first) << ref << ": " << shown;
            EXPECT_EQ(first->row, range->row1) << ref << ": " << shown;
            continue;
        }
        // A row line.
        ASSERT_TRUE(sheet) << line;
        // Each label has to lead to a cell with content, since a row line that names the wrong
        // column would zoom to an empty one.
        for (const std::string& label : row_labels(line)) {
            ASSERT_TRUE(cells::parse_cell(label)) << label;
            const std::string ref = fmt::format("s{}.{}", *sheet, label);
            std::string shown = see_ref(d, ref);
            EXPECT_TRUE(shown.starts_with(ref + " ")) << ref << ": " << shown;
            EXPECT_FALSE(shown.starts_with(ref + " empty")) << ref << ": " << shown;
        }
    }
}

std::vector<Doc> fixture_docs() {
    std::vector<Doc> docs;
    auto add_dir = [&](const fs::path& dir) {
        std::vector<fs::path> files;
        for (const fs::directory_entry& e : fs::directory_iterator(dir)) files.push_back(e.path());
        // Directory order is unspecified, so sorting keeps the order of checks and failures
        // stable.
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files) {
            std::string ext = f.extension().string();
            if (ext != ".xlsx" && ext != ".ods") continue;
            lib::Result<std::string> bytes = pkg::read_input(f.string());
            EXPECT_TRUE(bytes) << f;
            // An unreadable file fails the test through the EXPECT above but is left out here, so
            // the remaining files are still checked.
            if (bytes) docs.push_back({f.filename().string(), ext == ".xlsx", std::move(*bytes)});
        }
    };
    add_dir(fs::path(QUIREPAD_FIXTURES) / "xlsx");
    add_dir(fs::path(QUIREPAD_FIXTURES) / "ods");
    for (const char* name : {"sample.xlsx", "sample.ods"}) {
        lib::Result<std::string> bytes = pkg::read_input(std::string(QUIREPAD_SOURCE_DIR "/samples/") + name);
        EXPECT_TRUE(bytes) << name;
        if (bytes) docs.push_back({name, std::string_view(name).ends_with(".xlsx"), std::move(*bytes)});
    }
    return docs;
}

// The shapes that printed refs no command accepts or that showed another
// cell or sheet.
std::vector<Doc> small_docs() {
    using namespace xlsxtest;
    std::vector<Doc> docs;
    auto add_xlsx = [&](std::string label, const Book& b) { docs.push_back({std::move(label), true, book_bytes(b)}); };
    auto add_ods = [&](std::string label, std::string content) {
        docs.push_back({std::move(label), false, testzip::build(odstest::entries(std::move(content)))});
    };
    // XFD is the last column a sheet can have. The two cells without an r attribute follow XFC2,
    // so the first falls on XFD and the second beyond the limit.
    add_xlsx("row 0 and cells past XFD",
             one_sheet(R"(<row r="0"><c><v>1</v></c></row><row r="2"><c r="XFC2"><v>2</v></c><c><v>3</v></c><c><v>4</v></c></row>)"));
    add_xlsx("a cell whose r names another row",
             one_sheet(R"(<row r="3"><c r="A3"><v>1</v></c><c r="B5"><v>2</v></c></row><row r="4"><c r="C9"><v>3</v></c></row>)"));
    Book many;
    // Odd positions take the name of the next one: sheet 1 is S2, sheet 3 is S4. A lookup of s2 by
    // name would thus land on sheet 1 instead of sheet 2.
    for (int i = 1; i <= 300; ++i) {
        std::string rows;
        for (int r = 1; r <= 3; ++r) rows += fmt::format(R"(<row r="{0}"><c r="A{0}"><v>{0}</v></c></row>)", r);
        many.sheets.push_back({i % 2 ? fmt::format("S{}", i + 1) : fmt::format("Sheet {}", i), sheet_xml(rows)});
    }
    add_xlsx("300 sheets named like other positions", many);

    // The names are swapped against the positions as well: S2 comes first and S1 second.
    std::string odd = odstest::table(
        "S2", odstest::row(odstest::str("x", R"( table:number-columns-spanned="1000000000")") +
                           "<table:covered-table-cell/>"));
    add_ods("a span of 10^9 columns, the sheet named S2",
            odstest::content(odd + odstest::table("S1", odstest::row(odstest::num("1")))));
    std::string sheets;
    for (int i = 1; i <= 300; ++i)
        sheets += odstest::table(i % 2 ? fmt::format("S{}", i + 1) : fmt::format("Sheet {}", i),
                                 odstest::row(odstest::num("1")) + odstest::row(odstest::num("2")));
    add_ods("300 sheets named like other positions", odstest::content(sheets));
    return docs;
}

TEST(SheetRefRoundTrip, FixturesAndSamples) {
    std::vector<Doc> docs = fixture_docs();
    // Without this floor, empty fixture folders would leave almost nothing to loop over and the
    // test would still pass.
    ASSERT_GE(docs.size(), 10u);
    for (const Doc& d : docs)
        for (bool full : {false, true}) check_outline(d, seetest::options(std::nullopt, 4000, full));
}

TEST(SheetRefRoundTrip, SmallBooksOfTheShapesThatBrokeIt) {
    // Each book is outlined twice, cut to the budget and in full, since the cut is what calls for
    // footers to resume from.
    for (const Doc& d : small_docs())
        for (bool full : {false, true}) check_outline(d, seetest::options(std::nullopt, 4000, full));
}

}  // namespace
