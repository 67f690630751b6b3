// The see and do roads driven end to end, with a planner that exists only in
// the tests so that rebuild, save, cut and messages are covered before any
// format planner is.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>

#include "roads/do_road.hpp"
#include "roads/roads.hpp"
#include "lib/utf8.hpp"
#include "pkg/pkg.hpp"
#include "pkg/zip.hpp"
#include "script/ops.hpp"
#include "unit/process.hpp"
#include "unit/scratch.hpp"
#include "unit/zip_builder.hpp"

namespace {

namespace fs = std::filesystem;

using testfs::read_file;
using testfs::write_file;

// What the test planner returns; set by each test.
struct FakePlan {
    // Reply lines as run_do receives them. In these tests "~", "+" and "-" open a change line and
    // "·" opens a note, and the two kinds are treated differently when nothing changed or the list
    // is cut.
    std::vector<std::string> lines;
    // Part name to its new bytes. Left empty, the batch counts as having changed nothing, whatever
    // `lines` says.
    std::map<std::string, std::string> replaced;
    // When set, the planner fails with this text and `lines` and `replaced` are not used.
    std::optional<std::string> error;
    // Counts the calls whose ops text parsed, so 0 shows that a refusal came before any planning.
    int calls = 0;
};
// Shared by the tests and fake_planner, whose parameters leave no room for test data. SetUp resets
// it, so one test's plan can't leak into the next.
FakePlan g_plan;

// Parses the ops as a real planner would, then answers from g_plan whatever the ops ask for. It
// hands back changes and saves nothing itself, so writing, dry runs and cutting stay with run_do.
lib::Result<pkg::EditResult> fake_planner(const pkg::Package& package, roads::FileKind,
                                          std::string_view ops_text) {
    // Parsing comes before the count, so an ops text with bad syntax leaves `calls` at 0.
    auto ops = QP_TRY(script::parse_ops(ops_text));
    ++g_plan.calls;
    // The index counts from 0 but is shown from 1: index 0 comes out as "op 1 `replace p9 'x'`:
    // ...".
    if (g_plan.error) return script::op_context<pkg::EditResult>(lib::fail(*g_plan.error), 0, ops[0]);
    pkg::EditResult result;
    result.lines = g_plan.lines;
    for (const auto& [name, bytes] : g_plan.replaced) {
        // Takes the package's own spelling of the name when it has one. An unknown name is passed
        // on as it is, which ReplacedNameThatIsNoEntryFailsTheSelfCheck needs.
        auto real = pkg::find_part_name(package, name);
        result.changes.replaced[real ? *real : name] = bytes;
    }
    return result;
}

// Gives each test its own folder holding report.docx, a small package built in memory. The same
// bytes stay in original_, so a test can prove that the file on disk was left alone.
class Roads : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testfs::make_temp_dir("roads");
        // With an empty dir_ the document would be written to the current directory, so the test
        // stops here.
        ASSERT_FALSE(dir_.empty());
        doc_ = dir_ / "report.docx";
        original_ = testzip::build(testzip::office_entries());
        write_file(doc_, original_);
        g_plan = FakePlan{};
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the do road with the fake planner, on report.docx unless `file` names another. The
    // default limit of 4000 is the length, in characters, above which the reply's list is cut.
    lib::Result<std::string> run(const std::string& ops, roads::DoOptions options = {},
                                 std::uint64_t limit = 4000, const fs::path* file = nullptr) {
        return roads::run_do((file ? *file : doc_).string(), ops, options, limit, fake_planner);
    }

    // Looks at the files directly in dir_, not in subfolders. That is enough where the target
    // itself lies in dir_.
    bool temp_files_left() const {
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().rfind(".quirepad-", 0) == 0) return true;
        return false;
    }

    fs::path dir_;
    fs::path doc_;
    std::string original_;
};

// Finds the part to replace by its name, so the tests don't depend on its place in the archive.
// The fallback takes the third entry and needs at least three.
std::string main_part_name() {
    for (const auto& e : testzip::office_entries())
        if (e.name.find("document.xml") != std::string::npos) return e.name;
    return testzip::office_entries()[2].name;
}

// The first five cases carry a second fault that a later step would report, such as a missing file
// along with an unclosed quote. The message therefore shows which check came first, not just that
// one failed.
TEST_F(Roads, DoRefusalsComeInOrder) {
    write_file(dir_ / "notzip.docx", "PK but not really a zip archive");
    write_file(dir_ / "a.pdf", "%PDF-1.7\n");
    const std::string missing = (dir_ / "missing.docx").string();
    struct Case {
        std::string file;
        std::optional<std::string> out;
        std::string ops;
        std::string want_prefix;
    };
    const Case cases[] = {
        // The kind of FILE comes before anything is read.
        {(dir_ / "missing.txt").string(), {}, "x", "unsupported file type '.txt'"},
        // Then OUT's kind, still before reading.
        {missing, (dir_ / "o.key").string(), "x", ".key is planned but not supported yet"},
        {missing, (dir_ / "o.pdf").string(), "x", "--out must have the same file type as the input"},
        // Then reading: a bad ops text does not win over a missing file.
        {missing, {}, "'unclosed", "can't read " + missing + ": " + testfs::missing_file_text()},
        // Then opening the package: it wins over bad ops.
        {(dir_ / "notzip.docx").string(), {}, "'unclosed", "not a valid ZIP/OOXML package: "},
        // Then the op syntax.
        {doc_.string(), {}, "", "no ops given"},
    };
    for (const auto& c : cases) {
        roads::DoOptions options;
        options.out = c.out;
        auto r = roads::run_do(c.file, c.ops, options, 4000, fake_planner);
        ASSERT_FALSE(r) << c.file;
        // rfind with position 0 can match only at the start, so this is a "starts with" test. The
        // rest of the message may vary.
        EXPECT_EQ(r.error().display().rfind(c.want_prefix, 0), 0u)
            << c.file << " gave: " << r.error().display();
    }
    // Holds for the whole table: the planner never got as far as counting a call.
    EXPECT_EQ(g_plan.calls, 0);
    // The planner's refusal carries the op context.
    g_plan.error = "p9 is not a paragraph";
    auto r = run("replace p9 'x'");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "op 1 `replace p9 'x'`: p9 is not a paragraph");
    EXPECT_EQ(read_file(doc_), original_);
    EXPECT_FALSE(temp_files_left());
}

// Two archives one after the other: readers show the second, the stated
// offsets lead into the first. Neither road reads it, and nothing is saved.
TEST_F(Roads, AFileHidingASecondArchiveIsRefusedByName) {
    const fs::path joined = dir_ / "joined.docx";
    const std::string bytes = original_ + testzip::build(testzip::office_entries());
    write_file(joined, bytes);
    // A real replacement is planned, so if the archive were accepted there would be something to
    // save and the byte comparison below would notice.
    g_plan.replaced = {{main_part_name(), "<w:document/>"}};
    // Both roads must give this same text, with the file's name in front and without its folder.
    const std::string want = "joined.docx: not a valid ZIP/OOXML package: invalid Zip archive: " +
                             std::string(pkg::ZIP_MOVED_DIRECTORY);
    auto see = roads::run_see(joined.string(), {});
    ASSERT_FALSE(see);
    EXPECT_EQ(see.error().display(), want);
    auto done = run("replace p1 'x'", {}, 4000, &joined);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().display(), want);
    EXPECT_EQ(g_plan.calls, 0);
    EXPECT_EQ(read_file(joined), bytes);
    EXPECT_FALSE(temp_files_left());
}

// `replaced` stays empty here, and that decides the outcome: the planner's lines claim three
// changes, but no part has new bytes.
TEST_F(Roads, NoChangesWritesNothing) {
    // Change lines of a batch that changed nothing are not shown; notes are.
    g_plan.lines = {"~ t1.r1.c3 \"Q2\"", "· nothing to do", "+ p2 \"x\"", "- p3"};
    roads::DoOptions options;
    // OUT does not exist yet, so finding it afterwards would prove a write.
    options.out = (dir_ / "copy.docx").string();
    auto r = run("replace p1 'same'", options);
    ASSERT_TRUE(r) << r.error().display();
    // Of the four lines only the "·" note is left, followed by the closing line.
    EXPECT_EQ(*r, "· nothing to do\nno changes; file not written");
    EXPECT_FALSE(fs::exists(dir_ / "copy.docx"));
    EXPECT_EQ(read_file(doc_), original_);
}

TEST_F(Roads, DryRunListsChangesAndSavesNothing) {
    g_plan.lines = {"~ p1 \"new\""};
    // The same kind of plan that SaveReplacesOnePartAndCopiesTheRestRaw saves, so the dry option
    // alone keeps the file as it was.
    g_plan.replaced[main_part_name()] = "<new/>";
    roads::DoOptions options;
    options.dry = true;
    auto r = run("replace p1 'new'", options);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(*r, "~ p1 \"new\"\ndry run: nothing saved");
    EXPECT_EQ(read_file(doc_), original_);
    EXPECT_FALSE(temp_files_left());
}

// Compares the archive before and after entry by entry, including the order of the entries, to
// show that a save touches nothing but the planned part.
TEST_F(Roads, SaveReplacesOnePartAndCopiesTheRestRaw) {
    const std::string part = main_part_name();
    g_plan.lines = {"~ p1 \"new\""};
    g_plan.replaced[part] = "<w:document>new</w:document>";
    auto r = run("replace p1 'new'");
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(*r, "~ p1 \"new\"\nsaved report.docx");

    auto before = pkg::open_package(original_);
    auto after = pkg::open_package(read_file(doc_));
    ASSERT_TRUE(before && after);
    ASSERT_EQ(before->archive.size(), after->archive.size());
    for (std::size_t i = 0; i < before->archive.size(); ++i) {
        const auto& old_entry = before->archive.entry(i);
        const auto& new_entry = after->archive.entry(i);
        EXPECT_EQ(old_entry.name, new_entry.name);
        // The replaced part has new bytes, so its checksum and sizes are expected to differ. Its
        // name and position were checked just above.
        if (old_entry.name == part) continue;
        EXPECT_EQ(old_entry.crc32, new_entry.crc32) << old_entry.name;
        EXPECT_EQ(old_entry.compressed_size, new_entry.compressed_size) << old_entry.name;
        // The compressed bytes themselves are compared: unpacking an entry and packing it again
        // could keep the checksum and still change these.
        EXPECT_EQ(before->archive.raw_data(i), after->archive.raw_data(i)) << old_entry.name;
    }
    auto replaced = pkg::read_part(*after, part);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(*replaced, "<w:document>new</w:document>");
    EXPECT_FALSE(temp_files_left());
}

TEST_F(Roads, OutSavesThereAndShowsOnlyItsName) {
    g_plan.lines = {"~ p1 \"new\""};
    g_plan.replaced[main_part_name()] = "<new/>";
    // The folder is made first so that the save has a place to go. The reply must then leave "sub"
    // out.
    fs::create_directory(dir_ / "sub");
    roads::DoOptions options;
    options.out = (dir_ / "sub" / "copy.docx").string();
    auto r = run("replace p1 'new'", options);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(*r, "~ p1 \"new\"\nsaved copy.docx");
    EXPECT_EQ(read_file(doc_), original_);
    auto copy = pkg::open_package(read_file(dir_ / "sub" / "copy.docx"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(*pkg::read_part(*copy, main_part_name()), "<new/>");
}

// Planning succeeds and yields a change line, but the save fails. Showing that line would suggest
// the change had been made, so the whole message is compared.
TEST_F(Roads, FailedSaveShowsOnlyTheSaveError) {
    g_plan.lines = {"~ p1 \"new\""};
    g_plan.replaced[main_part_name()] = "<new/>";
    ASSERT_TRUE(testfs::set_read_only(doc_.string(), true));
    auto r = run("replace p1 'new'");
    // Cleared before the assertions, because a failed ASSERT leaves the test at once and TearDown
    // must still be able to delete the file.
    testfs::set_read_only(doc_.string(), false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(),
              doc_.string() + " is read-only; clear it or save to another path. The original is unchanged.");
    EXPECT_EQ(read_file(doc_), original_);
    EXPECT_FALSE(temp_files_left());
}

#ifdef _WIN32
// The document open in an editor that shares no delete access: the rename
// fails, the reply is the save error alone, and nothing is left behind.
TEST_F(Roads, DocumentHeldOpenByAnEditorIsNotReplaced) {
    g_plan.lines = {"~ p1 \"new\""};
    g_plan.replaced[main_part_name()] = "<new/>";
    // Sharing read and write lets quirepad read the document as usual. The missing
    // FILE_SHARE_DELETE is what makes the later rename fail.
    HANDLE editor = CreateFileW(doc_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(editor, INVALID_HANDLE_VALUE);
    auto r = run("replace p1 'new'");
    // Closed before the assertions, since an open handle would keep TearDown from deleting the
    // folder.
    CloseHandle(editor);
    ASSERT_FALSE(r);
    const std::string text = r.error().display();
    // The system's own error text stands between the parentheses and can differ between machines,
    // so just the two ends of the message are compared.
    EXPECT_EQ(text.rfind("can't replace " + doc_.string() + " (", 0), 0u) << text;
    EXPECT_TRUE(text.ends_with("); is it open in another app? The original is unchanged.")) << text;
    EXPECT_EQ(text.find("~ p1"), std::string::npos) << text;
    EXPECT_EQ(read_file(doc_), original_);
    EXPECT_FALSE(temp_files_left());
}
#endif

TEST_F(Roads, ReplacedNameThatIsNoEntryFailsTheSelfCheck) {
    // A planner that names a part the package lacks must not save.
    g_plan.lines = {"~ p1 \"new\""};
    // fake_planner finds no such part and passes the name on unchanged, so the error must come
    // from the saving side.
    g_plan.replaced["word/nothere.xml"] = "<new/>";
    auto r = run("replace p1 'new'");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "specified file not found in archive");
    EXPECT_EQ(read_file(doc_), original_);
}

TEST_F(Roads, LongListIsCutWithNotesKept) {
    g_plan.replaced[main_part_name()] = "<new/>";
    g_plan.lines.push_back("· first note");
    // Each line is 9 characters: "~ p" and the number padded to 6. 500 lines make 4500 characters
    // even without line breaks, more than the limit of 4000.
    for (int i = 0; i < 500; ++i) g_plan.lines.push_back(fmt::format("~ p{:<6}", i).substr(0, 9));
    g_plan.lines.push_back("· last note");
    auto cut = run("replace p1 'x'");
    ASSERT_TRUE(cut) << cut.error().display();
    // Counted in characters, not bytes: "·" is one character but two bytes in UTF-8.
    EXPECT_LT(lib::char_count(*cut), 4000u);
    EXPECT_EQ(cut->rfind("· first note\n~ p0", 0), 0u);
    // The mark for the missing changes stands where the list stops. The note after it survives,
    // and so does the saved line.
    EXPECT_NE(cut->find("more changes (all saved; use --dry --full first, or --out, to list them)\n"
                        "· last note\nsaved report.docx"),
              std::string::npos);
    // Runs on the file the first call saved. The plan still fits, because the part it names is
    // still there.
    auto full = run("replace p1 'x'", {}, UINT64_MAX);
    ASSERT_TRUE(full);
    // Searched without the final "s", so a mark for a single change would be found too.
    EXPECT_EQ(full->find("more change"), std::string::npos);
    EXPECT_NE(full->find("~ p499"), std::string::npos);
}

// Two files hold the start of the other format: the .docx begins like a PDF and the .pdf begins
// like a ZIP. The messages show that the extension chooses the reader, not the content.
TEST_F(Roads, SeeRefusalsComeInOrder) {
    write_file(dir_ / "notzip.docx", "%PDF-1.7\n");
    write_file(dir_ / "form.pdf", "PK\x03\x04");
    struct Case {
        std::string file;
        std::string want_prefix;
    };
    const Case cases[] = {
        {(dir_ / "missing.txt").string(), "unsupported file type '.txt'"},
        {(dir_ / "missing.docx").string(), "can't read " + (dir_ / "missing.docx").string() + ": "},
        {(dir_ / "notzip.docx").string(), "not a valid ZIP/OOXML package: invalid Zip archive: "},
        // A PDF is never opened as a ZIP package.
        {(dir_ / "form.pdf").string(), "not a PDF: no %PDF-x.y header at the start of the file"},
    };
    for (const auto& c : cases) {
        auto r = roads::run_see(c.file, {});
        ASSERT_FALSE(r) << c.file;
        EXPECT_EQ(r.error().display().rfind(c.want_prefix, 0), 0u)
            << c.file << " gave: " << r.error().display();
    }
}

// The shown name must be harmless to print as well as short, so the table covers broken UTF-8 and
// control characters along with folders.
TEST(DisplayPath, ShowsOnlyTheFileName) {
    struct Case {
        std::string path;
        std::string shown;
    };
    const Case cases[] = {
        {"q1.docx", "q1.docx"},
        {"reports/2024/q1.docx", "q1.docx"},
        {"/abs/q1.docx", "q1.docx"},
#ifdef _WIN32
        {"C:\\Users\\me\\q1.docx", "q1.docx"},
        {"Z:w.docx", "w.docx"},
        {"z:sub\\w.docx", "w.docx"},
#endif
        {"reports/q1.docx/", "q1.docx"},
        {"reports/./", "reports"},
        {"reports/..", "reports/.."},
        {"/", "/"},
        {"bad\xFF.docx", "bad\xEF\xBF\xBD.docx"},
        {"lone\xED\xA0\x80.docx", "lone\xEF\xBF\xBD.docx"},
        {"esc\x1B]52;c;eA==\x07\xC2\x9B.docx", "esc\\u{1B}]52;c;eA==\\u{07}\\u{9B}.docx"},
    };
    for (const auto& c : cases) EXPECT_EQ(roads::display_path(c.path), c.shown) << c.path;
}

// Runs the real program, to pin what a script sees: status 1, nothing on standard output and the
// message on standard error. The name is shown as it was given.
TEST(RoadsProcess, SeeOfAMissingFile) {
    auto r = testproc::run_quirepad({"see", "missing.docx"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("error: can't read missing.docx: " + testfs::missing_file_text(), 0), 0u) << r.err;
}

}  // namespace

namespace {

// A sub of a text by itself matches but changes nothing: the reply lists no
// change above "no changes", and the file is not touched.
TEST(RoadsProcess, ASubOfATextByItselfListsNoChange) {
    const std::string dir = testfs::make_temp_dir("samesub");
    ASSERT_FALSE(dir.empty());
    struct Case {
        std::string sample;
        std::string ops;
    };
    const Case cases[] = {
        {"sample.docx", "sub * 'Q2' 'Q2'"},
        {"sample.odt", "sub * 'Q2' 'Q2'"},
        {"sample.pptx", "sub * 'Revenue' 'Revenue'"},
        {"sample.odp", "sub * 'Q2' 'Q2'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        const fs::path file = fs::path(dir) / c.sample;
        // Works on a copy, so a save by mistake could not alter the sample in the source tree.
        fs::copy_file(fs::path(QUIREPAD_SOURCE_DIR) / "samples" / c.sample, file);
        const std::string before = read_file(file);
        auto r = testproc::run_quirepad({"do", file.string(), c.ops});
        EXPECT_EQ(r.exit_status, 0) << r.err;
        // An exact comparison, so a stray "~" line above the closing line would fail it.
        EXPECT_EQ(r.out, "no changes; file not written\n");
        EXPECT_EQ(read_file(file), before);
    }
    fs::remove_all(dir);
}

TEST(RoadsProcess, SeeOfTheSampleGoesThroughTheWordFormat) {
    const std::string sample = std::string(QUIREPAD_SOURCE_DIR) + "/samples/sample.docx";
    auto r = testproc::run_quirepad({"see", sample});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // The first line opens with the file's name without its folder, then its kind.
    EXPECT_EQ(r.out.rfind("sample.docx docx ", 0), 0u) << r.out;
    auto zoom = testproc::run_quirepad({"see", sample, "p999"});
    EXPECT_EQ(zoom.exit_status, 1);
    // An unknown address is an error with status 1, not an empty view. What follows the
    // parenthesis depends on the sample and is left open.
    EXPECT_EQ(zoom.err.rfind("error: no p999 (", 0), 0u) << zoom.err;
}

}  // namespace
