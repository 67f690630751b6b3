#pragma once
// A small PDF writer for tests: objects, object streams, classic tables and
// cross-reference streams written byte by byte, so that tests can make
// incremental updates, hybrid files and odd layouts that no producer writes.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testpdf {

// zlib data of the bytes (RFC 1950), as a FlateDecode stream holds it.
std::string deflate(std::string_view bytes);
// The same data ended on a sync flush, without a final block or the
// Adler-32, as Acrobat Reader writes the streams of its incremental saves.
std::string deflate_sync_flush(std::string_view bytes);

struct Entry {
    int type = 1;               // 0 free, 1 in the file, 2 in an object stream
    std::uint64_t field2 = 0;   // offset, or the object stream's number
    std::uint64_t field3 = 0;   // generation, or the index in the object stream
};

class Builder {
public:
    explicit Builder(std::string_view header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");

    std::string bytes;
    // Object and cross-reference streams end on a sync flush (see above).
    bool sync_flush = false;
    // Entries waiting for the next cross-reference section.
    std::map<std::uint32_t, Entry> pending;

    std::size_t size() const { return bytes.size(); }
    void raw(std::string_view text) { bytes += text; }

    // "N G obj\n{body}\nendobj\n"; returns the object's offset.
    std::size_t object(std::uint32_t num, std::string_view body, std::uint16_t gen = 0);
    // A stream object: "<<{dict} /Length n>>" (Length added unless the
    // dictionary text already has one), "stream\n", data, "\nendstream".
    std::size_t stream(std::uint32_t num, std::string_view dict, std::string_view data,
                       std::uint16_t gen = 0);
    // An object stream holding (number, value text) pairs, FlateDecode when
    // `compress`; its objects get type-2 entries.
    std::size_t object_stream(std::uint32_t num,
                              const std::vector<std::pair<std::uint32_t, std::string>>& objects,
                              bool compress = true, std::string_view extra_dict = "");
    void free(std::uint32_t num) { pending[num] = Entry{0, 0, 65535}; }

    // A classic section of the pending entries (consecutive numbers share a
    // subsection; object 0 is added as free when `with_zero`) and its trailer
    // "<<{trailer}>>". Returns the offset of "xref" and clears `pending`.
    std::size_t xref_table(std::string_view trailer, bool with_zero = true);
    // A cross-reference stream object `num` listing the pending entries and
    // itself, with /W [1 4 2], an /Index of the runs and the extra keys.
    std::size_t xref_stream(std::uint32_t num, std::string_view extra_dict, bool compress = true,
                            bool with_zero = true);

    // "startxref\n{offset}\n%%EOF\n".
    void finish(std::size_t startxref);
};

// A whole small valid file: catalog 1, pages 2, one page 3; classic table.
std::string minimal_classic();
// The same objects listed by a cross-reference stream (object 4).
std::string minimal_xref_stream();

}  // namespace testpdf
