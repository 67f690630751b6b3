/*
 * Checks how the extension of a path becomes a FileKind or a refusal, and that the format table
 * agrees with the lists drawn from it. Small helpers build the refusal texts around one shared
 * constant, so a test can compare a whole message instead of a fragment. The detection test feeds
 * paths through roads::detect_kind, while the two Formats tests compare the table's rows, names
 * and lists with literal copies. The paths are plain text and need no files on disk, and the tests
 * can run in any order.
 */
#include <gtest/gtest.h>

#include "roads/kinds.hpp"

namespace {

using roads::FileKind;

// The order counts: this is compared word for word with supported_list(), and extension_list() and
// FORMATS are expected in the same sequence.
const std::string SUPPORTED = ".docx, .xlsx, .pptx, .odt, .ods, .odp, .pdf";

// Takes the extension without its dot and as the message shows it, so a.D\xC3\x96CX is passed here
// with d and cx already lowered.
std::string unsupported(const std::string& ext) {
    return "unsupported file type '." + ext + "'. Supported: " + SUPPORTED;
}
// Quotes the path as it was given, folders included, since there is no extension to name.
std::string no_extension(const std::string& path) {
    return path + " has no file extension, which quirepad tells the file type by. Supported: " + SUPPORTED;
}
// For paths that end without a file name: "/", "." and "a.docx/..".
std::string a_folder(const std::string& path) {
    return path + " names a folder, not a file. Supported: " + SUPPORTED;
}
std::string planned(const std::string& ext) {
    return "." + ext +
           " is planned but not supported yet: quirepad only lists a format once it has round-trip "
           "tests. Supported: " + SUPPORTED;
}
// Spells the list out with "and" before the last entry, so SUPPORTED can't be reused and this text
// has to be kept in step by hand.
std::string not_yet(const std::string& ext) {
    return "." + ext +
           " is not supported yet (only .docx, .xlsx, .pptx, .odt, .ods, .odp and .pdf have "
           "round-trip tests)";
}

TEST(DetectKind, ExtensionsGiveKindsOrTheRightRefusal) {
    struct Case {
        std::string path;
        std::optional<FileKind> kind;  // set: accepted as this kind
        std::string message;           // otherwise: the whole refusal
    };
    // A dot at the start of a name belongs to the name, so ".docx" has no extension, but "..docx"
    // has one after its second dot. "notes." ends in its dot and counts as having none.
    const Case cases[] = {
        {"a.docx", FileKind::docx, ""},
        {"Report.DOCX", FileKind::docx, ""},
        {"report.Docx", FileKind::docx, ""},
        {"b.XLSX", FileKind::xlsx, ""},
        {"c.pptx", FileKind::pptx, ""},
        {"d.odt", FileKind::odt, ""},
        {"e.Ods", FileKind::ods, ""},
        {"f.odp", FileKind::odp, ""},
        {"form.PDF", FileKind::pdf, ""},
        {"reports/2024/q1.docx", FileKind::docx, ""},
        {"/abs/dir/q1.docx", FileKind::docx, ""},
        {"..docx", FileKind::docx, ""},          // two dots: the last one starts the extension
        {"dir/b.docx/", FileKind::docx, ""},     // a trailing separator leaves the name
        {"dir/b.docx/.", FileKind::docx, ""},
        {"missing-but-fine.pdf", FileKind::pdf, ""},  // nothing is read here
        {"report.docx.bak", std::nullopt, unsupported("bak")},
        {"README", std::nullopt, no_extension("README")},
        {"notes.", std::nullopt, no_extension("notes.")},
        {".docx", std::nullopt, no_extension(".docx")},
        {"dir/.docx", std::nullopt, no_extension("dir/.docx")},
        {"dir.docx/README", std::nullopt, no_extension("dir.docx/README")},  // a folder's extension does not count
        {"", std::nullopt, "the file path is empty. Supported: " + SUPPORTED},
        {"/", std::nullopt, a_folder("/")},
        {".", std::nullopt, a_folder(".")},
        {"a.docx/..", std::nullopt, a_folder("a.docx/..")},
        {"old.doc", std::nullopt, unsupported("doc")},
        {"a.txt", std::nullopt, unsupported("txt")},
        {"a.\xFF", std::nullopt, unsupported("\xEF\xBF\xBD")},  // not UTF-8: shown as U+FFFD
        {"a.D\xC3\x96" "CX", std::nullopt, unsupported("d\xC3\x96" "cx")},  // ASCII-only lowering
        {"Deck.KEY", std::nullopt, planned("key")},
        {"x.pages", std::nullopt, planned("pages")},
        {"x.Numbers", std::nullopt, planned("numbers")},
        {"Book.XLSM", std::nullopt, not_yet("xlsm")},
        {"a.docm", std::nullopt, not_yet("docm")},
        {"a.pptm", std::nullopt, not_yet("pptm")},
        {"a.dotx", std::nullopt, not_yet("dotx")},
        {"a.xltx", std::nullopt, not_yet("xltx")},
    };
    for (const auto& c : cases) {
        auto r = roads::detect_kind(c.path);
        if (c.kind) {
            // Has to be an ASSERT, because the next line dereferences the result. The error is
            // only read for the failure text, when there is one.
            ASSERT_TRUE(r.has_value()) << c.path << ": " << r.error().display();
            EXPECT_EQ(*r, *c.kind) << c.path;
        } else {
            ASSERT_FALSE(r.has_value()) << c.path;
            EXPECT_EQ(r.error().display(), c.message) << c.path;
            EXPECT_EQ(r.error().messages().size(), 1u) << c.path;  // no context on a refusal
        }
    }
}

TEST(Formats, TableDrivesListingAndLists) {
    const std::vector<std::string> lines{
        ".docx  Word documents: paragraphs, tables, images (read), text edits",
        ".xlsx  Excel workbooks: sheets, cells, formulas, tables (read), cell edits",
        ".pptx  PowerPoint decks: slides, shapes, tables, speaker notes, text edits",
        ".odt  OpenDocument text: paragraphs, tables, images (read), text edits",
        ".ods  OpenDocument spreadsheets: sheets, cells, formulas, cell edits",
        ".odp  OpenDocument presentations: slides, shapes, tables, speaker notes, text edits",
        ".pdf  PDF forms: fields (read), fill text, check boxes, radios and choices",
    };
    EXPECT_EQ(roads::formats_text(), lines);
    EXPECT_EQ(roads::extension_list(),
              (std::vector<std::string>{".docx", ".xlsx", ".pptx", ".odt", ".ods", ".odp", ".pdf"}));
    EXPECT_EQ(roads::supported_list(), SUPPORTED);
    // Called directly with "key", this must give the same text that detect_kind gives for
    // "Deck.KEY".
    EXPECT_EQ(roads::planned_format_error("key").display(), planned("key"));
}

TEST(Formats, EveryKindHasItsNameAndRow) {
    // Listed in the order of the FORMATS rows, because the loop uses one index for both.
    const FileKind all[] = {FileKind::docx, FileKind::xlsx, FileKind::pptx, FileKind::odt,
                            FileKind::ods, FileKind::odp, FileKind::pdf};
    for (std::size_t i = 0; i < std::size(all); ++i) {
        EXPECT_EQ(roads::kind_name(all[i]), roads::FORMATS[i].name);
        // A kind's name is also its extension, so going from kind to name and back must end at the
        // same kind.
        EXPECT_EQ(roads::kind_from_ext(roads::kind_name(all[i])), all[i]);
        EXPECT_TRUE(roads::kind_listed(all[i]));
    }
    // kind_from_ext expects the lowercased extension; the caller lowers it.
    EXPECT_EQ(roads::kind_from_ext("DOCX"), std::nullopt);
    EXPECT_EQ(roads::kind_from_ext(""), std::nullopt);
    // A planned format is known well enough to have its own refusal, yet it still maps to no kind.
    EXPECT_EQ(roads::kind_from_ext("key"), std::nullopt);
}

}  // namespace
