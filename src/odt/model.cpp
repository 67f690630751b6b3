// The body model of an OpenDocument text's content.xml and the walks over it.

#include <algorithm>

#include <fmt/format.h>

#include "lib/text_fns.hpp"
#include "lib/unicode.hpp"
#include "odt/odt.hpp"

namespace odt {

namespace {

bool is_text(const OdtModel& m, NodeIndex node, std::string_view local) {
    return odf::is_element(m.tree, node, m.prefixes.text, local);
}

bool is_table(const OdtModel& m, NodeIndex node, std::string_view local) {
    return odf::is_element(m.tree, node, m.prefixes.table, local);
}

// Scans the paragraph's whole subtree in document order and appends to out, which lets callers
// gather several paragraphs into one list.
void images_of_paragraph(const OdtModel& m, NodeIndex paragraph, std::vector<OdtImage>& out) {
    const xml::XmlTree& t = m.tree;
    NodeIndex end = xml::subtree_end(t, paragraph);
    for (NodeIndex i = paragraph; i < end;) {
        if (is_text(m, i, "note") || odf::is_element(t, i, m.prefixes.office, "annotation")) {
            // Jumps over the whole note or comment, so pictures inside it get no number.
            i = xml::subtree_end(t, i);
            continue;
        }
        if (odf::is_element(t, i, m.prefixes.draw, "frame") &&
            odf::child(t, i, m.prefixes.draw, "image"))
            out.push_back({i, paragraph});
        // Steps into the frame rather than past it, so a picture in a text box is found too. It is
        // recorded with the paragraph the scan started from.
        ++i;
    }
}

}  // namespace

lib::Result<OdtModel> open_model(std::string_view content, std::string_view part_name) {
    OdtModel m;
    // The tree borrows content, so the caller must keep those bytes alive and in place as long as
    // the model. The prefixes are resolved from the tree and the body is found with them, which
    // fixes the order of these steps.
    m.tree = QP_TRY(xml::parse(content));
    m.prefixes = odf::resolve_prefixes(m.tree);
    const xml::XmlTree& t = m.tree;
    const odf::OdfPrefixes& p = m.prefixes;
    m.body = QP_TRY(odf::content_body(t, p, "text", "this file has no text body (office:text)", part_name));
    return m;
}

lib::Result<OdtModel> build_model(std::string_view content, std::optional<std::string_view> styles,
                                  bool full, std::string_view part_name) {
    OdtModel m = QP_TRY(open_model(content, part_name));
    const xml::XmlTree& t = m.tree;
    const odf::OdfPrefixes& p = m.prefixes;
    // Without full the styles argument is ignored and the registry stays empty, as do the images
    // and change regions below.
    if (full) m.registry = QP_TRY(odf::load_styles(t, p, styles));

    blocks(m, m.body, m.blocks);
    for (const OdtBlock& b : m.blocks) {
        if (b.kind == OdtBlock::Kind::paragraph) {
            m.paragraphs.push_back(b.node);
        } else {
            // Must come before the push_back: the size at this point is the position the table is
            // about to take.
            m.table_numbers.emplace(b.node, m.tables.size());
            m.tables.push_back(b.node);
        }
    }
    m.grids.resize(m.tables.size());
    for (std::size_t k = 0; k < m.tables.size(); ++k) {
        // Row numbers start again at 1 in each table. The grids stay parallel to tables, which is
        // what lets grid_of use one index for both.
        std::uint64_t counter = 1;
        odf::table_rows(m.tree, m.prefixes, m.tables[k], counter, m.grids[k]);
    }
    if (full) {
        // Needs the grids filled first, since collect_images reaches a table's paragraphs through
        // grid_of. Run earlier, it would miss the pictures in tables.
        for (const OdtBlock& b : m.blocks) collect_images(m, b.kind, b.node, m.images);
        m.change_regions = odf::change_regions(m.tree, m.prefixes);
    }

    m.labels.reserve(m.paragraphs.size() + m.tables.size());
    for (std::size_t i = 0; i < m.paragraphs.size(); ++i)
        m.labels.emplace(m.paragraphs[i], fmt::format("p{}", i + 1));
    for (std::size_t k = 0; k < m.tables.size(); ++k) {
        std::string table_label = fmt::format("t{}", k + 1);
        m.labels.emplace(m.tables[k], table_label);
        // A cell's only paragraph shares the cell's label, such as t1.r2.c3. With two paragraphs
        // they become t1.r2.c3.p1 and t1.r2.c3.p2, and the cell keeps the plain label.
        for (const OdtRow& row : m.grids[k]) {
            for (const OdtCell& cell : row.cells) {
                std::string cell_label =
                    fmt::format("{}.r{}.c{}", table_label, row.first, cell.first);
                std::vector<NodeIndex> paras = cell_paragraphs(m, cell.node);
                if (paras.size() == 1) {
                    m.labels.emplace(paras[0], cell_label);
                } else {
                    for (std::size_t j = 0; j < paras.size(); ++j)
                        m.labels.emplace(paras[j], fmt::format("{}.p{}", cell_label, j + 1));
                }
                // The label is moved away here, so this has to stay after its uses above.
                m.labels.emplace(cell.node, std::move(cell_label));
            }
        }
    }
    for (std::size_t i = 0; i < m.images.size(); ++i)
        m.images_by_paragraph[m.images[i].paragraph].push_back(i);
    return m;
}

// Flattens lists and sections into their paragraphs and tables in document order; nested lists are
// reached by recursion. Tables are added whole without looking inside, and any other element is
// skipped with its content.
void blocks(const OdtModel& m, NodeIndex container, std::vector<OdtBlock>& out) {
    for (NodeIndex c : m.tree.children(container)) {
        if (is_text(m, c, "p") || is_text(m, c, "h")) {
            out.push_back({OdtBlock::Kind::paragraph, c});
        } else if (is_table(m, c, "table")) {
            out.push_back({OdtBlock::Kind::table, c});
        } else if (is_text(m, c, "list")) {
            for (NodeIndex item : m.tree.children(c))
                if (is_text(m, item, "list-item") || is_text(m, item, "list-header"))
                    blocks(m, item, out);
        } else if (is_text(m, c, "numbered-paragraph") || is_text(m, c, "section")) {
            blocks(m, c, out);
        }
    }
}

void collect_images(const OdtModel& m, OdtBlock::Kind kind, NodeIndex node,
                    std::vector<OdtImage>& out) {
    if (kind == OdtBlock::Kind::table) {
        for (NodeIndex para : table_paragraphs(m, node)) images_of_paragraph(m, para, out);
        return;
    }
    images_of_paragraph(m, node, out);
}

// Gives the cell's own paragraphs, including those in its lists. Paragraphs of a nested table are
// not among them.
std::vector<NodeIndex> cell_paragraphs(const OdtModel& m, NodeIndex cell) {
    std::vector<OdtBlock> cell_blocks;
    blocks(m, cell, cell_blocks);
    std::vector<NodeIndex> out;
    for (const OdtBlock& b : cell_blocks)
        if (b.kind == OdtBlock::Kind::paragraph) out.push_back(b.node);
    return out;
}

const std::vector<OdtRow>* grid_of(const OdtModel& m, NodeIndex table) {
    auto it = m.table_numbers.find(table);
    // The pointer leads into the model's grids and lasts only as long as they do. A nested table
    // isn't in table_numbers, so it gives null.
    return it == m.table_numbers.end() ? nullptr : &m.grids[it->second];
}

std::vector<NodeIndex> table_paragraphs(const OdtModel& m, NodeIndex table) {
    std::vector<NodeIndex> out;
    const std::vector<OdtRow>* grid = grid_of(m, table);
    if (!grid) return out;
    // Walks the stored grid row by row, so a repeated row or cell contributes its paragraphs once
    // per stored entry, not once per repeat.
    for (const OdtRow& row : *grid)
        for (const OdtCell& cell : row.cells)
            for (NodeIndex para : cell_paragraphs(m, cell.node)) out.push_back(para);
    return out;
}

std::optional<std::string_view> text_attr(const OdtModel& m, NodeIndex node,
                                          std::string_view local) {
    return xml::attr_by_prefixed_name(m.tree, node, m.prefixes.text, local);
}

std::string paragraph_text(const OdtModel& m, NodeIndex node) {
    return odf::join_runs(odf::paragraph_runs(m.tree, m.prefixes, node));
}

std::uint64_t row_count(const OdtModel& m, NodeIndex table) {
    const std::vector<OdtRow>* grid = grid_of(m, table);
    if (!grid || grid->empty()) return 0;
    // The last entry may stand for several rows: one that starts at row 5 and repeats 3 times ends
    // at row 5 + 3 - 1 = 7.
    return grid->back().first + grid->back().repeat - 1;
}

std::vector<lib::StyleCandidate> style_choices(const odf::StyleRegistry& registry) {
    std::vector<lib::StyleCandidate> out;
    for (const odf::OdfStyle& s : registry.styles) {
        // Automatic styles are left out because users can't pick them by a meaningful name.
        if (s.family != "paragraph" || s.automatic) continue;
        out.push_back({s.name, s.display_name ? *s.display_name : odf::decode_style_name(s.name)});
    }
    return out;
}

}  // namespace odt
