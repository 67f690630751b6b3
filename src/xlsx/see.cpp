// The see outline of a workbook: a summary line per sheet and its cells row
// by row, each sheet getting an equal share of what is left of the budget; a
// range of one sheet; or the detail line of one cell. Every text taken from
// the file reaches the output through quote_cut, one_line or
// cells::visible, so that a crafted workbook cannot send terminal controls
// to the caller's console.

#include <limits>

#include <fmt/format.h>

#include "lib/text_fns.hpp"
#include "lib/tree_writer.hpp"
#include "xlsx/xlsx.hpp"

namespace xlsx {

namespace {

constexpr std::string_view LEGEND = "? = result from before the last edit; recalculated when opened";
constexpr std::size_t NO_CUT = std::numeric_limits<std::size_t>::max();

struct Out {
    std::string text;
    bool legend = false;
};

// out + line + LF <= limit, written so that no sum can wrap around.
bool fits(std::uint64_t have, std::uint64_t need, std::uint64_t limit) {
    return have <= limit && need < limit - have;
}

bool in_limits(const CellRecord& c) {
    return c.row >= 1 && c.row <= cells::MAX_ROW && c.col >= 1 && c.col <= cells::MAX_COL;
}

// Cells with content that no ref can name (a row numbered 0 or past the last
// row, a column past XFD): left out of the outline and counted here.
std::size_t cells_past_limits(const SheetModel& m) {
    std::size_t n = 0;
    for (const CellRecord& c : m.cells)
        if (!in_limits(c) && cell_has_content(m, c)) ++n;
    return n;
}

std::string summary_line(const SheetEntry& entry, std::size_t n, const SheetModel& m,
                         const std::optional<CellRange>& used) {
    std::string line = fmt::format("s{} {}", n, lib::quote_cut(entry.name, 40));
    if (entry.hidden) line += " hidden";
    if (used) {
        line += ' ';
        line += cells::range_name(*used);
    } else {
        line += " empty";
    }
    for (std::size_t i = 0; i < m.tables.size() && i < 3; ++i)
        fmt::format_to(std::back_inserter(line), ", table {} {}", lib::escape_controls(m.tables[i].name),
                       cells::range_name(m.tables[i].range));
    if (m.tables.size() > 3) fmt::format_to(std::back_inserter(line), ", +{} tables", m.tables.size() - 3);
    line += cells::merged_summary(m.merged_ranges);
    if (m.chart_count > 0) fmt::format_to(std::back_inserter(line), ", {}", lib::count_noun(m.chart_count, "chart"));
    if (std::size_t past = cells_past_limits(m); past > 0)
        fmt::format_to(std::back_inserter(line), ", {} outside A1:XFD1048576 not shown",
                       lib::count_noun(past, "cell"));
    return line;
}

std::string row_ref(std::size_t n, const CellRange& shown, std::uint32_t row) {
    return cells::resume_ref(n, shown, row);
}

// `stale` tells whether a "?" was written, so that the legend comes only
// with a line that is shown.
std::string row_line(const SheetModel& m, const Workbook& wb,
                     const std::vector<const CellRecord*>& shown, bool& stale) {
    std::vector<cells::ShownCell> values;
    values.reserve(shown.size());
    for (const CellRecord* c : shown) {
        std::string text;
        std::optional<std::string> value = cell_display_value(m, wb, c->node, true);
        if (std::optional<std::string> formula = cell_formula_text(m, *c)) {
            text += '=';
            text += lib::one_line(*formula, NO_CUT);
            if (value && !value->empty()) {
                text += "\xE2\x86\x92";  // U+2192
                text += *value;
                if (wb.full_calc_on_load) {
                    text += '?';
                    stale = true;
                }
            }
        } else if (value) {
            text += *value;
        }
        values.push_back({c->col, std::move(text), c->row});
    }
    return cells::row_line(shown.front()->row, values);
}

// False when the summary line does not fit what is left of the budget (a
// zoom's line always does): the sheet is then left out whole.
bool normal_view(const SheetEntry& entry, std::size_t n, const SheetModel& m, const Workbook& wb,
                 const std::optional<cells::SheetRef>& ref, std::uint64_t limit,
                 std::size_t remaining, std::string_view display_name, bool mcp, Out& out) {
    std::optional<CellRange> used = used_range(m);
    std::string summary = summary_line(entry, n, m, used);
    if (!ref && !fits(out.text.size(), summary.size(), limit)) return false;
    out.text += summary;
    out.text += '\n';
    std::uint64_t left = limit > out.text.size() ? limit - out.text.size() : 0;
    std::uint64_t sheet_limit = left / (remaining == 0 ? 1 : remaining);

    std::optional<CellRange> shown;
    if (ref && ref->kind == cells::SheetRef::Kind::cell) shown = ref->range;
    else shown = used;
    if (!shown) return true;

    lib::TreeWriter w(sheet_limit, mcp);
    for (const RowRecord& row : m.rows) {
        std::span<const CellRecord> slice(m.cells.data() + row.first, row.end - row.first);
        if (w.omitted() > 0) {
            // Past the first left-out line the rows are only counted.
            for (const CellRecord& c : slice) {
                if (!shown->contains(c.row, c.col) || !cell_has_content(m, c)) continue;
                if (w.first_omitted_ref()) w.omit();
                else w.omit(row_ref(n, *shown, c.row));
                break;
            }
            continue;
        }
        std::vector<const CellRecord*> cells_shown = content_cells_in_range(slice, m, *shown);
        if (cells_shown.empty()) continue;
        bool stale = false;
        std::string line = row_line(m, wb, cells_shown, stale);
        if (w.push(line, row_ref(n, *shown, cells_shown.front()->row)) && stale) out.legend = true;
    }
    std::string rows = lib::TreeWriter::finish(std::move(w), display_name);
    if (!rows.empty()) {
        out.text += rows;
        out.text += '\n';
    }
    return true;
}

std::string_view type_word(const SheetModel& m, NodeIndex cell) {
    std::optional<std::string_view> t = xml::attr(m.tree, cell, "t");
    if (!t) return "number";
    if (*t == "b") return "bool";
    if (*t == "e") return "error";
    if (*t == "s" || *t == "str" || *t == "inlineStr") return "string";
    return "number";
}

std::string class_description(const NumFmt& f) {
    switch (f.kind) {
        case NumFmt::Kind::percent: return fmt::format("percent({})", f.decimals);
        case NumFmt::Kind::date:
            return f.has_date && f.has_time ? "datetime" : f.has_date ? "date" : "time";
        case NumFmt::Kind::pattern: return lib::escape_controls(f.code);
        case NumFmt::Kind::general: break;
    }
    return "general";
}

void detail_view(std::size_t n, const SheetModel& m, const Workbook& wb, const CellRange& at,
                 Out& out) {
    std::string line = fmt::format("s{}.{}", n, cells::cell_name(at.row1, at.col1));
    const CellRecord* cell = nullptr;
    for (const CellRecord& c : m.cells) {
        if (c.row == at.row1 && c.col == at.col1) {
            cell = &c;
            break;
        }
    }
    if (!cell) {
        out.text += line + " empty\n";
        return;
    }
    std::string_view word = type_word(m, cell->node);
    bool has_f = xml::child_by_local_name(m.tree, cell->node, "f").has_value();
    if (std::optional<std::string> formula = cell_formula_text(m, *cell)) {
        line += " =";
        line += lib::one_line_keeping_pipes(*formula, NO_CUT);
    }
    std::optional<std::string> value = cell_display_value(m, wb, cell->node, false);
    // An empty cached result, as openpyxl writes for every formula, is no
    // result.
    if (value && value->empty()) value.reset();
    if (value) {
        bool stale = wb.full_calc_on_load && has_f;
        if (stale) out.legend = true;
        fmt::format_to(std::back_inserter(line), " {}{} {}", *value, stale ? "?" : "", word);
    } else if (!has_f) {
        line += " empty";
    }
    std::optional<NodeIndex> v = xml::child_by_local_name(m.tree, cell->node, "v");
    const NumFmt& format = cell_format(m, wb, cell->node);
    if (v && word == "number" && format.kind != NumFmt::Kind::general)
        fmt::format_to(std::back_inserter(line), " raw {} fmt {}",
                       lib::one_line_keeping_pipes(xml::inner_text(m.tree, *v), 2000), class_description(format));
    out.text += line;
    out.text += '\n';
}

}  // namespace

std::vector<const CellRecord*> content_cells_in_range(std::span<const CellRecord> row_cells,
                                                      const SheetModel& model,
                                                      const CellRange& range) {
    std::vector<const CellRecord*> out;
    for (const CellRecord& c : row_cells)
        if (range.contains(c.row, c.col) && cell_has_content(model, c)) out.push_back(&c);
    return out;
}

lib::Result<std::string> see(const pkg::Package& package, std::string_view display_name,
                             const lib::SeeOptions& options) {
    Workbook wb = QP_TRY(load_workbook(package, true));
    std::uint64_t limit = options.full ? lib::TreeWriter::NO_LIMIT : options.budget;
    Out out;
    std::vector<std::size_t> listed;
    std::optional<cells::SheetRef> ref;
    if (!options.ref) {
        out.text = fmt::format("{} xlsx {}\n", display_name, lib::count_noun(wb.sheets.size(), "sheet"));
        for (std::size_t i = 0; i < wb.sheets.size(); ++i) listed.push_back(i);
    } else {
        ref = QP_TRY(parse_sheet_ref(wb.sheets, *options.ref));
        listed.push_back(ref->sheet);
    }
    bool detail = ref && ref->kind == cells::SheetRef::Kind::cell && ref->range.is_one_cell();

    // The sheet lines and each sheet's rows and footer are charged to the
    // budget too; once a sheet line does not fit, the sheets from there on
    // are only counted, in a closing footer that names the first of them.
    lib::TreeWriter left_out(0, options.mcp);
    std::size_t remaining = listed.size();
    for (std::size_t index : listed) {
        const SheetEntry& entry = wb.sheets[index];
        std::size_t n = index + 1;
        if (left_out.omitted() > 0) {
            left_out.omit(fmt::format("s{}", n));
            continue;
        }
        if (entry.kind_label) {
            std::string line = fmt::format("s{} {} {}", n, lib::quote_cut(entry.name, 40), *entry.kind_label);
            if (!ref && !fits(out.text.size(), line.size(), limit)) {
                left_out.omit(fmt::format("s{}", n));
                continue;
            }
            out.text += line;
            out.text += '\n';
            --remaining;
            continue;
        }
        std::string bytes = QP_TRY(pkg::read_part(package, entry.part_path));
        SheetModel model = QP_TRY(load_sheet(bytes, package, entry.part_path));
        if (detail) detail_view(n, model, wb, ref->range, out);
        else if (!normal_view(entry, n, model, wb, ref, limit, remaining, display_name, options.mcp, out))
            left_out.omit(fmt::format("s{}", n));
        --remaining;
    }
    if (left_out.omitted() > 0) {
        out.text += lib::TreeWriter::finish(std::move(left_out), display_name);
        out.text += '\n';
    }

    std::string text = std::move(out.text);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (out.legend) {
        std::size_t lf = text.find('\n');
        text.insert(lf == std::string::npos ? text.size() : lf, fmt::format("\n{}", LEGEND));
    }
    return text;
}

}  // namespace xlsx
