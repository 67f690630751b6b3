/*
 * Pins down the JSON reader and writer of the mcp namespace: error texts and positions, the
 * nesting limit, number types, string decoding, compact output and lookup by pointer or member.
 * Most tests are tables of inputs run through mcp::parse_json, which either returns a result or,
 * in a second form, fills a value and a JsonError. Parsed values are nlohmann::json, so the checks
 * on type and equality follow that library's rules. No state passes between the tests.
 */
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "mcp/json.hpp"

namespace {

using nlohmann::json;

// The input is a std::string and not a char pointer, because one row holds a raw NUL byte that
// would end a C string early.
struct FaultCase {
    std::string input;
    std::string expected;  // the whole error text
};

// A column counts the bytes of the line up to and including the one at fault. In {"a" 1} the 1 is
// the sixth byte, hence column 6. When the input just ends, the column is the number of bytes read
// on that line, so it is 0 for empty input or right after an LF.
TEST(McpJson, FaultsNameTheirDescriptionLineAndColumn) {
    const FaultCase cases[] = {
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"[1 ", "EOF while parsing a list at line 1 column 3"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"\"ab", "EOF while parsing a string at line 1 column 3"},
        {"\"a\\", "EOF while parsing a string at line 1 column 3"},
        {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
        {"\"\\uD800", "EOF while parsing a string at line 1 column 7"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"tr", "EOF while parsing a value at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1e+", "EOF while parsing a value at line 1 column 3"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[1}", "expected `,` or `]` at line 1 column 3"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{\"a\":1]", "expected `,` or `}` at line 1 column 7"},
        {"trux", "expected ident at line 1 column 4"},
        {"nulL", "expected ident at line 1 column 4"},
        {"fals", "EOF while parsing a value at line 1 column 4"},
        {"[falsy]", "expected ident at line 1 column 6"},
        {"x", "expected value at line 1 column 1"},
        {"+1", "expected value at line 1 column 1"},
        {".5", "expected value at line 1 column 1"},
        {"[,1]", "expected value at line 1 column 2"},
        {"[1,,2]", "expected value at line 1 column 4"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},  // byte-order mark
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\U0041\"", "invalid escape at line 1 column 3"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        {"-a", "invalid number at line 1 column 2"},
        {"01", "invalid number at line 1 column 2"},
        {"-01", "invalid number at line 1 column 3"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"[1.]", "invalid number at line 1 column 4"},
        {"1ex", "invalid number at line 1 column 3"},
        {"1e400", "number out of range at line 1 column 5"},
        {"[-1e999]", "number out of range at line 1 column 7"},
        {"\"\\uDC00\"", "invalid unicode code point at line 1 column 7"},
        {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
        {"\"a\xC3\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},  // encoded surrogate
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {std::string("\"\0\"", 3),
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"a\":1,2}", "key must be a string at line 1 column 8"},
        {"{]", "key must be a string at line 1 column 2"},
        {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\uD800\\uD800\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"[1, ]", "trailing comma at line 1 column 5"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"{\"id\":1}{\"id\":2}", "trailing characters at line 1 column 9"},
        {"null\x0B", "trailing characters at line 1 column 5"},  // vertical tab is not JSON space
        // Lines are counted from LFs; the column restarts after each.
        {"[\n1,\n]", "trailing comma at line 3 column 1"},
        {"{\n  \"a\" 1}", "expected `:` at line 2 column 7"},
        {"[1,\n", "EOF while parsing a value at line 2 column 0"},
        {"  ", "EOF while parsing a value at line 1 column 2"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : cases) {
        auto r = mcp::parse_json(c.input);
        // Stops the test if the input was accepted, since the next line needs an error to read.
        ASSERT_FALSE(r) << "input: " << c.input;
        EXPECT_EQ(r.error().display(), c.expected) << "input: " << c.input;
    }
}

// Uses the form with out-parameters, where a caller gets the description, line and column
// separately instead of one finished text.
TEST(McpJson, FaultPartsAreAvailableApart) {
    json v;
    mcp::JsonError e;
    ASSERT_FALSE(mcp::parse_json("[\n [1,]]", v, e));
    EXPECT_EQ(e.description, "trailing comma");
    EXPECT_EQ(e.line, 2u);
    EXPECT_EQ(e.column, 5u);
    EXPECT_EQ(e.text(), "trailing comma at line 2 column 5");
}

// Repeats the opening text, puts the inner text in the middle and repeats the closing text:
// nested(2, "[", "1", "]") gives [[1]]. One repetition may open more than one level, as "[{\"k\":"
// does with "}]" to close it.
std::string nested(std::size_t depth, std::string_view open, std::string_view inner,
                   std::string_view close) {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) s += open;
    s += inner;
    for (std::size_t i = 0; i < depth; ++i) s += close;
    return s;
}

TEST(McpJson, NestingStopsAfter128Levels) {
    // The depths and columns below are worked out from 128, so a changed limit should fail here
    // first.
    ASSERT_EQ(mcp::JSON_DEPTH_LIMIT, 128u);
    auto ok = mcp::parse_json(nested(128, "[", "1", "]"));
    ASSERT_TRUE(ok) << ok.error().display();
    const json* at = &*ok;
    // Goes down through all 128 arrays to show that the levels were really built and not just
    // accepted.
    for (int i = 0; i < 128; ++i) {
        ASSERT_TRUE(at->is_array());
        at = &(*at)[0];
    }
    EXPECT_EQ(*at, json(1u));

    // The innermost array is empty here, so it is the 129th bracket itself that goes over the
    // limit, and the error points at column 129.
    auto deep = mcp::parse_json(nested(129, "[", "", "]"));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().display(), "recursion limit exceeded at line 1 column 129");

    // Objects count alike, and mixed with arrays.
    EXPECT_TRUE(mcp::parse_json(nested(128, "{\"a\":", "null", "}")));
    // The opening {"a": is 5 bytes, so 128 of them fill 640 columns and the 129th brace stands at
    // 641.
    auto objects = mcp::parse_json(nested(129, "{\"a\":", "null", "}"));
    ASSERT_FALSE(objects);
    EXPECT_EQ(objects.error().display(), "recursion limit exceeded at line 1 column 641");
    // Each repetition opens an array and an object, so 64 of them make exactly 128 levels. The [0]
    // on the next line adds the 129th.
    EXPECT_TRUE(mcp::parse_json(nested(64, "[{\"k\":", "0", "}]")));
    EXPECT_FALSE(mcp::parse_json(nested(64, "[{\"k\":", "[0]", "}]")));

    // Depth is released on the way out: siblings do not add up.
    std::string wide = "[" + nested(127, "[", "", "]") + "," + nested(127, "[", "", "]") + "]";
    // The outer array and either sibling make 1 + 127 = 128 levels. If the first sibling's depth
    // were not given back, the second would be refused.
    EXPECT_TRUE(mcp::parse_json(wide));
}

// A number without a dot or exponent is kept as an integer while it fits: unsigned if it has no
// minus sign, signed if it has. All other accepted numbers become floating point.
TEST(McpJson, NumberKindsStayApart) {
    enum Kind { Unsigned, Integer, Float };
    struct Case {
        const char* input;
        Kind kind;
        json expected;
    };
    // The edges are tested in pairs: 18446744073709551615 is the largest unsigned 64-bit value and
    // one more turns into a float, as does one below INT64_MIN. "-0" stays a signed integer with
    // the value 0. "1e-400" is too small for a double and becomes 0.0, although "1e400" is refused
    // as out of range.
    const Case cases[] = {
        {"0", Unsigned, json(std::uint64_t{0})},
        {"4000", Unsigned, json(std::uint64_t{4000})},
        {"18446744073709551615", Unsigned, json(std::uint64_t{18446744073709551615u})},
        {"18446744073709551616", Float, json(18446744073709551616.0)},
        {"-1", Integer, json(std::int64_t{-1})},
        {"-0", Integer, json(std::int64_t{0})},
        {"-9223372036854775808", Integer, json(INT64_MIN)},
        {"-9223372036854775809", Float, json(-9223372036854775809.0)},
        {"4000.0", Float, json(4000.0)},
        {"4e3", Float, json(4000.0)},
        {"4E+3", Float, json(4000.0)},
        {"-2.5e-1", Float, json(-0.25)},
        {"1e-400", Float, json(0.0)},
        {"1.7976931348623157e308", Float, json(1.7976931348623157e308)},
    };
    for (const auto& c : cases) {
        auto r = mcp::parse_json(c.input);
        ASSERT_TRUE(r) << c.input << ": " << r.error().display();
        EXPECT_EQ(r->is_number_unsigned(), c.kind == Unsigned) << c.input;
        // nlohmann also answers true to is_number_integer for unsigned values, so they must be
        // ruled out to single out the signed ones.
        EXPECT_EQ(r->is_number_integer() && !r->is_number_unsigned(), c.kind == Integer) << c.input;
        EXPECT_EQ(r->is_number_float(), c.kind == Float) << c.input;
        // nlohmann compares numbers across types, so 4000 equals 4000.0 here. That is why the kind
        // is checked separately above.
        EXPECT_EQ(*r, c.expected) << c.input;
    }
}

TEST(McpJson, StringsDecodeEscapesAndKeepUtf8) {
    struct Case {
        const char* input;
        std::string expected;
    };
    const Case cases[] = {
        {R"("a\"b\\c\/d")", "a\"b\\c/d"},
        {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
        {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
        {R"("\u0000")", std::string("\0", 1)},
        {"\"gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80\"", "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80"},
        {"\"\x7F\"", "\x7F"},
        {R"("")", ""},
    };
    for (const auto& c : cases) {
        auto r = mcp::parse_json(c.input);
        ASSERT_TRUE(r) << c.input << ": " << r.error().display();
        // Checked first because get<std::string>() throws on a value of another type.
        ASSERT_TRUE(r->is_string()) << c.input;
        EXPECT_EQ(r->get<std::string>(), c.expected) << c.input;
    }
}

TEST(McpJson, ObjectsKeepTheLastOfARepeatedKeyAndWriteKeysInByteOrder) {
    // The spaces, tab, CR and LF around the object are legal JSON whitespace and must not count as
    // trailing characters.
    auto r = mcp::parse_json(
        " \t\r\n{\"b\":1,\"a\":[true,false,null],\"b\":2,\"\xC3\xA9\":{},\"B\":\"x\"}\r\n ");
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ((*r)["b"], json(2u));
    // Byte order puts "B" (42 hex) before "a" (61) and "b" (62), with the two-byte key starting at
    // C3 last.
    EXPECT_EQ(mcp::json_compact(*r),
              "{\"B\":\"x\",\"a\":[true,false,null],\"b\":2,\"\xC3\xA9\":{}}");
}

TEST(McpJson, CompactOutputEscapesOnlyWhatJsonNeeds) {
    json v = json::object();
    v["t"] = std::string("q\"b\\s/\n\t\x01\x1F\x7F\xC3\xA9\xF0\x9F\x98\x80");
    v["n"] = json::array({json(std::uint64_t{1}), json(std::int64_t{-2}), json(0.5), json(nullptr)});
    EXPECT_EQ(mcp::json_compact(v),
              "{\"n\":[1,-2,0.5,null],\"t\":\"q\\\"b\\\\s/\\n\\t\\u0001\\u001f\x7F\xC3\xA9\xF0\x9F\x98\x80\"}");
    // A text that is not UTF-8 is written with U+FFFD rather than failing.
    EXPECT_EQ(mcp::json_compact(json(std::string("a\xFFz"))), "\"a\xEF\xBF\xBDz\"");
}

TEST(McpJson, PointerAndMemberLookup) {
    // Holds a key with a slash, a key with a tilde and two nested empty keys, the cases where a
    // pointer is easy to misread.
    auto r = mcp::parse_json(
        R"({"params":{"name":"x","arguments":{"a/b":1,"m~n":2,"list":[10,20]}},"":{"":3}})");
    ASSERT_TRUE(r);
    const json& v = *r;
    struct Case {
        const char* pointer;
        const json* expected;  // nullptr: names nothing
    };
    // The table below stores the addresses of these values, so they must stay alive as long as it
    // is used.
    json x = "x", one = 1u, two = 2u, twenty = 20u, three = 3u;
    // In a pointer ~1 stands for a slash and ~0 for a tilde, so a~1b finds "a/b". "//" is two
    // empty keys in a row and reaches 3. The rows that name nothing cover an index past the end, a
    // leading zero, "-", an index into a string, a missing key, the invalid escape ~2 and a
    // pointer without its leading slash.
    const Case cases[] = {
        {"/params/name", &x},
        {"/params/arguments/a~1b", &one},
        {"/params/arguments/m~0n", &two},
        {"/params/arguments/list/1", &twenty},
        {"//", &three},
        {"/params/arguments/list/2", nullptr},
        {"/params/arguments/list/01", nullptr},
        {"/params/arguments/list/-", nullptr},
        {"/params/name/0", nullptr},
        {"/params/missing", nullptr},
        {"/params/arguments/m~2n", nullptr},
        {"params", nullptr},
    };
    for (const auto& c : cases) {
        const json* got = mcp::json_at_pointer(v, c.pointer);
        if (!c.expected) {
            EXPECT_EQ(got, nullptr) << c.pointer;
        } else {
            ASSERT_NE(got, nullptr) << c.pointer;
            EXPECT_EQ(*got, *c.expected) << c.pointer;
        }
    }
    // Compares addresses: the empty pointer must give the document itself, not a copy of it.
    EXPECT_EQ(mcp::json_at_pointer(v, ""), &v);
    EXPECT_EQ(mcp::json_member(v, "params"), mcp::json_at_pointer(v, "/params"));
    // Member lookup works on objects alone, so an array does not answer to "0", nor a string to
    // its own text.
    EXPECT_EQ(mcp::json_member(json::array({1}), "0"), nullptr);
    EXPECT_EQ(mcp::json_member(json("params"), "params"), nullptr);
}

}  // namespace
