// OpenDocument parts that name their namespaces in other ways than the
// usual prefixes on the root: a second prefix for a namespace, the default
// namespace, a declaration below the root. Elements are read by their
// namespace, and what an edit writes is bound where it stands.

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "odf/odf.hpp"
#include "odp/plan.hpp"
#include "odp_test_util.hpp"
#include "ods/plan.hpp"
#include "ods_test_util.hpp"
#include "odt/plan.hpp"
#include "odt_test_util.hpp"
#include "pkg/pkg.hpp"
#include "script/ops.hpp"
#include "xml/xml.hpp"

namespace {

// Common stem of the OpenDocument namespace URIs. The tests append the rest, such as "text:1.0",
// so a prefix can be bound to the full URI at whatever place a case needs.
const std::string NS = "urn:oasis:names:tc:opendocument:xmlns:";

// A failure in opening, planning or rebuilding lands in error and leaves the other two empty, so a
// test checks error first and then trusts content and after.
struct Edited {
    std::string error;    // the plan's error, if any
    std::string content;  // the new content.xml
    std::string after;    // see of the rebuilt package
};

// Runs one script through the whole path: zip the entries, open, plan, rebuild, and open the
// result again for see. Opening and rebuilding mark their errors with "open: " and "rebuild: ",
// while a plan's refusal comes back bare. The ops must be a valid script, since the parse result
// is dereferenced at once.
template <class Plan, class See>
Edited edit(const std::vector<testzip::Entry>& entries, std::string_view ops, Plan plan, See see) {
    lib::Result<pkg::Package> p = pkg::open_package(testzip::build(entries));
    if (!p) return {"open: " + p.error().display(), "", ""};
    lib::Result<pkg::EditResult> r = plan(*p, *script::parse_ops(ops));
    if (!r) return {r.error().display(), "", ""};
    Edited out;
    // The plan has to have replaced a part under exactly this name, so the entries passed in must
    // call it content.xml in lower case.
    out.content = r->changes.replaced.at("content.xml");
    lib::Result<std::string> rebuilt = pkg::rebuild_package(*p, r->changes);
    if (!rebuilt) return {"rebuild: " + rebuilt.error().display(), "", ""};
    // The package is read back from its new bytes, so after shows what a later reader would find
    // and not what the plan meant to write.
    lib::Result<pkg::Package> q = pkg::open_package(std::move(*rebuilt));
    out.after = see(*q);
    return out;
}

// The declarations are pasted right behind the root's name, so root_ns must begin with a blank,
// and it must bind office: because the fixed markup uses that prefix.
std::string odt_content(std::string_view root_ns, std::string_view body) {
    return fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content{}>)"
                       R"(<office:body><office:text>{}</office:text></office:body></office:document-content>)",
                       root_ns, body);
}

Edited odt_edit(const std::string& content, std::string_view ops) {
    return edit(odttest::entries(content), ops, odt::plan, [](const pkg::Package& p) {
        return seetest::show(odt::see(p, "name.odt", seetest::options()));
    });
}

TEST(OdfNamespaces, ASecondPrefixForTheTextNamespaceHidesNothing) {
    // Both tx: and text: are bound to one URI, with tx: declared first. A reader that matched on a
    // single chosen prefix would miss either the first two paragraphs or the third.
    const std::string root = " xmlns:office=\"" + NS + "office:1.0\" xmlns:tx=\"" + NS + "text:1.0\" xmlns:text=\"" + NS +
                             "text:1.0\"";
    const std::string content = odt_content(root, "<text:p>one</text:p><text:h text:outline-level=\"2\">two</text:h>"
                                                  "<tx:p>three</tx:p>");
    EXPECT_EQ(odttest::see(content), "name.odt odt 3 paragraphs, 0 tables, 0 images\n"
                                     "p1 \"one\"\n"
                                     "p2 h2 \"two\"\n"
                                     "p3 \"three\"");
    // Handles in a script name the document as it was before the edits. The insert moves "three"
    // from p3 to p4, yet the replace still says p3 and must hit it, which the p4 "THREE" below
    // confirms.
    Edited e = odt_edit(content, "insert p1 'new'; replace p3 'THREE'");
    ASSERT_EQ(e.error, "");
    EXPECT_TRUE(xml::check_namespaces(e.content));
    EXPECT_NE(e.after.find("p2 \"new\"\np3 h2 \"two\"\np4 \"THREE\""), std::string::npos) << e.after;
}

TEST(OdfNamespaces, DefaultAndInnerDeclarationsAreReadAndWrittenBound) {
    // The text namespace only as the default namespace of the body, and on
    // one paragraph under a prefix of its own.
    const std::string root = " xmlns:office=\"" + NS + "office:1.0\"";
    // The q: prefix is declared on the paragraph itself, so it is in scope inside that element and
    // nowhere beside it. q:s with q:c="2" stands for two spaces, which gives "in", two spaces, "n"
    // and "er", read as "in  ner".
    const std::string body = "<p xmlns=\"" + NS + "text:1.0\">default</p><q:p xmlns:q=\"" + NS + "text:1.0\">in<q:s q:c=\"2\"/>n<q:span>er</q:span></q:p>";
    const std::string content = odt_content(root, body);
    EXPECT_EQ(odttest::see(content), "name.odt odt 2 paragraphs, 0 tables, 0 images\n"
                                     "p1 \"default\"\n"
                                     "p2 \"in  ner\"");
    // The double blank and the line feed can't be written as plain characters, so those edits need
    // child elements that are bound too. The insert before p2 lands next to the paragraph that
    // declares q:, where q: isn't in scope.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"insert p1 'a  b'", "odt 3 paragraphs"},
        {"insert before p2 'x'", "odt 3 paragraphs"},
        {"replace p2 'line\none'", "p2 \"line\\none\""},
    };
    for (const auto& [ops, shown] : cases) {
        Edited e = odt_edit(content, ops);
        ASSERT_EQ(e.error, "") << ops;
        // Looking for the shown text alone would not tell whether the written prefixes are
        // declared, so the namespaces of the new part are checked on their own.
        lib::Status ok = xml::check_namespaces(e.content);
        EXPECT_TRUE(ok) << ops << ": " << (ok ? "" : ok.error().display()) << "\n" << e.content;
        EXPECT_NE(e.after.find(shown), std::string::npos) << ops << "\n" << e.after;
    }
}

std::string ods_see(const pkg::Package& p) { return seetest::show(ods::see(p, "book.ods", seetest::options())); }

TEST(OdfNamespaces, ASpreadsheetInTheDefaultNamespaceOpensAndTakesEdits) {
    // The office namespace as the default one (its attributes still need a
    // prefix, so it is bound to office: too), and the table namespace as
    // the default of the table.
    const std::string content =
        R"(<?xml version="1.0" encoding="UTF-8"?><document-content xmlns=")" + NS + R"(office:1.0" xmlns:office=")" + NS +
        R"(office:1.0" xmlns:text=")" + NS + R"(text:1.0" xmlns:tb=")" + NS + R"(table:1.0"><body><spreadsheet>)"
        R"(<table xmlns=")" + NS + R"(table:1.0" tb:name="Data"><table-row>)"
        R"(<table-cell office:value-type="string"><text:p>a</text:p></table-cell>)"
        R"(<table-cell office:value-type="float" office:value="2"><text:p>2</text:p></table-cell>)"
        R"(</table-row></table></spreadsheet></body></document-content>)";
    const std::string shown = odstest::see(content);
    EXPECT_NE(shown.find("s1 \"Data\""), std::string::npos) << shown;
    EXPECT_NE(shown.find("A1 a|2"), std::string::npos) << shown;
    // The table has one row of two cells. A1 rewrites a cell that is there, while C2 lies beyond
    // both the last column and the last row, so the plan must also write new row and cell markup
    // that binds to the table namespace.
    Edited e = edit(odstest::entries(content), "set s1.A1 'new'; set s1.C2 5", ods::plan, ods_see);
    ASSERT_EQ(e.error, "");
    lib::Status ok = xml::check_namespaces(e.content);
    EXPECT_TRUE(ok) << (ok ? "" : ok.error().display()) << "\n" << e.content;
    EXPECT_NE(e.after.find("A1 new|2"), std::string::npos) << e.after;
    EXPECT_NE(e.after.find("C2 5"), std::string::npos) << e.after;
}

TEST(OdfNamespaces, ACellTextIsBoundWhereTheRootLacksTheTextNamespace) {
    std::string content = odstest::content(odstest::table("S", odstest::row(odstest::num("1"))));
    const std::string text_decl = R"( xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0")";
    // Takes the declaration out of the root. The string must match the helper's spelling exactly,
    // because erase throws when find comes back with npos.
    content.erase(content.find(text_decl), text_decl.size());
    // The one text:p of the sheet has to go as well, or the input itself would use a prefix that
    // is no longer declared. The number stays in the cell's value, so A1 still shows 1 at the end.
    content = std::regex_replace(content, std::regex("<text:p>1</text:p>"), "");
    Edited e = edit(odstest::entries(content), "set s1.B1 'words'", ods::plan, ods_see);
    ASSERT_EQ(e.error, "");
    lib::Status ok = xml::check_namespaces(e.content);
    EXPECT_TRUE(ok) << (ok ? "" : ok.error().display()) << "\n" << e.content;
    // The missing declaration is expected directly behind the root's name, ahead of the attributes
    // already there.
    EXPECT_NE(e.content.find("<office:document-content xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""),
              std::string::npos) << e.content;
    EXPECT_NE(e.after.find("A1 1|words"), std::string::npos) << e.after;
}

std::string odp_see(const pkg::Package& p) { return odptest::show(odp::see(p, "deck.odp", odptest::options())); }

TEST(OdfNamespaces, PresentationsAreReadByNamespaceToo) {
    const std::string TEXT = NS + "text:1.0";
    std::string second = odptest::content(odptest::page(odptest::text_frame("<text:p>one</text:p><text:p>two</text:p>")));
    // 24 is the length of "<office:document-content", so the extra declaration goes in right
    // behind the element name and before the root's other attributes.
    second.insert(second.find("<office:document-content") + 24, " xmlns:tx=\"" + TEXT + "\"");
    // The same two paragraphs again, the first in a default namespace of its own and the second
    // under a q: declared on itself, so both inputs must read alike and take the same script.
    std::string inner = odptest::content(odptest::page(odptest::text_frame(
        "<p xmlns=\"" + TEXT + "\">one</p><q:p xmlns:q=\"" + TEXT + "\">two</q:p>")));
    for (const std::string& content : {second, inner}) {
        std::string shown = odptest::see(content);
        EXPECT_NE(shown.find("\"one\""), std::string::npos) << shown;
        EXPECT_NE(shown.find("\"two\""), std::string::npos) << shown;
        // The insert is anchored on the second paragraph and the replace rewrites the first, so
        // with the inner declarations one script has to cope with two different scopes.
        Edited e = edit(odptest::entries(content), "insert after sl1.sh1.p2 'three'; replace sl1.sh1.p1 'ONE'", odp::plan,
                        odp_see);
        ASSERT_EQ(e.error, "") << content;
        lib::Status ok = xml::check_namespaces(e.content);
        EXPECT_TRUE(ok) << (ok ? "" : ok.error().display()) << "\n" << e.content;
        EXPECT_NE(e.after.find("\"three\""), std::string::npos) << e.after;
        EXPECT_NE(e.after.find("\"ONE\""), std::string::npos) << e.after;
    }
}

}  // namespace
