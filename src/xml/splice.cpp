// Escaping, inserting into elements and the splice engine.

#include <algorithm>
#include <new>
#include <numeric>

#include "xml/reader.hpp"
#include "xml/xml.hpp"

namespace xml {

namespace {

// Escapes characters for XML text and attribute values, and rewrites a part by replacing byte
// ranges of its source. An Edit holds a half-open range and its new text; insert_into_element
// derives one from a parsed tree, and splice applies a batch in one left-to-right pass. Offsets
// therefore refer to the part as it was before any edit of the batch. Bad ranges, overlaps and
// exhausted memory come back as failed results, with no partial output.
template <bool Attribute>
Escaped escape(std::string_view text) {
    auto replacement = [](char c) -> std::string_view {
        switch (c) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        // XML readers turn a raw CR into LF, so only a reference keeps it.
        case '\r': return "&#13;";
        case '"': return Attribute ? "&quot;" : std::string_view();
        case '\'': return Attribute ? "&apos;" : std::string_view();
        default: return {};
        }
    };
    std::size_t i = 0;
    while (i < text.size() && replacement(text[i]).empty()) ++i;
    if (i == text.size()) return Escaped(text);
    std::string out;
    out.reserve(text.size() + 16);
    out.append(text.substr(0, i));
    std::size_t run = i;  // start of the stretch not yet copied
    for (; i < text.size(); ++i) {
        std::string_view r = replacement(text[i]);
        if (r.empty()) continue;
        // For "a<b" the first stretch is "a", this append is empty, "&lt;" follows, and the final
        // append after the loop adds "b".
        out.append(text.substr(run, i - run));
        out.append(r);
        run = i + 1;
    }
    out.append(text.substr(run));
    return Escaped(std::move(out));
}

lib::Result<Spliced> splice_unguarded(std::string_view part, std::span<const Edit> edits) {
    // A range outside the part or running backwards is a planner's fault;
    // refuse it rather than copy out of bounds.
    for (std::size_t k = 0; k < edits.size(); ++k) {
        const Edit& e = edits[k];
        if (e.end < e.start)
            return lib::fail("internal error: edit {} of op {} ends at byte {} before its start at byte {}",
                             k + 1, e.op + 1, e.end, e.start);
        if (e.end > part.size())
            return lib::fail("internal error: edit {} of op {} covers bytes {} to {}, beyond the part's {} bytes",
                             k + 1, e.op + 1, e.start, e.end, part.size());
    }
    std::vector<std::size_t> order(edits.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // At equal starts the shorter range goes first, so an insertion at 10 precedes a replacement
    // of 10 to 20; the other way round, the cursor would already be at 20 and the insertion
    // refused. Full ties keep the caller's order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const Edit& x = edits[a];
        const Edit& y = edits[b];
        if (x.start != y.start) return x.start < y.start;
        if (x.end != y.end) return x.end < y.end;
        return x.op < y.op;
    });

    Spliced out;
    out.bytes.reserve(part.size() + 256);
    out.starts.assign(edits.size(), 0);
    std::size_t cursor = 0;
    const Edit* prev = nullptr;
    for (std::size_t k : order) {
        const Edit& e = edits[k];
        // Ranges may touch: after an edit of 5 to 9, one starting at 9 passes and one starting at
        // 8 fails.
        if (prev && e.start < cursor) {
            std::size_t a = prev->op + 1, b = e.op + 1;
            return lib::fail("ops {} and {} edit the same element; run them in separate `do` calls",
                             std::min(a, b), std::max(a, b));
        }
        out.bytes.append(part.substr(cursor, e.start - cursor));
        // Indexed by the caller's order, not the sorted one: where this edit's text begins in the
        // output.
        out.starts[k] = out.bytes.size();
        out.bytes.append(e.text);
        cursor = e.end;
        prev = &e;
    }
    out.bytes.append(part.substr(cursor));
    return out;
}

}  // namespace

Escaped escape_text(std::string_view text) { return escape<false>(text); }
Escaped escape_attr(std::string_view text) { return escape<true>(text); }

Edit insert_into_element(const XmlTree& tree, NodeIndex node, std::optional<std::size_t> offset,
                         std::string_view content, std::size_t op) {
    const Node& nd = tree.nodes[node];
    Edit e;
    e.op = op;
    // The offset counts from the start of the part, and the content goes in unescaped.
    if (!nd.self_closing) {
        e.start = e.end = offset.value_or(nd.inner_start);
        e.text = std::string(content);
        return e;
    }
    // With no inner range to insert into, the whole element is replaced and the offset ignored:
    // `<a b="1" />` becomes `<a b="1">content</a>`. Two such edits of one element overlap, so
    // splice refuses them.
    std::string_view head = start_tag_source(tree, node);
    while (head.ends_with("/>")) head.remove_suffix(2);
    while (!head.empty() && detail::is_space(static_cast<unsigned char>(head.back()))) head.remove_suffix(1);
    e.start = nd.start;
    e.end = nd.end;
    e.text = fmt::format("{}>{}</{}>", head, content, tree.name(node));
    return e;
}

lib::Result<Spliced> splice(std::string_view part, std::span<const Edit> edits) {
    try {
        return splice_unguarded(part, edits);
    } catch (const std::bad_alloc&) {
        return lib::fail("out of memory while editing an XML part of {} bytes", part.size());
    } catch (const std::length_error&) {
        return lib::fail("out of memory while editing an XML part of {} bytes", part.size());
    }
}

lib::Result<std::string> apply_edits(std::string_view part, std::vector<Edit> edits) {
    Spliced s = QP_TRY(splice(part, edits));
    // A member is not moved implicitly on return; without the move the bytes would be copied.
    return std::move(s.bytes);
}

}  // namespace xml
