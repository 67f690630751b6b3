// Word refs: p3, t1, t1.r2.c3, t1.r2.c3.p1, img1.

#include <fmt/format.h>

#include "docx/docx.hpp"
#include "lib/text_refs.hpp"

namespace docx {

// Turns typed Word refs into nodes or images, and resolved refs back into labels. resolve_ref
// wraps the model in a RefView, through which the shared resolver in lib reads tables, rows, cells
// and paragraphs; ref_label gives the name used in messages.
std::vector<NodeIndex> cell_paragraphs(const DocxModel& m, NodeIndex cell) {
    std::vector<DocxBlock> cell_blocks;
    blocks(m, cell, cell_blocks);
    std::vector<NodeIndex> out;
    for (const DocxBlock& b : cell_blocks)
        if (b.kind == DocxBlock::Kind::paragraph) out.push_back(b.node);
    return out;
}

namespace {

// A Word row and cell are one element each: a number is a position in the
// table's rows or the row's cells.
struct RefView {
    // Borrowed, so the view must not outlive the model; resolve_ref makes one for a single call.
    const DocxModel& m;

    std::size_t image_count() const { return m.images.size(); }
    const std::vector<NodeIndex>& paragraphs() const { return m.paragraphs; }
    NodeIndex body() const { return m.body; }
    const std::vector<NodeIndex>& tables() const { return m.tables; }
    std::optional<NodeIndex> row(std::size_t table, std::uint64_t n) const {
        std::vector<NodeIndex> rows = table_rows(m, m.tables[table]);
        // Row numbers start at 1 while the table index starts at 0: with 3 rows, 3 gives rows[2],
        // and 0 or 4 gives nothing.
        if (n == 0 || n > rows.size()) return std::nullopt;
        return rows[n - 1];
    }
    std::uint64_t row_count(std::size_t table) const { return table_rows(m, m.tables[table]).size(); }
    std::optional<NodeIndex> cell(NodeIndex row, std::uint64_t c) const {
        std::vector<NodeIndex> cells = row_cells(m, row);
        if (c == 0 || c > cells.size()) return std::nullopt;
        return cells[c - 1];
    }
    std::uint64_t cell_count(NodeIndex row) const { return row_cells(m, row).size(); }
    // Without the qualifier the name would find this member and not the free function.
    std::vector<NodeIndex> cell_paragraphs(NodeIndex cell) const { return docx::cell_paragraphs(m, cell); }
    DocxRef image_ref(std::size_t i) const {
        DocxRef r;
        r.kind = DocxRef::Kind::image;
        r.image = i;
        return r;
    }
};

}  // namespace

lib::Result<DocxRef> resolve_ref(const DocxModel& m, std::string_view typed) {
    return lib::resolve_text_ref<DocxRef>(RefView{m}, typed);
}

std::string ref_label(const DocxModel& m, const DocxRef& ref) {
    // Images are known by position, not by node, so position 0 becomes img1.
    if (ref.kind == DocxRef::Kind::image) return fmt::format("img{}", ref.image + 1);
    auto it = m.labels.find(ref.node);
    return it == m.labels.end() ? std::string("?") : it->second;
}

}  // namespace docx
