/*
 * Pins down what xml::parse records, accepts and rejects, and how the helpers read the finished
 * tree. Nodes are numbered in document order from 0, and the expected indexes in the tables rely
 * on that. Names and reference-free attribute values are views into the source string, so each
 * test keeps its source alive while it uses the tree. One test calls push_element directly with
 * hand-made state, and the last one parses in a forked child under a memory limit.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "xml/xml.hpp"

namespace {

using xml::NO_NODE;
using xml::NodeIndex;

// Opening tags are three bytes long, so the tag at level n, counted from zero, starts at byte 3n;
// the depth test derives its error positions from this.
std::string nested(int depth, std::string_view inner = "") {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<e>";
    s += inner;
    for (int i = 0; i < depth; ++i) s += "</e>";
    return s;
}

// Offsets are half-open and count bytes of the whole input, a byte order mark included. In
// `<a><b/></a>`, a starts at 0, its content runs from 3 to 7, and it ends at 11, after the closing
// tag. A self-closing element has inner_start, inner_end and end all just after its `/>`, 7 for b.
struct OffsetCase {
    std::string input;
    NodeIndex node;
    std::string name;
    std::uint32_t start, inner_start, inner_end, end;
    bool self_closing;
    NodeIndex parent;
};

TEST(XmlParse, OffsetsOfEveryNodeKind) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::vector<OffsetCase> cases = {
        {"<a><b/></a>", 0, "a", 0, 3, 7, 11, false, NO_NODE},
        {"<a><b/></a>", 1, "b", 3, 7, 7, 7, true, 0},
        {bom + "<a>x</a>", 0, "a", 3, 6, 7, 11, false, NO_NODE},
        {bom + "<?xml version='1.0'?>\n<r/>", 0, "r", 25, 29, 29, 29, true, NO_NODE},
        // comments, CDATA, PIs and the declaration are no nodes and move nothing
        {"<?xml version=\"1.0\"?><!--ab--><r><!-- <x> --><x>t</x><![CDATA[<y>]]><?pi ?></r>",
         1, "x", 45, 48, 49, 53, false, 0},
        {"<w:p w:a='>' ><w:r/></w:p  >", 0, "w:p", 0, 14, 20, 28, false, NO_NODE},
        {"<w:p w:a='>' ><w:r/></w:p  >", 1, "w:r", 14, 20, 20, 20, true, 0},
        {"<a\n/>", 0, "a", 0, 5, 5, 5, true, NO_NODE},
        {"  <a>\n</a>\n", 0, "a", 2, 5, 6, 10, false, NO_NODE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto t = xml::parse(c.input);
        ASSERT_TRUE(t) << t.error().display();
        // Stops the case before an index beyond the tree is used for a node reference.
        ASSERT_LT(c.node, t->size());
        const xml::Node& n = t->node(c.node);
        EXPECT_EQ(t->name(c.node), c.name);
        EXPECT_EQ(n.start, c.start);
        EXPECT_EQ(n.inner_start, c.inner_start);
        EXPECT_EQ(n.inner_end, c.inner_end);
        EXPECT_EQ(n.end, c.end);
        EXPECT_EQ(n.self_closing, c.self_closing);
        EXPECT_EQ(n.parent, c.parent);
        EXPECT_EQ(t->root, 0u);
    }
}

struct ErrorCase {
    std::string input;
    std::string message;
};

// "near byte" counts from the start of the input, so a byte order mark moves 3 to 6, whereas
// "position" counts from just after the tag's `<`: in `<a b></a>` the key ends at 3. A bad
// reference in text is located at its `&`, one in an attribute at the start of the tag. Long
// references are cut to 40 characters, the `&` included, before the ellipsis, hence 39 of the 50
// letters.
TEST(XmlParse, FailureMessages) {
    const std::vector<ErrorCase> cases = {
        {"<a></b>", "XML error near byte 3: ill-formed document: expected `</a>`, but `</b>` was found"},
        {"\xEF\xBB\xBF<a></b>", "XML error near byte 6: ill-formed document: expected `</a>`, but `</b>` was found"},
        {"<a/></b>", "XML error near byte 4: ill-formed document: close tag `</b>` does not match any open tag"},
        {"<a>", "XML ended inside <a>"},
        {"<w:a><w:b>", "XML ended inside <w:b>"},
        {"<?xml version='1.0'?><!-- only -->\n", "XML part has no root element"},
        {"", "XML part has no root element"},
        {"<a", "XML error near byte 0: syntax error: tag not closed: `>` not found before end of input"},
        {"<a b='>", "XML error near byte 0: syntax error: tag not closed: `>` not found before end of input"},
        {"<a></a", "XML error near byte 3: syntax error: tag not closed: `>` not found before end of input"},
        {"<a><!-- x", "XML error near byte 3: syntax error: comment not closed: `-->` not found before end of input"},
        {"<a><![CDATA[x", "XML error near byte 3: syntax error: CDATA not closed: `]]>` not found before end of input"},
        {"<a><!x></a>", "XML error near byte 3: syntax error: unknown or missed symbol in markup"},
        {"<a>x &amp y</a>", "XML error near byte 5: syntax error: unescaped `&` in text"},
        {"<a/>&amp", "XML error near byte 4: syntax error: reference not closed: `;` not found before end of input"},
        {"<a b></a>", "position 3: attribute key must be directly followed by `=` or space"},
        {"<a b c='1'/>", "position 4: attribute key must be directly followed by `=` or space"},
        {"<a b=></a>", "position 4: `=` must be followed by an attribute value"},
        {"<a b=x></a>", "position 4: attribute value must be enclosed in `\"` or `'`"},
        {"<a b='\xFF'/>", "XML error near byte 0"},
        {"<r>\n<a b='\xC3'/></r>", "XML error near byte 4"},
        {"<r><\xE2\x82/></r>", "XML error near byte 3"},
        // Office parts have no DTD: what only a DTD could give meaning to
        // is no text but a part that is not well-formed.
        {"<!DOCTYPE a SYSTEM 'x.dtd'><a/>",
         "XML part is not well-formed: XML error near byte 0: document type declarations are not allowed"},
        {"\xEF\xBB\xBF<?xml version='1.0'?><!DOCTYPE r [<!ENTITY co 'Company'>]><r>&co;</r>",
         "XML part is not well-formed: XML error near byte 24: document type declarations are not allowed"},
        {"<a>x &bogus; &quot;</a>", "XML part is not well-formed: XML error near byte 5: undefined entity reference `&bogus;`"},
        {"<a>&nbsp;</a>", "XML part is not well-formed: XML error near byte 3: undefined entity reference `&nbsp;`"},
        {"<a>&#0;</a>", "XML part is not well-formed: XML error near byte 3: invalid character reference `&#0;`"},
        {"<a>&#xD800;</a>", "XML part is not well-formed: XML error near byte 3: invalid character reference `&#xD800;`"},
        {"<a>&#X41;</a>", "XML part is not well-formed: XML error near byte 3: invalid character reference `&#X41;`"},
        {"<a>&" + std::string(50, 'e') + ";</a>",
         "XML part is not well-formed: XML error near byte 3: undefined entity reference `&" + std::string(39, 'e') +
             "\xE2\x80\xA6`"},
        {"<r><a b='&nbsp;'/></r>",
         "XML part is not well-formed: XML error near byte 3: undefined entity reference `&nbsp;`"},
        {"<r>\n<a b='1' c=\"x &amp; &#0;\"/></r>",
         "XML part is not well-formed: XML error near byte 4: invalid character reference `&#0;`"},
        {"<a b='x & y'/>", "XML part is not well-formed: XML error near byte 0: unescaped `&` in an attribute value"},
        {"<a b='&amp'/>", "XML part is not well-formed: XML error near byte 0: unescaped `&` in an attribute value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto t = xml::parse(c.input);
        ASSERT_FALSE(t);
        EXPECT_EQ(t.error().display(), c.message);
    }
}

// Bytes that are not UTF-8 pass in text, though the failure table shows them rejected inside a
// tag. Duplicate attributes and a second root element are accepted too, so code using the tree
// must cope with both.
TEST(XmlParse, AcceptsWhatTheFormatsMeet) {
    const std::vector<std::string> ok = {
        "<a>\xFF\xFE bytes that are not UTF-8 in text</a>",
        "<a>&#160; &#xA0; &lt;&gt;&amp;&apos;&quot;</a>",
        "<a/><b/>",
        "<a><!-- -- is not checked --></a>",
        "<a x='1' x='2'/>",
    };
    for (const auto& s : ok) {
        SCOPED_TRACE(s);
        auto t = xml::parse(s);
        EXPECT_TRUE(t) << t.error().display();
    }
}

TEST(XmlParse, DepthLimit) {
    // The limit counts open elements: 256 of them plus a self-closing leaf inside the deepest
    // still parse, giving 257 nodes with the leaf last, at index 256.
    auto ok = xml::parse(nested(256, "<leaf/>"));
    ASSERT_TRUE(ok) << ok.error().display();
    EXPECT_EQ(ok->size(), 257u);
    EXPECT_TRUE(ok->node(256).self_closing);
    EXPECT_EQ(ok->node(256).parent, 255u);

    // The 257th opening tag is the one refused, and it starts at 256 * 3 = 768. The byte order
    // mark makes that 771, and the levels beyond 257 do not change the position.
    auto deep = xml::parse(nested(257));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().display(), "XML nested too deep (more than 256 levels) near byte 768");
    auto deep_bom = xml::parse("\xEF\xBB\xBF" + nested(300));
    ASSERT_FALSE(deep_bom);
    EXPECT_EQ(deep_bom.error().display(), "XML nested too deep (more than 256 levels) near byte 771");
}

// root stays at the first top-level element. The second has no parent, and a walk over the
// children of the first must not run on into it.
TEST(XmlParse, SecondRootIsAParentlessNode) {
    auto t = xml::parse("<a/><b><c/></b>");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->root, 0u);
    ASSERT_EQ(t->size(), 3u);
    EXPECT_EQ(t->name(1), "b");
    EXPECT_FALSE(t->parent(1));
    EXPECT_TRUE(t->children(0).empty());
    EXPECT_EQ(*t->parent(2), 1u);
}

TEST(XmlParse, AttributesKeepOrderDuplicatesAndResolveReferences) {
    const std::string src =
        "<w:r a='1' w:val=\"x &amp; y\" a='2' b='plain' c='&#x41;&#66;&lt;' d='&quot;&apos;' e = 'sp'/>";
    auto t = xml::parse(src);
    ASSERT_TRUE(t) << t.error().display();
    auto attrs = t->attrs(0);
    ASSERT_EQ(attrs.size(), 7u);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& a : attrs) got.emplace_back(a.name, a.value);
    std::vector<std::pair<std::string, std::string>> want = {
        {"a", "1"}, {"w:val", "x & y"}, {"a", "2"}, {"b", "plain"},
        {"c", "AB<"}, {"d", "\"'"}, {"e", "sp"}};
    EXPECT_EQ(got, want);
    // Values without references borrow the part.
    auto inside = [&](std::string_view v) {
        // True when the view lies wholly within src, which tells a borrowed value from one that
        // was resolved into storage of its own.
        return v.data() >= src.data() && v.data() + v.size() <= src.data() + src.size();
    };
    EXPECT_TRUE(inside(attrs[0].value));
    EXPECT_FALSE(inside(attrs[1].value));
    EXPECT_TRUE(inside(attrs[3].value));
    EXPECT_TRUE(inside(t->name(0)));

    // attr compares the whole name and returns the first duplicate, so `val` does not find
    // `w:val`. The prefix passed to attr_by_prefixed_name includes its colon, and an empty prefix
    // matches unprefixed names alone.
    EXPECT_EQ(xml::attr(*t, 0, "a"), "1");
    EXPECT_EQ(xml::attr(*t, 0, "val"), std::nullopt);
    EXPECT_EQ(xml::attr_by_local_name(*t, 0, "val"), "x & y");
    EXPECT_EQ(xml::attr_by_prefixed_name(*t, 0, "w:", "val"), "x & y");
    EXPECT_EQ(xml::attr_by_prefixed_name(*t, 0, "", "a"), "1");
    EXPECT_EQ(xml::attr_by_prefixed_name(*t, 0, "", "val"), std::nullopt);

    // A moved tree keeps its owned values where the attributes point.
    xml::XmlTree moved = std::move(*t);
    // At five bytes this value is short enough for common std::string implementations to hold
    // inside the object itself, where a move would leave a view pointing at the old place.
    EXPECT_EQ(xml::attr(moved, 0, "w:val"), "x & y");
}

// Content that starts with `<![CDATA[` and ends with `]]>` loses just those outer markers and
// keeps its references unresolved, even with two sections inside. Other content is the source text
// with nested tags kept and references resolved. Line ends are normalized before that, or the CR
// from `&#13;` would become LF as well. Content that is not UTF-8 reads as empty.
TEST(XmlTree, InnerText) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<t>&lt;x&gt;</t>", "<x>"},
        {"<t><![CDATA[&lt;]]></t>", "&lt;"},
        {"<t><![CDATA[a]]>&amp;<![CDATA[b]]></t>", "a]]>&amp;<![CDATA[b"},
        {"<t/>", ""},
        {"<t>a<b x='1'>c</b>&amp;</t>", "a<b x='1'>c</b>&"},
        // Line ends in the bytes read as LF; a CR written as a reference
        // stays, as do line ends in attribute values.
        {"<t>line one\r\nline two\rthree\n</t>", "line one\nline two\nthree\n"},
        {"<t>a\r\r\nb &amp;\r\n&#13;&#xD;&#10;</t>", "a\n\nb &\n\r\r\n"},
        {"<t><![CDATA[x\r\ny&amp;]]></t>", "x\ny&amp;"},
        {"<t>a<b x='1\r\n2'>c</b>\r</t>", "a<b x='1\n2'>c</b>\n"},
        {"<t>\xFF</t>", ""},
        {"<t>caf\xC3\xA9 &#x65E5;</t>", "caf\xC3\xA9 \xE6\x97\xA5"},
    };
    for (const auto& [src, want] : cases) {
        SCOPED_TRACE(src);
        auto t = xml::parse(src);
        ASSERT_TRUE(t) << t.error().display();
        EXPECT_EQ(xml::inner_text(*t, 0), want);
    }
}

// The nodes are body 0, w:p 1, x:p 2, tbl 3, tr 4, tc 5, the second w:p 6, p 7 and sectPr 8. A
// child walk therefore steps from 3 to 6, over the subtree of the table.
TEST(XmlTree, NamesAndChildWalks) {
    const std::string src =
        "<w:body><w:p/><x:p/><w:tbl><w:tr><w:tc/></w:tr></w:tbl><w:p a='1'/>"
        "<p/><w:sectPr/></w:body>";
    auto t = xml::parse(src);
    ASSERT_TRUE(t);
    EXPECT_EQ(xml::local_name(*t, 0), "body");
    EXPECT_EQ(xml::name_prefix("w:document"), "w:");
    EXPECT_EQ(xml::name_prefix("document"), "");
    // The prefix ends at the first colon and the local name starts after the last, so the two do
    // not always add up to the full name: `b:` is in neither.
    EXPECT_EQ(xml::name_prefix("a:b:c"), "a:");
    EXPECT_EQ(xml::local_name_of("a:b:c"), "c");
    EXPECT_EQ(xml::local_name_of("p"), "p");

    auto collect = [](xml::ChildRange r) { return std::vector<NodeIndex>(r.begin(), r.end()); };
    EXPECT_EQ(collect(t->children(0)), (std::vector<NodeIndex>{1, 2, 3, 6, 7, 8}));
    EXPECT_EQ(collect(xml::children_by_local_name(*t, 0, "p")), (std::vector<NodeIndex>{1, 2, 6, 7}));
    EXPECT_EQ(collect(xml::children_by_prefixed_name(*t, 0, "w:", "p")), (std::vector<NodeIndex>{1, 6}));
    EXPECT_EQ(collect(xml::children_by_prefixed_name(*t, 0, "", "p")), (std::vector<NodeIndex>{7}));
    EXPECT_EQ(xml::collect_children_by_prefixed_name(*t, 0, "w:", "p"), (std::vector<NodeIndex>{1, 6}));
    EXPECT_TRUE(xml::collect_children_by_prefixed_name(*t, 0, "w:", "none").empty());
    EXPECT_EQ(xml::child_by_local_name(*t, 0, "tbl"), 3u);
    // tc is a grandchild of the table, and child lookups do not descend.
    EXPECT_EQ(xml::child_by_local_name(*t, 0, "tc"), std::nullopt);
    EXPECT_EQ(xml::descendants(*t, 0), (std::vector<NodeIndex>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(xml::descendants(*t, 3), (std::vector<NodeIndex>{4, 5}));
    EXPECT_TRUE(xml::descendants(*t, 1).empty());
    EXPECT_EQ(xml::start_tag_source(*t, 6), "<w:p a='1'/>");
    EXPECT_EQ(xml::start_tag_source(*t, 0), "<w:body>");
}

// c at index 2 directly follows the subtree of a, so the walk needs an end other than the end of
// the node list.
TEST(XmlTree, DescendantsStopAtTheSecondRoot) {
    auto t = xml::parse("<a><b/></a><c><d/></c>");
    ASSERT_TRUE(t);
    EXPECT_EQ(xml::descendants(*t, 0), (std::vector<NodeIndex>{1}));
    EXPECT_EQ(xml::descendants(*t, 2), (std::vector<NodeIndex>{3}));
}

TEST(XmlTree, PushElementReportsAttributeErrorsOfItsTag) {
    // An unclosed quote can only reach the attribute iteration through a tag
    // handed to push_element directly: the reader already stops at it.
    const std::string src = "<a b=\"x>";
    xml::XmlTree tree;
    tree.src = src;
    std::vector<xml::OpenElement> open;
    NodeIndex root = NO_NODE;
    // The tag text has no angle brackets. It is six bytes long, and the missing quote is reported
    // at its end, position 6.
    auto r = xml::push_element(tree, open, root, src, xml::StartTag{"a b=\"x", 1}, 0, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "position 6: missing closing quote `\"` in attribute value");
    // A six-byte tag cannot fit after byte 5 of the eight-byte source; the plain error with the
    // byte offset is expected instead of the quote message.
    auto out = xml::push_element(tree, open, root, src, xml::StartTag{"a b=\"x", 1}, 5, false);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().display(), "XML error near byte 5");
}

TEST(XmlTree, NodesStayCompact) {
    // Offsets and links are 32-bit so that parts with millions of elements fit.
    EXPECT_LE(sizeof(xml::Node), 44u);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang announces the sanitizer through __has_feature, GCC through __SANITIZE_ADDRESS__. The
// sanitizer maps a huge range of address space, which does not go together with a limit on it.
#define QP_XML_ASAN 1
#endif
#endif
// The memory limit comes from setrlimit in a forked child: POSIX only.
#if !defined(__SANITIZE_ADDRESS__) && !defined(QP_XML_ASAN) && !defined(_WIN32)
// Cells of a large sheet carry two or three attributes each: their records
// are reserved at once, not grown by doubling past one per element, which
// would hold up to twice the records the part needs and both copies while
// the records move.
TEST(XmlTree, AttributeRecordsAreReservedForWhatThePartHolds) {
    std::string part = "<sheetData>";
    for (int i = 1; i <= 20000; ++i) part += "<c r=\"A" + std::to_string(i) + "\" s=\"1\" t=\"n\"><v>1</v></c>";
    part += "</sheetData>";
    auto tree = xml::parse(part);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->attr_slots.size(), 60000u);
    // 20000 cells with three attributes make 60000 records. Growth by doubling from one would end
    // at 65536, above the 60032 allowed here.
    EXPECT_LE(tree->attr_slots.capacity(), tree->attr_slots.size() + 32);
}

TEST(XmlParse, RunningOutOfMemoryIsAnError) {
    // 16 million empty elements need far more node storage than the child
    // may allocate; the parse must return an error, not abort.
    std::string big;
    // Reserving the full 64 MiB avoids regrowth, and the loop stops early enough for the closing
    // tag to fit. Built before the fork, the string costs the child no new allocation.
    big.reserve(64u << 20);
    big += "<r>";
    while (big.size() + 8 < (64u << 20)) big += "<a/>";
    big += "</r>";
    // The limit cannot be allowed to hit the remaining tests, so it is set in a child process.
    pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        // Nearly 16.8 million nodes of 44 bytes would take about 738 MB, well over the 512 MiB of
        // address space, which also has to hold the part itself.
        rlimit lim{512u << 20, 512u << 20};
        setrlimit(RLIMIT_AS, &lim);
        auto t = xml::parse(big);
        if (t) _exit(1);
        // A failed assertion in the child would not reach the parent, so the exit status carries
        // the result: 0 for the expected error, 1 for a successful parse, 2 for another message.
        // _exit skips the exit handlers and buffered output copied from the parent.
        _exit(t.error().display().starts_with("out of memory while parsing an XML part of ") ? 0 : 2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal, as after an abort on an uncaught exception, did not exit
    // normally and is caught here.
    ASSERT_TRUE(WIFEXITED(status)) << "the parse crashed";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
