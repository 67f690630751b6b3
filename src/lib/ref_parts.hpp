#pragma once
// Reading the dotted parts of a ref (t1.r2.c3, sl2.sh3) and the shared
// builders of the errors the docx, odt, pptx and odp ref resolvers give for a
// missing or malformed part, so that every format words the same fault the
// same way.
//
// Each *_error function takes the optional result of a lookup or of
// parse_indexed: a present value comes back unchanged; an absent one gives the
// one message, with no context. The matching *_fail function builds the
// failure alone, for a resolver that already knows the ref is wrong.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/error.hpp"

namespace lib {

// The ref trimmed of white space and ASCII-lowercased, as the resolvers and
// the outline's zoom compare it.
std::string normalise_ref(std::string_view ref);

// The parts of a ref between its dots: "t1.r2.c3" gives t1, r2 and c3. There
// is always one part at least; empty parts are kept.
std::vector<std::string_view> split_ref(std::string_view ref);

// The number of a ref part made of the prefix (matched byte for byte) and one
// or more ASCII digits; nothing for anything else or for a number that does
// not fit 64 bits. Leading zeros are allowed; 0 is returned as 0.
std::optional<std::uint64_t> parse_indexed(std::string_view part, std::string_view prefix);

// Shape-kind phrases for no_paragraphs_error, indexed by each format's shape
// kind code.
inline constexpr std::array<std::string_view, 10> PPTX_SHAPE_PHRASES = {
    "a text shape", "a picture", "a table", "a chart", "a SmartArt diagram",
    "an embedded object", "a graphic frame", "a group", "a connector", "an object"};
inline constexpr std::array<std::string_view, 9> ODP_SHAPE_PHRASES = {
    "a text shape", "a picture", "a table", "a chart", "an embedded object",
    "a frame", "a group", "a connector", "an object"};

Failure bad_ref_fail(std::string_view ref);
Failure col_expected_fail(std::string_view ref);
Failure cell_needed_fail(std::string_view ref, std::string_view table_part, std::string_view row_part);
Failure row_expected_fail(std::string_view ref, std::string_view shape_ref);
Failure col_after_row_fail(std::string_view ref, std::uint64_t row);
Failure par_after_col_fail(std::string_view ref, std::uint64_t col);
Failure no_paragraphs_fail(std::string_view shape_ref, std::string_view kind_phrase);
Failure notes_placeholder_fail(std::string_view slide_part);
Failure slide_rel_fail(std::string_view rel_id);

namespace detail {
template <class T, class Make>
Result<T> value_or_fail(std::optional<T>&& value, Make&& make) {
    if (value) return Result<T>(std::move(*value));
    return make();
}
}  // namespace detail

// "bad ref '{ref}'"
template <class T>
Result<T> bad_ref_error(std::optional<T> value, std::string_view ref) {
    return detail::value_or_fail(std::move(value), [&] { return bad_ref_fail(ref); });
}

// "bad ref '{ref}': expected c<N>"
template <class T>
Result<T> col_expected_error(std::optional<T> value, std::string_view ref) {
    return detail::value_or_fail(std::move(value), [&] { return col_expected_fail(ref); });
}

// "ref '{ref}' needs a cell: {table_part}.{row_part}.c1"
template <class T>
Result<T> cell_needed_error(std::optional<T> value, std::string_view ref,
                            std::string_view table_part, std::string_view row_part) {
    return detail::value_or_fail(std::move(value),
                                 [&] { return cell_needed_fail(ref, table_part, row_part); });
}

// "bad ref '{ref}': expected r<N> after {shape_ref}"
template <class T>
Result<T> row_expected_error(std::optional<T> value, std::string_view ref,
                             std::string_view shape_ref) {
    return detail::value_or_fail(std::move(value),
                                 [&] { return row_expected_fail(ref, shape_ref); });
}

// "bad ref '{ref}': expected c<N> after r{row}"
template <class T>
Result<T> col_after_row_error(std::optional<T> value, std::string_view ref, std::uint64_t row) {
    return detail::value_or_fail(std::move(value), [&] { return col_after_row_fail(ref, row); });
}

// "bad ref '{ref}': expected p<N> after c{col}"
template <class T>
Result<T> par_after_col_error(std::optional<T> value, std::string_view ref, std::uint64_t col) {
    return detail::value_or_fail(std::move(value), [&] { return par_after_col_fail(ref, col); });
}

// "{shape_ref} is {kind_phrase}; it has no paragraphs"
template <class T>
Result<T> no_paragraphs_error(std::optional<T> value, std::string_view shape_ref,
                              std::string_view kind_phrase) {
    return detail::value_or_fail(std::move(value),
                                 [&] { return no_paragraphs_fail(shape_ref, kind_phrase); });
}

// "{slide_part}'s notes page has no notes placeholder"
template <class T>
Result<T> notes_placeholder_error(std::optional<T> value, std::string_view slide_part) {
    return detail::value_or_fail(std::move(value),
                                 [&] { return notes_placeholder_fail(slide_part); });
}

// "slide {rel_id} has no relationship"
template <class T>
Result<T> slide_rel_error(std::optional<T> value, std::string_view rel_id) {
    return detail::value_or_fail(std::move(value), [&] { return slide_rel_fail(rel_id); });
}

// The caller's own fixed message.
template <class T>
Result<T> or_error(std::optional<T> value, std::string_view message) {
    return detail::value_or_fail(std::move(value), [&] { return fail(std::string(message)); });
}

}  // namespace lib
