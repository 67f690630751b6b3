/*
 * Pins down how an ops text is split into ops, each with a verb, arguments and the source text it
 * came from. Most tests are tables: an input goes through script::parse_ops and the result is
 * compared field by field with the expected ops, or with the exact error text. One test calls
 * script::finish_op directly, the step that turns collected tokens into an op. The last one covers
 * the typed form of the arguments, which the main table leaves out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/ops.hpp"

namespace {

// The expected text is the one after quotes and escapes are resolved; quoted tells '' from no
// argument and '41%' from 41%.
struct Arg {
    std::string text;
    bool quoted;
};
// The verb is expected in lowercase, while source keeps the case, quotes and inner blanks of the
// input and loses only the separators and outer blanks.
struct Expected {
    std::string verb;
    std::vector<Arg> args;
    std::string source;
};
struct Case {
    std::string ops;
    std::vector<Expected> want;
};

Arg U(std::string t) { return {std::move(t), false}; }
// A token counts as quoted as soon as one piece of it was in quotes: abc'd e'f is the single
// argument Q("abcd ef").
Arg Q(std::string t) { return {std::move(t), true}; }

TEST(ParseOps, TokensQuotesAndSeparators) {
    // Semicolons and line ends separate ops only outside quotes, so 'a;b' stays one argument while
    // a;b starts a second op with verb b. Empty stretches give no op, which is why CR LF does not
    // produce an extra one. Adjacent pieces join, so 'it''s' reads as its, not as an escaped
    // quote. A backslash is an escape only inside quotes: 'C:\dir' loses it and a bare C:\dir
    // keeps it. Literals are split after some hex escapes because a following letter such as b
    // would be read as another hex digit, and the input with a NUL needs its length, 12, spelled
    // out.
    const Case cases[] = {
        {"set t2.r3.c2 '41%'; replace p12 'Final'",
         {{"set", {U("t2.r3.c2"), Q("41%")}, "set t2.r3.c2 '41%'"},
          {"replace", {U("p12"), Q("Final")}, "replace p12 'Final'"}}},
        {"set p1 a;b", {{"set", {U("p1"), U("a")}, "set p1 a"}, {"b", {}, "b"}}},
        {";;set p1 x;;", {{"set", {U("p1"), U("x")}, "set p1 x"}}},
        {"set p1 x\r\nclear p2\r\n", {{"set", {U("p1"), U("x")}, "set p1 x"}, {"clear", {U("p2")}, "clear p2"}}},
        {"set p1\nset p2\rset p3",
         {{"set", {U("p1")}, "set p1"}, {"set", {U("p2")}, "set p2"}, {"set", {U("p3")}, "set p3"}}},
        {"set p1 'a;b'", {{"set", {U("p1"), Q("a;b")}, "set p1 'a;b'"}}},
        {"set p1 'l1\nl2\r'", {{"set", {U("p1"), Q("l1\nl2\r")}, "set p1 'l1\nl2\r'"}}},
        {"SET P1 x", {{"set", {U("P1"), U("x")}, "SET P1 x"}}},
        {"set p1 'it''s'", {{"set", {U("p1"), Q("its")}, "set p1 'it''s'"}}},
        {"set p1 abc'd e'f", {{"set", {U("p1"), Q("abcd ef")}, "set p1 abc'd e'f"}}},
        {"set p1 'a'b", {{"set", {U("p1"), Q("ab")}, "set p1 'a'b"}}},
        {"set p1 ''", {{"set", {U("p1"), Q("")}, "set p1 ''"}}},
        {"set p1 '' ''", {{"set", {U("p1"), Q(""), Q("")}, "set p1 '' ''"}}},
        // Escapes inside quotes: n, t, and anything else stands for itself.
        {R"(set p1 'a\nb\tc\\d\'e\rf\"g')",
         {{"set", {U("p1"), Q("a\nb\tc\\d'erf\"g")}, R"(set p1 'a\nb\tc\\d\'e\rf\"g')"}}},
        {R"(set p1 'C:\dir')", {{"set", {U("p1"), Q("C:dir")}, R"(set p1 'C:\dir')"}}},
        {R"(set p1 C:\dir)", {{"set", {U("p1"), U(R"(C:\dir)")}, R"(set p1 C:\dir)"}}},
        {"set p1 '\\\xC3\xA9'", {{"set", {U("p1"), Q("\xC3\xA9")}, "set p1 '\\\xC3\xA9'"}}},
        // The other quote character is ordinary inside a piece.
        {"set p1 \"it's\"", {{"set", {U("p1"), Q("it's")}, "set p1 \"it's\""}}},
        {R"(set p1 "say \"hi\"")", {{"set", {U("p1"), Q("say \"hi\"")}, R"(set p1 "say \"hi\"")"}}},
        {"set p1 'say \"hi\"'", {{"set", {U("p1"), Q("say \"hi\"")}, "set p1 'say \"hi\"'"}}},
        // Blanks at the ends leave the source; those between words stay.
        {"   set   p1 \t x  ", {{"set", {U("p1"), U("x")}, "set   p1 \t x"}}},
        // Unicode white space separates tokens; U+2028 does not end the op.
        {"set\xC2\xA0p1\xE3\x80\x80x", {{"set", {U("p1"), U("x")}, "set\xC2\xA0p1\xE3\x80\x80x"}}},
        {"set p1\xE2\x80\xA8x", {{"set", {U("p1"), U("x")}, "set p1\xE2\x80\xA8x"}}},
        {"set\tp1\x0Bx\x0Cy\xC2\x85z",
         {{"set", {U("p1"), U("x"), U("y"), U("z")}, "set\tp1\x0Bx\x0Cy\xC2\x85z"}}},
        {"\xE3\x80\x80set p1\xC2\xA0", {{"set", {U("p1")}, "set p1"}}},
        // U+200B is not white space: it is part of the token.
        {"set\xE2\x80\x8Bp1", {{"set\xE2\x80\x8Bp1", {}, "set\xE2\x80\x8Bp1"}}},
        // Verbs get the full Unicode lowercase, arguments keep their case.
        {"\xC3\x89" "CRIRE P1", {{"\xC3\xA9" "crire", {U("P1")}, "\xC3\x89" "CRIRE P1"}}},
        {"\xC4\xB0NSERT", {{"i\xCC\x87nsert", {}, "\xC4\xB0NSERT"}}},
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 x",
         {{"\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82", {U("x")}, "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 x"}}},
        // Control characters are ordinary token characters here.
        {std::string("set p1 a\x01" "b\0c", 12),
         {{"set", {U("p1"), U(std::string("a\x01" "b\0c", 5))}, std::string("set p1 a\x01" "b\0c", 12)}}},
        {"clear", {{"clear", {}, "clear"}}},
    };
    for (const auto& c : cases) {
        auto r = script::parse_ops(c.ops);
        // The assertions guard the accesses below them: a failed parse or a wrong count ends the
        // whole test, so later rows are not tried, while a wrong field is only recorded and the
        // loop goes on.
        ASSERT_TRUE(r) << c.ops << ": " << r.error().display();
        ASSERT_EQ(r->size(), c.want.size()) << c.ops;
        for (std::size_t i = 0; i < c.want.size(); ++i) {
            const script::Op& op = (*r)[i];
            const Expected& e = c.want[i];
            EXPECT_EQ(op.verb, e.verb) << c.ops;
            EXPECT_EQ(op.source, e.source) << c.ops;
            ASSERT_EQ(op.args.size(), e.args.size()) << c.ops;
            for (std::size_t k = 0; k < e.args.size(); ++k) {
                EXPECT_EQ(op.args[k].text, e.args[k].text) << c.ops << " arg " << k;
                EXPECT_EQ(op.args[k].quoted, e.args[k].quoted) << c.ops << " arg " << k;
            }
        }
    }
}

TEST(ParseOps, Errors) {
    struct ErrorCase { std::string ops; std::string error; };
    // A verb with any quoted part is refused, even if its text reads set. That check happens when
    // the op ends, so 'set' followed by a semicolon is reported before a later open quote, but a
    // lone 'set with no closing quote is reported as unclosed. An escaped quote does not close its
    // piece. Byte offsets count from 0 over the whole text: in "set p1 \xFF" seven bytes precede
    // the bad one, and in "set 'a\xC3'" the offset 6 is that of the lead byte lacking its
    // continuation.
    const ErrorCase cases[] = {
        {"", "no ops given"},
        {";;;", "no ops given"},
        {" \n\r\n\t \xE3\x80\x80", "no ops given"},
        {"'set' p1 x", "an op must start with a verb, got 'set'"},
        {"se't' p1 x", "an op must start with a verb, got 'set'"},
        {"\"s\\et\" p1", "an op must start with a verb, got 'set'"},
        {"'' p1", "an op must start with a verb, got ''"},
        {"set p1 x; 'v' y", "an op must start with a verb, got 'v'"},
        // The quoted verb is reported when its op ends, before a later quote.
        {"'set' p1; x 'abc", "an op must start with a verb, got 'set'"},
        {"set p1 'abc", "unclosed ' quote"},
        {"set p1 'abc\\", "unclosed ' quote"},
        {"set p1 'abc\\'", "unclosed ' quote"},
        {"set p1 \"abc", "unclosed \" quote"},
        {"set p1 \"abc'", "unclosed \" quote"},
        {"set p1 x; y 'a;b", "unclosed ' quote"},
        {"'set", "unclosed ' quote"},
        {"set p1 \xFF", "ops text is not valid UTF-8 at byte offset 7"},
        {"set 'a\xC3'", "ops text is not valid UTF-8 at byte offset 6"},
    };
    for (const auto& c : cases) {
        auto r = script::parse_ops(c.ops);
        ASSERT_FALSE(r) << c.ops;
        EXPECT_EQ(r.error().display(), c.error) << c.ops;
        // A single message means the parser reports the bare reason, with no context wrapped
        // around it.
        EXPECT_EQ(r.error().messages().size(), 1u) << c.ops;
    }
}

TEST(ParseOps, FinishOpSkipsEmptyAndEmptiesTokens) {
    std::vector<script::Op> ops;
    std::vector<script::Token> tokens;
    // No tokens and a blank source count as success without an op; this is what lets repeated
    // separators and trailing line ends pass.
    ASSERT_TRUE(script::finish_op(ops, tokens, "   "));
    EXPECT_TRUE(ops.empty());

    // The tokens are passed by reference and consumed. The first becomes the verb, lowercased from
    // Del to del, and the rest become arguments, so two tokens leave one argument. The list must
    // end up empty, or the next op would begin with leftovers.
    tokens = {{"Del", false}, {"p1", false}};
    ASSERT_TRUE(script::finish_op(ops, tokens, " Del p1 "));
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].verb, "del");
    EXPECT_EQ(ops[0].source, "Del p1");
    ASSERT_EQ(ops[0].args.size(), 1u);
    EXPECT_TRUE(tokens.empty());
}

TEST(ParseOps, LongTextsAndManyOps) {
    std::string text;
    // Each op ends in a semicolon, including the last, so the count of exactly 10000 also shows
    // that a trailing separator adds nothing.
    for (int i = 0; i < 10000; ++i) text += "set p" + std::to_string(i + 1) + " 'v';";
    auto r = script::parse_ops(text);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 10000u);
    EXPECT_EQ(r->back().source, "set p10000 'v'");

    // One quoted argument of 1,048,576 characters must come back whole.
    std::string big(1 << 20, 'x');
    auto one = script::parse_ops("set p1 '" + big + "'");
    ASSERT_TRUE(one);
    EXPECT_EQ((*one)[0].args[1].text, big);
}

}  // namespace

namespace {

// Each token also keeps its characters as typed, quotes and backslashes
// included, so that a planner can take a formula's string literals as written.
TEST(ParseOps, TokensKeepTheirTextAsTyped) {
    // This local type hides the Case of the namespace above and lists only the typed form of each
    // argument.
    struct Case {
        const char* ops;
        std::vector<std::string> typed;  // of the arguments
    };
    // In the second row a single-quoted and a double-quoted piece join into one argument, and
    // typed keeps the quotes, the backslash before the inner quote, and \n as two characters. Runs
    // of blanks between tokens belong to no argument.
    const Case cases[] = {
        {"set s1.D2 =IF(A1=\"x\",1,2)", {"s1.D2", "=IF(A1=\"x\",1,2)"}},
        {"set  a'b c'd   'q\\'t'\"\\n\"", {"a'b c'd", "'q\\'t'\"\\n\""}},
        {"set x \xC3\xA9t\xC3\xA9;set y ''", {"x", "\xC3\xA9t\xC3\xA9"}},
    };
    for (const Case& c : cases) {
        lib::Result<std::vector<script::Op>> ops = script::parse_ops(c.ops);
        ASSERT_TRUE(ops) << c.ops;
        ASSERT_EQ((*ops)[0].args.size(), c.typed.size()) << c.ops;
        // Only the first op of each row is checked, so the "set y ''" in the last row merely shows
        // that typed ends at the separator.
        for (std::size_t k = 0; k < c.typed.size(); ++k) EXPECT_EQ((*ops)[0].args[k].typed, c.typed[k]) << c.ops;
    }
    lib::Result<std::vector<script::Op>> two = script::parse_ops("set x 1; set y ''");
    ASSERT_TRUE(two);
    // The empty quoted argument is where the two forms differ most: typed holds the two quote
    // characters, text holds nothing. Taking it from the second op also shows that typed is
    // collected afresh after a separator.
    EXPECT_EQ((*two)[1].args[1].typed, "''");
    EXPECT_EQ((*two)[1].args[1].text, "");
}

}  // namespace
