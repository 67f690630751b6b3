// `quirepad mcp` as a client sees it: one compact reply per request line.

#include <gtest/gtest.h>

#include "unit/process.hpp"
#include "unit/scratch.hpp"

namespace {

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
    ASSERT_EQ(replies.size(), 4u) << r.out;
    EXPECT_EQ(replies[0].rfind("{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{", 0), 0u);
    EXPECT_NE(replies[0].find("\"protocolVersion\":\"2025-06-18\""), std::string::npos);
    EXPECT_NE(replies[1].find("\"isError\":true"), std::string::npos) << replies[1];
    EXPECT_NE(replies[1].find("can't read missing.docx: " + testfs::missing_file_text()),
              std::string::npos)
        << replies[1];
    EXPECT_EQ(replies[2],
              "{\"error\":{\"code\":-32700,\"message\":\"parse error: EOF while parsing an object "
              "at line 1 column 7\"},\"id\":null,\"jsonrpc\":\"2.0\"}");
    EXPECT_EQ(replies[3], "{\"id\":4,\"jsonrpc\":\"2.0\",\"result\":{}}");
}

TEST(McpProcess, InvalidUtf8EndsTheServerWithAnError) {
    auto r = testproc::run_quirepad({"mcp"}, "{\"id\":1,\"method\":\"ping\"}\n\xFF\xFE\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "error: stream did not contain valid UTF-8\n");
}

}  // namespace
