// The well-formedness check of edited parts: the reader and limits of
// xml::parse, without building a tree.

#include <algorithm>
#include <new>
#include <vector>

#include "xml/reader.hpp"
#include "xml/xml.hpp"

namespace xml {

namespace {

lib::Status check_unguarded(std::string_view bytes) {
    std::size_t mark = 0;
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) mark = 3;
    detail::Reader rd(bytes.substr(mark));
    std::size_t depth = 0;
    bool seen = false;
    std::string_view name, value;
    for (;;) {
        detail::Event ev = rd.next();
        std::size_t p = ev.pos + mark;
        switch (ev.kind) {
        case detail::EventKind::start:
        case detail::EventKind::empty: {
            bool start = ev.kind == detail::EventKind::start;
            if (start && depth >= MAX_DEPTH)
                return lib::fail("XML nested too deep (more than {} levels) near byte {}", MAX_DEPTH, p);
            detail::AttrIter it(ev.tag, ev.name_len);
            for (;;) {
                auto step = it.next(name, value);
                if (step == detail::AttrIter::Step::done) break;
                if (step == detail::AttrIter::Step::error) return lib::fail(it.error());
                if (detail::find_byte(value.data(), value.data() + value.size(), '&') == value.data() + value.size())
                    continue;
                if (std::string why = detail::value_reference_refusal(value); !why.empty())
                    return lib::Failure{detail::not_well_formed(bytes, reader_error(p, why))};
            }
            seen = true;
            if (start) ++depth;
            break;
        }
        case detail::EventKind::end:
            if (depth == 0) return lib::fail("unbalanced XML");
            --depth;
            break;
        case detail::EventKind::eof:
            if (depth != 0) return lib::fail("XML ended inside an unclosed element");
            if (!seen) return lib::fail("XML part has no root element");
            return {};
        case detail::EventKind::error:
            if (rd.refused()) return lib::Failure{detail::not_well_formed(bytes, reader_error(p, rd.error()))};
            return lib::Failure{reader_error(p, rd.error())};
        default:
            break;
        }
    }
}

}  // namespace

lib::Status detail::check_by_reader(std::string_view bytes) {
    try {
        return check_unguarded(bytes);
    } catch (const std::bad_alloc&) {
        return lib::fail("out of memory while checking an XML part of {} bytes", bytes.size());
    }
}

lib::Status check_well_formed(std::string_view bytes) {
    try {
        if (detail::well_formed_fast(bytes)) return {};
        return check_unguarded(bytes);
    } catch (const std::bad_alloc&) {
        return lib::fail("out of memory while checking an XML part of {} bytes", bytes.size());
    }
}

}  // namespace xml

namespace xml {

namespace {

// One prefix bound by a declaration of an open element; `bound` is false for
// a declaration with an empty value, which binds nothing.
struct Binding {
    std::string_view prefix;  // without the ':'
    bool bound;
};

bool is_bound(const std::vector<Binding>& bindings, std::string_view prefix) {
    if (prefix == "xml") return true;
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it)
        if (it->prefix == prefix) return it->bound;
    return false;
}

lib::Status check_namespaces_unguarded(std::string_view bytes) {
    std::size_t mark = 0;
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) mark = 3;
    detail::Reader rd(bytes.substr(mark));
    std::vector<Binding> bindings;
    std::vector<std::size_t> scopes;  // per open element: the bindings before it
    std::string_view name, value;
    for (;;) {
        detail::Event ev = rd.next();
        const std::size_t p = ev.pos + mark;
        switch (ev.kind) {
        case detail::EventKind::start:
        case detail::EventKind::empty: {
            const std::size_t before = bindings.size();
            detail::AttrIter decl(ev.tag, ev.name_len);
            while (decl.next(name, value) == detail::AttrIter::Step::attr)
                if (name.starts_with("xmlns:")) bindings.push_back({name.substr(6), !value.empty()});
            const std::string_view element = ev.tag.substr(0, ev.name_len);
            if (std::string_view pre = name_prefix(element); !pre.empty() && !is_bound(bindings, pre.substr(0, pre.size() - 1)))
                return lib::fail("prefix {} of <{}> near byte {} is not declared", lib::escape_controls(pre),
                                 lib::escape_controls(element), p);
            detail::AttrIter it(ev.tag, ev.name_len);
            while (it.next(name, value) == detail::AttrIter::Step::attr) {
                if (name == "xmlns" || name.starts_with("xmlns:")) continue;
                std::string_view pre = name_prefix(name);
                if (!pre.empty() && !is_bound(bindings, pre.substr(0, pre.size() - 1)))
                    return lib::fail("prefix {} of the attribute {} of <{}> near byte {} is not declared",
                                     lib::escape_controls(pre), lib::escape_controls(name),
                                     lib::escape_controls(element), p);
            }
            if (ev.kind == detail::EventKind::start) scopes.push_back(before);
            else bindings.resize(before);
            break;
        }
        case detail::EventKind::end:
            if (!scopes.empty()) {
                bindings.resize(scopes.back());
                scopes.pop_back();
            }
            break;
        case detail::EventKind::eof:
        case detail::EventKind::error:
            return {};
        default:
            break;
        }
    }
}

}  // namespace

lib::Status check_namespaces(std::string_view bytes) {
    try {
        return check_namespaces_unguarded(bytes);
    } catch (const std::bad_alloc&) {
        return lib::fail("out of memory while checking an XML part of {} bytes", bytes.size());
    }
}

lib::Status check_edited_part(std::string_view part_name, std::string_view before, std::string_view after) {
    lib::Status ok = check_namespaces(after);
    if (ok) return ok;
    // A part that came in with an undeclared prefix is no worse for an edit
    // that adds none of its own making; refusing it would refuse the file.
    if (!check_namespaces(before)) return {};
    return lib::fail(std::move(ok).error().context(
        fmt::format("the edit would leave {} with an undeclared namespace prefix; nothing was saved",
                    lib::escape_controls(part_name))));
}

namespace {

// One scope of declarations: an element that declares prefixes, its
// bindings in `all` and the scope it sits in.
struct TreeScope {
    std::uint32_t parent;  // NO_SCOPE for the outermost
    std::uint32_t first;
    std::uint32_t count;
};

constexpr std::uint32_t NO_SCOPE = UINT32_MAX;

// Whether a name has a prefix (an empty one too, as in ":x"), and the prefix
// without its colon; this and the equality below are byte loops, as names
// are a few bytes and there is one per element.
bool prefix_before_colon(const char* name, std::size_t len, std::string_view& prefix) {
    for (std::size_t k = 0; k < len; ++k)
        if (name[k] == ':') {
            prefix = {name, k};
            return true;
        }
    return false;
}

bool same_bytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (a[k] != b[k]) return false;
    return true;
}

// Whether every prefix of the tree's names is declared where it stands, by
// the rules of check_namespaces. Nodes are in start-tag order, so a node's
// parent is among the open elements when it is met; each node takes the
// scope of its parent unless it declares a prefix of its own. Only the open
// elements are held, so the check adds nothing that grows with the part.
bool tree_declares_prefixes(const XmlTree& t) {
    std::vector<TreeScope> scopes;
    std::vector<Binding> all;
    struct Open {
        NodeIndex node;
        std::uint32_t scope;
    };
    std::vector<Open> open;
    // Nearly every name of a part has the same prefix in the same scope.
    std::string_view last_prefix;
    std::uint32_t last_scope = NO_SCOPE;
    bool have_last = false;
    auto bound = [&](std::string_view prefix, std::uint32_t scope) {
        if (have_last && scope == last_scope && same_bytes(prefix, last_prefix)) return true;
        if (same_bytes(prefix, "xml")) return true;
        for (std::uint32_t s = scope; s != NO_SCOPE; s = scopes[s].parent) {
            const TreeScope& sc = scopes[s];
            for (std::uint32_t k = sc.first + sc.count; k-- > sc.first;)
                if (same_bytes(all[k].prefix, prefix)) {
                    if (!all[k].bound) return false;
                    last_prefix = prefix;
                    last_scope = scope;
                    have_last = true;
                    return true;
                }
        }
        return false;
    };
    const char* src = t.src.data();
    for (std::size_t i = 0; i < t.nodes.size(); ++i) {
        const Node& n = t.nodes[i];
        while (!open.empty() && open.back().node != n.parent) open.pop_back();
        std::uint32_t scope = open.empty() ? NO_SCOPE : open.back().scope;
        const std::uint32_t first = static_cast<std::uint32_t>(all.size());
        for (std::uint32_t a = n.attr_begin; a < n.attr_begin + n.attr_count; ++a) {
            const AttrSlot& slot = t.attr_slots[a];
            std::string_view name(src + slot.name_off, slot.name_len);
            if (name.starts_with("xmlns:")) all.push_back({name.substr(6), slot.value_len != 0});
        }
        if (all.size() != first) {
            scopes.push_back({scope, first, static_cast<std::uint32_t>(all.size()) - first});
            scope = static_cast<std::uint32_t>(scopes.size() - 1);
        }
        open.push_back({static_cast<NodeIndex>(i), scope});
        std::string_view pre;
        if (prefix_before_colon(src + n.start + 1, n.name_len, pre) && !bound(pre, scope)) return false;
        for (std::uint32_t a = n.attr_begin; a < n.attr_begin + n.attr_count; ++a) {
            const AttrSlot& slot = t.attr_slots[a];
            std::string_view name(src + slot.name_off, slot.name_len);
            if (name == "xmlns" || name.starts_with("xmlns:")) continue;
            if (prefix_before_colon(name.data(), name.size(), pre) && !bound(pre, scope)) return false;
        }
    }
    return true;
}

}  // namespace

lib::Status check_edited_part(std::string_view part_name, std::string_view before, const XmlTree& after) {
    try {
        if (tree_declares_prefixes(after)) return {};
    } catch (const std::bad_alloc&) {
        return lib::fail("out of memory while checking an XML part of {} bytes", after.src.size());
    }
    // The reader names the first undeclared prefix, and settles a part that
    // came in without its declarations.
    return check_edited_part(part_name, before, after.src);
}

std::string declarations_between(const XmlTree& tree, NodeIndex node, NodeIndex ancestor) {
    std::vector<std::string_view> seen;
    std::string out;
    for (NodeIndex n = node; n != NO_NODE && n != ancestor; n = tree.nodes[n].parent) {
        for (Attr a : tree.attrs(n)) {
            if (a.name != "xmlns" && !a.name.starts_with("xmlns:")) continue;
            if (std::find(seen.begin(), seen.end(), a.name) != seen.end()) continue;
            seen.push_back(a.name);
            fmt::format_to(std::back_inserter(out), " {}=\"{}\"", a.name, escape_attr(a.value));
        }
    }
    return out;
}

std::string with_attributes(std::string_view markup, std::string_view attributes) {
    std::string out(markup);
    if (attributes.empty() || out.empty() || out[0] != '<') return out;
    detail::Reader rd(markup);
    detail::Event ev = rd.next();
    if (ev.kind != detail::EventKind::start && ev.kind != detail::EventKind::empty) return out;
    // A name the tag has already keeps its own value: the copy declares it.
    std::vector<std::string_view> has;
    std::string_view name, value;
    detail::AttrIter own(ev.tag, ev.name_len);
    while (own.next(name, value) == detail::AttrIter::Step::attr) has.push_back(name);
    std::string added;
    const std::string tag = fmt::format("a{}", attributes);
    detail::AttrIter it(tag, 1);
    while (it.next(name, value) == detail::AttrIter::Step::attr) {
        if (std::find(has.begin(), has.end(), name) != has.end()) continue;
        fmt::format_to(std::back_inserter(added), " {}=\"{}\"", name, value);
    }
    out.insert(1 + ev.name_len, added);
    return out;
}

}  // namespace xml
