#pragma once
// The command line: the four commands, their arguments and how one run ends.
// The argument parser itself stays inside cli.cpp.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "lib/error.hpp"
#include "roads/roads.hpp"

namespace cli {

enum class Command { see, do_ops, formats, mcp };

// The values of one run as the parser leaves them.
struct Request {
    Command command = Command::formats;
    std::string file;            // see, do: FILE, any bytes
    std::string ops;             // do: OPS as given; "-" means standard input
    bool full = false;           // do: --full (chooses the uncut road)
    lib::SeeOptions see;         // see: REF, --budget, --full
    roads::DoOptions do_options;   // do: --out, --dry
};

// How a run ends without reaching a road: help and version (status 0, text
// for standard output) or a usage error (status 2, text for standard error).
struct ParseExit {
    int status = 2;
    std::string out;
    std::string err;
};

// BUDGET: ASCII digits with one optional leading '+', at most 2^64 - 1, always
// decimal (a leading 0 is not octal). Anything else gives no value.
std::optional<std::uint64_t> parse_budget(std::string_view text);

// Parses the process arguments (argv[0] is the program).
std::variant<Request, ParseExit> parse_command_line(int argc, const char* const* argv);

// Runs the road of a parsed request. For do with OPS "-" this reads all of
// standard input first.
lib::Result<std::string> run_request(const Request& request);

// Parses the process arguments, runs one road, prints its text or error and
// returns the exit status.
int run_main(int argc, char** argv);

}  // namespace cli
