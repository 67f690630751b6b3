// Object access: the cache, objects in the file and in object streams,
// references and their chains, stream lengths and the decoding budget.

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "pdf/file/file.hpp"
#include "pdf_builder.hpp"

using pdf::XrefEntry;
using testpdf::Builder;
namespace file = pdf::file;

namespace {

// Finishes a builder with a classic table (catalog 1 must be among its
// objects) and opens it; the bytes are kept in `keep`.
pdf::PdfDocument open_built(Builder& b, std::string& keep, std::string_view extra = "") {
    // Only a cross-reference stream can list objects in object streams.
    bool in_streams = false;
    // Type 2 marks an entry that lives in an object stream. A single one is enough to switch the
    // whole file to a cross-reference stream.
    for (const auto& kv : b.pending) in_streams = in_streams || kv.second.type == 2;
    std::size_t x = in_streams ? b.xref_stream(999, fmt::format(" /Root 1 0 R{}", extra))
                               : b.xref_table(fmt::format("/Size 1 /Root 1 0 R{}", extra));
    b.finish(x);
    // The document goes on reading these bytes after it is opened, so the caller's string must
    // outlive it. That is why the tests declare `bytes` before `doc`, and why changing `bytes`
    // later can change what loads.
    keep = b.bytes;
    auto doc = file::open(keep);
    EXPECT_TRUE(doc) << doc.error().display();
    return std::move(doc).value();
}

// A success gives "(loaded)", so a table can list working cases beside failing ones.
std::string get_err(pdf::PdfDocument& doc, std::uint32_t n) {
    auto r = file::get_object(doc, n);
    return r ? "(loaded)" : r.error().display();
}

std::string text_of(const pdf::PdfObject& o) {
    std::string out;
    pdf::lex::write_object(o, out);
    return out;
}

}  // namespace

TEST(PdfObjects, InFileObjects) {
    Builder b;
    b.object(1, "<< /Type /Catalog >>");
    std::size_t two = b.object(2, "[1 2 3]");
    std::size_t three = b.stream(3, "/K 1", "DATA");
    // These four bytes of white space stand directly before object 4 and are used at the end of
    // the test.
    b.raw("   \n");
    std::size_t four = b.object(4, "(four)", 1);
    std::string bytes;
    pdf::PdfDocument doc = open_built(b, bytes);

    auto a = file::get_object(doc, 2);
    ASSERT_TRUE(a);
    auto again = file::get_object(doc, 2);
    // Comparing the pointers, not the values, shows that the second call was answered from the
    // cache.
    EXPECT_EQ(a->get(), again->get());  // the same shared object
    EXPECT_EQ((*a)->start, two);
    EXPECT_EQ(bytes.substr((*a)->value_start, (*a)->value_end - (*a)->value_start), "[1 2 3]");
    // start is at the object's header and end is after endobj, while value_start and value_end
    // enclose the value alone.
    EXPECT_EQ(bytes.substr((*a)->start, (*a)->end - (*a)->start), "2 0 obj\n[1 2 3]\nendobj");
    EXPECT_FALSE((*a)->is_stream);
    // Without a source the offsets index the file itself. Objects from object streams carry their
    // decoded bytes here instead.
    EXPECT_FALSE((*a)->source);

    auto s = file::get_object(doc, 3);
    ASSERT_TRUE(s);
    EXPECT_TRUE((*s)->is_stream);
    EXPECT_EQ((*s)->start, three);
    EXPECT_EQ(bytes.substr((*s)->data_start, 4), "DATA");
    // For a stream, end stops after the dictionary and does not cover the data, which is reached
    // through data_start.
    EXPECT_EQ(bytes.substr((*s)->start, (*s)->end - (*s)->start), "3 0 obj\n<</K 1 /Length 4>>");

    // An offset at white space before the header loads; the start is that offset.
    doc.xref[4] = XrefEntry::in_file(1, four - 4);
    // Object 4 has not been asked for before, so the changed entry is used; a cached object would
    // have hidden it.
    auto w = file::get_object(doc, 4);
    ASSERT_TRUE(w) << w.error().display();
    EXPECT_EQ((*w)->start, four - 4);
    EXPECT_EQ((*w)->generation, 1);
}

TEST(PdfObjects, InFileRefusals) {
    Builder b;
    b.object(1, "<< /Type /Catalog >>");
    std::size_t two = b.object(2, "(two)");
    std::size_t three = b.object(3, "(three)", 1);
    // Objects written with raw get their entries by hand further down. Here a 6 stands where
    // endobj is expected.
    b.raw("5 0 obj\n(five) 6\n");
    // The open string runs on into whatever is written after it, so this object has to come last.
    b.raw("6 0 obj\n(six");
    std::string bytes;
    pdf::PdfDocument doc = open_built(b, bytes);
    // An offset equal to the file size is the first one outside the file.
    doc.xref[7] = XrefEntry::in_file(0, bytes.size());
    // The lexer lands on the generation, takes the 0 for the object number and then meets "obj" at
    // two + 4, where it wants the generation.
    doc.xref[8] = XrefEntry::in_file(0, two + 2);   // inside the header
    doc.xref[9] = XrefEntry::in_file(0, two);       // the header says 2
    // The number in the header is right here, so only the generation check can refuse it.
    doc.xref[10] = XrefEntry::in_file(0, three);    // generation 0 listed, 1 written
    doc.xref[11] = XrefEntry::in_file(0, two + 4);  // at "obj"
    doc.xref[5] = XrefEntry::in_file(0, bytes.find("5 0 obj"));
    doc.xref[6] = XrefEntry::in_file(0, bytes.find("6 0 obj"));
    doc.xref[12] = XrefEntry::free();
    struct Case {
        std::uint32_t n;
        std::string want;
    };
    const Case cases[] = {
        {99, "damaged PDF: object 99 is missing"},
        {12, "damaged PDF: object 12 is missing"},
        {7, "damaged PDF: object 7 is outside the file"},
        {8, fmt::format("expected a number at byte {}", two + 4)},  // "0" read, then "obj"
        {9, "damaged PDF: the cross-reference is wrong for object 9"},
        {10, "damaged PDF: the cross-reference is wrong for object 10"},
        {11, fmt::format("expected a number at byte {}", two + 4)},
        {5, "damaged PDF: object 5 does not end with endobj"},
        {6, fmt::format("unterminated string at byte {}", bytes.find("(six"))},
    };
    for (const Case& c : cases) EXPECT_EQ(get_err(doc, c.n), c.want) << c.n;
    // Failures are not cached; asking again fails the same way.
    EXPECT_EQ(get_err(doc, 5), "damaged PDF: object 5 does not end with endobj");
    // Only objects that loaded enter the cache, so a failure leaves no half-built entry behind.
    EXPECT_FALSE(doc.object_cache.count(5));
}

TEST(PdfObjects, ObjectStreams) {
    Builder b;
    b.object(1, "<< /Type /Catalog >>");
    // The positions in the header follow this list: 20 is at 0, 21 at 1, 22 at 2, 12 at 3 and 23
    // at 4.
    b.object_stream(10, {{20, "(twenty)"}, {21, "<</A 21 0 R>>"}, {22, "22"}, {12, "(twelve)"},
                         {23, "1 0 R"}});
    std::string bytes;
    pdf::PdfDocument doc = open_built(b, bytes);
    auto o = file::get_object(doc, 21);
    ASSERT_TRUE(o) << o.error().display();
    ASSERT_TRUE((*o)->source);
    // The offsets index the decoded stream, not the file. There is no header or endobj in there,
    // so start to end is just the value.
    EXPECT_EQ((*o)->source->substr((*o)->start, (*o)->end - (*o)->start), "<</A 21 0 R>>");
    EXPECT_EQ((*o)->generation, 0);
    EXPECT_EQ((*o)->data_start, 0u);
    auto p = file::get_object(doc, 22);
    // Both objects hold the same decoded buffer, so the stream is decoded once however many of its
    // objects are loaded.
    EXPECT_EQ((*p)->source.get(), (*o)->source.get());  // one decoded stream, shared
    EXPECT_EQ(doc.object_stream_cache.size(), 1u);
    // The index map is built only when an entry's position turns out not to hold the wanted
    // object.
    EXPECT_FALSE(doc.object_stream_cache.at(10)->index);  // the direct position served

    // Object 12 is the fourth pair while its entry says index 0: the index map finds it.
    doc.xref[12] = XrefEntry::in_stream(10, 0);
    // Position 0 holds object 20, so the number doesn't match and the lookup falls back to the
    // map, which the check on index below confirms.
    auto t = file::get_object(doc, 12);
    ASSERT_TRUE(t) << t.error().display();
    EXPECT_EQ(t.value()->value.as_string()->bytes, "twelve");
    EXPECT_TRUE(doc.object_stream_cache.at(10)->index);
    doc.xref[13] = XrefEntry::in_stream(10, 2);
    // Position 2 holds object 22 and the map has no 13 either, so both ways of finding it fail.
    EXPECT_EQ(get_err(doc, 13), "damaged PDF: object 13 is not in object stream 10");

    // A generation of 1 never reaches an object from an object stream.
    pdf::PdfObject r1{pdf::PdfRef{20, 1}};
    // Objects in object streams have generation 0 by definition, so a reference that names 1 must
    // fail even though object 20 exists.
    EXPECT_EQ(file::follow_ref(doc, r1).error().display(),
              "damaged PDF: a reference to object 20 names generation 1, which is not the current one");
    pdf::PdfObject r0{pdf::PdfRef{20, 0}};
    auto f = file::follow_ref(doc, r0);
    // The result holds an optional: the outer test is for an error, the inner one for whether a
    // reference was followed at all.
    ASSERT_TRUE(f && f->has_value());
    EXPECT_EQ((*f)->first, 20u);
}

TEST(PdfObjects, ObjectListedTwiceInTheHeader) {
    Builder b;
    b.object(1, "<< /Type /Catalog >>");
    b.object_stream(10, {{30, "(a)"}, {12, "(second pair)"}, {31, "(b)"}, {12, "(fourth pair)"}});
    std::string bytes;
    pdf::PdfDocument doc = open_built(b, bytes);
    auto value_at = [&](std::uint32_t index) {
        // Without this, the object loaded by the first call would answer for every later index.
        doc.object_cache.erase(12);
        doc.xref[12] = XrefEntry::in_stream(10, index);
        auto o = file::get_object(doc, 12);
        return o ? o.value()->value.as_string()->bytes : o.error().display();
    };
    // Position 3 does hold object 12, so it is taken directly, although an earlier pair has the
    // same number.
    EXPECT_EQ(value_at(3), "fourth pair");
    EXPECT_EQ(value_at(1), "second pair");
    // Position 0 holds object 30, so the map decides, and it keeps the first pair listed for a
    // number.
    EXPECT_EQ(value_at(0), "second pair");  // first occurrence
    // There are only four pairs, so index 7 is out of range. It is treated like a wrong position,
    // not as an error.
    EXPECT_EQ(value_at(7), "second pair");
}

TEST(PdfObjects, ObjectStreamRefusals) {
    struct Case {
        std::string dict;  // the stream object's dictionary text
        std::string data;
        std::string want;
    };
    // The header takes 5 bytes and the whole body 8, and the /First values and offsets below are
    // chosen around these two sizes.
    const std::string body = "20 0 (x)";  // header "20 0 " and one object
    // /First 8 is exactly the end of the data and passes its own check, but the object would then
    // start at 8, past the last byte. Offset 3 with /First 5 gives the same 8. Offset 2 gives 7,
    // which is inside and lands on the closing parenthesis. With /N 2 the second pair is looked
    // for at byte 5, where the string begins. /First 5.0 is refused because it is a real, although
    // its value is whole. /Length 99 still fits in the file but misses endstream, whereas 99999
    // goes past the end of the file.
    const Case cases[] = {
        {"/Type /ObjStm /N 1 /First 5", body, "(loaded)"},
        {"/Type /ObjStm /N 1", body, "damaged PDF: object stream 10 has no usable /N and /First"},
        {"/Type /ObjStm /N -1 /First 5", body, "damaged PDF: object stream 10 has no usable /N and /First"},
        {"/Type /ObjStm /N 1 /First 5.0", body, "damaged PDF: object stream 10 has no usable /N and /First"},
        {"/Type /XObject /N 1 /First 5", body, "damaged PDF: object 10 is not an object stream"},
        {"/N 1 /First 5", body, "damaged PDF: object 10 is not an object stream"},
        {"/Type /ObjStm /N 1048577 /First 5", body,
         "object stream 10 holds 1048577 objects; quirepad reads at most 1048576 in one"},
        {"/Type /ObjStm /N 1 /First 9", body, "damaged PDF: object stream 10's /First is past its data"},
        {"/Type /ObjStm /N 1 /First 8", body, "damaged PDF: object stream 10 lists an offset past its data"},
        {"/Type /ObjStm /N 1 /First 5", "20 3 (x)", "damaged PDF: object stream 10 lists an offset past its data"},
        {"/Type /ObjStm /N 1 /First 5", "20 2 (x)", "unexpected token at byte 7"},
        {"/Type /ObjStm /N 2 /First 5", body, "expected a number at byte 5"},
        {"/Type /ObjStm /N 1 /First 15", "4294967296 0 (x)", "damaged PDF: object stream 10 lists a bad object number"},
        {"/Type /ObjStm /N 1 /First 5 /Length 99", body, "damaged PDF: a stream's /Length doesn't end at endstream"},
        {"/Type /ObjStm /N 1 /First 5 /Length 99999", body, "damaged PDF: a stream is longer than the file"},
        {"/Type /ObjStm /N 1 /First 5 /Length 2 1 R", body,
         "damaged PDF: /Length names generation 1 of object 2, which is not the current one"},
        {"/Type /ObjStm /N 1 /First 5 /Length 3 0 R", body, "damaged PDF: a stream has no usable /Length"},
        {"/Type /ObjStm /N 1 /First 5 /Length 4 0 R", body, "damaged PDF: a stream has no usable /Length"},
        {"/Type /ObjStm /N 1 /First 5 /Length 2 0 R", body, "(loaded)"},
        {"/Type /ObjStm /N 1 /First 5 /Length (8)", body, "damaged PDF: a stream has no usable /Length"},
        {"/Type /ObjStm /N 1 /First 5 /Filter /FlateDecode", body,
         "damaged PDF: a compressed stream does not inflate (corrupt deflate stream)"},
    };
    for (const Case& c : cases) {
        Builder b;
        b.object(1, "<< /Type /Catalog >>");
        // For the usual body this object holds 8, so "/Length 2 0 R" is the one indirect length
        // that loads.
        b.object(2, std::to_string(c.data.size()));  // a /Length by reference
        b.object(3, "2 0 R");                         // a reference to it: not followed
        b.object(4, "-8");
        // A negative length gets the same message as one that is not a number.
        b.stream(10, c.dict, c.data);
        // The stream was written as an ordinary one, so object 20 is listed by hand: type 2, in
        // stream 10, at position 0. This also makes open_built write a cross-reference stream.
        b.pending[20] = {2, 10, 0};
        std::string bytes;
        pdf::PdfDocument doc = open_built(b, bytes);
        EXPECT_EQ(get_err(doc, 20), c.want) << c.dict;
    }
    // The object stream object must be in the file and a stream.
    Builder b;
    b.object(1, "<< /Type /Catalog >>");
    // The dictionary has all the right keys, but no stream data follows it.
    b.object(10, "<< /Type /ObjStm /N 1 /First 5 >>");
    b.object_stream(11, {{12, "(in 11)"}});
    b.pending[20] = {2, 10, 0};
    // Object 12 is itself stored in object stream 11. An object stream may not lie inside another
    // one, so 21 is refused with the same message as 22, whose stream 99 doesn't exist.
    b.pending[21] = {2, 12, 0};
    b.pending[22] = {2, 99, 0};
    std::string bytes;
    pdf::PdfDocument doc = open_built(b, bytes);
    EXPECT_EQ(get_err(doc, 20), "damaged PDF: object 10 is not a stream");
    EXPECT_EQ(get_err(doc, 21), "damaged PDF: object stream 12 is not an object written out in the file");
    EXPECT_EQ(get_err(doc, 22), "damaged PDF: object stream 99 is not an object written out in the file");
}

TEST(PdfObjects, FailedObjectStreamIsReadOnce) {
    Builder b;
    b.object(1, "<< /Type /Catalog >>");
    b.object_stream(10, {{20, "(a)"}, {21, "(b)"}}, true);
    std::string bytes;
    pdf::PdfDocument doc = open_built(b, bytes);
    // Spoil /N after the open: the stream object is parsed on first need.
    std::size_t at = bytes.find("/N 2");
    // Overwriting the one letter turns /N into /M without moving any offset, so the
    // cross-reference stays right.
    bytes[at + 1] = 'M';
    const std::string want = "damaged PDF: object stream 10 has no usable /N and /First";
    EXPECT_EQ(get_err(doc, 20), want);
    // The failure is stored under the number of the object stream, not that of the object asked
    // for.
    ASSERT_TRUE(doc.failed_object_streams.count(10));
    // Mend the bytes: the remembered failure still answers, without a read.
    bytes[at + 1] = 'N';
    // Object 21 was never asked for before, yet it gets the stored message because it lives in the
    // same stream.
    EXPECT_EQ(get_err(doc, 21), want);
    EXPECT_EQ(get_err(doc, 20), want);
    EXPECT_TRUE(doc.object_stream_cache.empty());
    EXPECT_TRUE(doc.object_cache.count(10));  // the stream object itself loaded fine
}

TEST(PdfObjects, LargestObjectStreamIsRead) {
    std::vector<std::pair<std::uint32_t, std::string>> objects;
    objects.reserve(1048576);
    // The numbers run from 100 to 100 + 1048575 = 1048675, and each object is a single 0.
    for (std::uint32_t k = 0; k < 1048576; ++k) objects.emplace_back(100 + k, "0");
    Builder b;
    b.object(1, "<< /Type /Catalog >>");
    b.object_stream(10, objects);
    // Only the last member is needed, so the list is cut down to the catalog, the object stream
    // and that one object.
    b.pending.clear();
    b.pending[1] = {1, b.bytes.find("1 0 obj"), 0};
    b.pending[10] = {1, b.bytes.find("10 0 obj"), 0};
    b.pending[1048675] = {2, 10, 1048575};
    std::string bytes;
    pdf::PdfDocument doc = open_built(b, bytes);
    auto o = file::get_object(doc, 1048675);
    ASSERT_TRUE(o) << o.error().display();
    // The limit is inclusive: 1048576 objects load here, while 1048577 are refused in the table
    // above.
    EXPECT_EQ(doc.object_stream_cache.at(10)->entries.size(), 1048576u);
}

TEST(PdfObjects, ObjectStreamsThatDependOnEachOther) {
    // The /Length of each object stream is an object inside the other one.
    Builder b;
    b.object(1, "<< /Type /Catalog >>");
    b.stream(10, "/Type /ObjStm /N 1 /First 5 /Length 21 0 R", "20 0 8");
    b.stream(11, "/Type /ObjStm /N 1 /First 5 /Length 20 0 R", "21 0 6");
    b.pending[20] = {2, 10, 0};
    b.pending[21] = {2, 11, 0};
    std::string bytes;
    pdf::PdfDocument doc = open_built(b, bytes);
    const std::string want = "damaged PDF: object streams depend on each other more than 4 deep";
    // Loading 20 needs stream 10, whose /Length is object 21 in stream 11, whose /Length is object
    // 20 again. Neither length can ever be known, so only the depth limit ends the loop.
    EXPECT_EQ(get_err(doc, 20), want);
    // Both streams were being read when the limit was hit, so both are remembered as failed with
    // the same message.
    EXPECT_EQ(doc.failed_object_streams.at(10), want);
    EXPECT_EQ(doc.failed_object_streams.at(11), want);
    EXPECT_EQ(get_err(doc, 21), want);
    // The nesting count must return to 0 on failure too, or later loads would start with less
    // depth to spare.
    EXPECT_EQ(doc.nesting, 0u);
}

TEST(PdfObjects, ReferenceChains) {
    Builder b;
    b.object(1, "<< /Type /Catalog >>");
    // Objects 2 to 7 each hold a reference to the next number.
    for (int k = 0; k < 6; ++k) b.object(2 + k, fmt::format("{} 0 R", 3 + k));
    b.object(8, "42");  // 2..7 refer on, 8 holds 42: seven references from "2 0 R"
    b.object(30, "[1 2]");
    b.object(31, "<< /A 1 >>");
    b.stream(32, "/S 1", "x");
    b.object(33, "32 0 R");
    std::string bytes;
    pdf::PdfDocument doc = open_built(b, bytes);
    auto r = file::resolve(doc, pdf::PdfObject{pdf::PdfRef{2, 0}});
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(*r->value->as_int(), 42);
    // number is that of the last object reached, not the one the first reference named.
    EXPECT_EQ(r->number, 8u);
    EXPECT_FALSE(r->is_stream);
    auto eight = file::resolve(doc, pdf::PdfObject{pdf::PdfRef{1, 0}});
    ASSERT_TRUE(eight);
    EXPECT_EQ(eight->number, 1u);

    // A value that is no reference comes back as it is.
    pdf::PdfObject plain{std::int64_t{5}};
    auto p = file::resolve(doc, plain);
    ASSERT_TRUE(p);
    // The result points at the caller's own object, not at a copy, so that object must outlive the
    // result.
    EXPECT_EQ(p->value, &plain);
    EXPECT_FALSE(p->number);

    auto arr = file::resolve_dict(doc, pdf::PdfObject{pdf::PdfRef{30, 0}});
    ASSERT_TRUE(arr);
    // resolve_dict has three outcomes: an error if the object can't be loaded, empty if it is
    // something other than a dictionary, and the dictionary itself.
    EXPECT_FALSE(arr->has_value());
    auto missing = file::resolve_dict(doc, pdf::PdfObject{pdf::PdfRef{77, 0}});
    EXPECT_EQ(missing.error().display(), "damaged PDF: object 77 is missing");
    auto d = file::resolve_dict(doc, pdf::PdfObject{pdf::PdfRef{31, 0}});
    ASSERT_TRUE(d && d->has_value());
    EXPECT_EQ(text_of(*(*d)->value), "<</A 1 >>");
    auto s = file::resolve_dict(doc, pdf::PdfObject{pdf::PdfRef{33, 0}});
    ASSERT_TRUE(s && s->has_value());
    // A stream counts as a dictionary here. The number is 32, the stream itself, and not 33, which
    // only refers to it.
    EXPECT_TRUE((*s)->is_stream);
    EXPECT_EQ((*s)->number, 32u);
}

TEST(PdfObjects, EightReferencesFail) {
    Builder b;
    b.object(1, "<< /Type /Catalog >>");
    for (int k = 0; k < 7; ++k) b.object(2 + k, fmt::format("{} 0 R", 3 + k));
    b.object(9, "42");  // 2..8 refer on: eight references from "2 0 R"
    std::string bytes;
    pdf::PdfDocument doc = open_built(b, bytes);
    EXPECT_EQ(file::resolve(doc, pdf::PdfObject{pdf::PdfRef{2, 0}}).error().display(),
              "damaged PDF: references nest too deeply");
    // The eighth target is loaded first, so its own failure comes first.
    doc.xref.erase(9);
    // Object 9 was loaded and cached by the call above, so removing its entry alone would not make
    // it missing.
    doc.object_cache.clear();
    EXPECT_EQ(file::resolve(doc, pdf::PdfObject{pdf::PdfRef{2, 0}}).error().display(),
              "damaged PDF: object 9 is missing");
}

TEST(PdfObjects, BudgetIsSharedByTheDocument) {
    Builder b;
    b.object(1, "<< /Type /Catalog >>");
    b.object_stream(10, {{20, "(a)"}});
    b.object_stream(11, {{21, "(b)"}});
    b.object_stream(12, {{22, "(c)"}}, false);
    std::string bytes;
    pdf::PdfDocument doc = open_built(b, bytes);
    std::size_t before = doc.budget;
    EXPECT_LT(before, file::DOCUMENT_BUDGET);  // the cross-reference stream was charged
    ASSERT_TRUE(file::get_object(doc, 20));
    // The charge is the decoded size, here the nine bytes of the header, the object and a line
    // break.
    EXPECT_EQ(doc.budget, before - std::string("20 0 (a)\n").size());
    // The message gives the remaining budget in MiB, so three bytes show as 0.
    doc.budget = 3;  // as if the rest had been spent
    EXPECT_EQ(get_err(doc, 21),
              "a compressed stream in this PDF expands to more than 0 MiB (or the PDF's streams do in total); "
              "quirepad won't unpack it");
    EXPECT_EQ(get_err(doc, 22),
              "a compressed stream in this PDF expands to more than 0 MiB (or the PDF's streams do in total); "
              "quirepad won't unpack it");
    // Two decodes have failed by now, and the budget is still what it was before them.
    EXPECT_EQ(doc.budget, 3u);  // a failed decode spends nothing
}
