#pragma once

#include "lib/error.hpp"

namespace mcp {

// Serves MCP requests, one JSON-RPC message per line of standard input, until
// the input ends.
lib::Status serve();

}  // namespace mcp
