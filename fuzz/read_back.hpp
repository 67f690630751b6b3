#pragma once
// The end of every do target that plans on a package: a plan with changes
// must rebuild into an archive (with the rebuild's own read-back check) that
// opens again, holds each replaced part with exactly the planned bytes and
// none of the removed ones. Anything else aborts.

#include <cstdlib>
#include <string>
#include <utility>

#include "pkg/pkg.hpp"

namespace fuzz {

inline void check_rebuilt(const pkg::Package& package, const pkg::PartChanges& changes) {
    if (changes.replaced.empty() && changes.removed.empty()) return;
    lib::Result<std::string> rebuilt = pkg::rebuild_package(package, changes);
    if (!rebuilt) std::abort();
    lib::Result<pkg::Package> again = pkg::open_package(std::move(*rebuilt));
    if (!again) std::abort();
    for (const auto& [name, bytes] : changes.replaced) {
        lib::Result<std::string> part = pkg::read_part(*again, name);
        if (!part || *part != bytes) std::abort();
    }
    for (const std::string& name : changes.removed)
        if (pkg::find_part_name(*again, name) == name) std::abort();
}

}  // namespace fuzz
