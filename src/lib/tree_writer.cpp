/*
 * Closes an outline whose lines were taken or counted earlier, turning the count and the first
 * left-out ref into one footer line that tells the reader how to see more.
 */
#include "lib/tree_writer.hpp"

#include <fmt/format.h>

namespace lib {

void TreeWriter::push_always(std::string_view line) {
    out_ += line;
    out_ += '\n';
}

std::string TreeWriter::finish(TreeWriter writer, std::string_view display_name) {
    std::string out = std::move(writer.out_);
    if (writer.omitted_ > 0) {
        // Through MCP the same file is zoomed by the tool's own arguments.
        const std::string_view full = writer.mcp_ ? "full: true" : "--full";
        std::string hint;
        if (!writer.first_omitted_ref_) hint = full;
        else if (writer.mcp_) hint = fmt::format("ref {} or {}", *writer.first_omitted_ref_, full);
        else hint = fmt::format("see {} {} or {}", display_name, *writer.first_omitted_ref_, full);
        // The footer is appended after the budget was applied, so the returned text can be longer
        // than limit_.
        fmt::format_to(std::back_inserter(out), "\xE2\x80\xA6 +{} more; {}\n", writer.omitted_,
                       hint);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace lib
