/*
 * Checks the character properties, lowercasing and trimming that other text code can build on. The
 * two set properties are compared over the whole code point range, while the rest are sampled at
 * characters chosen for their special cases. Simple lowercasing maps one code point to one; full
 * lowercasing works on UTF-8 text, may lengthen it and looks at neighbouring letters.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "lib/unicode.hpp"

namespace {

TEST(Unicode, WhiteSpaceIsExactlyTheUcdSet) {
    const std::set<char32_t> expected = {
        0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2001, 0x2002,
        0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029,
        0x202F, 0x205F, 0x3000};
    // Going through every code point catches extra members as well as missing ones. The fatal
    // check stops at the first mismatch, where one wrong range could otherwise print thousands of
    // failures.
    for (char32_t cp = 0; cp < 0x110000; ++cp)
        ASSERT_EQ(lib::is_white_space(cp), expected.count(cp) == 1) << std::hex << static_cast<std::uint32_t>(cp);
    EXPECT_FALSE(lib::is_white_space(0x200B));  // zero width space is not White_Space
    EXPECT_FALSE(lib::is_white_space(0xFEFF));
    // One past the last code point: the function must answer false for values that are no
    // character at all.
    EXPECT_FALSE(lib::is_white_space(0x110000));
}

TEST(Unicode, BidiControlIsExactlyTheUcdSet) {
    const std::set<char32_t> expected = {0x061C, 0x200E, 0x200F, 0x202A, 0x202B, 0x202C,
                                         0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069};
    for (char32_t cp = 0; cp < 0x110000; ++cp)
        ASSERT_EQ(lib::is_bidi_control(cp), expected.count(cp) == 1) << std::hex << static_cast<std::uint32_t>(cp);
    EXPECT_FALSE(lib::is_bidi_control(0x110000));
}

TEST(Unicode, PropertiesOfKnownCodePoints) {
    EXPECT_TRUE(lib::is_cased('A'));
    EXPECT_TRUE(lib::is_cased(0x03A3));
    EXPECT_FALSE(lib::is_cased('1'));
    EXPECT_TRUE(lib::is_case_ignorable('\''));
    EXPECT_TRUE(lib::is_case_ignorable(0x0301));  // combining acute
    EXPECT_FALSE(lib::is_case_ignorable('a'));
    // The one-to-one mapping drops the dot above. The full form below keeps it as a separate
    // U+0307.
    EXPECT_EQ(lib::to_lower_simple(0x0130), char32_t{0x69});
    // The mapping can change the encoded length: U+212A takes three bytes in UTF-8 and its
    // lowercase k takes one, so text can't be lowered in place byte for byte.
    EXPECT_EQ(lib::to_lower_simple(0x212A), char32_t{0x6B});      // Kelvin sign
    EXPECT_EQ(lib::to_lower_simple(0x1E9E), char32_t{0x00DF});    // capital sharp s
    EXPECT_EQ(lib::to_lower_simple(0x10400), char32_t{0x10428});  // Deseret, four bytes
    EXPECT_EQ(lib::to_lower_simple(0x4E00), char32_t{0x4E00});
    EXPECT_FALSE(lib::unicode_version().empty());
}

TEST(Unicode, FullLowercase) {
    struct Case { std::string in, out; };
    // A capital sigma becomes the final form when a cased letter comes before it and none after,
    // passing over case-ignorable characters both ways. In Α'Σ the apostrophe is skipped and Α
    // found, so it is final; in ΑΣ'Α the Α behind the apostrophe makes it the ordinary form.
    const Case cases[] = {
        {"", ""},
        {"SET Replace", "set replace"},
        {"\xC3\x89" "CRIRE", "\xC3\xA9" "crire"},                     // ÉCRIRE
        {"\xC4\xB0", "i\xCC\x87"},                                    // İ -> i + U+0307
        {"\xD0\x9F\xD0\xA0\xD0\x98", "\xD0\xBF\xD1\x80\xD0\xB8"},     // ПРИ
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                     // U+10400
        // Final sigma: ΟΔΟΣ -> οδος with ς at the word end.
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},
        {"\xCE\xA3", "\xCF\x83"},                                     // alone: σ
        {"\xCE\x91\xCE\xA3\xCE\x91", "\xCE\xB1\xCF\x83\xCE\xB1"},     // inside: σ
        {"\xCE\x91\xCE\xA3.", "\xCE\xB1\xCF\x82."},                   // before '.': ς
        {"\xCE\x91'\xCE\xA3", "\xCE\xB1'\xCF\x82"},                   // ignorable between
        {"\xCE\x91\xCE\xA3'\xCE\x91", "\xCE\xB1\xCF\x83'\xCE\xB1"},   // cased after ignorable
        {"1\xCE\xA3", "1\xCF\x83"},                                   // digit is not cased
        {"A\xFF" "B", "a\xFF" "b"},                                   // ill-formed byte kept
    };
    for (const auto& c : cases) EXPECT_EQ(lib::to_lower_full(c.in), c.out) << c.in;
}

TEST(Unicode, TrimWhiteSpace) {
    struct Case { std::string in, out; };
    // Trimming goes by decoded characters. A lone byte A0 is not U+00A0, so it stays and also
    // shields the space behind it. White space between other characters is kept.
    const Case cases[] = {
        {"", ""},
        {" \t\r\n ", ""},
        {"\xE3\x80\x80" "a b\xC2\xA0", "a b"},
        {"\xC2\x85x\xE2\x80\xA8", "x"},
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // U+200B stays
        {" x\x80", "x\x80"},                 // ill-formed tail is not white space
        {"\xA0 x", "\xA0 x"},                // a lone continuation byte neither
    };
    for (const auto& c : cases) EXPECT_EQ(lib::trim_white_space(c.in), c.out) << c.in;
}

}  // namespace
