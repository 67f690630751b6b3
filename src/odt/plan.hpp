#pragma once
// The do planner of OpenDocument texts: replace, set, sub, insert, delete and
// style ops turned into byte edits on content.xml as read, spliced in one
// pass, read back and described by change lines. Only content.xml is ever
// written; a style op that needs a new automatic style writes it there.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pkg/edit_result.hpp"
#include "lib/error.hpp"
#include "lib/pending_lines.hpp"
#include "odt/odt.hpp"
#include "pkg/pkg.hpp"
#include "script/ops.hpp"
#include "xml/xml.hpp"

namespace odt {

// Plans the whole batch against the unedited document; the first op that
// fails ends the call with nothing returned to save.
lib::Result<pkg::EditResult> plan(const pkg::Package& package, const std::vector<script::Op>& ops);

// The same over content.xml (and styles.xml) bytes; `part_name` keys the change.
lib::Result<pkg::EditResult> plan_part(std::string content, std::optional<std::string> styles,
                                       std::string part_name, const std::vector<script::Op>& ops);

using lib::PendingRefLine;
using lib::PendingTextLine;

// What the deletions of one call removed, so that a later one can widen over
// an earlier one and the guards can count what is left.
struct OdtEditState {
    std::vector<std::pair<NodeIndex, std::size_t>> deletions;  // element, index into edits
    std::unordered_set<NodeIndex> deleted;
};

// styles.xml parsed, for the headers and footers of its master pages.
struct OdtStylesPart {
    xml::XmlTree tree;
    odf::OdfPrefixes prefixes;
};

// One call's state. The model borrows `bytes`, so the state is never moved.
struct PlanState {
    std::string bytes;
    std::string styles_bytes;
    std::string part_name;
    OdtModel model;
    std::vector<xml::Edit> edits;
    std::vector<std::string> lines;
    std::vector<PendingRefLine> pending_refs;
    std::vector<PendingTextLine> pending_texts;
    std::optional<std::pair<std::string, std::size_t>> earliest_shift;  // label, block position
    OdtEditState edit_state;
    std::map<std::string, std::string> style_clones;  // "{current}>{target}" -> clone name
    std::unordered_map<NodeIndex, std::size_t> block_positions;
    // Parsed from styles_bytes by the first `sub *`; none when the part is
    // missing or doesn't read.
    bool styles_part_read = false;
    std::optional<OdtStylesPart> styles_part;

    PlanState() = default;
    PlanState(const PlanState&) = delete;
    PlanState& operator=(const PlanState&) = delete;
};

// ---- guards ----

std::optional<std::string_view> node_label(const OdtModel& model, NodeIndex node);
lib::Status note_or_comment_guard(const OdtModel& model, const std::vector<NodeIndex>& nodes,
                                  std::string_view label);
// Refuses a paragraph with tracked changes in it or between the start and
// end marks of one.
lib::Status tracked_guard(const OdtModel& model, NodeIndex paragraph, const odf::OdfRunList& runs,
                          std::string_view label);

// ---- the verbs' pieces ----

// The edits that make the paragraph's text `text`: the first run takes the
// whole new content in its place, the other runs are emptied and spans left
// holding nothing but empty inline markup are removed.
lib::Result<std::vector<xml::Edit>> replace_paragraph(const OdtModel& model, NodeIndex paragraph,
                                                      std::string_view text, std::string_view label,
                                                      std::size_t op);

// Appends the deletion of a paragraph, widened over a list item or list it
// would leave empty, and empties earlier deletions inside it.
void delete_block(OdtEditState& state, const OdtModel& model, NodeIndex node,
                  std::vector<xml::Edit>& edits, std::size_t op);

bool starts_page(const odf::StyleRegistry& registry, std::string_view style_name);

std::string new_style_name(const std::vector<odf::OdfStyle>& styles,
                           const std::map<std::string, std::string>& clones);

// "op {} `{}`" for the op at the 0-based index.
std::string op_text(std::size_t index, const script::Op& op);

lib::Status replace_path(PlanState& state, std::size_t index, const script::Op& op);
lib::Status sub_path(PlanState& state, std::size_t index, const script::Op& op);
lib::Status insert_path(PlanState& state, std::size_t index, const script::Op& op);
lib::Status delete_path(PlanState& state, std::size_t index, const script::Op& op);
lib::Status style_path(PlanState& state, std::size_t index, const script::Op& op);

// Offers an insert or delete at `node` as the earliest shift of the call.
void note_shift(PlanState& state, NodeIndex node, const std::string& label);

}  // namespace odt
