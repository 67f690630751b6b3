/*
 * Answers a see request for one path by settling its kind, reading its bytes and passing them to
 * the format's own see function. Control runs straight through run_see, and a step that fails
 * returns its error at once, so a refused kind ends the request before read_input is called.
 */
#include <new>

#include "lib/do_road.hpp"
#include "lib/kinds.hpp"
#include "lib/roads.hpp"
#include "lib/utf8.hpp"
#include "docx/docx.hpp"
#include "odp/odp.hpp"
#include "odt/odt.hpp"
#include "pkg/pkg.hpp"

namespace lib {

namespace {

Result<std::string> see_package(FileKind kind, const pkg::Package& package,
                                const std::string& name, const SeeOptions& options) {
    switch (kind) {
        case FileKind::docx: return docx::see(package, name, options);
        case FileKind::odt: return odt::see(package, name, options);
        case FileKind::odp: return odp::see(package, name, options);
        default: return fail("{} support is not built yet", kind_name(kind));
    }
}

Result<std::string> see_pdf(const std::string& bytes, const std::string& name,
                            const SeeOptions& options) {
    (void)bytes;
    (void)name;
    (void)options;
    return fail("pdf support is not built yet");
}

}  // namespace

std::string display_path(const std::string& path) {
    // The whole path stands in when there is no file name to take from it.
    auto name = path_file_name(path);
    return to_utf8_lossy(name ? *name : std::string_view(path));
}

Result<std::string> run_see(const std::string& path, const SeeOptions& options) {
    try {
        FileKind kind = QP_TRY(detect_kind(path));
        std::string name = display_path(path);
        std::string bytes = QP_TRY(pkg::read_input(path));
        // Has to come before open_package, which takes the bytes over by move and leaves nothing
        // to pass on.
        if (kind == FileKind::pdf) return see_pdf(bytes, name, options);
        pkg::Package package = QP_TRY(pkg::open_package(std::move(bytes)));
        return see_package(kind, package, name, options);
    } catch (const std::bad_alloc&) {
        // The path is shortened again here because name belongs to the try block and is out of
        // scope.
        return fail("out of memory while reading {}", display_path(path));
    }
}

}  // namespace lib
