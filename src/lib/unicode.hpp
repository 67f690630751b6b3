#pragma once
// Unicode character properties and case mapping, from tables generated out of
// the Unicode Character Database at build time (no ICU: the Windows build has
// none). UTF-8 decoding and encoding live in lib/utf8.hpp, included here.

#include <string>
#include <string_view>

#include "lib/utf8.hpp"

namespace lib {

// The Unicode version the tables were generated from, e.g. "15.0.0".
std::string_view unicode_version();

// The White_Space property (TAB, LF, VT, FF, CR, blank, U+0085, U+00A0, ...).
bool is_white_space(char32_t cp);
// The Cased and Case_Ignorable properties (used by the final-sigma rule).
bool is_cased(char32_t cp);
bool is_case_ignorable(char32_t cp);
// Alphabetic, or of the general categories Nd, Nl or No: the letters and
// digits of any script.
bool is_alphanumeric(char32_t cp);
// The Bidi_Control property: the marks, embeddings, overrides and isolates
// that steer the bidirectional algorithm (U+061C, U+200E, U+200F, U+202A to
// U+202E, U+2066 to U+2069).
bool is_bidi_control(char32_t cp);

// The simple (one-character) lowercase mapping; the code point itself when it
// has none.
char32_t to_lower_simple(char32_t cp);

// Full lowercase of a text: the unconditional mappings of SpecialCasing (so
// U+0130 gives "i" and U+0307) and the final-sigma rule; language-specific
// rules are not applied. Bytes that are not well-formed UTF-8 are copied as
// they are.
std::string to_lower_full(std::string_view text);

// The text without White_Space characters at either end. Ill-formed bytes are
// never white space.
std::string_view trim_white_space(std::string_view text);

}  // namespace lib
