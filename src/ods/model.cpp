// The model of a spreadsheet's content.xml: its sheets with their hidden and
// protected flags, the styles, and the chart objects the manifest lists.

#include "lib/text_fns.hpp"
#include "ods/ods.hpp"

namespace ods {

namespace {

// Manifest paths and chart links both go through this, so "Object 1/" and "Object 1" compare as
// equal.
std::string strip_trailing_slashes(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
}

}  // namespace

// Any failed step ends the build with its error, including a manifest that is given but can't be
// parsed.
lib::Result<OdsSpreadsheet> build_model(std::string_view content,
                                        std::optional<std::string_view> styles,
                                        std::optional<std::string_view> manifest,
                                        std::string_view part_name) {
    OdsSpreadsheet m;
    m.tree = QP_TRY(xml::parse(content));
    m.prefixes = odf::resolve_prefixes(m.tree);
    const xml::XmlTree& t = m.tree;
    const odf::OdfPrefixes& p = m.prefixes;
    const NodeIndex sheet_body =
        QP_TRY(odf::content_body(t, p, "spreadsheet", "this file has no spreadsheet body", part_name));
    // Styles are loaded before the sheets, because a sheet's hidden flag is looked up through its
    // table style.
    m.styles = QP_TRY(odf::load_styles(t, p, styles));

    for (NodeIndex table : t.children(sheet_body)) {
        // Only direct children of the body become sheets, and their order fixes the sheet numbers;
        // other elements take no number.
        if (!odf::is_element(t, table, p.table, "table")) continue;
        OdsSheetEntry e;
        e.table = table;
        e.name = std::string(xml::attr_by_prefixed_name(t, table, p.table, "name").value_or(""));
        if (std::optional<std::string_view> style =
                xml::attr_by_prefixed_name(t, table, p.table, "style-name")) {
            const odf::OdfStyle* s = m.styles.get("table", *style);
            // A style name that the registry doesn't know leaves the sheet visible.
            e.hidden = s && s->table_hidden;
        }
        std::optional<std::string_view> prot =
            xml::attr_by_prefixed_name(t, table, p.table, "protected");
        // Only the exact text "true" protects; an absent attribute or another spelling does not.
        e.is_protected = prot && *prot == "true";
        m.sheets.push_back(std::move(e));
    }

    if (manifest) {
        xml::XmlTree mt = QP_TRY(xml::parse(*manifest));
        for (NodeIndex i = 0; i < mt.size(); ++i) {
            // Matched by local name, since the resolved prefixes belong to content.xml and the
            // manifest declares its own.
            if (xml::local_name(mt, i) != "file-entry") continue;
            std::optional<std::string_view> path = xml::attr_by_local_name(mt, i, "full-path");
            std::optional<std::string_view> type = xml::attr_by_local_name(mt, i, "media-type");
            // Testing the ending accepts whatever precedes it in the media type, but not a type
            // that continues after "chart". The path is copied, as the manifest's tree is gone
            // after this block.
            if (path && type && type->ends_with("opendocument.chart"))
                m.chart_objects.insert(strip_trailing_slashes(*path));
        }
    }
    return m;
}

// Only the given nodes are tested, not their descendants. Two nodes linking to the same object
// count as two.
std::uint64_t count_charts(const OdsSpreadsheet& m, std::span<const NodeIndex> nodes) {
    if (m.chart_objects.empty()) return 0;
    std::uint64_t n = 0;
    for (NodeIndex node : nodes) {
        if (!odf::is_element(m.tree, node, m.prefixes.draw, "object")) continue;
        std::optional<std::string_view> href = xml::attr_by_local_name(m.tree, node, "href");
        if (!href) continue;
        // Links may be written relative to the package, so "./Object 1" is reduced to "Object 1"
        // before the lookup.
        std::string_view path = *href;
        while (path.starts_with("./")) path.remove_prefix(2);
        if (m.chart_objects.contains(strip_trailing_slashes(path))) ++n;
    }
    return n;
}

// Looks for the same three elements as cell_has_content but doesn't exclude covered cells. An
// empty result doesn't mean an empty cell: a value type or formula may stand without text.
std::vector<NodeIndex> cell_paragraphs(const OdsSpreadsheet& m, NodeIndex cell) {
    std::vector<NodeIndex> out;
    const std::string& tp = m.prefixes.text;
    for (NodeIndex c : m.tree.children(cell))
        if (odf::is_element(m.tree, c, tp, "p") || odf::is_element(m.tree, c, tp, "h") ||
            odf::is_element(m.tree, c, tp, "list"))
            out.push_back(c);
    return out;
}

}  // namespace ods
