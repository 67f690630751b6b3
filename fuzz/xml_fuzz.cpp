// Feeds bytes to xml::parse and xml::check_well_formed. They must agree on
// accepting or refusing, with the same message, except where the check's
// contract differs: it does not check start tags for UTF-8 and does not name
// the element left open. Every accepted tree must keep its offset invariants.
// Both also take a fast road over plain parts: each must give exactly what
// its reader road gives, tree and message alike.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "xml/reader.hpp"
#include "xml/xml.hpp"

namespace {

[[noreturn]] void disagree(const char* what, const std::string& a, const std::string& b) {
    std::fprintf(stderr, "xml_fuzz: %s\n  parse: %s\n  check: %s\n", what, a.c_str(), b.c_str());
    std::abort();
}

void check_tree(const xml::XmlTree& t) {
    if (t.size() == 0 || t.root != 0) std::abort();
    for (xml::NodeIndex i = 0; i < t.size(); ++i) {
        const xml::Node& n = t.node(i);
        if (n.self_closing) {
            if (!(n.start < n.inner_start && n.inner_start == n.inner_end && n.inner_end == n.end)) std::abort();
        } else if (!(n.start < n.inner_start && n.inner_start <= n.inner_end && n.inner_end < n.end)) {
            std::abort();
        }
        if (n.end > t.src.size()) std::abort();
        if (n.parent != xml::NO_NODE) {
            const xml::Node& p = t.node(n.parent);
            if (!(n.parent < i && p.inner_start <= n.start && n.end <= p.inner_end)) std::abort();
        }
        for (xml::NodeIndex c : t.children(i))
            if (t.node(c).parent != i) std::abort();
        (void)xml::inner_text(t, i);
        for (auto a : t.attrs(i)) (void)a;
    }
}

void same_trees(const xml::XmlTree& a, const xml::XmlTree& b) {
    if (a.size() != b.size() || a.root != b.root) std::abort();
    for (xml::NodeIndex i = 0; i < a.size(); ++i) {
        const xml::Node& x = a.node(i);
        const xml::Node& y = b.node(i);
        if (x.parent != y.parent || x.first_child != y.first_child || x.next_sibling != y.next_sibling ||
            x.start != y.start || x.inner_start != y.inner_start || x.inner_end != y.inner_end ||
            x.end != y.end || x.self_closing != y.self_closing || x.name_len != y.name_len)
            std::abort();
        auto xa = a.attrs(i);
        auto ya = b.attrs(i);
        if (xa.size() != ya.size()) std::abort();
        for (std::size_t k = 0; k < xa.size(); ++k)
            if (xa[k].name != ya[k].name || xa[k].value != ya[k].value) std::abort();
    }
}

// The fast roads against the reader roads.
void same_roads(std::string_view bytes, const lib::Result<xml::XmlTree>& tree, const lib::Status& check) {
    auto slow = xml::detail::parse_by_reader(bytes);
    if (static_cast<bool>(slow) != static_cast<bool>(tree)) disagree("parse roads", tree ? "ok" : "refused", slow ? "ok" : "refused");
    if (slow) same_trees(*tree, *slow);
    else if (slow.error().display() != tree.error().display())
        disagree("parse roads", tree.error().display(), slow.error().display());
    auto slow_check = xml::detail::check_by_reader(bytes);
    if (static_cast<bool>(slow_check) != static_cast<bool>(check)) disagree("check roads", check ? "ok" : "refused", slow_check ? "ok" : "refused");
    if (!slow_check && slow_check.error().display() != check.error().display())
        disagree("check roads", check.error().display(), slow_check.error().display());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto tree = xml::parse(bytes);
    auto check = xml::check_well_formed(bytes);
    same_roads(bytes, tree, check);
    if (tree) {
        check_tree(*tree);
        if (!check) disagree("parse accepted, check refused", "ok", check.error().display());
        return 0;
    }
    std::string p = tree.error().display();
    // A start tag that is not valid UTF-8: only the parse looks at it.
    if (p.starts_with("XML error near byte ") && p.find(':') == std::string::npos) return 0;
    if (check) disagree("parse refused, check accepted", p, "ok");
    std::string c = check.error().display();
    if (p.starts_with("XML ended inside <")) {
        if (c != "XML ended inside an unclosed element") disagree("different refusal", p, c);
    } else if (p != c) {
        disagree("different refusal", p, c);
    }
    return 0;
}
