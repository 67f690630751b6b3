#pragma once
// Standard streams. This header is the whole interface the rest of the system
// uses; a Windows build supplies its own streams.cpp.

#include <optional>
#include <string>
#include <string_view>

#include "lib/error.hpp"

namespace platform {

// Reads standard input to its end, as raw bytes.
lib::Result<std::string> read_stdin_all();

// Reads one line of standard input without its line feed (a CR before the LF
// is kept; callers decide). Gives no value at the end of input.
lib::Result<std::optional<std::string>> read_stdin_line();

// Writes the bytes whole to standard output or standard error.
lib::Status write_stdout(std::string_view bytes);
lib::Status write_stderr(std::string_view bytes);

}  // namespace platform
