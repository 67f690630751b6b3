#include <memory>
#include <new>

#include "lib/text_fns.hpp"
#include "pkg/pkg.hpp"

namespace pkg {

namespace {

bool is_directory_name(std::string_view name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

lib::Status verify(const std::shared_ptr<std::string>& bytes, std::size_t written, const PartChanges& changes) {
    auto check = ZipArchive::open(bytes);
    if (!check) return lib::fail(std::move(check).error().context("internal error: rebuilt ZIP is invalid"));
    if (check->size() != written)
        return lib::fail("internal error: rebuilt ZIP has {} entries, expected {}", check->size(), written);
    for (const auto& [name, planned] : changes.replaced) {
        std::size_t i = QP_TRY(check->by_name(name));
        auto got = check->read(i, planned.size() + 1, nullptr, planned.size());
        if (!got)
            return lib::fail(
                std::move(got).error().context(fmt::format("internal error: rebuilt entry {} is unreadable", lib::escape_controls(name))));
        if (*got != planned) return lib::fail(entry_mismatch_error(name));
    }
    return {};
}

lib::Result<std::string> rebuild(const Package& package, const PartChanges& changes) {
    const ZipArchive& src = package.archive;
    ZipWriter writer(static_cast<std::size_t>(package.len + 4096));
    std::size_t written = 0;
    for (std::size_t i = 0; i < src.size(); ++i) {
        const ZipEntry& e = src.entry(i);
        if (changes.removed.contains(e.name)) continue;
        if (auto it = changes.replaced.find(e.name); it != changes.replaced.end()) {
            NewEntry n;
            n.name = e.name;
            n.method = e.method == ZIP_STORED ? ZIP_STORED : ZIP_DEFLATED;
            n.level = 6;
            if (valid_dos_datetime(e.dos_date, e.dos_time)) {
                n.dos_date = e.dos_date;
                n.dos_time = e.dos_time;
            }
            n.large_file = it->second.size() > ZIP32_LIMIT;
            n.external_attributes = 0x81A40000u | (is_directory_name(e.name) ? 0x10u : 0u);
            QP_CHECK(writer.add(n, it->second));
        } else {
            QP_CHECK(writer.raw_copy(src, i));
        }
        ++written;
    }
    std::string out = QP_TRY(writer.finish());

    // Read the new archive back before anyone saves it. The check's archive
    // shares the buffer and is gone before the bytes are moved out.
    auto shared = std::make_shared<std::string>(std::move(out));
    QP_CHECK(verify(shared, written, changes));
    return std::move(*shared);
}

}  // namespace

lib::Result<std::string> rebuild_package(const Package& package, const PartChanges& changes) {
    try {
        return rebuild(package, changes);
    } catch (const std::bad_alloc&) {
        return lib::fail("out of memory");
    }
}

}  // namespace pkg
