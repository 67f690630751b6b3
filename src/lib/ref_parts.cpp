/*
 * Takes refs apart and builds the errors for those that don't resolve. A ref is normalised, split
 * at its dots, and each part is read by parse_indexed against the prefix expected there; the
 * builders below word what was missing.
 */
#include "lib/ref_parts.hpp"

#include "lib/text_fns.hpp"
#include "lib/unicode.hpp"

namespace lib {

std::string normalise_ref(std::string_view ref) {
    std::string out(trim_white_space(ref));
    // Only ASCII letters change, so the bytes of other UTF-8 characters stay intact.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The parts are views, so the text behind `ref` must outlive them.
std::vector<std::string_view> split_ref(std::string_view ref) { return split(ref, '.'); }

std::optional<std::uint64_t> parse_indexed(std::string_view part, std::string_view prefix) {
    // A bare prefix such as "r" is refused here, which ensures at least one digit for the loop.
    if (part.size() <= prefix.size() || !part.starts_with(prefix)) return std::nullopt;
    constexpr std::uint64_t MAX = ~std::uint64_t{0};
    std::uint64_t n = 0;
    for (char c : part.substr(prefix.size())) {
        if (c < '0' || c > '9') return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, as unsigned overflow would wrap silently: after
        // 1844674407370955161 a digit of 5 still fits, and 6 is refused.
        if (n > (MAX - digit) / 10) return std::nullopt;
        n = n * 10 + digit;
    }
    return n;
}

Failure bad_ref_fail(std::string_view ref) { return fail("bad ref '{}'", echo_cut(ref, REF_ECHO_WIDTH)); }

Failure col_expected_fail(std::string_view ref) {
    return fail("bad ref '{}': expected c<N>", echo_cut(ref, REF_ECHO_WIDTH));
}

Failure cell_needed_fail(std::string_view ref, std::string_view table_part,
                         std::string_view row_part) {
    // Offers a ref that can be typed next: t1.r2 is answered with t1.r2.c1.
    return fail("ref '{}' needs a cell: {}.{}.c1", echo_cut(ref, REF_ECHO_WIDTH), table_part, row_part);
}

Failure row_expected_fail(std::string_view ref, std::string_view shape_ref) {
    return fail("bad ref '{}': expected r<N> after {}", echo_cut(ref, REF_ECHO_WIDTH), shape_ref);
}

Failure col_after_row_fail(std::string_view ref, std::uint64_t row) {
    return fail("bad ref '{}': expected c<N> after r{}", echo_cut(ref, REF_ECHO_WIDTH), row);
}

Failure par_after_col_fail(std::string_view ref, std::uint64_t col) {
    return fail("bad ref '{}': expected p<N> after c{}", echo_cut(ref, REF_ECHO_WIDTH), col);
}

Failure no_paragraphs_fail(std::string_view shape_ref, std::string_view kind_phrase) {
    return fail("{} is {}; it has no paragraphs", shape_ref, kind_phrase);
}

Failure notes_placeholder_fail(std::string_view slide_part) {
    return fail("{}'s notes page has no notes placeholder", slide_part);
}

Failure slide_rel_fail(std::string_view rel_id) {
    return fail("slide {} has no relationship", rel_id);
}

}  // namespace lib
