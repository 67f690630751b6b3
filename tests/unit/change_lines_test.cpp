// The do reply of the text formats (Word, PowerPoint, OpenDocument text and
// presentations) must show what an op changed, so that an agent can confirm
// an edit without another see: a change deep in a long paragraph is quoted
// around the change, an op that writes what is already there changes
// nothing, and a slide part that a deck lists twice is reported under each
// of its refs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docx_test_util.hpp"
#include "roads/do_road.hpp"
#include "odp_test_util.hpp"
#include "odt_test_util.hpp"
#include "pkg/pkg.hpp"
#include "pptx_test_util.hpp"

namespace {

// 129 characters; the 8 is character 60.
constexpr std::string_view HARBOUR =
    "The harbour handled 1.2 million containers in the year, up 8% on the year before, and the rail "
    "terminal moved 40,000 more wagons.";
// Its quote after 8% became 9%: the stretch from 15 characters before the change.
constexpr std::string_view HARBOUR_9 =
    "\"\u2026n the year, up 9% on the year before, and the rail terminal \u2026\" (129 chars)";

// Each builder below wraps a fragment of body XML in a complete package of its format. A test then
// writes only the paragraphs or tables it is about, and the first paragraph of the fragment is p1.
std::string docx_of(std::string body) { return docxtest::package_bytes(docxtest::document(body)); }

// Two layers are needed here: the fragment goes into the content part, and that part goes into the
// list of zip entries that is then built into an archive.
std::string odt_of(std::string body) { return testzip::build(odttest::entries(odttest::content(body))); }

// Gives a deck of one slide, so its refs start with sl1. The std::nullopt takes the place of the
// notes page, so the slide has none.
std::string pptx_of(std::string shapes) {
    pptxtest::DeckSpec d;
    d.slides = {{pptxtest::slide(shapes), std::nullopt}};
    return pptxtest::deck_bytes(d);
}

// The OpenDocument twin of pptx_of: the frames go on a single page, which is sl1.
std::string odp_of(std::string frames) {
    return testzip::build(odptest::entries(odptest::content(odptest::page(frames))));
}

// What a batch came to: the reply, and whether the package would be altered. The two are kept
// apart because a batch can be silent yet still rewrite a part, and the tests must catch that.
struct Planned {
    // An empty string means that the ops ran and had nothing to report.
    std::string lines;  // joined with LF, or "error: ..."
    bool changed = false;
};

// Opens the bytes as a package, applies the ops to it in memory and collects the outcome; nothing
// is written to disk. A package that does not open and a batch that is refused both come back as
// an "error: " text with changed left false, so a table row can expect a failure just as it
// expects a reply.
Planned plan(roads::FileKind kind, std::string bytes, std::string_view ops) {
    lib::Result<pkg::Package> p = pkg::open_package(std::move(bytes));
    if (!p) return {"error: " + p.error().display()};
    lib::Result<pkg::EditResult> r = roads::apply_package_ops(*p, kind, ops);
    if (!r) return {"error: " + r.error().display()};
    Planned out;
    // The LF goes before each line except the first, so one line has no trailing newline and two
    // lines compare as "a\nb".
    for (const std::string& line : r->lines) out.lines += (out.lines.empty() ? "" : "\n") + line;
    // Taken from the parts the edit replaces or removes, not from the reply lines, so it checks
    // the reply independently.
    out.changed = !r->changes.replaced.empty() || !r->changes.removed.empty();
    return out;
}

// One table row: a whole package, the batch to run on it, and the exact reply expected. The what
// field only labels a failure, since a loop over rows would otherwise not tell which one broke.
struct Case {
    std::string what;
    roads::FileKind kind;
    std::string bytes;
    std::string ops;
    std::string lines;
    bool changed;
};

// The expected quotes show 60 characters of text. For 8% to 9% these are the 15 before the change
// and 45 from it on, with an ellipsis at both ends. A change near the end has too little text
// after it, so the quote is the last 60 characters and has only a leading ellipsis. The count in
// brackets is the length of the new text: harbour to port gives 129 - 3 = 126, and a shape reading
// Title, a line break and the sentence gives 5 + 1 + 129 = 135.
TEST(ChangeLines, QuoteTheStretchAroundADeepChange) {
    using roads::FileKind;
    const std::string h(HARBOUR);
    const std::string h9 = std::string(HARBOUR_9);
    std::string h_moved = h;
    // Six characters replace six, so the length stays 129 and only the place of the change differs
    // from the 8% rows. The text holds no single quote, so it can stand between single quotes in
    // the ops below.
    h_moved.replace(h_moved.find("40,000"), 6, "41,000");
    // The row across runs splits the sentence at offset 59, just before the 8. The quote must then
    // take its 15 leading characters from the first run and the rest from the second, and come out
    // the same as for one run.
    const std::vector<Case> cases = {
        {"docx sub", FileKind::docx, docx_of(docxtest::para(h)), "sub p1 '8%' '9%'", "~ p1 " + h9, true},
        {"docx sub across runs", FileKind::docx,
         docx_of("<w:p><w:r><w:t>" + h.substr(0, 59) + "</w:t></w:r><w:r><w:t>" + h.substr(59) + "</w:t></w:r></w:p>"),
         "sub * '8%' '9%'", "~ p1 " + h9, true},
        {"docx replace", FileKind::docx, docx_of(docxtest::para(h)), "replace p1 '" + h_moved + "'",
         "~ p1 \"\u2026year before, and the rail terminal moved 41,000 more wagons.\" (129 chars)", true},
        {"docx cell", FileKind::docx,
         docx_of(docxtest::table(docxtest::row(docxtest::cell(docxtest::para(h))))),
         "sub t1.r1.c1 '8%' '9%'", "~ t1.r1.c1 " + h9, true},
        // A change within the usual cut keeps the usual form.
        {"docx early change", FileKind::docx, docx_of(docxtest::para(h)), "sub p1 'harbour' 'port'",
         "~ p1 \"The port handled 1.2 million containers in the year, up 8% o\u2026\" (126 chars)", true},
        {"odt sub", FileKind::odt, odt_of(odttest::para(h)), "sub p1 '8%' '9%'", "~ p1 " + h9, true},
        {"odt replace", FileKind::odt, odt_of(odttest::para(h)), "replace p1 '" + h_moved + "'",
         "~ p1 \"\u2026year before, and the rail terminal moved 41,000 more wagons.\" (129 chars)", true},
        {"pptx sub", FileKind::pptx, pptx_of(pptxtest::sp(pptxtest::para(h))), "sub sl1 '8%' '9%'",
         "~ sl1.sh1.p1 " + h9, true},
        {"pptx replace paragraph", FileKind::pptx, pptx_of(pptxtest::sp(pptxtest::para(h))),
         "replace sl1.sh1.p1 '" + h_moved + "'",
         "~ sl1.sh1.p1 \"\u2026year before, and the rail terminal moved 41,000 more wagons.\" (129 chars)", true},
        {"pptx replace shape", FileKind::pptx, pptx_of(pptxtest::sp(pptxtest::para("Title") + pptxtest::para(h))),
         "replace sl1.sh1 'Title\n" + h_moved + "'",
         "~ sl1.sh1 \"\u2026year before, and the rail terminal moved 41,000 more wagons.\" (135 chars)", true},
        {"odp sub", FileKind::odp, odp_of(odptest::text_frame(odptest::para(h))), "sub sl1 '8%' '9%'",
         "~ sl1.sh1.p1 " + h9, true},
        {"odp replace shape", FileKind::odp, odp_of(odptest::text_frame(odptest::para("Title") + odptest::para(h))),
         "replace sl1.sh1 'Title\n" + h_moved + "'",
         "~ sl1.sh1 \"\u2026year before, and the rail terminal moved 41,000 more wagons.\" (135 chars)", true},
    };
    // The checks do not stop the loop, so one run lists each row that fails.
    for (const Case& c : cases) {
        Planned p = plan(c.kind, c.bytes, c.ops);
        EXPECT_EQ(p.lines, c.lines) << c.what;
        EXPECT_EQ(p.changed, c.changed) << c.what;
    }
}

// A set or replace that writes the text already there, in a form the
// rewrite would keep, changes nothing and reports nothing; one that would
// merge runs, drop a field or other blocks, or change how spaces read is a
// change, though the text shows the same.
TEST(ChangeLines, WritingTheTextAlreadyThereChangesNothing) {
    using roads::FileKind;
    // Reads as Hello, but only the second run is bold; writing Hello as plain text would lose that
    // split.
    const std::string two_runs = "<w:p><w:r><w:t>Hel</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>lo</w:t></w:r></w:p>";
    // The field has an empty result, so the paragraph reads as Hello with or without it. Comparing
    // the shown text alone would miss that a set removes the field.
    const std::string field =
        "<w:p><w:r><w:t>Hello</w:t></w:r><w:fldSimple w:instr=\"PAGE\"><w:r><w:t></w:t></w:r></w:fldSimple></w:p>";
    const std::string cell = docxtest::table(docxtest::row(docxtest::cell(docxtest::para("Hello"))));
    // The first paragraph already equals the text to be written. The second one makes the set a
    // real change, since the cell ends up with one paragraph.
    const std::string cell_two =
        docxtest::table(docxtest::row(docxtest::cell(docxtest::para("Hello") + docxtest::para("more"))));
    // Plain OpenDocument text markup, so the odt row uses it as well as the odp row.
    const std::string odp_two_runs = "<text:p><text:span>Hel</text:span>lo</text:p>";
    // Rows with an empty reply must also leave changed false, and rows that quote the same text as
    // before must have it true. In the batch of two sets only p2 is reported, so a silent op does
    // not hide its neighbour. The row that edits p1 twice is refused as a whole: its set is not
    // weighed against the text that the sub would leave.
    const std::vector<Case> cases = {
        {"docx set", FileKind::docx, docx_of(docxtest::para("Hello")), "set p1 'Hello'", "", false},
        {"docx replace, no preserve", FileKind::docx, docx_of("<w:p><w:r><w:rPr><w:i/></w:rPr><w:t>Hello</w:t></w:r></w:p>"),
         "replace p1 'Hello'", "", false},
        {"docx tab and break", FileKind::docx,
         docx_of("<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t></w:r></w:p>"), "set p1 'a\tb\nc'", "", false},
        {"docx empty", FileKind::docx, docx_of("<w:p/>"), "replace p1 ''", "", false},
        {"docx cell", FileKind::docx, docx_of(cell), "set t1.r1.c1 'Hello'", "", false},
        {"docx and a real change", FileKind::docx, docx_of(docxtest::para("Hello") + docxtest::para("x")),
         "set p1 'Hello'; set p2 'y'", "~ p2 \"y\"", true},
        {"docx two runs merge", FileKind::docx, docx_of(two_runs), "set p1 'Hello'", "~ p1 \"Hello\"", true},
        {"docx field dropped", FileKind::docx, docx_of(field), "set p1 'Hello'", "~ p1 \"Hello\"", true},
        {"docx spaces Word drops", FileKind::docx, docx_of("<w:p><w:r><w:t> Hi</w:t></w:r></w:p>"), "set p1 ' Hi'",
         "~ p1 \" Hi\"", true},
        {"docx page break", FileKind::docx, docx_of("<w:p><w:r><w:t>a</w:t><w:br w:type=\"textWrapping\"/><w:t>b</w:t></w:r></w:p>"),
         "set p1 'a\nb'", "~ p1 \"a\\nb\"", true},
        {"docx cell loses a paragraph", FileKind::docx, docx_of(cell_two), "set t1.r1.c1 'Hello'",
         "~ t1.r1.c1 \"Hello\"", true},
        {"docx after an earlier op", FileKind::docx, docx_of(docxtest::para("Hello")), "sub p1 'H' 'J'; set p1 'Hello'",
         "error: ops 1 and 2 edit the same element; run them in separate `do` calls", false},
        {"odt set", FileKind::odt, odt_of(odttest::para("Hello")), "set p1 'Hello'", "", false},
        {"odt cell", FileKind::odt,
         odt_of("<table:table><table:table-row><table:table-cell>" + odttest::para("Hello") +
                "</table:table-cell></table:table-row></table:table>"),
         "set t1.r1.c1 'Hello'", "", false},
        {"odt span dropped", FileKind::odt, odt_of(odp_two_runs), "set p1 'Hello'", "~ p1 \"Hello\"", true},
        {"pptx shape", FileKind::pptx, pptx_of(pptxtest::sp(pptxtest::para("Hello"))), "replace sl1.sh1 'Hello'", "",
         false},
        // Paragraphs after the first are written anew, formatted like it.
        {"pptx shape of two paragraphs", FileKind::pptx,
         pptx_of(pptxtest::sp(pptxtest::para("Hello") + pptxtest::para("World"))), "replace sl1.sh1 'Hello\nWorld'",
         "~ sl1.sh1 \"Hello\\nWorld\"", true},
        {"pptx paragraph", FileKind::pptx, pptx_of(pptxtest::sp(pptxtest::para("Hello"))), "set sl1.sh1.p1 'Hello'", "",
         false},
        {"pptx fewer paragraphs", FileKind::pptx, pptx_of(pptxtest::sp(pptxtest::para("Hello") + pptxtest::para(""))),
         "replace sl1.sh1 'Hello'", "~ sl1.sh1 \"Hello\"", true},
        {"odp shape", FileKind::odp, odp_of(odptest::text_frame(odptest::para("Hello"))), "replace sl1.sh1 'Hello'", "",
         false},
        {"odp shape of two paragraphs", FileKind::odp,
         odp_of(odptest::text_frame(odptest::para("Hello") + odptest::para("World"))), "replace sl1.sh1 'Hello\nWorld'",
         "~ sl1.sh1 \"Hello\\nWorld\"", true},
        {"odp paragraph", FileKind::odp, odp_of(odptest::text_frame(odptest::para("Hello"))), "set sl1.sh1.p1 'Hello'", "",
         false},
        {"odp span dropped", FileKind::odp, odp_of(odptest::text_frame(odp_two_runs)), "set sl1.sh1.p1 'Hello'",
         "~ sl1.sh1.p1 \"Hello\"", true},
    };
    for (const Case& c : cases) {
        Planned p = plan(c.kind, c.bytes, c.ops);
        EXPECT_EQ(p.lines, c.lines) << c.what;
        EXPECT_EQ(p.changed, c.changed) << c.what;
    }
}

// Two slide entries naming one slide part: an edit through either ref shows
// on both slides, and the reply says so; notes go with the part.
TEST(ChangeLines, ASlidePartListedTwiceIsReportedUnderEachRef) {
    using namespace pptxtest;
    DeckSpec d;
    // The first slide has two paragraphs and a notes page, the second has one paragraph and no
    // notes.
    d.slides = {{slide(sp(para("Alpha") + para("Beta"))), notes_page(sp(para("Say it"), "body"))},
                {slide(sp(para("Other"))), std::nullopt}};
    // This list sets the slide order. The first and third entries share rId2, so sl1 and sl3 are
    // one part and sl2 is the other. The id values still differ, as each entry needs its own.
    d.sld_id_list = R"(<p:sldId id="256" r:id="rId2"/><p:sldId id="257" r:id="rId3"/><p:sldId id="258" r:id="rId2"/>)";
    const std::string deck = deck_bytes(d);
    struct Twin { std::string ops, lines; };
    // The ref that the op named comes first and its twin after it, so an op on sl3 lists sl3
    // before sl1. The delete row repeats its removal line for the twin, but the note on shifted
    // refs appears once, for the ref as written.
    const Twin cases[] = {
        {"sub sl1 'Alpha' 'A'", "~ sl1.sh1.p1 \"A\"\n~ sl3.sh1.p1 \"A\""},
        {"sub sl3.sh1.p2 'Beta' 'B'", "~ sl3.sh1.p2 \"B\"\n~ sl1.sh1.p2 \"B\""},
        {"replace sl1.sh1 'x'", "~ sl1.sh1 \"x\"\n~ sl3.sh1 \"x\""},
        // Each slide once, however many of the twins the op reached.
        {"sub * 'Alpha' 'A'", "~ sl1.sh1.p1 \"A\"\n~ sl3.sh1.p1 \"A\""},
        {"insert after sl1.sh1.p2 'Gamma'", "+ sl1.sh1.p3 \"Gamma\"\n+ sl3.sh1.p3 \"Gamma\""},
        {"delete sl3.sh1.p1", "- sl3.sh1.p1\n- sl1.sh1.p1\n\u00b7 refs after sl3.sh1.p1 shifted"},
        {"replace sl3.notes 'Hush'", "~ sl3.notes \"Hush\"\n~ sl1.notes \"Hush\""},
        // A slide of its own part keeps one line.
        {"sub sl2 'Other' 'O'", "~ sl2.sh1.p1 \"O\""},
    };
    // The deck bytes are copied into each call, so each row starts from the unedited deck and no
    // edit carries over to the next.
    for (const Twin& c : cases) {
        Planned p = plan(roads::FileKind::pptx, deck, c.ops);
        EXPECT_EQ(p.lines, c.lines) << c.ops;
        EXPECT_TRUE(p.changed) << c.ops;
    }
}

}  // namespace
