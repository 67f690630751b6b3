#pragma once
// What a package format's planner gives the do road.

#include <vector>

#include "lib/change_line.hpp"
#include "pkg/pkg.hpp"

namespace pkg {

// A package planner's result: its change lines in op order and its write
// plan. The package changed only when the plan is not empty.
struct EditResult {
    std::vector<lib::ChangeLine> lines;
    PartChanges changes;
};

}  // namespace pkg
