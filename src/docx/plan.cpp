// The Word do planner's frame (loading, op loop, finishing) and the replace
// road with the functions that write new run content.

#include "docx/plan.hpp"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "lib/text_fns.hpp"
#include "lib/unicode.hpp"
#include "lib/utf8.hpp"
#include "pkg/rels.hpp"
#include "text/text.hpp"

namespace docx {

std::string op_text(std::size_t index, const script::Op& op) {
    return script::op_label(index, op.source);
}

// ---- run content ----

void run_text_xml(std::string_view prefix, std::string& pending, std::string& out) {
    if (pending.empty()) return;
    out += fmt::format(R"(<{0}t xml:space="preserve">{1}</{0}t>)", prefix, xml::escape_text(pending));
    pending.clear();
}

std::string runs_xml(const DocxModel& model, std::string_view text) {
    std::string pending, out;
    for (char c : text) {
        if (c == '\t') {
            run_text_xml(model.prefix, pending, out);
            out += fmt::format("<{}tab/>", model.prefix);
        } else if (c == '\n') {
            run_text_xml(model.prefix, pending, out);
            out += fmt::format("<{}br/>", model.prefix);
        } else if (c != '\r') {
            pending.push_back(c);
        }
    }
    run_text_xml(model.prefix, pending, out);
    return out;
}

std::vector<NodeIndex> tracked_change_children(const DocxModel& model, NodeIndex element) {
    std::vector<NodeIndex> out;
    for (NodeIndex c : model.tree.children(element))
        for (std::string_view local : {"ins", "del", "moveFrom", "moveTo", "rPrChange"})
            if (is_named(model, c, local)) {
                out.push_back(c);
                break;
            }
    return out;
}

std::string copy_rpr(const DocxModel& model, NodeIndex paragraph) {
    std::vector<DocxPiece> pieces;
    std::vector<NodeIndex> runs;
    collect_runs(model, paragraph, pieces, runs);
    std::optional<NodeIndex> source;
    if (!runs.empty()) {
        source = child(model, runs.front(), "rPr");
    } else if (std::optional<NodeIndex> ppr = child(model, paragraph, "pPr")) {
        source = child(model, *ppr, "rPr");
    }
    if (!source) return {};
    // The copy goes into runs of the paragraph: what the run (or pPr)
    // declares for it must come along.
    return xml::with_attributes(xml::source_without(model.tree, *source, tracked_change_children(model, *source)),
                                xml::declarations_between(model.tree, model.tree.node(*source).parent, paragraph));
}

namespace {

// The walk of `paragraph_fields` over one container, in the order of the
// run walk; `depth` counts the complex fields open at this point.
bool walk_fields(const DocxModel& m, NodeIndex element, std::size_t& depth, std::vector<NodeIndex>& out) {
    for (NodeIndex c : m.tree.children(element)) {
        if (is_named(m, c, "r")) {
            bool in_field = depth > 0;
            for (NodeIndex rc : m.tree.children(c)) {
                if (!is_named(m, rc, "fldChar")) continue;
                std::optional<std::string_view> type = xml::attr_by_local_name(m.tree, rc, "fldCharType");
                if (type == "begin") {
                    ++depth;
                    in_field = true;
                } else if (type == "end") {
                    if (depth == 0) return false;  // begun in an earlier paragraph
                    --depth;
                    in_field = true;
                }
            }
            if (in_field) out.push_back(c);
        } else if (is_named(m, c, "fldSimple")) {
            out.push_back(c);
        } else if (is_named(m, c, "sdt")) {
            if (std::optional<NodeIndex> content = child(m, c, "sdtContent"))
                if (!walk_fields(m, *content, depth, out)) return false;
        } else if (is_inline_container(m, c)) {
            if (!walk_fields(m, c, depth, out)) return false;
        }
    }
    return true;
}

}  // namespace

lib::Result<std::vector<NodeIndex>> paragraph_fields(const DocxModel& model, NodeIndex paragraph) {
    std::vector<NodeIndex> out;
    std::size_t depth = 0;
    if (!walk_fields(model, paragraph, depth, out) || depth != 0) {
        auto it = model.labels.find(paragraph);
        return lib::fail(
            "{} holds part of a field that runs on into another paragraph (a table of contents, for example); use "
            "sub to change its text",
            it == model.labels.end() ? std::string("?") : it->second);
    }
    return out;
}

namespace {

// The first run gets the new content in place of its first text-like child
// and loses the others; every later run goes, or only its text-like
// children when it holds something else (a drawing, a field mark).
void rewrite_runs(const DocxModel& model, const std::vector<NodeIndex>& runs, const std::string& content,
                  std::size_t op, std::vector<xml::Edit>& edits) {
    const xml::XmlTree& t = model.tree;
    auto remove = [&](NodeIndex n) { edits.push_back({"", t.node(n).start, t.node(n).end, op}); };
    for (std::size_t k = 0; k < runs.size(); ++k) {
        std::vector<NodeIndex> textlike;
        std::size_t others = 0;
        for (NodeIndex c : t.children(runs[k])) {
            if (run_piece(model, c)) textlike.push_back(c);
            else if (!is_named(model, c, "rPr")) ++others;
        }
        if (k == 0) {
            for (std::size_t j = 0; j < textlike.size(); ++j) {
                if (j == 0) edits.push_back({content, t.node(textlike[j]).start, t.node(textlike[j]).end, op});
                else remove(textlike[j]);
            }
        } else if (others == 0) {
            remove(runs[k]);
        } else {
            for (NodeIndex c : textlike) remove(c);
        }
    }
}

}  // namespace

lib::Result<std::vector<xml::Edit>> replace_paragraph(const DocxModel& model, NodeIndex paragraph,
                                                      std::string_view text, std::size_t op) {
    QP_CHECK(lib::check_text(text));
    std::vector<NodeIndex> fields = QP_TRY(paragraph_fields(model, paragraph));
    std::string content = runs_xml(model, text);
    std::vector<DocxPiece> pieces;
    std::vector<NodeIndex> runs;
    collect_runs(model, paragraph, pieces, runs);
    const xml::XmlTree& t = model.tree;
    std::vector<xml::Edit> edits;

    if (!fields.empty()) {
        // The fields go with the old text. The new text goes into the first
        // text run outside them or, when every text run lies in a field,
        // where the first field stood, formatted like the field's result.
        std::string rpr = copy_rpr(model, paragraph);
        std::unordered_set<NodeIndex> taken(fields.begin(), fields.end());
        std::erase_if(runs, [&](NodeIndex run) {
            for (NodeIndex n = run; n != paragraph && n != xml::NO_NODE; n = t.node(n).parent)
                if (taken.contains(n)) return true;
            return false;
        });
        std::size_t first = 0;
        if (runs.empty()) {
            std::string run;
            if (!content.empty()) run = fmt::format("<{0}r>{1}{2}</{0}r>", model.prefix, rpr, content);
            edits.push_back({std::move(run), t.node(fields[0]).start, t.node(fields[0]).end, op});
            first = 1;
        }
        rewrite_runs(model, runs, content, op, edits);
        for (std::size_t k = first; k < fields.size(); ++k)
            edits.push_back({"", t.node(fields[k]).start, t.node(fields[k]).end, op});
        return edits;
    }
    if (!runs.empty()) {
        rewrite_runs(model, runs, content, op, edits);
        return edits;
    }
    if (content.empty()) return edits;
    std::string run = fmt::format("<{0}r>{1}{2}</{0}r>", model.prefix, copy_rpr(model, paragraph), content);
    if (std::optional<NodeIndex> ppr = child(model, paragraph, "pPr"))
        edits.push_back(xml::insert_into_element(t, paragraph, t.node(*ppr).end, run, op));
    else
        edits.push_back(xml::insert_into_element(t, paragraph, std::nullopt, run, op));
    return edits;
}

AttrPrefix main_attr_prefix(const DocxModel& model, NodeIndex scope) {
    // A prefixed element name is bound to the main namespace already.
    if (!model.prefix.empty()) return {model.prefix, {}};
    const xml::XmlTree& t = model.tree;
    std::optional<std::string_view> uri;
    for (NodeIndex n = scope; n != xml::NO_NODE && !uri; n = t.node(n).parent)
        uri = xml::attr(t, n, "xmlns");
    if (!uri || uri->empty()) return {};
    // The nearest binding of each prefix is the one in force.
    std::unordered_set<std::string_view> seen;
    for (NodeIndex n = scope; n != xml::NO_NODE; n = t.node(n).parent) {
        for (xml::Attr a : t.attrs(n)) {
            if (!a.name.starts_with("xmlns:")) continue;
            std::string_view prefix = a.name.substr(6);
            if (!seen.insert(prefix).second) continue;
            if (a.value == *uri) return {fmt::format("{}:", prefix), {}};
        }
    }
    return {"w:", fmt::format(R"( xmlns:w="{}")", xml::escape_attr(*uri))};
}

// ---- bound content controls ----

namespace {

std::optional<NodeIndex> data_binding(const DocxModel& model, NodeIndex sdt) {
    std::optional<NodeIndex> pr = child(model, sdt, "sdtPr");
    if (!pr) return std::nullopt;
    // w15:dataBinding binds a repeating section the same way.
    return xml::child_by_local_name(model.tree, *pr, "dataBinding");
}

bool is_bound_control(const DocxModel& model, NodeIndex node) {
    return is_named(model, node, "sdt") && data_binding(model, node);
}

}  // namespace

std::optional<NodeIndex> bound_control_around(const DocxModel& model, NodeIndex node) {
    for (NodeIndex n = model.tree.node(node).parent; n != xml::NO_NODE; n = model.tree.node(n).parent)
        if (is_bound_control(model, n)) return n;
    return std::nullopt;
}

std::optional<NodeIndex> bound_control_within(const DocxModel& model, NodeIndex node) {
    const NodeIndex end = xml::subtree_end(model.tree, node);
    for (NodeIndex n = node + 1; n < end; ++n)
        if (is_bound_control(model, n)) return n;
    return std::nullopt;
}

lib::Failure bound_control_refusal(const DocxModel& model, NodeIndex control, std::string_view label, bool holds,
                                   std::string_view what) {
    std::optional<NodeIndex> binding = data_binding(model, control);
    std::optional<std::string_view> xpath =
        binding ? xml::attr_by_local_name(model.tree, *binding, "xpath") : std::nullopt;
    std::string target = xpath && !xpath->empty() ? lib::one_line(*xpath, 80) : std::string("document data");
    return lib::fail(
        "{} {} a content control bound to {}; Word and LibreOffice show the bound value, not text written into the "
        "control, so quirepad won't {}",
        label, holds ? "holds" : "lies in", target, what);
}

// ---- the replace road ----

namespace {

// True when a rewrite of the paragraph with `text` would leave it as it
// is: it shows `text` already, holds no field, and its text lies in one run
// of plain text (spaces kept as Word reads them), tabs and line breaks only,
// which the rewrite would write back with the same meaning.
bool rewrite_keeps(const DocxModel& m, NodeIndex paragraph, std::string_view text) {
    if (paragraph_text(m, paragraph) != text) return false;
    lib::Result<std::vector<NodeIndex>> fields = paragraph_fields(m, paragraph);
    if (!fields || !fields->empty()) return false;
    std::vector<DocxPiece> pieces;
    std::vector<NodeIndex> runs;
    collect_runs(m, paragraph, pieces, runs);
    if (runs.empty()) return text.empty();
    if (runs.size() != 1) return false;
    const xml::XmlTree& t = m.tree;
    for (NodeIndex c : t.children(runs[0])) {
        if (is_named(m, c, "rPr")) continue;
        if (is_named(m, c, "tab") || is_named(m, c, "br")) {
            if (!t.attrs(c).empty()) return false;
            continue;
        }
        if (!is_named(m, c, "t")) return false;
        for (xml::Attr a : t.attrs(c))
            if (a.name != "xml:space") return false;
        if (xml::attr(t, c, "xml:space") != "preserve") {
            std::string inner = xml::inner_text(t, c);
            if (inner != lib::trim_white_space(inner)) return false;
        }
    }
    return true;
}

}  // namespace

lib::Status replace_road(PlanState& s, std::size_t index, const script::Op& op) {
    const DocxModel& m = s.model;
    if (op.args.size() != 2)
        return lib::with_context(lib::Status(lib::fail("usage: replace <ref> 'text'")), op_text(index, op));
    DocxRef ref = QP_TRY(script::op_context(resolve_ref(m, op.args[0].text), index, op));
    std::string label = ref_label(m, ref);
    const std::string& text = op.args[1].text;
    std::vector<xml::Edit> edits;
    NodeIndex rewritten = ref.node;
    if (ref.kind == DocxRef::Kind::paragraph || ref.kind == DocxRef::Kind::cell) {
        std::optional<NodeIndex> around = bound_control_around(m, ref.node);
        std::optional<NodeIndex> within = around ? around : bound_control_within(m, ref.node);
        if (within)
            return lib::with_context(lib::Status(bound_control_refusal(m, *within, label, !around, "rewrite it")),
                                     op_text(index, op));
    }
    switch (ref.kind) {
        case DocxRef::Kind::paragraph:
            edits = QP_TRY(script::op_context(replace_paragraph(m, ref.node, text, index), index, op));
            // The text already there: nothing to write and nothing to report.
            if ((xml::edits_keep_bytes(s.bytes, edits) || rewrite_keeps(m, ref.node, text)) &&
                !xml::edits_reach(s.edits, m.tree.node(ref.node).start, m.tree.node(ref.node).end))
                return {};
            break;
        case DocxRef::Kind::table:
            return lib::fail("{}: set a cell instead, e.g. {}.r1.c1", op_text(index, op), label);
        case DocxRef::Kind::image:
            return lib::fail("{}: images are read-only for now", op_text(index, op));
        case DocxRef::Kind::cell:
            break;
    }
    std::vector<DocxBlock> cell_blocks;
    if (ref.kind == DocxRef::Kind::cell) {
        blocks(m, ref.node, cell_blocks);
        auto first = std::find_if(cell_blocks.begin(), cell_blocks.end(),
                                  [](const DocxBlock& b) { return b.kind == DocxBlock::Kind::paragraph; });
        if (first == cell_blocks.end())
            return lib::with_context(lib::Status(lib::fail("{} has no paragraph", label)), op_text(index, op));
        rewritten = first->node;
        // The other blocks go as a delete of each would take them, so the
        // rewrite refuses what the delete guards refuse.
        for (const DocxBlock& b : cell_blocks) {
            if (b.node == rewritten) continue;
            if (b.kind == DocxBlock::Kind::table)
                return lib::fail("{}: {} holds a nested table; edit a paragraph instead", op_text(index, op), label);
            if (has_comment_anchor(m, xml::descendants(m.tree, b.node))) {
                auto it = m.labels.find(b.node);
                return lib::with_context(
                    lib::Status(lib::fail("{} holds a comment anchor; deleting it would orphan the comment",
                                          it == m.labels.end() ? std::string("?") : it->second)),
                    op_text(index, op));
            }
        }
        if (s.deleted.contains(rewritten)) {
            auto it = m.labels.find(rewritten);
            return lib::fail(
                "{}: {} was deleted by an earlier op of this call, so {} would be left without a paragraph; run "
                "them in separate `do` calls",
                op_text(index, op), it == m.labels.end() ? std::string("?") : it->second, label);
        }
        edits = QP_TRY(script::op_context(replace_paragraph(m, rewritten, text, index), index, op));
        if (cell_blocks.size() == 1 && (xml::edits_keep_bytes(s.bytes, edits) || rewrite_keeps(m, rewritten, text)) &&
            !xml::edits_reach(s.edits, m.tree.node(ref.node).start, m.tree.node(ref.node).end))
            return {};
    }
    // The paragraph's own edits come first; a cell's other blocks follow.
    if (!edits.empty()) {
        s.changed.push_back({s.lines.size(), s.edits.size(), label, paragraph_text(m, rewritten)});
        // A new run put first into a paragraph without pPr: a later style op
        // of this call must write its pPr in front of it.
        const xml::Node& p = m.tree.node(rewritten);
        const xml::Edit& e = edits.front();
        if (!p.self_closing && e.start == e.end && e.start == p.inner_start && !child(m, rewritten, "pPr"))
            s.run_at_start.emplace(rewritten, s.edits.size());
    }
    for (const DocxBlock& b : cell_blocks) {
        if (b.node == rewritten) continue;
        const xml::Node& n = m.tree.node(b.node);
        edits.push_back({"", n.start, n.end, index});
        s.deleted.insert(b.node);
    }
    for (xml::Edit& e : edits) s.edits.push_back(std::move(e));
    s.lines.push_back(fmt::format("~ {} {}", label, text::quote_change(paragraph_text(m, rewritten), text, 60)));
    return {};
}

// ---- loading, the op loop and the finishing steps ----

namespace {

// The first node whose start is not below the offset, when it starts there.
std::optional<NodeIndex> node_starting_at(const xml::XmlTree& t, std::size_t offset) {
    auto it = std::lower_bound(t.nodes.begin(), t.nodes.end(), offset,
                               [](const xml::Node& n, std::size_t off) { return n.start < off; });
    if (it == t.nodes.end() || it->start != offset) return std::nullopt;
    return static_cast<NodeIndex>(it - t.nodes.begin());
}

// The last node whose start is at or before the offset.
std::optional<NodeIndex> node_at_or_before(const xml::XmlTree& t, std::size_t offset) {
    auto it = std::upper_bound(t.nodes.begin(), t.nodes.end(), offset,
                               [](std::size_t off, const xml::Node& n) { return off < n.start; });
    if (it == t.nodes.begin()) return std::nullopt;
    return static_cast<NodeIndex>(it - t.nodes.begin() - 1);
}

lib::Status dispatch(PlanState& s, std::size_t index, const script::Op& op) {
    if (op.verb == "replace" || op.verb == "set") return replace_road(s, index, op);
    if (op.verb == "sub") return sub_road(s, index, op);
    if (op.verb == "insert") return insert_road(s, index, op);
    if (op.verb == "delete") return delete_road(s, index, op);
    if (op.verb == "style") return style_road(s, index, op);
    return lib::fail("{}: unknown verb '{}' for docx; use replace, set, sub, insert, delete, style",
                     op_text(index, op), lib::echo_cut(op.verb, lib::REF_ECHO_WIDTH));
}

// The tree, prefix and body of a part, with the checks of build_model that
// can fail, and none of its lists or labels.
lib::Result<DocxModel> tree_model(std::string_view part_bytes, xml::XmlTree&& reuse) {
    DocxModel m;
    m.tree = QP_TRY(xml::parse(part_bytes, std::move(reuse)));
    const xml::XmlTree& t = m.tree;
    if (xml::local_name(t, t.root) != "document")
        return lib::fail("main part is not a Word document (<{}>)", lib::escape_controls(t.name(t.root)));
    m.prefix = std::string(xml::name_prefix(t.name(t.root)));
    std::optional<NodeIndex> body = xml::child_by_local_name(t, t.root, "body");
    if (!body) return lib::fail("document has no body");
    m.body = *body;
    return m;
}

lib::Result<pkg::EditResult> finish(PlanState& s) {
    pkg::EditResult result;
    if (s.edits.empty()) {
        result.lines = std::move(s.lines);
        return result;
    }
    xml::Spliced spliced = QP_TRY(xml::splice(s.bytes, s.edits));
    // Labels of added paragraphs need the whole model of the new part; the
    // other change lines need only its tree, which takes over the memory of
    // the unedited tree (nothing reads that one any more).
    lib::Result<DocxModel> rebuilt = s.added.empty() ? tree_model(spliced.bytes, std::move(s.model.tree))
                                                     : build_model(spliced.bytes);
    if (!rebuilt)
        return lib::fail(std::move(rebuilt).error().context("internal error: edited document.xml doesn't parse"));
    QP_CHECK(xml::check_edited_part(s.entry_name, s.bytes, rebuilt->tree));
    const DocxModel& nm = *rebuilt;
    const xml::XmlTree& t = nm.tree;

    for (const PendingAdded& a : s.added) {
        std::string label = "?";
        if (std::optional<NodeIndex> n = node_starting_at(t, spliced.starts[a.edit])) {
            auto it = nm.labels.find(*n);
            if (it != nm.labels.end()) label = it->second;
        }
        s.lines[a.line] = fmt::format("+ {} {}", label, a.excerpt);
    }

    std::vector<bool> drop(s.lines.size(), false);
    std::unordered_set<NodeIndex> seen;
    for (const PendingChanged& c : s.changed) {
        std::size_t offset = spliced.starts[c.edit];
        std::optional<NodeIndex> n = node_at_or_before(t, offset);
        if (!n) continue;
        NodeIndex cur = *n;
        std::optional<NodeIndex> para;
        while (true) {
            if (is_named(nm, cur, "p") && t.node(cur).end > offset) {
                para = cur;
                break;
            }
            std::optional<NodeIndex> up = t.parent(cur);
            if (!up) break;
            cur = *up;
        }
        if (!para) continue;
        if (!seen.insert(*para).second) {
            drop[c.line] = true;
            continue;
        }
        s.lines[c.line] = fmt::format("~ {} {}", c.label, text::quote_change(c.old_text, paragraph_text(nm, *para), 60));
    }
    for (std::size_t i = 0; i < s.lines.size(); ++i)
        if (!drop[i]) result.lines.push_back(std::move(s.lines[i]));
    if (s.shift) result.lines.push_back(fmt::format("· refs after {} shifted", s.shift->label));
    result.changes.replaced.emplace(s.entry_name, std::move(spliced.bytes));
    return result;
}

}  // namespace

void note_shift(PlanState& s, NodeIndex node, const std::string& label) {
    // Blocks are in document order, so their node indices ascend.
    const std::vector<DocxBlock>& bl = s.model.blocks;
    auto it = std::lower_bound(bl.begin(), bl.end(), node,
                               [](const DocxBlock& b, NodeIndex n) { return b.node < n; });
    if (it == bl.end() || it->node != node) return;
    std::size_t i = static_cast<std::size_t>(it - bl.begin());
    if (!s.shift || i < s.shift->block) s.shift = EarliestShift{label, i};
}

lib::Result<pkg::EditResult> plan(const pkg::Package& package, const std::vector<script::Op>& ops) {
    PlanState s(package);
    s.main_path = QP_TRY(pkg::office_document_part(package));
    s.bytes = QP_TRY(pkg::read_part(package, s.main_path));
    s.entry_name = pkg::find_part_name(package, s.main_path).value_or(s.main_path);
    s.model = QP_TRY(build_model(s.bytes));
    for (std::size_t i = 0; i < ops.size(); ++i) QP_CHECK(dispatch(s, i, ops[i]));
    return finish(s);
}

}  // namespace docx
