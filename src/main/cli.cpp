/*
 * Turns the process arguments into one run and the run into output and an exit status. run_main
 * calls parse_command_line, which fills a Values through the CLI11 parser and returns either a
 * Request or a finished ParseExit; run_request then hands a Request to a road or the MCP server.
 * Status 0 means success, 1 a failed run or a failed write of its text, and 2 a usage error.
 * run_main adds the final line feed to a non-empty result.
 */
#include "main/cli.hpp"

#include <memory>
#include <new>
#include <sstream>
#include <vector>

#include <CLI/CLI.hpp>

#include "roads/kinds.hpp"
#include "lib/utf8.hpp"
#include "mcp/mcp.hpp"
#include "platform/streams.hpp"

namespace cli {
namespace {

constexpr std::string_view VERSION_TEXT = "quirepad 0.2.0";

// Where the parser leaves its values; BUDGET stays text so that our own rule,
// not the parser's number conversion (which takes -1, hex and octal), decides.
struct Values {
    std::string file;
    std::string ref;
    std::string budget = "4000";
    bool see_full = false;
    std::string ops;
    bool dry = false;
    std::string out;
    bool do_full = false;
    std::string help_topic;

    // These point to objects owned by the App that cli_command returns, so they are usable only
    // while it lives; parse_command_line keeps both side by side.
    CLI::App* see = nullptr;
    CLI::App* do_ops = nullptr;
    CLI::App* formats = nullptr;
    CLI::App* mcp = nullptr;
    CLI::App* help = nullptr;
    CLI::Option* ref_opt = nullptr;
    CLI::Option* out_opt = nullptr;
    CLI::Option* topic_opt = nullptr;
};

// In CLI11 a validator returns an empty string to accept a value and the error message to refuse
// it.
CLI::Validator utf8_text() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            return lib::is_valid_utf8(value) ? std::string() : "value is not valid UTF-8";
        },
        "", "UTF-8");
}

// Accepts exactly what parse_budget accepts, which is what lets parse_command_line dereference its
// result unchecked. The bad value is made valid UTF-8 before it goes into the message.
CLI::Validator budget_value() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            if (parse_budget(value)) return {};
            return "'" + lib::to_utf8_lossy(value) +
                   "' is not a number from 0 to 18446744073709551615";
        },
        "", "BUDGET");
}

// What the help of see and do adds below its options: the refs and ranges,
// and the verbs and quoting of the op language, by format.
constexpr std::string_view SEE_FOOTER =
    "Refs, and the ranges that see takes, by format:\n"
    "  .docx .odt   p12, t2, t2.r3.c2, t2.r3.c2.p1, img1; range p2:p5\n"
    "  .xlsx .ods   s1, s1.B3, 'Q1 Sales'!B3; ranges s1.A1:D20, 'Q1 Sales'!A1:C4\n"
    "  .pptx .odp   sl2, sl2.sh3, sl2.sh3.p1, sl2.sh1.r2.c1, sl2.notes; range sl1:sl3\n"
    "  .pdf         f1, or the field's name (person.first); range f2:f5\n"
    "BUDGET counts bytes of output; past it, lines are counted as left out and the\n"
    "footer names the first ref not shown.\n";

constexpr std::string_view DO_FOOTER =
    "Ops are separated by ; or line breaks, the verb first. Verbs by format:\n"
    "  .docx .odt   replace REF TEXT, set REF TEXT, sub REF|* OLD NEW, delete REF,\n"
    "               insert [before|after] REF TEXT, style REF NAME\n"
    "  .pptx .odp   replace, set, sub, insert and delete, as above\n"
    "  .xlsx .ods   set CELL VALUE, clear CELL (VALUE: 42, '42' as text, 41%, 2025-11-30,\n"
    "               TRUE, =SUM(A1:A3))\n"
    "  .pdf         set FIELD VALUE, clear FIELD (check boxes on or off, choices by option)\n"
    "A text with blanks, ; or quotes goes in quotes, '...' or \"...\"; inside them \\n is a\n"
    "line break, \\t a tab, and \\' \\\" \\\\ the character itself. A quoted value is text.\n"
    "Example: quirepad do report.docx \"replace p1 'Annual report'; sub * 'Q2' 'Q3'; delete p5\"\n"
    "The whole op language: README.md, section \"Writing ops\".\n";

// The command-line definition, bound to `into`.
std::unique_ptr<CLI::App> cli_command(Values& into) {
    // The options keep references to the fields of `into`, so it must stay at the same address and
    // outlive the returned App.
    auto app = std::make_unique<CLI::App>(
        "Edit Word, Excel, PowerPoint, OpenDocument and PDF form files from AI agents by ref, "
        "keeping every untouched byte of the original.",
        "quirepad");
    app->set_version_flag("-V,--version", std::string(VERSION_TEXT));
    app->require_subcommand(1);
    // Paths such as /tmp/x.docx are arguments, never Windows-style options.
    app->allow_windows_style_options(false);

    into.see = app->add_subcommand(
        "see", "Print a compact tree with refs (p3, t1.r2.c3, s1.B3, sl2.sh3 for pptx and odp, f1)");
    // FILE gets no UTF-8 check, unlike REF and OPS, because a file name may hold any bytes.
    into.see->add_option("FILE", into.file)->type_name("")->required();
    into.ref_opt = into.see
                       ->add_option("REF", into.ref,
                                    "Zoom in on one ref or range: p12, p2:p5, t2, t2.r3.c2, img1, s1, "
                                    "s1.A1:D20, s1.B3, sl2, sl1:sl3 and sl2.notes (pptx, odp), f1, f2:f5")
                       ->type_name("")
                       ->check(utf8_text());
    // The default stands in two places: Values::budget is the one a run uses, default_str just the
    // one help prints. Change them together.
    into.see->add_option("--budget", into.budget, "Max bytes to print")
        ->type_name("BUDGET")
        ->default_str("4000")
        ->check(budget_value());
    into.see->add_flag("--full", into.see_full, "Print everything (no budget)");
    into.see->footer(std::string(SEE_FOOTER));

    into.do_ops = app->add_subcommand(
        "do",
        "Run edits in one batch, e.g. \"set t2.r3.c2 '41%'; replace p12 'Final'\". "
        "Use - to read ops from stdin");
    into.do_ops->add_option("FILE", into.file)->type_name("")->required();
    into.do_ops->add_option("OPS", into.ops)->type_name("")->required()->check(utf8_text());
    into.do_ops->add_flag("--dry", into.dry, "Preview: print the changes, save nothing");
    into.out_opt = into.do_ops->add_option("--out", into.out, "Save to another file instead of in place")
                       ->type_name("OUT");
    into.do_ops->add_flag(
        "--full", into.do_full,
        "List every change. By default a long list is cut to 4,000 characters; the cut changes "
        "are still saved, so do not re-run the batch. To list them, run it with --dry --full on "
        "the unedited file first, or with --out so the original stays unedited");
    into.do_ops->footer(std::string(DO_FOOTER));

    into.formats = app->add_subcommand("formats", "List the formats quirepad can edit");
    into.mcp = app->add_subcommand("mcp", "Run as a stdio MCP server");

    into.help = app->add_subcommand("help", "Print this message or the help of the given subcommand");
    // The list keeps get_subcommand in parse_command_line from being asked for an unknown name,
    // which would throw there outside the try block. A new subcommand must be added here and to
    // the error text of parse_command_line.
    into.topic_opt = into.help->add_option("COMMAND", into.help_topic, "The subcommand to show the help of")
                         ->type_name("")
                         ->check(CLI::IsMember({"see", "do", "formats", "mcp", "help"}));
    return app;
}

// The parser's rendering of an error, help or version into a ParseExit.
ParseExit exit_for(const CLI::App& app, const CLI::Error& e) {
    std::ostringstream out, err;
    // CLI11 reports help and version as errors too, with the Success code, so those become 0 with
    // their text in out; its other codes all collapse to 2.
    int code = app.exit(e, out, err);
    ParseExit result;
    result.status = code == static_cast<int>(CLI::ExitCodes::Success) ? 0 : 2;
    result.out = out.str();
    result.err = err.str();
    return result;
}

// Calls the formatter itself because App::help passes on to a parsed subcommand: for a bare
// `quirepad help` it would print the help of help.
std::string top_help(const CLI::App& app) {
    return app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
}

// Only an OPS of exactly "-" reads standard input. That text has not passed the utf8_text check,
// which saw just the dash, so it is checked here.
lib::Result<std::string> ops_text(const std::string& ops) {
    if (ops != "-") return ops;
    std::string input = QP_TRY(platform::read_stdin_all());
    if (!lib::is_valid_utf8(input)) return lib::fail("stream did not contain valid UTF-8");
    return input;
}

// run_main adds the last line feed, so none follows the final line.
std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

}  // namespace

std::optional<std::uint64_t> parse_budget(std::string_view text) {
    // One '+' is dropped; a second fails the digit test, and a lone '+' leaves nothing and gives
    // no value.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    constexpr std::uint64_t max = UINT64_MAX;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests value * 10 + digit <= max without computing it. With value 1844674407370955161,
        // digit 5 passes, since (max - 5) / 10 is the same number; digit 6 makes the quotient one
        // smaller and is refused.
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::variant<Request, ParseExit> parse_command_line(int argc, const char* const* argv) {
    Values values;
    auto app = cli_command(values);
    if (argc <= 1) return ParseExit{2, "", top_help(*app)};
    // The parser would only say that a subcommand is required; name the word.
    std::string_view first = argv[1];
    bool known = false;
    // The empty filter asks for every defined subcommand; a call without arguments lists just the
    // parsed ones, and nothing is parsed yet.
    for (const CLI::App* sub : app->get_subcommands({})) known = known || sub->get_name() == first;
    // Options such as --help and an empty first argument go on to the parser.
    if (!first.empty() && first[0] != '-' && !known) {
        return ParseExit{2, "",
                         fmt::format("'{}' is not a subcommand; use see, do, formats, mcp or help\n"
                                     "Run with --help for more information.\n",
                                     lib::to_utf8_lossy(first))};
    }
    try {
        app->parse(argc, argv);
    } catch (const CLI::Error& e) {
        return exit_for(*app, e);
    }

    Request request;
    if (values.help->parsed()) {
        std::string text;
        if (values.topic_opt->count() == 0)
            text = top_help(*app);
        else
            text = app->get_subcommand(values.help_topic)->help(app->get_name());
        return ParseExit{0, std::move(text), ""};
    }
    if (values.see->parsed()) {
        request.command = Command::see;
        request.file = std::move(values.file);
        // count() tells a REF that was given, even an empty one, from none.
        if (values.ref_opt->count() > 0) request.see.ref = std::move(values.ref);
        // Always has a value: text from the command line passed budget_value, and the default
        // "4000" parses.
        request.see.budget = *parse_budget(values.budget);
        request.see.full = values.see_full;
    } else if (values.do_ops->parsed()) {
        request.command = Command::do_ops;
        request.file = std::move(values.file);
        request.ops = std::move(values.ops);
        request.full = values.do_full;
        if (values.out_opt->count() > 0) request.do_options.out = std::move(values.out);
        request.do_options.dry = values.dry;
    } else if (values.formats->parsed()) {
        request.command = Command::formats;
    } else {
        // require_subcommand(1) made the parse fail unless a subcommand was given, and the other
        // four are ruled out above, so this is mcp.
        request.command = Command::mcp;
    }
    return request;
}

lib::Result<std::string> run_request(const Request& request) {
    switch (request.command) {
        case Command::see:
            return roads::run_see(request.file, request.see);
        case Command::do_ops: {
            // Standard input is taken before the do road looks at FILE at all.
            std::string ops = QP_TRY(ops_text(request.ops));
            return request.full ? roads::run_do_full(request.file, ops, request.do_options)
                                : roads::run_do_cut(request.file, ops, request.do_options);
        }
        case Command::formats:
            return join_lines(roads::formats_text());
        case Command::mcp:
            // A finished server gives an empty text, so run_main adds nothing to standard output.
            QP_CHECK(mcp::serve());
            return std::string();
    }
    return lib::fail("internal error: unknown command");
}

int run_main(int argc, char** argv) {
    auto parsed = parse_command_line(argc, argv);
    if (auto* done = std::get_if<ParseExit>(&parsed)) {
        // Nothing better can be done when these writes fail; the status says
        // what the parser decided.
        (void)platform::write_stdout(done->out);
        (void)platform::write_stderr(done->err);
        return done->status;
    }

    // The placeholder is replaced by run_request's result or, when memory runs out, by an ordinary
    // error with status 1; other exception types pass through.
    lib::Result<std::string> result = lib::fail("internal error: no road ran");
    try {
        result = run_request(std::get<Request>(parsed));
    } catch (const std::bad_alloc&) {
        result = lib::fail("out of memory");
    }

    if (!result) {
        (void)platform::write_stderr("error: " + result.error().display() + "\n");
        return 1;
    }
    if (result->empty()) return 0;
    std::string text = std::move(*result);
    text += '\n';
    if (auto written = platform::write_stdout(text); !written) {
        // A reply that never reached the caller is not a success.
        (void)platform::write_stderr("error: writing to standard output: " +
                                     written.error().display() + "\n");
        return 1;
    }
    return 0;
}

}  // namespace cli
