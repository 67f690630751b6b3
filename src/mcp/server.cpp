#include "mcp/server.hpp"

#include <cstdint>
#include <new>
#include <utility>

#include "roads/roads.hpp"
#include "lib/unicode.hpp"
#include "mcp/json.hpp"
#include "platform/streams.hpp"

namespace mcp {
namespace {

using nlohmann::json;

constexpr std::string_view DEFAULT_PROTOCOL_VERSION = "2025-06-18";
constexpr std::string_view SERVER_NAME = "quirepad";
constexpr std::string_view SERVER_VERSION = "0.2.0";
constexpr std::uint64_t DEFAULT_BUDGET = 4000;
constexpr std::string_view OUT_OF_MEMORY = "out of memory";

constexpr std::string_view SEE_DESCRIPTION =
    "Read a .docx/.xlsx/.pptx/.odt/.ods/.odp/.pdf as a compact tree with refs; pass ref to zoom. "
    "Refs: p3, t1.r2.c3 (docx, odt); s1, s1.B3, Sales!B3 (xlsx, ods); sl2, sl2.sh3, sl2.notes "
    "(pptx, odp); f1 or field name (pdf).";

constexpr std::string_view DO_DESCRIPTION =
    "Edit by ref in one batch (ops separated by ;); saves atomically, untouched bytes kept. "
    "Replies with the changes; a long list is cut, but every change is saved (do not re-run it "
    "to see the rest; full: true with dry: true on the unedited file lists them all).\n"
    "docx, odt: replace p3 'text'; set t1.r2.c3 'text'; sub p3|* 'old' 'new'; insert [before] "
    "p3 'text'; delete p3; style p3 Heading2 (odt: h2 only).\n"
    "xlsx, ods: set s1.B3 42|'text'|=SUM(B1:B2)|TRUE; clear s1.B3. 41% and 2025-11-30 only in "
    "cells formatted for them (an unstyled cell borrows the format of the date/percent cell "
    "above it, and the reply says so). After an edit, xlsx see marks formula results with ? "
    "(recalculated on open).\n"
    "pptx, odp: replace|set sl2.sh2 'text'; sub sl2.sh2|sl2|sl2.notes|* 'old' 'new'; insert "
    "[before] sl2.sh2.p1 'text'; delete sl2.sh2.p2.\n"
    "pdf: set f1 'text'; set f3 on|off; set f5 pro (radio, choice; case-insensitive except "
    "editable combos); clear f1. Form fields only.";

constexpr std::string_view DO_FULL_DESCRIPTION =
    "list every change (default: the list is cut at 4000 chars; cut changes are still saved, so "
    "do not re-run the batch to see them; to list them, run it with dry and full on the unedited "
    "file first, or with out so the original stays unedited)";

json property(std::string_view type) { return json{{"type", type}}; }

json property(std::string_view type, std::string_view description) {
    return json{{"description", description}, {"type", type}};
}

json tool(std::string_view name, std::string_view description, json properties, json required) {
    return json{{"description", description},
                {"inputSchema",
                 json{{"properties", std::move(properties)},
                      {"required", std::move(required)},
                      {"type", "object"}}},
                {"name", name}};
}

json tool_result(std::string text, bool is_error) {
    json item = json::object();
    item["text"] = std::move(text);
    item["type"] = "text";
    json result = json::object();
    result["content"] = json::array({std::move(item)});
    if (is_error) result["isError"] = true;
    return result;
}

json road_result(lib::Result<std::string> r) {
    if (!r) return tool_result(error_text(r.error()), true);
    return tool_result(std::move(*r), false);
}

const json* string_member(const json& args, std::string_view key) {
    const json* v = json_member(args, key);
    return v && v->is_string() ? v : nullptr;
}

bool true_member(const json& args, std::string_view key) {
    const json* v = json_member(args, key);
    return v && v->is_boolean() && v->get<bool>();
}

// Any JSON integer that is not negative; everything else gives the default.
std::uint64_t budget_of(const json& args) {
    const json* v = json_member(args, "budget");
    if (!v) return DEFAULT_BUDGET;
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v->is_number_integer() && v->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(v->get<std::int64_t>());
    return DEFAULT_BUDGET;
}

json call_tool(const json& request) {
    const json* name_value = json_at_pointer(request, "/params/name");
    std::string name = name_value && name_value->is_string() ? name_value->get<std::string>() : "";
    const json empty = json::object();
    const json* args = json_at_pointer(request, "/params/arguments");
    if (!args) args = &empty;

    const json* path = string_member(*args, "path");
    if (!path) return tool_result("missing 'path'", true);

    if (name == "quirepad_see") {
        return road_result(roads::run_see(path->get_ref<const std::string&>(), see_options(*args)));
    }
    if (name == "quirepad_do") {
        const json* ops = string_member(*args, "ops");
        if (!ops) return tool_result("missing 'ops'", true);
        DoCall call = do_options(*args);
        const auto& path_text = path->get_ref<const std::string&>();
        const auto& ops_text = ops->get_ref<const std::string&>();
        return road_result(call.full ? roads::run_do_full(path_text, ops_text, call.options)
                                     : roads::run_do_cut(path_text, ops_text, call.options));
    }
    return tool_result(fmt::format("unknown tool {}", name), true);
}

// A tool call that runs out of memory fails alone; the server goes on.
json call_tool_guarded(const json& request) {
    try {
        return call_tool(request);
    } catch (const std::bad_alloc&) {
        return tool_result(std::string(OUT_OF_MEMORY), true);
    }
}

json initialize_result(const json& request) {
    const json* version = json_at_pointer(request, "/params/protocolVersion");
    json result = json::object();
    result["capabilities"] = json{{"tools", json::object()}};
    result["protocolVersion"] =
        version && version->is_string() ? *version : json(DEFAULT_PROTOCOL_VERSION);
    result["serverInfo"] = json{{"name", SERVER_NAME}, {"version", SERVER_VERSION}};
    return result;
}

json success_reply(json id, json result) {
    json reply = json::object();
    reply["id"] = std::move(id);
    reply["jsonrpc"] = "2.0";
    reply["result"] = std::move(result);
    return reply;
}

json error_reply(json id, int code, std::string message) {
    json error = json::object();
    error["code"] = code;
    error["message"] = std::move(message);
    json reply = json::object();
    reply["error"] = std::move(error);
    reply["id"] = std::move(id);
    reply["jsonrpc"] = "2.0";
    return reply;
}

bool is_blank_line(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size()) {
        bool ok = true;
        char32_t c = lib::next_code_point(line, i, &ok);
        if (!ok || !lib::is_white_space(c)) return false;
    }
    return true;
}

}  // namespace

lib::SeeOptions see_options(const json& arguments) {
    lib::SeeOptions options;
    if (const json* ref = string_member(arguments, "ref")) options.ref = ref->get<std::string>();
    options.budget = budget_of(arguments);
    options.full = true_member(arguments, "full");
    return options;
}

DoCall do_options(const json& arguments) {
    DoCall call;
    call.options.dry = true_member(arguments, "dry");
    if (const json* out = string_member(arguments, "out")) call.options.out = out->get<std::string>();
    call.full = true_member(arguments, "full");
    return call;
}

std::string error_text(const lib::ErrorChain& error) { return error.display(); }

json tools_list() {
    json see = tool("quirepad_see", SEE_DESCRIPTION,
                    json{{"budget", property("integer", "max chars (default 4000)")},
                         {"full", property("boolean")},
                         {"path", property("string")},
                         {"ref", property("string")}},
                    json::array({"path"}));
    json edit = tool("quirepad_do", DO_DESCRIPTION,
                     json{{"dry", property("boolean", "preview, don't save")},
                          {"full", property("boolean", DO_FULL_DESCRIPTION)},
                          {"ops", property("string")},
                          {"out", property("string", "save to this path instead")},
                          {"path", property("string")}},
                     json::array({"path", "ops"}));
    return json{{"tools", json::array({std::move(see), std::move(edit)})}};
}

std::optional<json> handle_request(const json& request) {
    const json* id = json_member(request, "id");
    const json* method_value = json_member(request, "method");
    std::string method =
        method_value && method_value->is_string() ? method_value->get<std::string>() : "";

    json result;
    if (method == "ping") {
        result = json::object();
    } else if (method == "initialize") {
        result = initialize_result(request);
    } else if (method == "tools/list") {
        result = tools_list();
    } else if (method == "tools/call") {
        result = call_tool_guarded(request);
    } else {
        if (!id) return std::nullopt;
        return error_reply(*id, -32601, fmt::format("method not found: {}", method));
    }
    if (!id) return std::nullopt;
    return success_reply(*id, std::move(result));
}

std::optional<std::string> answer_line(std::string_view line) {
    if (is_blank_line(line)) return std::nullopt;
    json request;
    JsonError fault;
    bool parsed = false;
    try {
        parsed = parse_json(line, request, fault);
    } catch (const std::bad_alloc&) {
        return json_compact(
            error_reply(nullptr, -32700, fmt::format("parse error: {}", OUT_OF_MEMORY)));
    }
    if (!parsed)
        return json_compact(error_reply(nullptr, -32700, fmt::format("parse error: {}", fault.text())));
    try {
        auto reply = handle_request(request);
        if (!reply) return std::nullopt;
        return json_compact(*reply);
    } catch (const std::bad_alloc&) {
        // Writing a very large reply can fail where the call itself did not.
        const json* id = json_member(request, "id");
        if (!id) return std::nullopt;
        return json_compact(success_reply(*id, tool_result(std::string(OUT_OF_MEMORY), true)));
    }
}

lib::Status serve() {
    for (;;) {
        auto line = QP_TRY(platform::read_stdin_line());
        if (!line) return {};
        if (!line->empty() && line->back() == '\r') line->pop_back();
        if (!lib::is_valid_utf8(*line)) return lib::fail("stream did not contain valid UTF-8");
        std::optional<std::string> reply;
        try {
            reply = answer_line(*line);
        } catch (const std::bad_alloc&) {
            return lib::fail(std::string(OUT_OF_MEMORY));
        }
        if (!reply) continue;
        reply->push_back('\n');
        QP_CHECK(lib::with_context(platform::write_stdout(*reply), "writing to standard output"));
    }
}

}  // namespace mcp
