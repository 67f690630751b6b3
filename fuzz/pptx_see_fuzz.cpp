// PowerPoint see on arbitrary input: the deck loaded from it, the outline
// under a small budget and in full, ranges, and zooms on refs of every kind.
// The first input byte picks the budget, so cuts land anywhere. When the rest
// is a ZIP archive ("PK\3\4") it is a whole .pptx: the package, the
// presentation part, its sldIdLst and the relationships to the slide and
// notes parts are read as see reads them. Otherwise the rest is split at each
// "\n--part--\n" into slide 1, its notes page, slide 2 and its notes page.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/pkg.hpp"
#include "pptx/pptx.hpp"

namespace {

void see_deck(const std::vector<pptx::PptxSlideEntry>& entries, std::uint8_t budget) {
    lib::Result<pptx::PptxDeck> deck = pptx::load_slides(entries);
    if (!deck) return;

    lib::SeeOptions options;
    options.budget = static_cast<std::uint64_t>(budget) * 16;
    (void)pptx::render(*deck, "fuzz.pptx", options);
    options.full = true;
    (void)pptx::render(*deck, "fuzz.pptx", options);
    options.full = false;

    static constexpr const char* REFS[] = {
        "sl1", "sl2", "sl1:sl2", "sl1.sh1", "sl1.sh2", "sl1.sh3", "sl1.sh1.p1", "sl1.sh2.p2",
        "sl1.sh1.sh1", "sl1.sh2.sh2.p1", "sl1.sh1.r1.c1", "sl1.sh2.r2.c2.p1", "sl1.notes",
        "sl1.notes.p1", "sl2.notes.p2", "sl2.sh1", "sl2.sh2.r1.c1"};
    for (const char* ref : REFS) {
        options.ref = ref;
        (void)pptx::render(*deck, "fuzz.pptx", options);
    }
    if (deck->slides.empty()) return;
    // Every shape of the first slide, zoomed and asked for its facts.
    const pptx::PptxPart& first = deck->slides[0].slide;
    for (std::size_t s = 0; s < first.shapes.size() && s < 64; ++s) {
        options.ref = "sl1." + first.shapes[s].label;
        (void)pptx::render(*deck, "fuzz.pptx", options);
        (void)pptx::animation_level(first, s);
        for (xml::NodeIndex p : pptx::shape_paragraphs(first, s))
            (void)pptx::in_merged_cell(first.tree, p);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (rest.starts_with(std::string_view("PK\3\4", 4))) {
        lib::Result<pkg::Package> package = pkg::open_package(std::string(rest));
        if (!package) return 0;
        lib::SeeOptions options;
        options.budget = static_cast<std::uint64_t>(data[0]) * 16;
        (void)pptx::see(*package, "fuzz.pptx", options);
        lib::Result<std::vector<pptx::PptxSlideEntry>> entries = pptx::open_deck(*package);
        if (entries) see_deck(*entries, data[0]);
        return 0;
    }
    std::vector<std::string> parts;
    constexpr std::string_view SEP = "\n--part--\n";
    while (parts.size() < 3) {
        std::size_t at = rest.find(SEP);
        if (at == std::string_view::npos) break;
        parts.emplace_back(rest.substr(0, at));
        rest.remove_prefix(at + SEP.size());
    }
    parts.emplace_back(rest);

    std::vector<pptx::PptxSlideEntry> entries;
    for (std::size_t i = 0; i < parts.size(); i += 2) {
        pptx::PptxSlideEntry e;
        e.slide_part = "ppt/slides/slide" + std::to_string(i / 2 + 1) + ".xml";
        e.slide_bytes = parts[i];
        if (i + 1 < parts.size()) {
            e.notes_part = "ppt/notesSlides/notesSlide" + std::to_string(i / 2 + 1) + ".xml";
            e.notes_bytes = parts[i + 1];
        }
        entries.push_back(std::move(e));
    }
    see_deck(entries, data[0]);
    return 0;
}
