// PDF text strings: decoding UTF-16, UTF-8 and PDFDocEncoding, names, and
// the writers of names, text strings, literals and numbers.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "pdf/text/text.hpp"

namespace text = pdf::text;
using namespace std::string_literals;

// Covers the choice of decoding by the leading marker: FE FF and FF FE for the two byte orders of
// UTF-16, EF BB BF for UTF-8, and PDFDocEncoding for anything else. An incomplete marker is
// ordinary text, so EF BB decodes to two characters.
TEST(PdfText, DecodeByMarker) {
    struct Case {
        std::string in, out;
    };
    // The s suffix keeps zero bytes, at which a plain literal would end. For the pair D83D DE00
    // the sum is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, whose UTF-8 is F0 9F 98 80. A surrogate
    // without its partner becomes U+FFFD, and decoding goes on with the next unit.
    const Case cases[] = {
        {"\xFE\xFF\x00\x41\x00\x42"s, "AB"},
        {"\xFE\xFF\x00\x41\x00"s, "A"},  // odd last byte dropped
        {"\xFE\xFF"s, ""},
        {"\xFE\xFF\xD8\x3D\xDE\x00"s, "\xF0\x9F\x98\x80"},
        {"\xFE\xFF\xD8\x3D\x00\x41"s, "\xEF\xBF\xBD" "A"},
        {"\xFE\xFF\xDE\x00"s, "\xEF\xBF\xBD"},
        {"\xFE\xFF\xD8\x3D"s, "\xEF\xBF\xBD"},  // lone high surrogate at the end
        {"\xFE\xFF\xD8\x3D\xD8\x3D\xDE\x00"s, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {"\xFF\xFE\x41\x00"s, "A"},
        {"\xFF\xFE\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},
        {"\xEF\xBB\xBF\xC3\xA9"s, "\xC3\xA9"},
        {"\xEF\xBB\xBF\xFF"s, "\xEF\xBF\xBD"},
        {"\xEF\xBB\xBF\xE2\x82"s, "\xEF\xBF\xBD"},  // one U+FFFD for a maximal subpart
        {"\xEF\xBB"s, "\xC3\xAF\xC2\xBB"},
        {"\xFE"s, "\xC3\xBE"},
        {""s, ""},
        {"\x80"s, "\xE2\x80\xA2"},
        {"\xA0"s, "\xE2\x82\xAC"},
        {"\xAD"s, "\xEF\xBF\xBD"},
        {"\x7F"s, "\xEF\xBF\xBD"},
        {"\x9F"s, "\xEF\xBF\xBD"},
        {"\x18"s, "\xCB\x98"},
        {"\x09"s, "\t"},
        {"\x1B"s, "\xCB\x99"},
        {"\x00"s, "\x00"s},
        {"caf\xE9"s, "caf\xC3\xA9"},
    };
    // The {:?} format prints the input escaped, so that a failing case with control or broken
    // bytes can still be read.
    for (const Case& c : cases) EXPECT_EQ(text::decode_pdf_text(c.in), c.out) << fmt::format("{:?}", c.in);
}

TEST(PdfText, NameText) {
    EXPECT_EQ(text::name_text("Choice1"), "Choice1");
    EXPECT_EQ(text::name_text("\xC3\xA9"), "\xC3\xA9");
    // A lone E9 is not valid UTF-8, so it is read as a PDFDocEncoding byte instead, which gives
    // the same letter as the case above.
    EXPECT_EQ(text::name_text("\xE9"), "\xC3\xA9");
    EXPECT_EQ(text::name_text("\xEF\xBB\xBF" "a"), "\xEF\xBB\xBF" "a");  // valid UTF-8 stays as it is
    EXPECT_EQ(text::name_text("\xFE\xFF\x00\x41"s), "A");
}

TEST(PdfText, Writers) {
    struct Case {
        std::string in, out;
    };
    // Text whose characters can be written as single bytes becomes a literal. One character that
    // cannot turns the whole string into UTF-16 hex, as "x" before U+00A0 shows. That character
    // may not go out as byte A0, which the decoder reads as the euro sign.
    const Case texts[] = {
        {"Ab", "(Ab)"},
        {"a(b)", "(a\\(b\\))"},
        {"\xC3\xA9", "(\\351)"},
        {"one\ntwo", "(one\\ntwo)"},
        {"t\tr\rb\\", "(t\\tr\\rb\\\\)"},
        {"", "()"},
        {"\xC2\xAD", "<FEFF00AD>"},
        {"x\xC2\xA0", "<FEFF007800A0>"},
        {"\xE2\x82\xAC", "<FEFF20AC>"},
        {"\xF0\x9F\x98\x80", "<FEFFD83DDE00>"},
        {"\x1B", "<FEFF001B>"},
        {"\xC3\xBF", "(\\377)"},
    };
    for (const Case& c : texts) EXPECT_EQ(text::write_pdf_text(c.in), c.out) << c.in;
    // The explicit length 5 keeps the leading zero byte. Octal escapes are written with three
    // digits, so a digit that follows cannot be taken as part of one.
    EXPECT_EQ(text::escape_pdf_literal(std::string("\x00\x7F\x1F ~", 5)), "(\\000\\177\\037 ~)");
    EXPECT_EQ(text::write_pdf_name("A B"), "/A#20B");
    EXPECT_EQ(text::write_pdf_name("\xE9"), "/#E9");
    EXPECT_EQ(text::write_pdf_name("~"), "/~");
    // The number sign introduces an escape in a name, so it has to be escaped itself.
    EXPECT_EQ(text::write_pdf_name("#"), "/#23");
    EXPECT_EQ(text::write_pdf_name(""), "/");

    struct Num {
        double in;
        const char* out;
    };
    // Three decimals are kept and trailing zeros dropped. Exact ties go to the even digit: 0.0625
    // gives 0.062 and 0.1875 gives 0.188. The double nearest 0.0005 lies slightly above it and so
    // rounds up. A result of minus zero loses its sign.
    const Num nums[] = {
        {12, "12"}, {12.5, "12.5"}, {0.333333, "0.333"}, {2.0004, "2"}, {-0.0004, "0"},
        {1.0 / 16, "0.062"}, {3.0 / 16, "0.188"}, {1000000, "1000000"}, {0.0005, "0.001"},
        {0.0625, "0.062"}, {-1.25, "-1.25"}, {-0.0, "0"}, {100, "100"},
    };
    for (const Num& n : nums) EXPECT_EQ(text::format_pdf_number(n.in), n.out) << n.in;
}

TEST(PdfText, TablesAgreeWithThePublishedOnes) {
    EXPECT_EQ(text::cp1252_char(0x80), U'\u20AC');
    EXPECT_EQ(text::cp1252_char(0x92), U'\u2019');
    // Byte 81 has no character in this code page, and the function says so with 0.
    EXPECT_EQ(text::cp1252_char(0x81), 0u);
    EXPECT_EQ(text::cp1252_char(0xE9), 0xE9u);
    EXPECT_EQ(text::pdfdoc_char(0x9E), U'\u017E');
#ifdef _WIN32
    GTEST_SKIP() << "needs the host's python3, which Windows programs cannot run";
#else
    // Regenerated from Python's codecs, the committed table is the same.
    std::string dir = QUIREPAD_SOURCE_DIR "/src/pdf/text/";
    std::string fresh = ::testing::TempDir() + "pdf_tables.inc";
    int rc = std::system(fmt::format("/usr/bin/python3 {}gen_pdf_tables.py > {} 2>/dev/null",
                                     dir, fresh).c_str());
    ASSERT_EQ(rc, 0);
    auto slurp = [](const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(slurp(fresh), slurp(dir + "pdf_tables.inc"));
    std::remove(fresh.c_str());

    // Each byte as pypdf reads it, where pypdf has a character, and the cp1252
    // codec's characters.
    std::string out = ::testing::TempDir() + "pdfdoc_pypdf.txt";
    rc = std::system(fmt::format(
        "/usr/bin/python3 -c \"from pypdf._codecs import _pdfdoc_encoding as t; "
        "print(' '.join(str(ord(c)) for c in t))\" > {} 2>/dev/null", out).c_str());
    // Without pypdf the rest is skipped; the comparison with the regenerated table has already run
    // by then.
    if (rc != 0) GTEST_SKIP() << "python3-pypdf is not installed";
    std::ifstream in(out);
    for (int b = 0; b < 256; ++b) {
        unsigned long theirs = 0;
        ASSERT_TRUE(in >> theirs);
        // A 0 from pypdf means it has no character for the byte. Ours must then be U+FFFD, except
        // up to 0x17, where any value is accepted.
        if (theirs != 0) EXPECT_EQ(text::pdfdoc_char(static_cast<unsigned char>(b)), theirs) << b;
        else EXPECT_TRUE(b <= 0x17 || text::pdfdoc_char(static_cast<unsigned char>(b)) == 0xFFFD) << b;
    }
    std::remove(out.c_str());
#endif
}
