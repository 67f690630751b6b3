#include "script/ops.hpp"

#include "lib/text_fns.hpp"
#include "lib/unicode.hpp"

namespace script {

namespace {

bool is_separator(char32_t cp) { return cp == ';' || cp == '\n' || cp == '\r'; }

// Ops texts are mostly ASCII: its white space is looked up once, from the
// same Unicode property, and kept at hand.
struct AsciiWhiteSpace {
    bool is[0x80] = {};
    AsciiWhiteSpace() {
        for (char32_t cp = 0; cp < 0x80; ++cp) is[cp] = lib::is_white_space(cp);
    }
};
const AsciiWhiteSpace ascii_white_space;

bool is_white_space(char32_t cp) {
    return cp < 0x80 ? ascii_white_space.is[cp] : lib::is_white_space(cp);
}

// Reads one character of the ops text, advancing i; false for ill-formed
// UTF-8, which is refused so that no planner ever writes broken bytes into a
// document.
bool next_char(std::string_view text, std::size_t& i, char32_t& cp) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
        cp = b;
        ++i;
        return true;
    }
    bool ok = true;
    cp = lib::next_code_point(text, i, &ok);
    return ok;
}

lib::Failure bad_utf8(std::size_t offset) {
    return lib::fail("ops text is not valid UTF-8 at byte offset {}", offset);
}

// Appends the character that ends at i and began at start.
void add(std::string& out, std::string_view text, std::size_t start, std::size_t i) {
    if (i - start == 1) out += text[start];
    else out.append(text, start, i - start);
}

}  // namespace

lib::Status finish_op(std::vector<Op>& ops, std::vector<Token>& tokens, std::string_view source) {
    if (tokens.empty()) return {};
    if (tokens.front().quoted)
        return lib::fail("an op must start with a verb, got '{}'", lib::echo_cut(tokens.front().text, lib::REF_ECHO_WIDTH));
    Op op;
    op.verb = lib::to_lower_full(tokens.front().text);
    op.args.reserve(tokens.size() - 1);
    for (std::size_t k = 1; k < tokens.size(); ++k) op.args.push_back(std::move(tokens[k]));
    op.source = std::string(lib::trim_white_space(source));
    ops.push_back(std::move(op));
    tokens.clear();
    return {};
}

lib::Result<std::vector<Op>> parse_ops(std::string_view text) {
    std::vector<Op> ops;
    std::vector<Token> tokens;
    Token token;
    bool in_token = false;
    std::size_t token_start = 0;  // where the token's first piece began
    std::size_t token_end = 0;    // just after its last piece
    auto begin_token = [&](std::size_t at) {
        if (!in_token) token_start = at;
        in_token = true;
    };
    auto end_token = [&] {
        if (!in_token) return;
        token.typed.assign(text, token_start, token_end - token_start);
        tokens.push_back(std::move(token));
        token = Token{};
        in_token = false;
    };
    // Everything between two separators is the op's source as typed, quotes
    // and escapes included, so it is taken as one slice of the text.
    std::size_t op_start = 0;

    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        char32_t cp = 0;
        if (!next_char(text, i, cp)) return bad_utf8(start);
        if (is_separator(cp)) {
            end_token();
            QP_CHECK(finish_op(ops, tokens, text.substr(op_start, start - op_start)));
            op_start = i;
            continue;
        }
        if (is_white_space(cp)) {
            end_token();
            continue;
        }
        if (cp == '\'' || cp == '"') {
            begin_token(start);
            const char32_t quote = cp;
            for (;;) {
                if (i >= text.size())
                    return lib::fail("unclosed {} quote", static_cast<char>(quote));
                start = i;
                if (!next_char(text, i, cp)) return bad_utf8(start);
                if (cp == quote) break;
                if (cp != '\\') {
                    add(token.text, text, start, i);
                    continue;
                }
                if (i >= text.size()) {
                    // A trailing backslash stands for itself; the piece is
                    // then unclosed.
                    token.text += '\\';
                    continue;
                }
                start = i;
                if (!next_char(text, i, cp)) return bad_utf8(start);
                if (cp == 'n') token.text += '\n';
                else if (cp == 't') token.text += '\t';
                else add(token.text, text, start, i);
            }
            token.quoted = true;
            token_end = i;
            continue;
        }
        begin_token(start);
        add(token.text, text, start, i);
        token_end = i;
    }
    end_token();
    QP_CHECK(finish_op(ops, tokens, text.substr(op_start)));
    if (ops.empty()) return lib::fail("no ops given");
    return ops;
}

}  // namespace script
