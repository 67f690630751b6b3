/*
 * Builds small PowerPoint packages out of strings, runs them through the reader and gives the
 * tests either the resulting text or the parsed structures. The markup helpers nest from the
 * inside out: paragraphs go into shapes or cells, those into a slide, and slides into a DeckSpec
 * that deck_entries turns into named zip entries. The helpers paste their arguments in unescaped,
 * so callers pass text that is already valid XML. Failures come back as "error: " strings from the
 * see functions, and as non-fatal gtest failures from part_of and load.
 */
#pragma once
// Helpers of the pptx tests: minimal decks built in memory (content types,
// presentation, slides and notes pages with their relationships) and small
// builders of slide markup.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "roads/roads.hpp"
#include "pkg/pkg.hpp"
#include "see_test_util.hpp"
#include "pptx/pptx.hpp"
#include "zip_builder.hpp"

namespace pptxtest {

// Starts with a space because the builders put it straight after the name of the root element.
inline constexpr std::string_view NS =
    R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
    R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")"
    R"( xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")"
    R"( xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006")";

inline constexpr std::string_view MAIN_TYPE =
    "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml";

// The shape tree is itself a group, so its own properties must come before the shapes. It takes id
// 1, which is why shape ids start at 2.
inline constexpr std::string_view TREE_HEAD =
    R"(<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>)";

// A slide whose shape tree holds `shapes`; `attrs` go on the root, `after`
// after cSld (timing and the like).
inline std::string slide(std::string_view shapes, std::string_view attrs = "",
                         std::string_view after = "") {
    // Nothing separates NS from attrs, so attrs must bring its own leading space, as the show="0"
    // of example_deck does.
    return fmt::format(
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<p:sld{}{}><p:cSld><p:spTree>{}{}</p:spTree></p:cSld>{}</p:sld>)",
        NS, attrs, TREE_HEAD, shapes, after);
}

inline std::string notes_page(std::string_view shapes) {
    return fmt::format(R"(<p:notes{}><p:cSld><p:spTree>{}{}</p:spTree></p:cSld></p:notes>)", NS,
                       TREE_HEAD, shapes);
}

// A placeholder element for sp(): "" none, "-" untyped, else its type.
inline std::string ph(std::string_view type) {
    // An untyped placeholder is still a placeholder, which is why "-" and "" are kept apart: ""
    // leaves nvPr empty and makes an ordinary text box.
    if (type.empty()) return "";
    if (type == "-") return "<p:ph/>";
    return fmt::format(R"(<p:ph type="{}"/>)", type);
}

// A paragraph of one plain run; `ppr` is the pPr element, if any.
inline std::string para(std::string_view text, std::string_view ppr = "") {
    // Empty text gives a paragraph with no run at all, not a run with empty text. In both forms
    // ppr comes first, where the schema wants it.
    if (text.empty()) return fmt::format("<a:p>{}<a:endParaRPr/></a:p>", ppr);
    return fmt::format("<a:p>{}<a:r><a:rPr lang=\"en-US\"/><a:t>{}</a:t></a:r></a:p>", ppr, text);
}

// A text shape with the given paragraphs and placeholder type (see ph()).
inline std::string sp(std::string_view paras, std::string_view placeholder = "",
                      std::string_view name = "Box", int id = 2) {
    // The default id of 2 suits a single shape; a slide with several text shapes should pass its
    // own ids, as example_deck does.
    return fmt::format(
        R"(<p:sp><p:nvSpPr><p:cNvPr id="{}" name="{}"/><p:cNvSpPr/><p:nvPr>{}</p:nvPr></p:nvSpPr>)"
        R"(<p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/>{}</p:txBody></p:sp>)",
        id, name, ph(placeholder), paras);
}

// The ext argument is the raw attribute text of the size, in EMU at 914400 to the inch, so the
// default is 1 by 0.5 inch. Passing other text lets a test try odd or absent sizes.
inline std::string pic(std::string_view descr, std::string_view name = "Picture 1",
                       std::string_view ext = R"(cx="914400" cy="457200")") {
    return fmt::format(
        R"(<p:pic><p:nvPicPr><p:cNvPr id="5" name="{}" descr="{}"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>)"
        R"(<p:blipFill/><p:spPr><a:xfrm><a:off x="0" y="0"/><a:ext {}/></a:xfrm></p:spPr></p:pic>)",
        name, descr, ext);
}

// A graphic frame whose graphic data has the uri and content.
inline std::string frame(std::string_view uri, std::string_view content = "",
                         std::string_view name = "Frame") {
    return fmt::format(
        R"(<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="7" name="{}"/><p:cNvGraphicFramePr/>)"
        R"(<p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off x="0" y="0"/><a:ext cx="9144000" cy="6858000"/></p:xfrm>)"
        R"(<a:graphic><a:graphicData uri="{}">{}</a:graphicData></a:graphic></p:graphicFrame>)",
        name, uri, content);
}

// As with slide(), attrs follows the element name directly and needs a leading space.
inline std::string cell(std::string_view paras, std::string_view attrs = "") {
    return fmt::format("<a:tc{}><a:txBody><a:bodyPr/>{}</a:txBody><a:tcPr/></a:tc>", attrs, paras);
}
inline std::string row(std::string_view cells) { return fmt::format("<a:tr h=\"370840\">{}</a:tr>", cells); }
// A table has no shape element of its own: it is a graphic frame recognised by this uri. The grid
// is left empty, so the column count shows only in the cells of the rows.
inline std::string table(std::string_view rows) {
    return frame("http://schemas.openxmlformats.org/drawingml/2006/table",
                 fmt::format("<a:tbl><a:tblGrid/>{}</a:tbl>", rows), "Table");
}

inline std::string group(std::string_view members) {
    return fmt::format(
        R"(<p:grpSp><p:nvGrpSpPr><p:cNvPr id="9" name="Group"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>)"
        R"(<p:grpSpPr/>{}</p:grpSp>)",
        members);
}

inline std::string connector() {
    return R"(<p:cxnSp><p:nvCxnSpPr><p:cNvPr id="11" name="Connector"/><p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr><p:spPr/></p:cxnSp>)";
}

struct SlideSpec {
    std::string xml;
    // Without a value the slide gets neither a notes page nor a relationships part.
    std::optional<std::string> notes;
};

struct DeckSpec {
    std::vector<SlideSpec> slides;
    // The main part's content type; nothing leaves out its Override.
    std::optional<std::string> content_type = std::string(MAIN_TYPE);
    // When false the package has no [Content_Types].xml, and content_type is then ignored.
    bool content_types_part = true;
    // The sldIdLst children; empty: one sldId per slide in order (rId2...).
    std::optional<std::string> sld_id_list;
    // Relationships of the presentation part beyond the slides'.
    std::string extra_rels;
};

// Slides are written before the presentation part because the loop also collects the sldId
// elements and relationships that the presentation part and its .rels need.
inline std::vector<testzip::Entry> deck_entries(const DeckSpec& d) {
    std::vector<testzip::Entry> out;
    auto add = [&](std::string name, std::string data) {
        testzip::Entry e;
        e.name = std::move(name);
        e.data = std::move(data);
        out.push_back(std::move(e));
    };
    const std::string rel_ns = "http://schemas.openxmlformats.org/package/2006/relationships";
    const std::string rel_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    if (d.content_types_part) {
        std::string ct = R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                         R"(<Default Extension="xml" ContentType="application/xml"/>)";
        // Without the Override the presentation part falls back to the Default for xml, plain
        // application/xml. Slides and notes pages always rely on that Default.
        if (d.content_type)
            ct += fmt::format(R"(<Override PartName="/ppt/presentation.xml" ContentType="{}"/>)",
                              *d.content_type);
        ct += "</Types>";
        add("[Content_Types].xml", ct);
    }
    add("_rels/.rels",
        fmt::format(R"(<Relationships xmlns="{}"><Relationship Id="rId1" Type="{}officeDocument" Target="ppt/presentation.xml"/></Relationships>)",
                    rel_ns, rel_type));
    std::string ids;
    std::string rels;
    for (std::size_t i = 0; i < d.slides.size(); ++i) {
        // For the first slide (i = 0) this gives id 256, the lowest the format allows, with rId2
        // and slides/slide1.xml; the second gets 257, rId3 and slide2.xml. Ids in extra_rels must
        // therefore stay clear of rId2 up to rId(n+1) for n slides.
        ids += fmt::format(R"(<p:sldId id="{}" r:id="rId{}"/>)", 256 + i, i + 2);
        rels += fmt::format(R"(<Relationship Id="rId{}" Type="{}slide" Target="slides/slide{}.xml"/>)",
                            i + 2, rel_type, i + 1);
        add(fmt::format("ppt/slides/slide{}.xml", i + 1), d.slides[i].xml);
        if (d.slides[i].notes) {
            // The layout relationship comes first and its target is not in the package, so the
            // notes page has to be found by relationship type and not by position.
            add(fmt::format("ppt/slides/_rels/slide{}.xml.rels", i + 1),
                fmt::format(R"(<Relationships xmlns="{}"><Relationship Id="rId1" Type="{}slideLayout" Target="../slideLayouts/slideLayout1.xml"/>)"
                            R"(<Relationship Id="rId2" Type="{}notesSlide" Target="../notesSlides/notesSlide{}.xml"/></Relationships>)",
                            rel_ns, rel_type, rel_type, i + 1));
            add(fmt::format("ppt/notesSlides/notesSlide{}.xml", i + 1), *d.slides[i].notes);
        }
    }
    // A value replaces the generated list even when it is an empty string, which gives a deck with
    // no listed slides. The slide parts and their relationships are written all the same, so a
    // list can repeat, reorder or omit them.
    if (d.sld_id_list) ids = *d.sld_id_list;
    add("ppt/presentation.xml",
        fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?><p:presentation{}><p:sldIdLst>{}</p:sldIdLst></p:presentation>)",
                    NS, ids));
    add("ppt/_rels/presentation.xml.rels",
        fmt::format(R"(<Relationships xmlns="{}">{}{}</Relationships>)", rel_ns, rels, d.extra_rels));
    return out;
}

inline std::string deck_bytes(const DeckSpec& d) { return testzip::build(deck_entries(d)); }

using seetest::options;

// pptx::see of a package; the text, or "error: " and the error chain.
inline std::string see_bytes(std::string bytes, const lib::SeeOptions& o = options(),
                             std::string_view name = "deck.pptx") {
    lib::Result<pkg::Package> p = pkg::open_package(std::move(bytes));
    // Opening and rendering errors share one form, so a test can compare a single string whichever
    // step failed.
    if (!p) return "error: " + p.error().display();
    lib::Result<std::string> r = pptx::see(*p, name, o);
    return r ? *r : "error: " + r.error().display();
}

inline std::string see(const DeckSpec& d, const lib::SeeOptions& o = options(),
                       std::string_view name = "deck.pptx") {
    return see_bytes(deck_bytes(d), o, name);
}

// The same for a .pptx file of the fixtures or samples.
inline std::string see_file(const std::string& path, const lib::SeeOptions& o = options()) {
    lib::Result<std::string> bytes = pkg::read_input(path);
    if (!bytes) return "error: " + bytes.error().display();
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path serves as the
    // name.
    return see_bytes(std::move(*bytes), o, path.substr(path.rfind('/') + 1));
}

// One part parsed, kept with its bytes.
struct Part {
    // Declared before the part, so it is destroyed after it.
    std::string bytes;
    pptx::PptxPart part;
};

inline std::unique_ptr<Part> part_of(std::string xml) {
    auto p = std::make_unique<Part>();
    // The bytes reach their final place before parsing. Moving a short string afterwards would
    // change the address of its characters, and the heap-allocated Part keeps them fixed while the
    // pointer is passed around.
    p->bytes = std::move(xml);
    lib::Result<pptx::PptxPart> r = pptx::parse_part(p->bytes);
    // EXPECT, since ASSERT needs a function returning void. After a failure the caller still gets
    // a valid pointer, but with a default-constructed part.
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
    if (r) p->part = std::move(*r);
    return p;
}

// A loaded deck kept with its entries.
struct Loaded {
    std::vector<pptx::PptxSlideEntry> entries;
    pptx::PptxDeck deck;
};

inline std::unique_ptr<Loaded> load(const DeckSpec& d) {
    auto l = std::make_unique<Loaded>();
    lib::Result<pkg::Package> p = pkg::open_package(deck_bytes(d));
    EXPECT_TRUE(p.has_value());
    // An early return hands back an empty Loaded, never null; the failure is already recorded.
    if (!p) return l;
    lib::Result<std::vector<pptx::PptxSlideEntry>> e = pptx::open_deck(*p);
    EXPECT_TRUE(e.has_value()) << (e ? "" : e.error().display());
    if (!e) return l;
    // The entries move into the result before load_slides sees them, so the deck is built from the
    // copy that lives as long as it does. The Package itself ends with this function.
    l->entries = std::move(*e);
    lib::Result<pptx::PptxDeck> deck = pptx::load_slides(l->entries);
    EXPECT_TRUE(deck.has_value()) << (deck ? "" : deck.error().display());
    if (deck) l->deck = std::move(*deck);
    return l;
}

// The example deck of two slides the outline tests use throughout.
inline DeckSpec example_deck() {
    DeckSpec d;
    std::string s1 = slide(
        sp(para("Quarterly review"), "ctrTitle", "Title 1") +
        sp(para("Revenue up", "<a:pPr><a:buChar char=\"&#8226;\"/></a:pPr>") +
               para("Costs down", "<a:pPr lvl=\"1\"/>"),
           "body", "Content 2", 3) +
        pic("Team photo"));
    // The slide image placeholder with its empty paragraph stands beside the real notes text, so a
    // reader of notes has to tell the two apart.
    std::string n1 = notes_page(sp(para(""), "sldImg", "Slide image", 2) +
                                sp(para("Mention the office"), "body", "Notes 2", 3));
    // The second slide is hidden by show="0" and has no notes. It holds a table of two rows by two
    // cells and a group with a text box and a connector.
    std::string s2 = slide(table(row(cell(para("Region")) + cell(para("Sales"))) +
                                 row(cell(para("North")) + cell(para("12")))) +
                               group(sp(para("Note"), "", "TextBox 1", 12) + connector()),
                           R"( show="0")");
    d.slides = {{s1, n1}, {s2, std::nullopt}};
    return d;
}

}  // namespace pptxtest
