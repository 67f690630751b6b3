// The PDF reader on files real producers wrote (pdf-lib, qpdf; see
// tests/fixtures/pdf/make_fixtures.sh): every fixture opens, every object
// loads, and the cross-reference agrees with qpdf's own reading.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pdf/file/file.hpp"
#include "pdf/form/form.hpp"
#include "pdf/pdf.hpp"
#include "pdf/text/text.hpp"
#include "process.hpp"

namespace fs = std::filesystem;
namespace file = pdf::file;

namespace {

const fs::path DIR = fs::path(QUIREPAD_FIXTURES) / "pdf";

// Binary mode matters: the cross-reference holds byte offsets, and newline translation would shift
// them. A file that can't be opened yields an empty string, not an error.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Directory order is unspecified, so the paths are sorted to run and report in the same order each
// time.
std::vector<fs::path> fixtures() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(DIR))
        if (e.path().extension() == ".pdf") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// Goes by the file name alone. An encrypted fixture must be named enc_..., or the tests will
// expect it to open.
bool encrypted(const fs::path& p) { return p.filename().string().rfind("enc_", 0) == 0; }

// Gives null for a missing key. Callers that dereference the result directly rely on the key being
// there, as with /Root in the trailer; optional keys such as /V are checked first.
const pdf::PdfObject* get(const pdf::PdfDict& d, std::string_view key) {
    const pdf::DictEntry* e = pdf::lex::dict_get(d, key);
    return e ? &e->value : nullptr;
}

#ifndef _WIN32
bool have_qpdf() { return std::system("qpdf --version >/dev/null 2>&1") == 0; }

// Returns what the command wrote to standard output and drops its exit status. A command that
// can't start or fails early gives empty or short output, which the callers notice when they
// compare it with the reader's own results.
std::string run_capture(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}
#endif

}  // namespace

TEST(PdfFixtures, EveryFixtureOpensAndEveryObjectLoads) {
    auto all = fixtures();
    // Without a minimum, an empty fixture directory would pass, as the loop would have nothing to
    // check.
    ASSERT_GE(all.size(), 9u);
    for (const fs::path& p : all) {
        SCOPED_TRACE(p.filename().string());
        std::string bytes = slurp(p);
        auto doc = file::open(bytes);
        // Encryption is refused on opening, whichever kind of password the file has, so there is
        // no document to look into and the rest of the loop is skipped.
        if (encrypted(p)) {
            ASSERT_FALSE(doc);
            EXPECT_EQ(doc.error().display(), "PDF is encrypted (password-protected); quirepad can't read or edit it");
            continue;
        }
        ASSERT_TRUE(doc) << doc.error().display();
        std::size_t loaded = 0;
        for (const auto& [num, entry] : doc->xref) {
            // Free entries name unused object numbers and have nothing to load.
            if (entry.kind == pdf::XrefEntry::Kind::Free) continue;
            auto o = file::get_object(*doc, num);
            ASSERT_TRUE(o) << num << ": " << o.error().display();
            ++loaded;
        }
        // Shows that the table was really filled; a nearly empty one would satisfy the loop above
        // without testing much.
        EXPECT_GT(loaded, 20u);

        // The catalog and the form's fields, as a form reader will reach them.
        auto root = file::resolve_dict(*doc, *get(doc->trailer, "Root"));
        // Two layers are checked: the outer result says whether reading worked, the inner one
        // whether a dictionary was found there.
        ASSERT_TRUE(root && root->has_value());
        EXPECT_TRUE(get(*(*root)->dict(), "Type")->is_name("Catalog"));
        auto form = file::resolve_dict(*doc, *get(*(*root)->dict(), "AcroForm"));
        ASSERT_TRUE(form && form->has_value()) << "no /AcroForm";
        auto fields = file::resolve(*doc, *get(*(*form)->dict(), "Fields"));
        ASSERT_TRUE(fields);
        ASSERT_TRUE(fields->value->as_array());
        std::set<std::string> names;
        // Walks just the top level of /Fields and doesn't go down into /Kids, so the names
        // gathered are those of the topmost fields or groups. Each element may be a reference,
        // hence resolve_dict.
        for (const auto& f : fields->value->as_array()->items) {
            auto fd = file::resolve_dict(*doc, f.object);
            ASSERT_TRUE(fd && fd->has_value());
            const pdf::PdfObject* t = get(*(*fd)->dict(), "T");
            ASSERT_TRUE(t && t->as_string());
            // /T is a PDF text string that may be stored in more than one encoding, so it is
            // decoded before being compared with plain names.
            names.insert(pdf::text::decode_pdf_text(t->as_string()->bytes));
        }
        // The prefix of the file name tells which form the fixture holds, and names without a
        // listed prefix must hold the form in the last branch. A fixture with other fields needs a
        // branch of its own.
        if (p.filename().string().rfind("lo_", 0) == 0) {
            EXPECT_EQ(names, (std::set<std::string>{"Agree", "Colour", "Comments", "FirstName", "Size", "Topics",
                                                    "Widget"}));
        } else if (p.filename().string().rfind("buttons_", 0) == 0) {
            EXPECT_EQ(names, (std::set<std::string>{"agree", "blank", "drinks", "fruit"}));
        } else if (p.filename().string().rfind("kinds_", 0) == 0) {
            EXPECT_EQ(names, (std::set<std::string>{"button", "check", "choice", "radio", "signature", "text"}));
        } else {
            EXPECT_EQ(names, (std::set<std::string>{"agree", "colour", "note", "person", "pets", "size"}));
        }
    }
}

TEST(PdfFixtures, HandEditedQdfKeepsItsEdit) {
    std::string bytes = slurp(DIR / "qdf_edited.pdf");
    auto doc = file::open(bytes);
    ASSERT_TRUE(doc) << doc.error().display();
    bool found = false;
    for (const auto& [num, entry] : doc->xref) {
        if (entry.kind == pdf::XrefEntry::Kind::Free) continue;
        auto o = file::get_object(*doc, num);
        ASSERT_TRUE(o);
        // Objects that aren't dictionaries give null here and are passed over, as are dictionaries
        // without /V.
        const pdf::PdfDict* d = o.value()->value.as_dict();
        const pdf::PdfObject* v = d ? get(*d, "V") : nullptr;
        // The edited value is looked for in every loaded object, so the test doesn't depend on
        // which number the field has. The bytes are compared as stored, with no text decoding.
        if (v && v->as_string() && v->as_string()->bytes == "Ada Lovelace") found = true;
    }
    EXPECT_TRUE(found);
}

TEST(PdfFixtures, DamagedCopiesAreRefusedWithTheirMessage) {
    for (const char* name : {"pdflib_classic.pdf", "pdflib_objstm.pdf", "qpdf_objstm.pdf", "linearized.pdf"}) {
        SCOPED_TRACE(name);
        std::string bytes = slurp(DIR / name);
        // The last occurrence is the one that counts: a linearized file has an earlier startxref
        // for its first section.
        std::size_t sx = bytes.rfind("startxref");
        auto half = file::open(std::string_view(bytes).substr(0, bytes.size() / 2));
        ASSERT_FALSE(half);
        EXPECT_EQ(half.error().display(), "damaged PDF: no startxref near the end of the file");
        // The startxref offset moved by one byte.
        std::string moved = bytes;
        std::size_t num = moved.find_first_of("0123456789", sx);
        std::size_t end = moved.find_first_not_of("0123456789", num);
        std::size_t off = std::stoul(moved.substr(num, end - num));
        // Adds 3 to the offset, so it points inside the cross-reference section instead of at its
        // start. The number may gain a digit, as 997 becoming 1000, but that moves only the bytes
        // behind it and leaves the offsets in the table valid.
        moved.replace(num, end - num, std::to_string(off + 3));
        auto m = file::open(moved);
        ASSERT_FALSE(m);
        // Just the prefix is fixed, since the rest of the message may depend on what the moved
        // offset lands on in each file.
        EXPECT_EQ(m.error().display().rfind("damaged PDF: ", 0), 0u) << m.error().display();
    }
}

TEST(PdfFixtures, SeeGivesTheOpeningErrors) {
    struct Case {
        std::string file;
        std::string err;
    };
    const Case cases[] = {
        {"enc_owner.pdf", "error: PDF is encrypted (password-protected); quirepad can't read or edit it\n"},
        {"enc_user.pdf", "error: PDF is encrypted (password-protected); quirepad can't read or edit it\n"},
    };
    // A good file first, so that the failures below can't come from the way the program is run.
    auto ok = testproc::run_quirepad({"see", (DIR / "pdflib_objstm.pdf").string()});
    EXPECT_EQ(ok.exit_status, 0) << ok.err;
    EXPECT_EQ(ok.out.rfind("pdflib_objstm.pdf pdf 1 page, 6 form fields\n", 0), 0u) << ok.out;
    for (const Case& c : cases) {
        auto r = testproc::run_quirepad({"see", (DIR / c.file).string()});
        EXPECT_EQ(r.exit_status, 1) << c.file;
        EXPECT_EQ(r.err, c.err) << c.file;
        EXPECT_EQ(r.out, "");
    }
    // A truncated copy gets its damaged-PDF message, from see and from do.
    fs::path dir = fs::temp_directory_path() / fmt::format("qp-pdf-cut-{}", ::testing::UnitTest::GetInstance()->random_seed());
    fs::create_directories(dir);
    std::string bytes = slurp(DIR / "pdflib_classic.pdf");
    fs::path cut = dir / "cut.pdf";
    {
        // The inner scope closes the stream, which writes the data out before another process
        // reads the file.
        std::ofstream out(cut, std::ios::binary);
        // Forty bytes off the end take the startxref line with them, which is what the expected
        // message reports.
        out << bytes.substr(0, bytes.size() - 40);
    }
    auto see = testproc::run_quirepad({"see", cut.string()});
    EXPECT_EQ(see.exit_status, 1);
    EXPECT_EQ(see.err, "error: damaged PDF: no startxref near the end of the file\n");
    // The file is refused on opening, so the edit is never tried, and the error is the damaged-PDF
    // one rather than one about the field f1.
    auto dry = testproc::run_quirepad({"do", cut.string(), "set f1 x", "--dry"});
    EXPECT_EQ(dry.exit_status, 1);
    EXPECT_EQ(dry.err.rfind("error: damaged PDF: ", 0), 0u) << dry.err;
    // Neither command may write to a file it refused.
    EXPECT_EQ(slurp(cut), bytes.substr(0, bytes.size() - 40));
    // The checks above are all EXPECT, so a failed one doesn't skip this cleanup.
    fs::remove_all(dir);
}

#ifndef _WIN32
TEST(PdfFixtures, QpdfAgrees) {
    if (!have_qpdf()) GTEST_SKIP() << "qpdf is not installed";
    for (const fs::path& p : fixtures()) {
        SCOPED_TRACE(p.filename().string());
        // The string carries its own trailing space, so an empty one leaves the command line well
        // formed. The other encrypted fixtures must open without a password.
        std::string pw = p.filename() == "enc_user.pdf" ? "--password=user " : "";
        // qpdf exits with a nonzero status on warnings as well as errors, so 0 means it had no
        // complaint at all.
        EXPECT_EQ(std::system(fmt::format("qpdf {}--check '{}' >/dev/null 2>&1", pw, p.string()).c_str()), 0);
        if (encrypted(p)) continue;
        // Every object qpdf lists is where our table says it is.
        std::string bytes = slurp(p);
        auto doc = file::open(bytes);
        ASSERT_TRUE(doc);
        // Both maps are keyed by object number and hold lines in qpdf's own wording. Comparing
        // them whole catches an object that either side lacks, as well as a wrong offset,
        // generation, stream or index. Free entries are left out of ours.
        std::map<std::uint32_t, std::string> ours, theirs;
        for (const auto& [num, e] : doc->xref) {
            if (e.kind == pdf::XrefEntry::Kind::InFile)
                ours[num] = fmt::format("{}/{}: uncompressed; offset = {}", num, e.generation, e.offset);
            else if (e.kind == pdf::XrefEntry::Kind::InStream)
                ours[num] = fmt::format("{}/0: compressed; stream = {}, index = {}", num, e.stream, e.index);
        }
        // Each line starts with the object number, and std::stoul stops at the slash, so "12/0:
        // ..." is filed under 12. Output that doesn't start with a number would throw.
        std::istringstream lines(run_capture(fmt::format("qpdf --show-xref '{}'", p.string())));
        std::string line;
        while (std::getline(lines, line)) theirs[static_cast<std::uint32_t>(std::stoul(line))] = line;
        EXPECT_EQ(ours, theirs);
    }
}

TEST(PdfFixtures, FieldsAgreeWithPypdf) {
    if (std::system("/usr/bin/python3 -c 'import pypdf' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-pypdf is not installed";
    // Puts our names and values in the escaped form the script's output is compared in: a tab or
    // line break inside a value would otherwise split a column or a line. Doubling the backslash
    // keeps a literal \n in a value apart from an escaped line break.
    auto esc = [](std::string_view s) {
        std::string out;
        for (char c : s) {
            if (c == '\\') out += "\\\\";
            else if (c == '\n') out += "\\n";
            else if (c == '\r') out += "\\r";
            else if (c == '\t') out += "\\t";
            else out += c;
        }
        return out;
    };
    for (const fs::path& p : fixtures()) {
        if (encrypted(p)) continue;
        SCOPED_TRACE(p.filename().string());
        std::string bytes = slurp(p);
        auto doc = file::open(bytes);
        ASSERT_TRUE(doc);
        auto form = pdf::form::load_form(*doc);
        ASSERT_TRUE(form) << form.error().display();
        // Maps the escaped full name to its index in form->fields, so that the script's lines can
        // come in any order.
        std::map<std::string, std::size_t> ours;
        for (std::size_t i = 0; i < form->fields.size(); ++i) ours[esc(form->fields[i].full_name)] = i;

        std::istringstream lines(run_capture(fmt::format(
            "/usr/bin/python3 '{}/pypdf_fields.py' '{}'", DIR.string(), p.string())));
        std::string line;
        std::size_t terminal = 0;
        while (std::getline(lines, line)) {
            std::vector<std::string> col;
            std::size_t start = 0;
            // Splits on tabs and keeps empty columns, so "a", tab, tab, "b" gives three parts and
            // an empty value doesn't shift the columns after it. The loop leaves the text behind
            // the last tab, which is added afterwards.
            for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
                col.push_back(line.substr(start, tab - start));
            col.push_back(line.substr(start));
            ASSERT_EQ(col.size(), 6u) << line;
            if (col[4] == "1") {
                EXPECT_FALSE(ours.count(col[0])) << "a group is not a field: " << col[0];
                continue;
            }
            ++terminal;
            // Must stop here when the name is unknown: the lookup on the next line uses
            // operator[], which would insert the name with index 0 and compare the wrong field.
            ASSERT_TRUE(ours.count(col[0])) << "pypdf lists " << col[0];
            const pdf::FormField& f = form->fields[ours[col[0]]];
            std::string value = esc(pdf::form::value_text(*form, f).value());
            const std::string& v = col[3];
            switch (f.kind) {
                case pdf::FieldKind::Text: {
                    // quirepad shows line breaks as LF, whatever the file holds.
                    std::string lf = v;
                    // Works on the escaped text, where CR LF is four characters. The pair has to
                    // go before the lone CR: in the other order a CR LF would turn into two line
                    // breaks.
                    for (std::size_t at; (at = lf.find("\\r\\n")) != std::string::npos;) lf.replace(at, 4, "\\n");
                    for (std::size_t at; (at = lf.find("\\r")) != std::string::npos;) lf.replace(at, 2, "\\n");
                    EXPECT_EQ(value, lf) << col[0];
                    break;
                }
                case pdf::FieldKind::Check:
                case pdf::FieldKind::Radio: {
                    // A button's value shows as the /Opt text of its state,
                    // and a check box is on only when its value is one of
                    // the widgets' on-states, as viewers draw it (LibreOffice
                    // writes /V /Yes beside a state /yes).
                    std::map<std::string, std::string> texts;
                    std::istringstream states(col[5]);
                    // Column 5 lists the states as name=text pairs split by "|". From "0=Red|1"
                    // come 0 with the text "Red" and 1 with the text "1", as a state without "="
                    // stands for itself.
                    for (std::string s; std::getline(states, s, '|');) {
                        std::size_t eq = s.find('=');
                        texts[s.substr(0, eq)] = eq == std::string::npos ? s : s.substr(eq + 1);
                    }
                    // Drops the leading slash of a PDF name, so "/Yes" is looked up as "Yes".
                    std::string name = v.empty() ? v : v.substr(1);
                    auto it = texts.find(name);
                    // A check box is on exactly when its value is a listed state. A radio group
                    // shows the text of its state, nothing for Off, and the bare name when the
                    // state isn't listed.
                    if (f.kind == pdf::FieldKind::Check) EXPECT_EQ(value, it != texts.end() ? "on" : "off") << col[0];
                    else EXPECT_EQ(value, name == "Off" ? "" : it != texts.end() ? it->second : name) << col[0];
                    break;
                }
                case pdf::FieldKind::Choice: {
                    // pypdf shows the export value; quirepad the option's display text.
                    auto options = pdf::form::choice_options(*form, f.chain).value();
                    // Starts from the exported value, which stays when no option matches, as with
                    // text typed into an editable list. The first match wins if two options export
                    // the same value.
                    std::string shown = v;
                    for (const auto& o : *options)
                        if (o.exported == v) {
                            shown = o.display;
                            break;
                        }
                    EXPECT_EQ(value, shown) << col[0];
                    break;
                }
                // The remaining kinds have no value compared here; they still get the type check
                // below.
                default: break;
            }
            // Check boxes, radio groups and push buttons all share the PDF type /Btn, so the kinds
            // not named here fall to it.
            EXPECT_EQ(col[1], f.kind == pdf::FieldKind::Text ? "/Tx" : f.kind == pdf::FieldKind::Choice ? "/Ch"
                              : f.kind == pdf::FieldKind::Signature ? "/Sig" : "/Btn") << col[0];
        }
        // Each terminal field the script listed was found by name above; equal counts add that the
        // reader doesn't list fields of its own.
        EXPECT_EQ(terminal, form->fields.size());
    }
}
#endif

TEST(PdfSample, SeeByCommandLineAndMcp) {
    const std::string form = (fs::path(QUIREPAD_SOURCE_DIR) / "samples" / "form.pdf").string();
    auto all = testproc::run_quirepad({"see", form});
    ASSERT_EQ(all.exit_status, 0) << all.err;
    EXPECT_EQ(all.out,
              "form.pdf pdf 1 page, 7 form fields\n"
              "f1 text person.first \"Ada\"\n"
              "f2 text person.last \"Lovelace\"\n"
              "f3 text notes \"\" multiline\n"
              "f4 check subscribe on required\n"
              "f5 radio size \"large\" [small|large] required\n"
              "f6 choice colour \"green\" [red|green|blue]\n"
              "f7 choice topics \"poetry\" [maths|poetry|engines] list\n");
    // The field is asked for by its full name instead of f1, and a single field also gets its
    // detail line.
    auto one = testproc::run_quirepad({"see", form, "person.first"});
    EXPECT_EQ(one.out, "f1 text person.first \"Ada\"\n  obj 6 \u00B7 full name person.first \u00B7 maxlen 100\n");
    // The budget leaves room for three of the four fields asked for. The closing line counts the
    // one left in the range, f5, but its hint runs on to the last field of the form, f7.
    auto cut = testproc::run_quirepad({"see", form, "f2:f5", "--budget", "100"});
    EXPECT_EQ(cut.out,
              "f2 text person.last \"Lovelace\"\nf3 text notes \"\" multiline\nf4 check subscribe on required\n"
              "\u2026 +1 more; see form.pdf f5:f7 or --full\n");

    std::string path = form;
    // Doubles each backslash so that a Windows path is valid inside a JSON string. The step of 2
    // skips the pair just written; a step of 1 would find its second half again and never end.
    for (std::size_t i = 0; (i = path.find('\\', i)) != std::string::npos; i += 2) path.replace(i, 1, "\\\\");
    const std::string input =
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"quirepad_see\","
        "\"arguments\":{\"path\":\"" + path + "\",\"ref\":\"f5\"}}}\n";
    auto mcp = testproc::run_quirepad({"mcp"}, input);
    ASSERT_EQ(mcp.exit_status, 0) << mcp.err;
    // The listing arrives inside a JSON string, so its quotes and line breaks are still escaped,
    // and the search text has to hold the backslashes themselves.
    EXPECT_NE(mcp.out.find("f5 radio size \\\"large\\\" [small|large] required\\n  obj"), std::string::npos) << mcp.out;
    // A failed tool call can still be a valid reply with exit status 0, so the error flag is
    // checked on its own.
    EXPECT_EQ(mcp.out.find("\"isError\":true"), std::string::npos) << mcp.out;
}
