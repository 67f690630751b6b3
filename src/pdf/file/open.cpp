/*
 * Opens a document by following its cross-reference sections from the newest to the oldest and
 * merging their entries so that the newer one wins. open_chain finds startxref, reads each section
 * with read_classic or read_xref_stream, then goes on to its /Prev; a classic section may also
 * pull in a stream through /XRefStm. The decoding budget and the count of stream-listed objects
 * run through the whole chain. No object is loaded through the map here, so whatever a section
 * needs must be written directly in it. Given a base document, the chain can end early by taking
 * over the map that base already holds.
 */
#include <algorithm>
#include <unordered_set>

#include "pdf/file/file.hpp"
#include "pdf/filter/filter.hpp"

namespace pdf::file {

using lib::fail;
using lib::Failure;
using lib::Result;

namespace {

// The first value that no longer fits a 32-bit object number.
constexpr std::uint64_t TWO_32 = 4294967296ULL;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

Failure total_exceeded() {
    return fail("PDF's cross-reference streams list more than {} objects in all; quirepad won't "
                "read them",
                MAX_STREAM_OBJECTS);
}

// A direct integer in [lo, hi], or none.
std::optional<std::int64_t> int_in(const PdfObject& o, std::int64_t lo, std::int64_t hi) {
    const std::int64_t* i = o.as_int();
    if (!i || *i < lo || *i > hi) return std::nullopt;
    return *i;
}

// stream_count covers only entries that came from cross-reference streams, which are what
// MAX_STREAM_OBJECTS limits. A classic table with an /XRefStm has a count but keeps is_stream
// false.
struct Section {
    XrefMap entries;
    PdfDict trailer;
    std::size_t stream_count = 0;
    bool is_stream = false;
};

// Expects lx just after "xref". When a table lists a number twice, the first listing stays.
Result<Section> read_classic(std::string_view bytes, lex::Lexer& lx, std::size_t& budget,
                             std::size_t allowance) {
    Section sec;
    const std::size_t n = bytes.size();
    while (true) {
        if (lex::match_keyword(lx, "trailer")) break;
        std::uint64_t first = QP_TRY(lex::read_uint(lx, 10));
        std::uint64_t count = QP_TRY(lex::read_uint(lx, 10));
        // Each number is below 2^32, so the 64-bit sum cannot wrap. The last number a table can
        // list is 4294967294.
        if (first >= TWO_32 || count >= TWO_32 || first + count >= TWO_32)
            return fail("damaged PDF: bad xref subsection");
        lex::skip_space(lx);
        std::size_t pos = lx.pos;
        // Dividing the bytes left avoids multiplying an unchecked count: 65 bytes hold 3 entries,
        // so a count of 4 is refused. After this, each 20-byte record lies inside the file.
        std::size_t fit = pos < n ? (n - pos) / 20 : 0;
        if (fit < count) return fail("damaged PDF: xref subsection is longer than the file");
        for (std::uint64_t k = 0; k < count; ++k) {
            std::size_t r = pos + static_cast<std::size_t>(k) * 20;
            std::string_view rec = bytes.substr(r, 20);
            // A record is ten offset digits, a space, five generation digits, a space, n or f, and
            // two end-of-line bytes, as in "0000000017 00000 n" followed by CR LF.
            bool ok = rec[10] == ' ' && rec[16] == ' ' && (rec[17] == 'n' || rec[17] == 'f');
            for (int d = 0; ok && d < 10; ++d) ok = is_digit(rec[d]);
            for (int d = 11; ok && d < 16; ++d) ok = is_digit(rec[d]);
            std::string_view eol = rec.substr(18, 2);
            ok = ok && (eol == "\r\n" || eol == " \n" || eol == " \r");
            if (!ok)
                return fail("damaged PDF: unusual xref entry layout at byte {}; quirepad only "
                            "reads 20-byte entries",
                            r);
            std::uint32_t num = static_cast<std::uint32_t>(first + k);
            if (rec[17] == 'n') {
                std::uint64_t off = 0;
                // Ten digits fit easily in 64 bits. The offset is not compared with the file size
                // here; that happens when the object is loaded.
                for (int d = 0; d < 10; ++d) off = off * 10 + static_cast<unsigned>(rec[d] - '0');
                std::uint32_t gen = 0;
                for (int d = 11; d < 16; ++d) gen = gen * 10 + static_cast<unsigned>(rec[d] - '0');
                // Clamped before the cast, as a generation of 99999 would otherwise wrap to 34463.
                sec.entries.try_emplace(num, XrefEntry::in_file(
                                                 static_cast<std::uint16_t>(std::min<std::uint32_t>(gen, 65535)),
                                                 off));
            } else {
                // Free entries are stored too. When an update deletes object 7, its free entry
                // must hide the older section's offset for 7 in the merge.
                sec.entries.try_emplace(num, XrefEntry::free());
            }
        }
        // The records were read by position, so the lexer has to be moved past them by hand.
        lx.pos = pos + static_cast<std::size_t>(count) * 20;
    }
    lx.values = 0;
    SpannedObject t = QP_TRY(lex::parse_object(lx, 0));
    PdfDict* td = std::get_if<PdfDict>(&t.object.v);
    if (!td) return fail("damaged PDF: the trailer is not a dictionary");
    sec.trailer = std::move(*td);

    // A hybrid file: the table serves readers without cross-reference streams, and the stream adds
    // the objects they cannot see. Only the stream's entries are used, so a /Prev in its
    // dictionary is not followed.
    if (const DictEntry* xs = lex::dict_get(sec.trailer, "XRefStm")) {
        auto off = int_in(xs->value, 0, static_cast<std::int64_t>(n) - 1);
        if (!off) return fail("damaged PDF: /XRefStm is not an offset inside the file");
        XrefSection stm =
            QP_TRY(read_xref_stream(bytes, static_cast<std::size_t>(*off), budget, allowance));
        // Counted before the merge, so numbers that the table lists as well still count.
        sec.stream_count = stm.entries.size();
        for (const auto& [num, entry] : stm.entries) {
            // The table wins unless it calls the number free. If it lists 7 as free and the stream
            // puts 7 in object stream 12, the stream's entry is taken. at() cannot throw here,
            // since try_emplace returned false only because num is held.
            if (!sec.entries.try_emplace(num, entry) && sec.entries.at(num).kind == XrefEntry::Kind::Free)
                sec.entries.assign(num, entry);
        }
    }
    return sec;
}

// A width of 0 gives 0 and up to 8 bytes fit; the bytes 01 2C give 300. The caller must make sure
// that the bytes are there. The cast matters where char is signed, as a byte from 80 up would
// otherwise extend its sign over v.
std::uint64_t read_be(std::string_view data, std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int k = 0; k < width; ++k) v = (v << 8) | static_cast<unsigned char>(data[at + k]);
    return v;
}

}  // namespace

// Without an end of line at pos, or at the end of the bytes, pos comes back unchanged. Only one is
// skipped, because a second belongs to the data.
std::size_t after_stream_keyword(std::string_view bytes, std::size_t pos) {
    if (pos < bytes.size() && bytes[pos] == '\r') {
        ++pos;
        if (pos < bytes.size() && bytes[pos] == '\n') ++pos;
    } else if (pos < bytes.size() && bytes[pos] == '\n') {
        ++pos;
    }
    return pos;
}

// Runs while the cross-reference is still being built, so it cannot look up objects. The counts
// are checked against the file size and the decoded data before an entry is stored.
Result<XrefSection> read_xref_stream(std::string_view bytes, std::size_t offset,
                                     std::size_t& budget, std::size_t allowance) {
    lex::Lexer lx(bytes, offset);
    bool header = lex::read_uint(lx, 10).has_value() && lex::read_uint(lx, 5).has_value() &&
                  lex::match_keyword(lx, "obj");
    if (!header) return fail("damaged PDF: no cross-reference stream at byte {}", offset);

    lx.values = 0;
    SpannedObject obj = QP_TRY(lex::parse_object(lx, 0));
    PdfDict* dict = std::get_if<PdfDict>(&obj.object.v);
    if (!dict) return fail("damaged PDF: the object at byte {} is not a cross-reference stream", offset);
    const DictEntry* type = lex::dict_get(*dict, "Type");
    if (!type || !type->value.is_name("XRef") || !lex::match_keyword(lx, "stream"))
        return fail("damaged PDF: the object at byte {} is not a cross-reference stream", offset);

    const DictEntry* len = lex::dict_get(*dict, "Length");
    // A reference is refused, because finding its object would need the table being read.
    auto length = len ? int_in(len->value, 0, INT64_MAX) : std::nullopt;
    if (!length)
        return fail("damaged PDF: the cross-reference stream at byte {} has no direct /Length", offset);
    std::size_t start = after_stream_keyword(bytes, lx.pos);
    if (static_cast<std::uint64_t>(*length) > bytes.size() - start)
        return fail("damaged PDF: a stream is longer than the file");
    std::size_t stop = start + static_cast<std::size_t>(*length);
    lex::Lexer tail(bytes, stop);
    if (!lex::match_keyword(tail, "endstream"))
        return fail("damaged PDF: a stream's /Length doesn't end at endstream");

    // The smaller of the budget left and the limit for one stream bounds the decoding, and the
    // bytes produced are then taken off the budget.
    std::string data = QP_TRY(filter::decode(*dict, bytes.substr(start, stop - start),
                                             std::min(budget, STREAM_LIMIT)));
    budget -= std::min(budget, data.size());

    int w[3] = {0, 0, 0};
    {
        const DictEntry* we = lex::dict_get(*dict, "W");
        const PdfArray* wa = we ? we->value.as_array() : nullptr;
        bool ok = wa && wa->items.size() == 3;
        for (int k = 0; ok && k < 3; ++k) {
            auto v = int_in(wa->items[k].object, 0, 8);
            ok = v.has_value();
            if (ok) w[k] = static_cast<int>(*v);
        }
        if (!ok)
            return fail("damaged PDF: the cross-reference stream's /W is not three field widths "
                        "of 0 to 8 bytes");
    }
    std::size_t width = static_cast<std::size_t>(w[0] + w[1] + w[2]);
    // Also keeps the division by width below from dividing by zero.
    if (width == 0) return fail("damaged PDF: the cross-reference stream's /W has no bytes");

    const DictEntry* se = lex::dict_get(*dict, "Size");
    auto size = se ? int_in(se->value, 0, 4294967295LL) : std::nullopt;
    if (!size) return fail("damaged PDF: the cross-reference stream has no usable /Size");

    std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
    if (const DictEntry* ie = lex::dict_get(*dict, "Index")) {
        const PdfArray* ia = ie->value.as_array();
        bool ok = ia && ia->items.size() % 2 == 0;
        // All items are checked first, so that the loop below can dereference as_int() without
        // testing it.
        for (std::size_t k = 0; ok && k < ia->items.size(); ++k)
            ok = int_in(ia->items[k].object, 0, 4294967295LL).has_value();
        if (!ok)
            return fail("damaged PDF: the cross-reference stream's /Index is not pairs of numbers");
        for (std::size_t k = 0; k < ia->items.size(); k += 2)
            pairs.emplace_back(static_cast<std::uint64_t>(*ia->items[k].object.as_int()),
                               static_cast<std::uint64_t>(*ia->items[k + 1].object.as_int()));
    } else {
        // Without /Index the stream lists the numbers from 0 to /Size - 1.
        pairs.emplace_back(0, static_cast<std::uint64_t>(*size));
    }
    std::uint64_t total = 0;
    for (const auto& [first, count] : pairs) {
        // A sum of exactly 2^32 is allowed, which makes 4294967295 the last number possible and
        // keeps the cast of first + j exact.
        if (first + count > TWO_32)
            return fail("damaged PDF: the cross-reference stream lists object numbers past 4294967295");
        total += count;
    }
    // Entries can compress very well, so the cap grows with the file: 32 per byte, but at least
    // 65536. A file of 1000 bytes may list 65536, one of 100000 bytes 3200000, and from 262144
    // bytes on the cap is MAX_ONE_STREAM_OBJECTS.
    std::uint64_t cap = std::min<std::uint64_t>(
        std::max<std::uint64_t>(32 * static_cast<std::uint64_t>(bytes.size()), 65536),
        MAX_ONE_STREAM_OBJECTS);
    if (total > cap)
        return fail("PDF's cross-reference stream lists {} objects; quirepad reads at most {} from "
                    "one in a file this size",
                    total, cap);
    // This keeps the read_be calls below inside data. Bytes left over are ignored: with a width of
    // 4, 42 bytes serve up to 10 entries.
    if (total > data.size() / width)
        return fail("damaged PDF: the cross-reference stream is shorter than its /Index says");

    XrefSection out;
    out.entries.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(total, allowance)));
    std::size_t at = 0;
    for (const auto& [first, count] : pairs) {
        for (std::uint64_t j = 0; j < count; ++j, at += width) {
            // A type field of width 0 means type 1, while the other two fields read as 0 when
            // absent. With /W [1 2 1], the bytes 01 01 2C 00 are an object at offset 300 with
            // generation 0.
            std::uint64_t type = w[0] == 0 ? 1 : read_be(data, at, w[0]);
            std::uint64_t f2 = read_be(data, at + w[0], w[1]);
            std::uint64_t f3 = read_be(data, at + w[0] + w[1], w[2]);
            // Stays Free for type 0 and for types above 2, and is stored like the others so that
            // it hides older entries.
            XrefEntry e;
            if (type == 1) {
                e = XrefEntry::in_file(static_cast<std::uint16_t>(std::min<std::uint64_t>(f3, 65535)), f2);
            } else if (type == 2) {
                if (f2 >= TWO_32 || f3 >= TWO_32)
                    return fail("damaged PDF: the cross-reference stream names an object stream "
                                "number that is too large");
                e = XrefEntry::in_stream(static_cast<std::uint32_t>(f2), static_cast<std::uint32_t>(f3));
            }
            // When /Index pairs overlap, the first listing of a number stays, and the size counts
            // distinct numbers.
            out.entries.try_emplace(static_cast<std::uint32_t>(first + j), e);
            // The file's total is checked while storing, so that a stream
            // listing millions of entries is refused before it is held.
            if (out.entries.size() > allowance) return total_exceeded();
        }
    }
    // Moved last, as the dictionary entries looked up above point into it.
    out.trailer = std::move(*dict);
    return out;
}

namespace {

// With a null base the whole chain is read. Any failure ends the open; no partly filled document
// is returned.
Result<PdfDocument> open_chain(std::string_view bytes, const PdfDocument* base) {
    const std::size_t n = bytes.size();
    if (n > MAX_FILE) return fail("PDF is larger than 1 GiB; quirepad won't load it");
    // The length is tested first, so the reads up to bytes[7] stay in range. The header must begin
    // at byte 0.
    if (n < 8 || bytes.substr(0, 5) != "%PDF-" || !is_digit(bytes[5]) || bytes[6] != '.' ||
        !is_digit(bytes[7]))
        return fail("not a PDF: no %PDF-x.y header at the start of the file");

    std::size_t window = std::min(n, STARTXREF_WINDOW);
    std::string_view tail = bytes.substr(n - window);
    // The last match is taken, because an updated file can hold older ones within the window. The
    // 9 added below is the length of the word.
    std::size_t found = tail.rfind("startxref");
    if (found == std::string_view::npos) return fail("damaged PDF: no startxref near the end of the file");
    lex::Lexer sx(bytes, n - window + found + 9);
    std::uint64_t startxref = QP_TRY(lex::read_uint(sx, 10));
    if (startxref >= n) return fail("damaged PDF: startxref points outside the file");

    PdfDocument doc;
    doc.bytes = bytes;
    doc.startxref = static_cast<std::size_t>(startxref);
    std::size_t budget = DOCUMENT_BUDGET;
    std::size_t total = 0;
    // Holds the offsets read so far, and serves both to detect loops and to count sections.
    std::unordered_set<std::size_t> visited;
    std::size_t sections = 0;
    std::size_t offset = doc.startxref;
    bool first = true;
    while (true) {
        // The newest section is read in any case, since the trailer comes from it. The limits are
        // tested with base's share added: if the newer sections decoded 1000000 bytes, base must
        // have had at least that much left after its own open. That also keeps the budget
        // subtraction below from wrapping. open_budget is compared because base's budget falls as
        // objects are decoded.
        if (base && !first && offset == base->startxref && base->sections > 0 &&
            base->bytes.data() == bytes.data() && base->bytes.size() <= n &&
            visited.size() + base->sections <= MAX_SECTIONS &&
            total + base->stream_objects <= MAX_STREAM_OBJECTS &&
            base->open_budget >= DOCUMENT_BUDGET - budget &&
            std::all_of(visited.begin(), visited.end(), [&](std::size_t v) { return v >= base->bytes.size(); })) {
            // With room left under every limit and the budget, reading the
            // old sections again would find what base found; the newer
            // entries win over it.
            XrefMap merged;
            merged.reserve(base->xref.size() + doc.xref.size());
            merged = base->xref;  // into the room reserved, so that it is copied once
            for (const auto& [num, entry] : doc.xref) merged.assign(num, entry);
            doc.xref = std::move(merged);
            total += base->stream_objects;
            budget -= DOCUMENT_BUDGET - base->open_budget;
            // The current offset is not in visited yet, so base's first section is counted once.
            sections = visited.size() + base->sections;
            break;
        }
        if (!visited.insert(offset).second)
            return fail("damaged PDF: the /Prev chain of cross-reference sections loops");
        if (visited.size() > MAX_SECTIONS)
            return fail("PDF has more than {} cross-reference sections; quirepad won't follow them",
                        MAX_SECTIONS);
        std::size_t allowance = MAX_STREAM_OBJECTS - std::min(total, MAX_STREAM_OBJECTS);
        Section sec;
        lex::Lexer lx(bytes, offset);
        if (lex::match_keyword(lx, "xref")) {
            sec = QP_TRY(read_classic(bytes, lx, budget, allowance));
        } else {
            // Starts again at the same offset. The header is tested here as well as in
            // read_xref_stream so that an offset with neither form gets the message about a
            // missing table.
            lex::Lexer hx(bytes, offset);
            bool header = lex::read_uint(hx, 10).has_value() && lex::read_uint(hx, 5).has_value() &&
                          lex::match_keyword(hx, "obj");
            if (!header) return fail("damaged PDF: no xref table at byte {}", offset);
            XrefSection xs = QP_TRY(read_xref_stream(bytes, offset, budget, allowance));
            sec.entries = std::move(xs.entries);
            sec.trailer = std::move(xs.trailer);
            sec.stream_count = sec.entries.size();
            sec.is_stream = true;
        }
        total = std::min(total + sec.stream_count, SIZE_MAX);
        if (total > MAX_STREAM_OBJECTS) return total_exceeded();

        if (first) {
            doc.xref = std::move(sec.entries);  // the newest section decides every number it lists
        } else {
            // An update's small section is read before the large one it
            // chains to: the smaller side is merged into the larger, the
            // newer entries winning either way.
            if (doc.xref.size() < sec.entries.size()) {
                std::swap(doc.xref, sec.entries);
                // Room for the newer numbers too, which follow the older
                // ones in an update: growing past them would move them all.
                doc.xref.reserve(doc.xref.size() + sec.entries.size());
                // After the swap sec.entries holds the newer entries, so they must overwrite. In
                // the other branch it holds the older ones, which may only fill gaps. With 3 new
                // entries over 1000 old ones, this loop runs 3 times.
                for (const auto& [num, entry] : sec.entries) doc.xref.assign(num, entry);
            } else {
                for (const auto& [num, entry] : sec.entries) doc.xref.try_emplace(num, entry);
            }
        }
        // Tested in each section read, so encryption named only by an older trailer is noticed
        // too.
        if (lex::dict_get(sec.trailer, "Encrypt"))
            return fail("PDF is encrypted (password-protected); quirepad can't read or edit it");
        const DictEntry* prev = lex::dict_get(sec.trailer, "Prev");
        std::optional<std::int64_t> next;
        if (prev) {
            // Copied out as a number, because prev points into sec.trailer, which is moved away
            // below for the first section.
            next = int_in(prev->value, 0, static_cast<std::int64_t>(n) - 1);
            if (!next) return fail("damaged PDF: /Prev is not an offset inside the file");
        }
        // Only the newest trailer is kept; those of older sections serve for /Encrypt and /Prev
        // alone.
        if (first) {
            doc.trailer = std::move(sec.trailer);
            doc.newest_is_stream = sec.is_stream;
            first = false;
        }
        if (!next) {
            sections = visited.size();
            break;
        }
        offset = static_cast<std::size_t>(*next);
    }

    // /Root has to be a reference, but its object is not loaded, so a damaged catalog shows up
    // only on later use.
    const DictEntry* root = lex::dict_get(doc.trailer, "Root");
    if (!root || !root->value.as_ref()) return fail("damaged PDF: the trailer has no /Root");

    // A missing or unusable /Size counts as 0, and one that is too low is raised above the highest
    // number held: /Size 10 with object 14 gives 15. For 4294967295 one more would not fit in 32
    // bits, so that number itself is used.
    std::uint64_t size = 0;
    if (const DictEntry* se = lex::dict_get(doc.trailer, "Size"))
        size = static_cast<std::uint64_t>(int_in(se->value, 0, 4294967295LL).value_or(0));
    if (auto highest = doc.xref.highest()) {
        std::uint32_t top = *highest;
        size = std::max<std::uint64_t>(size, top == 4294967295U ? top : std::uint64_t(top) + 1);
    }
    doc.size = static_cast<std::uint32_t>(size);
    doc.budget = budget;
    doc.sections = sections;
    doc.stream_objects = total;
    // Keeps what the open left, while doc.budget goes on falling; a later open with this document
    // as base needs the former.
    doc.open_budget = budget;
    return doc;
}

}  // namespace

Result<PdfDocument> open(std::string_view bytes) { return open_chain(bytes, nullptr); }

// base is only read during the call and its map is copied, so the result does not depend on base
// afterwards, only on the buffer.
Result<PdfDocument> open(std::string_view bytes, const PdfDocument& base) { return open_chain(bytes, &base); }

}  // namespace pdf::file
