#pragma once
// Runs a program as a child process with given arguments and standard input,
// capturing its standard output, standard error and exit status. For tests
// that drive the built executable.

#include <string>
#include <string_view>
#include <vector>

namespace testproc {

struct ProcessOptions {
    std::string input;          // bytes fed to standard input, which is then closed
    std::string cwd;            // working folder of the child; empty: inherit
    int timeout_ms = 60000;     // the child is killed after this; 0: no limit
    // Windows only: standard output is a pipe whose reading end is closed
    // before the child starts, so that every write to it fails. (POSIX tests
    // use /dev/full, as a closed pipe would end the child by SIGPIPE.)
    bool out_unread = false;
};

struct ProcessResult {
    int exit_status = -1;       // the status passed to exit; -1 when killed by a signal
    int signal = 0;             // the signal that ended the child, or 0 (on Windows: the
                                // exception code, such as 0xC0000005, that ended it)
    bool timed_out = false;     // the child was killed for running too long
    std::string out;
    std::string err;
    std::string spawn_error;    // why the child could not be started, if it could not
};

// argv[0] is the program path (not searched on PATH). On Windows the
// arguments are quoted into one command line the way the C runtime splits it,
// and no shell takes part.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Runs the built quirepad with the given arguments (without the program name).
ProcessResult run_quirepad(const std::vector<std::string>& args, std::string_view input = {},
                           const std::string& cwd = {});

}  // namespace testproc
