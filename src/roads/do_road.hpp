#pragma once
// The do road's pieces, exposed so that its rebuild, save, cut and messages
// can be driven with a planner of the caller's choosing.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/edit_result.hpp"
#include "roads/kinds.hpp"
#include "roads/roads.hpp"

namespace roads {

// Parses the ops and hands them to the package planner of the kind.
Result<pkg::EditResult> apply_package_ops(const pkg::Package& package, FileKind kind,
                                     std::string_view ops_text);

using PackagePlanner = Result<pkg::EditResult> (*)(const pkg::Package& package, FileKind kind,
                                              std::string_view ops_text);

// The do road with the cut limit in characters; `planner` stands in for
// apply_package_ops.
Result<std::string> run_do(const std::string& path, const std::string& ops_text,
                           const DoOptions& options, std::uint64_t limit,
                           PackagePlanner planner = apply_package_ops);

// The name under which a file is shown: the path's last component (invalid
// sequences as U+FFFD, an encoded lone surrogate as one, terminal controls as
// \u{XX}), or the whole path when it has none.
std::string display_path(const std::string& path);

}  // namespace roads
