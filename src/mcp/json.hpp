#pragma once
// Our own strict JSON reader over nlohmann values. nlohmann's parser is not
// used: its error texts and positions are not the ones our clients see, and it
// reports faults by throwing.
//
// Values keep non-negative integers (number_unsigned), negative integers
// (number_integer) and floats (number_float) apart. Objects are nlohmann's
// std::map objects, so written objects list their keys in ascending byte
// order; a repeated key keeps its last value.

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/error.hpp"

namespace mcp {

// Deepest nesting of arrays and objects that parse_json accepts.
inline constexpr std::size_t JSON_DEPTH_LIMIT = 128;

// A parse fault: what went wrong and where. The line is 1-based; the column
// is the 1-based byte column of the byte at which the fault was found. A fault
// at the end of the input points at the last byte of its line (column 0 on an
// empty line).
struct JsonError {
    std::string description;
    std::size_t line = 1;
    std::size_t column = 0;

    // "{description} at line {line} column {column}"
    std::string text() const;
};

// Parses exactly one JSON value. Only blank, TAB, LF and CR may surround it.
// On failure the error chain holds JsonError::text().
lib::Result<nlohmann::json> parse_json(std::string_view text);

// The same, with the fault apart, for callers that look at its parts.
bool parse_json(std::string_view text, nlohmann::json& out, JsonError& error);

// The member `key` of an object value, or nullptr (also when `value` is not an
// object).
const nlohmann::json* json_member(const nlohmann::json& value, std::string_view key);

// The value a JSON Pointer (RFC 6901: "/a/0/b~1c") names, or nullptr when it
// names nothing or is malformed. The empty pointer names the whole value.
const nlohmann::json* json_at_pointer(const nlohmann::json& value, std::string_view pointer);

// Compact form: no white space between tokens, non-ASCII written as UTF-8.
// Bytes of a string that are not valid UTF-8 are written as U+FFFD rather
// than failing the whole reply.
std::string json_compact(const nlohmann::json& value);

}  // namespace mcp
