/*
 * Pins down, byte for byte, how a line-based JSON-RPC server answers its client. Most tests hand
 * request lines to mcp::answer_line through expect_replies and compare the exact reply text, so
 * key order, escaping and error wording are part of the contract. The option tests skip that layer
 * and call mcp::see_options and mcp::do_options on parsed arguments. Where a failure's wording
 * comes from the operating system, the expected text is taken from a direct call of the same road.
 * The last test runs the real loop, mcp::serve, with descriptors 0 and 1 switched to temporary
 * files, which must be switched back before results are checked.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "roads/roads.hpp"
#include "mcp/json.hpp"
#include "mcp/server.hpp"

namespace {

using nlohmann::json;

// One request line and the exact bytes of its answer, without a line end. An empty optional is a
// different expectation from an error reply: the server must stay silent.
struct LineCase {
    std::string line;
    std::optional<std::string> reply;  // nothing: no reply at all
};

// Compares text and not parsed JSON, so a reply with the right values but another key order or
// spacing fails. Each case is independent of the ones before it.
void expect_replies(const std::vector<LineCase>& cases) {
    for (const auto& c : cases) {
        auto reply = mcp::answer_line(c.line);
        if (!c.reply) {
            EXPECT_FALSE(reply) << "line: " << c.line << "\nreply: " << reply.value_or("");
        } else {
            // The fatal form guards the dereference below. It returns from this helper only: later
            // cases of the list go unchecked, but the calling test carries on after the call.
            ASSERT_TRUE(reply) << "line: " << c.line;
            EXPECT_EQ(*reply, *c.reply) << "line: " << c.line;
        }
    }
}

// Begins with the quote that closes the protocolVersion value, so an expected reply is built as
// head, version, tail. A head used with it must therefore stop right after the version's last
// character.
const std::string INIT_RESULT_TAIL =
    R"(","serverInfo":{"name":"quirepad","version":"0.2.0"}}})";

// The presence of an id decides whether a reply is due: "id":null is answered with a null id,
// while a request without the key is a notification and gets nothing, even for a method that
// exists. Ids of other types are echoed as they came, apart from the sorted keys of an object. For
// initialize, a protocolVersion string is echoed back, and a missing or non-string one falls back
// to 2025-06-18.
TEST(McpServer, MethodsIdsAndNotifications) {
    expect_replies({
        {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        // Keys come out in byte order whatever the request's order.
        {R"({"method":"ping","jsonrpc":"2.0","id":7})", R"({"id":7,"jsonrpc":"2.0","result":{}})"},
        {R"({"id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
        {R"({"id":"a\"b","method":"ping"})", R"({"id":"a\"b","jsonrpc":"2.0","result":{}})"},
        {R"({"id":-3,"method":"ping"})", R"({"id":-3,"jsonrpc":"2.0","result":{}})"},
        {R"({"id":1.5,"method":"ping"})", R"({"id":1.5,"jsonrpc":"2.0","result":{}})"},
        {R"({"id":{"z":1,"a":[2]},"method":"ping"})",
         R"({"id":{"a":[2],"z":1},"jsonrpc":"2.0","result":{}})"},
        // jsonrpc is not looked at.
        {R"({"id":2,"method":"ping","jsonrpc":"1.0"})", R"({"id":2,"jsonrpc":"2.0","result":{}})"},
        {R"({"id":1,"method":"initialize"})",
         R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2025-06-18)" +
             INIT_RESULT_TAIL},
        {R"({"id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05","x":1}})",
         R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05)" +
             INIT_RESULT_TAIL},
        {R"({"id":1,"method":"initialize","params":{"protocolVersion":""}})",
         R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":")" +
             INIT_RESULT_TAIL},
        {R"({"id":1,"method":"initialize","params":{"protocolVersion":20250618}})",
         R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2025-06-18)" +
             INIT_RESULT_TAIL},
        {R"({"id":1,"method":"initialize","params":[]})",
         R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2025-06-18)" +
             INIT_RESULT_TAIL},
        // Notifications get no reply, known method or not.
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
        {R"({"method":"ping"})", std::nullopt},
        {R"({"method":"initialize","params":{}})", std::nullopt},
        {R"({"id":4,"method":"notifications/initialized"})",
         R"({"error":{"code":-32601,"message":"method not found: notifications/initialized"},"id":4,"jsonrpc":"2.0"})"},
        {R"({"id":5})",
         R"({"error":{"code":-32601,"message":"method not found: "},"id":5,"jsonrpc":"2.0"})"},
        {R"({"id":5,"method":42})",
         R"({"error":{"code":-32601,"message":"method not found: "},"id":5,"jsonrpc":"2.0"})"},
        {R"({"id":6,"method":"PING"})",
         R"({"error":{"code":-32601,"message":"method not found: PING"},"id":6,"jsonrpc":"2.0"})"},
        // The method comes back with its terminal controls shown, and cut.
        {"{\"id\":7,\"method\":\"a\\u001b]0;pwned\\u0007\\u202eb\\n\"}",
         R"({"error":{"code":-32601,"message":"method not found: a\\u{1B}]0;pwned\\u{07}\\u{202E}b\\n"},"id":7,"jsonrpc":"2.0"})"},
        {R"({"id":8,"method":")" + std::string(5000, 'm') + R"("})",
         R"({"error":{"code":-32601,"message":"method not found: )" + std::string(80, 'm') +
             "\u2026" R"("},"id":8,"jsonrpc":"2.0"})"},
    });
}

// These lines are valid JSON, so they get -32600 and not the parse error -32700. The id is null in
// each reply because there is no single request object to take one from.
TEST(McpServer, MessagesThatAreNotObjectsAreInvalidRequests) {
    // An array gets this text whatever it holds: the empty one is refused in the same words as one
    // with two good pings, and the ids 1 and 2 inside it are not echoed.
    const std::string batch =
        R"({"error":{"code":-32600,"message":"invalid request: batches are not served; send one request object per line"},"id":null,"jsonrpc":"2.0"})";
    const std::string not_object =
        R"({"error":{"code":-32600,"message":"invalid request: a request is a JSON object"},"id":null,"jsonrpc":"2.0"})";
    expect_replies({
        // One reply for the whole batch, none of its requests run.
        {R"([{"id":1,"method":"ping"},{"id":2,"method":"ping"}])", batch},
        {"[]", batch},
        {"42", not_object},
        {"-1.5", not_object},
        {R"("ping")", not_object},
        {"null", not_object},
        {"true", not_object},
    });
}

// A line of white space alone is skipped silently, and anything else that does not parse gets a
// -32700 reply with a null id. Columns count from 1. In the two-object case the first object fills
// columns 1 to 24 and a space is column 25, so the second brace is reported at column 26. Cutting
// the closing brace instead leaves 23 characters, hence the end of input at column 23.
TEST(McpServer, BlankAndMalformedLines) {
    const std::string parse_error_head = R"({"error":{"code":-32700,"message":"parse error: )";
    const std::string parse_error_tail = R"("},"id":null,"jsonrpc":"2.0"})";
    auto parse_error = [&](const std::string& text) { return parse_error_head + text + parse_error_tail; };
    expect_replies({
        {"", std::nullopt},
        {" \t ", std::nullopt},
        {"\xC2\xA0\xE3\x80\x80\x0B", std::nullopt},  // Unicode white space only
        {"\xE2\x80\x8B", parse_error("expected value at line 1 column 1")},  // zero width space is not
        {R"({"id":1,"method":"ping"} {"id":2,"method":"ping"})",
         parse_error("trailing characters at line 1 column 26")},
        {"\xEF\xBB\xBF{\"id\":1,\"method\":\"ping\"}", parse_error("expected value at line 1 column 1")},
        {R"({"id":1,"method":"ping")", parse_error("EOF while parsing an object at line 1 column 23")},
        {"{\"id\":1,\"method\":\"pi\tng\"}",
         parse_error(R"(control character (\\u0000-\\u001F) found while parsing a string at line 1 column 21)")},
        {"  {\"id\":1,\"method\":\"ping\"}\t\r ", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        // A line that is not UTF-8 is malformed too; the column is its first bad byte.
        {"\xFF\xFE", parse_error("invalid UTF-8 at line 1 column 1")},
        {"{\"id\":1,\"method\":\"pi\xC3ng\"}", parse_error("invalid UTF-8 at line 1 column 21")},
        {"{\"id\":\"\xED\xA0\x80\",\"method\":\"ping\"}", parse_error("invalid UTF-8 at line 1 column 8")},
        {"  \xC0\xA0", parse_error("invalid UTF-8 at line 1 column 3")},  // an overlong blank is no blank
    });
}

// Holds the serialized result object alone, so it can be compared with tools_list directly and
// also spliced into a full reply. The J delimiter is needed because the descriptions contain a
// closing parenthesis followed by a quote, which would end a plain raw string early. A \n inside
// these literals is the two-character JSON escape, not a line feed. Any rewording of a tool
// description has to be made here as well.
const std::string TOOLS_LIST_RESULT =
    R"J({"tools":[{"description":"Read a .docx/.xlsx/.pptx/.odt/.ods/.odp/.pdf as a compact tree with refs; pass ref to zoom. Refs: p3, t1.r2.c3 (docx, odt); s1, s1.B3, Sales!B3 (xlsx, ods); sl2, sl2.sh3, sl2.notes (pptx, odp); f1 or field name (pdf). Ranges: p3:p9, sl1:sl3, f2:f5, s1.A1:C9 or 'Sheet'!A1:C9. The tree cuts long texts; one paragraph zoomed (p3, sl2.sh3.p1) shows its whole text.",)J"
    R"J("inputSchema":{"properties":{"budget":{"description":"max bytes of the tree (default 4000); a footer counts what is left out and names the ref to zoom on","type":"integer"},"full":{"description":"show the whole tree, no budget","type":"boolean"},"path":{"description":"the file: .docx .xlsx .pptx .odt .ods .odp or .pdf","type":"string"},"ref":{"description":"the part or range to zoom on: p3, p3:p9, s1.B3, sl2.sh3, f1","type":"string"}},"required":["path"],"type":"object"},"name":"quirepad_see"},)J"
    R"J({"description":"Edit by ref in one batch (ops separated by ;); saves atomically, untouched bytes kept. Replies with the changes; a long list is cut, but every change is saved (do not re-run it to see the rest; full: true with dry: true on the unedited file lists them all). ~ and - lines name parts as they were before the batch, + lines as they stand after it. Two ops on one element are refused in a batch; run them in separate calls.\n)J"
    R"J(docx, odt: replace p3 'text'; set t1.r2.c3 'text'; sub p3|* 'old' 'new'; insert [before] p3 'text'; delete p3; style p3 Heading2 (odt: h2 only). An inserted paragraph copies its neighbour's style (after a heading, insert before the next body paragraph). odt: style changes a heading's level or a paragraph's style, never one into the other; replace refuses a paragraph holding a field. see and sub leave out headers, footers, text boxes and the text of nested tables.\n)J"
    R"J(xlsx, ods: set s1.B3 42|'text'|=SUM(B1:B2)|TRUE; clear s1.B3. 41% and 2025-11-30 only in cells formatted for them (an unstyled cell borrows the format of the date/percent cell above it, and the reply says so). 1,234 and $1,250 unquoted are stored as text; write 1234 for a number. After an edit, xlsx see marks formula results with ? (recalculated on open).\n)J"
    R"J(pptx, odp: replace|set sl2.sh2 'text'; sub sl2.sh2|sl2|sl2.notes|* 'old' 'new'; insert [before] sl2.sh2.p1 'text'; delete sl2.sh2.p2.\n)J"
    R"J(pdf: set f1 'text'; set f3 on|off; set f5 pro (radio, choice; case-insensitive except editable combos); clear f1. Form fields only.",)J"
    R"J("inputSchema":{"properties":{"dry":{"description":"preview, don't save","type":"boolean"},"full":{"description":"list every change (default: the list is cut at 4000 chars; cut changes are still saved, so do not re-run the batch to see them; to list them, run it with dry and full on the unedited file first, or with out so the original stays unedited)","type":"boolean"},)J"
    R"J("ops":{"description":"the ops, separated by ; or line breaks; quote texts with ' or \" (backslash escapes)","type":"string"},"out":{"description":"save to this path instead (same file type); path stays unedited","type":"string"},"path":{"description":"the file: .docx .xlsx .pptx .odt .ods .odp or .pdf","type":"string"}},"required":["path","ops"],"type":"object"},"name":"quirepad_do"}]})J";

// Checks the list at its source first, then through answer_line, so a difference in the second
// step alone points to the reply's wrapping. The cursor parameter has no effect: both requests get
// the same full list.
TEST(McpServer, ToolsListIsFixedWordForWord) {
    EXPECT_EQ(mcp::json_compact(mcp::tools_list()), TOOLS_LIST_RESULT);
    expect_replies({
        {R"({"id":9,"method":"tools/list","params":{"cursor":"x"}})",
         R"({"id":9,"jsonrpc":"2.0","result":)" + TOOLS_LIST_RESULT + "}"},
        {R"({"id":9,"method":"tools/list"})", R"({"id":9,"jsonrpc":"2.0","result":)" + TOOLS_LIST_RESULT + "}"},
    });
    // The do description is five lines joined by LF, none after the last.
    std::string text = mcp::tools_list()["tools"][1]["description"].get<std::string>();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
    EXPECT_NE(text.back(), '\n');
}

// What an agent reads before its first call must tell it what it will meet.
TEST(McpServer, ToolDescriptionsTellWhatUsersMeet) {
    // A copy of the array, so the references taken from it below stay valid after the temporary
    // from tools_list is gone. Being const, it must not be indexed with a key that is absent:
    // operator[] on a const json does not insert one.
    const json tools = mcp::tools_list()["tools"];
    for (const json& t : tools)
        for (const auto& [name, property] : t["inputSchema"]["properties"].items()) {
            // Has to be fatal, because the next line indexes the description of a const object and
            // needs the key to exist.
            ASSERT_TRUE(property.contains("description")) << t["name"] << " " << name;
            EXPECT_FALSE(property["description"].get<std::string>().empty()) << t["name"] << " " << name;
        }
    // A plain, case-sensitive substring search, so a phrase must appear with exactly this spacing
    // and punctuation. A value that is not a string makes get throw, which fails the test.
    auto has = [](const json& text, std::string_view part) {
        return text.get<std::string>().find(part) != std::string::npos;
    };
    // The tools are picked by position, here and for the edit tool below, so their order in
    // tools_list matters: see is first and do is second.
    const json& see = tools[0];
    EXPECT_TRUE(has(see["inputSchema"]["properties"]["budget"]["description"], "bytes"));
    for (std::string_view part : {"p3:p9", "sl1:sl3", "f2:f5", "'Sheet'!A1:C9", "whole text"})
        EXPECT_TRUE(has(see["description"], part)) << part;
    const json& edit = tools[1];
    // The word-for-word test goes green again once its constant is updated along with the
    // description. These phrases still fail if such a rewording drops a fact the caller depends
    // on.
    for (std::string_view part :
         {"Two ops on one element are refused", "1,234 and $1,250 unquoted are stored as text",
          "copies its neighbour's style", "insert before the next body paragraph",
          "never one into the other", "as they were before the batch", "as they stand after it",
          "headers, footers, text boxes and the text of nested tables", "holding a field"})
        EXPECT_TRUE(has(edit["description"], part)) << part;
}

std::string tool_error(const std::string& id, const std::string& text) {
    return R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{"content":[{"text":)" +
           mcp::json_compact(json(text)) + R"(,"type":"text"}],"isError":true}})";
}

// The cases fix the order of the checks, since a call with several mistakes reports just the
// first: path, then tool name, then ops, then the options. So quirepad_edit without a path
// complains about the path, and dry given as a string goes unmentioned while ops is missing.
// Arguments sent as an array count as absent, and so does a tool name that is not a string.
TEST(McpServer, ToolCallArgumentFailures) {
    expect_replies({
        {R"({"id":1,"method":"tools/call"})", tool_error("1", "missing 'path'")},
        {R"({"id":1,"method":"tools/call","params":{"name":"quirepad_see"}})", tool_error("1", "missing 'path'")},
        {R"({"id":1,"method":"tools/call","params":{"name":"quirepad_see","arguments":{"path":3}}})",
         tool_error("1", "'path' must be a string, not a number")},
        {R"({"id":1,"method":"tools/call","params":{"name":"quirepad_see","arguments":{"path":null}}})",
         tool_error("1", "'path' must be a string, not null")},
        {R"({"id":1,"method":"tools/call","params":{"name":"quirepad_see","arguments":["a.docx"]}})",
         tool_error("1", "missing 'path'")},
        // The path is looked at before the tool name.
        {R"({"id":2,"method":"tools/call","params":{"name":"quirepad_edit"}})", tool_error("2", "missing 'path'")},
        {R"({"id":2,"method":"tools/call","params":{"name":"quirepad_edit","arguments":{"path":"a.docx"}}})",
         tool_error("2", "unknown tool quirepad_edit")},
        {R"({"id":2,"method":"tools/call","params":{"arguments":{"path":"a.docx"}}})", tool_error("2", "unknown tool ")},
        {R"({"id":2,"method":"tools/call","params":{"name":7,"arguments":{"path":"a.docx"}}})",
         tool_error("2", "unknown tool ")},
        {R"({"id":2,"method":"tools/call","params":{"name":"x\u001b[2J\u200f","arguments":{"path":"a.docx"}}})",
         tool_error("2", "unknown tool x\\u{1B}[2J\\u{200F}")},
        {R"({"id":2,"method":"tools/call","params":{"name":"quirepad_edit","arguments":{"path":{}}}})",
         tool_error("2", "'path' must be a string, not an object")},
        {R"({"id":3,"method":"tools/call","params":{"name":"quirepad_do","arguments":{"path":"a.docx"}}})",
         tool_error("3", "missing 'ops'")},
        {R"({"id":3,"method":"tools/call","params":{"name":"quirepad_do","arguments":{"path":"a.docx","ops":["set p1 x"]}}})",
         tool_error("3", "'ops' must be a string, not an array")},
        // The ops are looked at before the options.
        {R"({"id":3,"method":"tools/call","params":{"name":"quirepad_do","arguments":{"path":"a.docx","dry":"true"}}})",
         tool_error("3", "missing 'ops'")},
        // Without an id the failure is not reported.
        {R"({"method":"tools/call","params":{"name":"quirepad_do"}})", std::nullopt},
    });
}

// Each road is run directly on the same missing path to learn its error, which spares the test
// from spelling out system wording. The ping between the two failing calls shows that a failed
// call does not stop later requests from being answered. The path is pasted into the request as it
// is, so it must hold no quote or backslash.
TEST(McpServer, RoadFailuresBecomeErrorResultsAndTheServerGoesOn) {
    const std::string missing = "/nonexistent-quirepad-dir/missing.docx";
    auto see_error = roads::run_see(missing, lib::SeeOptions{});
    ASSERT_FALSE(see_error);
    auto do_error = roads::run_do_cut(missing, "replace p1 'x'", roads::DoOptions{});
    ASSERT_FALSE(do_error);
    expect_replies({
        {R"({"id":1,"method":"tools/call","params":{"name":"quirepad_see","arguments":{"path":")" + missing + R"("}}})",
         tool_error("1", mcp::error_text(see_error.error()))},
        {R"({"id":2,"method":"ping"})", R"({"id":2,"jsonrpc":"2.0","result":{}})"},
        {R"({"id":3,"method":"tools/call","params":{"name":"quirepad_do","arguments":{"path":")" + missing +
             R"(","ops":"replace p1 'x'"}}})",
         tool_error("3", mcp::error_text(do_error.error()))},
    });
    // Enters one layer lower, with a request built in code instead of parsed from a line. The
    // double braces around path matter: a list of pairs becomes an object, whereas single braces
    // would make an array of two strings.
    auto reply = mcp::handle_request(json{{"id", 1},
                                          {"method", "tools/call"},
                                          {"params", {{"name", "quirepad_see"}, {"arguments", {{"path", missing}}}}}});
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["result"]["isError"], json(true));
}

// Each context call wraps what is already there, so the last one added is printed first. The cause
// given to the constructor ends the text, and the layers are joined by a colon and a space.
TEST(McpServer, ErrorTextJoinsTheChainOutermostFirst) {
    lib::ErrorChain e("No such file or directory (os error 2)");
    e.context("cannot read a.docx");
    e.context("op 1 `set p1 x`");
    EXPECT_EQ(mcp::error_text(e), "op 1 `set p1 x`: cannot read a.docx: No such file or directory (os error 2)");
}

// Returns a value, so the fatal ASSERT macros cannot be used here. Bad JSON is recorded as a
// failure and replaced by an empty object, which lets the caller go on without dereferencing a
// failed result.
json args_of(const std::string& text) {
    auto r = mcp::parse_json(text);
    EXPECT_TRUE(r) << text;
    return r ? *r : json::object();
}

// The options of the arguments, or the error's text.
template <class T>
std::string error_of(const lib::Result<T>& r) {
    // Success gives an empty text, so a test that expects an error message also fails when wrong
    // arguments are accepted. It is a template because see_options and do_options return different
    // result types.
    return r ? std::string() : r.error().display();
}

TEST(McpServer, SeeArgumentsAreReadAsGiven) {
    struct Case {
        const char* args;
        std::uint64_t budget;
        bool full;
        std::optional<std::string> ref;
    };
    // The budget runs over the whole unsigned 64-bit range: 0 is kept and not taken as unset, and
    // 18446744073709551615 is the largest value that fits. Only a missing budget becomes 4000.
    // Badly typed values under names this tool does not use, such as dry or ops, cause no error.
    const Case cases[] = {
        {R"({})", 4000, false, std::nullopt},
        {R"({"budget":0})", 0, false, std::nullopt},
        {R"({"budget":120,"full":true,"ref":"t1.r2.c3"})", 120, true, "t1.r2.c3"},
        {R"({"budget":18446744073709551615})", 18446744073709551615u, false, std::nullopt},
        {R"({"full":false,"ref":""})", 4000, false, ""},
        // Arguments of the other tool, and unknown ones, are not looked at.
        {R"({"dry":"x","ops":1,"out":[],"other":null})", 4000, false, std::nullopt},
    };
    for (const auto& c : cases) {
        auto o = mcp::see_options(args_of(c.args));
        ASSERT_TRUE(o) << c.args << ": " << error_of(o);
        EXPECT_EQ(o->budget, c.budget) << c.args;
        EXPECT_EQ(o->full, c.full) << c.args;
        EXPECT_EQ(o->ref, c.ref) << c.args;
        EXPECT_TRUE(o->mcp) << c.args;
    }
    // Integers built in code rather than read count alike.
    EXPECT_EQ(mcp::see_options(json{{"budget", 7}})->budget, 7u);
    // nlohmann json stores a C++ int as a signed number whatever its sign, so the value and not
    // the stored kind must decide. Converted without that check, -7 would become
    // 18446744073709551609, in effect no limit.
    EXPECT_EQ(error_of(mcp::see_options(json{{"budget", -7}})), "'budget' must be a non-negative integer (bytes), not -7");
}

TEST(McpServer, SeeArgumentsOfTheWrongTypeAreErrorsNamingThem) {
    // A number of the wrong sort is quoted by value, and anything else is named by type. One past
    // the 64-bit maximum no longer fits an integer and is read as a floating-point number, hence
    // 1.8446744073709552e+19. Floating-point numbers are refused even when whole: 100.0 and 1e2
    // are both reported as 100.0.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"budget":18446744073709551616})", "'budget' must be a non-negative integer (bytes), not 1.8446744073709552e+19"},
        {R"({"budget":-5})", "'budget' must be a non-negative integer (bytes), not -5"},
        {R"({"budget":4000.5})", "'budget' must be a non-negative integer (bytes), not 4000.5"},
        {R"({"budget":100.0})", "'budget' must be a non-negative integer (bytes), not 100.0"},
        {R"({"budget":1e2})", "'budget' must be a non-negative integer (bytes), not 100.0"},
        {R"({"budget":"100"})", "'budget' must be a non-negative integer (bytes), not a string"},
        {R"({"budget":null})", "'budget' must be a non-negative integer (bytes), not null"},
        {R"({"budget":true})", "'budget' must be a non-negative integer (bytes), not a boolean"},
        {R"({"full":"true"})", "'full' must be true or false, not a string"},
        {R"({"full":1})", "'full' must be true or false, not a number"},
        {R"({"ref":3})", "'ref' must be a string, not a number"},
        {R"({"ref":["p1"]})", "'ref' must be a string, not an array"},
        // The first wrong argument in name order is named.
        {R"({"ref":3,"full":"yes","budget":"big"})", "'budget' must be a non-negative integer (bytes), not a string"},
    };
    for (const auto& [args, text] : cases) EXPECT_EQ(error_of(mcp::see_options(args_of(args))), text) << args;
}

// Here full sits beside the options in the result and not inside them, unlike for see. An empty
// object passes, although a real call needs path and ops: their absence is reported when the tool
// is called, not by do_options.
TEST(McpServer, DoArgumentsAreCheckedByType) {
    struct Case {
        const char* args;
        bool dry;
        bool full;
        std::optional<std::string> out;
    };
    const Case cases[] = {
        {R"({})", false, false, std::nullopt},
        {R"({"dry":true,"full":true,"out":"b.docx"})", true, true, "b.docx"},
        {R"({"dry":false,"full":false,"out":""})", false, false, ""},
        {R"({"budget":"x","ref":1})", false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        auto call = mcp::do_options(args_of(c.args));
        ASSERT_TRUE(call) << c.args << ": " << error_of(call);
        EXPECT_EQ(call->options.dry, c.dry) << c.args;
        EXPECT_EQ(call->full, c.full) << c.args;
        EXPECT_EQ(call->options.out, c.out) << c.args;
        EXPECT_TRUE(call->options.mcp) << c.args;
    }
    // Numbers are not taken as booleans, and an explicit null is an error where a missing key
    // means false. With both out and dry wrong, dry is named, although out comes first in the
    // text.
    const std::pair<const char*, const char*> wrong[] = {
        {R"({"dry":"true"})", "'dry' must be true or false, not a string"},
        {R"({"dry":1})", "'dry' must be true or false, not a number"},
        {R"({"dry":null})", "'dry' must be true or false, not null"},
        {R"({"full":"true"})", "'full' must be true or false, not a string"},
        {R"({"full":{}})", "'full' must be true or false, not an object"},
        {R"({"out":1})", "'out' must be a string, not a number"},
        {R"({"out":["b.docx"]})", "'out' must be a string, not an array"},
        {R"({"out":false,"dry":"no"})", "'dry' must be true or false, not a string"},
    };
    for (const auto& [args, text] : wrong) EXPECT_EQ(error_of(mcp::do_options(args_of(args))), text) << args;
}

// Runs the server loop over a file as standard input, with standard output
// going to another file, and gives what was written.
class ServeOverFiles {
public:
    // Standard input and output belong to the whole process, so just one object of this kind
    // should be active at a time. From the end of this constructor until restore, anything written
    // to descriptor 1 lands in the output file, test messages included.
    explicit ServeOverFiles(const std::string& input) {
        // Writable arrays are needed because mkstemp replaces the X characters in place. The names
        // are therefore copied into the members only after both calls.
        char in_name[] = "/tmp/quirepad-mcp-in-XXXXXX";
        char out_name[] = "/tmp/quirepad-mcp-out-XXXXXX";
        int in_fd = mkstemp(in_name);
        int out_fd = mkstemp(out_name);
        in_path_ = in_name;
        out_path_ = out_name;
        EXPECT_EQ(write(in_fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
        // Writing left the offset at the end of the file, and a duplicated descriptor shares that
        // offset. Without the rewind the server would see end of input at once.
        lseek(in_fd, 0, SEEK_SET);
        // Text already waiting in the stdio buffer must leave before descriptor 1 changes, or it
        // would be flushed into the output file and spoil the comparison.
        std::fflush(stdout);
        // Keeps the real streams reachable, since dup2 closes whatever 0 and 1 referred to. The
        // temporary files stay open through 0 and 1 after their first descriptors are closed.
        saved_in_ = dup(0);
        saved_out_ = dup(1);
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        close(in_fd);
        close(out_fd);
    }
    // Covers a test that leaves before calling restore itself. The files are deleted here, so
    // output must be read while the object is still alive.
    ~ServeOverFiles() {
        restore();
        std::remove(in_path_.c_str());
        std::remove(out_path_.c_str());
    }
    // May be called more than once: the first call resets the saved descriptors to -1 and later
    // ones return at once. It flushes nothing, so replies still held in a stdio buffer at this
    // point would go to the real output and be absent from the file. The server has to have
    // written them out by the time it returns.
    void restore() {
        if (saved_in_ < 0) return;
        dup2(saved_in_, 0);
        dup2(saved_out_, 1);
        close(saved_in_);
        close(saved_out_);
        saved_in_ = saved_out_ = -1;
    }
    // Opens the file anew by name, so reading starts at the first byte wherever the writing
    // descriptor stands. Binary mode keeps line ends as written.
    std::string output() const {
        std::ifstream f(out_path_, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

private:
    std::string in_path_, out_path_;
    // The value -1 means there is nothing to put back; saved_in_ is tested on behalf of both.
    int saved_in_ = -1, saved_out_ = -1;
};

// The one test that drives mcp::serve itself: standard input's buffer lives
// for the whole process, so the loop is run over one input only.
TEST(McpServer, ServeAnswersLineByLineAndGoesOnAfterBadUtf8) {
    // Ten lines, of which the two blank ones and the notification get no answer, leaving seven
    // replies. A CR before the LF is harmless, but a lone CR does not end a line: after the 24
    // characters of request 3 it is white space in column 25, and the x in column 26 makes the
    // whole line a parse error, so "nope" is never looked up.
    const std::string input =
        "{\"id\":1,\"method\":\"ping\"}\r\n"
        "\n"
        "  \t\r\n"
        "{\"method\":\"notifications/initialized\"}\n"
        "{\"id\":2,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"a\\rb\"}}\n"
        "{\"id\":3,\"method\":\"nope\"}\rx\r\n"
        "{\"id\":4,\"method\":\"tools/call\",\"params\":{\"name\":\"quirepad_see\",\"arguments\":{\"path\":\"/nonexistent-quirepad-dir/x.xlsx\"}}}\n"
        "{\"id\":\"\xFF\",\"method\":\"ping\"}\n"
        "[{\"id\":6,\"method\":\"ping\"}]\n"
        "{\"id\":5,\"method\":\"ping\"}";  // the last line has no LF
    auto see_error = roads::run_see("/nonexistent-quirepad-dir/x.xlsx", lib::SeeOptions{});
    ASSERT_FALSE(see_error);

    ServeOverFiles io(input);
    auto served = mcp::serve();
    // Must come before the first check, or a failure message would be written to the temporary
    // file instead of the test log.
    io.restore();

    EXPECT_TRUE(served) << served.error().display();
    // Replies come in the order of their requests, each ended by a single LF, even where the
    // request ended in CR LF or, like the last one, in nothing. The CR inside the protocol version
    // is sent back as the escape \r, so it cannot break the reply's line.
    const std::string expected =
        R"({"id":1,"jsonrpc":"2.0","result":{}})" "\n"
        R"({"id":2,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"a\rb","serverInfo":{"name":"quirepad","version":"0.2.0"}}})" "\n"
        R"({"error":{"code":-32700,"message":"parse error: trailing characters at line 1 column 26"},"id":null,"jsonrpc":"2.0"})" "\n" +
        tool_error("4", mcp::error_text(see_error.error())) + "\n" +
        R"({"error":{"code":-32700,"message":"parse error: invalid UTF-8 at line 1 column 8"},"id":null,"jsonrpc":"2.0"})" "\n"
        R"({"error":{"code":-32600,"message":"invalid request: batches are not served; send one request object per line"},"id":null,"jsonrpc":"2.0"})" "\n"
        R"({"id":5,"jsonrpc":"2.0","result":{}})" "\n";
    EXPECT_EQ(io.output(), expected);
}

}  // namespace
