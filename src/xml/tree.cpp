// Building the tree over a part's bytes, and reading it.

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// (a Word body's run properties) from outgrowing their arena. The '=' bytes
// are counted in the same pass: every attribute holds one, so their count
// bounds the attribute records, which a cell with two or three attributes
// would otherwise push past a reservation of one per element, and the
// doubling of a vector of millions of records would then hold both copies.
struct OpeningCounts {
    std::size_t lt = 0;
    std::size_t equals = 0;
};

OpeningCounts count_openings(std::string_view s) {
    OpeningCounts count;
    const char* p = s.data();
    const char* e = p + s.size();
#if defined(__SSE2__)
    // Sixteen bytes at a time without a branch per match: each lane adds one
    // to a byte counter for a '<' whose next byte is not '/', and the
    // counters are summed before they can overflow.
    const __m128i lt = _mm_set1_epi8('<'), slash = _mm_set1_epi8('/'), eq = _mm_set1_epi8('='),
                  zero = _mm_setzero_si128();
    auto sum = [zero](__m128i acc) {
        __m128i sums = _mm_sad_epu8(acc, zero);
        return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
               static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
    };
    while (e - p >= 17) {
        __m128i acc = zero, acc_eq = zero;
        for (int k = 0; k < 255 && e - p >= 17; ++k, p += 16) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
            acc = _mm_sub_epi8(acc, _mm_andnot_si128(_mm_cmpeq_epi8(b, slash), _mm_cmpeq_epi8(a, lt)));
            acc_eq = _mm_sub_epi8(acc_eq, _mm_cmpeq_epi8(a, eq));
        }
        count.lt += sum(acc);
        count.equals += sum(acc_eq);
    }
#endif
    for (; p < e; ++p) {
        if (*p == '<' && (p + 1 == e || p[1] != '/')) ++count.lt;
        if (*p == '=') ++count.equals;
    }
    return count;
}

bool ends_with_name(std::string_view qname, std::string_view prefix, std::string_view local) {
    return qname.size() == prefix.size() + local.size() && qname.starts_with(prefix) &&
           qname.ends_with(local);
}

// ---- the fast road ----
//
// One pass straight over the bytes, without the reader's events: most parts
// are plain, valid office XML, and for them this builds exactly the tree the
// reader road builds. It accepts only what it fully checks; anything it does
// not handle itself (a reference it cannot resolve in a value, a doctype,
// odd spacing in a tag, every error) makes it give up, and the reader road
// parses the part from the start, so every message and position stays that
// road's.

enum : unsigned char { C_NAME = 0, C_SPACE = 1, C_GT = 2, C_SLASH = 3, C_EQ = 4, C_QUOTE = 5, C_HIGH = 6 };

struct ClassTable {
    unsigned char c[256];
    constexpr ClassTable() : c{} {
        for (int i = 0; i < 256; ++i) c[i] = i >= 0x80 ? C_HIGH : C_NAME;
        c[static_cast<unsigned char>(' ')] = c[static_cast<unsigned char>('\t')] = C_SPACE;
        c[static_cast<unsigned char>('\n')] = c[static_cast<unsigned char>('\r')] = C_SPACE;
        c[static_cast<unsigned char>('>')] = C_GT;
        c[static_cast<unsigned char>('/')] = C_SLASH;
        c[static_cast<unsigned char>('=')] = C_EQ;
        c[static_cast<unsigned char>('"')] = c[static_cast<unsigned char>('\'')] = C_QUOTE;
    }
};
constexpr ClassTable CLASS;

// The bytes an attribute value's scan must look at: both quotes, '&' and
// the bytes above 0x7F.
struct ValueStopTable {
    bool c[256];
    constexpr ValueStopTable() : c{} {
        for (int i = 0x80; i < 256; ++i) c[i] = true;
        c[static_cast<unsigned char>('"')] = c[static_cast<unsigned char>('\'')] = true;
        c[static_cast<unsigned char>('&')] = true;
    }
};
constexpr ValueStopTable VALUE_STOP;

inline unsigned char cls(const char* p) { return CLASS.c[static_cast<unsigned char>(*p)]; }

// The first '<' or '&' in [p, e), or e. Markup often follows markup at
// once; other text goes sixteen bytes at a time.
inline const char* find_lt_or_amp(const char* p, const char* e) {
    if (p < e && *p == '<') return p;
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&');
    for (; e - p >= 16; p += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        int m = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, amp)));
        if (m) return p + __builtin_ctz(static_cast<unsigned>(m));
    }
#endif
    for (; p < e; ++p)
        if (*p == '<' || *p == '&') return p;
    return e;
}

// `Build` false: the same scan for the well-formedness check, which keeps
// only the open names and builds nothing (and, as the reader road of the
// check, does not check start tags as UTF-8).
template <bool Build>
bool scan_fast(XmlTree* tree, std::string_view bytes, std::size_t mark) {
    const char* const base = bytes.data();
    const char* const e = base + bytes.size();
    const char* p = base + mark;
    // The open elements, each with its name, so that an end tag is matched
    // without a look into the node arena.
    struct Open {
        NodeIndex node;
        NodeIndex last_child;
        const char* name;
        std::uint32_t name_len;
    };
    std::vector<Open> open;
    open.reserve(64);
    NodeIndex root = NO_NODE;
    bool seen = false;
    std::vector<Node> no_nodes;
    std::vector<AttrSlot> no_slots;
    std::vector<Node>& nodes = Build ? tree->nodes : no_nodes;
    std::vector<AttrSlot>& slots = Build ? tree->attr_slots : no_slots;
    auto off = [base](const char* q) { return static_cast<std::uint32_t>(q - base); };

    for (;;) {
        // Text up to the next markup; its references must be well formed.
        for (;;) {
            p = find_lt_or_amp(p, e);
            if (p == e || *p == '<') break;
            const char* j = p + 1;
            while (j < e && *j != ';' && *j != '&' && *j != '<' && cls(j) != C_SPACE) ++j;
            if (j == e || *j != ';' || j == p + 1) return false;
            if (!detail::is_known_reference(std::string_view(p + 1, static_cast<std::size_t>(j - p - 1))))
                return false;
            p = j + 1;
        }
        if (p == e) break;
        const char* lt = p;
        if (e - lt < 2) return false;
        const char c1 = lt[1];
        if (c1 == '/') {
            if (open.empty()) return false;
            const Open& top = open.back();
            const char* q = lt + 2;
            if (static_cast<std::size_t>(e - q) < top.name_len + 1) return false;
            for (std::uint32_t k = 0; k < top.name_len; ++k)
                if (q[k] != top.name[k]) return false;
            q += top.name_len;
            while (q < e && cls(q) == C_SPACE) ++q;
            if (q == e || *q != '>') return false;
            if constexpr (Build) {
                Node& nd = nodes[open.back().node];
                nd.inner_end = off(lt);
                nd.end = off(q + 1);
            }
            open.pop_back();
            p = q + 1;
            continue;
        }
        if (c1 == '!' || c1 == '?') {
            std::string_view rest(lt, static_cast<std::size_t>(e - lt));
            std::size_t f;
            if (rest.starts_with("<!--")) {
                f = rest.find("-->", 4);
                if (f == std::string_view::npos) return false;
                p = lt + f + 3;
            } else if (rest.starts_with("<![CDATA[")) {
                f = rest.find("]]>", 9);
                if (f == std::string_view::npos) return false;
                p = lt + f + 3;
            } else if (c1 == '?') {
                f = rest.find("?>", 2);
                if (f == std::string_view::npos) return false;
                p = lt + f + 2;
            } else {
                return false;  // a doctype, or an error
            }
            continue;
        }

        // A start or empty-element tag.
        const char* q = lt + 1;
        bool high = false;
        for (;;) {
            if (q == e) return false;
            unsigned char k = cls(q);
            if (k == C_NAME) { ++q; continue; }
            if (k == C_HIGH) { high = true; ++q; continue; }
            break;
        }
        const std::size_t name_len = static_cast<std::size_t>(q - lt - 1);
        if (name_len == 0) return false;
        if (nodes.size() >= NO_NODE - 1) return false;
        const std::uint32_t attr_begin = static_cast<std::uint32_t>(slots.size());
        std::uint32_t attr_count = 0;
        bool amp_values = false;
        bool self_closing;
        for (;;) {
            while (q < e && cls(q) == C_SPACE) ++q;
            if (q == e) return false;
            unsigned char k = cls(q);
            if (k == C_GT) { self_closing = false; break; }
            if (k == C_SLASH) {
                if (e - q < 2 || q[1] != '>') return false;
                self_closing = true;
                break;
            }
            if (k != C_NAME && k != C_HIGH) return false;
            const char* key = q;
            for (;;) {
                if (q == e) return false;
                k = cls(q);
                if (k == C_NAME) { ++q; continue; }
                if (k == C_HIGH) { high = true; ++q; continue; }
                break;
            }
            const char* key_end = q;
            if (k != C_EQ) return false;
            ++q;
            if (q == e || cls(q) != C_QUOTE) return false;
            const char quote = *q++;
            const char* v = q;
            for (;; ++q) {
                if (q == e) return false;
                if (!VALUE_STOP.c[static_cast<unsigned char>(*q)]) continue;
                if (*q == quote) break;
                if (*q == '&') {
                    // Every reference must resolve; the reader road words
                    // the refusal of one that does not.
                    const char* r = q + 1;
                    while (r < e && *r != ';' && *r != '&' && *r != quote) ++r;
                    if (r == e || *r != ';' ||
                        !detail::is_known_reference(std::string_view(q + 1, static_cast<std::size_t>(r - q - 1))))
                        return false;
                    amp_values = true;
                    q = r;
                } else if (static_cast<unsigned char>(*q) & 0x80) {
                    high = true;
                }
            }
            if constexpr (Build) {
                AttrSlot slot;
                slot.name_off = off(key);
                slot.name_len = static_cast<std::uint32_t>(key_end - key);
                slot.value_off = off(v);
                slot.value_len = static_cast<std::uint32_t>(q - v);
                // The records' growth is charged as on the reader road; a
                // refusal sends the part there, which words it.
                if (slots.size() == slots.capacity() &&
                    !charge_memory(bytes, std::max<std::size_t>(slots.capacity(), 16) * sizeof(AttrSlot)))
                    return false;
                slots.push_back(slot);
                ++attr_count;
            }
            ++q;
        }
        const char* gt = self_closing ? q + 1 : q;
        const std::size_t tag_len = static_cast<std::size_t>((self_closing ? q : gt) - lt - 1);
        if (!self_closing && open.size() >= MAX_DEPTH) return false;
        seen = true;
        if constexpr (!Build) {
            if (!self_closing) open.push_back(Open{NO_NODE, NO_NODE, lt + 1, static_cast<std::uint32_t>(name_len)});
            p = gt + 1;
            continue;
        }
        if (tag_len >= 0x80000000u || slots.size() >= 0xFFFFFFFFu - tag_len) return false;
        if (high && !lib::is_valid_utf8(std::string_view(lt + 1, tag_len))) return false;
        if (amp_values) {
            for (std::uint32_t a = attr_begin; a < attr_begin + attr_count; ++a) {
                AttrSlot& slot = slots[a];
                std::string_view raw(base + slot.value_off, slot.value_len);
                if (raw.find('&') == std::string_view::npos) continue;
                std::string& owned = tree->owned_text;
                std::size_t at = owned.size();
                if (!unescape(raw, owned) || owned.size() - at >= 0x80000000u || at > 0xFFFFFFFFu) {
                    owned.resize(at);  // keep the raw value as written
                    continue;
                }
                slot.value_off = static_cast<std::uint32_t>(at);
                slot.value_len = static_cast<std::uint32_t>(owned.size() - at);
                slot.owned = 1;
            }
        }

        const NodeIndex idx = static_cast<NodeIndex>(nodes.size());
        NodeIndex parent = NO_NODE;
        if (!open.empty()) {
            Open& top = open.back();
            parent = top.node;
            if (top.last_child == NO_NODE)
                nodes[top.node].first_child = idx;
            else
                nodes[top.last_child].next_sibling = idx;
            top.last_child = idx;
        } else if (root == NO_NODE) {
            root = idx;
        }
        const std::uint32_t after = off(gt + 1);
        nodes.push_back(Node{parent, NO_NODE, NO_NODE, attr_begin, attr_count,
                             static_cast<std::uint32_t>(name_len), off(lt), after, after, after, self_closing});
        if (!self_closing) open.push_back(Open{idx, NO_NODE, lt + 1, static_cast<std::uint32_t>(name_len)});
        p = gt + 1;
    }
    if (!open.empty() || !seen) return false;
    if constexpr (Build) tree->root = root;
    return true;
}

lib::Result<XmlTree> parse_unguarded(std::string_view bytes, bool fast_road, XmlTree&& reuse) {
    if (bytes.size() > MAX_PART)
        return lib::fail("XML part of {} bytes is too large to parse (the limit is 4 GiB)", bytes.size());
    std::size_t mark = 0;
    if (bytes.size() >= BOM_LEN && bytes.compare(0, BOM_LEN, "\xEF\xBB\xBF") == 0) mark = BOM_LEN;

    XmlTree tree = std::move(reuse);
    tree.nodes.clear();
    tree.attr_slots.clear();
    tree.owned_text.clear();
    tree.prefix_namespaces.clear();
    tree.root = NO_NODE;
    tree.src = bytes;
    // The up-front reservation is bounded by the part's size as well as by a
    // fixed count, so that '<' bytes inside comments or CDATA cannot make it
    // huge, while a large part is not copied over and over as its arena grows.
    // Every element opens with such a '<', so their count bounds what the
    // tree, and any model built over it, will take; it is charged to the
    // request before anything is allocated.
    const OpeningCounts counts = count_openings(bytes);
    const std::size_t opening = counts.lt;
    QP_CHECK(charge_elements(bytes, opening));
    const std::size_t cap = std::max(RESERVE_CAP, bytes.size() / 16);
    const std::size_t node_room = std::min(opening, cap) + 16;
    // '=' in text counts too: at most four records per element are taken on
    // its word, so that a part of few elements and much text reserves little.
    std::size_t slot_room = std::min({counts.equals, cap, 4 * opening}) + 16;
    // Records past one per element are charged as their growth would be; a
    // refusal leaves that growth, and its message, to the parse itself.
    if (slot_room > node_room && !charge_memory(bytes, (slot_room - node_room) * sizeof(AttrSlot)))
        slot_room = node_room;
    tree.nodes.reserve(node_room);
    tree.attr_slots.reserve(std::max(slot_room, node_room));
    if (fast_road && scan_fast<true>(&tree, bytes, mark)) return tree;
    tree.nodes.clear();
    tree.attr_slots.clear();
    tree.owned_text.clear();
    tree.root = NO_NODE;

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
            if (root == NO_NODE) {
                if (std::optional<std::string> name = part_name_of(bytes))
                    return lib::fail("XML part {} has no root element", lib::escape_controls(*name));
                return lib::fail("XML part has no root element");
            }
            tree.root = root;
            return tree;
        case detail::EventKind::error:
            if (rd.refused()) return lib::Failure{detail::not_well_formed(bytes, reader_error(p, rd.error()))};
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
            } else if (std::string why = detail::value_reference_refusal(raw); !why.empty()) {
                return lib::Failure{detail::not_well_formed(src, reader_error(pos, why))};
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

namespace {

lib::Result<XmlTree> parse_guarded(std::string_view bytes, bool fast_road, XmlTree&& reuse) {
    // Parts come from untrusted packages: running out of memory on a huge one
    // is an error of this request, not a crash.
    std::optional<RequestBudget> own;
    if (!RequestBudget::active()) own.emplace();
    try {
        return parse_unguarded(bytes, fast_road, std::move(reuse));
    } catch (const std::bad_alloc&) {
        return lib::fail("out of memory while parsing an XML part of {} bytes", bytes.size());
    } catch (const std::length_error&) {
        return lib::fail("out of memory while parsing an XML part of {} bytes", bytes.size());
    }
}

}  // namespace

lib::Result<XmlTree> parse(std::string_view bytes) { return parse_guarded(bytes, true, XmlTree()); }

lib::Result<XmlTree> parse(std::string_view bytes, XmlTree&& reuse) {
    return parse_guarded(bytes, true, std::move(reuse));
}

bool detail::well_formed_fast(std::string_view bytes) {
    if (bytes.size() > MAX_PART) return false;
    std::size_t mark = bytes.size() >= BOM_LEN && bytes.compare(0, BOM_LEN, "\xEF\xBB\xBF") == 0 ? BOM_LEN : 0;
    return scan_fast<false>(nullptr, bytes, mark);
}

lib::Result<XmlTree> detail::parse_by_reader(std::string_view bytes) {
    return parse_guarded(bytes, false, XmlTree());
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
        return names_match(*tree_, i, tree_->name(i), prefix_, local_, false);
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
        if (names_match(tree, node, a.name, prefix, local, true)) return a.value;
    return std::nullopt;
}

std::optional<std::string_view> namespace_at(const XmlTree& tree, NodeIndex node, std::string_view prefix) {
    for (NodeIndex n = node; n != NO_NODE; n = tree.nodes[n].parent)
        for (Attr a : tree.attrs(n)) {
            if (!a.name.starts_with("xmlns")) continue;
            std::string_view declared = a.name.substr(5);
            if (prefix.empty() ? declared.empty() : declared.size() == prefix.size() + 1 && declared[0] == ':' &&
                                                         declared.substr(1) == prefix)
                return a.value;
        }
    return std::nullopt;
}

bool names_match(const XmlTree& tree, NodeIndex owner, std::string_view qname, std::string_view prefix,
                 std::string_view local, bool attribute) {
    if (ends_with_name(qname, prefix, local)) return true;
    if (tree.prefix_namespaces.empty() || local_name_of(qname) != local) return false;
    std::string_view written = name_prefix(qname);
    if (written.size() + local.size() != qname.size()) return false;  // a second ':' in the name
    if (attribute && written.empty()) return false;
    for (const auto& [lookup, uri] : tree.prefix_namespaces) {
        if (lookup != prefix) continue;
        std::optional<std::string_view> ns =
            namespace_at(tree, owner, written.empty() ? written : written.substr(0, written.size() - 1));
        return ns && *ns == uri;
    }
    return false;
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

NodeIndex subtree_end(const XmlTree& tree, NodeIndex node) {
    std::uint32_t end = tree.node(node).end;
    NodeIndex j = node + 1;
    NodeIndex n = static_cast<NodeIndex>(tree.size());
    while (j < n && tree.node(j).start < end) ++j;
    return j;
}

std::string source_without(const XmlTree& tree, NodeIndex element, std::vector<NodeIndex> leave_out) {
    std::sort(leave_out.begin(), leave_out.end(),
              [&](NodeIndex a, NodeIndex b) { return tree.node(a).start < tree.node(b).start; });
    std::string out;
    auto append = [&](std::size_t from, std::size_t to) {
        std::string_view piece = tree.src.substr(from, to - from);
        if (lib::is_valid_utf8(piece)) out.append(piece);
    };
    std::size_t cursor = tree.node(element).start;
    for (NodeIndex n : leave_out) {
        if (tree.node(n).start < cursor) continue;
        append(cursor, tree.node(n).start);
        cursor = tree.node(n).end;
    }
    append(cursor, tree.node(element).end);
    return out;
}

std::string inner_text(const XmlTree& tree, NodeIndex node) {
    const Node& nd = tree.nodes[node];
    if (nd.self_closing) return {};
    std::string_view text = tree.src.substr(nd.inner_start, nd.inner_end - nd.inner_start);
    if (!lib::is_valid_utf8(text)) return {};
    static constexpr std::string_view open = "<![CDATA[", close = "]]>";
    if (text.size() >= open.size() + close.size() && text.starts_with(open) && text.ends_with(close))
        text = text.substr(open.size(), text.size() - open.size() - close.size());
    else if (text.find('&') != std::string_view::npos)
        return unescape_text(text);
    return text.find('\r') == std::string_view::npos ? std::string(text) : lib::normalize_newlines(text);
}

std::string unescape_text(std::string_view raw) {
    // Readers take CR LF and a lone CR in the bytes for LF before they read
    // anything else; a CR written as a reference stays a CR.
    std::string eol;
    if (raw.find('\r') != std::string_view::npos) {
        eol = lib::normalize_newlines(raw);
        raw = eol;
    }
    if (raw.find('&') == std::string_view::npos) return std::string(raw);
    std::string out;
    if (unescape(raw, out)) return out;
    return std::string(raw);
}

std::string_view start_tag_source(const XmlTree& tree, NodeIndex node) {
    const Node& nd = tree.nodes[node];
    std::string_view s = tree.src.substr(nd.start, nd.inner_start - nd.start);
    return lib::is_valid_utf8(s) ? s : std::string_view();
}

// ---- references ----

namespace {

// The character that the digits of a character reference name; 0 when they
// name none (no digits, a non-digit, zero, a surrogate or past U+10FFFF).
char32_t char_ref_value(std::string_view digits, bool hex) {
    if (digits.empty()) return 0;
    std::uint32_t v = 0;
    for (char c : digits) {
        unsigned d;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else return 0;
        v = v * (hex ? 16 : 10) + d;
        if (v > 0x10FFFF) return 0;
    }
    if (v >= 0xD800 && v <= 0xDFFF) return 0;
    return static_cast<char32_t>(v);
}

// The character a reference stands for, by the text between '&' and ';';
// 0 for one that XML does not resolve without a DTD.
char32_t reference_value(std::string_view ref) {
    if (ref.empty()) return 0;
    if (ref[0] == '#') {
        if (ref.size() > 1 && ref[1] == 'x') return char_ref_value(ref.substr(2), true);
        return char_ref_value(ref.substr(1), false);
    }
    if (ref == "lt") return U'<';
    if (ref == "gt") return U'>';
    if (ref == "amp") return U'&';
    if (ref == "apos") return U'\'';
    if (ref == "quot") return U'"';
    return 0;
}

}  // namespace

bool detail::is_known_reference(std::string_view name) { return reference_value(name) != 0; }

std::string detail::reference_refusal(std::string_view ref) {
    // A name can run long; the message shows its start.
    std::size_t shown = 40;
    std::string text;
    if (ref.size() <= shown) {
        text = lib::escape_controls(ref);
    } else {
        while (shown > 0 && (static_cast<unsigned char>(ref[shown]) & 0xC0) == 0x80) --shown;
        text = lib::escape_controls(ref.substr(0, shown)) + "\xE2\x80\xA6";
    }
    if (ref.size() > 1 && ref[1] == '#') return fmt::format("invalid character reference `{}`", text);
    return fmt::format("undefined entity reference `{}`", text);
}

std::string detail::value_reference_refusal(std::string_view raw) {
    for (std::size_t amp = raw.find('&'); amp != std::string_view::npos; amp = raw.find('&', amp + 1)) {
        std::size_t semi = raw.find(';', amp + 1);
        if (semi == std::string_view::npos || raw.substr(amp + 1, semi - amp - 1).find('&') != std::string_view::npos)
            return "unescaped `&` in an attribute value";
        std::string_view ref = raw.substr(amp, semi + 1 - amp);
        if (!is_known_reference(ref.substr(1, ref.size() - 2))) return reference_refusal(ref);
        amp = semi;
    }
    return {};
}

lib::ErrorChain detail::not_well_formed(std::string_view bytes, lib::ErrorChain why) {
    std::optional<std::string> name = part_name_of(bytes);
    return std::move(why).context(name ? fmt::format("{} is not well-formed", lib::escape_controls(*name))
                                       : std::string("XML part is not well-formed"));
}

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
        char32_t c = reference_value(in.substr(amp + 1, semi - amp - 1));
        if (c == 0) return false;
        lib::append_utf8(out, c);
        i = semi + 1;
    }
    return true;
}

}  // namespace xml
