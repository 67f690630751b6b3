#include "platform/files.hpp"
#include "platform/temp_name.hpp"
#include "platform/temp_watch.hpp"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <fmt/format.h>

namespace platform {
namespace {

OsError os_error(int err) {
    return OsError{err, fmt::format("{} (os error {})", std::strerror(err), err)};
}

// A NUL would cut the name short and make the call act on another file.
bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

OsError nul_error() { return OsError{EINVAL, "file name contained an unexpected NUL byte"}; }

FileStamp stamp_from(const struct stat& st) {
    FileStamp s;
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.id = static_cast<std::uint64_t>(st.st_ino);
    s.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    s.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

Metadata metadata_from(const struct stat& st) {
    Metadata m;
    m.posix_mode = static_cast<std::uint32_t>(st.st_mode & 07777);
    if (S_ISLNK(st.st_mode)) {
        m.attributes |= ATTR_REPARSE_POINT;
        m.reparse_tag = REPARSE_TAG_SYMLINK;
    } else if (S_ISDIR(st.st_mode)) {
        m.attributes |= ATTR_DIRECTORY;
    } else if (!S_ISREG(st.st_mode)) {
        m.special = true;
    }
    // Root ignores the permission bits, so a file marked unwritable for all
    // would otherwise be overwritten silently; treat it as read-only.
    if (!S_ISLNK(st.st_mode) && (st.st_mode & 0222) == 0) m.attributes |= ATTR_READONLY;
    m.posix_uid = static_cast<std::int64_t>(st.st_uid);
    m.posix_gid = static_cast<std::int64_t>(st.st_gid);
    return m;
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

}  // namespace

ReadFileResult read_file(const std::string& path, std::uint64_t limit, std::size_t room) {
    if (has_nul(path)) {
        ReadFileResult bad;
        bad.error = nul_error();
        return bad;
    }
    ReadFileResult r;
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never
    // come; the descriptor is checked before anything is read from it.
    int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (raw < 0) {
        r.error = os_error(errno);
        return r;
    }
    Fd fd(raw);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) {
        r.error = os_error(errno);
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.not_regular = true;
        return r;
    }
    r.stamp = stamp_from(st);
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        r.error = os_error(errno);
        return r;
    }
    if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > limit) {
        r.too_large = true;
        return r;
    }
    // The bytes go straight into the one buffer sized from the metadata; only
    // a file that grew meanwhile passes through the small chunk below.
    // Reading runs through one byte past the limit, so that such a file is
    // caught rather than read whole.
    const std::uint64_t cap = limit == UINT64_MAX ? limit : limit + 1;
    // Sized without filling: the read below writes every byte that is kept,
    // and zeroing a large file's buffer first would touch it all twice. No
    // transparent huge pages are asked for: where the kernel compacts memory
    // for them on the fault, a large input stalled for seconds.
    r.bytes.reserve(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0) + room);
    r.bytes.resize_and_overwrite(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0), [](char*, std::size_t n) { return n; });
    std::size_t got = 0;
    char chunk[65536];
    for (;;) {
        char* into = got < r.bytes.size() ? r.bytes.data() + got : chunk;
        std::size_t want = got < r.bytes.size() ? r.bytes.size() - got : sizeof chunk;
        if (cap - got < want) want = static_cast<std::size_t>(cap - got);
        if (want == 0) break;
        ssize_t n = ::read(fd.get(), into, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            r.error = os_error(errno);
            r.bytes = std::string();
            return r;
        }
        if (n == 0) break;
        if (into == chunk) {
            r.bytes.resize(got);
            r.bytes.append(chunk, static_cast<std::size_t>(n));
        }
        got += static_cast<std::size_t>(n);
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
    if (has_nul(path)) return {std::nullopt, nul_error()};
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return {std::nullopt, os_error(errno)};
    return {metadata_from(st), {}};
}

OsResult<Metadata> metadata(const std::string& path) {
    if (has_nul(path)) return {std::nullopt, nul_error()};
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return {std::nullopt, os_error(errno)};
    Metadata m = metadata_from(st);
    // A save replaces the file by a rename, which needs only the folder's
    // write permission: a file this user may not write (another's file in a
    // shared folder) would be taken over. Ask the system, which knows ACLs
    // and the effective ids, rather than read the bits.
    if (S_ISREG(st.st_mode) && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 &&
        errno == EACCES)
        m.attributes |= ATTR_READONLY;
    return {m, {}};
}

OsResult<FileStamp> file_stamp(const std::string& path) {
    if (has_nul(path)) return {std::nullopt, nul_error()};
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return {std::nullopt, os_error(errno)};
    return {stamp_from(st), {}};
}

bool is_device_path(std::string_view) { return false; }

bool is_disk_full(const OsError& error) { return error.code == ENOSPC || error.code == EDQUOT; }

std::optional<OsError> keep_owner(TempFile& file, const Metadata& of) {
    if (of.posix_uid < 0 || of.posix_gid < 0) return std::nullopt;
    const int fd = static_cast<int>(file.handle);
    const auto uid = static_cast<uid_t>(of.posix_uid);
    const auto gid = static_cast<gid_t>(of.posix_gid);
    if (::fchown(fd, uid, gid) == 0) return std::nullopt;
    // Only root may give a file away; a member of the group may still keep
    // the group.
    if (errno == EPERM && ::fchown(fd, static_cast<uid_t>(-1), gid) == 0) return std::nullopt;
    return os_error(errno);
}

OsResult<std::string> read_link(const std::string& path) {
    if (has_nul(path)) return {std::nullopt, nul_error()};
    std::string buf(256, '\0');
    for (;;) {
        ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0) return {std::nullopt, os_error(errno)};
        if (static_cast<std::size_t>(n) < buf.size()) {
            buf.resize(static_cast<std::size_t>(n));
            return {std::move(buf), {}};
        }
        // The target may have been cut; try again with more room.
        buf.resize(buf.size() * 2);
    }
}

OsResult<TempFile> create_temp_file(const std::string& folder, std::string_view prefix,
                                    std::string_view suffix, int random_chars,
                                    std::uint32_t /*attributes*/, std::uint32_t posix_mode) {
    if (has_nul(folder)) return {std::nullopt, nul_error()};
    std::string base = folder.empty() ? std::string(".") : folder;
    if (!is_absolute_path(base)) {
        std::string cwd(4096, '\0');
        while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
            if (errno != ERANGE) return {std::nullopt, os_error(errno)};
            cwd.resize(cwd.size() * 2);
        }
        cwd.resize(std::strlen(cwd.c_str()));
        base = join_path(cwd, base);
    }
    const mode_t mode = posix_mode != 0 ? static_cast<mode_t>(posix_mode & 0777) : 0666;
    constexpr int kMaxNames = 65536;
    for (int attempt = 0; attempt < kMaxNames; ++attempt) {
        std::string name(prefix);
        if (auto err = random_name_chars(name, random_chars)) return {std::nullopt, *err};
        name += suffix;
        std::string path = join_path(base, name);
        int fd = -1;
        int err = 0;
        // Made and watched at once: a signal comes either before the file
        // exists or after its name is known to the handler.
        temp_watch::held([&] {
            // The creation mode never grants more than the file being replaced.
            fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
            if (fd < 0) {
                err = errno;
                return;
            }
            temp_watch::watch(path);
        });
        if (fd < 0) {
            if (err == EEXIST || err == EINTR) continue;
            return {std::nullopt, os_error(err)};
        }
        // The umask has narrowed the creation mode; a replaced file's bits are
        // restored exactly.
        if (posix_mode != 0 && ::fchmod(fd, mode) != 0) {
            OsError failed = os_error(errno);
            ::close(fd);
            (void)remove_file(path);
            return {std::nullopt, failed};
        }
        return {TempFile{std::move(path), fd}, {}};
    }
    return {std::nullopt, OsError{EEXIST, "too many temporary files exist"}};
}

std::optional<OsError> write_all(TempFile& file, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(static_cast<int>(file.handle), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

std::optional<OsError> flush_to_disk(TempFile& file) {
    while (::fsync(static_cast<int>(file.handle)) != 0) {
        if (errno != EINTR) return os_error(errno);
    }
    return std::nullopt;
}

std::optional<OsError> close_file(TempFile& file) {
    if (file.handle < 0) return std::nullopt;
    int fd = static_cast<int>(file.handle);
    file.handle = -1;
    // The descriptor is gone after close even when it reports an error, so
    // it is never closed twice.
    if (::close(fd) != 0 && errno != EINTR) return os_error(errno);
    return std::nullopt;
}

namespace {

// Takes the lock that two quirepad saves of one file share, waiting while
// another save holds it (for the time of its rename). A lock held for long
// belongs to another program, and a file system without flock gives none:
// the check then stands alone.
void lock_for_replace(int fd) {
    for (int waited_ms = 0; waited_ms < 5000; ++waited_ms) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return;
        if (errno != EWOULDBLOCK && errno != EINTR) return;
        struct timespec ms {0, 1000000};
        ::nanosleep(&ms, nullptr);
    }
}

// Whether `path` still leads to the file of `stamp`; `held` keeps the file
// open and locked until the rename is done.
bool still_the_file(const std::string& path, const FileStamp& stamp, Fd& held) {
    int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat st;
    if (raw >= 0) {
        held.reset(raw);
        lock_for_replace(raw);
        if (::fstat(raw, &st) != 0 || stamp_from(st) != stamp) return false;
    }
    // A file this user may not read is checked by its name alone.
    else if (errno != EACCES) {
        return false;
    }
    return ::stat(path.c_str(), &st) == 0 && stamp_from(st) == stamp;
}

}  // namespace

std::optional<RenameError> rename_replacing(const std::string& from, const std::string& to,
                                            const FileStamp* unless_changed) {
    if (has_nul(from) || has_nul(to)) return RenameError{nul_error(), false};
    Fd target(-1);
    if (unless_changed && !still_the_file(to, *unless_changed, target))
        return RenameError{OsError{ESTALE, "the file changed"}, false, true};
    int failed = 0;
    temp_watch::held([&] {
        if (::rename(from.c_str(), to.c_str()) != 0) {
            failed = errno;
            return;
        }
        temp_watch::forget(from);
    });
    if (failed != 0) return RenameError{os_error(failed), false};
    // The new name lives in the folder's entries: flush the folder so that it
    // survives a power cut. A folder that cannot be opened for reading, or a
    // file system that cannot flush folders, leaves nothing for us to do.
    const std::string parent = parent_folder(to);
    int raw = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (raw < 0) return std::nullopt;
    Fd fd(raw);
    while (::fsync(fd.get()) != 0) {
        if (errno == EINTR) continue;
        if (errno == EINVAL || errno == ENOTSUP || errno == EROFS) return std::nullopt;
        return RenameError{os_error(errno), true};
    }
    return std::nullopt;
}

std::optional<OsError> remove_file(const std::string& path) {
    if (has_nul(path)) return nul_error();
    int failed = 0;
    temp_watch::held([&] {
        if (::unlink(path.c_str()) != 0) failed = errno;
        temp_watch::forget(path);
    });
    if (failed != 0) return os_error(failed);
    return std::nullopt;
}

bool is_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string parent_folder(std::string_view path) {
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    std::string_view p = path.substr(0, end);
    std::size_t slash = p.rfind('/');
    if (slash == std::string_view::npos) return {};
    std::size_t cut = slash;
    while (cut > 0 && p[cut - 1] == '/') --cut;
    if (cut == 0) return p == "/" ? std::string() : std::string("/");
    return std::string(p.substr(0, cut));
}

std::string join_path(std::string_view folder, std::string_view relative) {
    if (is_absolute_path(relative) || folder.empty()) return std::string(relative);
    std::string out(folder);
    if (out.back() != '/') out += '/';
    out += relative;
    return out;
}

std::optional<OsError> random_bytes(void* out, std::size_t n) {
    auto* p = static_cast<unsigned char*>(out);
    while (n > 0) {
        ssize_t got = ::getrandom(p, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            if (errno != ENOSYS) return os_error(errno);
            // Kernels before getrandom(2): read the device instead.
            int raw = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
            if (raw < 0) return os_error(errno);
            Fd fd(raw);
            while (n > 0) {
                ssize_t r = ::read(fd.get(), p, n);
                if (r < 0) {
                    if (errno == EINTR) continue;
                    return os_error(errno);
                }
                if (r == 0) return os_error(EIO);
                p += r;
                n -= static_cast<std::size_t>(r);
            }
            return std::nullopt;
        }
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return std::nullopt;
}

}  // namespace platform
