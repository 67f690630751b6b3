#pragma once
// The do planner of Word documents: replace, set, sub, insert, delete and
// style ops turned into byte edits on the main part as read, spliced in one
// pass, read back and described by change lines. Only the main part is ever
// written.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "docx/docx.hpp"
#include "pkg/edit_result.hpp"
#include "lib/error.hpp"
#include "lib/left_matches.hpp"
#include "lib/pending_lines.hpp"
#include "lib/style_names.hpp"
#include "pkg/pkg.hpp"
#include "script/ops.hpp"
#include "xml/xml.hpp"

namespace docx {

// Plans the whole batch against the unedited document; the first op that
// fails ends the call with nothing returned to save.
lib::Result<pkg::EditResult> plan(const pkg::Package& package, const std::vector<script::Op>& ops);

// The edits that make the paragraph's text `text`, keeping the first text
// run's formatting and everything in the paragraph that is not text.
lib::Result<std::vector<xml::Edit>> replace_paragraph(const DocxModel& model, NodeIndex paragraph,
                                                      std::string_view text, std::size_t op);

// What a replace of the paragraph takes with its old text besides the text
// runs: every simple field whole, and every run of a complex field from the
// run of its begin mark to that of its end mark, in document order. Fails
// for a field whose begin or end mark lies in another paragraph.
lib::Result<std::vector<NodeIndex>> paragraph_fields(const DocxModel& model, NodeIndex paragraph);

// Run content (t, tab and br elements) that shows the text; CR is dropped.
std::string runs_xml(const DocxModel& model, std::string_view text);

// Appends one t element for `pending` to `out` and empties `pending`.
void run_text_xml(std::string_view prefix, std::string& pending, std::string& out);

// The run properties a new run of the paragraph takes (may be empty), never
// carrying tracked-change marks.
std::string copy_rpr(const DocxModel& model, NodeIndex paragraph);

// The element's children named ins, del, moveFrom, moveTo or rPrChange.
std::vector<NodeIndex> tracked_change_children(const DocxModel& model, NodeIndex element);

// True when any node is a comment range mark or a comment reference.
bool has_comment_anchor(const DocxModel& model, const std::vector<NodeIndex>& nodes);

// Content controls bound to document data (an sdt whose sdtPr holds a
// dataBinding): Word and LibreOffice show the value bound from the custom XML
// or document properties, not the text written in the control. The nearest
// such control around `node`, and the first one inside it.
std::optional<NodeIndex> bound_control_around(const DocxModel& model, NodeIndex node);
std::optional<NodeIndex> bound_control_within(const DocxModel& model, NodeIndex node);
// The refusal of an edit of `label`, which lies in (`holds`: holds) the bound
// control `control`; `what` says what the op would do there.
lib::Failure bound_control_refusal(const DocxModel& model, NodeIndex control, std::string_view label, bool holds,
                                   std::string_view what);

// The root's children with the local name `wanted` whose type is "paragraph".
std::vector<NodeIndex> paragraph_style_nodes(const xml::XmlTree& styles, NodeIndex root,
                                             std::string_view wanted);

// How an attribute of the main namespace is written on a new element put
// inside `scope`: the prefix before its local name, and the namespace
// declaration (with its leading blank) the element must carry because no
// prefix is bound to that namespace there; both empty in a part without a
// namespace. An attribute without a prefix would be in no namespace.
struct AttrPrefix {
    std::string prefix;
    std::string declaration;
};
AttrPrefix main_attr_prefix(const DocxModel& model, NodeIndex scope);

// ---- the planner's own state, shared by its roads ----

using PendingAdded = lib::PendingRefLine;
using PendingChanged = lib::PendingTextLine;

// The blocks of one container as the deletes of this call leave them, so
// that each delete finds the paragraphs left and its live neighbours in
// about constant time instead of copying and filtering the container's
// block list. `next` and `prev` are union-find links over the positions:
// a dead position points past itself (next: i + 1; prev, shifted by one:
// i), a live one at itself.
struct DeleteTrack {
    std::vector<DocxBlock> blocks;
    std::vector<std::uint32_t> next;  // size n + 1, position n the live end
    std::vector<std::uint32_t> prev;  // size n + 1, entry k for position k - 1, 0 the live start
    std::size_t live_paragraphs = 0;
};

struct EarliestShift {
    std::string label;
    std::size_t block = 0;
};

// A header or footer part, parsed for what `sub *` leaves in it. The model
// borrows `bytes`, so a part is never moved.
struct DocxPagePart {
    std::string bytes;
    DocxModel model;
    lib::LeftPlace kind = lib::LeftPlace::header;
};

// One call's state. The model borrows `bytes`, so the state is never moved.
struct PlanState {
    const pkg::Package& package;
    std::string main_path;   // as the relationship resolves it
    std::string entry_name;  // the archive's real name for it, the key of the change
    std::string bytes;
    DocxModel model;
    std::vector<xml::Edit> edits;
    std::vector<std::string> lines;
    std::vector<PendingAdded> added;
    std::vector<PendingChanged> changed;
    std::optional<EarliestShift> shift;
    std::optional<std::vector<lib::StyleCandidate>> styles;
    // Blocks removed by earlier deletes and cell rewrites of this call, so
    // that a batch cannot do together what each delete alone is refused.
    std::unordered_set<NodeIndex> deleted;
    // Per container that a paragraph delete looked at, and for each block
    // of those containers its container and position.
    std::unordered_map<NodeIndex, DeleteTrack> delete_tracks;
    std::unordered_map<NodeIndex, std::pair<NodeIndex, std::uint32_t>> block_homes;
    // Paragraphs without pStyle that an earlier style op of this call gave
    // one: a second style op would insert a second pStyle or pPr.
    std::unordered_set<NodeIndex> styled;
    // Paragraphs without pPr or text run into which an earlier replace put a
    // new run at the start, with the index of that edit: a style op's new
    // pPr must go in front of that run.
    std::unordered_map<NodeIndex, std::size_t> run_at_start;
    // The headers and footers, read by the first `sub *`; one that doesn't
    // read is left out.
    bool page_parts_read = false;
    std::vector<std::unique_ptr<DocxPagePart>> page_parts;

    explicit PlanState(const pkg::Package& p) : package(p) {}
    PlanState(const PlanState&) = delete;
    PlanState& operator=(const PlanState&) = delete;
};

// "op {} `{}`" for the op at the 0-based index.
std::string op_text(std::size_t index, const script::Op& op);

// The roads; each appends its edits and lines or fails with the op text in front.
lib::Status replace_road(PlanState& state, std::size_t index, const script::Op& op);
lib::Status sub_road(PlanState& state, std::size_t index, const script::Op& op);
lib::Status insert_road(PlanState& state, std::size_t index, const script::Op& op);
lib::Status delete_road(PlanState& state, std::size_t index, const script::Op& op);
lib::Status style_road(PlanState& state, std::size_t index, const script::Op& op);

// Records the insert or delete at `node` as the earliest shift when it is a
// body block nearer the start than the one recorded.
void note_shift(PlanState& state, NodeIndex node, const std::string& label);

}  // namespace docx
