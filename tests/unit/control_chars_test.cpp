// Terminal controls in what a file holds, or in its name, never reach the
// terminal raw: see and do, on their success and refusal paths, run on
// documents whose texts, tag names, style ids, relationship targets, entry
// names and file name carry C0 and C1 controls. Each format adds its
// fixtures to the table below.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "docx_test_util.hpp"
#include "ods_test_util.hpp"
#include "lib/utf8.hpp"
#include "process.hpp"
#include "scratch.hpp"
#include "zip_builder.hpp"

namespace {

namespace fs = std::filesystem;

// Erase in display, a window title, OSC 52 (which sets the clipboard), and
// the C1 forms of CSI and OSC.
constexpr std::string_view CLEAR = "\x1B[2J";
constexpr std::string_view CLIPBOARD = "\x1B]52;c;cXVpcmVwYWQ=\x07";
constexpr std::string_view C1 = "\xC2\x9B" "2J\xC2\x9D" "0;t\xC2\x9C";

// A docx package: the given main part, the main part's relationships and
// styles, and the package relationships.
struct DocxParts {
    std::string document = docxtest::document(docxtest::para("Hello"));
    std::string main_target = "word/document.xml";
    std::string styles_target = "styles.xml";
    std::string styles;
};

std::string styles_with(std::string_view id, std::string_view name) {
    return fmt::format(
        R"(<?xml version="1.0"?><w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
        R"(<w:style w:type="paragraph" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)"
        R"(<w:style w:type="paragraph" w:styleId="{}"><w:name w:val="{}"/></w:style></w:styles>)",
        id, name);
}

std::vector<testzip::Entry> docx_entries(const DocxParts& d) {
    std::vector<testzip::Entry> e = testzip::office_entries();
    e.resize(3);
    e[1].data = fmt::format(
        R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="{}"/>)"
        R"(</Relationships>)",
        d.main_target);
    e[2].data = d.document;
    e.push_back({});
    e.back().name = "word/_rels/document.xml.rels";
    e.back().data = fmt::format(
        R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="{}"/>)"
        R"(</Relationships>)",
        d.styles_target);
    e.push_back({});
    e.back().name = "word/styles.xml";
    e.back().data = d.styles.empty() ? styles_with("Fancy", "Fancy") : d.styles;
    return e;
}

std::string docx(const DocxParts& d) { return testzip::build(docx_entries(d)); }

std::string docx_texts() {
    DocxParts d;
    std::string text = fmt::format("Dear {}reader{}, see {}", CLEAR, CLIPBOARD, C1);
    d.document = docxtest::document(
        docxtest::para(text) +
        docxtest::table(docxtest::row(docxtest::cell(docxtest::para(text)))) +
        R"(<w:p><w:r><w:drawing><wp:inline><wp:extent cx="1" cy="1"/>)" +
        fmt::format(R"(<wp:docPr id="1" name="pic{}" descr="alt{}"/>)", CLEAR, C1) +
        R"(<a:graphic><a:graphicData><pic:pic/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>)");
    return docx(d);
}

std::string docx_tag_names(bool unclosed) {
    DocxParts d;
    std::string tag = fmt::format("w:p{}", CLEAR);
    d.document = docxtest::document(unclosed ? "<" + tag + ">" : "<" + tag + "></w:p>");
    return docx(d);
}

std::string docx_style_ids() {
    DocxParts d;
    d.styles = styles_with(fmt::format("Fa{}ncy{}", CLIPBOARD, C1), "Fancy");
    return docx(d);
}

std::string docx_main_target() {
    DocxParts d;
    d.main_target = fmt::format("word/doc{}{}.xml", CLEAR, C1);
    return docx(d);
}

std::string docx_styles_target() {
    DocxParts d;
    d.styles_target = fmt::format("sty{}les.xml", CLIPBOARD);
    return docx(d);
}

// Entry names: the same name twice, a local header naming another file, and
// an entry whose stated size runs into the next one.
std::string docx_entry_names(int fault) {
    std::vector<testzip::Entry> e = docx_entries(DocxParts{});
    testzip::Entry extra;
    extra.name = fmt::format("word/media/a{}{}.png", CLEAR, C1);
    extra.utf8_flag = true;
    extra.data = "png";
    e.push_back(extra);
    if (fault == 0) e.push_back(extra);
    if (fault == 1) e.back().local_name = fmt::format("other{}.png", CLEAR);
    if (fault == 2) {
        e.back().stated_compressed = 200;
        e.push_back(extra);
        e.back().name = fmt::format("word/media/b{}.png", CLIPBOARD);
    }
    return testzip::build(e);
}

// A spreadsheet whose sheet names and cell texts hold C1 controls (XML
// can't hold C0 ones): a protected first sheet and a second with texts and a
// formula reading the first.
std::string ods_controls() {
    std::string texts = odstest::str(fmt::format("Dear{}", C1)) + odstest::str(std::string(C1)) +
                        R"(<table:table-cell table:formula="of:=[$'Lo)" + std::string(C1) +
                        R"('.A1]" office:value-type="string"><text:p>)" + std::string(C1) + "</text:p></table:table-cell>";
    std::string sheets = odstest::table(fmt::format("Lo{}", C1), odstest::row(odstest::str("a")), R"( table:protected="true")") +
                         odstest::table(fmt::format("T{}", C1), odstest::row(texts));
    return testzip::build(odstest::entries(odstest::content(sheets)));
}

struct Case {
    std::string what;
    std::string file_name;                 // written in a scratch folder
    std::function<std::string()> fixture;  // the file's bytes
    std::vector<std::string> args;         // "FILE" stands for the file
    int status;                            // 0 for a success path, 1 for a refusal
    std::string shows;                     // an escaped form the run must print
    bool read_only = false;                // the file is made read-only first
};

std::vector<Case> cases() {
    std::vector<Case> v = {
        {"docx texts, see", "t.docx", docx_texts, {"see", "FILE"}, 0, "Dear \\u{1B}[2Jreader"},
        {"docx texts, zoom", "t.docx", docx_texts, {"see", "FILE", "p1"}, 0, "\\u{9B}2J"},
        {"docx table and image, zoom", "t.docx", docx_texts, {"see", "FILE", "t1"}, 0, "\\u{1B}]52;"},
        {"docx image names", "t.docx", docx_texts, {"see", "FILE", "img1"}, 0, "pic\\u{1B}[2J"},
        {"docx texts, do", "t.docx", docx_texts, {"do", "FILE", "replace p1 'plain'; sub t1.r1.c1 'Dear' 'Hi'", "--dry"}, 0, "\\u{1B}"},
        {"docx texts, refused do", "t.docx", docx_texts, {"do", "FILE", "sub p1 'absent' 'x'"}, 1, "error: "},
        {"docx mismatched tag", "tag.docx", [] { return docx_tag_names(false); }, {"see", "FILE"}, 1, "w:p\\u{1B}[2J"},
        {"docx unclosed tag", "tag.docx", [] { return docx_tag_names(true); }, {"do", "FILE", "replace p1 'x'"}, 1, "w:p\\u{1B}[2J"},
        {"docx style id, style", "s.docx", docx_style_ids, {"do", "FILE", "style p1 Fancy", "--dry"}, 0, "fa\\u{1B}]52;"},
        {"docx style id, refused style", "s.docx", docx_style_ids, {"do", "FILE", "style p1 Plain"}, 1, "Fa\\u{1B}]52;"},
        {"docx main part target", "r.docx", docx_main_target, {"see", "FILE"}, 1, "doc\\u{1B}[2J\\u{9B}"},
        {"docx styles target", "r.docx", docx_styles_target, {"do", "FILE", "style p1 Fancy"}, 1, "sty\\u{1B}]52;"},
        {"zip duplicate entry", "z.docx", [] { return docx_entry_names(0); }, {"see", "FILE"}, 1, "a\\u{1B}[2J\\u{9B}"},
        {"zip local header name", "z.docx", [] { return docx_entry_names(1); }, {"do", "FILE", "replace p1 'x'"}, 1, "a\\u{1B}[2J"},
        {"zip overlapping entries", "z.docx", [] { return docx_entry_names(2); }, {"see", "FILE"}, 1, "b\\u{1B}]52;"},
        {"ods unknown sheet, refused do", "s.ods", ods_controls, {"do", "FILE", "set Nope!A1 1"}, 1, "Lo\\u{9B}2J"},
        {"ods protected sheet, refused do", "s.ods", ods_controls, {"do", "FILE", "clear s1.A1"}, 1, "Lo\\u{9B}2J"},
        {"ods texts, do", "s.ods", ods_controls, {"do", "FILE", "set s2.A1 'x'; clear s2.B1; set s2.D1 =C1", "--dry"}, 0, "dry run"},
        {"file name, C1 controls", "c1\xC2\x9B" "2J.docx", [] { return docx(DocxParts{}); }, {"do", "FILE", "replace p1 'x'"}, 0, "saved c1\\u{9B}2J.docx"},
#ifndef _WIN32
        // Windows file names can't hold C0 controls.
        {"file name, see", "e\x1B]0;t\x07.docx", [] { return docx(DocxParts{}); }, {"see", "FILE"}, 0, "e\\u{1B}]0;t\\u{07}.docx"},
        {"file name, saved", "e\x1B[2J.docx", [] { return docx(DocxParts{}); }, {"do", "FILE", "replace p1 'x'"}, 0, "saved e\\u{1B}[2J.docx"},
        {"file name, read-only", "e\x1B[2J.docx", [] { return docx(DocxParts{}); }, {"do", "FILE", "replace p1 'x'"}, 1, "e\\u{1B}[2J.docx is read-only", true},
        {"file name, folder of --out", "e\x1B[2J.docx", [] { return docx(DocxParts{}); }, {"do", "FILE", "replace p1 'x'", "--out", "no\x1B[2J/x.docx"}, 1, "temp file in no\\u{1B}[2J"},
        {"missing file name", "", nullptr, {"see", "gone\x1B[2J.docx"}, 1, "can't read gone\\u{1B}[2J.docx"},
#endif
    };
    return v;
}

// The first raw control in the text, described; empty when there is none.
// LF is the only control the output may hold; bytes that are not UTF-8
// would let a terminal read them as 8-bit C1 controls.
std::string first_raw_control(std::string_view text) {
    if (!lib::is_valid_utf8(text)) return "bytes that are not UTF-8";
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t at = i;
        char32_t cp = lib::next_code_point(text, i);
        if ((cp < 0x20 && cp != '\n') || (cp >= 0x7F && cp <= 0x9F))
            return fmt::format("U+{:04X} at byte {}", static_cast<std::uint32_t>(cp), at);
    }
    return {};
}

TEST(ControlChars, NeverReachTheTerminalRaw) {
    const std::string dir = testfs::make_temp_dir("controls");
    ASSERT_FALSE(dir.empty());
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        if (c.fixture) {
            const fs::path file = fs::path(dir) / fs::path(std::u8string(c.file_name.begin(), c.file_name.end()));
            if (fs::exists(file)) {
                ASSERT_TRUE(testfs::set_read_only(dir + "/" + c.file_name, false));
            }
            std::ofstream(file, std::ios::binary) << c.fixture();
            if (c.read_only) {
                ASSERT_TRUE(testfs::set_read_only(dir + "/" + c.file_name, true));
            }
            for (std::string& a : args)
                if (a == "FILE") a = c.file_name;
        }
        testproc::ProcessResult r = testproc::run_quirepad(args, {}, dir);
        ASSERT_EQ(r.spawn_error, "");
        EXPECT_EQ(r.exit_status, c.status) << r.out << r.err;
        EXPECT_EQ(first_raw_control(r.out), "") << r.out;
        EXPECT_EQ(first_raw_control(r.err), "") << r.err;
        EXPECT_NE((r.out + r.err).find(c.shows), std::string::npos) << r.out << r.err;
    }
    for (const Case& c : cases())
        if (c.read_only) (void)testfs::set_read_only(dir + "/" + c.file_name, false);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

}  // namespace
