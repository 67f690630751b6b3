// The sub, insert and delete roads of the Word do planner.

#include <algorithm>

#include <fmt/format.h>

#include "docx/plan.hpp"
#include "pkg/rels.hpp"
#include "lib/text_fns.hpp"
#include "text/text.hpp"

namespace docx {

namespace {

// Plans text substitution, new paragraphs and deletions as byte-range edits on the main part's
// source, leaving the parsed tree as it was. Each road checks its arguments, resolves the ref
// against that unchanged tree, then appends edits and output lines to the shared PlanState.
// Entries in s.changed and s.added store the current sizes of s.lines and s.edits as indexes, so
// they must be pushed before the line and edits they describe. Since the tree never shows earlier
// deletes, delete_road tracks them per container to judge what would remain.
lib::Failure with_op(std::size_t index, const script::Op& op, lib::Failure f) {
    f.error.context(op_text(index, op));
    return f;
}

// A node without a label yields "?" so that a message can still be built.
std::string label_of(const DocxModel& m, NodeIndex node) {
    auto it = m.labels.find(node);
    return it == m.labels.end() ? "?" : it->second;
}

// Sub in one paragraph: appends its edits and its line when it has matches.
lib::Result<std::uint64_t> sub_paragraph(PlanState& s, std::size_t index, NodeIndex paragraph,
                                         std::string_view old_text, std::string_view new_text, text::Affix affix) {
    const DocxModel& m = s.model;
    std::vector<DocxPiece> pieces;
    std::vector<NodeIndex> runs;
    collect_runs(m, paragraph, pieces, runs);
    // Gathers the paragraph's whole new text, tabs and breaks included, for the output line.
    std::string shown;
    // Edits wait here until the whole paragraph has passed: a refusal halfway through returns with
    // nothing of this paragraph added to the plan.
    std::vector<xml::Edit> edits;
    std::uint64_t count = 0;
    // Cuts the pieces into segments of neighbouring text elements and searches each segment as one
    // text. With pieces "He", "llo", tab, "x", the first segment is 0 to 2, the tab is only copied
    // to shown, and the last segment is 3 to 4. So "Hello" is found although two elements hold it,
    // while no match crosses the tab.
    for (std::size_t i = 0; i < pieces.size();) {
        if (pieces[i].kind == DocxPiece::Kind::character) {
            push_piece_text(m, pieces[i], shown);
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < pieces.size() && pieces[j].kind == DocxPiece::Kind::text) ++j;
        std::vector<std::string> olds;
        for (std::size_t k = i; k < j; ++k) olds.push_back(xml::inner_text(m.tree, pieces[k].node));
        // The views point into the strings of olds, so olds must be complete before this line and
        // stay unchanged while they are in use.
        std::vector<std::string_view> views(olds.begin(), olds.end());
        text::RunsReplaced r = text::replace_in_runs(views, old_text, new_text, affix);
        count += r.count;
        for (std::size_t k = i; k < j; ++k) {
            // The result has one text per view, in the same order, so piece k of the paragraph is
            // entry k - i of the segment.
            const std::string& now = r.runs[k - i];
            shown += now;
            // An element whose text stays the same gets no edit and keeps its source bytes. It
            // also skips the check below, so a bound control blocks the op only when text inside
            // it would really change.
            if (now == olds[k - i]) continue;
            NodeIndex tnode = pieces[k].node;
            if (std::optional<NodeIndex> bound = bound_control_around(m, tnode)) {
                // True when the control found from the text element is not the one found from the
                // paragraph, which means that the control lies inside the paragraph and not around
                // it.
                const bool holds = bound_control_around(m, paragraph) != bound;
                return bound_control_refusal(m, *bound, label_of(m, paragraph), holds, "change its text");
            }
            const xml::Node& n = m.tree.node(tnode);
            // Stays empty when the element has lost all its text, and the edit then removes the
            // element, tags included. Otherwise the element is written anew with
            // xml:space="preserve", without which Word may drop spaces at either end of the text.
            std::string repl;
            if (!now.empty())
                repl = fmt::format(R"(<{0} xml:space="preserve">{1}</{0}>)", m.tree.name(tnode), xml::escape_text(now));
            edits.push_back({std::move(repl), n.start, n.end, index});
        }
        i = j;
    }
    // Without a match the paragraph leaves no trace in the plan; the caller decides from the total
    // whether that is a failure.
    if (count == 0) return 0;
    std::string label = label_of(m, paragraph);
    // Matches can exist without edits, as when old and new text are equal. Such a paragraph still
    // gets its line and its count, but no entry among the changed ones.
    if (!edits.empty()) s.changed.push_back({s.lines.size(), s.edits.size(), label, paragraph_text(m, paragraph)});
    for (xml::Edit& e : edits) s.edits.push_back(std::move(e));
    s.lines.push_back(fmt::format("~ {} {}", label, text::quote_change(paragraph_text(m, paragraph), shown, 60)));
    return count;
}

// The matches of one paragraph, counted as sub_paragraph finds them.
std::uint64_t count_paragraph(const DocxModel& m, NodeIndex paragraph, std::string_view old_text) {
    std::vector<DocxPiece> pieces;
    std::vector<NodeIndex> runs;
    collect_runs(m, paragraph, pieces, runs);
    std::uint64_t n = 0;
    std::string segment;
    // Runs one step past the last piece, so that the segment still open at the end is counted by
    // the same code as one closed by a tab or break. For a paragraph without pieces it counts once
    // over an empty segment.
    for (std::size_t i = 0; i <= pieces.size(); ++i) {
        if (i < pieces.size() && pieces[i].kind == DocxPiece::Kind::text) {
            segment += xml::inner_text(m.tree, pieces[i].node);
            continue;
        }
        n += text::count_matches(segment, old_text);
        segment.clear();
    }
    return n;
}

// Counts the matches of the paragraphs of the main part that `sub *` does
// not edit: those of text boxes and of tables nested in a cell. Of a
// markup-compatibility alternative only the chosen content counts.
void count_left_in_body(const DocxModel& m, std::string_view old_text, lib::LeftMatches& left) {
    const xml::XmlTree& t = m.tree;
    const NodeIndex end = xml::subtree_end(t, m.body);
    for (NodeIndex i = m.body + 1; i < end;) {
        // The fallback repeats the content of the chosen alternative for older readers, so walking
        // into it would count the same text twice.
        if (xml::local_name(t, i) == "Fallback") {
            i = xml::subtree_end(t, i);
            continue;
        }
        if (!is_named(m, i, "p")) {
            // Steps by one node and not by a subtree, because a paragraph can hold a text box with
            // further paragraphs inside.
            ++i;
            continue;
        }
        std::optional<NodeIndex> box, outer_table, inner_table;
        // Climbs from the paragraph to the body, so the last assignment comes from the outermost
        // ancestor. With tables A around B around C, the steps give outer C, then outer B and
        // inner C, then outer A and inner B. A single table leaves inner_table empty: its cells
        // are edited by `sub *` and must not be counted as left.
        for (std::optional<NodeIndex> a = t.parent(i); a && *a != m.body; a = t.parent(*a)) {
            if (is_named(m, *a, "txbxContent")) {
                box = *a;
            } else if (is_named(m, *a, "tbl")) {
                inner_table = outer_table;
                outer_table = *a;
            }
        }
        // A text box outranks a nested table, so a paragraph that lies in both is counted once.
        if (box) left.add(lib::LeftPlace::text_box, *box, count_paragraph(m, i, old_text));
        else if (inner_table) left.add(lib::LeftPlace::nested_table, *inner_table, count_paragraph(m, i, old_text));
        ++i;
    }
}

// The header and footer parts of the main part's relationships.
void read_page_parts(PlanState& s) {
    // Set before the reading starts, so a document whose relationships can't be read is not tried
    // again by the next op. Parts that fail to read or parse are skipped and don't fail the op.
    s.page_parts_read = true;
    lib::Result<std::vector<pkg::Relationship>> rels = pkg::relationships(s.package, s.main_path);
    if (!rels) return;
    for (const pkg::Relationship& r : *rels) {
        if (r.external) continue;
        const bool header = r.rel_type.ends_with("/header");
        if (!header && !r.rel_type.ends_with("/footer")) continue;
        auto part = std::make_unique<DocxPagePart>();
        part->kind = header ? lib::LeftPlace::header : lib::LeftPlace::footer;
        lib::Result<std::string> bytes = pkg::read_part(s.package, r.target);
        if (!bytes) continue;
        // The bytes move to their final place on the heap before the parse, so a tree that refers
        // to its source text stays valid when the owning pointer moves into the list.
        part->bytes = std::move(*bytes);
        lib::Result<xml::XmlTree> tree = xml::parse(part->bytes);
        if (!tree) continue;
        part->model.tree = std::move(*tree);
        // Taken from this part's own root, since a header may use another prefix than the main
        // part. Only tree and prefix of this model are filled, which is enough for counting; it
        // has no labels or blocks.
        part->model.prefix = std::string(xml::name_prefix(part->model.tree.name(part->model.tree.root)));
        s.page_parts.push_back(std::move(part));
    }
}

// What `sub *` leaves of old_text in the main part and its headers and footers.
lib::LeftMatches left_matches(PlanState& s, std::string_view old_text) {
    lib::LeftMatches left;
    count_left_in_body(s.model, old_text, left);
    if (!s.page_parts_read) read_page_parts(s);
    for (std::size_t k = 0; k < s.page_parts.size(); ++k) {
        const DocxModel& m = s.page_parts[k]->model;
        const xml::XmlTree& t = m.tree;
        // The whole part is walked from its root and each paragraph outside a fallback counts,
        // since `sub` edits the main part only.
        for (NodeIndex i = 0; i < t.size();) {
            if (xml::local_name(t, i) == "Fallback") {
                i = xml::subtree_end(t, i);
                continue;
            }
            if (is_named(m, i, "p")) left.add(s.page_parts[k]->kind, k, count_paragraph(m, i, old_text));
            ++i;
        }
    }
    return left;
}

}  // namespace

// One mark is enough: a comment's range may start in this block and end in another, and removing
// either end would break it. Only the listed nodes are tested, so callers pass all descendants of
// the block.
bool has_comment_anchor(const DocxModel& model, const std::vector<NodeIndex>& nodes) {
    for (NodeIndex n : nodes)
        if (is_named(model, n, "commentRangeStart") || is_named(model, n, "commentRangeEnd") ||
            is_named(model, n, "commentReference"))
            return true;
    return false;
}

lib::Status sub_road(PlanState& s, std::size_t index, const script::Op& op) {
    const DocxModel& m = s.model;
    if (op.args.size() != 3) return with_op(index, op, lib::fail("usage: sub <ref|*> 'old' 'new'"));
    const std::string& old_text = op.args[1].text;
    const std::string& new_text = op.args[2].text;
    if (old_text.empty()) return lib::fail("{}: 'old' text is empty", op_text(index, op));
    if (lib::Status st = lib::check_text(new_text); !st) return with_op(index, op, lib::fail(std::move(st).error()));
    // Word stores a tab or line break as an element of its own, whereas the replacement is written
    // as plain characters into a text element.
    if (new_text.find_first_of("\t\n") != std::string::npos)
        return lib::fail("{}: sub can't insert line breaks or tabs; use replace", op_text(index, op));

    std::vector<NodeIndex> targets;
    // The star takes the body's own paragraphs and then those of the tables in m.tables. Text in
    // boxes, nested tables, headers and footers stays out and is counted by left_matches.
    if (op.args[0].text == "*") {
        targets = m.paragraphs;
        for (NodeIndex t : m.tables) {
            std::vector<NodeIndex> ps = table_paragraphs(m, t);
            targets.insert(targets.end(), ps.begin(), ps.end());
        }
    } else {
        DocxRef ref = QP_TRY(script::op_context(resolve_ref(m, op.args[0].text), index, op));
        switch (ref.kind) {
            case DocxRef::Kind::paragraph: targets.push_back(ref.node); break;
            case DocxRef::Kind::table: targets = table_paragraphs(m, ref.node); break;
            case DocxRef::Kind::cell: targets = cell_paragraphs(m, ref.node); break;
            case DocxRef::Kind::image: return lib::fail("{}: images have no text", op_text(index, op));
        }
    }
    // Depends on the two texts alone, so it is worked out once for all targets.
    text::Affix affix = text::common_affix(old_text, new_text);
    std::uint64_t total = 0;
    for (NodeIndex p : targets)
        total += QP_TRY(script::op_context(sub_paragraph(s, index, p, old_text, new_text, affix), index, op));
    // Counted before the test for zero matches, so that the failure, too, can tell where else the
    // text occurs.
    std::optional<lib::LeftMatches> left;
    if (op.args[0].text == "*") left = left_matches(s, old_text);
    if (total == 0)
        return lib::fail("{}: no match for {} (matches can't span a tab or line break){}", op_text(index, op),
                         lib::quote_cut(old_text, 40), left ? lib::left_tail(*left) : std::string());
    if (left)
        if (std::optional<std::string> note = lib::left_note(*left)) s.lines.push_back(std::move(*note));
    return {};
}

lib::Status insert_road(PlanState& s, std::size_t index, const script::Op& op) {
    const DocxModel& m = s.model;
    const xml::XmlTree& t = m.tree;
    auto usage = [&] { return lib::fail("{}: usage: insert [before|after] <ref> 'text'", op_text(index, op)); };
    if (op.args.empty()) return usage();
    std::size_t first = 0;
    bool before = false;
    // Only an unquoted word gives the side, and after is the default. `insert p3 'x'` has first 0
    // and `insert before p3 'x'` has first 1; both leave exactly the two arguments required below.
    if (!op.args[0].quoted && (op.args[0].text == "after" || op.args[0].text == "before")) {
        before = op.args[0].text == "before";
        first = 1;
    }
    if (op.args.size() - first != 2) return usage();
    DocxRef ref = QP_TRY(script::op_context(resolve_ref(m, op.args[first].text), index, op));
    std::string label = ref_label(m, ref);
    const std::string& text = op.args[first + 1].text;
    if (lib::Status st = lib::check_text(text); !st) return with_op(index, op, lib::fail(std::move(st).error()));
    if (ref.kind == DocxRef::Kind::cell || ref.kind == DocxRef::Kind::image)
        return lib::fail("{}: insert goes before or after a paragraph or table", op_text(index, op));

    NodeIndex anchor = ref.node;
    if (std::optional<NodeIndex> bound = bound_control_around(m, anchor))
        return with_op(index, op, bound_control_refusal(m, *bound, label, false, "insert a paragraph there"));
    std::size_t offset = before ? t.node(anchor).start : t.node(anchor).end;
    // These stay empty beside a table, so the new paragraph there is plain.
    std::string ppr, rpr, decls;
    if (ref.kind == DocxRef::Kind::paragraph) {
        // A sibling of the anchor, modelled on it: what the anchor declares
        // itself must come along.
        decls = xml::declarations_between(t, anchor, t.node(anchor).parent);
        if (std::optional<NodeIndex> p = child(m, anchor, "pPr")) {
            // What must not be copied with the anchor's formatting: a second sectPr would add a
            // section break, and tracked changes record the history of the anchor, not of the new
            // paragraph.
            std::vector<NodeIndex> leave;
            for (NodeIndex c : t.children(*p)) {
                if (is_named(m, c, "sectPr") || is_named(m, c, "pPrChange")) {
                    leave.push_back(c);
                } else if (is_named(m, c, "rPr")) {
                    std::vector<NodeIndex> marks = tracked_change_children(m, c);
                    leave.insert(leave.end(), marks.begin(), marks.end());
                }
            }
            ppr = xml::source_without(m.tree, *p, std::move(leave));
        }
        rpr = copy_rpr(m, anchor);
    }
    // The properties must precede the run, and the run's own properties its content. The prefix
    // carries its colon: with "w:" and no formatting or declarations the result is
    // <w:p><w:r>...</w:r></w:p>.
    std::string para =
        fmt::format("<{0}p{4}>{1}<{0}r>{2}{3}</{0}r></{0}p>", m.prefix, ppr, rpr, runs_xml(m, text), decls);
    s.added.push_back({s.lines.size(), s.edits.size(), lib::quote_cut(text, 60)});
    // Start and end are the same offset, so the edit inserts and replaces nothing.
    s.edits.push_back({std::move(para), offset, offset, index});
    // Keeps a place for this op's line; the entry in s.added holds its index.
    s.lines.emplace_back();
    note_shift(s, anchor, label);
    return {};
}

namespace {

// The first live position at or past `i` along the links, halving the path
// walked so that a batch of deletes stays near linear.
std::uint32_t live_find(std::vector<std::uint32_t>& links, std::uint32_t i) {
    while (links[i] != i) {
        // With links 1 to 2 to 3 to 4 and 4 live, a search from 1 first points 1 at 3, moves
        // there, finds that 3 already points at 4 and ends at 4. The next search from 1 takes one
        // step fewer.
        links[i] = links[links[i]];
        i = links[i];
    }
    return i;
}

// The track of a container, built on first use with the deletes so far.
DeleteTrack& delete_track(PlanState& s, NodeIndex container) {
    auto [it, fresh] = s.delete_tracks.try_emplace(container);
    DeleteTrack& track = it->second;
    if (!fresh) return track;
    if (container == s.model.body) track.blocks = s.model.blocks;
    else blocks(s.model, container, track.blocks);
    const std::uint32_t n = static_cast<std::uint32_t>(track.blocks.size());
    // Both arrays have one slot more than there are blocks. In next, slot i is block i and slot n
    // means the end; in prev, slot i + 1 is block i and slot 0 means that nothing comes before. A
    // slot linked to itself is live.
    track.next.resize(n + 1);
    track.prev.resize(n + 1);
    for (std::uint32_t i = 0; i <= n; ++i) track.next[i] = track.prev[i] = i;
    for (std::uint32_t i = 0; i < n; ++i) {
        const DocxBlock& b = track.blocks[i];
        s.block_homes.emplace(b.node, std::pair{container, i});
        // Replays deletes made before this track existed, such as those of tables, which don't
        // build one.
        if (s.deleted.contains(b.node)) {
            track.next[i] = i + 1;
            track.prev[i + 1] = i;
        } else if (b.kind == DocxBlock::Kind::paragraph) {
            ++track.live_paragraphs;
        }
    }
    return track;
}

// Takes a newly deleted block out of the track of its container, if any.
void mark_deleted(PlanState& s, NodeIndex node) {
    auto home = s.block_homes.find(node);
    // No track has been built for this block's container yet; delete_track will pick the delete up
    // from s.deleted.
    if (home == s.block_homes.end()) return;
    DeleteTrack& track = s.delete_tracks.at(home->second.first);
    const std::uint32_t i = home->second.second;
    track.next[i] = i + 1;
    track.prev[i + 1] = i;
    // The results are not needed; the two searches only shorten the paths.
    live_find(track.next, i);
    live_find(track.prev, i + 1);
    if (track.blocks[i].kind == DocxBlock::Kind::paragraph) --track.live_paragraphs;
}

}  // namespace

lib::Status delete_road(PlanState& s, std::size_t index, const script::Op& op) {
    const DocxModel& m = s.model;
    const xml::XmlTree& t = m.tree;
    if (op.args.size() != 1) return with_op(index, op, lib::fail("usage: delete <ref>"));
    DocxRef ref = QP_TRY(script::op_context(resolve_ref(m, op.args[0].text), index, op));
    std::string label = ref_label(m, ref);
    // Cells and images are left out here because the switch below refuses them anyway.
    if (ref.kind == DocxRef::Kind::paragraph || ref.kind == DocxRef::Kind::table)
        if (std::optional<NodeIndex> bound = bound_control_around(m, ref.node))
            return with_op(index, op, bound_control_refusal(m, *bound, label, false, "delete it"));
    switch (ref.kind) {
        case DocxRef::Kind::paragraph: {
            if (std::optional<NodeIndex> p = child(m, ref.node, "pPr"); p && child(m, *p, "sectPr"))
                return with_op(index, op,
                               lib::fail("{} ends a section (it holds page size and margins), so it can't be deleted",
                                         label));
            if (has_comment_anchor(m, xml::descendants(t, ref.node)))
                return with_op(index, op,
                               lib::fail("{} holds a comment anchor; deleting it would orphan the comment", label));
            DeleteTrack& track = delete_track(s, ref.container);
            // Stays empty when the paragraph is not among its container's blocks; the check for a
            // table before it is then skipped.
            std::optional<std::uint32_t> pos;
            if (auto home = s.block_homes.find(ref.node);
                home != s.block_homes.end() && home->second.first == ref.container)
                pos = home->second.second;
            // The container as the earlier deletes of this call leave it,
            // this paragraph counted even when an earlier op deleted it.
            std::size_t paras = track.live_paragraphs + (pos && s.deleted.contains(ref.node) ? 1 : 0);
            // With p1 and p2 alone, deleting p1 leaves one live paragraph, so deleting p2 is
            // refused. Naming p1 again counts 1 + 1 and passes.
            if (paras < 2)
                return with_op(index, op,
                               lib::fail("{0} is the only paragraph here; Word needs one. Use replace {0} '' to empty it",
                                         label));
            if (pos) {
                const std::uint32_t n = static_cast<std::uint32_t>(track.blocks.size());
                // For blocks p1, t1, p2 the position of p2 is 2 and n is 3. The search from slot 3
                // returns 3, so p2 is last; slot 2 of prev stands for block 1, the table, and the
                // delete is refused. Deleted blocks are passed over on both sides.
                bool last = live_find(track.next, *pos + 1) == n;
                std::uint32_t before = live_find(track.prev, *pos);
                if (last && before > 0 && track.blocks[before - 1].kind == DocxBlock::Kind::table)
                    return with_op(index, op,
                                   lib::fail("{} follows a table at the end; Word needs a paragraph there", label));
            }
            break;
        }
        // Needs no count of what remains, since a table takes none of the container's own
        // paragraphs with it.
        case DocxRef::Kind::table:
            // The comments part keeps the comment whose anchor goes with the
            // table; Word would show it without its text range.
            if (has_comment_anchor(m, xml::descendants(t, ref.node)))
                return with_op(index, op,
                               lib::fail("{} holds a comment anchor; deleting it would orphan the comment", label));
            break;
        case DocxRef::Kind::cell:
        case DocxRef::Kind::image:
            return lib::fail("{}: delete takes a paragraph or table", op_text(index, op));
    }
    // Only the first delete of a node may reach the track, or its paragraph would be subtracted
    // twice.
    if (s.deleted.insert(ref.node).second) mark_deleted(s, ref.node);
    s.edits.push_back({"", t.node(ref.node).start, t.node(ref.node).end, index});
    s.lines.push_back(fmt::format("- {}", label));
    note_shift(s, ref.node, label);
    return {};
}

}  // namespace docx
