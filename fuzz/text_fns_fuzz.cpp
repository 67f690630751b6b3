// Display texts built from arbitrary bytes are well-formed UTF-8 and carry no
// character a terminal would act on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/text_fns.hpp"
#include "lib/unicode.hpp"

namespace {

// The UTF-8 check comes first, so the walk decodes only well-formed text. next_code_point moves i
// forward itself, which is why the loop has no step of its own. Tab and LF are tested apart from
// the terminal controls, since some display texts may keep them.
void expect_displayable(const std::string& s, bool allow_tab_lf) {
    if (!lib::is_valid_utf8(s)) std::abort();
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t cp = lib::next_code_point(s, i);
        if (lib::is_terminal_control(cp)) std::abort();
        if (!allow_tab_lf && (cp == '\t' || cp == '\n')) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // One byte serves as the limit, so it runs from 0 to 255; an input of one byte tests empty
    // text.
    std::size_t max = data[0];
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    expect_displayable(lib::quote_cut(text, max), false);
    expect_displayable(lib::one_line(text, max), false);
    expect_displayable(lib::escape_controls(text), true);
    (void)lib::check_text(text);
    std::string lower = lib::to_lower_full(text);
    // Lowercasing owes valid UTF-8 only when its input was valid.
    if (lib::is_valid_utf8(text) && !lib::is_valid_utf8(lower)) std::abort();
    std::string_view trimmed = lib::trim_white_space(text);
    if (trimmed.size() > text.size()) std::abort();
    return 0;
}
