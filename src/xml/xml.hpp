#pragma once
// XML parts as trees over their bytes as read, text and attribute escaping,
// byte splicing and the well-formedness check.
//
// Nothing here re-serialises XML: a tree only remembers where each element's
// tags and content lie in the part's bytes, and a change is a byte edit on
// those same bytes. Text, comments, processing instructions, CDATA sections
// and declarations are not nodes; their bytes are read between the offsets of
// the elements around them.
//
// Offsets are 32-bit: a part larger than 4 GiB is refused by `parse`, which
// keeps each node small enough that parts with millions of elements fit.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "lib/error.hpp"

namespace xml {

// A node is named by its index in `XmlTree::nodes`.
using NodeIndex = std::uint32_t;
inline constexpr NodeIndex NO_NODE = 0xFFFFFFFFu;

// At most this many elements may be open at once.
inline constexpr std::size_t MAX_DEPTH = 256;

// One attribute. `name` is the qualified name as written, a slice of the part.
// `value` has its references resolved: it borrows the part's bytes when the
// value holds no reference (or when resolving them failed, then it is the raw
// value as written) and points into text owned by the tree otherwise.
// Attributes are made on demand from the tree's compact records.
struct Attr {
    std::string_view name;
    std::string_view value;
};

// One element. Offsets index the part's bytes as read (a byte-order mark
// counted):
//   start        the '<' of the start tag
//   inner_start  just after the '>' of the start tag
//   inner_end    the '<' of the end tag
//   end          just after the '>' of the end tag
// For an empty-element tag (self_closing) inner_start, inner_end and end are
// all just after the "/>". The element's name begins at start + 1.
// Children form a list linked through first_child / next_sibling in document
// order; attributes are the records [attr_begin, attr_begin + attr_count) of
// `XmlTree::attr_slots`.
struct Node {
    NodeIndex parent = NO_NODE;
    NodeIndex first_child = NO_NODE;
    NodeIndex next_sibling = NO_NODE;
    std::uint32_t attr_begin = 0;
    std::uint32_t attr_count = 0;
    std::uint32_t name_len = 0;
    std::uint32_t start = 0;
    std::uint32_t inner_start = 0;
    std::uint32_t inner_end = 0;
    std::uint32_t end = 0;
    bool self_closing = false;
};

struct XmlTree;

// The compact record behind one attribute: offsets into the part (the name,
// and the value unless `owned`) or into `XmlTree::owned_text` (the value when
// references were resolved).
struct AttrSlot {
    std::uint32_t name_off = 0;
    std::uint32_t name_len = 0;
    std::uint32_t value_off = 0;
    std::uint32_t value_len : 31 = 0;
    std::uint32_t owned : 1 = 0;
};

// The attributes of one node in source order, made as `Attr` on access.
class AttrRange {
public:
    class iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Attr;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Attr;

        iterator() = default;
        Attr operator*() const { return (*range_)[k_]; }
        iterator& operator++() { ++k_; return *this; }
        iterator operator++(int) { iterator o = *this; ++k_; return o; }
        bool operator==(const iterator& o) const { return k_ == o.k_; }

    private:
        friend class AttrRange;
        iterator(const AttrRange* r, std::size_t k) : range_(r), k_(k) {}
        const AttrRange* range_ = nullptr;
        std::size_t k_ = 0;
    };

    AttrRange(const XmlTree& tree, std::uint32_t begin, std::uint32_t count)
        : tree_(&tree), begin_(begin), count_(count) {}
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    Attr operator[](std::size_t k) const;
    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, count_); }

private:
    const XmlTree* tree_;
    std::uint32_t begin_;
    std::uint32_t count_;
};

// The element children of a node in document order, optionally only those
// with a given local name or a given prefix + local name.
class ChildRange {
public:
    enum class Filter : std::uint8_t { all, local_name, prefixed_name };

    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = NodeIndex;
        using difference_type = std::ptrdiff_t;
        using pointer = const NodeIndex*;
        using reference = NodeIndex;

        iterator() = default;
        NodeIndex operator*() const { return cur_; }
        iterator& operator++();
        iterator operator++(int) {
            iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const iterator& o) const { return cur_ == o.cur_; }

    private:
        friend class ChildRange;
        iterator(const ChildRange* range, NodeIndex cur) : range_(range), cur_(cur) {}
        void settle();
        const ChildRange* range_ = nullptr;
        NodeIndex cur_ = NO_NODE;
    };

    ChildRange(const XmlTree& tree, NodeIndex parent, Filter filter = Filter::all,
               std::string_view prefix = {}, std::string_view local = {})
        : tree_(&tree), parent_(parent), filter_(filter), prefix_(prefix), local_(local) {}

    iterator begin() const;
    iterator end() const { return iterator(this, NO_NODE); }
    bool empty() const { return begin() == end(); }

private:
    bool matches(NodeIndex i) const;
    const XmlTree* tree_;
    NodeIndex parent_;
    Filter filter_;
    std::string_view prefix_;
    std::string_view local_;
};

// One parsed part. It borrows the bytes it was parsed from and must not
// outlive them. Move-only, as a copy of a large tree is never wanted.
struct XmlTree {
    std::string_view src;            // the bytes given to parse, mark included
    std::vector<Node> nodes;         // one per element, in start-tag order
    NodeIndex root = NO_NODE;        // the first top-level element (node 0)
    std::vector<AttrSlot> attr_slots;  // every node's attributes, in source order
    std::string owned_text;            // attribute values with references resolved
    // For a part that names a namespace by other prefixes (or none) than its
    // readers look it up by: each such lookup prefix (with its colon) and the
    // namespace it stands for. A lookup by prefixed name then also finds a
    // name whose prefix is bound to that namespace where it stands. Empty
    // for most parts, whose lookups stay a byte comparison.
    std::vector<std::pair<std::string, std::string>> prefix_namespaces;

    XmlTree() = default;
    XmlTree(XmlTree&&) noexcept = default;
    XmlTree& operator=(XmlTree&&) noexcept = default;
    XmlTree(const XmlTree&) = delete;
    XmlTree& operator=(const XmlTree&) = delete;

    std::size_t size() const { return nodes.size(); }
    const Node& node(NodeIndex i) const { return nodes[i]; }
    // The qualified name exactly as written in the start tag.
    std::string_view name(NodeIndex i) const {
        return src.substr(nodes[i].start + 1, nodes[i].name_len);
    }
    AttrRange attrs(NodeIndex i) const {
        return AttrRange(*this, nodes[i].attr_begin, nodes[i].attr_count);
    }
    ChildRange children(NodeIndex i) const { return ChildRange(*this, i); }
    std::optional<NodeIndex> parent(NodeIndex i) const {
        if (nodes[i].parent == NO_NODE) return std::nullopt;
        return nodes[i].parent;
    }
};

// ---- the XML tree ----

// The tag bytes of a start or empty-element event: everything between '<'
// and '>' without the trailing '/' of an empty-element tag, and the length
// of the name at their front.
struct StartTag {
    std::string_view bytes;
    std::size_t name_len = 0;
};

// One entry of the open-element stack of a parse.
struct OpenElement {
    NodeIndex node = NO_NODE;
    NodeIndex last_child = NO_NODE;
};

// Parses one part. The bytes must stay alive and unchanged while the tree is
// used.
lib::Result<XmlTree> parse(std::string_view bytes);
// The same, building the new tree in the memory of `reuse`, a tree that is no
// longer wanted (of an earlier version of the same part, say): a large part
// then costs no fresh pages for its arena.
lib::Result<XmlTree> parse(std::string_view bytes, XmlTree&& reuse);

// The step of `parse` that builds one node from a start or empty-element
// event whose '<' is at `pos` of `src`, and links it under the innermost open
// element (or makes it the root when none is set yet).
lib::Result<NodeIndex> push_element(XmlTree& tree, std::vector<OpenElement>& open,
                                    NodeIndex& root, std::string_view src,
                                    const StartTag& tag, std::size_t pos, bool self_closing);

// "XML error near byte {}: {}" for a failure of the reader at `pos`.
lib::ErrorChain reader_error(std::size_t pos, std::string_view message);

// The name up to and including its first ':'; empty when it has none.
std::string_view name_prefix(std::string_view qualified_name);
// The name after its last ':', or the whole name.
std::string_view local_name_of(std::string_view qualified_name);

// ---- accessors (never fail; an index out of range is the caller's fault) ----

// First attribute whose qualified name equals `name` exactly.
std::optional<std::string_view> attr(const XmlTree& tree, NodeIndex node, std::string_view name);
// First attribute whose local name equals `local`.
std::optional<std::string_view> attr_by_local_name(const XmlTree& tree, NodeIndex node,
                                                   std::string_view local);
// The namespace `prefix` (without its colon; empty: the default namespace)
// is bound to at `node`, by the declarations of the node and its ancestors.
std::optional<std::string_view> namespace_at(const XmlTree& tree, NodeIndex node, std::string_view prefix);
// Whether `qname`, the name of the element `owner` or of one of its
// attributes, is prefix + local: as written, or through the tree's
// `prefix_namespaces`. An attribute without a prefix is in no namespace.
bool names_match(const XmlTree& tree, NodeIndex owner, std::string_view qname, std::string_view prefix,
                 std::string_view local, bool attribute);
// First attribute whose qualified name is exactly prefix + local (or
// stands for it, see `names_match`).
std::optional<std::string_view> attr_by_prefixed_name(const XmlTree& tree, NodeIndex node,
                                                       std::string_view prefix,
                                                       std::string_view local);
std::string_view local_name(const XmlTree& tree, NodeIndex node);
std::optional<NodeIndex> child_by_local_name(const XmlTree& tree, NodeIndex node,
                                             std::string_view local);
ChildRange children_by_local_name(const XmlTree& tree, NodeIndex node, std::string_view local);
ChildRange children_by_prefixed_name(const XmlTree& tree, NodeIndex node,
                                     std::string_view prefix, std::string_view local);
std::vector<NodeIndex> collect_children_by_prefixed_name(const XmlTree& tree, NodeIndex node,
                                                         std::string_view prefix,
                                                         std::string_view local);
// Every element below the node (not the node itself), in document order.
std::vector<NodeIndex> descendants(const XmlTree& tree, NodeIndex node);
// One past the last node of the node's subtree: nodes are numbered in
// start-tag order, so a subtree is the stretch from the node up to this one.
NodeIndex subtree_end(const XmlTree& tree, NodeIndex node);
// The element's source with the given elements below it cut out, each with
// all it holds; a piece between them that is not valid UTF-8 is dropped.
std::string source_without(const XmlTree& tree, NodeIndex element, std::vector<NodeIndex> leave_out);
// The element's content: unescaped, or the inside of one CDATA section that
// spans it all; child markup included; empty when not valid UTF-8. CR LF and
// a lone CR in its bytes read as LF, as every XML reader reads them.
std::string inner_text(const XmlTree& tree, NodeIndex node);
// The bytes of the start tag; empty when they are not valid UTF-8.
std::string_view start_tag_source(const XmlTree& tree, NodeIndex node);

// Resolves the five predefined entities and character references of `in`
// into `out` (appended). False, with `out` in an unspecified state, when a
// reference is unknown, unterminated or names an invalid character.
bool unescape(std::string_view in, std::string& out);
// Character data as a reader gives it: CR LF and a lone CR read as LF, then
// the references resolved (the text as it stands when one fails). Attribute
// values are not character data: their line ends are left to the caller.
std::string unescape_text(std::string_view raw);

// ---- escaping and the splice engine ----

// A text that is either the input itself (nothing needed escaping) or an
// owned, escaped copy.
class Escaped {
public:
    explicit Escaped(std::string_view borrowed) : borrowed_(borrowed) {}
    explicit Escaped(std::string owned) : owned_(std::move(owned)), is_owned_(true) {}
    std::string_view view() const { return is_owned_ ? std::string_view(owned_) : borrowed_; }
    operator std::string_view() const { return view(); }
    bool is_borrowed() const { return !is_owned_; }
    std::string str() const { return std::string(view()); }
    bool operator==(std::string_view s) const { return view() == s; }

private:
    std::string owned_;
    std::string_view borrowed_;
    bool is_owned_ = false;
};

// Escapes & < > and CR for element content.
Escaped escape_text(std::string_view text);
// Escapes & < > CR and both quotes for an attribute value.
Escaped escape_attr(std::string_view text);

// One replacement of the byte range [start, end) of a part as read; an empty
// text deletes, start == end inserts before start. `op` is the 0-based op
// index that asked for it (0 for housekeeping edits).
struct Edit {
    std::string text;
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t op = 0;
};

struct Spliced {
    std::string bytes;                // the new part
    std::vector<std::size_t> starts;  // per edit, in the given order: where its text begins
};

// True when every edit writes back the very bytes it replaces, so that the
// op that made them leaves the part as it was read.
inline bool edits_keep_bytes(std::string_view bytes, std::span<const Edit> edits) {
    for (const Edit& e : edits)
        if (e.end > bytes.size() || e.start > e.end || bytes.substr(e.start, e.end - e.start) != e.text)
            return false;
    return true;
}

// True when one of the edits replaces bytes of [start, end) or inserts
// within it: an earlier op of the call worked there.
inline bool edits_reach(std::span<const Edit> edits, std::size_t start, std::size_t end) {
    for (const Edit& e : edits)
        if ((e.start < end && e.end > start) || (e.start == e.end && e.start >= start && e.start <= end))
            return true;
    return false;
}

// Puts already escaped content into an element: at `offset` (default: the
// element's inner_start), or, for an empty-element tag, by replacing the whole
// tag with a start tag, the content and an end tag.
Edit insert_into_element(const XmlTree& tree, NodeIndex node, std::optional<std::size_t> offset,
                         std::string_view content, std::size_t op);

// Applies edits that refer to the same part bytes, in byte order; refuses
// overlapping edits and ranges outside the part.
lib::Result<Spliced> splice(std::string_view part, std::span<const Edit> edits);
// `splice` returning only the new bytes.
lib::Result<std::string> apply_edits(std::string_view part, std::vector<Edit> edits);

// ---- the well-formedness check ----

// Succeeds when `parse` would accept the structure of the part; builds nothing.
lib::Status check_well_formed(std::string_view bytes);

// Succeeds when every prefix of an element or attribute name of a part that
// is well-formed (`check_well_formed`) is declared in scope; `xml:` always
// is, and a declaration with an empty value declares nothing. Builds nothing.
lib::Status check_namespaces(std::string_view bytes);

// The check every planner makes of a part it edited, after the structure:
// `after` must declare every prefix it uses, unless `before`, the part as it
// came in, did not either. The refusal names the part.
lib::Status check_edited_part(std::string_view part_name, std::string_view before, std::string_view after);
// The same check for a planner that has already parsed the edited part:
// the tree settles the common case, a part that declares every prefix,
// without reading its bytes (after.src) again.
lib::Status check_edited_part(std::string_view part_name, std::string_view before, const XmlTree& after);

// ---- namespace declarations of copied markup ----

// The namespace declarations in force at `node` that it has from itself and
// the elements up to `ancestor` (not included; NO_NODE: the whole way up),
// the nearest of each name, as attribute text (` xmlns:a="..."`). Markup
// modelled on `node` and written below `ancestor` needs them.
std::string declarations_between(const XmlTree& tree, NodeIndex node, NodeIndex ancestor);

// `markup` with `attributes` (attribute text with its leading blank) put
// into its first start tag, right after the element name.
std::string with_attributes(std::string_view markup, std::string_view attributes);

inline Attr AttrRange::operator[](std::size_t k) const {
    const AttrSlot& a = tree_->attr_slots[begin_ + k];
    std::string_view values = a.owned ? std::string_view(tree_->owned_text) : tree_->src;
    return Attr{tree_->src.substr(a.name_off, a.name_len), values.substr(a.value_off, a.value_len)};
}

}  // namespace xml

template <>
struct fmt::formatter<xml::Escaped> : fmt::formatter<std::string_view> {
    template <class Ctx>
    auto format(const xml::Escaped& e, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(e.view(), ctx);
    }
};
