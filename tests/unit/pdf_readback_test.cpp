// The dense cross-reference map, the update written apart from the old
// bytes and appended to them in place, and the read-back that must still
// catch a bad update over the sections it chains to.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "roads/roads.hpp"
#include "pdf/file/file.hpp"
#include "pdf/form/change.hpp"
#include "pdf/form/form.hpp"
#include "pdf/pdf.hpp"
#include "pdf/update/update.hpp"
#include "pdf/verify.hpp"
#include "pdf_builder.hpp"
#include "script/ops.hpp"

using pdf::XrefEntry;
using pdf::XrefMap;
using testpdf::Builder;

namespace {

// All five fields are compared whatever the kind, so an entry that carries a stray value in a
// field its kind may not use still counts as different.
bool same(const XrefEntry& a, const XrefEntry& b) {
    return a.kind == b.kind && a.generation == b.generation && a.offset == b.offset && a.stream == b.stream &&
           a.index == b.index;
}

// Every number the model holds is found with its entry, nothing else is,
// and iteration yields each held number exactly once.
void expect_matches(const XrefMap& map, const std::map<std::uint32_t, XrefEntry>& model,
                    const std::vector<std::uint32_t>& probes) {
    // An ASSERT in a helper leaves only the helper. The calling test goes on, so checks after a
    // call to this function must not rely on its having passed.
    ASSERT_EQ(map.size(), model.size());
    for (std::uint32_t n : probes) {
        // The model is an ordinary ordered map and serves as the truth. Probes may be numbers
        // neither side holds, and then both lookups must come back empty.
        auto it = model.find(n);
        auto got = map.find(n);
        ASSERT_EQ(got.has_value(), it != model.end()) << n;
        // Reading it->second is allowed here because the ASSERT above has already tied a found
        // entry to a model iterator that is not the end.
        if (got) {
            EXPECT_TRUE(same(*got, it->second)) << n;
        }
    }
    // No order of iteration is assumed. The numbers are gathered and sorted first, since
    // adjacent_find only sees duplicates that stand side by side.
    std::vector<std::uint32_t> seen;
    for (const auto& [n, e] : map) {
        auto it = model.find(n);
        ASSERT_NE(it, model.end()) << n;
        EXPECT_TRUE(same(e, it->second)) << n;
        seen.push_back(n);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(seen.size(), model.size());
    // The empty case is split off because rbegin() of an empty model must not be dereferenced; the
    // map itself answers with no value rather than with 0.
    if (model.empty()) {
        EXPECT_FALSE(map.highest());
    } else {
        EXPECT_EQ(map.highest(), model.rbegin()->first);
    }
}

}  // namespace

// Runs one random sequence of inserts, overwrites and erases on the map and on a std::map. The
// steps compare only the return values; the full contents are compared once, after the last step.
TEST(PdfXrefMap, BehavesAsAMapOverDenseAndFarNumbers) {
    // Numbers of three kinds: a dense run, numbers far past anything held
    // (kept aside), and numbers the dense part grows over later.
    std::mt19937 rng(31);
    // The pool has 3005 numbers and the loop makes 40000 steps, about 13 a number, so a number is
    // usually inserted, overwritten and erased several times. The fixed seed makes a failure
    // repeatable.
    std::vector<std::uint32_t> pool;
    for (std::uint32_t n = 0; n < 3000; ++n) pool.push_back(n);
    // The last two numbers are the top of the 32-bit range. For 4294967295 a bound worked out as
    // number plus one in 32 bits would wrap to 0.
    for (std::uint32_t n : {70000u, 200000u, 1000000u, 4294967294u, 4294967295u}) pool.push_back(n);
    // The entry depends on the salt alone, so two calls with the same salt give the model and the
    // map equal entries without sharing an object.
    auto entry = [&](std::uint32_t salt) {
        switch (salt % 3) {
            case 0: return XrefEntry::free();
            // The offset is built to need more than 32 bits. Salt 1 gives generation 1 and offset
            // 8589934593, so an offset cut to 32 bits would come back as 1 and fail the
            // comparison.
            case 1: return XrefEntry::in_file(static_cast<std::uint16_t>(salt % 70000), (std::uint64_t(salt) << 33) | salt);
            default: return XrefEntry::in_stream(salt * 7, salt * 13);
        }
    };
    XrefMap map;
    std::map<std::uint32_t, XrefEntry> model;
    for (int step = 0; step < 40000; ++step) {
        std::uint32_t n = pool[rng() % pool.size()];
        std::uint32_t salt = static_cast<std::uint32_t>(rng());
        // Two of the four outcomes insert, one overwrites and one erases. Inserts therefore often
        // meet a number already held, which must keep its first entry.
        switch (rng() % 4) {
            case 0:
            case 1: {
                bool added = model.try_emplace(n, entry(salt)).second;
                ASSERT_EQ(map.try_emplace(n, entry(salt)), added) << n;
                break;
            }
            case 2:
                model[n] = entry(salt);
                // Indexing creates the entry when the number is absent and overwrites it when
                // present, so this step never depends on what came before.
                map[n] = entry(salt);
                break;
            default:
                // Both sides return how many entries went, 0 or 1, so erasing an absent number is
                // checked as well.
                ASSERT_EQ(map.erase(n), model.erase(n)) << n;
        }
    }
    // Passing the whole pool as probes also asks for the numbers whose last step was an erase,
    // which must no longer be found.
    expect_matches(map, model, pool);
    // 2999999 is not in the pool, so no step can have added it, though greater numbers may be
    // held.
    EXPECT_THROW((void)map.at(2999999), std::out_of_range);
}

// One number is inserted far ahead of the rest, then the run from 0 is filled up to and past it.
// The early entry has to survive the growth, be counted once, and still be the one that assign and
// erase act on.
TEST(PdfXrefMap, ANumberKeptAsideIsStillTheOneFoundWhenTheRunGrowsPastIt) {
    XrefMap map;
    ASSERT_TRUE(map.try_emplace(100000, XrefEntry::in_file(0, 5)));  // far past an empty map
    // At n = 100000 the insert must report false, because the number is already held; every other
    // n is new.
    for (std::uint32_t n = 0; n < 120000; ++n)
        ASSERT_EQ(map.try_emplace(n, XrefEntry::in_file(1, n)), n != 100000) << n;
    // The numbers 0 to 119999 make 120000 entries. A second copy of 100000 left aside would make
    // the count 120001.
    EXPECT_EQ(map.size(), 120000u);
    EXPECT_EQ(map.at(100000).offset, 5u);  // the first entry for a number wins
    // Unlike try_emplace, assign replaces an entry that is already there.
    map.assign(100000, XrefEntry::free());
    EXPECT_EQ(map.at(100000).kind, XrefEntry::Kind::Free);
    EXPECT_EQ(map.erase(100000), 1u);
    EXPECT_FALSE(map.contains(100000));
    EXPECT_EQ(map.size(), 119999u);
    // After the erase the number counts as new again. If an older copy had stayed behind, this
    // insert would report false or the generation below would not be 2.
    EXPECT_TRUE(map.try_emplace(100000, XrefEntry::in_file(2, 9)));
    EXPECT_EQ(map.at(100000).generation, 2);
    EXPECT_EQ(map.highest(), 119999u);
}

// Builds a file with objects 1 to 59, then a small second section that redefines 7, frees 8 and
// adds 70. The newer section must decide those three, and the older one all the rest.
TEST(PdfOpen, AnUpdateOverALargerSectionDecidesTheNumbersItLists) {
    for (bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "cross-reference streams" : "classic tables");
        Builder b;
        b.object(1, "<< /Type /Catalog >>");
        for (std::uint32_t n = 2; n < 60; ++n) b.object(n, fmt::format("({})", n));
        std::size_t x1 = stream ? b.xref_stream(60, " /Root 1 0 R") : b.xref_table("/Size 60 /Root 1 0 R");
        b.finish(x1);
        std::size_t seven = b.object(7, "(new seven)");
        b.free(8);
        std::size_t seventy = b.object(70, "(seventy)");
        // The offset of the first section goes into /Prev, which is the only link from the new
        // section back to the objects it does not list.
        std::size_t x2 = stream ? b.xref_stream(71, fmt::format(" /Root 1 0 R /Prev {}", x1), true, false)
                                : b.xref_table(fmt::format("/Size 71 /Root 1 0 R /Prev {}", x1), false);
        b.finish(x2);
        auto doc = pdf::file::open(b.bytes);
        ASSERT_TRUE(doc) << doc.error().display();
        EXPECT_EQ(doc->xref.at(7).offset, seven);
        EXPECT_EQ(doc->xref.at(8).kind, XrefEntry::Kind::Free);
        EXPECT_EQ(doc->xref.at(70).offset, seventy);
        // The text also occurs inside "19 0 obj" and later headers, but find returns the first
        // match, and object 9 was written before them.
        EXPECT_EQ(doc->xref.at(9).offset, b.bytes.find("9 0 obj"));
        // 0 to 59 and 70, and in streams each section's own number, 60 and 71.
        EXPECT_EQ(doc->xref.size(), stream ? 63u : 61u);
        // The size is one more than the highest number: 70 + 1 for tables, and 71 + 1 for streams,
        // where the second section takes number 71 itself.
        EXPECT_EQ(doc->size, stream ? 72u : 71u);
    }
}

namespace {

// The check is an EXPECT because a GoogleTest ASSERT returns without a value and so does not
// compile in a function that returns one.
std::vector<script::Op> ops(std::string_view text) {
    auto r = script::parse_ops(text);
    EXPECT_TRUE(r) << r.error().display();
    return *r;
}

// A form of two text fields; with `updated`, an incremental update has
// already given field b the value "mid".
std::string two_fields(bool stream, bool updated) {
    Builder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [5 0 R 6 0 R] >>");
    b.object(4, "<< /Fields [5 0 R 6 0 R] /NeedAppearances true >>");
    b.object(5, "<< /FT /Tx /T (a) /V (old a) /Rect [0 0 50 20] /Subtype /Widget >>");
    b.object(6, "<< /FT /Tx /T (b) /V (old b) /Rect [0 30 50 50] /Subtype /Widget >>");
    // Tables cover 0 to 6, hence size 7. A cross-reference stream is an object too and takes
    // number 7 for itself; the updated file below gives its second one number 8.
    std::size_t x = stream ? b.xref_stream(7, " /Root 1 0 R") : b.xref_table("/Size 7 /Root 1 0 R");
    b.finish(x);
    if (updated) {
        // The same object number is written again further on. The first copy stays in the bytes,
        // so a reader that misses the second section sees "old b" instead of "mid".
        b.object(6, "<< /FT /Tx /T (b) /V (mid) /Rect [0 30 50 50] /Subtype /Widget >>");
        // x still holds the first section's offset while the /Prev text is formatted, and only
        // then takes the new section's offset.
        x = stream ? b.xref_stream(8, fmt::format(" /Root 1 0 R /Prev {}", x), true, false)
                   : b.xref_table(fmt::format("/Size 7 /Root 1 0 R /Prev {}", x), false);
        b.finish(x);
    }
    return b.bytes;
}

}  // namespace

// Writes one plan twice, as the update alone and as the whole file, and requires the old bytes
// plus the update to equal the whole. Both old endings are tried, with and without a final line
// end.
TEST(PdfUpdate, TheUpdateAloneIsTheTailOfTheWholeFile) {
    for (bool stream : {false, true}) {
        for (bool eol : {true, false}) {
            SCOPED_TRACE(fmt::format("stream {} line end {}", stream, eol));
            std::string bytes = two_fields(stream, false);
            if (!eol) bytes.pop_back();  // "%%EOF" without its LF
            auto doc = pdf::file::open(bytes);
            ASSERT_TRUE(doc) << doc.error().display();
            auto obj = pdf::file::get_object(*doc, 5);
            ASSERT_TRUE(obj);
            pdf::EditPlan plan;
            pdf::update::set_key(plan, 5, *obj->get()->value.as_dict(), "V", "(x)");
            // The object is given as finished text with its own header. Number 9 lies past the old
            // file's last one, which is 6 with a table and 7 with a stream.
            plan.new_objects.emplace_back(9, "9 0 obj\nnull\nendobj\n");
            auto update = pdf::update::write_update(plan, *doc);
            auto whole = pdf::update::write_incremental_update(plan, *doc);
            ASSERT_TRUE(update && whole);
            EXPECT_EQ(bytes + *update, *whole);
            // The update starts with a line end exactly when the old file lacks one. Otherwise the
            // first new header would be glued to "%%EOF", or a needless blank line would appear.
            EXPECT_EQ(update->front() == '\n', !eol);
            // Its offsets count the old bytes in: the new file opens and finds the object.
            auto again = pdf::file::open(*whole);
            ASSERT_TRUE(again) << again.error().display();
            EXPECT_EQ(again->xref.at(9).offset, whole->find("9 0 obj\nnull"));
        }
    }
}

// Plans the same edits through pdf::plan and twice through plan_owned, with a buffer that has
// spare room and with one that has little or none. All three must give the same file.
TEST(PdfPlan, AnUpdateAppendedInPlaceOrCopiedGivesTheSameFile) {
    for (bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "stream" : "classic");
        std::string bytes = two_fields(stream, true);
        const auto batch = ops("set a 'new a'; clear b");
        auto expected = pdf::plan(bytes, batch);
        ASSERT_TRUE(expected) << expected.error().display();

        std::string roomy;
        // The room is reserved before the bytes are copied in, so the assignment fills the large
        // buffer. A string built straight from the bytes would not promise any spare capacity.
        roomy.reserve(bytes.size() + 65536);
        roomy = bytes;
        // The address is taken before the move. Moving a long string hands its buffer on, so an
        // append that fits leaves the result at this same address.
        const char* at = roomy.data();
        auto in_place = pdf::plan_owned(std::move(roomy), batch);
        ASSERT_TRUE(in_place) << in_place.error().display();
        EXPECT_EQ(in_place->new_file, expected->new_file);
        EXPECT_EQ(in_place->lines, expected->lines);
        EXPECT_EQ(in_place->new_file.data(), at);  // the old bytes were not copied

        std::string tight = bytes;
        // shrink_to_fit is only a request, so nothing is asserted about where this result lives,
        // only about its bytes.
        tight.shrink_to_fit();
        auto copied = pdf::plan_owned(std::move(tight), batch);
        ASSERT_TRUE(copied) << copied.error().display();
        EXPECT_EQ(copied->new_file, expected->new_file);
        EXPECT_EQ(copied->new_file.substr(0, bytes.size()), bytes);
    }
}

// Writes one good update, then damages it in one place at a time and checks the exact message for
// each. The damaged files still contain sound older sections, which must not hide the fault.
TEST(PdfReadBack, ABadUpdateFailsTheCheckOverTheSectionsItChainsTo) {
    for (bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "stream" : "classic");
        // The old file has two sections already; the update chains to the newer.
        const std::string old = two_fields(stream, true);
        auto doc = pdf::file::open(old);
        ASSERT_TRUE(doc) << doc.error().display();
        auto form = pdf::form::load_form(*doc);
        ASSERT_TRUE(form) << form.error().display();
        pdf::ChangeMap changes;
        auto change = pdf::form::plan_set(*form, 0, "new a");
        ASSERT_TRUE(change) << change.error().display();
        // Changes are keyed by the field's index from 0, while the messages count from 1: index 0
        // is field a and is reported as f1, and b is f2.
        changes.emplace(0, *change);
        pdf::EditPlan plan;
        // Numbering starts at the old file's size, one past its highest number, so a new object
        // cannot replace an old one.
        plan.next_number = doc->size;
        ASSERT_TRUE(pdf::form::apply_change(*form, 0, *change, plan));
        auto written = pdf::update::write_update(std::move(plan), *doc);
        ASSERT_TRUE(written) << written.error().display();
        const std::string update = *written;
        // The untouched update has to pass first. Without this the refusals below could come from
        // a fault that all the cases share.
        ASSERT_TRUE(pdf::verify_update(old, old + update, *form, changes));

        // Each call edits its own copy of the update, at the last match. A /Prev of another length
        // moves only the bytes behind it, so the section's start and the objects before it keep
        // their offsets.
        auto edited = [&](std::string_view from, std::string_view to) {
            std::string u = update;
            std::size_t at = u.rfind(from);
            EXPECT_NE(at, std::string::npos) << from;
            if (at != std::string::npos) u.replace(at, from.size(), to);
            return old + u;
        };
        std::size_t newest = doc->startxref;
        // The first section is found by its text: object 7 is the first cross-reference stream,
        // and the first "xref" in a classic file is the table's keyword, ahead of any "startxref".
        std::size_t oldest = old.find(stream ? "7 0 obj" : "xref");
        ASSERT_LT(oldest, newest);
        std::string prev = fmt::format("/Prev {}", newest);
        // "startxref" and its line end are 10 characters, so sx points at the first digit of the
        // offset, and the number runs to the next line end.
        std::size_t sx = update.rfind("startxref\n") + 10;
        std::size_t x = std::stoul(update.substr(sx, update.find('\n', sx) - sx));
        std::string start = fmt::format("startxref\n{}", x);
        struct Case {
            std::string what, file, message;
        };
        std::string kept_changed = old + update;
        // The new byte has the same width, so all offsets stay right and the file still parses;
        // only the comparison with the old bytes can notice it.
        kept_changed[old.find("(old a)") + 1] = 'O';
        const std::vector<Case> cases = {
            {"the value written wrongly", edited("(new a)", "(new b)"),
             "internal error: f1 reads back as \"new b\" instead of \"new a\""},
            // Skipping the newer old section brings back b's first value.
            {"/Prev past the newer section", edited(prev, fmt::format("/Prev {}", oldest)),
             "internal error: f2 reads back as \"old b\" instead of \"mid\""},
            {"/Prev into nothing", edited(prev, "/Prev 3"),
             "internal error: the updated PDF does not parse: damaged PDF: no xref table at byte 3"},
            {"startxref one byte off", edited(start, fmt::format("startxref\n{}", x + 1)),
             fmt::format("internal error: the updated PDF does not parse: damaged PDF: no xref table at byte {}",
                         x + 1)},
            {"an old byte changed", kept_changed, "internal error: the update does not keep the original bytes"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            auto r = pdf::verify_update(old, c.file, *form, changes);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().display(), c.message);
        }
        // Appended in place, the old bytes are the new file's own memory:
        // the update is still read back in full.
        std::string shared = cases[1].file;
        auto r = pdf::verify_update(std::string_view(shared).substr(0, old.size()), shared, *form, changes);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(), cases[1].message);
    }
}

// Saves through run_do_cut and compares the file on disk with what pdf::plan gives for the same
// edit in memory.
TEST(PdfDoRoad, SavesThePlannedFileFromTheBufferItRead) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(::testing::TempDir()) / "pdf_readback_road";
    // A run that stopped at an ASSERT leaves its folder behind, and a stray file in it would upset
    // the directory listing below.
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "stream" : "classic");
        const std::string bytes = two_fields(stream, true);
        const std::string path = (dir / "form.pdf").string();
        {
            // The inner block closes the stream, so the bytes are on disk before the file is read
            // for the edit.
            std::ofstream out(path, std::ios::binary);
            out << bytes;
        }
        auto planned = pdf::plan(bytes, ops("set b 'Ada'"));
        ASSERT_TRUE(planned) << planned.error().display();
        auto reply = roads::run_do_cut(path, "set b 'Ada'", {});
        ASSERT_TRUE(reply) << reply.error().display();
        std::ifstream in(path, std::ios::binary);
        std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(saved, planned->new_file);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"form.pdf"});  // no temporary file stays
    }
    fs::remove_all(dir);
}

namespace {

// An old file and the same buffer with an update appended in its room, as
// the do road holds them.
struct Appended {
    std::string buffer;
    std::size_t old_size = 0;
    // The view is made anew from the buffer at each call. One handed out earlier stays valid only
    // while the buffer is not reallocated.
    std::string_view old_bytes() const { return std::string_view(buffer).substr(0, old_size); }
};

// The tail is used only to size the room and is not added here. The caller first opens the old
// bytes, then appends, and the reserved space keeps the buffer where the open document points.
Appended appended(const std::string& old, const std::string& tail) {
    Appended a;
    a.buffer.reserve(old.size() + tail.size() + 16);
    a.buffer = old;
    a.old_size = old.size();
    return a;
}

void expect_same_document(const pdf::PdfDocument& a, const pdf::PdfDocument& b) {
    EXPECT_EQ(a.startxref, b.startxref);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.budget, b.budget);
    EXPECT_EQ(a.sections, b.sections);
    EXPECT_EQ(a.stream_objects, b.stream_objects);
    EXPECT_EQ(a.newest_is_stream, b.newest_is_stream);
    ASSERT_EQ(a.xref.size(), b.xref.size());
    // Looking up a's entries in b is enough: the sizes are equal and each number comes once, so b
    // cannot hold one that a lacks.
    for (const auto& [n, e] : a.xref) {
        auto other = b.xref.find(n);
        ASSERT_TRUE(other) << n;
        EXPECT_TRUE(same(e, *other)) << n;
    }
}

}  // namespace

// Opens an appended file twice, once with the document already read from its old part and once
// from nothing, and requires the same result. The old part has two sections and the update adds a
// third.
TEST(PdfOpen, AnUpdateInPlaceTakesTheOldSectionsAsTheyWereRead) {
    struct Case {
        const char* what;
        bool old_stream, new_stream;
    };
    for (const Case& c : {Case{"classic over classic", false, false}, Case{"stream over stream", true, true},
                          Case{"stream over classic", false, true}}) {
        SCOPED_TRACE(c.what);
        Builder b;
        b.object(1, "<< /Type /Catalog >>");
        for (std::uint32_t n = 2; n < 40; ++n) b.object(n, fmt::format("({})", n));
        std::size_t x1 = c.old_stream ? b.xref_stream(40, " /Root 1 0 R") : b.xref_table("/Size 40 /Root 1 0 R");
        b.finish(x1);
        b.object(3, "(three again)");
        b.free(4);
        std::size_t x2 = c.old_stream ? b.xref_stream(41, fmt::format(" /Root 1 0 R /Prev {}", x1), true, false)
                                      : b.xref_table(fmt::format("/Size 40 /Root 1 0 R /Prev {}", x1), false);
        b.finish(x2);
        const std::string old = b.bytes;
        b.object(5, "(five again)");
        b.object(45, "(forty-five)");
        std::size_t x3 = c.new_stream ? b.xref_stream(46, fmt::format(" /Root 1 0 R /Prev {}", x2), true, false)
                                      : b.xref_table(fmt::format("/Size 46 /Root 1 0 R /Prev {}", x2), false);
        b.finish(x3);

        Appended a = appended(old, b.bytes.substr(old.size()));
        // The base has to be opened before the append, when the buffer holds just the old bytes.
        auto base = pdf::file::open(a.old_bytes());
        ASSERT_TRUE(base) << base.error().display();
        a.buffer += b.bytes.substr(old.size());
        // Guards the premise of the test: had the append moved the buffer, the base document would
        // point at freed memory.
        ASSERT_EQ(a.buffer.data(), base->bytes.data());
        auto reused = pdf::file::open(a.buffer, *base);
        auto full = pdf::file::open(a.buffer);
        // The message comes from whichever open failed: if the first succeeded, the second is to
        // blame.
        ASSERT_TRUE(reused && full) << (reused ? full : reused).error().display();
        expect_same_document(*reused, *full);
        EXPECT_EQ(reused->sections, 3u);
        // Object 4 was freed by the second section and is not touched by the third, so this answer
        // can only come through the base.
        EXPECT_EQ(reused->xref.at(4).kind, XrefEntry::Kind::Free);
        // The text after the header is part of the search, since object 5 also has an older copy
        // and "45 0 obj" contains the same header.
        EXPECT_EQ(reused->xref.at(5).offset, a.buffer.find("5 0 obj\n(five again)"));
    }
}

TEST(PdfOpen, AnUpdateInPlaceStillMeetsTheLimitsOfTheWholeChain) {
    // 1024 sections open; the update's makes 1025, refused as a full read refuses it.
    Builder b;
    b.object(1, "<< /Type /Catalog >>");
    std::size_t x = b.xref_table("/Size 2 /Root 1 0 R");
    b.finish(x);
    // The first table and 1023 more from this loop make 1024 sections, exactly the number that
    // still opens.
    for (int k = 1; k < 1024; ++k) {
        x = b.xref_table(fmt::format("/Size 2 /Root 1 0 R /Prev {}", x), false);
        b.finish(x);
    }
    const std::string old = b.bytes;
    b.object(2, "(two)");
    x = b.xref_table(fmt::format("/Size 3 /Root 1 0 R /Prev {}", x), false);
    b.finish(x);
    Appended a = appended(old, b.bytes.substr(old.size()));
    auto base = pdf::file::open(a.old_bytes());
    ASSERT_TRUE(base) << base.error().display();
    EXPECT_EQ(base->sections, 1024u);
    a.buffer += b.bytes.substr(old.size());
    // The update adds a single section, so the refusal shows that the sections counted in the base
    // are included: 1024 + 1.
    auto reused = pdf::file::open(a.buffer, *base);
    ASSERT_FALSE(reused);
    EXPECT_EQ(reused.error().display(),
              "PDF has more than 1024 cross-reference sections; quirepad won't follow them");
}

// Repeats the damaged updates with old and new bytes in one buffer, so that comparing the old
// bytes with the file's start compares memory with itself and only the read-back can find a fault.
TEST(PdfReadBack, ABadUpdateAppendedInPlaceFailsTheCheck) {
    for (bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "stream" : "classic");
        const std::string old = two_fields(stream, true);
        std::string probe_update;
        {
            auto probe = pdf::plan(old, ops("set a 'new a'"));
            ASSERT_TRUE(probe) << probe.error().display();
            probe_update = probe->new_file.substr(old.size());
        }
        auto doc_at = pdf::file::open(old);
        ASSERT_TRUE(doc_at);
        std::string prev = fmt::format("/Prev {}", doc_at->startxref);
        std::size_t oldest = old.find(stream ? "7 0 obj" : "xref");
        struct Case {
            std::string what, from, to, message;
        };
        // An empty "from" means no edit and an empty message means the check must pass. The first
        // case uses both, as proof that the others fail because of their edit.
        const std::vector<Case> cases = {
            {"as written", "", "", ""},
            {"the value written wrongly", "(new a)", "(new b)",
             "internal error: f1 reads back as \"new b\" instead of \"new a\""},
            {"/Prev past the newer section", prev, fmt::format("/Prev {}", oldest),
             "internal error: f2 reads back as \"old b\" instead of \"mid\""},
            {"/Prev into nothing", prev, "/Prev 3",
             "internal error: the updated PDF does not parse: damaged PDF: no xref table at byte 3"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::string update = probe_update;
            if (!c.from.empty()) update.replace(update.rfind(c.from), c.from.size(), c.to);
            // The edit is made before the buffer is sized, so the room fits the changed update.
            Appended a = appended(old, update);
            // Document, form and change are all taken from the old bytes before the append, and
            // they must stay usable after it, which the address check below secures.
            auto doc = pdf::file::open(a.old_bytes());
            ASSERT_TRUE(doc) << doc.error().display();
            auto form = pdf::form::load_form(*doc);
            ASSERT_TRUE(form) << form.error().display();
            auto change = pdf::form::plan_set(*form, 0, "new a");
            ASSERT_TRUE(change);
            pdf::ChangeMap changes;
            changes.emplace(0, *change);
            a.buffer += update;
            ASSERT_EQ(a.buffer.data(), doc->bytes.data());
            auto r = pdf::verify_update(a.old_bytes(), a.buffer, *form, changes);
            if (c.message.empty()) {
                EXPECT_TRUE(r) << r.error().display();
            } else {
                ASSERT_FALSE(r);
                EXPECT_EQ(r.error().display(), c.message);
            }
        }
    }
}
