#include "pdf/filter/filter.hpp"

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>

#include <zlib.h>

#include "lib/utf8.hpp"

namespace pdf::filter {

using lib::fail;
using lib::Failure;
using lib::Result;

namespace {

constexpr std::size_t OUTPUT_STEP = 64 * 1024;
constexpr std::int64_t MAX_ROW = 16777216;

Failure too_large(std::size_t limit) {
    return fail("a compressed stream in this PDF expands to more than {} MiB (or the PDF's "
                "streams do in total); quirepad won't unpack it",
                limit / 1048576);
}

struct Params {
    std::int64_t predictor = 1;
    std::int64_t columns = 1;
    std::int64_t colors = 1;
    std::int64_t bits = 8;
};

Result<Params> read_params(const PdfDict& dict) {
    Params p;
    const DictEntry* e = lex::dict_get(dict, "DecodeParms");
    if (!e) e = lex::dict_get(dict, "DP");
    if (!e || e->value.is(PdfKind::Null)) return p;
    const PdfDict* parms = nullptr;
    if (const PdfArray* a = e->value.as_array()) {
        if (a->items.size() != 1) return fail("a stream's /DecodeParms array doesn't match its one filter");
        const PdfObject& only = a->items[0].object;
        if (only.is(PdfKind::Null)) return p;
        parms = only.as_dict();
        if (!parms) return fail("a stream's /DecodeParms is not a dictionary; quirepad can't read it");
    } else {
        parms = e->value.as_dict();
        if (!parms)
            return fail("a stream's /DecodeParms is not a direct dictionary; quirepad can't read it");
    }
    struct Key {
        const char* name;
        std::int64_t* slot;
    };
    const Key keys[] = {{"Predictor", &p.predictor}, {"Columns", &p.columns},
                        {"Colors", &p.colors}, {"BitsPerComponent", &p.bits}};
    for (const Key& k : keys) {
        const DictEntry* v = lex::dict_get(*parms, k.name);
        if (!v) continue;
        const std::int64_t* i = v->value.as_int();
        if (!i) return fail("a stream's /DecodeParms /{} is not an integer", k.name);
        *k.slot = *i;
    }
    return p;
}

// Inflates one zlib stream, stopping once more than `limit` bytes came out.
Result<std::string> inflate_data(std::string_view data, std::size_t limit) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) throw std::bad_alloc();
    struct End {
        z_stream* z;
        ~End() { inflateEnd(z); }
    } end{&zs};

    std::string out;
    std::size_t cap = limit == SIZE_MAX ? limit : limit + 1;  // one byte past the limit tells
    std::size_t fed = 0;
    int rc = Z_OK;
    bool at_block_end = false;
    while (true) {
        if (zs.avail_in == 0 && fed < data.size()) {
            std::size_t step = std::min(INPUT_STEP, data.size() - fed);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + fed));
            zs.avail_in = static_cast<uInt>(step);
            fed += step;
        }
        if (out.size() >= cap) break;
        std::size_t room = std::min(OUTPUT_STEP, cap - out.size());
        std::size_t had = out.size();
        out.resize(had + room);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + had);
        zs.avail_out = static_cast<uInt>(room);
        rc = inflate(&zs, Z_NO_FLUSH);
        // Bit 7 of data_type: the inflater stopped where the next block's
        // header begins. A call that follows without input clears it.
        if (rc == Z_OK) at_block_end = (zs.data_type & 128) != 0;
        out.resize(had + (room - zs.avail_out));
        if (rc == Z_STREAM_END) break;
        if (rc == Z_MEM_ERROR) throw std::bad_alloc();
        if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_STREAM_ERROR)
            return fail("damaged PDF: a compressed stream does not inflate (corrupt deflate stream)");
        // No progress is possible unless more input is coming: the data
        // ended before the compressed stream did.
        if (rc == Z_BUF_ERROR && !(zs.avail_in == 0 && fed < data.size())) {
            // Acrobat's incremental saves end a stream on a sync flush, with
            // no final block and no check value. When all the input went in
            // and the inflater waits for the next block's header, every byte
            // of output is out, and readers take that as the whole stream;
            // data cut inside a block, or right after the two header bytes,
            // stays refused.
            if (zs.avail_in == 0 && at_block_end && zs.total_in > 2) break;
            return fail("damaged PDF: a compressed stream does not inflate (incomplete deflate stream)");
        }
    }
    if (out.size() > limit) return too_large(limit);
    return out;
}

unsigned char paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<unsigned char>(a);
    if (pb <= pc) return static_cast<unsigned char>(b);
    return static_cast<unsigned char>(c);
}

Result<std::string> unpredict(const std::string& in, const Params& p) {
    if (p.predictor == 1) return in;
    if (p.predictor == 2)
        return fail("a stream uses the TIFF predictor (/Predictor 2), which quirepad doesn't read");
    if (p.predictor < 10 || p.predictor > 15)
        return fail("a stream has /Predictor {}, which is not one of 1, 2 or 10-15", p.predictor);
    if (p.columns < 0 || p.colors < 0)
        return fail("a stream's predictor has a negative /Columns or /Colors");
    if (p.bits != 8 || p.columns == 0 || p.colors == 0)
        return fail("a stream's predictor needs /Columns of at least 1 and 8 bits per component; "
                    "quirepad can't read this one");
    if (in.empty()) return std::string();
    if (p.columns > MAX_ROW || p.colors > MAX_ROW || p.columns * p.colors > MAX_ROW)
        return fail("a stream's predictor rows are too wide");
    std::size_t w = static_cast<std::size_t>(p.columns * p.colors);
    std::size_t bpp = static_cast<std::size_t>(p.colors);
    if (in.size() % (w + 1) != 0)
        return fail("damaged PDF: a stream's predictor data is not a whole number of rows");
    std::size_t rows = in.size() / (w + 1);
    std::string out;
    out.resize(rows * w);
    std::string zero(w, '\0');
    for (std::size_t r = 0; r < rows; ++r) {
        unsigned tag = static_cast<unsigned char>(in[r * (w + 1)]);
        if (tag > 4) return fail("damaged PDF: a stream's predictor row has the unknown tag {}", tag);
        const unsigned char* raw = reinterpret_cast<const unsigned char*>(in.data() + r * (w + 1) + 1);
        const unsigned char* prev =
            reinterpret_cast<const unsigned char*>(r == 0 ? zero.data() : out.data() + (r - 1) * w);
        unsigned char* cur = reinterpret_cast<unsigned char*>(out.data() + r * w);
        for (std::size_t k = 0; k < w; ++k) {
            int left = k >= bpp ? cur[k - bpp] : 0;
            int up = prev[k];
            int upleft = k >= bpp ? prev[k - bpp] : 0;
            int pred = 0;
            switch (tag) {
                case 0: pred = 0; break;
                case 1: pred = left; break;
                case 2: pred = up; break;
                case 3: pred = (left + up) / 2; break;
                case 4: pred = paeth(left, up, upleft); break;
            }
            cur[k] = static_cast<unsigned char>((raw[k] + pred) & 0xFF);
        }
    }
    return out;
}

}  // namespace

Result<std::string> decode(const PdfDict& dict, std::string_view data, std::size_t limit) {
    const DictEntry* f = lex::dict_get(dict, "Filter");
    std::optional<std::string_view> name;
    if (f && !f->value.is(PdfKind::Null)) {
        if (const PdfName* n = f->value.as_name()) {
            name = n->bytes;
        } else if (const PdfArray* a = f->value.as_array()) {
            for (const SpannedObject& item : a->items)
                if (!item.object.as_name())
                    return fail("a stream's /Filter array holds something that is not a filter name");
            if (a->items.size() >= 2) return fail("a stream with several filters isn't supported");
            if (a->items.size() == 1) name = a->items[0].object.as_name()->bytes;
        } else {
            return fail("a stream's /Filter is not a name or an array; quirepad can't read it");
        }
    }
    if (!name) {
        if (data.size() > limit) return too_large(limit);
        return std::string(data);
    }
    if (*name != "FlateDecode")
        return fail("stream filter /{} isn't supported; quirepad reads only FlateDecode",
                    lib::to_utf8_lossy(*name));
    Params p = QP_TRY(read_params(dict));
    std::string inflated = QP_TRY(inflate_data(data, limit));
    return unpredict(inflated, p);
}

}  // namespace pdf::filter
