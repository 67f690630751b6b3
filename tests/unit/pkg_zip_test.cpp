// The ZIP reader and the package: opening, names, finding and reading parts,
// the writer's own records, and reading the input file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "pkg/pkg.hpp"
#include "pkg/zip.hpp"
#include "scratch.hpp"
#include "xml/budget.hpp"
#include "xml/xml.hpp"
#include "zip_builder.hpp"

namespace {

using testzip::Entry;

// Method defaults to 8, deflate in the ZIP format, so a test passes 0 only when it wants stored
// data whose length in the archive is known without compressing it.
Entry entry(std::string name, std::string data, std::uint16_t method = 8) {
    Entry e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.method = method;
    return e;
}

// Sets the flag that says the name is UTF-8. Without it the reader decodes name bytes as code page
// 437, so non-ASCII names in a test have to come through here or set the flag themselves.
Entry utf8_entry(std::string name, std::string data) {
    Entry e = entry(std::move(name), std::move(data));
    e.utf8_flag = true;
    return e;
}

// Builds the archive in memory and opens it in one step, handing back the Result unchecked, so
// each caller asserts on it before using the package.
lib::Result<pkg::Package> open(const std::vector<Entry>& entries, const testzip::Options& o = {}) {
    return pkg::open_package(testzip::build(entries, o));
}

// A package that opens unexpectedly yields "(opened)", so a comparison with an expected message
// fails readably instead of asking a successful result for its error.
std::string open_error(std::string bytes) {
    auto p = pkg::open_package(std::move(bytes));
    return p ? std::string("(opened)") : p.error().display();
}

// Bytes in memory handed out at offsets, as a file on disk would be, with
// the largest single read kept. `cut` makes the bytes past it unreadable, as
// when another program shortens the file after it was opened.
class StringReader final : public pkg::ByteReader {
public:
    explicit StringReader(std::string bytes, std::uint64_t cut = UINT64_MAX) : bytes_(std::move(bytes)), cut_(cut) {}
    // Gives the full length even when `cut` is set, so an archive plans its reads for a whole file
    // and meets the shortening only in read_at.
    std::uint64_t size() const override { return bytes_.size(); }
    lib::Status read_at(std::uint64_t offset, char* out, std::size_t len) const override {
        // Noted before the `cut` check, so failed reads count towards the maximum too.
        largest = std::max(largest, len);
        EXPECT_LE(offset + len, bytes_.size());
        // A read that ends exactly at `cut` still succeeds; one that crosses it fails whole and
        // copies nothing.
        if (offset + len > cut_) return lib::fail("i/o error: the file ended early");
        std::memcpy(out, bytes_.data() + offset, len);
        return {};
    }
    // Mutable because read_at is const and the tests hold the reader through a pointer to const.
    mutable std::size_t largest = 0;

private:
    std::string bytes_;
    std::uint64_t cut_;
};

// The "read: " and "error: " prefixes keep a part whose data happens to equal an error text from
// comparing equal to that error.
std::string outcome(const lib::Result<std::string>& r) { return r ? "read: " + *r : "error: " + r.error().display(); }

// The archive read at offsets tells exactly what the archive in memory
// tells: the same refusal, or the same entries with the same data or errors.
void expect_reader_agrees(const std::string& bytes, const char* what) {
    auto shared = std::make_shared<const std::string>(bytes);
    auto mem = pkg::ZipArchive::open(shared);
    auto disk = pkg::ZipArchive::open_reader(std::make_shared<const StringReader>(bytes));
    // An ASSERT here leaves only this helper, so the calling test goes on to its next case; `what`
    // then tells which case failed.
    ASSERT_EQ(bool(mem), bool(disk)) << what;
    if (!mem) {
        EXPECT_EQ(disk.error().display(), mem.error().display()) << what;
        return;
    }
    ASSERT_EQ(disk->size(), mem->size()) << what;
    EXPECT_EQ(disk->comment(), mem->comment()) << what;
    for (std::size_t i = 0; i < mem->size(); ++i) {
        EXPECT_EQ(disk->entry(i).name, mem->entry(i).name) << what;
        // The data start and the local extra block depend on the local header, so these two lines
        // compare more than what the central directory says.
        EXPECT_EQ(disk->entry(i).data_start, mem->entry(i).data_start) << what;
        EXPECT_EQ(disk->entry(i).local_extra, mem->entry(i).local_extra) << what;
        EXPECT_EQ(outcome(disk->read(i, UINT64_MAX)), outcome(mem->read(i, UINT64_MAX))) << what;
        // The second read, with a limit of 10 bytes, takes the path that may stop early. An entry
        // longer than that can end before its checksum is tested, so its outcome may differ from
        // the unlimited read, but both archives must still agree on it.
        EXPECT_EQ(outcome(disk->read(i, 10)), outcome(mem->read(i, 10))) << what;
    }
}

std::string temp_path(const std::string& stem) {
    // The process id keeps test processes running at the same time from sharing a file. Within one
    // process only the stem tells files apart, so each use needs its own.
    return (std::filesystem::temp_directory_path() / fmt::format("qp-{}-{}", getpid(), stem)).string();
}

TEST(ZipOpen, RefusesDamagedArchives) {
    auto two = [] { return std::vector<Entry>{entry("a.xml", "<a/>"), entry("b.xml", std::string(500, 'b'))}; };
    std::vector<Entry> shared = two();
    shared[1].same_offset_as = 0;  // b's central record points at a's local header
    std::vector<Entry> overlap = two();
    // Both entries are stored, so their sizes in the archive equal their data lengths and the
    // overlap can be computed by hand.
    overlap[0].method = overlap[1].method = 0;
    // The sum is a's own 4 bytes, then b's 30-byte local header, its 5-byte name and its 500 bytes
    // of data.
    overlap[0].stated_compressed = 4 + 30 + 5 + 500;  // a's data runs over all of b
    std::vector<Entry> renamed = two();
    // The central directory keeps b.xml while the local header says c.xml.
    renamed[1].local_name = "c.xml";
    std::vector<Entry> beyond = two();
    // 1 MiB is far more than the whole archive, so b's data would end past the last byte of the
    // file.
    beyond[1].stated_compressed = 1u << 20;
    std::vector<Entry> dup = two();
    dup[1].name = "a.xml";
    // Names that readers take for one part: a leading '/' or "./" dropped,
    // a backslash read as '/', in either order of the entries.
    auto named = [&](std::string first, std::string second) {
        std::vector<Entry> e = two();
        e[0].name = std::move(first);
        e[1].name = std::move(second);
        return testzip::build(e);
    };
    std::string truncated_cd = testzip::build(two());
    // The end record takes the last 22 bytes, so the 10 erased bytes start 18 bytes before it.
    // They fall in the fixed part of b's central record, which leaves the end record itself whole
    // and its stated directory size 10 bytes too large.
    truncated_cd.erase(truncated_cd.size() - 40, 10);
    std::string cd_only = testzip::build(two());
    cd_only[0] = 'X';  // the first local header loses its signature
    testzip::Options multi;
    multi.disk = 1;
    // Every reader reads the last archive of a file; the stated offsets of
    // an archive with bytes in front lead to other bytes than the ones they
    // name, and a reader that follows them shows another file than the rest.
    testzip::Options prefixed;
    // The builder's offsets still count from the start of the archive and not of the file, which
    // is what makes these 1000 bytes a reason to refuse.
    prefixed.prefix = std::string(1000, 'S');
    testzip::Options prefixed64 = prefixed;
    prefixed64.zip64_end = true;
    std::string with_gap = testzip::build(two());
    // Goes in just before the 22-byte end record, so the directory no longer ends where that
    // record begins.
    with_gap.insert(with_gap.size() - 22, "JUNK");

    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    };
    const std::string p = "not a valid ZIP/OOXML package: invalid Zip archive: ";
    // Taken from the library's constant, so the expected text follows any rewording of that
    // message.
    const std::string moved = p + std::string(pkg::ZIP_MOVED_DIRECTORY);
    // Three bytes of the compound-file signature are reported as a missing end record; the
    // password or old-binary message appears with all four. A shared local header shows up as a
    // name mismatch, because b's central record leads to a header naming a.xml. For duplicates the
    // later entry is named first, and the earlier one is added in brackets only when its spelling
    // differs.
    std::vector<Case> cases = {
        {"empty", "", p + "Could not find EOCD"},
        {"three bytes", "\xD0\xCF\x11", p + "Could not find EOCD"},
        {"not a zip", std::string(100, 'x'), p + "Could not find EOCD"},
        {"compound file", std::string("\xD0\xCF\x11\xE0", 4) + std::string(600, '\0'),
         "this is not a ZIP package: it is password-protected or an old binary .doc/.xls file"},
        {"multi-disk", testzip::build(two(), multi), p + "Support for multi-disk files is not implemented"},
        {"central directory cut", truncated_cd, p + "Invalid Central Directory header"},
        {"no local header", cd_only, p + "Invalid local file header"},
        {"local name differs", testzip::build(renamed),
         p + "header inconsistency detected: local file name differs from the central directory for b.xml"},
        {"shared local header", testzip::build(shared),
         p + "header inconsistency detected: local file name differs from the central directory for b.xml"},
        {"overlapping data", testzip::build(overlap), p + "entries a.xml and b.xml overlap"},
        {"data past the end", testzip::build(beyond), p + "data of b.xml lies outside the file"},
        {"duplicate name", testzip::build(dup), p + "duplicate file name a.xml"},
        {"a leading slash", named("content.xml", "/content.xml"),
         p + "duplicate file name /content.xml (also stored as content.xml)"},
        {"a leading slash first", named("/content.xml", "content.xml"),
         p + "duplicate file name content.xml (also stored as /content.xml)"},
        {"a leading dot and slash", named("./content.xml", "//content.xml"),
         p + "duplicate file name //content.xml (also stored as ./content.xml)"},
        {"backslashes", named("word/document.xml", "word\\document.xml"),
         p + "duplicate file name word\\document.xml (also stored as word/document.xml)"},
        {"backslashes first", named(".\\word\\document.xml", "word/document.xml"),
         p + "duplicate file name word/document.xml (also stored as .\\word\\document.xml)"},
        {"bytes in front", testzip::build(two(), prefixed), moved},
        {"bytes in front, ZIP64 end", testzip::build(two(), prefixed64), moved},
        {"a second archive after the first", testzip::build(two()) + testzip::build(two()), moved},
        {"a gap before the end record", with_gap, moved},
    };
    // Each damaged file goes through both ways of opening: the exact message is checked for bytes
    // in memory, and the reader must then give the same refusal.
    for (const Case& c : cases) {
        EXPECT_EQ(open_error(c.bytes), c.message) << c.what;
        expect_reader_agrees(c.bytes, c.what);
    }
}

TEST(ZipOpen, NamesThatOnlyLookAlikeOpen) {
    // Guards against matching too widely. A folder in front, a leading dot without a slash, and a
    // "./" in the middle of a name all keep names distinct; "./other.xml" loses its prefix but has
    // nothing to collide with.
    std::vector<Entry> e = {entry("content.xml", "<a/>"), entry("Pictures/content.xml", "<b/>"),
                            entry(".content.xml", "<c/>"), entry("./other.xml", "<d/>"), entry("a/./b.xml", "<e/>"),
                            entry("a/b.xml", "<f/>")};
    std::string bytes = testzip::build(e);
    EXPECT_EQ(open_error(bytes), "(opened)");
    expect_reader_agrees(bytes, "look-alike names");
}

// A part that holds no element is named, whatever its length: an empty or
// short text lives inside its string, which moves on its way to the parse.
TEST(ZipRead, APartWithoutARootIsNamed) {
    for (std::string text : {"", "<!-- c -->", "<?xml version='1.0'?>\n<!-- a longer comment -->"}) {
        xml::RequestBudget budget;
        // The same text is stored in one entry and deflated in the other, so both ways of
        // producing the part's string are covered.
        auto pkg = open({entry("word/document.xml", text), entry("other.xml", text, 0)});
        ASSERT_TRUE(pkg);
        for (std::string name : {"word/document.xml", "other.xml"}) {
            std::string bytes = pkg::read_part(*pkg, name).value();
            // The parse is handed only the string, yet its error has to name the part the string
            // was read from. Passing a copy or a rebuilt string here would no longer test that
            // link.
            EXPECT_EQ(xml::parse(bytes).error().display(), "XML part " + name + " has no root element") << text;
        }
    }
}

// Offsets counted from the start of the file (as `zip -A` leaves a
// self-extractor) put the central directory where the end record says.
TEST(ZipOpen, BytesInFrontWithOffsetsFromTheFileStartOpen) {
    std::string stub(700, 'S');
    std::string archive = testzip::build({entry("a.xml", "<a/>"), entry("b.xml", std::string(500, 'b'))});
    // Adds to a little-endian 32-bit field in place, lowest byte first. An offset of 0 raised by
    // 700 becomes 0x2BC and is written as BC 02 00 00.
    auto add32 = [](std::string& b, std::size_t at, std::uint32_t by) {
        std::uint32_t v = testzip::le32(b, at) + by;
        for (int k = 0; k < 4; ++k) b[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
    };
    // Holds only because this archive has no comment; a comment would follow the 22-byte end
    // record and move its start.
    const std::size_t eocd = archive.size() - 22;
    // Read before the field is changed below, so `cd` stays an index into `archive`, which has no
    // stub in front yet.
    std::size_t cd = testzip::le32(archive, eocd + 16);
    // Offset 10 of the end record holds the total number of entries.
    for (std::size_t k = 0; k < testzip::le16(archive, eocd + 10); ++k) {
        // Offset 42 of a central record is where its local header starts.
        add32(archive, cd + 42, static_cast<std::uint32_t>(stub.size()));
        // A central record is 46 fixed bytes followed by name, extra block and comment, whose
        // lengths sit at 28, 30 and 32. With a 5-byte name and nothing else the step is 51.
        cd += 46 + testzip::le16(archive, cd + 28) + testzip::le16(archive, cd + 30) + testzip::le16(archive, cd + 32);
    }
    add32(archive, eocd + 16, static_cast<std::uint32_t>(stub.size()));
    // The stub is joined on only after every offset has been raised by its length; done earlier,
    // the indexes used above would all be 700 short.
    auto pkg = pkg::open_package(stub + archive);
    ASSERT_TRUE(pkg) << pkg.error().display();
    // Reading the second entry shows that the shifted offsets lead to its data, not just that the
    // directory was found.
    EXPECT_EQ(pkg::read_part(*pkg, "b.xml").value(), std::string(500, 'b'));
}

// The refusal of a file that hides an archive names the file; damage inside
// an archive is told as before.
TEST(ZipOpen, AHiddenArchiveIsRefusedByTheFileName) {
    // Both archives carry the same part name with different text, so readers that pick different
    // archives would show different slides.
    const std::string first = testzip::build({entry("ppt/slides/slide1.xml", "<p>1</p>")});
    const std::string second = testzip::build({entry("ppt/slides/slide1.xml", "<p>2</p>")});
    auto joined = pkg::open_package(first + second, "deck.pptx");
    ASSERT_FALSE(joined);
    EXPECT_EQ(joined.error().display(),
              "deck.pptx: not a valid ZIP/OOXML package: invalid Zip archive: " + std::string(pkg::ZIP_MOVED_DIRECTORY));
    auto junk = pkg::open_package(std::string(100, 'x'), "deck.pptx");
    ASSERT_FALSE(junk);
    // The file name was passed here as well, but this message leaves it out; only the
    // hidden-archive refusal above begins with it.
    EXPECT_EQ(junk.error().display(), "not a valid ZIP/OOXML package: invalid Zip archive: Could not find EOCD");
}

TEST(ZipOpen, EntryOverlappingTheCentralDirectoryIsRefused) {
    std::vector<Entry> v{entry("a.xml", "<a/>", 0)};
    std::string bytes = testzip::build(v);
    // Claim the stored data runs on into the central directory.
    std::size_t cd = bytes.size() - 22 - 46 - 5;
    // Confirms that the computed position really is a central record before a byte in it is
    // changed; if the builder's layout shifted, the test would stop here.
    ASSERT_EQ(testzip::le32(bytes, cd), 0x02014b50u);
    // Offset 20 is the compressed size, 4 for the stored "<a/>". Raising it to 20 makes the data
    // run 16 bytes into the directory that follows. One byte is enough because both values are
    // below 256.
    bytes[cd + 20] = 20;
    EXPECT_EQ(open_error(bytes),
              "not a valid ZIP/OOXML package: invalid Zip archive: entries a.xml and the central directory overlap");
}

TEST(ZipRead, ReadsEveryLayout) {
    std::string text(3000, 'x');
    // Every seventh byte gets a changing letter (a, h, o and so on), so the text is not one long
    // run and misplaced output would show in the comparison.
    for (std::size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>('a' + i % 26);
    struct Case {
        const char* what;
        Entry e;
        testzip::Options o;
    };
    std::vector<Case> cases;
    cases.push_back({"stored", entry("p.xml", text, 0), {}});
    cases.push_back({"deflated", entry("p.xml", text), {}});
    cases.push_back({"empty stored", entry("p.xml", "", 0), {}});
    cases.push_back({"empty deflated", entry("p.xml", "", 8), {}});
    Entry dd = entry("p.xml", text);
    dd.data_descriptor = true;
    cases.push_back({"data descriptor", dd, {}});
    // The earlier case holds its own copy of `dd`, so this change affects only the case added
    // next.
    dd.descriptor_signature = false;
    cases.push_back({"descriptor without signature", dd, {}});
    Entry z = entry("p.xml", text);
    // These are the entry's own 64-bit size fields; the 64-bit end records are a separate option
    // and are tried on their own below.
    z.zip64 = true;
    cases.push_back({"ZIP64 fields", z, {}});
    testzip::Options end64;
    end64.zip64_end = true;
    cases.push_back({"ZIP64 end records", entry("p.xml", text), end64});
    testzip::Options commented;
    // The comment starts with the end record's own signature. A search from the back of the file
    // meets it first and has to pass over it to the real record.
    commented.comment = "PK\x05\x06 looks like an end record";
    cases.push_back({"archive comment", entry("p.xml", text), commented});

    for (const Case& c : cases) {
        // Another entry comes first, so p.xml never starts at offset 0 and a wrong offset can't
        // pass by luck.
        auto pkg = open({entry("first.xml", "<f/>"), c.e}, c.o);
        ASSERT_TRUE(pkg) << c.what << ": " << pkg.error().display();
        expect_reader_agrees(testzip::build({entry("first.xml", "<f/>"), c.e}, c.o), c.what);
        auto got = pkg::read_part(*pkg, "p.xml");
        ASSERT_TRUE(got) << c.what << ": " << got.error().display();
        EXPECT_EQ(*got, c.e.data) << c.what;
        EXPECT_EQ(pkg::read_part(*pkg, "first.xml").value(), "<f/>") << c.what;
        // For the case whose comment imitates an end record, this shows that the real record was
        // chosen and the comment was kept whole.
        EXPECT_EQ(pkg->archive.comment(), c.o.comment) << c.what;
    }
}

TEST(ZipRead, RefusesBadData) {
    Entry bad_crc = entry("p.xml", "<p>hello</p>");
    bad_crc.crc = 0x12345678;
    Entry bad_crc_stored = entry("p.xml", "<p>hello</p>", 0);
    // A stated checksum of 0 is compared like any other value and is not taken to mean that none
    // was given.
    bad_crc_stored.crc = 0;
    Entry encrypted = entry("p.xml", "<p/>");
    encrypted.flags = 1;
    Entry strong = entry("p.xml", "<p/>");
    // Bits 0 and 6 together mark strong encryption; the reader answers with the same message as
    // for bit 0 alone.
    strong.flags = 0x41;
    Entry bzip = entry("p.xml", "<p/>", 12);
    bzip.raw = "BZh9";
    Entry corrupt = entry("p.xml", "<p/>");
    // The low three bits of the first byte are all set, which deflate reads as a final block of
    // type 3. That type is reserved, hence the "invalid block type" message.
    corrupt.raw = std::string("\xFF\xFF\xFF\xFF", 4);
    Entry cut = entry("p.xml", std::string(5000, 'q') + "tail");
    // The first 8 bytes of a genuine stream, so decoding starts well and fails only when the input
    // runs out.
    cut.raw = testzip::deflate(cut.data).substr(0, 8);

    struct Case {
        const char* what;
        Entry e;
        std::string message;
    };
    std::vector<Case> cases = {
        {"bad CRC", bad_crc, "Invalid checksum"},
        {"bad CRC stored", bad_crc_stored, "Invalid checksum"},
        {"encrypted", encrypted, "unsupported Zip archive: Password required to decrypt file"},
        {"strong encryption", strong, "unsupported Zip archive: Password required to decrypt file"},
        {"bzip2", bzip, "compression method not supported: 12"},
        {"corrupt deflate", corrupt, "i/o error: corrupt deflate stream: invalid block type"},
        {"deflate cut short", cut, "i/o error: unexpected end of deflate stream"},
    };
    for (const Case& c : cases) {
        expect_reader_agrees(testzip::build({c.e}), c.what);
        auto pkg = open({c.e});
        // All these archives open, since the damage lies in the entry's data or in how it is
        // packed. The failure belongs to read_part, which puts the part's name in front.
        ASSERT_TRUE(pkg) << c.what << ": " << pkg.error().display();
        auto got = pkg::read_part(*pkg, "p.xml");
        ASSERT_FALSE(got) << c.what;
        EXPECT_EQ(got.error().display(), "can't read part p.xml: " + c.message) << c.what;
    }
}

// Read at offsets, a part comes in bounded chunks however large it is, and
// a file shortened under the reader fails the read with the reader's error
// rather than handing back what was there.
TEST(ZipRead, ThroughAReaderInBoundedChunks) {
    std::string data(5u << 20, '\0');
    // Each byte comes from bits 15 to 22 of the product. The multiplier is odd, so the sequence
    // repeats only after 2^23 bytes, more than the 5 MiB used, and a chunk repeated or out of
    // order would break the comparison.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 15);
    std::string bytes = testzip::build({entry("media/a.bin", data, 0), entry("word/document.xml", data)});
    for (std::size_t i : {std::size_t{0}, std::size_t{1}}) {
        // A new reader for each round starts `largest` at 0 again.
        auto reader = std::make_shared<const StringReader>(bytes);
        auto disk = pkg::ZipArchive::open_reader(reader);
        ASSERT_TRUE(disk) << disk.error().display();
        // The widest read is the end record's search: 64 KiB of comment room.
        EXPECT_LE(reader->largest, (std::size_t{64} << 10) + 22);
        // An archive read at offsets holds no entry bytes in memory, so there is no raw data to
        // show; the raw copy refused below depends on those bytes.
        EXPECT_TRUE(disk->raw_data(i).empty());
        // Entry 1 is the deflated one. Its 5 MiB must come out complete with no single read above
        // 1 MiB.
        if (i == 1) {
            auto got = disk->read(i, UINT64_MAX);
            ASSERT_TRUE(got) << got.error().display();
            EXPECT_EQ(*got, data);
            EXPECT_LE(reader->largest, std::size_t{1} << 20);
        }
    }
    // Raw copies need the bytes in memory: refused, not read as empty.
    auto disk = pkg::ZipArchive::open_reader(std::make_shared<const StringReader>(bytes));
    ASSERT_TRUE(disk);
    pkg::ZipWriter w;
    auto copied = w.raw_copy(*disk, 0);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().display(), "internal error: an archive read from disk can't be copied raw");

    // Shortened within the second entry's data, and within the end records.
    std::size_t second = disk->entry(1).data_start;
    for (std::uint64_t cut : {std::uint64_t{second + 1000}, std::uint64_t{bytes.size() - 10}}) {
        auto r = pkg::ZipArchive::open_reader(std::make_shared<const StringReader>(bytes, cut));
        // The shortening may be noticed at opening, if the end records or the directory lie past
        // `cut`, or only when the part is read. Both are accepted, as long as the reader's own
        // message comes through unchanged.
        if (!r) {
            EXPECT_EQ(r.error().display(), "i/o error: the file ended early") << cut;
            continue;
        }
        auto got = r->read(1, UINT64_MAX);
        ASSERT_FALSE(got) << cut;
        EXPECT_EQ(got.error().display(), "i/o error: the file ended early") << cut;
    }
}

TEST(ZipRead, LimitStopsBeforeTheChecksum) {
    Entry e = entry("big.xml", std::string(200000, 'z'));
    e.crc = 1;  // wrong, but never reached
    auto pkg = open({e});
    ASSERT_TRUE(pkg);
    bool truncated = false;
    // The limit of 1000 ends the read long before the 200,000 bytes are out, so the checksum can't
    // be judged and the caller learns through `truncated` that there was more.
    auto got = pkg->archive.read(0, 1000, &truncated);
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_TRUE(truncated);
    EXPECT_EQ(got->size(), 1000u);
    // Read to its end, the same entry is refused.
    EXPECT_EQ(pkg->archive.read(0, 1u << 20).error().display(), "Invalid checksum");
}

TEST(ZipRead, HugeDeclaredSizeDoesNotReserveIt) {
    Entry e = entry("p.xml", "<p/>");
    // Just under 4 GiB is claimed for 4 bytes of data. The read still succeeds with what is really
    // there, and the buffer has to stay below 1 MiB, so a declared size may not be reserved
    // unchecked.
    e.stated_size = 0xFFFFFFF0u;
    auto pkg = open({e});
    ASSERT_TRUE(pkg);
    auto got = pkg::read_part(*pkg, "p.xml");
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(*got, "<p/>");
    EXPECT_LT(got->capacity(), 1u << 20);
}

TEST(ZipRead, TrueDeclaredSizeIsOneAllocation) {
    // A part read whole must not be held in a buffer twice its size.
    std::string data;
    // 34 bytes, 200,000 times over, make 6,800,000 bytes.
    for (int i = 0; i < 200000; ++i) data += "<w:p><w:r><w:t>x</w:t></w:r></w:p>";
    auto pkg = open({entry("word/document.xml", data)});
    ASSERT_TRUE(pkg);
    auto got = pkg::read_part(*pkg, "word/document.xml");
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(*got, data);
    // Allows only 4096 bytes of slack. Together with the test of a huge declared size this pins
    // both sides: a true size is used for the buffer, an absurd one is not.
    EXPECT_LT(got->capacity(), data.size() + 4096);
}

TEST(ZipNames, DecodesCp437AndUtf8) {
    Entry cp = entry("m\x81nchen-\xE1.xml", "1");     // ü, ß in code page 437
    Entry utf = entry("caf\xC3\xA9.xml", "2");         // é, flagged UTF-8
    utf.utf8_flag = true;
    Entry unflagged = entry("caf\xC3\xA9-2.xml", "3");  // the same bytes read as CP437
    auto pkg = open({cp, utf, unflagged});
    ASSERT_TRUE(pkg);
    EXPECT_EQ(pkg::entry_name(*pkg, 0), "m\xC3\xBCnchen-\xC3\x9F.xml");
    EXPECT_EQ(pkg::entry_name(*pkg, 1), "caf\xC3\xA9.xml");
    // Without the flag, C3 and A9 are read as two separate code page 437 characters, each of which
    // takes three bytes in UTF-8.
    EXPECT_EQ(pkg::entry_name(*pkg, 2), "caf\xE2\x94\x9C\xE2\x8C\x90-2.xml");
    // Parts are asked for by their decoded UTF-8 name, not by the bytes stored in the archive.
    EXPECT_EQ(pkg::read_part(*pkg, "m\xC3\xBCnchen-\xC3\x9F.xml").value(), "1");
}

TEST(ZipNames, Cp437TableMatchesPythonCodec) {
#ifdef _WIN32
    GTEST_SKIP() << "needs the host's python3, which Windows programs cannot run";
#endif
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    std::string path = temp_path("cp437.txt");
    // The expected table comes from Python's own codec. The output goes through sys.stdout.buffer,
    // so no locale encoding alters the bytes on the way to the file.
    int rc = std::system(fmt::format("/usr/bin/python3 -c \"import sys; sys.stdout.buffer.write(bytes(range(256))"
                                     ".decode('cp437').encode('utf-8'))\" > {}",
                                     path)
                             .c_str());
    // Checked before the file is read, so a missing or failing python3 shows up as such and not as
    // a wrong table.
    ASSERT_EQ(rc, 0);
    std::ifstream in(path, std::ios::binary);
    std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    EXPECT_EQ(pkg::decode_cp437(all), expected);
}

TEST(FindPart, ExactThenFirstCaseInsensitive) {
    auto pkg = open({entry("word/Document.xml", "upper"), entry("word/document.xml", "exact"),
                     entry("WORD/DOCUMENT.XML", "last"), utf8_entry("x/\xC3\x84.xml", "umlaut")});
    ASSERT_TRUE(pkg);
    struct Case {
        std::string asked;
        std::optional<std::string> found;
    };
    // An exact name wins wherever it stands, even as the last of three look-alikes. Case folding
    // covers ASCII letters only, so "X/" finds "x/" while the two bytes of the umlaut have to
    // match as they are. The asked name is not normalised, so a leading slash finds nothing.
    std::vector<Case> cases = {
        {"word/document.xml", "word/document.xml"},
        {"WORD/DOCUMENT.XML", "WORD/DOCUMENT.XML"},
        {"Word/document.XML", "word/Document.xml"},  // no exact entry: the earliest wins
        {"x/\xC3\x84.xml", "x/\xC3\x84.xml"},
        {"X/\xC3\x84.XML", "x/\xC3\x84.xml"},
        {"x/\xC3\xA4.xml", std::nullopt},  // non-ASCII letters are not folded
        {"word/document.xm", std::nullopt},
        {"/word/document.xml", std::nullopt},
    };
    for (const Case& c : cases) {
        // The result is the name as stored, which can differ in case from the one asked for.
        EXPECT_EQ(pkg::find_part_name(*pkg, c.asked), c.found) << c.asked;
        EXPECT_EQ(pkg::find_part(*pkg, c.asked).has_value(), c.found.has_value()) << c.asked;
    }
    EXPECT_EQ(pkg::read_part(*pkg, "Word/Document.XML").value(), "upper");
    EXPECT_EQ(pkg::read_part(*pkg, "word/document.xml").value(), "exact");
    EXPECT_EQ(pkg::read_part(*pkg, "word/missing.xml").error().display(), "package has no part word/missing.xml");
}

TEST(ZipArchiveCopies, ShareBytesAndIndex) {
    auto pkg = open({entry("a.xml", "<a/>")});
    ASSERT_TRUE(pkg);
    pkg::ZipArchive copy = pkg->archive;
    // The addresses are compared, not the contents: a copy of the archive has to share the same
    // bytes and entry list.
    EXPECT_EQ(&copy.bytes(), &pkg->archive.bytes());
    EXPECT_EQ(&copy.entries(), &pkg->archive.entries());
    EXPECT_EQ(pkg->len, testzip::build({entry("a.xml", "<a/>")}).size());
    // by_name matches case exactly, unlike find_part_name, so "A.xml" does not find "a.xml".
    EXPECT_EQ(pkg->archive.by_name("A.xml").error().display(), "specified file not found in archive");
}

TEST(ZipWriter, WritesWhatOtherToolsRead) {
    struct Case {
        const char* what;
        std::size_t entries;
        bool large_file;
    };
    // Forced ZIP64 sizes on a small entry, and more entries than the 16-bit
    // count of the classic end record holds.
    std::vector<Case> cases = {{"plain", 3, false}, {"ZIP64 sizes", 3, true}, {"65,536 entries", 65536, false}};
    for (const Case& c : cases) {
        pkg::ZipWriter w;
        for (std::size_t i = 0; i < c.entries; ++i) {
            pkg::NewEntry n;
            n.name = fmt::format("d/{}.txt", i);
            // Odd entries are stored and even ones deflated, so each case mixes both methods.
            n.method = i % 2 ? pkg::ZIP_STORED : pkg::ZIP_DEFLATED;
            n.large_file = c.large_file;
            n.dos_date = 0x5A21;
            ASSERT_TRUE(w.add(n, fmt::format("entry {} {}", i, std::string(i % 50, 'r'))));
        }
        std::string bytes = w.finish().value();
        auto pkg = pkg::open_package(bytes);
        ASSERT_TRUE(pkg) << c.what << ": " << pkg.error().display();
        ASSERT_EQ(pkg->archive.size(), c.entries) << c.what;
        // The last entry lies farthest into the file. In the case with 65,536 entries it is number
        // 65,535, which is also the first one past what a wrapped 16-bit count could reach.
        EXPECT_EQ(pkg::read_part(*pkg, fmt::format("d/{}.txt", c.entries - 1)).value(),
                  fmt::format("entry {} {}", c.entries - 1, std::string((c.entries - 1) % 50, 'r')));
#ifndef _WIN32  // the host's python3 and unzip read it too
        std::string path = temp_path("writer.zip");
        // The unnamed stream is closed at the end of this statement, which puts all the bytes in
        // the file before the command below reads it.
        std::ofstream(path, std::ios::binary) << bytes;
        std::string cmd = fmt::format(
            "/usr/bin/python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
            "sys.exit(0 if z.testzip() is None and len(z.infolist())=={} else 1)\" {}",
            c.entries, path);
        // The command exits with 0 only if Python finds no damaged entry and counts exactly as
        // many entries as were added.
        EXPECT_EQ(std::system(cmd.c_str()), 0) << c.what;
        if (c.entries < 100) {
            EXPECT_EQ(std::system(("unzip -tqq " + path).c_str()), 0) << c.what;
        }
        std::remove(path.c_str());
#endif
    }
}

TEST(ZipWriter, RefusesOversizedFields) {
    pkg::ZipWriter w;
    pkg::NewEntry n;
    n.name = std::string(70000, 'n');
    EXPECT_EQ(w.add(n, "x").error().display(), "File name must be less than 64KiB");
    Entry e = entry("a.xml", "<a/>");
    // 65,531 bytes of data plus the field's 4-byte header make 65,535, the largest length a 16-bit
    // extra field size can state.
    e.local_extra = testzip::extra_field(0xCAFE, std::string(65531, 'e'));
    auto pkg = open({e});
    ASSERT_TRUE(pkg);
    // The largest extra block still fits when copied.
    EXPECT_TRUE(w.raw_copy(pkg->archive, 0));
}

TEST(DosDate, Validity) {
    // Packs the year since 1980 from bit 9, the month from bit 5 and the day below. date(2024, 2,
    // 29) is 44 << 9 | 2 << 5 | 29 = 22621.
    auto date = [](unsigned y, unsigned m, unsigned d) { return static_cast<std::uint16_t>(((y - 1980) << 9) | (m << 5) | d); };
    // Seconds are kept in units of two, so 29 means 58 seconds.
    auto time = [](unsigned h, unsigned m, unsigned s2) { return static_cast<std::uint16_t>((h << 11) | (m << 5) | s2); };
    struct Case {
        std::uint16_t d, t;
        bool valid;
    };
    // The years test the full leap rule: 2000 has a 29 February and 2100 has none. A seconds field
    // of 30, meaning 60 seconds, is still accepted and 31 is not. Hour 24 and minute 60 fit in
    // their bits, so only a range check can refuse them.
    std::vector<Case> cases = {
        {date(2024, 2, 29), time(23, 59, 29), true},  {date(2023, 2, 29), 0, false},
        {date(2000, 2, 29), 0, true},                  {date(2100, 2, 29), 0, false},
        {date(2024, 0, 1), 0, false},                   {date(2024, 13, 1), 0, false},
        {date(2024, 4, 31), 0, false},                  {date(2024, 1, 0), 0, false},
        {date(2024, 1, 1), time(24, 0, 0), false},      {date(2024, 1, 1), time(0, 60, 0), false},
        {date(2024, 1, 1), time(0, 0, 30), true},       {date(2024, 1, 1), time(0, 0, 31), false},
        {pkg::DOS_DATE_1980, pkg::DOS_TIME_MIDNIGHT, true},
    };
    for (const Case& c : cases) EXPECT_EQ(pkg::valid_dos_datetime(c.d, c.t), c.valid) << c.d << " " << c.t;
}

TEST(ReadInput, ReadsAndRefuses) {
    std::string path = temp_path("input.bin");
    std::ofstream(path, std::ios::binary) << std::string("PK\x03\x04 bytes", 10);
    EXPECT_EQ(pkg::read_input(path).value(), std::string("PK\x03\x04 bytes", 10));
    std::remove(path.c_str());

    // The file was removed just above, so the path is known to be absent.
    auto missing = pkg::read_input(path);
    ASSERT_FALSE(missing);
    // outer() holds the context added by the caller and root() the system's own reason, whose
    // wording comes from a helper instead of being written out here.
    EXPECT_EQ(missing.error().outer(), "can't read " + path);
    EXPECT_NE(missing.error().root().find(testfs::missing_file_text()), std::string::npos) << missing.error().root();

    // A sparse file one byte over the limit is refused by its size alone.
    std::string big = temp_path("big.bin");
    { std::ofstream(big, std::ios::binary).put('x'); }
    // Extends the file without writing its contents, so the test needs no gigabyte of data.
    std::filesystem::resize_file(big, pkg::MAX_INPUT_BYTES + 1);
    auto refused = pkg::read_input(big);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), big + " is larger than 1 GiB; quirepad won't load it");
    std::remove(big.c_str());
}

// pkg_fuzz starts from these seeds; their end records say "see the ZIP64
// record", so an archive opens only through it.
TEST(ZipOpen, FuzzSeedsWithZip64EndRecordsOpen) {
    // The source directory is compiled in, so the seeds are found whatever directory the test is
    // started from.
    const std::string dir = std::string(QUIREPAD_SOURCE_DIR) + "/fuzz/corpus/pkg_fuzz/";
    const std::pair<const char*, std::size_t> seeds[] = {{"zip64_end.zip", 2}, {"zip64_end_counts.zip", 1}};
    for (const auto& [name, entries] : seeds) {
        lib::Result<std::string> bytes = pkg::read_input(dir + name);
        ASSERT_TRUE(bytes) << name << ": " << bytes.error().display();
        // These are the signatures of the ZIP64 end record and of its locator. If a seed were
        // replaced by an ordinary archive it would still open, and only these two checks would
        // notice.
        EXPECT_NE(bytes->find("PK\x06\x06"), std::string::npos) << name;
        EXPECT_NE(bytes->find("PK\x06\x07"), std::string::npos) << name;
        // Moves the bytes away, so the signature checks have to come before this line.
        lib::Result<pkg::Package> p = pkg::open_package(std::move(*bytes));
        ASSERT_TRUE(p) << name << ": " << p.error().display();
        EXPECT_EQ(p->archive.size(), entries) << name;
    }
}

}  // namespace
