// What every format reads of a part's character data is what XML readers
// read: CR LF and a lone CR in the bytes are LF, so see shows LF and an
// edited run writes LF; and a part that holds a document type declaration,
// or a reference to an entity XML does not predefine, is refused by see and
// do alike, naming the part, with the file left as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "docx_test_util.hpp"
#include "odp_test_util.hpp"
#include "ods_test_util.hpp"
#include "odt_test_util.hpp"
#include "pkg/pkg.hpp"
#include "pptx_test_util.hpp"
#include "roads/roads.hpp"
#include "scratch.hpp"
#include "xlsx_test_util.hpp"
#include "zip_builder.hpp"

namespace {

namespace fs = std::filesystem;

using testfs::read_file;
using testfs::write_file;

std::string shown(const lib::Result<std::string>& r) { return r ? *r : "error: " + r.error().display(); }

// One entry of a package read back from a saved file.
std::string entry_of(const fs::path& file, std::string_view name) {
    lib::Result<pkg::Package> p = pkg::open_package(read_file(file));
    if (!p) return "error: " + p.error().display();
    return shown(pkg::read_part(*p, name));
}

class PartText : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testfs::make_temp_dir("part-text");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path file(std::string_view name, std::string_view bytes) {
        fs::path p = fs::path(dir_) / std::string(name);
        write_file(p, bytes);
        return p;
    }
    std::string see(const fs::path& p, std::optional<std::string> ref = std::nullopt) {
        lib::SeeOptions o;
        o.ref = std::move(ref);
        return shown(roads::run_see(p.string(), o));
    }
    std::string run(const fs::path& p, const std::string& ops) { return shown(roads::run_do_cut(p.string(), ops, {})); }

    std::string dir_;
};

std::string docx_with(std::string body) { return docxtest::package_bytes(docxtest::document(body)); }

std::string xlsx_with_strings(std::vector<std::string> strings) {
    xlsxtest::Book b = xlsxtest::one_sheet(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)");
    b.with_shared_strings = true;
    b.shared_strings = std::move(strings);
    return xlsxtest::book_bytes(b);
}

std::string pptx_with(std::string text) {
    pptxtest::DeckSpec d;
    d.slides = {{pptxtest::slide(pptxtest::sp(pptxtest::para(text))), std::nullopt}};
    return pptxtest::deck_bytes(d);
}

TEST_F(PartText, LineEndsInTheBytesReadAsLf) {
    // A docx paragraph, an Excel shared string and a slide's text, each with
    // CR LF and a lone CR; a CR written as a reference is a CR to readers too.
    fs::path doc = file("crlf.docx", docx_with(docxtest::para("line one\r\nline two today\rend")));
    EXPECT_EQ(see(doc), "crlf.docx docx 1 paragraph, 0 tables, 0 images\np1 \"line one\\nline two today\\nend\"");
    fs::path ref = file("ref.docx", docx_with(docxtest::para("a&#13;b")));
    EXPECT_NE(see(ref).find("p1 \"a\\rb\""), std::string::npos) << see(ref);

    fs::path book = file("crlf.xlsx", xlsx_with_strings({"first\r\nsecond"}));
    EXPECT_NE(see(book, "s1.A1").find("first\\nsecond"), std::string::npos) << see(book, "s1.A1");
    EXPECT_EQ(see(book, "s1.A1").find("\\r"), std::string::npos) << see(book, "s1.A1");

    fs::path deck = file("crlf.pptx", pptx_with("top\r\nbottom"));
    EXPECT_NE(see(deck).find("\"top\\nbottom\""), std::string::npos) << see(deck);
}

TEST_F(PartText, AnEditedRunWritesLfAndTheRestKeepsItsBytes) {
    const std::string kept = "<w:p><w:r><w:t>kept\r\nas is</w:t></w:r></w:p>";
    fs::path doc = file("sub.docx", docx_with(docxtest::para("line one\r\nline two today") + kept));
    EXPECT_EQ(run(doc, "sub p1 'today' 'now'"), "~ p1 \"line one\\nline two now\"\nsaved sub.docx");
    std::string part = entry_of(doc, "word/document.xml");
    EXPECT_NE(part.find(">line one\nline two now</w:t>"), std::string::npos) << part;
    EXPECT_EQ(part.find("&#13;"), std::string::npos) << part;
    EXPECT_NE(part.find(kept), std::string::npos) << part;

    // A text that matches no more than the line end's LF is found too.
    fs::path across = file("across.docx", docx_with(docxtest::para("ab\r\ncd")));
    EXPECT_EQ(run(across, "sub p1 'b\\ncd' 'X'"), "~ p1 \"aX\"\nsaved across.docx");

    fs::path deck = file("sub.pptx", pptx_with("top\r\nbottom line"));
    EXPECT_NE(run(deck, "sub sl1.sh1 'line' 'row'").find("saved sub.pptx"), std::string::npos);
    std::string slide = entry_of(deck, "ppt/slides/slide1.xml");
    EXPECT_EQ(slide.find("&#13;"), std::string::npos) << slide;
    EXPECT_EQ(slide.find('\r'), std::string::npos) << slide;
}

// A part of each format with a DTD or an undefined entity, given by a
// function of the text to put into its main text.
struct Refusal {
    std::string file;
    std::string part;
    std::string ops;
    std::function<std::string(std::string_view text, std::string_view prolog)> bytes;
};

std::vector<Refusal> refusals() {
    return {
        {"r.docx", "word/document.xml", "replace p1 'x'",
         [](std::string_view text, std::string_view prolog) {
             std::string d = docxtest::document(docxtest::para(text));
             d.insert(d.find("?>") + 2, prolog);
             return docxtest::package_bytes(d);
         }},
        {"r.xlsx", "xl/worksheets/sheet1.xml", "set s1.A1 'x'",
         [](std::string_view text, std::string_view prolog) {
             std::string sheet = xlsxtest::sheet_xml(
                 fmt::format(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>{}</t></is></c></row>)", text));
             sheet.insert(sheet.find("?>") + 2, prolog);
             xlsxtest::Book b;
             b.sheets.push_back({"Sheet1", sheet});
             return xlsxtest::book_bytes(b);
         }},
        {"r.pptx", "ppt/slides/slide1.xml", "replace sl1.sh1 'x'",
         [](std::string_view text, std::string_view prolog) {
             pptxtest::DeckSpec d;
             std::string xml = pptxtest::slide(pptxtest::sp(pptxtest::para(text)));
             xml.insert(xml.find("?>") + 2, prolog);
             d.slides = {{xml, std::nullopt}};
             return pptxtest::deck_bytes(d);
         }},
        {"r.odt", "content.xml", "replace p1 'x'",
         [](std::string_view text, std::string_view prolog) {
             std::string c = odttest::content(odttest::para(text));
             c.insert(c.find("?>") + 2, prolog);
             return testzip::build(odttest::entries(c));
         }},
        {"r.ods", "content.xml", "set s1.A1 'x'",
         [](std::string_view text, std::string_view prolog) {
             std::string c = odstest::content(odstest::table("S", odstest::row(odstest::str(text))));
             c.insert(c.find("?>") + 2, prolog);
             return testzip::build(odstest::entries(c));
         }},
        {"r.odp", "content.xml", "replace sl1.sh1 'x'",
         [](std::string_view text, std::string_view prolog) {
             std::string c = odptest::content(odptest::page(odptest::text_frame(odptest::para(text))));
             c.insert(c.find("?>") + 2, prolog);
             return testzip::build(odptest::entries(c));
         }},
    };
}

TEST_F(PartText, DtdsAndUndefinedEntitiesRefuseThePartInSeeAndDo) {
    struct Shape {
        std::string what, text, prolog, reason;
    };
    const std::vector<Shape> shapes = {
        {"undefined entity", "Beta &bogus; &quot;q&quot;", "", "undefined entity reference `&bogus;`"},
        {"entity of an internal subset", "Beta &co; &quot;q&quot;", "<!DOCTYPE r [<!ENTITY co \"Company\">]>",
         "document type declarations are not allowed"},
        {"bare DTD", "Beta", "<!DOCTYPE r SYSTEM \"r.dtd\">", "document type declarations are not allowed"},
        {"bad character reference", "Beta &#0;", "", "invalid character reference `&#0;`"},
    };
    for (const Refusal& r : refusals()) {
        for (const Shape& s : shapes) {
            SCOPED_TRACE(r.file + ": " + s.what);
            const std::string bytes = r.bytes(s.text, s.prolog);
            fs::path p = file(r.file, bytes);
            // Formats may say where they met the part (the slide) before it.
            const std::string head = fmt::format("{} is not well-formed: XML error near byte ", r.part);
            std::string seen = see(p);
            EXPECT_TRUE(seen.starts_with("error: ") && seen.find(head) != std::string::npos) << seen;
            EXPECT_TRUE(seen.ends_with(": " + s.reason)) << seen;
            std::string done = run(p, r.ops);
            EXPECT_TRUE(done.starts_with("error: ") && done.find(head) != std::string::npos) << done;
            EXPECT_TRUE(done.ends_with(": " + s.reason)) << done;
            EXPECT_TRUE(read_file(p) == bytes) << "the file changed";
            EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
            fs::remove(p);
        }
        // The predefined entities and character references stay readable.
        fs::path ok = file(r.file, r.bytes("Beta &amp; &quot;q&quot; &#x263A;", ""));
        EXPECT_FALSE(see(ok).starts_with("error:")) << r.file << ": " << see(ok);
        fs::remove(ok);
    }
}

}  // namespace
