#include "process.hpp"

#ifdef _WIN32

#include <windows.h>

#include <algorithm>
#include <optional>
#include <atomic>
#include <thread>

#include "platform/win32.hpp"

namespace testproc {
namespace {

// One argument as the C runtime of the child splits its command line:
// backslashes are literal unless a quote follows them, where each counts
// double; an empty argument or one with blanks or quotes goes in quotes.
void append_quoted(std::wstring& cmd, const std::wstring& arg) {
    if (!cmd.empty()) cmd += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        cmd += arg;
        return;
    }
    cmd += L'"';
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        cmd.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        cmd += c;
    }
    cmd.append(slashes * 2, L'\\');
    cmd += L'"';
}

std::string last_error_text(const std::string& what) {
    return what + ": " + platform::os_error_text(GetLastError());
}

struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close(); }
    void close() {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
        h = nullptr;
    }
};

// A pipe whose one end the child inherits; the parent's end is kept out of
// every child, or the pipe would never report its end.
bool make_pipe(Handle& parent_end, Handle& child_end, bool child_reads, DWORD size = 0) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, size)) return false;
    parent_end.h = child_reads ? write_end : read_end;
    child_end.h = child_reads ? read_end : write_end;
    return SetHandleInformation(parent_end.h, HANDLE_FLAG_INHERIT, 0) != 0;
}

// Reads a pipe to its end. A helper process of the child's (Wine starts a
// console host for console programs) may inherit the write end and keep the
// pipe open after the child is gone, so once `exited` is set the pipe counts
// as ended when it has stayed empty for a while. Polling never blocks in a
// read that could not end.
void drain(HANDLE from, std::string& into, const std::atomic<bool>& exited) {
    char buf[65536];
    int idle_after_exit = 0;
    for (;;) {
        DWORD avail = 0;
        if (!PeekNamedPipe(from, nullptr, 0, nullptr, &avail, nullptr)) return;  // ended
        if (avail == 0) {
            if (exited.load() && ++idle_after_exit > 200) return;  // about 2 s
            Sleep(10);
            continue;
        }
        idle_after_exit = 0;
        DWORD got = 0;
        if (!ReadFile(from, buf, std::min<DWORD>(avail, sizeof buf), &got, nullptr) || got == 0)
            return;
        into.append(buf, got);
    }
}

// Exception codes (an access violation is 0xC0000005) end a process the way
// a signal ends a POSIX one.
bool is_exception_code(DWORD code) { return (code & 0xC0000000u) == 0xC0000000u; }

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
    ProcessResult result;
    if (argv.empty()) {
        result.spawn_error = "no program given";
        return result;
    }
    std::wstring cmd;
    for (const auto& a : argv) {
        auto wide = platform::utf8_to_wide(a);
        if (!wide) {
            result.spawn_error = "argument is not UTF-8: " + a;
            return result;
        }
        append_quoted(cmd, *wide);
    }
    auto program = platform::utf8_to_wide(argv[0]);
    std::optional<std::wstring> cwd;
    if (!options.cwd.empty()) {
        cwd = platform::utf8_to_wide(options.cwd);
        if (!cwd) {
            result.spawn_error = "folder is not UTF-8: " + options.cwd;
            return result;
        }
    }

    Handle in_parent, in_child, out_parent, out_child, err_parent, err_child;
    // Input up to the pipe's size is taken whole, so feeding never blocks on a
    // child that exits without reading it.
    const DWORD in_size = static_cast<DWORD>(std::min<std::size_t>(options.input.size() + 4096, 1u << 24));
    if (!make_pipe(in_parent, in_child, true, in_size) || !make_pipe(out_parent, out_child, false) ||
        !make_pipe(err_parent, err_child, false)) {
        result.spawn_error = last_error_text("CreatePipe");
        return result;
    }

    if (options.out_unread) out_parent.close();

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in_child.h;
    si.hStdOutput = out_child.h;
    si.hStdError = err_child.h;
    PROCESS_INFORMATION pi{};
    // No console of its own: the child writes to the pipes only.
    BOOL started = CreateProcessW(program->c_str(), cmd.data(), nullptr, nullptr, TRUE,
                                  CREATE_NO_WINDOW, nullptr, cwd ? cwd->c_str() : nullptr, &si, &pi);
    if (!started) {
        result.spawn_error = last_error_text("CreateProcessW " + argv[0]);
        return result;
    }
    Handle process, thread;
    process.h = pi.hProcess;
    thread.h = pi.hThread;
    // Only the child may hold these now, so its exit ends the pipes.
    in_child.close();
    out_child.close();
    err_child.close();

    // Feeding and both readers run side by side: a child that fills one pipe
    // while we wait on another would otherwise never finish.
    std::thread feeder([&] {
        std::size_t fed = 0;
        while (fed < options.input.size()) {
            DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(options.input.size() - fed, 1u << 20));
            DWORD done = 0;
            if (!WriteFile(in_parent.h, options.input.data() + fed, chunk, &done, nullptr)) break;
            fed += done;
        }
        in_parent.close();  // the end of input
    });
    std::atomic<bool> exited{false};
    std::thread out_reader([&] {
        if (out_parent.h != nullptr) drain(out_parent.h, result.out, exited);
    });
    std::thread err_reader([&] { drain(err_parent.h, result.err, exited); });

    DWORD wait = options.timeout_ms > 0 ? static_cast<DWORD>(options.timeout_ms) : INFINITE;
    if (WaitForSingleObject(process.h, wait) == WAIT_TIMEOUT) {
        TerminateProcess(process.h, 1);
        WaitForSingleObject(process.h, INFINITE);
        result.timed_out = true;
    }
    exited = true;
    out_reader.join();
    err_reader.join();
    feeder.join();

    DWORD code = 0;
    GetExitCodeProcess(process.h, &code);
    if (result.timed_out) {
        result.exit_status = -1;
    } else if (is_exception_code(code)) {
        result.exit_status = -1;
        result.signal = static_cast<int>(code);
    } else {
        result.exit_status = static_cast<int>(code);
    }
    return result;
}

}  // namespace testproc

#else  // POSIX

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testproc {
namespace {

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
    ProcessResult result;
    if (argv.empty()) {
        result.spawn_error = "no program given";
        return result;
    }
    // A child that exits before reading its input must not kill the test.
    static const bool sigpipe_ignored = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)sigpipe_ignored;

    int in_pipe[2], out_pipe[2], err_pipe[2], exec_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 ||
        ::pipe2(err_pipe, O_CLOEXEC) != 0 || ::pipe2(exec_pipe, O_CLOEXEC) != 0) {
        result.spawn_error = errno_text("pipe");
        return result;
    }

    std::vector<char*> cargv;
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid < 0) {
        result.spawn_error = errno_text("fork");
        for (int* p : {in_pipe, out_pipe, err_pipe, exec_pipe}) {
            close_fd(p[0]);
            close_fd(p[1]);
        }
        return result;
    }
    if (pid == 0) {
        // Child: only async-signal-safe calls from here on.
        ::dup2(in_pipe[0], 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        ::signal(SIGPIPE, SIG_DFL);
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) {
            int e = errno;
            (void)!::write(exec_pipe[1], &e, sizeof e);
            ::_exit(127);
        }
        ::execv(cargv[0], cargv.data());
        int e = errno;
        (void)!::write(exec_pipe[1], &e, sizeof e);
        ::_exit(127);
    }

    close_fd(in_pipe[0]);
    close_fd(out_pipe[1]);
    close_fd(err_pipe[1]);
    close_fd(exec_pipe[1]);

    int child_errno = 0;
    ssize_t got = 0;
    do got = ::read(exec_pipe[0], &child_errno, sizeof child_errno);
    while (got < 0 && errno == EINTR);
    close_fd(exec_pipe[0]);
    if (got == static_cast<ssize_t>(sizeof child_errno)) {
        result.spawn_error = std::string("exec ") + argv[0] + ": " + std::strerror(child_errno);
        close_fd(in_pipe[1]);
    }

    int in_fd = in_pipe[1], out_fd = out_pipe[0], err_fd = err_pipe[0];
    if (in_fd >= 0) ::fcntl(in_fd, F_SETFL, ::fcntl(in_fd, F_GETFL) | O_NONBLOCK);
    std::size_t fed = 0;
    if (in_fd >= 0 && options.input.empty()) close_fd(in_fd);

    auto start = std::chrono::steady_clock::now();
    char buf[65536];
    while (out_fd >= 0 || err_fd >= 0) {
        pollfd fds[3];
        int n = 0;
        int io = -1, oo = -1, eo = -1;
        if (in_fd >= 0) { io = n; fds[n++] = {in_fd, POLLOUT, 0}; }
        if (out_fd >= 0) { oo = n; fds[n++] = {out_fd, POLLIN, 0}; }
        if (err_fd >= 0) { eo = n; fds[n++] = {err_fd, POLLIN, 0}; }
        int wait_ms = -1;
        if (options.timeout_ms > 0) {
            auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start).count();
            wait_ms = spent >= options.timeout_ms ? 0 : static_cast<int>(options.timeout_ms - spent);
        }
        int r = ::poll(fds, static_cast<nfds_t>(n), wait_ms);
        if (r < 0) {
            if (errno == EINTR) continue;
            result.spawn_error = errno_text("poll");
            break;
        }
        if (r == 0) {
            ::kill(pid, SIGKILL);
            result.timed_out = true;
            break;
        }
        if (io >= 0 && fds[io].revents) {
            ssize_t w = ::write(in_fd, options.input.data() + fed, options.input.size() - fed);
            if (w > 0) fed += static_cast<std::size_t>(w);
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || fed == options.input.size())
                close_fd(in_fd);
        }
        auto drain = [&](int idx, int& fd, std::string& into) {
            if (idx < 0 || !fds[idx].revents) return;
            ssize_t k = ::read(fd, buf, sizeof buf);
            if (k > 0) into.append(buf, static_cast<std::size_t>(k));
            else if (k == 0 || (errno != EINTR && errno != EAGAIN)) close_fd(fd);
        };
        drain(oo, out_fd, result.out);
        drain(eo, err_fd, result.err);
    }
    close_fd(in_fd);
    close_fd(out_fd);
    close_fd(err_fd);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

}  // namespace testproc

#endif

namespace testproc {

ProcessResult run_quirepad(const std::vector<std::string>& args, std::string_view input,
                           const std::string& cwd) {
    std::vector<std::string> argv{QUIREPAD_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    options.input = std::string(input);
    options.cwd = cwd;
    return run_process(argv, options);
}

}  // namespace testproc
