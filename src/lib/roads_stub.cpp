// Stand-ins for the see and do roads until the formats are wired up: they
// already give the kind refusals in the order the real roads do, so the
// command line can be exercised end to end.

#include "lib/kinds.hpp"
#include "lib/roads.hpp"

namespace lib {
namespace {

Result<std::string> do_stub(const std::string& path, const DoOptions& options) {
    FileKind kind = QP_TRY(detect_kind(path));
    if (options.out) {
        FileKind out_kind = QP_TRY(detect_kind(*options.out));
        if (out_kind != kind) return fail("--out must have the same file type as the input");
    }
    return fail("the do road is not built yet");
}

}  // namespace

Result<std::string> run_see(const std::string& path, const SeeOptions&) {
    QP_TRY(detect_kind(path));
    return fail("the see road is not built yet");
}

Result<std::string> run_do_cut(const std::string& path, const std::string&, const DoOptions& options) {
    return do_stub(path, options);
}

Result<std::string> run_do_full(const std::string& path, const std::string&, const DoOptions& options) {
    return do_stub(path, options);
}

}  // namespace lib
