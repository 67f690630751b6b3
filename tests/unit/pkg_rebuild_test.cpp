// The package rebuild: raw copies of untouched entries, fresh replaced
// parts, removals, and the read-back check.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "pkg/pkg.hpp"
#include "pkg/save.hpp"
#include "scratch.hpp"
#include "zip_builder.hpp"

namespace {

using testzip::Entry;

// Method 8 is deflate, the default here; 0 is stored, and 12 is bzip2, which some tests use as a
// method that is neither of the two.
Entry entry(std::string name, std::string data, std::uint16_t method = 8) {
    Entry e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.method = method;
    return e;
}

pkg::Package open(const std::vector<Entry>& entries, const testzip::Options& o = {}) {
    auto p = pkg::open_package(testzip::build(entries, o));
    EXPECT_TRUE(p) << p.error().display();
    return std::move(*p);
}

pkg::Package reopen(const std::string& bytes) {
    auto p = pkg::open_package(bytes);
    EXPECT_TRUE(p) << p.error().display();
    return std::move(*p);
}

// A failed rebuild is recorded and an empty string returned, so the caller's next open reports a
// failure too instead of reading a missing value.
std::string rebuild_ok(const pkg::Package& p, const pkg::PartChanges& c) {
    auto r = pkg::rebuild_package(p, c);
    EXPECT_TRUE(r) << r.error().display();
    return r ? std::move(*r) : std::string();
}

// Both other readers accept the archive and find every entry intact.
// Windows programs cannot run the host's tools: there the checks of our own
// reader stand alone.
void expect_other_tools_accept([[maybe_unused]] const std::string& bytes) {
#ifndef _WIN32
    // The process id in the name keeps test programs that run at the same time from overwriting
    // each other's file.
    std::string path = (std::filesystem::temp_directory_path() / fmt::format("qp-{}-rebuilt.zip", getpid())).string();
    // The temporary stream is destroyed at the end of this statement, so the file is complete
    // before another program opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    EXPECT_EQ(std::system(("unzip -tqq " + path).c_str()), 0);
    // testzip() returns None when every entry is intact and the first bad name otherwise. The
    // comparison turns that into exit status 0 or 1.
    std::string py = "/usr/bin/python3 -c \"import zipfile,sys; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)\" ";
    EXPECT_EQ(std::system((py + path).c_str()), 0);
    std::remove(path.c_str());
#endif
}

// Replaces one part and compares all the others by their compressed bytes and header fields, which
// shows they were copied as they stood and not packed again.
TEST(Rebuild, ReplacedPartIsNewAndUntouchedEntriesKeepTheirBytes) {
    pkg::Package before = open(testzip::office_entries());
    pkg::PartChanges c;
    const std::string doc = "<w:document xmlns:w=\"urn:w\"><w:body><w:p/></w:body></w:document>";
    c.replaced["word/document.xml"] = doc;
    std::string bytes = rebuild_ok(before, c);
    pkg::Package after = reopen(bytes);

    // The loop below pairs entries by index, so the counts must agree first; the name check in it
    // then proves that the order was kept.
    ASSERT_EQ(after.archive.size(), before.archive.size());
    for (std::size_t i = 0; i < before.archive.size(); ++i) {
        const pkg::ZipEntry& a = before.archive.entry(i);
        const pkg::ZipEntry& b = after.archive.entry(i);
        EXPECT_EQ(b.name, a.name);
        if (a.name == "word/document.xml") continue;
        EXPECT_EQ(after.archive.raw_data(i), before.archive.raw_data(i)) << a.name;
        EXPECT_EQ(b.crc32, a.crc32) << a.name;
        EXPECT_EQ(b.compressed_size, a.compressed_size) << a.name;
        EXPECT_EQ(b.uncompressed_size, a.uncompressed_size) << a.name;
        EXPECT_EQ(b.method, a.method) << a.name;
        EXPECT_EQ(b.dos_date, a.dos_date) << a.name;
        EXPECT_EQ(b.dos_time, a.dos_time) << a.name;
    }
    EXPECT_EQ(pkg::read_part(after, "word/document.xml").value(), doc);
    expect_other_tools_accept(bytes);
}

// Runs each entry through a replacement and through an untouched copy. A replacement keeps the
// method only if it is stored or deflated. A date or time that is out of range is reset in both
// runs.
TEST(Rebuild, ReplacedPartMethodAndDate) {
    Entry bzip = entry("p.xml", "<old/>", 12);
    bzip.raw = "BZh9 never read";
    Entry month0 = entry("p.xml", "<old/>");
    // A DOS date holds the year from 1980 in the top bits, the month from bit 5 and the day in the
    // low five. This one has month 0, which does not exist.
    month0.dos_date = (45 << 9) | (0 << 5) | 1;
    Entry hour24 = entry("p.xml", "<old/>");
    // The hour starts at bit 11 and ends at 23, so 24 is one past the range.
    hour24.dos_time = 24 << 11;
    struct Case {
        const char* what;
        Entry e;
        std::uint16_t method, date, time;
    };
    // 0x5A21 is year field 45, month 1, day 1, and 0x6000 is hour 12: valid values that must come
    // through. If either date or time is invalid, both are replaced, so the entry with hour 24
    // loses its good date too.
    std::vector<Case> cases = {
        {"stored stays stored", entry("p.xml", "<old/>", 0), pkg::ZIP_STORED, 0x5A21, 0x6000},
        {"deflated stays deflated", entry("p.xml", "<old/>"), pkg::ZIP_DEFLATED, 0x5A21, 0x6000},
        {"other method becomes deflate", bzip, pkg::ZIP_DEFLATED, 0x5A21, 0x6000},
        {"month 0", month0, pkg::ZIP_DEFLATED, pkg::DOS_DATE_1980, 0},
        {"24:00", hour24, pkg::ZIP_DEFLATED, pkg::DOS_DATE_1980, 0},
    };
    for (const Case& c : cases) {
        for (bool replace : {true, false}) {
            // An untouched entry with method 12 is left to the test of entries that are never
            // decompressed.
            if (!replace && c.e.method == 12) continue;
            Entry with_extra = c.e;
            // The length is given because the field contains zero bytes, which would end a plain
            // literal.
            with_extra.central_extra = testzip::extra_field(0x5455, std::string("\x01\0\0\0\0", 5));
            with_extra.comment = "entry comment";
            pkg::Package before = open({with_extra});
            pkg::PartChanges plan;
            if (replace) plan.replaced["p.xml"] = std::string(2000, 'n');
            pkg::Package after = reopen(rebuild_ok(before, plan));
            const pkg::ZipEntry& e = after.archive.entry(0);
            EXPECT_EQ(e.method, replace ? c.method : c.e.method) << c.what;
            EXPECT_EQ(e.dos_date, c.date) << c.what << " replace=" << replace;
            EXPECT_EQ(e.dos_time, c.time) << c.what << " replace=" << replace;
            // A fresh entry carries nothing of the old one.
            EXPECT_EQ(e.central_extra.empty(), replace) << c.what;
            EXPECT_EQ(e.comment.empty(), replace) << c.what;
            if (replace) {
                // The upper half, 0x81A4, is octal 100644: a regular file that its owner can write
                // and others can read.
                EXPECT_EQ(e.external_attributes, 0x81A40000u) << c.what;
                EXPECT_EQ(pkg::read_part(after, "p.xml").value(), std::string(2000, 'n')) << c.what;
            }
        }
    }
}

// Tries plans at their limits. Removing a name that is not an entry does nothing, while replacing
// one is an error. Names must match in case for both, so "B.XML" removes nothing and "A.XML"
// cannot be replaced.
TEST(Rebuild, PlanEdges) {
    auto base = [] {
        return std::vector<Entry>{entry("a.xml", "<a/>"), entry("b.xml", "<b/>"), entry("c/", "", 0),
                                  entry("d.xml", "<d/>")};
    };
    struct Case {
        const char* what;
        std::map<std::string, std::string> replaced;
        std::set<std::string> removed;
        std::vector<std::string> names;  // entries of the new archive; empty when it fails
        std::string error;
    };
    // A name both replaced and removed fails like an unknown one, with the same message: the
    // removal does not quietly win.
    std::vector<Case> cases = {
        {"empty plan", {}, {}, {"a.xml", "b.xml", "c/", "d.xml"}, ""},
        {"remove only", {}, {"b.xml", "d.xml"}, {"a.xml", "c/"}, ""},
        {"remove a non-entry", {}, {"zz.xml", "B.XML"}, {"a.xml", "b.xml", "c/", "d.xml"}, ""},
        {"replace and remove", {{"a.xml", "<A/>"}}, {"b.xml"}, {"a.xml", "c/", "d.xml"}, ""},
        {"replaced directory entry", {{"c/", ""}}, {}, {"a.xml", "b.xml", "c/", "d.xml"}, ""},
        {"in both", {{"b.xml", "<B/>"}}, {"b.xml"}, {}, "specified file not found in archive"},
        {"other case", {{"A.XML", "<A/>"}}, {}, {}, "specified file not found in archive"},
        {"not an entry", {{"new.xml", "<n/>"}}, {}, {}, "specified file not found in archive"},
    };
    for (const Case& c : cases) {
        pkg::Package before = open(base());
        pkg::PartChanges plan{c.replaced, c.removed};
        auto r = pkg::rebuild_package(before, plan);
        if (!c.error.empty()) {
            ASSERT_FALSE(r) << c.what;
            EXPECT_EQ(r.error().display(), c.error) << c.what;
            continue;
        }
        ASSERT_TRUE(r) << c.what << ": " << r.error().display();
        pkg::Package after = reopen(*r);
        std::vector<std::string> names;
        for (const auto& e : after.archive.entries()) names.push_back(e.name);
        // The comparison covers order as well as names, so entries that remain keep their relative
        // places.
        EXPECT_EQ(names, c.names) << c.what;
        for (const auto& [name, bytes] : c.replaced) EXPECT_EQ(pkg::read_part(after, name).value(), bytes);
        if (c.replaced.contains("c/")) {
            // Index 2 is the directory because this case removes nothing before it. The 0x10 in
            // the low byte is the DOS directory flag, added to the usual file attributes.
            EXPECT_EQ(after.archive.entry(2).external_attributes, 0x81A40010u);
        }
    }
}

TEST(Rebuild, UntouchedEntriesAreNeverDecompressed) {
    // Damaged data in an untouched entry comes through as it was: the
    // rebuild neither inflates nor checks it.
    Entry bad_crc = entry("bad-crc.bin", std::string(3000, 'c'));
    // The stated CRC does not belong to the data, so a rebuild that checked the entry would fail
    // here.
    bad_crc.crc = 0xDEADBEEF;
    Entry garbage = entry("garbage.bin", "");
    // Sixteen bytes: four of FF and the twelve characters after them. Inflating them would fail,
    // so their survival shows that nothing tried.
    garbage.raw = std::string("\xFF\xFF\xFF\xFF not deflate", 16);
    Entry bzip = entry("bzip.bin", "", 12);
    bzip.raw = "BZh91AY&SY";
    pkg::Package before = open({bad_crc, garbage, bzip, entry("p.xml", "<p/>")});
    pkg::PartChanges plan;
    plan.replaced["p.xml"] = "<p>new</p>";
    pkg::Package after = reopen(rebuild_ok(before, plan));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(after.archive.raw_data(i), before.archive.raw_data(i));
        EXPECT_EQ(after.archive.entry(i).crc32, before.archive.entry(i).crc32);
    }
    // The damage shows only when this part is read, with the same complaint a direct read gives,
    // because the wrong CRC was carried over.
    EXPECT_EQ(pkg::read_part(after, "bad-crc.bin").error().display(), "can't read part bad-crc.bin: Invalid checksum");
}

TEST(Rebuild, ChangesKeyedByTheRealEntryNameSave) {
    // A part found in another case is saved when the plan uses the name the
    // lookup gives back, not the name as asked.
    pkg::Package before = open({entry("Word/Document.XML", "<old/>")});
    auto real = pkg::find_part_name(before, "word/document.xml");
    ASSERT_EQ(real, "Word/Document.XML");
    pkg::PartChanges plan;
    // Using the name as asked, "word/document.xml", would fail here as a name that is not in the
    // archive. Lookups ignore case, but a plan's names must be exact.
    plan.replaced[*real] = "<new/>";
    pkg::Package after = reopen(rebuild_ok(before, plan));
    // Reading by the lower-case name works again after the save, since the entry kept its own
    // spelling and reading looks it up without regard to case.
    EXPECT_EQ(pkg::read_part(after, "word/document.xml").value(), "<new/>");
}

// The archive comment is bytes of the file an edit never touches: the
// rebuild in memory and the one written straight into the save both end
// with it, as stored, after a plain or a ZIP64 end record.
TEST(Rebuild, KeepsTheArchiveComment) {
    struct Case {
        const char* what;
        std::string comment;
        bool zip64_end;
        bool others_read_it = true;  // other readers take the input itself
    };
    // The comment's length is a 16-bit field, so 65535 bytes is the most it can state. The fill
    // steps by 7, which is odd, so each run of 256 bytes contains every byte value, zero included.
    std::string longest(0xFFFF, '\0');
    for (std::size_t i = 0; i < longest.size(); ++i) longest[i] = static_cast<char>(i * 7 + 1);
    const Case cases[] = {
        {"text", "archive comment", false},
        // Python's reader takes these for a cut end record, in the input too.
        {"bytes that look like an end record", std::string("PK\x05\x06\0\0\xFF\xFF", 8), false, false},
        {"after a ZIP64 end record", "zip64 comment", true},
        {"the longest", longest, false},
    };
    const std::string dir = testfs::make_temp_dir("zip-comment");
    ASSERT_FALSE(dir.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testzip::Options o;
        o.comment = c.comment;
        o.zip64_end = c.zip64_end;
        pkg::Package before = open(testzip::office_entries(), o);
        // Makes sure the comment was read correctly from the input; otherwise the checks after the
        // rebuild could fail for a reason outside it.
        ASSERT_EQ(before.archive.comment(), c.comment);
        pkg::PartChanges plan;
        plan.replaced["_rels/.rels"] = "<Relationships/>";
        const std::string bytes = rebuild_ok(before, plan);
        EXPECT_TRUE(bytes.ends_with(c.comment));
        EXPECT_EQ(reopen(bytes).archive.comment(), c.comment);
        if (c.others_read_it) expect_other_tools_accept(bytes);

        const std::string target = dir + "/out.docx";
        // The target is the same path in each case, so from the second case on the save replaces
        // an existing file.
        auto saved = pkg::save_rebuilt_package(target, before, plan);
        ASSERT_TRUE(saved) << saved.error().display();
        std::ifstream in(target, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
    }
#ifndef _WIN32
    // Python's reader shows the same comment.
    testzip::Options o;
    o.comment = "kept by quirepad";
    const std::string path = dir + "/py.docx";
    // The empty plan changes no entry, so the comment has to survive a rebuild made only of
    // copies.
    std::ofstream(path, std::ios::binary) << rebuild_ok(open(testzip::office_entries(), o), {});
    const std::string py = "/usr/bin/python3 -c \"import zipfile,sys; "
                           "sys.exit(zipfile.ZipFile(sys.argv[1]).comment != b'kept by quirepad')\" ";
    EXPECT_EQ(std::system((py + path).c_str()), 0);
#endif
    std::filesystem::remove_all(dir);
}

TEST(Rebuild, MismatchMessage) {
    EXPECT_EQ(pkg::entry_mismatch_error("word/document.xml").display(),
              "internal error: rebuilt entry word/document.xml doesn't match");
}

// What a raw copy keeps so that the entry stays readable.
TEST(RawCopy, HeaderFieldsThatKeepTheEntryReadable) {
    const std::string ext_time = testzip::extra_field(0x5455, std::string("\x03\x10\x20\x30\x40", 5));
    // The local and central headers get different extra fields, so a copy that used one for both
    // would show up.
    const std::string local_only = testzip::extra_field(0xCAFE, "local");
    const std::string central_only = testzip::extra_field(0xBEEF, "central");

    Entry descriptor = entry("descriptor.xml", "<d>descriptor</d>");
    descriptor.data_descriptor = true;
    Entry zip64 = entry("zip64.xml", "<z>small but flagged</z>");
    zip64.zip64 = true;
    zip64.local_extra = local_only + ext_time;
    zip64.central_extra = central_only + ext_time;
    Entry crypt = entry("crypt.bin", "");
    // Traditional encryption puts 12 bytes before the data, so the stored length is 32 while the
    // stated size is 20.
    crypt.raw = std::string(12 + 20, '\x5A');  // encryption header and data
    crypt.method = 0;
    crypt.flags = 0x0001;
    crypt.crc = 0x11223344;
    crypt.stated_size = 20;
    Entry crypt_dd = crypt;
    crypt_dd.name = "crypt-dd.bin";
    crypt_dd.data_descriptor = true;
    Entry strong = crypt;
    strong.name = "strong.bin";
    // Bit 0 marks the entry as encrypted and bit 6 as strongly encrypted; both must be kept.
    strong.flags = 0x0041;
    // Byte 84 is a letter with an umlaut in CP437. The rebuilt name holds it as UTF-8, C3 A4,
    // which the raw name checked further down confirms.
    Entry cp437 = entry("\x84-cp437.xml", "<c/>");

    pkg::Package before = open({descriptor, zip64, crypt, crypt_dd, strong, cp437});
    std::string bytes = rebuild_ok(before, {});
    pkg::Package after = reopen(bytes);
    ASSERT_EQ(after.archive.size(), 6u);

    struct Case {
        std::size_t index;
        std::uint16_t flags;
        std::string local_extra, central_extra;
    };
    // Bit 3 announces a data descriptor. A plain entry drops it, since its sizes are known when it
    // is copied. With traditional encryption the bit also decides whether the password is checked
    // against the time or the CRC, so 0x0009 keeps it together with the descriptor. Bit 11,
    // 0x0800, marks a UTF-8 name.
    std::vector<Case> cases = {
        {0, 0x0000, "", ""},                                     // bit 3 cleared, no descriptor
        {1, 0x0000, local_only + ext_time, central_only + ext_time},  // ZIP64 field dropped
        {2, 0x0001, "", ""},
        {3, 0x0009, "", ""},  // encrypted with a descriptor keeps both
        {4, 0x0041, "", ""},
        {5, 0x0800, "", ""},  // the CP437 name is now UTF-8
    };
    for (const Case& c : cases) {
        const pkg::ZipEntry& a = before.archive.entry(c.index);
        const pkg::ZipEntry& b = after.archive.entry(c.index);
        EXPECT_EQ(b.flags, c.flags) << b.name;
        EXPECT_EQ(b.local_extra, c.local_extra) << b.name;
        EXPECT_EQ(b.central_extra, c.central_extra) << b.name;
        EXPECT_EQ(b.name, a.name);
        // Comparing the raw bytes works for the encrypted entries as well, which could not be
        // compared by reading them.
        EXPECT_EQ(after.archive.raw_data(c.index), before.archive.raw_data(c.index)) << b.name;
        EXPECT_EQ(b.crc32, a.crc32) << b.name;
        EXPECT_EQ(b.compressed_size, a.compressed_size) << b.name;
        EXPECT_EQ(b.uncompressed_size, a.uncompressed_size) << b.name;
    }
    EXPECT_EQ(after.archive.entry(5).raw_name, "\xC3\xA4-cp437.xml");

    // Without a descriptor the local header states the CRC and sizes itself.
    const std::string& out = after.archive.bytes();
    const pkg::ZipEntry& d = after.archive.entry(0);
    // In a local header the CRC is at byte 14, the compressed size at 18 and the uncompressed size
    // at 22. With bit 3 cleared a reader may rely on these, so zeros left from the descriptor form
    // would break it.
    EXPECT_EQ(testzip::le32(out, d.local_header_offset + 14), d.crc32);
    EXPECT_EQ(testzip::le32(out, d.local_header_offset + 18), d.compressed_size);
    EXPECT_EQ(testzip::le32(out, d.local_header_offset + 22), d.uncompressed_size);
    // With one, the descriptor follows the data.
    const pkg::ZipEntry& dd = after.archive.entry(3);
    // The descriptor begins directly after the compressed data, with its signature first and the
    // CRC four bytes later.
    std::size_t at = dd.data_start + dd.compressed_size;
    EXPECT_EQ(testzip::le32(out, at), 0x08074b50u);
    EXPECT_EQ(testzip::le32(out, at + 4), dd.crc32);

    EXPECT_EQ(pkg::read_part(after, "descriptor.xml").value(), "<d>descriptor</d>");
    EXPECT_EQ(pkg::read_part(after, "zip64.xml").value(), "<z>small but flagged</z>");
    EXPECT_EQ(pkg::read_part(after, "crypt.bin").error().display(),
              "can't read part crypt.bin: unsupported Zip archive: Password required to decrypt file");
}

// Uses archives encrypted by the zip tool and lets unzip decrypt the copies, because our own
// reader refuses encrypted entries and could not tell whether they still open.
TEST(RawCopy, TraditionallyEncryptedEntryStaysDecryptable) {
    // Made by zip itself, with and without a data descriptor (-fd streams).
#ifdef _WIN32
    GTEST_SKIP() << "needs the host's zip and unzip, which Windows programs cannot run";
#endif
    const std::string dir = (std::filesystem::temp_directory_path() / fmt::format("qp-{}-enc", getpid())).string();
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/secret.txt") << "the secret text, repeated; the secret text, repeated\n";
    // The second archive is made from standard input, where zip cannot go back to fill in the
    // header, so that entry gets a data descriptor.
    std::string cmd = fmt::format(
        "cd {0} && zip -q -P pw plain.zip secret.txt && cat secret.txt | zip -q -P pw streamed.zip - ", dir);
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (const char* name : {"plain.zip", "streamed.zip"}) {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        pkg::Package before = reopen(bytes);
        std::string rebuilt = rebuild_ok(before, {});
        std::string out = dir + "/rebuilt-" + name;
        std::ofstream(out, std::ios::binary) << rebuilt;
        // Testing with the password decrypts the data and checks its CRC, so it fails if the copy
        // broke the flags, the time or the encryption header.
        EXPECT_EQ(std::system(fmt::format("unzip -tqq -P pw {}", out).c_str()), 0) << name;
    }
    std::filesystem::remove_all(dir);
}

// Checks the layout both when the first entry is copied and when it is replaced by the same text,
// because the two take different ways through the rebuild.
TEST(RawCopy, OpenDocumentMimetypeStaysFirstStoredAndBare) {
    Entry mimetype = entry("mimetype", "application/vnd.oasis.opendocument.text", 0);
    std::vector<Entry> v{mimetype, entry("content.xml", "<office:document-content/>"),
                         entry("META-INF/manifest.xml", "<manifest:manifest/>")};
    for (bool replace_mimetype : {false, true}) {
        pkg::Package before = open(v);
        pkg::PartChanges plan;
        plan.replaced["content.xml"] = "<office:document-content>x</office:document-content>";
        if (replace_mimetype) plan.replaced["mimetype"] = "application/vnd.oasis.opendocument.text";
        std::string bytes = rebuild_ok(before, plan);
        pkg::Package after = reopen(bytes);
        const pkg::ZipEntry& m = after.archive.entry(0);
        EXPECT_EQ(m.name, "mimetype");
        EXPECT_EQ(m.local_header_offset, 0u);
        EXPECT_EQ(m.method, pkg::ZIP_STORED);
        // An extra field in the local header would stand between the name and the data and push
        // the type away from byte 38.
        EXPECT_EQ(m.local_extra, "");
        EXPECT_EQ(m.central_extra, "");
        // The fixed position readers sniff: the name at 30, the type at 38.
        EXPECT_EQ(bytes.substr(30, 8), "mimetype");
        // The fixed header is 30 bytes and the name 8, so the data starts at 38; the type itself
        // is 39 characters long.
        EXPECT_EQ(bytes.substr(38, 39), "application/vnd.oasis.opendocument.text");
    }
}

TEST(Rebuild, CheckRefusesOverlappingSourceBeforeAnyRebuild) {
    // An archive whose entries share their data never becomes a Package, so a
    // rebuild can never write the shared block twice.
    std::vector<Entry> v{entry("a.xml", std::string(100, 'a'), 0), entry("b.xml", "<b/>", 0)};
    // The first entry claims 139 bytes: its own 100, then the second one's 30-byte header, 5-byte
    // name and 4-byte data. Its range therefore runs to the end of the second entry.
    v[0].stated_compressed = 100 + 30 + 5 + 4;
    auto p = pkg::open_package(testzip::build(v));
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().display(), "not a valid ZIP/OOXML package: invalid Zip archive: entries a.xml and b.xml overlap");
}

// The input uses ZIP64 fields for entries far too small to need them, and a ZIP64 end record. The
// rebuild leaves the fields out, and the other readers must accept the result.
TEST(Rebuild, RebuiltZip64SourceIsReadByOthers) {
    std::vector<Entry> v = testzip::office_entries();
    for (auto& e : v) e.zip64 = true;
    testzip::Options o;
    o.zip64_end = true;
    pkg::Package before = open(v, o);
    pkg::PartChanges plan;
    plan.replaced["_rels/.rels"] = "<Relationships/>";
    std::string bytes = rebuild_ok(before, plan);
    pkg::Package after = reopen(bytes);
    for (const auto& e : after.archive.entries()) EXPECT_EQ(e.central_extra, "") << e.name;
    expect_other_tools_accept(bytes);
}

}  // namespace

namespace {

// A file that cannot be opened reads as an empty string, so a missing target fails the comparison
// with the expected bytes.
std::string read_back(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Looks for the name prefix of the save's temporary files. It must be checked after refused saves
// as well as good ones, since both have to clean up.
bool has_temp_files(const std::string& dir) {
    for (const auto& f : std::filesystem::directory_iterator(dir))
        if (f.path().filename().string().starts_with(".quirepad-")) return true;
    return false;
}

}  // namespace

// The rebuild written straight into the save gives the very bytes of the
// rebuild in memory, and its read-back check of the file on disk refuses
// what the in-memory check refuses, leaving the target as it was.
TEST(SaveRebuilt, WritesTheRebuiltBytesAndChecksTheFileOnDisk) {
    std::string dir = testfs::make_temp_dir("save-rebuilt");
    ASSERT_FALSE(dir.empty());
    // Entries below and above the size that the writer hands on without
    // copying, and more than its buffer holds in all.
    std::string big(3u << 20, '\0');
    // The multiplier spreads the index over the bits, so the 3 MiB do not repeat in a simple
    // pattern: byte 0 is 0 and byte 1 is 0xBB. A block written twice or out of place would change
    // the comparison.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::vector<Entry> entries = testzip::office_entries();
    entries.push_back(entry("media/big.bin", big, 0));
    entries.push_back(entry("media/small.bin", big.substr(0, 100), 0));
    entries.push_back(entry("media/packed.xml", std::string(200000, 'x')));
    pkg::Package before = open(entries);

    pkg::PartChanges c;
    c.replaced["word/document.xml"] = "<w:document>new</w:document>";
    c.replaced["media/packed.xml"] = std::string(300000, 'y');
    c.removed.insert("media/small.bin");
    // The rebuild in memory is the reference for the rest of the test: the first save must equal
    // it, and each refused save must leave it in the target.
    std::string expected = rebuild_ok(before, c);

    const std::string target = dir + "/out.docx";
    {
        // The target already exists with other content, so the save has to replace a file and not
        // merely create one.
        std::ofstream(target, std::ios::binary) << "old";
    }
    auto saved = pkg::save_rebuilt_package(target, before, c);
    ASSERT_TRUE(saved) << saved.error().display();
    EXPECT_EQ(read_back(target), expected);
    EXPECT_FALSE(has_temp_files(dir));

    // A replaced name that is an entry only with its case ignored: nothing
    // is written for it, and the check of the file on disk says so.
    pkg::PartChanges wrong;
    wrong.replaced["Word/Document.xml"] = "<w:document/>";
    auto mem = pkg::rebuild_package(before, wrong);
    auto disk = pkg::save_rebuilt_package(target, before, wrong);
    ASSERT_FALSE(mem);
    ASSERT_FALSE(disk);
    // Both ways must refuse the plan with the same words, so a caller can use either without
    // treating its errors differently.
    EXPECT_EQ(disk.error().display(), mem.error().display());
    EXPECT_EQ(disk.error().display(), "specified file not found in archive");
    EXPECT_EQ(read_back(target), expected);
    EXPECT_FALSE(has_temp_files(dir));

    // A written file that is not what was planned: the check reads it back
    // from the disk and refuses it, leaving the target and no temporary file.
    auto flip = [](std::string bytes, std::size_t at) {
        bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
        // XOR with a value other than 0 changes the byte whatever it was, so the damage cannot
        // happen to leave the file as it was.
        return bytes;
    };
    pkg::Package planned = reopen(expected);
    const std::size_t packed = *planned.archive.index_of("media/packed.xml");
    pkg::PartChanges other = c;
    // The plan differs from c in one text alone. The file is a sound archive with the right number
    // of entries, so only comparing the part's content can refuse it.
    other.replaced["word/document.xml"] = "<w:document>old</w:document>";
    struct Corrupt {
        const char* what;
        std::string bytes;
        std::string message;
    };
    // The messages are the fixed beginnings, as two of them go on with the reader's own detail. An
    // end record without a comment is 22 bytes, so cutting 30 removes all of it. The dropped entry
    // is caught by the count, one less than planned.
    const std::vector<Corrupt> corrupt = {
        {"a byte of a replaced part flipped", flip(expected, planned.archive.entry(packed).data_start + 40),
         "internal error: rebuilt entry media/packed.xml is unreadable: "},
        {"another text written", rebuild_ok(before, other), "internal error: rebuilt entry word/document.xml doesn't match"},
        {"cut short", expected.substr(0, expected.size() - 30),
         "internal error: rebuilt ZIP is invalid: invalid Zip archive: "},
        {"an entry dropped", rebuild_ok(before, [&] { auto d = c; d.removed.insert("media/big.bin"); return d; }()),
         "internal error: rebuilt ZIP has " + std::to_string(planned.archive.size() - 1) + " entries, expected " +
             std::to_string(planned.archive.size())},
    };
    // Each file goes through the real save: the first function writes the bytes, and the second
    // checks the path it is given against the entry count and the plan c.
    for (const Corrupt& k : corrupt) {
        auto bad = pkg::save_atomically_with(
            target, [&](const pkg::PieceWriter& write) { return write(k.bytes); },
            [&](const std::string& path) { return pkg::check_rebuilt_file(path, planned.archive.size(), c); });
        ASSERT_FALSE(bad) << k.what;
        EXPECT_EQ(bad.error().display().substr(0, k.message.size()), k.message) << k.what << ": " << bad.error().display();
        // Checked after each refusal, so a bad file that reached the target is reported under the
        // case that caused it.
        EXPECT_EQ(read_back(target), expected) << k.what;
        EXPECT_FALSE(has_temp_files(dir)) << k.what;
    }
    // What was written as planned passes the same check.
    auto good = pkg::save_atomically_with(
        target, [&](const pkg::PieceWriter& write) { return write(expected); },
        [&](const std::string& path) { return pkg::check_rebuilt_file(path, planned.archive.size(), c); });
    // Shows that the refusals above come from the changed bytes: the same save and check accept
    // the file when it is as planned.
    EXPECT_TRUE(good) << good.error().display();

    // A folder that does not exist: the save's own message, nothing made.
    auto nowhere = pkg::save_rebuilt_package(dir + "/missing/out.docx", before, c);
    ASSERT_FALSE(nowhere);
    // The end of the message is the system's text for a missing folder, which differs between
    // platforms and so comes from a helper.
    EXPECT_EQ(nowhere.error().display(),
              "can't create a temp file in " + dir + "/missing: " + testfs::missing_folder_error());
    std::filesystem::remove_all(dir);
}
