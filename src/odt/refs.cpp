// OpenDocument text refs: p3, t1, t1.r2.c3, t1.r2.c3.p1, img1. A row or column
// number inside a repeated row or cell names that one element.

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "lib/text_refs.hpp"
#include "odt/odt.hpp"

namespace odt {

namespace {

std::uint64_t row_width(const OdtRow& row) {
    if (row.cells.empty()) return 0;
    return row.cells.back().first + row.cells.back().repeat - 1;
}

// An OpenDocument row or cell may stand for several repeated ones: a number
// names the element whose run covers it.
struct RefView {
    const OdtModel& m;

    std::size_t image_count() const { return m.images.size(); }
    const std::vector<NodeIndex>& paragraphs() const { return m.paragraphs; }
    NodeIndex body() const { return m.body; }
    const std::vector<NodeIndex>& tables() const { return m.tables; }
    std::optional<const OdtRow*> row(std::size_t table, std::uint64_t row_no) const {
        const std::vector<OdtRow>& grid = m.grids[table];
        // Rows are in ascending order of their first number: the row that
        // covers row_no is the last one starting at or before it.
        auto after = std::upper_bound(grid.begin(), grid.end(), row_no,
                                      [](std::uint64_t v, const OdtRow& r) { return v < r.first; });
        if (row_no == 0 || after == grid.begin() ||
            row_no - std::prev(after)->first >= std::prev(after)->repeat)
            return std::nullopt;
        return &*std::prev(after);
    }
    std::uint64_t row_count(std::size_t table) const { return odt::row_count(m, m.tables[table]); }
    std::optional<NodeIndex> cell(const OdtRow* row, std::uint64_t col) const {
        auto cafter = std::upper_bound(
            row->cells.begin(), row->cells.end(), col,
            [](std::uint64_t v, const OdtCell& c) { return v < c.first; });
        if (col == 0 || cafter == row->cells.begin() ||
            col - std::prev(cafter)->first >= std::prev(cafter)->repeat)
            return std::nullopt;
        return std::prev(cafter)->node;
    }
    std::uint64_t cell_count(const OdtRow* row) const { return row_width(*row); }
    std::vector<NodeIndex> cell_paragraphs(NodeIndex cell) const { return odt::cell_paragraphs(m, cell); }
    OdtRef image_ref(std::size_t i) const {
        OdtRef r;
        r.kind = OdtRef::Kind::image;
        r.index = i;
        return r;
    }
};

}  // namespace

lib::Result<OdtRef> resolve_ref(const OdtModel& m, std::string_view typed) {
    return lib::resolve_text_ref<OdtRef>(RefView{m}, typed);
}

std::string ref_label(const OdtModel& m, const OdtRef& ref) {
    if (ref.kind == OdtRef::Kind::image) return fmt::format("img{}", ref.index + 1);
    auto it = m.labels.find(ref.node);
    return it == m.labels.end() ? std::string("?") : it->second;
}

}  // namespace odt
