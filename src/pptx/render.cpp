// The outline lines of shapes, text bodies, tables and single paragraphs.
// Every text taken from the deck reaches the output through quote_cut,
// one_line or escape_controls, so that a crafted file cannot send terminal
// controls to the caller's console.

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "lib/text_fns.hpp"
#include "lib/unicode.hpp"
#include "pptx/pptx.hpp"

namespace pptx {

namespace {

// Writes the outline of slides into a TreeWriter, line by line with refs, and supplies text
// helpers that the zoomed views share. render_slide goes down through render_shape, which calls
// itself for groups, to render_paragraphs for text bodies. Once counting() is true, these
// functions stop building lines and only report how many they would have written. The count
// functions must therefore agree with the render functions line for line: a change to what one
// side writes needs the same change on the other, or the number of omitted lines is wrong.
bool blank(std::string_view text) { return lib::trim_white_space(text).empty(); }

// Once a line was left out and the footer has its resume point, the rest of
// a listing is only counted: building the lines would be wasted work.
bool counting(const lib::TreeWriter& w) { return w.omitted() > 0 && w.first_omitted_ref(); }

// Mirrors render_paragraphs: the head line, plus a line for each paragraph if there are two or
// more and at least one has text. Three paragraphs with one filled give 4, three blank ones give
// 1. A single paragraph shares the head's line, so it gives 1 too.
std::size_t count_text_lines(const PptxPart& part, const std::vector<NodeIndex>& paragraphs) {
    if (paragraphs.size() < 2) return 1;
    for (NodeIndex p : paragraphs)
        if (!blank(paragraph_text(part, p))) return 1 + paragraphs.size();
    return 1;
}

// The number of lines render_shape writes for the shape.
std::size_t count_shape_lines(const PptxPart& part, std::size_t shape) {
    const PptxShape& s = part.shapes[shape];
    switch (s.kind) {
        case PptxShapeKind::text_shape: return count_text_lines(part, shape_paragraphs(part, shape));
        case PptxShapeKind::table: return 1 + table_rows(part, shape).size();
        case PptxShapeKind::group: {
            // The group's own line comes first. A group of a picture and a two-row table gives 1 +
            // 1 + 3 = 5.
            std::size_t n = 1;
            for (std::size_t m : s.children) n += count_shape_lines(part, m);
            return n;
        }
        default: return 1;
    }
}

// Calls omit once per line, so that the writer's total counts lines and not shapes.
void omit_lines(lib::TreeWriter& w, std::size_t n, std::string_view ref) {
    for (std::size_t i = 0; i < n; ++i) w.omit(ref);
}

// A paragraph missing from part.refs gives an empty view, which location_ref turns into the bare
// slide ref. Use the view only while part is alive.
std::string_view paragraph_ref(const PptxPart& part, NodeIndex paragraph) {
    auto it = part.refs.find(paragraph);
    return it == part.refs.end() ? std::string_view() : std::string_view(it->second);
}

}  // namespace

std::string shape_label(const PptxPart& part, std::size_t shape) {
    const PptxShape& s = part.shapes[shape];
    switch (s.kind) {
        case PptxShapeKind::text_shape: {
            PlaceholderInfo ph = placeholder_type(part, shape);
            if (ph.kind == PlaceholderInfo::Kind::none) return "box";
            if (ph.kind == PlaceholderInfo::Kind::untyped || ph.is("body") || ph.is("obj"))
                return "body";
            if (ph.is("title") || ph.is("ctrTitle")) return "title";
            // Other placeholder types are printed as the file spells them, so this text has to be
            // escaped.
            return lib::escape_controls(ph.type);
        }
        case PptxShapeKind::picture: return "pic";
        case PptxShapeKind::table: {
            std::vector<NodeIndex> rows = table_rows(part, shape);
            std::size_t width = 0;
            // Rows can differ in their number of cells, so the widest one counts: rows of 3 and 4
            // cells give "table 2x4".
            for (NodeIndex r : rows) width = std::max(width, row_cells(part, r).size());
            return fmt::format("table {}x{}", rows.size(), width);
        }
        case PptxShapeKind::chart: return "chart";
        case PptxShapeKind::smartart: return "smartart";
        case PptxShapeKind::embedded_object: return "ole";
        case PptxShapeKind::graphic_frame: return "frame";
        case PptxShapeKind::group: return fmt::format("group {}", s.children.size());
        case PptxShapeKind::connector: return "connector";
        case PptxShapeKind::object: return "object";
    }
    return {};
}

// Joins the paragraphs with one space each, empty ones included. The result is raw deck text, so a
// caller must pass it through one_line or a similar function before printing it.
std::string cell_text(const PptxPart& part, NodeIndex cell) {
    std::string out;
    bool first = true;
    for (NodeIndex p : txbody_paragraphs(part, cell)) {
        if (!first) out += ' ';
        first = false;
        out += paragraph_text(part, p);
    }
    return out;
}

std::string paragraph_line(const PptxPart& part, NodeIndex paragraph, std::string_view text,
                           std::string_view head) {
    std::string line(head);
    std::string b = bullet(part, paragraph);
    if (!b.empty()) {
        line += ' ';
        line += b;
    }
    // Blank text adds no empty quotes: the line is then the head, with the bullet if there is one.
    if (!blank(text)) {
        line += ' ';
        line += lib::quote_cut(text, 80);
    }
    return line;
}

void render_paragraphs(const PptxPart& part, std::string_view head,
                       const std::vector<NodeIndex>& paragraphs, std::size_t depth,
                       std::string_view item, const Position& pos, lib::TreeWriter& w) {
    const std::string body_ref = location_ref(pos, item);
    if (counting(w)) {
        omit_lines(w, count_text_lines(part, paragraphs), body_ref);
        return;
    }
    // The texts are fetched once, because both the all-blank test and the lines below need them.
    std::vector<std::string> texts;
    texts.reserve(paragraphs.size());
    for (NodeIndex p : paragraphs) texts.push_back(paragraph_text(part, p));
    if (paragraphs.empty()) {
        w.push(head, body_ref);
        return;
    }
    if (paragraphs.size() == 1) {
        w.push(paragraph_line(part, paragraphs[0], texts[0], head), body_ref);
        return;
    }
    w.push(head, body_ref);
    if (std::all_of(texts.begin(), texts.end(), [](const std::string& t) { return blank(t); }))
        return;
    // One level deeper than the shape's own line: at depth 1 the shape is indented by 2 spaces and
    // its paragraphs by 4.
    const std::string indent(2 * (depth + 1), ' ');
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        std::string ref = location_ref(pos, paragraph_ref(part, paragraphs[i]));
        // Tested again for each paragraph, since a push earlier in this loop may be the one that
        // was left out.
        if (counting(w)) {
            w.omit(ref);
            continue;
        }
        std::string line_head = fmt::format("{}p{}", indent, i + 1);
        w.push(paragraph_line(part, paragraphs[i], texts[i], line_head), ref);
    }
}

void render_shape(const PptxPart& part, std::size_t shape, std::size_t depth, const Position& pos,
                  lib::TreeWriter& w) {
    const PptxShape& s = part.shapes[shape];
    const std::string ref = location_ref(pos, s.label);
    if (counting(w)) {
        // The omitted lines of a table or a group, nested shapes included, all carry the ref of
        // this outer shape.
        omit_lines(w, count_shape_lines(part, shape), ref);
        return;
    }
    const std::string indent(2 * depth, ' ');
    const std::string head = fmt::format("{}{} {}", indent, s.label, shape_label(part, shape));
    switch (s.kind) {
        case PptxShapeKind::text_shape:
            render_paragraphs(part, head, shape_paragraphs(part, shape), depth, s.label, pos, w);
            return;
        case PptxShapeKind::table: {
            w.push(head, ref);
            std::size_t r = 0;
            for (NodeIndex row : table_rows(part, shape)) {
                // Raised before the omission test, so that r stays the row's number in the table.
                ++r;
                if (counting(w)) {
                    w.omit(ref);
                    continue;
                }
                std::vector<std::string> cells;
                for (NodeIndex cell : row_cells(part, row))
                    cells.push_back(lib::one_line(cell_text(part, cell), 24));
                w.push(fmt::format("{}  r{} {}", indent, r, fmt::join(cells, "|")), ref);
            }
            return;
        }
        case PptxShapeKind::group:
            w.push(head, ref);
            for (std::size_t m : s.children) render_shape(part, m, depth + 1, pos, w);
            return;
        case PptxShapeKind::connector:
        case PptxShapeKind::object: w.push(head, ref); return;
        default: break;
    }
    std::string line = head;
    if (std::optional<NodeIndex> cnvpr = shape_cnvpr(part, shape)) {
        std::optional<std::string_view> descr = xml::attr_by_local_name(part.tree, *cnvpr, "descr");
        std::optional<std::string_view> name = xml::attr_by_local_name(part.tree, *cnvpr, "name");
        // The description wins, and the name is only a fallback. An empty description counts as
        // missing.
        if (descr && !descr->empty()) {
            line += ' ';
            line += lib::quote_cut(*descr, 60);
        } else if (name && !name->empty()) {
            line += " name=";
            line += lib::quote_cut(*name, 40);
        }
    }
    w.push(line, ref);
}

// The zoomed form of a paragraph: its text, cut at 2000 rather than the outline's 80, and then a
// list of its runs if that tells more than the text does.
void render_paragraph(const PptxPart& part, NodeIndex paragraph, std::string_view prefix,
                      lib::TreeWriter& w) {
    std::string_view ref = paragraph_ref(part, paragraph);
    // Only the last segment is shown: "sh3.p2" gives "p2". A paragraph without a ref gives a plain
    // "p".
    std::size_t dot = ref.rfind('.');
    std::string_view segment = dot == std::string_view::npos ? ref : ref.substr(dot + 1);
    std::string line = fmt::format("{}{}", prefix, segment.empty() ? "p" : segment);
    std::string b = bullet(part, paragraph);
    if (!b.empty()) {
        line += ' ';
        line += b;
    }
    line += ' ';
    line += lib::quote_cut(paragraph_text(part, paragraph), 2000);
    w.push_always(line);

    std::vector<PptxParagraphItem> items = paragraph_items(part, paragraph);
    // These lines carry no ref, so omitted() is tested alone and not through counting(). The two
    // branches below must match the condition at the end of the function: two or more items, or a
    // single formatted one.
    if (w.omitted() > 0) {
        // The run list would be left out whatever it holds; only count it.
        if (items.size() >= 2) w.omit();
        else if (items.size() == 1 && run_label(part, items[0]).second) w.omit();
        return;
    }
    std::vector<std::string> labels;
    bool formatted = false;
    for (const PptxParagraphItem& item : items) {
        auto [label, has_format] = run_label(part, item);
        labels.push_back(std::move(label));
        formatted = formatted || has_format;
    }
    // A single run without formatting would only repeat the text line, so it gets no run list.
    if (labels.size() >= 2 || formatted)
        w.push(fmt::format("{}  runs {}", prefix, fmt::join(labels, " ")));
}

void render_slide(const std::vector<PptxSlide>& slides, std::size_t index,
                  std::optional<std::uint64_t> last, lib::TreeWriter& w) {
    const PptxSlide& slide = slides[index];
    const PptxPart& part = slide.slide;
    // Position counts slides from 1. If last is set, the refs of this slide are ranges to resume
    // from; if not, they name the single shape or paragraph.
    const Position pos{index + 1, last};
    const std::string slide_ref = location_ref(pos, "");
    const PptxPart* notes = slide.notes && slide.notes->notes_placeholder ? &*slide.notes : nullptr;

    if (counting(w)) {
        // The slide line, its shapes and its notes, the same three groups that are pushed below.
        std::size_t n = 1;
        for (std::size_t s : part.top) n += count_shape_lines(part, s);
        if (notes) n += count_text_lines(*notes, shape_paragraphs(*notes, *notes->notes_placeholder));
        omit_lines(w, n, slide_ref);
        return;
    }

    std::string line = fmt::format("sl{}", index + 1);
    if (slide.hidden) line += " hidden";
    // Takes the first title placeholder that has text. A blank one is passed over, and titles
    // inside groups are not looked at.
    for (std::size_t s : part.top) {
        if (part.shapes[s].kind != PptxShapeKind::text_shape) continue;
        PlaceholderInfo ph = placeholder_type(part, s);
        if (!ph.is("title") && !ph.is("ctrTitle")) continue;
        std::string title;
        bool first = true;
        for (NodeIndex p : shape_paragraphs(part, s)) {
            if (!first) title += ' ';
            first = false;
            title += paragraph_text(part, p);
        }
        // Has to come before the trim, because trimmed is a view into title.
        std::replace(title.begin(), title.end(), '\n', ' ');
        std::string_view trimmed = lib::trim_white_space(title);
        if (trimmed.empty()) continue;
        line += ' ';
        line += lib::quote_cut(trimmed, 80);
        break;
    }
    w.push(line, slide_ref);
    for (std::size_t s : part.top) render_shape(part, s, 1, pos, w);
    // The item "notes" gives refs such as "sl2.notes", the form resolve_ref accepts.
    if (notes)
        render_paragraphs(*notes, "  notes", shape_paragraphs(*notes, *notes->notes_placeholder), 1,
                          "notes", pos, w);
}

}  // namespace pptx
