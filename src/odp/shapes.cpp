// The shapes of a slide (which drawing elements count, of which kind, and
// their numbers "sh2", "sh5.sh1"), and the grids of the tables in frames with
// their repeated rows and cells kept as runs.

#include <algorithm>

#include <fmt/format.h>

#include "odp/odp.hpp"

namespace odp {

namespace {

// Walks the children of a slide or group, sorts them into shape kinds and appends the shapes to
// m.shapes. collect_shapes takes a code from shape_kind, which hands frames on to frame_kind, and
// calls itself for groups, so a group stands in the list before its members. The rows of a table
// go into m.grids under the table's node. The grid functions at the end only read that map, so it
// has to be filled before they are asked.
constexpr std::string_view DRAWN_SHAPES[] = {
    "rect",     "path",    "circle",       "ellipse",         "polygon",
    "polyline", "caption", "custom-shape", "regular-polygon",
};

}  // namespace

// The order of the tests decides for a frame that holds several of these: with both an object and
// an image, the image is taken as a stand-by picture and the object wins. The codes are cast to
// OdpShapeKind in collect_shapes and must stay in step with that enum.
std::uint8_t frame_kind(const OdpPresentation& m, NodeIndex frame) {
    const xml::XmlTree& t = m.tree;
    const odf::OdfPrefixes& p = m.prefixes;
    if (odf::child(t, frame, p.table, "table")) return 2;
    if (odf::child(t, frame, p.draw, "text-box")) return 0;
    if (std::optional<NodeIndex> object = odf::child(t, frame, p.draw, "object")) {
        std::string_view href;
        for (xml::Attr a : t.attrs(*object)) {
            if (xml::local_name_of(a.name) == "href") {
                href = a.value;
                break;
            }
        }
        return m.charts.contains(normalise_object_path(href)) ? 3 : 4;
    }
    if (odf::child(t, frame, p.draw, "object-ole")) return 4;
    if (odf::child(t, frame, p.draw, "image")) return 1;
    return 5;
}

std::uint8_t shape_kind(const OdpPresentation& m, NodeIndex node) {
    std::string_view name = m.tree.name(node);
    const std::string& draw = m.prefixes.draw;
    // The prefix is held with its colon, so what remains can be compared with bare local names.
    if (name.starts_with(draw)) {
        std::string_view rest = name.substr(draw.size());
        if (rest == "g") return 6;
        if (rest == "a") return 8;
        if (std::find(std::begin(DRAWN_SHAPES), std::end(DRAWN_SHAPES), rest) !=
            std::end(DRAWN_SHAPES))
            return 0;
        if (rest == "line" || rest == "connector") return 7;
        if (rest == "control" || rest == "measure") return 8;
        if (rest == "frame") return frame_kind(m, node);
        return NOT_A_SHAPE;
    }
    // The 3D namespace is not among the prefixes read from the part.
    if (name.starts_with("dr3d:") && xml::local_name_of(name) == "scene") return 8;
    return NOT_A_SHAPE;
}

std::vector<std::size_t> collect_shapes(OdpPresentation& m, NodeIndex parent,
                                        std::string_view prefix,
                                        std::optional<std::size_t> parent_shape, std::size_t slide,
                                        std::unordered_set<std::string>& connector_ends) {
    std::vector<std::size_t> out;
    std::size_t n = 0;
    for (NodeIndex c : m.tree.children(parent)) {
        std::uint8_t code = shape_kind(m, c);
        if (code == NOT_A_SHAPE) continue;
        // Counted after the skip, so children that are no shapes use up no number. The count
        // restarts in a group: the first member of "sh2" is "sh2.sh1".
        ++n;
        OdpShape shape;
        shape.parent = parent_shape;
        shape.label = fmt::format("{}sh{}", prefix, n);
        shape.node = c;
        shape.slide = slide;
        shape.kind = static_cast<OdpShapeKind>(code);
        if (shape.kind == OdpShapeKind::table) {
            shape.text_body = odf::child(m.tree, c, m.prefixes.table, "table");
        } else if (shape.kind == OdpShapeKind::text_shape) {
            if (odf::is_element(m.tree, c, m.prefixes.draw, "frame"))
                shape.text_body = odf::child(m.tree, c, m.prefixes.draw, "text-box");
            else
                shape.text_body = c;
        }
        // The position is kept rather than a reference, because the recursion below appends to
        // m.shapes and may move its elements. Label, kind and body are copied out since the shape
        // itself is moved away.
        std::size_t index = m.shapes.size();
        std::string label = shape.label;
        OdpShapeKind kind = shape.kind;
        std::optional<NodeIndex> body = shape.text_body;
        m.shapes.push_back(std::move(shape));
        if (kind == OdpShapeKind::table && body) {
            std::vector<OdpTableRow> rows;
            std::uint64_t next_row = 1;
            odf::table_rows(m.tree, m.prefixes, *body, next_row, rows);
            m.grids[*body] = std::move(rows);
        } else if (kind == OdpShapeKind::group) {
            std::vector<std::size_t> members =
                collect_shapes(m, c, label + ".", index, slide, connector_ends);
            m.shapes[index].children = std::move(members);
        } else if (kind == OdpShapeKind::connector) {
            // Both ends go into one set shared by the whole recursion. The attributes are matched
            // by local name, whatever their prefix.
            for (std::string_view local : {"start-shape", "end-shape"}) {
                for (xml::Attr a : m.tree.attrs(c)) {
                    if (xml::local_name_of(a.name) == local) {
                        connector_ends.emplace(a.value);
                        break;
                    }
                }
            }
        }
        out.push_back(index);
    }
    return out;
}

// A node without a grid yields a shared empty list, so callers get a valid reference either way.
const std::vector<OdpTableRow>& grid_rows(const OdpPresentation& m, NodeIndex table) {
    static const std::vector<OdpTableRow> none;
    auto it = m.grids.find(table);
    return it == m.grids.end() ? none : it->second;
}

std::uint64_t row_total(const OdpPresentation& m, NodeIndex table) {
    const std::vector<OdpTableRow>& rows = grid_rows(m, table);
    if (rows.empty()) return 0;
    // Runs are numbered from 1 and the last one ends the table: first 5 with repeat 3 covers rows
    // 5 to 7, and 5 + 3 - 1 = 7.
    return rows.back().first + rows.back().repeat - 1;
}

std::uint64_t row_width(const OdpTableRow& row) {
    if (row.cells.empty()) return 0;
    return row.cells.back().first + row.cells.back().repeat - 1;
}

std::uint64_t table_width(const OdpPresentation& m, NodeIndex table) {
    std::uint64_t width = 0;
    // Rows may differ in length, so the widest one gives the width.
    for (const OdpTableRow& row : grid_rows(m, table)) width = std::max(width, row_width(row));
    return width;
}

NodeIndex table_of(const OdpPresentation& m, std::size_t shape) {
    const OdpShape& s = m.shapes[shape];
    return s.text_body ? *s.text_body : s.node;
}

}  // namespace odp
