// One slide or notes page: its shapes numbered the way refs count them, the
// notes placeholder, the paragraph refs, and the small finders the resolver,
// the outline and the planner share.

#include <fmt/format.h>

#include "lib/ref_parts.hpp"
#include "lib/text_fns.hpp"
#include "pptx/pptx.hpp"

namespace pptx {

namespace {

// Parses one slide or notes part and gives its shapes and paragraphs the addresses that refs use.
// parse_part has walk_shapes fill the flat shape list, picks the notes placeholder from the
// top-level shapes, then has map_refs label the paragraphs of text shapes and tables; each step
// reads what the one before it stored. The finders take a part and only read it, handing out node
// or shape indexes that mean something for that part alone. An absent element gives them an empty
// result, not an error.
std::optional<NodeIndex> child(const PptxPart& part, NodeIndex node, std::string_view local) {
    return xml::child_by_local_name(part.tree, node, local);
}

// No value means the element is not a shape and takes no number, as with the nvGrpSpPr and grpSpPr
// that stand beside the shapes in a shape tree. AlternateContent counts as one object whose
// branches are not walked, so it takes a single number.
std::optional<PptxShapeKind> classify(const xml::XmlTree& tree, NodeIndex node) {
    std::string_view local = xml::local_name(tree, node);
    if (local == "sp") return PptxShapeKind::text_shape;
    if (local == "pic") return PptxShapeKind::picture;
    if (local == "grpSp") return PptxShapeKind::group;
    if (local == "cxnSp") return PptxShapeKind::connector;
    if (local == "AlternateContent") return PptxShapeKind::object;
    if (local != "graphicFrame") return std::nullopt;
    // A graphicFrame is told apart by the uri of its graphicData; if any step of the path is
    // absent, uri stays empty and the frame is a plain graphic_frame. "chart" is looked for
    // anywhere, so endings "/chart" and "/chartex" both count.
    std::string_view uri;
    if (std::optional<NodeIndex> graphic = xml::child_by_local_name(tree, node, "graphic"))
        if (std::optional<NodeIndex> data = xml::child_by_local_name(tree, *graphic, "graphicData"))
            uri = xml::attr_by_local_name(tree, *data, "uri").value_or("");
    if (uri.ends_with("/table")) return PptxShapeKind::table;
    if (uri.find("chart") != std::string_view::npos) return PptxShapeKind::chart;
    if (uri.ends_with("/diagram")) return PptxShapeKind::smartart;
    if (uri.ends_with("/ole")) return PptxShapeKind::embedded_object;
    return PptxShapeKind::graphic_frame;
}

// The shape element's first child whose local name begins with "nv".
std::optional<NodeIndex> nv_child(const PptxPart& part, std::size_t shape) {
    for (NodeIndex c : part.tree.children(part.shapes[shape].node)) {
        std::string_view local = xml::local_name(part.tree, c);
        // The element is named after the shape's kind (nvSpPr, nvPicPr, nvGraphicFramePr), so the
        // test on its first two letters serves them all.
        if (local.size() >= 2 && local.starts_with("nv")) return c;
    }
    return std::nullopt;
}

// A body placeholder wins wherever it stands among the top-level shapes; failing that, the first
// text placeholder of another usable type is taken. Shapes typed sldImg, untyped and body give the
// third; without the body they give the second. Text boxes that are no placeholder, and shapes
// inside groups, are not considered.
std::optional<std::size_t> choose_notes_placeholder(const PptxPart& part) {
    std::optional<std::size_t> candidate;
    for (std::size_t s : part.top) {
        if (part.shapes[s].kind != PptxShapeKind::text_shape) continue;
        if (!child(part, part.shapes[s].node, "txBody")) continue;
        PlaceholderInfo ph = placeholder_type(part, s);
        if (ph.kind == PlaceholderInfo::Kind::none) continue;
        if (ph.is("body")) return s;
        if (ph.kind == PlaceholderInfo::Kind::typed &&
            (ph.type == "dt" || ph.type == "hdr" || ph.type == "ftr" || ph.type == "sldImg" ||
             ph.type == "sldNum"))
            continue;
        if (!candidate) candidate = s;
    }
    return candidate;
}

// The refs stored here lack the slide, as in "sh2.p1" or "sh3.r1.c2.p1"; whoever prints one puts
// "sl4." before it. Members of groups are covered as well, because part.shapes is a flat list of
// shapes at every depth.
void map_refs(PptxPart& part) {
    for (std::size_t s = 0; s < part.shapes.size(); ++s) {
        const PptxShape& shape = part.shapes[s];
        if (shape.kind == PptxShapeKind::text_shape) {
            std::optional<NodeIndex> body = child(part, shape.node, "txBody");
            if (!body) continue;
            // An empty notes_placeholder equals no index, so a notes page without one keeps plain
            // shape labels.
            std::string_view label =
                part.is_notes && part.notes_placeholder == s ? std::string_view("notes")
                                                             : std::string_view(shape.label);
            std::size_t j = 0;
            for (NodeIndex p : xml::children_by_local_name(part.tree, *body, "p"))
                part.refs.emplace(p, fmt::format("{}.p{}", label, ++j));
        } else if (shape.kind == PptxShapeKind::table) {
            std::size_t r = 0;
            for (NodeIndex row : table_rows(part, s)) {
                ++r;
                std::size_t c = 0;
                // Cells covered by a merge are tc elements too and are counted, so c is the grid
                // column: after a cell that spans columns 1 and 2, the next one is c3.
                for (NodeIndex cell : row_cells(part, row)) {
                    ++c;
                    std::size_t j = 0;
                    for (NodeIndex p : txbody_paragraphs(part, cell))
                        part.refs.emplace(p, fmt::format("{}.r{}.c{}.p{}", shape.label, r, c, ++j));
                }
            }
        }
    }
}

// An absent attribute counts as false, and so does any spelling but these two.
bool is_true(std::optional<std::string_view> v) { return v && (*v == "true" || *v == "1"); }

}  // namespace

// The enum value is the index into the phrase table, so the table must follow the order of the
// enumerators, and a new kind needs a phrase at its own place.
std::string_view kind_noun(PptxShapeKind kind) {
    return lib::PPTX_SHAPE_PHRASES[static_cast<std::size_t>(kind)];
}

// Used for the parts as read and again on the edited bytes, so refs reported after an edit are
// counted by the same rules. A root other than sld or notes, or a part without cSld and spTree, is
// refused.
lib::Result<PptxPart> parse_part(std::string_view bytes) {
    PptxPart part;
    part.tree = QP_TRY(xml::parse(bytes));
    std::string_view root = xml::local_name(part.tree, part.tree.root);
    if (root == "notes") part.is_notes = true;
    else if (root != "sld") return lib::fail("not a slide (<{}>)", lib::escape_controls(root));
    std::optional<NodeIndex> csld = child(part, part.tree.root, "cSld");
    std::optional<NodeIndex> sp_tree = csld ? child(part, *csld, "spTree") : std::nullopt;
    if (!sp_tree) return lib::fail("slide has no shape tree");
    part.top = walk_shapes(part, *sp_tree, "", std::nullopt);
    if (part.is_notes) part.notes_placeholder = choose_notes_placeholder(part);
    map_refs(part);
    return part;
}

// Appends a shape before its members and returns the indexes of the container's direct shapes
// only. For sh1, a group sh2 with two members, and sh3, the indexes run 0, 1, 2, 3, 4 and the
// result is {0, 1, 4}.
std::vector<std::size_t> walk_shapes(PptxPart& part, NodeIndex container,
                                     std::string_view prefix, std::optional<std::size_t> parent) {
    std::vector<std::size_t> out;
    for (NodeIndex c : part.tree.children(container)) {
        std::optional<PptxShapeKind> kind = classify(part.tree, c);
        if (!kind) continue;
        std::size_t index = part.shapes.size();
        PptxShape shape;
        shape.parent = parent;
        // Numbered by `out`, not by part.shapes, so the count starts at 1 in each container: the
        // first member of group sh2 is "sh2.sh1".
        shape.label = fmt::format("{}sh{}", prefix, out.size() + 1);
        shape.node = c;
        shape.kind = *kind;
        part.shapes.push_back(std::move(shape));
        out.push_back(index);
        if (*kind == PptxShapeKind::group) {
            // The recursion appends to part.shapes and may move its elements, so the label is
            // copied first and the group is reached by index again afterwards.
            std::string inner = part.shapes[index].label + ".";
            std::vector<std::size_t> members = walk_shapes(part, c, inner, index);
            part.shapes[index].children = std::move(members);
        }
    }
    return out;
}

// A ph element without a type is kept apart from no ph at all: it is still a placeholder, and the
// choice of the notes text accepts it.
PlaceholderInfo placeholder_type(const PptxPart& part, std::size_t shape) {
    std::optional<NodeIndex> nv = nv_child(part, shape);
    std::optional<NodeIndex> nv_pr = nv ? child(part, *nv, "nvPr") : std::nullopt;
    std::optional<NodeIndex> ph = nv_pr ? child(part, *nv_pr, "ph") : std::nullopt;
    if (!ph) return {};
    std::optional<std::string_view> type = xml::attr_by_local_name(part.tree, *ph, "type");
    if (!type) return {PlaceholderInfo::Kind::untyped, {}};
    return {PlaceholderInfo::Kind::typed, *type};
}

// cNvPr holds the shape's id, by which the slide's timing refers to it.
std::optional<NodeIndex> shape_cnvpr(const PptxPart& part, std::size_t shape) {
    std::optional<NodeIndex> nv = nv_child(part, shape);
    return nv ? child(part, *nv, "cNvPr") : std::nullopt;
}

// A shape of another kind, or a gap in the path to tbl, gives no rows, so callers can loop without
// testing first.
std::vector<NodeIndex> table_rows(const PptxPart& part, std::size_t shape) {
    if (part.shapes[shape].kind != PptxShapeKind::table) return {};
    std::optional<NodeIndex> graphic = child(part, part.shapes[shape].node, "graphic");
    std::optional<NodeIndex> data = graphic ? child(part, *graphic, "graphicData") : std::nullopt;
    std::optional<NodeIndex> tbl = data ? child(part, *data, "tbl") : std::nullopt;
    if (!tbl) return {};
    std::vector<NodeIndex> rows;
    for (NodeIndex r : xml::children_by_local_name(part.tree, *tbl, "tr")) rows.push_back(r);
    return rows;
}

// Takes the owner of the txBody, such as an sp or a tc; body_paragraphs takes the txBody itself.
std::vector<NodeIndex> txbody_paragraphs(const PptxPart& part, NodeIndex node) {
    std::optional<NodeIndex> body = child(part, node, "txBody");
    if (!body) return {};
    return body_paragraphs(part, *body);
}

// Table paragraphs come row by row, and a group's come member by member, nested groups included;
// kinds without text give an empty list.
std::vector<NodeIndex> shape_paragraphs(const PptxPart& part, std::size_t shape) {
    const PptxShape& s = part.shapes[shape];
    switch (s.kind) {
        case PptxShapeKind::text_shape: return txbody_paragraphs(part, s.node);
        case PptxShapeKind::table: {
            std::vector<NodeIndex> out;
            for (NodeIndex row : table_rows(part, shape))
                for (NodeIndex cell : row_cells(part, row))
                    for (NodeIndex p : txbody_paragraphs(part, cell)) out.push_back(p);
            return out;
        }
        case PptxShapeKind::group: {
            std::vector<NodeIndex> out;
            for (std::size_t m : s.children)
                for (NodeIndex p : shape_paragraphs(part, m)) out.push_back(p);
            return out;
        }
        default: return {};
    }
}

// Runs without a t child are left out, as are pPr and endParaRPr, so an empty list does not mean
// an empty element. The last member is a run's t node and NO_NODE for the other kinds.
std::vector<PptxParagraphItem> paragraph_items(const PptxPart& part, NodeIndex paragraph) {
    std::vector<PptxParagraphItem> items;
    for (NodeIndex c : part.tree.children(paragraph)) {
        std::string_view local = xml::local_name(part.tree, c);
        if (local == "fld") {
            items.push_back({PptxParagraphItem::Kind::field, c, xml::NO_NODE});
        } else if (local == "br") {
            items.push_back({PptxParagraphItem::Kind::line_break, c, xml::NO_NODE});
        } else if (local == "r") {
            if (std::optional<NodeIndex> t = child(part, c, "t"))
                items.push_back({PptxParagraphItem::Kind::run, c, *t});
        }
    }
    return items;
}

std::vector<NodeIndex> row_cells(const PptxPart& part, NodeIndex row) {
    std::vector<NodeIndex> out;
    for (NodeIndex c : xml::children_by_local_name(part.tree, row, "tc")) out.push_back(c);
    return out;
}

std::vector<NodeIndex> body_paragraphs(const PptxPart& part, NodeIndex body) {
    std::vector<NodeIndex> out;
    for (NodeIndex p : xml::children_by_local_name(part.tree, body, "p")) out.push_back(p);
    return out;
}

// Climbs from the node, itself included, to the nearest tc, so it takes a cell or a paragraph
// inside one; outside a table the parents run out and the answer is false. hMerge marks a cell
// covered from the left, vMerge one covered from above.
bool in_merged_cell(const xml::XmlTree& tree, NodeIndex node) {
    std::optional<NodeIndex> cur = node;
    while (cur && xml::local_name(tree, *cur) != "tc") cur = tree.parent(*cur);
    if (!cur) return false;
    if (is_true(xml::attr_by_local_name(tree, *cur, "hMerge"))) return true;
    return is_true(xml::attr_by_local_name(tree, *cur, "vMerge"));
}

// 0 means the timing does not name the shape, 1 that it does, 2 that it targets the text by
// paragraph. The highest score wins: an spTgt with a txEl (2) and a bldP without build="p" (1)
// give 2. A shape without an id gives 0.
unsigned animation_level(const PptxPart& part, std::size_t shape) {
    std::optional<NodeIndex> cnvpr = shape_cnvpr(part, shape);
    std::optional<std::string_view> id =
        cnvpr ? xml::attr_by_local_name(part.tree, *cnvpr, "id") : std::nullopt;
    if (!id) return 0;
    std::optional<NodeIndex> timing = child(part, part.tree.root, "timing");
    if (!timing) return 0;
    unsigned level = 0;
    for (NodeIndex n : xml::descendants(part.tree, *timing)) {
        std::optional<std::string_view> spid = xml::attr_by_local_name(part.tree, n, "spid");
        if (!spid || *spid != *id) continue;
        std::string_view local = xml::local_name(part.tree, n);
        unsigned score = 1;
        if (local == "spTgt" && child(part, n, "txEl")) score = 2;
        else if (local == "bldP" && xml::attr_by_local_name(part.tree, n, "build") == "p") score = 2;
        level = std::max(level, score);
    }
    return level;
}

}  // namespace pptx
