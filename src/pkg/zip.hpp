#pragma once
// A ZIP reader and writer over bytes in memory, on zlib; the reader also
// works over a file read at offsets, which the save's read-back check uses.
//
// The reader builds an index from the central directory (with ZIP64 end
// records), checks every entry's local header and data range once when the
// archive is opened, and reads Stored and DEFLATE data with the CRC-32
// checked at the end. The writer builds a new archive in one buffer from
// fresh entries and raw copies of another archive's entries.
//
// Error texts reach the user unchanged: "invalid Zip archive: {}",
// "unsupported Zip archive: {}", "compression method not supported: {}",
// "specified file not found in archive", "i/o error: {}", "Invalid checksum".

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/error.hpp"

namespace pkg {

// Why an archive whose central directory is not where its end record says
// is refused (after "invalid Zip archive: ").
inline constexpr std::string_view ZIP_MOVED_DIRECTORY =
    "the central directory is not where the end record says: bytes stand before the archive "
    "(another archive, say), and readers differ on what the file holds";

inline constexpr std::uint16_t ZIP_STORED = 0;
inline constexpr std::uint16_t ZIP_DEFLATED = 8;

// General-purpose flag bits the reader and writer care about.
inline constexpr std::uint16_t ZIP_FLAG_ENCRYPTED = 0x0001;
inline constexpr std::uint16_t ZIP_FLAG_DATA_DESCRIPTOR = 0x0008;
inline constexpr std::uint16_t ZIP_FLAG_STRONG_ENCRYPTION = 0x0040;
inline constexpr std::uint16_t ZIP_FLAG_UTF8 = 0x0800;

// The largest size a header field of 32 bits may state without a ZIP64 field.
inline constexpr std::uint64_t ZIP32_LIMIT = 0xFFFFFFFEull;

// 1980-01-01 00:00:00 in DOS form, the fallback for invalid stored dates.
inline constexpr std::uint16_t DOS_DATE_1980 = 0x0021;
inline constexpr std::uint16_t DOS_TIME_MIDNIGHT = 0;

// One central-directory entry, with what its local header told at open time.
struct ZipEntry {
    std::string name;      // decoded: UTF-8 (bit 11) or from code page 437
    std::string raw_name;  // the name bytes as stored
    std::uint16_t version_made_by = 0;
    std::uint16_t version_needed = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_header_offset = 0;  // as stored in the central record
    std::uint16_t internal_attributes = 0;
    std::uint32_t external_attributes = 0;
    std::string central_extra;  // extra fields of the central record
    std::string comment;        // entry comment bytes as stored
    // From the local header:
    std::string local_extra;      // extra fields of the local header
    std::uint64_t data_start = 0;  // absolute offset of the compressed bytes

    bool encrypted() const { return (flags & ZIP_FLAG_ENCRYPTED) != 0; }
};

// Whether a DOS date and time are a real calendar date and time of day.
bool valid_dos_datetime(std::uint16_t dos_date, std::uint16_t dos_time);

// Decodes a name of code page 437 into UTF-8.
std::string decode_cp437(std::string_view raw);

// Bytes read at offsets from somewhere other than memory: a file on disk.
class ByteReader {
public:
    virtual ~ByteReader() = default;
    // The size of the bytes, fixed when the reader was made.
    virtual std::uint64_t size() const = 0;
    // Fills `out` with the `len` bytes at `offset`, which lie inside
    // `size()`; fails with the reason when they can't all be read.
    virtual lib::Status read_at(std::uint64_t offset, char* out, std::size_t len) const = 0;
};

// An opened archive. Copies share the file bytes and the index (two
// reference counts), so parts can be read through copies freely.
class ZipArchive {
public:
    // An empty archive (no entries, no bytes).
    ZipArchive();

    // Opens the archive held in `bytes`. Refuses damaged archives, entries
    // whose local header or data lie outside the file, entries whose data
    // ranges overlap, and two entries of the same decoded name.
    static lib::Result<ZipArchive> open(std::shared_ptr<const std::string> bytes);
    // The same over bytes that `owner` keeps alive (a mapped file, say).
    static lib::Result<ZipArchive> open_view(std::shared_ptr<const void> owner, std::string_view bytes);
    // The same over bytes read at offsets: the index reads only the end
    // records, the central directory and the local headers, and `read`
    // reads an entry's data in bounded chunks. Such an archive has no bytes
    // in memory, so `raw_data` is empty and its entries can't be raw-copied.
    static lib::Result<ZipArchive> open_reader(std::shared_ptr<const ByteReader> reader);

    std::size_t size() const { return index_->entries.size(); }
    const ZipEntry& entry(std::size_t i) const { return index_->entries[i]; }
    const std::vector<ZipEntry>& entries() const { return index_->entries; }
    // The index of the entry whose decoded name equals `name` byte for byte.
    std::optional<std::size_t> index_of(std::string_view name) const;
    // The same, failing with "specified file not found in archive".
    lib::Result<std::size_t> by_name(std::string_view name) const;
    // The archive comment as stored.
    const std::string& comment() const { return index_->comment; }

    // The entry's compressed bytes as stored (a view into the file bytes;
    // empty for an archive opened over a reader).
    std::string_view raw_data(std::size_t i) const;

    // Reads an entry's uncompressed data. At most `limit` bytes are produced:
    // when the data goes on beyond that, the first `limit` bytes come back
    // and `*truncated` is set, without the CRC-32 having been checked.
    // `reserve_cap` bounds the buffer reserved from the declared size.
    lib::Result<std::string> read(std::size_t i, std::uint64_t limit, bool* truncated = nullptr,
                                  std::uint64_t reserve_cap = 64ull << 20) const;

    // The file bytes of an archive opened over a string; empty for one
    // opened over a view, whose bytes are `data()`.
    const std::string& bytes() const { return *bytes_; }
    std::string_view data() const { return data_; }

    // Whether the archive reads its bytes through a reader.
    bool over_reader() const { return reader_ != nullptr; }

    // What the central directory holds, built once when the archive opens
    // (the same from bytes in memory and from a reader).
    struct Index {
        std::vector<ZipEntry> entries;
        std::unordered_map<std::string, std::size_t> by_name;
        std::string comment;
    };

private:
    std::shared_ptr<const std::string> bytes_;
    std::shared_ptr<const void> owner_;  // keeps `data_` alive
    std::string_view data_;
    std::shared_ptr<const ByteReader> reader_;
    std::shared_ptr<const Index> index_;
};

// A new entry for the writer.
struct NewEntry {
    std::string name;  // UTF-8; bit 11 is set when it holds a byte above 0x7F
    std::uint16_t method = ZIP_DEFLATED;  // ZIP_STORED or ZIP_DEFLATED
    int level = 6;
    std::uint16_t dos_date = DOS_DATE_1980;
    std::uint16_t dos_time = DOS_TIME_MIDNIGHT;
    bool large_file = false;  // force ZIP64 sizes
    std::uint32_t external_attributes = 0x81A40000u;
};

// Builds an archive in memory; entries are written in the order added.
class ZipWriter {
public:
    // Takes bytes the writer is done with, in order; its error ends the
    // archive and is passed on unchanged.
    using Sink = std::function<lib::Status(std::string_view)>;

    explicit ZipWriter(std::size_t reserve = 0);
    // A writer that hands its bytes to `sink` as it goes, holding only a
    // small buffer: an entry's data of 64 KiB or more goes to the sink
    // straight from where it lies, never copied into the buffer.
    explicit ZipWriter(Sink sink);

    // Writes a new entry holding `data` (compressed or stored here).
    lib::Status add(const NewEntry& entry, std::string_view data);

    // Copies entry `i` of `src` with its compressed bytes, CRC-32 and sizes
    // unchanged. The name is written as the decoded name in UTF-8; an invalid
    // DOS date and time become 1980-01-01 00:00:00.
    lib::Status raw_copy(const ZipArchive& src, std::size_t i);

    // Writes the central directory and end records, the archive comment
    // (at most 65,535 bytes) last, and hands the buffer back (with a sink:
    // the rest goes to the sink and the result is empty). The writer is
    // empty afterwards.
    lib::Result<std::string> finish(std::string_view comment = {});

private:
    struct Central {
        std::string name;
        std::uint16_t version_made_by;
        std::uint16_t version_needed;
        std::uint16_t flags;
        std::uint16_t method;
        std::uint16_t dos_time;
        std::uint16_t dos_date;
        std::uint32_t crc32;
        std::uint64_t compressed_size;
        std::uint64_t uncompressed_size;
        std::uint64_t offset;
        std::uint16_t internal_attributes;
        std::uint32_t external_attributes;
        std::string extra;  // without a ZIP64 field; the writer adds its own
        std::string comment;
        bool zip64_sizes;  // the sizes went into ZIP64 fields
    };
    lib::Status write_entry(Central c, std::string_view local_extra, std::string_view data,
                            bool descriptor);

    // The offset in the archive of the next byte.
    std::uint64_t position() const { return handed_ + out_.size(); }
    // Hands the buffer to the sink, if any, when it holds at least `least` bytes.
    lib::Status drain(std::size_t least);

    std::string out_;
    std::vector<Central> central_;
    Sink sink_;
    std::uint64_t handed_ = 0;  // bytes already given to the sink
};

}  // namespace pkg
