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
    return line;
}

std::string row_ref(std::size_t n, const CellRange& shown, std::uint32_t row) {
    return cells::resume_ref(n, shown, row);
}

std::string row_line(const SheetModel& m, const Workbook& wb,
                     const std::vector<const CellRecord*>& shown, Out& out) {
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
                    out.legend = true;
                }
            }
        } else if (value) {
            text += *value;
        }
        values.push_back({c->col, std::move(text)});
    }
    return cells::row_line(shown.front()->row, values);
}

void normal_view(const SheetEntry& entry, std::size_t n, const SheetModel& m, const Workbook& wb,
                 const std::optional<cells::SheetRef>& ref, std::uint64_t limit,
                 std::size_t remaining, std::string_view display_name, Out& out) {
    std::optional<CellRange> used = used_range(m);
    out.text += summary_line(entry, n, m, used);
    out.text += '\n';
    std::uint64_t left = limit > out.text.size() ? limit - out.text.size() : 0;
    std::uint64_t sheet_limit = left / (remaining == 0 ? 1 : remaining);

    std::optional<CellRange> shown;
    if (ref && ref->kind == cells::SheetRef::Kind::cell) shown = ref->range;
    else shown = used;
    if (!shown) return;

    lib::TreeWriter w(sheet_limit);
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
        std::string line = row_line(m, wb, cells_shown, out);
        w.push(line, row_ref(n, *shown, cells_shown.front()->row));
    }
    std::string rows = lib::TreeWriter::finish(std::move(w), display_name);
    if (!rows.empty()) {
        out.text += rows;
        out.text += '\n';
    }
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
        line += lib::one_line(*formula, NO_CUT);
    }
    if (std::optional<std::string> value = cell_display_value(m, wb, cell->node, false)) {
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
                       lib::one_line(xml::inner_text(m.tree, *v), 2000), class_description(format));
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

    std::size_t remaining = listed.size();
    for (std::size_t index : listed) {
        const SheetEntry& entry = wb.sheets[index];
        std::size_t n = index + 1;
        if (entry.kind_label) {
            fmt::format_to(std::back_inserter(out.text), "s{} {} {}\n", n,
                           lib::quote_cut(entry.name, 40), *entry.kind_label);
            --remaining;
            continue;
        }
        std::string bytes = QP_TRY(pkg::read_part(package, entry.part_path));
        SheetModel model = QP_TRY(load_sheet(bytes, package, entry.part_path));
        if (detail) detail_view(n, model, wb, ref->range, out);
        else normal_view(entry, n, model, wb, ref, limit, remaining, display_name, out);
        --remaining;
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
