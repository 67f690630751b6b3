// Filling PDF forms: the incremental update writer, the appearance content,
// the planner's lines and refusals, on forms written by the test-side
// builder and read back through our own reader.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "lib/text_fns.hpp"
#include "roads/roads.hpp"
#include "pdf/ap/ap.hpp"
#include "pdf/file/file.hpp"
#include "pdf/form/change.hpp"
#include "pdf/form/form.hpp"
#include "pdf/pdf.hpp"
#include "pdf/update/update.hpp"
#include "pdf_builder.hpp"
#include "script/ops.hpp"

namespace {

using Bodies = std::map<std::uint32_t, std::string>;

// The standard form: a text field, a check box, a radio group of two
// widgets, a combo box and a list box, all drawn in Helvetica.
Bodies form_bodies() {
    // Tests replace single entries by object number, so the numbers matter. The /Fields order
    // gives the handles used in ops: object 6 is f1 (name), 7 is f2 (agree), 9 is f3 (size), 11 is
    // f4 (colour), 12 is f5 (list) and 14 is f6 (fixed). Objects 8 and 10 are widgets of f3 and
    // get no handle of their own. Many assertions rely on the highest number being 14, which makes
    // the first free one 15.
    return {
        {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Annots [6 0 R 7 0 R 8 0 R 10 0 R 11 0 R 12 0 R] >>"},
        {4, "<< /Fields [6 0 R 7 0 R 9 0 R 11 0 R 12 0 R 14 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> >>"},
        {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
        {6, "<< /FT /Tx /T (name) /V (old) /Rect [100 700 300 720] /Type /Annot /Subtype /Widget /AP << /N 13 0 R /D 13 0 R >> >>"},
        {7, "<< /FT /Btn /T (agree) /V /Off /AS /Off /Rect [10 10 20 20] /Subtype /Widget /AP << /N << /Yes 13 0 R /Off 13 0 R >> >> >>"},
        {8, "<< /Parent 9 0 R /Rect [30 10 40 20] /Subtype /Widget /AS /a /AP << /N << /a 13 0 R /Off 13 0 R >> >> >>"},
        {9, "<< /FT /Btn /Ff 49152 /T (size) /V /a /Kids [8 0 R 10 0 R] >>"},
        {10, "<< /Parent 9 0 R /Rect [50 10 60 20] /Subtype /Widget /AP << /N << /b 13 0 R /Off 13 0 R >> >> >>"},
        {11, "<< /FT /Ch /Ff 131072 /T (colour) /Opt [(Red) (Green) [(b) (Blue)]] /Rect [0 0 100 20] /Subtype /Widget >>"},
        {12, "<< /FT /Ch /T (list) /Opt [[(1) (One)] [(1) (Uno)] (Two)] /I [0] /Rect [0 50 100 100] /Subtype /Widget >>"},
        {13, "STREAM << /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>"},
        {14, "<< /FT /Tx /Ff 1 /T (fixed) /Rect [0 0 50 20] /Subtype /Widget >>"},
    };
}

// Turns the map into a complete file with one cross-reference section. With `stream_number` left
// at 0 the section takes the first free number; a larger value leaves a gap and moves the file's
// size close to a limit. `trailer_extra` needs a leading space because it is appended directly
// after the /Root reference.
std::string write_bodies(const Bodies& bodies, bool xref_stream, std::string_view trailer_extra = "",
                         std::uint32_t stream_number = 0) {
    testpdf::Builder w;
    for (const auto& [n, body] : bodies) {
        // The marker is seven characters long, hence substr(7). A stream object gets the data "q
        // Q", which saves and restores the graphics state and paints nothing, so a drawn text
        // found later must come from the update.
        if (body.rfind("STREAM ", 0) == 0) w.stream(n, body.substr(7), "q Q");
        else w.object(n, body);
    }
    // The map is sorted by number, so its last key is the highest one: 14 in the standard form
    // gives 15. The map must not be empty here.
    std::uint32_t size = bodies.rbegin()->first + 1;
    // The section is written after the objects because it lists their offsets. A cross-reference
    // stream is an object itself and uses up number 15 in the standard form, while a classic table
    // uses none; this is why new objects start at 16 in one layout and at 15 in the other.
    std::size_t x = xref_stream
                        ? w.xref_stream(stream_number ? stream_number : size, fmt::format(" /Root 1 0 R{}", trailer_extra))
                        : w.xref_table(fmt::format("/Size {} /Root 1 0 R{}", size, trailer_extra));
    w.finish(x);
    return w.bytes;
}

// The error text is evaluated only when the expectation fails, since gtest streams the message in
// its failure branch. Callers pass op text that parses, because the result is dereferenced
// afterwards.
std::vector<script::Op> ops(std::string_view text) {
    auto r = script::parse_ops(text);
    EXPECT_TRUE(r) << r.error().display();
    return *r;
}

// Expects the plan to be refused and returns the message. If the plan succeeds, the expectation
// has already failed and the empty string avoids reading an error that isn't there; the caller's
// comparison with a real message then fails as well.
std::string error_of(std::string_view bytes, std::string_view text) {
    auto r = pdf::plan(bytes, ops(text));
    EXPECT_FALSE(r);
    return r ? std::string() : r.error().display();
}

// Reads the bytes back through pdf::see with `full` set, so that tests can look for field lines in
// its text. On failure it returns an empty string, which makes the caller's searches fail instead
// of crashing.
std::string see_all(const std::string& bytes) {
    lib::SeeOptions o;
    o.full = true;
    auto r = pdf::see(bytes, "t.pdf", o);
    EXPECT_TRUE(r) << r.error().display();
    return r ? *r : std::string();
}

// One op for each of the five writable fields, addressed by name. Blue is the display text of an
// option whose export value is b, so this batch also checks that the reply and the stored value
// differ where they should.
const char* const FILL = "set name 'Ada Lovelace'; set agree on; set size b; set colour Blue; set list Two";

}  // namespace

// Runs the same batch over both kinds of section, because the writer answers in the kind the file
// already has. It checks the reply, the read-back and then the raw text of the update.
TEST(PdfDo, FillsEveryKindInClassicAndStreamSectionsAndReadsBack) {
    for (bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "xref stream" : "classic");
        std::string bytes = write_bodies(form_bodies(), stream);
        auto r = pdf::plan(bytes, ops(FILL));
        ASSERT_TRUE(r) << r.error().display();
        // The radio group is reported once, as f3, although its parent and two widgets change. The
        // combo box line shows the display text Blue, while the file receives the export value b.
        EXPECT_EQ(r->lines, (std::vector<std::string>{"~ f1 \"Ada Lovelace\"", "~ f2 on", "~ f3 \"b\"",
                                                      "~ f4 \"Blue\"", "~ f5 \"Two\""}));
        const std::string& out = r->new_file;
        ASSERT_GT(out.size(), bytes.size());
        // An incremental update appends: the old file must survive as an exact prefix, and the
        // offsets in its own sections stay right for that reason.
        EXPECT_EQ(out.substr(0, bytes.size()), bytes);
        std::string seen = see_all(out);
        EXPECT_NE(seen.find("f1 text name \"Ada Lovelace\""), std::string::npos) << seen;
        EXPECT_NE(seen.find("f2 check agree on"), std::string::npos) << seen;
        EXPECT_NE(seen.find("f3 radio size \"b\""), std::string::npos) << seen;
        EXPECT_NE(seen.find("f4 choice colour \"Blue\""), std::string::npos) << seen;
        EXPECT_NE(seen.find("f5 choice list \"Two\""), std::string::npos) << seen;
        std::string update = out.substr(bytes.size());
        // New objects are numbered from the file's size: 15 classic, 16 past the stream 15.
        int first = stream ? 16 : 15;
        // Three new appearances: the text field, the combo and the list box.
        EXPECT_NE(update.find(fmt::format("{} 0 obj\n<</Type/XObject/Subtype/Form/BBox[0 0 200 20]/Resources<</Font<</Helv 5 0 R>>>>", first)),
                  std::string::npos);
        EXPECT_NE(update.find("(Ada Lovelace) Tj"), std::string::npos);
        // The two spaces before the closing brackets are part of the expected result. The /N
        // reference is replaced where it stands and the /D entry is cut out, while the blanks on
        // both sides of it remain.
        EXPECT_NE(update.find(fmt::format("/AP << /N {} 0 R  >>", first)), std::string::npos) << update;
        EXPECT_NE(update.find("/V (Ada Lovelace)"), std::string::npos);
        // The on state is the key other than Off in the check box's /AP /N dictionary, here Yes.
        // /V and /AS must name the same state, or the value and the drawn widget would disagree.
        EXPECT_NE(update.find("/V /Yes /AS /Yes"), std::string::npos);
        // /I counts options from zero, and Two is the third entry of the list box's /Opt, so its
        // index is 2. The old [0] would still point at One.
        EXPECT_NE(update.find("/I [2]"), std::string::npos);
        // The parentheses tell the combo box's string value from the radio group's value, which is
        // written as the name /b.
        EXPECT_NE(update.find("/V (b)"), std::string::npos);
        if (stream) {
            // Objects 6 to 12 change, which is a run of 7: the text field, the check box, the
            // radio group with its two widgets, the combo and the list. The second run has 4
            // numbers from 16: three appearances and the new cross-reference stream 19, so /Size
            // is 20.
            EXPECT_NE(update.find("0 obj\n<</Type/XRef/Size 20/W[1 2 2]/Index[6 7 16 4 ]/Root 1 0 R/Prev"),
                      std::string::npos) << update;
        } else {
            // The changed run opens the table directly, with no entry for object 0 before it.
            EXPECT_NE(update.find("xref\n6 7\n"), std::string::npos);
            // Three appearances take 15, 16 and 17. The classic table needs no object number, so
            // /Size is 18 here against 20 in the stream layout.
            EXPECT_NE(update.find(" n \n15 3\n"), std::string::npos);
            EXPECT_NE(update.find("trailer\n<</Size 18/Root 1 0 R/Prev "), std::string::npos) << update;
        }
        // Nothing was dropped, so no note and no NeedAppearances.
        EXPECT_EQ(update.find("NeedAppearances"), std::string::npos);
    }
}

TEST(PdfDo, ReplacedNormalAppearanceTakesDownAndRolloverWithIt) {
    Bodies b = form_bodies();
    // Down and rollover appearances would still show the old text once the normal one is redrawn,
    // so both have to go when /N is replaced.
    b[6] = "<< /FT /Tx /T (name) /Rect [100 700 300 720] /Subtype /Widget /AP << /N 13 0 R /D 13 0 R /R 13 0 R >> >>";
    std::string bytes = write_bodies(b, false);
    auto r = pdf::plan(bytes, ops("set name x"));
    ASSERT_TRUE(r) << r.error().display();
    // Three spaces are left after the reference: the one that followed /N, the one between the two
    // removed entries and the one before the closing brackets.
    EXPECT_NE(r->new_file.find("/AP << /N 15 0 R   >>"), std::string::npos) << r->new_file.substr(bytes.size());
}

TEST(PdfDo, ClearsEveryKindInOpOrder) {
    std::string bytes = write_bodies(form_bodies(), false);
    // Handles and names are mixed on purpose, and the list is cleared before the combo although
    // its handle is higher.
    auto r = pdf::plan(bytes, ops("set f1 c; clear f2; clear size; clear list; clear colour"));
    ASSERT_TRUE(r) << r.error().display();
    // Reply lines follow the order of the ops, so f5 comes before f4. Cleared buttons are reported
    // as off, while cleared choices are reported as an empty string.
    EXPECT_EQ(r->lines, (std::vector<std::string>{"~ f1 \"c\"", "~ f2 off", "~ f3 off", "~ f5 \"\"", "~ f4 \"\""}));
    std::string update = r->new_file.substr(bytes.size());
    // Clearing a list box has to empty its selection index too; the form starts with /I [0], which
    // would otherwise keep One selected.
    EXPECT_NE(update.find("/I []"), std::string::npos);
    EXPECT_NE(update.find("/V /Off"), std::string::npos);
}

TEST(PdfDo, RefusesOneFieldNamedTwiceInABatch) {
    // However the two ops name the field, the batch would keep only the
    // last value; it is refused as a spreadsheet refuses one cell set twice.
    std::string bytes = write_bodies(form_bodies(), false);
    struct Case {
        std::string ops;
        std::string message;
    };
    // The rows cover a name against a handle, a name matched without regard to case or outer
    // blanks, two equal values, a clear before a set, and a repeat that isn't next to the first
    // op. The message counts ops from 1 and names the later one.
    const Case cases[] = {
        {"set name A; set f1 B", "op 2 `set f1 B`: f1 'name' is already set earlier in this call"},
        {"set f1 A; set ' NAME ' B", "op 2 `set ' NAME ' B`: f1 'name' is already set earlier in this call"},
        {"set f1 A; set f1 A", "op 2 `set f1 A`: f1 'name' is already set earlier in this call"},
        {"clear agree; set f2 on", "op 2 `set f2 on`: f2 'agree' is already set earlier in this call"},
        {"set size a; set list Two; clear f3", "op 3 `clear f3`: f3 'size' is already set earlier in this call"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ops);
        EXPECT_EQ(error_of(bytes, c.ops), c.message);
    }
}

TEST(PdfDo, RefusesAndLeavesNothing) {
    struct Case {
        std::string name;
        // Zero means no replacement, which works because PDF object numbers in use start at 1.
        // `body` is not read in that case.
        std::uint32_t object;
        std::string body;  // replaces the object; empty keeps the form as is
        std::string ops;
        std::string message;
    };
    // The first three rows refuse the document as a whole, so their messages carry no op number.
    // The others refuse one op. In the shared export row, writing the value 1 for Uno would be
    // read back as One, the first option with that value, so the planner refuses rather than store
    // something that reads differently.
    std::vector<Case> cases = {
        {"perms", 1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R /Perms << >> >>", "set name x",
         "PDF has a /Perms entry (certified or signed document); editing could invalidate its signature"},
        {"xfa", 4, "<< /Fields [6 0 R] /XFA 13 0 R >>", "set name x",
         "PDF is an XFA form; quirepad fills only AcroForm fields, and an XFA form ignores them"},
        {"sigflags", 4, "<< /Fields [6 0 R] /SigFlags 3 >>", "set name x",
         "PDF is signed (SigFlags); editing could invalidate the signature"},
        {"read-only", 0, "", "set fixed x", "op 1 `set fixed x`: f6 'fixed' is read-only"},
        {"page text", 0, "", "set name x; sub a b",
         "op 2 `sub a b`: PDF page text editing is not supported; only form fields. Use set <field> '<value>' or "
         "clear <field>"},
        {"verb", 0, "", "fill name x", "op 1 `fill name x`: unknown verb 'fill' for pdf; use set, clear"},
        {"usage", 0, "", "set name", "op 1 `set name`: usage: set <field> <value>"},
        {"check value", 0, "", "set agree maybe", "op 1 `set agree maybe`: f2 'agree' is a check box: set it to on or off, not \"maybe\""},
        {"radio value", 0, "", "set size c", "op 1 `set size c`: f3 'size' is a radio group: \"c\" is not one of [a|b] (or off)"},
        {"option", 0, "", "set list Three",
         "op 1 `set list Three`: f5 'list' : \"Three\" is not one of the options [One|Uno|Two]"},
        {"shared export", 0, "", "set list Uno",
         "op 1 `set list Uno`: f5 'list': options 1 (\"One\") and 2 (\"Uno\") share the export value \"1\", so "
         "\"Uno\" would read back as \"One\"; choose option 1 or fix the form's options"},
        {"single line", 0, "", "set name 'a\nb'", "f1 'name' is single-line; line breaks need a multiline field"},
    };
    // Index 9 is the row named "option", counting from 0, and this text replaces the message given
    // in the row. The index depends on the order of the rows, so a row added above that one moves
    // it.
    cases[9].message = "op 1 `set list Three`: f5 'list': \"Three\" is not one of the options [One|Uno|Two]";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bodies b = form_bodies();
        if (c.object) b[c.object] = c.body;
        std::string bytes = write_bodies(b, false);
        std::string e = error_of(bytes, c.ops);
        // A search rather than an equality, since some rows give only part of the message. The
        // single line row, for example, leaves out the op prefix, which would repeat an op text
        // containing a line break.
        EXPECT_NE(e.find(c.message), std::string::npos) << e;
    }
}

TEST(PdfDo, FillsAFormWhoseLastSaveEndsItsStreamsOnASyncFlush) {
    // Acrobat Reader's incremental save: the changed field in a new object
    // stream, listed by a new cross-reference stream, both ending on a sync
    // flush without a final block. `keep` cuts the object stream's data.
    auto saved = [](std::size_t keep) {
        // The base file uses a cross-reference stream and ends with object 15, so the numbers 20
        // and 21 used below can't collide with its objects.
        std::string bytes = write_bodies(form_bodies(), true);
        // "startxref" has nine letters and a line feed follows, so the offset begins ten
        // characters on; stoul stops at the next line feed. The last occurrence is the one that
        // counts in a file with several sections.
        std::size_t prev = std::stoul(bytes.substr(bytes.rfind("startxref") + 10));
        testpdf::Builder w;
        // Starting from the old bytes makes the builder's offsets count from the start of the
        // whole file, as the new section needs.
        w.bytes = bytes;
        // The flag shapes the cross-reference stream that the builder compresses itself. The
        // object stream below is deflated by hand, because its data may have to be cut before it
        // is wrapped.
        w.sync_flush = true;
        std::string field = "<< /FT /Tx /T (name) /V (Saved by Reader) /Rect [100 700 300 720] /Subtype /Widget >>";
        // An object stream starts with pairs of number and offset. Here the one pair says that
        // object 6 begins at offset 0 after the header; "6 0 " is four characters long, which is
        // the /First 4 of the dictionary.
        std::string data = testpdf::deflate_sync_flush("6 0 " + field);
        w.stream(20, "/Type /ObjStm /N 1 /First 4 /Filter /FlateDecode", data.substr(0, std::min(keep, data.size())));
        // Type 2 with 20 and 0 reads as: object 6 is in object stream 20, at index 0. It must be
        // pending before xref_stream runs, since that call lists the pending entries.
        w.pending[6] = testpdf::Entry{2, 20, 0};
        // /Prev links to the older section, which still supplies the other objects. Object 0 is
        // not listed again, as the last argument says.
        w.finish(w.xref_stream(21, fmt::format(" /Root 1 0 R /Prev {}", prev), true, false));
        return w.bytes;
    };
    // SIZE_MAX is larger than the data, so nothing is cut off and only the missing final block
    // remains unusual.
    std::string whole = saved(SIZE_MAX);
    std::string seen = see_all(whole);
    EXPECT_NE(seen.find("f1 text name \"Saved by Reader\""), std::string::npos) << seen;
    // The update is planned on top of the saved section, so the field now in the object stream
    // must be the one edited, not the older object 6 in the base file.
    auto r = pdf::plan(whole, ops("set name 'Ada'"));
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_NE(see_all(r->new_file).find("f1 text name \"Ada\""), std::string::npos);
    // Cut inside a block, the same save is damaged.
    auto bad = pdf::see(saved(20), "t.pdf", {});
    ASSERT_FALSE(bad);
    // Together with the first half this fixes the boundary: data that stops after a complete block
    // is accepted, and data that stops inside one is an error and not a shorter stream.
    EXPECT_EQ(bad.error().display(), "damaged PDF: a compressed stream does not inflate (incomplete deflate stream)");
}

TEST(PdfDo, ChoiceValueIsWrittenInTheBytesOfItsOption) {
    // LibreOffice and pdf-lib write /Opt in UTF-16; a viewer that matches /V
    // to the options byte for byte needs /V in the same bytes.
    Bodies b = form_bodies();
    // The hex strings are UTF-16BE with the FEFF mark: 0052 0065 0064 spells Red, and the third
    // option pairs the export value b with the display text Blue. Green is a plain string, so one
    // field mixes both forms. The last option has nothing after the mark, an empty export value
    // shown as none.
    b[11] = "<< /FT /Ch /Ff 131072 /T (colour) /Opt [<FEFF005200650064> (Green) [<FEFF0062> <FEFF0042006C00750065>] "
            "[<FEFF> (none)]] /Rect [0 0 100 20] /Subtype /Widget >>";
    // The same encoding in lower-case hex, spelling One and Two. The bytes are equal whatever the
    // case of the digits, and the expected output below is in upper case.
    b[12] = "<< /FT /Ch /T (list) /Opt [<feff004f006e0065> <feff00540077006f>] /Rect [0 50 100 100] /Subtype /Widget >>";
    std::string bytes = write_bodies(b, false);
    struct Case {
        std::string ops;
        std::string value;  // the /V written
        std::string line;
    };
    // The lower-case green still finds the option and is stored and reported in the option's own
    // spelling. Clearing the combo selects the option with the empty export value, so its bytes
    // are written and the line says none.
    const Case cases[] = {
        {"set colour Red", "/V <FEFF005200650064>", "~ f4 \"Red\""},
        {"set colour green", "/V (Green)", "~ f4 \"Green\""},
        {"set colour Blue", "/V <FEFF0062>", "~ f4 \"Blue\""},
        {"clear colour", "/V <FEFF>", "~ f4 \"none\""},
        {"set list Two", "/V <FEFF00540077006F>", "~ f5 \"Two\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ops);
        auto r = pdf::plan(bytes, ops(c.ops));
        ASSERT_TRUE(r) << r.error().display();
        EXPECT_EQ(r->lines, std::vector<std::string>{c.line});
        // The search starts at the end of the old file, so the text of the original objects can't
        // satisfy it.
        EXPECT_NE(r->new_file.find(c.value, bytes.size()), std::string::npos) << r->new_file.substr(bytes.size());
    }
}

TEST(PdfDo, SelectionIndexOfTheFieldAndOfItsOwnWidgetsKeepsInStep) {
    // A list box whose two widgets carry /I of their own beside the field's.
    Bodies b = form_bodies();
    b[12] = "<< /FT /Ch /T (list) /Opt [(One) (Two) (Three)] /I [0] /Kids [15 0 R 16 0 R] >>";
    b[15] = "<< /Parent 12 0 R /I [0] /Rect [0 50 100 100] /Subtype /Widget >>";
    // The /I of this widget differs from the field's and stands last in the dictionary, so the
    // test also covers two selected entries and a key right before the closing brackets.
    b[16] = "<< /Parent 12 0 R /Rect [0 150 100 200] /Subtype /Widget /I [0 1] >>";
    auto r = pdf::plan(write_bodies(b, false), ops("set list Three"));
    ASSERT_TRUE(r) << r.error().display();
    const std::string& out = r->new_file;
    // Three is the third option, so each /I becomes [2] whatever it held before. The surrounding
    // keys keep their order and text because a key that exists is edited in place.
    for (std::string_view obj : {"12 0 obj\n<< /FT /Ch /T (list) /Opt [(One) (Two) (Three)] /I [2]",
                                 "15 0 obj\n<< /Parent 12 0 R /I [2] /Rect",
                                 "16 0 obj\n<< /Parent 12 0 R /Rect [0 150 100 200] /Subtype /Widget /I [2]"})
        EXPECT_NE(out.find(obj), std::string::npos) << obj << "\n" << out;

    // Only the widgets hold /I; an editable combo box refuses a free value
    // that its widgets' /I can't follow, and clears them.
    b[12] = "<< /FT /Ch /Ff 393216 /T (list) /Opt [(One) (Two)] /Kids [15 0 R 16 0 R] >>";
    std::string combo = write_bodies(b, false);
    // Flag value 393216 is 131072 for a combo plus 262144 for an editable one, so Other would be
    // allowed as a value. It has no position in /Opt, though, and no index could describe it.
    EXPECT_EQ(error_of(combo, "set list Other"),
              "f5 'list' has a selection index (/I); a free-text value can't keep it in step");
    auto cleared = pdf::plan(combo, ops("clear list"));
    ASSERT_TRUE(cleared) << cleared.error().display();
    // Clearing works where the free value did not, because an empty selection has a plain form: an
    // empty array in both widgets.
    EXPECT_NE(cleared->new_file.find("15 0 obj\n<< /Parent 12 0 R /I [] /Rect"), std::string::npos);
    EXPECT_NE(cleared->new_file.find("/Subtype /Widget /I []"), std::string::npos);
}

TEST(PdfDo, ButtonsTakeTheTextsOfTheirOpt) {
    // pdf-lib's radio groups and Acrobat's check boxes with export values
    // name their states 0, 1, ... and keep the texts in /Opt, one per widget.
    Bodies b = form_bodies();
    // The hex string spells Apple. The text at position n of /Opt belongs to the widget whose on
    // state is named n, so /V /0 means Apple and a third widget, object 15, is needed for Cherry.
    b[9] = "<< /FT /Btn /Ff 49152 /T (size) /V /0 /Opt [<FEFF004100700070006C0065> (Banana) (Cherry)] "
           "/Kids [8 0 R 10 0 R 15 0 R] >>";
    b[8] = "<< /Parent 9 0 R /Rect [30 10 40 20] /Subtype /Widget /AS /0 /AP << /N << /0 13 0 R /Off 13 0 R >> >> >>";
    b[10] = "<< /Parent 9 0 R /Rect [50 10 60 20] /Subtype /Widget /AS /Off /AP << /N << /1 13 0 R /Off 13 0 R >> >> >>";
    b[15] = "<< /Parent 9 0 R /Rect [70 10 80 20] /Subtype /Widget /AS /Off /AP << /N << /2 13 0 R /Off 13 0 R >> >> >>";
    // Two boxes of one check box field, with the export values Tea and No.
    b[7] = "<< /FT /Btn /T (agree) /V /Off /Opt [(Tea) (No)] /Kids [16 0 R 17 0 R] >>";
    b[16] = "<< /Parent 7 0 R /Rect [10 10 20 20] /Subtype /Widget /AS /Off /AP << /N << /0 13 0 R /Off 13 0 R >> >> >>";
    b[17] = "<< /Parent 7 0 R /Rect [10 30 20 40] /Subtype /Widget /AS /Off /AP << /N << /1 13 0 R /Off 13 0 R >> >> >>";
    // Object 7 is now a parent without a rectangle, so the page lists its widgets 16 and 17 in its
    // place, along with the third radio button.
    b[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Annots [6 0 R 16 0 R 17 0 R 8 0 R 10 0 R 15 0 R] >>";
    std::string bytes = write_bodies(b, false);
    std::string seen = see_all(bytes);
    EXPECT_NE(seen.find("f2 check agree off [Tea|No]\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("f3 radio size \"Apple\" [Apple|Banana|Cherry]\n"), std::string::npos) << seen;
    struct Case {
        std::string ops;
        std::string line;
        std::vector<std::string> written;  // in the update, in this order (objects by number)
    };
    // The written value is a state name, not the text: Banana is the second entry of /Opt and
    // becomes /1. The widget that has that state gets it as /AS and its siblings get /Off, so two
    // buttons can't stay on together.
    const Case cases[] = {
        {"set size Banana", "~ f3 \"Banana\"",
         {"8 0 obj", "/AS /Off", "9 0 obj", "/V /1", "10 0 obj", "/AS /1", "15 0 obj", "/AS /Off"}},
        {"set size cherry", "~ f3 \"Cherry\"", {"9 0 obj", "/V /2", "15 0 obj", "/AS /2"}},
        // The state names still work.
        {"set size 2", "~ f3 \"Cherry\"", {"9 0 obj", "/V /2", "15 0 obj", "/AS /2"}},
        {"set size off", "~ f3 off", {"/V /Off"}},
        {"set agree Tea", "~ f2 on", {"7 0 obj", "/V /0", "16 0 obj", "/AS /0", "17 0 obj", "/AS /Off"}},
        // The form's own "No" names its second box; it is not off.
        {"set agree No", "~ f2 on", {"7 0 obj", "/V /1", "16 0 obj", "/AS /Off", "17 0 obj", "/AS /1"}},
        {"set agree off", "~ f2 off", {"/V /Off"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ops);
        auto r = pdf::plan(bytes, ops(c.ops));
        ASSERT_TRUE(r) << r.error().display();
        EXPECT_EQ(r->lines, std::vector<std::string>{c.line});
        // A moving start position makes the search check order as well as presence. An /AS found
        // after "10 0 obj" is thereby tied to that object and not to an earlier one.
        std::size_t at = bytes.size();
        for (const std::string& w : c.written) {
            at = r->new_file.find(w, at);
            ASSERT_NE(at, std::string::npos) << w << " in\n" << r->new_file.substr(bytes.size());
        }
    }
    EXPECT_EQ(error_of(bytes, "set size Date"),
              "op 1 `set size Date`: f3 'size' is a radio group: \"Date\" is not one of [Apple|Banana|Cherry] (or off)");
    EXPECT_EQ(error_of(bytes, "set agree Coffee"),
              "op 1 `set agree Coffee`: f2 'agree' is a check box: set it to on, off or one of [Tea|No], not \"Coffee\"");
    // On and off words come before the state names 0 and 1.
    for (std::string op : {"set agree on", "set agree 1"})
        EXPECT_EQ(error_of(bytes, op),
                  fmt::format("op 1 `{}`: f2 'agree' has several 'on' states; refusing to guess which one is on", op));
}

TEST(PdfDo, PermsAreRefusedForWhatTheyHold) {
    // A reader-extended form, as Acrobat writes one: /Perms holds the
    // usage-rights signature /UR3 and nothing certifies the document.
    const std::string ur3 =
        "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /M (D:20240101000000Z) "
        "/Reference [<< /Type /SigRef /TransformMethod /UR3 /TransformParams << /Type /TransformParams /V /2.2 "
        "/Document [/FullSave] /Form [/Add /Delete /FillIn /Import /Export /SubmitStandalone /SpawnTemplate] "
        "/Annots [/Create /Delete /Modify /Copy /Import /Export /Online /SummaryView] >> >>] "
        "/ByteRange [0 100 200 300] /Contents <3082> >>";
    // The braces are filled with the name of the entry that was found, UR or UR3. The text is
    // built at run time, so the calls below wrap it in fmt::runtime, as fmt otherwise checks
    // format strings while compiling.
    const std::string rights = "PDF is a reader-extended form (usage rights in /Perms /{}); editing would invalidate "
                               "the signature on those rights. To fill it anyway, remove them first, e.g. with qpdf "
                               "--remove-restrictions";
    const std::string certified =
        "PDF has a /Perms entry (certified or signed document); editing could invalidate its signature";
    struct Case {
        std::string perms;
        std::string message;
    };
    // The second row reaches /UR3 through an indirect reference, so /Perms must be resolved before
    // its keys are looked at. Object 99 does not exist, and a dictionary with no keys gives no
    // sign of usage rights either; both get the stricter message.
    const Case cases[] = {
        {"<< /UR3 15 0 R >>", fmt::format(fmt::runtime(rights), "UR3")},
        {"16 0 R", fmt::format(fmt::runtime(rights), "UR3")},
        {"<< /UR 15 0 R >>", fmt::format(fmt::runtime(rights), "UR")},
        // Certified and extended: the certification is what counts.
        {"<< /DocMDP 15 0 R /UR3 15 0 R >>", certified},
        {"<< /DocMDP 15 0 R >>", certified},
        {"<< >>", certified},
        // One that can't be read is still refused.
        {"99 0 R", certified},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.perms);
        Bodies b = form_bodies();
        b[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R /Perms " + c.perms + " >>";
        b[15] = ur3;
        b[16] = "<< /UR3 15 0 R >>";
        // Equality holds without an op prefix because the document is refused before a single op
        // is blamed.
        EXPECT_EQ(error_of(write_bodies(b, false), "set name x"), c.message);
    }
}

TEST(PdfDo, NonStandardFontDropsTheAppearanceAndSetsNeedAppearances) {
    Bodies b = form_bodies();
    // A composite font: its text is not coded with one WinAnsi byte per character, so the planner
    // can't draw the value with it. Both fields in the batch use this font.
    b[5] = "<< /Type /Font /Subtype /Type0 /BaseFont /Whatever >>";
    std::string bytes = write_bodies(b, false);
    auto r = pdf::plan(bytes, ops("set name x; set colour Red"));
    ASSERT_TRUE(r) << r.error().display();
    // Two lines for the ops and one shared note; the note names both fields instead of being
    // repeated.
    ASSERT_EQ(r->lines.size(), 3u);
    EXPECT_EQ(r->lines[2],
              "· f1, f4: no appearance could be built from the PDF's own font, so the stored one was dropped; "
              "NeedAppearances is set and viewers redraw the field from its value");
    std::string update = r->new_file.substr(bytes.size());
    EXPECT_NE(update.find("/NeedAppearances true"), std::string::npos);
    // The dropped entry is removed from the field, since a stale appearance would keep showing the
    // old value. The combo had none to begin with.
    EXPECT_EQ(update.find("/AP"), std::string::npos) << update;
    EXPECT_EQ(see_all(r->new_file).find("f1 text name \"x\"") == std::string::npos, false);
}

TEST(PdfDo, ZeroWidthCodeDropsTheAppearanceAndSetsNeedAppearances) {
    // The font as LibreOffice writes it: WinAnsi, not embedded, /Widths of 0
    // for 0x7F-0x9F.
    std::string widths;
    // Builds 224 widths for the codes 32 to 255, matching /FirstChar and /LastChar. The 33 codes
    // from 0x7F to 0x9F get 0 and the others 600.
    for (unsigned c = 32; c <= 255; ++c) widths += (c >= 0x7F && c <= 0x9F) ? " 0" : " 600";
    Bodies b = form_bodies();
    b[5] = "<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /Encoding /WinAnsiEncoding /FirstChar 32 "
           "/LastChar 255 /Widths [" + widths + "] /FontDescriptor 15 0 R >>";
    b[15] = "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 "
            "/Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >>";
    std::string bytes = write_bodies(b, false);
    struct Case {
        const char* value;
        bool drawn;
    };
    // In WinAnsi the accented e is 0xE9, with width 600, so it can be drawn. The euro sign is
    // 0x80, the right quote 0x92 and the em dash 0x97, which fall into the zero range; drawn with
    // this font they would not advance and the next character would land on them.
    for (const Case& c : std::vector<Case>{{"caf\xC3\xA9", true},
                                           {"5 \xE2\x82\xAC", false},
                                           {"it\xE2\x80\x99s", false},
                                           {"a \xE2\x80\x94 b", false}}) {
        SCOPED_TRACE(c.value);
        auto r = pdf::plan(bytes, ops(fmt::format("set name '{}'", c.value)));
        ASSERT_TRUE(r) << r.error().display();
        std::string update = r->new_file.substr(bytes.size());
        EXPECT_EQ(update.find("/NeedAppearances true") == std::string::npos, c.drawn) << update;
        // Written without a blank, "/Subtype/Form" is how the writer starts its own appearance, so
        // its presence shows that a new one was made.
        EXPECT_EQ(update.find("/Subtype/Form") != std::string::npos, c.drawn) << update;
        if (!c.drawn) {
            EXPECT_EQ(update.find("/AP"), std::string::npos) << update;
        }
        // The value itself must survive in both cases: a character that can't be drawn costs the
        // appearance, not the text.
        EXPECT_NE(see_all(r->new_file).find(fmt::format("f1 text name \"{}\"", c.value)), std::string::npos);
    }
}

TEST(PdfDo, StoredAppearanceTurnedByItsMatrixKeepsTheTurn) {
    // A tall, narrow text field whose stored appearance is turned by its
    // /Matrix alone, no /MK /R.
    struct Case {
        const char* matrix;
        const char* bbox;  // null: the appearance is dropped
        const char* written;
    };
    // The field is 20 wide and 160 tall. A quarter turn swaps the box to 160 by 20, a half turn
    // keeps it. The scale of 2, the rounding noise of 6e-17 and the translation are dropped and
    // just the turn is written back. A plain shift or a matrix of four numbers counts as no turn,
    // while a 45 degree turn, a mirror and an all-zero matrix can't be kept.
    for (const Case& c : std::vector<Case>{
             {"[0 1 -1 0 0 0]", "[0 0 160 20]", "/Matrix[0 1 -1 0 0 0]"},
             {"[6.12323e-17 1 -1 6.12323e-17 20 0]", "[0 0 160 20]", "/Matrix[0 1 -1 0 0 0]"},
             {"[0 -2 2 0 0 160]", "[0 0 160 20]", "/Matrix[0 -1 1 0 0 0]"},
             {"[-1 0 0 -1 20 160]", "[0 0 20 160]", "/Matrix[-1 0 0 -1 0 0]"},
             {"[1 0 0 1 5 5]", "[0 0 20 160]", nullptr},
             {"[1 0 0 1]", "[0 0 20 160]", nullptr},
             {"[0.7071 0.7071 -0.7071 0.7071 0 0]", nullptr, nullptr},
             {"[1 0 0 -1 0 160]", nullptr, nullptr},
             {"[0 0 0 0 0 0]", nullptr, nullptr},
         }) {
        SCOPED_TRACE(c.matrix);
        Bodies b = form_bodies();
        b[6] = "<< /FT /Tx /T (name) /V (old) /Rect [20 20 40 180] /Type /Annot /Subtype /Widget /AP << /N 16 0 R >> >>";
        b[16] = fmt::format("STREAM /Type /XObject /Subtype /Form /BBox [0 0 160 20] /Matrix {}", c.matrix);
        std::string bytes = write_bodies(b, false);
        auto r = pdf::plan(bytes, ops("set name 'Ada Lovelace'"));
        ASSERT_TRUE(r) << r.error().display();
        std::string update = r->new_file.substr(bytes.size());
        if (!c.bbox) {
            EXPECT_NE(update.find("/NeedAppearances true"), std::string::npos) << update;
            EXPECT_EQ(update.find("/AP"), std::string::npos) << update;
            continue;
        }
        EXPECT_EQ(update.find("NeedAppearances"), std::string::npos) << update;
        std::size_t at = update.find(fmt::format("/BBox{}", c.bbox));
        ASSERT_NE(at, std::string::npos) << update;
        // An unturned appearance must carry no /Matrix at all, which the null in `written` stands
        // for.
        EXPECT_EQ(update.find("/Matrix", at) != std::string::npos, c.written != nullptr) << update;
        if (c.written) {
            // The matrix must follow the box at once, not merely appear later. For "[0 0 160 20]",
            // twelve characters after the five of "/BBox", that is 17 past the start.
            EXPECT_EQ(update.find(c.written, at), at + std::string_view("/BBox").size() + std::strlen(c.bbox)) << update;
        }
    }
}

TEST(PdfDo, ObjectNumbersStayBelowTheLimitCountingTheXrefStream) {
    // Size 8388607: a classic file can still take object 8388607 for the one
    // new appearance; a stream file needs that number for its section.
    Bodies b = form_bodies();
    std::string classic = write_bodies(b, false);
    std::string big = classic;
    std::size_t at = big.rfind("/Size 15");
    // The new number is longer than the old one, but it stands in the trailer, behind the table.
    // Object offsets and the startxref value point to places before it and stay right.
    big.replace(at, 8, "/Size 8388607");
    std::size_t sx = big.rfind("startxref\n");
    ASSERT_NE(sx, std::string::npos);
    auto r = pdf::plan(big, ops("set name x"));
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_NE(r->new_file.find("8388607 0 obj\n"), std::string::npos);

    // With its section at 8388606 the file's size is 8388607. The appearance would take that
    // number and the new section would need 8388608, one too many.
    std::string stream = write_bodies(b, true, "", 8388606);
    EXPECT_EQ(error_of(stream, "set name x"), "PDF has no object numbers left (new ones must stay below 8388608)");
    // Check boxes need no new object, so the stream file still takes them.
    EXPECT_TRUE(pdf::plan(stream, ops("set agree on")));

    std::string over = classic;
    over.replace(over.rfind("/Size 15"), 8, "/Size 8388608");
    // The file's own /Size is out of range, so it is refused as a document, with a different
    // message from the one for running out of numbers.
    EXPECT_EQ(error_of(over, "set name x"),
              "PDF's /Size is 8388608; quirepad only edits files whose object numbers stay below 8388608");
}

TEST(PdfDo, ReplyKeepsFileTextEscaped) {
    Bodies b = form_bodies();
    // The option's display text and the field's name both hold an escape character. An octal
    // escape ends after three digits, so the letters that follow stay ordinary text.
    b[11] = "<< /FT /Ch /Ff 131072 /T (col\033our) /Opt [[(e) (Esc\033x)] (Red)] /Rect [0 0 100 20] /Subtype /Widget >>";
    b[14] = "<< /FT /Tx /Ff 1 /T (fi\007xed) /Rect [0 0 50 20] /Subtype /Widget >>";
    std::string bytes = write_bodies(b, false);
    // The op picks the option by its export value e, but the reply quotes the display text, which
    // brings the control character from the file into the line.
    auto r = pdf::plan(bytes, ops("set f4 e"));
    ASSERT_TRUE(r) << r.error().display();
    for (const std::string& line : r->lines) EXPECT_EQ(line.find('\033'), std::string::npos) << line;
    // The refusal quotes the field's name, which holds a bell character, so error messages need
    // the same escaping as successful replies.
    std::string e = error_of(bytes, "set f6 x");
    EXPECT_EQ(e.find('\007'), std::string::npos) << e;
    EXPECT_NE(e.find("is read-only"), std::string::npos) << e;
}

TEST(PdfUpdate, WriterRunsEditsAndTrailer) {
    // /Info and /ID are added so that the test can check that the new trailer carries them over; a
    // reader takes the newest trailer first.
    std::string bytes = write_bodies(form_bodies(), false, " /Info 2 0 R /ID [<AB><CD>]");
    auto doc = pdf::file::open(bytes);
    ASSERT_TRUE(doc) << doc.error().display();
    auto obj = pdf::file::get_object(*doc, 12);
    ASSERT_TRUE(obj);
    // `d` refers into the object held by `obj`, so `obj` has to stay in scope while edits are made
    // from it.
    const pdf::PdfDict& d = *obj->get()->value.as_dict();
    pdf::EditPlan plan;
    // The objects added below are numbered by hand, leaving 15 to 39 unused. The expected /Size of
    // 42 therefore comes from the highest object written, not from this field.
    plan.next_number = 40;
    // Object 12 has neither /V nor /AS, so both are added before the closing brackets in call
    // order. It does have /I, which is replaced where it stands. That explains the expected text,
    // including the double space before /V.
    pdf::update::set_key(plan, 12, d, "V", "(x)");
    pdf::update::set_key(plan, 12, d, "AS", "/On");
    pdf::update::set_key(plan, 12, d, "I", "[1]");
    auto obj5 = pdf::file::get_object(*doc, 5);
    // Removing a key takes out the name and its value but not the blanks around them, which leaves
    // two spaces before the closing brackets.
    pdf::update::remove_key(plan, 5, *obj5->get()->value.as_dict(), "Encoding");
    plan.new_objects.emplace_back(40, "40 0 obj\nnull\nendobj\n");
    plan.new_objects.emplace_back(41, "41 0 obj\nnull\nendobj\n");
    auto out = pdf::update::write_incremental_update(plan, *doc);
    ASSERT_TRUE(out) << out.error().display();
    std::string u = out->substr(bytes.size());
    EXPECT_NE(u.find("/I [1] /Rect [0 50 100 100] /Subtype /Widget  /V (x) /AS /On>>"), std::string::npos) << u;
    EXPECT_NE(u.find("/BaseFont /Helvetica  >>"), std::string::npos) << u;
    // The numbers 5, 12, 40 and 41 form three runs, so the table gets three subsections, in
    // ascending order and whatever order the edits were made in.
    EXPECT_NE(u.find("xref\n5 1\n"), std::string::npos);
    EXPECT_NE(u.find("12 1\n"), std::string::npos);
    EXPECT_NE(u.find("40 2\n"), std::string::npos);
    EXPECT_NE(u.find(fmt::format("trailer\n<</Size 42/Root 1 0 R/Info 2 0 R/ID [<AB><CD>]/Prev {}>>", doc->startxref)),
              std::string::npos) << u;
    // Opening the result again shows that the appended table and offsets can be followed, which
    // comparing text alone would not prove.
    auto again = pdf::file::open(*out);
    ASSERT_TRUE(again) << again.error().display();

    // Both edits cover the same bytes of the old /I value, so they can't both be applied. The
    // conflict is reported on writing and not settled in favour of the later edit.
    pdf::EditPlan twice;
    pdf::update::set_key(twice, 12, d, "I", "[1]");
    pdf::update::set_key(twice, 12, d, "I", "[2]");
    auto bad = pdf::update::write_incremental_update(twice, *doc);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().display(), "internal error: overlapping edits in object 12");

    // A plan without changes still gives a valid section: no subsections, the old /Size of 15, and
    // a startxref equal to the old file length because the table begins right there.
    auto empty = pdf::update::write_incremental_update(pdf::EditPlan{}, *doc);
    ASSERT_TRUE(empty);
    std::string tail = empty->substr(bytes.size());
    EXPECT_EQ(tail.rfind("xref\ntrailer\n<</Size 15/Root 1 0 R", 0), 0u) << tail;
    EXPECT_NE(tail.find(fmt::format("startxref\n{}\n%%EOF\n", bytes.size())), std::string::npos);
}

TEST(PdfUpdate, ObjectFromAnObjectStreamIsReemittedWithAHeader) {
    testpdf::Builder w;
    w.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>");
    w.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    // Inside an object stream, object 4 has no "4 0 obj" line and no file offset of its own.
    // Copying its text into the update would not be enough; the writer has to supply the header
    // and the closing line.
    w.object_stream(5, {{4, "<< /FT /Btn /T (ok) /Rect [0 0 10 10] /AP << /N << /On 3 0 R >> >> >>"}});
    std::size_t x = w.xref_stream(6, " /Root 1 0 R");
    w.finish(x);
    auto r = pdf::plan(w.bytes, ops("set ok on"));
    ASSERT_TRUE(r) << r.error().display();
    std::string u = r->new_file.substr(w.bytes.size());
    EXPECT_EQ(u.rfind("4 0 obj\n<< /FT /Btn /T (ok) /Rect [0 0 10 10] /AP << /N << /On 3 0 R >> >>  /V /On /AS /On>>\nendobj\n", 0), 0u) << u;
    // One run holds the rewritten object 4 and the other the new section, object 7, as 6 was the
    // old section. The newer entry for 4 wins over the one pointing into the object stream.
    EXPECT_NE(u.find("/Type/XRef/Size 8/W[1 2 2]/Index[4 1 7 1 ]"), std::string::npos) << u;
}

namespace {

// Gives the appearance tests a font without opening a file: built-in widths from entry 0 of the
// standard tables, and the resource reference that the form's font dictionary would supply.
pdf::FieldFont helvetica() {
    pdf::FieldFont f;
    f.name = "Helv";
    f.resource = "5 0 R";
    f.metrics = pdf::FontMetrics{pdf::FontMetrics::Standard{0}};
    f.winansi = true;
    return f;
}

// A size of 0 asks for automatic sizing, as 0 Tf does in a form. The remaining fields keep their
// defaults: left aligned, with no background or border, until a test sets them.
pdf::AppearanceLayout layout(double w, double h, double size = 0) {
    pdf::AppearanceLayout l;
    l.da = *pdf::ap::parse_da("/Helv 0 Tf 0 g");
    l.da.size = size;
    l.font = helvetica();
    l.width = w;
    l.height = h;
    return l;
}

}  // namespace

TEST(PdfAppearance, MeasuresAndEncodesInTheFieldFont) {
    pdf::FieldFont f = helvetica();
    // The widths of H, e, l, l and o are 722, 556, 222, 222 and 556 thousandths, 2278 in sum;
    // times 12 that is 27.336.
    EXPECT_NEAR(pdf::ap::text_width(f, "Hello", 12), 27.336, 1e-9);
    pdf::FieldFont bold = f;
    bold.metrics = pdf::FontMetrics{pdf::FontMetrics::Standard{1}};
    EXPECT_EQ(pdf::ap::text_width(bold, "\xE9", 1000), 611);
    EXPECT_EQ(pdf::ap::standard_width(0, '\''), 191);  // quotesingle, not quoteright
    // Encoding turns UTF-8 into one byte per character: the accented e, two bytes in UTF-8,
    // becomes 0xE9. On the next lines a letter outside WinAnsi and a tab give no result at all,
    // not a substitute character.
    EXPECT_EQ(pdf::ap::encode_text("A\xC3\xA9", f), std::optional<std::string>("A\xE9"));
    EXPECT_EQ(pdf::ap::encode_text("\xE2\x82\xAC\xE2\x80\x99", f), std::optional<std::string>("\x80\x92"));
    EXPECT_FALSE(pdf::ap::encode_text("\xC4\x80", f));
    EXPECT_FALSE(pdf::ap::encode_text("a\tb", f));
    f.winansi = false;
    // Without the WinAnsi flag the meaning of bytes above ASCII is unknown, so the same text is
    // refused.
    EXPECT_FALSE(pdf::ap::encode_text("A\xC3\xA9", f));

    // LibreOffice's /Widths: 0 for 0x7F-0x9F, and a code past the last width
    // falls to a missing width of 0. Both are codes the font can't show.
    pdf::FieldFont lo = helvetica();
    pdf::FontMetrics::Widths w;
    w.first_char = 32;
    w.widths.assign(224, 600);
    for (unsigned c = 0x7F; c <= 0x9F; ++c) w.widths[c - 32] = 0;
    // Shortens the table to 192 entries, which makes 0xDF the last code with a width. The sharp s
    // is exactly that code and still encodes, while the accented e at 0xE9 lies past the end.
    w.widths.resize(0xE0 - 32);
    lo.metrics = pdf::FontMetrics{w};
    EXPECT_EQ(pdf::ap::encode_text("A \xC3\x9F", lo), std::optional<std::string>("A \xDF"));
    for (const char* text : {"\xE2\x82\xAC 5", "it\xE2\x80\x99s", "\xE2\x80\x9Cq\xE2\x80\x9D", "a \xE2\x80\x93 b", "\xC3\xA9"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(pdf::ap::encode_text(text, lo));
    }
}

TEST(PdfAppearance, ParsesDefaultAppearance) {
    struct Case {
        const char* da;
        const char* colour;  // null: refused
        const char* font;
        double size;
    };
    // Accepted strings are normalised: 0.250 becomes 0.25, #20 in a name becomes a blank, an
    // incomplete #2 stays as written, the last colour wins and a missing one means black. Refused
    // are a stroke colour, the sizes 1001 and 0.5, a leftover operand, a missing font and a wrong
    // number of operands. Size 0 is accepted because it means automatic.
    for (const Case& c : std::vector<Case>{{"/Helv 0 Tf 0 g", "0 g", "Helv", 0},
                                           {"0 0.5 1 rg /F1 12 Tf", "0 0.5 1 rg", "F1", 12},
                                           {"0.250 g /F1 9.5 Tf", "0.25 g", "F1", 9.5},
                                           {"/A#20B 9 Tf", "0 g", "A B", 9},
                                           {"/A#2 9 Tf", "0 g", "A#2", 9},
                                           {"0 g 1 g /F 8 Tf", "1 g", "F", 8},
                                           {"/F1 12 Tf 1 0 0 RG", nullptr, "", 0},
                                           {"/F1 1001 Tf", nullptr, "", 0},
                                           {"/F1 0.5 Tf", nullptr, "", 0},
                                           {"/F1 12 Tf 0", nullptr, "", 0},
                                           {"0 g", nullptr, "", 0},
                                           {"/F1 12 Tf 1 0 g", nullptr, "", 0}}) {
        SCOPED_TRACE(c.da);
        auto da = pdf::ap::parse_da(c.da);
        if (!c.colour) {
            EXPECT_FALSE(da);
            continue;
        }
        ASSERT_TRUE(da);
        EXPECT_EQ(da->colour, c.colour);
        EXPECT_EQ(da->font_name, c.font);
        EXPECT_EQ(da->size, c.size);
    }
}

TEST(PdfAppearance, LaysOutTextAndLists) {
    auto hello = pdf::ap::text_content(layout(200, 20), "Hello", false);
    ASSERT_TRUE(hello);
    // The baseline is half the height less 0.35 of the size: 10 - 4.2 = 5.8. The x of 2 is the
    // inner margin, and the clip keeps long text inside the field.
    EXPECT_EQ(*hello, "/Tx BMC\nq\n0 0 200 20 re W n\nBT\n0 g\n/Helv 12 Tf\n2 5.8 Td\n(Hello) Tj\nET\nQ\nEMC\n");
    pdf::FieldFont f = helvetica();
    // /Length counts the bytes of the content above, 76 including the last line feed. It has to
    // change along with the expected content.
    EXPECT_EQ(pdf::ap::form_xobject(45, 200, 20, &f, *hello).rfind(
                  "45 0 obj\n<</Type/XObject/Subtype/Form/BBox[0 0 200 20]/Resources<</Font<</Helv 5 0 R>>>>/Length 76>>\nstream\n", 0),
              0u);

    pdf::AppearanceLayout framed = layout(150, 30);
    framed.background = "1 g";
    framed.border = "0 0 1 RG";
    framed.border_width = 2;
    framed.alignment = 1;
    // A stroke is centred on its path, so the 2 wide border is drawn 1 inside the edge and the
    // clip starts at 2, within it. Centring gives (150 - 27.336) / 2 = 61.332, and the baseline is
    // 15 - 4.2 = 10.8.
    EXPECT_EQ(*pdf::ap::text_content(framed, "Hello", false),
              "/Tx BMC\nq\n1 g\n0 0 150 30 re f\n0 0 1 RG\n2 w\n1 1 148 28 re S\n2 2 146 26 re W n\nBT\n0 g\n"
              "/Helv 12 Tf\n61.332 10.8 Td\n(Hello) Tj\nET\nQ\nEMC\n");
    EXPECT_EQ(*pdf::ap::text_content(layout(200, 20), "", false), "/Tx BMC\nq\nQ\nEMC\n");
    // Margins of 2 on both sides use up a width of 4 completely, so there is no room to draw in;
    // the smallest surplus is enough for the next call to succeed.
    EXPECT_FALSE(pdf::ap::text_content(layout(4, 20), "x", false));
    EXPECT_TRUE(pdf::ap::text_content(layout(4.001, 20), "x", false));

    pdf::AppearanceLayout right = layout(60, 20);
    right.alignment = 2;
    auto shrunk = pdf::ap::text_content(right, "A rather long value", false);
    ASSERT_TRUE(shrunk);
    // The text is 8.393 times the font size wide and the room is 60 - 4 = 56, so automatic sizing
    // shrinks it to 6.672. It then fills the line, which is why right alignment also ends at x =
    // 2.
    EXPECT_NE(shrunk->find("/Helv 6.672 Tf\n2 7.665 Td\n"), std::string::npos) << *shrunk;

    auto multi = pdf::ap::text_content(layout(120, 40), "The quick brown fox jumps over the lazy dog", true);
    ASSERT_TRUE(multi);
    // Lines are 1.15 times the size apart, 12.65 at size 11, and the first baseline lies 0.8 of
    // the size below the top margin: 40 - 2 - 8.8 = 29.2. Later Td offsets are relative to the
    // line before.
    EXPECT_NE(multi->find("/Helv 11 Tf\n2 29.2 Td\n(The quick brown fox) Tj\n0 -12.65 Td\n(jumps over the lazy) Tj\n"
                          "0 -12.65 Td\n(dog) Tj\n"),
              std::string::npos) << *multi;
    EXPECT_FALSE(pdf::ap::text_content(layout(200, 20), "a\nb", false));
    EXPECT_FALSE(pdf::ap::text_content(layout(200, 20), std::string(20001, 'a'), true));

    using Lines = std::vector<std::string>;
    // The break uses up one blank and leaves the others, so the double space gives "Hello " with
    // one blank at its end, and the trailing blank of the text is kept.
    EXPECT_EQ(pdf::ap::wrap_lines(f, "Hello  world ", 12, 50), (Lines{"Hello ", "world "}));
    EXPECT_EQ(pdf::ap::wrap_lines(f, "  lead", 12, 50), (Lines{"lead"}));
    // A word too long for a line is split between characters. At size 12 a width of 40 holds 3333
    // thousandths: abcdef needs 3002 and a g would make it 3558.
    EXPECT_EQ(pdf::ap::wrap_lines(f, "abcdefghijklmnop", 12, 40), (Lines{"abcdef", "ghijklm", "nop"}));
    // Each line feed starts a new line, so a blank line and one at the end are kept as empty
    // strings. Empty text likewise gives one empty line, not none.
    EXPECT_EQ(pdf::ap::wrap_lines(f, "a\n\nb\n", 12, 50), (Lines{"a", "", "b", ""}));
    EXPECT_EQ(pdf::ap::wrap_lines(f, "", 12, 50), (Lines{""}));

    auto list = pdf::ap::list_box_content(layout(100, 50), {"Red", "Green", "Blue", "Black"}, {1}, 0);
    ASSERT_TRUE(list);
    // Rows are 13.8 high, so the highlight of row 1 starts at 50 - 27.6 = 22.4. It is painted
    // before the text, which would otherwise be covered. Four rows need 55.2 of the 50 available;
    // the last is still written and the clip cuts it.
    EXPECT_EQ(*list,
              "/Tx BMC\nq\n0 0 100 50 re W n\n0.6 0.756 0.854 rg 0 22.4 100 13.8 re f\nBT\n0 g\n/Helv 12 Tf\n2 39.8 Td\n"
              "(Red) Tj\n0 -13.8 Td\n(Green) Tj\n0 -13.8 Td\n(Blue) Tj\n0 -13.8 Td\n(Black) Tj\nET\nQ\nEMC\n");
    EXPECT_FALSE(pdf::ap::list_box_content(layout(100, 50), std::vector<std::string>(10001, "a"), {}, 0));
}

#ifndef _WIN32
TEST(PdfAppearance, WidthTablesRegenerateFromReportlab) {
    std::string dir = QUIREPAD_SOURCE_DIR "/src/pdf/ap/";
    std::string fresh = ::testing::TempDir() + "std_widths.inc";
    // Needs python3 at this path along with what the script imports. Its error output is
    // discarded, so a missing package shows up just as a non-zero result, which fails the test.
    int rc = std::system(fmt::format("/usr/bin/python3 {}gen_std_widths.py > {} 2>/dev/null", dir, fresh).c_str());
    ASSERT_EQ(rc, 0);
    auto slurp = [](const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        // The extra parentheses around the first iterator keep the compiler from reading the line
        // as a function declaration.
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // The stored table must match the generator's output byte for byte, so a change to the script
    // has to be accompanied by a regenerated table.
    EXPECT_EQ(slurp(fresh), slurp(dir + "std_widths.inc"));
    std::remove(fresh.c_str());
}
#endif

namespace {

std::string slurp_file(const std::string& path) {
    // Binary mode keeps line ends and offsets as they are on disk. A file that can't be opened
    // gives an empty string rather than an error.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void spit_file(const std::string& path, const std::string& bytes) {
    // Opening replaces what the file held before. The stream is flushed and closed when the
    // function returns, so the code under test sees the whole file.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

}  // namespace

TEST(PdfDoRoad, SavesInPlaceOrLeavesTheFileByteIdentical) {
    std::string path = ::testing::TempDir() + "pdf_do_road.pdf";
    std::string bytes = write_bodies(form_bodies(), false);
    spit_file(path, bytes);
    auto reply = roads::run_do_cut(path, "set name 'Ada Lovelace'; set agree on; set colour Green; clear list", {});
    ASSERT_TRUE(reply) << reply.error().display();
    // The reply has one line per op followed by the file's name without its directory.
    EXPECT_EQ(*reply, "~ f1 \"Ada Lovelace\"\n~ f2 on\n~ f4 \"Green\"\n~ f5 \"\"\nsaved pdf_do_road.pdf");
    std::string saved = slurp_file(path);
    EXPECT_EQ(saved.substr(0, bytes.size()), bytes);

    // Refusals of the document and of a field keep every byte.
    for (const char* ops : {"set fixed x", "set name x; set list Uno", "set nothing x"}) {
        SCOPED_TRACE(ops);
        // In the second batch the first op is valid and the second is refused, so an unchanged
        // file shows that the ops are saved together or not at all.
        EXPECT_FALSE(roads::run_do_cut(path, ops, {}));
        EXPECT_EQ(slurp_file(path), saved);
    }
    Bodies signed_form = form_bodies();
    signed_form[4] = "<< /Fields [6 0 R] /SigFlags 1 >>";
    // Overwrites the same path with a form marked as signed, so the refusal is also checked for a
    // file whose first op would otherwise be fine.
    spit_file(path, write_bodies(signed_form, false));
    std::string before = slurp_file(path);
    auto refused = roads::run_do_cut(path, "set name x", {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "PDF is signed (SigFlags); editing could invalidate the signature");
    EXPECT_EQ(slurp_file(path), before);
    std::remove(path.c_str());
}

TEST(PdfDoFixtures, ProducerFormsRefuseFieldsThatCantBeFilled) {
    for (const char* name : {"kinds_classic.pdf", "kinds_qpdf_objstm.pdf"}) {
        SCOPED_TRACE(name);
        std::string bytes = slurp_file(std::string(QUIREPAD_SOURCE_DIR "/tests/fixtures/pdf/") + name);
        // Catches a missing fixture here, since the reader returns an empty string for it and the
        // later errors would be misleading.
        ASSERT_FALSE(bytes.empty());
        struct Case {
            const char* op;
            const char* message;
        };
        // The same handles serve both files, so the fields must be numbered alike whether they are
        // stored as plain objects or in object streams. Clearing is refused for read-only and
        // signature fields just as setting is.
        for (const Case& c : std::vector<Case>{
                 {"set f4 x", "f4 'text.comb' is a comb field; quirepad doesn't fill those"},
                 {"set f5 x", "f5 'text.password' is a password field; quirepad doesn't fill those"},
                 {"set f6 x", "f6 'text.file' is a file-select field; quirepad doesn't fill those"},
                 {"set f7 x", "f7 'text.rich' is a rich text field; quirepad doesn't fill those"},
                 {"clear f8", "f8 'text.readonly' is read-only"},
                 {"set f16 x", "f16 'button.push' is a push button; it has no value to set"},
                 {"clear f17", "f17 'signature' is a signature field; quirepad can't sign"},
                 {"set f13 'a\tb'", "f13 'choice.editable': the value contains a control character"},
             }) {
            SCOPED_TRACE(c.op);
            std::string e = error_of(bytes, c.op);
            // The message quotes the op with its control characters escaped, so the expected text
            // goes through the same function. This matters for the row with the tab and leaves the
            // others unchanged.
            EXPECT_EQ(e, fmt::format("op 1 `{}`: {}", lib::escape_controls(c.op), c.message));
        }
        // The radio group's state 2 is the one its /Opt calls east.
        auto r = pdf::plan(bytes, ops("set f1 x; set f2 'a\nb'; set f3 123; set f9 off; set f11 2; set f12 one; "
                                      "set f13 'free text'; set f14 cyan; set f15 Ex"));
        ASSERT_TRUE(r) << r.error().display();
        EXPECT_EQ(r->lines.front(), "~ f1 \"x\"");
        // Only the first reply line is compared above; reading the file back covers the rest of
        // the path for two fields: a free value in an editable choice, and a radio state given by
        // name but shown by its text.
        std::string seen = see_all(r->new_file);
        EXPECT_NE(seen.find("f13 choice choice.editable \"free text\""), std::string::npos) << seen;
        EXPECT_NE(seen.find("f11 radio radio \"east\" [north|south|east]"), std::string::npos) << seen;
    }
}
