#pragma once
// The random part of temporary file names, shared by every platform.

#include <optional>
#include <string>

#include "platform/files.hpp"

namespace platform {

// Appends `count` characters drawn evenly from A-Z, a-z and 0-9, taken from
// the system random source.
std::optional<OsError> random_name_chars(std::string& out, int count);

}  // namespace platform
