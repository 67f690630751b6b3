// The see outline of an OpenDocument presentation: every slide, a slide
// range, or the zoom on one ref. Every text taken from the file reaches the
// output through quote_cut, one_line or escape_controls, so that a crafted
// file cannot send terminal controls to the caller's console.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "lib/ref_parts.hpp"
#include "lib/text_fns.hpp"
#include "lib/unicode.hpp"
#include "odp/odp.hpp"

namespace odp {

namespace {

// Copies of one repeated row shown before the rest are summed up in one line.
constexpr std::uint64_t SHOWN_REPEATS = 100;

constexpr std::string_view ELLIPSIS = "\u2026";

// Once a line was left out and the footer's ref is taken, later lines are
// only counted: building them would be wasted work.
bool skipping(const lib::TreeWriter& w) { return w.omitted() > 0 && w.first_omitted_ref(); }

// The count must equal what the renderer would have written, so the line-counting functions below
// have to change together with the render functions they mirror.
void omit_lines(lib::TreeWriter& w, std::uint64_t n) {
    for (std::uint64_t k = 0; k < n; ++k) w.omit();
}

std::string indent_of(std::size_t depth) { return std::string(2 * depth, ' '); }

bool blank(std::string_view text) { return lib::trim_white_space(text).empty(); }

// What the zoom on a covered cell says: the cell hides under a merged one,
// named in the table's ref as the cell's own ref names the table.
std::string covered_line(const OdpPresentation& m, const OdpRef& ref) {
    const xml::XmlTree& t = m.tree;
    std::string_view label = ref.label;
    // The label is cut from its end, so the depth of the table's own ref does not matter. For
    // sl2.sh3.r2.c3 the dots are at 10 and 7, which gives c3, r2 and the table ref sl2.sh3.
    std::size_t c_dot = label.rfind('.');
    std::size_t r_dot = c_dot == std::string_view::npos || c_dot == 0
                            ? std::string_view::npos
                            : label.rfind('.', c_dot - 1);
    std::optional<std::pair<std::uint64_t, std::uint64_t>> by;
    if (r_dot != std::string_view::npos) {
        std::optional<std::uint64_t> row = lib::parse_indexed(label.substr(r_dot + 1, c_dot - r_dot - 1), "r");
        std::optional<std::uint64_t> col = lib::parse_indexed(label.substr(c_dot + 1), "c");
        // The climb starts at the cell itself and stops at the nearest table element above it, the
        // one whose rows hold the cell.
        std::optional<NodeIndex> table = t.parent(ref.target);
        while (table && !odf::is_element(t, *table, m.prefixes.table, "table")) table = t.parent(*table);
        if (row && col && table) {
            // Each run is passed with its start and repeat count, so repeated rows and cells need
            // not be expanded to find the covering one.
            std::vector<odf::OdfGridCell> cells;
            for (const OdpTableRow& r : grid_rows(m, *table))
                for (const OdpTableCell& c : r.cells) cells.push_back({c.node, r.first, r.repeat, c.first, c.repeat});
            by = odf::covering_cell(t, m.prefixes, cells, *row, *col);
        }
    }
    // Also the answer when the label could not be split or no table was found. Past this line
    // r_dot is known to be valid, as by is set only inside that branch.
    if (!by) return fmt::format("{} is a covered cell; no merged cell spans it", label);
    return fmt::format("{} is covered by the merged cell {}.r{}.c{}", label, label.substr(0, r_dot), by->first,
                       by->second);
}

// A row repeated 100 times takes 100 lines; from 101 repeats on it takes 101, the last being the
// summary line.
std::uint64_t row_lines(const OdpTableRow& row) {
    return std::min(row.repeat, SHOWN_REPEATS) + (row.repeat > SHOWN_REPEATS ? 1 : 0);
}

// How many lines render_paragraphs writes for these paragraphs.
std::uint64_t paragraphs_lines(const OdpPresentation& m, const std::vector<NodeIndex>& paras) {
    // No paragraph or a single one shares the line of its container, so both count as one.
    if (paras.size() < 2) return 1;
    // One paragraph with something to show brings out all of them, blank ones included: three
    // paragraphs with one filled make four lines. The text is built only if the first test fails.
    for (NodeIndex para : paras)
        if (odf::leads_with_visible_text(m.tree, para) || !blank(paragraph_text(m, para))) return 1 + paras.size();
    return 1;
}

// How many lines render_shape writes for the shape.
std::uint64_t shape_lines(const OdpPresentation& m, std::size_t index) {
    // Mirrors the switch in render_shape. A group counts its own line plus its members,
    // recursively; kinds without content below them take one line.
    const OdpShape& shape = m.shapes[index];
    switch (shape.kind) {
        case OdpShapeKind::text_shape:
            return paragraphs_lines(m, shape_paragraphs(m, index));
        case OdpShapeKind::table: {
            std::uint64_t n = 1;
            for (const OdpTableRow& row : grid_rows(m, table_of(m, index))) n += row_lines(row);
            return n;
        }
        case OdpShapeKind::group: {
            std::uint64_t n = 1;
            for (std::size_t member : shape.children) n += shape_lines(m, member);
            return n;
        }
        default:
            return 1;
    }
}

std::uint64_t slide_lines(const OdpPresentation& m, std::size_t index) {
    const OdpSlide& slide = m.slides[index];
    std::uint64_t n = 1;
    for (std::size_t shape : slide.shapes) n += shape_lines(m, shape);
    // Notes without paragraphs write no line at all, unlike a text shape without paragraphs, which
    // still has its own line.
    if (slide.notes) {
        std::vector<NodeIndex> paras = shape_paragraphs(m, *slide.notes);
        if (!paras.empty()) n += paragraphs_lines(m, paras);
    }
    return n;
}

// The head is copied in as it stands, so whatever it holds from the file must be escaped by the
// caller. Blank text adds nothing, not even empty quotes.
std::string paragraph_line(const OdpPresentation& m, NodeIndex para, std::string_view text,
                           std::string_view head) {
    std::string line(head);
    std::string tag = list_tag(m, para);
    if (!tag.empty()) {
        line += ' ';
        line += tag;
    }
    if (!blank(text)) {
        line += ' ';
        line += lib::quote_cut(text, 80);
    }
    return line;
}

// A single paragraph is written on the container's own line. Several get the head on a line of its
// own and then p1, p2 and so on, one level deeper; if all of them are blank, only the head is
// written.
void render_paragraphs(const OdpPresentation& m, std::string_view head,
                       const std::vector<NodeIndex>& paras, std::size_t depth,
                       std::string_view sub_ref, const OdpLocation& location, lib::TreeWriter& w) {
    if (skipping(w)) {
        omit_lines(w, paragraphs_lines(m, paras));
        return;
    }
    std::string container_ref = location_ref(location, sub_ref);
    if (paras.empty()) {
        w.push(head, container_ref);
        return;
    }
    // The texts are built once and serve both the blank test and the lines themselves.
    std::vector<std::string> texts;
    texts.reserve(paras.size());
    for (NodeIndex para : paras) texts.push_back(paragraph_text(m, para));
    if (paras.size() == 1) {
        w.push(paragraph_line(m, paras[0], texts[0], head), container_ref);
        return;
    }
    w.push(head, container_ref);
    bool any = false;
    for (const std::string& text : texts) any = any || !blank(text);
    if (!any) return;
    std::string indent = indent_of(depth + 1);
    for (std::size_t i = 0; i < paras.size(); ++i) {
        // The limit can be reached in the middle of the list, so the test is repeated for each
        // paragraph and the rest, this one included, is counted in one go.
        if (skipping(w)) {
            omit_lines(w, paras.size() - i);
            return;
        }
        std::string label = fmt::format("{}p{}", indent, i + 1);
        // A paragraph with no ref of its own points to its container instead.
        auto it = m.paragraph_refs.find(paras[i]);
        std::string ref =
            it == m.paragraph_refs.end() ? container_ref : location_ref(location, it->second);
        w.push(paragraph_line(m, paras[i], texts[i], label), ref);
    }
}

// The row lines of a table: "{indent}  r3 a|b|c", pushed with `ref` (none in
// the table zoom).
void render_rows(const OdpPresentation& m, NodeIndex table, std::string_view indent,
                 std::size_t width, std::optional<std::string_view> ref, lib::TreeWriter& w) {
    // When lines are being skipped the loop goes on to the next row instead of leaving, because
    // the remaining rows still have to be counted.
    for (const OdpTableRow& row : grid_rows(m, table)) {
        if (skipping(w)) {
            omit_lines(w, row_lines(row));
            continue;
        }
        // All copies of a repeated row have the same cells, so their text is built once and only
        // the row number changes.
        std::string text = row_cells_text(m, row.cells, width);
        std::uint64_t shown = std::min(row.repeat, SHOWN_REPEATS);
        for (std::uint64_t k = 0; k < shown; ++k) {
            // The count leaves out the summary line, because the break leads on to the push below,
            // which handles that line itself.
            if (skipping(w)) {
                omit_lines(w, shown - k);
                break;
            }
            w.push(fmt::format("{}  r{} {}", indent, row.first + k, text), ref);
        }
        // With first 5 and repeat 250, r5 to r104 are written out and this line stands for r105 to
        // r254.
        if (row.repeat > SHOWN_REPEATS)
            w.push(fmt::format("{}  {} r{}-r{} repeat the row above", indent, ELLIPSIS,
                               row.first + SHOWN_REPEATS, row.first + row.repeat - 1),
                   ref);
    }
}

// Gives a size only if both lengths are present and can be read. The text starts with a space so
// that the caller can append it directly.
std::optional<std::string> size_text(const OdpPresentation& m, NodeIndex node) {
    std::optional<std::string_view> width =
        xml::attr_by_prefixed_name(m.tree, node, m.prefixes.svg, "width");
    std::optional<std::string_view> height =
        xml::attr_by_prefixed_name(m.tree, node, m.prefixes.svg, "height");
    if (!width || !height) return std::nullopt;
    std::optional<double> wi = odf::length_in_inches(*width);
    std::optional<double> hi = odf::length_in_inches(*height);
    if (!wi || !hi) return std::nullopt;
    return fmt::format(" {:.2f}x{:.2f}in", *wi, *hi);
}

// The zoom on one shape. Its first line is written with push_always, and the cuts are wider than
// in the outline: 200 instead of 24 for table rows, 200 instead of 60 for the alternative text.
void shape_view(const OdpPresentation& m, std::size_t index, const OdpLocation& location,
                lib::TreeWriter& w) {
    const OdpShape& shape = m.shapes[index];
    switch (shape.kind) {
        case OdpShapeKind::table: {
            NodeIndex table = table_of(m, index);
            w.push_always(fmt::format("{} table {}", shape.label,
                                      lib::count_noun(row_total(m, table), "row")));
            render_rows(m, table, "", 200, std::nullopt, w);
            return;
        }
        case OdpShapeKind::group:
            w.push_always(fmt::format("{} {}", shape.label, shape_label(m, index)));
            // Members are shown in their outline form at depth 1, not zoomed as well.
            for (std::size_t member : shape.children) render_shape(m, member, 1, location, w);
            return;
        case OdpShapeKind::text_shape: {
            // Speaker notes are kept among the shapes, so they are told apart by their index. A
            // slide without notes has an empty optional, which equals no index. Notes get their
            // label alone, without a kind.
            bool is_notes = m.slides[shape.slide].notes == index;
            w.push_always(is_notes ? shape.label
                                   : fmt::format("{} {}", shape.label, shape_label(m, index)));
            for (NodeIndex para : shape_paragraphs(m, index)) render_paragraph(m, para, "  ", w);
            return;
        }
        // Both the alternative text and the name appear here, whereas the outline shows the name
        // only when there is no alternative text.
        default: {
            std::string line = fmt::format("{} {}", shape.label, shape_label(m, index));
            if (std::optional<std::string> alt = alt_text(m, index)) {
                line += ' ';
                line += lib::quote_cut(*alt, 200);
            }
            if (std::optional<std::string> name = shape_name(m, index)) {
                line += " name=";
                line += lib::quote_cut(*name, 60);
            }
            if (std::optional<std::string> size = size_text(m, shape.node)) line += *size;
            if (shape.kind == OdpShapeKind::chart || shape.kind == OdpShapeKind::embedded_object)
                line += " (read-only)";
            w.push_always(line);
            return;
        }
    }
}

// Both ends are inclusive. After read_range, 1 <= from <= to <= number of slides holds, which the
// loop in render relies on when it takes n - 1 as an index.
struct Range {
    std::size_t from = 0;  // 1-based
    std::size_t to = 0;
};

lib::Result<Range> read_range(const OdpPresentation& m, std::string_view typed,
                              std::string_view norm) {
    // The caller must have found a colon already: without one, colon + 1 wraps to 0 and the whole
    // text would be read as both ends.
    std::size_t colon = norm.find(':');
    std::optional<std::uint64_t> a = lib::parse_indexed(norm.substr(0, colon), "sl");
    std::optional<std::uint64_t> b = lib::parse_indexed(norm.substr(colon + 1), "sl");
    if (!a || !b) return lib::fail("bad range '{}': use sl3:sl8", lib::echo_cut(typed, lib::REF_ECHO_WIDTH));
    // The three tests together bound both ends, since a is at most b and b at most the slide
    // count. Equal ends such as sl3:sl3 are accepted as one slide.
    if (*a == 0 || *a > *b || *b > m.slides.size())
        return lib::fail("bad range '{}' ({})", lib::echo_cut(typed, lib::REF_ECHO_WIDTH), lib::count_noun(m.slides.size(), "slide"));
    return Range{static_cast<std::size_t>(*a), static_cast<std::size_t>(*b)};
}

}  // namespace

lib::Result<std::string> see(const pkg::Package& package, std::string_view display_name,
                             const lib::SeeOptions& options) {
    odf::OdfPart content = QP_TRY(odf::open_package(package, odf::ODP_MIMETYPE, "odp"));
    std::optional<odf::OdfPart> styles = QP_TRY(odf::read_optional_part(package, "styles.xml"));
    // styles_bytes is a view into styles, which therefore has to stay alive while the model is
    // built. It remains empty when the package gives no styles part.
    std::optional<std::string_view> styles_bytes;
    if (styles) styles_bytes = styles->bytes;
    OdpPresentation model = QP_TRY(
        build_model(content.bytes, styles_bytes, chart_objects(package), true, content.name));
    return render(model, display_name, options);
}

lib::Result<std::string> render(const OdpPresentation& m, std::string_view display_name,
                                const lib::SeeOptions& options) {
    lib::TreeWriter w(options);
    const std::size_t count = m.slides.size();
    if (!options.ref) {
        w.push_always(fmt::format("{} odp {}", display_name, lib::count_noun(count, "slide")));
        // Each slide carries the range from itself to the last one. In a deck of nine, the lines
        // of slide 4 get the ref sl4:sl9, with which a reader can go on from there.
        for (std::size_t s = 0; s < count; ++s)
            render_slide(m, s, {OdpLocation::Kind::range, s + 1, count}, w);
        return lib::TreeWriter::finish(std::move(w), display_name);
    }
    std::string norm = normalise_ref(*options.ref);
    // Ranges are split off first because resolve_ref knows only single elements and would refuse
    // the colon.
    if (norm.find(':') != std::string::npos) {
        Range range = QP_TRY(read_range(m, *options.ref, norm));
        for (std::size_t n = range.from; n <= range.to; ++n)
            render_slide(m, n - 1, {OdpLocation::Kind::range, n, range.to}, w);
        return lib::TreeWriter::finish(std::move(w), display_name);
    }
    OdpRef ref = QP_TRY(resolve_ref(m, *options.ref));
    // With the slide kind, lines carry refs to single shapes and paragraphs rather than to the
    // slides that remain.
    OdpLocation location{OdpLocation::Kind::slide, ref.slide + 1, ref.slide + 1};
    switch (ref.kind) {
        case OdpRef::Kind::slide:
            render_slide(m, ref.slide, location, w);
            break;
        case OdpRef::Kind::shape:
            shape_view(m, ref.shape_target, location, w);
            break;
        case OdpRef::Kind::cell:
            // A covered cell is answered with the merged cell that hides it rather than with its
            // own paragraphs.
            if (odf::is_element(m.tree, ref.target, m.prefixes.table, "covered-table-cell")) {
                w.push_always(covered_line(m, ref));
                break;
            }
            for (NodeIndex para : node_paragraphs(m, ref.target)) render_paragraph(m, para, "", w);
            break;
        case OdpRef::Kind::paragraph:
            render_paragraph(m, ref.target, "", w);
            break;
    }
    return lib::TreeWriter::finish(std::move(w), display_name);
}

// Writes the slide line with its title, then the shapes in order, then the notes. The number of
// lines must agree with slide_lines, which stands in for this function once lines are skipped.
void render_slide(const OdpPresentation& m, std::size_t index, const OdpLocation& location,
                  lib::TreeWriter& w) {
    if (skipping(w)) {
        omit_lines(w, slide_lines(m, index));
        return;
    }
    const OdpSlide& slide = m.slides[index];
    std::string line = fmt::format("sl{}", index + 1);
    if (slide.hidden) line += " hidden";
    // The title comes from the first top-level text shape of class "title" that is not blank; a
    // blank one lets the search go on, and shapes inside groups are not looked at. Paragraphs are
    // joined with spaces and line breaks become spaces, so that the title fits on one line.
    for (std::size_t shape : slide.shapes) {
        if (m.shapes[shape].kind != OdpShapeKind::text_shape) continue;
        std::optional<std::string> cls = shape_class(m, shape);
        if (!cls || *cls != "title") continue;
        std::string text;
        bool first = true;
        for (NodeIndex para : shape_paragraphs(m, shape)) {
            if (!first) text += ' ';
            first = false;
            text += paragraph_text(m, para);
        }
        for (char& c : text)
            if (c == '\n') c = ' ';
        std::string_view trimmed = lib::trim_white_space(text);
        if (trimmed.empty()) continue;
        line += ' ';
        line += lib::quote_cut(trimmed, 80);
        break;
    }
    w.push(line, location_ref(location, ""));
    for (std::size_t shape : slide.shapes) render_shape(m, shape, 1, location, w);
    // The same emptiness test stands in slide_lines; changing one without the other would make the
    // count of omitted lines wrong.
    if (slide.notes) {
        std::vector<NodeIndex> paras = shape_paragraphs(m, *slide.notes);
        if (!paras.empty()) render_paragraphs(m, "  notes", paras, 1, "notes", location, w);
    }
}

// Outline form of one shape, recursive for groups, with each level indented by two more spaces.
void render_shape(const OdpPresentation& m, std::size_t index, std::size_t depth,
                  const OdpLocation& location, lib::TreeWriter& w) {
    if (skipping(w)) {
        omit_lines(w, shape_lines(m, index));
        return;
    }
    const OdpShape& shape = m.shapes[index];
    std::string indent = indent_of(depth);
    std::string head = fmt::format("{}{} {}", indent, shape.label, shape_label(m, index));
    std::string ref = location_ref(location, shape.label);
    switch (shape.kind) {
        case OdpShapeKind::text_shape:
            // The head is handed over instead of being pushed here, because the text of a single
            // paragraph belongs on the same line.
            render_paragraphs(m, head, shape_paragraphs(m, index), depth, shape.label, location, w);
            return;
        case OdpShapeKind::table:
            w.push(head, ref);
            render_rows(m, table_of(m, index), indent, 24, ref, w);
            return;
        case OdpShapeKind::group:
            w.push(head, ref);
            for (std::size_t member : shape.children) render_shape(m, member, depth + 1, location, w);
            return;
        // These kinds show only their label, even when the file gives them a name or alternative
        // text.
        case OdpShapeKind::connector:
        case OdpShapeKind::object:
            w.push(head, ref);
            return;
        default: {
            std::string line = head;
            if (std::optional<std::string> alt = alt_text(m, index)) {
                line += ' ';
                line += lib::quote_cut(*alt, 60);
            } else if (std::optional<std::string> name = shape_name(m, index)) {
                line += " name=";
                line += lib::quote_cut(*name, 40);
            }
            w.push(line, ref);
            return;
        }
    }
}

// Writes the full paragraph, up to 2000 characters, through push_always. The runs line after it
// goes through push, so it can be left out when the output limit is reached.
void render_paragraph(const OdpPresentation& m, NodeIndex para, std::string_view indent,
                      lib::TreeWriter& w) {
    std::string_view name = "p";
    if (auto it = m.paragraph_refs.find(para); it != m.paragraph_refs.end()) {
        std::string_view ref = it->second;
        // Keeps the last part of the ref, so sh3.r2.c3.p1 becomes p1. Without a dot, npos + 1 is 0
        // and the whole ref is kept.
        name = ref.substr(ref.rfind('.') + 1);
    }
    odf::OdfRunList runs = odf::paragraph_runs(m.tree, m.prefixes, para);
    std::string line = fmt::format("{}{}", indent, name);
    std::string tag = list_tag(m, para);
    if (!tag.empty()) {
        line += ' ';
        line += tag;
    }
    line += ' ';
    line += lib::quote_cut(display_text(runs, m.tree), 2000);
    w.push_always(line);

    // Turns the runs into the pieces to be labelled. A line break or field becomes a marker of its
    // own, and empty runs are dropped.
    std::vector<RunPiece> pieces;
    for (const odf::OdfRun& run : runs.runs) {
        if (run.kind == odf::OdfRunKind::control && run.text == "\n") {
            pieces.push_back({"\u2039br\u203a", true, run.owner});
        } else if (run.kind == odf::OdfRunKind::special && run.element) {
            pieces.push_back({field_marker(m.tree, *run.element), true, run.owner});
        } else if (!run.text.empty()) {
            // Neighbouring text with the same owner is joined into one piece. A marker between two
            // texts keeps them apart even if the owner is the same.
            if (!pieces.empty() && !pieces.back().marker && pieces.back().owner == run.owner)
                pieces.back().text += run.text;
            else
                pieces.push_back({run.text, false, run.owner});
        }
    }
    // Set by run_labels. A single piece without formatting would only repeat the paragraph line,
    // so the runs line is written for two or more labels or for any formatting.
    bool any_format = false;
    std::vector<std::string> labels = run_labels(pieces, m, para, any_format);
    if (labels.size() >= 2 || any_format)
        w.push(fmt::format("{}  runs {}", indent, fmt::join(labels, " ")));
}

// In a range the sub_ref is ignored: slide 3 of a range ending at 8 gives sl3:sl8, and slide 8
// itself gives sl8. For a single slide, sub_ref sh2 on slide 3 gives sl3.sh2, and an empty one
// gives sl3.
std::string location_ref(const OdpLocation& location, std::string_view sub_ref) {
    if (location.kind == OdpLocation::Kind::range) {
        if (location.slide < location.last)
            return fmt::format("sl{}:sl{}", location.slide, location.last);
        return fmt::format("sl{}", location.slide);
    }
    if (!sub_ref.empty()) return fmt::format("sl{}.{}", location.slide, sub_ref);
    return fmt::format("sl{}", location.slide);
}

std::string shape_label(const OdpPresentation& m, std::size_t index) {
    const OdpShape& shape = m.shapes[index];
    switch (shape.kind) {
        case OdpShapeKind::text_shape: {
            // A text shape without a class is a plain box. The classes "text" and "outline" are
            // both shown as body, and other classes appear under their own name.
            std::optional<std::string> cls = shape_class(m, index);
            if (!cls) return "box";
            if (*cls == "text" || *cls == "outline") return "body";
            // The class comes from the file and ends up on the caller's terminal.
            return lib::escape_controls(*cls);
        }
        case OdpShapeKind::picture: return "pic";
        case OdpShapeKind::table: {
            NodeIndex table = table_of(m, index);
            return fmt::format("table {}x{}", row_total(m, table), table_width(m, table));
        }
        case OdpShapeKind::chart: return "chart";
        case OdpShapeKind::embedded_object: return "object";
        case OdpShapeKind::frame: return "frame";
        case OdpShapeKind::group: return fmt::format("group {}", shape.children.size());
        case OdpShapeKind::connector: return "connector";
        case OdpShapeKind::object: {
            // Shapes of this kind are told apart by their element name alone, without its prefix.
            std::string_view local = xml::local_name_of(m.tree.name(shape.node));
            if (local == "a") return "link";
            if (local == "scene") return "3d";
            if (local == "control") return "control";
            return "object";
        }
    }
    return "object";
}

// Returned unescaped and possibly empty, so whoever prints it must escape it first.
std::optional<std::string> shape_class(const OdpPresentation& m, std::size_t index) {
    std::optional<std::string_view> v =
        xml::attr_by_prefixed_name(m.tree, m.shapes[index].node, m.prefixes.presentation, "class");
    if (!v) return std::nullopt;
    return std::string(*v);
}

// An empty name counts as no name, so callers never print name= with nothing behind it.
std::optional<std::string> shape_name(const OdpPresentation& m, std::size_t index) {
    std::optional<std::string_view> v =
        xml::attr_by_prefixed_name(m.tree, m.shapes[index].node, m.prefixes.draw, "name");
    if (!v || v->empty()) return std::nullopt;
    return std::string(*v);
}

std::optional<std::string> alt_text(const OdpPresentation& m, std::size_t index) {
    NodeIndex node = m.shapes[index].node;
    // The description wins over the title, and a description of white space only falls through to
    // the title. The text is returned untrimmed and unescaped.
    for (std::string_view which : {"desc", "title"}) {
        if (std::optional<NodeIndex> c = odf::child(m.tree, node, m.prefixes.svg, which)) {
            std::string text = xml::inner_text(m.tree, *c);
            if (!blank(text)) return text;
        }
    }
    return std::nullopt;
}

// Counts the list elements on the whole way up to the root: none gives no tag, one gives li, and
// three nested lists give li3.
std::string list_tag(const OdpPresentation& m, NodeIndex para) {
    std::size_t n = 0;
    for (std::optional<NodeIndex> a = m.tree.parent(para); a; a = m.tree.parent(*a))
        if (odf::is_element(m.tree, *a, m.prefixes.text, "list")) ++n;
    if (n == 0) return "";
    if (n == 1) return "li";
    return fmt::format("li{}", n);
}

std::string field_marker(const xml::XmlTree& tree, NodeIndex element) {
    std::string_view local = xml::local_name_of(tree.name(element));
    if (local == "page-number") return "\u2039#\u203a";
    // Matches parts of the name, so elements such as creation-date and modification-time both show
    // as a date.
    if (local.find("date") != std::string_view::npos || local.find("time") != std::string_view::npos)
        return "\u2039date\u203a";
    return "\u2039field\u203a";
}

// Fields are replaced by their marker, not by the value stored in the file. Line breaks stay in
// the text as newlines, so a caller that needs one line has to replace them.
std::string display_text(const odf::OdfRunList& runs, const xml::XmlTree& tree) {
    std::string out;
    for (const odf::OdfRun& run : runs.runs) {
        if (run.kind == odf::OdfRunKind::special && run.element) out += field_marker(tree, *run.element);
        else out += run.text;
    }
    return out;
}

// The runs are read again on each call, so callers keep the result when they need it twice. A
// paragraph holding only a field is not blank, because its marker counts as text.
std::string paragraph_text(const OdpPresentation& m, NodeIndex para) {
    return display_text(odf::paragraph_runs(m.tree, m.prefixes, para), m.tree);
}

std::string row_cells_text(const OdpPresentation& m, const std::vector<OdpTableCell>& cells,
                           std::size_t width) {
    // The odf function of the same name does the layout and the cut to width; this one only
    // supplies the callbacks that find a cell's paragraphs and their text. They hold m by
    // reference, so they must not outlive the call.
    return odf::row_cells_text(
        cells, width, [&](NodeIndex cell) { return node_paragraphs(m, cell); },
        [&](NodeIndex para) { return paragraph_text(m, para); });
}

}  // namespace odp
