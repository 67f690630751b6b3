// The stream filter: filter and parameter refusals, the inflate limit at
// exactly the limit and one past it, and PNG predictor rows.

#include <gtest/gtest.h>

#include <string>

#include "pdf/filter/filter.hpp"
#include "pdf_builder.hpp"

namespace {

// Turns a dictionary written as PDF source into the object that decode takes, by way of the
// project's own lexer and parser. EXPECT_TRUE records a failure but doesn't return, so the text
// must parse: the next line dereferences the result. It must also be a dictionary, since std::get
// throws on any other kind of object.
pdf::PdfDict dict(std::string_view text) {
    pdf::lex::Lexer lx(text);
    auto r = pdf::lex::parse_object(lx, 0);
    EXPECT_TRUE(r) << text;
    return std::get<pdf::PdfDict>(r->object.v);
}

// Folds both outcomes of decode into one string, so a table row can expect either output or a
// message. The "(decoded) " prefix keeps output apart from errors: a stream whose bytes happened
// to spell a message could not pass for a refusal. The default limit of 1048576 bytes is far above
// what the small cases yield.
std::string decode_err(std::string_view d, std::string_view data, std::size_t limit = 1 << 20) {
    auto r = pdf::filter::decode(dict(d), data, limit);
    return r ? "(decoded) " + *r : r.error().display();
}

const std::string MIB_MSG =
    "a compressed stream in this PDF expands to more than {} MiB (or the PDF's streams do in total); "
    "quirepad won't unpack it";

// Takes the limit in whole MiB, rounded down, as the message prints it: a limit of 3 MiB + 5 bytes
// reads 3, and one of 1000 bytes reads 0. The replacement is made in a copy, so the shared text
// keeps its {} for the next call.
std::string size_msg(std::size_t mib) {
    std::string m = MIB_MSG;
    return m.replace(m.find("{}"), 2, std::to_string(mib));
}

}  // namespace

TEST(PdfFilter, FilterChoices) {
    // Five bytes, which the predictor cases below rely on. With /Columns 4 they make exactly one
    // row, whose tag is "h" (104); with /Columns 3 a row takes 4 bytes and one is left over.
    std::string z = testpdf::deflate("hello");
    struct Case {
        std::string dict;
        std::string data;
        std::string want;
    };
    // Several rows also fix the order of the checks. "not zlib" data with a bad /Columns gets the
    // /Columns message, so parameters are read before inflating, even for /Predictor 1. A null
    // /DecodeParms still hides /DP. With /Columns 3 the row length is refused before the tag "h"
    // is looked at. 4096 * 4097 is 16781312 bytes, 4096 above 16 MiB, and the largest 64-bit
    // /Columns times 2 would overflow if simply multiplied. "\x02" "ello" is split because "e" is
    // a hex digit and would join the escape.
    const Case cases[] = {
        {"<<>>", "raw", "(decoded) raw"},
        {"<</Filter null>>", "raw", "(decoded) raw"},
        {"<</Filter []>>", "raw", "(decoded) raw"},
        {"<</Filter /FlateDecode>>", z, "(decoded) hello"},
        {"<</Filter [/FlateDecode]>>", z, "(decoded) hello"},
        {"<</Filter [/FlateDecode /FlateDecode]>>", z, "a stream with several filters isn't supported"},
        {"<</Filter [/ASCIIHexDecode /FlateDecode]>>", z, "a stream with several filters isn't supported"},
        {"<</Filter [/FlateDecode 1]>>", z,
         "a stream's /Filter array holds something that is not a filter name"},
        {"<</Filter [1]>>", z, "a stream's /Filter array holds something that is not a filter name"},
        {"<</Filter /Fl>>", z, "stream filter /Fl isn't supported; quirepad reads only FlateDecode"},
        {"<</Filter /LZWDecode>>", z, "stream filter /LZWDecode isn't supported; quirepad reads only FlateDecode"},
        {"<</Filter /#E9>>", z, "stream filter /\xEF\xBF\xBD isn't supported; quirepad reads only FlateDecode"},
        {"<</Filter 3 0 R>>", z, "a stream's /Filter is not a name or an array; quirepad can't read it"},
        {"<</Filter (FlateDecode)>>", z, "a stream's /Filter is not a name or an array; quirepad can't read it"},
        // Parameters.
        {"<</Filter /FlateDecode /DecodeParms null /DP <</Predictor 99>>>>", z, "(decoded) hello"},
        {"<</Filter /FlateDecode /DP <</Predictor 99>>>>", z,
         "a stream has /Predictor 99, which is not one of 1, 2 or 10-15"},
        {"<</Filter /FlateDecode /DecodeParms [null]>>", z, "(decoded) hello"},
        {"<</Filter /FlateDecode /DecodeParms [<<>>]>>", z, "(decoded) hello"},
        {"<</Filter /FlateDecode /DecodeParms [<<>> <<>>]>>", z,
         "a stream's /DecodeParms array doesn't match its one filter"},
        {"<</Filter /FlateDecode /DecodeParms []>>", z,
         "a stream's /DecodeParms array doesn't match its one filter"},
        {"<</Filter /FlateDecode /DecodeParms [5]>>", z,
         "a stream's /DecodeParms is not a dictionary; quirepad can't read it"},
        {"<</Filter /FlateDecode /DecodeParms 4 0 R>>", z,
         "a stream's /DecodeParms is not a direct dictionary; quirepad can't read it"},
        {"<</Filter /FlateDecode /DecodeParms <</Predictor 1 /Columns (x)>>>>", "not zlib",
         "a stream's /DecodeParms /Columns is not an integer"},
        {"<</Filter /FlateDecode /DecodeParms <</Predictor 12.0>>>>", z,
         "a stream's /DecodeParms /Predictor is not an integer"},
        {"<</Filter /FlateDecode /DecodeParms <</Predictor 2>>>>", z,
         "a stream uses the TIFF predictor (/Predictor 2), which quirepad doesn't read"},
        {"<</Filter /FlateDecode /DecodeParms <</Predictor 16>>>>", z,
         "a stream has /Predictor 16, which is not one of 1, 2 or 10-15"},
        {"<</Filter /FlateDecode /DecodeParms <</Predictor 0>>>>", z,
         "a stream has /Predictor 0, which is not one of 1, 2 or 10-15"},
        {"<</Filter /FlateDecode /DecodeParms <</Predictor -3>>>>", z,
         "a stream has /Predictor -3, which is not one of 1, 2 or 10-15"},
        {"<</Filter /FlateDecode /DecodeParms <</Predictor 12 /Columns -1>>>>", z,
         "a stream's predictor has a negative /Columns or /Colors"},
        {"<</Filter /FlateDecode /DecodeParms <</Predictor 12 /Columns 0>>>>", z,
         "a stream's predictor needs /Columns of at least 1 and 8 bits per component; quirepad can't read this one"},
        {"<</Filter /FlateDecode /DecodeParms <</Predictor 12 /Colors 0>>>>", z,
         "a stream's predictor needs /Columns of at least 1 and 8 bits per component; quirepad can't read this one"},
        {"<</Filter /FlateDecode /DecodeParms <</Predictor 12 /BitsPerComponent 16>>>>", z,
         "a stream's predictor needs /Columns of at least 1 and 8 bits per component; quirepad can't read this one"},
        {"<</Filter /FlateDecode /DecodeParms <</Predictor 12 /Columns 4096 /Colors 4097>>>>", z,
         "a stream's predictor rows are too wide"},
        {"<</Filter /FlateDecode /DecodeParms <</Predictor 12 /Columns 9223372036854775807 /Colors 2>>>>", z,
         "a stream's predictor rows are too wide"},
        {"<</Filter /FlateDecode /DecodeParms <</Predictor 12 /Columns 4>>>>", testpdf::deflate("\x02" "ello"),
         "(decoded) ello"},
        {"<</Filter /FlateDecode /DecodeParms <</Predictor 12 /Columns 4>>>>", z,  // "h" is the tag
         "damaged PDF: a stream's predictor row has the unknown tag 104"},
        {"<</Filter /FlateDecode /DecodeParms <</Predictor 12 /Columns 3>>>>", z,
         "damaged PDF: a stream's predictor data is not a whole number of rows"},
        {"<</Filter /FlateDecode /DecodeParms <</Predictor 12 /Columns 4>>>>", testpdf::deflate(""),
         "(decoded) "},
        // Inflate failures.
        {"<</Filter /FlateDecode>>", "not zlib at all",
         "damaged PDF: a compressed stream does not inflate (corrupt deflate stream)"},
        {"<</Filter /FlateDecode>>", z.substr(0, z.size() - 3),
         "damaged PDF: a compressed stream does not inflate (incomplete deflate stream)"},
        {"<</Filter /FlateDecode>>", "",
         "damaged PDF: a compressed stream does not inflate (incomplete deflate stream)"},
        {"<</Filter /FlateDecode>>", z + "trailing bytes", "(decoded) hello"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_err(c.dict, c.data), c.want) << c.dict;
}

TEST(PdfFilter, LimitIsExactlyTheLimit) {
    // Five bytes over a whole number of MiB, so the message has to round down to 3 while the check
    // itself still counts single bytes.
    const std::size_t limit = 3 * 1048576 + 5;
    std::string big(limit, 'x');
    EXPECT_EQ(pdf::filter::decode(dict("<<>>"), big, limit)->size(), limit);
    // Unfiltered data is held to the limit too, though nothing is inflated.
    EXPECT_EQ(decode_err("<<>>", big + "x", limit), size_msg(3));

    std::string z = testpdf::deflate(big);
    EXPECT_EQ(pdf::filter::decode(dict("<</Filter /FlateDecode>>"), z, limit)->size(), limit);
    // One byte more than the case above, so a check that is off by one fails on one side or the
    // other.
    EXPECT_EQ(decode_err("<</Filter /FlateDecode>>", testpdf::deflate(big + "x"), limit), size_msg(3));
    // A bomb far past the limit is stopped at the limit, whatever it would become.
    std::string bomb = testpdf::deflate(std::string(64 * 1048576, '\0'));
    EXPECT_EQ(decode_err("<</Filter /FlateDecode>>", bomb, 1048576), size_msg(1));
    // The same data under a limit below 1 MiB: 1000 / 1048576 is 0 in whole MiB, hence "0 MiB" in
    // the message.
    EXPECT_EQ(decode_err("<</Filter /FlateDecode>>", bomb, 1000), size_msg(0));
    // A limit of 0 takes only empty output.
    EXPECT_EQ(decode_err("<</Filter /FlateDecode>>", testpdf::deflate(""), 0), "(decoded) ");
    EXPECT_EQ(decode_err("<</Filter /FlateDecode>>", testpdf::deflate("a"), 0), size_msg(0));
    // The limit applies to the inflated bytes, before the predictor drops tags.
    std::string rows = std::string("\x00" "abcd", 5) + std::string("\x00" "efgh", 5);
    // The two rows inflate to 10 bytes and leave 8 once their tags are dropped. A limit of 9 would
    // fit the result but not the inflated data, so it is refused. The explicit lengths of 5 are
    // needed because each row starts with a zero byte, which would otherwise end the string at
    // once.
    EXPECT_EQ(decode_err("<</Filter /FlateDecode /DecodeParms <</Predictor 12 /Columns 4>>>>",
                         testpdf::deflate(rows), 9), size_msg(0));
    // Ten is just enough. Both rows carry tag 0 and come out unchanged under /Predictor 12, which
    // shows that the tag of the row picks the filter, not the number in /Predictor.
    EXPECT_EQ(decode_err("<</Filter /FlateDecode /DecodeParms <</Predictor 12 /Columns 4>>>>",
                         testpdf::deflate(rows), 10), "(decoded) abcdefgh");
}

TEST(PdfFilter, PngRows) {
    // Two pixels of two colours per row, three rows, one per tag kind; the
    // expected bytes are worked out by hand from the PNG filter rules.
    auto row = [](int tag, std::initializer_list<int> bytes) {
        // The bytes come as int so that values above 127 can be written plainly; the casts turn
        // 250 or 255 into the byte with those bits even where char is signed.
        std::string r(1, static_cast<char>(tag));
        for (int b : bytes) r += static_cast<char>(b);
        return r;
    };
    // Two columns of two colours at the default 8 bits give 4 data bytes a row, 5 with the tag,
    // and a "left" neighbour 2 bytes back.
    const std::string parms = "<</Filter /FlateDecode /DecodeParms <</Predictor 15 /Columns 2 /Colors 2>>>>";
    struct Case {
        std::string raw;
        std::string want;
    };
    // Filters work on decoded neighbours, not raw ones. In the Up row 250 + 10 is 260, stored as
    // 4. In the Average row the third byte has left 125 and up 250, so floor(375 / 2) gives 187,
    // or 0xbb. In the last Paeth row the third byte has left 6, up 7 and upper-left 5: p is 8, up
    // is nearest, and 7 + 1 gives 8.
    const Case cases[] = {
        // None.
        {row(0, {1, 2, 3, 4}), "\x01\x02\x03\x04"},
        // Sub: left is two bytes back (bpp 2): 1, 2, 1+3, 2+4.
        {row(1, {1, 2, 3, 4}), "\x01\x02\x04\x06"},
        // Up against the zero row first, then against the decoded row: wraps at 256.
        {row(0, {10, 20, 250, 40}) + row(2, {1, 1, 10, 1}), std::string("\x0a\x14\xfa\x28\x0b\x15\x04\x29", 8)},
        // Average: floor((left + up) / 2) without overflow: up 250, left 0 -> 125.
        {row(0, {250, 250, 250, 250}) + row(3, {0, 0, 0, 0}),
         std::string("\xfa\xfa\xfa\xfa\x7d\x7d\xbb\xbb", 8)},
        // Paeth: row 2 byte 2 has left 1, up 3, upper-left 1: p = 3, up is nearest.
        {row(0, {1, 2, 3, 4}) + row(4, {0, 0, 0, 0}), std::string("\x01\x02\x03\x04\x01\x02\x03\x04", 8)},
        {row(0, {5, 9, 7, 200}) + row(4, {1, 1, 1, 1}), std::string("\x05\x09\x07\xc8\x06\x0a\x08\xc9", 8)},
    };
    for (const Case& c : cases) {
        auto r = pdf::filter::decode(dict(parms), testpdf::deflate(c.raw), 1 << 20);
        // ASSERT rather than EXPECT, because the comparison after it dereferences the result.
        ASSERT_TRUE(r) << r.error().display();
        EXPECT_EQ(*r, c.want);
    }
    // Tags 0 to 4 are the defined ones, so 5 is the first that must be refused.
    EXPECT_EQ(decode_err(parms, testpdf::deflate(row(5, {0, 0, 0, 0}))),
              "damaged PDF: a stream's predictor row has the unknown tag 5");
    // The bad tag sits in the second row, so a good first row doesn't save the stream. 255 also
    // shows that the tag is read as unsigned; a signed char would print -1.
    EXPECT_EQ(decode_err(parms, testpdf::deflate(row(0, {1, 2, 3, 4}) + row(255, {0, 0, 0, 0}))),
              "damaged PDF: a stream's predictor row has the unknown tag 255");
}

TEST(PdfFilter, StreamsEndingOnASyncFlushAreWhole) {
    // Acrobat Reader's incremental saves end their streams on a sync flush:
    // no final block, no Adler-32. The data inflates to its end with all of
    // its output; only data cut inside a block is incomplete.
    const std::string incomplete = "damaged PDF: a compressed stream does not inflate (incomplete deflate stream)";
    // Past two input steps of compressed data, with several output steps.
    std::string text;
    // A fixed seed gives the same text on every run, and unsigned arithmetic wraps without
    // undefined behaviour. The letter comes from the upper bits because the low bits of such a
    // generator repeat quickly. Text this irregular compresses poorly, which keeps the deflated
    // data long.
    for (std::uint32_t x = 1; text.size() < 200000;) {
        x = x * 1103515245u + 12345u;
        text += static_cast<char>('a' + (x >> 16) % 26);
    }
    std::string small = testpdf::deflate_sync_flush("hello");
    std::string large = testpdf::deflate_sync_flush(text);
    // Guards the premise of the large cases: if INPUT_STEP grows or the text compresses better,
    // this fails instead of letting them quietly cover a single step.
    ASSERT_GT(large.size(), 2 * pdf::filter::INPUT_STEP);
    // Both rows use Up. The first adds to a row of zeros and stays "abcd"; the second adds 1 to
    // each byte above it and becomes "bcde".
    std::string rows = std::string("\x02" "abcd", 5) + std::string("\x02" "\x01\x01\x01\x01", 5);
    struct Case {
        std::string dict;
        std::string data;
        std::string want;
    };
    // A sync flush ends in an empty stored block whose last four bytes are 00 00 FF FF, so taking
    // 2 bytes off cuts that block's length field. The first 2 bytes alone are just the zlib
    // header, with no block begun.
    const Case cases[] = {
        {"<</Filter /FlateDecode>>", small, "(decoded) hello"},
        {"<</Filter /FlateDecode>>", large, "(decoded) " + text},
        {"<</Filter /FlateDecode>>", testpdf::deflate_sync_flush(""), "(decoded) "},
        {"<</Filter /FlateDecode /DecodeParms <</Predictor 12 /Columns 4>>>>", testpdf::deflate_sync_flush(rows),
         "(decoded) abcdbcde"},
        // Cut inside the closing empty block, inside the data, or right
        // after the header.
        {"<</Filter /FlateDecode>>", small.substr(0, small.size() - 2), incomplete},
        {"<</Filter /FlateDecode>>", large.substr(0, large.size() / 2), incomplete},
        {"<</Filter /FlateDecode>>", large.substr(0, 2), incomplete},
    };
    // A failure prints the data size, since most rows share the same dictionary and it would not
    // tell them apart.
    for (const Case& c : cases) EXPECT_EQ(decode_err(c.dict, c.data, 1 << 20), c.want) << c.data.size();
    // The limit holds as for any stream.
    EXPECT_EQ(pdf::filter::decode(dict("<</Filter /FlateDecode>>"), large, text.size())->size(), text.size());
    // One byte short of the text, 199999, is still under 1 MiB, so the message says 0.
    EXPECT_EQ(decode_err("<</Filter /FlateDecode>>", large, text.size() - 1), size_msg(0));
}
