// Opens arbitrary bytes as a package, reads every part, and rebuilds it with
// an empty plan and with one part replaced. Nothing may crash, and a rebuilt
// archive keeps the entries and the archive comment.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pkg/pkg.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto package = pkg::open_package(std::string(reinterpret_cast<const char*>(data), size));
    if (!package) return 0;
    const std::size_t n = package->archive.size();
    for (std::size_t i = 0; i < n; ++i) (void)pkg::read_part(*package, pkg::entry_name(*package, i));

    auto empty = pkg::rebuild_package(*package, {});
    if (empty) {
        auto again = pkg::open_package(std::move(*empty));
        if (!again || again->archive.size() != n || again->archive.comment() != package->archive.comment())
            __builtin_trap();
    }
    if (n > 0) {
        pkg::PartChanges plan;
        plan.replaced[pkg::entry_name(*package, n / 2)] = "<replaced/>";
        auto one = pkg::rebuild_package(*package, plan);
        if (one) {
            auto again = pkg::open_package(std::move(*one));
            if (!again) __builtin_trap();
            auto part = pkg::read_part(*again, pkg::entry_name(*package, n / 2));
            if (!part || *part != "<replaced/>") __builtin_trap();
        }
    }
    return 0;
}
