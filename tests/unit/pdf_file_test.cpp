// Opening PDF files: header and startxref, classic tables, cross-reference
// streams, hybrids, /Prev chains and their limits.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <fmt/format.h>

#include "pdf/file/file.hpp"
#include "pdf_builder.hpp"

using pdf::XrefEntry;
using testpdf::Builder;
namespace file = pdf::file;

namespace {

// Folds both outcomes into one string, so a case table can hold "(opened)" and error messages in
// the same column. A success can't be mistaken for a failure as long as no error displays as
// "(opened)".
std::string open_err(std::string_view bytes) {
    auto r = file::open(bytes);
    return r ? "(opened)" : r.error().display();
}

// A file with one classic table whose records are given as text.
std::string classic_with(std::string_view table, std::string_view trailer = "/Size 2 /Root 1 0 R") {
    // The offset of the table is taken just before "xref" is written, and finish gets that same
    // offset, so startxref stays right whatever the table text is. The text is pasted in unchecked
    // and must bring its own line ends: an empty table gives "xref" followed directly by
    // "trailer".
    Builder b;
    b.object(1, "<< /Type /Catalog >>");
    std::size_t x = b.size();
    b.raw(fmt::format("xref\n{}trailer\n<<{}>>\n", table, trailer));
    b.finish(x);
    return b.bytes;
}

// Ten digits, a space, five digits, a space and the kind make 18 bytes, so a two-byte eol gives
// the 20 bytes the reader insists on. Passing a one-byte eol is how a test makes a short record.
std::string rec(std::uint64_t off, unsigned gen, char kind, std::string_view eol = " \n") {
    return fmt::format("{:010} {:05} {}{}", off, gen, kind, eol);
}

// Nine bytes of version line plus six of binary comment put object 1 at byte 15. The value must
// match what the builder writes first and must stay below 256, because later tests store it in a
// single byte.
const std::size_t OBJ1 = std::string_view("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n").size();

}  // namespace

TEST(PdfOpen, MinimalFilesOfBothForms) {
    // Both forms describe the same kind of document, but the stream form has one more object, the
    // cross-reference stream itself as object 4. That is why the expected size is 5 there and 4
    // for the classic table.
    for (bool stream : {false, true}) {
        std::string bytes = stream ? testpdf::minimal_xref_stream() : testpdf::minimal_classic();
        auto doc = file::open(bytes);
        ASSERT_TRUE(doc) << doc.error().display();
        EXPECT_EQ(doc->newest_is_stream, stream);
        EXPECT_EQ(doc->xref.at(1).kind, XrefEntry::Kind::InFile);
        EXPECT_EQ(doc->xref.at(1).offset, OBJ1);
        EXPECT_EQ(doc->xref.at(0).kind, XrefEntry::Kind::Free);
        EXPECT_EQ(doc->size, stream ? 5u : 4u);
        EXPECT_EQ(doc->bytes.data(), bytes.data());  // a view, not a copy
        // The first "xref" in the classic file is the table's keyword, since the one inside
        // "startxref" comes after it.
        EXPECT_EQ(doc->startxref, bytes.find(stream ? "4 0 obj" : "xref"));
        // Reading the stream form takes 5 * 7 = 35 off the document's budget, seven for each of
        // its five objects. A classic table takes nothing off.
        EXPECT_EQ(doc->budget, file::DOCUMENT_BUDGET - (stream ? 5u * 7 : 0u));
        // The trailer's spans index the file, ready to be copied as written.
        const pdf::DictEntry* root = pdf::lex::dict_get(doc->trailer, "Root");
        ASSERT_TRUE(root);
        EXPECT_EQ(bytes.substr(root->value_start, root->value_end - root->value_start), "1 0 R");
        EXPECT_TRUE(doc->object_cache.empty());
    }
}

TEST(PdfOpen, HeaderAndStartxref) {
    std::string good = testpdf::minimal_classic();
    std::string tail = good.substr(good.find("startxref"));
    struct Case {
        std::string bytes, want;
    };
    // Byte numbers in these messages can be checked by counting. "%PDF-2.0\n" is 9 bytes and
    // "startxref" another 9, so a missing number is reported at 18, and after a newline the number
    // starts at 19. Offset 31 lies past the end of a 21-byte file. Offset 9 is inside the file but
    // lands on the word "startxref", which is not accepted as a table. Cutting 6 bytes from the
    // good file removes its "%%EOF" line.
    const Case cases[] = {
        {"", "not a PDF: no %PDF-x.y header at the start of the file"},
        {"%PDF-1.", "not a PDF: no %PDF-x.y header at the start of the file"},
        {" " + good, "not a PDF: no %PDF-x.y header at the start of the file"},
        {"%PDF-X.7" + good.substr(8), "not a PDF: no %PDF-x.y header at the start of the file"},
        {"%PDF-1.7", "damaged PDF: no startxref near the end of the file"},
        {"%PDF-2.0\nstartxref", "expected a number at byte 18"},
        {"%PDF-2.0\nstartxref\n12345678901\n", "number at byte 19 is too long"},
        {"%PDF-2.0\nstartxref\n31", "damaged PDF: startxref points outside the file"},
        {"%PDF-2.0\nstartxref\n9\n%%EOF", "damaged PDF: no xref table at byte 9"},
        // The last startxref wins.
        {good + "startxref\n3\n", "damaged PDF: no xref table at byte 3"},
        {good.substr(0, good.size() - 6) + "junk after the number", "(opened)"},
        // No %%EOF needed.
        {good.substr(0, good.size() - 6), "(opened)"},
    };
    for (const Case& c : cases) EXPECT_EQ(open_err(c.bytes), c.want) << c.bytes.substr(0, 40);

    // The whole keyword must lie in the last 2048 bytes.
    std::string body = good.substr(0, good.find("startxref"));
    // The search includes the newline and the 0 of the subsection header, so it matches the table
    // itself and not some other "xref" in the file.
    std::string kw = "startxref\n" + std::to_string(good.find("xref\n0")) + "\n";
    // The keyword, its number, the "%" and the filler add up to exactly 2048 bytes, so the "s" of
    // startxref is the first byte of the window. The other string has one more filler byte, which
    // pushes only that "s" out, and this is enough for the keyword not to be found.
    std::string in_window = body + kw + "%" + std::string(2048 - kw.size() - 1, 'x');
    std::string one_out = body + kw + "%" + std::string(2048 - kw.size(), 'x');
    // Guards the arithmetic above: if the filler were miscounted, the two checks below would no
    // longer sit on either side of the limit.
    ASSERT_EQ(in_window.size() - in_window.rfind("startxref"), 2048u);
    EXPECT_EQ(open_err(in_window), "(opened)");
    EXPECT_EQ(open_err(one_out), "damaged PDF: no startxref near the end of the file");
    (void)tail;
}

TEST(PdfOpen, SizeLimitAtExactlyOneGibibyte) {
    // Uninitialised memory: only the bytes the reader looks at are written,
    // so the pages in between are never touched.
    const std::size_t n = file::MAX_FILE;
    // Plain new leaves the chars uninitialised, whereas std::make_unique would zero the whole
    // gibibyte and touch each page. The extra byte is for the view that is one over the limit.
    std::unique_ptr<char[]> buf(new char[n + 1]);
    // The version line is 9 bytes and no binary comment follows it, so object 1 starts at byte 9
    // here and not at OBJ1. The record for object 1 below uses that 9.
    std::string head = "%PDF-1.7\n1 0 obj\n<<>>\nendobj\n";
    std::copy(head.begin(), head.end(), buf.get());
    std::string tail = fmt::format("xref\n0 2\n{}{}trailer\n<</Size 2 /Root 1 0 R>>\nstartxref\n{}\n",
                                   rec(0, 65535, 'f'), rec(9, 0, 'n'), 0);
    std::size_t at = n - tail.size();
    // The table's position depends on the length of the tail, and the tail contains that position.
    // Padding the number to ten digits breaks the circle: the text with 0 and the text with the
    // real offset are equally long, so the offset worked out from the first holds for the second.
    // An offset just under 1 GiB needs all ten digits.
    tail = fmt::format("xref\n0 2\n{}{}trailer\n<</Size 2 /Root 1 0 R>>\nstartxref\n{:010}\n",
                       rec(0, 65535, 'f'), rec(9, 0, 'n'), 0);
    at = n - tail.size();
    tail = fmt::format("xref\n0 2\n{}{}trailer\n<</Size 2 /Root 1 0 R>>\nstartxref\n{:010}\n",
                       rec(0, 65535, 'f'), rec(9, 0, 'n'), at);
    std::copy(tail.begin(), tail.end(), buf.get() + at);
    auto doc = file::open(std::string_view(buf.get(), n));
    ASSERT_TRUE(doc) << doc.error().display();
    EXPECT_EQ(doc->xref.at(1).offset, 9u);
    // One byte more is refused before anything is read.
    EXPECT_EQ(open_err(std::string_view(buf.get(), n + 1)), "PDF is larger than 1 GiB; quirepad won't load it");
}

TEST(PdfOpen, SectionOffsets) {
    std::string good = testpdf::minimal_classic();
    std::size_t x = good.find("xref\n0");
    std::string body = good.substr(0, x);
    std::string table = good.substr(x, good.find("startxref") - x);
    // The pad goes between the body and the table, but the number written still counts from where
    // the table stood without it. With a pad and shift 0, startxref points at the pad; with no pad
    // and shift 1, it points at "ref", one byte into the keyword. The shift is signed, hence the
    // cast of x.
    auto with_start = [&](std::string_view pad, std::ptrdiff_t shift) {
        std::string b = body + std::string(pad) + table;
        return b + fmt::format("startxref\n{}\n%%EOF\n", static_cast<std::ptrdiff_t>(x) + shift);
    };
    EXPECT_EQ(open_err(with_start("  % comment\n", 0)), "(opened)");  // white space and a comment first
    EXPECT_EQ(open_err(with_start("", 1)), fmt::format("damaged PDF: no xref table at byte {}", x + 1));

    // The same for an object header of a cross-reference stream.
    std::string xs = testpdf::minimal_xref_stream();
    std::size_t o = xs.find("4 0 obj");
    // One byte before "4 0 obj" is the line end of the previous object, which the reader skips as
    // white space. Two bytes after its start leaves "0 obj", which lacks one of the two numbers of
    // an object header, and the error names the offset as given, not a corrected one.
    std::string moved = xs.substr(0, xs.find("startxref")) + fmt::format("startxref\n{}\n", o - 1);
    EXPECT_EQ(open_err(moved), "(opened)");
    moved = xs.substr(0, xs.find("startxref")) + fmt::format("startxref\n{}\n", o + 2);
    EXPECT_EQ(open_err(moved), fmt::format("damaged PDF: no xref table at byte {}", o + 2));
}

TEST(PdfOpen, ClassicTables) {
    std::string f = rec(0, 65535, 'f');
    std::string o1 = rec(OBJ1, 0, 'n');
    struct Case {
        std::string table;
        std::string want;
    };
    // The layout cases are 20 bytes long except the one with a bare "\n", so length alone doesn't
    // decide: nine offset digits, a letter among the digits, a wrong kind, "\r\r" or a missing
    // separator each fail too. Object numbers stop at 4294967294, which keeps the highest number
    // plus one within 32 bits. "0 99" promises 99 * 20 = 1980 bytes, more than the file holds.
    // After the last record the reader wants another subsection or "trailer", so a stray "x" is
    // reported as a missing number.
    const Case cases[] = {
        {"0 2\n" + f + o1, "(opened)"},
        {"0 2\n" + f + rec(OBJ1, 0, 'n', "\r\n"), "(opened)"},
        {"0 2\n" + f + rec(OBJ1, 0, 'n', " \r"), "(opened)"},
        {"0 0\n", "(opened)"},
        {"", "(opened)"},
        {"0 2 " + f + o1, "(opened)"},  // white space of any kind before the records
        {"0 2\n%c\n" + f + o1, "(opened)"},
        {"0 1\n" + f + "1 1\n" + o1, "(opened)"},
        {"0 2\n" + f + rec(OBJ1, 0, 'n', "\n"),
         fmt::format("damaged PDF: unusual xref entry layout at byte {}; quirepad only reads 20-byte entries", 0)},
        {"0 2\n" + f + fmt::format("{:09} {:05} n \n ", OBJ1, 0), "damaged PDF: unusual xref entry layout"},
        {"0 2\n" + f + rec(OBJ1, 0, 'x'), "damaged PDF: unusual xref entry layout"},
        {"0 2\n" + f + "000000001a 00000 n \n", "damaged PDF: unusual xref entry layout"},
        {"0 2\n" + f + rec(OBJ1, 0, 'n', "\r\r"), "damaged PDF: unusual xref entry layout"},
        {"0 2\n" + f.substr(0, 10) + "x00000 f \n" + o1, "damaged PDF: unusual xref entry layout"},
        {"4294967296 0\n", "damaged PDF: bad xref subsection"},
        {"4294967295 1\n" + o1, "damaged PDF: bad xref subsection"},
        {"4294967294 1\n" + o1, "(opened)"},
        {"0 3\n" + f + o1, "damaged PDF: unusual xref entry layout"},  // "trailer" read as a record
        {"0 99\n" + f + o1, "damaged PDF: xref subsection is longer than the file"},
        {"0 2\n" + f + o1 + "x", "expected a number at byte"},
        {"0 12345678901\n", "number at byte"},
    };
    for (const Case& c : cases) {
        std::string bytes = classic_with(c.table);
        std::string got = open_err(bytes);
        // The "at byte 0" in that case is only a marker, as the real offset isn't known until the
        // file is built. It selects the exact comparison; the other cases compare just the start
        // of the message.
        if (c.want.find("unusual") != std::string::npos && c.want.find("at byte 0") != std::string::npos) {
            // The offset named is the record's own first byte.
            std::size_t r = bytes.find(f) + 20;
            EXPECT_EQ(got, fmt::format("damaged PDF: unusual xref entry layout at byte {}; quirepad only "
                                       "reads 20-byte entries", r));
        } else {
            // rfind with position 0 can match only at the very start, so this is a prefix test. It
            // lets the table leave out offsets that depend on the built file.
            EXPECT_EQ(got.rfind(c.want, 0), 0u) << c.table << " gave " << got;
        }
    }
}

TEST(PdfOpen, ClassicEntries) {
    std::string f = rec(0, 65535, 'f');
    // A generation of 99999 is stored as 65535; the first of two records for
    // one number wins.
    std::string bytes = classic_with("0 2\n" + f + rec(OBJ1, 99999, 'n') + "7 1\n" + rec(500, 3, 'n') +
                                         "7 1\n" + rec(600, 4, 'n'),
                                     "/Size 3 /Root 1 0 R");
    auto doc = file::open(bytes);
    ASSERT_TRUE(doc) << doc.error().display();
    EXPECT_EQ(doc->xref.at(1).generation, 65535);
    EXPECT_EQ(doc->xref.at(7).offset, 500u);
    EXPECT_EQ(doc->xref.at(7).generation, 3);
    EXPECT_EQ(doc->size, 8u);  // the highest number plus one beats /Size 3
}

TEST(PdfOpen, SizeFromTrailerAndMap) {
    struct Case {
        std::string size;
        std::uint32_t want;
    };
    // The map's highest object is 1, so it asks for a size of at least 2. A /Size of 10 is larger
    // and is used; 1 is smaller and loses. A negative number, one past 32 bits, a string and a
    // real number are ignored without an error, which leaves 2. 4294967295 is the largest /Size
    // taken at its word.
    const Case cases[] = {{"10", 10}, {"1", 2}, {"-3", 2}, {"4294967296", 2}, {"4294967295", 4294967295u},
                          {"(9)", 2}, {"42.0", 2}};
    for (const Case& c : cases) {
        auto bytes = classic_with("0 2\n" + rec(0, 65535, 'f') + rec(OBJ1, 0, 'n'),
                                  "/Size " + c.size + " /Root 1 0 R");
        auto doc = file::open(bytes);
        ASSERT_TRUE(doc) << c.size;
        EXPECT_EQ(doc->size, c.want) << c.size;
    }
    // The highest number a classic table may list, plus one, is 4294967295, so the size reaches
    // the top of its 32-bit range without wrapping to 0.
    auto top = classic_with("0 1\n" + rec(0, 65535, 'f') + "4294967294 1\n" + rec(OBJ1, 0, 'n'), "/Size 10 /Root 1 0 R");
    EXPECT_EQ(file::open(top)->size, 4294967295u);
    // Object 41 in the map and /Size 10: 42.
    auto big = classic_with("0 2\n" + rec(0, 65535, 'f') + rec(OBJ1, 0, 'n') + "41 1\n" + rec(OBJ1, 0, 'n'),
                            "/Size 10 /Root 1 0 R");
    EXPECT_EQ(file::open(big)->size, 42u);
}

TEST(PdfOpen, TrailerRefusals) {
    std::string t = "0 2\n" + rec(0, 65535, 'f') + rec(OBJ1, 0, 'n');
    struct Case {
        std::string trailer_text;  // what follows "trailer\n"
        std::string want;
    };
    // /Root has to be a reference, and a dictionary written in place counts as none. /Encrypt
    // refuses the file by being there, even with the value null. /Prev must be a plain integer
    // inside the file, so a reference fails like a negative number does. /XRefStm 9 points at the
    // binary comment, which is skipped, and the object found next is the catalog. Offset 23 is 15
    // for object 1 plus the 8 bytes of "1 0 obj\n", so no object header is found there.
    const Case cases[] = {
        {"<</Size 2 /Root 1 0 R>>", "(opened)"},
        {"<</Size 2 /Root << /Type /Catalog >> >>", "damaged PDF: the trailer has no /Root"},
        {"<</Size 2>>", "damaged PDF: the trailer has no /Root"},
        {"[1 2]", "damaged PDF: the trailer is not a dictionary"},
        {"<</Size 2 /Root 1 0 R", "expected a key in the dictionary at byte"},  // "startxref" follows
        {"<</Size 2 /Root 1 0 R /Encrypt 9 0 R>>",
         "PDF is encrypted (password-protected); quirepad can't read or edit it"},
        {"<</Size 2 /Root 1 0 R /Encrypt null>>",
         "PDF is encrypted (password-protected); quirepad can't read or edit it"},
        {"<</Size 2 /Root 1 0 R /Prev 99999>>", "damaged PDF: /Prev is not an offset inside the file"},
        {"<</Size 2 /Root 1 0 R /Prev -1>>", "damaged PDF: /Prev is not an offset inside the file"},
        {"<</Size 2 /Root 1 0 R /Prev 1 0 R>>", "damaged PDF: /Prev is not an offset inside the file"},
        {"<</Size 2 /Root 1 0 R /XRefStm 99999>>", "damaged PDF: /XRefStm is not an offset inside the file"},
        {"<</Size 2 /Root 1 0 R /XRefStm 9>>", "damaged PDF: the object at byte 9 is not a cross-reference stream"},
        {"<</Size 2 /Root 1 0 R /XRefStm 23>>", "damaged PDF: no cross-reference stream at byte 23"},  // at "<<"
    };
    for (const Case& c : cases) {
        // Built by hand because classic_with puts its own "<<" and ">>" round the trailer, and
        // some cases need an array or an unclosed dictionary.
        Builder b;
        b.object(1, "<< /Type /Catalog >>");
        std::size_t x = b.size();
        b.raw("xref\n" + t + "trailer\n" + c.trailer_text + "\n");
        b.finish(x);
        std::string got = open_err(b.bytes);
        EXPECT_EQ(got.rfind(c.want, 0), 0u) << c.trailer_text << " gave " << got;
    }
}

TEST(PdfOpen, IncrementalUpdatesAndPrevChains) {
    Builder b;
    b.object(1, "<< /Type /Catalog /V 1 >>");
    b.object(7, "(old seven)");
    b.object(8, "(eight)");
    std::size_t x1 = b.xref_table("/Size 9 /Root 1 0 R");
    b.finish(x1);
    // The update: a new catalog, object 7 freed, object 9 added.
    b.object(1, "<< /Type /Catalog /V 2 >>");
    b.object(9, "(nine)");
    b.free(7);
    std::size_t x2 = b.xref_table(fmt::format("/Size 10 /Root 1 0 R /Prev {}", x1), false);
    b.finish(x2);
    auto doc = file::open(b.bytes);
    ASSERT_TRUE(doc) << doc.error().display();
    EXPECT_EQ(doc->startxref, x2);
    EXPECT_EQ(doc->xref.at(1).offset, b.bytes.find("1 0 obj\n<< /Type /Catalog /V 2"));
    EXPECT_EQ(doc->xref.at(7).kind, XrefEntry::Kind::Free);  // a newer free entry hides the older one
    EXPECT_EQ(doc->xref.at(8).kind, XrefEntry::Kind::InFile);
    EXPECT_EQ(doc->xref.at(9).kind, XrefEntry::Kind::InFile);
    // The older trailer says 9, so a 10 shows that the document keeps the newest section's
    // trailer.
    EXPECT_EQ(pdf::lex::dict_get(doc->trailer, "Size")->value.as_int()[0], 10);
    EXPECT_EQ(file::get_object(*doc, 7).error().display(), "damaged PDF: object 7 is missing");

    // An update written as a cross-reference stream over a classic original.
    Builder s = b;
    s.object(8, "(new eight)");
    // The stream takes object number 20, which becomes the highest in the map and gives the size
    // of 21 checked below, though numbers 10 to 19 are not in use.
    std::size_t x3 = s.xref_stream(20, fmt::format(" /Root 1 0 R /Prev {}", x2), true, false);
    s.finish(x3);
    auto sd = file::open(s.bytes);
    ASSERT_TRUE(sd) << sd.error().display();
    EXPECT_TRUE(sd->newest_is_stream);
    EXPECT_EQ(sd->xref.at(8).offset, s.bytes.find("8 0 obj\n(new eight)"));
    EXPECT_EQ(sd->size, 21u);

    // An /Encrypt key in an older trailer still refuses the file.
    Builder e;
    // The newest trailer has no /Encrypt, so the refusal can come only from following /Prev to the
    // first section.
    e.object(1, "<< /Type /Catalog >>");
    std::size_t ex1 = e.xref_table("/Size 2 /Root 1 0 R /Encrypt << /Filter /Standard >>");
    e.finish(ex1);
    e.object(1, "<< /Type /Catalog >>");
    std::size_t ex2 = e.xref_table(fmt::format("/Size 2 /Root 1 0 R /Prev {}", ex1), false);
    e.finish(ex2);
    EXPECT_EQ(open_err(e.bytes), "PDF is encrypted (password-protected); quirepad can't read or edit it");
}

TEST(PdfOpen, PrevLoopsAndTheSectionLimit) {
    // /Prev back at the startxref offset.
    Builder b;
    b.object(1, "<< /Type /Catalog >>");
    // The offset has to be noted before the table is written, because the table's trailer names
    // it: the section is its own predecessor, the shortest loop there is.
    std::size_t x = b.size();
    b.xref_table(fmt::format("/Size 2 /Root 1 0 R /Prev {}", x));
    b.finish(x);
    EXPECT_EQ(open_err(b.bytes), "damaged PDF: the /Prev chain of cross-reference sections loops");

    // Chains of 1024 and 1025 sections of empty tables.
    for (int sections : {1024, 1025}) {
        Builder c;
        c.object(1, "<< /Type /Catalog >>");
        std::size_t prev = c.xref_table("/Size 2 /Root 1 0 R");
        // One table exists before the loop and k starts at 1, so the file ends up with exactly the
        // wanted number of sections. Each new one points back at the one before it, and startxref
        // names the last, so opening has to walk the whole chain.
        for (int k = 1; k < sections; ++k) prev = c.xref_table(fmt::format("/Size 2 /Root 1 0 R /Prev {}", prev), false);
        c.finish(prev);
        std::string got = open_err(c.bytes);
        EXPECT_EQ(got, sections == 1024 ? "(opened)"
                                        : "PDF has more than 1024 cross-reference sections; quirepad won't follow them");
    }
}

TEST(PdfOpen, HybridFiles) {
    Builder b;
    b.object(1, "<< /Type /Catalog >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.object_stream(5, {{3, "(three)"}, {4, "(four)"}});
    // The table lists 3 as free and 4 in the file; the /XRefStm stream lists
    // 3 and 4 in the object stream, and 6 (itself).
    auto stm_entries = b.pending;
    // The entries for 3 and 4 were queued when the object stream was written. They are set aside
    // and put back one by one, so that the cross-reference stream and the table can disagree about
    // the same objects.
    b.pending.clear();
    std::size_t xs = b.size();
    b.pending[3] = stm_entries[3];
    b.pending[4] = stm_entries[4];
    // This /Prev lies outside the file. Were it followed, opening would fail as it does for a bad
    // /Prev in a trailer.
    b.xref_stream(6, " /Prev 999999", false, false);
    // A queued entry holds the type, then the offset and generation for type 1; type 0 marks a
    // free object.
    b.pending[1] = {1, b.bytes.find("1 0 obj"), 0};
    b.pending[2] = {1, b.bytes.find("2 0 obj"), 0};
    b.pending[5] = stm_entries[5];
    b.pending[3] = {0, 0, 0};
    // Object 4 gets the offset of object 2, which is wrong on purpose but harmless here: the test
    // looks only at the kind of entry that won and doesn't load object 4.
    b.pending[4] = {1, b.bytes.find("2 0 obj"), 0};
    std::size_t x = b.xref_table(fmt::format("/Size 7 /Root 1 0 R /XRefStm {}", xs));
    b.finish(x);
    auto doc = file::open(b.bytes);
    ASSERT_TRUE(doc) << doc.error().display();
    EXPECT_FALSE(doc->newest_is_stream);
    EXPECT_EQ(doc->xref.at(3).kind, XrefEntry::Kind::InStream);  // free in the table: the stream's entry
    EXPECT_EQ(doc->xref.at(3).stream, 5u);
    EXPECT_EQ(doc->xref.at(4).kind, XrefEntry::Kind::InFile);    // the table's own entry wins
    EXPECT_EQ(doc->xref.at(6).kind, XrefEntry::Kind::InFile);
    // The stream's own /Prev (outside the file) is not followed.
    EXPECT_EQ(doc->size, 7u);
    // The stream's dictionary carries /Type and the table's trailer does not, so this shows that
    // the stream's keys were not merged into the trailer.
    EXPECT_FALSE(pdf::lex::dict_get(doc->trailer, "Type"));
    // Loading object 3 goes through object stream 5, which shows that the entry taken from the
    // stream is usable and not merely recorded.
    auto three = file::get_object(*doc, 3);
    ASSERT_TRUE(three) << three.error().display();
    EXPECT_EQ(three.value()->value.as_string()->bytes, "three");
}

namespace {

// A file whose only section is a cross-reference stream with the given
// dictionary keys and raw (unfiltered) data.
std::string xref_stream_file(std::string_view dict, std::string_view data, std::size_t pad = 0) {
    Builder b;
    b.object(1, "<< /Type /Catalog >>");
    if (pad) b.raw("%" + std::string(pad, 'p') + "\n");
    std::size_t at = b.size();
    b.stream(2, dict, data);
    b.finish(at);
    return b.bytes;
}

std::string entry(int type, std::uint64_t f2, std::uint64_t f3) {
    // /W [1 4 2]
    std::string e(1, static_cast<char>(type));
    // Writes the field with its highest byte first, as the reader expects: entry(1, 15, 0) gives
    // 01, 00 00 00 0F, 00 00. Bits of f2 above the lowest 32 are dropped, and so are those of f3
    // above 16.
    for (int s = 24; s >= 0; s -= 8) e += static_cast<char>((f2 >> s) & 0xFF);
    e += static_cast<char>((f3 >> 8) & 0xFF);
    e += static_cast<char>(f3 & 0xFF);
    return e;
}

}  // namespace

TEST(PdfOpen, CrossReferenceStreamFields) {
    const std::string one = entry(1, OBJ1, 0);
    const std::string base = "/Type /XRef /Root 1 0 R";
    struct Case {
        std::string dict, data, want;
    };
    // Without /Index the entries count up from 0, so a lone entry for object 1 needs [1 1]. Too
    // much data is accepted, too little is not: [1 2] needs 14 bytes and gets 7. Number 4294967295
    // may be listed here, but a count of 2 from there goes past it. An object stream number of FF
    // FF FF FF still fits 32 bits; the eight-byte field holding 4294967296 does not. Data with
    // zero bytes is built with an explicit length, since a bare literal would end at the first
    // zero.
    const Case cases[] = {
        {base + " /W [1 4 2] /Size 2 /Index [1 1]", one, "(opened)"},
        {base + " /W [1 4 2] /Size 2", entry(0, 0, 0) + one, "(opened)"},
        {base + " /W [1 4 2] /Size 2 /Index []", "", "(opened)"},  // lists nothing
        {base + " /W [1 4 2] /Size 2 /Index [1 1]", one + "extra bytes are ignored", "(opened)"},
        {"/Root 1 0 R /W [1 4 2] /Size 2", one, "damaged PDF: the object at byte"},
        {"/Type /XRefX /Root 1 0 R /W [1 4 2] /Size 2", one, "damaged PDF: the object at byte"},
        {base + " /W [1 4 2] /Size 2 /Length 2 0 R", one, "damaged PDF: the cross-reference stream at byte"},
        {base + " /W [1 4 2] /Size 2 /Length -1", one, "damaged PDF: the cross-reference stream at byte"},
        {base + " /W [1 4 2] /Size 2 /Length 9999", one, "damaged PDF: a stream is longer than the file"},
        {base + " /W [1 4 2] /Size 2 /Length 3", one, "damaged PDF: a stream's /Length doesn't end at endstream"},
        {base + " /W [1 4] /Size 2", one, "damaged PDF: the cross-reference stream's /W is not three field widths of 0 to 8 bytes"},
        {base + " /Size 2", one, "damaged PDF: the cross-reference stream's /W is not three field widths of 0 to 8 bytes"},
        {base + " /W [1 9 2] /Size 2", one, "damaged PDF: the cross-reference stream's /W is not three field widths of 0 to 8 bytes"},
        {base + " /W [1 -4 2] /Size 2", one, "damaged PDF: the cross-reference stream's /W is not three field widths of 0 to 8 bytes"},
        {base + " /W [0 0 0] /Size 2", one, "damaged PDF: the cross-reference stream's /W has no bytes"},
        {base + " /W [1 4 2] /Index [1 1]", one, "damaged PDF: the cross-reference stream has no usable /Size"},
        {base + " /W [1 4 2] /Size -1", one, "damaged PDF: the cross-reference stream has no usable /Size"},
        {base + " /W [1 4 2] /Size 4294967296", one, "damaged PDF: the cross-reference stream has no usable /Size"},
        {base + " /W [1 4 2] /Size 2 /Index [5]", one, "damaged PDF: the cross-reference stream's /Index is not pairs of numbers"},
        {base + " /W [1 4 2] /Size 2 /Index [-1 1]", one, "damaged PDF: the cross-reference stream's /Index is not pairs of numbers"},
        {base + " /W [1 4 2] /Size 2 /Index 5", one, "damaged PDF: the cross-reference stream's /Index is not pairs of numbers"},
        {base + " /W [1 4 2] /Size 2 /Index [1 1 4294967295 1]", one + one, "(opened)"},
        {base + " /W [1 4 2] /Size 2 /Index [1 1 4294967295 2]", one + one + one,
         "damaged PDF: the cross-reference stream lists object numbers past 4294967295"},
        {base + " /W [1 4 2] /Size 2 /Index [1 2]", one, "damaged PDF: the cross-reference stream is shorter than its /Index says"},
        {base + " /W [1 4 2] /Size 2 /Index [1 1 3 1]", one + entry(2, 4294967296ULL >> 8, 0).substr(0, 0) +
             std::string("\x02\xFF\xFF\xFF\xFF\x00\x00", 7), "(opened)"},
        {base + " /W [1 8 2] /Size 2 /Index [1 1 3 1]",
         std::string("\x01\x00\x00\x00\x00\x00\x00\x00", 8) + std::string(1, static_cast<char>(OBJ1)) + std::string(2, '\0') +
             std::string("\x02\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00", 11),
         "damaged PDF: the cross-reference stream names an object stream number that is too large"},
        {base + " /W [1 4 2] /Size 2 /Filter /LZWDecode", one, "stream filter /LZWDecode isn't supported; quirepad reads only FlateDecode"},
    };
    for (const Case& c : cases) {
        std::string got = open_err(xref_stream_file(c.dict, c.data));
        EXPECT_EQ(got.rfind(c.want, 0), 0u) << c.dict << " gave " << got;
    }
}

TEST(PdfOpen, CrossReferenceStreamEntries) {
    // /W [0 2 0]: every entry is type 1, generation 0. Type 3 reads as free.
    std::string data = std::string("\x00\x10", 2) + std::string(1, '\0') + std::string(1, static_cast<char>(OBJ1));
    auto doc = file::open(xref_stream_file("/Type /XRef /Root 1 0 R /W [0 2 0] /Size 2", data));
    ASSERT_TRUE(doc) << doc.error().display();
    EXPECT_EQ(doc->xref.at(0).kind, XrefEntry::Kind::InFile);
    EXPECT_EQ(doc->xref.at(0).offset, 16u);
    EXPECT_EQ(doc->xref.at(1).offset, OBJ1);
    EXPECT_EQ(doc->xref.at(1).generation, 0);

    // /Index [0 3 2 1] covers objects 0, 1 and 2, then 2 again. The fourth entry would put object
    // 2 in the file at byte 7, so finding it in object stream 9 shows that the repeat was ignored.
    std::string three = entry(3, 5, 5) + entry(1, OBJ1, 65535) + entry(2, 9, 4) + entry(1, 7, 0);
    auto d2 = file::open(xref_stream_file("/Type /XRef /Root 1 0 R /W [1 4 2] /Size 4 /Index [0 3 2 1]", three));
    ASSERT_TRUE(d2) << d2.error().display();
    EXPECT_EQ(d2->xref.at(0).kind, XrefEntry::Kind::Free);
    EXPECT_EQ(d2->xref.at(1).generation, 65535);
    EXPECT_EQ(d2->xref.at(2).kind, XrefEntry::Kind::InStream);  // the first listing of 2 wins
    EXPECT_EQ(d2->xref.at(2).stream, 9u);
    EXPECT_EQ(d2->xref.at(2).index, 4u);

    // A generation field wider than 16 bits is stored as at most 65535.
    std::string wide = std::string("\x01\x00\x00\x00\x00\x01\x11\x70", 8);  // generation 70000
    wide += std::string("\x01\x00\x00\x00", 4) + std::string(1, static_cast<char>(OBJ1)) +
            std::string("\x00\x00\x05", 3);
    auto d3 = file::open(xref_stream_file("/Type /XRef /Root 1 0 R /W [1 4 3] /Size 2", wide));
    ASSERT_TRUE(d3) << d3.error().display();
    EXPECT_EQ(d3->xref.at(0).generation, 65535);
    EXPECT_EQ(d3->xref.at(1).generation, 5);
}

TEST(PdfOpen, ObjectCountCapsScaleWithTheFile) {
    // W [1 0 0]: one byte per entry, all free. In a small file one stream
    // may list 65536 objects.
    auto zeros = [](std::size_t n) { return testpdf::deflate(std::string(n, '\0')); };
    std::string base = "/Type /XRef /Root 1 0 R /W [1 0 0] /Filter /FlateDecode";
    EXPECT_EQ(open_err(xref_stream_file(base + " /Size 65536", zeros(65536))), "(opened)");
    EXPECT_EQ(open_err(xref_stream_file(base + " /Size 65537", zeros(65537))),
              "PDF's cross-reference stream lists 65537 objects; quirepad reads at most 65536 from one in a file this size");
    // 32 per file byte above that, counted by the /Index counts.
    std::string f = xref_stream_file(base + " /Size 70000", zeros(70000), 3000);
    std::size_t cap = 32 * f.size();
    EXPECT_GT(cap, 70000u);
    EXPECT_EQ(open_err(f), "(opened)");
    // The count is 1 + 9000000, although the second pair starts at 0 again, so repeated numbers
    // are counted too. The padding would allow 32 * 300000 = 9600000, hence it is the fixed
    // ceiling of 8388608 that refuses the stream.
    EXPECT_EQ(open_err(xref_stream_file(base + " /Size 2 /Index [0 1 0 9000000]", zeros(9000001), 300000)),
              "PDF's cross-reference stream lists 9000001 objects; quirepad reads at most 8388608 from one in a file this size");
}

TEST(PdfOpen, StreamObjectTotalIsCheckedWhileStoring) {
    // One stream over the file's total of 2,097,152 is refused; so is a
    // total reached across two sections.
    auto zeros = [](std::size_t n) { return testpdf::deflate(std::string(n, '\0')); };
    std::string base = "/Type /XRef /Root 1 0 R /W [1 0 0] /Filter /FlateDecode";
    const std::string msg =
        "PDF's cross-reference streams list more than 2097152 objects in all; quirepad won't read them";
    // With 70000 bytes of padding the limit for one stream is at least 2240000, so 2097153 entries
    // get past it and only the total, exceeded by one, can refuse them.
    EXPECT_EQ(open_err(xref_stream_file(base + " /Size 2097153", zeros(2097153), 70000)), msg);

    Builder b;
    b.object(1, "<< /Type /Catalog >>");
    b.raw("%" + std::string(70000, 'p') + "\n");
    std::size_t s1 = b.size();
    b.stream(2, base + " /Size 2000000", zeros(2000000));
    std::size_t s2 = b.size();
    // The newest section lists 97153 objects and the older one 2000000, together 2097153, again
    // one too many, while neither is over a limit alone. Numbers from 3000000 up don't overlap
    // with the older section's, so the total is the same whether or not repeats count. They also
    // lie far above /Size 2, which doesn't restrict /Index.
    b.stream(3, base + fmt::format(" /Size 2 /Index [3000000 97153] /Prev {}", s1), zeros(97153));
    b.finish(s2);
    EXPECT_EQ(open_err(b.bytes), msg);
}
