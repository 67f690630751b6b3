#pragma once
// UTF-8 decoding shared by every module that looks at characters.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lib {

inline constexpr char32_t REPLACEMENT_CHAR = 0xFFFD;

// Decodes the code point at s[i] and advances i past it. An ill-formed
// sequence yields one U+FFFD for its maximal valid prefix (at least one byte),
// the same substitution the usual lossy conversions make, so a loop always
// terminates.
inline char32_t next_code_point(std::string_view s, std::size_t& i, bool* ok = nullptr) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) {
        ++i;
        if (ok) *ok = true;
        return c;
    }
    std::size_t len = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) {
        len = 3; cp = c & 0x0F;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4; cp = c & 0x07;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    }
    if (len == 0) {
        ++i;
        if (ok) *ok = false;
        return REPLACEMENT_CHAR;
    }
    for (std::size_t k = 1; k < len; ++k) {
        bool good = i + k < s.size();
        if (good) {
            unsigned char d = b(i + k);
            good = k == 1 ? (d >= lo && d <= hi) : (d & 0xC0) == 0x80;
            if (good) cp = (cp << 6) | (d & 0x3F);
        }
        if (!good) {
            i += k;
            if (ok) *ok = false;
            return REPLACEMENT_CHAR;
        }
    }
    i += len;
    if (ok) *ok = true;
    return cp;
}

inline bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        if (static_cast<unsigned char>(s[i]) < 0x80) { ++i; continue; }
        bool ok = true;
        next_code_point(s, i, &ok);
        if (!ok) return false;
    }
    return true;
}

inline void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Invalid sequences become U+FFFD (the lossy form used for display).
inline std::string to_utf8_lossy(std::string_view s) {
    if (is_valid_utf8(s)) return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    std::size_t i = 0;
    while (i < s.size()) append_utf8(out, next_code_point(s, i));
    return out;
}

// Number of characters (code points) of valid UTF-8 text.
inline std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

}  // namespace lib
