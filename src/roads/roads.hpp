#pragma once
// The see and do roads: each takes one request and gives one text or one
// error chain.

#include <cstdint>
#include <optional>
#include <string>

#include "lib/error.hpp"
#include "lib/see_options.hpp"

namespace roads {

using lib::Result;
using lib::SeeOptions;

struct DoOptions {
    std::optional<std::string> out;  // save path instead of FILE
    bool dry = false;
    // The request came through the MCP tool: the reply names the tool's
    // arguments (out, dry: true, full: true) rather than the command line's.
    bool mcp = false;
};

Result<std::string> run_see(const std::string& path, const SeeOptions& options);
// The do road with the change list cut at 4000 characters, or with no cut.
Result<std::string> run_do_cut(const std::string& path, const std::string& ops,
                               const DoOptions& options);
Result<std::string> run_do_full(const std::string& path, const std::string& ops,
                                const DoOptions& options);

}  // namespace roads
