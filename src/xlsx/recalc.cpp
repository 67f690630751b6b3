// After a request changed a worksheet: the workbook is asked to recalculate
// on open whenever it may hold formulas (the planner writes no results), and
// a calculation chain that names a replaced formula cell is dropped.

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "cells/cells.hpp"
#include "pkg/remove.hpp"
#include "xlsx/plan.hpp"

namespace xlsx {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The areas whose stored results an edit left, as the recalculation line
// names them: the first few by ref, then how many more.
std::string kept_areas_clause(const std::vector<KeptArea>& kept) {
    // The caller passes a list with at least one area; an empty one would give a clause without a
    // subject.
    constexpr std::size_t NAMED = 3;
    std::string out = "; ";
    const std::size_t named = std::min(kept.size(), NAMED);
    for (std::size_t i = 0; i < named; ++i) {
        // The last named area is joined with "and" only when no count follows. Two areas read "a
        // and b", three read "a, b and c", and five read "a, b, c and 2 more".
        if (i > 0) out += i + 1 == named && kept.size() <= NAMED ? " and " : ", ";
        fmt::format_to(std::back_inserter(out), "{} s{}.{}", kept[i].data_table ? "data table" : "array formula",
                       kept[i].sheet + 1, cells::range_name(kept[i].area));
    }
    if (kept.size() > NAMED) fmt::format_to(std::back_inserter(out), " and {} more", kept.size() - NAMED);
    out += kept.size() == 1 ? " keeps its stored results, which may be stale"
                            : " keep their stored results, which may be stale";
    return out;
}

}  // namespace

bool has_formula_tag(std::string_view bytes) {
    // Writing the bound as i + 2 keeps the two bytes of lookahead inside the part, and parts
    // shorter than three bytes skip the loop without an unsigned subtraction wrapping around.
    for (std::size_t i = 0; i + 2 < bytes.size(); ++i) {
        char a = bytes[i];
        if ((a == '<' || a == ':') && bytes[i + 1] == 'f') {
            char c = bytes[i + 2];
            // The byte after the f must end the name, so that longer names that begin with f, such
            // as font or fill, don't count.
            if (is_blank(c) || c == '/' || c == '>') return true;
        }
    }
    return false;
}

lib::Result<std::optional<std::string>> set_full_calc_on_load(std::string_view bytes) {
    xml::XmlTree tree = QP_TRY(xml::parse(bytes));
    // A calcPr added below takes the root element's prefix, so that it lands in the same namespace
    // as the rest of the workbook.
    std::string_view prefix = xml::name_prefix(tree.name(tree.root));
    xml::Edit edit;
    if (std::optional<NodeIndex> calc = xml::child_by_local_name(tree, tree.root, "calcPr")) {
        std::optional<std::string_view> flag = xml::attr_by_local_name(tree, *calc, "fullCalcOnLoad");
        // An empty optional means there is nothing to write, which the caller tells apart from a
        // failure. A flag of 0 or false goes on to be rewritten.
        if (flag && (*flag == "1" || *flag == "true")) return std::optional<std::string>();
        const xml::Node& n = tree.node(*calc);
        std::string tag = fmt::format("<{}", tree.name(*calc));
        for (xml::Attr a : tree.attrs(*calc)) {
            // The old flag is left out because the new one is appended below, and an attribute
            // given twice would make the XML malformed. The other attributes are copied in their
            // order with their values escaped again.
            if (a.name == "fullCalcOnLoad") continue;
            fmt::format_to(std::back_inserter(tag), " {}=\"{}\"", a.name, xml::escape_attr(a.value));
        }
        // Only the start tag is replaced. If the element was open it must stay open, since its
        // content and end tag remain in the part.
        tag += n.self_closing ? " fullCalcOnLoad=\"1\"/>" : " fullCalcOnLoad=\"1\">";
        edit = xml::Edit{std::move(tag), n.start, n.inner_start, 0};
    } else {
        std::optional<NodeIndex> after;
        // The schema fixes the order of the workbook's children, with calcPr after all four of
        // these. They are tried from the last to the first, so the new element goes behind the
        // latest one present: after definedNames if there is one, otherwise further up, down to
        // sheets.
        for (std::string_view local : {"definedNames", "externalReferences", "functionGroups", "sheets"}) {
            after = xml::child_by_local_name(tree, tree.root, local);
            if (after) break;
        }
        if (!after) return lib::fail("workbook has no <sheets>");
        std::size_t at = tree.node(*after).end;
        // Start and end are the same offset, so this edit inserts and replaces nothing.
        edit = xml::Edit{fmt::format("<{}calcPr fullCalcOnLoad=\"1\"/>", prefix), at, at, 0};
    }
    std::string out = QP_TRY(xml::apply_edits(bytes, {std::move(edit)}));
    return std::optional<std::string>(std::move(out));
}

lib::Status apply_recalc_rules(const pkg::Package& package, const Workbook& wb, const PlanState& state,
                               pkg::PartChanges& changes, std::vector<lib::ChangeLine>& lines) {
    // The presence of a calculation chain is enough by itself, even when no formula was seen or
    // written in this request.
    bool needed = wb.calc_chain.has_value() || state.sheet_had_formula || state.wrote_formula ||
                  state.unedited_formulas;
    if (needed) {
        std::string bytes = QP_TRY(pkg::read_part(package, wb.main_part));
        std::optional<std::string> updated = QP_TRY(set_full_calc_on_load(bytes));
        const bool flagged = updated.has_value();
        if (updated) {
            // The edited workbook is checked before it enters the changes, so a failure here
            // leaves no replaced workbook part behind.
            QP_CHECK(xml::check_edited_part(wb.main_part, bytes, *updated));
            changes.replaced[pkg::find_part_name(package, wb.main_part).value_or(wb.main_part)] = std::move(*updated);
        }
        // What stays stale, and a workbook no application recalculates on
        // open, are said even where the flag was set already.
        if (flagged || wb.manual_calc || !state.kept_areas.empty()) {
            std::string line = wb.manual_calc
                                   ? "\xC2\xB7 formulas don't recalculate on open, as the workbook is set to calculate "
                                     "manually: recalculate it after opening (F9)"
                                   : "\xC2\xB7 formulas recalculate on open";
            if (!state.kept_areas.empty()) line += kept_areas_clause(state.kept_areas);
            lines.push_back(std::move(line));
        }
    }
    // The chain is dropped only when a formula was replaced, since it may still list that cell. A
    // request that only adds formulas keeps the chain.
    if (wb.calc_chain && state.replaced_formula) {
        QP_CHECK(pkg::remove_part(package, wb.main_part, *wb.calc_chain, changes));
        lines.push_back("\xC2\xB7 calcChain dropped (Excel rebuilds it)");
    }
    return {};
}

}  // namespace xlsx
