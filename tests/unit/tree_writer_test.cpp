/*
 * Checks the writer that collects output lines within a byte budget and ends with a footer about
 * what it left out. A line offered with push is taken only if it and its LF fit; after the first
 * refusal the writer merely counts. Lines given to push_always go in regardless, but use up
 * budget. finish consumes the writer, so totals such as omitted() have to be read before it is
 * called.
 */
#include <gtest/gtest.h>

#include <string>

#include "lib/tree_writer.hpp"

namespace {

using lib::TreeWriter;

TEST(TreeWriter, TakesLinesUntilTheBudgetThenCounts) {
    TreeWriter w(4000);
    // With its LF the line costs 100 bytes, so 40 lines fill 4000 exactly and p41 is the first
    // left out.
    std::string line(99, 'x');
    for (int i = 1; i <= 50; ++i) {
        std::string ref = "p" + std::to_string(i);
        EXPECT_EQ(w.push(line, ref), i <= 40) << i;
    }
    EXPECT_EQ(w.out().size(), 4000u);
    EXPECT_EQ(w.omitted(), 10u);
    std::string text = TreeWriter::finish(std::move(w), "doc.docx");
    std::string footer = "\xE2\x80\xA6 +10 more; see doc.docx p41 or --full";
    ASSERT_GE(text.size(), footer.size());
    EXPECT_EQ(text.substr(text.size() - footer.size()), footer);
    EXPECT_EQ(text.size(), 4000u + footer.size());
}

TEST(TreeWriter, ExactFitIsTakenOneMoreByteIsNot) {
    TreeWriter fits(10);
    EXPECT_TRUE(fits.push("123456789"));
    TreeWriter short_by_one(9);
    EXPECT_FALSE(short_by_one.push("123456789"));
}

TEST(TreeWriter, BudgetCountsBytesNotCharacters) {
    std::string line;
    for (int i = 0; i < 1000; ++i) line += "\xD0\xB0";  // 2000 bytes
    TreeWriter tight(2000);
    EXPECT_FALSE(tight.push(line));
    TreeWriter enough(2001);
    EXPECT_TRUE(enough.push(line));
}

TEST(TreeWriter, BudgetZeroKeepsOnlyAlwaysLinesAndFooter) {
    TreeWriter w(0);
    w.push_always("header");
    EXPECT_FALSE(w.push("a", "p1"));
    w.push_always("summary");
    EXPECT_EQ(TreeWriter::finish(std::move(w), "f.odt"),
              "header\nsummary\n\xE2\x80\xA6 +1 more; see f.odt p1 or --full");
}

TEST(TreeWriter, LaterLinesStayOutOnceOneIsLeftOut) {
    TreeWriter w(20);
    EXPECT_TRUE(w.push("short", "p1"));
    EXPECT_FALSE(w.push(std::string(30, 'y'), "p2"));
    // "short" used 6 of 20 bytes and this line needs 2. Taking it would leave a silent gap, and
    // the footer's p2 would no longer mark where the output stops.
    EXPECT_FALSE(w.push("s", "p3"));  // would fit, but the writer only counts now
    w.omit("p4");
    EXPECT_EQ(w.omitted(), 3u);
    EXPECT_EQ(w.first_omitted_ref(), "p2");
    EXPECT_EQ(TreeWriter::finish(std::move(w), "d.docx"),
              "short\n\xE2\x80\xA6 +3 more; see d.docx p2 or --full");
}

// A refused line without a ref still counts but leaves the hint open. The first ref to arrive
// fills it and later ones don't replace it, so s1.C1 is ignored. With no ref at all, the "see"
// part is dropped.
TEST(TreeWriter, FooterHintTakesTheFirstLeftOutRef) {
    TreeWriter none(0);
    none.push("a");
    none.omit();
    EXPECT_EQ(TreeWriter::finish(std::move(none), "x.xlsx"), "\xE2\x80\xA6 +2 more; --full");

    TreeWriter later(0);
    later.push("a");           // no ref of its own
    later.omit("Sales!B3");    // fills the hint
    later.push("b", "s1.C1");
    EXPECT_EQ(TreeWriter::finish(std::move(later), "x.xlsx"),
              "\xE2\x80\xA6 +3 more; see x.xlsx Sales!B3 or --full");
}

// Through MCP the hint names the tool's arguments: the file is the same.
TEST(TreeWriter, McpFooterNamesTheToolArguments) {
    lib::SeeOptions options;
    options.budget = 0;
    options.mcp = true;
    TreeWriter with_ref(options);
    with_ref.push("a", "p1:p10");
    with_ref.push("b", "p11");
    EXPECT_EQ(TreeWriter::finish(std::move(with_ref), "sample.docx"), "\xE2\x80\xA6 +2 more; ref p1:p10 or full: true");

    TreeWriter none(0, true);
    none.push("a");
    EXPECT_EQ(TreeWriter::finish(std::move(none), "sample.docx"), "\xE2\x80\xA6 +1 more; full: true");
}

TEST(TreeWriter, AlwaysLinesCountTowardTheBudget) {
    TreeWriter w(10);
    w.push_always("12345678");  // 9 bytes with LF
    EXPECT_FALSE(w.push("a"));
    w.push_always("z");  // still taken after a line was left out
    EXPECT_EQ(w.omitted(), 1u);
    EXPECT_EQ(TreeWriter::finish(std::move(w), "f"), "12345678\nz\n\xE2\x80\xA6 +1 more; --full");

    // Past the budget through always lines: nothing more fits, and no wrap.
    TreeWriter over(3);
    over.push_always("longer than three");
    // An empty line still costs one byte for its LF. The writer holds 18 bytes against a budget of
    // 3, and an unsigned 3 - 18 would wrap to a huge remainder and let the line in.
    EXPECT_FALSE(over.push(""));
}

TEST(TreeWriter, FinishStripsEveryTrailingLineFeed) {
    TreeWriter empty(100);
    EXPECT_EQ(TreeWriter::finish(std::move(empty), "f"), "");
    TreeWriter w(100);
    w.push("a");
    // Only the end is stripped: the LF between a and b stays, while the three after b go.
    w.push_always("b\n\n");
    EXPECT_EQ(TreeWriter::finish(std::move(w), "f"), "a\nb");
}

TEST(TreeWriter, FullMeansNoLimitAndNoFooter) {
    lib::SeeOptions options;
    options.budget = 10;
    options.full = true;
    TreeWriter w(options);
    EXPECT_EQ(w.limit(), TreeWriter::NO_LIMIT);
    std::string line(1000, 'q');
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(w.push(line, "p1"));
    std::string text = TreeWriter::finish(std::move(w), "f");
    // Each line costs 1001 bytes with its LF, and finish removes the last LF as no footer follows.
    EXPECT_EQ(text.size(), 100u * 1001u - 1u);
    EXPECT_EQ(text.find("more;"), std::string::npos);

    options.full = false;
    EXPECT_EQ(TreeWriter(options).limit(), 10u);
}

}  // namespace
