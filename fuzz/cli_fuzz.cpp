// Arbitrary argument lists (NUL-separated in the input) through the command
// line parser and the kind check; no road runs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "roads/kinds.hpp"
#include "main/cli.hpp"

// Splits the input into arguments behind a fixed program name and parses them; a request goes on
// to the kind check, an early exit has its status checked.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args{"quirepad"};
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(std::move(current));
            // A moved-from string has unspecified contents, so it is emptied before reuse.
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    // The last argument has no NUL after it: "a" then NUL gives "a" and an empty argument.
    if (size > 0) args.push_back(std::move(current));
    if (args.size() > 64) return 0;

    // These pointers borrow from args, which must stay unchanged while they are used.
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    auto parsed = cli::parse_command_line(static_cast<int>(argv.size()), argv.data());
    if (auto* request = std::get_if<cli::Request>(&parsed)) {
        (void)roads::detect_kind(request->file);
        if (request->do_options.out) (void)roads::detect_kind(*request->do_options.out);
    } else {
        auto& done = std::get<cli::ParseExit>(parsed);
        // Any status but 0 or 2 crashes, so the fuzzer reports it.
        if (done.status != 0 && done.status != 2) __builtin_trap();
    }
    for (const auto& a : args) (void)cli::parse_budget(a);
    return 0;
}
