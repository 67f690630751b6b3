#pragma once
// The PowerPoint do target's body: the input is the ops text, a NUL byte,
// then the slide part, and after a second NUL byte its notes page (a deck
// without notes when there is none). A plan that succeeds may name only the
// deck's two parts, must leave each parsing as a slide again, and must
// rebuild into a package that reads back as planned.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/pkg.hpp"
#include "pkg/zip.hpp"
#include "pptx/plan.hpp"
#include "read_back.hpp"
#include "script/ops.hpp"

namespace fuzz {

inline DoRun pptx_do(std::string_view input) {
    constexpr std::string_view NUL("\0", 1);
    auto split = split_input(input, NUL);
    if (!split) return stopped(Reached::Input, "no NUL byte after the ops");
    auto [ops_text, rest] = *split;
    auto parts_split = split_input(rest, NUL);
    const bool has_notes = parts_split.has_value();
    std::string_view slide = has_notes ? parts_split->first : rest;
    std::string_view notes = has_notes ? parts_split->second : std::string_view();

    lib::Result<std::vector<script::Op>> ops = script::parse_ops(ops_text);
    if (!ops) return stopped(Reached::Input, ops.error().display());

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
        if (name == "ppt/notesSlides/notesSlide1.xml" && !has_notes) continue;
        e.name = std::string(name);
        if (auto added = writer.add(e, bytes); !added) return stopped(Reached::Input, added.error().display());
    }
    lib::Result<std::string> zip = writer.finish();
    if (!zip) return stopped(Reached::Input, zip.error().display());
    lib::Result<pkg::Package> package = pkg::open_package(std::move(*zip));
    if (!package) return stopped(Reached::Input, package.error().display());

    lib::Result<pkg::EditResult> result = pptx::plan(*package, *ops);
    if (!result) return stopped(Reached::Plan, result.error().display());
    for (const auto& [name, bytes] : result->changes.replaced) {
        if (name != "ppt/slides/slide1.xml" && name != "ppt/notesSlides/notesSlide1.xml")
            return mismatched(Reached::Plan, "the plan replaces " + name);
        if (!pptx::parse_part(bytes)) return mismatched(Reached::Plan, "the edited " + name + " does not parse");
    }
    return check_rebuilt(*package, result->changes);
}

}  // namespace fuzz
