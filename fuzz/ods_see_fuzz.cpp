// OpenDocument spreadsheet see on arbitrary content.xml bytes (and, after a
// NUL, styles.xml bytes, and after another NUL the manifest): the model, the
// grid of every sheet, the outline under a small budget and in full, sheets,
// ranges and single cells. The first input byte picks the budget, so cuts
// land anywhere.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ods/ods.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string_view content = bytes;
    std::optional<std::string_view> styles, manifest;
    if (std::size_t nul = content.find('\0'); nul != std::string_view::npos) {
        std::string_view rest = content.substr(nul + 1);
        content = content.substr(0, nul);
        if (std::size_t second = rest.find('\0'); second != std::string_view::npos) {
            manifest = rest.substr(second + 1);
            rest = rest.substr(0, second);
        }
        styles = rest;
    }
    lib::Result<ods::OdsSpreadsheet> model = ods::build_model(content, styles, manifest);
    if (!model) return 0;
    const ods::OdsSpreadsheet& m = *model;
    for (std::size_t i = 0; i < m.sheets.size() && i < 4; ++i) {
        ods::OdsGrid g = ods::build_grid(m, i);
        (void)ods::used_range(g.rows, m);
    }

    lib::SeeOptions options;
    options.budget = static_cast<std::uint64_t>(data[0]) * 16;
    (void)ods::render(m, "fuzz.ods", options);
    options.full = true;
    (void)ods::render(m, "fuzz.ods", options);
    options.full = false;

    static constexpr const char* REFS[] = {"s1", "s2", "s1.A1", "s1.B2", "s1.C3", "s2.A1",
                                           "s1.A1:C5", "s1.B2:XFD1048576", "A1", "s1.XFD1048576"};
    for (const char* ref : REFS) {
        options.ref = ref;
        (void)ods::render(m, "fuzz.ods", options);
    }
    return 0;
}
