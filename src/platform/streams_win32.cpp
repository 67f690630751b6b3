#include <windows.h>

#include <cstring>

#include "lib/utf8.hpp"
#include "platform/streams.hpp"
#include "platform/win32.hpp"

namespace platform {
namespace {

lib::ErrorChain last_error() { return lib::ErrorChain(os_error_text(GetLastError())); }

bool is_console(HANDLE h) {
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

lib::Status write_handle(DWORD which, std::string_view bytes) {
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) {
        return lib::fail(os_error_text(ERROR_INVALID_HANDLE));
    }
    if (is_console(h)) {
        // A console shows text through its wide-character calls only; bytes
        // handed to WriteFile would be read in the console's code page.
        std::wstring wide = utf8_to_wide_lossy(bytes);
        std::wstring_view rest(wide);
        while (!rest.empty()) {
            // Consoles refuse very large writes; keep each piece small and
            // never split a surrogate pair between two pieces.
            std::size_t n = rest.size() < 8192 ? rest.size() : 8192;
            if (n < rest.size() && rest[n - 1] >= 0xD800 && rest[n - 1] <= 0xDBFF) --n;
            DWORD written = 0;
            if (!WriteConsoleW(h, rest.data(), static_cast<DWORD>(n), &written, nullptr)) {
                return lib::fail(last_error());
            }
            if (written == 0) return lib::fail(os_error_text(ERROR_WRITE_FAULT));
            rest.remove_prefix(written);
        }
        return {};
    }
    while (!bytes.empty()) {
        DWORD n = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(h, bytes.data(), n, &written, nullptr)) return lib::fail(last_error());
        if (written == 0) return lib::fail(os_error_text(ERROR_WRITE_FAULT));
        bytes.remove_prefix(written);
    }
    return {};
}

// Buffered reader over standard input. Console input arrives as UTF-16 and is
// kept here as UTF-8, so both kinds of input look alike to the callers.
class StdinReader {
public:
    // Appends the next piece of input to `data_`; sets eof_ at the end.
    lib::Status fill() {
        if (eof_) return {};
        if (!opened_) {
            opened_ = true;
            handle_ = GetStdHandle(STD_INPUT_HANDLE);
            console_ = is_console(handle_);
        }
        // A process started without standard input has nothing to read.
        if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) {
            eof_ = true;
            return {};
        }
        return console_ ? fill_console() : fill_bytes();
    }

    std::string data_;
    std::size_t pos_ = 0;
    bool eof_ = false;

private:
    lib::Status fill_bytes() {
        char chunk[65536];
        DWORD got = 0;
        if (!ReadFile(handle_, chunk, sizeof chunk, &got, nullptr)) {
            DWORD err = GetLastError();
            // The writer of a pipe closing its end is the end of input.
            if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) {
                eof_ = true;
                return {};
            }
            return lib::fail(os_error_text(err));
        }
        if (got == 0) {
            eof_ = true;
            return {};
        }
        data_.append(chunk, got);
        return {};
    }

    lib::Status fill_console() {
        wchar_t chunk[4096];
        std::size_t start = 0;
        if (pending_lead_ != 0) {
            chunk[0] = pending_lead_;
            pending_lead_ = 0;
            start = 1;
        }
        DWORD got = 0;
        if (!ReadConsoleW(handle_, chunk + start, static_cast<DWORD>(4096 - start), &got,
                          nullptr)) {
            return lib::fail(last_error());
        }
        std::size_t n = start + got;
        // Ctrl+Z typed at the start of a line is how a console user ends the
        // input; redirected input has no such mark and is read in binary.
        if (got == 0 || (start == 0 && chunk[0] == 0x1A)) {
            eof_ = true;
            if (start == 0) return {};
            n = start;
        }
        // A pair may be split between two reads: keep its lead for the next.
        if (!eof_ && n > 0 && chunk[n - 1] >= 0xD800 && chunk[n - 1] <= 0xDBFF) {
            pending_lead_ = chunk[--n];
        }
        // Input from a console is text; a lone surrogate stands for nothing
        // a user could have meant and becomes U+FFFD.
        std::string utf8 = wide_to_utf8(std::wstring_view(chunk, n));
        data_ += lib::to_utf8_lossy(utf8);
        return {};
    }

    HANDLE handle_ = nullptr;
    bool opened_ = false;
    bool console_ = false;
    wchar_t pending_lead_ = 0;
};

StdinReader& stdin_reader() {
    static StdinReader reader;
    return reader;
}

}  // namespace

lib::Result<std::string> read_stdin_all() {
    auto& r = stdin_reader();
    while (!r.eof_) QP_CHECK(r.fill());
    std::string out = r.data_.substr(r.pos_);
    r.data_.clear();
    r.pos_ = 0;
    return out;
}

lib::Result<std::optional<std::string>> read_stdin_line() {
    auto& r = stdin_reader();
    std::size_t searched = r.pos_;
    for (;;) {
        std::size_t nl = r.data_.find('\n', searched);
        if (nl != std::string::npos) {
            std::string line = r.data_.substr(r.pos_, nl - r.pos_);
            r.pos_ = nl + 1;
            // Drop what has been consumed once it outweighs what is left.
            if (r.pos_ > 65536 && r.pos_ * 2 > r.data_.size()) {
                r.data_.erase(0, r.pos_);
                r.pos_ = 0;
            }
            return std::optional<std::string>(std::move(line));
        }
        if (r.eof_) break;
        searched = r.data_.size();
        QP_CHECK(r.fill());
    }
    if (r.pos_ == r.data_.size()) return std::optional<std::string>();
    std::string line = r.data_.substr(r.pos_);
    r.data_.clear();
    r.pos_ = 0;
    return std::optional<std::string>(std::move(line));
}

lib::Status write_stdout(std::string_view bytes) { return write_handle(STD_OUTPUT_HANDLE, bytes); }
lib::Status write_stderr(std::string_view bytes) { return write_handle(STD_ERROR_HANDLE, bytes); }

}  // namespace platform
