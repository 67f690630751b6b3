// OpenDocument text refs: p3, t1, t1.r2.c3, t1.r2.c3.p1, img1. A row or column
// number inside a repeated row or cell names that one element.

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "lib/ref_parts.hpp"
#include "lib/text_fns.hpp"
#include "lib/unicode.hpp"
#include "odt/odt.hpp"

namespace odt {

namespace {

std::uint64_t row_width(const OdtRow& row) {
    if (row.cells.empty()) return 0;
    return row.cells.back().first_column + row.cells.back().columns_repeated - 1;
}

}  // namespace

lib::Result<OdtRef> resolve_ref(const OdtModel& m, std::string_view typed) {
    const std::string ref = lib::normalise_ref(typed);
    const std::vector<std::string_view> parts = lib::split_ref(ref);
    const std::string_view first = parts[0];

    if (std::optional<std::uint64_t> n = lib::parse_indexed(first, "img")) {
        if (*n == 0 || *n > m.images.size())
            return lib::fail("no {} ({})", first, lib::count_noun(m.images.size(), "image"));
        OdtRef r;
        r.kind = OdtRef::Kind::image;
        r.index = static_cast<std::size_t>(*n - 1);
        return r;
    }

    if (std::optional<std::uint64_t> n = lib::parse_indexed(first, "p")) {
        if (*n == 0 || *n > m.paragraphs.size())
            return lib::fail("no {} ({})", first,
                             lib::count_noun(m.paragraphs.size(), "paragraph"));
        if (parts.size() > 1) return lib::fail("bad ref {}", ref);
        OdtRef r;
        r.kind = OdtRef::Kind::paragraph;
        r.node = m.paragraphs[*n - 1];
        r.container = m.body;
        return r;
    }

    if (std::optional<std::uint64_t> n = lib::parse_indexed(first, "t")) {
        if (*n == 0 || *n > m.tables.size())
            return lib::fail("no {} ({})", first, lib::count_noun(m.tables.size(), "table"));
        NodeIndex table = m.tables[*n - 1];
        if (parts.size() == 1) {
            OdtRef r;
            r.kind = OdtRef::Kind::table;
            r.node = table;
            return r;
        }
        const std::vector<OdtRow>& grid = m.grids[*n - 1];
        std::uint64_t row_no =
            QP_TRY(lib::row_expected_error(lib::parse_indexed(parts[1], "r"), ref, first));
        // Rows are in ascending order of their first number: the row that
        // covers row_no is the last one starting at or before it.
        auto after = std::upper_bound(grid.begin(), grid.end(), row_no,
                                      [](std::uint64_t v, const OdtRow& r) { return v < r.first_row; });
        if (row_no == 0 || after == grid.begin() ||
            row_no - std::prev(after)->first_row >= std::prev(after)->rows_repeated)
            return lib::fail("no {0}.{1} ({0} has {2})", first, parts[1],
                             lib::count_noun(row_count(m, table), "row"));
        const OdtRow& row = *std::prev(after);

        std::optional<std::string_view> cell_part;
        if (parts.size() > 2) cell_part = parts[2];
        std::string_view cell_text = QP_TRY(lib::cell_needed_error(cell_part, ref, first, parts[1]));
        std::uint64_t col = QP_TRY(lib::col_expected_error(lib::parse_indexed(cell_text, "c"), ref));
        auto cafter = std::upper_bound(
            row.cells.begin(), row.cells.end(), col,
            [](std::uint64_t v, const OdtCell& c) { return v < c.first_column; });
        if (col == 0 || cafter == row.cells.begin() ||
            col - std::prev(cafter)->first_column >= std::prev(cafter)->columns_repeated)
            return lib::fail("no {}.{}.{} (row has {})", first, parts[1], parts[2],
                             lib::count_noun(row_width(row), "cell"));
        NodeIndex cell = std::prev(cafter)->node;
        if (parts.size() == 3) {
            OdtRef r;
            r.kind = OdtRef::Kind::cell;
            r.node = cell;
            return r;
        }

        std::uint64_t k = QP_TRY(lib::bad_ref_error(lib::parse_indexed(parts[3], "p"), ref));
        std::vector<NodeIndex> paras = cell_paragraphs(m, cell);
        if (k == 0 || k > paras.size())
            return lib::fail("no {} (cell has {})", ref, lib::count_noun(paras.size(), "paragraph"));
        OdtRef r;
        r.kind = OdtRef::Kind::paragraph;
        r.node = paras[k - 1];
        r.container = cell;
        return r;
    }

    return lib::fail("bad ref '{}': use p3, t1, t1.r2.c3, t1.r2.c3.p1 or img1", lib::echo_cut(ref, lib::REF_ECHO_WIDTH));
}

std::string ref_label(const OdtModel& m, const OdtRef& ref) {
    if (ref.kind == OdtRef::Kind::image) return fmt::format("img{}", ref.index + 1);
    auto it = m.labels.find(ref.node);
    return it == m.labels.end() ? std::string("?") : it->second;
}

}  // namespace odt
