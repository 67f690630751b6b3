/*
 * Checks the functions that make arbitrary text fit for XML storage or for a terminal line, and
 * the helpers that read and print numbers. The text tests walk tables of input, limit and expected
 * output, so a new rule can be pinned by adding a row. The display functions turn controls into
 * visible escapes, and their limits count characters of the source, not bytes or characters of the
 * result. They differ in quoting, in trimming and in whether a cut reports the full length, so an
 * expected value can't be carried from one table to another.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "lib/text_fns.hpp"
#include "text/text.hpp"

namespace {

// The count is of copies, not bytes: repeat("\xC3\xA9", 60) gives 60 characters in 120 bytes. That
// lets the tables tell a limit in characters from one in bytes.
std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST(CheckText, RefusesWhatXmlCannotStore) {
    struct Case { std::string in; const char* error; };
    // A null error marks text that must be accepted. The literal "a\x01" "b\x02" is split because
    // a hex escape takes every hex digit after it, so "\x01b" would be one escape. The text with
    // U+0000 passes its length, as the constructor from a plain literal would stop at the NUL.
    const Case cases[] = {
        {"", nullptr},
        {"\t\n\r", nullptr},
        {"plain \xC3\xA9", nullptr},
        {"\x7F\xC2\x85\xC2\x9B", nullptr},  // DEL and C1 are storable
        {"\xEF\xBF\xBD", nullptr},
        {"a\x0B", "text contains control character U+000B, which XML can't store"},
        {"x\xEF\xBF\xBF", "text contains control character U+FFFF, which XML can't store"},
        {"\xEF\xBF\xBE", "text contains control character U+FFFE, which XML can't store"},
        {"a\x01" "b\x02", "text contains control character U+0001, which XML can't store"},
        {std::string("a\0b", 3), "text contains control character U+0000, which XML can't store"},
        {"\x1B[31m", "text contains control character U+001B, which XML can't store"},
    };
    for (const auto& c : cases) {
        auto r = lib::check_text(c.in);
        if (!c.error) {
            EXPECT_TRUE(r) << c.in;
        } else {
            // Fatal, unlike the checks around it, because the lines below read r.error(), which
            // exists only when the text was refused.
            ASSERT_FALSE(r) << c.in;
            EXPECT_EQ(r.error().display(), c.error);
            // Checking stops at the first bad character: "a\x01" "b\x02" holds two, yet gives one
            // message, about U+0001.
            EXPECT_EQ(r.error().messages().size(), 1u);
        }
    }
}

TEST(QuoteCut, CutsEscapesAndCounts) {
    struct Case { std::string in; std::size_t max; std::string out; };
    // Quotes, the ellipsis and the added length of escapes are not charged to max. Two tabs with
    // max 1 keep one tab, printed as the two characters \t, then the ellipsis. The count in
    // brackets is that of the whole source and appears only when something was cut, so "abc" with
    // max 3 has none while "abcd" says 4.
    const Case cases[] = {
        {"", 5, "\"\""},
        {"abc", 3, "\"abc\""},
        {"abcd", 3, "\"abc\xE2\x80\xA6\" (4 chars)"},
        {"abc", 0, "\"\xE2\x80\xA6\" (3 chars)"},
        {"", 0, "\"\""},
        {"\t\t", 1, "\"\\t\xE2\x80\xA6\" (2 chars)"},
        {"a\"b\\c", 10, "\"a\\\"b\\\\c\""},
        {"l1\nl2", 10, "\"l1\\nl2\""},
        // Cut on a character boundary, counted in characters.
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 2, "\"\xE6\x97\xA5\xE6\x9C\xAC\xE2\x80\xA6\" (3 chars)"},
        {repeat("\xC3\xA9", 60), 60, "\"" + repeat("\xC3\xA9", 60) + "\""},
        {repeat("\xC3\xA9", 61), 60, "\"" + repeat("\xC3\xA9", 60) + "\xE2\x80\xA6\" (61 chars)"},
        // Terminal controls never reach the console raw.
        {"a\r\nb", 10, "\"a\\r\\nb\""},
        {"\x1B[2J", 10, "\"\\u{1B}[2J\""},
        {"\x7F", 10, "\"\\u{7F}\""},
        {"\xC2\x85", 10, "\"\\u{85}\""},
        {"\xC2\x9B" "6n", 10, "\"\\u{9B}6n\""},
        {std::string("\0", 1), 10, "\"\\u{00}\""},
        {"\xC2\xA0", 10, "\"\xC2\xA0\""},  // U+00A0 is just a character
        {"\x1B\x1B", 1, "\"\\u{1B}\xE2\x80\xA6\" (2 chars)"},  // an escape counts once
        {"a\xFF" "b", 10, "\"a\xEF\xBF\xBD" "b\""},  // ill-formed bytes shown as U+FFFD
    };
    for (const auto& c : cases) EXPECT_EQ(lib::quote_cut(c.in, c.max), c.out) << c.in;
}

TEST(OneLine, TrimsFlattensAndCuts) {
    struct Case { std::string in; std::size_t max; std::string out; };
    // Inner TAB, LF and CR each become one space without merging, so "a\n\nb" has two. A pipe is
    // escaped but still counts once: "a|b" with max 2 keeps "a" and the pipe. NEL is trimmed at
    // the ends yet escaped inside, so trimming has to come before escaping. A cut adds the
    // ellipsis without quotes or a count.
    const Case cases[] = {
        {"", 10, ""},
        {"   ", 10, ""},
        {"a|b", 2, "a\\|\xE2\x80\xA6"},
        {"a|b", 3, "a\\|b"},
        {"\n\nab\r\n", 10, "ab"},
        {"a\tb\nc\rd", 10, "a b c d"},
        {"a\n\nb", 10, "a  b"},
        {"\xE3\x80\x80x\xE3\x80\x80", 10, "x"},
        {"abcdef", 3, "abc\xE2\x80\xA6"},
        {"abc", 3, "abc"},
        {"abc", 0, "\xE2\x80\xA6"},
        {"\xD0\xB0\xD0\xB1\xD0\xB2", 2, "\xD0\xB0\xD0\xB1\xE2\x80\xA6"},
        {"\x1B]0;title\x07", 20, "\\u{1B}]0;title\\u{07}"},
        {"a\xC2\x85" "b", 10, "a\\u{85}b"},
        {"\xC2\x85" "a", 10, "a"},  // NEL is white space at the ends
        {"x\xC2\x9B" "y\x7F", 10, "x\\u{9B}y\\u{7F}"},
        {"\x1B\x1B", 1, "\\u{1B}\xE2\x80\xA6"},
    };
    for (const auto& c : cases) EXPECT_EQ(lib::one_line(c.in, c.max), c.out) << c.in;
}

// Names are shown on one line, so TAB is made visible too; LF stays.
TEST(EscapeControls, ShowsTerminalControlsAndTab) {
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"", ""},
        {"plain\ttext\n", "plain\\u{09}text\n"},
        {"a\x1B" "b\r", "a\\u{1B}b\\u{0D}"},
        {"\x7F\xC2\x80\xC2\x9F\xC2\xA0", "\\u{7F}\\u{80}\\u{9F}\xC2\xA0"},
        {"\xFF", "\xEF\xBF\xBD"},
        // Bidirectional embeddings, overrides, isolates and marks reorder a
        // line on screen; U+2065, unassigned, and U+2029 stay.
        {"a\u202Ecba\u202C", "a\\u{202E}cba\\u{202C}"},
        {"\u202A\u202B\u202D\u2066\u2067\u2068\u2069", "\\u{202A}\\u{202B}\\u{202D}\\u{2066}\\u{2067}\\u{2068}\\u{2069}"},
        {"\u200E\u200F\u061C", "\\u{200E}\\u{200F}\\u{61C}"},
        {"\u2065\u2029\u200D", "\u2065\u2029\u200D"},
    };
    for (const auto& c : cases) EXPECT_EQ(lib::escape_controls(c.in), c.out) << c.in;
    // The functions that cut must escape reordering characters as well; otherwise a quoted or
    // echoed value could change how the rest of the line is displayed.
    EXPECT_EQ(lib::quote_cut("x\u202Ey", 10), "\"x\\u{202E}y\"");
    EXPECT_EQ(lib::one_line("x\u2067y", 10), "x\\u{2067}y");
    EXPECT_EQ(lib::echo_cut("x\u200Fy", 10), "x\\u{200F}y");
    EXPECT_TRUE(lib::is_terminal_control(0x0D));
    EXPECT_FALSE(lib::is_terminal_control(0x09));
    EXPECT_FALSE(lib::is_terminal_control(0x0A));
    EXPECT_FALSE(lib::is_terminal_control(0xA0));
}

// The new text from its start while the cut shows the first changed
// character; else the stretch around the change, "…" at each cut end.
TEST(QuoteChange, ShowsTheChangedStretch) {
    const std::string harbour =
        "The harbour handled 1.2 million containers in the year, up 8% on the year before.";
    std::string changed = harbour;
    // The digit is character 60 of 81, the last that a cut at 60 would show. Nothing after it
    // would be visible, so this text needs the window form.
    changed.replace(changed.find("8%"), 2, "9%");
    const std::string long_tail = repeat("a", 100) + "X" + repeat("b", 100);
    const std::string long_tail_new = repeat("a", 100) + "Y" + repeat("b", 100);
    struct Case { std::string old_text, new_text; std::size_t max; std::string out; };
    // When the usual cut won't do, the window starts a quarter of max before the first change. For
    // a change at index 100 and max 60 it starts at 85: 15 characters, the changed one and 44
    // more. If that would run past the end, the start moves back to keep the window full: a change
    // at index 59 of 100 characters would start at 44, but 44 + 60 is past 100, so it starts at 40
    // and 19 characters precede the change. An ellipsis appears only at an end that was really
    // cut.
    const Case cases[] = {
        {"short", "shorter", 60, "\"shorter\""},
        {harbour, harbour, 60, lib::quote_cut(harbour, 60)},
        // The change lies within the cut: the usual form.
        {harbour, "The port" + harbour.substr(11), 60, lib::quote_cut("The port" + harbour.substr(11), 60)},
        // The usual cut serves while one character after the change shows.
        {repeat("a", 58) + "X" + repeat("b", 40), repeat("a", 58) + "Y" + repeat("b", 40), 60,
         "\"" + repeat("a", 58) + "Yb\u2026\" (99 chars)"},
        // One character further it would not; the window never runs past
        // the end of the text.
        {repeat("a", 59) + "X" + repeat("b", 40), repeat("a", 59) + "Y" + repeat("b", 40), 60,
         "\"\u2026" + repeat("a", 19) + "Y" + repeat("b", 40) + "\" (100 chars)"},
        {repeat("a", 60) + "X" + repeat("b", 40), repeat("a", 60) + "Y" + repeat("b", 40), 60,
         "\"\u2026" + repeat("a", 19) + "Y" + repeat("b", 40) + "\" (101 chars)"},
        // A cut inside the change hides it too.
        {repeat("a", 58) + "XX" + repeat("b", 40), repeat("a", 58) + "YY" + repeat("b", 40), 60,
         "\"\u2026" + repeat("a", 18) + "YY" + repeat("b", 40) + "\" (100 chars)"},
        {harbour, changed, 60, "\"\u2026" + changed.substr(changed.size() - 60) + "\" (81 chars)"},
        {long_tail, long_tail_new, 60,
         "\"\u2026" + repeat("a", 15) + "Y" + repeat("b", 44) + "\u2026\" (201 chars)"},
        // A deletion deep in the text shows where it was.
        {repeat("a", 100) + "XYZ" + repeat("b", 100), repeat("a", 100) + repeat("b", 100), 20,
         "\"\u2026" + repeat("a", 5) + repeat("b", 15) + "\u2026\" (200 chars)"},
        // Escapes count as one character, and controls are shown.
        {repeat("\t", 70) + "X", repeat("\t", 70) + "\x1B", 4, "\"\u2026\\t\\t\\t\\u{1B}\" (71 chars)"},
        // Characters, not bytes.
        {repeat("\xC3\xA9", 80) + "X", repeat("\xC3\xA9", 80) + "Y", 60,
         "\"\u2026" + repeat("\xC3\xA9", 59) + "Y\" (81 chars)"},
    };
    for (const auto& c : cases) EXPECT_EQ(text::quote_change(c.old_text, c.new_text, c.max), c.out) << c.new_text;
}

// What the user typed, echoed in an error: controls visible, one line, cut.
TEST(EchoCut, EscapesAndCuts) {
    struct Case { std::string in; std::size_t max; std::string out; };
    const Case cases[] = {
        {"replace p1 'x'", 200, "replace p1 'x'"},
        {"replace sl1.sh1 'a\x1B[31mRED'", 200, "replace sl1.sh1 'a\\u{1B}[31mRED'"},
        {"set p1 'a\nb\tc\rd'", 200, "set p1 'a\\nb\\u{09}c\\u{0D}d'"},
        {"s\xC2\x9B" "1\u202E", 200, "s\\u{9B}1\\u{202E}"},
        {"abcdef", 3, "abc\u2026"},
        {"abc", 3, "abc"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9\u2026"},
        {"\xFF", 10, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(lib::echo_cut(c.in, c.max), c.out) << c.in;
}

// The plural is formed by adding "s" to the end of the whole phrase, so nouns with another plural
// don't fit. The largest 64-bit value guards against passing the count through a signed or
// narrower type.
TEST(CountNoun, SingularOnlyForOne) {
    EXPECT_EQ(lib::count_noun(1, "row"), "1 row");
    EXPECT_EQ(lib::count_noun(0, "row"), "0 rows");
    EXPECT_EQ(lib::count_noun(2, "form field"), "2 form fields");
    EXPECT_EQ(lib::count_noun(UINT64_MAX, "cell"), "18446744073709551615 cells");
}

TEST(ReadDecimal, SignDigitsFractionExponentAndNothingAround) {
    EXPECT_EQ(lib::read_double("914400"), 914400.0);
    EXPECT_EQ(lib::read_double("+1.5e3"), 1500.0);
    EXPECT_EQ(lib::read_double("-0.25"), -0.25);
    EXPECT_EQ(lib::read_float("24"), 24.0f);
    // Infinity is accepted as a number, so a caller that needs a finite value has to check for
    // that itself.
    EXPECT_TRUE(lib::read_double("inf").has_value());
    // The whole text must be one number with at most one sign. Surrounding spaces, trailing
    // letters, hexadecimal and a decimal comma are refused, not read up to the point where they
    // stop making sense.
    for (const char* bad : {"", "+", "+-1", "++1", " 1", "1 ", "1x", "0x10", "1,5"}) {
        EXPECT_FALSE(lib::read_double(bad).has_value()) << bad;
        EXPECT_FALSE(lib::read_float(bad).has_value()) << bad;
    }
}

TEST(ShortestFixed, ShortestDigitsWithoutExponent) {
    EXPECT_EQ(lib::shortest_fixed(10.5f), "10.5");
    EXPECT_EQ(lib::shortest_fixed(12.0f), "12");
    // The digits must be the shortest for a float. Widened to double first, 0.1f would print as
    // about 0.10000000149.
    EXPECT_EQ(lib::shortest_fixed(0.1f), "0.1");
    EXPECT_EQ(lib::shortest_fixed(-0.00025f), "-0.00025");
    EXPECT_EQ(lib::shortest_fixed(5e29f), "500000000000000000000000000000");
    EXPECT_EQ(lib::shortest_fixed(0.0f), "0");
    EXPECT_EQ(lib::shortest_fixed(std::numeric_limits<float>::infinity()), "inf");
}

}  // namespace
