// The markup new deck text is written in: runs and breaks for a text, whole
// paragraphs modelled on an existing one, and the run properties new text
// takes over from its neighbours, never their hyperlinks, so that new text
// does not silently become a link.

#include <algorithm>

#include <fmt/format.h>

#include "lib/utf8.hpp"
#include "pptx/plan.hpp"

namespace pptx {

namespace {

// Callers put the prefix straight in front of a local name, so it has to include its colon.
std::string_view prefix_of(const PptxPart& part, NodeIndex node) {
    return xml::name_prefix(part.tree.name(node));
}

}  // namespace

// Splits the text at line feeds and writes a run for each non-empty piece: "a\n\nb" becomes run,
// break, break, run. Empty text gives empty markup. The rpr is inserted as it stands, so it must
// already be finished markup, while the text is escaped here.
std::string runs_xml(std::string_view prefix, std::string_view text, std::string_view rpr) {
    std::string out;
    std::size_t from = 0;
    bool first = true;
    while (true) {
        std::size_t lf = text.find('\n', from);
        std::string_view piece = text.substr(from, lf == std::string_view::npos ? lf : lf - from);
        // The break goes before every piece but the first, so there are as many breaks as line
        // feeds, including those at the start or end of the text.
        if (!first) {
            if (rpr.empty()) fmt::format_to(std::back_inserter(out), "<{}br/>", prefix);
            else fmt::format_to(std::back_inserter(out), "<{0}br>{1}</{0}br>", prefix, rpr);
        }
        first = false;
        if (!piece.empty())
            fmt::format_to(std::back_inserter(out), "<{0}r>{1}<{0}t>{2}</{0}t></{0}r>", prefix, rpr,
                           xml::escape_text(piece));
        if (lf == std::string_view::npos) break;
        from = lf + 1;
    }
    return out;
}

// Looks at direct children only, which is where run properties hold their links.
std::vector<NodeIndex> link_children(const PptxPart& part, NodeIndex element) {
    std::vector<NodeIndex> out;
    for (NodeIndex c : part.tree.children(element)) {
        std::string_view local = xml::local_name(part.tree, c);
        if (local == "hlinkClick" || local == "hlinkMouseOver") out.push_back(c);
    }
    return out;
}

std::string copy_without_links(const PptxPart& part, NodeIndex element) {
    return xml::source_without(part.tree, element, link_children(part, element));
}

// Renames the outer element, so the markup must begin with it: the first opening and the last
// closing tag are changed. The opening pattern has no ">" because attributes may follow the name.
std::string rename_element(std::string_view markup, std::string_view old_name,
                           std::string_view new_name) {
    std::string out(markup);
    const std::string open = fmt::format("<{}", old_name);
    std::size_t at = out.find(open);
    if (at != std::string::npos) out.replace(at, open.size(), fmt::format("<{}", new_name));
    const std::string close = fmt::format("</{}>", old_name);
    // A self-closing element has no closing tag; the search then finds nothing and only the
    // opening is renamed.
    at = out.rfind(close);
    if (at != std::string::npos) out.replace(at, close.size(), fmt::format("</{}>", new_name));
    return out;
}

// The first run or field decides alone: if it has no rPr the result is empty, and later runs are
// not asked. Only a paragraph without runs and fields falls back to its endParaRPr, renamed so
// that it can stand in a run.
std::string copy_rpr(const PptxPart& part, NodeIndex paragraph) {
    for (const PptxParagraphItem& item : paragraph_items(part, paragraph)) {
        if (item.kind == PptxParagraphItem::Kind::line_break) continue;
        std::optional<NodeIndex> rpr = xml::child_by_local_name(part.tree, item.node, "rPr");
        // The copy goes into runs of the paragraph: what the run declares
        // for it must come along.
        return rpr ? xml::with_attributes(copy_without_links(part, *rpr),
                                          xml::declarations_between(part.tree, item.node, paragraph))
                   : std::string();
    }
    std::optional<NodeIndex> end = xml::child_by_local_name(part.tree, paragraph, "endParaRPr");
    if (!end) return {};
    std::string_view p = prefix_of(part, paragraph);
    return rename_element(copy_without_links(part, *end), fmt::format("{}endParaRPr", p),
                          fmt::format("{}rPr", p));
}

// The way back from copy_rpr's fallback. The rpr must carry the same prefix, since the rename
// searches for the prefixed name.
std::string end_para_rpr(std::string_view prefix, std::string_view rpr) {
    if (rpr.empty()) return {};
    return rename_element(rpr, fmt::format("{}rPr", prefix), fmt::format("{}endParaRPr", prefix));
}

std::string new_paragraph_xml(const PptxPart& part, NodeIndex model, std::string_view line) {
    const xml::XmlTree& t = part.tree;
    std::string_view p = prefix_of(part, model);
    std::string ppr;
    // The paragraph properties are copied byte for byte from the source, so level, bullet and
    // alignment stay as in the model.
    if (std::optional<NodeIndex> n = xml::child_by_local_name(t, model, "pPr"))
        ppr = std::string(t.src.substr(t.node(*n).start, t.node(*n).end - t.node(*n).start));
    std::string rpr = copy_rpr(part, model);
    // A sibling of the model: the declarations the model makes itself (its
    // prefix's among them) must come along.
    const std::string decls = xml::declarations_between(t, model, t.node(model).parent);
    // An empty line gets no run. Its run properties go into endParaRPr instead, so the empty
    // paragraph still keeps the format of its model.
    if (!line.empty())
        return fmt::format("<{0}p{4}>{1}<{0}r>{2}<{0}t>{3}</{0}t></{0}r></{0}p>", p, ppr, rpr,
                           xml::escape_text(line), decls);
    return fmt::format("<{0}p{3}>{1}{2}</{0}p>", p, ppr, end_para_rpr(p, rpr), decls);
}

// Every line is modelled on the same paragraph and makes exactly one; new_paragraph_xml does not
// split at line feeds, so the lines have to be split beforehand.
std::string new_paragraphs_xml(const PptxPart& part, NodeIndex model,
                               const std::vector<std::string_view>& lines) {
    std::string out;
    for (std::string_view line : lines) out += new_paragraph_xml(part, model, line);
    return out;
}

std::string text_element_xml(const PptxPart& part, NodeIndex t, std::string_view text) {
    const xml::XmlTree& tree = part.tree;
    const xml::Node& n = tree.node(t);
    // A self-closing tag can't take content, so an opening tag is built from the name. Otherwise
    // the source from the element's start to its content is reused, which keeps attributes such as
    // xml:space.
    std::string start = n.self_closing ? fmt::format("<{}>", tree.name(t))
                                       : std::string(tree.src.substr(n.start, n.inner_start - n.start));
    return fmt::format("{}{}</{}>", start, xml::escape_text(text), tree.name(t));
}

}  // namespace pptx
