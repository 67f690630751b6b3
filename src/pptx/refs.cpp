// The ref resolver: sl<N>, sl<N>.sh<A>[.sh<B>...], sl<N>.notes, with .p<K>
// for a paragraph and .r<R>.c<C>[.p<K>] for a table cell, and the refs the
// outline lines carry.

#include <fmt/format.h>

#include "lib/ref_parts.hpp"
#include "lib/text_fns.hpp"
#include "pptx/pptx.hpp"

namespace pptx {

namespace {

// Turns a typed ref into the slide, shape, cell or paragraph it addresses, and builds the refs
// that outline lines carry. resolve_ref lower-cases the text, splits it and walks the parts from
// left to right: slide, then notes or a chain of shapes, then a paragraph or a row and cell. Refs
// count from 1 and indexes from 0, so a number is range-checked before 1 is taken off. ref_slide
// looks at the first part alone and needs no deck, so a caller can choose what to read before
// resolve_ref runs.
constexpr std::string_view USE =
    "use sl2, sl2.sh3, sl2.sh3.p1, sl2.sh5.sh1, sl3.sh2.r2.c3 or sl2.notes";

lib::Failure plain_bad_ref(std::string_view typed) {
    return lib::fail("bad ref '{}': {}", lib::echo_cut(typed, lib::REF_ECHO_WIDTH), USE);
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Refuses 0 as well as numbers past the end. The subtractions in resolve_ref rely on it: an
// unsigned 0 would wrap to a huge index.
bool in_range(std::uint64_t n, std::size_t count) { return n >= 1 && n <= count; }

}  // namespace

// Gives a 0-based index and ignores the later parts, so "sl3.sh2" gives 2. With no deck to compare
// against, a number past the last slide is still returned.
std::optional<std::size_t> ref_slide(std::string_view typed) {
    const std::string lower = ascii_lower(typed);
    std::optional<std::uint64_t> n = lib::parse_indexed(lib::split_ref(lower)[0], "sl");
    if (!n || *n == 0) return std::nullopt;
    return static_cast<std::size_t>(*n - 1);
}

lib::Result<PptxRef> resolve_ref(const std::vector<PptxSlide>& slides, std::string_view typed) {
    const std::string lower = ascii_lower(typed);
    // The parts are views into lower, so lower must not be changed or moved from while they are in
    // use.
    const std::vector<std::string_view> parts = lib::split_ref(lower);
    std::string_view p0 = parts[0];
    // Tested before the slide number is parsed, so that these names get their own message and not
    // the general one.
    if (p0.starts_with("layout") || p0.starts_with("master") || p0.starts_with("slidelayout"))
        return lib::fail("slide masters and layouts can't be read or edited; refs address slides ({})",
                         USE);
    std::optional<std::uint64_t> n = lib::parse_indexed(p0, "sl");
    if (!n) return plain_bad_ref(typed);
    if (!in_range(*n, slides.size()))
        return lib::fail("no {} (deck has {})", p0, lib::count_noun(slides.size(), "slide"));
    const std::size_t slide_index = static_cast<std::size_t>(*n - 1);
    const PptxSlide& slide = slides[slide_index];
    // A deck can be opened with only some slides read, so an index in range does not prove that
    // the shapes are there.
    if (!slide.loaded) return lib::fail("internal error: {} was not read", p0);

    PptxRef ref;
    ref.label = lower;
    ref.slide = slide_index;
    const PptxPart* part = &slide.slide;
    // next is the first part not yet used up, and current is an index into part->shapes.
    std::size_t next = 1;
    std::size_t current = 0;
    std::string container;

    if (parts.size() > 1 && parts[1] == "notes") {
        if (!slide.notes)
            return lib::fail("{} has no speaker notes (quirepad can't create a notes page)", p0);
        part = &*slide.notes;
        // The notes placeholder becomes the current shape, so "sl2.notes.p1" goes on through the
        // same paragraph branch as a slide's shape.
        current = QP_TRY(lib::notes_placeholder_error(part->notes_placeholder, p0));
        ref.notes = true;
        container = fmt::format("{}.notes", p0);
        next = 2;
    } else {
        bool any = false;
        // Each sh part picks from the list its predecessor opens. For sl2.sh5.sh1, sh5 counts in
        // the slide's top list and sh1 in the children of that shape, which must be a group.
        for (; next < parts.size(); ++next) {
            std::optional<std::uint64_t> a = lib::parse_indexed(parts[next], "sh");
            if (!a) break;
            const std::vector<std::size_t>* list = &part->top;
            std::string_view place = p0;
            if (any) {
                const PptxShape& cur = part->shapes[current];
                if (cur.kind != PptxShapeKind::group)
                    return lib::fail("{} is {}, not a group", cur.label, kind_noun(cur.kind));
                list = &cur.children;
                place = cur.label;
            }
            if (!in_range(*a, list->size()))
                return lib::fail("no sh{} in {} (it has {})", *a, place,
                                 lib::count_noun(list->size(), "shape"));
            current = (*list)[static_cast<std::size_t>(*a - 1)];
            any = true;
        }
        if (!any) {
            if (parts.size() == 1) {
                ref.kind = PptxRef::Kind::slide;
                return ref;
            }
            return plain_bad_ref(typed);
        }
        container = fmt::format("{}.{}", p0, part->shapes[current].label);
    }

    const PptxShape& shape = part->shapes[current];
    const std::size_t rest = parts.size() - next;
    if (rest == 0) {
        ref.kind = PptxRef::Kind::shape;
        // For a shape, node is an index into part->shapes; for a cell or a paragraph it is a node
        // of the XML tree. Check kind before using it.
        ref.node = current;
        return ref;
    }
    if (rest == 1) {
        std::optional<std::uint64_t> k = lib::parse_indexed(parts[next], "p");
        if (!k) return plain_bad_ref(typed);
        std::optional<NodeIndex> body;
        if (shape.kind == PptxShapeKind::text_shape)
            body = xml::child_by_local_name(part->tree, shape.node, "txBody");
        NodeIndex b = QP_TRY(lib::no_paragraphs_error(body, container, kind_noun(shape.kind)));
        std::vector<NodeIndex> paras = body_paragraphs(*part, b);
        if (!in_range(*k, paras.size()))
            return lib::fail("no {} in {} (it has {})", parts[next], container,
                             lib::count_noun(paras.size(), "paragraph"));
        ref.kind = PptxRef::Kind::paragraph;
        ref.node = paras[static_cast<std::size_t>(*k - 1)];
        ref.container = b;
        ref.shape = current;
        return ref;
    }

    if (shape.kind != PptxShapeKind::table)
        return lib::fail("bad ref '{}': {} is {}, not a table", lib::echo_cut(typed, lib::REF_ECHO_WIDTH), container,
                         kind_noun(shape.kind));
    std::vector<NodeIndex> rows = table_rows(*part, current);
    std::uint64_t r = QP_TRY(lib::row_expected_error(lib::parse_indexed(parts[next], "r"), typed,
                                                     container));
    if (!in_range(r, rows.size()))
        return lib::fail("no r{} in {} ({})", r, container, lib::count_noun(rows.size(), "row"));
    std::vector<NodeIndex> cells = row_cells(*part, rows[static_cast<std::size_t>(r - 1)]);
    // At least two parts are left here, since the counts 0 and 1 have returned, so next + 1 is a
    // valid index.
    std::uint64_t c =
        QP_TRY(lib::col_after_row_error(lib::parse_indexed(parts[next + 1], "c"), typed, r));
    if (!in_range(c, cells.size()))
        return lib::fail("no c{} in {}.r{} (the row has {})", c, container, r,
                         lib::count_noun(cells.size(), "cell"));
    NodeIndex cell = cells[static_cast<std::size_t>(c - 1)];
    if (rest == 2) {
        ref.kind = PptxRef::Kind::cell;
        ref.node = cell;
        return ref;
    }
    if (rest > 3) return plain_bad_ref(typed);
    std::vector<NodeIndex> paras = txbody_paragraphs(*part, cell);
    std::uint64_t k =
        QP_TRY(lib::par_after_col_error(lib::parse_indexed(parts[next + 2], "p"), typed, c));
    if (!in_range(k, paras.size()))
        return lib::fail("no {} in {}.r{}.c{} (it has {})", parts[next + 2], container, r, c,
                         lib::count_noun(paras.size(), "paragraph"));
    ref.kind = PptxRef::Kind::paragraph;
    ref.node = paras[static_cast<std::size_t>(k - 1)];
    // Relies on txbody_paragraphs taking its result from a txBody child: k was in range, so the
    // cell gave at least one paragraph.
    ref.container = *xml::child_by_local_name(part->tree, cell, "txBody");
    ref.shape = current;
    return ref;
}

// With pos.last set, the ref is a range to resume from and item is ignored: slide 3 of a listing
// up to 8 gives "sl3:sl8", slide 8 gives "sl8". Without it, the ref names the item, as in
// "sl3.sh2".
std::string location_ref(const Position& pos, std::string_view item) {
    if (pos.last) {
        if (pos.slide < *pos.last) return fmt::format("sl{}:sl{}", pos.slide, *pos.last);
        return fmt::format("sl{}", pos.slide);
    }
    if (item.empty()) return fmt::format("sl{}", pos.slide);
    return fmt::format("sl{}.{}", pos.slide, item);
}

}  // namespace pptx
