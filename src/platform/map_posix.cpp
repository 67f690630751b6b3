// Read-only file mappings on POSIX.

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/files.hpp"

namespace platform {

namespace {

OsError map_error(int err) { return OsError{err, fmt::format("{} (os error {})", std::strerror(err), err)}; }

}  // namespace

MappedFile::~MappedFile() {
    // munmap needs the length that was mapped, so size_ must stay as map_file set it. A null data_
    // means nothing was mapped.
    if (data_) ::munmap(const_cast<char*>(data_), size_);
}

OsResult<std::shared_ptr<const MappedFile>> map_file(const std::string& path) {
    OsResult<std::shared_ptr<const MappedFile>> r;
    if (path.find('\0') != std::string::npos) {
        r.error = OsError{EINVAL, "file name contained an unexpected NUL byte"};
        return r;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        r.error = map_error(errno);
        return r;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        r.error = map_error(errno);
        ::close(fd);
        return r;
    }
    auto m = std::make_shared<MappedFile>();
    // mmap refuses a length of zero, so an empty file skips it and still succeeds, with no mapping
    // behind the object.
    if (st.st_size > 0) {
        void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        // Failure is MAP_FAILED, not null. data_ is set only after this test, so the destructor
        // never tries to unmap that value.
        if (p == MAP_FAILED) {
            r.error = map_error(errno);
            ::close(fd);
            return r;
        }
        m->data_ = static_cast<const char*>(p);
        m->size_ = static_cast<std::size_t>(st.st_size);
    }
    ::close(fd);
    r.value = std::move(m);
    return r;
}

}  // namespace platform
