#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <fmt/format.h>

#include "lib/utf8.hpp"
#include "platform/win32.hpp"

namespace platform {
namespace {

bool is_lead(std::uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_trail(std::uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void append_units(std::wstring& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<wchar_t>(cp);
    } else {
        cp -= 0x10000;
        out += static_cast<wchar_t>(0xD800 + (cp >> 10));
        out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    }
}

}  // namespace

std::string wide_to_utf8(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size() + wide.size() / 2);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        std::uint32_t u = static_cast<std::uint16_t>(wide[i]);
        if (is_lead(u) && i + 1 < wide.size() && is_trail(static_cast<std::uint16_t>(wide[i + 1]))) {
            std::uint32_t t = static_cast<std::uint16_t>(wide[++i]);
            lib::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (t - 0xDC00));
        } else {
            // A lone surrogate goes out in the three-byte form of its value.
            lib::append_utf8(out, u);
        }
    }
    return out;
}

std::optional<std::wstring> utf8_to_wide(std::string_view s) {
    std::wstring out;
    out.reserve(s.size());
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    bool after_lead = false;  // the last unit written is a lone lead surrogate
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = byte(i);
        if (c < 0x80) {
            out += static_cast<wchar_t>(c);
            ++i;
            after_lead = false;
            continue;
        }
        if (c == 0xED && i + 2 < s.size() && byte(i + 1) >= 0xA0 && byte(i + 1) <= 0xBF &&
            (byte(i + 2) & 0xC0) == 0x80) {
            std::uint32_t u = 0xD000 | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
            // A lead then a trail would read back as one code point, which
            // wide_to_utf8 writes in four bytes; this spelling is not ours.
            if (is_trail(u) && after_lead) return std::nullopt;
            out += static_cast<wchar_t>(u);
            i += 3;
            after_lead = is_lead(u);
            continue;
        }
        bool ok = true;
        char32_t cp = lib::next_code_point(s, i, &ok);
        if (!ok) return std::nullopt;
        append_units(out, cp);
        after_lead = false;
    }
    return out;
}

std::wstring utf8_to_wide_lossy(std::string_view s) {
    std::wstring out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) append_units(out, lib::next_code_point(s, i));
    return out;
}

std::string os_error_text(std::uint32_t code) {
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (n != 0 && buffer != nullptr) {
        std::wstring_view w(buffer, n);
        // The system ends its messages with CR LF (Wine with CR CR LF); the
        // text itself, its closing dot included, stays as the system wrote it.
        while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n')) w.remove_suffix(1);
        text = wide_to_utf8(w);
    }
    if (buffer != nullptr) LocalFree(buffer);
    if (text.empty()) text = "Unknown error";
    return fmt::format("{} (os error {})", text, code);
}

void use_binary_std_streams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace platform
