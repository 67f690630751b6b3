// What the README tells users of sub *, checked against the planners: the
// note lines it quotes are the lines a `sub *` writes for such a document.

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "odp/plan.hpp"
#include "odp_test_util.hpp"
#include "odt/plan.hpp"
#include "odt_test_util.hpp"
#include "script/ops.hpp"

namespace {

std::string readme() {
    std::ifstream in(QUIREPAD_SOURCE_DIR "/README.md", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The README's quotes in backticks that begin as a note of a do reply.
std::vector<std::string> quoted_notes(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t at = text.find("`\u00b7 "); at != std::string::npos; at = text.find("`\u00b7 ", at + 1)) {
        std::size_t end = text.find('`', at + 1);
        if (end == std::string::npos) break;
        std::string quote = text.substr(at + 1, end - at - 1);
        for (char& c : quote)
            if (c == '\n') c = ' ';
        // A quote broken over lines has the line's indentation in it.
        std::string folded;
        for (char c : quote)
            if (c != ' ' || folded.empty() || folded.back() != ' ') folded += c;
        out.push_back(folded);
    }
    return out;
}

std::vector<std::string> lines_of(const lib::Result<pkg::EditResult>& r) {
    EXPECT_TRUE(r) << (r ? "" : r.error().display());
    return r ? r->lines : std::vector<std::string>{};
}

TEST(Readme, SubStarNotesAreTheLinesTheRepliesHold) {
    const std::vector<std::string> notes = quoted_notes(readme());
    const std::string text_note = "\u00b7 6 more in a nested table and a header, not changed";
    const std::string deck_note = "\u00b7 2 more in the speaker notes of a slide, not changed";
    ASSERT_NE(std::find(notes.begin(), notes.end(), text_note), notes.end()) << fmt::format("{}", fmt::join(notes, " | "));
    ASSERT_NE(std::find(notes.begin(), notes.end(), deck_note), notes.end()) << fmt::format("{}", fmt::join(notes, " | "));

    // A text: five in a nested table, one in the header.
    using odttest::para;
    const std::string nested = "<table:table><table:table-row><table:table-cell>" +
                               para("costs, costs and costs") + para("costs or costs") +
                               "</table:table-cell></table:table-row></table:table>";
    const std::string text = odttest::content(para("Our costs") + "<table:table><table:table-row><table:table-cell>" +
                                              para("Cell") + nested + "</table:table-cell></table:table-row></table:table>");
    const std::string pages = fmt::format(
        R"(<office:document-styles{}><office:master-styles><style:master-page style:name="Standard">)"
        R"(<style:header><text:p>Header costs</text:p></style:header></style:master-page></office:master-styles>)"
        R"(</office:document-styles>)",
        odttest::NAMESPACES);
    std::vector<std::string> got = lines_of(
        odt::plan_part(text, pages, "content.xml", *script::parse_ops("sub * 'costs' 'expenses'")));
    EXPECT_NE(std::find(got.begin(), got.end(), text_note), got.end()) << fmt::format("{}", fmt::join(got, "\n"));

    // A deck: two in the notes of one slide.
    const std::string deck = odptest::content(odptest::page(
        odptest::text_frame(odptest::para("Our costs")) +
        odptest::notes(odptest::para("Explain the costs") + odptest::para("and the costs of travel"))));
    lib::Result<pkg::Package> package = pkg::open_package(testzip::build(odptest::entries(deck)));
    ASSERT_TRUE(package);
    got = lines_of(odp::plan(*package, *script::parse_ops("sub * 'costs' 'expenses'")));
    EXPECT_NE(std::find(got.begin(), got.end(), deck_note), got.end()) << fmt::format("{}", fmt::join(got, "\n"));
}

}  // namespace
