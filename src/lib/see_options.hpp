#pragma once
// What a see request asks of a format's see function.

#include <cstdint>
#include <optional>
#include <string>

namespace lib {

struct SeeOptions {
    std::optional<std::string> ref;  // the ref to zoom in on
    std::uint64_t budget = 4000;     // bytes
    bool full = false;
    // The request came through the MCP tool: hints name the tool's
    // arguments (ref, full: true) rather than the command line's.
    bool mcp = false;
};

}  // namespace lib
