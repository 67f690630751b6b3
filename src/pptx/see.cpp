// The see function of .pptx files: the deck listing, slide ranges and the
// zoomed views of a slide, a shape, the notes, a cell or a paragraph.

#include <charconv>
#include <cstdint>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "lib/ref_parts.hpp"
#include "lib/text_fns.hpp"
#include "lib/unicode.hpp"
#include "pptx/pptx.hpp"

namespace pptx {

namespace {

// Answers a request to view a deck: the whole listing, a range such as sl3:sl8, or a closer look
// at one slide, shape, notes page, cell or paragraph. see works out from the ref which slides are
// needed, opens and loads them, and hands the deck to render. render parses the ref again, this
// time against the real slide count, and words the errors for a bad one. The output gathers in one
// TreeWriter, which finish turns into the returned text.
constexpr double EMU_PER_INCH = 914400.0;

// " {w}x{h}in" from the shape's transform, or "" when it has none.
std::string shape_size(const PptxPart& part, std::size_t shape) {
    const xml::XmlTree& t = part.tree;
    NodeIndex node = part.shapes[shape].node;
    std::optional<NodeIndex> xfrm = xml::child_by_local_name(t, node, "xfrm");
    // The transform is either a direct child of the shape, as in a graphic frame, or sits inside
    // its properties element, so both places are tried.
    if (!xfrm) {
        for (NodeIndex c : t.children(node)) {
            std::string_view local = xml::local_name(t, c);
            if (local == "spPr" || local == "grpSpPr") {
                xfrm = xml::child_by_local_name(t, c, "xfrm");
                break;
            }
        }
    }
    std::optional<NodeIndex> ext = xfrm ? xml::child_by_local_name(t, *xfrm, "ext") : std::nullopt;
    if (!ext) return {};
    std::optional<std::string_view> cx = xml::attr_by_local_name(t, *ext, "cx");
    std::optional<std::string_view> cy = xml::attr_by_local_name(t, *ext, "cy");
    std::optional<double> w = cx ? lib::read_double(*cx) : std::nullopt;
    std::optional<double> h = cy ? lib::read_double(*cy) : std::nullopt;
    // A size that is missing or does not parse as a number drops the whole suffix, not just one
    // side of it.
    if (!w || !h) return {};
    // The file stores sizes in EMU, 914400 to the inch: cx 1828800 and cy 914400 give "
    // 2.00x1.00in". The leading space lets the caller append it as it is.
    return fmt::format(" {:.2f}x{:.2f}in", *w / EMU_PER_INCH, *h / EMU_PER_INCH);
}

// Call it only for a ref of kind shape, since ref.node is used here as an index into part.shapes.
// Except for a group's children, lines are pushed without refs.
void zoom_shape(const PptxPart& part, const PptxRef& ref, lib::TreeWriter& w) {
    const std::size_t shape = ref.node;
    const PptxShape& s = part.shapes[shape];
    const std::string label = ref.notes ? std::string("notes") : s.label;
    switch (s.kind) {
        case PptxShapeKind::text_shape:
            w.push_always(ref.notes ? label : fmt::format("{} {}", label, shape_label(part, shape)));
            for (NodeIndex p : shape_paragraphs(part, shape)) render_paragraph(part, p, "  ", w);
            return;
        case PptxShapeKind::table: {
            std::vector<NodeIndex> rows = table_rows(part, shape);
            w.push_always(fmt::format("{} table {}", label, lib::count_noun(rows.size(), "row")));
            for (std::size_t r = 0; r < rows.size(); ++r) {
                // The rows have no ref to resume from, so one omitted line is enough to stop
                // building them and only count.
                if (w.omitted() > 0) {
                    w.omit();
                    continue;
                }
                std::vector<std::string> cells;
                for (NodeIndex cell : row_cells(part, rows[r]))
                    cells.push_back(lib::one_line(cell_text(part, cell), 200));
                w.push(fmt::format("  r{} {}", r + 1, fmt::join(cells, "|")));
            }
            return;
        }
        case PptxShapeKind::group: {
            w.push_always(fmt::format("{} {}", label, shape_label(part, shape)));
            // No last slide is set, so each child's line carries the child's own ref and not a
            // slide range.
            const Position pos{ref.slide + 1, std::nullopt};
            for (std::size_t m : s.children) render_shape(part, m, 1, pos, w);
            return;
        }
        default: break;
    }
    // The kinds without content lines end up here, connectors and plain objects among them. Unlike
    // the outline, this view shows both the description and the name.
    std::string line = fmt::format("{} {}", label, shape_label(part, shape));
    if (std::optional<NodeIndex> cnvpr = shape_cnvpr(part, shape)) {
        std::optional<std::string_view> descr = xml::attr_by_local_name(part.tree, *cnvpr, "descr");
        if (descr && !descr->empty()) {
            line += ' ';
            line += lib::quote_cut(*descr, 200);
        }
        std::optional<std::string_view> name = xml::attr_by_local_name(part.tree, *cnvpr, "name");
        if (name && !name->empty()) {
            line += " name=";
            line += lib::quote_cut(*name, 60);
        }
    }
    line += shape_size(part, shape);
    if (s.kind == PptxShapeKind::chart || s.kind == PptxShapeKind::smartart ||
        s.kind == PptxShapeKind::embedded_object)
        line += " (read-only)";
    w.push_always(line);
}

}  // namespace

lib::Result<std::string> see(const pkg::Package& package, std::string_view display_name,
                             const lib::SeeOptions& options) {
    // A range or a zoom reads only the slides it shows.
    SlideSelection only;
    if (options.ref) {
        // If nothing is selected below, because the ref is malformed, no slide is asked for, and
        // render reports the error later.
        only.all = false;
        const std::string norm = lib::normalise_ref(*options.ref);
        if (std::size_t colon = norm.find(':'); colon != std::string::npos) {
            std::optional<std::uint64_t> a = lib::parse_indexed(std::string_view(norm).substr(0, colon), "sl");
            std::optional<std::uint64_t> b = lib::parse_indexed(std::string_view(norm).substr(colon + 1), "sl");
            // *a > 0 keeps the subtraction from wrapping, and the SIZE_MAX test keeps the cast
            // from cutting the number short. The range is half open: sl3:sl8 sets from 2 and to 8.
            if (a && b && *a > 0 && *a <= *b && *b <= SIZE_MAX) {
                only.from = static_cast<std::size_t>(*a - 1);
                only.to = static_cast<std::size_t>(*b);
            }
        } else if (std::optional<std::size_t> slide = ref_slide(*options.ref)) {
            // The index may lie past the end of the deck. resolve_ref makes that check once the
            // slide count is known.
            only.slides.insert(*slide);
        }
    }
    const std::vector<PptxSlideEntry> entries = QP_TRY(open_deck(package, only));
    const PptxDeck deck = QP_TRY(load_slides(entries));
    return render(deck, display_name, options);
}

lib::Result<std::string> render(const PptxDeck& deck, std::string_view display_name,
                                const lib::SeeOptions& options) {
    const std::vector<PptxSlide>& slides = deck.slides;
    const std::uint64_t count = slides.size();
    lib::TreeWriter w(options);
    if (!options.ref) {
        w.push_always(fmt::format("{} pptx {}", display_name, lib::count_noun(count, "slide")));
        // The slide count is passed as the last slide, so a listing cut at slide 4 of 10 can be
        // resumed with "sl4:sl10".
        for (std::size_t i = 0; i < slides.size(); ++i) render_slide(slides, i, count, w);
        return lib::TreeWriter::finish(std::move(w), display_name);
    }

    const std::string& typed = *options.ref;
    const std::string norm = lib::normalise_ref(typed);
    if (std::size_t colon = norm.find(':'); colon != std::string::npos) {
        std::optional<std::uint64_t> a = lib::parse_indexed(std::string_view(norm).substr(0, colon), "sl");
        std::optional<std::uint64_t> b = lib::parse_indexed(std::string_view(norm).substr(colon + 1), "sl");
        if (!a || !b) return lib::fail("bad range '{}': use sl3:sl8", lib::echo_cut(typed, lib::REF_ECHO_WIDTH));
        // These checks keep n - 1 a valid index in the loop below. They also refuse a reversed
        // range such as sl8:sl3.
        if (*a == 0 || *a > *b || *b > count)
            return lib::fail("bad range '{}' ({})", lib::echo_cut(typed, lib::REF_ECHO_WIDTH), lib::count_noun(count, "slide"));
        for (std::uint64_t n = *a; n <= *b; ++n)
            render_slide(slides, static_cast<std::size_t>(n - 1), *b, w);
        return lib::TreeWriter::finish(std::move(w), display_name);
    }

    const PptxRef ref = QP_TRY(resolve_ref(slides, typed));
    const PptxSlide& slide = slides[ref.slide];
    // The notes can be dereferenced because resolve_ref sets ref.notes only after it has found
    // them on this slide.
    const PptxPart& part = ref.notes ? *slide.notes : slide.slide;
    switch (ref.kind) {
        case PptxRef::Kind::slide: render_slide(slides, ref.slide, std::nullopt, w); break;
        case PptxRef::Kind::shape: zoom_shape(part, ref, w); break;
        case PptxRef::Kind::cell:
            // For a cell, node is a tree node, so its paragraphs are read from the tree directly.
            // Each is written in the zoomed form, and no line is written for the cell itself.
            for (NodeIndex p : txbody_paragraphs(part, static_cast<NodeIndex>(ref.node)))
                render_paragraph(part, p, "", w);
            break;
        case PptxRef::Kind::paragraph:
            render_paragraph(part, static_cast<NodeIndex>(ref.node), "", w);
            break;
    }
    // finish takes the writer over, so nothing may be pushed to w after this.
    return lib::TreeWriter::finish(std::move(w), display_name);
}

}  // namespace pptx
