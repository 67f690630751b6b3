// The JSON reader on arbitrary bytes: it must never crash, must give the
// "{} at line {} column {}" form on every fault, and what it reads must come
// back unchanged through the compact writer. Parsed requests other than tool
// calls (which would touch files) also go through the request handler.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mcp/json.hpp"
#include "mcp/server.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    nlohmann::json value;
    mcp::JsonError error;
    if (!mcp::parse_json(text, value, error)) {
        if (error.description.empty() || error.line == 0) std::abort();
        if (error.text().find(" at line ") == std::string::npos) std::abort();
        return 0;
    }
    auto again = mcp::parse_json(mcp::json_compact(value));
    if (!again || *again != value) std::abort();

    const nlohmann::json* method = mcp::json_member(value, "method");
    if (!(method && method->is_string() && *method == "tools/call")) {
        auto reply = mcp::handle_request(value);
        if (reply) {
            auto reread = mcp::parse_json(mcp::json_compact(*reply));
            if (!reread) std::abort();
        }
    }
    return 0;
}
