// The sub, insert and delete branches of the PowerPoint do planner.

#include <algorithm>

#include <fmt/format.h>

#include "lib/left_matches.hpp"
#include "lib/text_fns.hpp"
#include "pptx/plan.hpp"
#include "text/text.hpp"

namespace pptx {

namespace {

// Turns sub, insert and delete operations into byte edits, filed per slide or notes part. Each
// branch checks its arguments, resolves the ref against the deck as read, refuses what would
// damage the part, and then files edits in the shared PlanState together with report lines. The
// deck itself is never changed here, so node indices and byte offsets stay valid for the whole
// batch, and a later operation doesn't see the text an earlier one produced. Pending records tie a
// report line to its edit by index, and the deletion counters carry limits from one operation to
// the next.
constexpr std::string_view MERGED = "{}: {} is covered by a merged cell; edit the cell that spans it";

lib::Failure merged_refusal(std::string_view label, std::string_view ref) {
    // fmt::runtime skips the compile-time check, so MERGED must not take more placeholders than
    // the two arguments given here.
    return lib::fail(fmt::format(fmt::runtime(MERGED), label, ref));
}

// Attaches the label as context on an error chain, where the other refusals format it into the
// message text.
lib::Failure with_label(std::string message, std::string_view label) {
    return lib::fail(lib::ErrorChain(std::move(message)).context(std::string(label)));
}

// Node indices are numbered per parsed tree, so an index means nothing without the key that leads
// back to its part.
const PptxPart& part_of_key(const PptxDeck& deck, const PptxPartKey& key) {
    const PptxSlide& s = deck.slides[key.slide];
    return key.notes && s.notes ? *s.notes : s.slide;
}

// True when the node is the last child named p of its parent.
bool last_paragraph(const xml::XmlTree& t, NodeIndex p) {
    // Looks only at following siblings named p, so other elements after the paragraph don't count.
    // Insert and delete use the answer to decide whether later paragraph refs move.
    for (NodeIndex n = t.node(p).next_sibling; n != xml::NO_NODE; n = t.node(n).next_sibling)
        if (xml::local_name(t, n) == "p") return false;
    return true;
}

// One paragraph to search. The key travels with the node because the same index names different
// nodes in a slide and in its notes.
struct Target {
    PptxPartKey key;
    NodeIndex paragraph;
};

// Starts from the top-level shapes and files everything under the slide key, never the notes key.
// The hidden flag isn't consulted, so hidden slides are searched too.
void slide_targets(const PptxDeck& deck, std::size_t slide, std::vector<Target>& out) {
    const PptxPart& part = deck.slides[slide].slide;
    for (std::size_t s : part.top)
        for (NodeIndex p : shape_paragraphs(part, s)) out.push_back({PptxPartKey{slide, false}, p});
}

// The matches of one paragraph, counted as the sub branch finds them: within
// groups of runs between line breaks and fields.
std::uint64_t count_paragraph(const PptxPart& part, NodeIndex paragraph, std::string_view old_text) {
    std::vector<PptxParagraphItem> items = paragraph_items(part, paragraph);
    std::uint64_t n = 0;
    std::string group;
    // Runs one pass beyond the last item so that the final group is counted as well. For run "ab",
    // line break, run "ab" and old text "ab", the break closes the first group and the extra pass
    // the second, giving 2; "ba" gives 0 because no group spans the break.
    for (std::size_t i = 0; i <= items.size(); ++i) {
        if (i < items.size() && items[i].kind == PptxParagraphItem::Kind::run) {
            group += xml::inner_text(part.tree, items[i].text);
            continue;
        }
        // The group may be empty here, as between two breaks in a row. sub_branch has already
        // refused an empty old text.
        n += text::count_matches(group, old_text);
        group.clear();
    }
    return n;
}

// What `sub *` leaves of old_text: the speaker notes, which it never edits.
lib::LeftMatches left_in_notes(const PptxDeck& deck, std::string_view old_text) {
    lib::LeftMatches left;
    for (std::size_t s = 0; s < deck.slides.size(); ++s) {
        const std::optional<PptxPart>& notes = deck.slides[s].notes;
        // Only paragraphs of the notes placeholder count; other shapes on a notes page are
        // ignored.
        if (!notes || !notes->notes_placeholder) continue;
        for (NodeIndex p : shape_paragraphs(*notes, *notes->notes_placeholder))
            left.add(lib::LeftPlace::notes, s, count_paragraph(*notes, p, old_text));
    }
    return left;
}

}  // namespace

// Gathers the target paragraphs first, then rewrites each on its own. A paragraph files edits only
// if it had a match, so the failure for zero matches leaves nothing filed by this operation.
lib::Status sub_branch(PlanState& st, std::size_t index, const script::Op& op) {
    const std::string label = op_label(index, op);
    if (op.args.size() != 3) return with_label("usage: sub <ref|*> 'old' 'new'", label);
    const std::string old_text = normalize_newlines(op.args[1].text);
    const std::string new_text = normalize_newlines(op.args[2].text);
    if (old_text.empty()) return lib::fail("{}: 'old' text is empty", label);
    QP_CHECK(script::op_context(lib::check_text(new_text), index, op));
    // The replacement ends up inside the t element of a run, while a line break is a separate item
    // of the paragraph, so an LF can't be expressed by these edits.
    if (new_text.find('\n') != std::string::npos)
        return lib::fail("{}: sub can't insert a line break; use replace", label);

    std::vector<Target> targets;
    if (op.args[0].text == "*") {
        for (std::size_t s = 0; s < st.deck.slides.size(); ++s) slide_targets(st.deck, s, targets);
    } else {
        PptxRef ref = QP_TRY(script::op_context(resolve_ref(st.deck.slides, op.args[0].text), index, op));
        const PptxPart& part = selected_part(st.deck, ref);
        const PptxPartKey key{ref.slide, ref.notes};
        switch (ref.kind) {
            case PptxRef::Kind::slide: slide_targets(st.deck, ref.slide, targets); break;
            case PptxRef::Kind::shape: {
                PptxShapeKind kind = part.shapes[ref.node].kind;
                if (kind != PptxShapeKind::text_shape && kind != PptxShapeKind::table &&
                    kind != PptxShapeKind::group)
                    return lib::fail("{}: {} is {}; it has no text", label, ref.label, kind_noun(kind));
                for (NodeIndex p : shape_paragraphs(part, ref.node)) targets.push_back({key, p});
                break;
            }
            case PptxRef::Kind::cell:
                // A ref's node field holds a shape index for shapes but a tree node for cells and
                // paragraphs, hence the cast here and its absence in the shape case.
                for (NodeIndex p : txbody_paragraphs(part, static_cast<NodeIndex>(ref.node)))
                    targets.push_back({key, p});
                break;
            case PptxRef::Kind::paragraph:
                targets.push_back({key, static_cast<NodeIndex>(ref.node)});
                break;
        }
    }

    // Depends only on the two texts, so it is computed once for all targets.
    const text::Affix affix = text::common_affix(old_text, new_text);
    std::uint64_t total = 0;
    for (const Target& target : targets) {
        const PptxPart& part = part_of_key(st.deck, target.key);
        const xml::XmlTree& t = part.tree;
        // Skipped without an error, unlike in insert and delete, so that a sub over a table or
        // deck can go on. A target made up only of covered cells ends in the "no match" failure.
        if (in_merged_cell(t, target.paragraph)) continue;
        std::vector<PptxParagraphItem> items = paragraph_items(part, target.paragraph);
        // Builds the paragraph's text after replacement in the form paragraph_text uses, LF for
        // breaks and markers for fields, so that the old and new texts can be compared in the
        // report.
        std::string shown;
        std::uint64_t count = 0;
        std::vector<xml::Edit> edits;
        for (std::size_t i = 0; i < items.size();) {
            if (items[i].kind == PptxParagraphItem::Kind::line_break) {
                shown += '\n';
                ++i;
                continue;
            }
            if (items[i].kind == PptxParagraphItem::Kind::field) {
                shown += field_marker(part, items[i].node);
                ++i;
                continue;
            }
            // Finds the end of the unbroken group of runs. With runs "he" and "llo" followed by a
            // break, i is 0 and end is 2, so "hell" matches across both runs; the break is handled
            // on the next pass.
            std::size_t end = i;
            while (end < items.size() && items[end].kind == PptxParagraphItem::Kind::run) ++end;
            std::vector<std::string> texts;
            for (std::size_t k = i; k < end; ++k) texts.push_back(xml::inner_text(t, items[k].text));
            // The views borrow from texts, which must not change while they are in use.
            std::vector<std::string_view> views(texts.begin(), texts.end());
            // The loop below relies on one result per input run, in the same order.
            text::RunsReplaced replaced = text::replace_in_runs(views, old_text, new_text, affix);
            count += replaced.count;
            for (std::size_t k = i; k < end; ++k) {
                const std::string& now = replaced.runs[k - i];
                // Runs whose text stays the same get no edit, so their bytes are kept exactly.
                if (now == texts[k - i]) continue;
                // An emptied run is removed as a whole element. Otherwise only its t element is
                // replaced, which leaves the run's properties untouched.
                if (now.empty()) {
                    edits.push_back({"", t.node(items[k].node).start, t.node(items[k].node).end, index});
                } else {
                    edits.push_back({text_element_xml(part, items[k].text, now),
                                     t.node(items[k].text).start, t.node(items[k].text).end, index});
                }
            }
            for (const std::string& s : replaced.runs) shown += s;
            i = end;
        }
        if (count == 0) continue;
        auto it = part.refs.find(target.paragraph);
        // Slides are 0-based inside and 1-based in refs: slide 2 with "sh3.p2" gives "sl3.sh3.p2".
        std::string line_label =
            fmt::format("sl{}.{}", target.key.slide + 1, it == part.refs.end() ? "?" : it->second);
        auto [filed, first] =
            push_edit(st.edits, target.key.slide, target.key.notes, std::move(edits));
        std::string old_paragraph_text = paragraph_text(part, target.paragraph);
        st.lines.push_back(
            fmt::format("~ {} {}", line_label, text::quote_change(old_paragraph_text, shown, 60)));
        // Replacing a text with itself counts matches but yields no edits. The report line then
        // stands alone, since there is no edit index to record.
        if (filed)
            st.changed.push_back({target.key, st.lines.size() - 1, first, line_label, std::move(old_paragraph_text)});
        total += count;
    }
    std::optional<lib::LeftMatches> left;
    if (op.args[0].text == "*") left = left_in_notes(st.deck, old_text);
    if (total == 0) {
        // Looks for the character that opens a field marker, a sign that the old text was copied
        // from a displayed field, and picks the hint accordingly.
        const bool marker = old_text.find("\xE2\x80\xB9") != std::string::npos;
        return lib::fail("{}: no match for {}{}{}", label, lib::quote_cut(old_text, 40),
                         marker ? "; a field (shown as \xE2\x80\xB9#\xE2\x80\xBA) can't be matched or edited"
                                : " (a match can't span a line break or a field)",
                         left ? lib::left_tail(*left) : std::string());
    }
    if (left)
        if (std::optional<std::string> note = lib::left_note(*left)) st.lines.push_back(std::move(*note));
    return {};
}

// Files one new paragraph per line of the text, all modelled on the paragraph the ref names.
// Without a keyword the text goes after it.
lib::Status insert_branch(PlanState& st, std::size_t index, const script::Op& op) {
    const std::string label = op_label(index, op);
    const std::string usage = fmt::format("{}: usage: insert [before|after] <ref> 'text'", label);
    if (op.args.empty()) return lib::fail(usage);
    std::size_t at = 0;
    bool before = false;
    // A quoted 'before' or 'after' isn't taken as the keyword, only a bare word is.
    if (!op.args[0].quoted && (op.args[0].text == "after" || op.args[0].text == "before")) {
        before = op.args[0].text == "before";
        at = 1;
    }
    // The arguments aren't empty here and at is at most 1, so the subtraction can't wrap.
    if (op.args.size() - at != 2) return lib::fail(usage);
    PptxRef ref = QP_TRY(script::op_context(resolve_ref(st.deck.slides, op.args[at].text), index, op));
    if (ref.kind != PptxRef::Kind::paragraph)
        return lib::fail("{}: insert goes before or after a paragraph, e.g. insert sl{}.sh2.p1 'text'",
                         label, ref.slide + 1);
    const PptxPart& part = selected_part(st.deck, ref);
    const xml::XmlTree& t = part.tree;
    const NodeIndex p = static_cast<NodeIndex>(ref.node);
    if (in_merged_cell(t, p)) return merged_refusal(label, ref.label);
    // Level 1 passes, because an animation of the shape as a whole doesn't depend on the number of
    // paragraphs.
    if (animation_level(part, ref.shape) == 2)
        return lib::fail("{}: {} animates its paragraphs one by one; adding one would shift the animation",
                         label, ref.label);
    const std::string text = normalize_newlines(op.args[at + 1].text);
    QP_CHECK(script::op_context(lib::check_text(text), index, op));
    const std::size_t offset = before ? t.node(p).start : t.node(p).end;
    // Splits at each LF and always runs at least once: an empty text adds one empty paragraph, and
    // "a\n" adds "a" and then an empty one.
    for (std::size_t from = 0;;) {
        std::size_t lf = text.find('\n', from);
        std::string_view piece =
            std::string_view(text).substr(from, lf == std::string::npos ? lf : lf - from);
        std::vector<xml::Edit> one;
        // Every piece is a zero-length edit at the same offset. For "a\nb" after a paragraph
        // ending at 500, both edits cover 500 to 500, so the order of filing is what puts a ahead
        // of b.
        one.push_back({new_paragraph_xml(part, p, piece), offset, offset, index});
        auto [filed, first] = push_edit(st.edits, ref.slide, ref.notes, std::move(one));
        (void)filed;
        // The recorded line number is the index that the blank line added next will take, so these
        // two statements must keep their order.
        st.added.push_back({PptxPartKey{ref.slide, ref.notes}, st.lines.size(), first,
                            lib::quote_cut(piece, 60)});
        st.lines.emplace_back();
        if (lf == std::string::npos) break;
        from = lf + 1;
    }
    // Inserting after p2 of three turns p3 into p4, while inserting after the last paragraph moves
    // no ref. Inserting before always moves at least the named paragraph.
    if (before || !last_paragraph(t, p)) st.shifted.push_back(ref.label);
    return {};
}

// Deletes a single paragraph or text shape. Each case makes all its refusals before it files the
// edit, and the report line is complete at once, with no pending record.
lib::Status delete_branch(PlanState& st, std::size_t index, const script::Op& op) {
    const std::string label = op_label(index, op);
    if (op.args.size() != 1) return with_label("usage: delete <ref>", label);
    PptxRef ref = QP_TRY(script::op_context(resolve_ref(st.deck.slides, op.args[0].text), index, op));
    const PptxPart& part = selected_part(st.deck, ref);
    const xml::XmlTree& t = part.tree;
    const PptxPartKey key{ref.slide, ref.notes};
    switch (ref.kind) {
        case PptxRef::Kind::slide:
            return lib::fail(
                "{}: slides can't be added, deleted, reordered or duplicated by quirepad; do that in "
                "PowerPoint",
                label);
        case PptxRef::Kind::cell:
            return lib::fail("{}: a cell can't be deleted; use replace {} '' to empty it", label,
                             ref.label);
        case PptxRef::Kind::paragraph: {
            const NodeIndex p = static_cast<NodeIndex>(ref.node);
            if (in_merged_cell(t, p)) return merged_refusal(label, ref.label);
            // Deletions earlier in this call count too: together they must
            // not leave a text body without its one paragraph.
            std::size_t& pending = st.deleted_paragraphs[{key, ref.container}];
            // The body's size is as read, so earlier deletions are added on the other side, which
            // also avoids unsigned wraparound. With three paragraphs, pending 0 and 1 pass (3 < 2
            // and 3 < 3 are false) and pending 2 is refused (3 < 4).
            if (body_paragraphs(part, ref.container).size() < pending + 2)
                return lib::fail(
                    "{}: {} is the only paragraph in its text; PowerPoint needs one. Use replace {} '' "
                    "to empty it",
                    label, ref.label, ref.label);
            if (animation_level(part, ref.shape) == 2)
                return lib::fail(
                    "{}: {} belongs to text that animates paragraph by paragraph; deleting one would "
                    "break the animation",
                    label, ref.label);
            std::vector<xml::Edit> one{{"", t.node(p).start, t.node(p).end, index}};
            push_edit(st.edits, ref.slide, ref.notes, std::move(one));
            // The counter is a reference into the map, raised only once the deletion is accepted,
            // so a refused one doesn't count.
            ++pending;
            if (!last_paragraph(t, p)) st.shifted.push_back(ref.label);
            break;
        }
        case PptxRef::Kind::shape: {
            const PptxShape& shape = part.shapes[ref.node];
            if (ref.notes || part.is_notes)
                return with_label(fmt::format("{} is part of the notes page; use replace to change the notes",
                                              ref.label),
                                  label);
            if (shape.kind != PptxShapeKind::text_shape)
                return with_label(fmt::format("{} is {}; quirepad only deletes text shapes and text boxes",
                                              ref.label, kind_noun(shape.kind)),
                                  label);
            // Stricter than for paragraphs: even level 1 is refused, since here the animated shape
            // itself would vanish.
            if (animation_level(part, ref.node) != 0)
                return with_label(fmt::format("{} is animated (the slide's timeline refers to it); deleting "
                                              "it would break the animation",
                                              ref.label),
                                  label);
            std::optional<NodeIndex> cnvpr = shape_cnvpr(part, ref.node);
            std::optional<std::string_view> id =
                cnvpr ? xml::attr_by_local_name(t, *cnvpr, "id") : std::nullopt;
            if (id) {
                // Scans every node of the part, so connectors inside groups are found too. Their
                // stCxn and endCxn elements name the attached shape by id, compared as text; a
                // shape without an id skips the scan.
                for (NodeIndex n = 0; n < t.size(); ++n) {
                    std::string_view local = xml::local_name(t, n);
                    if (local != "stCxn" && local != "endCxn") continue;
                    if (xml::attr_by_local_name(t, n, "id") == *id)
                        return with_label(fmt::format("{} has a connector attached; deleting it would "
                                                      "leave the connector dangling",
                                                      ref.label),
                                          label);
                }
            }
            const std::vector<std::size_t>& siblings =
                shape.parent ? part.shapes[*shape.parent].children : part.top;
            // Only groups have a minimum; the last top-level shape of a slide may be deleted.
            if (shape.parent) {
                // Counted with this call's earlier deletions in the group.
                std::size_t& pending = st.deleted_members[{key, *shape.parent}];
                // Same arithmetic as for paragraphs: a group of two allows one deletion in the
                // batch and refuses the second.
                if (siblings.size() < pending + 2)
                    return with_label(fmt::format("{} is the only shape in its group; deleting it would "
                                                  "leave an empty group",
                                                  ref.label),
                                      label);
                ++pending;
            }
            std::vector<xml::Edit> one{{"", t.node(shape.node).start, t.node(shape.node).end, index}};
            push_edit(st.edits, ref.slide, ref.notes, std::move(one));
            // Shapes are numbered within their container, so removing any but the last one shifts
            // the refs of those after it.
            if (siblings.back() != ref.node) st.shifted.push_back(ref.label);
            break;
        }
    }
    st.lines.push_back(fmt::format("- {}", ref.label));
    return {};
}

}  // namespace pptx
