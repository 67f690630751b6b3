/*
 * Checks the command line at two levels. The first tests call the parser in process and look at
 * the request it returns, or at the exit status and texts of a usage error. The later ones start
 * the built program and compare its exit status, standard output and standard error. They rest on
 * one split: a command line that cannot be parsed exits with 2, while a well-formed command that
 * then fails exits with 1 and an "error: " line. The process helper that runs the program has
 * tests of its own at the end, in a POSIX and a Windows form.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <variant>

#ifdef _WIN32
#include <windows.h>

#include "platform/win32.hpp"
#endif

#include "main/cli.hpp"
#include "process.hpp"
#include "scratch.hpp"

namespace {

using testproc::run_process;
using testproc::run_quirepad;

// The list as the error messages print it, in the same order as the lines of the formats reply. A
// new format has to be added to both.
const std::string SUPPORTED = ".docx, .xlsx, .pptx, .odt, .ods, .odp, .pdf";
const std::string ABOUT =
    "Edit Word, Excel, PowerPoint, OpenDocument and PDF form files from AI agents by ref, keeping "
    "every untouched byte of the original.";

// Runs the parser as main would, with a program name put in front as argv[0]. The name goes in
// before the pointers are taken, because inserting moves the strings. The pointers die with args
// when this returns, so the tests rely on the result owning its texts.
std::variant<cli::Request, cli::ParseExit> parse(std::vector<std::string> args) {
    args.insert(args.begin(), "quirepad");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    return cli::parse_command_line(static_cast<int>(argv.size()), argv.data());
}

// For command lines that should parse. A usage error is recorded as a failure with its text, and
// an empty request is returned so that the calling test can run on to its other checks.
cli::Request parsed_request(const std::vector<std::string>& args) {
    auto r = parse(args);
    if (auto* e = std::get_if<cli::ParseExit>(&r)) {
        // ADD_FAILURE does not leave the function, hence the return after it.
        ADD_FAILURE() << "usage error: " << e->err;
        return {};
    }
    return std::get<cli::Request>(r);
}

// The largest accepted value is 2^64 - 1 = 18446744073709551615, and one more is refused instead
// of wrapping round to 0. Leading zeros do not count towards the limit, so the length of the text
// alone cannot decide. One plus sign is allowed; a minus sign is refused even before 0, and so are
// blanks on either side.
TEST(Budget, OnlyPlainDecimalUpToTheLargestUnsigned) {
    // An empty value means that the text must be refused.
    struct Case { std::string text; std::optional<std::uint64_t> value; };
    const Case cases[] = {
        {"0", 0},
        {"4000", 4000},
        {"+12", 12},
        {"010", 10},  // decimal, not octal
        {"18446744073709551615", UINT64_MAX},
        {"00000000000000000000018446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++1", std::nullopt},
        {"-1", std::nullopt},
        {"-0", std::nullopt},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"1_000", std::nullopt},
        {"\xD9\xA3", std::nullopt},  // a non-ASCII digit
    };
    for (const auto& c : cases) EXPECT_EQ(cli::parse_budget(c.text), c.value) << "'" << c.text << "'";
}

TEST(ParseCommandLine, SeeValues) {
    auto r = parsed_request({"see", "a.docx"});
    EXPECT_EQ(r.command, cli::Command::see);
    EXPECT_EQ(r.file, "a.docx");
    EXPECT_EQ(r.see.ref, std::nullopt);
    // The budget when none is given.
    EXPECT_EQ(r.see.budget, 4000u);
    EXPECT_FALSE(r.see.full);

    // Options may follow the positional arguments, and the budget goes through the same reading as
    // above, so +12 arrives as 12.
    r = parsed_request({"see", "dir/\xFF.docx", "t2.r3.c2", "--budget", "+12", "--full"});
    EXPECT_EQ(r.file, "dir/\xFF.docx");  // FILE may be any bytes
    EXPECT_EQ(r.see.ref, "t2.r3.c2");
    EXPECT_EQ(r.see.budget, 12u);
    EXPECT_TRUE(r.see.full);

    // The joined form works like the separate one. A budget of 0 is kept as 0 and does not fall
    // back to the default of 4000.
    EXPECT_EQ(parsed_request({"see", "a.docx", "--budget=0"}).see.budget, 0u);
    EXPECT_EQ(parsed_request({"see", "a.docx", "--budget", "18446744073709551615"}).see.budget,
              UINT64_MAX);
}

TEST(ParseCommandLine, DoValues) {
    auto r = parsed_request({"do", "a.docx", "set p1 'x'"});
    EXPECT_EQ(r.command, cli::Command::do_ops);
    EXPECT_EQ(r.file, "a.docx");
    EXPECT_EQ(r.ops, "set p1 'x'");
    // For do, full sits on the request itself, while see keeps its own in r.see.
    EXPECT_FALSE(r.full);
    EXPECT_FALSE(r.do_options.dry);
    EXPECT_EQ(r.do_options.out, std::nullopt);

    // The dash is kept as it is: parsing does not touch standard input, which is read later when
    // the command runs. The --out path may hold any bytes, like FILE.
    r = parsed_request({"do", "a.docx", "-", "--dry", "--out", "b\xFE.docx", "--full"});
    EXPECT_EQ(r.ops, "-");
    EXPECT_TRUE(r.full);
    EXPECT_TRUE(r.do_options.dry);
    EXPECT_EQ(r.do_options.out, "b\xFE.docx");

    EXPECT_EQ(parsed_request({"formats"}).command, cli::Command::formats);
    EXPECT_EQ(parsed_request({"mcp"}).command, cli::Command::mcp);
}

// Among the refused forms are an option without its value, a repeated --budget, a value given to
// the --dry flag, and arguments too many or too few. REF and OPS must be valid UTF-8, unlike FILE:
// \xC3 opens a two-byte sequence that the bracket after it does not complete.
TEST(ParseCommandLine, UsageErrorsExitTwoOnStderr) {
    const std::vector<std::vector<std::string>> cases{
        {"bogus"},
        {"--bogus"},
        {"-x"},
        {"see"},
        {"see", "a.docx", "--bogus"},
        {"see", "a.docx", "--budget"},
        {"see", "a.docx", "--budget", "-1"},
        {"see", "a.docx", "--budget", "1", "--budget", "2"},
        {"see", "a.docx", "p1", "extra"},
        {"see", "a.docx", "\xC3("},
        {"do", "a.docx"},
        {"do", "a.docx", "set p1 \xFF"},
        {"do", "a.docx", "x", "--out"},
        {"do", "a.docx", "x", "--dry=maybe"},
        {"formats", "extra"},
        {"mcp", "--full"},
        {"help", "bogus"},
    };
    for (const auto& args : cases) {
        auto r = parse(args);
        auto* e = std::get_if<cli::ParseExit>(&r);
        // ASSERT, not EXPECT, because the lines below read through the pointer. The message looks
        // at args[1] only when there is one.
        ASSERT_NE(e, nullptr) << args[0] << " " << (args.size() > 1 ? args[1] : "");
        EXPECT_EQ(e->status, 2);
        // The whole text goes to err, so a script that reads standard output does not take a usage
        // message for a reply.
        EXPECT_TRUE(e->out.empty());
        EXPECT_FALSE(e->err.empty());
    }
}

// The built executable, end to end.

struct Expect {
    // The arguments after the program name, which run_quirepad supplies.
    std::vector<std::string> args;
    // Fed to the child's standard input; it matters only where OPS is a dash.
    std::string input;
    int status;
    std::string out;  // exact
    std::string err;  // exact
};

// Runs one command and compares all three results. A failed start ends this call only, since
// ASSERT returns from the function it stands in, and the loop in the test goes on with the next
// row.
void check(const Expect& c) {
    auto r = run_quirepad(c.args, c.input);
    std::string shown;
    // Brackets around each argument make empty ones and inner blanks visible in a failure message.
    for (const auto& a : c.args) shown += " [" + a + "]";
    ASSERT_TRUE(r.spawn_error.empty()) << r.spawn_error;
    EXPECT_EQ(r.exit_status, c.status) << shown << "\nstderr: " << r.err;
    EXPECT_EQ(r.out, c.out) << shown;
    EXPECT_EQ(r.err, c.err) << shown;
}

// Each failing command here parses well and is then refused, so the status is 1 and standard
// output stays empty.
TEST(Executable, RoadsPrintTextOrErrorWithStatus) {
    const std::string formats =
        ".docx  Word documents: paragraphs, tables, images (read), text edits\n"
        ".xlsx  Excel workbooks: sheets, cells, formulas, tables (read), cell edits\n"
        ".pptx  PowerPoint decks: slides, shapes, tables, speaker notes, text edits\n"
        ".odt  OpenDocument text: paragraphs, tables, images (read), text edits\n"
        ".ods  OpenDocument spreadsheets: sheets, cells, formulas, cell edits\n"
        ".odp  OpenDocument presentations: slides, shapes, tables, speaker notes, text edits\n"
        ".pdf  PDF forms: fields (read), fill text, check boxes, radios and choices\n";
    // These errors are about file types or the bytes on standard input, so no row needs a real
    // document on disk. The type is matched without regard to case and reported in lower case:
    // Deck.KEY gives .key. With a dash, bad UTF-8 wins over the unsupported .txt, which shows that
    // the input is read first. The bytes C0 80 are an overlong form of NUL, which UTF-8 forbids.
    const Expect cases[] = {
        {{"formats"}, "", 0, formats, ""},
        {{"--version"}, "", 0, "quirepad 0.2.0\n", ""},
        {{"-V"}, "", 0, "quirepad 0.2.0\n", ""},
        {{"see", "a.docm"}, "", 1, "",
         "error: .docm is not supported yet (only .docx, .xlsx, .pptx, .odt, .ods, .odp and .pdf "
         "have round-trip tests)\n"},
        {{"see", "Deck.KEY"}, "", 1, "",
         "error: .key is planned but not supported yet: quirepad only lists a format once it has "
         "round-trip tests. Supported: " + SUPPORTED + "\n"},
        {{"see", "notes.txt", "p1", "--budget", "0"}, "", 1, "",
         "error: unsupported file type '.txt'. Supported: " + SUPPORTED + "\n"},
        {{"do", "x.txt", "set p1 'a'"}, "", 1, "",
         "error: unsupported file type '.txt'. Supported: " + SUPPORTED + "\n"},
        {{"do", "a.docx", "x", "--out", "b.pdf"}, "", 1, "",
         "error: --out must have the same file type as the input\n"},
        {{"do", "a.docx", "x", "--out", "b.key"}, "", 1, "",
         "error: .key is planned but not supported yet: quirepad only lists a format once it has "
         "round-trip tests. Supported: " + SUPPORTED + "\n"},
        // OPS "-": standard input is read, and checked, before FILE's kind.
        {{"do", "x.txt", "-"}, "set p1 'a'", 1, "",
         "error: unsupported file type '.txt'. Supported: " + SUPPORTED + "\n"},
        {{"do", "x.txt", "-"}, "set p1 '\xFF'", 1, "",
         "error: stream did not contain valid UTF-8\n"},
        {{"do", "a.docx", "-", "--full"}, "\xC0\x80", 1, "",
         "error: stream did not contain valid UTF-8\n"},
    };
    for (const auto& c : cases) check(c);
}

TEST(Executable, OpsFromALargeStdinAreReadWhole) {
    // 1 << 20 is 1,048,576 bytes, all valid on their own. If reading stopped there, the text would
    // pass as UTF-8 and the error would be the one about .txt instead.
    std::string ops(1 << 20, 'a');
    ops += "\xFF";  // the bad byte sits past the first megabyte
    auto r = run_quirepad({"do", "x.txt", "-"}, ops);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "error: stream did not contain valid UTF-8\n");
}

TEST(Executable, HelpAndVersion) {
    // No arguments: the help, but as a usage error.
    auto none = run_quirepad({});
    EXPECT_EQ(none.exit_status, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find(ABOUT), std::string::npos) << none.err;
    // Each subcommand is looked for by name, not by its place in the text, so the layout of the
    // help may change freely.
    for (const char* sub : {"see", "do", "formats", "mcp", "help"})
        EXPECT_NE(none.err.find(sub), std::string::npos) << sub;

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"help"}, {"-h"}}) {
        auto r = run_quirepad(args);
        EXPECT_EQ(r.exit_status, 0) << args[0];
        EXPECT_EQ(r.err, "") << args[0];
        // The text must match byte for byte what a call without arguments prints; only the stream
        // and the status differ.
        EXPECT_EQ(r.out, none.err) << args[0];  // the same help text
    }

    // The texts below are searched for as fragments. Those that start with blanks and end in a
    // line break also fix the column layout of the table of refs.
    auto see = run_quirepad({"see", "--help"});
    EXPECT_EQ(see.exit_status, 0);
    for (const char* text :
         {"Print a compact tree with refs (p3, t1.r2.c3, s1.B3, sl2.sh3 for pptx and odp, f1)",
          "FILE", "REF", "--budget BUDGET", "Max bytes to print", "--full",
          "Print everything (no budget)",
          "Zoom in on one ref or range: p12, p2:p5, t2, t2.r3.c2, img1, s1, s1.A1:D20, s1.B3, sl2, "
          "sl1:sl3 and sl2.notes (pptx, odp), f1, f2:f5",
          // The refs and ranges of each format.
          "  .docx .odt   p12, t2, t2.r3.c2, t2.r3.c2.p1, img1; range p2:p5\n",
          "  .xlsx .ods   s1, s1.B3, 'Q1 Sales'!B3; ranges s1.A1:D20, 'Q1 Sales'!A1:C4\n",
          "  .pptx .odp   sl2, sl2.sh3, sl2.sh3.p1, sl2.sh1.r2.c1, sl2.notes; range sl1:sl3\n",
          "  .pdf         f1, or the field's name (person.first); range f2:f5\n",
          "BUDGET counts bytes of output"})
        EXPECT_NE(see.out.find(text), std::string::npos) << text;
    // The budget counts bytes, and for text outside ASCII that is not the number of characters, so
    // the word must not appear.
    EXPECT_EQ(see.out.find("characters"), std::string::npos) << see.out;
    // Both ways to ask for the help of a subcommand must give the same text; the same holds for do
    // below.
    EXPECT_EQ(run_quirepad({"help", "see"}).out, see.out);

    auto doh = run_quirepad({"help", "do"});
    EXPECT_EQ(doh.exit_status, 0);
    for (const char* text :
         {"Run edits in one batch, e.g. \"set t2.r3.c2 '41%'; replace p12 'Final'\". Use - to read "
          "ops from stdin",
          "FILE", "OPS", "--dry", "Preview: print the changes, save nothing", "--out OUT",
          "Save to another file instead of in place",
          "List every change. By default a long list is cut to 4,000 characters; the cut changes "
          "are still saved, so do not re-run the batch. To list them, run it with --dry --full on "
          "the unedited file first, or with --out so the original stays unedited",
          // The verbs of each format, the quoting, and where the rest is.
          "  .docx .odt   replace REF TEXT, set REF TEXT, sub REF|* OLD NEW, delete REF,\n"
          "               insert [before|after] REF TEXT, style REF NAME\n",
          "  .pptx .odp   replace, set, sub, insert and delete, as above\n",
          "  .xlsx .ods   set CELL VALUE, clear CELL",
          "  .pdf         set FIELD VALUE, clear FIELD",
          "A text with blanks, ; or quotes goes in quotes, '...' or \"...\"",
          "README.md, section \"Writing ops\""})
        EXPECT_NE(doh.out.find(text), std::string::npos) << text;
    EXPECT_EQ(run_quirepad({"do", "--help"}).out, doh.out);

    EXPECT_NE(run_quirepad({"formats", "--help"}).out.find("List the formats quirepad can edit"),
              std::string::npos);
    EXPECT_NE(run_quirepad({"mcp", "--help"}).out.find("Run as a stdio MCP server"),
              std::string::npos);
}

// The file type .txt is refused by the command itself, with status 1. Status 1 therefore proves
// that the budget got through the parser, and status 2 that it did not, with no document needed.
TEST(Executable, BudgetIsCheckedBeforeAnyRoad) {
    // A road runs (and refuses the kind, exit 1) only when the budget was accepted.
    struct Case { std::string budget; bool accepted; };
    // Mostly values from the parser test above, now passed through a real command line. The empty
    // one checks that an empty argument reaches the program as a value and is refused there.
    const Case cases[] = {
        {"-1", false}, {"0x10", false}, {"1e3", false}, {"", false}, {" 5", false},
        {"18446744073709551616", false},
        {"+12", true}, {"0", true}, {"010", true}, {"18446744073709551615", true},
    };
    for (const auto& c : cases) {
        auto r = run_quirepad({"see", "a.txt", "--budget", c.budget});
        if (c.accepted) {
            EXPECT_EQ(r.exit_status, 1) << c.budget << ": " << r.err;
            // rfind with position 0 can match only at the start, so a result of 0 means that the
            // text begins with this.
            EXPECT_EQ(r.err.rfind("error: unsupported file type", 0), 0u) << c.budget;
        } else {
            EXPECT_EQ(r.exit_status, 2) << c.budget;
            // The message has to name the option, so that the user knows which value was bad.
            EXPECT_NE(r.err.find("--budget"), std::string::npos) << c.budget << ": " << r.err;
        }
        EXPECT_EQ(r.out, "") << c.budget;
    }
}

TEST(Executable, UsageErrorsExitTwo) {
    // The last two rows put text that is not Unicode into REF and OPS. They differ by platform
    // because POSIX passes raw bytes, while on Windows the helper has to turn the text into
    // UTF-16, where a byte such as FF has no counterpart.
    const std::vector<std::vector<std::string>> cases{
        {"bogus"}, {"see", "a.docx", "--bogus"}, {"--bogus"}, {"see"}, {"do", "a.docx"},
        {"help", "bogus"},
#ifdef _WIN32
        // Windows arguments are UTF-16: what is not Unicode there is a lone
        // surrogate, carried here as WTF-8.
        {"see", "a.docx", "p\xED\xA0\x80"}, {"do", "a.docx", "\xED\xB0\x80"},
#else
        {"see", "a.docx", "p\xFF"}, {"do", "a.docx", "\xFF"},
#endif
    };
    for (const auto& args : cases) {
        auto r = run_quirepad(args);
        EXPECT_EQ(r.exit_status, 2) << args[0] << ": " << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(r.err.empty());
        // The "error: " prefix is kept for commands that ran and failed, so a usage message must
        // not contain it.
        EXPECT_EQ(r.err.find("error: "), std::string::npos) << "not a road error: " << r.err;
    }
}

TEST(Executable, UnknownSubcommandIsNamed) {
    // The file name after the unknown word must not change the complaint, which is about the first
    // argument.
    auto r = run_quirepad({"bogus", "a.docx"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err.rfind("'bogus' is not a subcommand", 0), 0u) << r.err;
}

// The sh and coreutils tools, and /dev/full, are POSIX's.
#ifndef _WIN32
TEST(Executable, FailedWriteOfTheReplyIsNotASuccess) {
    // Writes to /dev/full fail as on a full disk. With exec the program takes the place of the
    // shell, so the status is its own, and standard error is not redirected and can still be read.
    // The single quotes keep a path with blanks in one piece.
    auto r = run_process({"/bin/sh", "-c", std::string("exec '") + QUIREPAD_EXE + "' formats >/dev/full"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err.rfind("error: writing to standard output: ", 0), 0u) << r.err;
}

TEST(ProcessHelper, ReportsStatusSignalAndSpawnFailure) {
    testproc::ProcessOptions feed;
    // The length is given because the text holds a NUL: built from the literal alone, the string
    // would end after "in". The six bytes must come back unchanged through cat.
    feed.input = std::string("in\0put", 6);
    // One command covers input, both output streams and the status, and would show it if the two
    // streams were mixed.
    auto echo = run_process({"/bin/sh", "-c", "cat; echo oops >&2; exit 7"}, feed);
    EXPECT_EQ(echo.exit_status, 7);
    EXPECT_EQ(echo.out, std::string("in\0put", 6));
    EXPECT_EQ(echo.err, "oops\n");

    // The shell kills itself with signal 9. A child ended by a signal has no exit status, so -1
    // stands there and the signal is in its own field.
    auto killed = run_process({"/bin/sh", "-c", "kill -9 $$"});
    EXPECT_EQ(killed.exit_status, -1);
    EXPECT_EQ(killed.signal, 9);

    testproc::ProcessOptions slow;
    // The sleep lasts 10 seconds against a limit of 0.2, so a slow machine cannot make the child
    // finish first.
    slow.timeout_ms = 200;
    auto late = run_process({"/bin/sleep", "10"}, slow);
    EXPECT_TRUE(late.timed_out);

    auto missing = run_process({"/nonexistent/program"});
    // A program that cannot be started is told apart from one that ran and failed: the reason is
    // in spawn_error.
    EXPECT_FALSE(missing.spawn_error.empty());

    testproc::ProcessOptions in_tmp;
    // The root folder is used because it exists on each POSIX system and pwd prints it as a bare
    // slash.
    in_tmp.cwd = "/";
    EXPECT_EQ(run_process({"/bin/pwd"}, in_tmp).out, "/\n");
}
#else
// Gives the full path of a program in the Windows system folder, so the test does not depend on
// PATH. The call returns the length without the closing NUL, which is what the string constructor
// needs.
std::string system_program(const wchar_t* name) {
    wchar_t dir[MAX_PATH + 1];
    UINT n = GetSystemDirectoryW(dir, MAX_PATH + 1);
    return platform::wide_to_utf8(std::wstring(dir, n) + L"\\" + name);
}

// A reply that cannot be written is an error, not a success.
TEST(Executable, FailedWriteOfTheReplyIsNotASuccess) {
    testproc::ProcessOptions unread;
    // Nobody reads the child's standard output, so its attempt to write the reply has to fail.
    unread.out_unread = true;
    // One short fixed reply and one made from a real document, so both commands are held to the
    // rule. The sample is found from the source folder, whatever the current folder is.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"formats"}, {"see", std::string(QUIREPAD_SOURCE_DIR) + "/samples/sample.docx"}}) {
        // run_process takes the program as the first element, and run_quirepad is not used here
        // because these options must be passed along.
        std::vector<std::string> argv{QUIREPAD_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        auto r = run_process(argv, unread);
        ASSERT_TRUE(r.spawn_error.empty()) << r.spawn_error;
        EXPECT_EQ(r.exit_status, 1) << args[0];
        EXPECT_EQ(r.err.rfind("error: writing to standard output: ", 0), 0u) << r.err;
    }
}

// Every argument reaches the child as it was given: the command line the
// helper builds is split by the child's C runtime back into the same list.
TEST(ProcessHelper, ArgumentsSurviveTheCommandLine) {
    const std::string sample = std::string(QUIREPAD_SOURCE_DIR) + "/samples/sample.docx";
    // Backslashes are special to the C runtime only before a double quote. An argument that needs
    // quotes and ends in a backslash must have it doubled, or it would swallow the closing quote
    // and join the next argument. The empty ref must arrive as an empty argument and not vanish,
    // for without a ref the command would succeed. The last ref checks the way through UTF-16 with
    // letters outside ASCII.
    for (const std::string ref : {"", "a b", "x\"y", "\\\"", "a\\b", "a\\\\ b", "end\\",
                                  "sp end\\", "sp ends\\\\", "q\"\"q", "\"", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"}) {
        auto r = run_quirepad({"see", sample, ref});
        ASSERT_TRUE(r.spawn_error.empty()) << r.spawn_error;
        EXPECT_EQ(r.exit_status, 1) << ref;
        // The error quotes the ref as the child received it, so an exact match proves that not one
        // character was lost or added.
        EXPECT_EQ(r.err, "error: bad ref '" + ref + "': use p3, t1, t1.r2.c3, t1.r2.c3.p1 or img1\n");
    }
}

TEST(ProcessHelper, ReportsStatusFolderTimeoutAndSpawnFailure) {
    const std::string cmd = system_program(L"cmd.exe");
    // The status passes through cmd.exe, which ends with the number given to exit.
    auto seven = run_process({cmd, "/c", "exit 7"});
    ASSERT_TRUE(seven.spawn_error.empty()) << seven.spawn_error;
    EXPECT_EQ(seven.exit_status, 7);
    EXPECT_EQ(seven.signal, 0);

    // The folder: a relative FILE is read from it.
    const std::string dir = testfs::make_temp_dir("proc");
    // Without a folder of its own the test must stop, since the file below would otherwise be
    // written to a path that starts at the root.
    ASSERT_FALSE(dir.empty());
    {
        // The stream is a temporary that closes at the end of this statement, so the content is on
        // disk before the child starts.
        std::ofstream(dir + "\\here.docx", std::ios::binary) << "not a zip";
    }
    auto there = run_quirepad({"see", "here.docx"}, {}, dir);
    EXPECT_EQ(there.exit_status, 1);
    // A complaint about the content, not about a missing file, shows that the relative name was
    // found in the given folder.
    EXPECT_EQ(there.err.rfind("error: not a valid ZIP/OOXML package", 0), 0u) << there.err;
    std::filesystem::remove_all(dir);

    // A child that runs past the limit is ended: this test program, told to
    // repeat a quick test for ever.
    testproc::ProcessOptions slow;
    slow.timeout_ms = 300;
    wchar_t self[MAX_PATH + 1];
    // A null module handle asks for the path of the running program, so the test needs no other
    // long-running tool.
    DWORD self_len = GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
    // The filter does more than choose a quick test: without it the child would run this test too
    // and start children of its own.
    auto late = run_process({platform::wide_to_utf8(std::wstring(self, self_len)),
                             "--gtest_filter=Budget.*", "--gtest_repeat=-1", "--gtest_brief=1"},
                            slow);
    ASSERT_TRUE(late.spawn_error.empty()) << late.spawn_error;
    EXPECT_TRUE(late.timed_out);
    // A child ended at the limit has no status of its own, so it reports -1, as does one that
    // never started.
    EXPECT_EQ(late.exit_status, -1);

    auto missing = run_process({"C:\\nonexistent\\program.exe"});
    EXPECT_FALSE(missing.spawn_error.empty());
    EXPECT_EQ(missing.exit_status, -1);
}
#endif

}  // namespace
