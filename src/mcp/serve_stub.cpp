// Stand-in for the MCP server until it is built.

#include "mcp/mcp.hpp"

namespace mcp {

lib::Status serve() { return lib::fail("the MCP server is not built yet"); }

}  // namespace mcp
