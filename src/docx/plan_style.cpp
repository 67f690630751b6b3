// The style road of the Word do planner: a paragraph style of the document,
// found by a friendly name, written as the paragraph's pStyle. The styles
// part is only read.

#include <fmt/format.h>

#include "docx/plan.hpp"
#include "lib/style_names.hpp"
#include "lib/text_fns.hpp"
#include "pkg/rels.hpp"

namespace docx {

// Plans a paragraph's style as an edit on the main part. On first use style_road loads the
// document's paragraph styles into s.styles, where later ops of the call find them, and resolves
// the typed name to a style id. That id then replaces the present pStyle, joins the present pPr,
// or arrives in a new pPr. The last case depends on s.run_at_start, through which an earlier
// replace tells where it put a run.
std::vector<NodeIndex> paragraph_style_nodes(const xml::XmlTree& styles, NodeIndex root, std::string_view wanted) {
    std::vector<NodeIndex> out;
    for (NodeIndex c : styles.children(root)) {
        if (xml::local_name(styles, c) != wanted) continue;
        std::optional<std::string_view> type = xml::attr_by_local_name(styles, c, "type");
        if (type && *type == "paragraph") out.push_back(c);
    }
    return out;
}

namespace {

lib::Result<std::vector<lib::StyleCandidate>> load_paragraph_styles(const pkg::Package& package,
                                                                    std::string_view main_path) {
    std::vector<pkg::Relationship> rels = QP_TRY(pkg::relationships(package, main_path));
    const pkg::Relationship* found = nullptr;
    // Takes the first internal relationship whose type ends in "/styles"; the part's path comes
    // from there and is not assumed.
    for (const pkg::Relationship& r : rels)
        if (!r.external && r.rel_type.ends_with("/styles")) {
            found = &r;
            break;
        }
    if (!found) return lib::fail("document has no styles part");
    // Kept in a local that outlives the tree parsed from it.
    std::string bytes = QP_TRY(pkg::read_part(package, found->target));
    xml::XmlTree tree = QP_TRY(xml::parse(bytes));
    std::vector<lib::StyleCandidate> out;
    for (NodeIndex n : paragraph_style_nodes(tree, tree.root, "style")) {
        lib::StyleCandidate c;
        if (std::optional<std::string_view> id = xml::attr_by_local_name(tree, n, "styleId")) c.id = *id;
        if (std::optional<NodeIndex> name = xml::child_by_local_name(tree, n, "name"))
            if (std::optional<std::string_view> val = xml::attr_by_local_name(tree, *name, "val")) c.name = *val;
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace

lib::Status style_road(PlanState& s, std::size_t index, const script::Op& op) {
    const DocxModel& m = s.model;
    const xml::XmlTree& t = m.tree;
    auto with_op = [&](lib::Failure f) {
        f.error.context(op_text(index, op));
        return f;
    };
    if (op.args.size() != 2) return with_op(lib::fail("usage: style <ref> <StyleName>"));
    DocxRef ref = QP_TRY(script::op_context(resolve_ref(m, op.args[0].text), index, op));
    std::string label = ref_label(m, ref);
    if (ref.kind != DocxRef::Kind::paragraph) return lib::fail("{}: style takes a paragraph", op_text(index, op));
    // Ops are planned against the unchanged source, where a pStyle inserted earlier can't be seen;
    // inserting again would give the paragraph two.
    if (s.styled.contains(ref.node))
        return lib::fail("{}: {} is already styled earlier in this call", op_text(index, op), label);
    if (!s.styles) {
        // A failed load leaves s.styles unset, so a later style op tries again.
        lib::Result<std::vector<lib::StyleCandidate>> loaded = load_paragraph_styles(s.package, s.main_path);
        if (!loaded) return with_op(lib::fail(std::move(loaded).error()));
        s.styles = std::move(*loaded);
    }
    const std::string& wanted = op.args[1].text;
    std::optional<std::string> id = lib::resolve_style_name(*s.styles, wanted);
    if (!id) {
        std::string listed;
        // Lists at most 12 ids to keep the message short, with control characters escaped because
        // they come from the document.
        for (std::size_t i = 0; i < s.styles->size() && i < 12; ++i) {
            if (i) listed += ", ";
            listed += lib::escape_controls((*s.styles)[i].id);
        }
        return with_op(lib::fail("no paragraph style '{}' in this document; it has: {}",
                                 lib::escape_controls(wanted), listed));
    }
    std::optional<NodeIndex> ppr = child(m, ref.node, "pPr");
    // An XML attribute without a prefix belongs to no namespace, even where a default one is
    // declared, so val may need a prefix that the element lacks. With "w:" for both, no
    // declaration and the id Heading1, the result is <w:pStyle w:val="Heading1"/>.
    AttrPrefix val = main_attr_prefix(m, ppr.value_or(ref.node));
    std::string pstyle = fmt::format(R"(<{0}pStyle{1} {2}val="{3}"/>)", m.prefix, val.declaration, val.prefix,
                                     xml::escape_attr(*id));
    std::optional<NodeIndex> existing = ppr ? child(m, *ppr, "pStyle") : std::nullopt;
    // Overwriting only this element keeps the paragraph's other properties.
    if (existing) {
        s.edits.push_back({pstyle, t.node(*existing).start, t.node(*existing).end, index});
    } else {
        s.styled.insert(ref.node);
        // Word's schema wants pStyle first within pPr, and pPr first within the paragraph.
        if (ppr) {
            s.edits.push_back(xml::insert_into_element(t, *ppr, std::nullopt, pstyle, index));
        } else {
            std::string new_ppr = fmt::format("<{0}pPr>{1}</{0}pPr>", m.prefix, pstyle);
            // The map holds a position in s.edits, so planned edits must not be removed or
            // reordered. Joining the texts in one edit fixes their order, which two insertions at
            // the same offset would leave open.
            auto earlier = s.run_at_start.find(ref.node);
            if (earlier != s.run_at_start.end()) {
                // An earlier replace put a run at the very same place: the
                // paragraph properties must come first.
                xml::Edit& e = s.edits[earlier->second];
                e.text.insert(0, new_ppr);
            } else {
                s.edits.push_back(xml::insert_into_element(t, ref.node, std::nullopt, new_ppr, index));
            }
        }
    }
    // A style without a tag of its own is shown as "normal".
    std::optional<std::string> tag = lib::style_tag(*id, lib::DOCX_PLAIN_STYLES);
    s.lines.push_back(fmt::format("~ {} {}", label, tag ? lib::escape_controls(*tag) : "normal"));
    return {};
}

}  // namespace docx
