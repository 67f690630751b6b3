/*
 * Runs tables of inputs through the escaping, splicing and insertion functions of xml.hpp and
 * compares whole outputs. The escaping tests cover the two forms and when text is borrowed; the
 * splice tests cover where edits land, which ones conflict and what message comes back. Splice
 * cases go through both splice and apply_edits, which must agree on bytes and messages. The
 * insertion test joins the steps: it parses a part, builds an Edit from the tree, applies it and
 * parses the result again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml/xml.hpp"

namespace {

struct EscapeCase {
    std::string input;
    std::string text;
    std::string attr;
};

// Quotes are escaped in the attribute form alone, `>` and CR in both. An XML reader turns a bare
// CR into LF, so it has to be written as `&#13;` to survive.
TEST(XmlEscape, TextAndAttributeForms) {
    const std::vector<EscapeCase> cases = {
        {"a<b & c\r", "a&lt;b &amp; c&#13;", "a&lt;b &amp; c&#13;"},
        {"say \"hi\" it's", "say \"hi\" it's", "say &quot;hi&quot; it&apos;s"},
        {"x>y", "x&gt;y", "x&gt;y"},
        {"tab\tand\nline", "tab\tand\nline", "tab\tand\nline"},
        {"caf\xC3\xA9 \xE6\x97\xA5&", "caf\xC3\xA9 \xE6\x97\xA5&amp;", "caf\xC3\xA9 \xE6\x97\xA5&amp;"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(xml::escape_text(c.input).view(), c.text);
        EXPECT_EQ(xml::escape_attr(c.input).view(), c.attr);
    }
}

TEST(XmlEscape, BorrowsWhenNothingNeedsEscaping) {
    std::string plain = "plain text, \"quoted\" and it's fine";
    auto e = xml::escape_text(plain);
    EXPECT_TRUE(e.is_borrowed());
    // Equal data pointers prove that nothing was copied, so plain has to outlive e.
    EXPECT_EQ(e.view().data(), plain.data());
    EXPECT_FALSE(xml::escape_attr(plain).is_borrowed());
    auto moved = xml::escape_attr("a&b");
    xml::Escaped copy = std::move(moved);
    EXPECT_EQ(fmt::format("[{}]", copy), "[a&amp;b]");
}

// Edits cover half-open byte ranges of the part; start == end is an insertion. starts follows the
// order of edits but counts output bytes: X for bytes 10 to 12, given before Y for 2 to 3, yields
// {10, 2}, as Y keeps its length and shifts nothing.
struct SpliceCase {
    std::string name;
    std::vector<xml::Edit> edits;
    std::string bytes;                // expected output, when it succeeds
    std::vector<std::size_t> starts;  // expected starts
    std::string error;                // expected message, when it fails
};

// Position decides first, then op, then the given order. Insertions at offset 10 with ops 2 and 0
// come out as `ab`, yet an insertion at the start of a replaced range lands before it even with
// the higher op.
TEST(XmlSplice, OrderingAndOverlap) {
    const std::string part = "0123456789abcdef";
    // Messages count ops from one, so ops 0 and 2 appear as 1 and 3.
    const std::string overlap13 = "ops 1 and 3 edit the same element; run them in separate `do` calls";
    const std::vector<SpliceCase> cases = {
        {"no edits", {}, part, {}, ""},
        {"given out of order", {{"X", 10, 12, 1}, {"Y", 2, 3, 0}}, "01Y3456789Xcdef", {10, 2}, ""},
        {"insertions at one offset by op", {{"b", 10, 10, 2}, {"a", 10, 10, 0}}, "0123456789ababcdef", {11, 10}, ""},
        {"same op keeps given order", {{"1", 4, 4, 0}, {"2", 4, 4, 0}}, "012312456789abcdef", {4, 5}, ""},
        {"touching ranges", {{"A", 0, 5, 0}, {"B", 5, 8, 1}}, "AB89abcdef", {0, 1}, ""},
        {"insertion at range start lands before it", {{"R", 3, 6, 0}, {"i", 3, 3, 1}}, "012iR6789abcdef", {4, 3}, ""},
        {"insertion at range end lands after it", {{"R", 3, 6, 1}, {"i", 6, 6, 0}}, "012Ri6789abcdef", {3, 4}, ""},
        {"empty text deletes", {{"", 1, 15, 0}}, "0f", {1}, ""},
        {"whole part", {{"new", 0, 16, 0}}, "new", {0}, ""},
        {"append at the end", {{"!", 16, 16, 0}}, part + "!", {16}, ""},
        {"overlapping ranges", {{"a", 0, 5, 0}, {"b", 4, 6, 2}}, "", {}, overlap13},
        {"insertion inside a range", {{"a", 0, 5, 2}, {"b", 3, 3, 0}}, "", {}, overlap13},
        {"same op twice", {{"a", 2, 6, 4}, {"b", 5, 7, 4}}, "", {},
         "ops 5 and 5 edit the same element; run them in separate `do` calls"},
        {"range outside the part", {{"a", 2, 3, 0}, {"b", 10, 17, 1}}, "", {},
         "internal error: edit 2 of op 2 covers bytes 10 to 17, beyond the part's 16 bytes"},
        {"range far outside the part", {{"b", 1000, 1000, 0}}, "", {},
         "internal error: edit 1 of op 1 covers bytes 1000 to 1000, beyond the part's 16 bytes"},
        {"end below start", {{"b", 9, 4, 3}}, "", {},
         "internal error: edit 1 of op 4 ends at byte 4 before its start at byte 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = xml::splice(part, c.edits);
        if (!c.error.empty()) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().display(), c.error);
            auto a = xml::apply_edits(part, c.edits);
            ASSERT_FALSE(a);
            EXPECT_EQ(a.error().display(), c.error);
            continue;
        }
        ASSERT_TRUE(r) << r.error().display();
        EXPECT_EQ(r->bytes, c.bytes);
        EXPECT_EQ(r->starts, c.starts);
        for (std::size_t k = 0; k < c.edits.size(); ++k)
            EXPECT_EQ(r->bytes.substr(r->starts[k], c.edits[k].text.size()), c.edits[k].text);
        auto a = xml::apply_edits(part, c.edits);
        ASSERT_TRUE(a);
        EXPECT_EQ(*a, c.bytes);
    }
}

// offset is a byte position in the part: 7 in `<p><a/><b/></p>` falls between the children. For a
// self-closing element it plays no part; the `/>` and the space before it give way to a pair of
// tags.
struct InsertCase {
    std::string part;
    xml::NodeIndex node;
    std::optional<std::size_t> offset;
    std::string content;
    std::string result;
};

TEST(XmlInsert, IntoOpenAndEmptyElements) {
    const std::vector<InsertCase> cases = {
        {"<c r='A1'/>", 0, std::nullopt, "<v>1</v>", "<c r='A1'><v>1</v></c>"},
        {"<c r='A1'></c>", 0, std::nullopt, "<v>1</v>", "<c r='A1'><v>1</v></c>"},
        {"<w:r><w:t xml:space='preserve' /></w:r>", 1, std::nullopt, "x",
         "<w:r><w:t xml:space='preserve'>x</w:t></w:r>"},
        {"<w:r><w:t\n/></w:r>", 1, 3, "x", "<w:r><w:t>x</w:t></w:r>"},
        {"<p><a/><b/></p>", 0, 7, "<i/>", "<p><a/><i/><b/></p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        auto t = xml::parse(c.part);
        ASSERT_TRUE(t);
        xml::Edit e = xml::insert_into_element(*t, c.node, c.offset, c.content, 7);
        EXPECT_EQ(e.op, 7u);
        auto out = xml::apply_edits(c.part, {e});
        ASSERT_TRUE(out);
        EXPECT_EQ(*out, c.result);
        EXPECT_TRUE(xml::parse(*out));
    }
}

}  // namespace
