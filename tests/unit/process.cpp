#include "process.hpp"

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
