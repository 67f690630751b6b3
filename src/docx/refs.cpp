// Word refs: p3, t1, t1.r2.c3, t1.r2.c3.p1, img1.

#include <fmt/format.h>

#include "docx/docx.hpp"
#include "lib/ref_parts.hpp"
#include "lib/text_fns.hpp"
#include "lib/unicode.hpp"

namespace docx {

std::vector<NodeIndex> cell_paragraphs(const DocxModel& m, NodeIndex cell) {
    std::vector<DocxBlock> cell_blocks;
    blocks(m, cell, cell_blocks);
    std::vector<NodeIndex> out;
    for (const DocxBlock& b : cell_blocks)
        if (b.kind == DocxBlock::Kind::paragraph) out.push_back(b.node);
    return out;
}

lib::Result<DocxRef> resolve_ref(const DocxModel& m, std::string_view typed) {
    const std::string ref = lib::normalise_ref(typed);
    const std::vector<std::string_view> parts = lib::split_ref(ref);
    const std::string_view first = parts[0];

    if (std::optional<std::uint64_t> n = lib::parse_indexed(first, "img")) {
        if (*n == 0 || *n > m.images.size())
            return lib::fail("no {} ({})", first, lib::count_noun(m.images.size(), "image"));
        DocxRef r;
        r.kind = DocxRef::Kind::image;
        r.image = static_cast<std::size_t>(*n - 1);
        return r;
    }

    if (std::optional<std::uint64_t> n = lib::parse_indexed(first, "p")) {
        if (*n == 0 || *n > m.paragraphs.size())
            return lib::fail("no {} ({})", first,
                             lib::count_noun(m.paragraphs.size(), "paragraph"));
        if (parts.size() > 1) return lib::fail("bad ref {}", ref);
        DocxRef r;
        r.kind = DocxRef::Kind::paragraph;
        r.node = m.paragraphs[*n - 1];
        r.container = m.body;
        return r;
    }

    if (std::optional<std::uint64_t> n = lib::parse_indexed(first, "t")) {
        if (*n == 0 || *n > m.tables.size())
            return lib::fail("no {} ({})", first, lib::count_noun(m.tables.size(), "table"));
        NodeIndex table = m.tables[*n - 1];
        if (parts.size() == 1) {
            DocxRef r;
            r.kind = DocxRef::Kind::table;
            r.node = table;
            return r;
        }
        std::vector<NodeIndex> rows = table_rows(m, table);
        std::optional<std::uint64_t> row_no = lib::parse_indexed(parts[1], "r");
        if (!row_no) return lib::fail("bad ref '{}': expected r<N> after {}", lib::echo_cut(ref, lib::REF_ECHO_WIDTH), first);
        if (*row_no == 0 || *row_no > rows.size())
            return lib::fail("no {0}.{1} ({0} has {2})", first, parts[1],
                             lib::count_noun(rows.size(), "row"));

        std::vector<NodeIndex> cells = row_cells(m, rows[*row_no - 1]);
        std::optional<std::string_view> cell_part;
        if (parts.size() > 2) cell_part = parts[2];
        std::string_view cell_text = QP_TRY(lib::cell_needed_error(cell_part, ref, first, parts[1]));
        std::uint64_t col = QP_TRY(lib::col_expected_error(lib::parse_indexed(cell_text, "c"), ref));
        if (col == 0 || col > cells.size())
            return lib::fail("no {}.{}.{} (row has {})", first, parts[1], parts[2],
                             lib::count_noun(cells.size(), "cell"));
        NodeIndex cell = cells[col - 1];
        if (parts.size() == 3) {
            DocxRef r;
            r.kind = DocxRef::Kind::cell;
            r.node = cell;
            return r;
        }

        std::vector<NodeIndex> paras = cell_paragraphs(m, cell);
        std::uint64_t k = QP_TRY(lib::bad_ref_error(lib::parse_indexed(parts[3], "p"), ref));
        if (k == 0 || k > paras.size())
            return lib::fail("no {} (cell has {})", ref, lib::count_noun(paras.size(), "paragraph"));
        DocxRef r;
        r.kind = DocxRef::Kind::paragraph;
        r.node = paras[k - 1];
        r.container = cell;
        return r;
    }

    return lib::fail("bad ref '{}': use p3, t1, t1.r2.c3, t1.r2.c3.p1 or img1", lib::echo_cut(ref, lib::REF_ECHO_WIDTH));
}

std::string ref_label(const DocxModel& m, const DocxRef& ref) {
    if (ref.kind == DocxRef::Kind::image) return fmt::format("img{}", ref.image + 1);
    auto it = m.labels.find(ref.node);
    return it == m.labels.end() ? std::string("?") : it->second;
}

}  // namespace docx
