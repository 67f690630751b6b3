// The see outline of a spreadsheet: a sheet line per sheet and its rows with
// content, each sheet getting an equal share of what is left of the budget;
// a range of one sheet; or the detail line of one cell.
//
// A repeat is never walked cell by cell: at most 100 lines of one row run
// and 256 columns of one cell run are shown, the rest of a row run is one
// fold line, and once a sheet's writer has left a line out its later rows
// are only counted. Every text taken from the file reaches the output
// through quote_cut, one_line or the cell display, so that a crafted file
// cannot send terminal controls to the caller's console.

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "lib/text_fns.hpp"
#include "ods/ods.hpp"

namespace ods {

namespace {

constexpr std::uint32_t SHOWN_ROWS_PER_RUN = 100;
constexpr std::uint32_t SHOWN_COLS_PER_RUN = 256;
constexpr std::size_t NO_CUT = std::numeric_limits<std::size_t>::max();
constexpr std::string_view ARROW = "\xE2\x86\x92";  // U+2192

bool is_covered(const OdsSpreadsheet& m, NodeIndex cell) {
    return odf::is_element(m.tree, cell, m.prefixes.table, "covered-table-cell");
}

bool run_has_content(const OdsSpreadsheet& m, const OdsRow& run) {
    for (const OdsCell& c : run.cells)
        if (cell_has_content(m, c.node)) return true;
    return false;
}

std::uint64_t sheet_charts(const OdsSpreadsheet& m, NodeIndex table) {
    if (m.chart_objects.empty()) return 0;
    std::vector<NodeIndex> nodes = xml::descendants(m.tree, table);
    return count_charts(m, nodes);
}

std::string sheet_line(const OdsSpreadsheet& m, std::size_t index, const OdsGrid& g,
                       const std::optional<CellRange>& used) {
    const OdsSheetEntry& e = m.sheets[index];
    std::string line = fmt::format("s{} {}", index + 1, lib::quote_cut(e.name, 40));
    if (e.hidden) line += " hidden";
    line += ' ';
    line += used ? cells::range_name(*used) : std::string("empty");
    // A span may reach past the sheet's edge; shown cut there, it stays a
    // ref that resolves.
    std::vector<CellRange> spans = g.spans;
    bool clamped = false;
    for (CellRange& span : spans) clamped |= cells::clamp_to_limits(span);
    line += cells::merged_summary(spans);
    if (std::uint64_t charts = sheet_charts(m, e.table); charts > 0)
        fmt::format_to(std::back_inserter(line), ", {}", lib::count_noun(charts, "chart"));
    if (g.past_limits || clamped) line += ", content outside A1:XFD1048576 not shown";
    return line;
}

std::string shown_value(const OdsSpreadsheet& m, NodeIndex cell) {
    std::string v = cell_display_value(m, cell, true).value_or("");
    std::optional<std::string> f = cell_formula(m, cell);
    if (!f) return v;
    std::string a = lib::one_line(formula_to_a1(*f), NO_CUT);
    if (v.empty()) return fmt::format("={}", a);
    return fmt::format("={}{}{}", a, ARROW, v);
}

// The fold line goes through the writer without a ref.
void push_fold(lib::TreeWriter& w, std::uint32_t from, std::uint32_t to) {
    if (w.omitted() > 0) {
        w.omit();
        return;
    }
    w.push(fmt::format("  \xE2\x80\xA6 rows {}-{} repeat the row above", from, to));
}

// out + line + LF <= limit, written so that no sum can wrap around.
bool fits(std::uint64_t have, std::uint64_t need, std::uint64_t limit) {
    return have <= limit && need < limit - have;
}

// False when the sheet line does not fit what is left of the budget (the
// line of a zoom always does): the sheet is then left out whole.
bool sheet_view(const OdsSpreadsheet& m, std::size_t index, const std::optional<CellRange>& given,
                bool zoom, std::uint64_t limit, std::size_t remaining,
                std::string_view display_name, bool mcp, std::string& out) {
    OdsGrid g = build_grid(m, index);
    std::optional<CellRange> used = used_range(g.rows, m);
    std::string line = sheet_line(m, index, g, used);
    if (!zoom && !fits(out.size(), line.size(), limit)) return false;
    out += line;
    out += '\n';
    std::uint64_t left = limit > out.size() ? limit - out.size() : 0;
    lib::TreeWriter w(left / std::max<std::size_t>(remaining, 1), mcp);

    std::optional<CellRange> view = given ? given : used;
    if (view) {
        const std::size_t n = index + 1;
        for (const OdsRow& run : g.rows) {
            std::uint64_t run_last = static_cast<std::uint64_t>(run.row) + run.repeat - 1;
            if (run.row > view->row2 || run_last < view->row1) continue;
            if (!run_has_content(m, run)) continue;
            std::uint32_t first = std::max(view->row1, run.row);
            std::uint32_t last = static_cast<std::uint32_t>(std::min<std::uint64_t>(view->row2, run_last));
            std::uint32_t shown_last = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(static_cast<std::uint64_t>(first) + SHOWN_ROWS_PER_RUN - 1, last));
            // The cells a line of this run shows are the same in every row.
            std::vector<cells::ShownCell> shown;
            bool built = false;
            for (std::uint64_t r = first; r <= shown_last; ++r) {
                std::uint32_t row = static_cast<std::uint32_t>(r);
                if (w.omitted() > 0) {
                    count_omitted_row(w, n, row, *view);
                    continue;
                }
                if (!built) {
                    built = true;
                    for (const OdsCell& c : run.cells) {
                        if (is_covered(m, c.node) || !cell_has_content(m, c.node)) continue;
                        std::uint64_t from = std::max(view->col1, c.col);
                        std::uint64_t to = std::min<std::uint64_t>(
                            {view->col2, static_cast<std::uint64_t>(c.col) + c.repeat - 1,
                             from + SHOWN_COLS_PER_RUN - 1});
                        if (from > to) continue;
                        std::string value = shown_value(m, c.node);
                        for (std::uint64_t col = from; col <= to; ++col)
                            shown.push_back({static_cast<std::uint32_t>(col), value});
                    }
                }
                if (shown.empty()) break;
                w.push(cells::row_line(row, shown), cells::resume_ref(n, *view, row));
            }
            if (last > shown_last) push_fold(w, shown_last + 1, last);
        }
    }
    std::string rows = lib::TreeWriter::finish(std::move(w), display_name);
    if (!rows.empty()) {
        out += rows;
        out += '\n';
    }
    return true;
}

std::string_view kind_word(const OdsSpreadsheet& m, NodeIndex cell) {
    std::optional<std::string_view> t =
        xml::attr_by_prefixed_name(m.tree, cell, m.prefixes.office, "value-type");
    if (!t) return "string";
    if (*t == "date") return "date";
    if (*t == "time") return "time";
    if (*t == "string") return "string";
    if (*t == "boolean") return "bool";
    return "number";
}

std::string format_word(const odf::OdfDataStyle& ds) {
    switch (ds.cls) {
        case odf::OdfDataStyleClass::date: return " fmt date";
        case odf::OdfDataStyleClass::date_time: return " fmt datetime";
        case odf::OdfDataStyleClass::time: return " fmt time";
        case odf::OdfDataStyleClass::percentage:
            return fmt::format(" fmt percent({})", shown_decimals(ds));
        case odf::OdfDataStyleClass::currency: return " fmt currency";
        case odf::OdfDataStyleClass::boolean: return " fmt boolean";
        case odf::OdfDataStyleClass::number:
        case odf::OdfDataStyleClass::text: break;
    }
    return {};
}

void cell_view(const OdsSpreadsheet& m, std::size_t index, std::uint32_t row, std::uint32_t col,
               std::string& out) {
    OdsGrid g = build_grid(m, index);
    std::string line = fmt::format("s{}.{}", index + 1, cells::cell_name(row, col));
    const OdsRow* run = find_row(g, row);
    const OdsCell* cell = run ? find_cell(*run, col) : nullptr;
    if (!cell) {
        out += line + " empty\n";
        return;
    }
    if (is_covered(m, cell->node)) {
        for (const CellRange& span : g.spans) {
            if (span.contains(row, col)) {
                CellRange shown = span;
                cells::clamp_to_limits(shown);
                out += fmt::format("{} inside merged {}\n", line, cells::range_name(shown));
                return;
            }
        }
        out += line + " empty\n";
        return;
    }
    std::string_view word = kind_word(m, cell->node);
    std::optional<std::string> f = cell_formula(m, cell->node);
    if (f) {
        line += " =";
        line += lib::one_line_keeping_pipes(formula_to_a1(*f), NO_CUT);
    }
    std::optional<std::string> v = cell_display_value(m, cell->node, false);
    if (v && v->empty()) v.reset();  // an empty result is no result
    if (v)
        fmt::format_to(std::back_inserter(line), " {} {}", *v, word);
    else if (!f)
        line += " empty";
    std::optional<std::string_view> raw =
        xml::attr_by_prefixed_name(m.tree, cell->node, m.prefixes.office, "value");
    if (raw && word == "number") {
        std::optional<std::string> text = cell_text(m, cell->node);
        if (text && *text != *raw) {
            line += " raw ";
            line += lib::one_line_keeping_pipes(*raw, 2000);
        }
    }
    // The format as the cell's own value meets its conditions, as the
    // planner judges a value written there.
    if (std::optional<odf::OdfDataStyle> ds =
            number_format(m, number_style_name(m, g, row, col), cell_number(m, cell->node)))
        line += format_word(*ds);
    out += line;
    out += '\n';
}

}  // namespace

void count_omitted_row(lib::TreeWriter& w, std::size_t sheet_number, std::uint32_t row,
                       const CellRange& view) {
    if (w.first_omitted_ref()) w.omit();
    else w.omit(cells::resume_ref(sheet_number, view, row));
}

lib::Result<std::string> render(const OdsSpreadsheet& m, std::string_view display_name,
                                const lib::SeeOptions& options) {
    std::uint64_t limit = options.full ? lib::TreeWriter::NO_LIMIT : options.budget;
    std::string out;
    std::vector<std::size_t> listed;
    std::optional<cells::SheetRef> ref;
    if (!options.ref) {
        out = fmt::format("{} ods {}\n", display_name, lib::count_noun(m.sheets.size(), "sheet"));
        for (std::size_t i = 0; i < m.sheets.size(); ++i) listed.push_back(i);
    } else {
        ref = QP_TRY(parse_sheet_ref(m.sheets, *options.ref));
        listed.push_back(ref->sheet);
    }
    if (ref && ref->kind == cells::SheetRef::Kind::cell && ref->range.is_one_cell()) {
        cell_view(m, ref->sheet, ref->range.row1, ref->range.col1, out);
    } else {
        std::optional<CellRange> given;
        if (ref && ref->kind == cells::SheetRef::Kind::cell) given = ref->range;
        // Sheet lines, rows and footers are all charged to the budget; once a
        // sheet line does not fit, the sheets from there on are only counted,
        // in a closing footer that names the first of them.
        lib::TreeWriter left_out(0, options.mcp);
        std::size_t remaining = listed.size();
        for (std::size_t index : listed) {
            if (left_out.omitted() > 0 ||
                !sheet_view(m, index, given, ref.has_value(), limit, remaining, display_name, options.mcp, out))
                left_out.omit(fmt::format("s{}", index + 1));
            --remaining;
        }
        if (left_out.omitted() > 0) {
            out += lib::TreeWriter::finish(std::move(left_out), display_name);
            out += '\n';
        }
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

lib::Result<std::string> see(const pkg::Package& package, std::string_view display_name,
                             const lib::SeeOptions& options) {
    odf::OdfPart content = QP_TRY(odf::open_package(package, odf::ODS_MIMETYPE, "ods"));
    std::optional<odf::OdfPart> styles = QP_TRY(odf::read_optional_part(package, "styles.xml"));
    std::optional<odf::OdfPart> manifest =
        QP_TRY(odf::read_optional_part(package, "META-INF/manifest.xml"));
    std::optional<std::string_view> styles_bytes, manifest_bytes;
    if (styles) styles_bytes = styles->bytes;
    if (manifest) manifest_bytes = manifest->bytes;
    OdsSpreadsheet model =
        QP_TRY(build_model(content.bytes, styles_bytes, manifest_bytes, content.name));
    return render(model, display_name, options);
}

}  // namespace ods
