#pragma once
// Windows-only helpers of the platform layer: the conversions between the
// system's UTF-16 and the UTF-8 byte strings the rest of the program speaks,
// and the system's error texts.
//
// Windows names are sequences of 16-bit units that need not be valid UTF-16:
// a file name may hold a surrogate without its partner. Such a name is carried
// as WTF-8 (UTF-8 extended to encode a lone surrogate as the three bytes that
// UTF-8 would give its code point), so that a name taken from the command line
// or from the file system and handed back opens the very same file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.hpp"

namespace platform {

// UTF-16 units to WTF-8. Paired surrogates become the four-byte form of their
// code point; a lone surrogate becomes ED A0..BF xx. Never fails.
std::string wide_to_utf8(std::wstring_view wide);

// WTF-8 back to UTF-16 units, the exact inverse of wide_to_utf8. Gives no
// value for bytes that wide_to_utf8 could not have produced: ill-formed
// UTF-8, overlong forms, and a lead surrogate followed by a trail surrogate
// written as two three-byte sequences (that pair has only the four-byte form).
std::optional<std::wstring> utf8_to_wide(std::string_view utf8);

// UTF-8 to UTF-16 for display on a console: every ill-formed sequence becomes
// U+FFFD, as a console can show no raw byte.
std::wstring utf8_to_wide_lossy(std::string_view utf8);

// The system's text of an error code, "<text> (os error N)", without the
// trailing line break the system puts after its messages.
std::string os_error_text(std::uint32_t code);

// Puts standard input, output and error in binary mode, so that the C and C++
// runtime streams (which the command-line parser writes its help through) add
// no CR before LF and do not take 0x1A for the end of input. Called once at
// start-up, before anything is read or written.
void use_binary_std_streams();

// The target of a symbolic link or a junction from its reparse data (as
// FSCTL_GET_REPARSE_POINT returns it): a relative symbolic link's target as
// stored, any other turned from the NT form the system stores ("\??\C:\x",
// "\??\UNC\host\share") into a path the file calls take. Other tags, and
// data whose lengths run past its end, are refused.
OsResult<std::string> link_target_from_reparse_data(std::string_view reparse);

}  // namespace platform
