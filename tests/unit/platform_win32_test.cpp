// The Windows platform layer, run under Windows or Wine: text conversions,
// path syntax, attributes, links, file sharing and the standard streams of the
// built quirepad.exe.

#include <windows.h>
#include <tlhelp32.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pkg/pkg.hpp"
#include "pkg/save.hpp"
#include "platform/files.hpp"
#include "platform/streams.hpp"
#include "platform/win32.hpp"
#include "scratch.hpp"

namespace {

using platform::utf8_to_wide;
using platform::wide_to_utf8;

// ---------------------------------------------------------------- text

TEST(Win32Text, WideToWtf8AndBack) {
    // Rows are read in both directions, so a row belongs here only if its two spellings convert
    // exactly into each other. Text that can be decoded but would be written back differently has
    // to go into the tests below.
    struct Case {
        std::wstring wide;
        std::string utf8;
    };
    // A surrogate pair becomes one four-byte sequence: D83D DE00 is 0x10000 + (0x3D << 10) + 0x200
    // = U+1F600, written F0 9F 98 80. A surrogate without its partner gets the three-byte form
    // that strict UTF-8 forbids, so D800 becomes ED A0 80. Literals such as "\x80" "b" are split
    // because a hex escape would otherwise take the b as another digit.
    const Case cases[] = {
        {L"", ""},
        {L"plain.docx", "plain.docx"},
        {L"\u00E9t\u00E9", "\xC3\xA9t\xC3\xA9"},
        {L"\uFFFD", "\xEF\xBF\xBD"},
        {std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, "\xF0\x9F\x98\x80"},  // a pair
        {std::wstring{L'a', wchar_t(0xD800), L'b'}, "a\xED\xA0\x80" "b"},      // lone lead
        {std::wstring{L'a', wchar_t(0xDC00)}, "a\xED\xB0\x80"},                // lone trail
        {std::wstring{wchar_t(0xDBFF)}, "\xED\xAF\xBF"},                       // lead at the end
        // A trail before a lead is two lone surrogates, not a pair.
        {std::wstring{wchar_t(0xDC00), wchar_t(0xD800)}, "\xED\xB0\x80\xED\xA0\x80"},
        {std::wstring{wchar_t(0xD800), wchar_t(0xD800), wchar_t(0xDC00)},
         "\xED\xA0\x80\xF0\x90\x80\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wide_to_utf8(c.wide), c.utf8) << c.utf8;
        auto back = utf8_to_wide(c.utf8);
        // Fatal, because the next line dereferences the optional.
        ASSERT_TRUE(back.has_value()) << c.utf8;
        // The comparison sits inside EXPECT_TRUE, so a failure prints the UTF-8 form from the
        // message instead of wide strings that may hold lone surrogates.
        EXPECT_TRUE(*back == c.wide) << c.utf8;
    }
}

// Accepted bytes must be exactly what wide_to_utf8 can produce, or two byte strings could name one
// file. The last row shows it: ED A0 80 ED B0 80 would decode to D800 DC00, but that pair is
// written F0 90 80 80.
TEST(Win32Text, BytesNoWideNameCouldGiveAreRefused) {
    const char* refused[] = {
        "a\xFF",                     // not UTF-8 at all
        "\xC0\xAF",                  // overlong
        "\xE2\x82",                  // cut short
        "\xED\xA0",                  // a surrogate cut short
        "\xF4\x90\x80\x80",          // beyond U+10FFFF
        "\xED\xA0\x80\xED\xB0\x80",  // a pair spelled as two surrogates
    };
    for (const char* s : refused) EXPECT_FALSE(utf8_to_wide(s).has_value()) << s;
}

// The lossy form gives a result even for bytes that utf8_to_wide refuses. It is also stricter
// about surrogates: ED A0 80, which utf8_to_wide turns into D800, comes out here as three
// replacement characters, one for each byte.
TEST(Win32Text, LossyFormForTheConsole) {
    EXPECT_TRUE(platform::utf8_to_wide_lossy("a\xFF\xC3\xA9") == L"a\uFFFD\u00E9");
    EXPECT_TRUE(platform::utf8_to_wide_lossy("\xED\xA0\x80") == L"\uFFFD\uFFFD\uFFFD");
}

TEST(Win32Text, SystemErrorTextKeepsTheTextAndDropsTheLineBreak) {
    for (std::uint32_t code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}) {
        std::string text = platform::os_error_text(code);
        std::string tail = " (os error " + std::to_string(code) + ")";
        // Leaves at least two characters of system text in front of the suffix, and keeps the
        // substr below from starting before zero. For code 5 the suffix is 13 characters long, so
        // the whole text needs 15 or more.
        ASSERT_GT(text.size(), tail.size() + 1) << text;
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
        EXPECT_NE(text[0], ' ') << text;
    }
}

// ---------------------------------------------------------------- paths

TEST(Win32Paths, AbsoluteParentAndJoin) {
    // An empty parent stands for a path with no folder part to give, which covers both a bare name
    // and a root such as C:\.
    struct Case {
        const char* path;
        bool absolute;
        const char* parent;
    };
    const Case cases[] = {
        {"a.docx", false, ""},
        {"dir\\a.docx", false, "dir"},
        {"dir/sub/a.docx", false, "dir/sub"},
        {"dir\\\\a.docx", false, "dir"},
        {"dir\\", false, ""},
        {"C:\\a.docx", true, "C:\\"},
        {"C:/x/a.docx", true, "C:/x"},
        {"C:\\x\\", true, "C:\\"},
        {"C:\\", true, ""},
        {"C:a.docx", false, "C:"},
        {"\\a.docx", false, "\\"},
        {"\\\\host\\share\\a.docx", true, "\\\\host\\share\\"},
        {"\\\\host\\share\\d\\a.docx", true, "\\\\host\\share\\d"},
        {"\\\\?\\C:\\d\\a.docx", true, "\\\\?\\C:\\d"},
        {"\\\\?\\C:\\a.docx", true, "\\\\?\\C:\\"},
        {"\\\\?\\UNC\\host\\share\\a.docx", true, "\\\\?\\UNC\\host\\share\\"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::is_absolute_path(c.path), c.absolute) << c.path;
        EXPECT_EQ(platform::parent_folder(c.path), c.parent) << c.path;
    }

    struct Join {
        const char* folder;
        const char* relative;
        const char* joined;
    };
    // Joining works on the text alone: ".." stays in the result, and an absolute second path
    // replaces the folder. C: takes no separator, since C:\a.docx would be in the root of the
    // drive while C:a.docx is in its current folder.
    const Join joins[] = {
        {"C:\\d", "a.docx", "C:\\d\\a.docx"},
        {"C:\\d\\", "a.docx", "C:\\d\\a.docx"},
        {"C:\\d", "..\\e\\a.docx", "C:\\d\\..\\e\\a.docx"},
        {"C:\\d", "D:\\a.docx", "D:\\a.docx"},
        {"C:\\d", "\\\\host\\s\\a.docx", "\\\\host\\s\\a.docx"},
        {"C:\\d\\e", "\\x\\a.docx", "C:\\x\\a.docx"},  // rooted: the folder's drive
        {"\\\\host\\share\\d", "\\a.docx", "\\\\host\\share\\a.docx"},
        {"C:", "a.docx", "C:a.docx"},
        {".", "a.docx", ".\\a.docx"},
        {"", "a.docx", "a.docx"},
    };
    for (const auto& j : joins) {
        EXPECT_EQ(platform::join_path(j.folder, j.relative), j.joined) << j.folder << " + " << j.relative;
    }
}

// ---------------------------------------------------------------- files

std::wstring W(const std::string& utf8) { return *utf8_to_wide(utf8); }

// Gives each test a new folder under the system's temporary path and removes it afterwards. Paths
// are kept as UTF-8, the form the platform calls take, and go through W() just before a direct
// Windows call.
class Win32Files : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t tmp[MAX_PATH + 1];
        DWORD n = GetTempPathW(MAX_PATH + 1, tmp);
        ASSERT_GT(n, 0u);
        unsigned char r[8];
        // random_bytes returns something that converts to true on failure, so success is asserted
        // with ASSERT_FALSE. The write, flush, close, rename and remove calls are checked in the
        // same way further down.
        ASSERT_FALSE(platform::random_bytes(r, sizeof r));
        std::string name = "qp-win-";
        // Takes the low four bits of each byte, so eight bytes give eight hex digits: 0xA7 adds
        // '7'.
        for (unsigned char b : r) name += "0123456789abcdef"[b & 15];
        // GetTempPathW ends its result with a backslash, so the name is appended without one. The
        // length n leaves out the terminating NUL.
        dir_ = wide_to_utf8(std::wstring(tmp, n)) + name;
        // CreateDirectoryW fails if the name already exists, so a test can't start in a folder
        // that another run left filled.
        ASSERT_TRUE(CreateDirectoryW(W(dir_).c_str(), nullptr));
    }
    void TearDown() override { remove_tree(W(dir_)); }

    // Deletes depth first, since RemoveDirectoryW takes only an empty folder. Failures are
    // ignored, which leaves the folder behind without failing the test.
    static void remove_tree(const std::wstring& dir) {
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                std::wstring name = fd.cFileName;
                // Following these two entries would recurse into the same folder again or climb to
                // its parent.
                if (name == L"." || name == L"..") continue;
                std::wstring p = dir + L"\\" + name;
                // DeleteFileW refuses a read-only file, and several tests make one. The type bits
                // used below come from the search result, so resetting the attributes here does
                // not affect them.
                SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
                bool is_dir = fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
                // A junction or a link to a folder is removed as an entry and not entered.
                // Recursing through it would delete the contents of its target, wherever that
                // lies.
                bool is_link = fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
                if (is_dir && !is_link) remove_tree(p);
                else if (is_dir) RemoveDirectoryW(p.c_str());
                else DeleteFileW(p.c_str());
            } while (FindNextFileW(h, &fd));
            // The search handle keeps the folder open, so it has to be closed before the folder
            // itself is removed.
            FindClose(h);
        }
        RemoveDirectoryW(dir.c_str());
    }

    std::string path(const std::string& name) const { return dir_ + "\\" + name; }

    // Creates or truncates the file. Set attributes after this call, not before: CREATE_ALWAYS
    // with FILE_ATTRIBUTE_NORMAL is denied on an existing hidden, system or read-only file. The
    // assertions return from this helper, not from the test that called it.
    static void write(const std::string& p, const std::string& bytes) {
        HANDLE h = CreateFileW(W(p).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << p;
        DWORD done = 0;
        ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr));
        CloseHandle(h);
    }
    // Reads at most 1 MiB. A failed read is recorded as a test failure, but the bytes are still
    // returned, so the caller's comparison runs too.
    static std::string read(const std::string& p) {
        auto r = platform::read_file(p, 1u << 20);
        EXPECT_TRUE(r.ok) << p << ": " << r.error.text;
        return r.bytes;
    }
    // Yields INVALID_FILE_ATTRIBUTES for a name that does not exist, which the rename test uses to
    // see that the temporary name is gone.
    static DWORD attributes(const std::string& p) { return GetFileAttributesW(W(p).c_str()); }

    // Names in the folder that a save may have left behind.
    std::vector<std::string> temp_leftovers() const {
        std::vector<std::string> out;
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW(W(path(".quirepad-*")).c_str(), &fd);
        // FindFirstFileW fails when nothing matches, and here that is the wanted outcome: an empty
        // list. Hidden files are listed as well, so a temporary file that took the hidden bit is
        // not overlooked.
        if (h == INVALID_HANDLE_VALUE) return out;
        // FindFirstFileW has already delivered the first entry, so it is stored before
        // FindNextFileW is asked for another.
        do out.push_back(wide_to_utf8(fd.cFileName));
        while (FindNextFileW(h, &fd));
        FindClose(h);
        return out;
    }

    // UTF-8, without a trailing backslash; path() adds the separator.
    std::string dir_;
};

TEST_F(Win32Files, ReadsWholeFilesUpToTheLimit) {
    // The explicit length of 10 is needed because the data holds a NUL, at which a plain literal
    // would end: P, K, 1A, CR, LF, NUL, FF, e, n, d.
    write(path("ten.bin"), std::string("PK\x1A\r\n\0\xFF" "end", 10));
    auto r = platform::read_file(path("ten.bin"), 10);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, std::string("PK\x1A\r\n\0\xFF" "end", 10));  // binary, untranslated
    // The limit is inclusive: ten bytes pass with 10 and are refused with 9. A refusal returns no
    // bytes at all, not the first nine, so a cut-off document can't be taken for a whole one.
    auto refused = platform::read_file(path("ten.bin"), 9);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.too_large);
    EXPECT_TRUE(refused.bytes.empty());

    write(path("empty.bin"), "");
    // Zero bytes do not exceed a limit of zero.
    EXPECT_TRUE(platform::read_file(path("empty.bin"), 0).ok);

    auto missing = pkg::read_input(path("missing.docx"));
    ASSERT_FALSE(missing);
    std::string text = missing.error().display();
    // rfind with position 0 can match only at the start, so this is a prefix test. The system's
    // wording in the middle is left unchecked because it depends on the language; the error number
    // at the end does not.
    EXPECT_EQ(text.rfind("can't read " + path("missing.docx") + ": ", 0), 0u) << text;
    EXPECT_TRUE(text.ends_with("(os error 2)")) << text;

    auto folder = platform::read_file(dir_, 100);
    EXPECT_FALSE(folder.ok);
    EXPECT_FALSE(folder.error.text.empty());
}

TEST_F(Win32Files, AFileHeldOpenByAnotherWriterCanStillBeRead) {
    write(path("held.docx"), "contents");
    // Another program has the file open for reading, writing and deleting,
    // and lets others do all three: a reader that did not share write and
    // delete access would be refused with a sharing violation.
    HANDLE other = CreateFileW(W(path("held.docx")).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    auto got = pkg::read_input(path("held.docx"));
    // Closed before the assertions, because a failing ASSERT leaves the test at once and an open
    // handle would stay behind. The other sharing tests keep the same order.
    CloseHandle(other);
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(*got, "contents");

    // One that shares nothing keeps us out, with the system's reason.
    HANDLE exclusive = CreateFileW(W(path("held.docx")).c_str(), GENERIC_READ, 0, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    // Even a plain reader is refused here: a share mode of zero rules out every further open for
    // reading, writing or deleting.
    auto refused = platform::read_file(path("held.docx"), 100);
    CloseHandle(exclusive);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error.code, ERROR_SHARING_VIOLATION) << refused.error.text;
}

TEST_F(Win32Files, AttributesAreReported) {
    write(path("plain.docx"), "x");
    write(path("ro.docx"), "x");
    write(path("hidden.docx"), "x");
    write(path("system.docx"), "x");
    ASSERT_TRUE(SetFileAttributesW(W(path("ro.docx")).c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesW(W(path("hidden.docx")).c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(SetFileAttributesW(W(path("system.docx")).c_str(), FILE_ATTRIBUTE_SYSTEM));
    // Bits in set must be on and bits in clear must be off. Others, such as the archive bit the
    // system may add, are not looked at.
    struct Case {
        std::string name;
        std::uint32_t set;
        std::uint32_t clear;
    };
    const Case cases[] = {
        {"plain.docx", 0, platform::ATTR_READONLY | platform::ATTR_HIDDEN | platform::ATTR_SYSTEM |
                              platform::ATTR_DIRECTORY | platform::ATTR_REPARSE_POINT},
        {"ro.docx", platform::ATTR_READONLY, platform::ATTR_HIDDEN},
        {"hidden.docx", platform::ATTR_HIDDEN, platform::ATTR_READONLY},
        {"system.docx", platform::ATTR_SYSTEM, platform::ATTR_READONLY},
    };
    for (const auto& c : cases) {
        // For a file that is not a link, following and not following must give the same answer, so
        // one table serves both queries.
        for (auto* query : {&platform::metadata, &platform::link_metadata}) {
            auto m = query(path(c.name));
            ASSERT_TRUE(m) << c.name << ": " << m.error.text;
            EXPECT_EQ(m.value->attributes & c.set, c.set) << c.name;
            EXPECT_EQ(m.value->attributes & c.clear, 0u) << c.name;
        }
    }
    auto folder = platform::metadata(dir_);
    ASSERT_TRUE(folder);
    EXPECT_NE(folder.value->attributes & platform::ATTR_DIRECTORY, 0u);
    auto missing = platform::link_metadata(path("missing"));
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.error.code, ERROR_FILE_NOT_FOUND);
}

TEST_F(Win32Files, TempFileTakesTheHiddenBitAndReplacesTheTarget) {
    write(path("target.docx"), "old");
    ASSERT_TRUE(SetFileAttributesW(W(path("target.docx")).c_str(), FILE_ATTRIBUTE_HIDDEN));
    // The attributes are passed at creation, so the temporary file is hidden from the start
    // instead of showing up briefly in the folder.
    auto created = platform::create_temp_file(dir_, ".quirepad-", ".tmp", 6, platform::ATTR_HIDDEN, 0);
    ASSERT_TRUE(created) << created.error.text;
    platform::TempFile temp = *created.value;
    std::string name = temp.path.substr(temp.path.rfind('\\') + 1);
    // Six characters are filled in between prefix and suffix: 10 + 6 + 4 = 20.
    EXPECT_EQ(name.size(), std::string(".quirepad-XXXXXX.tmp").size()) << name;
    EXPECT_EQ(platform::parent_folder(temp.path), dir_);
    EXPECT_NE(attributes(temp.path) & FILE_ATTRIBUTE_HIDDEN, 0u);
    // The four steps run in this order for a reason: the bytes are flushed before the rename, so
    // the target name does not move to contents that are still unwritten, and the file is closed
    // first so that our own handle is not in the way.
    ASSERT_FALSE(platform::write_all(temp, "new \x1A\r\n bytes"));
    ASSERT_FALSE(platform::flush_to_disk(temp));
    ASSERT_FALSE(platform::close_file(temp));
    EXPECT_FALSE(platform::close_file(temp));  // a second close does nothing
    ASSERT_FALSE(platform::rename_replacing(temp.path, path("target.docx")));
    EXPECT_EQ(read(path("target.docx")), "new \x1A\r\n bytes");
    // The hidden bit is there after the rename, and the temporary name no longer exists.
    EXPECT_NE(attributes(path("target.docx")) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(attributes(temp.path), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Win32Files, TempFileInTheCurrentFolderAndInAMissingOne) {
    wchar_t old_cwd[MAX_PATH + 1];
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH + 1, old_cwd), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(W(dir_).c_str()));
    auto created = platform::create_temp_file(".", ".quirepad-", ".tmp", 6, 0, 0);
    // The current folder belongs to the whole process, and Windows will not remove a folder that
    // is in use as one. It is put back before the first assertion that could leave the test, or
    // TearDown could not delete the folder.
    SetCurrentDirectoryW(old_cwd);
    ASSERT_TRUE(created) << created.error.text;
    platform::TempFile temp = *created.value;
    // The folder was given as ".", yet the returned path has to be absolute: the current folder
    // has changed back by now, and the close and remove below must still reach the same file.
    EXPECT_TRUE(platform::is_absolute_path(temp.path)) << temp.path;
    EXPECT_FALSE(platform::close_file(temp));
    EXPECT_EQ(temp_leftovers().size(), 1u);
    EXPECT_FALSE(platform::remove_file(temp.path));
    EXPECT_TRUE(temp_leftovers().empty());
    // Removing a file that is already gone is reported as an error, not passed over.
    EXPECT_TRUE(platform::remove_file(temp.path).has_value());

    // The parent folder does not exist either, which Windows tells apart from an absent file: path
    // not found, not file not found.
    auto none = platform::create_temp_file(path("no\\such"), ".quirepad-", ".tmp", 6, 0, 0);
    EXPECT_FALSE(none);
    EXPECT_EQ(none.error.code, ERROR_PATH_NOT_FOUND) << none.error.text;
}

TEST_F(Win32Files, SaveKeepsHiddenAndSystemAndRefusesReadOnly) {
    struct Case {
        const char* name;
        DWORD attrs;
    };
    const Case cases[] = {{"h.docx", FILE_ATTRIBUTE_HIDDEN},
                          {"s.docx", FILE_ATTRIBUTE_SYSTEM},
                          {"hs.docx", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM}};
    for (const auto& c : cases) {
        write(path(c.name), "old");
        ASSERT_TRUE(SetFileAttributesW(W(path(c.name)).c_str(), c.attrs));
        auto saved = pkg::save_atomically(path(c.name), "new");
        ASSERT_TRUE(saved) << c.name << ": " << saved.error().display();
        EXPECT_EQ(read(path(c.name)), "new");
        // The other bits are masked out, since a newly written file may also carry the archive
        // bit.
        DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
        EXPECT_EQ(attributes(path(c.name)) & kept, c.attrs) << c.name;
    }
    write(path("plain.docx"), "old");
    ASSERT_TRUE(pkg::save_atomically(path("plain.docx"), "new"));
    // A save must not add attributes that the original did not have.
    EXPECT_EQ(attributes(path("plain.docx")) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), 0u);

    write(path("ro.docx"), "old");
    ASSERT_TRUE(SetFileAttributesW(W(path("ro.docx")).c_str(), FILE_ATTRIBUTE_READONLY));
    auto refused = pkg::save_atomically(path("ro.docx"), "new");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              path("ro.docx") + " is read-only; clear it or save to another path. The original is unchanged.");
    // The refusal must leave both the old contents and the folder as they were, with no temporary
    // file left over.
    EXPECT_EQ(read(path("ro.docx")), "old");
    EXPECT_TRUE(temp_leftovers().empty());
}

TEST_F(Win32Files, RenameOntoAFileHeldOpenFailsAndLeavesNothingBehind) {
    write(path("busy.docx"), "old");
    // Held the way an editor holds a document: no delete sharing, so the name
    // cannot be replaced.
    HANDLE other = CreateFileW(W(path("busy.docx")).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    auto saved = pkg::save_atomically(path("busy.docx"), "new");
    CloseHandle(other);
    ASSERT_FALSE(saved);
    std::string text = saved.error().display();
    // The system's reason stands between the parentheses and varies, so only the text before and
    // after it is compared.
    EXPECT_EQ(text.rfind("can't replace " + path("busy.docx") + " (", 0), 0u) << text;
    EXPECT_TRUE(text.ends_with("); is it open in another app? The original is unchanged.")) << text;
    EXPECT_EQ(read(path("busy.docx")), "old");
    EXPECT_TRUE(temp_leftovers().empty());
}

TEST_F(Win32Files, SymbolicLinksAreReadAndSavedThrough) {
    write(path("target.docx"), "old");
    ASSERT_TRUE(CreateDirectoryW(W(path("sub")).c_str(), nullptr));
    const DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    if (!CreateSymbolicLinkW(W(path("sub\\rel.docx")).c_str(), L"..\\target.docx", unprivileged) &&
        !CreateSymbolicLinkW(W(path("sub\\rel.docx")).c_str(), L"..\\target.docx", 0)) {
        GTEST_SKIP() << "no symbolic links here: " << platform::os_error_text(GetLastError());
    }
    // Wine reports success and makes nothing.
    if (GetFileAttributesW(W(path("sub\\rel.docx")).c_str()) == INVALID_FILE_ATTRIBUTES) {
        GTEST_SKIP() << "symbolic links are not made here";
    }
    ASSERT_TRUE(CreateSymbolicLinkW(W(path("abs.docx")).c_str(), W(path("target.docx")).c_str(), 0));

    // link_metadata describes the link itself, with its tag, while metadata follows it and
    // describes the file at the end. That is why the reparse bit is set in one result and clear in
    // the other.
    auto m = platform::link_metadata(path("sub\\rel.docx"));
    ASSERT_TRUE(m) << m.error.text;
    EXPECT_NE(m.value->attributes & platform::ATTR_REPARSE_POINT, 0u);
    EXPECT_EQ(m.value->reparse_tag, platform::REPARSE_TAG_SYMLINK);
    auto followed = platform::metadata(path("sub\\rel.docx"));
    ASSERT_TRUE(followed) << followed.error.text;
    EXPECT_EQ(followed.value->attributes & platform::ATTR_REPARSE_POINT, 0u);

    auto rel = platform::read_link(path("sub\\rel.docx"));
    ASSERT_TRUE(rel) << rel.error.text;
    // The target is returned as stored, still relative to the folder the link is in; making it a
    // full path is left to the caller.
    EXPECT_EQ(*rel.value, "..\\target.docx");
    auto abs = platform::read_link(path("abs.docx"));
    ASSERT_TRUE(abs) << abs.error.text;
    EXPECT_EQ(*abs.value, path("target.docx"));  // no \??\ in front

    // A plain file is an error for read_link, not a link to itself.
    auto not_link = platform::read_link(path("target.docx"));
    EXPECT_FALSE(not_link);

    // Saving through either link replaces the file at its end.
    ASSERT_TRUE(pkg::save_atomically(path("sub\\rel.docx"), "via relative"));
    EXPECT_EQ(read(path("target.docx")), "via relative");
    ASSERT_TRUE(pkg::save_atomically(path("abs.docx"), "via absolute"));
    EXPECT_EQ(read(path("target.docx")), "via absolute");
    // Renaming the new file onto the link's own name would have turned the link into a plain file
    // and left the target old. The tags show that both links survived.
    for (const char* link : {"sub\\rel.docx", "abs.docx"}) {
        auto still = platform::link_metadata(path(link));
        ASSERT_TRUE(still);
        EXPECT_EQ(still.value->reparse_tag, platform::REPARSE_TAG_SYMLINK) << link;
    }
    EXPECT_TRUE(temp_leftovers().empty());

    // Each link names the other, and a link may be made before its target exists. Following a.docx
    // leads to b.docx and back without end, so the save has to stop at its limit on links.
    ASSERT_TRUE(CreateSymbolicLinkW(W(path("a.docx")).c_str(), L"b.docx", 0));
    ASSERT_TRUE(CreateSymbolicLinkW(W(path("b.docx")).c_str(), L"a.docx", 0));
    auto loop = pkg::save_atomically(path("a.docx"), "x");
    ASSERT_FALSE(loop);
    EXPECT_EQ(loop.error().display(),
              path("a.docx") + " is a symbolic link that loops or has more than 40 links; save to "
                               "another path. The original is unchanged.");
}

// Reparse data as the system stores it for a symbolic link (with its flags
// word) or a junction (without): the substitute name, then the print name.
std::string reparse_data(std::uint32_t tag, const std::wstring& sub, const std::wstring& print,
                         std::uint32_t flags = 0) {
    const bool symlink = tag == platform::REPARSE_TAG_SYMLINK;
    // Lengths are stored in bytes, and wchar_t is two bytes on Windows.
    const std::size_t sub_bytes = sub.size() * 2, print_bytes = print.size() * 2;
    // Four 16-bit words come before the names, 8 bytes in all; a symbolic link adds its 4-byte
    // flags word.
    const std::size_t names = symlink ? 12 : 8;
    // An 8-byte header, the words, then both names with a two-byte NUL after each; the zero fill
    // supplies the NULs. A junction to C:\real has a substitute name of 11 characters and a print
    // name of 7: 8 + 8 + 22 + 2 + 14 + 2 = 56 bytes.
    std::string buf(8 + names + sub_bytes + 2 + print_bytes + 2, '\0');
    // Stores the low 16 bits in the machine's byte order. Larger values would be cut off, so the
    // names must stay short enough to fit.
    auto put16 = [&](std::size_t at, std::size_t v) {
        std::uint16_t x = static_cast<std::uint16_t>(v);
        std::memcpy(&buf[at], &x, 2);
    };
    std::memcpy(&buf[0], &tag, 4);
    // The stored length leaves out the 8-byte header: 48 for the 56-byte example.
    put16(4, buf.size() - 8);
    // Offsets count from the start of the name area, not of the buffer, and lengths leave out the
    // NULs. In the example the substitute name is at 0 with 22 bytes and the print name at 24 with
    // 14.
    put16(8, 0);
    put16(10, sub_bytes);
    put16(12, sub_bytes + 2);
    put16(14, print_bytes);
    // In a junction the names already begin at byte 16, so writing flags there would be
    // overwritten by them.
    if (symlink) std::memcpy(&buf[16], &flags, 4);
    std::memcpy(&buf[8 + names], sub.data(), sub_bytes);
    std::memcpy(&buf[8 + names + sub_bytes + 2], print.data(), print_bytes);
    return buf;
}

constexpr std::uint32_t kJunction = 0xA0000003;

TEST(Win32Links, TargetsFromReparseData) {
    struct Case {
        std::uint32_t tag;
        std::wstring sub, print;
        std::uint32_t flags;
        std::string target;
    };
    const Case cases[] = {
        {platform::REPARSE_TAG_SYMLINK, L"..\\t.docx", L"..\\t.docx", 1, "..\\t.docx"},
        {platform::REPARSE_TAG_SYMLINK, L"\\??\\C:\\d\\t.docx", L"C:\\d\\t.docx", 0, "C:\\d\\t.docx"},
        {platform::REPARSE_TAG_SYMLINK, L"\\??\\UNC\\host\\share\\t.docx", L"\\\\host\\share\\t.docx",
         0, "\\\\host\\share\\t.docx"},
        {kJunction, L"\\??\\C:\\real", L"C:\\real", 0, "C:\\real"},
        // A junction left without a print name still resolves.
        {kJunction, L"\\??\\D:\\real", L"", 0, "D:\\real"},
        {kJunction, L"\\??\\Volume{0d1c}\\x", L"", 0, "\\\\?\\Volume{0d1c}\\x"},
        {platform::REPARSE_TAG_SYMLINK, L"\\??\\C:\\caf\u00E9", L"", 0, "C:\\caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        auto got = platform::link_target_from_reparse_data(reparse_data(c.tag, c.sub, c.print, c.flags));
        ASSERT_TRUE(got) << c.target << ": " << got.error.text;
        EXPECT_EQ(*got.value, c.target);
    }

    // A valid 56-byte buffer that the damaged ones are copied from, each changed in one place, so
    // a refusal can be traced to that change.
    std::string good = reparse_data(kJunction, L"\\??\\C:\\real", L"C:\\real");
    std::string long_name = good;  // a substitute name said to run past the data
    // The low byte of the substitute length: 22 becomes 127, while only 40 bytes of names are
    // there.
    long_name[10] = '\x7F';
    std::string short_data = good;  // data said to be longer than what came back
    // The low byte of the data length: 48 becomes 127, more than the buffer holds after its
    // header.
    short_data[4] = '\x7F';
    std::string odd = good;
    // Three bytes lie well within the data but are not a whole number of UTF-16 units.
    odd[10] = 3;
    const std::pair<std::string, std::uint32_t> refused[] = {
        {good.substr(0, 7), ERROR_INVALID_REPARSE_DATA},
        {long_name, ERROR_INVALID_REPARSE_DATA},
        {short_data, ERROR_INVALID_REPARSE_DATA},
        {odd, ERROR_INVALID_REPARSE_DATA},
        {reparse_data(kJunction, L"", L""), ERROR_INVALID_REPARSE_DATA},
        // Not a link, although the tag is a name surrogate (WSL's links).
        {reparse_data(0xA000001D, L"x", L"x"), ERROR_REPARSE_TAG_INVALID},
        {reparse_data(0x9000001A, L"x", L"x"), ERROR_REPARSE_TAG_INVALID},  // a cloud file
    };
    for (const auto& [data, code] : refused) {
        auto got = platform::link_target_from_reparse_data(data);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error.code, static_cast<int>(code)) << got.error.text;
    }
}

// A junction made by hand: the reparse data of a mount point with the NT
// form of the folder as its substitute name and the plain form to print.
bool make_junction(const std::wstring& link, const std::wstring& target) {
    // The reparse point is set on an existing empty folder, so the folder comes first. If a later
    // step fails, it stays behind as a plain folder for the fixture to remove.
    if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
    // Backup semantics are needed to open a folder at all, and the reparse flag opens the folder
    // itself instead of what it may point to.
    HANDLE h = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    // The target must be a full path with a drive and no prefix, since the NT prefix is simply put
    // in front of it.
    std::string buf = reparse_data(kJunction, L"\\??\\" + target, target);
    DWORD done = 0;
    BOOL ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buf.data(), static_cast<DWORD>(buf.size()),
                              nullptr, 0, &done, nullptr);
    CloseHandle(h);
    return ok;
}

TEST_F(Win32Files, JunctionsAreReadAsPlainPaths) {
    ASSERT_TRUE(CreateDirectoryW(W(path("real")).c_str(), nullptr));
    write(path("real\\doc.docx"), "old");
    if (!make_junction(W(path("jn")), W(path("real")))) {
        GTEST_SKIP() << "no junctions here: " << platform::os_error_text(GetLastError());
    }
    auto m = platform::link_metadata(path("jn"));
    ASSERT_TRUE(m) << m.error.text;
    EXPECT_NE(m.value->attributes & platform::ATTR_REPARSE_POINT, 0u);
    EXPECT_EQ(m.value->reparse_tag, 0xA0000003u);
    // A junction's tag differs from a symbolic link's, but it carries the same bit saying that the
    // entry stands for another name.
    EXPECT_NE(m.value->reparse_tag & platform::REPARSE_TAG_NAME_SURROGATE_BIT, 0u);
    auto target = platform::read_link(path("jn"));
    ASSERT_TRUE(target) << target.error.text;
    EXPECT_EQ(*target.value, path("real"));

    // Here the link is a folder on the way and doc.docx is an ordinary file, so the temporary file
    // and the rename have to work through the junction too.
    ASSERT_TRUE(pkg::save_atomically(path("jn\\doc.docx"), "through the junction"));
    EXPECT_EQ(read(path("real\\doc.docx")), "through the junction");
}

TEST_F(Win32Files, NamesWithALoneSurrogateRoundTrip) {
    // Two names that a lossy conversion would make one: the lone surrogate
    // and the replacement character it would become.
    const std::wstring lone = W(dir_) + L"\\a" + wchar_t(0xD800) + L"b.docx";
    const std::wstring replaced = W(dir_) + L"\\a\uFFFDb.docx";
    HANDLE h = CreateFileW(lone.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        GTEST_SKIP() << "this file system takes no lone surrogate: " << platform::os_error_text(GetLastError());
    }
    CloseHandle(h);
    // CREATE_NEW fails if the name exists. A file system that stored the lone surrogate as U+FFFD
    // has already taken this name, and then there are not two files to tell apart.
    HANDLE r = CreateFileW(replaced.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (r == INVALID_HANDLE_VALUE) {
        GTEST_SKIP() << "this file system stores a lone surrogate as U+FFFD";
    }
    CloseHandle(r);
    // Different contents in the second file show whether the save below landed on the wrong one of
    // the two.
    write(wide_to_utf8(replaced), "replacement");

    const std::string utf8 = wide_to_utf8(lone);
    EXPECT_NE(utf8.find("a\xED\xA0\x80" "b.docx"), std::string::npos);
    ASSERT_TRUE(pkg::save_atomically(utf8, "lone"));
    EXPECT_EQ(read(utf8), "lone");
    EXPECT_EQ(read(wide_to_utf8(replaced)), "replacement");

    // The names the folder lists come back as the same bytes.
    std::vector<std::string> listed;
    WIN32_FIND_DATAW fd;
    HANDLE f = FindFirstFileW((W(dir_) + L"\\a*").c_str(), &fd);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    do listed.push_back(wide_to_utf8(fd.cFileName));
    while (FindNextFileW(f, &fd));
    FindClose(f);
    EXPECT_NE(std::find(listed.begin(), listed.end(), "a\xED\xA0\x80" "b.docx"), listed.end());
}

TEST_F(Win32Files, BadPathBytesAreRefusedNotTruncated) {
    // The file must exist: without it, a name cut at the NUL would fail to open as well, and the
    // test could not tell the two cases apart.
    write(path("a"), "short name");
    // A NUL would end the wide name after "a" and open that file instead.
    auto nul = platform::read_file(path("a") + std::string("\0.docx", 6), 100);
    EXPECT_FALSE(nul.ok);
    // Invalid name, not file not found, shows that the bytes were refused before a shortened or
    // altered name was looked up.
    EXPECT_EQ(nul.error.code, ERROR_INVALID_NAME);
    auto bad = platform::metadata(path("a\xFF"));
    EXPECT_FALSE(bad);
    EXPECT_EQ(bad.error.code, ERROR_INVALID_NAME);
}

TEST(Win32Random, BytesFromTheSystemSource) {
    // Both start as zeros, so a source that reports success and writes nothing leaves them equal
    // and fails the comparison. Two real draws of 64 bytes match by chance once in 2^512.
    unsigned char a[64] = {}, b[64] = {};
    ASSERT_FALSE(platform::random_bytes(a, sizeof a));
    ASSERT_FALSE(platform::random_bytes(b, sizeof b));
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
    // Asking for no bytes is a success.
    EXPECT_FALSE(platform::random_bytes(a, 0));
}

// ---------------------------------------------------------------- process

struct Run {
    // Stays 0 if the process can't be started; run_quirepad records that failure separately.
    DWORD status = 0;
    std::string out;
    std::string err;
};

std::wstring quote_arg(const std::wstring& arg) {
    // The rules the C runtime parses by: backslashes are literal unless they
    // stand before a quote, where they are doubled.
    std::wstring out = L"\"";
    // Backslashes are counted and held back, because how many to write depends on the character
    // that comes next.
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // Before a quote the backslashes are doubled and one more escapes the quote: one backslash
        // and a quote become three and a quote. Before anything else they go out unchanged.
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

// Runs the built quirepad.exe with its output going to files and its input
// coming from a pipe, so that no console is involved.
Run run_quirepad(const std::vector<std::wstring>& args, const std::string& input, const std::string& dir,
                 HANDLE console_in = nullptr) {
    Run run;
    // The child can use only handles marked as inheritable, so the files and the pipe are created
    // with this.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    std::wstring out_path = W(dir) + L"\\stdout.bin", err_path = W(dir) + L"\\stderr.bin";
    HANDLE out = CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE err = CreateFileW(err_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE in_read = nullptr, in_write = nullptr;
    EXPECT_TRUE(CreatePipe(&in_read, &in_write, &inherit, 0));
    // The child must not inherit the writing end. It would hold its own input open and wait for an
    // end that can't come.
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);

    std::wstring exe = W(QUIREPAD_EXE);
    std::wstring cmd = quote_arg(exe);
    // Built in a modifiable string, because CreateProcessW may write into the command line it is
    // given.
    for (const auto& a : args) cmd += L" " + quote_arg(a);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    // A test with a console passes its handle here. The pipe is still made, but the child does not
    // read from it.
    si.hStdInput = console_in != nullptr ? console_in : in_read;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    BOOL started = CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  nullptr, &si, &pi);
    EXPECT_TRUE(started) << platform::os_error_text(GetLastError());
    // The child has its own copies by now. Dropping ours leaves it the pipe's sole reader, so a
    // write after it has ended fails instead of waiting.
    CloseHandle(in_read);
    CloseHandle(out);
    CloseHandle(err);
    DWORD done = 0;
    // Written in one piece before waiting. The child's output goes to files, so it can't block on
    // unread output while this side is still sending.
    if (!input.empty()) WriteFile(in_write, input.data(), static_cast<DWORD>(input.size()), &done, nullptr);
    CloseHandle(in_write);  // the end of input
    if (started) {
        // A child still running after a minute reports STILL_ACTIVE, 259, which matches none of
        // the statuses the tests expect.
        WaitForSingleObject(pi.hProcess, 60000);
        GetExitCodeProcess(pi.hProcess, &run.status);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    // Read once the wait is over. Each run creates its output files anew, so nothing from an
    // earlier run in the same folder is mixed in.
    run.out = platform::read_file(wide_to_utf8(out_path), 1u << 24).bytes;
    run.err = platform::read_file(wide_to_utf8(err_path), 1u << 24).bytes;
    return run;
}

using Win32Process = Win32Files;

TEST_F(Win32Process, ExitStatusesAndBinaryOutput) {
    auto formats = run_quirepad({L"formats"}, "", dir_);
    EXPECT_EQ(formats.status, 0u);
    EXPECT_EQ(formats.out.find('\r'), std::string::npos) << "a CR was added";
    // One line for each format, so adding or dropping a format means changing this count.
    EXPECT_EQ(std::count(formats.out.begin(), formats.out.end(), '\n'), 7) << formats.out;
    EXPECT_EQ(formats.out.rfind(".docx", 0), 0u) << formats.out;

    auto version = run_quirepad({L"--version"}, "", dir_);
    EXPECT_EQ(version.status, 0u);
    // Has to move along with the program's version.
    EXPECT_NE(version.out.find("0.2.0"), std::string::npos) << version.out;
    // Help and version texts, rendered by the parser, add no CR either.
    EXPECT_EQ(version.out.find('\r'), std::string::npos);
    auto help = run_quirepad({L"--help"}, "", dir_);
    EXPECT_EQ(help.status, 0u);
    EXPECT_NE(help.out.find('\n'), std::string::npos);
    EXPECT_EQ(help.out.find('\r'), std::string::npos);

    auto none = run_quirepad({}, "", dir_);
    // Status 2 means the command line itself was not understood; a command that was understood but
    // failed gives 1.
    EXPECT_EQ(none.status, 2u);
    auto unknown = run_quirepad({L"bogus"}, "", dir_);
    EXPECT_EQ(unknown.status, 2u);
}

TEST_F(Win32Process, StandardStreamsCarryBytesUntranslated) {
    // 0x1A in the input is data, not the end: the invalid byte after it is
    // still read and refused.
    auto input = run_quirepad({L"do", L"x.txt", L"-"}, "\x1A\xFF", dir_);
    EXPECT_EQ(input.status, 1u);
    // 0x1A is valid UTF-8 by itself, so this message can come only from the FF after it.
    EXPECT_EQ(input.err, "error: stream did not contain valid UTF-8\n");

    // The error names the extension with its control escaped, as every path
    // is shown; LF goes out as it is, not as CR LF.
    auto out = run_quirepad({L"see", L"a.t\x1Ax"}, "", dir_);
    EXPECT_EQ(out.status, 1u);
    EXPECT_EQ(out.err.rfind("error: unsupported file type '.t\\u{1A}x'", 0), 0u) << out.err;
    EXPECT_TRUE(out.err.ends_with("\n") && !out.err.ends_with("\r\n")) << out.err;
    EXPECT_TRUE(out.out.empty());
}

TEST_F(Win32Process, WideArgumentsArrive) {
    auto e = run_quirepad({L"see", L"x.\u00E9t\u00C9"}, "", dir_);
    EXPECT_EQ(e.status, 1u);
    // Both letters arrive with their case intact: E9 as C3 A9 and C9 as C3 89.
    EXPECT_NE(e.err.find("'.\xC3\xA9t\xC3\x89'"), std::string::npos) << e.err;
    // A lone surrogate reaches the program as itself, not as U+FFFD: a file
    // name may hold it, the text of a REF may not.
    auto lone = run_quirepad({L"see", std::wstring(L"x.") + wchar_t(0xD800)}, "", dir_);
    EXPECT_EQ(lone.status, 1u);
    // Unlike the next check, this one stops before the closing quote, so it leaves open how many
    // replacement characters stand for the one surrogate.
    EXPECT_NE(lone.err.find("unsupported file type '.\xEF\xBF\xBD"), std::string::npos) << lone.err;
    auto replaced = run_quirepad({L"see", L"x.\uFFFD"}, "", dir_);
    EXPECT_NE(replaced.err.find("unsupported file type '.\xEF\xBF\xBD'"), std::string::npos) << replaced.err;
    auto ref = run_quirepad({L"see", L"x.docx", std::wstring(L"p") + wchar_t(0xDC00)}, "", dir_);
    EXPECT_EQ(ref.status, 2u) << ref.err;
}

// ---------------------------------------------------------------- console
// These need a real console: Windows, or Wine started on a terminal. Wine
// without one gives handles that are not consoles, and the tests skip.

class Win32Console : public Win32Files {
protected:
    void SetUp() override {
        Win32Files::SetUp();
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        // CONIN$ reaches the console's input even when the standard input of the tests is
        // redirected. The handle is inheritable because child processes are given it as their
        // input.
        in_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          &inherit, OPEN_EXISTING, 0, nullptr);
        // A screen buffer of its own starts blank and takes none of the test runner's output, so
        // text can be read back from the top left corner.
        screen_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            &inherit, CONSOLE_TEXTMODE_BUFFER, nullptr);
        DWORD mode = 0;
        // GetConsoleMode succeeds only for console handles, which exposes the ones that merely
        // look valid. Skipping here also skips the test body, while TearDown still runs.
        if (screen_ == INVALID_HANDLE_VALUE || !GetConsoleMode(screen_, &mode) ||
            in_ == INVALID_HANDLE_VALUE || !GetConsoleMode(in_, &mode)) {
            GTEST_SKIP() << "no console here";
        }
    }
    // Also runs after a skip, when one of the handles may not have been opened; both start out as
    // INVALID_HANDLE_VALUE to mark that.
    void TearDown() override {
        if (screen_ != INVALID_HANDLE_VALUE) CloseHandle(screen_);
        if (in_ != INVALID_HANDLE_VALUE) CloseHandle(in_);
        Win32Files::TearDown();
    }

    std::wstring screen_text(DWORD count) {
        std::wstring text(count, L'\0');
        DWORD got = 0;
        EXPECT_TRUE(ReadConsoleOutputCharacterW(screen_, text.data(), count, COORD{0, 0}, &got));
        text.resize(got);
        return text;
    }

    // Queues a press and a release for each character in the console's input buffer, where they
    // wait for whoever reads next, a child process included. Enter needs its virtual key code; for
    // the rest the character is enough.
    void type(const std::wstring& keys) {
        std::vector<INPUT_RECORD> records;
        for (wchar_t c : keys) {
            INPUT_RECORD r{};
            r.EventType = KEY_EVENT;
            r.Event.KeyEvent.bKeyDown = TRUE;
            r.Event.KeyEvent.wRepeatCount = 1;
            r.Event.KeyEvent.wVirtualKeyCode = c == L'\r' ? VK_RETURN : 0;
            r.Event.KeyEvent.uChar.UnicodeChar = c;
            records.push_back(r);
            r.Event.KeyEvent.bKeyDown = FALSE;
            records.push_back(r);
        }
        DWORD done = 0;
        ASSERT_TRUE(WriteConsoleInputW(in_, records.data(), static_cast<DWORD>(records.size()), &done));
    }

    HANDLE in_ = INVALID_HANDLE_VALUE;
    HANDLE screen_ = INVALID_HANDLE_VALUE;
};

TEST_F(Win32Console, TextIsWrittenThroughTheWideCalls) {
    HANDLE old = GetStdHandle(STD_OUTPUT_HANDLE);
    // The standard handle belongs to the whole process, so it is restored right after the call,
    // before an assertion can leave the test.
    SetStdHandle(STD_OUTPUT_HANDLE, screen_);
    // UTF-8 bytes shown as the characters they encode; a stray byte shows
    // as U+FFFD instead of as a character of the console's code page.
    auto status = platform::write_stdout("h\xC3\xA9llo \xE4\xB8\x96 \xFF!");
    SetStdHandle(STD_OUTPUT_HANDLE, old);
    ASSERT_TRUE(status) << status.error().display();
    // Ten UTF-16 units: five for the first word, a space, one ideograph, a space, U+FFFD and the
    // exclamation mark.
    const std::wstring shown = screen_text(10);
    // Lists the units as decimal numbers, such as 104,233, so a failure shows what was on the
    // screen even where the characters can't be displayed.
    std::string units;
    for (wchar_t c : shown) units += std::to_string(static_cast<unsigned>(c)) + ",";
    EXPECT_EQ(wide_to_utf8(shown), "h\xC3\xA9llo \xE4\xB8\x96 \xEF\xBF\xBD!") << units;
}

// Returning TRUE reports the event as handled, so the default handler does not end this process.
BOOL WINAPI pass_by(DWORD) { return TRUE; }

// Ctrl+Break sent to a save in progress: the console handler removes the
// temporary file, and the process ends as Ctrl+Break ends it. The child is
// held still (its threads suspended) from the moment its temporary file
// appears until the event is sent, so the event finds the save under way.
TEST_F(Win32Console, CtrlBreakDuringASaveLeavesNoTemporaryFile) {
    // A large document keeps the save busy long enough for the polling below to catch its
    // temporary file.
    const std::string original = testfs::large_sample_docx(64u << 20);
    ASSERT_FALSE(original.empty());
    const std::wstring big = W(dir_) + L"\\big.docx";
    {
        HANDLE f = CreateFileW(big.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        DWORD done = 0;
        ASSERT_TRUE(WriteFile(f, original.data(), static_cast<DWORD>(original.size()), &done, nullptr));
        CloseHandle(f);
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW((W(dir_) + L"\\out.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::wstring exe = W(QUIREPAD_EXE);
    // The edit is one quoted argument with single quotes inside. The file name is relative, so the
    // child is started in dir_.
    std::wstring cmd = quote_arg(exe) + L" do big.docx \"replace p1 'Interrupted'\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in_;
    si.hStdOutput = out;
    si.hStdError = out;
    PROCESS_INFORMATION pi{};
    // On our console, in a process group of its own: the event goes to it alone.
    ASSERT_TRUE(CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                               nullptr, W(dir_).c_str(), &si, &pi))
        << platform::os_error_text(GetLastError());
    CloseHandle(out);

    auto temp_files = [&] {
        std::vector<std::wstring> found;
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW((W(dir_) + L"\\.quirepad-*").c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE) return found;
        do found.push_back(fd.cFileName);
        while (FindNextFileW(h, &fd));
        FindClose(h);
        return found;
    };
    // The snapshot lists the threads of the whole system, hence the check of the owner. Windows
    // runs the handler on a new thread, which the earlier suspend pass has not seen, so it can
    // work while the others stand still. Resuming it later does nothing, because it was not
    // suspended.
    auto threads = [&](bool suspend) {
        HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
        THREADENTRY32 te{};
        // Thread32First fails unless the size is filled in first.
        te.dwSize = sizeof te;
        for (BOOL more = Thread32First(snap, &te); more; more = Thread32Next(snap, &te)) {
            if (te.th32OwnerProcessID != pi.dwProcessId) continue;
            HANDLE t = OpenThread(THREAD_SUSPEND_RESUME, FALSE, te.th32ThreadID);
            // The thread may have ended since the snapshot was taken.
            if (t == nullptr) continue;
            if (suspend) SuspendThread(t);
            else ResumeThread(t);
            CloseHandle(t);
        }
        CloseHandle(snap);
    };
    bool caught = false;
    bool sent_to_all = false;
    std::string why = "the save was over before its temporary file was seen";
    // A wait of zero only asks whether the child is still running. With about a millisecond per
    // round, the loop gives up after roughly a minute or as soon as the save is over.
    for (int waited = 0; waited < 60000 && WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT; ++waited) {
        if (temp_files().empty()) {
            Sleep(1);
            continue;
        }
        threads(true);
        // Looked for again now that the child is stopped: the file may have been renamed between
        // the first look and the suspension, and then there is no save left to interrupt.
        caught = !temp_files().empty();
        // To the child's group, or where a console can't single one out
        // (Wine's), to every process on it, this one passing it by.
        if (caught && !GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, pi.dwProcessId)) {
            // Installed before the event is sent, because group 0 includes this process and the
            // event would end the test run.
            SetConsoleCtrlHandler(pass_by, TRUE);
            sent_to_all = true;
            caught = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0) != 0;
            if (!caught) why = platform::os_error_text(GetLastError());
        }
        // Time for the handler's thread, which the event starts, to run.
        Sleep(300);
        // Done whether or not an event was sent. A child left suspended would never finish, and
        // the wait below would run to its limit.
        threads(false);
        break;
    }
    WaitForSingleObject(pi.hProcess, 120000);
    DWORD status = 0;
    GetExitCodeProcess(pi.hProcess, &status);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    if (sent_to_all) {
        Sleep(300);  // the event reaches this process too, on a thread of its own
        SetConsoleCtrlHandler(pass_by, FALSE);
    }
    // The skips come after the handles are closed and the handler is taken out, so leaving here
    // keeps nothing behind for later tests.
    if (!caught) GTEST_SKIP() << "no Ctrl+Break sent: " << why;
    if (status == 0) GTEST_SKIP() << "this console delivers no Ctrl+Break to a process group";
    // This is the status the system's default handling gives, so the program's handler must remove
    // the file and then pass the event on instead of exiting with a status of its own.
    EXPECT_EQ(status, static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
    EXPECT_TRUE(temp_files().empty());
    // Compared inside EXPECT_TRUE, so a failure prints a short message and not the whole document.
    EXPECT_TRUE(platform::read_file(wide_to_utf8(big), 1u << 30).bytes == original) << "FILE changed";
}

TEST_F(Win32Console, TypedInputEndsWithCtrlZ) {
    // Events left from an earlier test or from the user would otherwise come in front of the typed
    // text.
    FlushConsoleInputBuffer(in_);
    // Ctrl+Z ends console input when it stands at the start of a line, and the line is handed over
    // at Enter, so a return comes before and after it. Thirteen characters make 26 records.
    type(L"set p1 '\u00E9'\r\x1A\r");
    // The do road reads all of standard input before it looks at the file:
    // it can only get to the kind error once Ctrl+Z has ended the input.
    auto run = run_quirepad({L"do", L"x.txt", L"-"}, "", dir_, in_);
    EXPECT_EQ(run.status, 1u);
    EXPECT_EQ(run.err.rfind("error: unsupported file type '.txt'", 0), 0u) << run.err;
}

}  // namespace
