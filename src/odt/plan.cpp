// The OpenDocument text do planner's frame (opening, op loop, finishing),
// the guards the verbs share, and the replace and sub paths.

#include "odt/plan.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "lib/left_matches.hpp"
#include "lib/text_fns.hpp"
#include "lib/unicode.hpp"
#include "text/text.hpp"

namespace odt {

namespace {

// For messages and change lines, where a missing label must not stop the work; node_label is the
// one to use when absence matters.
std::string label_or_unknown(const OdtModel& m, NodeIndex node) {
    std::optional<std::string_view> l = node_label(m, node);
    return l ? std::string(*l) : std::string("?");
}

bool is_paragraph(const xml::XmlTree& t, const odf::OdfPrefixes& p, NodeIndex n) {
    return odf::is_element(t, n, p.text, "p") || odf::is_element(t, n, p.text, "h");
}

// True when `node` lies inside (or is) one of the set's nodes, looking up to
// but not past `stop`.
bool inside_any(const xml::XmlTree& t, const std::unordered_set<NodeIndex>& set, NodeIndex node,
                NodeIndex stop) {
    // The stop node itself is never tested, so a set that holds only the stop node gives false.
    for (std::optional<NodeIndex> n = node; n && *n != stop; n = t.parent(*n))
        if (set.contains(*n)) return true;
    return false;
}

lib::Status finish(PlanState& s, pkg::EditResult& result) {
    // With no edits the part is not listed among the changes at all; only the lines collected so
    // far are handed back.
    if (s.edits.empty()) {
        result.lines = std::move(s.lines);
        return {};
    }
    // New markup is written with prefixes the root may not bind yet.
    if (std::optional<xml::Edit> decls = odf::declaration_edit(s.model.tree, s.model.prefixes, s.edits))
        s.edits.push_back(std::move(*decls));
    // The declaration edit was added last on purpose: pending lines refer to edits by position,
    // and anything put in front would shift them. The new bytes come with the start of each edit
    // in them, which the pending lines below look up.
    xml::Spliced spliced = QP_TRY(xml::splice(s.bytes, s.edits));
    // The model of the part as it came in has done its work: its memory
    // serves the read-back's tree.
    s.model = OdtModel{};
    // From here on no node index of the incoming model may be used. The pending lines survive
    // because they hold only edit positions, labels and text. s.bytes must stay, as the check
    // below compares against it.
    s.block_positions = {};
    // The labels of the edited part are only wanted for the lines of new
    // paragraphs.
    lib::Result<OdtModel> built = s.pending_refs.empty() ? open_model(spliced.bytes)
                                                         : build_model(spliced.bytes, std::nullopt, false);
    // Markup that doesn't read back is a mistake of the planner and not of the user's script,
    // hence the wording.
    if (!built) return lib::fail(std::move(built).error().context("internal error: edited content.xml doesn't parse"));
    const OdtModel& n = *built;
    QP_CHECK(xml::check_edited_part(s.part_name, s.bytes, n.tree));
    const xml::XmlTree& t = n.tree;

    // The first node starting at or after `offset`.
    auto first_at_or_after = [&](std::size_t offset) {
        // The binary search relies on the nodes being sorted by start, which document order gives.
        auto it = std::lower_bound(t.nodes.begin(), t.nodes.end(), offset,
                                   [](const xml::Node& nd, std::size_t v) { return nd.start < v; });
        return static_cast<std::size_t>(it - t.nodes.begin());
    };

    // Lines for new paragraphs can be written only now, since their labels depend on every edit of
    // the script. An insert as the new second body paragraph shows as p2 once the part is numbered
    // again.
    for (const PendingRefLine& r : s.pending_refs) {
        std::size_t offset = spliced.starts[r.edit];
        std::string label = "?";
        std::size_t i = first_at_or_after(offset);
        // The new markup has to start exactly at an element; otherwise the label stays "?".
        if (i < t.size() && t.node(static_cast<NodeIndex>(i)).start == offset) {
            NodeIndex el = static_cast<NodeIndex>(i);
            // The inserted element may be a wrapper, such as a list, in which case the first
            // paragraph inside it lends its label.
            std::optional<NodeIndex> para;
            if (is_paragraph(t, n.prefixes, el)) para = el;
            else para = odf::find_paragraph(t, n.prefixes, xml::descendants(t, el));
            if (para) label = label_or_unknown(n, *para);
        }
        s.lines[r.line] = fmt::format("+ {} {}", label, r.excerpt);
    }

    // Several ops may change one paragraph. The first line is kept and shows the text before the
    // script against the final text; the lines of later ops would repeat it, so they are dropped.
    std::unordered_set<NodeIndex> seen;
    std::unordered_set<std::size_t> drop;
    for (const PendingTextLine& p : s.pending_texts) {
        std::size_t offset = spliced.starts[p.edit];
        // With nodes starting at 10, 40 and 80 and an offset of 50, the first start at or after 51
        // is at position 2, so position 1, the node starting at 40, is taken.
        std::size_t i = first_at_or_after(offset + 1);  // one past the last starting at or before
        if (i == 0) continue;
        std::optional<NodeIndex> node = static_cast<NodeIndex>(i - 1);
        // The node found may be a span or an element that closed before the offset, so the walk
        // climbs to the nearest paragraph or heading that still reaches past it.
        while (node && !(is_paragraph(t, n.prefixes, *node) && t.node(*node).end > offset))
            node = t.parent(*node);
        if (!node) continue;
        if (!seen.insert(*node).second) {
            drop.insert(p.line);
            continue;
        }
        // The label is the one from before the script, the same the user wrote or saw, while the
        // new text is read from the edited part.
        s.lines[p.line] = fmt::format(
            "~ {} {}", p.label,
            text::quote_change(p.old_text, odf::join_runs(odf::paragraph_runs(t, n.prefixes, *node)), 60));
    }
    // Dropping waits until here because the pending entries address lines by position; erasing one
    // earlier would misplace the rest.
    for (std::size_t i = 0; i < s.lines.size(); ++i)
        if (!drop.contains(i)) result.lines.push_back(std::move(s.lines[i]));
    if (s.earliest_shift)
        result.lines.push_back(fmt::format("\u00b7 refs after {} shifted", s.earliest_shift->first));
    result.changes.replaced.emplace(s.part_name, std::move(spliced.bytes));
    return {};
}

}  // namespace

std::string op_text(std::size_t index, const script::Op& op) {
    return script::op_label(index, op.source);
}

// ---- the frame ----

lib::Result<pkg::EditResult> plan(const pkg::Package& package, const std::vector<script::Op>& ops) {
    odf::OdfPart content = QP_TRY(odf::open_package(package, odf::ODT_MIMETYPE, "odt"));
    std::optional<odf::OdfPart> styles = QP_TRY(odf::read_optional_part(package, "styles.xml"));
    std::optional<std::string> styles_bytes;
    // styles.xml is optional: without it the styles come from content.xml alone.
    if (styles) styles_bytes = std::move(styles->bytes);
    return plan_part(std::move(content.bytes), std::move(styles_bytes), std::move(content.name), ops);
}

lib::Result<pkg::EditResult> plan_part(std::string content, std::optional<std::string> styles,
                                       std::string part_name, const std::vector<script::Op>& ops) {
    auto s = std::make_unique<PlanState>();
    // The bytes must reach their final home in the state before the model is built, because the
    // tree borrows them. Moving or changing s->bytes later would leave the model pointing at stale
    // memory.
    s->bytes = std::move(content);
    s->part_name = std::move(part_name);
    std::optional<std::string_view> sv;
    if (styles) {
        s->styles_bytes = std::move(*styles);
        sv = s->styles_bytes;
    }
    s->model = QP_TRY(build_model(s->bytes, sv, true, s->part_name));
    // Only blocks of the body get a position; cells and their paragraphs have none, which
    // note_shift relies on.
    for (std::size_t k = 0; k < s->model.blocks.size(); ++k)
        s->block_positions.emplace(s->model.blocks[k].node, k);

    // Every op is planned against the same unedited model, so refs keep their meaning through the
    // whole script: after "delete p2", p3 still names the old third paragraph. Edits are only
    // collected here and applied together in finish, so a failing op leaves no partial result.
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const script::Op& op = ops[i];
        const std::string& v = op.verb;
        // Always gives a failure, so the QP_CHECK around each call leaves the function at once and
        // the path below it sees the right number of arguments.
        auto usage = [&](std::string_view line) {
            return lib::Status(lib::fail(lib::ErrorChain(fmt::format("usage: {}", line)).context(op_text(i, op))));
        };
        // set is another name for replace; both take paragraphs and cells, and usage shows only
        // the replace form.
        if (v == "replace" || v == "set") {
            if (op.args.size() != 2) QP_CHECK(usage("replace <ref> 'text'"));
            QP_CHECK(replace_path(*s, i, op));
        } else if (v == "sub") {
            if (op.args.size() != 3) QP_CHECK(usage("sub <ref|*> 'old' 'new'"));
            QP_CHECK(sub_path(*s, i, op));
        } else if (v == "insert") {
            QP_CHECK(insert_path(*s, i, op));
        } else if (v == "delete") {
            if (op.args.size() != 1) QP_CHECK(usage("delete <ref>"));
            QP_CHECK(delete_path(*s, i, op));
        } else if (v == "style") {
            if (op.args.size() != 2) QP_CHECK(usage("style <ref> <StyleName>"));
            QP_CHECK(style_path(*s, i, op));
        } else {
            return lib::fail("{}: unknown verb '{}' for odt; use replace, set, sub, insert, delete, style",
                             op_text(i, op), lib::echo_cut(v, lib::REF_ECHO_WIDTH));
        }
    }
    pkg::EditResult result;
    QP_CHECK(finish(*s, result));
    return result;
}

void note_shift(PlanState& s, NodeIndex node, const std::string& label) {
    auto it = s.block_positions.find(node);
    // Nodes that are not body blocks, such as paragraphs in cells, don't move the numbering of the
    // body.
    if (it == s.block_positions.end()) return;
    // Keeps the smallest position seen. If p5 at position 4 was noted first and then p2 at
    // position 1, p2 replaces it; an equal position keeps the first label.
    if (!s.earliest_shift || s.earliest_shift->second > it->second) s.earliest_shift.emplace(label, it->second);
}

// ---- guards ----

std::optional<std::string_view> node_label(const OdtModel& m, NodeIndex node) {
    auto it = m.labels.find(node);
    if (it == m.labels.end()) return std::nullopt;
    // The view points into the model's labels, so it must not outlive the model. Copy it, as
    // label_or_unknown does, when it has to last.
    return std::string_view(it->second);
}

lib::Status note_or_comment_guard(const OdtModel& m, const std::vector<NodeIndex>& nodes,
                                  std::string_view label) {
    // Looks at just the nodes passed in and not below them, so the caller must list every anchor
    // that the deletion would take along.
    for (NodeIndex n : nodes) {
        if (odf::is_element(m.tree, n, m.prefixes.office, "annotation") ||
            odf::is_element(m.tree, n, m.prefixes.office, "annotation-end"))
            return lib::fail("{} holds a comment anchor; deleting it would orphan the comment", label);
        if (odf::is_element(m.tree, n, m.prefixes.text, "note"))
            return lib::fail("{} holds a footnote or endnote; deleting it would lose the note", label);
    }
    return {};
}

lib::Status tracked_guard(const OdtModel& m, NodeIndex paragraph, const odf::OdfRunList& runs,
                          std::string_view label) {
    // A change can show up in two ways: found in the paragraph's own runs, or as a region between
    // marks that may lie in other paragraphs. Both have to be tested.
    if (runs.tracked_changes || odf::in_change_region(m.change_regions, m.tree.node(paragraph)))
        return lib::fail("{} has tracked changes; accept or reject them in the editor first", label);
    return {};
}

// ---- replace ----

lib::Result<std::vector<xml::Edit>> replace_paragraph(const OdtModel& m, NodeIndex paragraph,
                                                      std::string_view text, std::string_view label,
                                                      std::size_t op) {
    // Only works out edits and leaves the plan's state alone, so a caller can still refuse or
    // discard them. Each edit carries the op's index.
    QP_CHECK(lib::check_text(text));
    const xml::XmlTree& t = m.tree;
    odf::OdfRunList runs = odf::paragraph_runs(t, m.prefixes, paragraph);
    QP_CHECK(tracked_guard(m, paragraph, runs, label));
    // A field can't be rebuilt from plain text, so overwriting it is refused rather than losing
    // it.
    for (const odf::OdfRun& r : runs.runs)
        if (r.kind == odf::OdfRunKind::special)
            return lib::fail("{} holds a field or other special text; edit around it with sub", label);
    std::string content = odf::write_text(m.prefixes.text, text);
    std::vector<xml::Edit> edits;
    // With no runs there is nothing to overwrite, so the text is inserted into the element. Empty
    // text for an empty paragraph gives no edit at all.
    if (runs.runs.empty()) {
        if (!content.empty()) edits.push_back(xml::insert_into_element(t, paragraph, std::nullopt, content, op));
        return edits;
    }
    // The first run with text keeps its spans, not the indentation before it.
    std::size_t model = odf::model_run(t, runs);
    // When no run qualifies, the first one takes the new text. The list isn't empty here, so index
    // 0 is valid.
    if (model == runs.runs.size()) model = 0;
    // Holds each element between the chosen run and the paragraph. These must stay, or the new
    // text would lose its formatting or the edit its place.
    std::unordered_set<NodeIndex> kept_wrappers;
    for (std::optional<NodeIndex> n = runs.runs[model].owner; n && *n != paragraph; n = t.parent(*n))
        kept_wrappers.insert(*n);
    std::unordered_set<NodeIndex> removed;
    for (NodeIndex span : runs.spans) {
        // A span inside a removed one goes with it; a second edit there would overlap the first.
        // This counts on outer spans being listed before the ones they hold.
        if (t.parent(span) && inside_any(t, removed, *t.parent(span), paragraph)) continue;
        if (kept_wrappers.contains(span)) continue;
        // The span holds more than inline text, so it stays and the loop below only empties its
        // runs.
        if (odf::has_non_inline(t, xml::descendants(t, span), m.prefixes.text)) continue;
        removed.insert(span);
        edits.push_back({"", t.node(span).start, t.node(span).end, op});
    }
    // The chosen run receives the whole new text and the others are emptied. For "Hello ", a bold
    // "big" and " world" with the first run chosen, the bold span is removed whole, "Hello "
    // becomes the new text and " world" becomes nothing.
    for (std::size_t i = 0; i < runs.runs.size(); ++i) {
        const odf::OdfRun& r = runs.runs[i];
        if (inside_any(t, removed, r.owner, paragraph)) continue;
        std::string piece = i == model ? content : std::string();
        // Plain text is cut by its own byte range; other kinds of run are elements, so the whole
        // element is replaced.
        if (r.kind == odf::OdfRunKind::text) edits.push_back({std::move(piece), r.start, r.end, op});
        else edits.push_back({std::move(piece), t.node(r.node).start, t.node(r.node).end, op});
    }
    return edits;
}

lib::Status replace_path(PlanState& s, std::size_t index, const script::Op& op) {
    const OdtModel& m = s.model;
    const xml::XmlTree& t = m.tree;
    const std::string ctx = op_text(index, op);
    OdtRef ref = QP_TRY(script::op_context(resolve_ref(m, op.args[0].text), index, op));
    std::string label = ref_label(m, ref);
    const std::string& text = op.args[1].text;

    // Order matters: the line is pushed first so that its index is size - 1, and the edit index is
    // read before the edits are appended, so it names the first of them. old_text is moved only
    // after the line has used it. Without edits the provisional line stands as it is.
    auto record = [&](std::vector<xml::Edit> edits) {
        std::string old_text = odf::join_runs(odf::paragraph_runs(t, m.prefixes, ref.node));
        s.lines.push_back(fmt::format("~ {} {}", label, text::quote_change(old_text, text, 60)));
        if (!edits.empty()) s.pending_texts.push_back({s.lines.size() - 1, s.edits.size(), label, std::move(old_text)});
        for (xml::Edit& e : edits) s.edits.push_back(std::move(e));
    };

    switch (ref.kind) {
        case OdtRef::Kind::paragraph: {
            // Markup in a repeated cell stands for several cells at once, so an edit there would
            // change all of them.
            QP_CHECK(lib::with_context(odf::repeated_cell_guard(m.tree, m.prefixes, ref.node, label), ctx));
            std::vector<xml::Edit> edits =
                QP_TRY(lib::with_context(replace_paragraph(m, ref.node, text, label, index), ctx));
            // The text already there, written as it stands: nothing to report.
            if (xml::edits_keep_bytes(s.bytes, edits) &&
                !xml::edits_reach(s.edits, t.node(ref.node).start, t.node(ref.node).end))
                return {};
            // Also reached when the text is unchanged but an earlier op has an edit touching this
            // paragraph, so that op's work isn't passed over in silence.
            record(std::move(edits));
            return {};
        }
        case OdtRef::Kind::cell: {
            // A covered cell lies hidden under a merged one, so text set here would not be seen.
            if (odf::is_element(t, ref.node, m.prefixes.table, "covered-table-cell"))
                return lib::fail("{}: {} is covered by a merged cell; set the cell that spans it", ctx, label);
            if (odf::cell_is_repeated(m.tree, m.prefixes, ref.node))
                return lib::fail("{}: {} is part of a repeated run of cells; editing it isn't supported", ctx,
                                 label);
            std::vector<OdtBlock> cell_blocks;
            blocks(m, ref.node, cell_blocks);
            // The cell's first paragraph takes the new text, after any nested table that may
            // precede it; the other blocks are to be deleted.
            auto target = std::find_if(cell_blocks.begin(), cell_blocks.end(),
                                       [](const OdtBlock& b) { return b.kind == OdtBlock::Kind::paragraph; });
            if (target == cell_blocks.end())
                return lib::fail(lib::ErrorChain(fmt::format("{} has no paragraph", label)).context(ctx));
            std::vector<xml::Edit> edits =
                QP_TRY(lib::with_context(replace_paragraph(m, target->node, text, label, index), ctx));
            // Only a cell with a single block can be left as it is. With more blocks the others
            // still have to go, even when the first paragraph already has the right text.
            if (cell_blocks.size() == 1 && xml::edits_keep_bytes(s.bytes, edits) &&
                !xml::edits_reach(s.edits, t.node(ref.node).start, t.node(ref.node).end))
                return {};
            std::vector<xml::Edit> deletions;
            // All blocks to be deleted are checked before the state is touched, so a refusal comes
            // before any line or edit of this op is recorded.
            for (auto b = cell_blocks.begin(); b != cell_blocks.end(); ++b) {
                if (b == target) continue;
                if (b->kind == OdtBlock::Kind::table)
                    return lib::fail("{}: {} holds a nested table; edit a paragraph instead", ctx, label);
                // The text is about to be removed rather than changed, so tracked changes, notes
                // and comment anchors in these paragraphs block the whole op.
                odf::OdfRunList runs = odf::paragraph_runs(t, m.prefixes, b->node);
                QP_CHECK(lib::with_context(tracked_guard(m, b->node, runs, label), ctx));
                QP_CHECK(lib::with_context(note_or_comment_guard(m, runs.kept, label), ctx));
                // Deleting the paragraph would take its frames (pictures, text
                // boxes) with it, which the one change line would not show.
                for (NodeIndex d : xml::descendants(t, b->node))
                    if (odf::is_element(t, d, m.prefixes.draw, "frame"))
                        return lib::fail(
                            "{}: {} holds an image or frame in another of its paragraphs, which "
                            "replace would delete; replace one of its paragraphs instead ({}.p1)",
                            ctx, label, label);
            }
            // The record helper can't serve here: it reads the old text from ref.node, which is
            // the cell and not a paragraph.
            std::string old_text = odf::join_runs(odf::paragraph_runs(t, m.prefixes, target->node));
            s.lines.push_back(fmt::format("~ {} {}", label, text::quote_change(old_text, text, 60)));
            if (!edits.empty())
                s.pending_texts.push_back({s.lines.size() - 1, s.edits.size(), label, std::move(old_text)});
            for (xml::Edit& e : edits) s.edits.push_back(std::move(e));
            // The deletions follow the text edits, so the position stored in pending_texts still
            // names the first text edit.
            for (auto b = cell_blocks.begin(); b != cell_blocks.end(); ++b)
                if (b != target) delete_block(s.edit_state, m, b->node, s.edits, index);
            return {};
        }
        case OdtRef::Kind::table:
            return lib::fail("{}: set a cell instead, e.g. {}.r1.c1", ctx, label);
        case OdtRef::Kind::image:
            return lib::fail("{}: images are read-only for now", ctx);
    }
    return {};
}

// ---- sub ----

namespace {

// Counts the matches of the paragraphs below `from` (to the end of its
// subtree) that lie in a nested table or a text box, where `sub *` does not
// edit; notes, comments and tracked deletions are no text of the page.
void count_left_in_body(const xml::XmlTree& t, const odf::OdfPrefixes& p, NodeIndex from,
                        std::string_view old_text, lib::LeftMatches& left) {
    const NodeIndex end = xml::subtree_end(t, from);
    // Starts below from, so the body itself is never tested, and moves forward by node index
    // through the subtree.
    for (NodeIndex i = from + 1; i < end;) {
        if (odf::is_element(t, i, p.text, "note") || odf::is_element(t, i, p.office, "annotation") ||
            odf::is_element(t, i, p.text, "tracked-changes")) {
            // Skips the whole subtree, so no paragraph in it is counted.
            i = xml::subtree_end(t, i);
            continue;
        }
        if (!is_paragraph(t, p, i)) {
            ++i;
            continue;
        }
        // Climbing from inside to outside, inner_table ends as the table just below the outermost
        // one. For tables A holding B holding C, a paragraph in C ends with outer_table A and
        // inner_table B. In a single table inner_table stays empty, because sub * edits that text
        // itself.
        std::optional<NodeIndex> box, outer_table, inner_table;
        for (std::optional<NodeIndex> a = t.parent(i); a && *a != from; a = t.parent(*a)) {
            if (odf::is_element(t, *a, p.draw, "text-box")) {
                box = *a;
            } else if (odf::is_element(t, *a, p.table, "table")) {
                inner_table = outer_table;
                outer_table = *a;
            }
        }
        if (box || inner_table) {
            std::uint64_t n = odf::count_matches(t, odf::paragraph_runs(t, p, i), old_text);
            // A text box wins over a nested table, so a paragraph in both is counted once. The
            // node is passed along to tell one box or table from another.
            if (box) left.add(lib::LeftPlace::text_box, *box, n);
            else left.add(lib::LeftPlace::nested_table, *inner_table, n);
        }
        // Steps into the paragraph, since a text box anchored in it has paragraphs of its own.
        ++i;
    }
}

// Counts the matches of the headers and footers of styles.xml's master pages.
void count_left_in_pages(const OdtStylesPart& part, std::string_view old_text, lib::LeftMatches& left) {
    const xml::XmlTree& t = part.tree;
    const odf::OdfPrefixes& p = part.prefixes;
    for (NodeIndex i = 0; i < t.size();) {
        std::optional<std::string_view> local = odf::local_in(t, i, p.style);
        const bool header = local && (*local == "header" || *local == "header-left" || *local == "header-first");
        const bool footer = local && (*local == "footer" || *local == "footer-left" || *local == "footer-first");
        if (!header && !footer) {
            ++i;
            continue;
        }
        const NodeIndex end = xml::subtree_end(t, i);
        // An absent display attribute compares unequal to "false", so only headers and footers
        // switched off explicitly are left out.
        if (xml::attr_by_prefixed_name(t, i, p.style, "display") != "false")
            for (NodeIndex d = i + 1; d < end; ++d)
                if (is_paragraph(t, p, d))
                    left.add(header ? lib::LeftPlace::header : lib::LeftPlace::footer, i,
                             odf::count_matches(t, odf::paragraph_runs(t, p, d), old_text));
        // Continues after the header or footer, whose paragraphs have all been counted.
        i = end;
    }
}

// What `sub *` leaves of old_text in content.xml and styles.xml.
lib::LeftMatches left_matches(PlanState& s, std::string_view old_text) {
    lib::LeftMatches left;
    count_left_in_body(s.model.tree, s.model.prefixes, s.model.body, old_text, left);
    if (!s.styles_part_read) {
        // Set before parsing, so styles.xml is read at most once per plan, even when that fails. A
        // part that can't be read leaves styles_part empty, and headers and footers then go
        // uncounted without failing the op.
        s.styles_part_read = true;
        if (!s.styles_bytes.empty()) {
            if (lib::Result<xml::XmlTree> tree = xml::parse(s.styles_bytes)) {
                // The tree borrows s.styles_bytes, which lives in the same state, so it can be
                // kept for later sub * ops.
                OdtStylesPart part{std::move(*tree), {}};
                part.prefixes = odf::resolve_prefixes(part.tree);
                if (odf::check_space_expansion(part.tree, part.prefixes, "styles.xml")) s.styles_part = std::move(part);
            }
        }
    }
    if (s.styles_part) count_left_in_pages(*s.styles_part, old_text, left);
    return left;
}

}  // namespace

lib::Status sub_path(PlanState& s, std::size_t index, const script::Op& op) {
    const OdtModel& m = s.model;
    const xml::XmlTree& t = m.tree;
    const std::string ctx = op_text(index, op);
    const std::string& old_text = op.args[1].text;
    const std::string& new_text = op.args[2].text;
    // Empty text has no definite place to match, so it is refused before any paragraph is looked
    // at.
    if (old_text.empty()) return lib::fail("{}: 'old' text is empty", ctx);
    QP_CHECK(lib::with_context(lib::check_text(new_text), ctx));
    if (new_text.find_first_of("\t\n") != std::string::npos)
        return lib::fail("{}: sub can't insert line breaks or tabs; use replace", ctx);

    std::vector<NodeIndex> targets;
    // Paragraphs in repeated cells are skipped silently when many are addressed at once. A ref
    // that names one directly fails instead, below.
    auto add_unrepeated = [&](const std::vector<NodeIndex>& paras) {
        for (NodeIndex p : paras)
            if (!odf::in_repeated_cell(m.tree, m.prefixes, p)) targets.push_back(p);
    };
    if (op.args[0].text == "*") {
        // Body paragraphs come first and tables after them, so the change lines follow that order
        // and not the document's.
        add_unrepeated(m.paragraphs);
        for (NodeIndex table : m.tables) add_unrepeated(table_paragraphs(m, table));
    } else {
        OdtRef ref = QP_TRY(script::op_context(resolve_ref(m, op.args[0].text), index, op));
        switch (ref.kind) {
            case OdtRef::Kind::paragraph:
                QP_CHECK(lib::with_context(odf::repeated_cell_guard(m.tree, m.prefixes, ref.node, label_or_unknown(m, ref.node)), ctx));
                targets.push_back(ref.node);
                break;
            case OdtRef::Kind::table:
                add_unrepeated(table_paragraphs(m, ref.node));
                break;
            case OdtRef::Kind::cell:
                if (odf::cell_is_repeated(m.tree, m.prefixes, ref.node))
                    return lib::fail("{}: {} is part of a repeated run of cells; editing it isn't supported",
                                     ctx, label_or_unknown(m, ref.node));
                // No filter is needed, as the cell itself was just found not to be repeated.
                targets = cell_paragraphs(m, ref.node);
                break;
            case OdtRef::Kind::image:
                return lib::fail("{}: images have no text", ctx);
        }
    }

    // Depends only on the op's two texts, so it is worked out once and shared by all targets.
    const text::Affix affix = text::common_affix(old_text, new_text);
    std::uint64_t total = 0;
    for (NodeIndex p : targets) {
        odf::OdfRunList runs = odf::paragraph_runs(t, m.prefixes, p);
        odf::OdfRunsReplaced replaced =
            odf::replace_in_runs(t, m.prefixes, runs, old_text, new_text, affix, index,
                                 [](std::string& out, const odf::OdfRun& r) { out += r.text; });
        std::string& new_paragraph_text = replaced.text;
        std::vector<xml::Edit>& edits = replaced.edits;
        const std::uint64_t matches = replaced.matches;
        // Comes before the tracked changes guard, so sub * is stopped only by a tracked paragraph
        // that holds a match, not by any tracked paragraph in the document.
        if (matches == 0) continue;
        std::string label = label_or_unknown(m, p);
        QP_CHECK(lib::with_context(tracked_guard(m, p, runs, label), ctx));
        std::string old_paragraph_text = odf::join_runs(runs);
        s.lines.push_back(
            fmt::format("~ {} {}", label, text::quote_change(old_paragraph_text, new_paragraph_text, 60)));
        // The same bookkeeping as in replace: the position of the first edit is taken before the
        // edits are appended.
        if (!edits.empty())
            s.pending_texts.push_back({s.lines.size() - 1, s.edits.size(), label, std::move(old_paragraph_text)});
        for (xml::Edit& e : edits) s.edits.push_back(std::move(e));
        total += matches;
    }
    std::optional<lib::LeftMatches> left;
    // Counted before the test for no match, so that the error can say where the text does occur,
    // such as in a header. For a single ref nothing is counted.
    if (op.args[0].text == "*") left = left_matches(s, old_text);
    // No match is an error and not a quiet success, so a mistyped text stops the whole script.
    if (total == 0)
        return lib::fail(
            "{}: no match for {} (matches can't span a tab, line break, field or unusual spacing; "
            "paragraphs in repeated table cells are skipped){}",
            ctx, lib::quote_cut(old_text, 40), left ? lib::left_tail(*left) : std::string());
    if (left)
        if (std::optional<std::string> note = lib::left_note(*left)) s.lines.push_back(std::move(*note));
    return {};
}

}  // namespace odt
