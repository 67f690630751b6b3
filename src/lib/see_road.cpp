#include <new>

#include "lib/do_road.hpp"
#include "lib/kinds.hpp"
#include "lib/roads.hpp"
#include "lib/utf8.hpp"
#include "pkg/pkg.hpp"

namespace lib {

namespace {

bool is_separator(char c) {
    // Shown names follow the Windows rules, where both are separators.
    return c == '/' || c == '\\';
}

Result<std::string> see_package(FileKind kind, const pkg::Package& package,
                                const std::string& name, const SeeOptions& options) {
    (void)package;
    (void)name;
    (void)options;
    return fail("{} support is not built yet", kind_name(kind));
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
    std::string_view rest = path;
#ifdef _WIN32
    if (rest.size() >= 2 && rest[1] == ':' &&
        ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')))
        rest.remove_prefix(2);
#endif
    std::string_view last;
    bool have = false;
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && is_separator(rest[i])) ++i;
        std::size_t j = i;
        while (j < rest.size() && !is_separator(rest[j])) ++j;
        std::string_view comp = rest.substr(i, j - i);
        if (!comp.empty() && comp != ".") {
            last = comp;
            have = true;
        }
        i = j;
    }
    if (!have || last == "..") return to_utf8_lossy(path);
    return to_utf8_lossy(last);
}

Result<std::string> run_see(const std::string& path, const SeeOptions& options) {
    try {
        FileKind kind = QP_TRY(detect_kind(path));
        std::string name = display_path(path);
        std::string bytes = QP_TRY(pkg::read_input(path));
        if (kind == FileKind::pdf) return see_pdf(bytes, name, options);
        pkg::Package package = QP_TRY(pkg::open_package(std::move(bytes)));
        return see_package(kind, package, name, options);
    } catch (const std::bad_alloc&) {
        return fail("out of memory while reading {}", display_path(path));
    }
}

}  // namespace lib
