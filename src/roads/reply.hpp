#pragma once
// The do reply: the change lines a planner made, cut to a limit of
// characters, and the closing message.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/change_line.hpp"

namespace roads {

using lib::ChangeLine;

enum class MarkerForm { Short, Long };

// "… +{} more {} (--full)" or the long form used once the file was saved;
// with `mcp` they name the MCP tool's arguments instead of the flags.
std::string cut_marker(std::uint64_t count, MarkerForm form, bool mcp = false);

// The lines to show under `limit` characters (every line costing its
// characters plus one for its line feed), with the marker where the first
// dropped change line stood.
std::vector<std::string> cut_lines(const std::vector<ChangeLine>& lines, std::string_view message,
                                   std::uint64_t limit, MarkerForm form, bool mcp = false);

// The kept lines joined with LF, one more LF when not empty, then the message.
std::string build_reply(const std::vector<std::string>& kept, std::string_view message);

}  // namespace roads
