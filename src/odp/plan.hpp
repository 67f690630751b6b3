#pragma once
// The .odp do planner and the pieces its verbs share: the cell and animation
// guards, new paragraph markup modelled on an existing paragraph, the
// placeholder flag of frames that receive text, and paragraph deletion that
// takes an emptied list item or list with it.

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
#include "lib/text_fns.hpp"
#include "odp/odp.hpp"
#include "pkg/pkg.hpp"
#include "script/ops.hpp"
#include "xml/xml.hpp"

namespace odp {

using lib::PendingRefLine;
using lib::PendingTextLine;

// What earlier ops of one call deleted or rewrote. The deletions are kept by
// the start offset of their node, so that a wider deletion finds those it
// covers without a scan of all; the child counts answer "is anything else
// left in this list" without walking its children again.
struct OdpEditState {
    std::map<std::size_t, std::pair<NodeIndex, std::size_t>> deletions;  // start -> node, edit
    std::unordered_set<NodeIndex> placeholder_frames;
    std::unordered_set<NodeIndex> deleted;
    std::unordered_map<NodeIndex, std::size_t> deleted_children;  // parent -> children in deleted
    std::unordered_map<NodeIndex, std::size_t> child_counts;
};

// Where new paragraphs beside a paragraph go, and whether each is wrapped in
// a list item of its own.
struct Anchor {
    NodeIndex node = xml::NO_NODE;
    bool wrap = false;
};

lib::Result<pkg::EditResult> plan(const pkg::Package& package, const std::vector<script::Op>& ops);

using lib::normalize_newlines;
// xml:id, draw:id and text:id of the node, when present, in this order.
std::vector<std::string> element_ids(const OdpPresentation& model, NodeIndex node);
// 0 not animated, 1 animated as a whole, 2 animated paragraph by paragraph.
int animation_level(const OdpPresentation& model, std::size_t shape);
lib::Status covered_cell_guard(const OdpPresentation& model, NodeIndex node, std::string_view label);

std::string plain_paragraphs_xml(std::string_view text_prefix, std::string_view text);
lib::Result<std::vector<xml::Edit>> replace_paragraph(const OdpPresentation& model,
                                                      NodeIndex paragraph, std::string_view text,
                                                      std::string_view label, std::size_t op);
lib::Status replace_body(const OdpPresentation& model, NodeIndex body, std::string_view text,
                         std::string_view label, std::size_t op, std::vector<xml::Edit>& edits,
                         OdpEditState& state);

std::optional<std::string> span_style(NodeIndex paragraph, const OdpPresentation& model,
                                      NodeIndex start);
std::string new_paragraph_xml(const OdpPresentation& model, NodeIndex paragraph,
                              std::string_view line, bool wrap);
std::string new_paragraphs_xml(const OdpPresentation& model, NodeIndex paragraph,
                               const std::vector<std::string>& lines, bool wrap);
lib::Result<Anchor> numbered_paragraph_guard(const OdpPresentation& model, NodeIndex paragraph);
std::optional<xml::Edit> placeholder_edit(const OdpPresentation& model, NodeIndex node,
                                          std::size_t op, std::unordered_set<NodeIndex>& frames);
lib::Status note_or_comment_guard(const OdpPresentation& model, const std::vector<NodeIndex>& nodes,
                                  std::string_view label);
void delete_paragraph(OdpEditState& state, const OdpPresentation& model, NodeIndex node,
                      std::vector<xml::Edit>& edits, std::size_t op);

}  // namespace odp
