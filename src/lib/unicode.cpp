/*
 * Answers character property questions and lowercases or trims UTF-8 text with the generated
 * tables. Each property test and the simple mapping go through record(), a two-stage lookup that
 * yields one flags-and-delta entry for a code point. The text functions decode with
 * next_code_point and leave ill-formed bytes alone; to_lower_full goes to the two sorted side
 * tables just where a flag says the delta is not enough.
 */
#include "lib/unicode.hpp"

#include <algorithm>

#include "lib/unicode_tables.hpp"

namespace lib {

namespace {

namespace ut = unicode_tables;

// stage1 picks a block from the high bits and stage2 a record number within it: U+03A3 is in slot
// 7 of stage1 at offset 35 (931 = 7 * 128 + 35), so blocks with equal content can share storage.
// Values past U+10FFFF would index beyond stage1 and get record 0 instead.
const ut::Record& record(char32_t cp) {
    if (cp >= 0x110000) return ut::records[0];
    std::size_t block = ut::stage1[cp >> ut::BLOCK_SHIFT];
    std::size_t mask = (std::size_t{1} << ut::BLOCK_SHIFT) - 1;
    return ut::records[ut::stage2[(block << ut::BLOCK_SHIFT) | (cp & mask)]];
}

bool has(char32_t cp, std::uint8_t flag) { return (record(cp).flags & flag) != 0; }

// Binary search, which relies on the table being sorted by cp; null tells the caller to use the
// simple mapping.
const char* special_lower(char32_t cp) {
    const auto* end = ut::special_lower + ut::special_lower_count;
    const auto* it = std::lower_bound(ut::special_lower, end, cp,
                                      [](const ut::SpecialLower& s, char32_t c) { return s.cp < c; });
    return it != end && it->cp == cp ? it->utf8 : nullptr;
}

char32_t final_sigma_lower(char32_t cp) {
    const auto* end = ut::final_sigma + ut::final_sigma_count;
    const auto* it = std::lower_bound(ut::final_sigma, end, cp,
                                      [](const ut::FinalSigma& s, char32_t c) { return s.cp < c; });
    return it != end && it->cp == cp ? it->lower : to_lower_simple(cp);
}

// True when a cased letter follows position i, with only case-ignorable
// characters between.
bool cased_follows(std::string_view s, std::size_t i) {
    while (i < s.size()) {
        bool ok = true;
        char32_t cp = next_code_point(s, i, &ok);
        if (!ok) return false;
        if (has(cp, ut::CASED)) return true;
        if (!has(cp, ut::CASE_IGNORABLE)) return false;
    }
    return false;
}

}  // namespace

std::string_view unicode_version() { return ut::version; }

bool is_white_space(char32_t cp) { return has(cp, ut::WHITE_SPACE); }
bool is_cased(char32_t cp) { return has(cp, ut::CASED); }
bool is_case_ignorable(char32_t cp) { return has(cp, ut::CASE_IGNORABLE); }
bool is_alphanumeric(char32_t cp) { return has(cp, ut::ALPHANUMERIC); }
bool is_bidi_control(char32_t cp) { return has(cp, ut::BIDI_CONTROL); }

char32_t to_lower_simple(char32_t cp) {
    return static_cast<char32_t>(static_cast<std::int32_t>(cp) + record(cp).lower_delta);
}

std::string to_lower_full(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Whether the text so far ends in a cased letter followed by zero or more
    // case-ignorable characters: the left half of the final-sigma condition.
    bool after_cased = false;
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            bool upper = c >= 'A' && c <= 'Z';
            out += static_cast<char>(upper ? c + ('a' - 'A') : c);
            // ASCII letters are cased without a table lookup; other ASCII bytes reset the state
            // unless they are case-ignorable, as the apostrophe is.
            if (upper || (c >= 'a' && c <= 'z')) after_cased = true;
            else if (!has(c, ut::CASE_IGNORABLE)) after_cased = false;
            ++i;
            continue;
        }
        std::size_t start = i;
        bool ok = true;
        char32_t cp = next_code_point(text, i, &ok);
        if (!ok) {
            out.append(text.substr(start, i - start));
            after_cased = false;
            continue;
        }
        const ut::Record& r = record(cp);
        if (r.flags & ut::SPECIAL_LOWER) {
            if (const char* mapped = special_lower(cp)) out += mapped;
            else append_utf8(out, to_lower_simple(cp));
        } else if ((r.flags & ut::FINAL_SIGMA) && after_cased && !cased_follows(text, i)) {
            // i already stands past the sigma here, so cased_follows looks at the rest: in U+039F
            // U+03A3 the sigma becomes U+03C2, but with another letter after it the simple mapping
            // gives U+03C3.
            append_utf8(out, final_sigma_lower(cp));
        } else {
            append_utf8(out, static_cast<char32_t>(static_cast<std::int32_t>(cp) + r.lower_delta));
        }
        if (r.flags & ut::CASED) after_cased = true;
        else if (!(r.flags & ut::CASE_IGNORABLE)) after_cased = false;
    }
    return out;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t next = i;
        bool ok = true;
        char32_t cp = next_code_point(text, next, &ok);
        if (!ok || !is_white_space(cp)) break;
        i = next;
    }
    text.remove_prefix(i);
    // From the end: step back to the start of the last character, decode it,
    // and accept it only when it decodes exactly up to the end.
    while (!text.empty()) {
        // A character has at most four bytes, so the step back stops there. For a trailing U+00A0
        // (C2 A0) start moves from A0 to C2, the decode ends at text.size() and both bytes go.
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 &&
               (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        std::size_t next = start;
        bool ok = true;
        char32_t cp = next_code_point(text, next, &ok);
        if (!ok || next != text.size() || !is_white_space(cp)) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

}  // namespace lib
