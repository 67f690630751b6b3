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
#include "lib/unicode.hpp"
#include "lib/utf8.hpp"

namespace docx {

namespace {

std::string_view label_of(const DocxModel& m, NodeIndex node) {
    auto it = m.labels.find(node);
    return it == m.labels.end() ? std::string_view("?") : std::string_view(it->second);
}

std::size_t block_of_paragraph(const DocxModel& m, std::uint64_t number) {
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < m.blocks.size(); ++i)
        if (m.blocks[i].kind == DocxBlock::Kind::paragraph && ++seen == number) return i;
    return m.blocks.size();
}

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

// The listed stretch [from, to) of the model's blocks for a range ref.
struct Stretch {
    std::size_t from = 0;
    std::size_t to = 0;
};

lib::Result<Stretch> read_range(const DocxModel& m, std::string_view typed,
                                std::string_view norm) {
    std::size_t colon = norm.find(':');
    std::optional<std::uint64_t> a = lib::parse_indexed(norm.substr(0, colon), "p");
    std::optional<std::uint64_t> b = lib::parse_indexed(norm.substr(colon + 1), "p");
    if (!a || !b) return lib::fail("bad range '{}': use p8:p40", lib::echo_cut(typed, lib::REF_ECHO_WIDTH));
    if (*a == 0 || *a > *b || *b > m.paragraphs.size())
        return lib::fail("bad range '{}' ({})", lib::echo_cut(typed, lib::REF_ECHO_WIDTH),
                         lib::count_noun(m.paragraphs.size(), "paragraph"));
    return Stretch{block_of_paragraph(m, *a), block_of_paragraph(m, *b) + 1};
}

void write_paragraph(const DocxModel& m, Blanks& blanks, NodeIndex para,
                     std::string_view end_ref, lib::TreeWriter& w) {
    if (blanks.hidden(para)) return;
    auto imgs = m.images_by_paragraph.find(para);
    std::size_t image_count = imgs == m.images_by_paragraph.end() ? 0 : imgs->second.size();
    std::string_view label = label_of(m, para);

    // Once lines are being left out, and the footer's ref is already taken,
    // building them would be wasted work.
    if (w.omitted() > 0 && w.first_omitted_ref()) {
        for (std::size_t i = 0; i < 1 + image_count; ++i) w.omit();
        return;
    }

    std::string ref = fmt::format("{}:{}", label, end_ref);
    std::string line(label);
    if (std::optional<std::string> tag = paragraph_style_tag(m, para)) {
        line += ' ';
        line += *tag;
    }
    const std::string text = paragraph_text(m, para);
    if (!lib::trim_white_space(text).empty()) {
        line += ' ';
        line += lib::quote_cut(text, 80);
    }
    w.push(line, ref);
    if (image_count == 0) return;
    for (std::size_t pos : imgs->second) {
        if (w.omitted() > 0) w.omit(ref);
        else w.push(fmt::format("  {}", image_line(m, pos, false)), ref);
    }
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
        for (std::size_t pos : imgs->second) {
            if (w.omitted() > 0) w.omit(label);
            else w.push(fmt::format("  {}", image_line(m, pos, true)), label);
        }
    }
}

}  // namespace

lib::Result<std::string> render(const DocxModel& m, std::string_view display_name,
                                const lib::SeeOptions& options) {
    lib::TreeWriter w(options);
    Stretch stretch{0, m.blocks.size()};
    if (options.ref) {
        std::string norm = lib::normalise_ref(*options.ref);
        if (norm.find(':') != std::string::npos) {
            stretch = QP_TRY(read_range(m, *options.ref, norm));
        } else {
            DocxRef ref = QP_TRY(resolve_ref(m, *options.ref));
            render_zoom(m, ref, ref_label(m, ref), w);
            return lib::TreeWriter::finish(std::move(w), display_name);
        }
    }

    std::span<const DocxBlock> listed =
        std::span<const DocxBlock>(m.blocks).subspan(stretch.from, stretch.to - stretch.from);
    Blanks blanks(m);

    if (!options.ref) {
        std::size_t hidden = 0;
        for (NodeIndex p : m.paragraphs)
            if (blanks.hidden(p)) ++hidden;
        std::string header = fmt::format("{} docx {}, {}, {}", display_name,
                                         lib::count_noun(m.paragraphs.size(), "paragraph"),
                                         lib::count_noun(m.tables.size(), "table"),
                                         lib::count_noun(m.images.size(), "image"));
        if (hidden > 0) fmt::format_to(std::back_inserter(header), ", {} empty hidden", hidden);
        w.push_always(header);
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
    auto it = texts.find(paragraph);
    std::string_view text = it == texts.end() ? std::string_view() : std::string_view(it->second);
    return lib::trim_white_space(text).empty() && !m.images_by_paragraph.contains(paragraph);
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
    std::string line = fmt::format("img{} image", position + 1);
    std::optional<std::string_view> name = xml::attr_by_local_name(m.tree, img.doc_pr, "name");
    if (name && !name->empty()) {
        line += ' ';
        line += lib::quote_cut(*name, 40);
    }
    std::optional<std::string_view> descr = xml::attr_by_local_name(m.tree, img.doc_pr, "descr");
    if (descr && !descr->empty()) {
        line += " alt=";
        line += lib::quote_cut(*descr, 60);
    }
    if (with_location) {
        auto it = m.labels.find(img.paragraph);
        if (it != m.labels.end()) {
            line += " in ";
            line += it->second;
        }
    }
    return line;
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
