#include "pkg/pkg.hpp"

#include <algorithm>
#include <memory>
#include <new>

#include "lib/text_fns.hpp"
#include "platform/files.hpp"
#include "xml/budget.hpp"

namespace pkg {

namespace {

lib::Failure out_of_memory() { return lib::fail("out of memory"); }

bool equal_ascii_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

}  // namespace

lib::Result<std::string> read_input(const std::string& path, std::size_t room, platform::FileStamp* stamp) {
    try {
        platform::ReadFileResult r = platform::read_file(path, MAX_INPUT_BYTES, room);
        const std::string shown = lib::escape_controls(path);
        if (r.too_large) return lib::fail("{} is larger than 1 GiB; quirepad won't load it", shown);
        // A FIFO, device or folder could block the read or never end.
        if (r.not_regular)
            return lib::fail(lib::ErrorChain("not a regular file").context(fmt::format("can't read {}", shown)));
        if (!r.ok) return lib::fail(lib::ErrorChain(r.error.text).context(fmt::format("can't read {}", shown)));
        if (stamp) *stamp = r.stamp;
        return std::move(r.bytes);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
}

lib::Result<Package> open_package(std::string bytes, std::string_view name) {
    try {
        if (bytes.size() >= 4 && static_cast<unsigned char>(bytes[0]) == 0xD0 &&
            static_cast<unsigned char>(bytes[1]) == 0xCF && static_cast<unsigned char>(bytes[2]) == 0x11 &&
            static_cast<unsigned char>(bytes[3]) == 0xE0)
            return lib::fail("this is not a ZIP package: it is password-protected or an old binary .doc/.xls file");
        const std::uint64_t len = bytes.size();
        auto shared = std::make_shared<const std::string>(std::move(bytes));
        auto archive = ZipArchive::open(std::move(shared));
        if (!archive) {
            lib::ErrorChain error = std::move(archive).error().context("not a valid ZIP/OOXML package");
            // A hidden archive is a trait of the file, not a damage in it.
            if (!name.empty() && error.root() == fmt::format("invalid Zip archive: {}", ZIP_MOVED_DIRECTORY))
                error.context(std::string(name));
            return lib::fail(std::move(error));
        }
        Package package;
        package.archive = std::move(*archive);
        package.len = len;
        return package;
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
}

std::optional<std::size_t> find_part(const Package& package, std::string_view name) {
    if (auto i = package.archive.index_of(name)) return i;
    const auto& entries = package.archive.entries();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (equal_ascii_folded(entries[i].name, name)) return i;
    return std::nullopt;
}

const std::string& entry_name(const Package& package, std::size_t index) {
    return package.archive.entry(index).name;
}

std::optional<std::string> find_part_name(const Package& package, std::string_view name) {
    auto i = find_part(package, name);
    if (!i) return std::nullopt;
    return entry_name(package, *i);
}

lib::Result<std::string> read_part(const Package& package, std::string_view name) {
    try {
        auto i = find_part(package, name);
        if (!i) return lib::fail("package has no part {}", lib::escape_controls(name));
        ZipArchive archive = package.archive;
        const std::uint64_t left =
            package.inflated >= package.inflate_limit ? 0 : package.inflate_limit - package.inflated;
        bool truncated = false;
        // The reader's errors (a damaged stream, a wrong checksum) don't know
        // the entry; the user needs to know which part is damaged.
        lib::Result<std::string> read = archive.read(*i, std::min(left, MAX_INPUT_BYTES) + 1, &truncated);
        if (!read)
            return lib::fail(std::move(read).error().context(
                fmt::format("can't read part {}", lib::escape_controls(entry_name(package, *i)))));
        std::string bytes = std::move(*read);
        if (bytes.size() > MAX_INPUT_BYTES)
            return lib::fail("part {} is larger than {} MB uncompressed", lib::escape_controls(name),
                             MAX_INPUT_BYTES >> 20);
        if (bytes.size() > left)
            return lib::fail("{} unpacks to more than {} MB in one request; quirepad won't read more of it",
                             package.name.empty() ? std::string("the package")
                                                  : lib::escape_controls(package.name),
                             package.inflate_limit >> 20);
        package.inflated += bytes.size();
        // The buffer keeps its address as it is moved to the caller, so a
        // parse of it that passes the request's budget, or finds no root in
        // it, can name the part. A short text would live inside the string
        // and move with it: it gets a buffer of its own.
        if (bytes.capacity() < 32) bytes.reserve(32);
        xml::name_part(bytes, entry_name(package, *i));
        return bytes;
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
}

lib::ErrorChain entry_mismatch_error(std::string_view name) {
    return lib::ErrorChain(fmt::format("internal error: rebuilt entry {} doesn't match", lib::escape_controls(name)));
}

}  // namespace pkg
