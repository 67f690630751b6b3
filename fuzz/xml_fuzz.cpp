// Feeds bytes to xml::parse and xml::check_well_formed. They must agree on
// accepting or refusing, with the same message, except where the check's
// contract differs: it does not check start tags for UTF-8 and does not name
// the element left open. Every accepted tree must keep its offset invariants.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto tree = xml::parse(bytes);
    auto check = xml::check_well_formed(bytes);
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
