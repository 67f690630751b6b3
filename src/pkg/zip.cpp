/*
 * Turns the bytes of a Zip archive into a checked index of entries, unpacks entries from it on
 * demand, and writes new archives. One template, build_index, does the parsing for archives in
 * memory and for those read piecemeal through a ByteReader, and it refuses a file whose entries
 * could be read in two ways. Later reads rely on the offsets it has checked. On the writing side,
 * add and raw_copy each fill a central record and pass it to write_entry, which emits the local
 * header and data and keeps the record. finish turns the kept records into the central directory,
 * so it has to come after the last entry.
 */
#include "pkg/zip.hpp"

#include <algorithm>
#include <climits>
#include <cstring>

#include <zlib.h>

#include "lib/text_fns.hpp"
#include "lib/utf8.hpp"

namespace pkg {

namespace {

#include "pkg/cp437_table.inc"

// Zip numbers are little-endian, so 0x04034b50 stands in the file as the bytes 50 4b 03 04, which
// is "PK" followed by 3 and 4.
constexpr std::uint32_t SIG_LOCAL = 0x04034b50;
constexpr std::uint32_t SIG_CENTRAL = 0x02014b50;
constexpr std::uint32_t SIG_EOCD = 0x06054b50;
constexpr std::uint32_t SIG_EOCD64 = 0x06064b50;
constexpr std::uint32_t SIG_LOCATOR64 = 0x07064b50;
constexpr std::uint32_t SIG_DESCRIPTOR = 0x08074b50;
constexpr std::uint32_t SIG_DIGITAL_SIGNATURE = 0x05054b50;
constexpr std::uint16_t EXTRA_ZIP64 = 0x0001;
// Versions are written as ten times their number: 45 is 4.5, the first to know ZIP64, and 20 is
// 2.0, enough for deflate.
constexpr std::uint16_t VERSION_ZIP64 = 45;
constexpr std::uint16_t VERSION_DEFAULT = 20;
// Unix host, so that the mode bits in the external attributes are read.
constexpr std::uint16_t MADE_BY = (3u << 8) | VERSION_ZIP64;

// Lengths of the fixed part of each record. Names, extra fields and comments follow it and are
// counted by length fields inside it, so a record has to be checked twice: once for this part,
// once for the rest.
constexpr std::size_t LOCAL_LEN = 30;
constexpr std::size_t CENTRAL_LEN = 46;
constexpr std::size_t EOCD_LEN = 22;
constexpr std::size_t EOCD64_LEN = 56;
constexpr std::size_t LOCATOR64_LEN = 20;

// The caller makes sure that both bytes exist. The casts to unsigned char matter where char is
// signed: a byte of 0x80 or more would otherwise become negative and set all the high bits of the
// result. The bytes 34 12 give 0x1234.
std::uint16_t rd16(std::string_view b, std::size_t p) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[p]) |
                                      (static_cast<unsigned char>(b[p + 1]) << 8));
}
std::uint32_t rd32(std::string_view b, std::size_t p) {
    return static_cast<std::uint32_t>(rd16(b, p)) | (static_cast<std::uint32_t>(rd16(b, p + 2)) << 16);
}
std::uint64_t rd64(std::string_view b, std::size_t p) {
    return static_cast<std::uint64_t>(rd32(b, p)) | (static_cast<std::uint64_t>(rd32(b, p + 4)) << 32);
}

// Writes the low 16 bits and drops the rest without a word, so callers check or cap the value
// first. put32 does the same with 32 bits.
void put16(std::string& out, std::uint64_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, std::uint64_t v) {
    put16(out, v & 0xFFFF);
    put16(out, (v >> 16) & 0xFFFF);
}
void put64(std::string& out, std::uint64_t v) {
    put32(out, v & 0xFFFFFFFFu);
    put32(out, v >> 32);
}

lib::Failure invalid(std::string_view what) { return lib::fail(fmt::format("invalid Zip archive: {}", what)); }

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether [start, start + len) lies within a buffer of n bytes.
bool fits(std::uint64_t start, std::uint64_t len, std::uint64_t n) { return start <= n && len <= n - start; }

// The extra-field block without its ZIP64 field. A malformed tail (a field
// running past the end) is kept as it stands.
std::string strip_zip64(const std::string& extra) {
    // write_entry and finish make their own ZIP64 fields from the sizes and offsets they write.
    // One copied along from the source archive would stand beside them with stale numbers.
    std::string out;
    std::size_t p = 0;
    while (p + 4 <= extra.size()) {
        std::uint16_t id = rd16(extra, p);
        std::size_t len = rd16(extra, p + 2);
        if (p + 4 + len > extra.size()) break;
        if (id != EXTRA_ZIP64) out.append(extra, p, 4 + len);
        p += 4 + len;
    }
    out.append(extra, p, std::string::npos);
    return out;
}

// Applies the ZIP64 field of a central record to the saturated values.
void apply_zip64(ZipEntry& e, const std::string& extra) {
    // The ZIP64 field has no labels for its values. It holds, in fixed order, just those whose
    // 32-bit counterpart is 0xFFFFFFFF. If only the offset is saturated, the first 8 bytes are the
    // offset, which is why take skips a value that isn't saturated without moving q.
    std::size_t p = 0;
    while (p + 4 <= extra.size()) {
        std::uint16_t id = rd16(extra, p);
        std::size_t len = rd16(extra, p + 2);
        if (p + 4 + len > extra.size()) return;
        if (id == EXTRA_ZIP64) {
            std::size_t q = p + 4, end = p + 4 + len;
            auto take = [&](std::uint64_t& v) {
                if (v != 0xFFFFFFFFu) return;
                // A field too short for a value leaves it at 0xFFFFFFFF, and the bounds checks in
                // build_index then judge it as it stands.
                if (q + 8 > end) return;
                v = rd64(extra, q);
                q += 8;
            };
            // The order of these three calls is the order of the format; swapping them would
            // assign the numbers to the wrong fields.
            take(e.uncompressed_size);
            take(e.compressed_size);
            take(e.local_header_offset);
            return;
        }
        p += 4 + len;
    }
}

// The flag decides the encoding. Bytes marked as UTF-8 but not valid are replaced rather than
// refused, so two different raw names can decode to the same name; build_index catches that as a
// duplicate.
std::string decode_name(const std::string& raw, std::uint16_t flags) {
    if (flags & ZIP_FLAG_UTF8) return lib::to_utf8_lossy(raw);
    return decode_cp437(raw);
}

// The name readers take an entry name for: a backslash read as '/', without the
// leading '/' and "./" that some writers put in front; none when it is the
// name itself.
std::optional<std::string> reader_name(std::string_view name) {
    // Most names leave here without a copy being made.
    if (name.find('\\') == std::string_view::npos && !name.starts_with('/') && !name.starts_with("./"))
        return std::nullopt;
    std::string out(name);
    std::replace(out.begin(), out.end(), '\\', '/');
    std::string_view rest = out;
    // Prefixes can be stacked, so they are stripped until none is left: ".\/a.xml" becomes
    // ".//a.xml", then "/a.xml", then "a.xml". Only the front is treated; "a/./b" stays as it is.
    for (;;) {
        if (rest.starts_with('/')) rest.remove_prefix(1);
        else if (rest.starts_with("./")) rest.remove_prefix(2);
        else break;
    }
    return std::string(rest);
}

// The name of an entry already in the index that readers take for the same
// part as `name` (content.xml beside /content.xml, word\document.xml beside
// word/document.xml), which a reader and quirepad could then tell apart;
// `aliases` keeps, for each name read otherwise than written, that reading.
std::optional<std::string> reader_alias(const std::string& name,
                                        const std::unordered_map<std::string, std::size_t>& by_name,
                                        std::unordered_map<std::string, std::string>& aliases) {
    // Expects `name` to be in by_name already. Both orders are caught: after "/content.xml",
    // aliases maps "content.xml" to it, so a later "content.xml" is found there; after
    // "content.xml", a later "/content.xml" is found through by_name. A reading always differs
    // from the name it came from, so an entry can't match itself.
    std::optional<std::string> read = reader_name(name);
    const std::string& key = read ? *read : name;
    if (!aliases.empty())
        if (auto it = aliases.find(key); it != aliases.end()) return it->second;
    if (!read) return std::nullopt;
    if (by_name.contains(*read)) return *read;
    aliases.emplace(std::move(*read), name);
    return std::nullopt;
}

// zlib sets msg for some failures only; for the others the bare code is all there is to show.
std::string zlib_message(const z_stream& zs, int rc) {
    if (zs.msg) return zs.msg;
    return fmt::format("zlib error {}", rc);
}

}  // namespace

// The date packs years since 1980 in 7 bits, the month in 4 and the day in 5; the time packs hours
// in 5 bits, minutes in 6 and half seconds in 5. The date 0x5A21 is 45, 1, 1, hence 1 January
// 2025. A date of 0 fails, since its month is 0.
bool valid_dos_datetime(std::uint16_t dos_date, std::uint16_t dos_time) {
    unsigned year = 1980u + (dos_date >> 9);
    unsigned month = (dos_date >> 5) & 0x0F;
    unsigned day = dos_date & 0x1F;
    unsigned hour = dos_time >> 11;
    unsigned minute = (dos_time >> 5) & 0x3F;
    unsigned seconds2 = dos_time & 0x1F;
    if (month < 1 || month > 12 || day < 1) return false;
    static constexpr unsigned DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    unsigned last = DAYS[month - 1];
    // The 7-bit year reaches 2107, so the century rule counts: 2000 has a 29 February and 2100 has
    // none.
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) last = 29;
    if (day > last) return false;
    // Seconds are stored halved, so 30 means 60 and is still let through, while 31 is not.
    return hour <= 23 && minute <= 59 && seconds2 <= 30;
}

std::string decode_cp437(std::string_view raw) {
    // Code page 437 and UTF-8 agree on ASCII, which is what names mostly are.
    if (std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(raw);
    std::string out;
    out.reserve(raw.size());
    // The unsigned cast keeps bytes from 0x80 up from becoming negative indexes. Such characters
    // take more than one byte in UTF-8, so the string may outgrow its reservation.
    for (char c : raw) lib::append_utf8(out, CP437_TO_UNICODE[static_cast<unsigned char>(c)]);
    return out;
}

// ---------------------------------------------------------------- reader

ZipArchive::ZipArchive()
    : bytes_(std::make_shared<const std::string>()), index_(std::make_shared<const Index>()) {}

// `bytes` must not be null. The view points into the string that the shared pointer owns, and
// moving the pointer doesn't move the string, so the view made first stays valid. open_view gets a
// copy of the pointer as owner.
lib::Result<ZipArchive> ZipArchive::open(std::shared_ptr<const std::string> bytes) {
    std::string_view view = *bytes;
    ZipArchive a = QP_TRY(open_view(bytes, view));
    a.bytes_ = std::move(bytes);
    return a;
}

namespace {

// The archive's bytes as the index reads them. `at(p, len)` gives the `len`
// bytes at `p`, which the caller has checked lie inside the file; a view
// stays valid until the next call. A failed read gives zeros and is reported
// by `status()`, which the index checks before it trusts what it read.
struct MemorySource {
    std::string_view b;
    std::uint64_t size() const { return b.size(); }
    // substr would quietly shorten a view that runs past the end, and the rd functions would then
    // read outside it; hence the callers' check with fits.
    std::string_view at(std::uint64_t p, std::size_t len) const { return b.substr(static_cast<std::size_t>(p), len); }
    lib::Status status() const { return {}; }
};

// Reads a file through two windows, so the central directory, read in
// order, and the local headers it points to, read in order between its
// records, each cost one read per window rather than one per field: a
// single window would be refilled twice per entry.
class ReaderSource {
public:
    // The reader is held by reference, so it must outlive this object, and its size is asked for
    // once: the file is taken not to change length while it is indexed.
    explicit ReaderSource(const ByteReader& reader) : reader_(reader), n_(reader.size()) {}
    std::uint64_t size() const { return n_; }
    std::string_view at(std::uint64_t p, std::size_t len) {
        for (std::size_t k = 0; k < 2; ++k) {
            Window& w = windows_[k];
            // The window must hold the whole request, not just its start. The subtractions come
            // after p >= w.start, so they can't wrap.
            if (w.filled && p >= w.start && p - w.start <= w.bytes.size() &&
                len <= w.bytes.size() - (p - w.start)) {
                last_ = k;
                return std::string_view(w.bytes).substr(static_cast<std::size_t>(p - w.start), len);
            }
        }
        // On a miss the window that did not serve the last call is refilled, so the other one
        // keeps its place in the file. last_ starts at 1, which makes the first miss fill window
        // 0.
        last_ = 1 - last_;
        Window& w = windows_[last_];
        // A request longer than the window widens it: the search for the end record may ask for
        // 65557 bytes, more than the 65536 of kWindow. Near the end of the file the window shrinks
        // to what is left, still at least len because the caller has checked the range.
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(std::max(len, kWindow), n_ - p));
        w.bytes.assign(take, '\0');
        w.start = p;
        w.filled = true;
        // After the first failure nothing more is read. Later windows are zeros, and the first
        // error is the one that status() reports.
        if (!error_) {
            auto read = reader_.read_at(p, w.bytes.data(), take);
            if (!read) {
                error_ = std::move(read).error();
                w.bytes.assign(take, '\0');
            }
        }
        return std::string_view(w.bytes).substr(0, len);
    }
    lib::Status status() const {
        if (error_) return lib::fail(*error_);
        return {};
    }

private:
    static constexpr std::size_t kWindow = 64 * 1024;
    struct Window {
        std::uint64_t start = 0;
        std::string bytes;
        bool filled = false;
    };
    const ByteReader& reader_;
    std::uint64_t n_;
    Window windows_[2];
    std::size_t last_ = 1;
    std::optional<lib::ErrorChain> error_;
};

// Works from the back of the file: the end record, its ZIP64 counterpart if there is one, the
// central directory, and each entry's local header. Nothing is returned unless every check passes.
// A failed read comes back as zeros, which look like a damaged archive, so src.status() is asked
// before a mismatch is blamed on the file.
template <class Source>
lib::Result<std::shared_ptr<const ZipArchive::Index>> build_index(Source& src) {
    const std::uint64_t n = src.size();
    auto r32 = [&](std::uint64_t p) { return rd32(src.at(p, 4), 0); };
    auto r64 = [&](std::uint64_t p) { return rd64(src.at(p, 8), 0); };

    // End of central directory: the last signature whose comment fits.
    if (n < EOCD_LEN) return invalid("Could not find EOCD");
    std::optional<std::size_t> eocd;
    // The archive comment has at most 65535 bytes, so the end record can't begin earlier than
    // this. In a file of 100000 bytes the search covers offsets from 100000 - 22 - 65535 = 34443
    // on.
    const std::uint64_t lowest = n - EOCD_LEN > 0xFFFF ? n - EOCD_LEN - 0xFFFF : 0;
    const std::string_view t = src.at(lowest, static_cast<std::size_t>(n - lowest));
    // The condition lowers p before the body runs, so the first position tried is t.size() - 22
    // and the last is 0. A file of exactly 22 bytes gets one try.
    for (std::size_t p = t.size() - EOCD_LEN + 1; p-- > 0;) {
        if (rd32(t, p) == SIG_EOCD && p + EOCD_LEN + rd16(t, p + 20) <= t.size()) {
            eocd = p;
            break;
        }
    }
    if (!eocd) {
        QP_CHECK(src.status());
        return invalid("Could not find EOCD");
    }
    const std::uint64_t ep = lowest + *eocd;
    // All that is needed from t is copied out here, the comment included, because the next src.at
    // call may refill the window that t points into.
    std::uint64_t disk = rd16(t, *eocd + 4);
    std::uint64_t cd_disk = rd16(t, *eocd + 6);
    std::uint64_t count = rd16(t, *eocd + 10);
    std::uint64_t cd_size = rd32(t, *eocd + 12);
    std::uint64_t cd_offset = rd32(t, *eocd + 16);
    std::string comment(t.substr(*eocd + EOCD_LEN, rd16(t, *eocd + 20)));
    std::uint64_t cd_limit = ep;  // the central directory ends before this

    // A ZIP64 locator, when present, stands directly before the end record. Its record then
    // replaces all the values read above, not just the saturated ones.
    if (ep >= LOCATOR64_LEN && r32(ep - LOCATOR64_LEN) == SIG_LOCATOR64) {
        const std::uint64_t lp = ep - LOCATOR64_LEN;
        // The first number is the disk that holds the ZIP64 record, the second the count of disks,
        // where both 0 and 1 pass for a single file.
        if (r32(lp + 4) != 0 || r32(lp + 16) > 1) {
            QP_CHECK(src.status());
            return invalid("Support for multi-disk files is not implemented");
        }
        std::uint64_t p64 = r64(lp + 8);
        // The record has to end at or before the locator. p64 comes straight from the file and may
        // be any 64-bit number, which fits handles without adding it to anything.
        if (!(fits(p64, EOCD64_LEN, lp) && r32(p64) == SIG_EOCD64)) {
            QP_CHECK(src.status());
            // The record right before the locator: data stands in front of
            // the archive, and readers don't agree on what it holds.
            if (lp >= EOCD64_LEN && r32(lp - EOCD64_LEN) == SIG_EOCD64) return invalid(ZIP_MOVED_DIRECTORY);
            return invalid("Could not find ZIP64 end of central directory record");
        }
        disk = r32(p64 + 16);
        cd_disk = r32(p64 + 20);
        count = r64(p64 + 32);
        cd_size = r64(p64 + 40);
        cd_offset = r64(p64 + 48);
        // The directory now has to end before the ZIP64 record rather than before the end record.
        cd_limit = p64;
    }
    QP_CHECK(src.status());
    if (disk != 0 || cd_disk != 0) return invalid("Support for multi-disk files is not implemented");
    // Also keeps cd_limit - cd_size below from wrapping around.
    if (cd_size > cd_limit) return invalid("Invalid Central Directory header");

    // The central directory must end where the end records begin (only a
    // digital signature may stand between). Anywhere else, bytes stand in
    // front of the archive or a second archive follows a first: readers
    // then disagree on which entries the file holds (most take the last
    // archive, the stated offsets lead into the first), so the file is
    // refused rather than read or saved as the wrong one.
    const std::uint64_t cd_start = cd_offset;
    // An empty archive has no record to look at, so a count of 0 skips the signature test.
    bool at_stated = fits(cd_offset, cd_size, cd_limit) &&
                     (count == 0 || (cd_offset + 4 <= n && r32(cd_offset) == SIG_CENTRAL));
    if (!at_stated) {
        QP_CHECK(src.status());
        // Where the directory would start if it ended right at the end records. Take a 200-byte
        // directory stated at 500 with 100 bytes put in front of the archive: the end record moves
        // from 700 to 800, and 800 - 200 = 600 lies past 500, so a record signature there tells a
        // moved directory from a broken one.
        const std::uint64_t actual = cd_limit - cd_size;
        if (actual > cd_offset && (count == 0 || (actual + 4 <= n && r32(actual) == SIG_CENTRAL)))
            return invalid(ZIP_MOVED_DIRECTORY);
        return invalid("Invalid Central Directory header");
    }
    // at_stated has shown that the directory ends at or before cd_limit, so the gap can't be
    // negative. A signature record is 4 bytes of signature, 2 of length and then its data, and
    // must fill the gap exactly: a gap of 70 bytes needs a stated length of 64.
    if (const std::uint64_t gap_start = cd_offset + cd_size; gap_start != cd_limit) {
        const std::uint64_t gap = cd_limit - gap_start;
        const bool signature = gap >= 6 && r32(gap_start) == SIG_DIGITAL_SIGNATURE &&
                               rd16(src.at(gap_start + 4, 2), 0) == gap - 6;
        QP_CHECK(src.status());
        if (!signature) return invalid(ZIP_MOVED_DIRECTORY);
    }
    const std::uint64_t cd_end = cd_start + cd_size;
    // Must come before the reservations below, which would otherwise allocate for whatever count
    // the file claims. A record takes at least 46 bytes, so a directory of 460 bytes can hold 10
    // entries at most.
    if (count > cd_size / CENTRAL_LEN) return invalid("Invalid Central Directory header");

    auto index = std::make_shared<ZipArchive::Index>();
    // The names that stand for another: the name readers take each for.
    std::unordered_map<std::string, std::string> aliases;
    index->comment = std::move(comment);
    index->entries.reserve(count);
    index->by_name.reserve(count);
    std::uint64_t p = cd_start;
    for (std::uint64_t k = 0; k < count; ++k) {
        if (!fits(p, CENTRAL_LEN, cd_end)) return invalid("Invalid Central Directory header");
        const std::string_view c = src.at(p, CENTRAL_LEN);
        if (rd32(c, 0) != SIG_CENTRAL) {
            QP_CHECK(src.status());
            return invalid("Invalid Central Directory header");
        }
        // The fixed fields are copied before the next src.at call, which may end the view c.
        ZipEntry e;
        e.version_made_by = rd16(c, 4);
        e.version_needed = rd16(c, 6);
        e.flags = rd16(c, 8);
        e.method = rd16(c, 10);
        e.dos_time = rd16(c, 12);
        e.dos_date = rd16(c, 14);
        e.crc32 = rd32(c, 16);
        e.compressed_size = rd32(c, 20);
        e.uncompressed_size = rd32(c, 24);
        std::size_t name_len = rd16(c, 28), extra_len = rd16(c, 30), comment_len = rd16(c, 32);
        e.internal_attributes = rd16(c, 36);
        e.external_attributes = rd32(c, 38);
        e.local_header_offset = rd32(c, 42);
        if (!fits(p + CENTRAL_LEN, name_len + extra_len + comment_len, cd_end))
            return invalid("Invalid Central Directory header");
        const std::string_view v = src.at(p + CENTRAL_LEN, name_len + extra_len + comment_len);
        e.raw_name = std::string(v.substr(0, name_len));
        e.central_extra = std::string(v.substr(name_len, extra_len));
        e.comment = std::string(v.substr(name_len + extra_len, comment_len));
        p += CENTRAL_LEN + name_len + extra_len + comment_len;
        // Has to run before the sizes and the offset are used below; until then they may still be
        // the 0xFFFFFFFF markers.
        apply_zip64(e, e.central_extra);
        e.name = decode_name(e.raw_name, e.flags);
        // The position stored is the one that push_back gives the entry at the end of this round.
        // A failure in between drops the whole index, so the two can't drift apart. Names are
        // compared as decoded, since that is how they are looked up.
        if (!index->by_name.emplace(e.name, index->entries.size()).second)
            return invalid(fmt::format("duplicate file name {}", lib::escape_controls(e.name)));
        if (std::optional<std::string> other = reader_alias(e.name, index->by_name, aliases))
            return invalid(fmt::format("duplicate file name {} (also stored as {})", lib::escape_controls(e.name),
                                       lib::escape_controls(*other)));

        // The local header: where the data begins, and that it names the
        // same file as the central record.
        const std::uint64_t lh = e.local_header_offset;
        // The offset is still unchecked input here; everything read through it below depends on
        // this test and the next one.
        if (!fits(lh, LOCAL_LEN, n)) return invalid("Invalid local file header");
        const std::string_view l = src.at(lh, LOCAL_LEN);
        if (rd32(l, 0) != SIG_LOCAL) {
            QP_CHECK(src.status());
            return invalid("Invalid local file header");
        }
        std::size_t lname = rd16(l, 26), lextra = rd16(l, 28);
        if (!fits(lh + LOCAL_LEN, lname + lextra, n)) return invalid("Invalid local file header");
        const std::string_view lv = src.at(lh + LOCAL_LEN, lname + lextra);
        // Compared as raw bytes, before any decoding, so that two spellings that decode alike
        // still count as different.
        if (lv.substr(0, lname) != e.raw_name) {
            QP_CHECK(src.status());
            return invalid(fmt::format(
                "header inconsistency detected: local file name differs from the central directory for {}",
                lib::escape_controls(e.name)));
        }
        e.local_extra = std::string(lv.substr(lname, lextra));
        // The lengths come from the local header because its extra field may differ in length from
        // the central one. A header at 0 with an 11-byte name and 28 bytes of extra field puts the
        // data at 30 + 11 + 28 = 69. The sizes and CRC of the local header are not read: they may
        // be zero there when a data descriptor follows the data.
        e.data_start = lh + LOCAL_LEN + lname + lextra;
        e.local_header_offset = lh;
        // raw_data and read cut by these numbers without checking again. This also keeps
        // data_start + compressed_size from overflowing in the ranges below.
        if (!fits(e.data_start, e.compressed_size, n))
            return invalid(fmt::format("data of {} lies outside the file", lib::escape_controls(e.name)));
        index->entries.push_back(std::move(e));
    }

    // Every entry's header and data must own their bytes: overlapping
    // entries let one compressed block count many times over.
    struct Range {
        // Half-open: `end` is the first byte after the range, so an entry may begin exactly where
        // the one before it ends.
        std::uint64_t start, end;
        std::size_t entry;  // SIZE_MAX for the central directory
    };
    std::vector<Range> ranges;
    ranges.reserve(index->entries.size() + 1);
    for (std::size_t i = 0; i < index->entries.size(); ++i) {
        const ZipEntry& e = index->entries[i];
        ranges.push_back({e.local_header_offset, e.data_start + e.compressed_size, i});
    }
    if (cd_size) ranges.push_back({cd_start, cd_end, SIZE_MAX});
    // Once sorted by start, comparing neighbours is enough, because if any two ranges overlap,
    // some neighbouring pair does too. After [0, 100) a range starting at 100 passes and one
    // starting at 99 is refused.
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& c) { return a.start < c.start; });
    auto label = [&](std::size_t i) {
        return i == SIZE_MAX ? std::string("the central directory")
                            : lib::escape_controls(index->entries[i].name);
    };
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        if (ranges[i].start < ranges[i - 1].end)
            return invalid(fmt::format("entries {} and {} overlap", label(ranges[i - 1].entry),
                                       label(ranges[i].entry)));
    }

    // A read that failed late may have left zeros in names or extra fields without tripping a
    // check, so the index is given out only after this.
    QP_CHECK(src.status());
    return std::shared_ptr<const ZipArchive::Index>(std::move(index));
}

}  // namespace


// `owner` does nothing but keep the memory behind `view` alive for as long as the archive needs
// it. reader_ stays null, which is how the other methods tell an archive in memory from one behind
// a reader.
lib::Result<ZipArchive> ZipArchive::open_view(std::shared_ptr<const void> owner, std::string_view view) {
    MemorySource src{view};
    ZipArchive a;
    a.index_ = QP_TRY(build_index(src));
    a.owner_ = std::move(owner);
    a.data_ = view;
    return a;
}

// The source and its windows last only for this call. The archive keeps the reader itself, which
// must not be null, and read goes back to it for the data.
lib::Result<ZipArchive> ZipArchive::open_reader(std::shared_ptr<const ByteReader> reader) {
    ReaderSource src{*reader};
    ZipArchive a;
    a.index_ = QP_TRY(build_index(src));
    a.reader_ = std::move(reader);
    return a;
}

// Matches the decoded name exactly; "/a.xml" and "a.xml" are different names here, although
// build_index lets no archive hold both.
std::optional<std::size_t> ZipArchive::index_of(std::string_view name) const {
    auto it = index_->by_name.find(std::string(name));
    if (it == index_->by_name.end()) return std::nullopt;
    return it->second;
}

lib::Result<std::size_t> ZipArchive::by_name(std::string_view name) const {
    auto i = index_of(name);
    if (!i) return lib::fail("specified file not found in archive");
    return *i;
}

// Gives the bytes as stored, still compressed. Behind a reader there is nothing in memory to point
// to, so an empty view does not mean an empty entry there. The view lives only as long as the
// memory that the archive was opened on.
std::string_view ZipArchive::raw_data(std::size_t i) const {
    if (reader_) return {};
    const ZipEntry& e = entry(i);
    return data_.substr(e.data_start, e.compressed_size);
}

// Gives the unpacked entry, at most `limit` bytes of it. Stopping at the limit is a success: the
// first bytes are returned, `truncated` is set if given, and the CRC is not checked, since it
// covers the whole content. `reserve_cap` bounds only the first allocation, not the result.
lib::Result<std::string> ZipArchive::read(std::size_t i, std::uint64_t limit, bool* truncated,
                                          std::uint64_t reserve_cap) const {
    const ZipEntry& e = entry(i);
    if (truncated) *truncated = false;
    if (e.flags & (ZIP_FLAG_ENCRYPTED | ZIP_FLAG_STRONG_ENCRYPTION))
        return lib::fail("unsupported Zip archive: Password required to decrypt file");
    std::string_view in = raw_data(i);
    // Taken from the index rather than from `in`, which is empty behind a reader.
    const std::uint64_t in_size = e.compressed_size;
    std::string out;
    if (e.method == ZIP_STORED) {
        if (reader_) {
            out.resize(static_cast<std::size_t>(std::min(in_size, limit)));
            QP_CHECK(reader_->read_at(e.data_start, out.data(), out.size()));
        } else {
            out.assign(in.substr(0, static_cast<std::size_t>(std::min(in_size, limit))));
        }
        if (in_size > limit) {
            if (truncated) *truncated = true;
            return out;
        }
    } else if (e.method == ZIP_DEFLATED) {
        // A little slack past the declared size lets inflate report the
        // stream's end without a regrowth that would double the buffer.
        out.reserve(std::min({e.uncompressed_size, reserve_cap, limit}) + 64);
        z_stream zs{};
        // Negative window bits mean raw deflate, without the zlib header and checksum, which is
        // how Zip stores it.
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return lib::fail("i/o error: zlib could not start");
        // Frees zlib's state on each of the returns below, early ones included.
        struct End {
            z_stream* z;
            ~End() { inflateEnd(z); }
        } end{&zs};
        // Through a reader the data comes in bounded chunks, never whole.
        std::string chunk;
        std::uint64_t in_pos = 0;
        std::size_t produced = 0;
        for (;;) {
            // out.size() is the room made so far and produced the part of it filled. If limit
            // bytes are out and zlib has not yet reported the end of the stream, the result counts
            // as truncated.
            if (produced == out.size()) {
                if (produced >= limit) {
                    if (truncated) *truncated = true;
                    return out;
                }
                // Fill the reservation first; only then grow geometrically.
                std::size_t want = out.capacity() > out.size()
                                       ? out.capacity()
                                       : out.size() + std::max<std::size_t>(out.size(), 64 * 1024);
                // Growth doubles the buffer, or adds 64 KiB if that is more: a full buffer of 1000
                // bytes goes to 66536. The limit caps it, so out never exceeds it.
                out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(want, limit)));
            }
            // Refilled only once zlib has used up all it was given, because next_in still points
            // into chunk until then.
            if (zs.avail_in == 0 && in_pos < in_size) {
                const char* from = nullptr;
                std::size_t len = 0;
                if (reader_) {
                    len = static_cast<std::size_t>(std::min<std::uint64_t>(in_size - in_pos, 1u << 20));
                    chunk.resize(len);
                    QP_CHECK(reader_->read_at(e.data_start + in_pos, chunk.data(), len));
                    from = chunk.data();
                } else {
                    // avail_in is a 32-bit count on common platforms, so even data already in
                    // memory is handed over in pieces of 1 GiB at most.
                    len = static_cast<std::size_t>(std::min<std::uint64_t>(in_size - in_pos, 1u << 30));
                    from = in.data() + in_pos;
                }
                zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(from));
                zs.avail_in = static_cast<uInt>(len);
                in_pos += len;
            }
            std::size_t room = std::min<std::size_t>(out.size() - produced, 1u << 30);
            zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
            zs.avail_out = static_cast<uInt>(room);
            int rc = inflate(&zs, Z_NO_FLUSH);
            produced += room - zs.avail_out;
            if (rc == Z_STREAM_END) break;
            // Z_BUF_ERROR means that no progress was possible. With all input used up, more room
            // wouldn't help, so the stream was cut short.
            if (rc == Z_BUF_ERROR && zs.avail_in == 0 && in_pos == in_size)
                return lib::fail("i/o error: unexpected end of deflate stream");
            // Any other Z_BUF_ERROR is no failure: the next round brings more room or more input.
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                return lib::fail(fmt::format("i/o error: corrupt deflate stream: {}", zlib_message(zs, rc)));
        }
        // Cuts off the room that was never filled, which would otherwise be counted in the CRC.
        out.resize(produced);
        if (out.size() > limit) {
            out.resize(limit);
            if (truncated) *truncated = true;
            return out;
        }
    } else {
        return lib::fail(fmt::format("compression method not supported: {}", e.method));
    }
    // Reached only with the complete content, whichever method stored it.
    if (crc32_z(0, reinterpret_cast<const Bytef*>(out.data()), out.size()) != e.crc32)
        return lib::fail("Invalid checksum");
    // A header may declare far more than the data holds; don't keep the
    // reservation it bought.
    if (out.capacity() > 2 * out.size() + 4096) out.shrink_to_fit();
    return out;
}

// ---------------------------------------------------------------- writer

ZipWriter::ZipWriter(std::size_t reserve) { out_.reserve(reserve); }

namespace {
// With a sink, output is gathered until it reaches 1 MiB and then handed on. Data of 64 KiB or
// more skips the buffer, which saves copying it.
constexpr std::size_t SINK_BUFFER = 1u << 20;
constexpr std::size_t SINK_DIRECT = 64u << 10;
}  // namespace

// Reserves past the mark because an entry is appended first and the size looked at afterwards.
ZipWriter::ZipWriter(Sink sink) : sink_(std::move(sink)) { out_.reserve(SINK_BUFFER + 4096); }

// Hands the buffer to the sink once it holds `least` bytes; 0 means whatever is there. Without a
// sink it does nothing, and out_ grows into the whole archive. handed_ rises by what out_ loses,
// so offsets go on counting from the start of the archive.
lib::Status ZipWriter::drain(std::size_t least) {
    if (!sink_ || out_.size() < least || out_.empty()) return {};
    QP_CHECK(sink_(out_));
    handed_ += out_.size();
    out_.clear();
    return {};
}

namespace {

// Compresses to raw deflate, the form that read expects. Small input normally finishes in the
// first branch; otherwise the loop carries on with the same zlib state and the output made so far.
lib::Result<std::string> deflate_all(std::string_view data, int level) {
    z_stream zs{};
    if (deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return lib::fail("i/o error: zlib could not start");
    struct End {
        z_stream* z;
        ~End() { deflateEnd(z); }
    } end{&zs};
    std::string out;
    std::size_t in_pos = 0, produced = 0;
    // A part below 1 GiB goes in one call into a buffer of zlib's bound,
    // which is never filled with zeros first: the compressed bytes are
    // usually a small share of it. The loop below only finishes a stream
    // that outgrew the bound, or a larger part.
    if (data.size() < (1u << 30)) {
        int rc = Z_OK;
        // The value returned from the callback becomes the string's length, so the unused part of
        // the buffer is never exposed.
        out.resize_and_overwrite(deflateBound(&zs, static_cast<uLong>(data.size())), [&](char* buf, std::size_t n) {
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
            zs.avail_in = static_cast<uInt>(data.size());
            zs.next_out = reinterpret_cast<Bytef*>(buf);
            zs.avail_out = static_cast<uInt>(n);
            // All input first, then the finish: the same calls, and so the
            // same bytes, as the chunked loop below makes.
            rc = deflate(&zs, Z_NO_FLUSH);
            // Z_BUF_ERROR here says only that the first call had nothing it could do, so the
            // finish is still tried.
            if (rc == Z_OK || rc == Z_BUF_ERROR) rc = deflate(&zs, Z_FINISH);
            return n - zs.avail_out;
        });
        // Tells the loop below that all input has been handed over. Anything zlib hasn't used yet
        // is still in zs.next_in and zs.avail_in.
        in_pos = data.size();
        produced = out.size();
        if (rc == Z_STREAM_END) return out;
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            return lib::fail(fmt::format("i/o error: deflate failed: {}", zlib_message(zs, rc)));
    } else {
        out.resize(data.size() + (1u << 20));
    }
    for (;;) {
        if (zs.avail_in == 0 && in_pos < data.size()) {
            std::size_t chunk = std::min<std::size_t>(data.size() - in_pos, 1u << 30);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + in_pos));
            zs.avail_in = static_cast<uInt>(chunk);
            in_pos += chunk;
        }
        // Grows by half, or by 64 KiB if that is more: 100000 bytes become 165536.
        if (produced == out.size()) out.resize(out.size() + std::max<std::size_t>(out.size() / 2, 64 * 1024));
        std::size_t room = std::min<std::size_t>(out.size() - produced, 1u << 30);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        zs.avail_out = static_cast<uInt>(room);
        // Z_FINISH may be given only when zlib has taken in the last chunk completely, and then on
        // each call until Z_STREAM_END. Both hold, as in_pos and avail_in no longer change once
        // the input is used up.
        int rc = deflate(&zs, in_pos == data.size() && zs.avail_in == 0 ? Z_FINISH : Z_NO_FLUSH);
        produced += room - zs.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            return lib::fail(fmt::format("i/o error: deflate failed: {}", zlib_message(zs, rc)));
    }
    out.resize(produced);
    return out;
}

// crc32_z takes a size_t length, so large data needs no splitting here.
std::uint32_t crc_of(std::string_view data) {
    return static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

}  // namespace

// Packs the data before anything is written, so a failure to compress leaves the archive as it
// was. A name added twice is written twice, and build_index would refuse the result.
lib::Status ZipWriter::add(const NewEntry& entry, std::string_view data) {
    if (entry.method != ZIP_STORED && entry.method != ZIP_DEFLATED)
        return lib::fail(fmt::format("compression method not supported: {}", entry.method));
    std::string packed;
    std::string_view body = data;
    if (entry.method == ZIP_DEFLATED) {
        packed = QP_TRY(deflate_all(data, entry.level));
        body = packed;
    }
    Central c{};
    c.name = entry.name;
    c.version_made_by = MADE_BY;
    c.version_needed = VERSION_DEFAULT;
    // Without the flag a reader takes the name for code page 437, so a name beyond ASCII has to be
    // given in UTF-8.
    c.flags = is_ascii(entry.name) ? 0 : ZIP_FLAG_UTF8;
    c.method = entry.method;
    c.dos_time = entry.dos_time;
    c.dos_date = entry.dos_date;
    // The CRC and the uncompressed size describe the content before packing, which is what read
    // compares after unpacking; only compressed_size is about the body.
    c.crc32 = crc_of(data);
    c.compressed_size = body.size();
    c.uncompressed_size = data.size();
    c.internal_attributes = 0;
    c.external_attributes = entry.external_attributes;
    c.zip64_sizes = entry.large_file;
    return write_entry(std::move(c), {}, body, false);
}

// Copies an entry without unpacking it, so methods that read can't unpack and encrypted entries
// pass through as well. The source must be in memory, because raw_data gives nothing for one
// behind a reader.
lib::Status ZipWriter::raw_copy(const ZipArchive& src, std::size_t i) {
    if (src.over_reader()) return lib::fail("internal error: an archive read from disk can't be copied raw");
    const ZipEntry& e = src.entry(i);
    Central c{};
    // The decoded name is written, not the raw bytes: a name stored in code page 437 comes out as
    // UTF-8, with the flag set below to match.
    c.name = e.name;
    c.version_made_by = e.version_made_by;
    c.version_needed = e.version_needed;
    // Encryption bits stay, or the data can no longer be decrypted; the
    // compression option bits describe the unchanged data. A traditionally
    // encrypted entry that had a data descriptor checks its password against
    // the time rather than the CRC, so it keeps the descriptor too.
    const bool descriptor = (e.flags & ZIP_FLAG_DATA_DESCRIPTOR) && e.encrypted();
    // An unencrypted entry loses its descriptor flag because write_entry puts the CRC and sizes in
    // the local header instead.
    c.flags = static_cast<std::uint16_t>((e.flags & (ZIP_FLAG_ENCRYPTED | 0x0002 | 0x0004 | ZIP_FLAG_STRONG_ENCRYPTION)) |
                                         (descriptor ? ZIP_FLAG_DATA_DESCRIPTOR : 0) |
                                         (is_ascii(e.name) ? 0 : ZIP_FLAG_UTF8));
    c.method = e.method;
    if (valid_dos_datetime(e.dos_date, e.dos_time)) {
        c.dos_date = e.dos_date;
        c.dos_time = e.dos_time;
    } else {
        c.dos_date = DOS_DATE_1980;
        c.dos_time = DOS_TIME_MIDNIGHT;
    }
    c.crc32 = e.crc32;
    c.compressed_size = e.compressed_size;
    c.uncompressed_size = e.uncompressed_size;
    c.internal_attributes = e.internal_attributes;
    c.external_attributes = e.external_attributes;
    c.extra = strip_zip64(e.central_extra);
    c.comment = e.comment;
    // Whether ZIP64 is needed is decided anew by write_entry from the actual sizes, whatever the
    // source used.
    c.zip64_sizes = false;
    return write_entry(std::move(c), strip_zip64(e.local_extra), src.raw_data(i), descriptor);
}

// Both add and raw_copy end here. Everything that can be refused is checked before the first byte
// goes out. `data` must have exactly compressed_size bytes, or the offsets and sizes written would
// not match the file.
lib::Status ZipWriter::write_entry(Central c, std::string_view local_extra, std::string_view data,
                                   bool descriptor) {
    if (c.name.size() > 0xFFFF) return lib::fail("File name must be less than 64KiB");
    if (c.comment.size() > 0xFFFF) return lib::fail("File comment must be less than 64KiB");
    c.zip64_sizes = c.zip64_sizes || c.compressed_size > ZIP32_LIMIT || c.uncompressed_size > ZIP32_LIMIT;
    if (c.zip64_sizes) c.version_needed = std::max(c.version_needed, VERSION_ZIP64);
    // The ZIP64 field takes 20 bytes: 2 for the id, 2 for the length and 8 for each size.
    const std::size_t local_extra_len = local_extra.size() + (c.zip64_sizes ? 20 : 0);
    if (local_extra_len > 0xFFFF) return lib::fail("Extra data field would be longer than allowed");
    // Taken before the header is appended, since the central record has to point at its first
    // byte.
    c.offset = position();

    std::string& o = out_;
    put32(o, SIG_LOCAL);
    put16(o, c.version_needed);
    put16(o, c.flags);
    put16(o, c.method);
    put16(o, c.dos_time);
    put16(o, c.dos_date);
    put32(o, descriptor ? 0 : c.crc32);
    // The marker value sends readers to the ZIP64 field. There the uncompressed size comes first,
    // while the plain header puts the compressed size first.
    if (c.zip64_sizes) {
        put32(o, 0xFFFFFFFFu);
        put32(o, 0xFFFFFFFFu);
    } else {
        put32(o, descriptor ? 0 : c.compressed_size);
        put32(o, descriptor ? 0 : c.uncompressed_size);
    }
    put16(o, c.name.size());
    put16(o, local_extra_len);
    o += c.name;
    if (c.zip64_sizes) {
        put16(o, EXTRA_ZIP64);
        put16(o, 16);
        put64(o, descriptor ? 0 : c.uncompressed_size);
        put64(o, descriptor ? 0 : c.compressed_size);
    }
    o += local_extra;
    if (sink_ && data.size() >= SINK_DIRECT) {
        // The header is still in the buffer and must reach the sink ahead of the data, or the
        // archive would be out of order.
        QP_CHECK(drain(0));
        QP_CHECK(sink_(data));
        handed_ += data.size();
    } else {
        o += data;
    }
    // Repeats after the data what the local header left as zeros. The sizes here are 8 bytes wide
    // if the entry has a ZIP64 field and 4 otherwise, compressed first.
    if (descriptor) {
        put32(o, SIG_DESCRIPTOR);
        put32(o, c.crc32);
        if (c.zip64_sizes) {
            put64(o, c.compressed_size);
            put64(o, c.uncompressed_size);
        } else {
            put32(o, c.compressed_size);
            put32(o, c.uncompressed_size);
        }
    }
    // Last, so that an entry whose data could not be handed over never gets into the directory.
    central_.push_back(std::move(c));
    return drain(SINK_BUFFER);
}

// Writes the directory and the end records. Without a sink the result is the whole archive; with
// one, everything has gone to the sink and the string returned is empty.
lib::Result<std::string> ZipWriter::finish(std::string_view comment) {
    if (comment.size() > 0xFFFF) return lib::fail("Archive comment must be less than 64KiB");
    std::string& o = out_;
    const std::uint64_t cd_start = position();
    for (const Central& c : central_) {
        const bool big_offset = c.offset > ZIP32_LIMIT;
        std::string zip64;
        // The field holds only the values that are saturated below, in the order in which
        // apply_zip64 takes them. An entry with small sizes but a large offset gets 8 bytes of
        // body, 12 with the id and length.
        if (c.zip64_sizes || big_offset) {
            std::string body;
            if (c.zip64_sizes) {
                put64(body, c.uncompressed_size);
                put64(body, c.compressed_size);
            }
            if (big_offset) put64(body, c.offset);
            put16(zip64, EXTRA_ZIP64);
            put16(zip64, body.size());
            zip64 += body;
        }
        const std::size_t extra_len = zip64.size() + c.extra.size();
        if (extra_len > 0xFFFF) return lib::fail("Extra data field would be longer than allowed");
        put32(o, SIG_CENTRAL);
        put16(o, c.version_made_by);
        put16(o, big_offset ? std::max(c.version_needed, VERSION_ZIP64) : c.version_needed);
        put16(o, c.flags);
        put16(o, c.method);
        put16(o, c.dos_time);
        put16(o, c.dos_date);
        put32(o, c.crc32);
        put32(o, c.zip64_sizes ? 0xFFFFFFFFu : c.compressed_size);
        put32(o, c.zip64_sizes ? 0xFFFFFFFFu : c.uncompressed_size);
        put16(o, c.name.size());
        put16(o, extra_len);
        put16(o, c.comment.size());
        put16(o, 0);
        put16(o, c.internal_attributes);
        put32(o, c.external_attributes);
        put32(o, big_offset ? 0xFFFFFFFFu : c.offset);
        o += c.name;
        o += zip64;
        o += c.extra;
        o += c.comment;
        // Done for each record, so that a long directory doesn't pile up in memory when there is a
        // sink.
        QP_CHECK(drain(SINK_BUFFER));
    }
    const std::uint64_t cd_size = position() - cd_start;
    const std::uint64_t count = central_.size();
    // A count of 65535 already needs ZIP64, because 0xFFFF in the end record is the marker for
    // "look there".
    if (count >= 0xFFFF || cd_size > ZIP32_LIMIT || cd_start > ZIP32_LIMIT) {
        const std::uint64_t eocd64 = position();
        put32(o, SIG_EOCD64);
        // The stated size leaves out the signature and the size field itself, 12 bytes together,
        // so 44 is written.
        put64(o, EOCD64_LEN - 12);
        put16(o, MADE_BY);
        put16(o, VERSION_ZIP64);
        put32(o, 0);
        put32(o, 0);
        // The count goes in twice, once for this disk and once for all disks; with a single disk
        // they are equal.
        put64(o, count);
        put64(o, count);
        put64(o, cd_size);
        put64(o, cd_start);
        put32(o, SIG_LOCATOR64);
        put32(o, 0);
        put64(o, eocd64);
        // The number of disks, which build_index accepts up to 1.
        put32(o, 1);
    }
    put32(o, SIG_EOCD);
    put16(o, 0);
    put16(o, 0);
    // Values too large are written as the marker: 70000 entries give 65535 here, and the ZIP64
    // record above holds the real count.
    put16(o, std::min<std::uint64_t>(count, 0xFFFF));
    put16(o, std::min<std::uint64_t>(count, 0xFFFF));
    put32(o, std::min<std::uint64_t>(cd_size, 0xFFFFFFFFu));
    put32(o, std::min<std::uint64_t>(cd_start, 0xFFFFFFFFu));
    put16(o, comment.size());
    o += comment;
    central_.clear();
    // Anything still buffered, the end records included, reaches the sink only here, so an archive
    // is incomplete until finish has succeeded.
    QP_CHECK(drain(0));
    std::string result = std::move(out_);
    out_.clear();
    return result;
}

}  // namespace pkg
