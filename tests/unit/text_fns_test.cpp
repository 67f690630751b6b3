#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "lib/text_fns.hpp"

namespace {

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST(CheckText, RefusesWhatXmlCannotStore) {
    struct Case { std::string in; const char* error; };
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
            ASSERT_FALSE(r) << c.in;
            EXPECT_EQ(r.error().display(), c.error);
            EXPECT_EQ(r.error().messages().size(), 1u);
        }
    }
}

TEST(QuoteCut, CutsEscapesAndCounts) {
    struct Case { std::string in; std::size_t max; std::string out; };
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
    };
    for (const auto& c : cases) EXPECT_EQ(lib::escape_controls(c.in), c.out) << c.in;
    EXPECT_TRUE(lib::is_terminal_control(0x0D));
    EXPECT_FALSE(lib::is_terminal_control(0x09));
    EXPECT_FALSE(lib::is_terminal_control(0x0A));
    EXPECT_FALSE(lib::is_terminal_control(0xA0));
}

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
    EXPECT_TRUE(lib::read_double("inf").has_value());
    for (const char* bad : {"", "+", "+-1", "++1", " 1", "1 ", "1x", "0x10", "1,5"}) {
        EXPECT_FALSE(lib::read_double(bad).has_value()) << bad;
        EXPECT_FALSE(lib::read_float(bad).has_value()) << bad;
    }
}

TEST(ShortestFixed, ShortestDigitsWithoutExponent) {
    EXPECT_EQ(lib::shortest_fixed(10.5f), "10.5");
    EXPECT_EQ(lib::shortest_fixed(12.0f), "12");
    EXPECT_EQ(lib::shortest_fixed(0.1f), "0.1");
    EXPECT_EQ(lib::shortest_fixed(-0.00025f), "-0.00025");
    EXPECT_EQ(lib::shortest_fixed(5e29f), "500000000000000000000000000000");
    EXPECT_EQ(lib::shortest_fixed(0.0f), "0");
    EXPECT_EQ(lib::shortest_fixed(std::numeric_limits<float>::infinity()), "inf");
}

}  // namespace
