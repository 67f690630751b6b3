#pragma once
// Replacing a text inside a paragraph whose visible text is split into runs,
// without moving the run boundaries: the text around each occurrence, and
// the part of it that the old and new texts share, stays in the run that
// held it, so each run keeps its formatting. Plain texts only; the formats
// hand in their run texts and write the results back into their runs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// Byte lengths of the common leading characters of old and new, and of the
// common trailing characters of what follows that prefix in each.
struct Affix {
    std::size_t prefix = 0;
    std::size_t suffix = 0;
};

// The common prefix and suffix of two texts, on character boundaries; the
// suffix never overlaps the prefix.
Affix common_affix(std::string_view old_text, std::string_view new_text);

// One new text per input run, in order, and the number of occurrences
// replaced.
struct RunsReplaced {
    std::vector<std::string> runs;
    std::uint64_t count = 0;
};

// Replaces every occurrence of old (not empty) by new across the runs, left
// to right without overlap. `affix` must be common_affix(old, new).
RunsReplaced replace_in_runs(const std::vector<std::string_view>& runs, std::string_view old_text,
                             std::string_view new_text, Affix affix);

// How many times old (not empty) occurs in the text, left to right without
// overlap: the count replace_in_runs gives over runs that join to it.
std::uint64_t count_matches(std::string_view text, std::string_view old_text);

// The run ranges of a joined text, as prefix sums: run i covers
// [ends[i-1], ends[i]) (the first starts at 0).
using RunEnds = std::vector<std::size_t>;

// Copies joined[from, to) back into the runs that held those bytes.
void copy_back_to_run(std::vector<std::string>& out, const RunEnds& ends, std::string_view joined,
                      std::size_t from, std::size_t to);

// The new text of an edit quoted as lib::quote_cut quotes it, except that
// when the cut would fall before, inside or just after the stretch the edit
// changed, the quote shows max characters around the change, from a little
// before it, with "…" at each cut end and the full count, so that a change
// deep in a long paragraph is seen.
std::string quote_change(std::string_view old_text, std::string_view new_text, std::size_t max);

}  // namespace text
