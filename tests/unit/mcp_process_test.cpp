// `quirepad mcp` as a client sees it: one compact reply per request line.

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "unit/process.hpp"
#include "unit/scratch.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Opened in binary so that no newline is translated and two reads can be compared byte for byte. A
// file that can't be opened reads as empty.
std::string file_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// One tools/call request line.
std::string call_line(int id, std::string_view tool, const json& arguments) {
    json request = {{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
                    {"params", {{"name", tool}, {"arguments", arguments}}}};
    // dump() writes no line breaks and escapes those inside strings, so the request stays on one
    // line and the added LF ends it.
    return request.dump() + "\n";
}

// The tool results of the replies, in order.
struct ToolReply {
    // The text of the first content item in the result.
    std::string text;
    bool is_error = false;
};

// An LF ends a line and does not start another, so "a\nb\n" gives two entries. A last line without
// an LF is kept, and an empty line in the middle gives an empty entry.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

TEST(McpProcess, AnswersEachLineAndGoesOnAfterErrors) {
    const std::string input =
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\"}\n"
        "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"quirepad_see\","
        "\"arguments\":{\"path\":\"missing.docx\"}}}\n"
        "{\"id\":3\n"
        "{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"ping\"}\n";
    auto r = testproc::run_quirepad({"mcp"}, input);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    auto replies = lines_of(r.out);
    // Five lines go in and four replies come out, because the notification has no id and gets no
    // answer. From there on the replies stand one place earlier than their requests.
    ASSERT_EQ(replies.size(), 4u) << r.out;
    EXPECT_EQ(replies[0].rfind("{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{", 0), 0u);
    EXPECT_NE(replies[0].find("\"protocolVersion\":\"2025-06-18\""), std::string::npos);
    // A tool that fails still gives a normal result, marked with isError. Only faults in the
    // message itself become JSON-RPC errors, as in the next reply.
    EXPECT_NE(replies[1].find("\"isError\":true"), std::string::npos) << replies[1];
    EXPECT_NE(replies[1].find("can't read missing.docx: " + testfs::missing_file_text()),
              std::string::npos)
        << replies[1];
    // The line {"id":3 ends after 7 bytes, hence column 7. The id is null although a 3 was in the
    // text, since nothing is taken from a line that does not parse.
    EXPECT_EQ(replies[2],
              "{\"error\":{\"code\":-32700,\"message\":\"parse error: EOF while parsing an object "
              "at line 1 column 7\"},\"id\":null,\"jsonrpc\":\"2.0\"}");
    // The ping after the broken line shows that the server kept reading.
    EXPECT_EQ(replies[3], "{\"id\":4,\"jsonrpc\":\"2.0\",\"result\":{}}");
}

// Expects nothing but tools/call replies that carry a result. A JSON-RPC error has none, and
// nlohmann would throw on the lookup of its content.
std::vector<ToolReply> tool_replies(const std::string& out) {
    std::vector<ToolReply> replies;
    for (const std::string& line : lines_of(out)) {
        json reply = json::parse(line);
        const json& result = reply["result"];
        // A reply that leaves isError out counts as a success.
        replies.push_back({result["content"][0]["text"].get<std::string>(), result.value("isError", false)});
    }
    return replies;
}

// Runs one server over the cases' tool calls (`tool`, `arguments`), one line
// each, and gives the results.
template <class Case>
std::vector<ToolReply> run_tool_calls(const std::vector<Case>& cases) {
    std::string input;
    // The ids start at 1 and follow the order of the cases, and callers match results to cases by
    // position.
    for (std::size_t i = 0; i < cases.size(); ++i)
        input += call_line(static_cast<int>(i + 1), cases[i].tool, cases[i].arguments);
    auto r = testproc::run_quirepad({"mcp"}, input);
    // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and can't
    // be used in a function that returns one.
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return tool_replies(r.out);
}

// Every message gets its reply, whatever its bytes or shape, and the
// server reads on to the end of its input.
TEST(McpProcess, BadUtf8AndMessagesThatAreNotObjectsAreAnswered) {
    // Valid pings come first and last, so the test sees the server both working before the bad
    // lines and still working after them.
    const std::string input =
        "{\"id\":1,\"method\":\"ping\"}\n"
        "\xFF\xFE\n"
        "{\"id\":\"caf\xC3\",\"method\":\"ping\"}\n"
        "[{\"id\":2,\"method\":\"ping\"},{\"id\":3,\"method\":\"ping\"}]\n"
        "7\n"
        "\"ping\"\n"
        "null\n"
        "{\"id\":4,\"method\":\"ping\"}\n";
    auto r = testproc::run_quirepad({"mcp"}, input);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The common end of the refusals. Their id is null even where the line held one, as in the
    // batch with ids 2 and 3.
    const std::string invalid = R"(,"id":null,"jsonrpc":"2.0"})";
    // The second bad line breaks off at its C3 byte, which comes after the 10 bytes of {"id":"caf
    // and so is column 11. The batch gets a single reply for its two requests.
    const std::vector<std::string> expected = {
        R"({"id":1,"jsonrpc":"2.0","result":{}})",
        R"({"error":{"code":-32700,"message":"parse error: invalid UTF-8 at line 1 column 1"})" + invalid,
        R"({"error":{"code":-32700,"message":"parse error: invalid UTF-8 at line 1 column 11"})" + invalid,
        R"({"error":{"code":-32600,"message":"invalid request: batches are not served; send one request object per line"})" + invalid,
        R"({"error":{"code":-32600,"message":"invalid request: a request is a JSON object"})" + invalid,
        R"({"error":{"code":-32600,"message":"invalid request: a request is a JSON object"})" + invalid,
        R"({"error":{"code":-32600,"message":"invalid request: a request is a JSON object"})" + invalid,
        R"({"id":4,"jsonrpc":"2.0","result":{}})",
    };
    // Comparing the full lists also checks the count and the order: eight lines in, eight replies
    // out.
    EXPECT_EQ(lines_of(r.out), expected);
}

// An argument of the wrong type is refused by name, and the file stays as
// it was; "dry": "true" used to save it.
TEST(McpProcess, WrongArgumentTypesAreRefusedAndSaveNothing) {
    const std::string dir = testfs::make_temp_dir("mcp-args");
    ASSERT_FALSE(dir.empty());
    const std::string file = dir + "/a.docx";
    // Works on a copy, so a request that saved by mistake would not change the sample.
    fs::copy_file(std::string(QUIREPAD_SOURCE_DIR) + "/samples/sample.docx", file);
    const std::string before = file_bytes(file);
    // A valid edit, so the wrongly typed argument is the only reason a request can be refused.
    const std::string ops = "replace p1 'Changed'";
    struct Case {
        const char* tool;
        json arguments;
        std::string text;
    };
    // A wrong type is named by its kind, but -1 is a number of the right type and the wrong range,
    // so the message quotes the value itself.
    const std::vector<Case> cases = {
        {"quirepad_do", {{"path", file}, {"ops", ops}, {"dry", "true"}}, "'dry' must be true or false, not a string"},
        {"quirepad_do", {{"path", file}, {"ops", ops}, {"dry", 1}}, "'dry' must be true or false, not a number"},
        {"quirepad_do", {{"path", file}, {"ops", ops}, {"full", "true"}}, "'full' must be true or false, not a string"},
        {"quirepad_do", {{"path", file}, {"ops", ops}, {"out", 5}}, "'out' must be a string, not a number"},
        {"quirepad_do", {{"path", file}, {"ops", json::array({ops})}}, "'ops' must be a string, not an array"},
        {"quirepad_do", {{"path", json::array({file})}, {"ops", ops}}, "'path' must be a string, not an array"},
        {"quirepad_see", {{"path", file}, {"budget", "100"}}, "'budget' must be a non-negative integer (bytes), not a string"},
        {"quirepad_see", {{"path", file}, {"budget", -1}}, "'budget' must be a non-negative integer (bytes), not -1"},
        {"quirepad_see", {{"path", file}, {"full", "yes"}}, "'full' must be true or false, not a string"},
        {"quirepad_see", {{"path", file}, {"ref", 1}}, "'ref' must be a string, not a number"},
        // The right types still work: a dry run, and then nothing else.
        {"quirepad_do", {{"path", file}, {"ops", ops}, {"dry", true}}, "~ p1 \"Changed\"\ndry run: nothing saved"},
    };
    auto replies = run_tool_calls(cases);
    // Must hold before the loop, which reads the replies with the index of the cases.
    ASSERT_EQ(replies.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(replies[i].text, cases[i].text) << cases[i].arguments.dump();
        // Only the last row is meant to succeed: with 11 rows, i + 1 < 11 is true for the ten
        // refusals and false for the dry run.
        EXPECT_EQ(replies[i].is_error, i + 1 < cases.size()) << cases[i].arguments.dump();
    }
    // One comparison at the end covers the refusals and the dry run alike, since none of them may
    // write.
    EXPECT_EQ(file_bytes(file), before);
    std::error_code ignored;
    // The overload with an error code does not throw, so a failed cleanup can't fail the test.
    fs::remove_all(dir, ignored);
}

// Writes the numbers 1 to n down column F: many_sets(2) gives "set s1.F1 1; set s1.F2 2; ". A
// large n makes more changes than one reply lists.
std::string many_sets(int n) {
    std::string ops;
    for (int i = 1; i <= n; ++i) ops += "set s1.F" + std::to_string(i) + " " + std::to_string(i) + "; ";
    return ops;
}

// Through MCP the footers and hints name the tool's arguments, in every
// format; the command line keeps its flags.
TEST(McpProcess, RepliesNameTheToolArgumentsNotTheFlags) {
    // The samples are used in place, because the requests here either only read, run dry or send
    // their output to the temporary folder.
    const std::string samples = std::string(QUIREPAD_SOURCE_DIR) + "/samples/";
    const std::string dir = testfs::make_temp_dir("mcp-hints");
    ASSERT_FALSE(dir.empty());
    struct Case {
        const char* tool;
        json arguments;
        std::string shows;
    };
    // The small budgets force the replies to be cut short, since the hint about how to see more
    // appears only then.
    std::vector<Case> cases;
    for (const char* name : {"sample.docx", "sample.xlsx", "sample.pptx", "sample.odt", "sample.ods", "sample.odp", "form.pdf"})
        cases.push_back({"quirepad_see", {{"path", samples + name}, {"budget", 60}}, " more; ref "});
    cases.push_back({"quirepad_see", {{"path", samples + "sample.docx"}, {"ref", "p2"}, {"budget", 0}}, " more; full: true"});
    cases.push_back({"quirepad_see", {{"path", samples + "sample.xlsx"}, {"ref", "s1"}, {"budget", 40}}, " more; ref s1.A"});
    cases.push_back({"quirepad_do", {{"path", samples + "sample.xlsx"}, {"ops", many_sets(600)}, {"dry", true}}, " more changes (full: true)"});
    // This one really saves, to a separate file, so its footer says that everything was saved,
    // unlike the dry run above it.
    cases.push_back({"quirepad_do", {{"path", samples + "sample.xlsx"}, {"ops", many_sets(600)}, {"out", dir + "/out.xlsx"}},
                     " more changes (all saved; use dry: true with full: true first, or out, to list them)"});
    cases.push_back({"quirepad_do", {{"path", samples + "sample.xlsx"}, {"ops", "set s1.A1 1"}, {"out", dir + "/out.docx"}},
                     "'out' must have the same file type as the input"});
    auto replies = run_tool_calls(cases);
    ASSERT_EQ(replies.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Cut to 200 bytes, because the arguments with 600 edits would bury the failure message.
        SCOPED_TRACE(cases[i].arguments.dump().substr(0, 200));
        EXPECT_NE(replies[i].text.find(cases[i].shows), std::string::npos) << replies[i].text;
        // No flag may appear anywhere in the reply, so any double dash counts as a failure. The
        // next line does the same for the command line's "see" hint.
        EXPECT_EQ(replies[i].text.find("--"), std::string::npos) << replies[i].text;
        EXPECT_EQ(replies[i].text.find("; see "), std::string::npos) << replies[i].text;
    }

    // The same requests on the command line name the flags.
    auto see = testproc::run_quirepad({"see", samples + "sample.docx", "--budget", "60"});
    EXPECT_NE(see.out.find(" more; see sample.docx "), std::string::npos) << see.out;
    EXPECT_NE(see.out.find(" or --full"), std::string::npos) << see.out;
    // The "-" stands in place of the edits, which are passed on standard input instead.
    auto dry = testproc::run_quirepad({"do", samples + "sample.xlsx", "-", "--dry"}, many_sets(600));
    EXPECT_NE(dry.out.find(" more changes (--full)"), std::string::npos) << dry.out;
    auto out = testproc::run_quirepad({"do", samples + "sample.xlsx", "set s1.A1 1", "--out", dir + "/out.docx"});
    EXPECT_EQ(out.err, "error: --out must have the same file type as the input\n");
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

// A method or tool name is echoed with its terminal controls shown, and cut.
TEST(McpProcess, MethodAndToolNamesComeBackEscaped) {
    // The control characters travel as JSON escapes, so the request lines are valid and the server
    // receives the real characters. The second name is far longer than what may be echoed.
    const std::string input = json({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "a\x1B]0;title\x07\u200Fb"}}).dump() + "\n" +
                              json({{"jsonrpc", "2.0"}, {"id", 2}, {"method", std::string(100000, 'm')}}).dump() + "\n" +
                              call_line(3, "see\x1B[2J", {{"path", "a.docx"}});
    auto r = testproc::run_quirepad({"mcp"}, input);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // Read as plain lines and not through tool_replies, because the first two replies are errors
    // without a result.
    auto replies = lines_of(r.out);
    ASSERT_EQ(replies.size(), 3u) << r.out;
    EXPECT_EQ(json::parse(replies[0])["error"]["message"], "method not found: a\\u{1B}]0;title\\u{07}\\u{200F}b");
    // Of the 100000 letters 80 are kept, followed by an ellipsis.
    EXPECT_EQ(json::parse(replies[1])["error"]["message"], "method not found: " + std::string(80, 'm') + "\u2026");
    // An unknown tool comes back as the text of a tool result, while an unknown method is a
    // JSON-RPC error.
    EXPECT_EQ(json::parse(replies[2])["result"]["content"][0]["text"], "unknown tool see\\u{1B}[2J");
}

// The extension of a path of no supported type comes back escaped.
TEST(McpProcess, UnsupportedTypeShowsItsExtensionEscaped) {
    // The extension holds an escape character and U+202E, which reverses the direction of the text
    // after it on screen.
    auto r = testproc::run_quirepad({"mcp"}, call_line(1, "quirepad_see", {{"path", "a.\x1B[2J\u202Ex"}}));
    auto replies = tool_replies(r.out);
    ASSERT_EQ(replies.size(), 1u) << r.out;
    EXPECT_TRUE(replies[0].is_error);
    // The J comes back as j because the extension is lowered before it is shown. Only the start is
    // compared, as the list of formats follows.
    EXPECT_EQ(replies[0].text.rfind("unsupported file type '.\\u{1B}[2j\\u{202E}x'. Supported: ", 0), 0u) << replies[0].text;
}

}  // namespace
