// Presentation refs: sl2, sl2.notes, sl2.sh3, sl2.sh5.sh1, sl2.sh3.p1,
// sl2.notes.p1, sl2.sh3.r2.c3 and sl2.sh3.r2.c3.p1. A row or column inside a
// repeated row or cell names that one element.

#include <fmt/format.h>

#include "lib/ref_parts.hpp"
#include "lib/text_fns.hpp"
#include "lib/unicode.hpp"
#include "odp/odp.hpp"

namespace odp {

namespace {

// Returns views into s, so the string behind s must outlive them. There is at least one part even
// for an empty string, which is why the caller can read parts[0] unchecked; a trailing dot gives a
// last part that is empty.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    for (;;) {
        std::size_t dot = s.find('.', from);
        if (dot == std::string_view::npos) {
            parts.push_back(s.substr(from));
            return parts;
        }
        parts.push_back(s.substr(from, dot - from));
        from = dot + 1;
    }
}

lib::Failure generic(std::string_view typed) {
    return lib::fail("bad ref '{}': {}", lib::echo_cut(typed, lib::REF_ECHO_WIDTH), REF_HINT);
}

}  // namespace

// Only ASCII capitals are lowered, so the bytes of other characters pass through as they are: "
// SL2.Sh3 " becomes "sl2.sh3".
std::string normalise_ref(std::string_view ref) {
    std::string out(lib::trim_white_space(ref));
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

lib::Result<OdpRef> resolve_ref(const OdpPresentation& m, std::string_view typed) {
    OdpRef r;
    r.label = normalise_ref(typed);
    // The parts point into r.label, so the label must not change while they are in use.
    const std::vector<std::string_view> parts = split_dots(r.label);
    const std::string_view first = parts[0];

    // This test comes before the slide parse because "slidelayout1" also begins with "sl" and
    // would otherwise end in the general bad-ref message.
    if ((first.size() >= 6 && (first.starts_with("layout") || first.starts_with("master"))) ||
        (first.size() >= 11 && first.starts_with("slidelayout")))
        return lib::fail(
            "slide masters and layouts can't be read or edited; refs address slides ({})",
            REF_HINT);
    std::optional<std::uint64_t> n = lib::parse_indexed(first, "sl");
    if (!n) return generic(typed);
    // Zero is refused here because the slide index below is the number less one, and the unsigned
    // subtraction would wrap.
    if (*n == 0 || *n > m.slides.size())
        return lib::fail("no {} (deck has {})", first, lib::count_noun(m.slides.size(), "slide"));
    r.slide = static_cast<std::size_t>(*n - 1);
    const OdpSlide& slide = m.slides[r.slide];

    std::size_t next = 1;
    std::optional<std::size_t> current;
    std::string container;
    if (parts.size() > 1 && parts[1] == "notes") {
        if (!slide.notes)
            return lib::fail("{} has no speaker notes (quirepad can't create a notes page)", first);
        current = slide.notes;
        container = fmt::format("{}.notes", first);
        next = 2;
    } else {
        // Each sh part goes one level deeper, and a second one needs the shape before it to be a
        // group. The loop stops at the first other part: for sl2.sh5.sh1.p1, next ends at 3 and
        // one part is left.
        while (next < parts.size()) {
            std::optional<std::uint64_t> k = lib::parse_indexed(parts[next], "sh");
            if (!k) break;
            const std::vector<std::size_t>* list = &slide.shapes;
            std::string_view list_name = first;
            if (current) {
                const OdpShape& cur = m.shapes[*current];
                if (cur.kind != OdpShapeKind::group)
                    return lib::fail("{} is {}, not a group", cur.label, kind_noun(cur.kind));
                list = &cur.children;
                list_name = cur.label;
            }
            if (*k == 0 || *k > list->size())
                return lib::fail("no sh{} in {} (it has {})", *k, list_name,
                                 lib::count_noun(list->size(), "shape"));
            current = (*list)[*k - 1];
            ++next;
        }
        // Without a shape only the bare slide ref is valid, so sl2.p1 is refused here.
        if (!current) {
            if (parts.size() == 1) {
                r.kind = OdpRef::Kind::slide;
                return r;
            }
            return generic(typed);
        }
        // Only the slide part is put before the label, so the label of a shape inside a group has
        // to carry its group path itself.
        container = fmt::format("{}.{}", first, m.shapes[*current].label);
    }

    const OdpShape& shape = m.shapes[*current];
    const std::size_t left = parts.size() - next;
    if (left == 0) {
        r.kind = OdpRef::Kind::shape;
        r.shape_target = *current;
        return r;
    }
    if (left == 1) {
        std::optional<std::uint64_t> p = lib::parse_indexed(parts[next], "p");
        if (!p) return generic(typed);
        std::optional<NodeIndex> body;
        // A table also keeps a node in text_body, so the kind must be tested, or a paragraph ref
        // straight on a table would get past the error below.
        if (shape.kind == OdpShapeKind::text_shape) body = shape.text_body;
        NodeIndex text_body =
            QP_TRY(lib::no_paragraphs_error(body, container, kind_noun(shape.kind)));
        std::vector<NodeIndex> paras = node_paragraphs(m, text_body);
        if (*p == 0 || *p > paras.size())
            return lib::fail("no {} in {} (it has {})", parts[next], container,
                             lib::count_noun(paras.size(), "paragraph"));
        r.kind = OdpRef::Kind::paragraph;
        r.target = paras[*p - 1];
        r.container = text_body;
        r.shape = *current;
        return r;
    }
    // Two or more parts left can only mean a row and a column, so the shape must be a table. Its
    // text_body is the table node.
    if (shape.kind != OdpShapeKind::table || !shape.text_body)
        return lib::fail("bad ref '{}': {} is {}, not a table", lib::echo_cut(typed, lib::REF_ECHO_WIDTH), container,
                         kind_noun(shape.kind));

    NodeIndex table = *shape.text_body;
    const std::vector<OdpTableRow>& rows = grid_rows(m, table);
    std::uint64_t row_no =
        QP_TRY(lib::row_expected_error(lib::parse_indexed(parts[next], "r"), typed, container));
    const OdpTableRow* row = nullptr;
    for (const OdpTableRow& run : rows) {
        // A run covers the rows from first up to, but not including, first + repeat. With first 3
        // and repeat 4, r6 matches (3 < 4) and r7 does not. Testing first <= row_no beforehand
        // keeps the unsigned difference from wrapping.
        if (run.first <= row_no && row_no - run.first < run.repeat) {
            row = &run;
            break;
        }
    }
    if (!row)
        return lib::fail("no r{} in {} ({})", row_no, container,
                         lib::count_noun(row_total(m, table), "row"));
    std::uint64_t col_no =
        QP_TRY(lib::col_after_row_error(lib::parse_indexed(parts[next + 1], "c"), typed, row_no));
    const OdpTableCell* cell = nullptr;
    for (const OdpTableCell& run : row->cells) {
        if (run.first <= col_no && col_no - run.first < run.repeat) {
            cell = &run;
            break;
        }
    }
    if (!cell)
        return lib::fail("no c{} in {}.r{} (the row has {})", col_no, container, row_no,
                         lib::count_noun(row_width(*row), "cell"));
    // A cell hidden under a merged one resolves like any other; the caller has to test the node if
    // that matters.
    if (left == 2) {
        r.kind = OdpRef::Kind::cell;
        r.target = cell->node;
        return r;
    }
    if (left == 3) {
        std::vector<NodeIndex> paras = node_paragraphs(m, cell->node);
        std::uint64_t p = QP_TRY(
            lib::par_after_col_error(lib::parse_indexed(parts[next + 2], "p"), typed, col_no));
        if (p == 0 || p > paras.size())
            return lib::fail("no {} in {}.r{}.c{} (it has {})", parts[next + 2], container, row_no,
                             col_no, lib::count_noun(paras.size(), "paragraph"));
        r.kind = OdpRef::Kind::paragraph;
        r.target = paras[p - 1];
        // For a paragraph in a table the container is the cell, while shape still names the whole
        // table.
        r.container = cell->node;
        r.shape = *current;
        return r;
    }
    // Reached when more than row, column and paragraph follow a table.
    return generic(typed);
}

}  // namespace odp
