// The see outline of a Word body, its paragraph ranges, and the line
// builders the zooms share. Every text taken from the document reaches the
// output through quote_cut, one_line or escape_controls, so that a crafted
// file cannot send terminal controls to the caller's console.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "docx/docx.hpp"
#include "lib/ref_parts.hpp"
#include "lib/style_names.hpp"
#include "lib/text_fns.hpp"
#include "lib/text_outline.hpp"
#include "lib/unicode.hpp"
#include "lib/utf8.hpp"

namespace docx {

namespace {

std::string_view label_of(const DocxModel& m, NodeIndex node) { return lib::label_or_unknown(m.labels, node); }

// Whether each paragraph is empty as the outline sees it (white space only,
// no image), worked out once per paragraph and straight from the part's
// bytes: counting the empty ones must not copy every paragraph's text. Only
// a text holding a reference or a CDATA section is decoded.
class Blanks {
public:
    explicit Blanks(const DocxModel& m) : m_(m), state_(m.tree.size(), 0) {}

    bool hidden(NodeIndex paragraph) {
        std::uint8_t& st = state_[paragraph];
        if (st == 0) st = text_blank(paragraph) ? 1 : 2;
        return st == 1 && !m_.images_by_paragraph.contains(paragraph);
    }

private:
    bool text_blank(NodeIndex paragraph) {
        pieces_.clear();
        runs_.clear();
        collect_runs(m_, paragraph, pieces_, runs_);
        for (const DocxPiece& piece : pieces_) {
            if (piece.kind == DocxPiece::Kind::character) {
                std::string one;
                lib::append_utf8(one, piece.character);
                if (!lib::trim_white_space(one).empty()) return false;
            } else if (!element_blank(piece.node)) {
                return false;
            }
        }
        return true;
    }

    // The same answer as trimming xml::inner_text, without the copy when the
    // content needs no decoding.
    bool element_blank(NodeIndex node) const {
        const xml::XmlTree& t = m_.tree;
        const xml::Node& nd = t.node(node);
        if (nd.self_closing) return true;
        std::string_view inner = t.src.substr(nd.inner_start, nd.inner_end - nd.inner_start);
        if (inner.find('&') != std::string_view::npos || inner.starts_with("<![CDATA["))
            return lib::trim_white_space(xml::inner_text(t, node)).empty();
        return !lib::is_valid_utf8(inner) || lib::trim_white_space(inner).empty();
    }

    const DocxModel& m_;
    std::vector<std::uint8_t> state_;  // per node: 0 not yet known, 1 blank, 2 not blank
    std::vector<DocxPiece> pieces_;
    std::vector<NodeIndex> runs_;
};

void write_paragraph(const DocxModel& m, Blanks& blanks, NodeIndex para,
                     std::string_view end_ref, lib::TreeWriter& w) {
    if (blanks.hidden(para)) return;
    auto imgs = m.images_by_paragraph.find(para);
    lib::write_paragraph_lines(
        w, label_of(m, para), end_ref, imgs == m.images_by_paragraph.end() ? nullptr : &imgs->second,
        [&] { return paragraph_style_tag(m, para); }, [&] { return paragraph_text(m, para); },
        [&](std::size_t pos) { return image_line(m, pos, false); });
}

void write_table(const DocxModel& m, NodeIndex table, lib::TreeWriter& w) {
    std::string_view label = label_of(m, table);
    std::vector<NodeIndex> rows = table_rows(m, table);
    if (w.omitted() > 0) {
        for (std::size_t i = 0; i < 1 + rows.size(); ++i) w.omit(label);
        return;
    }
    std::size_t width = 0;
    for (NodeIndex row : rows) width = std::max(width, row_cells(m, row).size());
    w.push(fmt::format("{} table {}x{}", label, rows.size(), width), label);

    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (w.omitted() > 0) {
            w.omit(label);
            continue;
        }
        w.push(fmt::format("  r{} {}", r + 1, fmt::join(row_texts(m, rows[r], 24), "|")), label);
    }
    for (NodeIndex para : table_paragraphs(m, table)) {
        auto imgs = m.images_by_paragraph.find(para);
        if (imgs == m.images_by_paragraph.end()) continue;
        lib::write_image_lines(w, imgs->second, label, [&](std::size_t pos) { return image_line(m, pos, true); });
    }
}

}  // namespace

// Shaped like the OpenDocument text's render over the shared outline pieces;
// the tables, the zooms and the blank test read each format's own markup.
lib::Result<std::string> render(const DocxModel& m, std::string_view display_name,
                                const lib::SeeOptions& options) {
    lib::TreeWriter w(options);
    auto zoom = [&](std::string_view typed) -> lib::Status {
        DocxRef ref = QP_TRY(resolve_ref(m, typed));
        render_zoom(m, ref, ref_label(m, ref), w);
        return {};
    };
    std::optional<std::span<const DocxBlock>> shown =
        QP_TRY(lib::listed_blocks(m.blocks, m.paragraphs.size(), options.ref, zoom));
    if (!shown) return lib::TreeWriter::finish(std::move(w), display_name);
    std::span<const DocxBlock> listed = *shown;
    Blanks blanks(m);

    if (!options.ref) {
        std::size_t hidden = 0;
        for (NodeIndex p : m.paragraphs)
            if (blanks.hidden(p)) ++hidden;
        w.push_always(lib::text_outline_header(display_name, "docx", m.paragraphs.size(), m.tables.size(),
                                               m.images.size(), hidden));
    }

    std::string end_ref = fmt::format("p{}", m.paragraphs.size());
    for (const DocxBlock& b : listed) {
        if (b.kind == DocxBlock::Kind::paragraph) write_paragraph(m, blanks, b.node, end_ref, w);
        else write_table(m, b.node, w);
    }
    return lib::TreeWriter::finish(std::move(w), display_name);
}

TextMap collect_block_texts(const DocxModel& m, std::span<const DocxBlock> stretch) {
    TextMap texts;
    texts.reserve(stretch.size());
    for (const DocxBlock& b : stretch)
        if (b.kind == DocxBlock::Kind::paragraph) texts.emplace(b.node, paragraph_text(m, b.node));
    return texts;
}

bool hidden_empty(const TextMap& texts, const DocxModel& m, NodeIndex paragraph) {
    return lib::hidden_empty_paragraph(texts, m.images_by_paragraph, paragraph);
}

std::optional<std::string> paragraph_style_tag(const DocxModel& m, NodeIndex paragraph) {
    std::optional<NodeIndex> ppr = child(m, paragraph, "pPr");
    if (!ppr) return std::nullopt;
    if (std::optional<NodeIndex> pstyle = child(m, *ppr, "pStyle")) {
        if (std::optional<std::string_view> val = xml::attr_by_local_name(m.tree, *pstyle, "val")) {
            if (std::optional<std::string> tag = lib::style_tag(*val, lib::DOCX_PLAIN_STYLES))
                return lib::escape_controls(*tag);
        }
    }
    if (child(m, *ppr, "numPr")) return std::string("li");
    return std::nullopt;
}

std::string image_line(const DocxModel& m, std::size_t position, bool with_location) {
    const DocxImage& img = m.images[position];
    std::optional<std::string_view> place;
    if (with_location) {
        auto it = m.labels.find(img.paragraph);
        if (it != m.labels.end()) place = it->second;
    }
    return lib::image_line_text(position, xml::attr_by_local_name(m.tree, img.doc_pr, "name"),
                                xml::attr_by_local_name(m.tree, img.doc_pr, "descr"), place);
}

std::string cell_text(const DocxModel& m, NodeIndex cell) {
    std::string out;
    bool first = true;
    for (NodeIndex para : cell_paragraphs(m, cell)) {
        if (!first) out += ' ';
        first = false;
        out += paragraph_text(m, para);
    }
    return out;
}

std::vector<std::string> row_texts(const DocxModel& m, NodeIndex row, std::size_t width) {
    std::vector<std::string> out;
    for (NodeIndex cell : row_cells(m, row)) out.push_back(lib::one_line(cell_text(m, cell), width));
    return out;
}

}  // namespace docx
