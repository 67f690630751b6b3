#pragma once
// The op language of the do command: ops separated by ";", LF or CR outside
// quotes, tokens separated by Unicode white space, quoted pieces in ' or "
// with backslash escapes, the verb first. This module knows nothing of
// formats, verbs or refs; the planners read the ops.

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "lib/error.hpp"
#include "lib/text_fns.hpp"

namespace script {

// One argument of an op.
struct Token {
    std::string text;     // quotes removed, escapes applied
    bool quoted = false;  // some piece of it was written in quotes
    // The token as typed, quotes and backslashes kept: a formula with a
    // string literal ("=IF(A1=\"x\",1,2)") is stored with its quotes.
    std::string typed = {};
};

// One parsed op.
struct Op {
    std::string verb;          // the first token, full Unicode lowercase
    std::vector<Token> args;   // the other tokens, in the order written
    std::string source;        // the op as typed between its separators, trimmed
};

// Splits the ops text into ops, in input order, or gives the first error.
lib::Result<std::vector<Op>> parse_ops(std::string_view text);

// Closes the op whose tokens have been collected, with its characters as typed
// between its separators: appends it to ops (nothing for an op without
// tokens, so empty ops take no number) and empties tokens.
lib::Status finish_op(std::vector<Op>& ops, std::vector<Token>& tokens, std::string_view source);

// "op {} `{}`": the op's 1-based number and its source text, escaped and
// cut, as every message about an op begins.
inline std::string op_label(std::size_t op_index, std::string_view source) {
    return fmt::format("op {} `{}`", op_index + 1, lib::echo_cut(source, lib::OP_ECHO_WIDTH));
}

// Wraps an op's error with its op_label.
template <class T>
lib::Result<T> op_context(lib::Result<T> result, std::size_t op_index, const Op& op) {
    if (!result) result.error().context(op_label(op_index, op.source));
    return result;
}

}  // namespace script
