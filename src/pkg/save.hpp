#pragma once
// The one place the program writes to disk: the new file goes to a temporary
// file beside the target, is flushed, and then takes the target's name in one
// rename, so the target always holds either the old file or the whole new one.

#include <functional>
#include <string>
#include <string_view>

#include "lib/error.hpp"
#include "platform/files.hpp"

namespace pkg {

// The file an edit was made from, when the save replaces it: just before the
// rename the target must still be that file as it was read, or the save is
// refused ("{} changed while it was being edited; nothing saved"), so that
// another program's change made meanwhile is never overwritten unseen.
struct EditedFile {
    std::string path;  // as given, for the message
    platform::FileStamp stamp;  // as read
};

// Saves `bytes` as `path`. Links are followed to the file at their end, which
// is replaced while the links stay; a folder, device, FIFO or socket there is
// refused before anything is written. On failure the target is untouched and
// no temporary file is left.
lib::Status save_atomically(const std::string& path, std::string_view bytes,
                            const EditedFile* edited = nullptr);

// The same save with the new file written in pieces: `write` hands every
// piece, in order, to the writer it is given (which fails with the save's
// write error), and `check`, when set, reads the temporary file back by its
// path after it has been flushed and closed; its failure fails the save,
// leaving the target untouched and no temporary file behind.
using PieceWriter = std::function<lib::Status(std::string_view)>;
lib::Status save_atomically_with(const std::string& path,
                                 const std::function<lib::Status(const PieceWriter&)>& write,
                                 const std::function<lib::Status(const std::string&)>& check,
                                 const EditedFile* edited = nullptr);

// "can't replace {} ({}); is it open in another app? The original is
// unchanged." with the path as passed in and the system's error text.
lib::ErrorChain replace_failed_error(const std::string& path, const platform::OsError& error);

// The new file could not be written, flushed or closed: "can't save {}: ..."
// with the path as passed in and the system's error text, saying that the
// original is unchanged and, for a full disk, to free space.
lib::ErrorChain write_failed_error(const std::string& path, const platform::OsError& error);

}  // namespace pkg
