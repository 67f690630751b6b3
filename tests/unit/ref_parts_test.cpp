/*
 * Pins down the steps from a typed ref to a number or an error message: normalising the text,
 * splitting it at the dots, and reading each part as a prefix plus digits. The parser answers with
 * an optional. The error helpers take such an optional and either hand its value on or turn its
 * absence into the exact text the user sees, so the tables compare whole strings.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/ref_parts.hpp"

namespace {

TEST(ParseIndexed, PrefixThenAsciiDigitsOnly) {
    struct Case { const char* part; const char* prefix; std::optional<std::uint64_t> n; };
    // The largest accepted number is UINT64_MAX, 18446744073709551615; one more gives no value
    // instead of wrapping. Leading zeros don't count towards overflow, so a limit on the digit
    // count would wrongly refuse the last row. With "sl2" and prefix "s" the remainder is "l2",
    // which is no number, so a short prefix can't claim a longer one's ref.
    const Case cases[] = {
        {"p12", "p", 12},
        {"p007", "p", 7},
        {"p0", "p", 0},
        {"p", "p", std::nullopt},
        {"", "p", std::nullopt},
        {"p+1", "p", std::nullopt},
        {"p-1", "p", std::nullopt},
        {"p 1", "p", std::nullopt},
        {"p1a", "p", std::nullopt},
        {"p1.", "p", std::nullopt},
        {"P1", "p", std::nullopt},
        {"q1", "p", std::nullopt},
        {"p\xD9\xA1", "p", std::nullopt},  // ARABIC-INDIC DIGIT ONE
        {"sl2", "s", std::nullopt},
        {"sl2", "sl", 2},
        {"img3", "img", 3},
        {"sh10", "sh", 10},
        {"p18446744073709551615", "p", UINT64_MAX},
        {"p18446744073709551616", "p", std::nullopt},
        {"p99999999999999999999", "p", std::nullopt},
        {"p000000000000000000000018446744073709551615", "p", UINT64_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lib::parse_indexed(c.part, c.prefix), c.n) << c.part << " " << c.prefix;
}

template <class T>
std::string message(const lib::Result<T>& r) {
    EXPECT_FALSE(r);
    // EXPECT_FALSE lets the function run on, so a result that holds a value has to leave here
    // before error() is read.
    if (r) return {};
    EXPECT_EQ(r.error().messages().size(), 1u);  // no context added
    return r.error().display();
}

TEST(RefErrors, AbsentValueGivesTheMessage) {
    using O = std::optional<std::uint64_t>;
    const O none;
    // Each message() call runs while the table is being filled, so its own checks report before
    // the loop compares any text.
    const struct { std::string got, want; } cases[] = {
        {message(lib::bad_ref_error(none, "t1.r1.c1.x")), "bad ref 't1.r1.c1.x'"},
        {message(lib::col_expected_error(none, "t1.r2.x")), "bad ref 't1.r2.x': expected c<N>"},
        {message(lib::cell_needed_error(none, "t1.r2", "t1", "r2")),
         "ref 't1.r2' needs a cell: t1.r2.c1"},
        {message(lib::row_expected_error(none, "sl2.sh3.x", "sl2.sh3")),
         "bad ref 'sl2.sh3.x': expected r<N> after sl2.sh3"},
        {message(lib::col_after_row_error(none, "sl2.sh3.r4.x", 4)),
         "bad ref 'sl2.sh3.r4.x': expected c<N> after r4"},
        {message(lib::par_after_col_error(none, "sl2.sh3.r4.c5.x", 5)),
         "bad ref 'sl2.sh3.r4.c5.x': expected p<N> after c5"},
        {message(lib::no_paragraphs_error(none, "sl1.sh2", lib::PPTX_SHAPE_PHRASES[4])),
         "sl1.sh2 is a SmartArt diagram; it has no paragraphs"},
        {message(lib::no_paragraphs_error(none, "sl1.sh2", lib::ODP_SHAPE_PHRASES[4])),
         "sl1.sh2 is an embedded object; it has no paragraphs"},
        {message(lib::notes_placeholder_error(none, "sl3")),
         "sl3's notes page has no notes placeholder"},
        {message(lib::slide_rel_error(none, "rId7")), "slide rId7 has no relationship"},
        {message(lib::or_error(none, "cell has no text")), "cell has no text"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(RefErrors, PresentValuePassesThroughUnchanged) {
    auto n = lib::bad_ref_error(std::optional<std::uint64_t>(42), "p42");
    // Fatal, unlike EXPECT_TRUE: the dereference below needs a value.
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 42u);
    auto s = lib::or_error(std::optional<std::string>("kept"), "unused");
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, "kept");
    // The parser's optional goes straight into the helper: "c3" gives 3, while an unreadable part
    // would give the "expected c<N>" message.
    auto direct = lib::col_expected_error(lib::parse_indexed("c3", "c"), "t1.r1.c3");
    ASSERT_TRUE(direct);
    EXPECT_EQ(*direct, 3u);
}

// Phrases are picked by position, so inserting or reordering entries changes the messages.
TEST(RefErrors, ShapePhrasesOfBothFormats) {
    EXPECT_EQ(lib::PPTX_SHAPE_PHRASES.front(), "a text shape");
    EXPECT_EQ(lib::PPTX_SHAPE_PHRASES[6], "a graphic frame");
    EXPECT_EQ(lib::PPTX_SHAPE_PHRASES.back(), "an object");
    EXPECT_EQ(lib::ODP_SHAPE_PHRASES[5], "a frame");
    EXPECT_EQ(lib::ODP_SHAPE_PHRASES.back(), "an object");
}

TEST(RefText, NormaliseAndSplit) {
    EXPECT_EQ(lib::normalise_ref("  T1.R2.C3\t"), "t1.r2.c3");
    // The blanks trimmed here are multi-byte in UTF-8, so trimming has to go by code point.
    EXPECT_EQ(lib::normalise_ref("\u00A0Img2\u2003"), "img2");
    using Parts = std::vector<std::string_view>;
    EXPECT_EQ(lib::split_ref("t1.r2.c3"), (Parts{"t1", "r2", "c3"}));
    EXPECT_EQ(lib::split_ref("p3"), (Parts{"p3"}));
    EXPECT_EQ(lib::split_ref(""), (Parts{""}));
    // Three dots give four parts. Empty ones are kept, and parse_indexed then refuses them.
    EXPECT_EQ(lib::split_ref("t1..c3."), (Parts{"t1", "", "c3", ""}));
}

}  // namespace
