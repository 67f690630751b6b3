// The .odp do planner: every op is judged against content.xml as read and
// becomes byte edits on it; after the last op the edits are spliced in one
// pass, the result is parsed again as a check, and the refs of new
// paragraphs and the final texts of changed ones are read from that parse.
// Only content.xml is ever replaced.

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "lib/left_matches.hpp"
#include "lib/text_fns.hpp"
#include "lib/unicode.hpp"
#include "odp/odp.hpp"
#include "odp/plan.hpp"
#include "text/text.hpp"

namespace odp {

namespace {

// run_op sends each op to a path function, which resolves the ref, applies the guards and appends
// edits and reply lines to the shared Planner. The offsets in those edits belong to the bytes as
// read, so an op doesn't see what an earlier one wrote; OdpEditState and the two deleted sets
// carry what later ops must know. Pending lines point into the edits and lines by index, so an
// entry others may point to is blanked or marked, not erased. plan then follows those indexes
// through the splice to find the final refs and texts.
constexpr std::string_view SLIDES_REFUSAL =
    "slides can't be added, deleted, reordered or duplicated by quirepad; do that in Impress or "
    "PowerPoint";

bool is_paragraph(const xml::XmlTree& t, const odf::OdfPrefixes& p, NodeIndex n) {
    return odf::is_element(t, n, p.text, "p") || odf::is_element(t, n, p.text, "h");
}

// Gives at least one line, which callers rely on when they take the first: an empty text is one
// empty line, and "a\n" is "a" and an empty line.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (;;) {
        std::size_t lf = text.find('\n', from);
        if (lf == std::string_view::npos) {
            lines.emplace_back(text.substr(from));
            return lines;
        }
        lines.emplace_back(text.substr(from, lf - from));
        from = lf + 1;
    }
}

using PageIndex = std::unordered_map<NodeIndex, std::size_t>;

// Each slide's page node -> its index, so that finding the slide of a node
// costs its depth, not its depth times the slides.
PageIndex page_index(const OdpPresentation& m) {
    PageIndex out;
    out.reserve(m.slides.size());
    for (std::size_t s = 0; s < m.slides.size(); ++s) out.emplace(m.slides[s].page, s);
    return out;
}

// Tests the node itself first and then its ancestors. A node outside every page gives no slide.
std::optional<std::size_t> slide_of_node(const OdpPresentation& m, const PageIndex& pages,
                                         NodeIndex node) {
    for (std::optional<NodeIndex> n = node; n; n = m.tree.parent(*n))
        if (auto it = pages.find(*n); it != pages.end()) return it->second;
    return std::nullopt;
}

// The ref of a paragraph inside the label's slide: "sl1." + its entry.
std::string paragraph_ref_in(const OdpPresentation& m, std::string_view label, NodeIndex para) {
    // With the label "sl1.sh3" and the entry "sh3.p2" this gives "sl1.sh3.p2": the label is cut at
    // its first dot. A paragraph without an entry falls back to the whole label.
    auto it = m.paragraph_refs.find(para);
    if (it == m.paragraph_refs.end()) return std::string(label);
    return fmt::format("{}.{}", label.substr(0, label.find('.')), it->second);
}

}  // namespace

// An element may carry up to three ids and a reference may use any one of them, so callers must
// test them all, not just the first.
std::vector<std::string> element_ids(const OdpPresentation& m, NodeIndex node) {
    std::vector<std::string> out;
    if (auto v = xml::attr(m.tree, node, "xml:id")) out.emplace_back(*v);
    if (auto v = xml::attr_by_prefixed_name(m.tree, node, m.prefixes.draw, "id")) out.emplace_back(*v);
    if (auto v = xml::attr_by_prefixed_name(m.tree, node, m.prefixes.text, "id")) out.emplace_back(*v);
    return out;
}

// Gives 2 when a paragraph of the shape is a target, 1 when just the shape itself is, and 0
// otherwise. Level 2 blocks a change in the number of paragraphs; any level above 0 blocks
// deleting the shape. Paragraphs are tested first, so a shape that is a target in both ways gives
// 2.
int animation_level(const OdpPresentation& m, std::size_t shape) {
    const OdpShape& s = m.shapes[shape];
    const std::unordered_set<std::string>& targets = m.slides[s.slide].animation_targets;
    // Leaves before the paragraph walk, which is the costly part, on slides without animations.
    if (targets.empty()) return 0;
    for (NodeIndex para : shape_paragraphs(m, shape))
        for (const std::string& id : element_ids(m, para))
            if (targets.contains(id)) return 2;
    for (const std::string& id : element_ids(m, s.node))
        if (targets.contains(id)) return 1;
    return 0;
}

// The nearest cell decides, so text in an ordinary cell passes even when the table around it sits
// in a covered one. The walk starts at the parent; a caller holding the cell itself must test that
// cell on its own.
lib::Status covered_cell_guard(const OdpPresentation& m, NodeIndex node, std::string_view label) {
    const odf::OdfPrefixes& p = m.prefixes;
    for (std::optional<NodeIndex> a = m.tree.parent(node); a; a = m.tree.parent(*a)) {
        if (odf::is_element(m.tree, *a, p.table, "table-cell")) return {};
        if (odf::is_element(m.tree, *a, p.table, "covered-table-cell"))
            return lib::fail("{} is covered by a merged cell; edit the cell that spans it", label);
    }
    return {};
}

// Writes bare paragraphs for a body that has none to copy a style from. The prefix brings its own
// colon, so "a\nb" with "text:" gives <text:p>a</text:p><text:p>b</text:p>.
std::string plain_paragraphs_xml(std::string_view text_prefix, std::string_view text) {
    std::string out;
    for (const std::string& line : split_lines(text))
        out += fmt::format("<{0}p>{1}</{0}p>", text_prefix, odf::write_text(text_prefix, line));
    return out;
}

// ---- new paragraphs and paragraph deletion ----

std::optional<std::string> span_style(NodeIndex paragraph, const OdpPresentation& m, NodeIndex start) {
    const xml::XmlTree& t = m.tree;
    // The innermost span that names a style wins; a span without one is passed over, and the
    // paragraph itself isn't asked.
    for (std::optional<NodeIndex> n = start; n && *n != paragraph; n = t.parent(*n)) {
        if (!odf::is_element(t, *n, m.prefixes.text, "span")) continue;
        if (auto v = xml::attr_by_prefixed_name(t, *n, m.prefixes.text, "style-name"))
            return std::string(*v);
    }
    return std::nullopt;
}

// Builds a sibling in the likeness of an existing paragraph: same element, style and outline
// level, with the line in the character style of its model run. Ids aren't copied, because an id
// may stand just once in the document.
std::string new_paragraph_xml(const OdpPresentation& m, NodeIndex paragraph, std::string_view line,
                              bool wrap) {
    const xml::XmlTree& t = m.tree;
    const std::string& tp = m.prefixes.text;
    // Written next to its model: what the model declares itself comes along.
    std::string attrs = xml::declarations_between(t, paragraph, t.node(paragraph).parent);
    for (std::string_view local : {"style-name", "outline-level"})
        if (auto v = xml::attr_by_prefixed_name(t, paragraph, tp, local))
            attrs += fmt::format(" {}{}=\"{}\"", tp, local, xml::escape_attr(*v).view());
    std::string content = odf::write_text(tp, line);
    odf::OdfRunList runs = odf::paragraph_runs(t, m.prefixes, paragraph);
    std::optional<NodeIndex> start;
    // model_run gives the number of runs when it finds none to follow. The first span then stands
    // in, so that a paragraph emptied earlier still passes its format on.
    std::size_t model = odf::model_run(t, runs);
    if (model < runs.runs.size()) start = runs.runs[model].owner;
    else if (!runs.spans.empty()) start = runs.spans.front();
    // An empty line gets no span, as there would be no text for it to format.
    if (start && !content.empty())
        if (std::optional<std::string> style = span_style(paragraph, m, *start))
            content = fmt::format("<{0}span {0}style-name=\"{1}\">{2}</{0}span>", tp,
                                  xml::escape_attr(*style).view(), content);
    // The name comes from the model, so a line added next to a heading is a heading too.
    std::string out = fmt::format("<{0}{1}>{2}</{0}>", t.name(paragraph), attrs, content);
    if (wrap) out = fmt::format("<{0}list-item>{1}</{0}list-item>", tp, out);
    return out;
}

std::string new_paragraphs_xml(const OdpPresentation& m, NodeIndex paragraph,
                               const std::vector<std::string>& lines, bool wrap) {
    std::string out;
    for (const std::string& line : lines) out += new_paragraph_xml(m, paragraph, line, wrap);
    return out;
}

// Tells where a new neighbour of the paragraph goes, and whether it needs a list item of its own.
// Beside the first paragraph of an item, the anchor is the item and the new text becomes another
// bullet; beside a later paragraph, it stays within the same item.
lib::Result<Anchor> numbered_paragraph_guard(const OdpPresentation& m, NodeIndex paragraph) {
    const xml::XmlTree& t = m.tree;
    const odf::OdfPrefixes& p = m.prefixes;
    std::optional<NodeIndex> parent = t.parent(paragraph);
    if (!parent) return Anchor{paragraph, false};
    if (odf::is_element(t, *parent, p.text, "numbered-paragraph"))
        return lib::fail("inserting next to a numbered paragraph isn't supported yet");
    if (odf::is_element(t, *parent, p.text, "list-item")) {
        for (NodeIndex c : t.children(*parent)) {
            if (!is_paragraph(t, p, c)) continue;
            if (c == paragraph) return Anchor{*parent, true};
            // Just the first paragraph of the item matters: once another one is met, the target is
            // a continuation and needs no item.
            break;
        }
    }
    return Anchor{paragraph, false};
}

// Takes the placeholder mark off the frame around the node, since a frame still marked would count
// as unfilled although it now has text. Gives nothing when there is no such frame, no mark, or the
// mark was already dealt with.
std::optional<xml::Edit> placeholder_edit(const OdpPresentation& m, NodeIndex node, std::size_t op,
                                          std::unordered_set<NodeIndex>& frames) {
    const xml::XmlTree& t = m.tree;
    const odf::OdfPrefixes& p = m.prefixes;
    std::optional<NodeIndex> box;
    for (std::optional<NodeIndex> n = node; n; n = t.parent(*n)) {
        if (odf::is_element(t, *n, p.draw, "text-box")) {
            box = *n;
            break;
        }
    }
    if (!box) return std::nullopt;
    std::optional<NodeIndex> frame = t.parent(*box);
    if (!frame || !odf::is_element(t, *frame, p.draw, "frame")) return std::nullopt;
    std::string name = p.presentation + "placeholder";
    std::optional<std::string_view> v = xml::attr(t, *frame, name);
    if (!v || *v != "true") return std::nullopt;
    // Two edits of the same start tag would overlap, so the set lets a frame through once per
    // call, however many ops write into it.
    if (!frames.insert(*frame).second) return std::nullopt;
    const xml::Node& fn = t.node(*frame);
    std::string tag = odf::rewrite_start_tag(xml::start_tag_source(t, *frame), {name}, {});
    // The edit covers just the start tag, up to where the content begins, and so doesn't touch
    // edits made inside the frame.
    return xml::Edit{std::move(tag), fn.start, fn.inner_start, op};
}

// Looks through the elements a paragraph holds besides its text for those whose loss would reach
// beyond it.
lib::Status note_or_comment_guard(const OdpPresentation& m, const std::vector<NodeIndex>& nodes,
                                  std::string_view label) {
    const xml::XmlTree& t = m.tree;
    const odf::OdfPrefixes& p = m.prefixes;
    for (NodeIndex n : nodes) {
        if (odf::is_element(t, n, p.office, "annotation") ||
            odf::is_element(t, n, p.office, "annotation-end"))
            return lib::fail("{} holds a comment anchor; deleting it would orphan the comment", label);
        if (odf::is_element(t, n, p.text, "note"))
            return lib::fail("{} holds a footnote or endnote; deleting it would lose the note", label);
    }
    return {};
}

// Deletes the paragraph together with any list item and list that would be left empty, so that no
// bare bullet stays behind. It must be given the same edits vector throughout a call, since the
// state remembers deletions by their index in it.
void delete_paragraph(OdpEditState& state, const OdpPresentation& m, NodeIndex node,
                      std::vector<xml::Edit>& edits, std::size_t op) {
    const xml::XmlTree& t = m.tree;
    const odf::OdfPrefixes& p = m.prefixes;
    // The count is kept after the first use; deleting many items from one long list would
    // otherwise walk that list every time.
    auto child_count = [&](NodeIndex u) {
        auto [it, fresh] = state.child_counts.try_emplace(u, 0);
        if (fresh)
            for (NodeIndex c : t.children(u)) {
                (void)c;
                ++it->second;
            }
        return it->second;
    };
    NodeIndex x = node;
    while (std::optional<NodeIndex> u = t.parent(x)) {
        // In an item with two paragraphs, one of them deleted before, gone is 1 + 1 = 2. That
        // equals the child count, so the climb goes on and the item goes as a whole. Had x been
        // counted already, nothing would be added for it.
        std::size_t gone = state.deleted_children[*u] + (state.deleted.contains(x) ? 0 : 1);
        if (child_count(*u) > gone) break;
        // The climb stops at anything but a list item or list: a text box, a cell or a list header
        // stays even when empty.
        if (!odf::is_element(t, *u, p.text, "list-item") && !odf::is_element(t, *u, p.text, "list"))
            break;
        x = *u;
    }
    const xml::Node& xn = t.node(x);
    // Deletions inside x give way to it, so that the two don't overlap.
    auto inner = state.deletions.upper_bound(xn.start);
    while (inner != state.deletions.end() && inner->first < xn.end) {
        // The earlier deletion becomes an empty edit at offset 0, which changes nothing. Taking it
        // out of the vector would shift the indexes held by pending lines and by the other
        // deletions.
        edits[inner->second.second] = xml::Edit{"", 0, 0, op};
        inner = state.deletions.erase(inner);
    }
    // The set makes sure that a node is counted once in its parent, however often it is deleted; a
    // double count would make the parent look empty too soon.
    if (state.deleted.insert(x).second)
        if (std::optional<NodeIndex> u = t.parent(x)) ++state.deleted_children[*u];
    // The size is read before the push below, so it is the index of the edit that follows.
    state.deletions[xn.start] = {x, edits.size()};
    edits.push_back(xml::Edit{"", xn.start, xn.end, op});
}

// ---- replace ----

// The text's replace (odt) looks alike but keeps its own rules: tracked
// changes that span paragraphs, notes and comments; a slide's paragraph
// refuses drawings anchored in its spans and shows its fields instead.
lib::Result<std::vector<xml::Edit>> replace_paragraph(const OdpPresentation& m, NodeIndex paragraph,
                                                      std::string_view text, std::string_view label,
                                                      std::size_t op) {
    QP_CHECK(lib::check_text(text));
    const xml::XmlTree& t = m.tree;
    odf::OdfRunList runs = odf::paragraph_runs(t, m.prefixes, paragraph);
    if (runs.tracked_changes)
        return lib::fail("{} has tracked changes; accept or reject them in the editor first", label);
    for (const odf::OdfRun& r : runs.runs) {
        if (r.kind != odf::OdfRunKind::special) continue;
        // Only a field has an element; the rest is runaway spacing or
        // marked-up text, which no marker stands for.
        if (!r.element)
            return lib::fail("{} holds a field or other special text; edit around it with sub",
                             label);
        return lib::fail(
            "{} holds a field (shown as \u2039#\u203a); replace would drop it. Use sub to edit "
            "the text around it",
            label);
    }
    std::string w = odf::write_text(m.prefixes.text, text);
    std::vector<xml::Edit> out;
    const std::size_t model = odf::model_run(t, runs);
    // Without a usable run there is nothing to stand in for, so the text is inserted instead. An
    // empty text then needs no edit at all.
    if (model == runs.runs.size()) {
        if (w.empty()) return out;
        NodeIndex target = paragraph;
        // The first real text:span takes the text, which keeps the format an emptied paragraph
        // still carries; other inline elements in the list, links for one, are passed over.
        for (NodeIndex s : runs.spans) {
            if (odf::is_element(t, s, m.prefixes.text, "span")) {
                target = s;
                break;
            }
        }
        out.push_back(xml::insert_into_element(t, target, std::nullopt, w, op));
        // White space the reader dropped beside an empty paragraph would
        // count once text stands before it.
        for (const odf::OdfRun& r : runs.runs)
            if (r.start < r.end) out.push_back(xml::Edit{"", r.start, r.end, op});
        return out;
    }
    // The spans around the first run keep it formatted.
    std::unordered_set<NodeIndex> keep;
    for (std::optional<NodeIndex> n = runs.runs[model].owner; n && *n != paragraph; n = t.parent(*n))
        keep.insert(*n);
    std::unordered_set<NodeIndex> removed;
    // True for a node that was removed or sits below one that was. Its bytes belong to a deletion
    // already, and a second edit in there would overlap it.
    auto under_removed = [&](NodeIndex n) {
        for (std::optional<NodeIndex> a = n; a && *a != paragraph; a = t.parent(*a))
            if (removed.contains(*a)) return true;
        return false;
    };
    for (NodeIndex s : runs.spans) {
        std::optional<NodeIndex> parent = t.parent(s);
        if (parent && *parent != paragraph && under_removed(*parent)) continue;
        if (keep.contains(s)) continue;
        // A span that holds more than inline text isn't removed as a whole, because its other
        // content would go too; its runs are emptied one by one below.
        if (odf::has_non_inline(t, xml::descendants(t, s), m.prefixes.text)) continue;
        out.push_back(xml::Edit{"", t.node(s).start, t.node(s).end, op});
        removed.insert(s);
    }
    for (std::size_t i = 0; i < runs.runs.size(); ++i) {
        const odf::OdfRun& r = runs.runs[i];
        if (under_removed(r.owner)) continue;
        // In "Hello <span>big</span> world" with "Hello " as the model run, that run becomes the
        // new text, the span is gone by now, and " world" is replaced by nothing.
        std::string replacement = i == model ? w : std::string();
        if (r.kind == odf::OdfRunKind::text) {
            out.push_back(xml::Edit{std::move(replacement), r.start, r.end, op});
        } else {
            // A run that isn't plain text stands for a whole node, so the edit must span that node
            // from its start tag to its end.
            const xml::Node& n = t.node(r.node);
            out.push_back(xml::Edit{std::move(replacement), n.start, n.end, op});
        }
    }
    return out;
}

// Works in one of three ways. A body without paragraphs gets plain new ones; an animated body is
// replaced line by line into the paragraphs it has; otherwise the first paragraph takes the first
// line, new ones follow it for further lines, and the old rest is deleted. Edits may already be
// appended when a later check fails, which does no harm because a failed op ends the whole plan.
lib::Status replace_body(const OdpPresentation& m, NodeIndex body, std::string_view text,
                         std::string_view label, std::size_t op, std::vector<xml::Edit>& edits,
                         OdpEditState& state) {
    QP_CHECK(lib::check_text(text));
    const xml::XmlTree& t = m.tree;
    std::vector<NodeIndex> paras = node_paragraphs(m, body);
    if (paras.empty()) {
        if (text.empty()) return {};
        std::string markup = plain_paragraphs_xml(m.prefixes.text, text);
        std::optional<std::size_t> at;
        for (NodeIndex c : t.children(body)) {
            // The new text has to stand before a custom shape's geometry element, so its start is
            // the place when there is one.
            if (xml::local_name_of(t.name(c)) == "enhanced-geometry") {
                at = t.node(c).start;
                break;
            }
        }
        const xml::Node& b = t.node(body);
        // With other children the text goes behind them. An empty or self-closing body leaves the
        // place to insert_into_element.
        if (!at && b.first_child != xml::NO_NODE && !b.self_closing) at = b.inner_end;
        edits.push_back(xml::insert_into_element(t, body, at, markup, op));
        if (auto e = placeholder_edit(m, body, op, state.placeholder_frames)) edits.push_back(*e);
        return {};
    }
    std::vector<std::string> lines = split_lines(text);
    // Goes through every paragraph and not just the first, because those behind it may be deleted,
    // and a field in one would vanish with it.
    for (NodeIndex para : paras) {
        odf::OdfRunList runs = odf::paragraph_runs(t, m.prefixes, para);
        for (const odf::OdfRun& r : runs.runs) {
            if (r.kind != odf::OdfRunKind::special) continue;
            if (!r.element)
                return lib::fail(
                    "{} holds a field or other special text in {}; edit around it with sub", label,
                    paragraph_ref_in(m, label, para));
            return lib::fail(
                "{} holds a field in {} (shown as \u2039#\u203a); replace would drop it. Use "
                "sub to edit the text around it",
                label, paragraph_ref_in(m, label, para));
        }
    }
    // Emptying a text leaves the placeholder mark alone, so the frame can still act as an unfilled
    // one.
    if (!text.empty())
        if (auto e = placeholder_edit(m, body, op, state.placeholder_frames)) edits.push_back(*e);

    bool animated = false;
    PageIndex page_slides = page_index(m);
    for (NodeIndex para : paras) {
        std::optional<std::size_t> s = slide_of_node(m, page_slides, para);
        if (!s) continue;
        const std::unordered_set<std::string>& targets = m.slides[*s].animation_targets;
        std::optional<std::string_view> id = xml::attr(t, para, "xml:id");
        // The text id counts just when there is no xml:id; one match among the paragraphs makes
        // the whole body animated.
        if (!id) id = xml::attr_by_prefixed_name(t, para, m.prefixes.text, "id");
        if (id && targets.contains(std::string(*id))) animated = true;
    }
    if (animated) {
        // Animations name the paragraphs by id, so each must live on with a line of its own. Three
        // paragraphs take exactly three lines, and an empty line counts as one.
        if (lines.size() != paras.size())
            return lib::fail(
                "{0} animates its paragraphs one by one; keep the paragraph count, or replace one "
                "paragraph at a time (e.g. {0}.p1)",
                label);
        for (std::size_t i = 0; i < paras.size(); ++i) {
            std::vector<xml::Edit> e = QP_TRY(replace_paragraph(m, paras[i], lines[i], label, op));
            edits.insert(edits.end(), e.begin(), e.end());
        }
        return {};
    }
    // Paragraphs 2 to n go; a drawing anchored in one would go with them
    // while the reply shows only a change.
    for (std::size_t i = 1; i < paras.size(); ++i) {
        odf::OdfRunList runs = odf::paragraph_runs(t, m.prefixes, paras[i]);
        // Kept elements are known as drawings by their prefix, which covers frames as well as
        // lines and other shapes.
        for (NodeIndex k : runs.kept)
            if (t.name(k).starts_with(m.prefixes.draw))
                return lib::fail(
                    "{} holds a drawing in {}; replacing the whole text would delete it, so "
                    "replace one paragraph instead (e.g. {})",
                    label, paragraph_ref_in(m, label, paras[i]), paragraph_ref_in(m, label, paras[0]));
    }
    // Comes before the inserts and deletions, so a refusal for tracked changes in the first
    // paragraph is reported first.
    std::vector<xml::Edit> first = QP_TRY(replace_paragraph(m, paras[0], lines[0], label, op));
    edits.insert(edits.end(), first.begin(), first.end());
    if (lines.size() > 1) {
        // Asked just when there are lines to add: a single line needs no neighbour, and so a
        // numbered paragraph can still be given a new text.
        Anchor anchor = QP_TRY(numbered_paragraph_guard(m, paras[0]));
        std::vector<std::string> rest(lines.begin() + 1, lines.end());
        std::size_t at = t.node(anchor.node).end;
        // With "a\nb\nc" on two old paragraphs, the first becomes a, then b and c go in right
        // behind the first or behind its list item, and the old second one is deleted below.
        edits.push_back(xml::Edit{new_paragraphs_xml(m, paras[0], rest, anchor.wrap), at, at, op});
    }
    for (std::size_t i = 1; i < paras.size(); ++i) {
        odf::OdfRunList runs = odf::paragraph_runs(t, m.prefixes, paras[i]);
        if (runs.tracked_changes)
            return lib::fail("{} has tracked changes; accept or reject them in the editor first",
                             label);
        // Deleting takes along whatever the paragraph holds, so comments and notes are looked for
        // in each one that goes.
        QP_CHECK(note_or_comment_guard(m, runs.kept, label));
        delete_paragraph(state, m, paras[i], edits, op);
    }
    return {};
}

namespace {

// What the ops of one call share. m stays as it was read until the last op is done. The pending
// entries tie a reply line to an edit, both by index, so the two vectors must not lose or reorder
// entries that are pointed to.
struct Planner {
    const OdpPresentation& m;
    std::vector<xml::Edit> edits;
    std::vector<std::string> lines;
    // Lines for new paragraphs, whose refs are known only after the edited part is read again.
    std::vector<PendingRefLine> pending_refs;
    // Lines whose text is written anew at the end, as several ops may work on one paragraph and
    // the reply should show the final text.
    std::vector<PendingTextLine> pending_texts;
    // Labels behind which the numbering moved; a label may come up twice here and is reported
    // once.
    std::vector<std::string> shifted;
    OdpEditState state;
    // What this call deletes, so that two deletes cannot empty a text or a
    // group the first build still shows as full.
    std::unordered_set<NodeIndex> deleted_paragraphs;
    std::unordered_set<std::size_t> deleted_shapes;
};

lib::Status replace_path(Planner& pl, const script::Op& op, std::size_t index) {
    const OdpPresentation& m = pl.m;
    OdpRef ref = QP_TRY(resolve_ref(m, op.args[0].text));
    std::string text = normalize_newlines(op.args[1].text);
    const std::string& label = ref.label;
    // Together with the count of pending texts, this marks where the op began, so that its
    // additions can be cut off again.
    const std::size_t edits_before = pl.edits.size();
    const std::size_t pending_before = pl.pending_texts.size();
    // The text as read, in the form replace takes (a line per paragraph).
    std::string old_text;
    // Reads the model, which the edits don't touch, so it gives the old text even though it is
    // called after replace_body.
    auto body_text = [&](NodeIndex body) {
        bool first = true;
        for (NodeIndex p : node_paragraphs(m, body)) {
            if (!first) old_text += '\n';
            first = false;
            old_text += display_text(odf::paragraph_runs(m.tree, m.prefixes, p), m.tree);
        }
    };
    switch (ref.kind) {
        case OdpRef::Kind::slide:
            return lib::fail("{0} is a slide; replace a shape or paragraph in it, e.g. {0}.sh1", label);
        case OdpRef::Kind::shape: {
            const OdpShape& shape = m.shapes[ref.shape_target];
            if (shape.kind == OdpShapeKind::table)
                return lib::fail("set a cell instead, e.g. {}.r1.c1", label);
            if (shape.kind == OdpShapeKind::group)
                return lib::fail("{0} is a group; edit a shape inside it, e.g. {0}.sh1", label);
            if (shape.kind != OdpShapeKind::text_shape)
                return lib::fail("{} is {}; quirepad edits text only", label, kind_noun(shape.kind));
            if (!shape.text_body)
                return lib::fail("{} has no text body; quirepad can't add one", label);
            // Level 2 covers every id a paragraph may carry. "a\nb" counts as two lines, the same
            // as split_lines would give.
            if (animation_level(m, ref.shape_target) == 2) {
                std::size_t lines = std::count(text.begin(), text.end(), '\n') + 1;
                if (lines != node_paragraphs(m, *shape.text_body).size())
                    return lib::fail(
                        "{} animates its paragraphs one by one; keep the paragraph count (or edit "
                        "in Impress or PowerPoint)",
                        label);
            }
            QP_CHECK(replace_body(m, *shape.text_body, text, label, index, pl.edits, pl.state));
            body_text(*shape.text_body);
            break;
        }
        case OdpRef::Kind::cell: {
            // The target here is the cell itself, which the guard for covered cells would skip by
            // starting at its parent.
            if (odf::is_element(m.tree, ref.target, m.prefixes.table, "covered-table-cell"))
                return lib::fail("{} is covered by a merged cell; edit the cell that spans it", label);
            if (odf::cell_is_repeated(m.tree, m.prefixes, ref.target))
                return lib::fail("{} is part of a repeated run of cells; editing it isn't supported",
                                 label);
            QP_CHECK(replace_body(m, ref.target, text, label, index, pl.edits, pl.state));
            body_text(ref.target);
            break;
        }
        case OdpRef::Kind::paragraph: {
            QP_CHECK(covered_cell_guard(m, ref.target, label));
            QP_CHECK(odf::repeated_cell_guard(m.tree, m.prefixes, ref.target, label));
            std::vector<xml::Edit> e = QP_TRY(replace_paragraph(m, ref.target, text, label, index));
            // Taken before the insert, so it is the index of the op's first edit; plan looks up
            // where that edit lands to find the paragraph again.
            std::size_t first = pl.edits.size();
            bool any = !e.empty();
            pl.edits.insert(pl.edits.end(), e.begin(), e.end());
            if (!text.empty())
                if (auto p = placeholder_edit(m, ref.target, index, pl.state.placeholder_frames))
                    pl.edits.push_back(*p);
            old_text = display_text(odf::paragraph_runs(m.tree, m.prefixes, ref.target), m.tree);
            // Without an edit there is no index to follow, and the line made below stands as it
            // is.
            if (any) pl.pending_texts.push_back({pl.lines.size(), first, label, old_text});
            break;
        }
    }
    // The text already there, written as it stands: nothing to report,
    // unless an earlier op of this call worked on the same text.
    const std::span<const xml::Edit> all(pl.edits);
    // The stretch of source this op is about: the whole element of a shape, or the cell or
    // paragraph.
    const NodeIndex scope = ref.kind == OdpRef::Kind::shape ? m.shapes[ref.shape_target].node : ref.target;
    // Both halves are needed. If an earlier op had changed this stretch, writing the original text
    // again would be a real request and not a repeat.
    if (xml::edits_keep_bytes(m.tree.src, all.subspan(edits_before)) &&
        !xml::edits_reach(all.first(edits_before), m.tree.node(scope).start, m.tree.node(scope).end)) {
        // Everything the op added lies behind the two marks, so cutting the vectors back leaves
        // the indexes of earlier ops valid.
        pl.edits.resize(edits_before);
        pl.pending_texts.resize(pending_before);
        return {};
    }
    // Becomes the line whose index was noted above for a paragraph, so nothing may be added to the
    // lines in between.
    pl.lines.push_back(fmt::format("~ {} {}", label, text::quote_change(old_text, text, 60)));
    return {};
}

// Starts from the top-level shapes, and groups bring in their members, so a paragraph comes up
// once. The notes shape isn't in that list and stays out.
std::vector<NodeIndex> slide_paragraphs(const OdpPresentation& m, std::size_t slide) {
    std::vector<NodeIndex> out;
    for (std::size_t shape : m.slides[slide].shapes)
        for (NodeIndex p : shape_paragraphs(m, shape)) out.push_back(p);
    return out;
}

namespace {

// What `sub *` leaves of old_text: the speaker notes, which it never edits.
lib::LeftMatches left_in_notes(const OdpPresentation& m, std::string_view old_text) {
    lib::LeftMatches left;
    for (std::size_t s = 0; s < m.slides.size(); ++s) {
        if (!m.slides[s].notes) continue;
        // Counted slide by slide, so that the reply can tell where matches were left.
        for (NodeIndex p : shape_paragraphs(m, *m.slides[s].notes))
            left.add(lib::LeftPlace::notes, s, odf::count_matches(m.tree, odf::paragraph_runs(m.tree, m.prefixes, p), old_text));
    }
    return left;
}

}  // namespace

// First gathers the paragraphs with their slides, then replaces in each by itself, so a match
// can't reach from one paragraph into the next. Finding no match in any of them is an error, not a
// silent success.
lib::Status sub_path(Planner& pl, const script::Op& op, std::size_t index) {
    const OdpPresentation& m = pl.m;
    const xml::XmlTree& t = m.tree;
    std::string old_text = normalize_newlines(op.args[1].text);
    std::string new_text = normalize_newlines(op.args[2].text);
    if (old_text.empty()) return lib::fail("'old' text is empty");
    QP_CHECK(lib::check_text(new_text));
    // Tabs and line breaks are elements in this format, not characters of a run, so a replacement
    // within runs can't carry them.
    if (new_text.find_first_of("\t\n") != std::string::npos)
        return lib::fail("sub can't insert line breaks or tabs; use replace");

    std::vector<std::pair<std::size_t, NodeIndex>> targets;
    if (op.args[0].text == "*") {
        for (std::size_t s = 0; s < m.slides.size(); ++s)
            for (NodeIndex p : slide_paragraphs(m, s)) targets.emplace_back(s, p);
    } else {
        OdpRef ref = QP_TRY(resolve_ref(m, op.args[0].text));
        std::vector<NodeIndex> paras;
        switch (ref.kind) {
            case OdpRef::Kind::slide: paras = slide_paragraphs(m, ref.slide); break;
            case OdpRef::Kind::shape: {
                const OdpShape& shape = m.shapes[ref.shape_target];
                // Groups and tables are let through here although replace refuses them: sub can
                // work across many paragraphs, while replace needs one text to put in place.
                if (shape.kind != OdpShapeKind::text_shape && shape.kind != OdpShapeKind::table &&
                    shape.kind != OdpShapeKind::group)
                    return lib::fail("{} is {}; it has no text", ref.label, kind_noun(shape.kind));
                paras = shape_paragraphs(m, ref.shape_target);
                break;
            }
            case OdpRef::Kind::cell:
                // A cell named directly is refused with a reason; the same cell inside a wider
                // target is skipped further down, so that the rest can go on.
                if (odf::cell_is_repeated(m.tree, m.prefixes, ref.target))
                    return lib::fail(
                        "{} is part of a repeated run of cells; editing it isn't supported", ref.label);
                paras = node_paragraphs(m, ref.target);
                break;
            case OdpRef::Kind::paragraph:
                QP_CHECK(odf::repeated_cell_guard(m.tree, m.prefixes, ref.target, ref.label));
                paras.push_back(ref.target);
                break;
        }
        for (NodeIndex p : paras) targets.emplace_back(ref.slide, p);
    }

    // Depends on the two texts alone, so it is worked out once and serves every paragraph.
    text::Affix affix = text::common_affix(old_text, new_text);
    std::uint64_t total = 0;
    for (const auto& [slide, para] : targets) {
        bool covered = false;
        // The nearest cell decides here as well, but a covered one means skipping the paragraph
        // rather than failing the op.
        for (std::optional<NodeIndex> a = t.parent(para); a; a = t.parent(*a)) {
            if (odf::is_element(t, *a, m.prefixes.table, "table-cell")) break;
            if (odf::is_element(t, *a, m.prefixes.table, "covered-table-cell")) {
                covered = true;
                break;
            }
        }
        if (covered || odf::in_repeated_cell(m.tree, m.prefixes, para)) continue;
        odf::OdfRunList runs = odf::paragraph_runs(t, m.prefixes, para);
        // A field shows as its marker, as the outline shows it.
        odf::OdfRunsReplaced replaced = odf::replace_in_runs(
            t, m.prefixes, runs, old_text, new_text, affix, index, [&](std::string& out, const odf::OdfRun& r) {
                // The field takes part in the shown text by its marker, while special text without
                // an element shows as it is.
                if (r.kind == odf::OdfRunKind::special && r.element) out += field_marker(t, *r.element);
                else out += r.text;
            });
        std::string& display = replaced.text;
        std::vector<xml::Edit>& para_edits = replaced.edits;
        const std::uint64_t matches = replaced.matches;
        // Stands before the check for tracked changes, so a paragraph with such changes stops the
        // op just when it has a match.
        if (matches == 0) continue;
        auto it = m.paragraph_refs.find(para);
        std::string label =
            fmt::format("sl{}.{}", slide + 1, it == m.paragraph_refs.end() ? "?" : it->second);
        if (runs.tracked_changes)
            return lib::fail("{} has tracked changes; accept or reject them in the editor first",
                             label);
        std::string old_paragraph_text = display_text(runs, t);
        // The line and edit indexes are read before either vector grows, and so name this
        // paragraph's line and its first edit. Matches that need no edit leave nothing to look up
        // later.
        if (!para_edits.empty())
            pl.pending_texts.push_back({pl.lines.size(), pl.edits.size(), label, old_paragraph_text});
        pl.edits.insert(pl.edits.end(), para_edits.begin(), para_edits.end());
        pl.lines.push_back(fmt::format("~ {} {}", label, text::quote_change(old_paragraph_text, display, 60)));
        total += matches;
    }
    std::optional<lib::LeftMatches> left;
    // Matches in the notes are looked for just with "*", where the caller might expect them to be
    // included.
    if (op.args[0].text == "*") left = left_in_notes(m, old_text);
    // A search text with the field marker in it gets a hint about fields; others get the list of
    // things a match can't cross.
    if (total == 0) {
        std::string_view tail =
            old_text.find("\u2039") != std::string::npos
                ? "; a field (shown as \u2039#\u203a) can't be matched or edited"
                : " (a match can't span a line break, a tab, a field or unusual spacing; "
                  "paragraphs in merged or repeated cells are skipped)";
        return lib::fail("no match for {}{}{}", lib::quote_cut(old_text, 40), tail,
                         left ? lib::left_tail(*left) : std::string());
    }
    if (left)
        if (std::optional<std::string> note = lib::left_note(*left)) pl.lines.push_back(std::move(*note));
    return {};
}

// Puts new paragraphs next to an existing one and models them on it. It checks its own argument
// count, which varies with the optional first word.
lib::Status insert_path(Planner& pl, const script::Op& op, std::size_t index) {
    const OdpPresentation& m = pl.m;
    const xml::XmlTree& t = m.tree;
    constexpr std::string_view usage = "usage: insert [before|after] <ref> 'text'";
    if (op.args.empty()) return lib::fail(std::string(usage));
    std::size_t from = 0;
    bool before = false;
    // The word counts as a direction just when it isn't quoted; without one, the text goes after
    // the paragraph.
    if (!op.args[0].quoted && (op.args[0].text == "after" || op.args[0].text == "before")) {
        before = op.args[0].text == "before";
        from = 1;
    }
    if (op.args.size() - from != 2) return lib::fail(std::string(usage));
    OdpRef ref = QP_TRY(resolve_ref(m, op.args[from].text));
    if (ref.kind != OdpRef::Kind::paragraph)
        return lib::fail("insert goes before or after a paragraph, e.g. insert sl{}.sh2.p1 'text'",
                         ref.slide + 1);
    const std::string& label = ref.label;
    QP_CHECK(covered_cell_guard(m, ref.target, label));
    QP_CHECK(odf::repeated_cell_guard(m.tree, m.prefixes, ref.target, label));
    // The shape as a whole is asked, since a new paragraph beside an unanimated one may still sit
    // among animated ones.
    if (animation_level(m, ref.shape) == 2)
        return lib::fail(
            "{} animates its paragraphs one by one; adding one would shift the animation", label);
    std::string text = normalize_newlines(op.args[from + 1].text);
    QP_CHECK(lib::check_text(text));
    if (odf::paragraph_runs(t, m.prefixes, ref.target).tracked_changes)
        return lib::fail("{} has tracked changes; accept or reject them in the editor first", label);
    Anchor anchor = QP_TRY(numbered_paragraph_guard(m, ref.target));
    // With an item as the anchor, the offset lies outside the whole item, so the new item doesn't
    // end up inside the old one.
    std::size_t at = before ? t.node(anchor.node).start : t.node(anchor.node).end;
    if (!text.empty())
        if (auto e = placeholder_edit(m, ref.target, index, pl.state.placeholder_frames))
            pl.edits.push_back(*e);
    for (const std::string& line : split_lines(text)) {
        // Each line has an edit of its own, so that its ref can be found by the edit's index. The
        // entry is made before the edit and the blank line are pushed, and its two sizes name
        // exactly those.
        pl.pending_refs.push_back({pl.lines.size(), pl.edits.size(), lib::quote_cut(line, 60)});
        pl.edits.push_back(
            xml::Edit{new_paragraph_xml(m, ref.target, line, anchor.wrap), at, at, index});
        pl.lines.emplace_back();
    }
    std::vector<NodeIndex> paras = node_paragraphs(m, ref.container);
    // Adding after the last paragraph moves no other; in any other place the paragraphs behind get
    // new numbers.
    if (before || paras.empty() || paras.back() != ref.target) pl.shifted.push_back(label);
    return {};
}

// Paragraphs and text shapes can go, slides and cells can't. The checks come before the edit is
// added, so a refused delete leaves the plan as it was.
lib::Status delete_path(Planner& pl, const script::Op& op, std::size_t index) {
    const OdpPresentation& m = pl.m;
    const xml::XmlTree& t = m.tree;
    OdpRef ref = QP_TRY(resolve_ref(m, op.args[0].text));
    const std::string& label = ref.label;
    switch (ref.kind) {
        case OdpRef::Kind::slide: return lib::fail(std::string(SLIDES_REFUSAL));
        case OdpRef::Kind::cell:
            return lib::fail("a cell can't be deleted; use replace {} '' to empty it", label);
        case OdpRef::Kind::paragraph: {
            QP_CHECK(covered_cell_guard(m, ref.target, label));
            QP_CHECK(odf::repeated_cell_guard(m.tree, m.prefixes, ref.target, label));
            std::vector<NodeIndex> paras = node_paragraphs(m, ref.container);
            std::size_t live = 0;
            // Counts what earlier deletes of this call left. In a text of two paragraphs the first
            // delete sees two live ones and passes; a delete of the other then sees one and is
            // refused.
            for (NodeIndex p : paras) live += pl.deleted_paragraphs.contains(p) ? 0 : 1;
            if (paras.size() < 2 || (live < 2 && !pl.deleted_paragraphs.contains(ref.target)))
                return lib::fail(
                    "{0} is the only paragraph in its text; delete needs another one. Use replace "
                    "{0} '' to empty it",
                    label);
            if (animation_level(m, ref.shape) == 2)
                return lib::fail(
                    "{} belongs to text that animates paragraph by paragraph; deleting one would "
                    "break the animation",
                    label);
            odf::OdfRunList runs = odf::paragraph_runs(t, m.prefixes, ref.target);
            if (runs.tracked_changes)
                return lib::fail("{} has tracked changes; accept or reject them in the editor first",
                                 label);
            QP_CHECK(note_or_comment_guard(m, runs.kept, label));
            // The outline shows no drawing anchored in a paragraph, so the
            // reply's one deletion would hide that it goes too.
            for (NodeIndex k : runs.kept)
                if (t.name(k).starts_with(m.prefixes.draw))
                    return lib::fail(
                        "{0} holds a drawing; deleting the paragraph would delete it too, so "
                        "empty it with replace {0} '' instead",
                        label);
            delete_paragraph(pl.state, m, ref.target, pl.edits, index);
            // Noted for the live count of later deletes, since the model goes on showing the
            // paragraph.
            pl.deleted_paragraphs.insert(ref.target);
            // Behind the last paragraph there is nothing to renumber, so no note is needed.
            if (paras.back() != ref.target) pl.shifted.push_back(label);
            break;
        }
        case OdpRef::Kind::shape: {
            const OdpShape& shape = m.shapes[ref.shape_target];
            const OdpSlide& slide = m.slides[shape.slide];
            // A slide without notes has an empty optional here, which equals no index.
            if (slide.notes == ref.shape_target)
                return lib::fail("{} is part of the notes page; use replace to change the notes",
                                 label);
            if (shape.kind != OdpShapeKind::text_shape)
                return lib::fail("{} is {}; quirepad only deletes text shapes and text boxes", label,
                                 kind_noun(shape.kind));
            // Even level 1 is too much here: once the shape is gone, the animation would refer to
            // an id that doesn't exist.
            if (animation_level(m, ref.shape_target) != 0)
                return lib::fail(
                    "{} is animated (the slide's animations refer to it); deleting it would break "
                    "the animation",
                    label);
            // Connectors hold on to a shape by id, so each id it carries is tested against the
            // ends found on this slide.
            for (const std::string& id : element_ids(m, shape.node))
                if (slide.connector_ends.contains(id))
                    return lib::fail(
                        "{} has a connector attached; deleting it would leave the connector dangling",
                        label);
            // Numbering runs within a group or within a slide's top level, so these are the shapes
            // whose refs may move.
            const std::vector<std::size_t>& siblings =
                shape.parent ? m.shapes[*shape.parent].children : slide.shapes;
            if (shape.parent) {
                std::size_t live = 0;
                for (std::size_t s : siblings) live += pl.deleted_shapes.contains(s) ? 0 : 1;
                // In a group of two the first delete passes and a delete of the other is refused.
                // A slide's top level has no such limit and may end up empty.
                if (siblings.size() < 2 || (live < 2 && !pl.deleted_shapes.contains(ref.shape_target)))
                    return lib::fail(
                        "{} is the only shape in its group; deleting it would leave an empty group",
                        label);
            }
            pl.edits.push_back(xml::Edit{"", t.node(shape.node).start, t.node(shape.node).end, index});
            pl.deleted_shapes.insert(ref.shape_target);
            if (!siblings.empty() && siblings.back() != ref.shape_target) pl.shifted.push_back(label);
            break;
        }
    }
    pl.lines.push_back(fmt::format("- {}", label));
    return {};
}

// Checks the argument counts before handing over, which is what lets the path functions index
// op.args without tests of their own; insert is the exception and does it itself.
lib::Status run_op(Planner& pl, const script::Op& op, std::size_t index) {
    const std::string& v = op.verb;
    if (v == "replace" || v == "set") {
        if (op.args.size() != 2) return lib::fail("usage: replace <ref> 'text'");
        return replace_path(pl, op, index);
    }
    if (v == "sub") {
        if (op.args.size() != 3) return lib::fail("usage: sub <ref|*> 'old' 'new'");
        return sub_path(pl, op, index);
    }
    if (v == "insert") return insert_path(pl, op, index);
    if (v == "delete") {
        if (op.args.size() != 1) return lib::fail("usage: delete <ref>");
        return delete_path(pl, op, index);
    }
    // These verbs are plausible requests for slides, so they get the reason instead of being
    // called unknown.
    if (v == "add" || v == "move" || v == "copy" || v == "reorder" || v == "duplicate")
        return lib::fail(std::string(SLIDES_REFUSAL));
    if (v == "style")
        return lib::fail("style isn't supported for odp (slides use layouts, not paragraph styles)");
    // The verb was typed by the caller, but may hold anything.
    return lib::fail("unknown verb '{}' for odp; use replace, set, sub, insert, delete",
                     lib::echo_cut(v, lib::REF_ECHO_WIDTH));
}

// The last node starting at or before the offset, by binary search over the
// arena, whose start offsets rise with the node number.
std::optional<NodeIndex> last_node_at_or_before(const xml::XmlTree& t, std::size_t offset) {
    auto begin = t.nodes.begin();
    // With nodes starting at 0, 10 and 25, both offset 10 and offset 12 give the second node:
    // upper_bound finds the first start beyond the offset, and the node before it is the answer.
    auto it = std::upper_bound(begin, t.nodes.end(), offset,
                               [](std::size_t v, const xml::Node& n) { return v < n.start; });
    // Every node starts behind the offset, so there is none to step back to.
    if (it == begin) return std::nullopt;
    return static_cast<NodeIndex>(std::prev(it) - begin);
}

}  // namespace

// Reads the package, runs the ops, splices the edits and reads the result back to complete the
// reply. The result holds the new part in memory; an error from any step leaves the caller without
// a changed part.
lib::Result<pkg::EditResult> plan(const pkg::Package& package, const std::vector<script::Op>& ops) {
    odf::OdfPart content = QP_TRY(odf::open_package(package, odf::ODP_MIMETYPE, "odp"));
    std::optional<odf::OdfPart> styles = QP_TRY(odf::read_optional_part(package, "styles.xml"));
    std::optional<std::string_view> styles_bytes;
    if (styles) styles_bytes = styles->bytes;
    OdpPresentation model = QP_TRY(
        build_model(content.bytes, styles_bytes, chart_objects(package), true, content.name));
    // The planner refers to the model rather than copying it, so pl.m must not be used once the
    // model is reset after the splice.
    Planner pl{model, {}, {}, {}, {}, {}, {}, {}, {}};
    // The first op that fails ends the call, and since nothing has been spliced by then, the ops
    // before it have no effect either.
    for (std::size_t i = 0; i < ops.size(); ++i)
        QP_CHECK(script::op_context(run_op(pl, ops[i], i), i, ops[i]));

    pkg::EditResult result;
    bool any = false;
    // A deletion blanked by a wider one has no range and no text, and so doesn't count as a change
    // by itself.
    for (const xml::Edit& e : pl.edits) any = any || e.start != e.end || !e.text.empty();
    if (!any) {
        // Without a real edit the changes stay empty and no part is replaced, but the lines still
        // go back.
        result.lines = std::move(pl.lines);
        return result;
    }
    // New markup is written with prefixes the root may not bind yet.
    if (std::optional<xml::Edit> decls = odf::declaration_edit(model.tree, model.prefixes, pl.edits))
        pl.edits.push_back(std::move(*decls));
    // Besides the new bytes this gives, for each edit, the offset where it starts in them. The
    // declarations were appended last, which leaves the indexes in the pending entries as they
    // were.
    xml::Spliced spliced = QP_TRY(xml::splice(content.bytes, pl.edits));
    // The model of the part as it came in has done its work: its memory
    // serves the read-back's tree.
    model = OdpPresentation{};
    // The slides and refs of the edited part are only wanted for the lines
    // of new paragraphs.
    lib::Result<OdpPresentation> checked = pl.pending_refs.empty()
                                               ? open_model(spliced.bytes, content.name)
                                               : build_model(spliced.bytes, std::nullopt, {}, false, content.name);
    if (!checked)
        return lib::fail(std::move(checked).error().context(
            "internal error: edited content.xml doesn't parse"));
    const OdpPresentation& nm = *checked;
    // A part that parses may still have come out wrong, so it is also checked against the original
    // bytes before it is handed back.
    QP_CHECK(xml::check_edited_part(content.name, content.bytes, nm.tree));
    const xml::XmlTree& nt = nm.tree;
    PageIndex new_pages = page_index(nm);

    for (const PendingRefLine& r : pl.pending_refs) {
        std::string ref = "?";
        std::size_t offset = spliced.starts[r.edit];
        std::optional<NodeIndex> node = last_node_at_or_before(nt, offset);
        // The new element must start exactly where its edit landed. A node that merely lies before
        // that offset is something else, and the ref then stays "?".
        if (node && nt.node(*node).start == offset) {
            std::optional<NodeIndex> para = *node;
            // What was inserted may be a list item, in which case the paragraph is the one inside
            // it.
            if (!is_paragraph(nt, nm.prefixes, *para))
                para = odf::find_paragraph(nt, nm.prefixes, xml::descendants(nt, *node));
            if (para) {
                std::optional<std::size_t> slide = slide_of_node(nm, new_pages, *para);
                auto it = nm.paragraph_refs.find(*para);
                if (slide && it != nm.paragraph_refs.end())
                    ref = fmt::format("sl{}.{}", *slide + 1, it->second);
            }
        }
        pl.lines[r.line] = fmt::format("+ {} {}", ref, r.excerpt);
    }
    // Remembers the paragraphs already reported. Two subs on one paragraph give a single line, the
    // first, running from the text as read to the final text; the line of the second is dropped.
    std::unordered_set<NodeIndex> seen;
    std::vector<bool> drop(pl.lines.size(), false);
    for (const PendingTextLine& r : pl.pending_texts) {
        std::size_t offset = spliced.starts[r.edit];
        std::optional<NodeIndex> node = last_node_at_or_before(nt, offset);
        if (!node) continue;
        std::optional<NodeIndex> para;
        for (std::optional<NodeIndex> n = node; n; n = nt.parent(*n)) {
            // The node found may be a span that closed before the offset, or belong to a paragraph
            // that did. Climbing on until the end lies beyond the offset finds the paragraph the
            // edit is really in.
            if (is_paragraph(nt, nm.prefixes, *n) && nt.node(*n).end > offset) {
                para = *n;
                break;
            }
        }
        // The line written while the op ran stays in place when no paragraph is found.
        if (!para) continue;
        if (!seen.insert(*para).second) {
            drop[r.line] = true;
            continue;
        }
        pl.lines[r.line] = fmt::format(
            "~ {} {}", r.label,
            text::quote_change(r.old_text, display_text(odf::paragraph_runs(nt, nm.prefixes, *para), nt), 60));
    }
    // Dropped lines are left out in a pass of their own, because removing them earlier would have
    // shifted the line indexes still in use.
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < pl.lines.size(); ++i)
        if (!drop[i]) lines.push_back(std::move(pl.lines[i]));
    std::unordered_set<std::string> noted;
    // The notes come after the change lines and keep the order in which the ops caused them.
    for (const std::string& label : pl.shifted)
        if (noted.insert(label).second) lines.push_back(fmt::format("\u00b7 refs after {} shifted", label));
    result.lines = std::move(lines);
    result.changes.replaced.emplace(content.name, std::move(spliced.bytes));
    return result;
}

}  // namespace odp
