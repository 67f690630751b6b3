// Every ref the full outline prints leads back to what it labels: for each
// document format, on the fixtures, the samples and packages built here, each
// labelled line of `see --full` is zoomed on with its whole ref (composed
// from its parents' refs where the outline nests them), and the zoom must
// succeed, name the ref and carry what the outline line showed of the part.
// Spreadsheets have their own round trip (sheet_ref_roundtrip_test.cpp).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "docx_test_util.hpp"
#include "roads/roads.hpp"
#include "lib/unicode.hpp"
#include "odp_test_util.hpp"
#include "odt_test_util.hpp"
#include "pdf/pdf.hpp"
#include "pdf_builder.hpp"
#include "pptx_test_util.hpp"

namespace {

// How an outline nests its refs. Flat: every label is a whole ref, an
// indented image line included (img2 is a ref of its own, not a part of the
// paragraph above it). Deck: a line at column 0 is a slide; shape labels are
// relative to the slide (sh2.sh1 stands under sh2 but is composed with the
// slide alone), notes hang on the slide, and p<K> lines hang on the shape or
// notes line above them.
enum class Nesting { Flat, Deck };

using SeeFn = std::function<std::string(const lib::SeeOptions&)>;

struct Source {
    std::string name;
    Nesting nesting;
    SeeFn see;
};

lib::SeeOptions full_options(std::optional<std::string> ref = std::nullopt) {
    lib::SeeOptions o;
    o.ref = std::move(ref);
    o.full = true;
    return o;
}

std::string show(const lib::Result<std::string>& r) { return r ? *r : "error: " + r.error().display(); }

Source file_source(const std::string& path, Nesting nesting) {
    return {path.substr(path.rfind('/') + 1), nesting,
            [path](const lib::SeeOptions& o) { return show(roads::run_see(path, o)); }};
}

// One piece of an outline or zoom line: a word, or a quoted text (its
// escaped content between the quotes, and whether quote_cut cut it).
struct Token {
    bool quoted = false;
    bool cut = false;
    std::string text;
};

constexpr std::string_view ELLIPSIS = "\u2026";

// Blanks and line feeds part words; a '"' starts a quoted text that runs to
// the next '"' not escaped by '\'. A quote inside a word (name="x") ends the
// word first, so name= and the name come out as two tokens on both sides.
std::vector<Token> tokens(std::string_view s) {
    std::vector<Token> out;
    std::string word;
    auto flush = [&] {
        if (!word.empty()) out.push_back({false, false, word});
        word.clear();
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == ' ' || c == '\n') {
            flush();
        } else if (c == '"') {
            flush();
            std::string q;
            for (++i; i < s.size() && s[i] != '"'; ++i) {
                if (s[i] == '\\' && i + 1 < s.size()) q += s[i++];
                q += s[i];
            }
            Token t{true, false, q};
            if (t.text.ends_with(ELLIPSIS)) {
                t.cut = true;
                t.text.resize(t.text.size() - ELLIPSIS.size());
            }
            out.push_back(std::move(t));
        } else {
            word += c;
        }
    }
    flush();
    return out;
}

bool is_number(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// "RxC", the size that the outline gives a table.
bool is_size(std::string_view s) {
    std::size_t x = s.find('x');
    return x != std::string_view::npos && is_number(s.substr(0, x)) && is_number(s.substr(x + 1));
}

// What the outline line showed of the part, looked for in the zoom; empty
// when all of it is there, else what is missing.
std::string missing_in_zoom(std::string_view outline_rest, std::string_view zoom) {
    const std::vector<Token> want = tokens(outline_rest);
    const std::vector<Token> have = tokens(zoom);
    std::string missing;
    for (std::size_t i = 0; i < want.size(); ++i) {
        const Token& w = want[i];
        bool found = false;
        if (w.quoted) {
            // The outline cuts excerpts at 80 characters (names at 40 or
            // 60), the zoom at more: a cut excerpt is found as the start of
            // the zoom's text.
            for (const Token& h : have)
                if (h.quoted && (w.cut ? h.text.starts_with(w.text) : h.text == w.text)) found = true;
        } else if (w.text.starts_with("(") && i + 1 < want.size() && want[i + 1].text == "chars)") {
            // The " (N chars)" after a cut excerpt counts the whole text; the
            // zoom shows that text uncut.
            ++i;
            found = true;
        } else if (is_size(w.text) && i > 0 && want[i - 1].text == "table") {
            // A table's outline line gives rows x columns, its zoom the row
            // count alone ("table 3 rows"): the rows must agree.
            std::string rows = w.text.substr(0, w.text.find('x'));
            for (std::size_t k = 0; k + 1 < have.size(); ++k)
                if (have[k].text == "table" && have[k + 1].text == rows) found = true;
        } else {
            for (const Token& h : have)
                if (!h.quoted && h.text == w.text) found = true;
        }
        if (!found) missing += fmt::format(" {}{}{}", w.quoted ? "\"" : "", w.text, w.quoted ? "\"" : "");
    }
    return missing;
}

std::string first_word(std::string_view s) { return std::string(s.substr(0, s.find_first_of(" \n"))); }

// A ref the outline printed, with the line that printed it.
struct Printed {
    std::string ref;
    std::string label;  // as the line shows it
    std::string rest;   // the line after the label
    std::string line;
};

bool is_row_label(std::string_view label) {
    return label.size() > 1 && label[0] == 'r' && is_number(label.substr(1));
}

std::vector<Printed> printed_refs(const std::string& outline, Nesting nesting) {
    std::vector<Printed> out;
    struct Level {
        std::size_t indent;
        std::string ref;
    };
    std::vector<Level> stack;
    std::size_t at = outline.find('\n');  // the header names no part
    while (at != std::string::npos && at < outline.size()) {
        std::size_t end = outline.find('\n', at + 1);
        std::string line = outline.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        at = end;
        std::size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos) continue;
        std::string body = line.substr(indent);
        std::string label = first_word(body);
        std::string rest = body.size() > label.size() ? body.substr(label.size() + 1) : "";
        while (!stack.empty() && stack.back().indent >= indent) stack.pop_back();
        // Row lines name no part alone (a row is no ref), nor does the line
        // that sums up repeats of a row.
        if (is_row_label(label) || label.starts_with(ELLIPSIS)) continue;
        std::string ref = label;
        if (nesting == Nesting::Deck && !stack.empty()) {
            bool paragraph = label[0] == 'p';
            ref = (paragraph ? stack.back().ref : stack.front().ref) + "." + label;
        }
        stack.push_back({indent, ref});
        out.push_back({ref, label, rest, line});
        // An image in a table names the cell it stands in: a ref printed too.
        std::size_t in = rest.rfind(" in ");
        if (nesting == Nesting::Flat && label.starts_with("img") && in != std::string::npos &&
            rest.back() != '"')
            out.push_back({rest.substr(in + 4), "", "", line});
    }
    return out;
}

// The quoted text as typed back: the escapes of quote_cut undone.
std::string unescape(std::string_view q) {
    std::string out;
    for (std::size_t i = 0; i < q.size(); ++i) {
        if (q[i] == '\\' && i + 1 < q.size()) {
            char c = q[++i];
            out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
        } else {
            out += q[i];
        }
    }
    return out;
}

// A form field line also prints the field's name, which see and do accept
// for the f-ref: the name must lead to the same field. Left out are names
// that do not come back as typed (cut, or with escaped controls), names
// that read as an f-ref (an f-ref is never looked up as a name) and names
// that blanks around them would lose (the ref is trimmed); a name several
// fields share answers with the f-refs to use instead.
template <typename Where>
void check_field_name(const Source& s, const Printed& p, const std::string& zoom, Where where) {
    std::vector<Token> t = tokens(p.rest);
    if (t.size() < 2) return;
    const Token& n = t[1];
    if (n.cut || n.text.find("\\u{") != std::string::npos) return;
    std::string name = n.quoted ? unescape(n.text) : n.text;
    if (name.empty() || lib::trim_white_space(name) != name) return;
    std::string lower = name;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower.size() > 1 && lower[0] == 'f' && is_number(lower.substr(1))) return;
    const std::string by_name = s.see(full_options(name));
    if (by_name.find(" is used by ") != std::string::npos) return;
    EXPECT_EQ(by_name, zoom) << "the field's name leads elsewhere: " << name << "\n"
                             << where();
}

// Zooms on every printed ref of the source; each failure names the file, the
// ref and both outputs.
void check_round_trip(const Source& s) {
    SCOPED_TRACE(s.name);
    const std::string outline = s.see(full_options());
    ASSERT_FALSE(outline.starts_with("error: ")) << outline;
    const std::vector<Printed> refs = printed_refs(outline, s.nesting);
    EXPECT_FALSE(refs.empty()) << outline;
    for (const Printed& p : refs) {
        const std::string zoom = s.see(full_options(p.ref));
        auto where = [&] {
            return fmt::format("{}: ref {} (from the line '{}')\n--- outline\n{}\n--- zoom\n{}", s.name,
                               p.ref, p.line, outline, zoom);
        };
        if (zoom.starts_with("error: ") || zoom.empty()) {
            ADD_FAILURE() << "the zoom fails or is empty\n" << where();
            continue;
        }
        if (p.label.empty()) {
            // A cell named as an image's place: its zoom lists the cell's
            // paragraphs under the cell's label (t1.r4.c2, or t1.r4.c2.p1
            // when it has several). Cells are zoomed on only here, where the
            // outline names one: a covered cell that holds nothing (its zoom
            // prints nothing yet) is skipped so, while a covered cell that
            // holds an image has content and must answer like any other.
            EXPECT_TRUE(zoom.starts_with(p.ref)) << "the zoom does not name the cell\n" << where();
            continue;
        }
        // The zoom names the part as the outline labelled it: the whole ref
        // in a flat outline, the part-relative label in a deck (sh2.sh1,
        // notes, p2), as the zoom of a slide shows it too.
        EXPECT_EQ(first_word(zoom), p.label) << "the zoom does not name the ref\n" << where();
        std::string missing = missing_in_zoom(p.rest, zoom);
        EXPECT_EQ(missing, "") << "the zoom lacks what the outline showed\n" << where();
        if (s.name.ends_with(".pdf")) check_field_name(s, p, zoom, where);
    }
}

// --- Packages built here, where the fixtures have no such parts.

Source docx_built(std::string name, std::string body) {
    std::string xml = docxtest::document(body);
    return {name + ".docx", Nesting::Flat,
            [xml](const lib::SeeOptions& o) { return docxtest::see(xml, o); }};
}

Source pptx_built(std::string name, pptxtest::DeckSpec deck) {
    std::string bytes = pptxtest::deck_bytes(deck);
    return {name + ".pptx", Nesting::Deck,
            [bytes](const lib::SeeOptions& o) { return pptxtest::see_bytes(bytes, o); }};
}

Source odt_built(std::string name, std::string body) {
    std::string xml = odttest::content(body);
    return {name + ".odt", Nesting::Flat, [xml](const lib::SeeOptions& o) { return odttest::see(xml, o); }};
}

Source odp_built(std::string name, std::string pages) {
    std::string xml = odptest::content(pages);
    return {name + ".odp", Nesting::Deck, [xml](const lib::SeeOptions& o) { return odptest::see(xml, o); }};
}

// A form of the given field dictionaries, objects 4 on.
Source pdf_built(std::string name, const std::vector<std::string>& fields) {
    testpdf::Builder w;
    w.object(1, "<< /Type /Catalog /Pages 3 0 R /AcroForm 2 0 R >>");
    std::string list = "[";
    for (std::size_t k = 0; k < fields.size(); ++k) list += fmt::format("{} 0 R ", 4 + k);
    w.object(2, "<< /Fields " + list + "] >>");
    w.object(3, "<< /Type /Pages /Kids [] /Count 1 >>");
    for (std::size_t k = 0; k < fields.size(); ++k) w.object(static_cast<std::uint32_t>(4 + k), fields[k]);
    w.finish(w.xref_table(fmt::format("/Size {} /Root 1 0 R", fields.size() + 4)));
    std::string bytes = w.bytes;
    return {name + ".pdf", Nesting::Flat,
            [bytes](const lib::SeeOptions& o) { return show(pdf::see(bytes, "form.pdf", o)); }};
}

std::vector<Source> sources() {
    const std::string fx = QUIREPAD_FIXTURES;
    const std::string samples = std::string(QUIREPAD_SOURCE_DIR) + "/samples/";
    std::vector<Source> out;
    struct FileRow {
        std::string path;
        Nesting nesting;
    };
    const FileRow files[] = {
        {fx + "/docx/lo.docx", Nesting::Flat},
        {fx + "/docx/pydocx.docx", Nesting::Flat},
        {samples + "sample.docx", Nesting::Flat},
        {fx + "/odt/report.odt", Nesting::Flat},
        {fx + "/odt/from_lo.odt", Nesting::Flat},
        {fx + "/odt/from_pydocx.odt", Nesting::Flat},
        {samples + "sample.odt", Nesting::Flat},
        {fx + "/pptx/lo.pptx", Nesting::Deck},
        {fx + "/pptx/pptxgen.pptx", Nesting::Deck},
        {samples + "sample.pptx", Nesting::Deck},
        {fx + "/odp/deck.odp", Nesting::Deck},
        {fx + "/odp/shapes.odp", Nesting::Deck},
        {samples + "sample.odp", Nesting::Deck},
        {fx + "/pdf/kinds_classic.pdf", Nesting::Flat},
        {fx + "/pdf/kinds_objstm.pdf", Nesting::Flat},
        {fx + "/pdf/kinds_qpdf_classic.pdf", Nesting::Flat},
        {fx + "/pdf/kinds_qpdf_objstm.pdf", Nesting::Flat},
        {fx + "/pdf/linearized.pdf", Nesting::Flat},
        {fx + "/pdf/linearized_objstm.pdf", Nesting::Flat},
        {fx + "/pdf/lo_form.pdf", Nesting::Flat},
        {fx + "/pdf/lo_form_objstm.pdf", Nesting::Flat},
        {fx + "/pdf/pdflib_classic.pdf", Nesting::Flat},
        {fx + "/pdf/pdflib_objstm.pdf", Nesting::Flat},
        {fx + "/pdf/qdf_edited.pdf", Nesting::Flat},
        {fx + "/pdf/qpdf_classic.pdf", Nesting::Flat},
        {fx + "/pdf/qpdf_objstm.pdf", Nesting::Flat},
        {samples + "form.pdf", Nesting::Flat},
    };
    for (const FileRow& f : files) out.push_back(file_source(f.path, f.nesting));
    return out;
}

// Parts the fixtures lack: images in cells of one and of several
// paragraphs, long and escaped texts, nested groups with paragraphs, notes
// of several paragraphs, frames that are no text, hierarchical field names.
std::vector<Source> built_sources() {
    using namespace std::string_literals;
    std::vector<Source> out;
    const std::string long_text = "a long paragraph " + std::string(100, 'x') + " end";
    {
        using namespace docxtest;
        out.push_back(docx_built(
            "cells",
            para("say \"hi\"\\ now\ttab") + para(long_text) +
                table(row(cell(para("one") + "<w:p><w:r><w:t>two</w:t></w:r>" + picture("in two") + "</w:p>") +
                          cell("<w:p>" + picture("alone", "alt text") + "</w:p>")) +
                      row(cell(table(row(cell("<w:p>" + picture("nested") + "</w:p>")))) + cell(para("b")))) +
                "<w:p><w:pPr><w:pStyle w:val=\"Heading2\"/></w:pPr>" + picture("Logo", "the logo") +
                "</w:p>" + para("last")));
    }
    {
        using namespace pptxtest;
        out.push_back(pptx_built("example", example_deck()));
        DeckSpec d;
        d.slides = {
            {slide(sp(para(long_text), "title", "Title 1") +
                       group(sp(para("First") + para("Second", "<a:pPr lvl=\"2\"/>"), "", "TextBox 1", 12) +
                             group(sp(para("Deep"), "", "Deep", 13) + pic("deep pic"))) +
                       sp(para("say \"hi\"\\ now")) + pic("", "Only name") +
                       frame("http://schemas.openxmlformats.org/drawingml/2006/chart", "", "Chart 1") +
                       "<mc:AlternateContent><mc:Choice Requires=\"p14\"/></mc:AlternateContent>" +
                       sp(para("") + para("mid") + para(""))),
             notes_page(sp(para("Notes one") + para("Notes two"), "body"))},
            {slide(table(row(cell(para("a|b")) + cell(para("x") + para("y"))) + row(cell(para("z"))))),
             notes_page(sp(para("Only"), "-"))},
        };
        out.push_back(pptx_built("groups", d));
    }
    {
        using namespace odttest;
        const std::string img = R"(<draw:frame draw:name="Pic"><draw:image/></draw:frame>)";
        const std::string img_alt =
            R"(<draw:frame draw:name="Alt"><draw:image/><svg:desc>described</svg:desc></draw:frame>)";
        out.push_back(odt_built(
            "blocks",
            "<text:h text:outline-level=\"1\">Head</text:h>" + para("say \"hi\"\\ now<text:tab/>tab") +
                para(long_text) +
                "<text:list><text:list-item><text:p>item</text:p><text:list><text:list-item>"
                "<text:p>inner item</text:p></text:list-item></text:list></text:list-item></text:list>" +
                "<text:section text:name=\"S\"><text:p>in section</text:p></text:section>" +
                "<table:table><table:table-row><table:table-cell><text:p>one</text:p><text:p>two" + img +
                "</text:p></table:table-cell><table:table-cell><text:p>" + img_alt +
                "</text:p></table:table-cell></table:table-row></table:table>" +
                para("before " + img + " after") + para("last")));
    }
    {
        using namespace odptest;
        out.push_back(odp_built(
            "shapes",
            page(text_frame(para(long_text), " presentation:class=\"title\"") +
                     "<draw:g>" + text_frame(para("First") + para("Second")) +
                     "<draw:g>" + text_frame(para("Deep")) + "<draw:connector/></draw:g></draw:g>" +
                     "<draw:custom-shape><text:p>custom</text:p><text:p>two</text:p></draw:custom-shape>" +
                     text_frame(para("say \"hi\"\\ now")) +
                     "<draw:frame draw:name=\"Only name\"><draw:image/></draw:frame>" +
                     notes(para("Notes one") + para("Notes two"))) +
                page("<draw:frame><table:table><table:table-row><table:table-cell><text:p>a|b</text:p>"
                     "</table:table-cell><table:table-cell><text:p>x</text:p><text:p>y</text:p>"
                     "</table:table-cell></table:table-row></table:table></draw:frame>" +
                     notes(para("Only")))));
    }
    {
        using namespace docxtest;
        out.push_back(docx_built(
            "wrapped",
            "<w:sdt><w:sdtContent>" + para("in control") +
                table(row(cell(para("sdt cell")))) + "</w:sdtContent></w:sdt>" +
                "<w:customXml>" + para("in custom") + "</w:customXml>" +
                "<w:p><w:r><w:t>box </w:t></w:r><w:r><w:pict><v:shape><v:textbox><w:txbxContent>" +
                para("inside box") + "</w:txbxContent></v:textbox></v:shape></w:pict></w:r></w:p>" +
                "<w:p><w:ins><w:r><w:t>inserted</w:t></w:r></w:ins><w:del><w:r><w:delText>gone</w:delText></w:r></w:del></w:p>" +
                "<w:p><w:hyperlink><w:r><w:t>link text</w:t></w:r></w:hyperlink></w:p>" +
                "<w:p><w:r><w:t>boxed pic</w:t></w:r><w:r><w:pict><v:shape><v:textbox><w:txbxContent><w:p>" +
                picture("in box") + "</w:p></w:txbxContent></v:textbox></v:shape></w:pict></w:r></w:p>" +
                "<w:p><w:hyperlink>" + picture("linked") + "</w:hyperlink><w:ins>" + picture("inserted pic") +
                "</w:ins></w:p>" + para("end")));
    }
    {
        using namespace odttest;
        out.push_back(odt_built(
            "nested",
            para("a <draw:frame draw:name=\"Box\"><draw:text-box><text:p>boxed</text:p></draw:text-box></draw:frame>b") +
                para("note<text:note><text:note-citation>1</text:note-citation><text:note-body><text:p>note body</text:p></text:note-body></text:note> after") +
                "<text:table-of-content><text:index-body><text:p>toc line</text:p></text:index-body></text:table-of-content>" +
                "<text:list><text:list-header><text:p>list head</text:p></text:list-header>"
                "<text:list-item><text:h text:outline-level=\"2\">listed head</text:h></text:list-item></text:list>" +
                "<table:table><table:table-row><table:table-cell><table:table><table:table-row><table:table-cell>"
                "<text:p>nested cell</text:p></table:table-cell></table:table-row></table:table></table:table-cell>"
                "<table:table-cell><text:p>outer</text:p></table:table-cell></table:table-row></table:table>" +
                "<table:table><table:table-header-rows><table:table-row><table:table-cell><text:p>head row</text:p>"
                "</table:table-cell></table:table-row></table:table-header-rows><table:table-row><table:table-cell>"
                "<text:p>body row</text:p></table:table-cell></table:table-row></table:table>" +
                "<text:p>tail<text:soft-page-break/>end</text:p>" +
                para("frame <draw:frame draw:name=\"Outer\"><draw:text-box><text:p>inner <draw:frame draw:name=\"Inner\"><draw:image/></draw:frame></text:p></draw:text-box></draw:frame>") +
                para("<text:a xlink:href=\"x\"><draw:frame draw:name=\"Linked\"><draw:image/></draw:frame></text:a>") +
                "<table:table><table:table-row><table:table-cell><table:table><table:table-row><table:table-cell>"
                "<text:p><draw:frame draw:name=\"Deep\"><draw:image/></draw:frame></text:p></table:table-cell></table:table-row></table:table></table:table-cell>"
                "</table:table-row></table:table>"));
    }
    {
        using namespace odttest;
        const std::string pic = R"(<draw:frame draw:name="P"><draw:image/></draw:frame>)";
        auto tc = [](std::string inner, std::string attrs = "") {
            return "<table:table-cell" + attrs + ">" + inner + "</table:table-cell>";
        };
        out.push_back(odt_built(
            "spans",
            "<table:table><table:table-row>" + tc(para("wide"), " table:number-columns-spanned=\"2\"") +
                "<table:covered-table-cell><text:p>hidden" + pic + "</text:p></table:covered-table-cell>" +
                tc(para("x" + pic)) + "</table:table-row>"
                "<table:table-row table:number-rows-repeated=\"3\">" + tc(para("rep")) +
                tc(para("r"), " table:number-columns-repeated=\"2\"") + "</table:table-row>"
                "<table:table-row>" + tc(para("a"), " table:number-columns-repeated=\"2\"") +
                tc("<text:list><text:list-item><text:p>l1</text:p><text:p>l2" + pic +
                   "</text:p></text:list-item></text:list>") +
                "</table:table-row><table:table-row>" +
                tc("<text:section text:name=\"s\"><text:p>s1</text:p><text:p>" + pic + "</text:p></text:section>") +
                tc("<text:h text:outline-level=\"1\">" + pic + "</text:h>") + "</table:table-row></table:table>"));
    }
    {
        using namespace docxtest;
        out.push_back(docx_built(
            "merged",
            table(row("<w:tc><w:tcPr><w:gridSpan w:val=\"2\"/></w:tcPr>" + para("wide") + "</w:tc>" +
                      cell("<w:p>" + picture("after span") + "</w:p>")) +
                  row(cell("<w:sdt><w:sdtContent>" + para("one") + "<w:p>" + picture("in sdt") +
                           "</w:p></w:sdtContent></w:sdt>") +
                      cell(para("x")) + cell(para("y"))) +
                  "<w:sdt><w:sdtContent>" + row(cell(para("sdt row")) + cell("<w:p>" + picture("sdt row pic") + "</w:p>")) +
                  "</w:sdtContent></w:sdt>" +
                  row("<w:sdt><w:sdtContent>" + cell("<w:p>" + picture("sdt cell pic") + "</w:p>") +
                      "</w:sdtContent></w:sdt>" + cell(para("z"))))));
    }
    {
        using namespace odttest;
        const std::string tbl = "<table:table><table:table-row><table:table-cell><text:p>in cell</text:p>"
                                "</table:table-cell></table:table-row></table:table>";
        out.push_back(odt_built(
            "sectioned",
            "<text:section text:name=\"a\">" + para("first") + tbl +
                "<text:section text:name=\"b\"><text:h text:outline-level=\"3\">deep head</text:h>" + tbl +
                "</text:section></text:section>" +
                "<text:list><text:list-item>" + tbl + "<text:p>after table</text:p></text:list-item></text:list>" +
                "<text:numbered-paragraph><text:p>numbered</text:p></text:numbered-paragraph>" +
                "<text:p>   </text:p>" + para("<text:span>spanned</text:span> <text:a>link</text:a>") +
                "<text:index-title><text:p>title of index</text:p></text:index-title>" +
                "<text:illustration-index><text:index-body><text:p>illus</text:p></text:index-body></text:illustration-index>" +
                "<text:tracked-changes><text:changed-region><text:deletion><text:p>deleted para</text:p>"
                "</text:deletion></text:changed-region></text:tracked-changes>" + para("end") + tbl));
    }
    {
        using namespace odptest;
        out.push_back(odp_built(
            "frames",
            page("<draw:frame><draw:image/><draw:text-box><text:p>caption?</text:p></draw:text-box></draw:frame>" +
                 "<draw:frame presentation:class=\"subtitle\"><draw:text-box><text:p>sub</text:p></draw:text-box></draw:frame>"s +
                 "<draw:g><draw:g><draw:frame><table:table><table:table-row><table:table-cell><text:p>deep</text:p>"
                 "</table:table-cell></table:table-row></table:table></draw:frame></draw:g>" +
                 text_frame("<text:list><text:list-header><text:p>hd</text:p></text:list-header></text:list>" +
                            para("x")) + "</draw:g>" +
                 "<draw:custom-shape><text:p>star</text:p></draw:custom-shape>" +
                 "<draw:line><text:p>on a line</text:p></draw:line>" +
                 "<draw:connector><text:p>on a connector</text:p></draw:connector>" +
                 "<draw:frame presentation:class=\"notes\"><draw:text-box><text:p>not notes</text:p></draw:text-box></draw:frame>",
                 " draw:name=\"Named\"") +
                page(notes("") + "<presentation:notes><draw:frame presentation:class=\"notes\"><draw:text-box>"
                     "<text:p>last notes win</text:p></draw:text-box></draw:frame></presentation:notes>")));
    }
    {
        // Frames anchored to the page stand between the paragraphs; floating
        // Word pictures sit in an anchor, not inline.
        out.push_back(odt_built(
            "anchored",
            "<draw:frame draw:name=\"Page pic\" text:anchor-type=\"page\"><draw:image/></draw:frame>" +
                odttest::para("after the page frame") +
                "<draw:frame draw:name=\"Page box\" text:anchor-type=\"page\"><draw:text-box><text:p>boxed"
                "</text:p></draw:text-box></draw:frame>"));
        out.push_back(docx_built(
            "anchored",
            "<w:p><w:r><w:t>floating </w:t></w:r><w:r><w:drawing><wp:anchor><wp:extent cx=\"914400\" cy=\"914400\"/>"
            "<wp:docPr id=\"3\" name=\"Floating\" descr=\"afloat\"/><a:graphic><a:graphicData><pic:pic/>"
            "</a:graphicData></a:graphic></wp:anchor></w:drawing></w:r></w:p>"));
    }
    {
        using namespace odptest;
        out.push_back(odp_built(
            "lists",
            page(text_frame("<text:list><text:list-item><text:p>one</text:p><text:list><text:list-item>"
                            "<text:p>inner</text:p></text:list-item></text:list></text:list-item>"
                            "<text:list-item><text:p>two</text:p></text:list-item></text:list>") +
                 "<draw:g><draw:frame><table:table><table:table-row><table:table-cell><text:p>g</text:p>"
                 "</table:table-cell></table:table-row></table:table></draw:frame></draw:g>" +
                 "<draw:rect><text:p>rect</text:p></draw:rect>" +
                 text_frame(para("") + para("")) +
                 notes(para("") + para(" ")))));
    }
    {
        using namespace pptxtest;
        DeckSpec d;
        d.slides = {{slide(group(table(row(cell(para("in group")))) + sp(para("a") + para("b")))),
                     notes_page(sp(para("") + para(" "), "body"))}};
        out.push_back(pptx_built("tables", d));
    }
    out.push_back(pdf_built(
        "fields",
        {"<< /T (person) /Kids [5 0 R 6 0 R] >>", "<< /T (first) /FT /Tx /V (Ada) /Parent 4 0 R >>",
         "<< /T (last) /FT /Tx /V (" + std::string(100, 'L') + ") /Parent 4 0 R >>",
         "<< /T (agree) /FT /Btn /V /Yes /AS /Yes >>",
         "<< /T (quote) /FT /Tx /V (say \"hi\" \\\\ now) >>",
         "<< /T (pick) /FT /Ch /Opt [(one) (two)] /V (two) >>",
         "<< /T (a:b) /FT /Tx /V (colon) >>", "<< /T (first name) /FT /Tx /V (blank) >>",
         "<< /T (x|y) /FT /Tx /V (bar) >>", "<< /T (Case) /FT /Tx /V (upper) >>",
         "<< /T (case) /FT /Tx /V (lower) >>", "<< /T (twice) /FT /Tx /V (1) >>",
         "<< /T (twice) /FT /Tx /V (2) >>", "<< /T (f1) /FT /Tx /V (looks like a ref) >>",
         "<< /T (say \\\"hi\\\") /FT /Tx /V (quoted) >>", "<< /T <FEFF001B005B0032004A> /FT /Tx /V (esc) >>",
         "<< /T <FEFF009B0041> /FT /Tx /V <FEFF009B0042> >>"}));
    return out;
}

TEST(RefRoundTrip, BuiltPackages) {
    for (const Source& s : built_sources()) check_round_trip(s);
}

TEST(RefRoundTrip, FixturesAndSamples) {
    for (const Source& s : sources()) check_round_trip(s);
}

}  // namespace
