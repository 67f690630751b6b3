#pragma once
// The lines of a do reply, as the planners make them.

#include <string>
#include <string_view>

namespace lib {

// A line whose first two bytes are "~ ", "+ " or "- " is a change line; every
// other line is a note and is always shown.
using ChangeLine = std::string;

inline bool is_change_line(std::string_view line) {
    return line.size() >= 2 && line[1] == ' ' &&
           (line[0] == '~' || line[0] == '+' || line[0] == '-');
}

}  // namespace lib
