#pragma once
// The reply lines a text planner can finish only once the edited part is
// spliced: a "+" line waits for the ref its new paragraph gets there, a "~"
// line for the paragraph's final text. `edit` is the index of the edit whose
// spliced offset finds the paragraph.

#include <cstddef>
#include <string>

namespace lib {

struct PendingRefLine {
    std::size_t line = 0;
    std::size_t edit = 0;
    std::string excerpt;  // the new paragraph's text, quoted
};

struct PendingTextLine {
    std::size_t line = 0;
    std::size_t edit = 0;
    std::string label;
    std::string old_text;  // the paragraph's text as read, to find what changed
};

}  // namespace lib
