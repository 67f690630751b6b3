#pragma once
// What the planners give the do road.

#include <span>
#include <string>
#include <vector>

#include "lib/reply.hpp"
#include "lib/text_fns.hpp"
#include "pkg/pkg.hpp"
#include "script/ops.hpp"
#include "xml/xml.hpp"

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

// True when every edit writes back the very bytes it replaces, so that the
// op that made them leaves the part as it was read.
inline bool edits_keep_bytes(std::string_view bytes, std::span<const xml::Edit> edits) {
    for (const xml::Edit& e : edits)
        if (e.end > bytes.size() || e.start > e.end || bytes.substr(e.start, e.end - e.start) != e.text)
            return false;
    return true;
}

// True when one of the edits replaces bytes of [start, end) or inserts
// within it: an earlier op of the call worked there.
inline bool edits_reach(std::span<const xml::Edit> edits, std::size_t start, std::size_t end) {
    for (const xml::Edit& e : edits)
        if ((e.start < end && e.end > start) || (e.start == e.end && e.start >= start && e.start <= end))
            return true;
    return false;
}

// Wraps an op's error with "op {} `{}`" (1-based number, source text).
template <class T>
Result<T> op_context(Result<T> result, std::size_t op_index, const script::Op& op) {
    if (!result) result.error().context(fmt::format("op {} `{}`", op_index + 1, echo_cut(op.source, OP_ECHO_WIDTH)));
    return result;
}

}  // namespace lib
