// The body model of a Word main part and the walks over it.

#include <fmt/format.h>

#include "docx/docx.hpp"
#include "lib/text_fns.hpp"
#include "lib/utf8.hpp"

namespace docx {

namespace {

// Appends the children named prefix + `local`, looking through content
// controls and custom XML in place: a reader shows a row or cell wrapped in
// one where the wrapper stands.
void wrapped_children(const DocxModel& m, NodeIndex parent, std::string_view local, std::vector<NodeIndex>& out) {
    // A match is taken without looking inside it, so the rows of a table nested in a cell never
    // mix with those of the outer table. Wrappers may nest to any depth, and document order is
    // kept because each is walked where it stands.
    for (NodeIndex c : m.tree.children(parent)) {
        if (is_named(m, c, local)) {
            out.push_back(c);
        } else if (is_named(m, c, "sdt")) {
            if (std::optional<NodeIndex> content = child(m, c, "sdtContent")) wrapped_children(m, *content, local, out);
        } else if (is_named(m, c, "customXml")) {
            wrapped_children(m, c, local, out);
        }
    }
}

void label_cell_paragraphs(DocxModel& m, NodeIndex cell, const std::string& cell_label) {
    std::vector<NodeIndex> paras = cell_paragraphs(m, cell);
    if (paras.size() == 1) {
        m.labels.emplace(paras[0], cell_label);
        return;
    }
    for (std::size_t k = 0; k < paras.size(); ++k)
        m.labels.emplace(paras[k], fmt::format("{}.p{}", cell_label, k + 1));
}

}  // namespace

bool is_inline_container(const DocxModel& m, NodeIndex node) {
    // Deleted text (del) and the source of a move (moveFrom) are not in the list, so collect_runs
    // passes over them and moved text counts once, at its destination.
    static constexpr std::string_view NAMES[] = {"hyperlink", "fldSimple", "customXml", "smartTag",
                                                 "ins",       "dir",       "bdo",       "moveTo"};
    for (std::string_view n : NAMES)
        if (is_named(m, node, n)) return true;
    return false;
}

bool is_named(const DocxModel& m, NodeIndex node, std::string_view local) {
    std::string_view name = m.tree.name(node);
    // Equal lengths keep both loops below inside the name, and keep "w:pPr" from matching "p".
    if (name.size() != m.prefix.size() + local.size()) return false;
    // Names are a few bytes long and this runs for every element a walk
    // meets: a byte loop beats a library call per comparison.
    const char* at = name.data();
    for (char c : m.prefix)
        if (*at++ != c) return false;
    for (char c : local)
        if (*at++ != c) return false;
    return true;
}

// The steps build on each other: is_named needs the prefix, the walks need the tree and the
// prefix, images are gathered from the blocks, and table labels need the list of tables.
lib::Result<DocxModel> build_model(std::string_view part_bytes) {
    DocxModel m;
    m.tree = QP_TRY(xml::parse(part_bytes));
    const xml::XmlTree& t = m.tree;
    NodeIndex root = t.root;
    // The root is tested by local name because the prefix is only learnt from it below.
    if (xml::local_name(t, root) != "document")
        // The name comes from the file and ends up on the user's terminal.
        return lib::fail("main part is not a Word document (<{}>)",
                         lib::escape_controls(t.name(root)));
    m.prefix = std::string(xml::name_prefix(t.name(root)));
    std::optional<NodeIndex> body = xml::child_by_local_name(t, root, "body");
    if (!body) return lib::fail("document has no body");
    m.body = *body;

    blocks(m, m.body, m.blocks);
    // Paragraphs and tables are numbered separately, so a body of paragraph, table, paragraph
    // gives p1, t1 and p2.
    for (const DocxBlock& b : m.blocks)
        (b.kind == DocxBlock::Kind::paragraph ? m.paragraphs : m.tables).push_back(b.node);

    // Image numbers follow block order, including images inside table cells, so imgN counts
    // through the whole body.
    for (const DocxBlock& b : m.blocks) collect_images(m, b.kind, b.node, m.images);
    for (std::size_t i = 0; i < m.images.size(); ++i)
        m.images_by_paragraph[m.images[i].paragraph].push_back(i);

    m.labels.reserve(m.paragraphs.size() + m.tables.size());
    for (std::size_t i = 0; i < m.paragraphs.size(); ++i)
        m.labels.emplace(m.paragraphs[i], fmt::format("p{}", i + 1));
    // Only the body's tables are numbered; tables nested in cells get no label, nor do their cells
    // and paragraphs.
    for (std::size_t n = 0; n < m.tables.size(); ++n) {
        std::string table_label = fmt::format("t{}", n + 1);
        std::vector<NodeIndex> rows = table_rows(m, m.tables[n]);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            std::vector<NodeIndex> cells = row_cells(m, rows[r]);
            for (std::size_t c = 0; c < cells.size(); ++c) {
                std::string cell_label = fmt::format("{}.r{}.c{}", table_label, r + 1, c + 1);
                // The paragraphs are labelled before the next line moves cell_label away. The
                // table's own label is likewise moved only after its last cell has been named.
                label_cell_paragraphs(m, cells[c], cell_label);
                m.labels.emplace(cells[c], std::move(cell_label));
            }
        }
        m.labels.emplace(m.tables[n], std::move(table_label));
    }
    return m;
}

// Paragraphs and tables are listed but not entered, so a nested table shows up as one block of its
// cell. Other children, such as section or cell properties, are ignored.
void blocks(const DocxModel& m, NodeIndex container, std::vector<DocxBlock>& out) {
    for (NodeIndex c : m.tree.children(container)) {
        if (is_named(m, c, "p")) {
            out.push_back({DocxBlock::Kind::paragraph, c});
        } else if (is_named(m, c, "tbl")) {
            out.push_back({DocxBlock::Kind::table, c});
        } else if (is_named(m, c, "sdt")) {
            // Only sdtContent holds what is shown; a content control without it adds no blocks.
            if (std::optional<NodeIndex> content = child(m, c, "sdtContent"))
                blocks(m, *content, out);
        } else if (is_named(m, c, "customXml")) {
            blocks(m, c, out);
        }
    }
}

std::optional<NodeIndex> child(const DocxModel& m, NodeIndex node, std::string_view local) {
    for (NodeIndex c : m.tree.children(node))
        if (is_named(m, c, local)) return c;
    return std::nullopt;
}

// A cell's position in the result is its column number in labels, counted from 1. It counts the tc
// elements present, so a merged cell that spans several grid columns still counts once.
std::vector<NodeIndex> row_cells(const DocxModel& m, NodeIndex row) {
    std::vector<NodeIndex> out;
    wrapped_children(m, row, "tc", out);
    return out;
}

std::vector<NodeIndex> table_rows(const DocxModel& m, NodeIndex table) {
    std::vector<NodeIndex> out;
    wrapped_children(m, table, "tr", out);
    return out;
}

std::vector<NodeIndex> table_paragraphs(const DocxModel& m, NodeIndex table) {
    std::vector<NodeIndex> out;
    std::vector<DocxBlock> cell_blocks;
    for (NodeIndex row : table_rows(m, table)) {
        for (NodeIndex cell : row_cells(m, row)) {
            // blocks() appends, so the buffer must be emptied for each cell or earlier paragraphs
            // would be listed again.
            cell_blocks.clear();
            blocks(m, cell, cell_blocks);
            for (const DocxBlock& b : cell_blocks)
                if (b.kind == DocxBlock::Kind::paragraph) out.push_back(b.node);
        }
    }
    return out;
}

void collect_images(const DocxModel& m, DocxBlock::Kind kind, NodeIndex block,
                    std::vector<DocxImage>& out) {
    const xml::XmlTree& t = m.tree;
    // Nested tables are entered here, unlike in table_paragraphs, through the recursive call. Each
    // image is therefore tied to the innermost paragraph block found by this walk, even one that
    // has no label.
    if (kind == DocxBlock::Kind::table) {
        std::vector<DocxBlock> cell_blocks;
        for (NodeIndex row : table_rows(m, block)) {
            for (NodeIndex cell : row_cells(m, row)) {
                cell_blocks.clear();
                blocks(m, cell, cell_blocks);
                for (const DocxBlock& b : cell_blocks) collect_images(m, b.kind, b.node, out);
            }
        }
        return;
    }
    // Pre-order over the paragraph's subtree is its stretch of the arena in
    // index order; a Fallback is skipped with its whole subtree so that of a
    // markup-compatibility alternative only the chosen content counts.
    NodeIndex end = xml::subtree_end(t, block);
    // Names are compared without their prefix, since drawing elements normally carry other
    // prefixes than the document's own.
    for (NodeIndex i = block; i < end;) {
        std::string_view local = xml::local_name(t, i);
        if (local == "Fallback") {
            i = xml::subtree_end(t, i);
            continue;
        }
        if (local == "docPr") {
            // A docPr counts only when its parent's subtree holds a pic, so a drawing that is just
            // a chart or a plain shape is no image. The break keeps a group of several pictures at
            // one entry per docPr.
            if (std::optional<NodeIndex> parent = t.parent(i)) {
                NodeIndex pend = xml::subtree_end(t, *parent);
                for (NodeIndex d = *parent + 1; d < pend; ++d) {
                    if (xml::local_name(t, d) == "pic") {
                        out.push_back({i, block});
                        break;
                    }
                }
            }
        }
        ++i;
    }
}

// Both lists are shared through the recursion, so pieces and runs stay in document order however
// deeply links, insertions and content controls nest.
void collect_runs(const DocxModel& m, NodeIndex element, std::vector<DocxPiece>& pieces,
                  std::vector<NodeIndex>& runs) {
    for (NodeIndex c : m.tree.children(element)) {
        if (is_named(m, c, "r")) {
            bool gave = false;
            for (NodeIndex rc : m.tree.children(c)) {
                if (std::optional<DocxPiece> piece = run_piece(m, rc)) {
                    pieces.push_back(*piece);
                    gave = true;
                }
            }
            // A run is listed once however many pieces it gave. One with only a drawing or a page
            // break gave none and is left out.
            if (gave) runs.push_back(c);
        } else if (is_inline_container(m, c)) {
            collect_runs(m, c, pieces, runs);
        } else if (is_named(m, c, "sdt")) {
            if (std::optional<NodeIndex> content = child(m, c, "sdtContent"))
                collect_runs(m, *content, pieces, runs);
        }
    }
}

// Character pieces have no node, so their text must come from `character`; text pieces are the
// other way round.
std::optional<DocxPiece> run_piece(const DocxModel& m, NodeIndex node) {
    if (is_named(m, node, "t")) return DocxPiece{DocxPiece::Kind::text, 0, node};
    if (is_named(m, node, "tab")) return DocxPiece{DocxPiece::Kind::character, U'\t', xml::NO_NODE};
    if (is_named(m, node, "noBreakHyphen"))
        return DocxPiece{DocxPiece::Kind::character, U'-', xml::NO_NODE};
    if (is_named(m, node, "br") || is_named(m, node, "cr")) {
        std::optional<std::string_view> type = xml::attr_by_local_name(m.tree, node, "type");
        // A break without a type is a line break. Page and column breaks return nothing, so the
        // text on either side is joined without a separator.
        if (type && (*type == "column" || *type == "page")) return std::nullopt;
        return DocxPiece{DocxPiece::Kind::character, U'\n', xml::NO_NODE};
    }
    return std::nullopt;
}

void push_piece_text(const DocxModel& m, const DocxPiece& piece, std::string& out) {
    if (piece.kind == DocxPiece::Kind::character) {
        lib::append_utf8(out, piece.character);
        return;
    }
    // The text is read from the tree only now, so collecting pieces copies no strings.
    out += xml::inner_text(m.tree, piece.node);
}

// The run list is needed only to call collect_runs; the text comes from the pieces alone. A
// paragraph without any gives an empty string.
std::string paragraph_text(const DocxModel& m, NodeIndex paragraph) {
    std::vector<DocxPiece> pieces;
    std::vector<NodeIndex> runs;
    collect_runs(m, paragraph, pieces, runs);
    std::string out;
    for (const DocxPiece& p : pieces) push_piece_text(m, p, out);
    return out;
}

}  // namespace docx
