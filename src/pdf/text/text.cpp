#include "pdf/text/text.hpp"

#include <charconv>
#include <cmath>

#include "lib/utf8.hpp"
#include "pdf/lex/lex.hpp"

namespace pdf::text {

namespace {

#include "pdf/text/pdf_tables.inc"

constexpr char HEX[] = "0123456789ABCDEF";

// UTF-16 after the marker, in the given byte order; an odd last byte is
// dropped, and a lone or misordered surrogate is U+FFFD.
std::string decode_utf16(std::string_view s, bool big_endian) {
    std::string out;
    out.reserve(s.size());
    std::size_t n = s.size() / 2;
    auto unit = [&](std::size_t k) -> unsigned {
        unsigned a = static_cast<unsigned char>(s[2 * k]);
        unsigned b = static_cast<unsigned char>(s[2 * k + 1]);
        return big_endian ? (a << 8) | b : (b << 8) | a;
    };
    for (std::size_t k = 0; k < n; ++k) {
        unsigned u = unit(k);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (k + 1 < n) {
                unsigned v = unit(k + 1);
                if (v >= 0xDC00 && v <= 0xDFFF) {
                    lib::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                    ++k;
                    continue;
                }
            }
            lib::append_utf8(out, lib::REPLACEMENT_CHAR);  // the next unit is read afresh
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            lib::append_utf8(out, lib::REPLACEMENT_CHAR);
        } else {
            lib::append_utf8(out, u);
        }
    }
    return out;
}

bool same_byte_in_pdfdoc(char32_t c) {
    return c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0x7E) ||
           (c >= 0xA1 && c <= 0xAC) || (c >= 0xAE && c <= 0xFF);
}

}  // namespace

char32_t pdfdoc_char(unsigned char byte) { return PDFDOC_TO_UNICODE[byte]; }

char32_t cp1252_char(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) return CP1252_HIGH_TO_UNICODE[byte - 0x80];
    return byte;
}

std::string decode_pdf_text(std::string_view bytes) {
    auto starts = [&](std::string_view p) { return bytes.substr(0, p.size()) == p; };
    if (bytes.size() >= 2 && starts("\xFE\xFF")) return decode_utf16(bytes.substr(2), true);
    if (bytes.size() >= 2 && starts("\xFF\xFE")) return decode_utf16(bytes.substr(2), false);
    if (bytes.size() >= 3 && starts("\xEF\xBB\xBF")) return lib::to_utf8_lossy(bytes.substr(3));
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) lib::append_utf8(out, PDFDOC_TO_UNICODE[c]);
    return out;
}

std::string name_text(std::string_view bytes) {
    if (lib::is_valid_utf8(bytes)) return std::string(bytes);
    return decode_pdf_text(bytes);
}

std::string write_pdf_name(std::string_view name) {
    std::string out;
    lex::write_name_token(name, out);
    return out;
}

std::string escape_pdf_literal(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + 2);
    out += '(';
    for (unsigned char c : bytes) {
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '(': case ')': case '\\':
                out += '\\';
                out += static_cast<char>(c);
                break;
            default:
                if (c >= 0x20 && c <= 0x7E) {
                    out += static_cast<char>(c);
                } else {
                    out += '\\';
                    out += static_cast<char>('0' + (c >> 6));
                    out += static_cast<char>('0' + ((c >> 3) & 7));
                    out += static_cast<char>('0' + (c & 7));
                }
        }
    }
    out += ')';
    return out;
}

std::string write_pdf_bytes(std::string_view bytes) {
    bool printable = true;
    for (unsigned char c : bytes) printable = printable && c >= 0x20 && c <= 0x7E;
    if (printable) return escape_pdf_literal(bytes);
    std::string out = "<";
    out.reserve(2 * bytes.size() + 2);
    for (unsigned char c : bytes) {
        out += HEX[c >> 4];
        out += HEX[c & 15];
    }
    out += '>';
    return out;
}

std::string write_pdf_text(std::string_view text) {
    bool literal = true;
    std::string latin;
    latin.reserve(text.size());
    for (std::size_t i = 0; i < text.size() && literal;) {
        char32_t c = lib::next_code_point(text, i);
        if (same_byte_in_pdfdoc(c)) latin += static_cast<char>(c);
        else literal = false;
    }
    if (literal) return escape_pdf_literal(latin);
    std::string out = "<FEFF";
    auto unit = [&](unsigned u) {
        for (int shift = 12; shift >= 0; shift -= 4) out += HEX[(u >> shift) & 15];
    };
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = lib::next_code_point(text, i);
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    out += '>';
    return out;
}

std::string format_pdf_number(double value) {
    if (!std::isfinite(value)) return "0";
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 3);
    std::string s(buf, r.ptr);
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    if (s == "-0") s = "0";
    return s;
}

}  // namespace pdf::text
