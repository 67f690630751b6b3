#pragma once
// What the planners give the do road.

#include <string>
#include <vector>

#include "lib/reply.hpp"
#include "lib/text_fns.hpp"
#include "pkg/pkg.hpp"
#include "script/ops.hpp"

namespace lib {

// A package planner's result: its change lines in op order and its write
// plan. The package changed only when the plan is not empty.
struct EditResult {
    std::vector<ChangeLine> lines;
    pkg::PartChanges changes;
};

// The PDF planner's result: its lines and the whole new file (the bytes as
// read followed by the appended update).
struct PdfEditResult {
    std::vector<ChangeLine> lines;
    std::string new_file;
};

// Wraps an op's error with "op {} `{}`" (1-based number, source text).
template <class T>
Result<T> op_context(Result<T> result, std::size_t op_index, const script::Op& op) {
    if (!result) result.error().context(fmt::format("op {} `{}`", op_index + 1, echo_cut(op.source, OP_ECHO_WIDTH)));
    return result;
}

}  // namespace lib
