// Building the tree over a part's bytes, and reading it.

#include <algorithm>
#include <cstring>
#include <new>

#include "lib/text_fns.hpp"
#include "lib/utf8.hpp"
#include "xml/budget.hpp"
#include "xml/reader.hpp"
#include "xml/xml.hpp"

namespace xml {

namespace {

constexpr std::size_t BOM_LEN = 3;
constexpr std::size_t RESERVE_CAP = 0x1FFFF0;
// Offsets and indices are 32-bit; NO_NODE and one past the end must fit.
constexpr std::size_t MAX_PART = 0xFFFFFFFEu;

// Start tags are nearly always ASCII; check eight bytes at a time before
// falling back to the full decoder.
bool tag_is_utf8(std::string_view s) {
    const char* p = s.data();
    std::size_t n = s.size(), i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ull) return lib::is_valid_utf8(s.substr(i));
    }
    for (; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) & 0x80) return lib::is_valid_utf8(s.substr(i));
    return true;
}

// The number of '<' that do not open an end tag: start and empty-element
// tags, plus the few comments, declarations and CDATA sections. Counting
// them, rather than halving every '<', keeps parts full of empty elements
// (a Word body's run properties) from outgrowing their arena.
std::size_t count_opening_lt(std::string_view s) {
    std::size_t count = 0;
    const char* p = s.data();
    const char* e = p + s.size();
    while (p < e) {
        const void* f = std::memchr(p, '<', static_cast<std::size_t>(e - p));
        if (!f) break;
        p = static_cast<const char*>(f) + 1;
        if (p == e || *p != '/') ++count;
    }
    return count;
}

bool ends_with_name(std::string_view qname, std::string_view prefix, std::string_view local) {
    return qname.size() == prefix.size() + local.size() && qname.starts_with(prefix) &&
           qname.ends_with(local);
}

lib::Result<XmlTree> parse_unguarded(std::string_view bytes) {
    if (bytes.size() > MAX_PART)
        return lib::fail("XML part of {} bytes is too large to parse (the limit is 4 GiB)", bytes.size());
    std::size_t mark = 0;
    if (bytes.size() >= BOM_LEN && bytes.compare(0, BOM_LEN, "\xEF\xBB\xBF") == 0) mark = BOM_LEN;

    XmlTree tree;
    tree.src = bytes;
    // The up-front reservation is bounded by the part's size as well as by a
    // fixed count, so that '<' bytes inside comments or CDATA cannot make it
    // huge, while a large part is not copied over and over as its arena grows.
    // Every element opens with such a '<', so their count bounds what the
    // tree, and any model built over it, will take; it is charged to the
    // request before anything is allocated.
    const std::size_t opening = count_opening_lt(bytes);
    QP_CHECK(charge_elements(bytes, opening));
    std::size_t reserve = std::min(opening, std::max(RESERVE_CAP, bytes.size() / 16)) + 16;
    tree.nodes.reserve(reserve);
    tree.attr_slots.reserve(reserve);

    std::vector<OpenElement> open;
    open.reserve(64);
    NodeIndex root = NO_NODE;
    detail::Reader rd(bytes.substr(mark));
    for (;;) {
        detail::Event ev = rd.next();
        std::size_t p = ev.pos + mark;
        switch (ev.kind) {
        case detail::EventKind::start: {
            if (open.size() >= MAX_DEPTH)
                return lib::fail("XML nested too deep (more than {} levels) near byte {}", MAX_DEPTH, p);
            NodeIndex i = QP_TRY(push_element(tree, open, root, bytes,
                                              StartTag{ev.tag, ev.name_len}, p, false));
            tree.nodes[i].inner_start = static_cast<std::uint32_t>(ev.end + mark);
            open.push_back(OpenElement{i, NO_NODE});
            break;
        }
        case detail::EventKind::empty: {
            NodeIndex i = QP_TRY(push_element(tree, open, root, bytes,
                                              StartTag{ev.tag, ev.name_len}, p, true));
            Node& nd = tree.nodes[i];
            nd.inner_start = nd.inner_end = nd.end = static_cast<std::uint32_t>(ev.end + mark);
            break;
        }
        case detail::EventKind::end: {
            if (open.empty()) return lib::fail("unbalanced XML");
            Node& nd = tree.nodes[open.back().node];
            open.pop_back();
            nd.inner_end = static_cast<std::uint32_t>(p);
            nd.end = static_cast<std::uint32_t>(ev.end + mark);
            break;
        }
        case detail::EventKind::eof:
            if (!open.empty())
                return lib::fail("XML ended inside <{}>", lib::escape_controls(tree.name(open.back().node)));
            if (root == NO_NODE) return lib::fail("XML part has no root element");
            tree.root = root;
            return tree;
        case detail::EventKind::error:
            return lib::Failure{reader_error(p, rd.error())};
        default:
            break;
        }
    }
}

}  // namespace

lib::ErrorChain reader_error(std::size_t pos, std::string_view message) {
    return lib::ErrorChain(fmt::format("XML error near byte {}: {}", pos, message));
}

lib::Result<NodeIndex> push_element(XmlTree& tree, std::vector<OpenElement>& open,
                                    NodeIndex& root, std::string_view src,
                                    const StartTag& tag, std::size_t pos, bool self_closing) {
    std::size_t len = tag.bytes.size();
    if (pos >= src.size() || len > src.size() - pos - 1 || tag.name_len > len ||
        src.size() > MAX_PART)
        return lib::fail("XML error near byte {}", pos);
    std::string_view text = src.substr(pos + 1, len);
    if (!tag_is_utf8(text)) return lib::fail("XML error near byte {}", pos);
    if (tree.nodes.size() >= NO_NODE - 1 || tree.attr_slots.size() >= 0xFFFFFFFFu - len)
        return lib::fail("XML part has too many elements near byte {}", pos);
    if (len >= 0x80000000u) return lib::fail("XML start tag too long near byte {}", pos);

    Node nd;
    nd.start = nd.inner_start = nd.inner_end = nd.end = static_cast<std::uint32_t>(pos);
    nd.name_len = static_cast<std::uint32_t>(tag.name_len);
    nd.self_closing = self_closing;
    nd.attr_begin = static_cast<std::uint32_t>(tree.attr_slots.size());

    detail::AttrIter it(text, tag.name_len);
    std::string_view name, raw;
    for (;;) {
        auto step = it.next(name, raw);
        if (step == detail::AttrIter::Step::done) break;
        if (step == detail::AttrIter::Step::error) return lib::fail(it.error());
        AttrSlot slot;
        slot.name_off = static_cast<std::uint32_t>(name.data() - src.data());
        slot.name_len = static_cast<std::uint32_t>(name.size());
        slot.value_off = static_cast<std::uint32_t>(raw.data() - src.data());
        slot.value_len = static_cast<std::uint32_t>(raw.size());
        if (detail::find_byte(raw.data(), raw.data() + raw.size(), '&') != raw.data() + raw.size()) {
            std::size_t mark = tree.owned_text.size();
            if (unescape(raw, tree.owned_text) && tree.owned_text.size() - mark < 0x80000000u &&
                mark <= 0xFFFFFFFFu) {
                slot.value_off = static_cast<std::uint32_t>(mark);
                slot.value_len = static_cast<std::uint32_t>(tree.owned_text.size() - mark);
                slot.owned = 1;
            } else {
                tree.owned_text.resize(mark);  // keep the raw value as written
            }
        }
        if (tree.attr_slots.size() == tree.attr_slots.capacity()) {
            // Attributes are not bounded by the element count: the records'
            // next growth is charged before it is taken.
            const std::size_t room = std::max<std::size_t>(tree.attr_slots.capacity(), 16);
            QP_CHECK(charge_memory(src, room * sizeof(AttrSlot)));
        }
        tree.attr_slots.push_back(slot);
        ++nd.attr_count;
    }

    NodeIndex idx = static_cast<NodeIndex>(tree.nodes.size());
    if (!open.empty()) {
        OpenElement& top = open.back();
        nd.parent = top.node;
        if (top.last_child == NO_NODE)
            tree.nodes[top.node].first_child = idx;
        else
            tree.nodes[top.last_child].next_sibling = idx;
        top.last_child = idx;
    } else if (root == NO_NODE) {
        root = idx;
    }
    tree.nodes.push_back(nd);
    return idx;
}

lib::Result<XmlTree> parse(std::string_view bytes) {
    // Parts come from untrusted packages: running out of memory on a huge one
    // is an error of this request, not a crash.
    std::optional<RequestBudget> own;
    if (!RequestBudget::active()) own.emplace();
    try {
        return parse_unguarded(bytes);
    } catch (const std::bad_alloc&) {
        return lib::fail("out of memory while parsing an XML part of {} bytes", bytes.size());
    } catch (const std::length_error&) {
        return lib::fail("out of memory while parsing an XML part of {} bytes", bytes.size());
    }
}

std::string_view name_prefix(std::string_view qname) {
    std::size_t c = qname.find(':');
    return c == std::string_view::npos ? std::string_view() : qname.substr(0, c + 1);
}

std::string_view local_name_of(std::string_view qname) {
    std::size_t c = qname.rfind(':');
    return c == std::string_view::npos ? qname : qname.substr(c + 1);
}

// ---- child ranges ----

bool ChildRange::matches(NodeIndex i) const {
    switch (filter_) {
    case Filter::all:
        return true;
    case Filter::local_name:
        return local_name_of(tree_->name(i)) == local_;
    case Filter::prefixed_name:
        return ends_with_name(tree_->name(i), prefix_, local_);
    }
    return false;
}

ChildRange::iterator ChildRange::begin() const {
    iterator it(this, tree_->nodes[parent_].first_child);
    it.settle();
    return it;
}

void ChildRange::iterator::settle() {
    while (cur_ != NO_NODE && !range_->matches(cur_)) cur_ = range_->tree_->nodes[cur_].next_sibling;
}

ChildRange::iterator& ChildRange::iterator::operator++() {
    cur_ = range_->tree_->nodes[cur_].next_sibling;
    settle();
    return *this;
}

// ---- accessors ----

std::optional<std::string_view> attr(const XmlTree& tree, NodeIndex node, std::string_view name) {
    for (const Attr& a : tree.attrs(node))
        if (a.name == name) return a.value;
    return std::nullopt;
}

std::optional<std::string_view> attr_by_local_name(const XmlTree& tree, NodeIndex node,
                                                   std::string_view local) {
    for (const Attr& a : tree.attrs(node))
        if (local_name_of(a.name) == local) return a.value;
    return std::nullopt;
}

std::optional<std::string_view> attr_by_prefixed_name(const XmlTree& tree, NodeIndex node,
                                                       std::string_view prefix,
                                                       std::string_view local) {
    for (const Attr& a : tree.attrs(node))
        if (ends_with_name(a.name, prefix, local)) return a.value;
    return std::nullopt;
}

std::string_view local_name(const XmlTree& tree, NodeIndex node) {
    return local_name_of(tree.name(node));
}

std::optional<NodeIndex> child_by_local_name(const XmlTree& tree, NodeIndex node,
                                             std::string_view local) {
    ChildRange r = children_by_local_name(tree, node, local);
    auto it = r.begin();
    if (it == r.end()) return std::nullopt;
    return *it;
}

ChildRange children_by_local_name(const XmlTree& tree, NodeIndex node, std::string_view local) {
    return ChildRange(tree, node, ChildRange::Filter::local_name, {}, local);
}

ChildRange children_by_prefixed_name(const XmlTree& tree, NodeIndex node,
                                     std::string_view prefix, std::string_view local) {
    return ChildRange(tree, node, ChildRange::Filter::prefixed_name, prefix, local);
}

std::vector<NodeIndex> collect_children_by_prefixed_name(const XmlTree& tree, NodeIndex node,
                                                         std::string_view prefix,
                                                         std::string_view local) {
    std::vector<NodeIndex> out;
    for (NodeIndex c : children_by_prefixed_name(tree, node, prefix, local)) {
        if (out.empty()) out.reserve(4);
        out.push_back(c);
    }
    return out;
}

std::vector<NodeIndex> descendants(const XmlTree& tree, NodeIndex node) {
    // Nodes are numbered in start-tag order, so the descendants are exactly
    // the nodes after this one whose start tags lie before its end.
    std::vector<NodeIndex> out;
    const std::uint32_t end = tree.nodes[node].end;
    std::size_t last = node + 1;
    while (last < tree.nodes.size() && tree.nodes[last].start < end) ++last;
    out.reserve(last - node - 1);
    for (std::size_t i = node + 1; i < last; ++i) out.push_back(static_cast<NodeIndex>(i));
    return out;
}

std::string inner_text(const XmlTree& tree, NodeIndex node) {
    const Node& nd = tree.nodes[node];
    if (nd.self_closing) return {};
    std::string_view text = tree.src.substr(nd.inner_start, nd.inner_end - nd.inner_start);
    if (!lib::is_valid_utf8(text)) return {};
    static constexpr std::string_view open = "<![CDATA[", close = "]]>";
    if (text.size() >= open.size() + close.size() && text.starts_with(open) && text.ends_with(close))
        return std::string(text.substr(open.size(), text.size() - open.size() - close.size()));
    if (text.find('&') == std::string_view::npos) return std::string(text);
    std::string out;
    if (unescape(text, out)) return out;
    return std::string(text);
}

std::string_view start_tag_source(const XmlTree& tree, NodeIndex node) {
    const Node& nd = tree.nodes[node];
    std::string_view s = tree.src.substr(nd.start, nd.inner_start - nd.start);
    return lib::is_valid_utf8(s) ? s : std::string_view();
}

// ---- references ----

namespace {

bool resolve_char_ref(std::string_view digits, bool hex, std::string& out) {
    if (digits.empty()) return false;
    std::uint32_t v = 0;
    for (char c : digits) {
        unsigned d;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        v = v * (hex ? 16 : 10) + d;
        if (v > 0x10FFFF) return false;
    }
    if (v == 0 || (v >= 0xD800 && v <= 0xDFFF)) return false;
    lib::append_utf8(out, static_cast<char32_t>(v));
    return true;
}

}  // namespace

bool unescape(std::string_view in, std::string& out) {
    out.reserve(out.size() + in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        std::size_t amp = in.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(in.substr(i));
            break;
        }
        out.append(in.substr(i, amp - i));
        std::size_t semi = in.find(';', amp + 1);
        if (semi == std::string_view::npos) return false;
        std::string_view ref = in.substr(amp + 1, semi - amp - 1);
        if (ref == "lt") out += '<';
        else if (ref == "gt") out += '>';
        else if (ref == "amp") out += '&';
        else if (ref == "apos") out += '\'';
        else if (ref == "quot") out += '"';
        else if (ref.starts_with("#x")) {
            if (!resolve_char_ref(ref.substr(2), true, out)) return false;
        } else if (ref.starts_with('#')) {
            if (!resolve_char_ref(ref.substr(1), false, out)) return false;
        } else {
            return false;
        }
        i = semi + 1;
    }
    return true;
}

}  // namespace xml
