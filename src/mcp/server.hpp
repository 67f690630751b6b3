#pragma once
// The MCP server's request handling, apart from the stream loop so that it can
// be driven one request or one line at a time.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/error.hpp"
#include "roads/roads.hpp"
#include "mcp/mcp.hpp"

namespace mcp {

// Answers one parsed request; nothing when the request has no id (the method
// still runs: a tools/call without an id still reads or saves its file).
std::optional<nlohmann::json> handle_request(const nlohmann::json& request);

// The tools/list result, the same on every call.
nlohmann::json tools_list();

// The options a quirepad_see call's arguments give, marked as MCP's. An
// argument of the wrong JSON type is an error naming it: budget must be a
// non-negative JSON integer (4000 when absent), full a boolean, ref a string.
lib::Result<lib::SeeOptions> see_options(const nlohmann::json& arguments);

// The same for quirepad_do (the ops and path are looked up by the caller):
// dry and full booleans, out a string; `full` chooses the uncut change list.
struct DoCall {
    roads::DoOptions options;
    bool full = false;
};
lib::Result<DoCall> do_options(const nlohmann::json& arguments);

// The joined form of an error chain, the text the command line prints after
// "error: ".
std::string error_text(const lib::ErrorChain& error);

// The reply to one input line (its LF and a CR before it already removed) in
// compact form without a line end, or nothing when the line gets no reply.
std::optional<std::string> answer_line(std::string_view line);

}  // namespace mcp
