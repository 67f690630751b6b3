/*
 * Loads indirect objects on demand and keeps each one loaded in the document's cache. get_object
 * finds the cross-reference entry and parses the object either at its byte offset or inside a
 * decoded object stream. Getting an object stream calls back into get_object for the stream itself
 * and perhaps for its /Length, so loading is recursive and doc.nesting bounds it. resolve and
 * resolve_dict follow references on top of get_object, while stream_length, stream_data and
 * decode_stream, called in that order, turn a stream's dictionary and data start into decoded
 * bytes charged to a budget.
 */
#include <algorithm>

#include "pdf/file/file.hpp"
#include "pdf/filter/filter.hpp"

namespace pdf::file {

using lib::fail;
using lib::Result;

namespace {

using Shared = std::shared_ptr<const LoadedObject>;

// The header at the offset must repeat the number and generation of the entry, so a wrong offset
// is refused instead of yielding another object.
Result<Shared> load_in_file(PdfDocument& doc, std::uint32_t n, const XrefEntry& e) {
    // Checked on the 64-bit offset, before the cast to size_t and before a lexer is placed there.
    if (e.offset >= doc.bytes.size()) return fail("damaged PDF: object {} is outside the file", n);
    lex::Lexer lx(doc.bytes, static_cast<std::size_t>(e.offset));
    std::uint64_t num = QP_TRY(lex::read_uint(lx, 10));
    std::uint64_t gen = QP_TRY(lex::read_uint(lx, 5));
    if (num != n || gen != e.generation || !lex::match_keyword(lx, "obj"))
        return fail("damaged PDF: the cross-reference is wrong for object {}", n);
    lx.values = 0;
    SpannedObject v = QP_TRY(lex::parse_object(lx, 0));
    auto obj = std::make_shared<LoadedObject>();
    obj->value_start = v.start;
    obj->value_end = v.end;
    obj->start = static_cast<std::size_t>(e.offset);
    obj->generation = e.generation;
    if (lex::match_keyword(lx, "endobj")) {
        obj->end = lx.pos;
    } else if (lex::match_keyword(lx, "stream")) {
        // The span of a stream object stops after its dictionary, because /Length is not read
        // here: it may be a reference, and following it would load another object.
        obj->end = v.end;
        obj->data_start = after_stream_keyword(doc.bytes, lx.pos);
        obj->is_stream = true;
    } else {
        return fail("damaged PDF: object {} does not end with endobj", n);
    }
    obj->value = std::move(v.object);
    return Shared(std::move(obj));
}

// Steps 2.4 to 2.7 of getting an object stream; any failure is remembered
// by the caller.
Result<std::shared_ptr<ObjectStream>> read_object_stream(PdfDocument& doc, std::uint32_t s) {
    // The stream must be an InFile entry, so one object stream cannot sit inside another and
    // get_object below goes straight to load_in_file.
    auto entry = doc.xref.find(s);
    if (!entry || entry->kind != XrefEntry::Kind::InFile)
        return fail("damaged PDF: object stream {} is not an object written out in the file", s);
    Shared obj = QP_TRY(get_object(doc, s));
    const PdfDict* dict = obj->value.as_dict();
    if (!dict || !obj->is_stream) return fail("damaged PDF: object {} is not a stream", s);
    const DictEntry* type = lex::dict_get(*dict, "Type");
    if (!type || !type->value.is_name("ObjStm")) return fail("damaged PDF: object {} is not an object stream", s);
    const DictEntry* ne = lex::dict_get(*dict, "N");
    const DictEntry* fe = lex::dict_get(*dict, "First");
    const std::int64_t* np = ne ? ne->value.as_int() : nullptr;
    const std::int64_t* fp = fe ? fe->value.as_int() : nullptr;
    if (!np || !fp || *np < 0 || *fp < 0)
        return fail("damaged PDF: object stream {} has no usable /N and /First", s);
    if (*np > MAX_OBJSTM_OBJECTS)
        return fail("object stream {} holds {} objects; quirepad reads at most {} in one", s, *np,
                    MAX_OBJSTM_OBJECTS);

    // /Length may itself be a reference into an object stream, even this one. If stream 5 has its
    // /Length in object 6 and object 6 is in stream 5, the calls come back to object_stream(5)
    // until doc.nesting reaches MAX_NESTING.
    std::size_t length = QP_TRY(stream_length(doc, *dict));
    auto range = QP_TRY(stream_data(doc.bytes, obj->data_start, length));
    std::string decoded = QP_TRY(decode_stream(
        doc.bytes.substr(range.first, range.second - range.first), *dict, doc.budget));
    // A /First equal to the data size passes, which suits a stream with /N 0; with entries, the
    // position check in the loop refuses it.
    if (static_cast<std::uint64_t>(*fp) > decoded.size())
        return fail("damaged PDF: object stream {}'s /First is past its data", s);

    auto os = std::make_shared<ObjectStream>();
    // /N is only a claim, so the room reserved is also bound by the data: an /N of 1000000 over
    // 100 decoded bytes reserves 51 entries.
    os->entries.reserve(static_cast<std::size_t>(std::min<std::int64_t>(*np, decoded.size() / 2 + 1)));
    lex::Lexer lx(decoded, 0);
    std::uint64_t first = static_cast<std::uint64_t>(*fp);
    for (std::int64_t k = 0; k < *np; ++k) {
        std::uint64_t num = QP_TRY(lex::read_uint(lx, 10));
        std::uint64_t off = QP_TRY(lex::read_uint(lx, 10));
        if (num >= 4294967296ULL) return fail("damaged PDF: object stream {} lists a bad object number", s);
        std::uint64_t position = first + off;  // both below 2^34: no overflow
        // Listed offsets count from /First: with /First 20, an offset of 15 gives position 35.
        // They need not be in rising order, only inside the data.
        if (position >= decoded.size())
            return fail("damaged PDF: object stream {} lists an offset past its data", s);
        os->entries.emplace_back(static_cast<std::uint32_t>(num), static_cast<std::size_t>(position));
    }
    // The positions are indexes, so they stay valid after the move. Each object loaded from the
    // stream shares this string through its source.
    os->data = std::make_shared<const std::string>(std::move(decoded));
    return os;
}

// Both outcomes are remembered, so a damaged stream gives the same message again without being
// decoded twice. The refusal for depth is not recorded for s at this level, as it depends on the
// calls already open.
Result<std::shared_ptr<ObjectStream>> object_stream(PdfDocument& doc, std::uint32_t s) {
    if (auto it = doc.object_stream_cache.find(s); it != doc.object_stream_cache.end()) return it->second;
    if (auto it = doc.failed_object_streams.find(s); it != doc.failed_object_streams.end())
        return fail(it->second);
    if (doc.nesting >= MAX_NESTING)
        return fail("damaged PDF: object streams depend on each other more than {} deep", MAX_NESTING);
    ++doc.nesting;
    auto r = read_object_stream(doc, s);
    // Lowered before the result is looked at, so that a failure leaves the count balanced too.
    --doc.nesting;
    if (!r) {
        std::string text = r.error().display();
        doc.failed_object_streams.try_emplace(s, text);
        return fail(std::move(text));
    }
    doc.object_stream_cache.try_emplace(s, *r);
    return *r;
}

Result<Shared> load_in_stream(PdfDocument& doc, std::uint32_t n, const XrefEntry& e) {
    std::shared_ptr<ObjectStream> os = QP_TRY(object_stream(doc, e.stream));
    std::optional<std::size_t> pick;
    // The entry's index is tried first, but counts only if that position lists n. Otherwise the
    // number decides, through a map built once and kept with the cached stream.
    if (e.index < os->entries.size() && os->entries[e.index].first == n) {
        pick = e.index;
    } else {
        if (!os->index) {
            os->index.emplace();
            os->index->reserve(os->entries.size());
            for (std::size_t k = 0; k < os->entries.size(); ++k) os->index->try_emplace(os->entries[k].first, k);
        }
        if (auto it = os->index->find(n); it != os->index->end()) pick = it->second;
    }
    if (!pick) return fail("damaged PDF: object {} is not in object stream {}", n, e.stream);
    lex::Lexer lx(*os->data, os->entries[*pick].second);
    SpannedObject v = QP_TRY(lex::parse_object(lx, 0));
    auto obj = std::make_shared<LoadedObject>();
    obj->value = std::move(v.object);
    // An object in a stream has no header or endobj, so both spans are the same. They are
    // positions in os->data, not in the file, and the generation stays 0.
    obj->value_start = obj->start = v.start;
    obj->value_end = obj->end = v.end;
    obj->source = os->data;
    return Shared(std::move(obj));
}

}  // namespace

// Only successes are cached here; asking again for an object that failed repeats the load.
Result<Shared> get_object(PdfDocument& doc, std::uint32_t n) {
    if (auto it = doc.object_cache.find(n); it != doc.object_cache.end()) return it->second;
    std::optional<XrefEntry> found = doc.xref.find(n);
    if (!found || found->kind == XrefEntry::Kind::Free)
        return fail("damaged PDF: object {} is missing", n);
    XrefEntry e = *found;  // a copy: nested loads may touch the maps
    Shared obj = e.kind == XrefEntry::Kind::InFile ? QP_TRY(load_in_file(doc, n, e))
                                                   : QP_TRY(load_in_stream(doc, n, e));
    // If a nested load has stored n meanwhile, that object is kept and returned, so the cache and
    // its holders share one.
    auto [slot, added] = doc.object_cache.try_emplace(n, obj);
    return slot->second;
}

Result<std::optional<std::pair<std::uint32_t, Shared>>> follow_ref(PdfDocument& doc, const PdfObject& value) {
    const PdfRef* r = value.as_ref();
    if (!r) return std::optional<std::pair<std::uint32_t, Shared>>();
    Shared obj = QP_TRY(get_object(doc, r->num));
    // Objects from object streams have generation 0, so a reference such as "7 1 R" to one of them
    // fails here.
    if (obj->generation != r->gen)
        return fail("damaged PDF: a reference to object {} names generation {}, which is not the "
                    "current one",
                    r->num, r->gen);
    return std::optional<std::pair<std::uint32_t, Shared>>(std::in_place, r->num, std::move(obj));
}

// Without a reference the result points at the caller's value, which must then outlive it.
Result<ResolvedValue> resolve(PdfDocument& doc, const PdfObject& value) {
    ResolvedValue out;
    out.value = &value;
    for (int count = 0;; ++count) {
        // Seven references in a row still resolve; after the eighth, count is 8 and the chain is
        // refused whatever it reached. This also ends a reference cycle.
        if (count == MAX_REFS) return fail("damaged PDF: references nest too deeply");
        auto next = QP_TRY(follow_ref(doc, *out.value));
        if (!next) return out;
        // This may release the object that out.value points into, so out.value is set to the new
        // object at once.
        out.object = std::move(next->second);
        out.value = &out.object->value;
        out.number = next->first;
        out.is_stream = out.object->is_stream;
    }
}

Result<std::optional<ResolvedValue>> resolve_dict(PdfDocument& doc, const PdfObject& value) {
    ResolvedValue r = QP_TRY(resolve(doc, value));
    if (!r.dict()) return std::optional<ResolvedValue>();
    // Moving r keeps its value pointer good: it points into the shared object or at the caller's
    // value, not into r.
    return std::optional<ResolvedValue>(std::move(r));
}

// Follows one reference at most; a reference to another reference counts as unusable. The length
// is not compared with the file here, which stream_data does.
Result<std::size_t> stream_length(PdfDocument& doc, const PdfDict& dict) {
    const DictEntry* le = lex::dict_get(dict, "Length");
    if (le) {
        if (const std::int64_t* i = le->value.as_int(); i && *i >= 0) return static_cast<std::size_t>(*i);
        if (const PdfRef* r = le->value.as_ref()) {
            Shared obj = QP_TRY(get_object(doc, r->num));
            if (obj->generation != r->gen)
                return fail("damaged PDF: /Length names generation {} of object {}, which is not the "
                            "current one",
                            r->gen, r->num);
            if (const std::int64_t* i = obj->value.as_int(); i && *i >= 0) return static_cast<std::size_t>(*i);
        }
    }
    return fail("damaged PDF: a stream has no usable /Length");
}

Result<std::pair<std::size_t, std::size_t>> stream_data(std::string_view file, std::size_t start,
                                                        std::size_t length) {
    // Written as a subtraction because start + length could wrap for a huge /Length.
    if (start > file.size() || length > file.size() - start)
        return fail("damaged PDF: a stream is longer than the file");
    lex::Lexer lx(file, start + length);
    if (!lex::match_keyword(lx, "endstream"))
        return fail("damaged PDF: a stream's /Length doesn't end at endstream");
    return std::pair<std::size_t, std::size_t>(start, start + length);
}

Result<std::string> decode_stream(std::string_view data, const PdfDict& dict, std::size_t& budget) {
    // One stream may produce at most STREAM_LIMIT bytes, or less when the budget is lower. A
    // failed decode returns here and charges nothing.
    std::string out = QP_TRY(filter::decode(dict, data, std::min(budget, STREAM_LIMIT)));
    budget -= std::min(budget, out.size());
    return out;
}

}  // namespace pdf::file
