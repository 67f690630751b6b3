// The structural verbs of the OpenDocument text planner: insert a paragraph
// next to a paragraph or table, delete a paragraph or a table, and the style
// op with its automatic-style clones.

#include <algorithm>

#include <fmt/format.h>

#include "lib/style_names.hpp"
#include "lib/text_fns.hpp"
#include "odt/plan.hpp"

namespace odt {

namespace {

// Paragraphs and headings are both accepted, matched by namespace prefix, so a text:h counts
// wherever a text:p does.
bool is_paragraph(const OdtModel& m, NodeIndex n) {
    return odf::is_element(m.tree, n, m.prefixes.text, "p") || odf::is_element(m.tree, n, m.prefixes.text, "h");
}

// True when the node or one of its ancestors below `stop` was deleted by an
// earlier op of this call.
bool already_deleted(const OdtModel& m, const OdtEditState& st, NodeIndex node, NodeIndex stop) {
    // The walk up matters because delete_block may record a whole list item or list instead of the
    // paragraph. Such a paragraph isn't in the deleted set itself, but one of its ancestors is.
    // The stop node isn't tested.
    for (std::optional<NodeIndex> n = node; n && *n != stop; n = m.tree.parent(*n))
        if (st.deleted.contains(*n)) return true;
    return false;
}

}  // namespace

// Looks at the whole style chain, so a master page set on another style of the chain counts as
// much as one on the named style. A style that only sets breaks_page doesn't make this true.
bool starts_page(const odf::StyleRegistry& registry, std::string_view name) {
    for (const odf::OdfStyle* s : odf::style_chain(registry, "paragraph", name))
        if (s->has_master_page) return true;
    return false;
}

void delete_block(OdtEditState& st, const OdtModel& m, NodeIndex node, std::vector<xml::Edit>& edits,
                  std::size_t op) {
    // Climbs from the paragraph to the largest element that would be left with nothing alive in
    // it, then records that element. In a list of two one-paragraph items, deleting the first
    // paragraph removes its item. Deleting the second finds the first item already deleted, so it
    // climbs to the list and removes that whole.
    const xml::XmlTree& t = m.tree;
    NodeIndex element = node;
    while (std::optional<NodeIndex> parent = t.parent(element)) {
        bool other_alive = false;
        for (NodeIndex c : t.children(*parent))
            if (c != element && !st.deleted.contains(c)) {
                other_alive = true;
                break;
            }
        // A sibling that no earlier op deleted keeps the parent, so the climb ends at the current
        // element.
        if (other_alive) break;
        // Only list items and lists are absorbed. Other parents, such as a table cell or the body,
        // stay even when nothing is left in them.
        if (!odf::is_element(t, *parent, m.prefixes.text, "list-item") &&
            !odf::is_element(t, *parent, m.prefixes.text, "list"))
            break;
        element = *parent;
    }
    // An earlier deletion inside the element now chosen would overlap the wider range. In the
    // two-item list, the first item's edit is blanked when the list goes.
    for (auto& [n, edit] : st.deletions) {
        bool inside = false;
        for (std::optional<NodeIndex> a = t.parent(n); a; a = t.parent(*a))
            if (*a == element) {
                inside = true;
                break;
            }
        // The edit is blanked to an empty replacement at offset 0 and not erased, because
        // deletions and pending lines refer to edits by index, and erasing one would shift those
        // after it.
        if (inside) edits[edit] = xml::Edit{"", 0, 0, op};
    }
    // The widened element is recorded, not the paragraph asked for, and its edit index is taken
    // before the push so that it names the edit added next.
    st.deleted.insert(element);
    st.deletions.emplace_back(element, edits.size());
    edits.push_back({"", t.node(element).start, t.node(element).end, op});
}

lib::Status insert_path(PlanState& s, std::size_t index, const script::Op& op) {
    const OdtModel& m = s.model;
    const xml::XmlTree& t = m.tree;
    const odf::OdfPrefixes& p = m.prefixes;
    const std::string ctx = op_text(index, op);
    // Works on a copy, so that dropping the optional keyword leaves the op intact.
    std::vector<script::Token> args = op.args;
    bool before = false;
    // The keyword must be unquoted; a quoted 'before' is read as the ref. Without a keyword the
    // text goes after.
    if (!args.empty() && !args[0].quoted && (args[0].text == "before" || args[0].text == "after")) {
        before = args[0].text == "before";
        args.erase(args.begin());
    }
    // The count is taken once the keyword is gone: "insert p3 'x'" and "insert before p3 'x'" both
    // leave two arguments, the ref and the text.
    if (op.args.empty() || args.size() != 2)
        return lib::fail("{}: usage: insert [before|after] <ref> 'text'", ctx);
    OdtRef ref = QP_TRY(script::op_context(resolve_ref(m, args[0].text), index, op));
    std::string label = ref_label(m, ref);
    const std::string& text = args[1].text;
    QP_CHECK(lib::with_context(lib::check_text(text), ctx));

    // Once cells and images are refused, whatever isn't a paragraph below is a table.
    if (ref.kind == OdtRef::Kind::cell || ref.kind == OdtRef::Kind::image)
        return lib::fail("{}: insert goes before or after a paragraph or table", ctx);
    std::string content = odf::write_text(p.text, text);
    std::string markup;
    NodeIndex point = ref.node;
    if (ref.kind == OdtRef::Kind::paragraph) {
        // A repeated cell is stored once but stands for several, so an edit in it would show in
        // each of them.
        QP_CHECK(lib::with_context(odf::repeated_cell_guard(m.tree, m.prefixes, ref.node, label), ctx));
        std::optional<std::string_view> style = text_attr(m, ref.node, "style-name");
        // The page start belongs to this paragraph, so text put ahead of it would fall outside the
        // page it opens.
        if (before && style && starts_page(m.registry, *style))
            return lib::fail("{}: {} starts a page style (it holds a page break or page layout); insert after it",
                             ctx, label);
        std::string attrs;
        if (style) {
            // The new paragraph takes the model's style unless an automatic style in the chain
            // carries a page mark, which would be repeated by copying it. Then the first
            // non-automatic style of the chain is used. With P7 automatic and breaking the page,
            // and Text_20_body behind it, the new paragraph gets Text_20_body. If the chain has no
            // such style, no style name is written.
            std::vector<const odf::OdfStyle*> chain = odf::style_chain(m.registry, "paragraph", *style);
            bool page_mark = std::any_of(chain.begin(), chain.end(), [](const odf::OdfStyle* st) {
                return st->automatic && (st->has_master_page || st->breaks_page);
            });
            std::optional<std::string> name(*style);
            if (page_mark) {
                name.reset();
                for (const odf::OdfStyle* st : chain)
                    if (!st->automatic) {
                        name = st->name;
                        break;
                    }
            }
            if (name) fmt::format_to(std::back_inserter(attrs), " {}style-name=\"{}\"", p.text, xml::escape_attr(*name));
        }
        // Copied so that a heading inserted next to a heading has the same level.
        if (std::optional<std::string_view> level = text_attr(m, ref.node, "outline-level"))
            fmt::format_to(std::back_inserter(attrs), " {}outline-level=\"{}\"", p.text, xml::escape_attr(*level));
        std::string_view qname = t.name(ref.node);
        // A sibling of its model: what the model declares itself comes along.
        attrs = xml::declarations_between(t, ref.node, t.node(ref.node).parent) + attrs;
        // Reusing the model's qualified name makes a heading's neighbour a heading and a
        // paragraph's a paragraph.
        markup = fmt::format("<{0}{1}>{2}</{0}>", qname, attrs, content);
        std::optional<NodeIndex> parent = t.parent(ref.node);
        if (parent && odf::is_element(t, *parent, p.text, "numbered-paragraph"))
            return lib::fail(lib::ErrorChain("inserting next to a numbered paragraph isn't supported yet").context(ctx));
        // Whether the text becomes a new list item depends on the model's place in its item. If an
        // item holds p4 and p5, inserting at p4, its first paragraph, makes a separate item before
        // or after the whole item, so "after p4" lands behind p5. Inserting at p5 adds a further
        // paragraph to the same item.
        if (parent && odf::is_element(t, *parent, p.text, "list-item")) {
            std::optional<NodeIndex> first;
            for (NodeIndex c : t.children(*parent))
                if (is_paragraph(m, c)) {
                    first = c;
                    break;
                }
            if (first == ref.node) {
                markup = fmt::format("<{0}list-item>{1}</{0}list-item>", p.text, markup);
                // The markup is now a whole item, so the insertion point must move from the
                // paragraph's edge to the item's edge; left inside, it would nest an item directly
                // in an item.
                point = *parent;
            }
        }
    } else {
        // Next to a table there is no paragraph to copy from, so the text goes into a plain
        // paragraph without a style name.
        markup = fmt::format("<{0}p>{1}</{0}p>", p.text, content);
    }
    // An insertion is a single byte offset, the outer edge of the chosen element. The region test
    // below is strict: with marks at 100 and 200, an insert at 150 is refused, while one at 100 or
    // 200 is allowed because it stays outside the change.
    std::size_t at = before ? t.node(point).start : t.node(point).end;
    // A paragraph put between the marks of a tracked change would become
    // part of it, and go if the change is rejected.
    for (const auto& [from, to] : m.change_regions)
        if (from < at && at < to)
            return lib::fail("{}: {} has tracked changes; accept or reject them in the editor first", ctx,
                             label);
    // Both indexes are taken before the pushes below, so they name this op's edit and its still
    // empty line. Moving this after either push would make that index point one too far.
    s.pending_refs.push_back({s.lines.size(), s.edits.size(), lib::quote_cut(text, 60)});
    s.edits.push_back({std::move(markup), at, at, index});
    // An empty line holds the op's place in the output order until the pending entry is worked
    // out.
    s.lines.emplace_back();
    note_shift(s, ref.node, label);
    return {};
}

lib::Status delete_path(PlanState& s, std::size_t index, const script::Op& op) {
    const OdtModel& m = s.model;
    const xml::XmlTree& t = m.tree;
    const std::string ctx = op_text(index, op);
    OdtRef ref = QP_TRY(script::op_context(resolve_ref(m, op.args[0].text), index, op));
    std::string label = ref_label(m, ref);
    switch (ref.kind) {
        case OdtRef::Kind::paragraph: {
            QP_CHECK(lib::with_context(odf::repeated_cell_guard(m.tree, m.prefixes, ref.node, label), ctx));
            // The tracked-change guard gets the whole run list, the note and comment guard only
            // the kept runs.
            odf::OdfRunList runs = odf::paragraph_runs(t, m.prefixes, ref.node);
            QP_CHECK(lib::with_context(tracked_guard(m, ref.node, runs, label), ctx));
            QP_CHECK(lib::with_context(note_or_comment_guard(m, runs.kept, label), ctx));
            // Deleting the paragraph would take its page style with it and change the layout of
            // what follows, so it is refused wherever the paragraph stands.
            std::optional<std::string_view> style = text_attr(m, ref.node, "style-name");
            if (style && starts_page(m.registry, *style))
                return lib::fail(lib::ErrorChain(fmt::format(
                                     "{} starts a new page style (it holds a page break or page "
                                     "layout), so it can't be deleted",
                                     label))
                                     .context(ctx));
            // The paragraphs the container keeps: not this one, and none an
            // earlier op of this call deleted (alone, or with its list).
            std::vector<OdtBlock> cell_blocks;
            // The body's block list is already in the model; for another container it is built
            // here. The local vector is declared outside the branch so that the pointer stays
            // valid through the count.
            const std::vector<OdtBlock>* container_blocks = &m.blocks;
            if (ref.container != m.body) {
                blocks(m, ref.container, cell_blocks);
                container_blocks = &cell_blocks;
            }
            // Tables don't count, so a container can't be left without a paragraph. In a cell with
            // two paragraphs, the first can be deleted while the second remains; deleting the
            // second in the same call then finds none left and fails.
            std::size_t others = 0;
            for (const OdtBlock& b : *container_blocks)
                if (b.kind == OdtBlock::Kind::paragraph && b.node != ref.node &&
                    !already_deleted(m, s.edit_state, b.node, ref.container))
                    ++others;
            if (others == 0)
                return lib::fail(lib::ErrorChain(fmt::format(
                                     "{0} is the only paragraph here; use replace {0} '' to empty it", label))
                                     .context(ctx));
            // The range removed may be wider than the paragraph, up to its whole list. This comes
            // after the checks, since it changes the shared deletion state.
            delete_block(s.edit_state, m, ref.node, s.edits, index);
            break;
        }
        case OdtRef::Kind::table: {
            // Every paragraph below the table, those of nested tables too.
            for (NodeIndex d : xml::descendants(t, ref.node)) {
                if (!is_paragraph(m, d)) continue;
                // The guards are given the table's label, so an error names the table the user
                // typed and not a paragraph inside it.
                odf::OdfRunList runs = odf::paragraph_runs(t, m.prefixes, d);
                QP_CHECK(lib::with_context(tracked_guard(m, d, runs, label), ctx));
                QP_CHECK(lib::with_context(note_or_comment_guard(m, runs.kept, label), ctx));
            }
            s.edits.push_back({"", t.node(ref.node).start, t.node(ref.node).end, index});
            break;
        }
        case OdtRef::Kind::cell:
        case OdtRef::Kind::image:
            return lib::fail("{}: delete takes a paragraph or table", ctx);
    }
    // The line can be written at once, because the label refers to the unedited document and the
    // deleted block has no new number to wait for.
    s.lines.push_back(fmt::format("- {}", label));
    note_shift(s, ref.node, label);
    return {};
}

// ---- style ----

std::string new_style_name(const std::vector<odf::OdfStyle>& styles,
                           const std::map<std::string, std::string>& clones) {
    // Tries QP1, QP2 and so on until one is free. Clones of this call are checked too, since they
    // exist only as planned edits and aren't in the registry. With QP1 in the document and QP2
    // cloned earlier in the call, the result is QP3.
    for (std::uint64_t n = 1;; ++n) {
        std::string candidate = fmt::format("QP{}", n);
        bool taken = std::any_of(styles.begin(), styles.end(),
                                 [&](const odf::OdfStyle& st) { return st.name == candidate; }) ||
                     std::any_of(clones.begin(), clones.end(),
                                 [&](const auto& kv) { return kv.second == candidate; });
        if (!taken) return candidate;
    }
}

lib::Status style_path(PlanState& s, std::size_t index, const script::Op& op) {
    const OdtModel& m = s.model;
    const xml::XmlTree& t = m.tree;
    const odf::OdfPrefixes& p = m.prefixes;
    const std::string ctx = op_text(index, op);
    OdtRef ref = QP_TRY(script::op_context(resolve_ref(m, op.args[0].text), index, op));
    std::string label = ref_label(m, ref);
    if (ref.kind != OdtRef::Kind::paragraph) return lib::fail("{}: style takes a paragraph", ctx);
    QP_CHECK(lib::with_context(odf::repeated_cell_guard(m.tree, m.prefixes, ref.node, label), ctx));
    QP_CHECK(lib::with_context(tracked_guard(m, ref.node, odf::paragraph_runs(t, p, ref.node), label), ctx));

    std::vector<lib::StyleCandidate> choices = style_choices(m.registry);
    const std::string& typed = op.args[1].text;
    std::optional<std::string> target = lib::resolve_style_name(choices, typed);
    if (!target) {
        std::string names;
        // At most twelve names are listed, which keeps the error short in documents with many
        // styles.
        for (std::size_t k = 0; k < choices.size() && k < 12; ++k) {
            if (k) names += ", ";
            names += lib::escape_controls(choices[k].name);
        }
        return lib::fail(lib::ErrorChain(fmt::format("no paragraph style '{}' in this document; it has: {}",
                                                     lib::escape_controls(typed), names))
                             .context(ctx));
    }
    // The first style in the target's chain that sets an outline level decides it, so a style
    // without a level of its own still counts as a heading style when one further along the chain
    // has it.
    std::optional<std::string> level;
    for (const odf::OdfStyle* st : odf::style_chain(m.registry, "paragraph", *target))
        if (st->default_outline_level) {
            level = st->default_outline_level;
            break;
        }
    bool heading = odf::is_element(t, ref.node, p.text, "h");
    // A target with an outline level needs a text:h and one without needs a text:p. Since only the
    // start tag's attributes are changed here, a mismatch is refused.
    if (heading != level.has_value()) {
        std::string which = std::string(node_label(m, ref.node).value_or("?"));
        return lib::fail(lib::ErrorChain(fmt::format(
                             "{} is a {}; turning it into a {} isn't supported (it changes the paragraph's element)",
                             which, heading ? "heading" : "plain paragraph", heading ? "plain paragraph" : "heading"))
                             .context(ctx));
    }

    // The target itself is the name to write unless the paragraph has direct formatting to keep,
    // in which case a clone's name replaces it below.
    std::string name = *target;
    std::optional<xml::Edit> clone_edit;
    std::optional<std::string_view> current = text_attr(m, ref.node, "style-name");
    const odf::OdfStyle* current_style = current ? m.registry.get("paragraph", *current) : nullptr;
    // An automatic style holds the paragraph's direct formatting. Naming the target alone would
    // lose it, so the automatic style is copied with the target as its parent.
    if (current_style && current_style->automatic) {
        std::optional<NodeIndex> autos = odf::child(t, t.root, p.office, "automatic-styles");
        std::optional<NodeIndex> element;
        if (autos)
            for (NodeIndex c : t.children(*autos)) {
                // Same name and the paragraph family: a text style may share the name.
                if (odf::is_element(t, c, p.style, "style") &&
                    xml::attr_by_prefixed_name(t, c, p.style, "name") == *current &&
                    xml::attr_by_prefixed_name(t, c, p.style, "family") == "paragraph") {
                    element = c;
                    break;
                }
            }
        // If the style's element isn't found in content.xml, there is nothing to copy and the
        // paragraph gets the target directly.
        if (element) {
            // One clone serves each pair of current and target style. Two P1 paragraphs set to
            // Quotations share the key "P1>Quotations": the first op creates QP1 and the second
            // reuses it without another insertion.
            std::string key = fmt::format("{}>{}", *current, *target);
            auto it = s.style_clones.find(key);
            if (it != s.style_clones.end()) {
                name = it->second;
            } else {
                std::string clone = new_style_name(m.registry.styles, s.style_clones);
                // The original element stays unchanged, because other paragraphs may still use it.
                std::string markup = odf::rewrite_element(
                    t, *element, {}, {{p.style + "name", clone}, {p.style + "parent-style-name", *target}});
                // The clone goes after the existing automatic styles. A self-closing container has
                // no inner end, so no position is passed.
                clone_edit = xml::insert_into_element(t, *autos, t.node(*autos).self_closing
                                                                     ? std::nullopt
                                                                     : std::optional<std::size_t>(t.node(*autos).inner_end),
                                                      markup, index);
                // Must be recorded before the next search for a name, or a second clone in this
                // call could get the same one.
                s.style_clones.emplace(key, clone);
                name = clone;
            }
        }
    }
    std::vector<std::pair<std::string, std::string>> pairs{{p.text + "style-name", name}};
    std::optional<std::string_view> own_level = text_attr(m, ref.node, "outline-level");
    // The level is written only when it differs or is missing: a level 1 heading given a level 2
    // style gets 2, while one already at 2 keeps its attribute as it is.
    if (level && own_level != *level) pairs.emplace_back(p.text + "outline-level", *level);
    std::string tag = odf::rewrite_start_tag(xml::start_tag_source(t, ref.node), {}, pairs);
    if (clone_edit) s.edits.push_back(std::move(*clone_edit));
    // The range runs from the element's start to the start of its content, so the text and inline
    // markup aren't touched.
    s.edits.push_back({std::move(tag), t.node(ref.node).start, t.node(ref.node).inner_start, index});

    const odf::OdfStyle* target_style = m.registry.get("paragraph", *target);
    // The display name is preferred for the change line; without one, the encoded internal name is
    // decoded.
    std::string shown = target_style && target_style->display_name ? *target_style->display_name
                                                                   : odf::decode_style_name(*target);
    std::optional<std::string> marker = lib::style_tag(shown, lib::ODT_PLAIN_STYLES);
    // A style with no marker is shown as "normal". No shift is noted, since a style change neither
    // adds nor removes a block.
    s.lines.push_back(fmt::format("~ {} {}", label, marker ? lib::escape_controls(*marker) : "normal"));
    return {};
}

}  // namespace odt
