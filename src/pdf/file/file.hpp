#pragma once
// Opening a PDF file through its cross-reference sections (classic tables,
// cross-reference streams, hybrids, /Prev chains) and reaching its indirect
// objects on demand, from the file or from object streams.
//
// Nothing here repairs a file: no scanning for objects, no rebuilt table,
// no guessed offset. Damage ends the request with one message.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib/error.hpp"
#include "pdf/lex/lex.hpp"

namespace pdf {

struct XrefEntry {
    enum class Kind : std::uint8_t { Free, InFile, InStream };
    Kind kind = Kind::Free;
    std::uint16_t generation = 0;  // InFile: as listed, from 65535 up stored as 65535
    std::uint64_t offset = 0;      // InFile: byte offset of the object header
    std::uint32_t stream = 0;      // InStream: object number of the object stream
    std::uint32_t index = 0;       // InStream: 0-based position in its header

    static XrefEntry free() { return {}; }
    static XrefEntry in_file(std::uint16_t gen, std::uint64_t off) {
        return {Kind::InFile, gen, off, 0, 0};
    }
    static XrefEntry in_stream(std::uint32_t s, std::uint32_t i) {
        return {Kind::InStream, 0, 0, s, i};
    }
};

// Object numbers to their entries. Real files number their objects densely
// from 0, so the numbers index a vector of 12-byte entries; a number far past
// the ones held goes to a side map instead, so that a file listing a few huge
// numbers costs no more than those entries. Iteration runs over the vector in
// number order, then over the side map in no order.
class XrefMap {
public:
    using value_type = std::pair<const std::uint32_t, XrefEntry>;

    class iterator {
    public:
        using value_type = XrefMap::value_type;
        using difference_type = std::ptrdiff_t;
        value_type operator*() const;
        iterator& operator++();
        iterator operator++(int) {
            iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const iterator& o) const { return dense_ == o.dense_ && sparse_ == o.sparse_; }

    private:
        friend class XrefMap;
        iterator(const XrefMap* map, std::size_t dense,
                 std::unordered_map<std::uint32_t, XrefEntry>::const_iterator sparse)
            : map_(map), dense_(dense), sparse_(sparse) {}
        void settle();
        const XrefMap* map_ = nullptr;
        std::size_t dense_ = 0;
        std::unordered_map<std::uint32_t, XrefEntry>::const_iterator sparse_;
    };
    using const_iterator = iterator;

    // Assigning through it stores the entry, replacing one held.
    class Slot {
    public:
        Slot& operator=(const XrefEntry& e) {
            map_.assign(number_, e);
            return *this;
        }

    private:
        friend class XrefMap;
        Slot(XrefMap& map, std::uint32_t number) : map_(map), number_(number) {}
        XrefMap& map_;
        std::uint32_t number_;
    };

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Room for numbers 0 to n - 1 without moving the entries.
    void reserve(std::size_t n) { dense_.reserve(n); }

    bool contains(std::uint32_t n) const {
        if (n < dense_.size() && dense_[n].kind != 0) return true;
        return !sparse_.empty() && sparse_.contains(n);
    }
    std::optional<XrefEntry> find(std::uint32_t n) const {
        if (n < dense_.size() && dense_[n].kind != 0) return unpack(dense_[n]);
        return find_sparse(n);
    }
    // The entry held for n; throws std::out_of_range when there is none.
    XrefEntry at(std::uint32_t n) const;
    // Stores the entry unless n has one already; true when stored.
    bool try_emplace(std::uint32_t n, const XrefEntry& e) {
        if (sparse_.empty()) {
            if (n < dense_.size() && dense_[n].kind == 0) {
                dense_[n] = pack(e);
                ++count_;
                return true;
            }
            // The next number of a section read in order, into reserved room.
            if (n == dense_.size() && n < dense_.capacity()) {
                dense_.push_back(pack(e));
                ++count_;
                return true;
            }
        }
        return try_emplace_slow(n, e);
    }
    void assign(std::uint32_t n, const XrefEntry& e);
    Slot operator[](std::uint32_t n) { return Slot(*this, n); }
    std::size_t erase(std::uint32_t n);
    // The highest number held; none when empty.
    std::optional<std::uint32_t> highest() const;

    iterator begin() const;
    iterator end() const { return iterator(this, dense_.size(), sparse_.end()); }

private:
    struct Packed {
        std::uint32_t low = 0, high = 0;  // InFile: the offset; InStream: stream and index
        std::uint16_t generation = 0;
        std::uint8_t kind = 0;            // 0: none held, else the entry's kind + 1
    };
    static Packed pack(const XrefEntry& e) {
        Packed p;
        p.kind = static_cast<std::uint8_t>(static_cast<std::uint8_t>(e.kind) + 1);
        p.generation = e.generation;
        if (e.kind == XrefEntry::Kind::InFile) {
            p.low = static_cast<std::uint32_t>(e.offset);
            p.high = static_cast<std::uint32_t>(e.offset >> 32);
        } else if (e.kind == XrefEntry::Kind::InStream) {
            p.low = e.stream;
            p.high = e.index;
        }
        return p;
    }
    static XrefEntry unpack(const Packed& p) {
        XrefEntry e;
        e.kind = static_cast<XrefEntry::Kind>(p.kind - 1);
        e.generation = p.generation;
        if (e.kind == XrefEntry::Kind::InFile) {
            e.offset = (std::uint64_t(p.high) << 32) | p.low;
        } else if (e.kind == XrefEntry::Kind::InStream) {
            e.stream = p.low;
            e.index = p.high;
        }
        return e;
    }
    std::optional<XrefEntry> find_sparse(std::uint32_t n) const;
    bool try_emplace_slow(std::uint32_t n, const XrefEntry& e);
    // Where n is stored when it is new: the vector when n is near the
    // numbers held, else null for the side map.
    Packed* dense_slot(std::uint32_t n);

    std::vector<Packed> dense_;
    std::unordered_map<std::uint32_t, XrefEntry> sparse_;
    std::size_t count_ = 0;
};

// One indirect object as loaded, shared by the cache and every holder.
struct LoadedObject {
    PdfObject value;
    std::size_t value_start = 0, value_end = 0;  // the value's span in its source
    std::size_t start = 0, end = 0;              // the whole object's span in its source
    std::size_t data_start = 0;                  // a stream object's first data byte
    std::shared_ptr<const std::string> source;   // an object stream's data; null for the file
    std::uint16_t generation = 0;
    bool is_stream = false;
};

struct ObjectStream {
    std::vector<std::pair<std::uint32_t, std::size_t>> entries;  // (number, position in data)
    std::shared_ptr<const std::string> data;
    // Number to entry position, the first occurrence winning; built on first need.
    std::optional<std::unordered_map<std::uint32_t, std::size_t>> index;
};

struct PdfDocument {
    PdfDict trailer;                 // of the newest section, spans into the file
    std::string_view bytes;          // the caller's buffer, which must outlive the document
    XrefMap xref;
    std::size_t startxref = 0;
    std::unordered_map<std::uint32_t, std::shared_ptr<const LoadedObject>> object_cache;
    std::unordered_map<std::uint32_t, std::shared_ptr<ObjectStream>> object_stream_cache;
    std::unordered_map<std::uint32_t, std::string> failed_object_streams;
    std::size_t budget = 0;          // stream-decoding bytes left for the whole document
    std::uint32_t size = 0;
    std::uint32_t nesting = 0;
    bool newest_is_stream = false;
    // What the open read, for an open of the same buffer with an update
    // appended: the sections followed, the objects their cross-reference
    // streams list, and the decoding budget they left.
    std::size_t sections = 0;
    std::size_t stream_objects = 0;
    std::size_t open_budget = 0;
};

struct XrefSection {
    XrefMap entries;
    PdfDict trailer;
};

// What resolve returns: the value reached, the number of the last object
// loaded on the way (none when the caller's value was not a reference) and
// whether that object is a stream.
struct ResolvedValue {
    const PdfObject* value = nullptr;             // the caller's value or inside `object`
    std::shared_ptr<const LoadedObject> object;   // keeps a loaded value alive
    std::optional<std::uint32_t> number;
    bool is_stream = false;

    const PdfDict* dict() const { return value ? value->as_dict() : nullptr; }
};

namespace file {

inline constexpr std::size_t MAX_FILE = 1073741824;
inline constexpr std::size_t STARTXREF_WINDOW = 2048;
inline constexpr std::size_t MAX_SECTIONS = 1024;
inline constexpr std::size_t MAX_STREAM_OBJECTS = 2097152;
inline constexpr std::size_t MAX_ONE_STREAM_OBJECTS = 8388608;
inline constexpr std::size_t DOCUMENT_BUDGET = 100663296;
inline constexpr std::size_t STREAM_LIMIT = 33554432;
inline constexpr std::uint32_t MAX_NESTING = 4;
inline constexpr std::int64_t MAX_OBJSTM_OBJECTS = 1048576;
inline constexpr int MAX_REFS = 8;

lib::Result<PdfDocument> open(std::string_view bytes);

// The same open of a file that is `base`'s bytes, in the same memory, with
// an update appended. When the chain of sections reaches base's startxref,
// base's cross-reference stands for the sections from there, read from the
// same bytes by the same steps; whenever that might not give the same
// result or refusal (a limit that could be reached, a section inside the
// old bytes) they are read again.
lib::Result<PdfDocument> open(std::string_view bytes, const PdfDocument& base);

// Reads the cross-reference stream whose object begins at `offset`; the
// decoded size is charged to `budget`. `allowance` is how many distinct
// numbers it may still list before the file's total is exceeded, checked as
// the entries are stored.
lib::Result<XrefSection> read_xref_stream(std::string_view bytes, std::size_t offset,
                                          std::size_t& budget,
                                          std::size_t allowance = MAX_STREAM_OBJECTS);

lib::Result<std::shared_ptr<const LoadedObject>> get_object(PdfDocument& doc, std::uint32_t n);

lib::Result<std::optional<std::pair<std::uint32_t, std::shared_ptr<const LoadedObject>>>>
follow_ref(PdfDocument& doc, const PdfObject& value);

lib::Result<ResolvedValue> resolve(PdfDocument& doc, const PdfObject& value);

// The resolved value when it is a dictionary (a stream's dictionary counts),
// none when it is anything else.
lib::Result<std::optional<ResolvedValue>> resolve_dict(PdfDocument& doc, const PdfObject& value);

lib::Result<std::size_t> stream_length(PdfDocument& doc, const PdfDict& dict);

// The data range [start, start + length) once "endstream" follows it.
lib::Result<std::pair<std::size_t, std::size_t>> stream_data(std::string_view file,
                                                             std::size_t start,
                                                             std::size_t length);

lib::Result<std::string> decode_stream(std::string_view data, const PdfDict& dict,
                                       std::size_t& budget);

// The offset just after "stream" and one end of line (CR LF, CR or LF).
std::size_t after_stream_keyword(std::string_view bytes, std::size_t pos);

}  // namespace file
}  // namespace pdf
