/*
 * Builds the changed archive in two ways, as a string in memory or piece by piece into the
 * temporary file of an atomic save. Both run the same loop over the old entries, which skips,
 * replaces or copies each one, and both end in the same read-back check. The loop's count of
 * written entries is what the check expects to find, so writing has to finish before checking
 * starts. Running out of memory while building comes back as an ordinary failure.
 */
#include <memory>
#include <new>

#include "lib/text_fns.hpp"
#include "pkg/pkg.hpp"
#include "pkg/save.hpp"
#include "platform/files.hpp"

namespace pkg {

namespace {

// A trailing backslash counts as well as a slash. The test for an empty name comes first because
// back() needs at least one character.
bool is_directory_name(std::string_view name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

lib::Status verify(lib::Result<ZipArchive> check, std::size_t written, const PartChanges& changes) {
    if (!check) return lib::fail(std::move(check).error().context("internal error: rebuilt ZIP is invalid"));
    // The count notices lost or extra entries. Contents are compared for replaced parts only, not
    // for entries that were copied raw.
    if (check->size() != written)
        return lib::fail("internal error: rebuilt ZIP has {} entries, expected {}", check->size(), written);
    for (const auto& [name, planned] : changes.replaced) {
        // A planned name that matches no entry of the old package is never written, yet the count
        // still agrees; this lookup is what turns such a plan into a failure.
        std::size_t i = QP_TRY(check->by_name(name));
        // The limit is one byte past the plan, so an overlong entry can't pass as its own prefix:
        // with 10 planned bytes up to 11 are asked for, and 11 never equal 10.
        auto got = check->read(i, planned.size() + 1, nullptr, planned.size());
        if (!got)
            return lib::fail(
                std::move(got).error().context(fmt::format("internal error: rebuilt entry {} is unreadable", lib::escape_controls(name))));
        if (*got != planned) return lib::fail(entry_mismatch_error(name));
    }
    return {};
}

// Writes the new archive's entries; the count of those written goes to
// `written`.
lib::Status write_entries(const Package& package, const PartChanges& changes, ZipWriter& writer,
                          std::size_t& written) {
    const ZipArchive& src = package.archive;
    written = 0;
    for (std::size_t i = 0; i < src.size(); ++i) {
        const ZipEntry& e = src.entry(i);
        // Removal is tested first, so a name that is both removed and replaced is left out, and
        // the check then fails to find it.
        if (changes.removed.contains(e.name)) continue;
        if (auto it = changes.replaced.find(e.name); it != changes.replaced.end()) {
            NewEntry n;
            n.name = e.name;
            // A stored entry stays stored; one with another method is written with deflate,
            // whatever it used before.
            n.method = e.method == ZIP_STORED ? ZIP_STORED : ZIP_DEFLATED;
            n.level = 6;
            // When the old date and time aren't valid, the new entry keeps the defaults of
            // `NewEntry`.
            if (valid_dos_datetime(e.dos_date, e.dos_time)) {
                n.dos_date = e.dos_date;
                n.dos_time = e.dos_time;
            }
            n.large_file = it->second.size() > ZIP32_LIMIT;
            // The old entry's attributes are not carried over; the name alone decides whether the
            // directory bit is set.
            n.external_attributes = 0x81A40000u | (is_directory_name(e.name) ? 0x10u : 0u);
            QP_CHECK(writer.add(n, it->second));
        } else {
            QP_CHECK(writer.raw_copy(src, i));
        }
        // Copied and replaced entries both count: 10 entries with one removed and two replaced
        // give 9.
        ++written;
    }
    return {};
}

class FileReader final : public ByteReader {
public:
    explicit FileReader(std::shared_ptr<const platform::InputFile> file) : file_(std::move(file)) {}
    std::uint64_t size() const override { return file_->size(); }
    lib::Status read_at(std::uint64_t offset, char* out, std::size_t len) const override {
        if (auto err = file_->read_at(offset, out, len)) return lib::fail("i/o error: {}", err->text);
        return {};
    }

private:
    std::shared_ptr<const platform::InputFile> file_;
};

lib::Result<std::string> rebuild(const Package& package, const PartChanges& changes) {
    ZipWriter writer(static_cast<std::size_t>(package.len + 4096));
    std::size_t written = 0;
    QP_CHECK(write_entries(package, changes, writer, written));
    std::string out = QP_TRY(writer.finish(package.archive.comment()));

    // Read the new archive back before anyone saves it. The check's archive
    // shares the buffer and is gone before the bytes are moved out.
    auto shared = std::make_shared<std::string>(std::move(out));
    QP_CHECK(verify(ZipArchive::open(shared), written, changes));
    return std::move(*shared);
}

lib::Status save_rebuilt(const std::string& path, const Package& package, const PartChanges& changes,
                         const EditedFile* edited) {
    // Shared by reference between the two callbacks: `write` fills it and `check` reads it, so a
    // check run before the write would expect 0 entries.
    std::size_t written = 0;
    auto write = [&](const PieceWriter& piece) -> lib::Status {
        ZipWriter writer{ZipWriter::Sink(piece)};
        QP_CHECK(write_entries(package, changes, writer, written));
        QP_CHECK(writer.finish(package.archive.comment()));
        return {};
    };
    auto check = [&](const std::string& temp_path) { return check_rebuilt_file(temp_path, written, changes); };
    return save_atomically_with(path, write, check, edited);
}

}  // namespace

// The file as it now lies on the disk, read back at offsets: only the end
// records, the central directory, the local headers and the replaced parts
// are read, and another program shortening the file meanwhile fails the
// check instead of the process.
lib::Status check_rebuilt_file(const std::string& path, std::size_t entries, const PartChanges& changes) {
    auto opened = platform::open_input_file(path);
    if (!opened)
        return lib::fail(lib::ErrorChain(opened.error.text).context("internal error: rebuilt ZIP is invalid"));
    auto reader = std::make_shared<const FileReader>(std::move(*opened.value));
    return verify(ZipArchive::open_reader(std::move(reader)), entries, changes);
}

lib::Result<std::string> rebuild_package(const Package& package, const PartChanges& changes) {
    try {
        return rebuild(package, changes);
    } catch (const std::bad_alloc&) {
        return lib::fail("out of memory");
    }
}

lib::Status save_rebuilt_package(const std::string& path, const Package& package,
                                 const PartChanges& changes, const EditedFile* edited) {
    try {
        return save_rebuilt(path, package, changes, edited);
    } catch (const std::bad_alloc&) {
        return lib::fail("out of memory");
    }
}

}  // namespace pkg
