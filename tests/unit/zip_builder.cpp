/*
 * Assembles ZIP archives byte by byte in one string, so that tests can state header values that
 * disagree with the content. build first writes the local header, data and optional descriptor of
 * each entry, remembering its offset and stored bytes. From those it writes the central directory,
 * then the optional ZIP64 records and the end record. Sizes, CRCs and offsets are computed unless
 * an Entry overrides them. office_entries supplies a ready list of entries to pass to build.
 */
#include "zip_builder.hpp"

#include <stdexcept>

#include <zlib.h>

namespace testzip {

namespace {

// Writes the low byte first, so 0x1234 becomes 34 12. Higher bits are dropped without notice, and
// p32 and p64 build on this.
void p16(std::string& o, std::uint64_t v) {
    o.push_back(static_cast<char>(v & 0xFF));
    o.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void p32(std::string& o, std::uint64_t v) {
    p16(o, v & 0xFFFF);
    p16(o, (v >> 16) & 0xFFFF);
}
void p64(std::string& o, std::uint64_t v) {
    p32(o, v & 0xFFFFFFFFu);
    p32(o, v >> 32);
}

}  // namespace

// The length field has 16 bits, so a body must stay within 65535 bytes.
std::string extra_field(std::uint16_t id, std::string_view body) {
    std::string o;
    p16(o, id);
    p16(o, body.size());
    o += body;
    return o;
}

std::string deflate(std::string_view data, int level) {
    z_stream zs{};
    // Negative window bits select raw DEFLATE without the zlib header and checksum, which is the
    // form ZIP stores.
    if (deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("zlib");
    // deflateBound needs the initialized stream. Its upper bound lets one Z_FINISH call complete
    // the output, which is then cut to the bytes written.
    std::string out(deflateBound(&zs, data.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    if (::deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("zlib");
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

std::uint32_t crc32(std::string_view data) {
    return static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

// The casts matter where char is signed: a byte such as 0x80 would otherwise extend its sign into
// the high bits. Nothing checks the range, so p + 1 must lie inside b.
std::uint16_t le16(std::string_view b, std::size_t p) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[p]) | (static_cast<unsigned char>(b[p + 1]) << 8));
}
std::uint32_t le32(std::string_view b, std::size_t p) {
    return le16(b, p) | (static_cast<std::uint32_t>(le16(b, p + 2)) << 16);
}

std::string build(const std::vector<Entry>& entries, const Options& options) {
    std::string o = options.prefix;
    // Offsets are counted from here, so a prefix does not change them.
    const std::size_t base = o.size();
    std::vector<std::uint64_t> offsets;
    std::vector<std::string> stored;
    for (const Entry& e : entries) {
        // raw wins over the method, but the CRC and uncompressed size still come from data unless
        // they are overridden too.
        std::string body = e.raw ? *e.raw : e.method == 0 ? e.data : deflate(e.data, e.level);
        const std::uint32_t crc = e.crc.value_or(crc32(e.data));
        const std::uint64_t usize = e.stated_size.value_or(e.data.size());
        const std::uint16_t flags = static_cast<std::uint16_t>(e.flags | (e.utf8_flag ? 0x0800 : 0) |
                                                               (e.data_descriptor ? 0x0008 : 0));
        offsets.push_back(o.size() - base);
        const std::string& lname = e.local_name ? *e.local_name : e.name;
        std::string lextra = e.local_extra;
        if (e.zip64) {
            std::string z;
            // The ZIP64 field puts the uncompressed size before the compressed one, the reverse of
            // the header and the descriptor.
            p64(z, e.data_descriptor ? 0 : usize);
            p64(z, e.data_descriptor ? 0 : body.size());
            lextra = extra_field(1, z) + lextra;
        }
        p32(o, 0x04034b50);
        p16(o, e.zip64 ? 45 : 20);
        p16(o, flags);
        p16(o, e.method);
        p16(o, e.dos_time);
        p16(o, e.dos_date);
        p32(o, e.data_descriptor ? 0 : crc);
        // All ones send the reader to the ZIP64 field. This test comes first because an entry with
        // a descriptor needs the marker too, with the zeros inside the extra field.
        p32(o, e.zip64 ? 0xFFFFFFFFu : e.data_descriptor ? 0 : body.size());
        p32(o, e.zip64 ? 0xFFFFFFFFu : e.data_descriptor ? 0 : usize);
        p16(o, lname.size());
        p16(o, lextra.size());
        o += lname;
        o += lextra;
        o += body;
        if (e.data_descriptor) {
            if (e.descriptor_signature) p32(o, 0x08074b50);
            p32(o, crc);
            if (e.zip64) {
                p64(o, body.size());
                p64(o, usize);
            } else {
                p32(o, body.size());
                p32(o, usize);
            }
        }
        // The central directory needs the stored size later; body is moved last because the
        // descriptor above still reads its size.
        stored.push_back(std::move(body));
    }
    const std::uint64_t cd_start = o.size() - base;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const std::uint32_t crc = e.crc.value_or(crc32(e.data));
        const std::uint64_t usize = e.stated_size.value_or(e.data.size());
        const std::uint16_t flags = static_cast<std::uint16_t>(e.flags | (e.utf8_flag ? 0x0800 : 0) |
                                                               (e.data_descriptor ? 0x0008 : 0));
        // All offsets are known by now, so an entry may share the data of a later one. The index
        // is not checked and must be below the number of entries.
        const std::uint64_t offset = offsets[e.same_offset_as.value_or(i)];
        std::string cextra = e.central_extra;
        if (e.zip64) {
            std::string z;
            p64(z, usize);
            p64(z, e.stated_compressed.value_or(stored[i].size()));
            p64(z, offset);
            cextra = extra_field(1, z) + cextra;
        }
        p32(o, 0x02014b50);
        p16(o, e.version_made_by);
        p16(o, e.zip64 ? 45 : 20);
        p16(o, flags);
        p16(o, e.method);
        p16(o, e.dos_time);
        p16(o, e.dos_date);
        p32(o, crc);
        p32(o, e.zip64 ? 0xFFFFFFFFu : e.stated_compressed.value_or(stored[i].size()));
        p32(o, e.zip64 ? 0xFFFFFFFFu : usize);
        p16(o, e.name.size());
        p16(o, cextra.size());
        p16(o, e.comment.size());
        p16(o, 0);
        p16(o, 0);
        p32(o, e.external_attributes);
        p32(o, e.zip64 ? 0xFFFFFFFFu : offset);
        o += e.name;
        o += cextra;
        o += e.comment;
    }
    // Taken before the end records are appended, as they do not belong to the directory.
    const std::uint64_t cd_size = o.size() - base - cd_start;
    const std::uint64_t n = entries.size();
    if (options.zip64_end) {
        const std::uint64_t at = o.size() - base;
        p32(o, 0x06064b50);
        // Counts the bytes of this record after the size field itself: two 2-byte, two 4-byte and
        // four 8-byte fields make 4 + 8 + 32 = 44.
        p64(o, 44);
        p16(o, 45);
        p16(o, 45);
        p32(o, options.disk.value_or(0));
        p32(o, 0);
        p64(o, n);
        p64(o, n);
        p64(o, cd_size);
        p64(o, cd_start);
        p32(o, 0x07064b50);
        p32(o, 0);
        p64(o, at);
        p32(o, 1);
    }
    p32(o, 0x06054b50);
    // With ZIP64 the end record holds markers alone, and a disk number from the options goes into
    // the ZIP64 record instead.
    p16(o, options.zip64_end ? 0xFFFF : options.disk.value_or(0));
    p16(o, options.zip64_end ? 0xFFFF : 0);
    p16(o, options.zip64_end ? 0xFFFF : n);
    p16(o, options.zip64_end ? 0xFFFF : n);
    p32(o, options.zip64_end ? 0xFFFFFFFFu : cd_size);
    p32(o, options.zip64_end ? 0xFFFFFFFFu : cd_start);
    p16(o, options.comment.size());
    o += options.comment;
    return o;
}

std::vector<Entry> office_entries() {
    std::string png = "\x89PNG\r\n\x1a\n";
    // A fixed formula gives the same bytes on each run. This one repeats after 251 bytes and the
    // one below after 128, so the deflated image shrinks well.
    for (int i = 0; i < 3000; ++i) png.push_back(static_cast<char>((i * 7919) % 251));
    std::string jpg = "\xFF\xD8\xFF\xE0";
    for (int i = 0; i < 2000; ++i) jpg.push_back(static_cast<char>((i * i) % 256));
    std::vector<Entry> v(5);
    v[0].name = "[Content_Types].xml";
    v[0].data =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
        "ContentType=\"application/xml\"/></Types>";
    v[1].name = "_rels/.rels";
    v[1].data =
        "<?xml version=\"1.0\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"word/document.xml\"/></Relationships>";
    v[2].name = "word/document.xml";
    v[2].data = "<w:document xmlns:w=\"urn:w\"><w:body><w:p><w:r><w:t>Hello</w:t></w:r></w:p></w:body></w:document>";
    v[3].name = "word/media/image1.png";
    v[3].data = png;
    v[3].method = 0;
    v[4].name = "word/media/image2.jpeg";
    v[4].data = jpg;
    v[4].level = 9;
    return v;
}

}  // namespace testzip
