// Zooms on one paragraph, cell, table or image, and the run summaries that
// show how a paragraph's text is split into runs and how they are formatted.

#include <charconv>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "docx/docx.hpp"
#include "lib/text_fns.hpp"

namespace docx {

namespace {

// An extent of cx 1828800 divided by this gives 2.00 inches.
constexpr double EMU_PER_INCH = 914400.0;

// A toggle property is on unless its val says otherwise.
bool toggle_on(const DocxModel& m, NodeIndex prop) {
    std::optional<std::string_view> val = xml::attr_by_local_name(m.tree, prop, "val");
    if (!val) return true;
    // The "none" case serves `u`, whose val names an underline style: "single" counts as on,
    // "none" as off.
    return !(*val == "false" || *val == "off" || *val == "none" || *val == "0");
}

// Gives the short word shown for one run property, or nothing when the property is off, has no
// usable val or is not one listed here; run_props skips those. Toggles are tested first because
// they mean something without a val, while the rest need one.
std::optional<std::string> prop_word(const DocxModel& m, NodeIndex prop) {
    std::string_view local = xml::local_name(m.tree, prop);
    static constexpr std::string_view TOGGLES[] = {"b", "i", "u", "caps", "strike", "smallCaps"};
    for (std::string_view t : TOGGLES)
        if (local == t) return toggle_on(m, prop) ? std::optional<std::string>(t) : std::nullopt;

    std::optional<std::string_view> val = xml::attr_by_local_name(m.tree, prop, "val");
    if (!val) return std::nullopt;
    if (local == "sz") {
        // sz counts half points, so a val of 21 halves to 10.5. A val that is not a number drops
        // the word instead of showing a wrong size.
        std::optional<float> half_points = lib::read_float(*val);
        if (!half_points) return std::nullopt;
        return lib::shortest_fixed(*half_points / 2.0f) + "pt";
    }
    if (local == "color") return "#" + lib::escape_controls(*val);
    if (local == "rStyle") return "style:" + lib::escape_controls(*val);
    if (local == "highlight") return "hl:" + lib::escape_controls(*val);
    if (local == "vertAlign") return lib::escape_controls(*val);
    return std::nullopt;
}

// Looks for the extent among the children of doc_pr's parent, since the size is held beside doc_pr
// and not in it. The text starts with a space so that render_zoom can append it to the image line
// as it is; with no parent or no extent it is empty and the line stays whole.
std::string image_size(const DocxModel& m, NodeIndex doc_pr) {
    std::optional<NodeIndex> parent = m.tree.parent(doc_pr);
    if (!parent) return {};
    std::optional<NodeIndex> extent = xml::child_by_local_name(m.tree, *parent, "extent");
    if (!extent) return {};
    auto dim = [&](std::string_view name) {
        std::optional<std::string_view> v = xml::attr_by_local_name(m.tree, *extent, name);
        std::optional<double> d = v ? lib::read_double(*v) : std::nullopt;
        // A missing or unreadable dimension shows as 0.00 and keeps the other one visible.
        return d.value_or(0.0) / EMU_PER_INCH;
    };
    return fmt::format(" {:.2f}x{:.2f}in", dim("cx"), dim("cy"));
}

}  // namespace

// Picks the rendering by the kind of ref. `label` is used for a paragraph or a table only: the
// paragraphs of a cell take their own labels from the model, and image_line makes the image's
// line. `ref` must come from the same model, because its node and image index are used without a
// check.
void render_zoom(const DocxModel& m, const DocxRef& ref, std::string_view label,
                 lib::TreeWriter& w) {
    switch (ref.kind) {
        case DocxRef::Kind::paragraph:
            render_paragraph(m, ref.node, label, w);
            return;
        case DocxRef::Kind::cell:
            for (NodeIndex para : cell_paragraphs(m, ref.node)) {
                auto it = m.labels.find(para);
                // A paragraph that the model gave no label is still shown, under "?".
                render_paragraph(m, para, it == m.labels.end() ? "?" : std::string_view(it->second),
                                 w);
            }
            return;
        case DocxRef::Kind::table: {
            std::vector<NodeIndex> rows = table_rows(m, ref.node);
            w.push_always(fmt::format("{} table {}", label, lib::count_noun(rows.size(), "row")));
            for (std::size_t r = 0; r < rows.size(); ++r) {
                // Once a line has been left out, the later rows go to omit() without their text
                // being built, so no row can appear after a gap.
                if (w.omitted() > 0) {
                    w.omit();
                    continue;
                }
                // Rows count from 1 in the reply, so index 0 is printed as r1.
                w.push(fmt::format("  r{} {}", r + 1, fmt::join(row_texts(m, rows[r], 200), "|")));
            }
            return;
        }
        case DocxRef::Kind::image: {
            std::string line = image_line(m, ref.image, true);
            line += image_size(m, m.images[ref.image].doc_pr);
            w.push_always(line);
            return;
        }
    }
}

// Writes the paragraph's own line first, through push_always, then its runs and its images, which
// give way once the writer has omitted something. Both paragraph and cell zooms come through here.
void render_paragraph(const DocxModel& m, NodeIndex paragraph, std::string_view label,
                      lib::TreeWriter& w) {
    std::string line(label);
    if (std::optional<std::string> tag = paragraph_style_tag(m, paragraph)) {
        line += ' ';
        line += *tag;
    }
    line += ' ';
    line += lib::quote_cut(paragraph_text(m, paragraph), 2000);
    w.push_always(line);

    std::vector<DocxPiece> pieces;
    std::vector<NodeIndex> runs;
    collect_runs(m, paragraph, pieces, runs);
    // A single run with no formatting to show would only repeat the text above, so it gets no runs
    // line. Two or more runs always get one, even when plain, as it shows where the text is split.
    if (!runs.empty() && (runs.size() > 1 || !run_props(m, runs[0]).empty())) {
        if (w.omitted() > 0) {
            w.omit();
        } else {
            std::vector<std::string> summaries;
            summaries.reserve(runs.size());
            for (NodeIndex run : runs) summaries.push_back(run_summary(m, run));
            w.push(fmt::format("  runs {}", fmt::join(summaries, " ")));
        }
    }
    // The images the outline lists under the paragraph.
    auto imgs = m.images_by_paragraph.find(paragraph);
    if (imgs == m.images_by_paragraph.end()) return;
    for (std::size_t pos : imgs->second) {
        if (w.omitted() > 0) w.omit();
        else w.push(fmt::format("  {}", image_line(m, pos, false)));
    }
}

// Joins the text pieces of the run's children, quotes and cuts them, and adds the formatting in
// brackets if there is some: a bold 14pt run reading Total ends in [b,14pt].
std::string run_summary(const DocxModel& m, NodeIndex run) {
    std::string text;
    for (NodeIndex c : m.tree.children(run))
        if (std::optional<DocxPiece> piece = run_piece(m, c)) push_piece_text(m, *piece, text);
    std::string out = lib::quote_cut(text, 60);
    std::string props = run_props(m, run);
    if (!props.empty()) fmt::format_to(std::back_inserter(out), "[{}]", props);
    return out;
}

// Lists the words of the run's own rPr in document order: b followed by sz 28 gives "b,14pt".
// Formatting that comes from a style is not looked up; only the style's name appears. An empty
// result means no rPr or nothing prop_word names, and render_paragraph relies on it to tell a
// plain run.
std::string run_props(const DocxModel& m, NodeIndex run) {
    std::optional<NodeIndex> rpr = child(m, run, "rPr");
    if (!rpr) return {};
    std::string out;
    for (NodeIndex prop : m.tree.children(*rpr)) {
        std::optional<std::string> word = prop_word(m, prop);
        if (!word) continue;
        // Testing `out` and not the position keeps skipped properties from leaving stray commas.
        if (!out.empty()) out += ',';
        out += *word;
    }
    return out;
}

}  // namespace docx
