/*
 * Works out where a part's links lead. The part's name gives the name of its relationships part,
 * which is read and parsed, and internal targets are resolved against the folder of the source. A
 * source without a relationships part yields an empty list, while a failed read or parse is passed
 * up. The main part is found the same way, starting from the package itself.
 */
#include "pkg/rels.hpp"

#include "xml/xml.hpp"

namespace pkg {
namespace {

// Keeps empty pieces and returns at least one, even for empty text, which the `pop_back` in
// `resolve_rel_target` relies on. The pieces are views into the caller's text.
std::vector<std::string_view> split_segments(std::string_view text) {
    std::vector<std::string_view> out;
    for (;;) {
        std::size_t slash = text.find('/');
        out.push_back(text.substr(0, slash));
        if (slash == std::string_view::npos) return out;
        text.remove_prefix(slash + 1);
    }
}

std::string attr_text(const xml::XmlTree& tree, xml::NodeIndex node, std::string_view local) {
    auto v = xml::attr_by_local_name(tree, node, local);
    return v ? std::string(*v) : std::string();
}

}  // namespace

// For example, "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels".
std::string rels_part_name(std::string_view source) {
    std::size_t slash = source.rfind('/');
    if (slash == std::string_view::npos) return "_rels/" + std::string(source) + ".rels";
    return std::string(source.substr(0, slash)) + "/_rels/" +
           std::string(source.substr(slash + 1)) + ".rels";
}

std::string resolve_rel_target(std::string_view source, std::string_view target) {
    // Absolute targets are taken as written; only relative ones are walked.
    if (!target.empty() && target.front() == '/') return std::string(target.substr(1));
    std::vector<std::string_view> path = split_segments(source);
    path.pop_back();  // the source's own file name
    // From "xl/worksheets/sheet1.xml", the target "../media/a.png" starts at xl, worksheets, drops
    // worksheets, and ends as "xl/media/a.png".
    for (std::string_view seg : split_segments(target)) {
        if (seg.empty() || seg == ".") continue;
        if (seg == "..") {
            // A ".." above the package root is ignored: "../b.xml" read from "a.xml" gives
            // "b.xml".
            if (!path.empty()) path.pop_back();
            continue;
        }
        path.push_back(seg);
    }
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i) out += '/';
        out += path[i];
    }
    return out;
}

lib::Result<std::vector<Relationship>> relationships(const Package& package,
                                                     std::string_view source) {
    const std::string name = rels_part_name(source);
    std::vector<Relationship> out;
    // Asked first because `read_part` fails for a part that doesn't exist, and having no
    // relationships is no error.
    if (!find_part(package, name)) return out;
    const std::string bytes = QP_TRY(read_part(package, name));
    const xml::XmlTree tree = QP_TRY(xml::parse(bytes));
    if (tree.root == xml::NO_NODE) return out;
    for (xml::NodeIndex child : tree.children(tree.root)) {
        if (xml::local_name(tree, child) != "Relationship") continue;
        Relationship rel;
        // The comparison is exact, so "external" in lower case counts as internal and its target
        // gets resolved as a part name.
        rel.external = attr_text(tree, child, "TargetMode") == "External";
        std::string target = attr_text(tree, child, "Target");
        rel.id = attr_text(tree, child, "Id");
        rel.rel_type = attr_text(tree, child, "Type");
        rel.target = rel.external ? std::move(target) : resolve_rel_target(source, target);
        out.push_back(std::move(rel));
    }
    return out;
}

std::optional<std::string> rel_target_by_type(const std::vector<Relationship>& rels,
                                              std::string_view suffix) {
    for (const Relationship& rel : rels) {
        if (!rel.external && std::string_view(rel.rel_type).ends_with(suffix)) return rel.target;
    }
    return std::nullopt;
}

lib::Result<std::string> office_document_part(const Package& package) {
    // The empty source splits into one empty piece, which is dropped, so targets resolve from the
    // package root.
    const std::vector<Relationship> rels = QP_TRY(relationships(package, ""));
    // The target is returned without checking that the package holds such a part.
    if (auto target = rel_target_by_type(rels, "/officeDocument")) return std::move(*target);
    return lib::fail("package has no officeDocument relationship");
}

}  // namespace pkg
