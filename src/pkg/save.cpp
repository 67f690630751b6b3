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

lib::Status save_atomically(const std::string& path, std::string_view bytes) {
    return save_atomically_with(
        path, [&](const PieceWriter& write) { return write(bytes); }, nullptr);
}

lib::Status save_atomically_with(const std::string& path,
                                 const std::function<lib::Status(const PieceWriter&)>& write,
                                 const std::function<lib::Status(const std::string&)>& check) {
    const std::string resolved = QP_TRY(resolve_links(path));

    std::uint32_t attributes = 0;
    std::uint32_t mode = 0;
    std::optional<platform::Metadata> replaced;
    auto meta = platform::metadata(resolved);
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

    QP_CHECK(write([&temp](std::string_view piece) -> lib::Status {
        if (auto err = platform::write_all(temp, piece)) return lib::fail("{} at path {}", err->text, shown(temp.path));
        return {};
    }));
    if (auto err = platform::flush_to_disk(temp)) return lib::fail(err->text);
    if (auto err = platform::close_file(temp)) return lib::fail(err->text);
    if (check) QP_CHECK(check(temp.path));

    if (auto err = platform::rename_replacing(temp.path, resolved)) {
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
