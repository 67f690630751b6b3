/*
 * Runs the platform file calls against real files and checks their results, error texts and flags.
 * Most tests work in a scratch folder that the fixture makes before each one and deletes
 * afterwards, and they fill it through put. Calls that yield something return a value or an error,
 * while calls that only act return an optional error, so EXPECT_FALSE around a write, flush,
 * close, rename or remove means that it succeeded. Parts that rest on POSIX modes, links or path
 * syntax are compiled out on Windows.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "platform/win32.hpp"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/files.hpp"
#include "scratch.hpp"

namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testfs::make_temp_dir("files");
        // A fatal failure here makes gtest skip the test body. With an empty dir_, put would build
        // "/name" and write to the root folder.
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes in binary mode, so that Windows doesn't turn line ends into two bytes. The unnamed
    // stream closes at the end of its statement, so the bytes are in the file before the path is
    // returned. An existing file is emptied and rewritten in place.
    std::string put(const std::string& name, const std::string& bytes) {
        std::string p = dir_ + "/" + name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
#ifndef _WIN32
    // The mode is set after the bytes are written: a file made as 0444 or 0000 first could not be
    // opened for writing by an ordinary user. chmod also isn't narrowed by the umask, so the file
    // gets just the mode asked for.
    std::string put(const std::string& name, const std::string& bytes, mode_t mode) {
        std::string p = put(name, bytes);
        ::chmod(p.c_str(), mode);
        return p;
    }
#endif

    std::string dir_;
};

TEST_F(FilesTest, ReadFileHonoursTheLimitByteForByte) {
    struct Case {
        std::size_t size;
        std::uint64_t limit;
        bool ok;
    };
    // Pairs a size equal to the limit with one a single byte above it: 10 of 10 passes, 11 of 10
    // fails. The empty file with limit 0 must pass too, and the sizes near 70000 go beyond 64 KiB,
    // so one read of that size can't fetch them whole.
    for (const Case& c : {Case{0, 0, true}, Case{10, 10, true}, Case{11, 10, false},
                          Case{70000, 70000, true}, Case{70001, 70000, false}}) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, limit " << c.limit);
        std::string bytes(c.size, 'x');
        // As 7 is odd, the pattern runs through all 256 byte values before it repeats. A read that
        // stops at a NUL or translates line ends therefore gives other bytes.
        for (std::size_t i = 0; i < c.size; ++i) bytes[i] = static_cast<char>(i * 7);
        auto r = platform::read_file(put("f.bin", bytes), c.limit);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.too_large, !c.ok);
        EXPECT_EQ(r.bytes, c.ok ? bytes : "");
        // Going over the limit is no system error: the caller learns it from too_large, and the
        // error text stays empty.
        EXPECT_TRUE(r.error.text.empty());
    }
}

TEST_F(FilesTest, ReadFileReportsTheSystemError) {
    auto r = platform::read_file(dir_ + "/missing", 100);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.too_large);
    EXPECT_EQ(r.error.code, 2);  // ENOENT, and ERROR_FILE_NOT_FOUND on Windows
    EXPECT_EQ(r.error.text, testfs::missing_file_text() + " (os error 2)");
}

// A device reads as an empty or endless file, and a pipe blocks: only a
// regular file is read.
TEST_F(FilesTest, ReadFileRefusesAnythingButARegularFile) {
#ifdef _WIN32
    const std::string device = "NUL";
#else
    const std::string device = "/dev/null";
#endif
    auto r = platform::read_file(device, 100);
    EXPECT_FALSE(r.ok);
    // The refusal has a flag of its own, so a caller can tell a device from a missing or an
    // oversized file.
    EXPECT_TRUE(r.not_regular);
    EXPECT_FALSE(r.too_large);
    EXPECT_EQ(r.bytes, "");
}

// What the save must not replace: metadata marks it special, and on Windows
// a device is known by its name before anything opens it.
TEST_F(FilesTest, DevicesAndFifosAreSpecial) {
    const std::string file = put("plain.docx", "x");
    auto plain = platform::metadata(file);
    ASSERT_TRUE(plain) << plain.error.text;
    EXPECT_FALSE(plain.value->special);
    auto folder = platform::metadata(dir_);
    ASSERT_TRUE(folder) << folder.error.text;
    EXPECT_FALSE(folder.value->special);
#ifdef _WIN32
    auto nul = platform::metadata("NUL");
    // The test accepts that metadata fails for NUL; if it does answer, it must call it special.
    if (nul) {
        EXPECT_TRUE(nul.value->special);
    }
    struct Case {
        std::string path;
        bool device;
    };
    const Case cases[] = {
        {"NUL", true},
        {"nul.docx", true},
        {"C:\\dir\\COM1.docx", true},
        {"C:/dir/lpt9.pdf", true},
        {"con .docx", true},
        {"D:aux.xlsx", true},
        {"CONOUT$", true},
        {"COM\xC2\xB9.docx", true},
        {"NUL:stream", true},
        {"\\\\.\\pipe\\x", true},
        {"//./COM1", true},
        {"\\\\?\\GLOBALROOT\\Device\\Null", true},
        {"null.docx", false},
        {"COM10.docx", false},
        {"COM.docx", false},
        {"C:\\CON\\report.docx", false},
        {"x\\CONSOLE.docx", false},
        {"\\\\?\\C:\\a.docx", false},
        {"\\\\server\\share\\a.docx", false},
        {"report.docx", false},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::is_device_path(c.path), c.device) << c.path;
#else
    // Nothing ever opens the other end of this FIFO, so a metadata call that opened it for reading
    // in the blocking way would hang here.
    ASSERT_EQ(::mkfifo((dir_ + "/pipe.docx").c_str(), 0600), 0);
    auto fifo = platform::metadata(dir_ + "/pipe.docx");
    ASSERT_TRUE(fifo) << fifo.error.text;
    EXPECT_TRUE(fifo.value->special);
    auto null = platform::metadata("/dev/null");
    ASSERT_TRUE(null) << null.error.text;
    EXPECT_TRUE(null.value->special);
    // POSIX devices are files that metadata reports; no name is one.
    for (const char* p : {"/dev/null", "NUL", "con.docx", "//./COM1"}) EXPECT_FALSE(platform::is_device_path(p)) << p;
#endif
}

// A stamp tells the file and its state: another file, another size or
// another time gives another stamp.
TEST_F(FilesTest, StampsTellFilesAndTheirStatesApart) {
    const std::string a = put("a.bin", "same");
    const std::string b = put("b.bin", "same");
    auto sa = platform::file_stamp(a), sb = platform::file_stamp(b);
    ASSERT_TRUE(sa && sb);
    // Both files hold the same four bytes, so it is the identity of the file that must differ, not
    // its content.
    EXPECT_FALSE(sa.value->same_file(*sb.value));
    auto read = platform::read_file(a, 100);
    ASSERT_TRUE(read.ok);
    // The stamp returned with the bytes equals one taken by path, so a caller can compare the two
    // later to see whether the file has changed since it was read.
    EXPECT_EQ(read.stamp, *sa.value);
    EXPECT_EQ(read.stamp.size, 4u);
    // Rewrites the same file, so same_file stays true. The size goes from 4 to 6, which makes the
    // stamps differ even if both writes fall within one tick of the file system's clock.
    put("a.bin", "longer");
    auto grown = platform::file_stamp(a);
    ASSERT_TRUE(grown);
    EXPECT_TRUE(grown.value->same_file(*sa.value));
    EXPECT_NE(*grown.value, *sa.value);
    EXPECT_FALSE(platform::file_stamp(dir_ + "/missing.bin"));
}

// Reads at offsets copy the bytes out: a file another program shortens
// while it is open fails the read past its new end, and the process lives.
TEST_F(FilesTest, InputFileReadsAtOffsetsAndSurvivesShortening) {
    std::string bytes(200000, '\0');
    // i * 13 alone would repeat every 256 bytes. The added i >> 9 changes the values from one
    // 512-byte block to the next, so a read from a neighbouring block is noticed.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + (i >> 9));
    const std::string path = put("in.bin", bytes);
    auto opened = platform::open_input_file(path);
    ASSERT_TRUE(opened) << opened.error.text;
    std::shared_ptr<const platform::InputFile> f = *opened.value;
    EXPECT_EQ(f->size(), bytes.size());
    std::string got(70000, '\0');
    // read_at returns an error or nothing, so false means that all the bytes asked for were
    // copied.
    ASSERT_FALSE(f->read_at(100000, got.data(), got.size()));
    EXPECT_EQ(got, bytes.substr(100000, 70000));

    // Shortens the file while f holds it open. Bytes 0 to 999 still exist and can be read, but
    // 1000 bytes from offset 500 would end at 1500, past the new end at 1000, and must fail.
    fs::resize_file(path, 1000);
    EXPECT_FALSE(f->read_at(0, got.data(), 1000));
    EXPECT_EQ(got.substr(0, 1000), bytes.substr(0, 1000));
    auto err = f->read_at(500, got.data(), 1000);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->text, "the file ended early; another program may have shortened it");

    auto missing = platform::open_input_file(dir_ + "/missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error.text, testfs::missing_file_text() + " (os error 2)");
}

TEST_F(FilesTest, NulInAPathNeverReachesTheSystem) {
    // "a" exists; "a\0b" must not be taken for it.
    const std::string real = put("a", "secret");
    // The length 2 is needed: built from the literal alone, the string would end at the NUL and
    // add nothing to the path.
    const std::string crafted = real + std::string("\0b", 2);
    auto read = platform::read_file(crafted, 100);
    EXPECT_FALSE(read.ok);
#ifdef _WIN32
    EXPECT_EQ(read.error.text, platform::os_error_text(ERROR_INVALID_NAME));
#else
    EXPECT_EQ(read.error.text, "file name contained an unexpected NUL byte");
#endif
    EXPECT_FALSE(platform::metadata(crafted));
    EXPECT_FALSE(platform::link_metadata(crafted));
    // has_value means that an error came back. The system's calls take a path up to its first NUL,
    // so without a check beforehand the rename would move "a" away and the remove would delete it.
    EXPECT_TRUE(platform::rename_replacing(crafted, dir_ + "/c").has_value());
    EXPECT_TRUE(platform::remove_file(crafted).has_value());
    EXPECT_TRUE(std::filesystem::exists(real));
}

// What POSIX modes and links report; the Windows attributes themselves are
// covered by the Windows platform tests.
#ifndef _WIN32
TEST_F(FilesTest, MetadataSpeaksWindowsAttributes) {
    put("plain", "x", 0644);
    put("nowrite", "x", 0444);
    put("none", "x", 0000);
    put("owneronly", "x", 0200);
    put("groupwrite", "x", 0464);
    fs::create_directory(dir_ + "/sub");
    fs::create_symlink("plain", dir_ + "/link");
    fs::create_symlink("nowrite", dir_ + "/rolink");
    struct Case {
        const char* name;
        bool follow;
        std::uint32_t attributes;
    };
    // ATTR_READONLY appears when no write bit is set at all: 0444 and 0000 have it, but 0464
    // doesn't, since the group may write. A link looked at itself shows just the reparse
    // attribute, whatever its target's mode; followed, it shows what the target has.
    const Case cases[] = {
        {"plain", true, 0},
        {"nowrite", true, platform::ATTR_READONLY},
        {"none", true, platform::ATTR_READONLY},
        {"owneronly", true, 0},
        {"groupwrite", true, 0},
        {"sub", true, platform::ATTR_DIRECTORY},
        {"link", false, platform::ATTR_REPARSE_POINT},
        {"link", true, 0},
        {"rolink", false, platform::ATTR_REPARSE_POINT},
        {"rolink", true, platform::ATTR_READONLY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << (c.follow ? " followed" : " itself"));
        std::string p = dir_ + "/" + c.name;
        auto m = c.follow ? platform::metadata(p) : platform::link_metadata(p);
        ASSERT_TRUE(m) << m.error.text;
        EXPECT_EQ(m.value->attributes, c.attributes);
        bool link = (c.attributes & platform::ATTR_REPARSE_POINT) != 0;
        EXPECT_EQ(m.value->reparse_tag, link ? platform::REPARSE_TAG_SYMLINK : 0u);
    }
    // posix_mode holds the permission bits without the file type bits, or it would not equal 0444.
    EXPECT_EQ(platform::metadata(dir_ + "/nowrite").value->posix_mode, 0444u);
    auto missing = platform::link_metadata(dir_ + "/missing");
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.error.code, ENOENT);
}

TEST_F(FilesTest, ReadLinkGivesTheTargetAsStored) {
    // A link stores its target as plain text, so the target need not exist. 300 characters would
    // not fit a 256-byte buffer, and a cut target would fail the comparison.
    std::string longname(300, 'a');
    for (const std::string& target : {std::string("../x/y.docx"), std::string("/abs/path"), longname}) {
        // create_symlink fails on a name that is taken, so the link of the round before has to go.
        // In the first round there is nothing to remove, which fs::remove doesn't treat as an
        // error.
        fs::remove(dir_ + "/l");
        fs::create_symlink(target, dir_ + "/l");
        auto r = platform::read_link(dir_ + "/l");
        ASSERT_TRUE(r) << r.error.text;
        EXPECT_EQ(*r.value, target);
    }
    EXPECT_FALSE(platform::read_link(put("notalink", "x")));
}
#endif

TEST_F(FilesTest, TempFileNameAndExclusiveCreation) {
    const std::regex name(R"(\.quirepad-[A-Za-z0-9]{6}\.tmp)");
    // The 6 is the number of random characters between prefix and suffix, as the pattern above
    // expects.
    auto t = platform::create_temp_file(dir_, ".quirepad-", ".tmp", 6, 0, 0);
    ASSERT_TRUE(t) << t.error.text;
    fs::path p(t.value->path);
    EXPECT_EQ(fs::path(platform::parent_folder(t.value->path)), fs::path(dir_));
    EXPECT_TRUE(std::regex_match(p.filename().string(), name)) << p;
    EXPECT_FALSE(platform::write_all(*t.value, "hello"));
    EXPECT_FALSE(platform::flush_to_disk(*t.value));
    EXPECT_FALSE(platform::close_file(*t.value));
    EXPECT_FALSE(platform::close_file(*t.value));  // a second close does nothing
    std::ifstream in(p);
    std::string got((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(got, "hello");

    // With no random characters there is one name only: once it exists, every
    // try collides and the facility gives up.
    put("fixed.tmp", "old");
    auto full = platform::create_temp_file(dir_, "fixed", ".tmp", 0, 0, 0);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error.text, "too many temporary files exist");
    // The colliding tries must not have opened or emptied the file that already had the name.
    EXPECT_EQ(platform::read_file(dir_ + "/fixed.tmp", 100).bytes, "old");
}

#ifndef _WIN32
TEST_F(FilesTest, TempFileModeIsExactOrTheDefault) {
    // The umask belongs to the whole process, so the old one is kept and put back at the end. With
    // 022 set, a file merely created as 0666 would come out as 0644, so the loop passes only if
    // the mode is applied in spite of the mask.
    mode_t mask = ::umask(022);
    for (std::uint32_t mode : {0600u, 0640u, 0755u, 0666u}) {
        auto t = platform::create_temp_file(dir_, "m-", "", 6, 0, mode);
        ASSERT_TRUE(t) << t.error.text;
        EXPECT_EQ(platform::metadata(t.value->path).value->posix_mode, mode);
        (void)platform::close_file(*t.value);
    }
    // Mode 0 asks for the default, which is 0666 less the umask: 0666 without 022 is 0644.
    auto t = platform::create_temp_file(dir_, "d-", "", 6, 0, 0);
    ASSERT_TRUE(t);
    EXPECT_EQ(platform::metadata(t.value->path).value->posix_mode, 0644u);
    (void)platform::close_file(*t.value);
    ::umask(mask);
}
#endif

TEST_F(FilesTest, TempFileInARelativeFolderHasAnAbsolutePath) {
    fs::path old = fs::current_path();
    fs::create_directory(dir_ + "/rel");
    fs::current_path(dir_);
    auto t = platform::create_temp_file("rel", "r-", ".tmp", 6, 0, 0);
    auto here = platform::create_temp_file(".", "h-", ".tmp", 6, 0, 0);
    // Go back before the first ASSERT. A failing one leaves the function at once, and the process
    // would stay in a folder that TearDown deletes, which would upset later tests.
    fs::current_path(old);
    ASSERT_TRUE(t) << t.error.text;
    ASSERT_TRUE(here) << here.error.text;
    EXPECT_EQ(fs::path(platform::parent_folder(t.value->path)), fs::path(dir_) / "rel");
    // The working folder is the old one again, so a relative path would no longer lead to the
    // file.
    EXPECT_TRUE(fs::exists(t.value->path));
    EXPECT_TRUE(fs::path(here.value->path).is_absolute());
    EXPECT_TRUE(fs::exists(here.value->path));
    (void)platform::close_file(*t.value);
    (void)platform::close_file(*here.value);

    auto missing = platform::create_temp_file(dir_ + "/nope", "x", "", 6, 0, 0);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error.text, testfs::missing_folder_error());
}

TEST_F(FilesTest, RenameReplacesAndRemoveDeletes) {
    std::string a = put("a", "new");
    std::string b = put("b", "old");
    EXPECT_FALSE(platform::rename_replacing(a, b));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(platform::read_file(b, 100).bytes, "new");

    // A file can't replace a folder. The error's replaced flag must be false, which tells the
    // caller that the target was left as it was, and c is still there to be removed below.
    fs::create_directory(dir_ + "/d");
    std::string c = put("c", "x");
    auto err = platform::rename_replacing(c, dir_ + "/d");
    ASSERT_TRUE(err);
    EXPECT_FALSE(err->replaced);
#ifdef _WIN32
    EXPECT_EQ(err->error.code, ERROR_ACCESS_DENIED) << err->error.text;
#else
    EXPECT_EQ(err->error.code, EISDIR);
    EXPECT_EQ(err->error.text, "Is a directory (os error 21)");
#endif
    EXPECT_TRUE(fs::is_directory(dir_ + "/d"));

    EXPECT_FALSE(platform::remove_file(c));
    EXPECT_FALSE(fs::exists(c));
    // Removing a file that is already gone is reported as an error.
    EXPECT_TRUE(platform::remove_file(c));
}

// POSIX path syntax; the Windows one has its own tests.
#ifndef _WIN32
TEST(PathText, ParentAndJoin) {
    struct Case {
        const char* path;
        const char* parent;
    };
    // Repeated slashes count as one, and a trailing slash doesn't add an empty last part, so
    // "a/b/" has the parent "a". A bare name, the root and the empty path all give "".
    for (const Case& c : {Case{"a", ""}, Case{"a/b", "a"}, Case{"a/b/c.docx", "a/b"},
                          Case{"/a", "/"}, Case{"/", ""}, Case{"a//b", "a"}, Case{"a/b/", "a"},
                          Case{"./x", "."}, Case{"", ""}}) {
        EXPECT_EQ(platform::parent_folder(c.path), c.parent) << c.path;
    }
    EXPECT_EQ(platform::join_path("a/b", "c"), "a/b/c");
    // Joining doesn't resolve ".."; an absolute second part replaces the first, as the next case
    // shows.
    EXPECT_EQ(platform::join_path("a/b/", "../c"), "a/b/../c");
    EXPECT_EQ(platform::join_path("a/b", "/abs"), "/abs");
    EXPECT_EQ(platform::join_path("", "c"), "c");
    EXPECT_TRUE(platform::is_absolute_path("/x"));
    EXPECT_FALSE(platform::is_absolute_path("x/y"));
    EXPECT_FALSE(platform::is_absolute_path(""));
}
#endif

TEST(RandomBytes, FillsTheBuffer) {
    // Both buffers start as zeros, so a call that reports success without writing leaves them
    // equal and fails the comparison. Two random draws of 64 bytes agree by chance once in 2 to
    // the 512th, so the test doesn't fail at random.
    unsigned char a[64] = {}, b[64] = {};
    EXPECT_FALSE(platform::random_bytes(a, sizeof a));
    EXPECT_FALSE(platform::random_bytes(b, sizeof b));
    EXPECT_NE(std::string(a, a + 64), std::string(b, b + 64));
}

}  // namespace
