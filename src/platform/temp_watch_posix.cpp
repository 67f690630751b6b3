// The ending signals on POSIX: SIGINT, SIGTERM and SIGHUP remove the watched
// temporary file, then end the process with their default action.

#include "platform/temp_watch.hpp"

#include <atomic>
#include <csignal>

#include <pthread.h>
#include <unistd.h>

namespace platform::temp_watch {
namespace {

constexpr int kEnding[] = {SIGINT, SIGTERM, SIGHUP};

// The handler reads the name through this pointer alone; `watch` and
// `forget` change it only while the signals are held back.
std::atomic<const char*> g_name{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);
std::string g_storage;
bool g_installed = false;

extern "C" void remove_and_end(int sig) {
    if (const char* name = g_name.load(std::memory_order_relaxed)) ::unlink(name);
    // SA_RESETHAND has put the default action back and SA_NODEFER leaves the
    // signal unblocked: raised again, it ends the process as it would have,
    // so the parent sees the signal in the exit status.
    ::raise(sig);
}

void install() {
    g_installed = true;
    for (int sig : kEnding) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0) continue;
        // A signal the caller ignores (nohup, a background job) stays ignored.
        if ((old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = remove_and_end;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND | SA_NODEFER;
        ::sigaction(sig, &sa, nullptr);
    }
}

}  // namespace

void held(const std::function<void()>& body) {
    struct Mask {
        sigset_t saved;
        Mask() {
            sigset_t ending;
            sigemptyset(&ending);
            for (int sig : kEnding) sigaddset(&ending, sig);
            ::pthread_sigmask(SIG_BLOCK, &ending, &saved);
        }
        ~Mask() { ::pthread_sigmask(SIG_SETMASK, &saved, nullptr); }
    } mask;
    body();
}

void watch(const std::string& path) {
    if (!g_installed) install();
    g_name.store(nullptr, std::memory_order_relaxed);
    g_storage = path;
    g_name.store(g_storage.c_str(), std::memory_order_relaxed);
}

void forget(const std::string& path) {
    if (g_name.load(std::memory_order_relaxed) == nullptr || g_storage != path) return;
    g_name.store(nullptr, std::memory_order_relaxed);
    g_storage.clear();
}

}  // namespace platform::temp_watch
