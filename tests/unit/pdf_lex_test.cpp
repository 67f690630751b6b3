// The PDF lexer: values, their spans, nesting and count limits, and the
// lexer's messages.

#include <gtest/gtest.h>

#include <string>

#include "pdf/lex/lex.hpp"

using pdf::PdfKind;
using pdf::PdfObject;
using pdf::SpannedObject;
namespace lex = pdf::lex;

namespace {

// Each call builds a fresh lexer, so the position and the value count start anew. The position is
// copied out whether or not the parse succeeded.
lib::Result<SpannedObject> parse(std::string_view text, std::size_t* pos = nullptr) {
    lex::Lexer lx(text);
    auto r = lex::parse_object(lx, 0);
    if (pos) *pos = lx.pos;
    return r;
}

// Strings come out in hex whichever way they were written, which is why the tables expect <6162>
// for (ab).
std::string written(const PdfObject& o) {
    std::string out;
    lex::write_object(o, out);
    return out;
}

// If the parse succeeds after all, the text returned is "(parsed) " and the value. The comparison
// with a message then fails and shows what was read.
std::string err(std::string_view text) {
    auto r = parse(text);
    return r ? "(parsed) " + written(r->object) : r.error().display();
}

}  // namespace

TEST(PdfLex, ValuesAndTheirSpans) {
    struct Case {
        std::string in;
        std::string out;     // the value as write_object writes it
        // start and end are a half-open byte range within `in`; pos is where the lexer stands
        // afterwards. In "  % lead\n  true " the comment line takes 9 bytes and the indent 2, so
        // the value covers 11 to 15 and the trailing space stays unread.
        std::size_t start, end, pos;
    };
    // An integer becomes a reference only if a generation and a separate R follow. Otherwise the
    // lexer goes back to the end of the first number, so "12 0 Rx" gives 12 with pos 2. Octal
    // escapes take at most three digits and keep the low eight bits: \7777 is \777, which is 511
    // and so FF, then the character 7. An odd hex digit is padded with 0, so <414> is 41 40. A #
    // without two hex digits after it is an ordinary name byte, written back as #23.
    const Case cases[] = {
        {"12 0 R", "12 0 R", 0, 6, 6},
        {"12 0 Rx", "12", 0, 2, 2},
        {"12 0", "12", 0, 2, 2},
        {"12 99999 R", "12", 0, 2, 2},
        {"12 000000 R", "12", 0, 2, 2},
        {"+12 0 R", "12", 0, 3, 3},
        {"4294967296 0 R", "4294967296", 0, 10, 10},
        {"4294967295 65535 R", "4294967295 65535 R", 0, 18, 18},
        {"12 %c\n0 %c\nR", "12 0 R", 0, 12, 12},
        {"1 0R", "1 0 R", 0, 4, 4},
        {"1 0 R]", "1 0 R", 0, 5, 5},
        {"1 0 %c", "1", 0, 1, 1},  // the comment runs to the end: no reference
        {"  % lead\n  true ", "true", 11, 15, 15},
        {"null", "null", 0, 4, 4},
        {"false/", "false", 0, 5, 5},
        {"(a(b)c)", "<6128622963>", 0, 7, 7},
        {"(\\101\\7777)", "<41FF37>", 0, 11, 11},
        {"(a\\qb)", "<617162>", 0, 6, 6},
        {"(a\r\nb)", "<610A62>", 0, 6, 6},
        {"(a\rb)", "<610A62>", 0, 5, 5},
        {"(a\\\r\nb)", "<6162>", 0, 7, 7},
        {"(a\\\nb)", "<6162>", 0, 6, 6},
        {"(\\n\\r\\t\\b\\f\\(\\)\\\\\\8)", "<0A0D09080C28295C38>", 0, 20, 20},
        {"(\\0a)", "<0061>", 0, 5, 5},
        {"<41 4 2>", "<4142>", 0, 8, 8},
        {"<414>", "<4140>", 0, 5, 5},
        {"<>", "<>", 0, 2, 2},
        {"< 4\n1 >", "<41>", 0, 7, 7},
        {"/A#20B", "/A#20B", 0, 6, 6},
        {"/A#2", "/A#232", 0, 4, 4},
        {"/#zz", "/#23zz", 0, 4, 4},
        {"/", "/", 0, 1, 1},
        {"/a\xE9 ", "/a#E9", 0, 3, 3},  // bytes 127-255 do not end a token
        {"/A/B", "/A", 0, 2, 2},
        {"-0", "0", 0, 2, 2},
        {"-0.0", "-0", 0, 4, 4},
        {"1.5e3", "1500", 0, 5, 5},
        {"5.", "5", 0, 2, 2},
        {"1.e2", "100", 0, 4, 4},
        {"-.5", "-0.5", 0, 3, 3},
        {"+.25", "0.25", 0, 4, 4},
        {"1.0e-999", "0", 0, 8, 8},  // underflows to zero, still finite
        {"0.0000001", "0.0000001", 0, 9, 9},
        {"-9223372036854775808", "-9223372036854775808", 0, 20, 20},
        {"[1 2.5 (ab)]", "[1 2.5 <6162>]", 0, 12, 12},
        {"[]", "[]", 0, 2, 2},
        {"[1 0 R 2]", "[1 0 R 2]", 0, 9, 9},
        {"<</Type /Font /BaseFont /Helvetica>>", "<</Type /Font /BaseFont /Helvetica >>", 0, 36, 36},
        {"<<>>", "<<>>", 0, 4, 4},
        {"<</A<</B[%x\n]>>>>", "<</A <</B [] >> >>", 0, 17, 17},
    };
    for (const Case& c : cases) {
        std::size_t pos = 0;
        auto r = parse(c.in, &pos);
        // The lines below read through r, so a failed parse has to stop the test here. The later
        // checks use EXPECT, so one wrong row doesn't hide the others.
        ASSERT_TRUE(r) << c.in << ": " << r.error().display();
        EXPECT_EQ(written(r->object), c.out) << c.in;
        EXPECT_EQ(r->start, c.start) << c.in;
        EXPECT_EQ(r->end, c.end) << c.in;
        // pos equals end in each row: looking ahead for a reference must leave nothing consumed
        // beyond the value.
        EXPECT_EQ(pos, c.pos) << c.in;
    }
}

// (x\101) and <7841> hold the same bytes, since octal 101 and hex 41 are both the letter A.
TEST(PdfLex, StringsKeepTheirBytesAndKinds) {
    auto lit = parse("(x\\101)");
    auto hex = parse("<7841>");
    ASSERT_TRUE(lit && hex);
    EXPECT_EQ(lit->object.as_string()->bytes, "xA");
    EXPECT_EQ(hex->object.as_string()->bytes, "xA");
    auto name = parse("/A#20B");
    EXPECT_EQ(name->object.as_name()->bytes, "A B");
    auto r = parse("4294967295 65535 R");
    // This is the largest 32-bit number. One more, 4294967296, is read as a plain integer in the
    // table above.
    EXPECT_EQ(r->object.as_ref()->num, 4294967295u);
    EXPECT_EQ(r->object.as_ref()->gen, 65535);
    auto neg = parse("-0.0");
    EXPECT_TRUE(neg->object.is(PdfKind::Real));
    // -0.0 compares equal to 0.0, so only the sign bit shows that the minus was kept. "-0" without
    // a point is an integer and loses it.
    EXPECT_TRUE(std::signbit(*neg->object.as_real()));
}

// The expected offsets are searched for in the text, which works because '3' and 'R' each occur
// there once.
TEST(PdfLex, DictionaryEntrySpans) {
    std::string text = "<</Type /Page /Parent 3 0 R>>";
    auto r = parse(text);
    ASSERT_TRUE(r);
    const pdf::PdfDict* d = r->object.as_dict();
    ASSERT_TRUE(d);
    ASSERT_EQ(d->entries.size(), 2u);
    const pdf::DictEntry* parent = lex::dict_get(*d, "Parent");
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->key_start, text.find("/Parent"));
    EXPECT_EQ(parent->value_start, text.find('3'));
    // value_end is one past the last byte, so the range covers the whole of "3 0 R" and not just
    // its first number.
    EXPECT_EQ(parent->value_end, text.find('R') + 1);
    // close is the offset of the first byte of the closing >>, not the one after it.
    EXPECT_EQ(d->close, text.find(">>"));
    EXPECT_EQ(lex::dict_get(*d, "Type")->value_start, text.find("/Page"));
    // A missing key gives a null pointer, not an error, so callers must test before they
    // dereference.
    EXPECT_EQ(lex::dict_get(*d, "Kids"), nullptr);
    // Nested spans index the same buffer.
    std::string outer = "[ 1 <</K (v)>> ]";
    auto o = parse(outer);
    ASSERT_TRUE(o);
    const auto& inner = o->object.as_array()->items[1];
    // Offsets count from the start of the whole text, not from the enclosing value: the inner
    // dictionary starts at 4 and its string at 9.
    EXPECT_EQ(inner.start, outer.find("<<"));
    EXPECT_EQ(lex::dict_get(*inner.object.as_dict(), "K")->value_start, outer.find('('));
}

TEST(PdfLex, Refusals) {
    struct Case {
        std::string in, message;
    };
    // For an unfinished or malformed string, number or container, the byte named is where that
    // value starts: "  (abc\" reports 2. A token that can't begin a value is named at its own
    // place, so "<< /A >>" reports 6, where the value of /A should stand. An exponent needs a
    // decimal point, so 1e5 is refused while 1.e2 parses. 9223372036854775808 is one above the
    // 64-bit maximum. Keys are compared after decoding, so a raw E9 byte and #E9 are the same key.
    const Case cases[] = {
        {"", "unexpected end of file"},
        {"  %only a comment", "unexpected end of file"},
        {"(abc", "unterminated string at byte 0"},
        {"  (abc\\", "unterminated string at byte 2"},
        {"<4g>", "bad hex string at byte 0"},
        {" <41%>", "bad hex string at byte 1"},
        {"<41", "unterminated hex string at byte 0"},
        {"<4", "unterminated hex string at byte 0"},
        {"1e5", "bad number at byte 0"},
        {"1.0e999", "bad number at byte 0"},
        {".", "bad number at byte 0"},
        {"1.2.3", "bad number at byte 0"},
        {"-", "bad number at byte 0"},
        {"+", "bad number at byte 0"},
        {"5-3", "bad number at byte 0"},
        {"+-5", "bad number at byte 0"},
        {"9223372036854775808", "bad number at byte 0"},
        {"1\xE9", "bad number at byte 0"},
        {"nul", "unexpected token at byte 0"},
        {"True", "unexpected token at byte 0"},
        {")", "unexpected token at byte 0"},
        {"]", "unexpected token at byte 0"},
        {"{", "unexpected token at byte 0"},
        {"[1 2", "unterminated array at byte 0"},
        {"[1 %c", "unterminated array at byte 0"},
        {"[1 )]", "unexpected token at byte 3"},
        {"<</A 1", "unterminated dictionary at byte 0"},
        {"<< /A 1 /A 2 >>", "dictionary at byte 0 repeats the key /A"},
        {"<< /A >>", "unexpected token at byte 6"},
        {"<< /A", "unexpected end of file"},
        {"<< 1 >>", "expected a key in the dictionary at byte 3"},
        {"<</A 1 > >>", "expected a key in the dictionary at byte 7"},
        {"<</A 1 >", "expected a key in the dictionary at byte 7"},
        {"<</A#20B 1 /A#20B 2>>", "dictionary at byte 0 repeats the key /A B"},
        {"<</\xE9 1 /#E9 2>>", "dictionary at byte 0 repeats the key /\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) EXPECT_EQ(err(c.in), c.message) << c.in;
}

TEST(PdfLex, RepeatedKeyIsTheFirstInSourceOrder) {
    // B repeats before the second A is reached.
    EXPECT_EQ(err("<</A 1 /B 2 /B 3 /A 4>>"), "dictionary at byte 0 repeats the key /B");
    // The fourth entry is the first to repeat a key, so /A is named and the later /B is not.
    EXPECT_EQ(err("<</A 1 /B 2 /C 3 /A 4 /B 5>>"), "dictionary at byte 0 repeats the key /A");
    // Keys of nested dictionaries are their own.
    EXPECT_TRUE(parse("<</A <</A 1>> /B <</A 2>>>>"));
}

TEST(PdfLex, LargeDictionaryInsideTheValueLimit) {
    // 499,999 entries and their values: near the limit of one parse. The
    // repeat check must stay linear to finish at all.
    std::string text = "<<";
    const int n = 499999;
    for (int k = 0; k < n; ++k) text += "/k" + std::to_string(k) + " 0 ";
    // The copy is taken before the closing >> is added, so the repeat becomes the last entry,
    // almost 500,000 entries after the first /k77.
    std::string dup = text + "/k77 1>>";
    text += ">>";
    auto r = parse(text);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->object.as_dict()->entries.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(err(dup), "dictionary at byte 0 repeats the key /k77");
}

TEST(PdfLex, NestingAndValueLimits) {
    auto nest = [](int depth, std::string_view inner) {
        return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
    };
    // The limit is on the depth of a value, counted from 0. Inside 48 arrays the 1 sits at depth
    // 48 and passes; inside 49 it is refused. Without an inner value, the innermost of 49 arrays
    // is itself at depth 48, so one more bracket is allowed.
    EXPECT_TRUE(parse(nest(48, "1")));
    EXPECT_EQ(err(nest(49, "1")), "objects nested more than 48 deep");
    EXPECT_TRUE(parse(nest(49, "")));
    EXPECT_EQ(err(nest(50, "")), "objects nested more than 48 deep");
    std::string dicts;
    // Dictionaries use the same depth count as arrays: 49 of them put the 1 at depth 49.
    for (int k = 0; k < 49; ++k) dicts += "<</a ";
    dicts += "1";
    for (int k = 0; k < 49; ++k) dicts += ">>";
    EXPECT_EQ(err(dicts), "objects nested more than 48 deep");

    // One array and 999,999 elements is 1,000,000 values; one more is refused.
    std::string ok = "[";
    for (int k = 0; k < 999999; ++k) ok += "0 ";
    std::string over = ok + "0]";
    ok += "]";
    EXPECT_TRUE(parse(ok));
    EXPECT_EQ(err(over), "object has more than 1000000 values");

    // The count is per top-level parse, which callers start afresh.
    lex::Lexer lx("1 2");
    // With the count already at its limit, even a single integer is refused. Setting it back to 0
    // is the caller's job when a lexer is used for another object.
    lx.values = 1000000;
    EXPECT_EQ(lex::parse_object(lx, 0).error().display(), "object has more than 1000000 values");
    lx.values = 0;
    EXPECT_TRUE(lex::parse_object(lx, 0));
}

TEST(PdfLex, ReadUintAndMatchKeyword) {
    {
        // The second argument is the most digits allowed. Eleven digits exceed ten, and the error
        // names the first digit, after the skipped space.
        lex::Lexer lx(" 12345678901");
        EXPECT_EQ(lex::read_uint(lx, 10).error().display(), "number at byte 1 is too long");
    }
    {
        // Leading zeros are accepted, and reading stops at the first byte that is no digit without
        // consuming it.
        lex::Lexer lx("007x");
        auto v = lex::read_uint(lx, 10);
        ASSERT_TRUE(v);
        EXPECT_EQ(*v, 7u);
        EXPECT_EQ(lx.pos, 3u);
    }
    {
        lex::Lexer lx(" %c\n 42");
        EXPECT_EQ(lex::read_uint(lx, 5).value(), 42u);
    }
    {
        lex::Lexer lx("  x");
        EXPECT_EQ(lex::read_uint(lx, 5).error().display(), "expected a number at byte 2");
    }
    {
        // The comment swallows the rest of the text, so the error names its end, byte 13.
        lex::Lexer lx("  %to the end");
        EXPECT_EQ(lex::read_uint(lx, 5).error().display(), "expected a number at byte 13");
    }
    {
        lex::Lexer lx(" objx");
        EXPECT_FALSE(lex::match_keyword(lx, "obj"));
        EXPECT_EQ(lx.pos, 1u);  // the skip stays done
    }
    {
        // A delimiter such as < ends the keyword just as white space does, whereas the x in "objx"
        // makes it a different token.
        lex::Lexer lx("obj<<");
        EXPECT_TRUE(lex::match_keyword(lx, "obj"));
        EXPECT_EQ(lx.pos, 3u);
    }
    {
        lex::Lexer lx("%c\r\nendobj");
        EXPECT_TRUE(lex::match_keyword(lx, "endobj"));
        EXPECT_EQ(lx.pos, 10u);
    }
    {
        lex::Lexer lx("ob");
        EXPECT_FALSE(lex::match_keyword(lx, "obj"));
    }
}

TEST(PdfLex, WriteObject) {
    // PDF numbers have no exponent form, so very small and very large reals are written out in
    // full digits.
    PdfObject real{1e-7};
    EXPECT_EQ(written(real), "0.0000001");
    EXPECT_EQ(written(PdfObject{100.0}), "100");
    EXPECT_EQ(written(PdfObject{-2.5}), "-2.5");
    EXPECT_EQ(written(PdfObject{0.1}), "0.1");
    EXPECT_EQ(written(PdfObject{1e20}), "100000000000000000000");
    EXPECT_EQ(written(PdfObject{std::int64_t{-42}}), "-42");
    EXPECT_EQ(written(PdfObject{pdf::PdfName{"A B"}}), "/A#20B");
    EXPECT_EQ(written(PdfObject{pdf::PdfName{"\xE9"}}), "/#E9");
    EXPECT_EQ(written(PdfObject{pdf::PdfName{"~"}}), "/~");
    // Delimiters and # must be escaped, or reading the name back would end it early or take the #
    // for an escape.
    EXPECT_EQ(written(PdfObject{pdf::PdfName{"#%()/<>[]{}"}}), "/#23#25#28#29#2F#3C#3E#5B#5D#7B#7D");
    EXPECT_EQ(written(PdfObject{pdf::PdfRef{12, 0}}), "12 0 R");
    EXPECT_EQ(written(PdfObject{}), "null");
    // What is written parses back to the same value.
    auto r = parse("<</A [1 -2.5 (x\\)) /N#20m true null 3 1 R] /B <</C <00FF>>>>>");
    ASSERT_TRUE(r);
    // The source spells its string (x\)) while the writer gives <7829>, so the second writing is
    // compared with the first and not with the source.
    std::string once = written(r->object);
    auto again = parse(once);
    ASSERT_TRUE(again);
    EXPECT_EQ(written(again->object), once);
}
