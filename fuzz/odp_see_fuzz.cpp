// OpenDocument presentation see on arbitrary content.xml bytes (and, after a
// NUL, styles.xml bytes): the model, the outline under a small budget and in
// full, ranges, and a zoom on every shape, paragraph and first cell of the
// first slides, plus refs the model may not have. The first input byte picks
// the budget (so cuts land anywhere) and, in its low bit, whether styles are
// read, as the check build after an edit does not.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "odp/odp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string_view content = bytes;
    std::optional<std::string_view> styles;
    if (std::size_t nul = content.find('\0'); nul != std::string_view::npos) {
        styles = content.substr(nul + 1);
        content = content.substr(0, nul);
    }
    bool load_styles = (data[0] & 1) == 0;
    lib::Result<odp::OdpPresentation> model =
        odp::build_model(content, styles, {"Object 1"}, load_styles);
    if (!model) return 0;
    const odp::OdpPresentation& m = *model;

    lib::SeeOptions options;
    options.budget = static_cast<std::uint64_t>(data[0]) * 16;
    (void)odp::render(m, "fuzz.odp", options);
    options.full = true;
    (void)odp::render(m, "fuzz.odp", options);
    options.full = false;

    static constexpr const char* REFS[] = {"sl1", "sl1:sl2", "sl2:sl2", "sl1.notes", "sl1.notes.p1",
                                           "sl1.sh1", "sl1.sh1.p1", "sl1.sh1.sh1", "sl1.sh2.r1.c1",
                                           "sl1.sh1.r2.c2.p1", "layout1", "sl0"};
    for (const char* ref : REFS) {
        options.ref = ref;
        (void)odp::render(m, "fuzz.odp", options);
    }
    std::size_t zooms = 0;
    for (const odp::OdpShape& shape : m.shapes) {
        if (shape.slide >= 4 || ++zooms > 64) break;
        options.ref = fmt::format("sl{}.{}", shape.slide + 1, shape.label);
        (void)odp::render(m, "fuzz.odp", options);
        options.ref = fmt::format("sl{}.{}.r1.c1", shape.slide + 1, shape.label);
        (void)odp::render(m, "fuzz.odp", options);
    }
    zooms = 0;
    for (const auto& [para, ref] : m.paragraph_refs) {
        if (++zooms > 64) break;
        for (std::size_t s = 0; s < m.slides.size() && s < 2; ++s) {
            options.ref = fmt::format("sl{}.{}", s + 1, ref);
            (void)odp::render(m, "fuzz.odp", options);
        }
    }
    return 0;
}
