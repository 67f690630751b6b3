#pragma once
// The do planner of PowerPoint decks: replace, set, sub, insert and delete
// turned into byte edits on slide and notes parts as read, each edited part
// spliced once and parsed again, and the markup writers that new text uses.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/edit_result.hpp"
#include "lib/error.hpp"
#include "lib/text_fns.hpp"
#include "pkg/pkg.hpp"
#include "pptx/pptx.hpp"
#include "script/ops.hpp"
#include "xml/xml.hpp"

namespace pptx {

// Plans the whole batch against the deck as read; the first op that fails
// ends the call with nothing to save.
lib::Result<pkg::EditResult> plan(const pkg::Package& package, const std::vector<script::Op>& ops);

using lib::normalize_newlines;

// ---- markup writers ----

// The runs and line breaks that show `text` (one run per line).
std::string runs_xml(std::string_view prefix, std::string_view text, std::string_view rpr);
// A whole new paragraph modelled on `model` (its pPr, its first run's rPr).
std::string new_paragraph_xml(const PptxPart& part, NodeIndex model, std::string_view line);
std::string new_paragraphs_xml(const PptxPart& part, NodeIndex model,
                               const std::vector<std::string_view>& lines);
// The run properties new text in the paragraph takes, without hyperlinks.
std::string copy_rpr(const PptxPart& part, NodeIndex paragraph);
// The same properties as an endParaRPr element; "" for "".
std::string end_para_rpr(std::string_view prefix, std::string_view rpr);
std::string copy_without_links(const PptxPart& part, NodeIndex element);
std::vector<NodeIndex> link_children(const PptxPart& part, NodeIndex element);
std::string rename_element(std::string_view markup, std::string_view old_name,
                           std::string_view new_name);
// The t element with a new text.
std::string text_element_xml(const PptxPart& part, NodeIndex t, std::string_view text);

// The edits that make a text body (shape, notes, cell) show `text`, one
// paragraph per line.
lib::Result<std::vector<xml::Edit>> replace_body(const PptxPart& part, NodeIndex body,
                                                 std::string_view text, std::string_view label,
                                                 std::size_t op);
// The edits that make one paragraph show `text`, LF as line breaks.
lib::Result<std::vector<xml::Edit>> replace_paragraph(const PptxPart& part, NodeIndex paragraph,
                                                      std::string_view text,
                                                      std::string_view label, std::size_t op);

// ---- the planner's state ----

struct PptxPartKey {
    std::size_t slide = 0;
    bool notes = false;
    auto operator<=>(const PptxPartKey&) const = default;
};

using PptxEditMap = std::map<PptxPartKey, std::vector<xml::Edit>>;

// Files the edits under the key; (whether any were filed, index of the first).
std::pair<bool, std::size_t> push_edit(PptxEditMap& map, std::size_t slide, bool notes,
                                       std::vector<xml::Edit> edits);

struct PendingAddedLine {
    PptxPartKey key;
    std::size_t line = 0;
    std::size_t edit = 0;
    std::string quoted;
};

struct PendingChangedLine {
    PptxPartKey key;
    std::size_t line = 0;
    std::size_t edit = 0;
    std::string label;
    std::string old_text;  // the paragraph's text as read, to find what changed
};

struct PlanState {
    const PptxDeck& deck;
    PptxEditMap edits;
    std::vector<std::string> lines;
    std::vector<PendingAddedLine> added;
    std::vector<PendingChangedLine> changed;
    std::vector<std::string> shifted;
    // Deletions pending in this call, per text body and per group, so that
    // a batch cannot empty what each delete alone may not.
    std::map<std::pair<PptxPartKey, NodeIndex>, std::size_t> deleted_paragraphs;
    std::map<std::pair<PptxPartKey, std::size_t>, std::size_t> deleted_members;

    explicit PlanState(const PptxDeck& d) : deck(d) {}
};

// The part a resolved ref selects.
const PptxPart& selected_part(const PptxDeck& deck, const PptxRef& ref);

// "op {} `{}`".
std::string op_label(std::size_t index, const script::Op& op);

lib::Status replace_branch(PlanState& state, std::size_t index, const script::Op& op);
lib::Status sub_branch(PlanState& state, std::size_t index, const script::Op& op);
lib::Status insert_branch(PlanState& state, std::size_t index, const script::Op& op);
lib::Status delete_branch(PlanState& state, std::size_t index, const script::Op& op);

}  // namespace pptx
