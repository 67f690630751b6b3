#pragma once
// The PowerPoint do target's body: the input is the ops text, a NUL byte,
// then the slide part, and after a second NUL byte its notes page (a deck
// without notes when there is none). A plan that succeeds may name only the
// deck's two parts, must leave each parsing as a slide again, and must
// rebuild into a package that reads back as planned.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/pkg.hpp"
#include "pptx/plan.hpp"
#include "read_back.hpp"
#include "script/ops.hpp"

namespace fuzz {

inline DoRun pptx_do(std::string_view input) {
    lib::Result<OpsAndRest> in = read_ops(input, NUL_BYTE, OpsAt::Front);
    if (!in) return stopped(Reached::Input, in.error().display());
    auto parts_split = split_input(in->rest, NUL_BYTE);
    const bool has_notes = parts_split.has_value();
    std::string_view slide = has_notes ? parts_split->first : in->rest;
    std::string_view notes = has_notes ? parts_split->second : std::string_view();

    constexpr std::string_view RELS_NS = "http://schemas.openxmlformats.org/package/2006/relationships";
    constexpr std::string_view REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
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

    const PartSpec deck[] = {{"_rels/.rels", root_rels},
                             {"ppt/presentation.xml", pres},
                             {"ppt/_rels/presentation.xml.rels", pres_rels},
                             {"ppt/slides/slide1.xml", slide},
                             {"ppt/slides/_rels/slide1.xml.rels", slide_rels},
                             {"ppt/notesSlides/notesSlide1.xml", notes}};
    lib::Result<pkg::Package> package = make_package(std::span<const PartSpec>(deck, has_notes ? 6 : 5));
    if (!package) return stopped(Reached::Input, package.error().display());

    return check_plan(*package, pptx::plan(*package, in->ops),
                      [](const std::string& name, const std::string& bytes) -> std::optional<std::string> {
                          if (name != "ppt/slides/slide1.xml" && name != "ppt/notesSlides/notesSlide1.xml")
                              return "the plan replaces " + name;
                          if (!pptx::parse_part(bytes)) return "the edited " + name + " does not parse";
                          return std::nullopt;
                      });
}

}  // namespace fuzz
