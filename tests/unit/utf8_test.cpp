/*
 * Checks UTF-8 validation, the replacement of ill-formed bytes by U+FFFD, and counting by
 * characters.
 */
#include <gtest/gtest.h>

#include "lib/utf8.hpp"

namespace {

TEST(Utf8, ValidityAndLossyForm) {
    struct Case { std::string in; bool valid; std::string lossy; };
    // A truncated but so far valid sequence gives one U+FFFD. In ED A0 80 the second byte can't
    // follow ED, so each byte is replaced separately.
    const Case cases[] = {
        {"plain", true, "plain"},
        {"\xC3\xA9t\xC3\xA9", true, "\xC3\xA9t\xC3\xA9"},
        {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
        {"a\xFF" "b", false, "a\xEF\xBF\xBD" "b"},
        {"\xE2\x82", false, "\xEF\xBF\xBD"},              // truncated: one U+FFFD
        {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong lead byte
        {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lib::is_valid_utf8(c.in), c.valid) << c.in;
        EXPECT_EQ(lib::to_utf8_lossy(c.in), c.lossy) << c.in;
    }
    // One, two and four bytes: seven in all, three characters.
    EXPECT_EQ(lib::char_count("a\xC3\xA9\xF0\x9F\x98\x80"), 3u);
}

}  // namespace
