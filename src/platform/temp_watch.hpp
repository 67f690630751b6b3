#pragma once
// The temporary file that a signal ending the process removes first. Kept by
// the platform's own create_temp_file, rename_replacing and remove_file; no
// other part of the program sees it.

#include <functional>
#include <string>

namespace platform::temp_watch {

// Runs `body` while the handler can't run: on POSIX the ending signals are
// held back (and delivered once it returns), on Windows the console handler
// waits for it. Creating the file and watching it, or renaming it and
// forgetting it, go in one such body, so that no signal finds the file there
// but unwatched.
void held(const std::function<void()>& body);

// Watches `path` (in place of any earlier one); the handlers are put in
// place the first time. Call inside `held`.
void watch(const std::string& path);
// Forgets `path` if it is the one watched. Call inside `held`.
void forget(const std::string& path);

}  // namespace platform::temp_watch
