#pragma once
// A small ZIP builder for tests, written apart from the production writer so
// that it can make what that writer never would: CP437 names, data
// descriptors, wrong CRCs, invalid dates, ZIP64 records on small files,
// encrypted flags, mismatched local headers and entries that share bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testzip {

struct Entry {
    std::string name;                 // name bytes as stored (CP437 unless utf8_flag)
    std::string data;                 // uncompressed content
    std::uint16_t method = 8;         // 0 stored, 8 deflate; any other needs `raw`
    std::optional<std::string> raw;   // compressed bytes as stored, overriding compression
    int level = 6;                    // DEFLATE level of the builder's own compression
    bool utf8_flag = false;           // general-purpose bit 11
    std::uint16_t flags = 0;          // more general-purpose bits (1: encrypted, 0x40 strong)
    std::uint16_t dos_date = 0x5A21;  // 2025-01-01
    std::uint16_t dos_time = 0x6000;  // 12:00:00
    std::string local_extra;          // extra fields of the local header
    std::string central_extra;        // extra fields of the central record
    std::string comment;              // entry comment
    bool data_descriptor = false;     // bit 3: zeros in the local header, descriptor after the data
    bool descriptor_signature = true;
    std::optional<std::uint32_t> crc;          // stated CRC-32 (default: the real one)
    std::optional<std::uint64_t> stated_size;  // stated uncompressed size (default: the real one)
    std::optional<std::uint64_t> stated_compressed;  // stated compressed size in the central record
    bool zip64 = false;               // sizes (and offset) stated in ZIP64 extra fields
    std::optional<std::string> local_name;     // a different name in the local header
    std::optional<std::size_t> same_offset_as;  // central record points at that entry's local header
    std::uint16_t version_made_by = 0x0314;
    std::uint32_t external_attributes = 0x81A40000u;
};

struct Options {
    std::string comment;        // archive comment
    bool zip64_end = false;     // write ZIP64 end record and locator
    std::string prefix;         // bytes before the archive (offsets stay relative to the archive)
    std::optional<std::uint16_t> disk;  // disk number in the end record
};

// The archive bytes.
std::string build(const std::vector<Entry>& entries, const Options& options = {});

// One extra field: id, length, body.
std::string extra_field(std::uint16_t id, std::string_view body);
// Raw DEFLATE data.
std::string deflate(std::string_view data, int level = 6);
std::uint32_t crc32(std::string_view data);

// Little-endian field readers, for looking into archives in tests.
std::uint16_t le16(std::string_view b, std::size_t p);
std::uint32_t le32(std::string_view b, std::size_t p);

// A small Office-like package: [Content_Types].xml, _rels/.rels, a main XML
// part, and two images (one stored, one deflated) of a few KB.
std::vector<Entry> office_entries();

}  // namespace testzip
