// Word see on arbitrary main-part bytes: the model, the outline under a small
// budget and in full, a range, and a zoom on every kind of ref the input
// names. The first input byte picks the budget, so cuts land anywhere.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "docx/docx.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    lib::Result<docx::DocxModel> model = docx::build_model(bytes);
    if (!model) return 0;
    const docx::DocxModel& m = *model;

    lib::SeeOptions options;
    options.budget = static_cast<std::uint64_t>(data[0]) * 16;
    (void)docx::render(m, "fuzz.docx", options);
    options.full = true;
    (void)docx::render(m, "fuzz.docx", options);
    options.full = false;

    static constexpr const char* REFS[] = {"p1", "p2", "t1", "t1.r1.c1", "t1.r1.c1.p2",
                                           "t1.r2.c2", "img1", "img2", "p1:p3", "p2:p2"};
    for (const char* ref : REFS) {
        options.ref = ref;
        (void)docx::render(m, "fuzz.docx", options);
    }
    for (std::size_t i = 0; i < m.images.size() && i < 8; ++i) {
        options.ref = "img" + std::to_string(i + 1);
        (void)docx::render(m, "fuzz.docx", options);
    }
    return 0;
}
