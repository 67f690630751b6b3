// Resolving relationship targets: arbitrary source and target texts (split at
// the first NUL byte) must resolve without fault, and a relative target read
// from a part at the package root must come out as a clean part name.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pkg/rels.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    std::size_t nul = in.find('\0');
    std::string_view source = in.substr(0, nul);
    std::string_view target = nul == std::string_view::npos ? std::string_view() : in.substr(nul + 1);
    std::string out = pkg::resolve_rel_target(source, target);

    if (!target.empty() && target.front() == '/') {
        if (out != target.substr(1)) std::abort();
        return 0;
    }
    if (source.find('/') == std::string_view::npos) {
        // No folder to inherit: every segment comes from the target, walked.
        std::string_view rest = out;
        while (!rest.empty()) {
            std::size_t slash = rest.find('/');
            std::string_view seg = rest.substr(0, slash);
            if (seg.empty() || seg == "." || seg == "..") std::abort();
            if (slash == std::string_view::npos) break;
            rest.remove_prefix(slash + 1);
            if (rest.empty()) std::abort();  // no trailing '/'
        }
    }
    return 0;
}
