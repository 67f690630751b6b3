#pragma once
// Open Packaging Conventions relationships: the outgoing links of a part, kept
// in its _rels/<name>.rels part, and the package's main part.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.hpp"
#include "pkg/pkg.hpp"

namespace pkg {

struct Relationship {
    std::string id;        // "" when the Id attribute is missing
    std::string rel_type;  // the Type URI; "" when missing
    // Internal: the part name the target resolves to (no leading '/').
    // External: the Target attribute as written.
    std::string target;
    bool external = false;  // TargetMode is exactly "External"
};

// The relationships part of `source`: "{folder}/_rels/{file}.rels", or
// "_rels/{source}.rels" for a name without a folder ("" gives _rels/.rels).
std::string rels_part_name(std::string_view source);

// The relationships of part `source` in document order ("" reads the
// package's own). A part without a relationships part has none.
lib::Result<std::vector<Relationship>> relationships(const Package& package,
                                                     std::string_view source);

// The part name `target` names when read from part `source`. A target with a
// leading '/' is taken as it stands, without it.
std::string resolve_rel_target(std::string_view source, std::string_view target);

// The main part: the target of the first internal package relationship whose
// type ends with "/officeDocument".
lib::Result<std::string> office_document_part(const Package& package);

// The target of the first internal relationship whose type ends with `suffix`.
std::optional<std::string> rel_target_by_type(const std::vector<Relationship>& rels,
                                              std::string_view suffix);

}  // namespace pkg
