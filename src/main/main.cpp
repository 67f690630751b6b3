#include "main/cli.hpp"

#ifdef _WIN32
#include <string>
#include <vector>

#include "platform/win32.hpp"

// Windows hands over the arguments as UTF-16; they go on as WTF-8, so that a
// file name holding a lone surrogate still opens the file it names.
int wmain(int argc, wchar_t** wargv) {
    platform::use_binary_std_streams();
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) args.push_back(platform::wide_to_utf8(wargv[i]));
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return cli::run_main(argc, argv.data());
}
#else
#include <csignal>

int main(int argc, char** argv) {
    // A closed standard output or a file-size limit must fail the write with
    // an error that is reported, not end the process without a word (and,
    // in a save, leave the temporary file behind).
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    return cli::run_main(argc, argv);
}
#endif
