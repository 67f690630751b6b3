// The PowerPoint do planner's frame (loading, verb dispatch, the end phase
// that splices and re-reads every edited part) and the replace branch with
// the body and paragraph rewriters.

#include "pptx/plan.hpp"

#include <algorithm>
#include <memory>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "lib/ref_parts.hpp"
#include "lib/change_line.hpp"
#include "lib/text_fns.hpp"
#include "text/text.hpp"

namespace pptx {

namespace {

// Turns a list of edit ops into new bytes for the slide and notes parts they touch, plus the
// report lines. plan opens the slides the ops can reach, and each op's branch files byte-range
// edits and lines in PlanState without changing the part bytes. finish then splices each part's
// edits in one go, parses and checks the outcome, and completes the report from the new tree. An
// error at any step ends the call without a result, so no partly edited deck comes back.
constexpr std::string_view SLIDES_REFUSAL =
    "{}: slides can't be added, deleted, reordered or duplicated by quirepad; do that in PowerPoint";

bool has_field(const std::vector<PptxParagraphItem>& items) {
    return std::any_of(items.begin(), items.end(), [](const PptxParagraphItem& i) {
        return i.kind == PptxParagraphItem::Kind::field;
    });
}

// Covers the node's whole span, tags included, and puts nothing in its place; op records which op
// asked for it.
xml::Edit deletion(const xml::XmlTree& t, NodeIndex node, std::size_t op) {
    return xml::Edit{"", t.node(node).start, t.node(node).end, op};
}

// One edited part of the package: the edits of every key that names it,
// spliced together once (two slides may name one part).
struct PartGroup {
    // Views the bytes held by the deck's entries, which must stay alive until the splice and the
    // check after it are done.
    std::string_view bytes;
    std::vector<xml::Edit> all;
    // For each key, where each of its edits went in `all`. One op reaching
    // the part through two slides (sub *) asks for the same edit twice; it
    // is kept once.
    std::map<PptxPartKey, std::vector<std::size_t>> index;
    // The place in `all` of each edit filed so far, by start, end, op and text. The text is a view
    // into the edit held by PlanState, not the copy in `all`, whose strings can move as the vector
    // grows; PlanState's edits must stay unchanged meanwhile.
    std::map<std::tuple<std::size_t, std::size_t, std::size_t, std::string_view>, std::size_t> known;
    // The offset in new_bytes at which each edit of `all` begins, under the same index; filled by
    // the splice.
    std::vector<std::size_t> starts;
    std::string new_bytes;
};

// A key that asks for notes the entry lacks falls back to the slide part.
const std::string& part_name(const PptxDeck& deck, const PptxPartKey& key) {
    const PptxSlideEntry& e = (*deck.entries)[key.slide];
    return key.notes && e.notes_part ? *e.notes_part : e.slide_part;
}

// Makes the same fallback as part_name, so that name and bytes belong to one part; this holds
// because open_deck sets notes_part and notes_bytes together.
std::string_view part_bytes(const PptxDeck& deck, const PptxPartKey& key) {
    const PptxSlideEntry& e = (*deck.entries)[key.slide];
    return key.notes && e.notes_bytes ? std::string_view(*e.notes_bytes)
                                      : std::string_view(e.slide_bytes);
}

// The node whose start is exactly `offset`.
std::optional<NodeIndex> node_at(const xml::XmlTree& t, std::size_t offset) {
    // The binary search needs the nodes in order of their start offsets. An inserted paragraph
    // begins with its own tag, so the start of its edit is the start of its node; an offset
    // between two node starts gives no value.
    auto it = std::lower_bound(t.nodes.begin(), t.nodes.end(), offset,
                               [](const xml::Node& n, std::size_t o) { return n.start < o; });
    if (it == t.nodes.end() || it->start != offset) return std::nullopt;
    return static_cast<NodeIndex>(it - t.nodes.begin());
}

// The paragraph that holds the byte at `offset`.
std::optional<NodeIndex> paragraph_around(const xml::XmlTree& t, std::size_t offset) {
    // Begins at the last node that starts at or before the offset and climbs. The test on `end` is
    // needed because that node may have closed already: for a paragraph spanning 100 to 150 and
    // offset 170, the climb passes over the paragraph and goes on to its parents.
    auto it = std::upper_bound(t.nodes.begin(), t.nodes.end(), offset,
                               [](std::size_t o, const xml::Node& n) { return o < n.start; });
    if (it == t.nodes.begin()) return std::nullopt;
    std::optional<NodeIndex> cur = static_cast<NodeIndex>(it - t.nodes.begin() - 1);
    while (cur) {
        if (xml::local_name(t, *cur) == "p" && t.node(*cur).end > offset) return cur;
        cur = t.parent(*cur);
    }
    return std::nullopt;
}

// The slides the ops can reach: the slide each op's ref names, or every
// slide for a sub of `*`. An op on another verb reaches none.
SlideSelection reached_slides(const std::vector<script::Op>& ops) {
    // Decides only what gets read. An op with too few arguments or an unreadable ref is skipped
    // without an error here and still goes through the dispatch in plan.
    SlideSelection only;
    only.all = false;
    for (const script::Op& op : ops) {
        std::size_t at = 0;
        // In `insert after sl2.sh1 ...` the ref is the second argument, so at becomes 1. A quoted
        // 'after' is not taken as the keyword.
        if (op.verb == "insert" && !op.args.empty() && !op.args[0].quoted &&
            (op.args[0].text == "after" || op.args[0].text == "before"))
            at = 1;
        else if (op.verb != "insert" && op.verb != "replace" && op.verb != "set" &&
                 op.verb != "sub" && op.verb != "delete")
            continue;
        if (at >= op.args.size()) continue;
        if (op.verb == "sub" && op.args[0].text == "*") {
            only.all = true;
            return only;
        }
        if (std::optional<std::size_t> slide = ref_slide(op.args[at].text)) only.slides.insert(*slide);
    }
    return only;
}

// Relies on st.deck for the entries alone, as plan has emptied the slides by now. It moves the
// lines out of st, so it can run once per PlanState.
lib::Result<pkg::EditResult> finish(PlanState& st) {
    pkg::EditResult result;
    // The lists are tested, not the map's size, because push_edit makes a map entry even for an
    // empty list.
    bool any = std::any_of(st.edits.begin(), st.edits.end(),
                           [](const auto& kv) { return !kv.second.empty(); });
    if (!any) {
        result.lines = std::move(st.lines);
        return result;
    }
    // Keyed by part name, so the keys of two slides that share a part meet in one group. A
    // std::map leaves its elements in place as it grows, which keeps the pointers in group_of
    // valid.
    std::map<std::string, PartGroup> groups;
    std::map<PptxPartKey, PartGroup*> group_of;
    for (auto& [key, edits] : st.edits) {
        if (edits.empty()) continue;
        PartGroup& g = groups[part_name(st.deck, key)];
        if (g.all.empty()) g.bytes = part_bytes(st.deck, key);
        std::vector<std::size_t>& where = g.index[key];
        // `where` gets a slot for each edit, known or new, so a position in the key's own list
        // keeps its meaning. If slides 1 and 3 name one part and one op files the same edit for
        // both, `all` holds it once and slot 0 of both keys leads to it. Equal edits from
        // different ops stay separate, as op is part of the tuple.
        for (const xml::Edit& e : edits) {
            auto [it, fresh] = g.known.try_emplace(std::make_tuple(e.start, e.end, e.op, std::string_view(e.text)),
                                                   g.all.size());
            if (fresh) g.all.push_back(e);
            where.push_back(it->second);
        }
        group_of[key] = &g;
    }
    // The edits' offsets all refer to the bytes as read, so they go in together; applying one
    // first would shift the ranges of those after it.
    for (auto& [name, g] : groups) {
        xml::Spliced spliced = QP_TRY(xml::splice(g.bytes, g.all));
        g.new_bytes = std::move(spliced.bytes);
        g.starts = std::move(spliced.starts);
    }
    // Takes an edit's position in its key's list to its offset in the new bytes. With where = {4,
    // 7}, edit 1 is edit 7 of the part, and starts[7] is the answer. A key without edits or a
    // position out of range gives no value.
    auto offset_of = [&](const PptxPartKey& key, std::size_t edit) -> std::optional<std::size_t> {
        auto it = group_of.find(key);
        if (it == group_of.end()) return std::nullopt;
        const std::vector<std::size_t>& where = it->second->index.at(key);
        if (edit >= where.size()) return std::nullopt;
        std::size_t global = where[edit];
        if (global >= it->second->starts.size()) return std::nullopt;
        return it->second->starts[global];
    };

    // Each edited part is read back and its pending lines resolved before
    // the next one is parsed, so one new tree is held at a time.
    std::map<const PartGroup*, std::vector<const PendingAddedLine*>> added_of;
    for (const PendingAddedLine& a : st.added)
        if (auto it = group_of.find(a.key); it != group_of.end()) added_of[it->second].push_back(&a);
    std::map<const PartGroup*, std::vector<const PendingChangedLine*>> changed_of;
    for (const PendingChangedLine& c : st.changed)
        if (auto it = group_of.find(c.key); it != group_of.end()) changed_of[it->second].push_back(&c);
    // Gives added lines a default; a line whose key has no group keeps the "?", and the loop over
    // the groups rewrites the rest.
    for (const PendingAddedLine& a : st.added) st.lines[a.line] = fmt::format("+ ? {}", a.quoted);

    std::vector<bool> drop(st.lines.size(), false);
    for (auto& [name, g] : groups) {
        // The new bytes must parse as a slide or notes page before anything is returned, so edits
        // that break the markup fail the whole call.
        lib::Result<PptxPart> reparsed = parse_part(g.new_bytes);
        if (!reparsed)
            return lib::fail(std::move(reparsed).error().context(
                "internal error: an edited slide doesn't parse"));
        QP_CHECK(xml::check_edited_part(name, g.bytes, g.new_bytes));
        const PptxPart& part = *reparsed;

        // The ref comes from the new tree because the edits may have renumbered the paragraphs.
        // The recorded edit must begin with the added paragraph's tag, or node_at finds nothing
        // and the line shows "?".
        for (const PendingAddedLine* a : added_of[&g]) {
            std::string ref = "?";
            if (std::optional<std::size_t> off = offset_of(a->key, a->edit)) {
                if (std::optional<NodeIndex> n = node_at(part.tree, *off)) {
                    auto r = part.refs.find(*n);
                    if (r != part.refs.end()) ref = fmt::format("sl{}.{}", a->key.slide + 1, r->second);
                }
            }
            st.lines[a->line] = fmt::format("+ {} {}", ref, a->quoted);
        }

        // Two changes in one paragraph give one line: the first shows the old text it recorded
        // against the paragraph's final text, and the later one is dropped.
        std::set<NodeIndex> seen;
        for (const PendingChangedLine* c : changed_of[&g]) {
            std::optional<std::size_t> off = offset_of(c->key, c->edit);
            if (!off) continue;
            std::optional<NodeIndex> p = paragraph_around(part.tree, *off);
            if (!p) continue;
            if (!seen.insert(*p).second) {
                drop[c->line] = true;
                continue;
            }
            st.lines[c->line] = fmt::format("~ {} {}", c->label,
                                            text::quote_change(c->old_text, paragraph_text(part, *p), 60));
        }
    }
    // A deck may list one slide part under two slide entries; an edit of it
    // shows on every such slide, so each of their refs gets the line.
    std::map<std::string_view, std::vector<std::size_t>> slides_of_part;
    // Unread slides are grouped too, since open_deck stores a part name for them as well.
    for (std::size_t k = 0; k < st.deck.entries->size(); ++k)
        slides_of_part[(*st.deck.entries)[k].slide_part].push_back(k);
    // With slides 1, 2 and 4 on one part, this holds 0 to {1, 3}, 1 to {0, 3} and 3 to {0, 1}.
    std::map<std::size_t, std::vector<std::size_t>> twins;
    for (const auto& [name, slides] : slides_of_part)
        if (slides.size() > 1)
            for (std::size_t a : slides)
                for (std::size_t b : slides)
                    if (a != b) twins[a].push_back(b);
    // A twin's line is left out when an op on that slide made it already.
    std::set<std::string> shown;
    // Must be filled before the next loop, which moves the lines out one by one.
    if (!twins.empty())
        for (std::size_t i = 0; i < st.lines.size(); ++i)
            if (!drop[i]) shown.insert(st.lines[i]);
    for (std::size_t i = 0; i < st.lines.size(); ++i) {
        if (drop[i]) continue;
        std::string line = std::move(st.lines[i]);
        std::optional<std::size_t> slide;
        // A change line is a mark, a space and a ref, so "sl" stands at 2 and its digits start at
        // 4. For "~ sl12.sh1 ..." digits_end becomes 6, the slice is "sl12", the slide index is 11
        // and the tail starts at ".sh1".
        std::size_t digits_end = 4;
        if (lib::is_change_line(line) && line.compare(2, 2, "sl") == 0) {
            while (digits_end < line.size() && line[digits_end] >= '0' && line[digits_end] <= '9') ++digits_end;
            if (std::optional<std::uint64_t> n = lib::parse_indexed(std::string_view(line).substr(2, digits_end - 2), "sl");
                n && *n > 0)
                slide = static_cast<std::size_t>(*n - 1);
        }
        auto it = slide ? twins.find(*slide) : twins.end();
        if (it == twins.end()) {
            result.lines.push_back(std::move(line));
            continue;
        }
        // Both pieces are copied before the line is moved away. A line for slide 1 with slide 3 as
        // its twin is followed at once by the same line with sl3 in it.
        std::string tail = line.substr(digits_end);
        std::string head = line.substr(0, 2);
        result.lines.push_back(std::move(line));
        for (std::size_t other : it->second) {
            std::string copy = fmt::format("{}sl{}{}", head, other + 1, tail);
            if (shown.insert(copy).second) result.lines.push_back(std::move(copy));
        }
    }

    // Each label is noted once, in the order first filed.
    std::set<std::string_view> noted;
    for (const std::string& label : st.shifted) {
        if (!noted.insert(label).second) continue;
        result.lines.push_back(fmt::format("\xC2\xB7 refs after {} shifted", label));
    }
    // Holds the edited parts only; a part without edits has no group and is not listed as
    // replaced. The bytes are moved out, so this is the last use of the groups.
    for (auto& [name, g] : groups) result.changes.replaced.emplace(name, std::move(g.new_bytes));
    return result;
}

}  // namespace

std::string op_label(std::size_t index, const script::Op& op) {
    return script::op_label(index, op.source);
}

// Returns whether anything was filed and where the first new edit stands in the key's list: two
// edits added to a list of three give {true, 3}. Pending lines keep such positions, so a list may
// only grow at its end. With nothing filed the position names no edit, so test the flag first.
std::pair<bool, std::size_t> push_edit(PptxEditMap& map, std::size_t slide, bool notes,
                                       std::vector<xml::Edit> edits) {
    std::vector<xml::Edit>& list = map[PptxPartKey{slide, notes}];
    std::size_t first = list.size();
    bool filed = !edits.empty();
    for (xml::Edit& e : edits) list.push_back(std::move(e));
    return {filed, first};
}

// Falls back to the slide as part_name does, so offsets from this tree fit the bytes part_bytes
// gives. The reference points into deck.slides and must not be kept until the end phase, when they
// are gone.
const PptxPart& selected_part(const PptxDeck& deck, const PptxRef& ref) {
    const PptxSlide& s = deck.slides[ref.slide];
    return ref.notes && s.notes ? *s.notes : s.slide;
}

// `entries` must live and stay unmoved through finish, because the deck points at it and the part
// groups view its bytes. The trees stay as read while the ops run: after a replace that turns p1
// into other text, the next op's ref is still looked up in the old numbering.
lib::Result<pkg::EditResult> plan(const pkg::Package& package, const std::vector<script::Op>& ops) {
    const std::vector<PptxSlideEntry> entries = QP_TRY(open_deck(package, reached_slides(ops)));
    PptxDeck deck = QP_TRY(load_slides(entries));
    PlanState st(deck);
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const script::Op& op = ops[i];
        const std::string& verb = op.verb;
        if (verb == "replace" || verb == "set") QP_CHECK(replace_branch(st, i, op));
        else if (verb == "sub") QP_CHECK(sub_branch(st, i, op));
        else if (verb == "insert") QP_CHECK(insert_branch(st, i, op));
        else if (verb == "delete") QP_CHECK(delete_branch(st, i, op));
        else if (verb == "add" || verb == "move" || verb == "copy" || verb == "reorder" ||
                 verb == "duplicate")
            return lib::fail(fmt::format(fmt::runtime(SLIDES_REFUSAL), op_label(i, op)));
        else if (verb == "style")
            return lib::fail(
                "{}: style isn't supported for pptx (slides use layouts, not paragraph styles)",
                op_label(i, op));
        else
            return lib::fail("{}: unknown verb '{}' for pptx; use replace, set, sub, insert, delete",
                             op_label(i, op), lib::echo_cut(verb, lib::REF_ECHO_WIDTH));
    }
    // The end phase works on the parts' bytes alone: the trees as read go
    // before the edited parts are parsed again.
    std::vector<PptxSlide>().swap(deck.slides);
    return finish(st);
}

// Serves both replace and set. Nothing goes into st until the checks have passed and the edits are
// built, so an op that fails leaves no edits or lines behind.
lib::Status replace_branch(PlanState& st, std::size_t index, const script::Op& op) {
    const std::string label = op_label(index, op);
    if (op.args.size() != 2)
        return lib::fail(lib::ErrorChain("usage: replace <ref> 'text'").context(label));
    PptxRef ref = QP_TRY(script::op_context(resolve_ref(st.deck.slides, op.args[0].text), index, op));
    const PptxPart& part = selected_part(st.deck, ref);
    // Done first because the line count and the split into paragraphs look for '\n' alone.
    const std::string text = normalize_newlines(op.args[1].text);
    std::vector<xml::Edit> edits;
    // The text as read, in the form replace takes (a line per paragraph).
    std::string old_text;
    // The break goes between paragraphs and not after the last, so paragraphs A and B read as
    // "A\nB", the form of the new text it is reported against.
    auto body_text = [&](NodeIndex body) {
        bool first = true;
        for (NodeIndex p : body_paragraphs(part, body)) {
            if (!first) old_text += '\n';
            first = false;
            old_text += paragraph_text(part, p);
        }
    };
    switch (ref.kind) {
        case PptxRef::Kind::slide:
            return lib::fail("{}: {} is a slide; replace a shape or paragraph in it, e.g. {}.sh1",
                             label, ref.label, ref.label);
        case PptxRef::Kind::shape: {
            const PptxShape& shape = part.shapes[ref.node];
            if (shape.kind == PptxShapeKind::table)
                return lib::fail("{}: set a cell instead, e.g. {}.r1.c1", label, ref.label);
            if (shape.kind == PptxShapeKind::group)
                return lib::fail("{}: {} is a group; edit a shape inside it, e.g. {}.sh1", label,
                                 ref.label, ref.label);
            if (shape.kind != PptxShapeKind::text_shape)
                return lib::fail("{}: {} is {}; quirepad edits text only", label, ref.label,
                                 kind_noun(shape.kind));
            std::optional<NodeIndex> body = xml::child_by_local_name(part.tree, shape.node, "txBody");
            if (!body)
                return lib::fail(lib::ErrorChain(fmt::format(
                                     "{} has no text body; quirepad can't add one", ref.label))
                                     .context(label));
            // A txEl target names paragraphs by their numbers, so another count would leave
            // animation steps on the wrong paragraph or on none. Lines are breaks plus one: "A\nB"
            // is 2, and empty text is 1.
            if (animation_level(part, ref.node) == 2) {
                std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
                if (lines != body_paragraphs(part, *body).size())
                    return lib::fail(
                        "{}: {} animates its paragraphs one by one; keep the paragraph count (or "
                        "edit in PowerPoint)",
                        label, ref.label);
            }
            edits = QP_TRY(script::op_context(replace_body(part, *body, text, ref.label, index), index, op));
            body_text(*body);
            break;
        }
        case PptxRef::Kind::cell: {
            NodeIndex cell = static_cast<NodeIndex>(ref.node);
            // A covered cell keeps its own txBody, but the table shows the spanning cell's text,
            // so a change here would not be seen.
            if (in_merged_cell(part.tree, cell))
                return lib::fail("{}: {} is covered by a merged cell; edit the cell that spans it",
                                 label, ref.label);
            std::optional<NodeIndex> body = xml::child_by_local_name(part.tree, cell, "txBody");
            if (!body)
                return lib::fail(lib::ErrorChain(fmt::format("{} has no text", ref.label)).context(label));
            edits = QP_TRY(script::op_context(replace_body(part, *body, text, ref.label, index), index, op));
            body_text(*body);
            break;
        }
        case PptxRef::Kind::paragraph: {
            NodeIndex p = static_cast<NodeIndex>(ref.node);
            if (in_merged_cell(part.tree, p))
                return lib::fail("{}: {} is covered by a merged cell; edit the cell that spans it",
                                 label, ref.label);
            edits = QP_TRY(script::op_context(replace_paragraph(part, p, text, ref.label, index), index, op));
            old_text = paragraph_text(part, p);
            break;
        }
    }
    // The text already there, written as it stands: nothing to report,
    // unless an earlier op of this call worked on the same text.
    if (xml::edits_keep_bytes(part_bytes(st.deck, PptxPartKey{ref.slide, ref.notes}), edits)) {
        // For a shape, ref.node is an index into part.shapes and has to be turned into its tree
        // node; for a cell or a paragraph it is the tree node already.
        NodeIndex scope = ref.kind == PptxRef::Kind::shape ? part.shapes[ref.node].node
                                                           : static_cast<NodeIndex>(ref.node);
        const std::string& name = part_name(st.deck, PptxPartKey{ref.slide, ref.notes});
        // Part names are compared, not keys, so an edit filed through another slide that uses the
        // same part counts as earlier work on this text.
        bool earlier = false;
        for (const auto& [key, list] : st.edits)
            if (part_name(st.deck, key) == name &&
                xml::edits_reach(list, part.tree.node(scope).start, part.tree.node(scope).end))
                earlier = true;
        if (!earlier) return {};
    }
    auto [filed, first] = push_edit(st.edits, ref.slide, ref.notes, std::move(edits));
    // Recorded before the push below, so st.lines.size() is the index that line will get. finish
    // rewrites it with the paragraph's final text; lines for shapes and cells stay as written
    // here.
    if (ref.kind == PptxRef::Kind::paragraph && filed)
        st.changed.push_back({PptxPartKey{ref.slide, ref.notes}, st.lines.size(), first, ref.label,
                              old_text});
    st.lines.push_back(fmt::format("~ {} {}", ref.label, text::quote_change(old_text, text, 60)));
    return {};
}

// Keeps the first paragraph element and rewrites its text, inserts the other lines as new
// paragraphs after it, and deletes the old remaining ones. Replacing A, B, C by "X\nY" puts X in
// A's paragraph, adds one for Y at its end, and removes B and C. The txBody's other children are
// not touched.
lib::Result<std::vector<xml::Edit>> replace_body(const PptxPart& part, NodeIndex body,
                                                 std::string_view text, std::string_view label,
                                                 std::size_t op) {
    QP_CHECK(lib::check_text(text));
    std::vector<NodeIndex> paras = body_paragraphs(part, body);
    if (paras.empty()) return lib::fail("{} has no paragraphs", label);
    // Looks at each paragraph, not just the first, because the later ones are deleted whole and a
    // field in them would go too.
    for (NodeIndex p : paras) {
        if (!has_field(paragraph_items(part, p))) continue;
        auto it = part.refs.find(p);
        // Stored refs lack the slide, so it is cut from the label: "sl2.sh3" gives "sl2", which
        // with "sh3.p2" makes "sl2.sh3.p2".
        std::string place = it == part.refs.end()
                                ? std::string(label)
                                : fmt::format("{}.{}", label.substr(0, label.find('.')), it->second);
        return lib::fail(
            "{} holds a field in {} (shown as \xE2\x80\xB9#\xE2\x80\xBA); replace would drop it. Use "
            "sub to edit the text around it",
            label, place);
    }
    std::vector<std::string_view> lines;
    // Gives at least one line, so lines[0] exists: empty text is one empty line, and "A\n" is "A"
    // followed by an empty line.
    for (std::size_t from = 0;;) {
        std::size_t lf = text.find('\n', from);
        lines.push_back(text.substr(from, lf == std::string_view::npos ? lf : lf - from));
        if (lf == std::string_view::npos) break;
        from = lf + 1;
    }
    // lines[0] holds no '\n', so the handling of breaks inside a paragraph is not reached from
    // here.
    std::vector<xml::Edit> edits = QP_TRY(replace_paragraph(part, paras[0], lines[0], label, op));
    std::vector<std::string_view> more(lines.begin() + 1, lines.end());
    std::string markup = new_paragraphs_xml(part, paras[0], more);
    const xml::XmlTree& t = part.tree;
    // An insertion of zero length at the end of the first paragraph, so it overlaps neither the
    // edits inside that paragraph nor the deletions after it.
    if (!markup.empty()) edits.push_back({std::move(markup), t.node(paras[0]).end, t.node(paras[0]).end, op});
    for (std::size_t i = 1; i < paras.size(); ++i) edits.push_back(deletion(t, paras[i], op));
    return edits;
}

// Only the items change, so the paragraph's pPr stays. Where it can, it rewrites just the t of the
// first run, which keeps that run's own properties; the items after the first are deleted. A '\n'
// in the text stays within this one paragraph, unlike in replace_body.
lib::Result<std::vector<xml::Edit>> replace_paragraph(const PptxPart& part, NodeIndex p,
                                                      std::string_view text,
                                                      std::string_view label, std::size_t op) {
    QP_CHECK(lib::check_text(text));
    std::vector<PptxParagraphItem> items = paragraph_items(part, p);
    if (has_field(items))
        return lib::fail(
            "{} holds a field (shown as \xE2\x80\xB9#\xE2\x80\xBA); replace would drop it. Use sub to "
            "edit the text around it",
            label);
    const xml::XmlTree& t = part.tree;
    // New markup takes the prefix of the paragraph's own tag, so it falls in the namespace the
    // part has bound to it.
    const std::string_view prefix = xml::name_prefix(t.name(p));
    const std::string rpr = copy_rpr(part, p);
    std::vector<xml::Edit> edits;
    if (items.empty()) {
        if (text.empty()) return edits;
        // pPr has to stay the first child of a paragraph, so the new runs go right after it;
        // without one, `at` is left empty.
        std::optional<std::size_t> at;
        if (std::optional<NodeIndex> ppr = xml::child_by_local_name(t, p, "pPr")) at = t.node(*ppr).end;
        edits.push_back(xml::insert_into_element(t, p, at, runs_xml(prefix, text, rpr), op));
        return edits;
    }
    if (text.empty()) {
        for (const PptxParagraphItem& item : items) edits.push_back(deletion(t, item.node, op));
        // The runs take their properties with them when they go, so these are saved in an
        // endParaRPr, unless one is there already. It has to be the paragraph's last child, hence
        // inner_end.
        if (!xml::child_by_local_name(t, p, "endParaRPr") && !rpr.empty())
            edits.push_back({end_para_rpr(prefix, rpr), t.node(p).inner_end, t.node(p).inner_end, op});
        return edits;
    }
    // The length of the first line: "ab\ncd" gives 2, "\ncd" gives 0, and for text without a break
    // min turns npos into the full size.
    const std::size_t q = std::min(text.find('\n'), text.size());
    const PptxParagraphItem& first = items[0];
    // With q at 0 there is no text for the first run to hold, and a line break has no t to write
    // into; either way the whole first element is replaced.
    if (q == 0 || first.kind != PptxParagraphItem::Kind::run) {
        edits.push_back({runs_xml(prefix, text, rpr), t.node(first.node).start, t.node(first.node).end, op});
    } else {
        edits.push_back({text_element_xml(part, first.text, text.substr(0, q)), t.node(first.text).start,
                         t.node(first.text).end, op});
        if (q < text.size()) {
            // The break is put back in front because it has to be written as well. For
            // "ab\ncd\nef" the first run's t gets "ab", and "\ncd\nef" is inserted as markup
            // directly after that run.
            std::string rest = "\n" + std::string(text.substr(q + 1));
            edits.push_back({runs_xml(prefix, rest, rpr), t.node(first.node).end, t.node(first.node).end, op});
        }
    }
    for (std::size_t i = 1; i < items.size(); ++i) edits.push_back(deletion(t, items[i].node, op));
    return edits;
}

}  // namespace pptx
