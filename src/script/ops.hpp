#pragma once
// The op language of the do command: ops separated by ";", LF or CR outside
// quotes, tokens separated by Unicode white space, quoted pieces in ' or "
// with backslash escapes, the verb first. This module knows nothing of
// formats, verbs or refs; the planners read the ops.

#include <string>
#include <string_view>
#include <vector>

#include "lib/error.hpp"

namespace script {

// One argument of an op.
struct Token {
    std::string text;     // quotes removed, escapes applied
    bool quoted = false;  // some piece of it was written in quotes
};

// One parsed op.
struct Op {
    std::string verb;          // the first token, full Unicode lowercase
    std::vector<Token> args;   // the other tokens, in the order written
    std::string source;        // the op as typed between its separators, trimmed
};

// Splits the ops text into ops, in input order, or gives the first error.
lib::Result<std::vector<Op>> parse_ops(std::string_view text);

// Closes the op whose tokens and source have been collected: appends it to ops
// (nothing for an op without tokens) and empties tokens and source.
lib::Status finish_op(std::vector<Op>& ops, std::vector<Token>& tokens, std::string& source);

}  // namespace script
