// Terminal controls in what a file holds, or in its name, never reach the
// terminal raw: see and do, on their success and refusal paths, run on
// documents whose texts, tag names, style ids, relationship targets, entry
// names and file name carry C0 and C1 controls and bidirectional controls,
// in Word, Excel, PowerPoint and the three OpenDocument formats, and where
// what the user typed (an op, a ref, a range) is echoed. Each format adds
// its fixtures to the table below.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "docx_test_util.hpp"
#include "odp_test_util.hpp"
#include "ods_test_util.hpp"
#include "lib/utf8.hpp"
#include "odt_test_util.hpp"
#include "pdf_builder.hpp"
#include "pptx_test_util.hpp"
#include "process.hpp"
#include "scratch.hpp"
#include "xlsx_test_util.hpp"
#include "zip_builder.hpp"

namespace {

namespace fs = std::filesystem;

// Erase in display, a window title, OSC 52 (which sets the clipboard), and
// the C1 forms of CSI and OSC.
constexpr std::string_view CLEAR = "\x1B[2J";
constexpr std::string_view CLIPBOARD = "\x1B]52;c;cXVpcmVwYWQ=\x07";
// U+009B, U+009D and U+009C, each as two UTF-8 bytes, so the text stays valid UTF-8 and the
// controls show up only once it is decoded. The literal is split because a hex escape takes every
// hex digit that follows: `\x9B2` would be read as one number too large for a char.
constexpr std::string_view C1 = "\xC2\x9B" "2J\xC2\x9D" "0;t\xC2\x9C";

// A docx package: the given main part, the main part's relationships and
// styles, and the package relationships.
struct DocxParts {
    // One plain paragraph by default, so p1 exists for the cases that edit a file whose own text
    // doesn't matter, such as those about the file name.
    std::string document = docxtest::document(docxtest::para("Hello"));
    // Goes into the package relationships only. docx_entries renames no entry to match, so another
    // value points at a part the package doesn't hold.
    std::string main_target = "word/document.xml";
    // Relative to the folder of the main part: `styles.xml` here means `word/styles.xml`, the name
    // under which docx_entries stores the styles.
    std::string styles_target = "styles.xml";
    // The whole styles part. When left empty, docx_entries puts in one that has the style Fancy.
    std::string styles;
};

// Builds a styles part with Normal and one more paragraph style. The id and name go into the
// attributes as they are, without XML escaping, so a quote, `<` or `&` in them would break the
// markup, while control characters come through raw, as the fixtures need.
std::string styles_with(std::string_view id, std::string_view name) {
    return fmt::format(
        R"(<?xml version="1.0"?><w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
        R"(<w:style w:type="paragraph" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)"
        R"(<w:style w:type="paragraph" w:styleId="{}"><w:name w:val="{}"/></w:style></w:styles>)",
        id, name);
}

// Starts from the general office package and overwrites its parts by position, then adds the two
// parts that the styles need. The result can still be changed before it is built, which
// docx_entry_names uses to damage single entries.
std::vector<testzip::Entry> docx_entries(const DocxParts& d) {
    std::vector<testzip::Entry> e = testzip::office_entries();
    // Drops whatever follows the first three entries, so the two added below come right after the
    // main part. The writes by index depend on this order: 1 is the package relationships, 2 the
    // main document.
    e.resize(3);
    e[1].data = fmt::format(
        R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="{}"/>)"
        R"(</Relationships>)",
        d.main_target);
    e[2].data = d.document;
    // Added empty and filled through back(), so the fields not named here keep the defaults of
    // Entry.
    e.push_back({});
    e.back().name = "word/_rels/document.xml.rels";
    e.back().data = fmt::format(
        R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="{}"/>)"
        R"(</Relationships>)",
        d.styles_target);
    e.push_back({});
    e.back().name = "word/styles.xml";
    // The default has the plain id and name Fancy, so the op `style p1 Fancy` finds its style
    // unless the fixture brings its own styles.
    e.back().data = d.styles.empty() ? styles_with("Fancy", "Fancy") : d.styles;
    return e;
}

std::string docx(const DocxParts& d) { return testzip::build(docx_entries(d)); }

// One document for most of the Word cases: the same text as paragraph p1 and in the only cell of
// table t1, then a picture, img1, with controls in its name and alt text. The controls are raw
// bytes in the XML, and the see cases expect status 0, so the reader has to accept them and the
// output has to escape them.
std::string docx_texts() {
    DocxParts d;
    std::string text = fmt::format("Dear {}reader{}, see {}", CLEAR, CLIPBOARD, C1);
    // The order matters to the cases: the text paragraph has to stay first, since `p1` is expected
    // to show it.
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

// The controls are in the style's id while its name stays plain, so an op can ask for Fancy and
// the controls come back from the file rather than from what was typed. The tab matters too:
// first_raw_control accepts no control but LF, so a raw tab from this id fails the test.
std::string docx_style_ids() {
    DocxParts d;
    d.styles = styles_with(fmt::format("Fa{}n\tcy{}", CLIPBOARD, C1), "Fancy");
    return docx(d);
}

// The package relationship names a part that isn't in the zip, so opening the file is refused and
// the message has to quote the target, both C0 and C1 controls escaped.
std::string docx_main_target() {
    DocxParts d;
    d.main_target = fmt::format("word/doc{}{}.xml", CLEAR, C1);
    return docx(d);
}

// Here the main part is found and only the styles are missing, so the case reaches the target
// through an op that needs them, `style p1 Fancy`.
std::string docx_styles_target() {
    DocxParts d;
    d.styles_target = fmt::format("sty{}les.xml", CLIPBOARD);
    return docx(d);
}

// Entry names: the same name twice, a local header naming another file, and
// an entry whose stated size runs into the next one.
std::string docx_entry_names(int fault) {
    // Begins with a sound package and adds an extra picture entry, so the fault chosen by the
    // number is the one thing wrong with it. A number other than 0, 1 or 2 gives a package with
    // the extra entry and no fault.
    std::vector<testzip::Entry> e = docx_entries(DocxParts{});
    testzip::Entry extra;
    extra.name = fmt::format("word/media/a{}{}.png", CLEAR, C1);
    // The name has bytes beyond ASCII. A zip reader takes a name as UTF-8 when the entry's flag
    // says so; under an older code page the C1 bytes would turn into other characters.
    extra.utf8_flag = true;
    extra.data = "png";
    e.push_back(extra);
    if (fault == 0) e.push_back(extra);
    if (fault == 1) e.back().local_name = fmt::format("other{}.png", CLEAR);
    // The data is the three bytes of `png`, but 200 are claimed, which reaches past the start of
    // the next entry. That is why a second entry has to follow. It is copied from the unchanged
    // `extra`, so its own size is right, and its name differs so the case can tell that it is the
    // one reported.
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
    // Three cells in a row: A1 with text and controls, B1 with controls alone, and C1 with a
    // formula. The formula quotes the first sheet's name, controls included, so it has to be
    // spelled exactly as in the table below or it would refer to no sheet.
    std::string texts = odstest::str(fmt::format("Dear{}", C1)) + odstest::str(std::string(C1)) +
                        R"(<table:table-cell table:formula="of:=[$'Lo)" + std::string(C1) +
                        R"('.A1]" office:value-type="string"><text:p>)" + std::string(C1) + "</text:p></table:table-cell>";
    // Protection gives the refusal of `clear s1.A1`, whose message names the sheet. The second
    // sheet is left open, so the dry run can set and clear cells there.
    std::string sheets = odstest::table(fmt::format("Lo{}", C1), odstest::row(odstest::str("a")), R"( table:protected="true")") +
                         odstest::table(fmt::format("T{}", C1), odstest::row(texts));
    return testzip::build(odstest::entries(odstest::content(sheets)));
}

// The entries with every `from` in the named entry's data made `to`.
std::string with_replaced(std::vector<testzip::Entry> e, std::string_view entry, std::string_view from,
                          std::string_view to) {
    // Works on its own copy of the entries. An entry name or a `from` that doesn't occur changes
    // nothing and reports nothing, so a fixture that relies on this would then yield an undamaged
    // package and its refusal case would fail on the exit status.
    for (testzip::Entry& x : e) {
        if (x.name != entry) continue;
        // The search goes on behind the text just put in, not at its start, so a `to` that
        // contains `from` can't be replaced again without end.
        for (std::size_t at = x.data.find(from); at != std::string::npos; at = x.data.find(from, at + to.size()))
            x.data.replace(at, from.size(), to);
    }
    return testzip::build(e);
}

// A workbook whose sheet names, shared and inline strings, formula, error,
// number format code and table name carry the controls; a second sheet is
// a chart sheet with a control in its name.
xlsxtest::Book xlsx_book() {
    // Each kind of control goes to a different cell, so a case that zooms on one cell tests one
    // way of storing a value. A1 and D1 hold no control themselves: they point to the shared
    // string and the number format set up further down.
    xlsxtest::Book b;
    // The four arguments fill the row from left to right: C1 goes into the inline string of B1,
    // CLIPBOARD into the formula of C1, and CLEAR into the error of E1 and the formula string of
    // F1.
    xlsxtest::Sheet s{fmt::format("S{}x", CLEAR),
                      xlsxtest::sheet_xml(
                          fmt::format(R"(<row r="1"><c r="A1" t="s"><v>0</v></c>)"
                                      R"(<c r="B1" t="inlineStr"><is><t>in{}line</t></is></c>)"
                                      R"(<c r="C1"><f>"a{}"&amp;A1</f><v>1</v></c>)"
                                      R"(<c r="D1" s="1"><v>5</v></c><c r="E1" t="e"><v>#{}</v></c>)"
                                      R"(<c r="F1" t="str"><v>str{}</v></c></row>)",
                                      C1, CLIPBOARD, CLEAR, CLEAR))};
    // The target is relative to the sheet's folder, `xl/worksheets`, so it leads to
    // `xl/tables/table1.xml`, the part added below under that full name.
    s.rels = {{"t1", "table", "../tables/table1.xml"}};
    b.sheets.push_back(s);
    // It comes second, so the cases reach it as s2. It has no cells to set, and `set s2.A1 1` is
    // expected to be refused.
    b.sheets.push_back({fmt::format("C{}", C1), "", "chartsheet"});
    b.parts = {{"xl/tables/table1.xml", fmt::format(R"(<table displayName="T{}" ref="A3:B4"/>)", CLEAR)}};
    // A1 is of type `s` with value 0, an index into the list below, so the list needs at least
    // this one string.
    b.with_shared_strings = true;
    b.shared_strings = {fmt::format("Dear {}reader{}", CLEAR, CLIPBOARD)};
    // D1 has `s="1"`, the second of the two cell formats listed, and that one uses number format
    // 164, whose code carries the control. Ids below 164 are kept for built-in formats, so a
    // custom code can't take a lower one.
    b.styles = xlsxtest::styles_xml({{164, fmt::format("0.0{}", CLEAR)}}, {"0", "164"});
    return b;
}

std::string xlsx_texts() { return xlsxtest::book_bytes(xlsx_book()); }

// The start tag `sheetData` has the control in its name and the end tag doesn't, so the two don't
// match. The cases name s1 to make the run read this sheet's XML.
std::string xlsx_tag_names() {
    xlsxtest::Book b;
    b.sheets.push_back({"Sheet1", fmt::format("<worksheet><sheetData{}></sheetData></worksheet>", CLEAR)});
    return xlsxtest::book_bytes(b);
}

// The first sheet's relationship names a part that isn't there.
std::string xlsx_sheet_target() {
    // The sheet's part stays under its old name and only the link to it changes. This needs the
    // workbook relationships to spell the target exactly as `worksheets/sheet1.xml`.
    return with_replaced(xlsxtest::book_entries(xlsx_book()), "xl/_rels/workbook.xml.rels",
                         "worksheets/sheet1.xml", fmt::format("worksheets/sh{}eet{}.xml", CLEAR, C1));
}

// A deck whose text, placeholder type, picture alt text and name, table cell,
// colour and notes carry the controls.
pptxtest::DeckSpec pptx_deck() {
    using namespace pptxtest;
    // The cases count on the order of the shapes: sl1.sh1 is the text, sh2 the box with the
    // colour, sh3 the picture and sh4 the table. A shape put in between would shift the refs after
    // it.
    std::string text = fmt::format("Dear {}reader{}, see {}", CLEAR, CLIPBOARD, C1);
    DeckSpec d;
    d.slides = {{slide(sp(para(text), fmt::format("ti{}tle", CLEAR)) +
                       sp(fmt::format("<a:p><a:r><a:rPr><a:solidFill><a:srgbClr val=\"{}\"/></a:solidFill>"
                                      "</a:rPr><a:t>r</a:t></a:r></a:p>",
                                      CLIPBOARD),
                          "", "Box", 3) +
                       pic(fmt::format("alt{}", C1), fmt::format("pic{}", CLEAR)) +
                       table(row(cell(para(fmt::format("c{}ell", CLEAR)))))),
                 notes_page(sp(para(fmt::format("n{}ote", C1)), "body"))}};
    return d;
}

std::string pptx_texts() { return pptxtest::deck_bytes(pptx_deck()); }

std::string pptx_tag_names() {
    pptxtest::DeckSpec d;
    d.slides = {{fmt::format("<p:sld{}/>", CLEAR), std::nullopt}};
    return pptxtest::deck_bytes(d);
}

// The deck is otherwise the one of pptx_texts, so the refusal comes from the content type, and
// both see and do have to quote it escaped.
std::string pptx_content_type() {
    pptxtest::DeckSpec d = pptx_deck();
    d.content_type = fmt::format("application/x{}{}", CLEAR, C1);
    return pptxtest::deck_bytes(d);
}

// Only the relationship is changed, so the presentation asks for a slide part that isn't there. It
// needs deck_entries to write the target as `slides/slide1.xml`.
std::string pptx_slide_target() {
    return with_replaced(pptxtest::deck_entries(pptx_deck()), "ppt/_rels/presentation.xml.rels",
                         "slides/slide1.xml", fmt::format("slides/sl{}ide{}.xml", CLIPBOARD, C1));
}

// C0 controls can only come into OpenDocument text as character references
// (the reader meets them though XML 1.0 forbids them); C1 controls are plain
// UTF-8.
constexpr std::string_view REF_CLEAR = "&#x1B;[2J";
// Once the references are resolved this is the same text as CLIPBOARD, so the OpenDocument cases
// expect the same escaped forms as the others.
constexpr std::string_view REF_CLIPBOARD = "&#x1B;]52;c;cXVpcmVwYWQ=&#x7;";

// A text document whose paragraph, cell, frame name, alt text and style
// names carry the controls.
std::string odt_texts() {
    using namespace odttest;
    // The pieces of the body follow the refs in the cases: p1 is the text, t1 the table, img1 the
    // frame, and the third body paragraph, `keep`, is the plain one that the style ops change.
    std::string text = fmt::format("Dear {}reader{}, see {}", REF_CLEAR, REF_CLIPBOARD, C1);
    std::string body =
        fmt::format("<text:p text:style-name=\"S{}\">{}</text:p>", C1, text) +
        fmt::format("<table:table><table:table-row><table:table-cell>{}</table:table-cell></table:table-row>"
                    "</table:table>",
                    para(text)) +
        para(fmt::format("<draw:frame draw:name=\"pic{}\"><draw:image/><svg:title>alt{}</svg:title></draw:frame>",
                         REF_CLEAR, C1)) +
        para("keep");
    // The style of the first paragraph. Its name has to match the `text:style-name` above byte for
    // byte, controls included.
    std::string automatic = fmt::format("<style:style style:name=\"S{}\" style:family=\"paragraph\"/>", C1);
    // The style's own name is plain and its display name carries the controls. An op can therefore
    // ask for Fancy, while the reply shows the display name and has to escape it; the refused
    // style op lists it too.
    std::string common = fmt::format(
        "<style:style style:name=\"Fancy\" style:display-name=\"Fa{}ncy{}\" style:family=\"paragraph\"/>",
        REF_CLIPBOARD, C1);
    return testzip::build(entries(content(body, automatic), styles(common)));
}

// The control is raw, not a character reference, because a reference can't stand in a tag name.
// The plain end tag then doesn't match.
std::string odt_tag_names() {
    return testzip::build(odttest::entries(odttest::content(fmt::format("<text:p{}>x</text:p>", CLEAR))));
}

// The content is sound and no styles are given; the mimetype alone makes both see and do refuse
// the file.
std::string odt_mimetype() {
    return testzip::build(odttest::entries(odttest::content(odttest::para("x")), std::nullopt,
                                           fmt::format("application/x{}{}", CLEAR, C1)));
}

// A spreadsheet whose sheet name, string cell, number's shown text,
// formula and date carry the controls.
std::string ods_texts() {
    using namespace odstest;
    // A1 is a string, B1 a number whose shown text differs from its value, and C1 a date with a
    // formula. In C1 the formula takes the first two arguments and the date the third. The
    // formula's quotes and ampersand are written as entities because it stands in an attribute.
    return testzip::build(entries(content(
        table(fmt::format("S{}{}", REF_CLEAR, C1),
              row(str(fmt::format("Dear {}reader{}", REF_CLEAR, REF_CLIPBOARD)) +
                  fmt::format(R"(<table:table-cell office:value-type="float" office:value="1"><text:p>1{}</text:p></table:table-cell>)",
                              REF_CLEAR) +
                  fmt::format(R"(<table:table-cell table:formula="of:=&quot;{}&quot;&amp;[.A1]{}" office:value-type="date" office:date-value="2024{}"/>)",
                              REF_CLIPBOARD, C1, REF_CLEAR))))));
}

// A start tag with the control in its name, ended by the plain name, at the level of the sheet
// itself.
std::string ods_tag_names() {
    return testzip::build(odstest::entries(odstest::content(fmt::format("<table:table{}></table:table>", CLEAR))));
}

// Right-to-left override and isolate with their closers: a terminal that
// honours them shows "evil.exe" as "exe.live" and the like; the right-to-left,
// left-to-right and Arabic letter marks reorder what is around them too.
constexpr std::string_view BIDI = "\u202Eexe.live\u202C\u2067x\u2069\u200Fy\u200Ez\u061C";
constexpr std::string_view BIDI_SHOWN =
    "\\u{202E}exe.live\\u{202C}\\u{2067}x\\u{2069}\\u{200F}y\\u{200E}z\\u{61C}";

// Bidirectional controls in a paragraph and a table cell.
std::string docx_bidi() {
    // The paragraph starts with `Pay ` so that an op can replace that word while the marks behind
    // it stay and must still be escaped in the reply.
    DocxParts d;
    d.document = docxtest::document(docxtest::para(fmt::format("Pay {}", BIDI)) +
                                    docxtest::table(docxtest::row(docxtest::cell(docxtest::para(std::string(BIDI))))));
    return docx(d);
}

// A workbook whose sheet name and shared string carry them.
std::string xlsx_bidi() {
    // The sheet's name is shown by the refusal for an unknown sheet, and the shared string by the
    // zoom on A1, so both ways out of the file are covered.
    xlsxtest::Book b;
    b.sheets.push_back({fmt::format("S{}", BIDI), xlsxtest::sheet_xml(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)")});
    b.with_shared_strings = true;
    b.shared_strings = {fmt::format("Pay {}", BIDI)};
    return xlsxtest::book_bytes(b);
}

std::string pptx_bidi() {
    // Text and notes both carry the marks, because the notes are shown through their own ref,
    // `sl1.notes`.
    pptxtest::DeckSpec d;
    d.slides = {{pptxtest::slide(pptxtest::sp(pptxtest::para(fmt::format("Pay {}", BIDI)))),
                 pptxtest::notes_page(pptxtest::sp(pptxtest::para(std::string(BIDI)), "body"))}};
    return pptxtest::deck_bytes(d);
}

std::string odt_bidi() {
    return testzip::build(odttest::entries(odttest::content(odttest::para(fmt::format("Pay {}", BIDI)))));
}

std::string ods_bidi() {
    using namespace odstest;
    // The same two places as in the Excel fixture, the sheet's name and the text of A1. The marks
    // are allowed in XML, so they need no character references.
    return testzip::build(entries(content(table(fmt::format("S{}", BIDI), row(str(fmt::format("Pay {}", BIDI)))))));
}

// A PDF text, as a UTF-16BE text string: <FEFF...>.
std::string pdf_text_string(std::string_view utf8) {
    // FEFF is the byte order mark by which a PDF reader knows a text string as UTF-16BE. The angle
    // brackets make it a hex string, so nothing in the text needs escaping, not even parentheses.
    std::string out = "<FEFF";
    std::size_t i = 0;
    while (i < utf8.size()) {
        // Moves `i` past the code point it returns, which is what ends the loop.
        char32_t cp = lib::next_code_point(utf8, i);
        if (cp >= 0x10000) {
            // Above U+FFFF the code point is split into a surrogate pair. For U+1F600 the rest is
            // F600; its upper ten bits are 3D and its lower ten 200, which gives D83D and DE00.
            cp -= 0x10000;
            out += fmt::format("{:04X}{:04X}", 0xD800 + (cp >> 10), 0xDC00 + (cp & 0x3FF));
        } else {
            // Four digits for each unit, so `P` becomes 0050. The cast is needed because fmt is to
            // print a number, not a character.
            out += fmt::format("{:04X}", static_cast<std::uint32_t>(cp));
        }
    }
    return out + ">";
}

// A form of one text field whose name and value carry them.
std::string pdf_bidi() {
    // Written by hand because the references have to agree with the object numbers: the catalog
    // points to the page tree 2 and the form 4, and both the form and the page point to the field
    // 5.
    testpdf::Builder w;
    w.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>");
    w.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Annots [5 0 R] >>");
    // The field's default appearance names the font Helv, which the form's resources tie to object
    // 6. A size of 0 lets the reader choose the size to fit the field.
    w.object(4, "<< /Fields [5 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 6 0 R >> >> >>");
    // Field and widget are one dictionary here, which is why object 5 is listed both in the form's
    // Fields and in the page's Annots. The name begins with N and the value with `Pay `, each
    // followed by the marks.
    w.object(5, fmt::format("<< /FT /Tx /T {} /V {} /Rect [10 10 200 30] /Type /Annot /Subtype /Widget /P 3 0 R >>",
                            pdf_text_string(fmt::format("N{}", BIDI)), pdf_text_string(fmt::format("Pay {}", BIDI))));
    w.object(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    // Comes after the last object, since the table records where each one starts. Size is the
    // highest object number plus one, so adding an object 7 means raising it to 8.
    w.finish(w.xref_table("/Size 7 /Root 1 0 R"));
    return w.bytes;
}

// A presentation whose slide text carries C0 controls (as character
// references), C1 controls and bidirectional controls.
std::string odp_texts() {
    // Two paragraphs in one frame: the cases find the terminal controls in p1 and the
    // bidirectional ones in p2, so `sub sl1.sh1.p2` can edit the second by itself.
    return testzip::build(odptest::entries(odptest::content(odptest::page(odptest::text_frame(
        odptest::para(fmt::format("Dear {}reader{}, see {}", "&#x1B;[2J", "&#x1B;]52;c;cXVpcmVwYWQ=&#x7;", C1)) +
        odptest::para(fmt::format("Pay {}", BIDI)))))));
}

// An op that writes a long refused text: the error echoes the op cut.
std::string long_refused_op(std::string_view ref) {
    // The text is 32,768 letters with a control at the very end. An error that echoed the op whole
    // would go far beyond the 1000 bytes allowed to these cases, which look for the op's opening
    // and can't see its end.
    return fmt::format("replace {} '{}\x01'", ref, std::string(32768, 'a'));
}

// A ref far longer than any error should echo.
std::string long_ref(std::string_view head, char fill, std::string_view tail = "") {
    // With 131,072 fill characters the op is too long for a command line, so the test sends it
    // through standard input. That works for do; the see cases build shorter refs of 20,000
    // characters themselves.
    return fmt::format("{}{}{}", head, std::string(131072, fill), tail);
}

// One run of quirepad and what it must give. The table fills the fields by position, so a new
// field belongs at the end, with a default, or the rows shift.
struct Case {
    std::string what;
    // A bare name without a folder, since the run takes place in the scratch folder and prints the
    // name as it was given. It is UTF-8 and may hold controls itself.
    std::string file_name;                 // written in a scratch folder
    // When null, no file is written and the arguments go out unchanged, as for a missing file or
    // an unsupported type.
    std::function<std::string()> fixture;  // the file's bytes
    std::vector<std::string> args;         // "FILE" stands for the file
    int status;                            // 0 for a success path, 1 for a refusal
    // Looked for in standard output and standard error joined, so a row doesn't say which of the
    // two it expects. It has to match to the letter.
    std::string shows;                     // an escaped form the run must print
    bool read_only = false;                // the file is made read-only first
    std::size_t max_output = 0;            // when not 0: the most bytes out and err may hold
};

// Rows may share a file name, because the test writes the file anew for each row that has a
// fixture. Fixtures are kept as functions and run when their row comes up, while the arguments,
// long ones included, are built with the table.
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
        {"xlsx texts, see", "t.xlsx", xlsx_texts, {"see", "FILE"}, 0, "S\\u{1B}[2Jx"},
        {"xlsx shared string", "t.xlsx", xlsx_texts, {"see", "FILE", "s1.A1"}, 0, "Dear \\u{1B}[2Jreader\\u{1B}]52;"},
        {"xlsx inline string", "t.xlsx", xlsx_texts, {"see", "FILE", "s1.B1"}, 0, "in\\u{9B}2J"},
        {"xlsx formula", "t.xlsx", xlsx_texts, {"see", "FILE", "s1.C1"}, 0, "a\\u{1B}]52;"},
        {"xlsx number format", "t.xlsx", xlsx_texts, {"see", "FILE", "s1.D1"}, 0, "0.0\\u{1B}[2J"},
        {"xlsx error value", "t.xlsx", xlsx_texts, {"see", "FILE", "s1.E1"}, 0, "#\\u{1B}[2J"},
        {"xlsx formula string", "t.xlsx", xlsx_texts, {"see", "FILE", "s1.F1"}, 0, "str\\u{1B}[2J"},
        {"xlsx chart sheet", "t.xlsx", xlsx_texts, {"see", "FILE", "s2"}, 0, "C\\u{9B}"},
        {"xlsx texts, do", "t.xlsx", xlsx_texts, {"do", "FILE", "set s1.A1 'plain'; set s1.G1 =C1", "--dry"}, 0, "~ s1.A1"},
        {"xlsx sheet names, refused do", "t.xlsx", xlsx_texts, {"do", "FILE", "set Nope!A1 1"}, 1, "S\\u{1B}[2Jx"},
        {"xlsx chart sheet, refused do", "t.xlsx", xlsx_texts, {"do", "FILE", "set s2.A1 1"}, 1, "error: "},
        {"xlsx mismatched tag", "tag.xlsx", xlsx_tag_names, {"see", "FILE", "s1"}, 1, "sheetData\\u{1B}[2J"},
        {"xlsx mismatched tag, do", "tag.xlsx", xlsx_tag_names, {"do", "FILE", "set s1.A1 1"}, 1, "sheetData\\u{1B}[2J"},
        {"xlsx sheet target", "r.xlsx", xlsx_sheet_target, {"see", "FILE", "s1"}, 1, "sh\\u{1B}[2Jeet\\u{9B}"},
        {"xlsx sheet target, do", "r.xlsx", xlsx_sheet_target, {"do", "FILE", "set s1.A1 1"}, 1, "sh\\u{1B}[2Jeet\\u{9B}"},
        {"pptx texts, see", "t.pptx", pptx_texts, {"see", "FILE"}, 0, "sh1 ti\\u{1B}[2Jtle \"Dear \\u{1B}[2Jreader"},
        {"pptx texts, zoom", "t.pptx", pptx_texts, {"see", "FILE", "sl1.sh1"}, 0, "p1 \"Dear \\u{1B}[2Jreader"},
        {"pptx runs and colour", "t.pptx", pptx_texts, {"see", "FILE", "sl1.sh2.p1"}, 0, "\\u{1B}]52;"},
        {"pptx picture", "t.pptx", pptx_texts, {"see", "FILE", "sl1.sh3"}, 0, "pic\\u{1B}[2J"},
        {"pptx table", "t.pptx", pptx_texts, {"see", "FILE", "sl1.sh4"}, 0, "c\\u{1B}[2Jell"},
        {"pptx notes", "t.pptx", pptx_texts, {"see", "FILE", "sl1.notes"}, 0, "n\\u{9B}2J"},
        {"pptx texts, do", "t.pptx", pptx_texts, {"do", "FILE", "replace sl1.sh1.p1 'plain'; sub sl1.sh4.r1.c1 'ell' 'x'", "--dry"}, 0, "~ sl1.sh1.p1"},
        {"pptx texts, refused do", "t.pptx", pptx_texts, {"do", "FILE", "sub sl1 'absent' 'x'"}, 1, "error: "},
        {"pptx mismatched tag", "tag.pptx", pptx_tag_names, {"see", "FILE"}, 1, "<sld\\u{1B}[2J>"},
        {"pptx mismatched tag, do", "tag.pptx", pptx_tag_names, {"do", "FILE", "replace sl1.sh1 'x'"}, 1, "<sld\\u{1B}[2J>"},
        {"pptx content type", "c.pptx", pptx_content_type, {"see", "FILE"}, 1, "application/x\\u{1B}[2J\\u{9B}"},
        {"pptx content type, do", "c.pptx", pptx_content_type, {"do", "FILE", "replace sl1.sh1 'x'"}, 1, "application/x\\u{1B}[2J\\u{9B}"},
        {"pptx slide target", "r.pptx", pptx_slide_target, {"see", "FILE"}, 1, "sl\\u{1B}]52;"},
        {"pptx slide target, do", "r.pptx", pptx_slide_target, {"do", "FILE", "replace sl1.sh1 'x'"}, 1, "sl\\u{1B}]52;"},
        {"odt texts, see", "t.odt", odt_texts, {"see", "FILE"}, 0, "Dear \\u{1B}[2Jreader"},
        {"odt texts, zoom", "t.odt", odt_texts, {"see", "FILE", "p1"}, 0, "\\u{9B}2J"},
        {"odt table, zoom", "t.odt", odt_texts, {"see", "FILE", "t1"}, 0, "\\u{1B}]52;"},
        {"odt image names", "t.odt", odt_texts, {"see", "FILE", "img1"}, 0, "pic\\u{1B}[2J"},
        {"odt texts, do", "t.odt", odt_texts, {"do", "FILE", "replace p1 'plain'; sub t1.r1.c1 'Dear' 'Hi'", "--dry"}, 0, "~ p1"},
        {"odt style names, style", "t.odt", odt_texts, {"do", "FILE", "style p3 Fancy", "--dry"}, 0, "fa\\u{1B}]52;"},
        {"odt style names, refused style", "t.odt", odt_texts, {"do", "FILE", "style p3 Plain"}, 1, "Fa\\u{1B}]52;"},
        {"odt texts, refused do", "t.odt", odt_texts, {"do", "FILE", "sub p1 'absent' 'x'"}, 1, "error: "},
        {"odt mismatched tag", "tag.odt", odt_tag_names, {"see", "FILE"}, 1, "text:p\\u{1B}[2J"},
        {"odt mismatched tag, do", "tag.odt", odt_tag_names, {"do", "FILE", "replace p1 'x'"}, 1, "text:p\\u{1B}[2J"},
        {"odt mimetype", "m.odt", odt_mimetype, {"see", "FILE"}, 1, "application/x\\u{1B}[2J\\u{9B}"},
        {"odt mimetype, do", "m.odt", odt_mimetype, {"do", "FILE", "replace p1 'x'"}, 1, "application/x\\u{1B}[2J\\u{9B}"},
        {"ods texts, see", "t.ods", ods_texts, {"see", "FILE"}, 0, "S\\u{1B}[2J\\u{9B}"},
        {"ods string cell", "t.ods", ods_texts, {"see", "FILE", "s1.A1"}, 0, "Dear \\u{1B}[2Jreader\\u{1B}]52;"},
        {"ods shown number", "t.ods", ods_texts, {"see", "FILE", "s1.B1"}, 0, "\\u{1B}[2J"},
        {"ods formula and date", "t.ods", ods_texts, {"see", "FILE", "s1.C1"}, 0, "\\u{1B}]52;"},
        {"ods sheet names, refused see", "t.ods", ods_texts, {"see", "FILE", "Nope!A1"}, 1, "error: "},
        {"ods texts, do", "t.ods", ods_texts, {"do", "FILE", "set s1.A1 1", "--dry"}, 0, "dry run"},
        {"ods mismatched tag", "tag.ods", ods_tag_names, {"see", "FILE"}, 1, "table:table\\u{1B}[2J"},
        // What the user typed comes back escaped and cut: the op of a
        // refused do, a bad ref or range of see and of do.
        {"docx op echo", "t.docx", docx_texts, {"do", "FILE", "replace p1 'a\x1B[31mRED\x01'"}, 1, "op 1 `replace p1 'a\\u{1B}[31mRED\\u{01}'`"},
        {"docx bad ref, see", "t.docx", docx_texts, {"see", "FILE", "p1\x1B[2J"}, 1, "bad ref 'p1\\u{1B}[2j'"},
        {"docx bad ref, do", "t.docx", docx_texts, {"do", "FILE", "replace t1.r1.c1.x\xC2\x9B 'y'"}, 1, "bad ref 't1.r1.c1.x\\u{9B}'"},
        {"docx cell ref", "t.docx", docx_texts, {"see", "FILE", "t1.r1\x1B"}, 1, "\\u{1B}"},
        {"docx bad range", "t.docx", docx_texts, {"see", "FILE", "p1:p\x1B[2J"}, 1, "bad range 'p1:p\\u{1B}[2J'"},
        {"docx unknown verb", "t.docx", docx_texts, {"do", "FILE", "re\x1B[2Jplace p1 'x'"}, 1, "re\\u{1B}[2Jplace"},
        {"quoted verb", "t.docx", docx_texts, {"do", "FILE", "'se\x1B[2Jt' p1 x"}, 1, "got 'se\\u{1B}[2Jt'"},
        {"docx long refused op", "t.docx", docx_texts, {"do", "FILE", long_refused_op("p1")}, 1, "op 1 `replace p1 'aaa", false, 1000},
        {"xlsx op echo", "t.xlsx", xlsx_texts, {"do", "FILE", "set s1.A1 'x\x1B[2J'"}, 1, "\\u{1B}[2J"},
        {"xlsx long refused op", "t.xlsx", xlsx_texts, {"do", "FILE", fmt::format("set s1.A1 '{}\x01'", std::string(32768, 'a'))}, 1, "op 1 `set s1.A1 'aaa", false, 1000},
        {"pptx op echo", "t.pptx", pptx_texts, {"do", "FILE", "replace sl1.sh1 'a\x1B[31mRED'; replace sl1.sh1 'b'"}, 1, "'a\\u{1B}[31mRED'"},
        {"pptx bad ref, see", "t.pptx", pptx_texts, {"see", "FILE", "sl1.\x1B]0;t\x07"}, 1, "bad ref 'sl1.\\u{1B}]0;t\\u{07}'"},
        {"pptx table ref", "t.pptx", pptx_texts, {"see", "FILE", "sl1.sh4.x\x1B"}, 1, "bad ref 'sl1.sh4.x\\u{1B}'"},
        {"pptx bad range", "t.pptx", pptx_texts, {"see", "FILE", "sl1:sl\x1B[2J"}, 1, "bad range 'sl1:sl\\u{1B}[2J'"},
        {"pptx long refused op", "t.pptx", pptx_texts, {"do", "FILE", long_refused_op("sl1.sh1")}, 1, "op 1 `replace sl1.sh1 'aaa", false, 1000},
        {"odt op echo", "t.odt", odt_texts, {"do", "FILE", "replace p1 'a\x1B[31mRED\x01'"}, 1, "'a\\u{1B}[31mRED\\u{01}'"},
        {"odt bad ref", "t.odt", odt_texts, {"do", "FILE", "delete p\x1B[2J"}, 1, "bad ref 'p\\u{1B}[2j'"},
        {"odt bad range", "t.odt", odt_texts, {"see", "FILE", "p1:p\xC2\x9B"}, 1, "bad range 'p1:p\\u{9B}'"},
        {"odt long refused op", "t.odt", odt_texts, {"do", "FILE", long_refused_op("p1")}, 1, "op 1 `replace p1 'aaa", false, 1000},
        {"ods op echo", "t.ods", ods_texts, {"do", "FILE", "set s1.A1 'x\x1B[2J'"}, 1, "\\u{1B}[2J"},
        {"odp texts, see", "t.odp", odp_texts, {"see", "FILE"}, 0, "Dear \\u{1B}[2Jreader"},
        {"odp texts, zoom", "t.odp", odp_texts, {"see", "FILE", "sl1.sh1"}, 0, "\\u{1B}]52;"},
        {"odp texts, do", "t.odp", odp_texts, {"do", "FILE", "sub sl1 'Dear' 'Hi'", "--dry"}, 0, "~ sl1.sh1.p1 \"Hi \\u{1B}[2J"},
        {"odp op echo", "t.odp", odp_texts, {"do", "FILE", "replace sl1.sh1 'a\x1B[31mRED\x01'"}, 1, "'a\\u{1B}[31mRED\\u{01}'"},
        {"odp bad ref", "t.odp", odp_texts, {"see", "FILE", "sl1.\x1B[2J"}, 1, "bad ref 'sl1.\\u{1B}[2J'"},
        {"odp bad range", "t.odp", odp_texts, {"see", "FILE", "sl1:sl\x1B[2J"}, 1, "bad range 'sl1:sl\\u{1B}[2J'"},
        {"odp long refused op", "t.odp", odp_texts, {"do", "FILE", long_refused_op("sl1.sh1")}, 1, "op 1 `replace sl1.sh1 'aaa", false, 1000},
        // Bidirectional controls in what a file holds.
        {"docx bidi, see", "b.docx", docx_bidi, {"see", "FILE"}, 0, std::string(BIDI_SHOWN)},
        {"docx bidi, zoom", "b.docx", docx_bidi, {"see", "FILE", "t1"}, 0, std::string(BIDI_SHOWN)},
        {"docx bidi, do", "b.docx", docx_bidi, {"do", "FILE", "sub p1 'Pay' 'Owe'", "--dry"}, 0, std::string(BIDI_SHOWN)},
        {"xlsx bidi, see", "b.xlsx", xlsx_bidi, {"see", "FILE"}, 0, std::string(BIDI_SHOWN)},
        {"xlsx bidi, zoom", "b.xlsx", xlsx_bidi, {"see", "FILE", "s1.A1"}, 0, std::string(BIDI_SHOWN)},
        {"xlsx bidi sheet, refused do", "b.xlsx", xlsx_bidi, {"do", "FILE", "set Nope!A1 1"}, 1, std::string(BIDI_SHOWN)},
        {"pptx bidi, see", "b.pptx", pptx_bidi, {"see", "FILE"}, 0, std::string(BIDI_SHOWN)},
        {"pptx bidi notes", "b.pptx", pptx_bidi, {"see", "FILE", "sl1.notes"}, 0, std::string(BIDI_SHOWN)},
        {"pptx bidi, do", "b.pptx", pptx_bidi, {"do", "FILE", "sub sl1 'Pay' 'Owe'", "--dry"}, 0, std::string(BIDI_SHOWN)},
        {"odt bidi, see", "b.odt", odt_bidi, {"see", "FILE"}, 0, std::string(BIDI_SHOWN)},
        {"odt bidi, do", "b.odt", odt_bidi, {"do", "FILE", "sub p1 'Pay' 'Owe'", "--dry"}, 0, std::string(BIDI_SHOWN)},
        {"ods bidi, see", "b.ods", ods_bidi, {"see", "FILE"}, 0, std::string(BIDI_SHOWN)},
        {"ods bidi, zoom", "b.ods", ods_bidi, {"see", "FILE", "s1.A1"}, 0, std::string(BIDI_SHOWN)},
        {"ods bidi sheet, refused do", "b.ods", ods_bidi, {"do", "FILE", "set Nope!A1 1"}, 1, std::string(BIDI_SHOWN)},
        {"odp bidi, see", "t.odp", odp_texts, {"see", "FILE", "sl1"}, 0, std::string(BIDI_SHOWN)},
        {"odp bidi, do", "t.odp", odp_texts, {"do", "FILE", "sub sl1.sh1.p2 'Pay' 'Owe'", "--dry"}, 0, std::string(BIDI_SHOWN)},
        {"pdf bidi, see", "b.pdf", pdf_bidi, {"see", "FILE"}, 0, std::string(BIDI_SHOWN)},
        {"pdf bidi, zoom", "b.pdf", pdf_bidi, {"see", "FILE", "f1"}, 0, std::string(BIDI_SHOWN)},
        {"pdf bidi, do", "b.pdf", pdf_bidi, {"do", "FILE", "set f1 'Owe'", "--dry"}, 0, "~ f1"},
        {"pdf bidi, refused do", "b.pdf", pdf_bidi, {"do", "FILE", "set f1.x 'Owe'"}, 1, "error: "},
        // Bidirectional controls in what the user typed.
        {"docx bidi op echo", "t.docx", docx_texts, {"do", "FILE", fmt::format("replace p1 '{}\x01'", BIDI)}, 1, std::string(BIDI_SHOWN)},
        {"xlsx bidi op echo", "b.xlsx", xlsx_bidi, {"do", "FILE", fmt::format("set s1.A1 '{}\x01'", BIDI)}, 1, std::string(BIDI_SHOWN)},
        {"xlsx bidi ref", "b.xlsx", xlsx_bidi, {"see", "FILE", fmt::format("s1.A1{}", BIDI)}, 1, std::string(BIDI_SHOWN)},
        {"pptx bidi op echo", "b.pptx", pptx_bidi, {"do", "FILE", fmt::format("replace sl1.sh1 '{}\x01'", BIDI)}, 1, std::string(BIDI_SHOWN)},
        {"odt bidi op echo", "b.odt", odt_bidi, {"do", "FILE", fmt::format("replace p1 '{}\x01'", BIDI)}, 1, std::string(BIDI_SHOWN)},
        {"ods bidi ref", "b.ods", ods_bidi, {"do", "FILE", fmt::format("set s1.A1{} 1", BIDI)}, 1, std::string(BIDI_SHOWN)},
        {"odp bidi op echo", "t.odp", odp_texts, {"do", "FILE", fmt::format("replace sl1.sh1 '{}\x01'", BIDI)}, 1, std::string(BIDI_SHOWN)},
        {"pdf bidi op echo", "b.pdf", pdf_bidi, {"do", "FILE", fmt::format("set f1 '{}\x01'", BIDI)}, 1, std::string(BIDI_SHOWN)},
        {"pdf bidi field name", "b.pdf", pdf_bidi, {"see", "FILE", fmt::format("No{}", BIDI)}, 1, std::string(BIDI_SHOWN)},
        // A long ref comes back cut, on see (whose ref goes on the command
        // line, so it is shorter) and on do.
        {"docx long ref, see", "t.docx", docx_texts, {"see", "FILE", "p1:p" + std::string(20000, 'x')}, 1, "bad range 'p1:pxxx", false, 1000},
        {"xlsx long sheet name, see", "t.xlsx", xlsx_texts, {"see", "FILE", std::string(20000, 'Z') + "!A1"}, 1, "no sheet 'ZZZ", false, 1000},
        {"xlsx long cell ref, see", "t.xlsx", xlsx_texts, {"see", "FILE", "s1.A" + std::string(20000, '1')}, 1, "bad cell ref 'A111", false, 1000},
        {"xlsx long sheet name, do", "t.xlsx", xlsx_texts, {"do", "FILE", "set " + long_ref("", 'Z', "!A1") + " 1"}, 1, "no sheet 'ZZZ", false, 1000},
        {"xlsx long range, do", "t.xlsx", xlsx_texts, {"do", "FILE", "clear s1.A1:" + long_ref("B", '7', "x")}, 1, "bad cell ref 'A1:B777", false, 1000},
        {"xlsx long range of no sheet", "t.xlsx", xlsx_texts, {"do", "FILE", "set A" + long_ref("", '0', "1") + " 1"}, 1, "which sheet? write s1.A000", false, 1000},
        {"ods long sheet name, see", "t.ods", ods_texts, {"see", "FILE", std::string(20000, 'Z') + "!A1"}, 1, "no sheet 'ZZZ", false, 1000},
        {"ods long cell ref, do", "t.ods", ods_texts, {"do", "FILE", "set " + long_ref("s1.A", '1') + " 1"}, 1, "bad cell ref 'A111", false, 1000},
        {"pdf long range, see", "b.pdf", pdf_bidi, {"see", "FILE", "f1:f" + std::string(20000, 'x')}, 1, "bad range 'f1:fxxx", false, 1000},
        {"pdf long field number, see", "b.pdf", pdf_bidi, {"see", "FILE", "f" + std::string(20000, '9')}, 1, "no field ", false, 1000},
        {"pdf long field name, do", "b.pdf", pdf_bidi, {"do", "FILE", "set " + long_ref("", 'n') + " x"}, 1, "no field 'nnn", false, 1000},
        // A path of no supported type: the extension is echoed.
        {"unsupported type, controls", "", nullptr, {"see", "report.d\x1B[2J\xC2\x9B" "ocx"}, 1, "unsupported file type '.d\\u{1B}[2j\\u{9B}ocx'"},
        {"unsupported type, bidi", "", nullptr, {"do", "report.x\u202E\u200Fcod", "delete p1"}, 1, "unsupported file type '.x\\u{202E}\\u{200F}cod'"},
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
    // Checked first, because the walk below judges decoded code points. A lone byte 9B is no valid
    // UTF-8 and would have no code point to compare, yet an 8-bit terminal reads it as CSI.
    if (!lib::is_valid_utf8(text)) return "bytes that are not UTF-8";
    std::size_t i = 0;
    while (i < text.size()) {
        // Kept before decoding moves `i` on, so the message gives the byte where the control
        // starts. For the bytes 61 C2 9B it says `U+009B at byte 1`.
        std::size_t at = i;
        char32_t cp = lib::next_code_point(text, i);
        // The ranges are C0 without LF (tab and CR count as raw), DEL with C1, then the
        // bidirectional marks, the embeddings and overrides with their closer, and the isolates
        // with theirs. A new mark that the program escapes has to be added here as well, or a raw
        // one would go unnoticed.
        if ((cp < 0x20 && cp != '\n') || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E ||
            cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069))
            return fmt::format("U+{:04X} at byte {}", static_cast<std::uint32_t>(cp), at);
    }
    // Empty means nothing was found; the test compares with an empty string, so that a failure
    // prints which control it was and where.
    return {};
}

// Runs the whole table, one process per row. Each row is checked twice over: no raw control in
// either stream, and the escaped form present, so output that merely dropped the controls would
// not pass.
TEST(ControlChars, NeverReachTheTerminalRaw) {
    // Shared by the rows and used as the working directory of the runs, so files of earlier rows
    // are still there when a later one starts.
    const std::string dir = testfs::make_temp_dir("controls");
    ASSERT_FALSE(dir.empty());
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        // A copy, because the file name and the text for standard input are put in below and the
        // row itself is const.
        std::vector<std::string> args = c.args;
        if (c.fixture) {
            // Going through u8string tells the path that the bytes are UTF-8. On Windows a plain
            // char string would be read in the system's code page, and a name with C1 controls
            // would come out different.
            const fs::path file = fs::path(dir) / fs::path(std::u8string(c.file_name.begin(), c.file_name.end()));
            // The read-only row leaves its file locked, and the `--out` row after it uses the same
            // name. Without lifting the lock, the stream below could not open the file and the old
            // bytes would stay.
            if (fs::exists(file)) {
                ASSERT_TRUE(testfs::set_read_only(dir + "/" + c.file_name, false));
            }
            // The stream is a temporary, so it is flushed and closed at the end of this statement,
            // before the process starts. Binary mode keeps Windows from changing line ends inside
            // the package.
            std::ofstream(file, std::ios::binary) << c.fixture();
            // Set after the bytes are written, as the lock would stop the writing too.
            if (c.read_only) {
                ASSERT_TRUE(testfs::set_read_only(dir + "/" + c.file_name, true));
            }
            // Compares whole arguments, so a FILE inside an op's text would be left alone.
            for (std::string& a : args)
                if (a == "FILE") a = c.file_name;
        }
        // Windows takes at most 32,767 characters of command line: a longer
        // ops text goes in through standard input, as a user would pass it.
        std::string input;
        // The limit is below the 32,767 of the whole line, which leaves room for the other
        // arguments. The refused op on p1 has 32,782 characters and goes to standard input; a see
        // ref of about 20,000 stays where it is.
        for (std::string& a : args)
            if (a.size() > 30000) {
                // Moves the text out and leaves `-` in its place in one step. The loop ends here
                // because there is one standard input to fill.
                input = std::exchange(a, "-");
                break;
            }
        testproc::ProcessResult r = testproc::run_quirepad(args, input, dir);
        // If the program can't be started there is nothing to judge, so the test stops instead of
        // reporting the same failure for the remaining rows.
        ASSERT_EQ(r.spawn_error, "");
        // Tells a refusal from a success. Without it, a row that looks for something as short as
        // `error: ` or an escape could pass on the wrong path.
        EXPECT_EQ(r.exit_status, c.status) << r.out << r.err;
        // The two streams are checked apart, so the byte in the message counts from the start of
        // the stream that is printed with it.
        EXPECT_EQ(first_raw_control(r.out), "") << r.out;
        EXPECT_EQ(first_raw_control(r.err), "") << r.err;
        EXPECT_NE((r.out + r.err).find(c.shows), std::string::npos) << r.out << r.err;
        // Zero means no limit. Where one is set, it covers both streams together, so a long echo
        // can't hide in the one that the message isn't expected in.
        if (c.max_output) {
            EXPECT_LE(r.out.size() + r.err.size(), c.max_output);
        }
    }
    // The lock has to go before the folder does, since Windows refuses to delete a read-only file.
    // The result is dropped on purpose: failing to tidy up says nothing about the output tested.
    for (const Case& c : cases())
        if (c.read_only) (void)testfs::set_read_only(dir + "/" + c.file_name, false);
    // Selects the form of remove_all that reports through a code instead of throwing, so a folder
    // that can't be removed doesn't fail the test.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

}  // namespace
