/*
 * Turns lines of JSON-RPC text into reply lines and runs the two document tools behind them.
 * serve() reads a line and answer_line() checks its encoding, parses it and passes the value to
 * handle_request(), which picks the method; a tools/call goes on through call_tool_guarded() and
 * call_tool() to the roads functions. Faults take two forms: a malformed message or an unknown
 * method becomes a JSON-RPC error, while a failed tool call becomes an ordinary result marked
 * isError. Nothing here is remembered from one line to the next, so a tools/call works without an
 * earlier initialize.
 */
#include "mcp/server.hpp"

#include <cstdint>
#include <new>
#include <utility>

#include "roads/roads.hpp"
#include "lib/text_fns.hpp"
#include "lib/unicode.hpp"
#include "mcp/json.hpp"
#include "platform/streams.hpp"

namespace mcp {
namespace {

using lib::Result;
using nlohmann::json;

constexpr std::string_view DEFAULT_PROTOCOL_VERSION = "2025-06-18";
constexpr std::string_view SERVER_NAME = "quirepad";
constexpr std::string_view SERVER_VERSION = "0.2.0";
// SEE_BUDGET_DESCRIPTION spells this number out for clients, so the two must change together.
constexpr std::uint64_t DEFAULT_BUDGET = 4000;
constexpr std::string_view OUT_OF_MEMORY = "out of memory";
// How much of a method or tool name an error echoes.
constexpr std::size_t NAME_ECHO_WIDTH = 80;

// Clients get this text through tools_list(), so it has to follow what roads::run_see accepts and
// prints.
constexpr std::string_view SEE_DESCRIPTION =
    "Read a .docx/.xlsx/.pptx/.odt/.ods/.odp/.pdf as a compact tree with refs; pass ref to zoom. "
    "Refs: p3, t1.r2.c3 (docx, odt); s1, s1.B3, Sales!B3 (xlsx, ods); sl2, sl2.sh3, sl2.notes "
    "(pptx, odp); f1 or field name (pdf). Ranges: p3:p9, sl1:sl3, f2:f5, s1.A1:C9 or "
    "'Sheet'!A1:C9. The tree cuts long texts; one paragraph zoomed (p3, sl2.sh3.p1) shows its "
    "whole text.";

constexpr std::string_view DO_DESCRIPTION =
    "Edit by ref in one batch (ops separated by ;); saves atomically, untouched bytes kept. "
    "Replies with the changes; a long list is cut, but every change is saved (do not re-run it "
    "to see the rest; full: true with dry: true on the unedited file lists them all). ~ and - "
    "lines name parts as they were before the batch, + lines as they stand after it. Two ops on "
    "one element are refused in a batch; run them in separate calls.\n"
    "docx, odt: replace p3 'text'; set t1.r2.c3 'text'; sub p3|* 'old' 'new'; insert [before] "
    "p3 'text'; delete p3; style p3 Heading2 (odt: h2 only). An inserted paragraph copies its "
    "neighbour's style (after a heading, insert before the next body paragraph). odt: style "
    "changes a heading's level or a paragraph's style, never one into the other; replace "
    "refuses a paragraph holding a field. see and sub leave out headers, footers, text boxes "
    "and the text of nested tables.\n"
    "xlsx, ods: set s1.B3 42|'text'|=SUM(B1:B2)|TRUE; clear s1.B3. 41% and 2025-11-30 only in "
    "cells formatted for them (an unstyled cell borrows the format of the date/percent cell "
    "above it, and the reply says so). 1,234 and $1,250 unquoted are stored as text; write 1234 "
    "for a number. After an edit, xlsx see marks formula results with ? (recalculated on "
    "open).\n"
    "pptx, odp: replace|set sl2.sh2 'text'; sub sl2.sh2|sl2|sl2.notes|* 'old' 'new'; insert "
    "[before] sl2.sh2.p1 'text'; delete sl2.sh2.p2.\n"
    "pdf: set f1 'text'; set f3 on|off; set f5 pro (radio, choice; case-insensitive except "
    "editable combos); clear f1. Form fields only.";

constexpr std::string_view DO_FULL_DESCRIPTION =
    "list every change (default: the list is cut at 4000 chars; cut changes are still saved, so "
    "do not re-run the batch to see them; to list them, run it with dry and full on the unedited "
    "file first, or with out so the original stays unedited)";

constexpr std::string_view SEE_BUDGET_DESCRIPTION =
    "max bytes of the tree (default 4000); a footer counts what is left out and names the ref "
    "to zoom on";
constexpr std::string_view PATH_DESCRIPTION =
    "the file: .docx .xlsx .pptx .odt .ods .odp or .pdf";
constexpr std::string_view OPS_DESCRIPTION =
    "the ops, separated by ; or line breaks; quote texts with ' or \" (backslash escapes)";

// nlohmann reads a brace list as an object when each element is a pair that starts with a string;
// that is why these nested braces give {"description": ..., "type": ...} and not an array.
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

// isError is written on failure alone; a successful result leaves the member out instead of
// setting it to false.
json tool_result(std::string text, bool is_error) {
    json item = json::object();
    item["text"] = std::move(text);
    item["type"] = "text";
    json result = json::object();
    // json::array spells out the one-element list: with plain braces around a single json value,
    // some compilers copy the value instead of wrapping it.
    result["content"] = json::array({std::move(item)});
    if (is_error) result["isError"] = true;
    return result;
}

// The JSON type of a value, as an argument error names it.
std::string_view type_phrase(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return "a boolean";
        case json::value_t::string: return "a string";
        case json::value_t::array: return "an array";
        case json::value_t::object: return "an object";
        // The three number kinds share one phrase because the split between them is nlohmann's,
        // not JSON's.
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float: return "a number";
        default: return "another kind of value";
    }
}

// An argument given with the wrong JSON type fails the call: taken as
// absent, "dry": "true" would save the file the caller meant to keep.
lib::Failure wrong_type(std::string_view key, std::string_view wanted, const json& got) {
    // For "dry": "true" this gives: 'dry' must be true or false, not a string.
    return lib::fail("'{}' must be {}, not {}", key, wanted, type_phrase(got));
}

// An absent key gives an empty optional, but an explicit null is present and fails as "not null".
// When args is not an object, json_member finds nothing and each key counts as absent.
Result<std::optional<std::string>> string_argument(const json& args, std::string_view key) {
    const json* v = json_member(args, key);
    if (!v) return std::optional<std::string>();
    if (!v->is_string()) return wrong_type(key, "a string", *v);
    return std::optional<std::string>(v->get<std::string>());
}

Result<bool> bool_argument(const json& args, std::string_view key) {
    const json* v = json_member(args, key);
    if (!v) return false;
    if (!v->is_boolean()) return wrong_type(key, "true or false", *v);
    return v->get<bool>();
}

// Any JSON integer that is not negative, written without a fraction or an
// exponent; 4000 when absent.
Result<std::uint64_t> budget_argument(const json& args) {
    constexpr std::string_view WANTED = "a non-negative integer (bytes)";
    // The unsigned test has to come first: is_number_integer() also holds for unsigned values, and
    // one above the int64 range would not survive being read as int64.
    const json* v = json_member(args, "budget");
    if (!v) return DEFAULT_BUDGET;
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    // parse_json stores non-negative integers as unsigned, so this branch serves values built in
    // C++, where a plain int such as 5 is held as a signed integer.
    if (v->is_number_integer() && v->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(v->get<std::int64_t>());
    // A number is named by its value: -5 and 100.0 say more than "a number".
    if (v->is_number()) return lib::fail("'budget' must be {}, not {}", WANTED, json_compact(*v));
    return wrong_type("budget", WANTED, *v);
}

// A required string argument: "missing '{key}'" when absent.
Result<std::string> required_string(const json& args, std::string_view key) {
    std::optional<std::string> v = QP_TRY(string_argument(args, key));
    // Absence alone is an error here; an empty string passes and is left to the code that uses it.
    if (!v) return lib::fail("missing '{}'", key);
    return std::move(*v);
}

Result<std::string> call_tool(const json& request) {
    const json* name_value = json_at_pointer(request, "/params/name");
    // A missing name or one that is not a string becomes "", matches neither tool and ends in the
    // unknown tool error.
    std::string name = name_value && name_value->is_string() ? name_value->get<std::string>() : "";
    // args may point at this object, so it has to live until the end of the function.
    const json empty = json::object();
    const json* args = json_at_pointer(request, "/params/arguments");
    if (!args) args = &empty;

    // The path is looked up before the tool name is compared, so a call to an unknown tool without
    // a path reports the missing path, not the name.
    std::string path = QP_TRY(required_string(*args, "path"));

    // Every argument is checked before the road runs, so that a refused
    // call reads and saves nothing.
    if (name == "quirepad_see") {
        lib::SeeOptions options = QP_TRY(see_options(*args));
        return roads::run_see(path, options);
    }
    if (name == "quirepad_do") {
        // Arguments are checked in the order path, ops, dry, full, out, and the first fault is the
        // one reported.
        std::string ops = QP_TRY(required_string(*args, "ops"));
        DoCall call = QP_TRY(do_options(*args));
        // full is not part of DoOptions; it chooses between two functions, while for quirepad_see
        // it travels inside the options.
        return call.full ? roads::run_do_full(path, ops, call.options)
                         : roads::run_do_cut(path, ops, call.options);
    }
    return lib::fail("unknown tool {}", lib::echo_cut(name, NAME_ECHO_WIDTH));
}

// A tool call that runs out of memory fails alone; the server goes on.
json call_tool_guarded(const json& request) {
    // Unwinding has released the call's own memory by the time the handler runs, which leaves room
    // for the short reply. Other exception types are not caught here, nor in answer_line() or
    // serve().
    try {
        lib::Result<std::string> r = call_tool(request);
        if (!r) return tool_result(error_text(r.error()), true);
        return tool_result(std::move(*r), false);
    } catch (const std::bad_alloc&) {
        return tool_result(std::string(OUT_OF_MEMORY), true);
    }
}

json initialize_result(const json& request) {
    const json* version = json_at_pointer(request, "/params/protocolVersion");
    json result = json::object();
    // The empty object announces that tools are served, with no optional tool features such as
    // list change notices.
    result["capabilities"] = json{{"tools", json::object()}};
    // A version sent as a string is echoed as it stands, so "2024-11-05" comes back as
    // "2024-11-05"; the default stands in when it is absent or of another type. The json(...)
    // wrapper gives both arms of the conditional the same type.
    result["protocolVersion"] =
        version && version->is_string() ? *version : json(DEFAULT_PROTOCOL_VERSION);
    result["serverInfo"] = json{{"name", SERVER_NAME}, {"version", SERVER_VERSION}};
    return result;
}

// Takes its own copy of the id, so the request it came from stays intact.
json success_reply(json id, json result) {
    json reply = json::object();
    reply["id"] = std::move(id);
    reply["jsonrpc"] = "2.0";
    reply["result"] = std::move(result);
    return reply;
}

// Callers pass nullptr as the id, which becomes JSON null, when no request object could be read to
// take one from.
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

// The offset of the first byte that does not start a well-formed UTF-8
// sequence, if any.
std::optional<std::size_t> first_invalid_utf8(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size()) {
        // next_code_point moves i past what it reads, so the start is kept to report where the bad
        // sequence begins, not where reading stopped. For "ab" followed by the byte FF the result
        // is 2.
        std::size_t at = i;
        bool ok = true;
        lib::next_code_point(line, i, &ok);
        if (!ok) return at;
    }
    return std::nullopt;
}

bool is_blank_line(std::string_view line) {
    // An empty line counts as blank. Blankness is judged by whole code points, so this relies on
    // answer_line() having checked the encoding first.
    std::size_t i = 0;
    while (i < line.size())
        if (!lib::is_white_space(lib::next_code_point(line, i))) return false;
    return true;
}

}  // namespace

Result<lib::SeeOptions> see_options(const json& arguments) {
    // budget and full are both passed on as given; nothing here settles which one wins when both
    // are set.
    lib::SeeOptions options;
    options.budget = QP_TRY(budget_argument(arguments));
    options.full = QP_TRY(bool_argument(arguments, "full"));
    options.ref = QP_TRY(string_argument(arguments, "ref"));
    options.mcp = true;
    return options;
}

// The first argument of the wrong type ends the function, so a caller gets a complete DoCall or an
// error, never a half-filled one.
Result<DoCall> do_options(const json& arguments) {
    DoCall call;
    call.options.dry = QP_TRY(bool_argument(arguments, "dry"));
    call.full = QP_TRY(bool_argument(arguments, "full"));
    call.options.out = QP_TRY(string_argument(arguments, "out"));
    call.options.mcp = true;
    return call;
}

std::string error_text(const lib::ErrorChain& error) { return error.display(); }

json tools_list() {
    // The schemas only inform the client; the checks are made in call_tool(), see_options() and
    // do_options(). A new argument has to be added in both places, and names not looked up there
    // are ignored without an error. json::array keeps "required" a list even with a single name.
    json see = tool("quirepad_see", SEE_DESCRIPTION,
                    json{{"budget", property("integer", SEE_BUDGET_DESCRIPTION)},
                         {"full", property("boolean", "show the whole tree, no budget")},
                         {"path", property("string", PATH_DESCRIPTION)},
                         {"ref", property("string", "the part or range to zoom on: p3, p3:p9, s1.B3, sl2.sh3, f1")}},
                    json::array({"path"}));
    json edit = tool("quirepad_do", DO_DESCRIPTION,
                     json{{"dry", property("boolean", "preview, don't save")},
                          {"full", property("boolean", DO_FULL_DESCRIPTION)},
                          {"ops", property("string", OPS_DESCRIPTION)},
                          {"out", property("string", "save to this path instead (same file type); path stays unedited")},
                          {"path", property("string", PATH_DESCRIPTION)}},
                     json::array({"path", "ops"}));
    return json{{"tools", json::array({std::move(see), std::move(edit)})}};
}

std::optional<json> handle_request(const json& request) {
    // A message that is not an object can't carry an id to answer by; left
    // unanswered, the client would wait for it forever.
    if (request.is_array())
        return error_reply(nullptr, -32600,
                           "invalid request: batches are not served; send one request object per line");
    if (!request.is_object())
        return error_reply(nullptr, -32600, "invalid request: a request is a JSON object");
    // Points into request. An explicit "id": null is still a non-null pointer here, so such a
    // request gets a reply carrying a null id.
    const json* id = json_member(request, "id");
    const json* method_value = json_member(request, "method");
    // A missing method or one that is not a string becomes "" and falls through to the method not
    // found error.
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
        // Unknown methods without an id are passed over in silence; this is how a notification
        // such as notifications/initialized is absorbed.
        if (!id) return std::nullopt;
        return error_reply(*id, -32601,
                           fmt::format("method not found: {}", lib::echo_cut(method, NAME_ECHO_WIDTH)));
    }
    // Checked after the dispatch, not before it, because a message without an id must still have
    // its effect.
    if (!id) return std::nullopt;
    return success_reply(*id, std::move(result));
}

std::optional<std::string> answer_line(std::string_view line) {
    // A line that is not UTF-8 is a malformed message like any other: it
    // gets its error and the server reads on.
    if (std::optional<std::size_t> bad = first_invalid_utf8(line))
        return json_compact(error_reply(
            nullptr, -32700, fmt::format("parse error: invalid UTF-8 at line 1 column {}", *bad + 1)));
    // Comes before parsing, since parse_json would report an empty line as a fault and the client
    // would get an error for a stray line break.
    if (is_blank_line(line)) return std::nullopt;
    // Declared outside the try blocks so that the last handler can still read the id from the
    // parsed request.
    json request;
    JsonError fault;
    bool parsed = false;
    try {
        // Running out of memory here leaves no request to take an id from, so the handler answers
        // with a null id, as for a syntax fault.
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
        // Has to stay inside the try: the reply's text is built here, next to the json tree it is
        // written from.
        return json_compact(*reply);
    } catch (const std::bad_alloc&) {
        // Writing a very large reply can fail where the call itself did not.
        const json* id = json_member(request, "id");
        if (!id) return std::nullopt;
        // The large reply was destroyed on leaving the try block, so this short one is likely to
        // fit. If it does not, the exception leaves the function and serve() stops.
        return json_compact(success_reply(*id, tool_result(std::string(OUT_OF_MEMORY), true)));
    }
}

lib::Status serve() {
    for (;;) {
        // A read failure ends the server with an error, while the end of input arrives as an empty
        // optional and ends it with success.
        auto line = QP_TRY(platform::read_stdin_line());
        if (!line) return {};
        // Lets clients that end lines with CR LF work. One CR is dropped, and an empty line has to
        // be ruled out before back() is called.
        if (!line->empty() && line->back() == '\r') line->pop_back();
        std::optional<std::string> reply;
        try {
            reply = answer_line(*line);
        } catch (const std::bad_alloc&) {
            // Reached when even the small out of memory reply could not be built; with no way left
            // to answer, the server stops.
            return lib::fail(std::string(OUT_OF_MEMORY));
        }
        if (!reply) continue;
        // The line end marks where the message stops. The compact form holds no raw line break,
        // since JSON escapes those inside strings, so one reply stays one line.
        reply->push_back('\n');
        // A failed write ends the loop, because later replies would have nowhere to go.
        QP_CHECK(lib::with_context(platform::write_stdout(*reply), "writing to standard output"));
    }
}

}  // namespace mcp
