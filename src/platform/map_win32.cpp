// Read-only file mappings on Windows.

#include <windows.h>

#include "platform/files.hpp"
#include "platform/win32.hpp"

namespace platform {

namespace {

OsError map_error(DWORD code) { return OsError{static_cast<int>(code), os_error_text(code)}; }

}  // namespace

MappedFile::~MappedFile() {
    // The two are tested apart because a failed MapViewOfFile leaves an object with a mapping
    // handle but no view.
    if (data_) UnmapViewOfFile(data_);
    if (mapping_) CloseHandle(reinterpret_cast<HANDLE>(mapping_));
}

OsResult<std::shared_ptr<const MappedFile>> map_file(const std::string& path) {
    OsResult<std::shared_ptr<const MappedFile>> r;
    std::optional<std::wstring> w;
    if (path.find('\0') == std::string::npos) w = utf8_to_wide(path);
    if (!w) {
        r.error = map_error(ERROR_INVALID_NAME);
        return r;
    }
    HANDLE file = CreateFileW(w->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        r.error = map_error(GetLastError());
        return r;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        r.error = map_error(GetLastError());
        CloseHandle(file);
        return r;
    }
    auto m = std::make_shared<MappedFile>();
    // Windows refuses to create a mapping of an empty file, so that case succeeds without a
    // mapping or a view.
    if (size.QuadPart > 0) {
        // A maximum size of 0,0 takes the file's current size.
        HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (!mapping) {
            // The error code is read before CloseHandle, which could replace it.
            r.error = map_error(GetLastError());
            CloseHandle(file);
            return r;
        }
        // Stored before the view is attempted, so that if mapping the view fails, dropping `m`
        // closes this handle. Only the file handle is left to close by hand.
        m->mapping_ = reinterpret_cast<std::intptr_t>(mapping);
        // A length of zero maps from the start to the end of the mapping.
        void* p = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
        if (!p) {
            r.error = map_error(GetLastError());
            CloseHandle(file);
            return r;
        }
        m->data_ = static_cast<const char*>(p);
        m->size_ = static_cast<std::size_t>(size.QuadPart);
    }
    // The mapping keeps what it needs of the file; the handle can go now.
    CloseHandle(file);
    r.value = std::move(m);
    return r;
}

}  // namespace platform
