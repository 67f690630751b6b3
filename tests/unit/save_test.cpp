/*
 * Saves real files in a scratch folder and checks three things after most saves: the message, what
 * the target holds, and that no temporary file is left. The tests follow a save through its
 * stages: links are followed to the target, the target's kind and write permission are checked,
 * the new bytes go to a temporary file in the target's folder, and a rename puts it in place. A
 * caller can hook in before that rename or have the file compared with what was read earlier.
 * POSIX and Windows have their own versions where permissions, links and devices differ. Two small
 * suites build error messages without touching the disk.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "platform/win32.hpp"
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "pkg/pkg.hpp"
#include "pkg/save.hpp"
#include "scratch.hpp"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh folder. Tests may change the current directory, which belongs to the
// whole process, so the fixture remembers it and puts it back.
class SaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testfs::make_temp_dir("save");
        ASSERT_FALSE(dir_.empty());
        old_cwd_ = fs::current_path();
    }
    void TearDown() override {
        // Comes before the removal, because the current directory may be the very folder to be
        // removed, and Windows refuses to delete a directory in use that way.
        fs::current_path(old_cwd_);
#ifdef _WIN32
        // remove_all stops at a read-only file.
        for (auto& e : fs::recursive_directory_iterator(dir_))
            SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
        fs::remove_all(dir_);
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // Writes in place, replacing what was there. The unnamed stream closes at the end of the
    // statement, so the bytes are in the file when put returns.
    void put(const std::string& name, const std::string& bytes) {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }

    // A file that can't be opened reads as "", the same as an empty one. Where the difference
    // matters, a test has to check existence as well.
    static std::string contents(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

#ifdef _WIN32
    static DWORD attributes(const std::string& p) {
        return GetFileAttributesW(platform::utf8_to_wide(p)->c_str());
    }
    static bool set_attributes(const std::string& p, DWORD attrs) {
        return SetFileAttributesW(platform::utf8_to_wide(p)->c_str(), attrs) != 0;
    }
#else
    // The mode is set after the write, so the umask has no part in it and a read-only mode doesn't
    // get in the way of filling the file.
    void put(const std::string& name, const std::string& bytes, mode_t mode) {
        put(name, bytes);
        ::chmod(path(name).c_str(), mode);
    }

    // The mask keeps the permission bits along with setuid, setgid and sticky, and drops the file
    // type that st_mode also holds.
    static mode_t mode_of(const std::string& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 07777;
    }
#endif

    // Every temporary file left anywhere under the test folder.
    std::vector<std::string> leftovers() const {
        // Searches subfolders too, because the temporary file is made beside the final target,
        // which in the link tests lies in a folder such as chain or docs.
        std::vector<std::string> out;
        for (auto& e : fs::recursive_directory_iterator(dir_)) {
            if (e.path().filename().string().starts_with(".quirepad-")) out.push_back(e.path().string());
        }
        return out;
    }

    // A plain string joined with "/", so the paths in expected messages match what was passed in,
    // character for character, on Windows too.
    std::string dir_;
    fs::path old_cwd_;
};

TEST_F(SaveTest, ReplacesAnExistingFileAndCreatesANewOne) {
    put("doc.docx", "old bytes");
    ASSERT_TRUE(pkg::save_atomically(path("doc.docx"), "new bytes"));
    EXPECT_EQ(contents(path("doc.docx")), "new bytes");

#ifndef _WIN32
    // Set to a known value so that the mode of the new file can be predicted on any machine.
    mode_t mask = ::umask(027);
#endif
    // The length is given because the first byte is NUL, which would end an ordinary C string at
    // once.
    auto made = pkg::save_atomically(path("fresh.docx"), std::string("\0\1\2", 3));
#ifndef _WIN32
    ::umask(mask);
#endif
    // Asserted after the umask is restored, so a failure here can't leave the changed mask to
    // later tests.
    ASSERT_TRUE(made) << made.error().display();
    EXPECT_EQ(contents(path("fresh.docx")), std::string("\0\1\2", 3));
#ifdef _WIN32
    // A file that replaces nothing has no attributes to carry over, so neither of these may
    // appear.
    EXPECT_EQ(attributes(path("fresh.docx")) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), 0u);
#else
    EXPECT_EQ(mode_of(path("fresh.docx")), 0640u);  // 0666 less the umask
#endif

    // No bytes at all is a valid save, not an error.
    ASSERT_TRUE(pkg::save_atomically(path("empty.pdf"), ""));
    EXPECT_EQ(contents(path("empty.pdf")), "");
    EXPECT_TRUE(leftovers().empty());
}

#ifndef _WIN32
TEST_F(SaveTest, KeepsThePermissionsOfTheReplacedFile) {
    // For example, 0664 under this mask would come out as 0600 if the mode were merely asked for
    // when the file is created.
    mode_t mask = ::umask(077);  // must not narrow the carried-over mode
    for (mode_t mode : {0600, 0640, 0664, 0755, 0200}) {
        SCOPED_TRACE(testing::Message() << std::oct << mode);
        put("m.xlsx", "before", mode);
        auto r = pkg::save_atomically(path("m.xlsx"), "after");
        ASSERT_TRUE(r) << r.error().display();
        EXPECT_EQ(contents(path("m.xlsx")), "after");
        EXPECT_EQ(mode_of(path("m.xlsx")), mode);
    }
    ::umask(mask);
}
#else
// What the file's mode is on POSIX, its hidden and system attributes are on
// Windows: the rename would drop them, so the new file is made with them.
// Other attributes are the new file's own.
TEST_F(SaveTest, KeepsTheHiddenAndSystemAttributesOfTheReplacedFile) {
    // The two attributes that are carried over. It also serves as the mask for the comparison
    // below.
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    struct Case {
        DWORD before;
        DWORD after;
    };
    // In the fourth case the archive attribute is set beforehand but not expected afterwards. In
    // the last, an ordinary file gains neither hidden nor system.
    for (const Case& c : {Case{FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN},
                          Case{FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_SYSTEM},
                          Case{kept, kept},
                          Case{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_HIDDEN},
                          Case{FILE_ATTRIBUTE_NORMAL, 0}}) {
        SCOPED_TRACE(testing::Message() << "attributes 0x" << std::hex << c.before);
        put("a.xlsx", "before");
        ASSERT_TRUE(set_attributes(path("a.xlsx"), c.before));
        for (const char* bytes : {"after", "again"}) {  // a second save keeps them too
            auto r = pkg::save_atomically(path("a.xlsx"), bytes);
            ASSERT_TRUE(r) << r.error().display();
            EXPECT_EQ(contents(path("a.xlsx")), bytes);
            // Masked first, because Windows may give the new file attributes of its own, such as
            // archive.
            EXPECT_EQ(attributes(path("a.xlsx")) & kept, c.after);
        }
        EXPECT_TRUE(leftovers().empty());
        // Reset and removed, so the next case starts with a new file that inherits nothing from
        // this one.
        ASSERT_TRUE(set_attributes(path("a.xlsx"), FILE_ATTRIBUTE_NORMAL));
        fs::remove(path("a.xlsx"));
    }
}
#endif

#ifndef _WIN32
TEST_F(SaveTest, ReadOnlyTargetIsRefusedAndLeftAlone) {
    // None of these modes has a write bit for anyone. The mode 0200 in the test above has one, and
    // that file is replaced.
    for (mode_t mode : {0444, 0000, 0555}) {
        SCOPED_TRACE(testing::Message() << std::oct << mode);
        put("ro.docx", "original", mode);
        auto r = pkg::save_atomically(path("ro.docx"), "new");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(),
                  path("ro.docx") +
                      " is read-only; clear it or save to another path. The original is unchanged.");
        EXPECT_EQ(contents(path("ro.docx")), "original");
        // A refusal must not loosen the permissions on its way out either.
        EXPECT_EQ(mode_of(path("ro.docx")), mode);
        EXPECT_TRUE(leftovers().empty());
        ::chmod(path("ro.docx").c_str(), 0644);
        fs::remove(path("ro.docx"));
    }
    // Through a link, the message shows the path as given.
    put("ro.docx", "original", 0444);
    fs::create_symlink("ro.docx", path("to-ro.docx"));
    auto r = pkg::save_atomically(path("to-ro.docx"), "new");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(),
              path("to-ro.docx") +
                  " is read-only; clear it or save to another path. The original is unchanged.");
    EXPECT_EQ(contents(path("ro.docx")), "original");
}
#else
TEST_F(SaveTest, ReadOnlyTargetIsRefusedAndLeftAlone) {
    // The second case is hidden as well: the refusal has to win there too and leave both
    // attributes set.
    for (DWORD attrs : {DWORD(FILE_ATTRIBUTE_READONLY), DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)}) {
        SCOPED_TRACE(testing::Message() << "attributes 0x" << std::hex << attrs);
        put("ro.docx", "original");
        ASSERT_TRUE(set_attributes(path("ro.docx"), attrs));
        auto r = pkg::save_atomically(path("ro.docx"), "new");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(),
                  path("ro.docx") +
                      " is read-only; clear it or save to another path. The original is unchanged.");
        EXPECT_EQ(contents(path("ro.docx")), "original");
        EXPECT_EQ(attributes(path("ro.docx")) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), attrs);
        EXPECT_TRUE(leftovers().empty());
        // Until this is cleared, the file can't be written again or reliably removed.
        ASSERT_TRUE(set_attributes(path("ro.docx"), FILE_ATTRIBUTE_NORMAL));
        fs::remove(path("ro.docx"));
    }
}
#endif

// Wine makes no symbolic links; the Windows platform tests try them where the
// system does.
#ifndef _WIN32
// link0 -> link1 -> ... -> link{n-1} -> target.docx
TEST_F(SaveTest, FollowsUpToFortyLinks) {
    struct Case {
        int links;
        bool saved;
    };
    // 40 and 41 stand on either side of the limit, so a count that is off by one fails one of
    // them.
    for (const Case& c : {Case{1, true}, Case{2, true}, Case{40, true}, Case{41, false}}) {
        SCOPED_TRACE(testing::Message() << c.links << " links");
        // Built anew for each case, so links from the case before can't lengthen or shorten the
        // chain.
        fs::remove_all(path("chain"));
        fs::create_directory(path("chain"));
        put("chain/target.docx", "old");
        for (int i = 0; i < c.links; ++i) {
            // With 2 links, link0 points to link1 and link1 to target.docx. The names are relative
            // and count from the chain folder.
            std::string next = i + 1 < c.links ? "link" + std::to_string(i + 1) : "target.docx";
            fs::create_symlink(next, path("chain/link" + std::to_string(i)));
        }
        std::string head = path("chain/link0");
        auto r = pkg::save_atomically(head, "new");
        if (c.saved) {
            ASSERT_TRUE(r) << r.error().display();
            EXPECT_EQ(contents(path("chain/target.docx")), "new");
        } else {
            ASSERT_FALSE(r);
            // The message names the first link, as the caller gave it, not the link where
            // following stopped.
            EXPECT_EQ(r.error().display(),
                      head + " is a symbolic link that loops or has more than 40 links; save to "
                             "another path. The original is unchanged.");
            EXPECT_EQ(contents(path("chain/target.docx")), "old");
        }
        // A rename onto a link would replace the link itself. That they are all still links shows
        // that the save went to the file at the end.
        for (int i = 0; i < c.links; ++i) {
            EXPECT_TRUE(fs::is_symlink(path("chain/link" + std::to_string(i))));
        }
        EXPECT_TRUE(leftovers().empty());
    }
}

// Two links that point to each other, and one that points to itself. Both get the same message as
// a chain that is too long, and the save must come to an end instead of going round.
TEST_F(SaveTest, RefusesLinkLoops) {
    fs::create_symlink("b.docx", path("a.docx"));
    fs::create_symlink("a.docx", path("b.docx"));
    fs::create_symlink("self.docx", path("self.docx"));
    for (const char* name : {"a.docx", "self.docx"}) {
        auto r = pkg::save_atomically(path(name), "new");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(),
                  path(name) + " is a symbolic link that loops or has more than 40 links; save "
                               "to another path. The original is unchanged.");
    }
    EXPECT_TRUE(fs::is_symlink(path("a.docx")));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(SaveTest, RelativeLinkTargetCountsFromTheLinksFolder) {
    fs::create_directories(path("work/sub"));
    fs::create_directories(path("docs"));
    put("docs/report.docx", "old");
    // Catches a save that takes just the file name of the link's target and looks for it in the
    // current directory.
    put("work/report.docx", "decoy");
    // work/sub/link -> ../../docs/report.docx, read from work/sub, not from
    // the current directory.
    fs::create_symlink("../../docs/report.docx", path("work/sub/link.docx"));
    fs::current_path(path("work"));
    // The given path is relative as well: sub/link.docx is found from work, then ../../docs leads
    // from work/sub up to the test folder and down into docs.
    auto r = pkg::save_atomically("sub/link.docx", "new");
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(contents(path("docs/report.docx")), "new");
    EXPECT_EQ(contents(path("work/report.docx")), "decoy");
    EXPECT_TRUE(fs::is_symlink(path("work/sub/link.docx")));

    // An absolute target replaces the path whole.
    fs::create_symlink(path("docs/report.docx"), path("work/abs.docx"));
    ASSERT_TRUE(pkg::save_atomically("abs.docx", "newer"));
    // The same document is reached through the second link, so it now holds the later text.
    EXPECT_EQ(contents(path("docs/report.docx")), "newer");
    EXPECT_TRUE(fs::is_symlink(path("work/abs.docx")));
    EXPECT_TRUE(leftovers().empty());
}

// The link's target does not exist but its folder does, so the save creates the file there. The
// link stays a link instead of becoming the file.
TEST_F(SaveTest, DanglingLinkCreatesItsTarget) {
    fs::create_directory(path("out"));
    fs::create_symlink("out/made.xlsx", path("pending.xlsx"));
    auto r = pkg::save_atomically(path("pending.xlsx"), "bytes");
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(contents(path("out/made.xlsx")), "bytes");
    EXPECT_TRUE(fs::is_symlink(path("pending.xlsx")));
    EXPECT_TRUE(leftovers().empty());
}

#endif

// The given name has no folder part to hold the temporary file, so the current directory has to
// serve.
TEST_F(SaveTest, FileNameWithoutFolderSavesInTheCurrentDirectory) {
    put("here.odt", "old");
    fs::current_path(dir_);
    ASSERT_TRUE(pkg::save_atomically("here.odt", "new"));
    EXPECT_EQ(contents(path("here.odt")), "new");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(SaveTest, MissingFolderCannotHoldTheTemporaryFile) {
    fs::current_path(dir_);
    struct Case {
        std::string target;
        std::string folder;
    };
    // One absolute path and one relative. The message shows the folder in the form the caller
    // used, so "gone/x.docx" gives "gone".
    for (const Case& c : {Case{path("nope/x.docx"), path("nope")}, Case{"gone/x.docx", "gone"}}) {
        auto r = pkg::save_atomically(c.target, "new");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(),
                  "can't create a temp file in " + c.folder + ": " + testfs::missing_folder_error());
    }
}

// A folder at the target (as --out, or at the end of a link) is refused
// before anything is written, not left to fail the rename.
TEST_F(SaveTest, AFolderAtTheTargetIsRefusedBeforeAnythingIsWritten) {
    // The inner folder makes the target non-empty and shows afterwards that nothing inside it was
    // removed.
    fs::create_directories(path("target.docx/inner"));
    // A trailing slash must not get round the check, and the message repeats it as given.
    std::vector<std::string> given{path("target.docx"), path("target.docx/")};
#ifndef _WIN32
    fs::create_symlink("target.docx", path("link.docx"));
    given.push_back(path("link.docx"));
#endif
    for (const std::string& g : given) {
        bool wrote = false;
        // save_atomically_with calls the function to produce the new bytes, so `wrote` tells
        // whether the save got as far as writing. The null argument means that nothing is to run
        // before the rename.
        auto r = pkg::save_atomically_with(
            g, [&](const pkg::PieceWriter& write) { wrote = true; return write("new"); }, nullptr);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(), g + " is a folder; save to a file path instead. The original is unchanged.");
        EXPECT_FALSE(wrote) << g;
        EXPECT_TRUE(fs::is_directory(path("target.docx/inner")));
        EXPECT_TRUE(leftovers().empty());
    }
}

// A device, FIFO or socket at the target is never replaced by a file. On
// Windows devices are known by their names (NUL, CON, COM1 with any
// extension, the \\.\ name space), which are never opened.
TEST_F(SaveTest, ADeviceOrFifoAtTheTargetIsRefused) {
    std::vector<std::string> given;
#ifdef _WIN32
    // Covers a bare name with an extension, names behind a folder, mixed case, a space before the
    // extension, and the device name space with both kinds of slash.
    given = {"NUL.docx", path("con.docx"), path("Com1.xlsx"), "\\\\.\\pipe\\quirepad-test.docx",
             "//./NUL", path("aux .pdf")};
#else
    // Opening a FIFO normally waits for the other end, so a save that opened it would hang here
    // instead of failing.
    ASSERT_EQ(::mkfifo(path("fifo.docx").c_str(), 0600), 0);
    fs::create_symlink("fifo.docx", path("link.docx"));
    given = {path("fifo.docx"), path("link.docx")};
#endif
    // Moves into the test folder so that a relative name such as NUL.docx, if it were taken for a
    // file, would leave its traces where leftovers() looks.
    fs::current_path(dir_);
    for (const std::string& g : given) {
        bool wrote = false;
        auto r = pkg::save_atomically_with(
            g, [&](const pkg::PieceWriter& write) { wrote = true; return write("new"); }, nullptr);
        ASSERT_FALSE(r) << g;
        EXPECT_EQ(r.error().display(), g + " is not a regular file; save to another path. The original is unchanged.");
        EXPECT_FALSE(wrote) << g;
        EXPECT_TRUE(leftovers().empty());
    }
#ifndef _WIN32
    // It is still a FIFO, not a regular file put in its place.
    EXPECT_TRUE(fs::is_fifo(path("fifo.docx")));
#endif
}

// A rename that the system refuses (here a folder put in the target's place
// after the new file was written) names the path and cleans up.
TEST_F(SaveTest, FailedRenameNamesThePathAndCleansUp) {
#ifdef _WIN32
    const std::string reason = platform::os_error_text(ERROR_ACCESS_DENIED);
#else
    // POSIX refuses to rename a file over a folder with EISDIR, which is 21 on Linux.
    const std::string reason = "Is a directory (os error 21)";
#endif
    const std::string g = path("target.docx");
    // There is no target at the start, so the early check for a folder passes. The last argument
    // runs once the new bytes are written and before the rename, which is the gap this test needs.
    auto r = pkg::save_atomically_with(
        g, [](const pkg::PieceWriter& write) { return write("new"); },
        [&](const std::string&) -> lib::Status {
            // Makes target.docx itself a folder, along with the one inside it.
            fs::create_directories(path("target.docx/inner"));
            // Success lets the save go on to the rename. An error here would end it earlier, with
            // another message.
            return {};
        });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(),
              "can't replace " + g + " (" + reason + "); is it open in another app? The original is unchanged.");
    EXPECT_TRUE(fs::is_directory(path("target.docx/inner")));
    EXPECT_TRUE(leftovers().empty());
}

// A write that fails part way needs a file-size limit, which only POSIX gives.
#ifndef _WIN32
TEST_F(SaveTest, FailedWriteNamesTheTemporaryFileAndRemovesIt) {
    put("big.pdf", "old");
    // A file-size limit makes the write fail part way, with the file open.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old_limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit small = old_limit;
    // Only the soft limit is lowered. The hard limit stays, so the process can raise the soft one
    // again afterwards without special rights.
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // 4096 bytes against a limit of 16: the temporary file can be created and begun but not
    // finished.
    auto r = pkg::save_atomically(path("big.pdf"), std::string(4096, 'z'));
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    // The limit and the handler hold for the whole process, so both are restored before an
    // assertion can leave the test.
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(r);
    // The message names the target, not the temporary file that is gone.
    EXPECT_EQ(r.error().display(), "can't save " + path("big.pdf") +
                                       ": writing the new file failed (File too large (os error 27)); save to "
                                       "another path. The original is unchanged.");
    EXPECT_EQ(contents(path("big.pdf")), "old");
    EXPECT_TRUE(leftovers().empty());
}
#endif

TEST(WriteFailedError, AFullDiskSaysToFreeSpace) {
#ifdef _WIN32
    const std::vector<int> full{ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL};
    const int other = ERROR_WRITE_FAULT;
#else
    // A used-up quota counts as a full disk, since the advice to free space fits both.
    const std::vector<int> full{ENOSPC, EDQUOT};
    const int other = EIO;
#endif
    for (int code : full) {
        // The system text goes into the message unchanged, with its own parentheses nested inside
        // the message's.
        EXPECT_EQ(pkg::write_failed_error("d/x.docx", platform::OsError{code, "no room (os error N)"}).display(),
                  "can't save d/x.docx: the disk is full (no room (os error N)); free some space or save to "
                  "another disk. The original is unchanged.");
    }
    // Another error code gets the general advice: a different path, with no mention of space.
    EXPECT_EQ(pkg::write_failed_error("x.docx", platform::OsError{other, "broken (os error N)"}).display(),
              "can't save x.docx: writing the new file failed (broken (os error N)); save to another path. "
              "The original is unchanged.");
}

// A file another program changed between the read and the save is not
// overwritten: whether it was written in place (larger, or the same size
// with a new time), replaced by a rename or removed, the save is refused,
// the other program's file stays and no temporary file is left.
TEST_F(SaveTest, AFileChangedSinceItWasReadIsNotOverwritten) {
    struct Case {
        const char* what;
        // Plays the other program. It is given the full path and runs after the read and before
        // the save.
        std::function<void(const std::string&)> change;
        std::string left;  // what the file holds afterwards; empty: gone
    };
    // Moves the time 3 seconds on, so that a quick rewrite can't fall on the same timestamp as the
    // read where file times are coarse.
    auto later = [](const std::string& p) {
        fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(3));
    };
    const std::vector<Case> cases = {
        {"written in place", [&](const std::string& p) { std::ofstream(p, std::ios::binary) << "their longer edit"; },
         "their longer edit"},
        {"the same size, a new time",
         [&](const std::string& p) {
             std::ofstream(p, std::ios::binary) << "THEIR";
             later(p);
         },
         "THEIR"},
        {"replaced by a rename",
         [&](const std::string& p) {
             // Prepared beside the document and given its time before the rename, so the name
             // leads to a different file from the one that was read.
             std::ofstream(p + ".new", std::ios::binary) << "their";
             later(p + ".new");
             fs::rename(p + ".new", p);
         },
         "their"},
        {"removed", [](const std::string& p) { fs::remove(p); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("doc.docx", "as read");
        // Pairs the name to show in messages with a stamp that is still empty. The refusal below
        // says "doc.docx" without its folder because of this name.
        pkg::EditedFile edited{"doc.docx", {}};
        // Fills the stamp, so it has to come before the change. Taken afterwards, it would
        // describe the other program's file and the save would go through.
        auto bytes = pkg::read_input(path("doc.docx"), 0, &edited.stamp);
        ASSERT_TRUE(bytes) << bytes.error().display();
        c.change(path("doc.docx"));
        // Handing over the stamp turns the comparison on. The saves in the tests above pass none
        // and overwrite whatever is there.
        auto r = pkg::save_atomically(path("doc.docx"), "our edit", &edited);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(), "doc.docx changed while it was being edited; nothing saved");
        // contents() gives "" for a missing file, so the removed case has to ask about existence
        // instead. The save must not bring the file back.
        if (c.left.empty()) {
            EXPECT_FALSE(fs::exists(path("doc.docx")));
        } else {
            EXPECT_EQ(contents(path("doc.docx")), c.left);
        }
        EXPECT_TRUE(leftovers().empty());
    }
    // Unchanged, it is saved.
    put("doc.docx", "as read");
    // A new stamp from a new read. This part shows that passing a stamp does not by itself cause a
    // refusal.
    pkg::EditedFile edited{"doc.docx", {}};
    ASSERT_TRUE(pkg::read_input(path("doc.docx"), 0, &edited.stamp));
    auto r = pkg::save_atomically(path("doc.docx"), "our edit", &edited);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(contents(path("doc.docx")), "our edit");
    EXPECT_TRUE(leftovers().empty());
}

TEST(ReplaceFailedError, CarriesPathAndSystemText) {
    // The path has a space and backslashes and must appear as it is, neither quoted nor escaped.
    // No file is involved, so the Windows path works on both platforms.
    auto e = pkg::replace_failed_error("C:\\a b\\x.docx",
                                       platform::OsError{13, "Permission denied (os error 13)"});
    EXPECT_EQ(e.display(),
              "can't replace C:\\a b\\x.docx (Permission denied (os error 13)); is it open in "
              "another app? The original is unchanged.");
}

}  // namespace
