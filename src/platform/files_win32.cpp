#include <windows.h>
#include <bcrypt.h>
#include <winioctl.h>
#include <winternl.h>

#include <cstring>

#include "platform/files.hpp"
#include "platform/temp_name.hpp"
#include "platform/temp_watch.hpp"
#include "platform/win32.hpp"

namespace platform {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

OsError os_error(DWORD code) { return OsError{static_cast<int>(code), os_error_text(code)}; }
OsError last_error() { return os_error(GetLastError()); }

// A path as the system's wide calls take it. A NUL inside would end the name
// early and open another file, and bytes that are not WTF-8 name no file we
// could have been given; both are refused as the system refuses a bad name.
std::optional<std::wstring> wide_path(const std::string& path, OsError& error) {
    std::optional<std::wstring> w;
    if (path.find('\0') == std::string::npos) w = utf8_to_wide(path);
    if (!w) error = os_error(ERROR_INVALID_NAME);
    return w;
}

class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (valid()) CloseHandle(h_);
    }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE get() const { return h_; }
    void reset(HANDLE h) {
        if (valid()) CloseHandle(h_);
        h_ = h;
    }

private:
    HANDLE h_;
};

// Opens a path to look at it, not to read its data. Folders open only with
// backup semantics; `flags` adds FILE_FLAG_OPEN_REPARSE_POINT to look at a
// link itself.
HANDLE open_for_query(const std::wstring& path, DWORD access, DWORD flags) {
    return CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

// Reparse points that stand for what is not a file: a Unix socket, and the
// FIFOs and devices of the Linux subsystem.
constexpr std::uint32_t kSpecialTags[] = {0x80000023, 0x80000024, 0x80000025, 0x80000026};

OsResult<Metadata> query_metadata(const std::string& path, DWORD flags) {
    OsError error;
    auto w = wide_path(path, error);
    if (!w) return {std::nullopt, error};
    Handle h(open_for_query(*w, FILE_READ_ATTRIBUTES, flags));
    if (!h.valid()) return {std::nullopt, last_error()};
    Metadata m;
    // A console, printer port or pipe opens like a file but holds no bytes.
    if (GetFileType(h.get()) != FILE_TYPE_DISK) {
        m.special = true;
        return {m, {}};
    }
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &info, sizeof info)) {
        return {std::nullopt, last_error()};
    }
    m.attributes = info.FileAttributes;
    if (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        m.reparse_tag = info.ReparseTag;
        for (std::uint32_t tag : kSpecialTags) m.special = m.special || info.ReparseTag == tag;
    }
    return {m, {}};
}

std::int64_t filetime_value(const FILETIME& t) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

OsResult<FileStamp> stamp_of(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return {std::nullopt, last_error()};
    FileStamp s;
    s.device = info.dwVolumeSerialNumber;
    s.id = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    s.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    s.modified = filetime_value(info.ftLastWriteTime);
    s.created = filetime_value(info.ftCreationTime);
    return {s, {}};
}

bool ascii_equal_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

bool starts_folded(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && ascii_equal_folded(s.substr(0, prefix.size()), prefix);
}

// The reparse data as FSCTL_GET_REPARSE_POINT gives it: a header, then for
// symbolic links and junctions the offsets and lengths (in bytes, into the
// path buffer) of the substitute name and the print name. A symbolic link has
// a flags word before its path buffer; a junction has none.
constexpr std::size_t kReparseHeader = 8;
constexpr std::size_t kMaxReparseData = 16 * 1024;
constexpr std::uint32_t kTagMountPoint = 0xA0000003;
constexpr std::uint32_t kSymlinkRelative = 1;

std::uint16_t get16(const unsigned char* p) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
std::uint32_t get32(const unsigned char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

bool starts_with(std::wstring_view s, std::wstring_view prefix) {
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

// A link's stored target is an NT path ("\??\C:\x", "\??\UNC\host\share");
// turns it into the Win32 form that the file calls take.
std::wstring win32_from_nt_path(std::wstring_view nt) {
    if (starts_with(nt, L"\\??\\UNC\\")) return L"\\\\" + std::wstring(nt.substr(8));
    if (starts_with(nt, L"\\??\\")) {
        std::wstring_view rest = nt.substr(4);
        if (rest.size() >= 2 && rest[1] == L':') return std::wstring(rest);
        return L"\\\\?\\" + std::wstring(rest);  // a volume name, for example
    }
    // Some other object of the NT name space.
    return L"\\\\?\\GLOBALROOT" + std::wstring(nt);
}

bool is_sep(char c) { return c == '\\' || c == '/'; }
bool is_drive(std::string_view p) {
    return p.size() >= 2 && p[1] == ':' &&
           ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

// The length of the part of a path that names its root: "C:\", "C:", "\",
// "\\host\share\", "\\?\C:\", "\\?\UNC\host\share\", or nothing (0).
std::size_t root_length(std::string_view p) {
    auto component_end = [&](std::size_t from) {
        while (from < p.size() && !is_sep(p[from])) ++from;
        return from;
    };
    auto with_sep = [&](std::size_t at) { return at < p.size() ? at + 1 : at; };
    if (p.size() >= 2 && is_sep(p[0]) && is_sep(p[1])) {
        if (p.size() >= 4 && (p[2] == '?' || p[2] == '.') && is_sep(p[3])) {
            std::size_t end = component_end(4);
            std::string_view first = p.substr(4, end - 4);
            if (first.size() == 3 && (first[0] == 'U' || first[0] == 'u') &&
                (first[1] == 'N' || first[1] == 'n') && (first[2] == 'C' || first[2] == 'c')) {
                std::size_t host = component_end(with_sep(end));
                return with_sep(component_end(with_sep(host)));
            }
            return with_sep(end);
        }
        std::size_t host = component_end(2);
        return with_sep(component_end(with_sep(host)));
    }
    if (is_drive(p)) return p.size() >= 3 && is_sep(p[2]) ? 3 : 2;
    if (!p.empty() && is_sep(p[0])) return 1;
    return 0;
}

HANDLE handle_of(const TempFile& file) { return reinterpret_cast<HANDLE>(file.handle); }

}  // namespace

ReadFileResult read_file(const std::string& path, std::uint64_t limit, std::size_t room) {
    ReadFileResult r;
    auto w = wide_path(path, r.error);
    if (!w) return r;
    // Others may go on reading, writing and even deleting the file meanwhile.
    Handle h(CreateFileW(w->c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!h.valid()) {
        r.error = last_error();
        return r;
    }
    // A pipe or console device would block the read or never end.
    if (GetFileType(h.get()) != FILE_TYPE_DISK) {
        r.not_regular = true;
        return r;
    }
    auto stamp = stamp_of(h.get());
    if (!stamp) {
        r.error = stamp.error;
        return r;
    }
    r.stamp = *stamp.value;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h.get(), &size)) {
        r.error = last_error();
        return r;
    }
    const std::uint64_t declared = size.QuadPart > 0 ? static_cast<std::uint64_t>(size.QuadPart) : 0;
    if (declared > limit) {
        r.too_large = true;
        return r;
    }
    // The bytes go straight into the one buffer sized from the metadata; only
    // a file that grew meanwhile passes through the chunk below. Reading runs
    // through one byte past the limit, so that such a file is caught rather
    // than read whole.
    const std::uint64_t cap = limit == UINT64_MAX ? limit : limit + 1;
    // Sized without filling: the read below writes every byte that is kept,
    // and zeroing a large file's buffer first would touch it all twice.
    r.bytes.reserve(static_cast<std::size_t>(declared) + room);
    r.bytes.resize_and_overwrite(static_cast<std::size_t>(declared), [](char*, std::size_t n) { return n; });
    std::size_t got = 0;
    std::string chunk(1u << 16, '\0');
    for (;;) {
        char* into = got < r.bytes.size() ? r.bytes.data() + got : chunk.data();
        std::uint64_t room = got < r.bytes.size() ? r.bytes.size() - got : chunk.size();
        room = std::min<std::uint64_t>({room, cap - got, 1u << 30});
        if (room == 0) break;
        DWORD n = 0;
        if (!ReadFile(h.get(), into, static_cast<DWORD>(room), &n, nullptr)) {
            r.error = last_error();
            r.bytes = std::string();
            return r;
        }
        if (n == 0) break;
        if (into == chunk.data()) {
            r.bytes.resize(got);
            r.bytes.append(chunk.data(), n);
        }
        got += n;
    }
    r.bytes.resize(got);
    if (r.bytes.size() > limit) {
        r.bytes = std::string();
        r.too_large = true;
        return r;
    }
    r.ok = true;
    return r;
}

OsResult<Metadata> link_metadata(const std::string& path) {
    return query_metadata(path, FILE_FLAG_OPEN_REPARSE_POINT);
}

OsResult<Metadata> metadata(const std::string& path) { return query_metadata(path, 0); }

OsResult<FileStamp> file_stamp(const std::string& path) {
    OsError error;
    auto w = wide_path(path, error);
    if (!w) return {std::nullopt, error};
    Handle h(open_for_query(*w, FILE_READ_ATTRIBUTES, 0));
    if (!h.valid()) return {std::nullopt, last_error()};
    return stamp_of(h.get());
}

bool is_device_path(std::string_view path) {
    std::string p(path);
    for (char& c : p)
        if (c == '/') c = '\\';
    if (starts_folded(p, "\\\\.\\") || starts_folded(p, "\\\\?\\GLOBALROOT")) return true;
    // The reserved names stand for devices in every folder, whatever follows
    // a dot or a colon, and with blanks before those.
    std::size_t start = p.find_last_of("\\");
    std::string_view name = std::string_view(p).substr(start == std::string::npos ? 0 : start + 1);
    if (start == std::string::npos && is_drive(name)) name.remove_prefix(2);
    name = name.substr(0, name.find_first_of(".:"));
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (ascii_equal_folded(name, device)) return true;
    if (name.size() >= 4 && (starts_folded(name, "COM") || starts_folded(name, "LPT"))) {
        std::string_view number = name.substr(3);
        // A digit, or the superscripts one, two and three (U+00B9, U+00B2, U+00B3).
        if (number.size() == 1 && number[0] >= '0' && number[0] <= '9') return true;
        if (number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3") return true;
    }
    return false;
}

bool is_disk_full(const OsError& error) {
    return error.code == ERROR_DISK_FULL || error.code == ERROR_HANDLE_DISK_FULL;
}

OsResult<std::string> link_target_from_reparse_data(std::string_view reparse) {
    const auto* buf = reinterpret_cast<const unsigned char*>(reparse.data());
    const std::size_t got = reparse.size();
    if (got < kReparseHeader) return {std::nullopt, os_error(ERROR_INVALID_REPARSE_DATA)};
    const std::uint32_t tag = get32(buf);
    std::size_t data_len = get16(buf + 4);
    if (data_len > got - kReparseHeader) return {std::nullopt, os_error(ERROR_INVALID_REPARSE_DATA)};
    std::size_t names;  // where the path buffer begins, from the data's start
    if (tag == REPARSE_TAG_SYMLINK) names = 12;
    else if (tag == kTagMountPoint) names = 8;
    else return {std::nullopt, os_error(ERROR_REPARSE_TAG_INVALID)};
    if (data_len < names) return {std::nullopt, os_error(ERROR_INVALID_REPARSE_DATA)};
    const unsigned char* data = buf + kReparseHeader;
    const std::size_t sub_off = get16(data);
    const std::size_t sub_len = get16(data + 2);
    const bool relative = tag == REPARSE_TAG_SYMLINK && (get32(data + 8) & kSymlinkRelative) != 0;
    // The offsets come from the disk: never read past what the call returned.
    if (sub_len == 0 || sub_len % 2 != 0 || names + sub_off + sub_len > data_len) {
        return {std::nullopt, os_error(ERROR_INVALID_REPARSE_DATA)};
    }
    std::wstring name(sub_len / 2, L'\0');
    std::memcpy(name.data(), data + names + sub_off, sub_len);
    if (!relative) name = win32_from_nt_path(name);
    return {wide_to_utf8(name), {}};
}

OsResult<std::string> read_link(const std::string& path) {
    OsError error;
    auto w = wide_path(path, error);
    if (!w) return {std::nullopt, error};
    Handle h(open_for_query(*w, 0, FILE_FLAG_OPEN_REPARSE_POINT));
    if (!h.valid()) return {std::nullopt, last_error()};
    alignas(8) unsigned char buf[kMaxReparseData];
    DWORD got = 0;
    if (!DeviceIoControl(h.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buf, sizeof buf, &got,
                         nullptr)) {
        return {std::nullopt, last_error()};
    }
    return link_target_from_reparse_data(
        std::string_view(reinterpret_cast<const char*>(buf), got));
}

OsResult<TempFile> create_temp_file(const std::string& folder, std::string_view prefix,
                                    std::string_view suffix, int random_chars,
                                    std::uint32_t attributes, std::uint32_t /*posix_mode*/) {
    OsError error;
    auto w = wide_path(folder.empty() ? std::string(".") : folder, error);
    if (!w) return {std::nullopt, error};
    DWORD need = GetFullPathNameW(w->c_str(), 0, nullptr, nullptr);
    if (need == 0) return {std::nullopt, last_error()};
    std::wstring full(need, L'\0');
    DWORD len = GetFullPathNameW(w->c_str(), need, full.data(), nullptr);
    if (len == 0 || len >= need) return {std::nullopt, last_error()};
    full.resize(len);
    const std::string base = wide_to_utf8(full);
    // Only hidden and system travel to the new file; a read-only bit would
    // keep us from writing it.
    DWORD flags = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    if (flags == 0) flags = FILE_ATTRIBUTE_NORMAL;
    constexpr int kMaxNames = 65536;
    for (int attempt = 0; attempt < kMaxNames; ++attempt) {
        std::string name(prefix);
        if (auto err = random_name_chars(name, random_chars)) return {std::nullopt, *err};
        name += suffix;
        std::string path = join_path(base, name);
        auto wp = wide_path(path, error);
        if (!wp) return {std::nullopt, error};
        HANDLE h = INVALID_HANDLE_VALUE;
        DWORD err = 0;
        // Made and watched at once: the console handler finds the file
        // either not yet there or known by its name.
        temp_watch::held([&] {
            h = CreateFileW(wp->c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW, flags, nullptr);
            if (h == INVALID_HANDLE_VALUE) {
                err = GetLastError();
                return;
            }
            temp_watch::watch(path);
        });
        if (h == INVALID_HANDLE_VALUE) {
            if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) continue;
            return {std::nullopt, os_error(err)};
        }
        return {TempFile{std::move(path), reinterpret_cast<std::intptr_t>(h)}, {}};
    }
    return {std::nullopt, OsError{ERROR_FILE_EXISTS, "too many temporary files exist"}};
}

std::optional<OsError> keep_owner(TempFile&, const Metadata&) { return std::nullopt; }

std::optional<OsError> write_all(TempFile& file, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD n = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(handle_of(file), bytes.data(), n, &written, nullptr)) return last_error();
        if (written == 0) return os_error(ERROR_WRITE_FAULT);
        bytes.remove_prefix(written);
    }
    return std::nullopt;
}

std::optional<OsError> flush_to_disk(TempFile& file) {
    if (!FlushFileBuffers(handle_of(file))) return last_error();
    return std::nullopt;
}

std::optional<OsError> close_file(TempFile& file) {
    if (file.handle == -1) return std::nullopt;
    HANDLE h = handle_of(file);
    file.handle = -1;
    if (!CloseHandle(h)) return last_error();
    return std::nullopt;
}

std::optional<RenameError> rename_replacing(const std::string& from, const std::string& to,
                                            const FileStamp* unless_changed) {
    OsError error;
    auto wf = wide_path(from, error);
    if (!wf) return RenameError{error, false};
    auto wt = wide_path(to, error);
    if (!wt) return RenameError{error, false};
    // Two saves of one file take turns through a mutex named after the file
    // they read, from the check through the rename: the second then sees
    // the first one's file, instead of both passing the check. (A lock on
    // the file itself would need a handle, which makes the rename fail.) A
    // mutex held for long is not ours to wait for: the check stands alone.
    Handle turn(nullptr);
    if (unless_changed) {
        std::wstring name = L"Local\\quirepad-save";
        for (std::uint64_t part : {unless_changed->device, unless_changed->id}) {
            name += L'-';
            for (int shift = 60; shift >= 0; shift -= 4) name += L"0123456789abcdef"[(part >> shift) & 0xF];
        }
        turn.reset(CreateMutexW(nullptr, FALSE, name.c_str()));
        if (turn.valid()) {
            DWORD waited = WaitForSingleObject(turn.get(), 5000);
            if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) turn.reset(nullptr);
        }
        // Looked at through a handle that is closed again before the rename.
        Handle h(open_for_query(*wt, FILE_READ_ATTRIBUTES, 0));
        auto now = h.valid() ? stamp_of(h.get()) : OsResult<FileStamp>{};
        if (!now || *now.value != *unless_changed) {
            if (turn.valid()) ReleaseMutex(turn.get());
            return RenameError{os_error(ERROR_FILE_INVALID), false, true};
        }
    }
    DWORD failed = 0;
    temp_watch::held([&] {
        // Write-through: the call returns once the rename is on the disk, so
        // no flush of the folder follows as on POSIX.
        if (!MoveFileExW(wf->c_str(), wt->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            failed = GetLastError();
            return;
        }
        temp_watch::forget(from);
    });
    if (turn.valid()) ReleaseMutex(turn.get());
    if (failed != 0) return RenameError{os_error(failed), false};
    return std::nullopt;
}

std::optional<OsError> remove_file(const std::string& path) {
    OsError error;
    auto w = wide_path(path, error);
    if (!w) return error;
    DWORD failed = 0;
    temp_watch::held([&] {
        if (!DeleteFileW(w->c_str())) failed = GetLastError();
        temp_watch::forget(path);
    });
    if (failed != 0) return os_error(failed);
    return std::nullopt;
}

bool is_absolute_path(std::string_view path) {
    if (path.size() >= 2 && is_sep(path[0]) && is_sep(path[1])) return true;
    return is_drive(path) && path.size() >= 3 && is_sep(path[2]);
}

std::string parent_folder(std::string_view path) {
    const std::size_t root = root_length(path);
    std::size_t end = path.size();
    while (end > root && is_sep(path[end - 1])) --end;
    if (end <= root) return {};  // a root, or nothing: no last component
    std::size_t cut = end;
    while (cut > root && !is_sep(path[cut - 1])) --cut;
    while (cut > root && is_sep(path[cut - 1])) --cut;
    return std::string(path.substr(0, cut));
}

std::string join_path(std::string_view folder, std::string_view relative) {
    if (folder.empty() || is_absolute_path(relative)) return std::string(relative);
    // "C:x" names a place on that drive's own current folder: nothing to join.
    if (is_drive(relative)) return std::string(relative);
    if (!relative.empty() && is_sep(relative[0])) {
        // Rooted: the folder's drive or share, then the path from its root.
        std::size_t root = root_length(folder);
        if (root == 0) return std::string(relative);
        std::string_view head = folder.substr(0, root);
        while (!head.empty() && is_sep(head.back())) head.remove_suffix(1);
        return std::string(head) + std::string(relative);
    }
    std::string out(folder);
    if (!is_sep(out.back()) && !(out.size() == 2 && is_drive(out))) out += '\\';
    out += relative;
    return out;
}

std::optional<OsError> random_bytes(void* out, std::size_t n) {
    auto* p = static_cast<unsigned char*>(out);
    while (n > 0) {
        ULONG piece = n > (1u << 30) ? (1u << 30) : static_cast<ULONG>(n);
        NTSTATUS status = BCryptGenRandom(nullptr, p, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status < 0) return os_error(RtlNtStatusToDosError(status));
        p += piece;
        n -= piece;
    }
    return std::nullopt;
}

}  // namespace platform
