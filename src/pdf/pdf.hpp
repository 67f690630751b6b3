#pragma once
// The PDF format's entry points: the see of a form's fields.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lib/change_line.hpp"
#include "lib/error.hpp"
#include "lib/see_options.hpp"
#include "script/ops.hpp"

namespace pdf {

// The PDF planner's result: its lines and the whole new file (the bytes as
// read followed by the appended update).
struct PdfEditResult {
    std::vector<lib::ChangeLine> lines;
    std::string new_file;
};

// The header and one line per form field, a range of fields, or one field
// with its detail line, under the see budget.
lib::Result<std::string> see(std::string_view bytes, const std::string& display_name,
                             const lib::SeeOptions& options);

// The items joined with ", "; past 20 items the rest is counted.
std::string join_limited(const std::vector<std::string>& items);

// Checks every op against the file as read, then writes the fields' new
// values as one incremental update appended to the bytes and reads it back.
lib::Result<PdfEditResult> plan(std::string_view bytes, const std::vector<script::Op>& ops);

// What a caller that reads a file for plan_owned leaves free past its bytes:
// an update that fits is appended in place, one that doesn't costs a copy.
inline constexpr std::size_t UPDATE_ROOM = 16777216;

// The same plan on a file the caller hands over. The new file is `file`
// itself with the update appended, without a copy of the old bytes when its
// capacity has room for the update.
lib::Result<PdfEditResult> plan_owned(std::string file, const std::vector<script::Op>& ops);

}  // namespace pdf
