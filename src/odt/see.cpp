// The see outline of an OpenDocument text: the body, a paragraph range, or
// the zoom on one ref. Every text taken from the document reaches the output
// through quote_cut, one_line or escape_controls, so that a crafted file
// cannot send terminal controls to the caller's console.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "lib/ref_parts.hpp"
#include "lib/text_fns.hpp"
#include "lib/text_outline.hpp"
#include "lib/unicode.hpp"
#include "odt/odt.hpp"

namespace odt {

namespace {

// Rows of one row element shown before the rest are summed up in one line.
constexpr std::uint64_t SHOWN_REPEATS = 100;
// The estimate of lines of a table left out unformatted stops here.
constexpr std::uint64_t TABLE_ESTIMATE_CAP = 10000;

std::string_view label_of(const OdtModel& m, NodeIndex node) { return lib::label_or_unknown(m.labels, node); }

// The texts of the listed paragraphs, each made when first asked for: a
// default see shows a few hundred lines of a text of any length, and of the
// other paragraphs it only needs to know whether they read as empty.
class ParagraphTexts {
public:
    explicit ParagraphTexts(const OdtModel& m) : m_(m) {}
    // The first call for a paragraph builds its text and stores it; later calls return a reference
    // to the stored string. The cache is mutable so that these const methods can fill it, which
    // means even a const object changes while it is read.
    const std::string& text(NodeIndex paragraph) const {
        auto it = cache_.find(paragraph);
        if (it == cache_.end()) it = cache_.emplace(paragraph, paragraph_text(m_, paragraph)).first;
        return it->second;
    }
    // The cheap look at the tree comes first: when it finds visible text, the && stops and no text
    // is built. Otherwise the full text is made, trimmed and kept in the cache for a later write.
    bool reads_empty(NodeIndex paragraph) const {
        return !odf::leads_with_visible_text(m_.tree, paragraph) && lib::trim_white_space(text(paragraph)).empty();
    }

private:
    // Held by reference, so the model must outlive this object.
    const OdtModel& m_;
    mutable TextMap cache_;
};

// A blank paragraph that carries images still counts as visible. render counts with this test and
// write_paragraph skips with it, so the number in the header agrees with the lines left out;
// change it here for both.
bool hidden_empty(const OdtModel& m, const ParagraphTexts& texts, NodeIndex paragraph) {
    return texts.reads_empty(paragraph) && !m.images_by_paragraph.contains(paragraph);
}

void write_paragraph(const OdtModel& m, const ParagraphTexts& texts, NodeIndex para,
                     std::string_view end_ref, lib::TreeWriter& w) {
    if (hidden_empty(m, texts, para)) return;
    auto imgs = m.images_by_paragraph.find(para);
    // The marker, the text and the image lines go in as functions, so each is built when the
    // shared writer asks for it. A null image list stands for a paragraph without images.
    lib::write_paragraph_lines(
        w, label_of(m, para), end_ref, imgs == m.images_by_paragraph.end() ? nullptr : &imgs->second,
        [&] { return style_marker(m, para); }, [&]() -> const std::string& { return texts.text(para); },
        [&](std::size_t pos) { return image_line(m, pos, false); });
}

// The row lines of a table, pushed with `ref` (none in the table zoom).
void write_rows(const OdtModel& m, const std::vector<OdtRow>& grid, std::size_t width,
                std::optional<std::string_view> ref, lib::TreeWriter& w) {
    // A row repeated 250 times from r1 takes 101 lines: r1 to r100 are written out, then one line
    // says that r101-r250 repeat the row above.
    for (const OdtRow& row : grid) {
        std::uint64_t shown = std::min(row.repeat, SHOWN_REPEATS);
        std::uint64_t lines = shown + (row.repeat > SHOWN_REPEATS ? 1 : 0);
        // Once the writer has begun to omit, the lines are merely counted, and the row's text is
        // not built at all.
        if (w.omitted() > 0) {
            for (std::uint64_t k = 0; k < lines; ++k) w.omit(ref);
            continue;
        }
        std::string text = row_text(m, row.cells, width);
        for (std::uint64_t k = 0; k < shown; ++k) {
            // The writer may start omitting halfway through the repeats, so this is tested again
            // for each line.
            if (w.omitted() > 0) w.omit(ref);
            else w.push(fmt::format("  r{} {}", row.first + k, text), ref);
        }
        if (row.repeat > SHOWN_REPEATS) {
            std::string line = fmt::format("  \u2026 r{}-r{} repeat the row above",
                                           row.first + SHOWN_REPEATS,
                                           row.first + row.repeat - 1);
            if (w.omitted() > 0) w.omit(ref);
            else w.push(line, ref);
        }
    }
}

// `number` indexes both m.tables and m.grids, which must stay in the same order.
void write_table(const OdtModel& m, std::size_t number, lib::TreeWriter& w) {
    NodeIndex table = m.tables[number];
    const std::vector<OdtRow>& grid = m.grids[number];
    std::string_view label = label_of(m, table);
    // When output is already being omitted, the table's lines are estimated from its grid without
    // making any row text. Each row adds its shown repeats plus one: rows repeated 1, 1 and 500
    // times add 2, 2 and 101, and the table's own line brings the total to 106. The cap bounds the
    // loop for tables with huge row counts.
    if (w.omitted() > 0) {
        std::uint64_t estimate = 0;
        for (const OdtRow& row : grid) {
            estimate += std::min(row.repeat, SHOWN_REPEATS) + 1;
            if (estimate >= TABLE_ESTIMATE_CAP) break;
        }
        estimate = 1 + std::min(estimate, TABLE_ESTIMATE_CAP);
        for (std::uint64_t k = 0; k < estimate; ++k) w.omit(label);
        return;
    }
    w.push(fmt::format("{} table {}x{}", label, row_count(m, table), column_count(grid)), label);
    write_rows(m, grid, 24, label, w);
    // Images follow after all the rows, so each line is asked to name the paragraph its image
    // stands in. Under a paragraph that place is plain, and write_paragraph leaves it out.
    for (NodeIndex para : table_paragraphs(m, table)) {
        auto imgs = m.images_by_paragraph.find(para);
        if (imgs == m.images_by_paragraph.end()) continue;
        lib::write_image_lines(w, imgs->second, label, [&](std::size_t pos) { return image_line(m, pos, true); });
    }
}

// What the zoom on a covered cell says: the cell hides under a merged one.
std::string covered_line(const OdtModel& m, NodeIndex cell, std::string_view label) {
    const xml::XmlTree& t = m.tree;
    // Climbs to the nearest enclosing table, so a cell of a nested table is looked up in the inner
    // grid.
    std::optional<NodeIndex> table = t.parent(cell);
    while (table && !odf::is_element(t, *table, m.prefixes.table, "table")) table = t.parent(*table);
    const std::vector<OdtRow>* grid = table ? grid_of(m, *table) : nullptr;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> place;
    std::vector<odf::OdfGridCell> cells;
    // Flattens the grid into the cell list that covering_cell takes, and on the way notes the
    // first row and column of the cell asked about.
    if (grid)
        for (const OdtRow& row : *grid)
            for (const OdtCell& c : row.cells) {
                cells.push_back({c.node, row.first, row.repeat, c.first, c.repeat});
                if (c.node == cell) place.emplace(row.first, c.first);
            }
    std::optional<std::pair<std::uint64_t, std::uint64_t>> by;
    if (place) by = odf::covering_cell(t, m.prefixes, cells, place->first, place->second);
    // This also answers when no table encloses the cell, the table has no grid or the cell is not
    // in it. Past this line `table` holds a value, since `by` needs a place and a place needs a
    // grid.
    if (!by) return fmt::format("{} is a covered cell; no merged cell spans it", label);
    return fmt::format("{} is covered by the merged cell {}.r{}.c{}", label, label_of(m, *table), by->first,
                       by->second);
}

// The line that answers the ref goes through push_always, while the rows of a table zoom go
// through push and can be omitted.
void write_zoom(const OdtModel& m, const OdtRef& ref, std::string_view label, lib::TreeWriter& w) {
    switch (ref.kind) {
        case OdtRef::Kind::paragraph:
            paragraph_view(m, ref.node, label, w);
            return;
        case OdtRef::Kind::cell:
            if (odf::is_element(m.tree, ref.node, m.prefixes.table, "covered-table-cell")) {
                w.push_always(covered_line(m, ref.node, label));
                return;
            }
            // Each paragraph is shown under its own label, not the cell's, and a cell without
            // paragraphs writes nothing.
            for (NodeIndex para : cell_paragraphs(m, ref.node))
                paragraph_view(m, para, label_of(m, para), w);
            return;
        case OdtRef::Kind::table: {
            w.push_always(
                fmt::format("{} table {}", label, lib::count_noun(row_count(m, ref.node), "row")));
            if (const std::vector<OdtRow>* grid = grid_of(m, ref.node))
                write_rows(m, *grid, 200, std::nullopt, w);
            return;
        }
        case OdtRef::Kind::image: {
            std::string line = image_line(m, ref.index, true);
            NodeIndex frame = m.images[ref.index].frame;
            std::optional<std::string_view> width =
                xml::attr_by_prefixed_name(m.tree, frame, m.prefixes.svg, "width");
            std::optional<std::string_view> height =
                xml::attr_by_prefixed_name(m.tree, frame, m.prefixes.svg, "height");
            std::optional<double> wi = width ? odf::length_in_inches(*width) : std::nullopt;
            std::optional<double> hi = height ? odf::length_in_inches(*height) : std::nullopt;
            // The size is added when both lengths can be read: 1 and 2.5 inches give "
            // 1.00x2.50in". With one of them missing or unreadable, the line stays without a size.
            if (wi && hi) fmt::format_to(std::back_inserter(line), " {:.2f}x{:.2f}in", *wi, *hi);
            w.push_always(line);
            return;
        }
    }
}

}  // namespace

lib::Result<std::string> see(const pkg::Package& package, std::string_view display_name,
                             const lib::SeeOptions& options) {
    odf::OdfPart content = QP_TRY(odf::open_package(package, odf::ODT_MIMETYPE, "odt"));
    std::optional<odf::OdfPart> styles = QP_TRY(odf::read_optional_part(package, "styles.xml"));
    // Stays unset when the package has no styles.xml. It is a view into `styles`, which therefore
    // has to live until the model is built and rendered.
    std::optional<std::string_view> styles_bytes;
    if (styles) styles_bytes = styles->bytes;
    OdtModel model = QP_TRY(build_model(content.bytes, styles_bytes, true, content.name));
    return render(model, display_name, options);
}

// Shaped like Word's render over the shared outline pieces; the tables, the
// zooms and the blank test read each format's own markup.
lib::Result<std::string> render(const OdtModel& m, std::string_view display_name,
                                const lib::SeeOptions& options) {
    lib::TreeWriter w(options);
    // Writes straight into the same writer `w`, so a zoom needs no result beyond success or the
    // error from resolve_ref.
    auto zoom = [&](std::string_view typed) -> lib::Status {
        OdtRef ref = QP_TRY(resolve_ref(m, typed));
        write_zoom(m, ref, ref_label(m, ref), w);
        return {};
    };
    std::optional<std::span<const OdtBlock>> shown =
        QP_TRY(lib::listed_blocks(m.blocks, m.paragraphs.size(), options.ref, zoom));
    // Without a block list there is no outline to write, and what the zoom put into the writer is
    // the whole output.
    if (!shown) return lib::TreeWriter::finish(std::move(w), display_name);
    std::span<const OdtBlock> listed = *shown;
    // One object serves both the count of hidden paragraphs and the writing below, so a text built
    // for the blank test is not built again.
    const ParagraphTexts texts(m);

    // The header describes the whole document, so it is left out when a ref was given.
    if (!options.ref) {
        std::size_t hidden = 0;
        for (NodeIndex p : m.paragraphs)
            if (hidden_empty(m, texts, p)) ++hidden;
        w.push_always(lib::text_outline_header(display_name, "odt", m.paragraphs.size(), m.tables.size(),
                                               m.images.size(), hidden));
    }

    // Names the document's last paragraph, "p57" for 57 of them, even when a shorter range is
    // listed.
    std::string end_ref = fmt::format("p{}", m.paragraphs.size());
    for (const OdtBlock& b : listed) {
        // Any block that is not a paragraph is taken for a table, and at() throws if its node has
        // no table number.
        if (b.kind == OdtBlock::Kind::paragraph) write_paragraph(m, texts, b.node, end_ref, w);
        else write_table(m, m.table_numbers.at(b.node), w);
    }
    return lib::TreeWriter::finish(std::move(w), display_name);
}

void paragraph_view(const OdtModel& m, NodeIndex paragraph, std::string_view label,
                    lib::TreeWriter& w) {
    odf::OdfRunList runs = odf::paragraph_runs(m.tree, m.prefixes, paragraph);
    std::string line(label);
    if (std::optional<std::string> marker = style_marker(m, paragraph)) {
        line += ' ';
        line += *marker;
    }
    line += ' ';
    line += lib::quote_cut(odf::join_runs(runs), 2000);
    w.push_always(line);

    // Joins neighbouring runs of the same owner. Empty runs are dropped first so that they do not
    // split a group: "ab" of one owner, an empty run of another, then "cd" of the first become one
    // group "abcd".
    std::vector<RunGroup> groups;
    for (const odf::OdfRun& run : runs.runs) {
        if (run.text.empty()) continue;
        if (!groups.empty() && groups.back().owner == run.owner) groups.back().text += run.text;
        else groups.push_back({run.owner, run.text});
    }
    // A single group without run words would just repeat the text above, so it gets no runs line.
    if (!groups.empty() && (groups.size() > 1 || !run_words(m, groups[0].owner, paragraph).empty())) {
        if (w.omitted() > 0) w.omit();
        else w.push(fmt::format("  runs {}", fmt::join(run_pieces(m, groups, paragraph), " ")));
    }
    // The images the outline lists under the paragraph.
    auto imgs = m.images_by_paragraph.find(paragraph);
    if (imgs == m.images_by_paragraph.end()) return;
    lib::write_image_lines(w, imgs->second, std::nullopt, [&](std::size_t pos) { return image_line(m, pos, false); });
}

std::string image_line(const OdtModel& m, std::size_t index, bool with_place) {
    const OdtImage& img = m.images[index];
    const xml::XmlTree& t = m.tree;
    std::optional<std::string> alt;
    // A title wins over a desc, but a blank title is passed over so that the desc can still serve.
    for (std::string_view which : {"title", "desc"}) {
        if (std::optional<NodeIndex> c = odf::child(t, img.frame, m.prefixes.svg, which)) {
            std::string text = xml::inner_text(t, *c);
            if (!lib::trim_white_space(text).empty()) {
                alt = std::move(text);
                break;
            }
        }
    }
    std::optional<std::string_view> place;
    if (with_place) {
        auto it = m.labels.find(img.paragraph);
        if (it != m.labels.end()) place = it->second;
    }
    return lib::image_line_text(index, xml::attr_by_prefixed_name(t, img.frame, m.prefixes.draw, "name"),
                                alt ? std::optional<std::string_view>(*alt) : std::nullopt, place);
}

std::string row_text(const OdtModel& m, const std::vector<OdtCell>& cells, std::size_t width) {
    return odf::row_cells_text(
        cells, width, [&](NodeIndex cell) { return cell_paragraphs(m, cell); },
        [&](NodeIndex para) { return paragraph_text(m, para); });
}

// The last cell of a row marks its width, so cells must be in column order and columns count from
// 1: a last cell starting at column 4 and repeated 3 times ends at column 6. The widest row wins;
// without cells the result is 0.
std::uint64_t column_count(const std::vector<OdtRow>& rows) {
    std::uint64_t width = 0;
    for (const OdtRow& row : rows)
        if (!row.cells.empty())
            width = std::max(width, row.cells.back().first +
                                        row.cells.back().repeat - 1);
    return width;
}

}  // namespace odt
