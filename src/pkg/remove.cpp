#include "pkg/remove.hpp"

#include <string>
#include <vector>

#include "pkg/rels.hpp"
#include "xml/xml.hpp"

namespace pkg {
namespace {

constexpr std::string_view kContentTypes = "[Content_Types].xml";
constexpr std::string_view kRemovedRelType = "/calcChain";

// Cuts out every element child of the root that `doomed` picks, from its '<'
// to the end of its end tag; the white space around it stays.
template <class Pred>
lib::Result<std::string> cut_children(const Package& package, std::string_view name,
                                      Pred doomed) {
    const std::string bytes = QP_TRY(read_part(package, name));
    const xml::XmlTree tree = QP_TRY(xml::parse(bytes));
    std::vector<xml::Edit> edits;
    if (tree.root != xml::NO_NODE) {
        for (xml::NodeIndex child : tree.children(tree.root)) {
            if (!doomed(tree, child)) continue;
            const xml::Node& n = tree.node(child);
            edits.push_back(xml::Edit{std::string(), n.start, n.end, 0});
        }
    }
    return xml::apply_edits(bytes, std::move(edits));
}

// The write plan must name entries exactly, while parts are found with ASCII
// case folded: key a change by the name the entry really has, so a package
// written as xl/_rels/Workbook.xml.rels is not refused by the rebuild.
std::string entry_name_for(const Package& package, std::string_view name) {
    auto real = find_part_name(package, name);
    return real ? std::move(*real) : std::string(name);
}

}  // namespace

lib::Status remove_part(const Package& package, std::string_view owner, std::string_view part,
                        PartChanges& changes) {
    changes.removed.insert(entry_name_for(package, part));

    const std::string rels_name = rels_part_name(owner);
    std::string rels = QP_TRY(cut_children(
        package, rels_name, [](const xml::XmlTree& tree, xml::NodeIndex node) {
            if (xml::local_name(tree, node) != "Relationship") return false;
            auto type = xml::attr_by_local_name(tree, node, "Type");
            return type && type->ends_with(kRemovedRelType);
        }));
    changes.replaced[entry_name_for(package, rels_name)] = std::move(rels);

    const std::string override_name = "/" + std::string(part);
    std::string types = QP_TRY(cut_children(
        package, kContentTypes, [&](const xml::XmlTree& tree, xml::NodeIndex node) {
            if (xml::local_name(tree, node) != "Override") return false;
            auto name = xml::attr_by_local_name(tree, node, "PartName");
            return name && *name == override_name;
        }));
    changes.replaced[entry_name_for(package, kContentTypes)] = std::move(types);
    return {};
}

}  // namespace pkg
