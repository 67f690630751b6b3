// The AcroForm field tree, field values, options and states, the see lines
// and the field lookup, on forms written by the test-side builder.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pdf/file/file.hpp"
#include "pdf/form/form.hpp"
#include "pdf/pdf.hpp"
#include "pdf_builder.hpp"

using pdf::FieldKind;
namespace form = pdf::form;

namespace {

// A file of the given objects, object k+1 being bodies[k]; object 1 is the
// catalog. Keeps the bytes and the document alive for the form.
struct Built {
    // The document is opened on this very string and see() parses it again, so it must not change
    // after loading. Members are destroyed in reverse order, so the form and the document go
    // before the bytes they were read from.
    std::string bytes;
    std::unique_ptr<pdf::PdfDocument> doc;
    // Starts as a failure and is replaced once loading has run. The loader's own error is kept
    // here too, so a test can compare its text.
    lib::Result<pdf::PdfForm> form = lib::fail("not loaded");
};

// Writes the objects, a cross-reference table and the trailer, opens the result and loads its
// form. Built lives on the heap so that the addresses of its bytes and document stay the same when
// the pointer is handed to the test.
std::unique_ptr<Built> build(const std::vector<std::string>& bodies) {
    auto b = std::make_unique<Built>();
    testpdf::Builder w;
    for (std::size_t k = 0; k < bodies.size(); ++k) {
        const std::string& body = bodies[k];
        // A body starting with "STREAM " (7 characters) becomes a stream whose dictionary entries
        // are the rest and whose content is "data". An empty body writes nothing but still uses up
        // its number, so tests can leave gaps and keep later object numbers fixed.
        if (body.rfind("STREAM ", 0) == 0) w.stream(static_cast<std::uint32_t>(k + 1), body.substr(7), "data");
        else if (!body.empty()) w.object(static_cast<std::uint32_t>(k + 1), body);
    }
    // /Size is one more than the highest object number because object 0 counts as well: three
    // bodies give /Size 4.
    std::size_t x = w.xref_table(fmt::format("/Size {} /Root 1 0 R", bodies.size() + 1));
    w.finish(x);
    b->bytes = w.bytes;
    auto doc = pdf::file::open(b->bytes);
    EXPECT_TRUE(doc) << doc.error().display();
    b->doc = std::make_unique<pdf::PdfDocument>(std::move(doc).value());
    // A failed load is stored, not asserted, since many tests expect one. Tests that need the form
    // must check it before they dereference it.
    b->form = form::load_form(*b->doc);
    return b;
}

// The references here fix the layout that with_fields() follows: object 2 is the /AcroForm and
// object 3 the pages. The page tree has no kids, yet its /Count of 1 is what makes the see headers
// say "1 page".
const std::string CAT = "<< /Type /Catalog /Pages 3 0 R /AcroForm 2 0 R >>";
const std::string PAGES = "<< /Type /Pages /Kids [] /Count 1 >>";

// A catalog, an /AcroForm listing `fields`, the pages, then the objects from 4 on.
std::unique_ptr<Built> with_fields(const std::string& fields, const std::vector<std::string>& rest) {
    // Three objects come first, so rest[k] becomes object 4 + k. Every reference in the tests'
    // field lists relies on this; another object put in front would shift them all.
    std::vector<std::string> bodies = {CAT, "<< /Fields " + fields + " >>", PAGES};
    bodies.insert(bodies.end(), rest.begin(), rest.end());
    return build(bodies);
}

// Full names in walk order, so comparing the result checks both the naming and the order of the
// fields.
std::vector<std::string> names(const pdf::PdfForm& f) {
    std::vector<std::string> out;
    for (const auto& x : f.fields) out.push_back(x.full_name);
    return out;
}

// The index counts from 0 while the printed reference counts from 1: index 0 gives a line starting
// with "f1". A failure comes back as "error: ..." text, so that tables can hold good and bad
// results alike.
std::string line(const Built& b, std::size_t i) {
    auto r = form::field_line(*b.form, i);
    return r ? *r : "error: " + r.error().display();
}

std::string detail(const Built& b, std::size_t i) {
    auto r = form::describe_field(*b.form, i);
    return r ? *r : "error: " + r.error().display();
}

// Expects a loaded form and an index inside fields; neither is checked here.
std::string value(const Built& b, std::size_t i) {
    auto r = form::value_text(*b.form, b.form->fields[i]);
    return r ? *r : "error: " + r.error().display();
}

// Starts from the bytes, not from the loaded form, so it covers opening, loading, lookup and
// printing in one go. Without a ref it asks for the whole listing, with the budget limiting how
// much of it is printed.
std::string see(const Built& b, std::optional<std::string> ref = {}, std::uint64_t budget = 4000) {
    lib::SeeOptions o;
    o.ref = std::move(ref);
    o.budget = budget;
    auto r = pdf::see(b.bytes, "form.pdf", o);
    return r ? *r : "error: " + r.error().display();
}

}  // namespace

// Separates what is tolerated from what fails the load. A missing /AcroForm, or a /Fields that is
// missing or no array, means a form with no fields. A catalog or /AcroForm of the wrong type, or a
// field entry that can't be followed, is an error for the whole form.
TEST(PdfFormTree, FormsWithoutFields) {
    struct Case {
        std::vector<std::string> bodies;
        std::string want;  // "" for no fields
    };
    const Case cases[] = {
        {{"<< /Type /Catalog >>"}, ""},
        {{"<< /Type /Catalog /AcroForm << >> >>"}, ""},
        {{"<< /Type /Catalog /AcroForm << /Fields 7 >> >>"}, ""},
        {{"<< /Type /Catalog /AcroForm 2 0 R >>", "<< /Fields 3 0 R >>", "(not an array)"}, ""},
        {{"<< /Type /Catalog /AcroForm 2 0 R >>", "[1 2]"}, "damaged PDF: /AcroForm is not a dictionary"},
        {{"[/Catalog]"}, "damaged PDF: the catalog is not a dictionary"},
        {{"<< /Type /Catalog /AcroForm << /Fields [<< /T (x) >>] >> >>"},
         "damaged PDF: a form field is a direct object, not a reference"},
        {{"<< /Type /Catalog /AcroForm << /Fields [9 0 R] >> >>"}, "damaged PDF: object 9 is missing"},
        {{"<< /Type /Catalog /AcroForm << /Fields [2 1 R] >> >>", "<< /T (a) >>"},
         "damaged PDF: a reference to object 2 names generation 1, which is not the current one"},
        {{"<< /Type /Catalog /AcroForm << /Fields [2 0 R] >> >>", "<< /T (a) /Kids [(x)] >>"},
         "damaged PDF: a /Kids entry is not a reference"},
    };
    // Each list of bodies is a whole file of its own, so the object numbers in a case are
    // positions in its list, starting at 1.
    for (const Case& c : cases) {
        auto b = build(c.bodies);
        if (c.want.empty()) {
            ASSERT_TRUE(b->form) << b->form.error().display();
            EXPECT_TRUE(b->form->fields.empty());
        } else {
            ASSERT_FALSE(b->form);
            EXPECT_EQ(b->form.error().display(), c.want);
        }
    }
    // The /AcroForm written inside the catalog: its object is the catalog's.
    auto direct = build({"<< /Type /Catalog /AcroForm << /Fields [] >> >>"});
    EXPECT_EQ(direct->form->acroform_object, 1u);
    auto indirect = with_fields("[]", {});
    EXPECT_EQ(indirect->form->acroform_object, 2u);
}

TEST(PdfFormTree, WalkOrderNamesAndWidgets) {
    // Walk of this tree: 4 leads to 6 (a.b) and to 7, which loops back; 5 leads to 8 (c); the
    // second 4 is skipped; 9 is a field because its kids are untitled; 11 is a group because one
    // kid, 14, has a /T. That leaves four fields, in this order.
    auto b = with_fields("[4 0 R 5 0 R 4 0 R 9 0 R 11 0 R]",
                         {
                             "<< /T (a) /Kids [6 0 R 7 0 R] >>",              // 4: group a
                             "<< /Kids [8 0 R] >>",                           // 5: root without /T
                             "<< /T (b) /FT /Tx /Parent 4 0 R >>",            // 6: a.b
                             "<< /T /Name /Kids [4 0 R] >>",                  // 7: a loop back to 4, /T a name
                             "<< /T (c) /FT /Btn /Kids [10 0 R 10 0 R] >>",   // 8: c, one widget listed twice
                             "<< /T (two) /FT /Tx /Kids [12 0 R 13 0 R] >>",  // 9: two widgets
                             "<< /Subtype /Widget >>",                        // 10
                             "<< /T (mixed) /Kids [14 0 R 12 0 R] >>",        // 11: titled and untitled kids
                             "<< /Subtype /Widget /FT /Ch >>",                // 12
                             "<< /Subtype /Widget >>",                        // 13
                             "<< /T (inner) >>",                              // 14
                         });
    ASSERT_TRUE(b->form) << b->form.error().display();
    const auto& f = b->form->fields;
    // 7 has a /T (a name, which adds nothing to the name) and its kid 4 has a
    // /T: a group, whose kid 4 was walked already. It adds no field.
    EXPECT_EQ(names(*b->form), (std::vector<std::string>{"a.b", "c", "two", "mixed.inner"}));
    // The field's number is that of the titled object 8, not of its root 5. The root has no /T, so
    // it adds neither a name part nor a dot.
    EXPECT_EQ(f[1].number(), 8u);
    EXPECT_EQ(f[1].widgets.size(), 1u);  // the same widget twice is one
    EXPECT_EQ(f[2].widgets.size(), 2u);
    // Widget 12 says /Ch, but the field's own /Tx comes first in the lookup.
    EXPECT_EQ(f[2].kind, FieldKind::Text);
    // The chain starts at the field and goes up to its root: index 0 is the field itself and index
    // 1 its parent, object 4. Inherited entries are looked up along it.
    EXPECT_EQ(f[0].chain.size(), 2u);
    EXPECT_EQ(f[0].chain[1].number, 4u);
    EXPECT_EQ(f[3].widgets.front().number, 14u);  // no kids: the field is its own widget
    // Neither object 14 nor its parent has an /FT. The field is still listed, just with no known
    // kind.
    EXPECT_EQ(f[3].kind, FieldKind::Other);
    // Widget 12 belongs to field "two"; "mixed" ignored it as an untitled kid.
    EXPECT_FALSE(f[2].conflict);
}

// Kind and flags may be written on the field, on its parent or on its widget. Each case puts them
// in different places and checks what the field ends up with.
TEST(PdfFormTree, KindsAndFlags) {
    struct Case {
        std::string own, parent, widget;
        FieldKind kind;
        std::uint32_t flags;
    };
    // For a button, /Ff picks the kind: 32768 makes it a radio, 65536 a push button, and with both
    // (98304 = 32768 + 65536) the push button wins. A real number such as 32768.0 is not taken as
    // flags, so that one stays a check box with 0. Only the low 32 bits are kept: 4294967297 is
    // 2^32 + 1 and gives 1.
    const Case cases[] = {
        {"/FT /Tx", "", "", FieldKind::Text, 0},
        {"/FT /Btn", "", "", FieldKind::Check, 0},
        {"/FT /Btn /Ff 32768", "", "", FieldKind::Radio, 0x8000},
        {"/FT /Btn /Ff 98304", "", "", FieldKind::Button, 0x18000},
        {"/FT /Btn /Ff 65536", "", "", FieldKind::Button, 0x10000},
        {"/FT /Btn /Ff 32768.0", "", "", FieldKind::Check, 0},
        {"/FT /Ch", "", "", FieldKind::Choice, 0},
        {"/FT /Sig", "", "", FieldKind::Signature, 0},
        {"/FT /tx", "", "", FieldKind::Other, 0},
        {"/FT (Tx)", "/FT /Tx", "", FieldKind::Other, 0},  // the first holder wins, whatever its type
        {"", "/FT /Btn /Ff 32768", "", FieldKind::Radio, 0x8000},
        {"", "", "/FT /Ch", FieldKind::Choice, 0},
        {"/Ff 4294967297", "", "/FT /Tx", FieldKind::Text, 1},
        {"", "", "", FieldKind::Other, 0},
    };
    for (const Case& c : cases) {
        // Three levels: group 4, field 5, widget 6. The widget has no /T, so object 5 remains the
        // field and there is exactly one, whatever the case adds.
        auto b = with_fields("[4 0 R]", {"<< /T (p) " + c.parent + " /Kids [5 0 R] >>",
                                         "<< /T (f) " + c.own + " /Kids [6 0 R] /Parent 4 0 R >>",
                                         "<< /Subtype /Widget " + c.widget + " >>"});
        ASSERT_TRUE(b->form) << c.own;
        ASSERT_EQ(b->form->fields.size(), 1u);
        EXPECT_EQ(b->form->fields[0].kind, c.kind) << c.own << " | " << c.parent << " | " << c.widget;
        EXPECT_EQ(b->form->fields[0].flags, c.flags) << c.own;
    }
}

TEST(PdfFormTree, SharedWidgetsAndDuplicateNames) {
    // Objects 4, 5 and 6 all claim widget 7. Object 8 repeats the name x but has no kids, so it is
    // its own widget.
    auto b = with_fields("[4 0 R 5 0 R 6 0 R 8 0 R]",
                         {"<< /T (x) /FT /Tx /Kids [7 0 R] >>", "<< /T (y) /FT /Tx /Kids [7 0 R] >>",
                          "<< /T (z) /FT /Tx /Kids [7 0 R] >>", "<< /Subtype /Widget >>", "<< /T (x) /FT /Tx >>"});
    ASSERT_TRUE(b->form);
    const auto& f = b->form->fields;
    // The first claimant, x, is the one the later fields are matched against, so y and z both name
    // x. The text on x itself names the last claimant, z, not y.
    EXPECT_EQ(*f[0].conflict, "widget object 7 is shared by fields 'x' and 'z'; quirepad won't edit either");
    EXPECT_EQ(*f[1].conflict, "widget object 7 is shared by fields 'x' and 'y'; quirepad won't edit either");
    EXPECT_EQ(*f[2].conflict, "widget object 7 is shared by fields 'x' and 'z'; quirepad won't edit either");
    EXPECT_FALSE(f[3].conflict);
    // The name index holds a list of positions for each full name, in walk order. A repeated name
    // is no conflict in itself; it only makes a lookup by that name ambiguous.
    EXPECT_EQ(b->form->names.at("x"), (std::vector<std::size_t>{0, 3}));
}

// Both limits are checked on each side of the boundary, so a change by one in either direction
// fails here.
TEST(PdfFormTree, DepthAndNodeLimits) {
    for (int depth : {32, 33}) {
        // Object 4 is the root; each node's one kid is the next object; the
        // last is a terminal field.
        std::vector<std::string> rest;
        // Node k is object 4 + k and its kid is 5 + k. With depth 32 the nodes are objects 4 to 35
        // and the leaf is object 36, under 32 ancestors, which is still accepted; one more is
        // refused.
        for (int k = 0; k < depth; ++k) rest.push_back(fmt::format("<< /T (n{}) /Kids [{} 0 R] >>", k, 5 + k));
        rest.push_back("<< /T (leaf) /FT /Tx >>");
        auto b = with_fields("[4 0 R]", rest);
        if (depth == 32) {
            ASSERT_TRUE(b->form) << b->form.error().display();
            EXPECT_EQ(b->form->fields.size(), 1u);
        } else {
            ASSERT_FALSE(b->form);
            EXPECT_EQ(b->form.error().display(), "form fields are nested more than 32 deep");
        }
    }
    // Revisits count as visits: 100,001 entries of /Fields naming one field.
    std::string many = "[";
    for (int k = 0; k < 100001; ++k) many += "4 0 R ";
    many += "]";
    auto b = with_fields(many, {"<< /T (a) /FT /Tx >>"});
    ASSERT_FALSE(b->form);
    EXPECT_EQ(b->form.error().display(), "form has more than 100000 field nodes");
    // Cutting 7 characters removes the last "4 0 R " and the bracket, which is then put back. That
    // leaves 100,000 entries, exactly the limit.
    auto ok = with_fields(many.substr(0, many.size() - 7) + "]", {"<< /T (a) /FT /Tx >>"});
    ASSERT_TRUE(ok->form) << ok->form.error().display();
    // The repeated entries are counted as visits but add no further fields.
    EXPECT_EQ(ok->form->fields.size(), 1u);
}

// How a value reads depends on the kind of field: check boxes give on or off, radios the chosen
// state's name, text and choice fields their text.
TEST(PdfFormValues, ValueTexts) {
    struct Case {
        std::string field;  // the field dictionary's entries (it is its own widget)
        std::string want;
    };
    // For a check box, /V decides whenever it is there, even as a string, which reads off; /AS is
    // used only without it and needs no matching appearance. Radios take only a name, with /Off
    // reading as empty. Text accepts strings, names, streams and arrays, from which only the
    // strings are joined. A choice ignores streams and swaps an exported value for its display
    // text: with [(y) (Why)], y reads "Why", while z, not listed, stays z.
    const Case cases[] = {
        {"/FT /Btn /V /Yes /AP << /N << /Yes 9 0 R /Off 9 0 R >> >>", "on"},
        // A value that names none of the widgets' on-states reads off, as
        // viewers draw it: a bare "/", LibreOffice's /Yes beside a state
        // /yes, a state where there is no appearance at all.
        {"/FT /Btn /V / /AP << /N << /On 9 0 R /Off 9 0 R >> >>", "off"},
        {"/FT /Btn /V /Yes /AP << /N << /yes 9 0 R /Off 9 0 R >> >>", "off"},
        {"/FT /Btn /V /Yes /AP << /N 9 0 R >>", "off"},
        {"/FT /Btn /V /Yes", "off"},
        // States that can't be read leave it to the value.
        {"/FT /Btn /V /Yes /AP << /N 77 0 R >>", "on"},
        {"/FT /Btn /V /Off", "off"},
        {"/FT /Btn /AS /Yes", "on"},
        {"/FT /Btn /AS /Off", "off"},
        {"/FT /Btn /AS (Yes)", "off"},
        {"/FT /Btn /V (Yes) /AS /Yes", "off"},
        {"/FT /Btn /Ff 32768 /V /Off", ""},
        {"/FT /Btn /Ff 32768", ""},
        {"/FT /Btn /Ff 32768 /V (Red)", ""},
        {"/FT /Btn /Ff 32768 /V /Red", "Red"},
        {"/FT /Btn /Ff 32768 /V /#E9", "\xC3\xA9"},
        {"/FT /Tx /V (a\r\nb\rc)", "a\nb\nc"},
        {"/FT /Tx /V 9 0 R", "<stream>"},
        {"/FT /Tx /V 10 0 R", "indirect"},
        {"/FT /Tx /V 42", ""},
        {"/FT /Tx /V /Nm", "Nm"},
        {"/FT /Tx /V [(a) /b (c)]", "a, c"},
        {"/FT /Tx /V <FEFF00E9>", "\xC3\xA9"},
        {"/FT /Ch /V 9 0 R", ""},
        {"/FT /Ch /V [(a) (b)]", "a, b"},
        {"/FT /Ch /V [(a) /n]", "a"},
        {"/FT /Ch /Opt [[(x) (Ex)] [(y) (Why)]] /V (y)", "Why"},
        {"/FT /Ch /Opt [[(x) (Ex)] [(y) (Why)]] /V (z)", "z"},
        {"/FT /Ch /Opt [[(x) (Ex)] [(y) (Why)]] /V /y", "Why"},
        {"/FT /Tx /V 77 0 R", "error: damaged PDF: object 77 is missing"},
    };
    for (const Case& c : cases) {
        // The four empty bodies skip objects 5 to 8, which puts the stream at 9 and the string at
        // 10, the numbers the cases use. Object 77 is never written, so a reference to it is a
        // missing object.
        auto b = with_fields("[4 0 R]", {"<< /T (f) " + c.field + " >>", "", "", "", "", "STREAM /K 1",
                                         "(indirect)"});
        ASSERT_TRUE(b->form) << c.field << ": " << b->form.error().display();
        EXPECT_EQ(value(*b, 0), c.want) << c.field;
    }
    // /V inherited from the parent.
    auto b = with_fields("[4 0 R]", {"<< /T (p) /V (from parent) /Kids [5 0 R] >>", "<< /T (k) /FT /Tx >>"});
    // The only field is object 5, with no /V of its own; the text is found on object 4 by going up
    // the chain.
    EXPECT_EQ(value(*b, 0), "from parent");
}

TEST(PdfFormValues, Options) {
    // Of the five entries in the parent's /Opt, three survive. (a) stands for both texts; [(c) (C)
    // (extra)] uses its first two; [1 (one)] keeps its display text with an empty export. The
    // one-element array [(b)] and the number 5 are dropped. The fields come in the order k1, k2,
    // own.
    auto b = with_fields("[4 0 R 6 0 R]",
                         {"<< /T (p) /Opt [(a) [(b)] [(c) (C) (extra)] 5 [1 (one)]] /Kids [5 0 R 7 0 R] >>",
                          "<< /T (k1) /FT /Ch >>", "<< /T (own) /FT /Ch /Opt 8 0 R >>", "<< /T (k2) /FT /Ch >>",
                          "[(r)]"});
    ASSERT_TRUE(b->form) << b->form.error().display();
    auto o = form::choice_options(*b->form, b->form->fields[0].chain);
    ASSERT_TRUE(o);
    ASSERT_EQ((*o)->size(), 3u);
    EXPECT_EQ((**o)[0].exported, "a");
    EXPECT_EQ((**o)[1].exported, "c");
    EXPECT_EQ((**o)[1].display, "C");
    EXPECT_EQ((**o)[2].exported, "");
    EXPECT_EQ((**o)[2].display, "one");
    // k2 inherits the same /Opt: one shared list.
    auto o2 = form::choice_options(*b->form, b->form->fields[1].chain);
    // Compares pointers, not contents: k1 and k2 must get the very same list, so the parent's /Opt
    // is read once however many fields inherit it.
    EXPECT_EQ(o->get(), o2->get());
    auto own = form::choice_options(*b->form, b->form->fields[2].chain);
    EXPECT_EQ((*own)->size(), 1u);
    // Three lookups leave two cached lists, one for the inherited /Opt and one for object 8.
    EXPECT_EQ(b->form->option_cache.size(), 2u);

    // 10001 strings give 10000 options; summaries cut at their limit.
    std::string many = "[";
    for (int k = 0; k < 10001; ++k) many += "(o" + std::to_string(k) + ")";
    many += "]";
    auto big = with_fields("[4 0 R]", {"<< /T (c) /FT /Ch /Opt " + many + " >>"});
    // The list is cut off without an error, so a huge /Opt still gives a usable field.
    EXPECT_EQ(form::choice_options(*big->form, big->form->fields[0].chain).value()->size(), 10000u);
    auto fourteen = with_fields("[4 0 R]", {"<< /T (c) /FT /Ch /Opt [(1)(2)(3)(4)(5)(6)(7)(8)(9)(10)(11)(12)(13)(14)] >>"});
    // 14 options with a limit of 12 show the first 12 and count the other 2. The summary brings
    // its own leading space, so it can be appended directly to a line.
    EXPECT_EQ(form::options_summary(*fourteen->form, fourteen->form->fields[0].chain, 12).value(),
              " [1|2|3|4|5|6|7|8|9|10|11|12|\u2026+2]");
    // Exactly at the limit nothing is left over, so no "+0" marker may appear.
    auto twelve = with_fields("[4 0 R]", {"<< /T (c) /FT /Ch /Opt [(1)(2)(3)(4)(5)(6)(7)(8)(9)(10)(11)(12)] >>"});
    EXPECT_EQ(form::options_summary(*twelve->form, twelve->form->fields[0].chain, 12).value(),
              " [1|2|3|4|5|6|7|8|9|10|11|12]");
    auto none = with_fields("[4 0 R]", {"<< /T (c) /FT /Ch >>"});
    // With no /Opt even the leading space is missing, which keeps a stray blank out of the field
    // line.
    EXPECT_EQ(form::options_summary(*none->form, none->form->fields[0].chain, 12).value(), "");
}

TEST(PdfFormValues, WidgetStates) {
    // The field is its own widget, and object 5 is the stream its appearances point to. The states
    // are joined in the order they are returned, so the order is checked as well.
    auto states = [](const std::string& ap) {
        auto b = with_fields("[4 0 R]", {"<< /T (f) /FT /Btn " + ap + " >>", "STREAM /Type /XObject"});
        auto r = form::widget_states(*b->form, form::dict_of(*b->form->fields[0].widgets[0].object));
        return r ? fmt::format("{}", fmt::join(*r, ",")) : "error: " + r.error().display();
    };
    // Only the exact name Off is left out: a lowercase off counts as a state. The states keep the
    // order of the file, hence "off,On". Only /N is read, so a state found just under /D doesn't
    // count, and a single stream as /N has no states.
    EXPECT_EQ(states("/AP << /N << /Off 5 0 R /Yes 5 0 R >> >>"), "Yes");
    EXPECT_EQ(states("/AP << /N << /off 5 0 R /On 5 0 R >> >>"), "off,On");
    EXPECT_EQ(states("/AP << /N 5 0 R >>"), "");
    EXPECT_EQ(states("/AP << /D << /On 5 0 R >> >>"), "");
    EXPECT_EQ(states(""), "");
    // A reference that can't be followed is an error, unlike a missing /AP, which is simply an
    // empty list.
    EXPECT_EQ(states("/AP << /N 9 0 R >>"), "error: damaged PDF: object 9 is missing");
    auto n_entries = [](int n) {
        std::string d = "/AP << /N <<";
        for (int k = 0; k < n; ++k) d += fmt::format(" /s{} 5 0 R", k);
        return d + " >> >>";
    };
    EXPECT_EQ(states(n_entries(1001)).substr(0, 6), "s0,s1,");
    // The boundary for this file's entries, none of them Off: 1001 are read and 1002 are refused.
    EXPECT_EQ(states(n_entries(1002)), "error: a widget has more than 1000 appearance states");
    EXPECT_TRUE(form::has_control_char("a\tb"));
    // A tab counts as a control character here, and 0x7F doesn't. The literal is split because
    // "\x7Fb" would be read as one longer hex escape.
    EXPECT_FALSE(form::has_control_char("a\x7F" "b"));
}

TEST(PdfFormLines, FieldLines) {
    std::string v100(100, 'v');
    std::string n200(200, 'n');
    struct Case {
        std::string field;
        std::string want;
    };
    // A name is quoted when it is empty or holds a space, a quote or a bar. A bare name of 200
    // characters stays whole, but a quoted one is cut after 40 and a value after 60, with the full
    // length added. Flags are sums: 4099 = 4096 + 2 + 1 gives multiline, required and readonly.
    // 53485568 includes 2097152, which means multiselect on a choice, so the text field prints no
    // word for it. A choice without 131072 is a "list".
    const Case cases[] = {
        {"/T () /FT /Tx /V (x)", "f1 text \"\" \"x\""},
        {"/T (a b) /FT /Tx", "f1 text \"a b\" \"\""},
        {"/T (a\"b) /FT /Tx", "f1 text \"a\\\"b\" \"\""},
        {"/T (a|b) /FT /Tx", "f1 text \"a|b\" \"\""},
        {"/T (" + n200 + ") /FT /Tx", "f1 text " + n200 + " \"\""},
        {"/T (" + n200 + " x) /FT /Tx", "f1 text \"" + std::string(40, 'n') + "\u2026\" (202 chars) \"\""},
        {"/T (t) /FT /Tx /V (" + v100 + ")", "f1 text t \"" + std::string(60, 'v') + "\u2026\" (100 chars)"},
        {"/T (t) /FT /Tx /Ff 4099", "f1 text t \"\" multiline readonly required"},
        {"/T (t) /FT /Tx /Ff 53485568", "f1 text t \"\" password comb rich file"},
        {"/T (c) /FT /Btn /V /Red /Kids [5 0 R]", "f1 check c on"},
        {"/T (r) /FT /Btn /Ff 32768 /V /Red /Kids [5 0 R 6 0 R]", "f1 radio r \"Red\" [Red|Green]"},
        // /Opt gives each widget's state its text, by position; a state no
        // text names keeps its own.
        {"/T (r) /FT /Btn /Ff 32768 /V /Green /Opt [(Rouge) <FEFF0056006500720074>] /Kids [5 0 R 6 0 R]",
         "f1 radio r \"Vert\" [Rouge|Vert]"},
        {"/T (r) /FT /Btn /Ff 32768 /V /Green /Opt [(Rouge)] /Kids [5 0 R 6 0 R]",
         "f1 radio r \"Green\" [Rouge|Green]"},
        {"/T (c) /FT /Btn /V /Red /Opt [(Rouge) (Vert)] /Kids [5 0 R 6 0 R]", "f1 check c on [Rouge|Vert]"},
        {"/T (r) /FT /Btn /Ff 32768", "f1 radio r \"\""},
        {"/T (b) /FT /Btn /Ff 65537", "f1 button b readonly"},
        {"/T (l) /FT /Ch /Opt [(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)(m)]",
         "f1 choice l \"\" [a|b|c|d|e|f|g|h|i|j|k|l|\u2026+1] list"},
        {"/T (e) /FT /Ch /Ff 393216", "f1 choice e \"\" editable"},
        {"/T (p) /FT /Ch /Ff 131072", "f1 choice p \"\""},
        {"/T (m) /FT /Ch /Ff 2097152", "f1 choice m \"\" list multiselect"},
        {"/T (s) /FT /Sig /V null", "f1 sig s signed"},
        {"/T (s) /FT /Sig", "f1 sig s unsigned"},
        {"/T (o)", "f1 field o"},
    };
    for (const Case& c : cases) {
        // Objects 5 and 6 are always written but count as widgets only when the case's /Kids names
        // them; otherwise the field is its own widget. Together they offer Red, Green and Red
        // again, which the radio line shows as [Red|Green], without Off and without the repeat.
        auto b = with_fields("[4 0 R]", {"<< " + c.field + " >>",
                                         "<< /Subtype /Widget /AP << /N << /Red 7 0 R /Off 7 0 R >> >> >>",
                                         "<< /Subtype /Widget /AP << /N << /Green 7 0 R /Red 7 0 R >> >> >>",
                                         "STREAM /Type /XObject"});
        ASSERT_TRUE(b->form) << c.field;
        EXPECT_EQ(line(*b, 0), c.want) << c.field;
    }
}

TEST(PdfFormLines, ControlCharactersInNamesAndValuesAreMadeVisible) {
    // ESC (from UTF-16: in PDFDocEncoding byte 0x1B is an accent), BEL and a
    // C1 control from the file, in a bare name, a quoted name, a value, an
    // option and a state: none reaches the terminal as it is.
    auto b = with_fields("[4 0 R 5 0 R 6 0 R 7 0 R]",
                         {"<< /T <FEFF006500760069006C001B005B0032004A> /FT /Tx "
                          "/V <FEFF0076001B005D0030003B007400690074006C00650007> >>",
                          "<< /T <FEFF0061002000850062> /FT /Tx >>",
                          "<< /T <FEFF0063001B> /FT /Ch /Opt [<FEFF006F001B0070>] /V <FEFF006F001B0070> >>",
                          "<< /T <FEFF006700720070002E0072009B> /FT /Btn /Ff 32768 /V /on#1B /AP << /N << /on#1B 8 0 R >> >> >>",
                          "STREAM /Type /XObject"});
    ASSERT_TRUE(b->form) << b->form.error().display();
    // The largest possible budget keeps the listing from being cut before the last field. The two
    // single-field views add the detail lines, which are built separately and need the same
    // escaping.
    std::string all = see(*b, std::nullopt, UINT64_MAX) + "\n" + see(*b, "f4") + "\n" + see(*b, "f3");
    EXPECT_EQ(all.find('\033'), std::string::npos) << all;
    EXPECT_EQ(all.find("\xC2\x85"), std::string::npos) << all;
    // Escaping alone does not force quotes: the name stays bare because it has no space, while the
    // one on the next line is quoted for its space.
    EXPECT_EQ(line(*b, 0), "f1 text evil\\u{1B}[2J \"v\\u{1B}]0;title\\u{07}\"");
    EXPECT_EQ(line(*b, 1), "f2 text \"a \\u{85}b\" \"\"");
    EXPECT_EQ(line(*b, 2), "f3 choice c\\u{1B} \"o\\u{1B}p\" [o\\u{1B}p] list");
    // In a PDF name, #1B is the raw byte 0x1B, so the state holds a real ESC without any UTF-16.
    EXPECT_EQ(line(*b, 3), "f4 radio grp.r\\u{9B} \"on\\u{1B}\" [on\\u{1B}]");
    // The dot is part of a single /T here, not a join of two levels, and the full name is still
    // given.
    EXPECT_EQ(detail(*b, 3), "  obj 7 \u00B7 full name grp.r\\u{9B}");
    auto group = with_fields("[4 0 R]", {"<< /T <FEFF0067001B> /Kids [5 0 R] >>", "<< /T (k) /FT /Tx >>"});
    // The lookup takes the raw character and finds the group by it. The error then repeats both
    // the reference and the suggested name in escaped form.
    auto r = form::find_field(*group->form, "g\033");
    EXPECT_EQ(r.error().display(), "'g\\u{1B}' is a group of fields, not one field; try g\\u{1B}.k (f1)");
    EXPECT_EQ(r.error().display().find('\033'), std::string::npos);
}

TEST(PdfFormLines, UnreadableRadioStates) {
    // An /AP that does not resolve is not "more than 1000 states".
    auto b = with_fields("[4 0 R 5 0 R]", {"<< /T (r) /FT /Btn /Ff 32768 /AP 99 0 R >>",
                                           "<< /T (q) /FT /Btn /Ff 32768 /AP << /N 98 0 R >> >>"});
    ASSERT_TRUE(b->form);
    // The line is still built when the states can't be read: the failure becomes a note in the
    // brackets, so one damaged widget doesn't stop the listing.
    EXPECT_EQ(line(*b, 0), "f1 radio r \"\" [states unreadable]");
    EXPECT_EQ(line(*b, 1), "f2 radio q \"\" [states unreadable]");
    std::string n = "/AP << /N <<";
    for (int k = 0; k < 1002; ++k) n += fmt::format(" /s{} 6 0 R", k);
    n += " >> >>";
    // The empty body leaves object 5 out, so that the stream is object 6, as the 1002 entries
    // expect.
    auto big = with_fields("[4 0 R]", {"<< /T (r) /FT /Btn /Ff 32768 " + n + " >>", "", "STREAM /K 1"});
    EXPECT_EQ(line(*big, 0), "f1 radio r \"\" [more than 1000 states]");
}

// The second line of a single-field view: the object number always, then only the parts that add
// something to the field line.
TEST(PdfFormLines, DetailLines) {
    struct Case {
        std::string rest;  // objects from 4 on; 4 is the field
        std::string want;
    };
    // A widget count appears only from two up, and an on-state only when there is exactly one.
    // /MaxLen may be inherited and negative, but a string is ignored. Exported values are listed
    // when one differs from its display text, as x does from Ex. Plain options appear only when
    // the field line had to cut them: 13 are listed in full here, while 2 are left out.
    const Case cases[] = {
        {"<< /T (a) /Kids [5 0 R] >>|<< /T (b) /FT /Tx >>", "  obj 5 \u00B7 full name a.b"},
        {"<< /T (x) /FT /Tx /Kids [5 0 R 6 0 R] >>|<< /Subtype /Widget >>|<< /Subtype /Widget >>",
         "  obj 4 \u00B7 2 widgets"},
        {"<< /T (x) /FT /Tx /MaxLen 8 >>", "  obj 4 \u00B7 maxlen 8"},
        {"<< /T (x) /FT /Tx /MaxLen (8) >>", "  obj 4"},
        {"<< /T (p) /MaxLen -3 /Kids [5 0 R] >>|<< /T (x) /FT /Tx >>", "  obj 5 \u00B7 full name p.x \u00B7 maxlen -3"},
        {"<< /T (c) /FT /Btn /AP << /N << /Yes 5 0 R /Off 5 0 R >> >> >>|STREAM /K 1", "  obj 4 \u00B7 on-state Yes"},
        {"<< /T (c) /FT /Btn /AP << /N << /A 5 0 R /B 5 0 R >> >> >>|STREAM /K 1", "  obj 4"},
        {"<< /T (c) /FT /Ch /Opt [[(x) (Ex)] (y)] >>", "  obj 4 \u00B7 exports [x|y]"},
        {"<< /T (c) /FT /Ch /Opt [(a)(b)] >>", "  obj 4"},
        {"<< /T (c) /FT /Ch /Opt [(1)(2)(3)(4)(5)(6)(7)(8)(9)(10)(11)(12)(13)] >>",
         "  obj 4 \u00B7 options [1|2|3|4|5|6|7|8|9|10|11|12|13]"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> rest;
        std::size_t start = 0;
        // Splits the case at each bar, the last piece running to the end of the string. A bar
        // therefore can't be used inside an object in this table.
        while (true) {
            std::size_t bar = c.rest.find('|', start);
            rest.push_back(c.rest.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
        auto b = with_fields("[4 0 R]", rest);
        ASSERT_TRUE(b->form) << c.rest;
        EXPECT_EQ(detail(*b, 0), c.want) << c.rest;
    }
}

TEST(PdfFormLines, PageCount) {
    struct Case {
        std::string catalog, pages;
        std::optional<std::uint64_t> want;
    };
    // The count comes from /Count alone, without walking the pages. Anything but a non-negative
    // integer gives no value, so 0 stays distinct from unknown.
    const Case cases[] = {
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Count 1 >>", 1},
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Count 0 >>", 0},
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Count -1 >>", std::nullopt},
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Count 1.0 >>", std::nullopt},
        {"<< /Type /Catalog /Pages 2 0 R >>", "[1]", std::nullopt},
        {"<< /Type /Catalog /Pages 9 0 R >>", "<< /Count 1 >>", std::nullopt},
        {"<< /Type /Catalog >>", "<< /Count 1 >>", std::nullopt},
    };
    for (const Case& c : cases) {
        auto b = build({c.catalog, c.pages});
        // A damaged or missing page tree must not fail the form, even where its object doesn't
        // exist.
        ASSERT_TRUE(b->form);
        EXPECT_EQ(form::page_count(*b->form), c.want) << c.catalog << c.pages;
    }
}

TEST(PdfFormLookup, RangesAndRefs) {
    std::vector<std::string> rest;
    std::string fields = "[";
    const char* names[] = {"Address", "f2", "person.first", "person.last", "Name", "NAME", "Row", "Row",
                           "Row", "Row", "Row", "Row"};
    for (std::size_t k = 0; k < std::size(names); ++k) {
        fields += fmt::format("{} 0 R ", 4 + k);
        std::string n = names[k];
        if (n.rfind("person.", 0) == 0) n = n.substr(7);
        rest.push_back(fmt::format("<< /T ({}) /FT /Tx >>", n));
    }
    fields += "]";
    // person.first and person.last sit under a parent "person" at object 16.
    rest[2] = "<< /T (first) /FT /Tx /Parent 16 0 R >>";
    rest[3] = "<< /T (last) /FT /Tx /Parent 16 0 R >>";
    // Object 16 takes the place of its two kids, 6 and 7, so the walk still gives person.first as
    // f3 and person.last as f4. Name and NAME follow as f5 and f6, and the six Rows are f7 to f12.
    fields = "[4 0 R 5 0 R 16 0 R 8 0 R 9 0 R 10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R]";
    rest.push_back("<< /T (person) /Kids [6 0 R 7 0 R] >>");
    auto b = with_fields(fields, rest);
    ASSERT_TRUE(b->form) << b->form.error().display();
    ASSERT_EQ(b->form->fields.size(), 12u);
    struct Case {
        std::string ref;
        std::string want;  // "fN" or the error
    };
    // Spaces around the reference, a capital F and leading zeros are accepted. A number too big to
    // read is reported as an unknown name, not as an out-of-range field. Field names match exactly
    // first and then without regard to case: NAME is f6, while name fits both f5 and f6. A group
    // is recognised only in its exact spelling, so Person is unknown. An ambiguous name lists at
    // most its first four fields.
    const Case cases[] = {
        {" F3 ", "f3"},
        {"f03", "f3"},
        {"f2", "f2"},
        {"f0", "no field f0: this PDF has 12 form fields"},
        {"f13", "no field f13: this PDF has 12 form fields"},
        {"f99999999999999999999999", "no field 'f99999999999999999999999': use f1..f12 or a field name from see"},
        {"address", "f1"},
        {"ADDRESS", "f1"},
        {"person.first", "f3"},
        {"person", "'person' is a group of fields, not one field; try person.first (f3)"},
        {"Person", "no field 'Person': use f1..f12 or a field name from see"},
        {"NAME", "f6"},
        {"name", "the name 'name' is used by 2 fields (f5, f6); use their f-refs"},
        {"Row", "the name 'Row' is used by 6 fields (f7, f8, f9, f10); use their f-refs"},
    };
    for (const Case& c : cases) {
        auto r = form::find_field(*b->form, c.ref);
        // find_field() returns a position counted from 0, so 1 is added to compare it with the
        // f-reference.
        EXPECT_EQ(r ? fmt::format("f{}", *r + 1) : r.error().display(), c.want) << c.ref;
    }
    struct Range {
        std::string ref, want;
    };
    // The result is a start counted from 0 and an end that is not included: f2:f3 becomes 1..3,
    // positions 1 and 2. A reference without a colon is no error but "none", which leaves it to
    // the single-field lookup.
    const Range ranges[] = {
        {"F2:F3", "1..3"},
        {" f2:f3 ", "1..3"},
        {"f3", "none"},
        {"f3:x", "bad range 'f3:x': use f3:f9"},
        {"f3:", "bad range 'f3:': use f3:f9"},
        {"f0:f2", "bad range 'f0:f2' (12 form fields)"},
        {"f3:f2", "bad range 'f3:f2' (12 form fields)"},
        {"f1:f99", "bad range 'f1:f99' (12 form fields)"},
    };
    for (const Range& c : ranges) {
        auto r = form::parse_field_range(*b->form, c.ref);
        // There are three outcomes: an error, success without a range, and a range. The error has
        // to be ruled out before the inner optional is looked at.
        std::string got = !r ? r.error().display() : !*r ? "none" : fmt::format("{}..{}", (*r)->first, (*r)->second);
        EXPECT_EQ(got, c.want) << c.ref;
    }
    auto one = with_fields("[4 0 R]", {"<< /T (x) /FT /Tx >>"});
    EXPECT_EQ(form::find_field(*one->form, "f2").error().display(), "no field f2: this PDF has 1 form field");
    EXPECT_EQ(form::parse_field_range(*one->form, "f1:f2").error().display(), "bad range 'f1:f2' (1 form field)");
}

TEST(PdfSee, HeaderListingBudgetAndZoom) {
    std::string fields = "[";
    std::vector<std::string> rest;
    for (int k = 0; k < 10; ++k) {
        fields += fmt::format("{} 0 R ", 4 + k);
        rest.push_back(fmt::format("<< /T (f{}) /FT /Tx /V (value {}) >>", k + 1, k + 1));
    }
    fields += "]";
    auto b = with_fields(fields, rest);
    std::string all = see(*b);
    EXPECT_EQ(all.substr(0, all.find('\n')), "form.pdf pdf 1 page, 10 form fields");
    EXPECT_NE(all.find("\nf10 text f10 \"value 10\""), std::string::npos);
    // A budget for the header and two lines.
    std::string head = "form.pdf pdf 1 page, 10 form fields\n";
    std::size_t budget = head.size() + std::string("f1 text f1 \"value 1\"\n").size() * 2;
    EXPECT_EQ(see(*b, std::nullopt, budget),
              head + "f1 text f1 \"value 1\"\nf2 text f2 \"value 2\"\n\u2026 +8 more; see form.pdf f3:f10 or --full");
    // The header is printed even with no budget at all.
    EXPECT_EQ(see(*b, std::nullopt, 0), head + "\u2026 +10 more; see form.pdf f1:f10 or --full");
    EXPECT_EQ(see(*b, "f2:f3"), "f2 text f2 \"value 2\"\nf3 text f3 \"value 3\"");
    // A range has no header, so 25 bytes hold one line of 21 but not a second.
    EXPECT_EQ(see(*b, "f2:f5", 25), "f2 text f2 \"value 2\"\n\u2026 +3 more; see form.pdf f3:f10 or --full");
    // A single field ignores the budget and is shown with its detail line.
    EXPECT_EQ(see(*b, "f2", 0), "f2 text f2 \"value 2\"\n  obj 5");
    EXPECT_EQ(see(*b, "nope"), "error: no field 'nope': use f1..f10 or a field name from see");
    EXPECT_EQ(see(*b, "a:b"), "error: bad range 'a:b': use f3:f9");

    // A field whose value cannot be read fails the see only when its line is built.
    rest[9] = "<< /T (bad) /FT /Tx /V 99 0 R >>";
    auto bad = with_fields(fields, rest);
    EXPECT_EQ(see(*bad), "error: damaged PDF: object 99 is missing");
    // The header and three lines make 36 + 3 * 21 = 99 bytes, so the listing stops long before f10
    // and its missing object is never read.
    EXPECT_EQ(see(*bad, std::nullopt, 100).find("error"), std::string::npos);

    // Without an /AcroForm the file is still described, with its page count and zero fields, not
    // refused.
    auto none = build({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Count 3 >>"});
    EXPECT_EQ(see(*none), "form.pdf pdf 3 pages, 0 form fields");
    auto unknown = build({"<< /Type /Catalog >>"});
    EXPECT_EQ(see(*unknown), "form.pdf pdf unknown page count, 0 form fields");
}

TEST(PdfSee, JoinLimited) {
    std::vector<std::string> items;
    for (int k = 1; k <= 21; ++k) items.push_back(std::to_string(k));
    // Twenty items are the most that are listed in full; the twenty-first only turns up in the
    // count.
    std::vector<std::string> twenty(items.begin(), items.begin() + 20);
    EXPECT_EQ(pdf::join_limited(twenty).find("more"), std::string::npos);
    EXPECT_EQ(pdf::join_limited(items),
              "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 \u2026 (+1 more)");
    EXPECT_EQ(pdf::join_limited({}), "");
}

TEST(PdfSee, NamesHoldingAColon) {
    // Only '.' parts a field name: the listing shows a:b bare, and see takes
    // it back as that field; what names no field stays a bad range, and a
    // range of f-refs stays a range.
    auto b = with_fields("[4 0 R 5 0 R]", {"<< /T (a:b) /FT /Tx /V (colon) >>", "<< /T (f1:f2) /FT /Tx /V (x) >>"});
    // Neither name is quoted, since a colon is not among the characters that call for it.
    EXPECT_EQ(see(*b), "form.pdf pdf 1 page, 2 form fields\nf1 text a:b \"colon\"\nf2 text f1:f2 \"x\"");
    EXPECT_EQ(see(*b, "a:b"), "f1 text a:b \"colon\"\n  obj 4");
    // The lookup by name trims and ignores case here too, even though the reference holds a colon.
    EXPECT_EQ(see(*b, " A:B "), "f1 text a:b \"colon\"\n  obj 4");
    EXPECT_EQ(see(*b, "a:c"), "error: bad range 'a:c': use f3:f9");
    // A range of f-references is tried before names, so the field called f1:f2 can't be reached by
    // that name; its own reference, f2, still finds it.
    EXPECT_EQ(see(*b, "f1:f2"), "f1 text a:b \"colon\"\nf2 text f1:f2 \"x\"");
    // Once both ends are f-references, being out of range is final, and the error gives the number
    // of fields instead of the expected form.
    EXPECT_EQ(see(*b, "f1:f9"), "error: bad range 'f1:f9' (2 form fields)");
}
