// The least work one text edit of package parts needs, on zlib alone: map
// the file, inflate each edited part, replace the first occurrence of a byte
// string in it, deflate it again at level 6, write the new archive with every
// other entry's bytes handed straight from the mapping to the output, and
// flush it. No XML is parsed, nothing is checked or read back, and the output
// is written in place of OUT rather than through a temporary file.
//
//   least_edit IN.docx word/document.xml OLD NEW OUT.docx
//   least_edit IN.xlsx xl/worksheets/sheet1.xml OLD NEW xl/workbook.xml OLD2 NEW2 OUT.xlsx
//   least_edit IN.ods content.xml '' @NEW-content.xml OUT.ods
//
// (one PART OLD NEW triple for each part the edit changes, as a spreadsheet
// edit that also asks for recalculation changes the workbook part; an empty
// OLD with NEW written @FILE replaces the whole part by FILE's bytes)
// The headers are written by the rules quirepad's rebuild follows (a fresh
// entry has no extra fields, made-by Unix 4.5, mode 0644; a raw copy keeps
// its fields less any ZIP64 one; no archive comment), so that for the same
// edit the two outputs are byte for byte the same, which the process bench
// checks with cmp. Only what such a benchmark meets is handled: no ZIP64, no
// encryption, no data descriptors, names in UTF-8 or ASCII.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

namespace {

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "least_edit: %s\n", what);
    std::exit(1);
}

std::uint32_t rd16(const unsigned char* p) { return p[0] | (p[1] << 8); }
std::uint32_t rd32(const unsigned char* p) { return rd16(p) | (rd16(p + 2) << 16); }
void put16(std::string& o, std::uint32_t v) {
    o += static_cast<char>(v & 0xFF);
    o += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& o, std::uint32_t v) {
    put16(o, v & 0xFFFF);
    put16(o, v >> 16);
}

std::string strip_zip64(std::string_view extra) {
    std::string out;
    std::size_t p = 0;
    while (p + 4 <= extra.size()) {
        auto* q = reinterpret_cast<const unsigned char*>(extra.data() + p);
        std::size_t len = rd16(q + 2);
        if (p + 4 + len > extra.size()) break;
        if (rd16(q) != 1) out.append(extra.substr(p, 4 + len));
        p += 4 + len;
    }
    out.append(extra.substr(std::min(p, extra.size())));
    return out;
}

bool ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) & 0x80) return false;
    return true;
}

struct Entry {
    std::uint32_t made_by, needed, flags, method, time, date, crc, csize, usize, internal, external;
    std::string_view name, central_extra, comment, local_extra, data;
};

struct Out {
    int fd;
    std::string buf;
    std::uint32_t at = 0;
    void flush() {
        write_all(buf);
        buf.clear();
    }
    void write_all(std::string_view s) {
        while (!s.empty()) {
            ssize_t n = ::write(fd, s.data(), s.size());
            if (n <= 0) die("write failed");
            s.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    void data(std::string_view s) {
        flush();
        write_all(s);
        at += static_cast<std::uint32_t>(s.size());
    }
    void bytes(std::string_view s) {
        buf += s;
        at += static_cast<std::uint32_t>(s.size());
    }
};

void local_header(std::string& h, const Entry& e, std::uint32_t flags, std::string_view extra) {
    put32(h, 0x04034b50);
    put16(h, e.needed);
    put16(h, flags);
    put16(h, e.method);
    put16(h, e.time);
    put16(h, e.date);
    put32(h, e.crc);
    put32(h, e.csize);
    put32(h, e.usize);
    put16(h, static_cast<std::uint32_t>(e.name.size()));
    put16(h, static_cast<std::uint32_t>(extra.size()));
    h += e.name;
    h += extra;
}

bool valid_dos(std::uint32_t date, std::uint32_t time) {
    std::uint32_t day = date & 31, month = (date >> 5) & 15, year = 1980 + (date >> 9);
    std::uint32_t sec2 = time & 31, minute = (time >> 5) & 63, hour = time >> 11;
    static const std::uint32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return false;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    std::uint32_t last = days[month - 1] + (month == 2 && leap ? 1 : 0);
    return day <= last && hour <= 23 && minute <= 59 && sec2 <= 29;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6 || (argc - 3) % 3 != 0) die("usage: least_edit IN PART OLD NEW [PART OLD NEW ...] OUT");
    struct Edit {
        std::string_view part, old_text, new_text;
    };
    std::vector<Edit> edits;
    for (int a = 2; a + 3 < argc; a += 3) edits.push_back({argv[a], argv[a + 1], argv[a + 2]});
    const char* out_path = argv[argc - 1];

    int in = ::open(argv[1], O_RDONLY);
    if (in < 0) die("can't open the input");
    struct stat st;
    if (::fstat(in, &st) != 0 || st.st_size < 22) die("can't size the input");
    const std::size_t n = static_cast<std::size_t>(st.st_size);
    void* map = ::mmap(nullptr, n, PROT_READ, MAP_PRIVATE, in, 0);
    if (map == MAP_FAILED) die("can't map the input");
    ::close(in);
    const auto* b = static_cast<const unsigned char*>(map);
    const std::string_view file(static_cast<const char*>(map), n);

    std::size_t eocd = n - 22;
    while (rd32(b + eocd) != 0x06054b50) {
        if (eocd == 0 || n - eocd > 22 + 0xFFFF) die("no end of central directory");
        --eocd;
    }
    const std::uint32_t count = rd16(b + eocd + 10);
    std::size_t p = rd32(b + eocd + 16);
    std::vector<Entry> entries;
    entries.reserve(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        const unsigned char* c = b + p;
        if (rd32(c) != 0x02014b50) die("bad central directory");
        Entry e;
        e.made_by = rd16(c + 4);
        e.needed = rd16(c + 6);
        e.flags = rd16(c + 8);
        e.method = rd16(c + 10);
        e.time = rd16(c + 12);
        e.date = rd16(c + 14);
        e.crc = rd32(c + 16);
        e.csize = rd32(c + 20);
        e.usize = rd32(c + 24);
        std::size_t nl = rd16(c + 28), xl = rd16(c + 30), cl = rd16(c + 32);
        e.internal = rd16(c + 36);
        e.external = rd32(c + 38);
        std::size_t lh = rd32(c + 42);
        e.name = file.substr(p + 46, nl);
        e.central_extra = file.substr(p + 46 + nl, xl);
        e.comment = file.substr(p + 46 + nl + xl, cl);
        p += 46 + nl + xl + cl;
        std::size_t lnl = rd16(b + lh + 26), lxl = rd16(b + lh + 28);
        e.local_extra = file.substr(lh + 30 + lnl, lxl);
        e.data = file.substr(lh + 30 + lnl + lxl, e.csize);
        if (!valid_dos(e.date, e.time)) e.date = 0x21, e.time = 0;
        entries.push_back(e);
    }

    int fd = ::open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) die("can't create the output");
    Out out{fd, {}, 0};
    out.buf.reserve(1 << 20);
    std::string central;
    std::string fresh;  // the new part's compressed bytes
    for (Entry& e : entries) {
        const std::uint32_t offset = out.at;
        const std::uint32_t utf8 = ascii(e.name) ? 0 : 0x0800;
        std::string h;
        std::string central_extra, comment;
        std::uint32_t made_by = e.made_by, internal = e.internal, external = e.external, flags;
        const Edit* edit = nullptr;
        for (const Edit& x : edits)
            if (e.name == x.part) edit = &x;
        if (edit) {
            const std::string_view old_text = edit->old_text, new_text = edit->new_text;
            // Inflate, replace, deflate: the whole of the edit.
            std::string text(e.usize, '\0');
            z_stream zi{};
            inflateInit2(&zi, -MAX_WBITS);
            zi.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(e.data.data()));
            zi.avail_in = static_cast<uInt>(e.data.size());
            zi.next_out = reinterpret_cast<Bytef*>(text.data());
            zi.avail_out = static_cast<uInt>(text.size());
            if (inflate(&zi, Z_FINISH) != Z_STREAM_END) die("can't inflate the part");
            inflateEnd(&zi);
            if (old_text.empty() && new_text.starts_with('@')) {
                // The whole new part, made beforehand: an edit that rewrites
                // many places of the part (an .ods set drops every formula's
                // stored result) costs here only the inflate and the deflate.
                std::FILE* f = std::fopen(std::string(new_text.substr(1)).c_str(), "rb");
                if (!f) die("can't open the new part");
                std::fseek(f, 0, SEEK_END);
                text.resize(static_cast<std::size_t>(std::ftell(f)));
                std::fseek(f, 0, SEEK_SET);
                if (std::fread(text.data(), 1, text.size(), f) != text.size()) die("can't read the new part");
                std::fclose(f);
            } else {
                std::size_t at = text.find(old_text);
                if (at == std::string::npos) die("the old text is not in the part");
                text.replace(at, old_text.size(), new_text);
            }
            z_stream zd{};
            deflateInit2(&zd, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
            fresh.resize(deflateBound(&zd, static_cast<uLong>(text.size())));
            zd.next_in = reinterpret_cast<Bytef*>(text.data());
            zd.avail_in = static_cast<uInt>(text.size());
            zd.next_out = reinterpret_cast<Bytef*>(fresh.data());
            zd.avail_out = static_cast<uInt>(fresh.size());
            deflate(&zd, Z_NO_FLUSH);
            if (deflate(&zd, Z_FINISH) != Z_STREAM_END) die("can't deflate the part");
            fresh.resize(zd.total_out);
            deflateEnd(&zd);
            e.method = 8;
            e.needed = 20;
            e.crc = static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(text.data()), text.size()));
            e.csize = static_cast<std::uint32_t>(fresh.size());
            e.usize = static_cast<std::uint32_t>(text.size());
            e.data = fresh;
            made_by = (3u << 8) | 45;
            internal = 0;
            external = 0x81A40000u | (e.name.ends_with('/') ? 0x10u : 0u);
            flags = utf8;
            local_header(h, e, flags, {});
        } else {
            flags = (e.flags & (0x0001 | 0x0002 | 0x0004 | 0x0040)) | utf8;
            central_extra = strip_zip64(e.central_extra);
            comment = std::string(e.comment);
            local_header(h, e, flags, strip_zip64(e.local_extra));
        }
        out.bytes(h);
        if (e.data.size() >= (64u << 10)) out.data(e.data);
        else out.bytes(e.data);

        put32(central, 0x02014b50);
        put16(central, made_by);
        put16(central, e.needed);
        put16(central, flags);
        put16(central, e.method);
        put16(central, e.time);
        put16(central, e.date);
        put32(central, e.crc);
        put32(central, e.csize);
        put32(central, e.usize);
        put16(central, static_cast<std::uint32_t>(e.name.size()));
        put16(central, static_cast<std::uint32_t>(central_extra.size()));
        put16(central, static_cast<std::uint32_t>(comment.size()));
        put16(central, 0);
        put16(central, internal);
        put32(central, external);
        put32(central, offset);
        central += e.name;
        central += central_extra;
        central += comment;
    }
    const std::uint32_t cd_start = out.at;
    out.bytes(central);
    std::string end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, count);
    put16(end, count);
    put32(end, static_cast<std::uint32_t>(central.size()));
    put32(end, cd_start);
    put16(end, 0);
    out.bytes(end);
    out.flush();
    if (::fsync(fd) != 0) die("can't flush the output");
    ::close(fd);
    ::munmap(map, n);
    return 0;
}
