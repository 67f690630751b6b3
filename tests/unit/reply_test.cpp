/*
 * Checks how a reply made of change lines, notes and a closing message is cut to a character
 * limit. cut_lines() returns the lines unchanged if they fit together with the message; otherwise
 * it drops change lines from the first that does not fit and puts one marker there with the number
 * dropped. build_reply() then joins the result and the message. Lengths are in characters, not
 * bytes, and a line costs one more for its line feed.
 */
#include <gtest/gtest.h>
#include <fmt/format.h>

#include "roads/reply.hpp"
#include "lib/utf8.hpp"

namespace {

// The number is padded to six places, so a line has 9 characters, or 10 with its line feed.
std::vector<std::string> change_lines(int n) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back(fmt::format("~ p{:<6}", i % 1000000).substr(0, 9));
    return v;
}

TEST(DoReplyCut, WorkedExampleSaved) {
    auto lines = change_lines(500);
    ASSERT_EQ(lib::char_count(lines[0]), 9u);
    auto kept = roads::cut_lines(lines, "saved a.docx", 4000, roads::MarkerForm::Long);
    // The message takes 12 + 1 and the marker 79 + 1, which leaves 3907 of the 4000: 390 lines fit
    // and 110 are dropped.
    ASSERT_EQ(kept.size(), 391u);
    EXPECT_EQ(kept[390],
              "\u2026 +110 more changes (all saved; use --dry --full first, or --out, to list them)");
    EXPECT_EQ(lib::char_count(kept[390]), 79u);
    auto reply = roads::build_reply(kept, "saved a.docx");
    EXPECT_EQ(lib::char_count(reply), 390u * 10 + 79 + 1 + 12);
    EXPECT_EQ(lib::char_count(reply), 4000u - 8);
}

TEST(DoReplyCut, WorkedExampleDry) {
    auto kept = roads::cut_lines(change_lines(500), "dry run: nothing saved", 4000,
                               roads::MarkerForm::Short);
    // 4000 less 23 for the message and 29 for the marker leaves 3948, so 394 lines and the marker.
    ASSERT_EQ(kept.size(), 395u);
    EXPECT_EQ(kept.back(), "\u2026 +106 more changes (--full)");
}

TEST(DoReplyCut, NotesStayAndMarkerStandsAtFirstDrop) {
    // A sign without a space after it, as in ~ and ~x, does not make a change line, so those two
    // stay like the notes. Together they cost 27, the message 13 and the marker 27, leaving 13 of
    // the 80. The first line takes 7 of that and the long one needs 41.
    std::vector<std::string> lines = {"~ aaaa", "· note one", "~ " + std::string(38, 'b'), "~ c",
                                      "· note two", "~", "~x"};
    // Room for the first change line only; "~ c" would fit but follows a drop.
    auto kept = roads::cut_lines(lines, "saved a.docx", 80, roads::MarkerForm::Short);
    std::vector<std::string> want = {"~ aaaa", "· note one", "\u2026 +2 more changes (--full)",
                                     "· note two", "~", "~x"};
    EXPECT_EQ(kept, want);
    // One dropped line reads "change".
    auto one = roads::cut_lines({"~ aaaa", "~ bbbb"}, "m", 13, roads::MarkerForm::Short);
    // The marker alone has 26 characters, over the limit of 13, so no line fits and both are
    // dropped. The marker is returned even so.
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], "\u2026 +2 more changes (--full)");
}

TEST(DoReplyCut, NoCutUnderLimitOrWithFullLimit) {
    auto lines = change_lines(500);
    EXPECT_EQ(roads::cut_lines(lines, "saved a.docx", UINT64_MAX, roads::MarkerForm::Long), lines);
    std::vector<std::string> few = {"~ a", "+ b"};
    // total = 4 + 4 + 1 + 1 = 10: exactly at the limit keeps everything.
    EXPECT_EQ(roads::cut_lines(few, "m", 10, roads::MarkerForm::Short), few);
    // The line feed counted after the message decides here: without it the total would be 9 and
    // would fit.
    auto cut = roads::cut_lines(few, "m", 9, roads::MarkerForm::Short);
    EXPECT_NE(cut, few);
}

TEST(DoReplyCut, ExactlyOneDroppedSaysChange) {
    std::string long_line = "~ " + std::string(30, 'x');  // 32 characters, 33 with its LF
    std::vector<std::string> lines = {long_line, long_line};
    std::uint64_t marker = lib::char_count(roads::cut_marker(2, roads::MarkerForm::Short));
    // 33 + 26 + 1 + 2 = 62, while both lines would need 68.
    std::uint64_t limit = 33 + marker + 1 + 2;  // room for exactly one line
    auto kept = roads::cut_lines(lines, "m", limit, roads::MarkerForm::Short);
    std::vector<std::string> want = {long_line, "\u2026 +1 more change (--full)"};
    EXPECT_EQ(kept, want);
}

// Through MCP the markers name the tool's arguments, and the cut makes room
// for their own length.
TEST(DoReplyCut, McpMarkersNameTheToolArguments) {
    EXPECT_EQ(roads::cut_marker(3, roads::MarkerForm::Short, true), "\u2026 +3 more changes (full: true)");
    EXPECT_EQ(roads::cut_marker(1, roads::MarkerForm::Long, true),
              "\u2026 +1 more change (all saved; use dry: true with full: true first, or out, to list them)");
    for (auto form : {roads::MarkerForm::Short, roads::MarkerForm::Long}) {
        auto kept = roads::cut_lines(change_lines(500), "saved a.docx", 4000, form, true);
        const std::string& marker = kept.back();
        EXPECT_EQ(marker.find("--"), std::string::npos) << marker;
        // The marker is itself one of the kept lines, so kept.size() - 1 change lines survived.
        EXPECT_EQ(marker, roads::cut_marker(500 - (kept.size() - 1), form, true));
        EXPECT_LT(lib::char_count(roads::build_reply(kept, "saved a.docx")), 4000u);
    }
}

TEST(DoReply, JoinsLinesThenMessage) {
    EXPECT_EQ(roads::build_reply({}, "no changes; file not written"), "no changes; file not written");
    EXPECT_EQ(roads::build_reply({"~ p1 x", "· n"}, "saved a.docx"), "~ p1 x\n· n\nsaved a.docx");
}

}  // namespace
