// Files read at offsets on Windows.

#include <windows.h>

#include <algorithm>

#include "platform/files.hpp"
#include "platform/win32.hpp"

namespace platform {

namespace {

OsError input_error(DWORD code) { return OsError{static_cast<int>(code), os_error_text(code)}; }

}  // namespace

InputFile::~InputFile() {
    // -1 is the integer form of INVALID_HANDLE_VALUE, so it marks an object that owns no handle.
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::optional<OsError> InputFile::read_at(std::uint64_t offset, char* out, std::size_t len) const {
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    while (len > 0) {
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(len, 1u << 30));
        // The position travels in this structure as two 32-bit halves: offset 0x100000010 gives
        // Offset 0x10 and OffsetHigh 1.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        if (!ReadFile(h, out, want, &got, &at)) {
            DWORD code = GetLastError();
            // A read that starts at the end of the file fails with this code when an OVERLAPPED is
            // given. It is turned into a zero count so that both forms of early end meet in the
            // test below.
            if (code != ERROR_HANDLE_EOF) return input_error(code);
            got = 0;
        }
        if (got == 0) return OsError{static_cast<int>(ERROR_HANDLE_EOF), "the file ended early; another program may have shortened it"};
        out += got;
        offset += got;
        len -= got;
    }
    return std::nullopt;
}

OsResult<std::shared_ptr<const InputFile>> open_input_file(const std::string& path) {
    OsResult<std::shared_ptr<const InputFile>> r;
    std::optional<std::wstring> w;
    // `w` stays empty for an embedded NUL, which would cut the name short at c_str(), and for text
    // that can't be converted; both report an invalid name.
    if (path.find('\0') == std::string::npos) w = utf8_to_wide(path);
    if (!w) {
        r.error = input_error(ERROR_INVALID_NAME);
        return r;
    }
    HANDLE file = CreateFileW(w->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        r.error = input_error(GetLastError());
        return r;
    }
    auto f = std::make_shared<InputFile>();
    // Ownership passes to `f` here, so the size failure below needs no CloseHandle of its own.
    f->handle_ = reinterpret_cast<std::intptr_t>(file);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        r.error = input_error(GetLastError());
        return r;
    }
    f->size_ = size.QuadPart > 0 ? static_cast<std::uint64_t>(size.QuadPart) : 0;
    r.value = std::move(f);
    return r;
}

}  // namespace platform
