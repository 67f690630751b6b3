#include "script/ops.hpp"

#include "lib/unicode.hpp"

namespace script {

namespace {

bool is_separator(char32_t cp) { return cp == ';' || cp == '\n' || cp == '\r'; }

// Reads one character of the ops text; ill-formed UTF-8 is refused here so
// that no planner ever writes broken bytes into a document.
lib::Result<std::string_view> next_char(std::string_view text, std::size_t& i, char32_t& cp) {
    std::size_t start = i;
    bool ok = true;
    cp = lib::next_code_point(text, i, &ok);
    if (!ok) return lib::fail("ops text is not valid UTF-8 at byte offset {}", start);
    return text.substr(start, i - start);
}

}  // namespace

lib::Status finish_op(std::vector<Op>& ops, std::vector<Token>& tokens, std::string& source) {
    if (tokens.empty()) {
        source.clear();
        return {};
    }
    if (tokens.front().quoted)
        return lib::fail("an op must start with a verb, got '{}'", tokens.front().text);
    Op op;
    op.verb = lib::to_lower_full(tokens.front().text);
    op.args.reserve(tokens.size() - 1);
    for (std::size_t k = 1; k < tokens.size(); ++k) op.args.push_back(std::move(tokens[k]));
    op.source = std::string(lib::trim_white_space(source));
    ops.push_back(std::move(op));
    tokens.clear();
    source.clear();
    return {};
}

lib::Result<std::vector<Op>> parse_ops(std::string_view text) {
    std::vector<Op> ops;
    std::vector<Token> tokens;
    std::string source;
    Token token;
    bool in_token = false;
    auto end_token = [&] {
        if (!in_token) return;
        tokens.push_back(std::move(token));
        token = Token{};
        in_token = false;
    };

    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        std::string_view raw = QP_TRY(next_char(text, i, cp));
        if (is_separator(cp)) {
            end_token();
            QP_CHECK(finish_op(ops, tokens, source));
            continue;
        }
        if (lib::is_white_space(cp)) {
            source += raw;
            end_token();
            continue;
        }
        if (cp == '\'' || cp == '"') {
            const char32_t quote = cp;
            source += raw;
            for (;;) {
                if (i >= text.size())
                    return lib::fail("unclosed {} quote", static_cast<char>(quote));
                raw = QP_TRY(next_char(text, i, cp));
                source += raw;
                if (cp == quote) break;
                if (cp != '\\') {
                    token.text += raw;
                    continue;
                }
                if (i >= text.size()) {
                    // A trailing backslash stands for itself; the piece is
                    // then unclosed.
                    token.text += '\\';
                    continue;
                }
                raw = QP_TRY(next_char(text, i, cp));
                source += raw;
                if (cp == 'n') token.text += '\n';
                else if (cp == 't') token.text += '\t';
                else token.text += raw;
            }
            in_token = true;
            token.quoted = true;
            continue;
        }
        source += raw;
        token.text += raw;
        in_token = true;
    }
    end_token();
    QP_CHECK(finish_op(ops, tokens, source));
    if (ops.empty()) return lib::fail("no ops given");
    return ops;
}

}  // namespace script
