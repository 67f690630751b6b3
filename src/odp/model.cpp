// The model of an OpenDocument presentation's content.xml: slides, their
// hidden flags, notes and animation targets, and the paragraph refs.

#include <fmt/format.h>

#include "lib/ref_parts.hpp"
#include "lib/text_fns.hpp"
#include "odp/odp.hpp"

namespace odp {

namespace {

// Builds the model of a presentation in two passes over one parsed tree. The first goes page by
// page and collects shapes, notes, animation targets and the hidden flag; the second names the
// paragraphs, once every shape has its label. Shapes live in one vector and point to each other by
// index, so the vector can grow while they are collected. The paragraph walkers serve both the
// naming and later readers, which keeps the number in a ref equal to the position in their lists.
bool is_text(const OdpPresentation& m, NodeIndex node, std::string_view local) {
    return odf::is_element(m.tree, node, m.prefixes.text, local);
}

// The value of the first attribute of that local name.
std::optional<std::string_view> first_attr_by_local(const xml::XmlTree& t, NodeIndex node,
                                                    std::string_view local) {
    for (xml::Attr a : t.attrs(node))
        if (xml::local_name_of(a.name) == local) return a.value;
    return std::nullopt;
}

// The notes shape of one presentation:notes element: its first frame of
// class "notes" with a text box.
std::optional<NodeIndex> notes_frame(const OdpPresentation& m, NodeIndex notes) {
    const xml::XmlTree& t = m.tree;
    const odf::OdfPrefixes& p = m.prefixes;
    for (NodeIndex c : t.children(notes)) {
        if (!odf::is_element(t, c, p.draw, "frame")) continue;
        std::optional<std::string_view> cls =
            xml::attr_by_prefixed_name(t, c, p.presentation, "class");
        if (!cls || *cls != "notes") continue;
        if (!odf::child(t, c, p.draw, "text-box")) continue;
        return c;
    }
    return std::nullopt;
}

// Looks at the node itself as well as everything below it, since the reference may sit on either.
// The set takes ids as strings, so repeated references cost nothing.
void collect_targets(const OdpPresentation& m, NodeIndex node,
                     std::unordered_set<std::string>& targets) {
    const xml::XmlTree& t = m.tree;
    auto add = [&](NodeIndex n) {
        for (std::string_view local : {"targetElement", "shape-id"})
            if (std::optional<std::string_view> v = first_attr_by_local(t, n, local))
                targets.emplace(*v);
    };
    add(node);
    for (NodeIndex d : xml::descendants(t, node)) add(d);
}

// The page's own attribute settles it, even when it says something other than "hidden"; the style
// chain is asked only without one, and there the first style with a visibility decides.
bool slide_hidden(const OdpPresentation& m, NodeIndex page) {
    const xml::XmlTree& t = m.tree;
    const odf::OdfPrefixes& p = m.prefixes;
    if (std::optional<std::string_view> v =
            xml::attr_by_prefixed_name(t, page, p.presentation, "visibility"))
        return *v == "hidden";
    std::optional<std::string_view> style = xml::attr_by_prefixed_name(t, page, p.draw, "style-name");
    if (!style) return false;
    for (const odf::OdfStyle* s : odf::style_chain(m.styles, "drawing-page", *style))
        if (s->visibility) return *s->visibility == "hidden";
    return false;
}

}  // namespace

// The enum value is the index into the phrase table, so the two must keep the same order when a
// kind is added.
std::string_view kind_noun(OdpShapeKind kind) {
    return lib::ODP_SHAPE_PHRASES[static_cast<std::size_t>(kind)];
}

// "././Object 1/" becomes "Object 1", which lets two spellings of one path compare equal as
// strings.
std::string normalise_object_path(std::string_view path) {
    while (path.starts_with("./")) path.remove_prefix(2);
    while (path.ends_with('/')) path.remove_suffix(1);
    return std::string(path);
}

std::unordered_set<std::string> chart_objects(const pkg::Package& package) {
    std::unordered_set<std::string> out;
    std::optional<std::size_t> entry = pkg::find_part(package, "META-INF/manifest.xml");
    if (!entry) return out;
    lib::Result<std::string> bytes = pkg::read_part(package, pkg::entry_name(package, *entry));
    if (!bytes) return out;
    lib::Result<xml::XmlTree> tree = xml::parse(*bytes);
    if (!tree) return out;
    const xml::XmlTree& t = *tree;
    // Goes through the whole node arena, so entries are found at any depth and under any prefix.
    for (NodeIndex i = 0; i < t.size(); ++i) {
        if (xml::local_name_of(t.name(i)) != "file-entry") continue;
        std::optional<std::string_view> type = first_attr_by_local(t, i, "media-type");
        // A type ending in ".chart" passes; one ending in ".chart-template" doesn't.
        if (!type || type->size() < 6 || !type->ends_with(".chart")) continue;
        if (std::optional<std::string_view> path = first_attr_by_local(t, i, "full-path"))
            out.insert(normalise_object_path(*path));
    }
    return out;
}

// Looks at direct children only, in document order; the position in the result becomes the slide
// index, one less than the number in its ref.
std::vector<NodeIndex> pages(const xml::XmlTree& tree, NodeIndex presentation,
                             const odf::OdfPrefixes& prefixes) {
    std::vector<NodeIndex> out;
    for (NodeIndex c : tree.children(presentation))
        if (odf::is_element(tree, c, prefixes.draw, "page")) out.push_back(c);
    return out;
}

namespace {

// Hands the presentation element back through the last parameter, as the model has no field for
// it. The tree borrows content, so those bytes must stay alive after the return.
lib::Result<OdpPresentation> open_tree(std::string_view content, std::string_view part_name,
                                       NodeIndex& presentation_node) {
    OdpPresentation m;
    m.tree = QP_TRY(xml::parse(content));
    m.prefixes = odf::resolve_prefixes(m.tree);
    const xml::XmlTree& t = m.tree;
    const odf::OdfPrefixes& p = m.prefixes;
    presentation_node = QP_TRY(odf::content_body(
        t, p, "presentation", "this file has no presentation body (office:presentation)", part_name));
    return m;
}

}  // namespace

// Goes through the same parse and body checks as build_model, then drops the presentation node,
// which has no use without slides.
lib::Result<OdpPresentation> open_model(std::string_view content, std::string_view part_name) {
    NodeIndex presentation = xml::NO_NODE;
    return open_tree(content, part_name, presentation);
}

lib::Result<OdpPresentation> build_model(std::string_view content,
                                         std::optional<std::string_view> styles_xml,
                                         std::unordered_set<std::string> charts, bool load_styles,
                                         std::string_view part_name) {
    NodeIndex presentation = xml::NO_NODE;
    OdpPresentation m = QP_TRY(open_tree(content, part_name, presentation));
    const xml::XmlTree& t = m.tree;
    const odf::OdfPrefixes& p = m.prefixes;
    // The styles must be in place before the page loop, because slide_hidden reads them for each
    // page.
    if (load_styles) m.styles = QP_TRY(odf::load_styles(t, p, styles_xml));
    m.charts = std::move(charts);

    std::vector<NodeIndex> page_nodes = pages(t, presentation, p);
    m.slides.reserve(page_nodes.size());
    for (std::size_t s = 0; s < page_nodes.size(); ++s) {
        OdpSlide slide;
        slide.page = page_nodes[s];
        // Runs before the notes are looked at, so that m.shapes holds a slide's shapes first and
        // its notes shape behind them.
        slide.shapes = collect_shapes(m, slide.page, "", std::nullopt, s, slide.connector_ends);
        for (NodeIndex c : t.children(slide.page)) {
            if (odf::is_element(t, c, p.presentation, "notes")) {
                // Of several notes elements the last one decides.
                slide.notes.reset();
                if (std::optional<NodeIndex> frame = notes_frame(m, c)) {
                    OdpShape shape;
                    shape.text_body = odf::child(t, *frame, p.draw, "text-box");
                    shape.label = "notes";
                    shape.node = *frame;
                    shape.slide = s;
                    shape.kind = OdpShapeKind::text_shape;
                    // The index is taken before the push and so names the shape about to be added.
                    slide.notes = m.shapes.size();
                    m.shapes.push_back(std::move(shape));
                }
            } else if (shape_kind(m, c) == NOT_A_SHAPE) {
                // What is neither notes nor a shape, animation markup for one, is searched for the
                // ids it refers to.
                collect_targets(m, c, slide.animation_targets);
            }
        }
        slide.hidden = slide_hidden(m, slide.page);
        m.slides.push_back(std::move(slide));
    }

    // The refs stored here leave out the slide, as in "sh3.p2"; whoever prints one puts the
    // slide's part in front. Shapes without a text body get none.
    for (const OdpShape& shape : m.shapes) {
        if (!shape.text_body) continue;
        if (shape.kind == OdpShapeKind::text_shape) {
            std::vector<NodeIndex> paras = node_paragraphs(m, *shape.text_body);
            for (std::size_t i = 0; i < paras.size(); ++i)
                m.paragraph_refs[paras[i]] = fmt::format("{}.p{}", shape.label, i + 1);
        } else if (shape.kind == OdpShapeKind::table) {
            // A repeated run has one element and so one ref, made from the first row and column it
            // stands for: row 2 repeated 3 times with a cell at column 4 gives "sh3.r2.c4.p1".
            for (const OdpTableRow& row : grid_rows(m, *shape.text_body)) {
                for (const OdpTableCell& cell : row.cells) {
                    std::vector<NodeIndex> paras = node_paragraphs(m, cell.node);
                    for (std::size_t i = 0; i < paras.size(); ++i)
                        m.paragraph_refs[paras[i]] = fmt::format(
                            "{}.r{}.c{}.p{}", shape.label, row.first, cell.first, i + 1);
                }
            }
        }
    }
    return m;
}

// Like the text body's block walk (odt), but a text box's tables are shapes
// of their own, so only paragraphs are collected here.
void collect_paragraphs(const OdpPresentation& m, NodeIndex node, std::vector<NodeIndex>& out) {
    for (NodeIndex c : m.tree.children(node)) {
        if (is_text(m, c, "p") || is_text(m, c, "h")) {
            // A paragraph isn't entered, so paragraphs inside something anchored in it don't mix
            // with the outer ones or shift their numbers.
            out.push_back(c);
        } else if (is_text(m, c, "list")) {
            // Items go back through the same function, which is how nested lists come out flat and
            // in reading order.
            for (NodeIndex item : m.tree.children(c))
                if (is_text(m, item, "list-item") || is_text(m, item, "list-header"))
                    collect_paragraphs(m, item, out);
        } else if (is_text(m, c, "numbered-paragraph") || is_text(m, c, "section")) {
            collect_paragraphs(m, c, out);
        }
    }
}

std::vector<NodeIndex> node_paragraphs(const OdpPresentation& m, NodeIndex node) {
    std::vector<NodeIndex> out;
    collect_paragraphs(m, node, out);
    return out;
}

// Gives the paragraphs in the order of the refs. A kind that holds no text of its own gives an
// empty list rather than an error.
std::vector<NodeIndex> shape_paragraphs(const OdpPresentation& m, std::size_t index) {
    const OdpShape& shape = m.shapes[index];
    std::vector<NodeIndex> out;
    switch (shape.kind) {
        case OdpShapeKind::text_shape:
            if (shape.text_body) collect_paragraphs(m, *shape.text_body, out);
            break;
        case OdpShapeKind::table:
            // A repeated row or cell is stored once in the grid, so its paragraphs appear once
            // however many copies it has.
            if (shape.text_body)
                for (const OdpTableRow& row : grid_rows(m, *shape.text_body))
                    for (const OdpTableCell& cell : row.cells) collect_paragraphs(m, cell.node, out);
            break;
        case OdpShapeKind::group:
            // Members may be groups themselves, and the recursion lists their paragraphs in place,
            // in member order.
            for (std::size_t member : shape.children)
                for (NodeIndex para : shape_paragraphs(m, member)) out.push_back(para);
            break;
        default:
            break;
    }
    return out;
}

}  // namespace odp
