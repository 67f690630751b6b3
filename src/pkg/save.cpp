#include "pkg/save.hpp"

#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "lib/text_fns.hpp"

namespace pkg {
namespace {

constexpr int kMaxLinks = 40;
constexpr std::uint32_t kCarriedAttributes = platform::ATTR_HIDDEN | platform::ATTR_SYSTEM;

bool is_link(const platform::Metadata& m) {
    return (m.attributes & platform::ATTR_REPARSE_POINT) != 0 &&
           (m.reparse_tag & platform::REPARSE_TAG_NAME_SURROGATE_BIT) != 0;
}

// Paths in messages reach the user's terminal.
std::string shown(std::string_view path) { return lib::escape_controls(path); }

std::string folder_of(const std::string& path) {
    std::string folder = platform::parent_folder(path);
    return folder.empty() ? std::string(".") : folder;
}

// Follows symbolic links and junctions by hand, so that a loop or an overlong
// chain is refused with our own message rather than the system's.
lib::Result<std::string> resolve_links(const std::string& path) {
    std::string current = path;
    for (int links = 0;; ++links) {
        auto meta = platform::link_metadata(current);
        if (!meta || !is_link(*meta.value)) return current;
        if (links == kMaxLinks) {
            return lib::fail(
                "{} is a symbolic link that loops or has more than {} links; save to another "
                "path. The original is unchanged.",
                shown(path), kMaxLinks);
        }
        auto target = platform::read_link(current);
        if (!target) {
            return lib::fail(lib::ErrorChain(target.error.text)
                                 .context(fmt::format("can't follow the link {}", shown(current))));
        }
        // A relative target counts from the link's own folder.
        current = platform::join_path(folder_of(current), *target.value);
    }
}

// Removes the temporary file unless the save went through.
class TempGuard {
public:
    explicit TempGuard(platform::TempFile& file) : file_(file) {}
    TempGuard(const TempGuard&) = delete;
    TempGuard& operator=(const TempGuard&) = delete;
    ~TempGuard() {
        if (!armed_) return;
        (void)platform::close_file(file_);
        (void)platform::remove_file(file_.path);
    }
    void release() { armed_ = false; }

private:
    platform::TempFile& file_;
    bool armed_ = true;
};

}  // namespace

lib::ErrorChain replace_failed_error(const std::string& path, const platform::OsError& error) {
    return lib::ErrorChain(fmt::format(
        "can't replace {} ({}); is it open in another app? The original is unchanged.",
        shown(path), error.text));
}

lib::ErrorChain write_failed_error(const std::string& path, const platform::OsError& error) {
    if (platform::is_disk_full(error))
        return lib::ErrorChain(fmt::format(
            "can't save {}: the disk is full ({}); free some space or save to another disk. The "
            "original is unchanged.",
            shown(path), error.text));
    return lib::ErrorChain(fmt::format(
        "can't save {}: writing the new file failed ({}); save to another path. The original is "
        "unchanged.",
        shown(path), error.text));
}

lib::Status save_atomically(const std::string& path, std::string_view bytes, const EditedFile* edited) {
    return save_atomically_with(
        path, [&](const PieceWriter& write) { return write(bytes); }, nullptr, edited);
}

namespace {

lib::Failure not_regular_error(const std::string& path) {
    return lib::fail("{} is not a regular file; save to another path. The original is unchanged.", shown(path));
}

// What stands at the target decides before anything is written: only a
// regular file, or nothing, may be replaced. `present` is what the resolved
// path leads to, or the path itself where that can't be opened to follow it
// (a socket on Windows); null when nothing is there.
lib::Status check_target(const std::string& path, const std::string& resolved,
                         const std::optional<platform::Metadata>& present) {
    if (platform::is_device_path(resolved)) return not_regular_error(path);
    if (!present) return {};
    if (present->attributes & platform::ATTR_DIRECTORY)
        return lib::fail("{} is a folder; save to a file path instead. The original is unchanged.",
                         shown(path));
    if (present->special) return not_regular_error(path);
    return {};
}

}  // namespace

lib::Status save_atomically_with(const std::string& path,
                                 const std::function<lib::Status(const PieceWriter&)>& write,
                                 const std::function<lib::Status(const std::string&)>& check,
                                 const EditedFile* edited) {
    // A device name is never opened, not even to look for a link there.
    if (platform::is_device_path(path)) return not_regular_error(path);
    const std::string resolved = QP_TRY(resolve_links(path));

    std::uint32_t attributes = 0;
    std::uint32_t mode = 0;
    std::optional<platform::Metadata> replaced;
    auto meta = platform::metadata(resolved);
    std::optional<platform::Metadata> present = meta.value;
    if (!present) present = platform::link_metadata(resolved).value;
    QP_CHECK(check_target(path, resolved, present));
    // Reparse points that are not links (cloud placeholders, deduplicated
    // files) are files all the same.
    if (meta && (meta.value->attributes & platform::ATTR_DIRECTORY) == 0 && !is_link(*meta.value)) {
        if (meta.value->attributes & platform::ATTR_READONLY) {
            return lib::fail(
                "{} is read-only; clear it or save to another path. The original is unchanged.",
                shown(path));
        }
        attributes = meta.value->attributes & kCarriedAttributes;
        // A rename puts a new file in place, which would otherwise come with
        // default permissions: a private file would become readable by all.
        mode = meta.value->posix_mode;
        replaced = *meta.value;
    }

    const std::string folder = folder_of(resolved);
    auto created = platform::create_temp_file(folder, ".quirepad-", ".tmp", 6, attributes, mode);
    if (!created) {
        return lib::fail(lib::ErrorChain(created.error.text)
                             .context(fmt::format("can't create a temp file in {}", shown(folder))));
    }
    platform::TempFile temp = std::move(*created.value);
    TempGuard guard(temp);
    if (replaced) (void)platform::keep_owner(temp, *replaced);

    // The temporary file is gone by the time the message is read: it names
    // the target, and what became of it.
    QP_CHECK(write([&](std::string_view piece) -> lib::Status {
        if (auto err = platform::write_all(temp, piece)) return lib::fail(write_failed_error(path, *err));
        return {};
    }));
    if (auto err = platform::flush_to_disk(temp)) return lib::fail(write_failed_error(path, *err));
    if (auto err = platform::close_file(temp)) return lib::fail(write_failed_error(path, *err));
    if (check) QP_CHECK(check(temp.path));

    if (auto err = platform::rename_replacing(temp.path, resolved, edited ? &edited->stamp : nullptr)) {
        if (err->changed)
            return lib::fail("{} changed while it was being edited; nothing saved", shown(edited->path));
        if (!err->replaced) return lib::fail(replace_failed_error(path, err->error));
        // The new file stands already; only its folder entry may not be on
        // the disk yet. Say so rather than claim the original is unchanged.
        guard.release();
        return lib::fail(
            "saved {} but couldn't flush its folder to disk ({}); the change may not survive "
            "a power cut",
            shown(path), err->error.text);
    }
    guard.release();
    return {};
}

}  // namespace pkg
