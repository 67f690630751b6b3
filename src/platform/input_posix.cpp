// Files read at offsets on POSIX.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/files.hpp"

namespace platform {

namespace {

OsError input_error(int err) { return OsError{err, fmt::format("{} (os error {})", std::strerror(err), err)}; }

}  // namespace

InputFile::~InputFile() {
    // A negative handle_ means there is no descriptor to close.
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

// Fills all `len` bytes or reports an error, in which case `out` may already be partly written.
// pread takes its own offset and leaves the file position alone, so calls don't disturb one
// another.
std::optional<OsError> InputFile::read_at(std::uint64_t offset, char* out, std::size_t len) const {
    while (len > 0) {
        // off_t is signed, so a larger offset would turn negative in the cast. The test is
        // repeated because `offset` grows with each partial read.
        if (offset > static_cast<std::uint64_t>(INT64_MAX)) return input_error(EOVERFLOW);
        // Bounded calls: some systems refuse or split larger reads anyway.
        std::size_t want = std::min<std::size_t>(len, 1u << 30);
        ssize_t got = ::pread(static_cast<int>(handle_), out, want, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) continue;
            return input_error(errno);
        }
        // Zero from pread means end of file, and the loop still wants bytes here.
        if (got == 0) return OsError{EIO, "the file ended early; another program may have shortened it"};
        out += got;
        offset += static_cast<std::uint64_t>(got);
        len -= static_cast<std::size_t>(got);
    }
    return std::nullopt;
}

OsResult<std::shared_ptr<const InputFile>> open_input_file(const std::string& path) {
    OsResult<std::shared_ptr<const InputFile>> r;
    if (path.find('\0') != std::string::npos) {
        r.error = OsError{EINVAL, "file name contained an unexpected NUL byte"};
        return r;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        r.error = input_error(errno);
        return r;
    }
    auto f = std::make_shared<InputFile>();
    // From here the object owns the descriptor, so the fstat failure path closes it by dropping
    // `f`.
    f->handle_ = fd;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        r.error = input_error(errno);
        return r;
    }
    f->size_ = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    r.value = std::move(f);
    return r;
}

}  // namespace platform
