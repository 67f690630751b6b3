// OpenDocument text see on arbitrary content.xml bytes (and, after a NUL,
// styles.xml bytes): the model, the outline under a small budget and in
// full, ranges, and a zoom on every kind of ref. The first input byte picks
// the budget, so cuts land anywhere.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "odt/odt.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string_view content = bytes;
    std::optional<std::string_view> styles;
    if (std::size_t nul = content.find('\0'); nul != std::string_view::npos) {
        styles = content.substr(nul + 1);
        content = content.substr(0, nul);
    }
    lib::Result<odt::OdtModel> model = odt::build_model(content, styles, true);
    if (!model) return 0;
    const odt::OdtModel& m = *model;

    lib::SeeOptions options;
    options.budget = static_cast<std::uint64_t>(data[0]) * 16;
    (void)odt::render(m, "fuzz.odt", options);
    options.full = true;
    (void)odt::render(m, "fuzz.odt", options);
    options.full = false;

    static constexpr const char* REFS[] = {"p1", "p2", "p3", "t1", "t1.r1.c1", "t1.r2.c2",
                                           "t1.r1.c1.p2", "t2.r3.c1", "img1", "p1:p3", "p2:p2"};
    for (const char* ref : REFS) {
        options.ref = ref;
        (void)odt::render(m, "fuzz.odt", options);
    }
    for (std::size_t i = 0; i < m.images.size() && i < 8; ++i) {
        options.ref = "img" + std::to_string(i + 1);
        (void)odt::render(m, "fuzz.odt", options);
    }
    return 0;
}
