/*
 * Moves raw bytes through descriptors 0, 1 and 2 and turns failed system calls into errors. Both
 * input functions draw on one static buffer that outlives each call, so bytes read ahead while
 * looking for a line are still there for the next read of either kind. Output has no buffer here
 * and goes straight to the descriptor.
 */
#include "platform/streams.hpp"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace platform {
namespace {

std::string os_error_text(int err) {
    return fmt::format("{} (os error {})", std::strerror(err), err);
}

lib::Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return lib::fail(os_error_text(errno));
        }
        // write may take only part of the bytes; the rest goes round again.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

// Buffered reader over fd 0, so that line reads do not cost a call per byte.
struct StdinBuffer {
    char data[65536];
    size_t pos = 0;
    size_t len = 0;
    bool eof = false;

    // Replaces the contents, so call it only once pos has reached len. After an error the buffer
    // is empty but eof stays false.
    lib::Status fill() {
        pos = 0;
        len = 0;
        for (;;) {
            ssize_t n = ::read(0, data, sizeof data);
            if (n < 0) {
                if (errno == EINTR) continue;
                return lib::fail(os_error_text(errno));
            }
            if (n == 0) eof = true;
            len = static_cast<size_t>(n);
            return {};
        }
    }
};

StdinBuffer& stdin_buffer() {
    static StdinBuffer buf;
    return buf;
}

}  // namespace

lib::Result<std::string> read_stdin_all() {
    auto& b = stdin_buffer();
    // Starts with what earlier line reads left behind.
    std::string out(b.data + b.pos, b.len - b.pos);
    b.pos = b.len;
    while (!b.eof) {
        QP_CHECK(b.fill());
        out.append(b.data, b.len);
        b.pos = b.len;
    }
    return out;
}

lib::Result<std::optional<std::string>> read_stdin_line() {
    auto& b = stdin_buffer();
    std::string line;
    bool any = false;
    for (;;) {
        if (b.pos == b.len) {
            if (b.eof) break;
            QP_CHECK(b.fill());
            if (b.len == 0) break;
        }
        any = true;
        const char* start = b.data + b.pos;
        const void* nl = std::memchr(start, '\n', b.len - b.pos);
        if (nl) {
            // With "ab\ncd" buffered, n is 2 and pos moves on by 3, to the "c".
            size_t n = static_cast<const char*>(nl) - start;
            line.append(start, n);
            b.pos += n + 1;
            return std::optional<std::string>(std::move(line));
        }
        line.append(start, b.len - b.pos);
        b.pos = b.len;
    }
    // An unterminated last line is still returned: "a\nb" gives "a", "b", then no value.
    if (!any) return std::optional<std::string>();
    return std::optional<std::string>(std::move(line));
}

lib::Status write_stdout(std::string_view bytes) { return write_all(1, bytes); }
lib::Status write_stderr(std::string_view bytes) { return write_all(2, bytes); }

}  // namespace platform
