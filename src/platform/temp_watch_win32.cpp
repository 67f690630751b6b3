// The ending console events on Windows: Ctrl+C, Ctrl+Break and the closing
// of the console remove the watched temporary file; the default handler then
// ends the process as it would have.

#include <windows.h>

#include "platform/temp_watch.hpp"
#include "platform/win32.hpp"

namespace platform::temp_watch {
namespace {

// The handler runs on a thread of its own, so the name is shared under a
// lock rather than read in between.
SRWLOCK g_lock = SRWLOCK_INIT;
std::wstring g_name;
std::string g_path;
bool g_installed = false;

BOOL WINAPI remove_and_end(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    AcquireSRWLockExclusive(&g_lock);
    // The file was created sharing delete access: it goes even while the
    // main thread still writes to it.
    if (!g_name.empty()) DeleteFileW(g_name.c_str());
    g_name.clear();
    g_path.clear();
    ReleaseSRWLockExclusive(&g_lock);
    return FALSE;  // on to the default handler, which ends the process
}

}  // namespace

void held(const std::function<void()>& body) {
    struct Lock {
        Lock() { AcquireSRWLockExclusive(&g_lock); }
        ~Lock() { ReleaseSRWLockExclusive(&g_lock); }
    } lock;
    body();
}

void watch(const std::string& path) {
    if (!g_installed) g_installed = SetConsoleCtrlHandler(remove_and_end, TRUE) != 0;
    auto wide = utf8_to_wide(path);
    g_name = wide ? *wide : std::wstring();
    g_path = path;
}

void forget(const std::string& path) {
    if (g_path != path) return;
    g_name.clear();
    g_path.clear();
}

}  // namespace platform::temp_watch
