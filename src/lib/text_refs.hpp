#pragma once
// The refs of a text document, p3, t1, t1.r2.c3, t1.r2.c3.p1 and img1, read
// the one way for Word and OpenDocument text, so that both check the parts in
// the same order and word every fault alike. What the two really do
// differently is finding a table's rows and cells (a Word row or cell is one
// element; an OpenDocument one may stand for several repeated ones): the
// caller's document view does that part.
//
// The view `doc` answers:
//   doc.image_count()                  number of images (imgN)
//   doc.paragraphs(), doc.body()       the body paragraphs (pN) and the body
//   doc.tables()                       the tables (tN)
//   doc.row(t, n)                      row n (1-based) of table t (0-based),
//                                      or nothing (for 0 too)
//   doc.row_count(t)                   the rows table t has, for the error
//   doc.cell(row, c)                   cell c (1-based) of a row from
//                                      doc.row, or nothing (for 0 too)
//   doc.cell_count(row)                the cells the row has, for the error
//   doc.cell_paragraphs(cell)          the paragraphs of a cell
//   doc.image_ref(i)                   the Ref of image i (0-based)
// Ref has a Kind with paragraph, table and cell, and the members node and
// container.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.hpp"
#include "lib/ref_parts.hpp"
#include "lib/text_fns.hpp"

namespace lib {

template <class Ref, class Doc>
Result<Ref> resolve_text_ref(const Doc& doc, std::string_view typed) {
    const std::string ref = normalise_ref(typed);
    const std::vector<std::string_view> parts = split_ref(ref);
    const std::string_view first = parts[0];

    if (std::optional<std::uint64_t> n = parse_indexed(first, "img")) {
        const std::size_t images = doc.image_count();
        if (*n == 0 || *n > images) return fail("no {} ({})", first, count_noun(images, "image"));
        return doc.image_ref(static_cast<std::size_t>(*n - 1));
    }

    if (std::optional<std::uint64_t> n = parse_indexed(first, "p")) {
        const auto& paragraphs = doc.paragraphs();
        if (*n == 0 || *n > paragraphs.size())
            return fail("no {} ({})", first, count_noun(paragraphs.size(), "paragraph"));
        if (parts.size() > 1) return fail("bad ref {}", ref);
        Ref r;
        r.kind = Ref::Kind::paragraph;
        r.node = paragraphs[*n - 1];
        r.container = doc.body();
        return r;
    }

    if (std::optional<std::uint64_t> n = parse_indexed(first, "t")) {
        const auto& tables = doc.tables();
        if (*n == 0 || *n > tables.size())
            return fail("no {} ({})", first, count_noun(tables.size(), "table"));
        const std::size_t t = static_cast<std::size_t>(*n - 1);
        if (parts.size() == 1) {
            Ref r;
            r.kind = Ref::Kind::table;
            r.node = tables[t];
            return r;
        }
        std::uint64_t row_no = QP_TRY(row_expected_error(parse_indexed(parts[1], "r"), ref, first));
        const auto row = doc.row(t, row_no);
        if (!row)
            return fail("no {0}.{1} ({0} has {2})", first, parts[1],
                        count_noun(doc.row_count(t), "row"));

        std::optional<std::string_view> cell_part;
        if (parts.size() > 2) cell_part = parts[2];
        std::string_view cell_text = QP_TRY(cell_needed_error(cell_part, ref, first, parts[1]));
        std::uint64_t col = QP_TRY(col_expected_error(parse_indexed(cell_text, "c"), ref));
        const auto cell = doc.cell(*row, col);
        if (!cell)
            return fail("no {}.{}.{} (row has {})", first, parts[1], parts[2],
                        count_noun(doc.cell_count(*row), "cell"));
        if (parts.size() == 3) {
            Ref r;
            r.kind = Ref::Kind::cell;
            r.node = *cell;
            return r;
        }

        std::uint64_t k = QP_TRY(bad_ref_error(parse_indexed(parts[3], "p"), ref));
        const auto paras = doc.cell_paragraphs(*cell);
        if (k == 0 || k > paras.size())
            return fail("no {} (cell has {})", ref, count_noun(paras.size(), "paragraph"));
        Ref r;
        r.kind = Ref::Kind::paragraph;
        r.node = paras[k - 1];
        r.container = *cell;
        return r;
    }

    return fail("bad ref '{}': use p3, t1, t1.r2.c3, t1.r2.c3.p1 or img1", echo_cut(ref, REF_ECHO_WIDTH));
}

}  // namespace lib
