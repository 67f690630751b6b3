#pragma once
// File system calls. Everything the Windows build changes about files lives
// behind this header; paths are UTF-8 byte strings (on POSIX, the bytes as
// given).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/error.hpp"

namespace platform {

// A failed system call: the system's error text (for example
// "No such file or directory (os error 2)") and its code.
struct OsError {
    int code = 0;
    std::string text;
};

template <class T>
struct OsResult {
    std::optional<T> value;
    OsError error;
    explicit operator bool() const { return value.has_value(); }
};

// What tells one state of a file from another: the file itself (device and
// inode on POSIX, volume serial number and file id on Windows), its size and
// its times (the modification time on POSIX, in nanoseconds; the last-write
// and creation times on Windows). Another program's save, whether it writes
// the file in place or renames a new one over it, changes the stamp.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t id = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t created = 0;  // 0 on POSIX
    bool operator==(const FileStamp&) const = default;
    // The same file, whatever has been done to its contents.
    bool same_file(const FileStamp& other) const { return device == other.device && id == other.id; }
};

// Reads a whole file, sharing read, write and delete access with other
// processes. Refuses (with too_large set, no error text) a file whose size by
// metadata, or by what came in, exceeds `limit` bytes, and (with not_regular
// set) anything but a regular file once links are followed: a FIFO, device or
// folder, which could block or never end. `room` more bytes of capacity are
// left past the bytes read, for the caller to append to them without moving
// them. `stamp` is the file's as it was opened.
struct ReadFileResult {
    bool ok = false;
    bool too_large = false;
    bool not_regular = false;
    std::string bytes;
    FileStamp stamp;
    OsError error;
};
ReadFileResult read_file(const std::string& path, std::uint64_t limit, std::size_t room = 0);

// File attributes, in the Windows bit values the save logic speaks.
inline constexpr std::uint32_t ATTR_READONLY = 0x1;
inline constexpr std::uint32_t ATTR_HIDDEN = 0x2;
inline constexpr std::uint32_t ATTR_SYSTEM = 0x4;
inline constexpr std::uint32_t ATTR_DIRECTORY = 0x10;
inline constexpr std::uint32_t ATTR_REPARSE_POINT = 0x400;
inline constexpr std::uint32_t REPARSE_TAG_NAME_SURROGATE_BIT = 0x20000000;
// The tag POSIX symbolic links report (that of Windows symbolic links).
inline constexpr std::uint32_t REPARSE_TAG_SYMLINK = 0xA000000C;

// On POSIX: a symbolic link reports ATTR_REPARSE_POINT with
// REPARSE_TAG_SYMLINK, a folder ATTR_DIRECTORY, and a file that nobody may
// write (no write bit for owner, group or others) ATTR_READONLY. Hidden and
// system are never reported: a leading dot is part of the name and survives a
// rename by itself.
//
// `special` marks what is neither a regular file, a folder nor a link: a
// FIFO, socket or device (on Windows a character device or pipe, and the
// reparse points of sockets and of the FIFOs and devices of the Linux
// subsystem). Replacing one would put a file where a device was.
struct Metadata {
    std::uint32_t attributes = 0;
    bool special = false;
    std::uint32_t reparse_tag = 0;  // set when ATTR_REPARSE_POINT is
    std::uint32_t posix_mode = 0;   // permission bits on POSIX, 0 elsewhere
    std::int64_t posix_uid = -1;    // owner and group on POSIX, -1 elsewhere
    std::int64_t posix_gid = -1;
};

// Metadata of the path itself, not following a final link.
OsResult<Metadata> link_metadata(const std::string& path);
// Metadata of what the path leads to, following links. On POSIX a regular
// file the calling user may not write (by the system's own access check)
// reports ATTR_READONLY as well.
OsResult<Metadata> metadata(const std::string& path);
// The target of a link as stored (relative or absolute).
OsResult<std::string> read_link(const std::string& path);
// The stamp of what the path leads to now, following links.
OsResult<FileStamp> file_stamp(const std::string& path);
// True for a path that names a device rather than a file, known by its text
// alone without opening it (opening a pipe connects to it): on Windows the
// device name space (\\.\, \\?\GLOBALROOT) and the reserved names (NUL,
// CON, COM1, ...) with any extension. Never on POSIX, whose devices are
// files that metadata reports as special.
bool is_device_path(std::string_view path);
// True for the error of a write to a full disk or past a disk quota.
bool is_disk_full(const OsError& error);

// A temporary file created exclusively, open for writing. Until it is renamed
// or removed through this layer, a signal that ends the process (SIGINT,
// SIGTERM, SIGHUP; on Windows Ctrl+C, Ctrl+Break and the closing of the
// console) removes it first, and the process then ends as that signal ends
// it. One such file is watched at a time: the latest created.
struct TempFile {
    std::string path;
    std::intptr_t handle = -1;
};
// Creates folder/prefix + `random_chars` random [A-Za-z0-9] + suffix, retrying
// on a name that exists, at most 65,536 names; gives "too many temporary files
// exist" after that. A relative folder is made absolute against the current
// directory. `attributes` (hidden/system bits) are applied to the new file; on
// POSIX the file gets the permission bits `posix_mode` exactly, or, when it is
// 0, the default 0666 less the umask. A caller that replaces a file passes
// that file's mode, since a rename would otherwise drop it.
OsResult<TempFile> create_temp_file(const std::string& folder, std::string_view prefix,
                                    std::string_view suffix, int random_chars,
                                    std::uint32_t attributes, std::uint32_t posix_mode);
// Gives the temporary file the owner and group of the file it replaces, as
// far as the system lets this user (POSIX; nothing elsewhere). Callers go on
// when it fails: the file is theirs then, as any new file would be.
std::optional<OsError> keep_owner(TempFile& file, const Metadata& of);
// Writes all bytes.
std::optional<OsError> write_all(TempFile& file, std::string_view bytes);
// Flushes the file's data to the disk.
std::optional<OsError> flush_to_disk(TempFile& file);
// Closes the file (a second close does nothing).
std::optional<OsError> close_file(TempFile& file);
// Renames `from` to `to`, replacing an existing file in one step, then makes
// the new name durable (on POSIX by flushing the folder). `replaced` tells a
// caller whether the rename itself took place: when only the flush of the
// folder failed, the new file already stands at `to`.
//
// With `unless_changed`, the rename takes place only while `to` is still the
// file of that stamp; otherwise nothing is renamed and `changed` is set. On
// POSIX the file is locked (flock) from that check through the rename, so
// that of two such renames over one file the second sees the first's file
// and is refused, instead of both passing the check; on Windows the check
// comes right before the rename.
struct RenameError {
    OsError error;
    bool replaced = false;
    bool changed = false;
};
std::optional<RenameError> rename_replacing(const std::string& from, const std::string& to,
                                            const FileStamp* unless_changed = nullptr);
// Deletes a file; callers that clean up ignore the result.
std::optional<OsError> remove_file(const std::string& path);

// Path text, in the platform's own syntax.
// True for a path that does not depend on the current directory.
bool is_absolute_path(std::string_view path);
// The path without its last component; "" when it has none ("a" gives "",
// "a/b" gives "a", "/a" gives "/"). Trailing separators are not a component.
std::string parent_folder(std::string_view path);
// `relative` read against `folder`; an absolute `relative` stands alone.
std::string join_path(std::string_view folder, std::string_view relative);

// A file open for reading at offsets, sharing read, write and delete access
// with other processes. Reads copy the bytes out, so another program
// shortening the file can only make a read fail, never the process.
class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();
    // The size the file had when it was opened.
    std::uint64_t size() const { return size_; }
    // Fills `out` with the `len` bytes at `offset`; a file that ends before
    // them gives an error.
    std::optional<OsError> read_at(std::uint64_t offset, char* out, std::size_t len) const;

private:
    friend OsResult<std::shared_ptr<const InputFile>> open_input_file(const std::string& path);
    std::intptr_t handle_ = -1;
    std::uint64_t size_ = 0;
};

// Opens the file at `path` for reading at offsets.
OsResult<std::shared_ptr<const InputFile>> open_input_file(const std::string& path);

// Random bytes from the system random source.
std::optional<OsError> random_bytes(void* out, std::size_t n);

}  // namespace platform
