/*
 * Writes PDF files piece by piece while keeping track of where each object landed. Adding an
 * object appends its text to bytes and notes its location in pending; writing a cross-reference
 * section turns pending into a table or a stream, empties it and returns the section's offset,
 * which finish then records. Objects must therefore be added before the section that lists them,
 * and objects added after a section go into the next one. Bodies and dictionaries are copied in as
 * given, so tests can build odd files too.
 */
#include "pdf_builder.hpp"

#include <fmt/format.h>
#include <zlib.h>

namespace testpdf {

std::string deflate(std::string_view bytes) {
    // compressBound is the worst case for this input size, so one call is enough. compress2 then
    // overwrites cap with the real length, to which the buffer is cut.
    uLongf cap = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(cap, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &cap,
              reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()), 6);
    out.resize(cap);
    return out;
}

// A sync flush writes out all the input but leaves the zlib stream open: the result has no final
// block and no checksum at its end, unlike that of deflate above. The 64 extra bytes leave room
// for the flush marker.
std::string deflate_sync_flush(std::string_view bytes) {
    z_stream zs{};
    deflateInit(&zs, 6);
    std::string out(compressBound(static_cast<uLong>(bytes.size())) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    ::deflate(&zs, Z_SYNC_FLUSH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

Builder::Builder(std::string_view header) : bytes(header) {}

std::size_t Builder::object(std::uint32_t num, std::string_view body, std::uint16_t gen) {
    // Taken before anything is appended, so the offset points at the object number itself, as a
    // cross-reference entry requires.
    std::size_t at = bytes.size();
    bytes += fmt::format("{} {} obj\n{}\nendobj\n", num, gen, body);
    // The entry's meaning follows its type: 1 holds a byte offset and a generation, 2 an object
    // stream's number and an index in it, 0 a free object. Adding the same number again before the
    // next section replaces the entry, though both bodies stay in bytes.
    pending[num] = Entry{1, at, gen};
    return at;
}

std::size_t Builder::stream(std::uint32_t num, std::string_view dict, std::string_view data,
                            std::uint16_t gen) {
    std::string d(dict);
    // A dictionary that already mentions /Length is left alone, so a test can state a length of
    // its own. Otherwise the size is that of the data as written, after any compression and
    // without the newline before endstream.
    if (d.find("/Length") == std::string::npos) d += fmt::format(" /Length {}", data.size());
    std::size_t at = bytes.size();
    bytes += fmt::format("{} {} obj\n<<{}>>\nstream\n", num, gen, d);
    bytes += data;
    bytes += "\nendstream\nendobj\n";
    pending[num] = Entry{1, at, gen};
    return at;
}

std::size_t Builder::object_stream(std::uint32_t num,
                                   const std::vector<std::pair<std::uint32_t, std::string>>& objects,
                                   bool compress, std::string_view extra_dict) {
    std::string head, body;
    for (const auto& [n, text] : objects) {
        // Offsets count from the first body, not from the start of the data. Objects 5 "<<>>" and
        // 6 "42" give the head "5 0 6 5 ", since the first body takes 5 bytes with its newline,
        // and /First is the head's length, 8.
        head += fmt::format("{} {} ", n, body.size());
        body += text;
        body += '\n';
    }
    std::string data = head + body;
    std::string dict = fmt::format("/Type /ObjStm /N {} /First {}{}{}", objects.size(), head.size(),
                                   compress ? " /Filter /FlateDecode" : "", extra_dict);
    std::size_t at = stream(num, dict, compress ? (sync_flush ? deflate_sync_flush(data) : deflate(data)) : data);
    // The contained objects point to their container and position instead of a file offset. Only a
    // cross-reference stream can express that; xref_table writes such entries as free.
    for (std::size_t k = 0; k < objects.size(); ++k) pending[objects[k].first] = Entry{2, num, k};
    return at;
}

std::size_t Builder::xref_table(std::string_view trailer, bool with_zero) {
    // Object 0 heads the list of free objects, with generation 65535. An entry already set for it
    // is kept.
    if (with_zero && !pending.count(0)) pending[0] = Entry{0, 0, 65535};
    std::size_t at = bytes.size();
    bytes += "xref\n";
    // Entries are grouped into runs of consecutive numbers, each with its own heading, which
    // relies on pending being in ascending order. Objects 0, 1, 2, 3 and 7 give the headings "0 4"
    // and "7 1".
    for (auto it = pending.begin(); it != pending.end();) {
        auto run_end = it;
        std::uint32_t first = it->first, count = 0;
        while (run_end != pending.end() && run_end->first == first + count) {
            ++run_end;
            ++count;
        }
        bytes += fmt::format("{} {}\n", first, count);
        for (; it != run_end; ++it) {
            const Entry& e = it->second;
            // Each line must be exactly 20 bytes, including the space before the newline, because
            // readers find an entry by multiplying its index.
            bytes += fmt::format("{:010} {:05} {} \n", e.type == 1 ? e.field2 : 0,
                                 e.type == 1 ? e.field3 : 65535, e.type == 1 ? 'n' : 'f');
        }
    }
    bytes += fmt::format("trailer\n<<{}>>\n", trailer);
    pending.clear();
    return at;
}

std::size_t Builder::xref_stream(std::uint32_t num, std::string_view extra_dict, bool compress,
                                 bool with_zero) {
    if (with_zero && !pending.count(0)) pending[0] = Entry{0, 0, 65535};
    std::size_t at = bytes.size();
    // The section lists itself, so its own entry must exist before the data is built. The call to
    // stream below records the same offset again, as nothing is appended in between.
    pending[num] = Entry{1, at, 0};
    std::string data, index;
    for (auto it = pending.begin(); it != pending.end();) {
        std::uint32_t first = it->first, count = 0;
        while (it != pending.end() && it->first == first + count) {
            const Entry& e = it->second;
            data += static_cast<char>(e.type);
            // The field goes out as four bytes, highest first, to match the widths 1, 4 and 2 in
            // /W: an offset of 300 becomes 00 00 01 2C. Every entry is thus 7 bytes long.
            for (int s = 24; s >= 0; s -= 8) data += static_cast<char>((e.field2 >> s) & 0xFF);
            data += static_cast<char>((e.field3 >> 8) & 0xFF);
            data += static_cast<char>(e.field3 & 0xFF);
            ++it;
            ++count;
        }
        index += fmt::format("{} {} ", first, count);
    }
    // One more than the highest number in this section: with objects 1 to 3 and the section itself
    // as 4, the size is 5.
    std::uint32_t size = pending.rbegin()->first + 1;
    std::string dict = fmt::format("/Type /XRef /W [1 4 2] /Index [{}] /Size {}{}{}", index, size,
                                   compress ? " /Filter /FlateDecode" : "", extra_dict);
    stream(num, dict, compress ? (sync_flush ? deflate_sync_flush(data) : deflate(data)) : data);
    pending.clear();
    return at;
}

// The offset is written as passed, so it has to be the value returned by the section a reader
// should start from.
void Builder::finish(std::size_t startxref) { bytes += fmt::format("startxref\n{}\n%%EOF\n", startxref); }

namespace {
// The numbers 1 to 3 are fixed because the bodies refer to one another by them, and both callers
// name object 1 as the root.
void minimal_objects(Builder& b) {
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
}
}  // namespace

std::string minimal_classic() {
    Builder b;
    minimal_objects(b);
    // The size is 4 because the numbers run from 0 to 3; the table itself takes no object number.
    std::size_t x = b.xref_table("/Size 4 /Root 1 0 R");
    b.finish(x);
    return b.bytes;
}

std::string minimal_xref_stream() {
    Builder b;
    minimal_objects(b);
    // A cross-reference stream is an object too, so it takes the next unused number, 4, and works
    // out /Size itself.
    std::size_t x = b.xref_stream(4, " /Root 1 0 R");
    b.finish(x);
    return b.bytes;
}

}  // namespace testpdf
