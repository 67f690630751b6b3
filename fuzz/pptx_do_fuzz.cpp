// The PowerPoint do planner on arbitrary slide and notes parts and ops: the
// input is the ops text, a NUL byte, then the slide part, and after a second
// NUL byte its notes page. A plan that succeeds must leave every replaced
// part parsing as a slide again, may name only the deck's two parts, and
// must rebuild into a package that reads back the planned parts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pkg/pkg.hpp"
#include "pkg/zip.hpp"
#include "pptx/plan.hpp"
#include "read_back.hpp"
#include "script/ops.hpp"

namespace {

constexpr std::string_view RELS_NS = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t nul = input.find('\0');
    if (nul == std::string_view::npos) return 0;
    std::string_view ops_text = input.substr(0, nul);
    std::string_view rest = input.substr(nul + 1);
    std::size_t second = rest.find('\0');
    std::string_view slide = rest.substr(0, second);
    std::string_view notes = second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);

    lib::Result<std::vector<script::Op>> ops = script::parse_ops(ops_text);
    if (!ops) return 0;

    const std::string root_rels = std::string("<Relationships xmlns=\"") + std::string(RELS_NS) +
                                  "\"><Relationship Id=\"rId1\" Type=\"" + std::string(REL) +
                                  "officeDocument\" Target=\"ppt/presentation.xml\"/></Relationships>";
    const std::string pres =
        "<p:presentation xmlns:p=\"p\" xmlns:r=\"r\"><p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/>"
        "</p:sldIdLst></p:presentation>";
    const std::string pres_rels = std::string("<Relationships xmlns=\"") + std::string(RELS_NS) +
                                  "\"><Relationship Id=\"rId2\" Type=\"" + std::string(REL) +
                                  "slide\" Target=\"slides/slide1.xml\"/></Relationships>";
    const std::string slide_rels = std::string("<Relationships xmlns=\"") + std::string(RELS_NS) +
                                   "\"><Relationship Id=\"rId1\" Type=\"" + std::string(REL) +
                                   "notesSlide\" Target=\"../notesSlides/notesSlide1.xml\"/></Relationships>";

    pkg::ZipWriter writer;
    pkg::NewEntry e;
    e.method = pkg::ZIP_STORED;
    const std::pair<std::string_view, std::string_view> parts[] = {
        {"_rels/.rels", root_rels},
        {"ppt/presentation.xml", pres},
        {"ppt/_rels/presentation.xml.rels", pres_rels},
        {"ppt/slides/slide1.xml", slide},
        {"ppt/slides/_rels/slide1.xml.rels", slide_rels},
        {"ppt/notesSlides/notesSlide1.xml", notes}};
    for (const auto& [name, bytes] : parts) {
        if (name == "ppt/notesSlides/notesSlide1.xml" && second == std::string_view::npos) continue;
        e.name = std::string(name);
        if (!writer.add(e, bytes)) return 0;
    }
    lib::Result<std::string> zip = writer.finish();
    if (!zip) return 0;
    lib::Result<pkg::Package> package = pkg::open_package(std::move(*zip));
    if (!package) return 0;

    lib::Result<pkg::EditResult> result = pptx::plan(*package, *ops);
    if (!result) return 0;
    for (const auto& [name, bytes] : result->changes.replaced) {
        if (name != "ppt/slides/slide1.xml" && name != "ppt/notesSlides/notesSlide1.xml") std::abort();
        if (!pptx::parse_part(bytes)) std::abort();
    }
    fuzz::check_rebuilt(*package, result->changes);
    return 0;
}
