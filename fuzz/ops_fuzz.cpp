// Any ops text either parses into ops whose texts are well-formed UTF-8 with
// trimmed, non-empty sources, or gives one error message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/unicode.hpp"
#include "script/ops.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto r = script::parse_ops(text);
    if (!r) {
        if (r.error().display().empty()) std::abort();
        return 0;
    }
    if (r->empty()) std::abort();
    for (const script::Op& op : *r) {
        if (op.verb.empty() || op.source.empty()) std::abort();
        if (lib::trim_white_space(op.source).size() != op.source.size()) std::abort();
        if (!lib::is_valid_utf8(op.verb) || !lib::is_valid_utf8(op.source)) std::abort();
        for (const script::Token& t : op.args)
            if (!lib::is_valid_utf8(t.text)) std::abort();
    }
    return 0;
}
