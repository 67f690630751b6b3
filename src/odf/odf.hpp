#pragma once
// The layer the three OpenDocument formats (.odt, .ods, .odp) share: the
// package and type checks, the namespace prefixes a part declares, the runs
// of a paragraph under the OpenDocument white-space rule, the style registry,
// and the writers of paragraph text and start tags.
//
// Names. An element or attribute of an OpenDocument namespace is matched by
// the prefix the part's root declares for that namespace (OdfPrefixes)
// followed by the local name, as one exact, case-sensitive comparison of the
// qualified name as written. A second declaration, one on an inner element or
// the default namespace do not count: that is how every producer writes
// these parts, and it keeps each lookup a byte comparison. New markup is
// written with the same prefixes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib/error.hpp"
#include "pkg/pkg.hpp"
#include "text/text.hpp"
#include "xml/xml.hpp"

namespace odf {

using xml::NodeIndex;

// ---- package and prefixes ----

// The prefixes of one part, each with its colon ("text:", or "t:" when the
// root declares xmlns:t for the text namespace). `calcext` stays empty when
// the root does not declare the calc extension.
struct OdfPrefixes {
    std::string text = "text:";
    std::string table = "table:";
    std::string office = "office:";
    std::string style = "style:";
    std::string draw = "draw:";
    std::string presentation = "presentation:";
    std::string svg = "svg:";
    std::string number = "number:";
    std::string fo = "fo:";
    std::string calcext;
};

// One part as read, with the name of the entry it came from: parts are found
// with ASCII case ignored, and a planner must replace the entry by its real
// name (Content.xml stays Content.xml).
struct OdfPart {
    std::string bytes;
    std::string name;
};

inline constexpr std::string_view ODT_MIMETYPE = "application/vnd.oasis.opendocument.text";
inline constexpr std::string_view ODS_MIMETYPE = "application/vnd.oasis.opendocument.spreadsheet";
inline constexpr std::string_view ODP_MIMETYPE = "application/vnd.oasis.opendocument.presentation";

// Checks that the package is an OpenDocument package of the given mimetype
// and not encrypted, and reads content.xml. `ext` is the extension word of
// the messages ("odt").
lib::Result<OdfPart> open_package(const pkg::Package& package, std::string_view mimetype,
                                  std::string_view ext);

// The part when the package has it (found as pkg::find_part finds parts);
// nothing when it has not; the read error otherwise.
lib::Result<std::optional<OdfPart>> read_optional_part(const pkg::Package& package,
                                                       std::string_view name);

// The prefixes the root element of the tree declares (of several for one
// namespace, the one its element names use most); defaults for the rest.
OdfPrefixes read_prefixes(const xml::XmlTree& tree);

// `read_prefixes`, and, for a part that names an OpenDocument namespace in
// another way too (the default namespace, a declaration below the root, a
// second prefix), the tree's `prefix_namespaces`, so that every lookup by
// these prefixes finds the names of each namespace whatever names it there.
OdfPrefixes resolve_prefixes(xml::XmlTree& tree);

// The declarations the root needs so that the prefixes the new markup of
// `edits` is written with are bound wherever it goes (a part may bind them
// below the root only, or not at all), as an edit of its start tag; nothing
// when the root binds them already.
std::optional<xml::Edit> declaration_edit(const xml::XmlTree& tree, const OdfPrefixes& prefixes,
                                          std::span<const xml::Edit> edits);

// True when the node's qualified name is exactly prefix + local.
bool is_element(const xml::XmlTree& tree, NodeIndex node, std::string_view prefix,
                std::string_view local);
// The rest of the node's name when the node is in the namespace `prefix`
// stands for (by that prefix as written, or as `is_element` resolves it).
std::optional<std::string_view> local_in(const xml::XmlTree& tree, NodeIndex node, std::string_view prefix);
// The first element child named prefix + local.
std::optional<NodeIndex> child(const xml::XmlTree& tree, NodeIndex node, std::string_view prefix,
                               std::string_view local);
// The value of the node's first attribute named style prefix + local.
std::optional<std::string> attr(const xml::XmlTree& tree, NodeIndex node,
                                const OdfPrefixes& prefixes, std::string_view local);

// The office:<body_local> element of a content part (office:text,
// office:spreadsheet, office:presentation), once the root is checked to be
// office:document-content and the part's spaces to stay within the bound
// below; `missing` is the message when that body is not there.
lib::Result<NodeIndex> content_body(const xml::XmlTree& tree, const OdfPrefixes& prefixes,
                                    std::string_view body_local, std::string_view missing,
                                    std::string_view part_name);

// ---- the bound on expanded spaces ----

// A text:s stands for up to 10,000 spaces in a few bytes, so a small part can
// stand for more text than any machine holds. The spaces all text:s elements
// of a part stand for may add up to the part's own size plus this much;
// past that the part is refused before any text is built.
inline constexpr std::uint64_t SPACE_ALLOWANCE = 16ull << 20;

// Refuses a part whose text:s elements stand for more spaces than the bound
// above, naming the part. Every road that builds paragraph runs over a part
// calls it first.
lib::Status check_space_expansion(const xml::XmlTree& tree, const OdfPrefixes& prefixes,
                                  std::string_view part_name);

// ---- paragraph runs ----

enum class OdfRunKind : std::uint8_t { text = 0, spaces = 1, control = 2, special = 3 };

// One run of a paragraph. Which fields mean something depends on `kind`:
//   text     clean, start, end: the raw source text [start, end) of the part
//   spaces   node (the text:s), count (0 to 10,000)
//   control  node (the text:tab or text:line-break)
//   special  element, when made from a field; no source offsets. The text
//            of an element a reader looks through (text:meta, a ruby's
//            base, a foreign element) is a special run without element.
struct OdfRun {
    std::optional<NodeIndex> element;
    std::string text;
    OdfRunKind kind = OdfRunKind::text;
    bool clean = true;
    std::size_t start = 0;
    std::size_t end = 0;
    NodeIndex node = xml::NO_NODE;
    std::uint64_t count = 0;
    NodeIndex owner = xml::NO_NODE;  // the paragraph, or the innermost span or link
};

struct OdfRunList {
    std::vector<OdfRun> runs;
    std::vector<NodeIndex> kept;   // notes, annotations, bookmarks, marks, drawings, changes
    std::vector<NodeIndex> spans;  // every text:span and text:a walked into
    bool tracked_changes = false;
};

// The runs of one text:p or text:h. Never fails: text that is not UTF-8 reads
// as empty, undecodable entities stay raw, an over-large text:s is one space.
OdfRunList paragraph_runs(const xml::XmlTree& tree, const OdfPrefixes& prefixes,
                          NodeIndex paragraph);

// The run texts joined: the paragraph's text as shown.
std::string join_runs(const OdfRunList& list);

// A sub over one paragraph's runs: its text after the sub, the edits that
// rewrite the runs it changed and how many matches it replaced.
struct OdfRunsReplaced {
    std::string text;
    std::vector<xml::Edit> edits;
    std::uint64_t matches = 0;
};

// Replaces old_text by new_text within each stretch of text and space runs
// (a match may cross runs of a stretch but no other run), matching text as
// the white-space rule reads it and writing each changed run anew, the edits
// tagged with `op`. shown(out, run) appends the text a run outside the
// stretches stands for in the new text.
OdfRunsReplaced replace_in_runs(const xml::XmlTree& tree, const OdfPrefixes& prefixes,
                                const OdfRunList& runs, std::string_view old_text,
                                std::string_view new_text, text::Affix affix, std::size_t op,
                                const std::function<void(std::string&, const OdfRun&)>& shown);

// The matches replace_in_runs would replace, counted without writing anything.
std::uint64_t count_matches(const xml::XmlTree& tree, const OdfRunList& runs, std::string_view old_text);

// True when the paragraph's text surely holds more than white space: its
// first bytes of text, before any child, are plain ASCII with a visible
// character, which its first run keeps as written. False says nothing: the
// runs decide. Cheaper than the runs where only blankness is asked.
bool leads_with_visible_text(const xml::XmlTree& tree, NodeIndex paragraph);

// The run a rewrite of the paragraph's text keeps (its spans keep the new
// text formatted): the first one that is not white space the reader drops,
// such as the indentation a producer writes before the first span.
// list.runs.size() when every run is such white space.
std::size_t model_run(const xml::XmlTree& tree, const OdfRunList& list);

// The stretches [start, end) of source offsets a tracked change marked by
// text:change-start and text:change-end covers, from the start mark to the
// end mark of the same text:change-id; a start without its end runs to the
// end of the part. Paragraphs between the two marks belong to the change.
std::vector<std::pair<std::size_t, std::size_t>> change_regions(const xml::XmlTree& tree,
                                                                const OdfPrefixes& prefixes);
// True when the node overlaps one of the regions.
bool in_change_region(const std::vector<std::pair<std::size_t, std::size_t>>& regions,
                      const xml::Node& node);

// True when some node is not text:span, text:a, text:s, text:tab or
// text:line-break.
bool has_non_inline(const xml::XmlTree& tree, const std::vector<NodeIndex>& nodes,
                    std::string_view text_prefix);

// The first text:h or text:p among the nodes.
std::optional<NodeIndex> find_paragraph(const xml::XmlTree& tree, const OdfPrefixes& prefixes,
                                        const std::vector<NodeIndex>& nodes);

// The count a text:s stands for, as its text:c reads (1 when absent or
// unreadable); above 10,000 it is shown as one special space.
std::uint64_t space_count(const xml::XmlTree& tree, const OdfPrefixes& prefixes, NodeIndex node);
inline constexpr std::uint64_t MAX_SPACES = 10000;

// ---- tables ----

// One table:table-cell or table:covered-table-cell at its place in the grid:
// the first row and column it stands at and how many rows and columns its
// repeats make it.
struct OdfGridCell {
    NodeIndex node = xml::NO_NODE;
    std::uint64_t row = 1;
    std::uint64_t rows = 1;
    std::uint64_t column = 1;
    std::uint64_t columns = 1;
};

// A whole number as the table attributes write it: an optional '+' and ASCII
// digits, within 64 bits; nothing for anything else (blanks included).
std::optional<std::uint64_t> read_unsigned(std::string_view s);

// A table:number-...-repeated or -spanned count of the node: the number
// written, blanks around it allowed; 1 when absent, unreadable or 0.
std::uint64_t table_count(const xml::XmlTree& tree, const OdfPrefixes& prefixes, NodeIndex node,
                          std::string_view local);

// Whether a table cell stands for more than one: it, or its row, carries a
// repeat count above 1. Such a cell is one element for many cells, so an
// edit of it would change them all.
bool cell_is_repeated(const xml::XmlTree& tree, const OdfPrefixes& prefixes, NodeIndex cell);

// Whether the node sits inside a repeated cell (its nearest table cell,
// covered or not, is one).
bool in_repeated_cell(const xml::XmlTree& tree, const OdfPrefixes& prefixes, NodeIndex node);

// The refusal of an edit of a node inside a repeated cell, naming it by label.
lib::Status repeated_cell_guard(const xml::XmlTree& tree, const OdfPrefixes& prefixes, NodeIndex node,
                                std::string_view label);

// The most rows or columns one repeated element of a text or presentation
// table stands for: larger counts are read as this many.
inline constexpr std::uint64_t MAX_TABLE_REPEAT = 16777216;

// One table:table-cell or table:covered-table-cell of a row: the column it
// starts at and how many its repeat makes it.
struct OdfTableCell {
    NodeIndex node = xml::NO_NODE;
    std::uint64_t first = 1;
    std::uint64_t repeat = 1;
};

// One table:table-row: the row it starts at, how many its repeat makes it,
// and its cells.
struct OdfTableRow {
    std::vector<OdfTableCell> cells;
    std::uint64_t first = 1;
    std::uint64_t repeat = 1;
};

// A repeat count as the text and presentation tables read it: table_count,
// capped at MAX_TABLE_REPEAT.
std::uint64_t table_repeat(const xml::XmlTree& tree, const OdfPrefixes& prefixes, NodeIndex node,
                           std::string_view local);

// The grid of a table element's rows and cells as text and presentation
// tables read it, appended to rows: the table:table-row elements in order,
// also those inside header rows, table:table-rows and row groups, numbered
// from next_row on; in each the table:table-cell and
// table:covered-table-cell elements, numbered from column 1.
void table_rows(const xml::XmlTree& tree, const OdfPrefixes& prefixes, NodeIndex element,
                std::uint64_t& next_row, std::vector<OdfTableRow>& rows);

// A row as the outline shows it: each cell's paragraph texts (paragraphs(cell
// node), text(paragraph)) joined by blanks and cut to one line of width, once
// for every column the cell repeats over, joined by "|"; past 256 entries an
// ellipsis ends the row.
std::string row_cells_text(const std::vector<OdfTableCell>& cells, std::size_t width,
                           const std::function<std::vector<NodeIndex>(NodeIndex)>& paragraphs,
                           const std::function<std::string(NodeIndex)>& text);

// The (row, column) of the table:table-cell whose number-rows-spanned and
// number-columns-spanned cover the place, the nearest one when several do;
// nothing when none does.
std::optional<std::pair<std::uint64_t, std::uint64_t>> covering_cell(
    const xml::XmlTree& tree, const OdfPrefixes& prefixes, const std::vector<OdfGridCell>& cells,
    std::uint64_t row, std::uint64_t column);

// ---- styles ----

struct OdfStyle {
    std::string name;    // as written (encoded: "_20_" for blanks)
    std::string family;  // empty when missing
    // Every attribute of every style:text-properties child: (local name, value).
    std::vector<std::pair<std::string, std::string>> properties;
    std::optional<std::string> parent;
    std::optional<std::string> display_name;
    std::optional<std::string> default_outline_level;
    std::optional<std::string> data_style_name;
    std::optional<std::string> visibility;
    std::uint8_t automatic = 0;
    std::uint8_t has_master_page = 0;
    std::uint8_t breaks_page = 0;
    std::uint8_t table_hidden = 0;

    // The value of the first property of that local name.
    std::optional<std::string_view> property(std::string_view local) const;
};

enum class OdfDataStyleClass : std::uint8_t {
    date = 0, date_time = 1, number = 2, percentage = 3, currency = 4, time = 6, text = 7,
    boolean = 8,
};

// One style:map of a number style: the number style that shows a value
// meeting the condition ("value()>=0").
struct OdfStyleMap {
    std::string condition;
    std::string apply_style;
};

struct OdfDataStyle {
    std::optional<std::uint64_t> decimals;
    OdfDataStyleClass cls = OdfDataStyleClass::number;
    std::vector<OdfStyleMap> maps = {};  // in document order
};

// Whether the value meets a number style's condition: "value()" compared by
// <, >, <=, >=, = or != with a number. A condition of any other form holds
// for no value.
bool condition_holds(std::string_view condition, double value);

struct StyleRegistry {
    std::vector<OdfStyle> styles;  // in the order each (family, name) was first seen
    std::unordered_map<std::string, std::size_t> index;  // key(family, name) -> position
    std::unordered_map<std::string, OdfDataStyle> data_styles;

    static std::string key(std::string_view family, std::string_view name);
    const OdfStyle* get(std::string_view family, std::string_view name) const;
    // The data style of the first style along the chain that names one.
    // Given a value, a style that maps values to other number styles gives
    // the one its first map whose condition the value meets applies, as the
    // value is shown ("yyyy-mm-dd;@" from Excel is a text style that maps
    // every number to a date style); without a value, or when no condition
    // holds, the style itself.
    std::optional<OdfDataStyle> data_style(std::string_view family, std::string_view name,
                                           std::optional<double> value = std::nullopt) const;
};

// The styles of styles.xml (when given; its parse error fails the load) and
// then of content.xml.
lib::Result<StyleRegistry> load_styles(const xml::XmlTree& content, const OdfPrefixes& prefixes,
                                       std::optional<std::string_view> styles_xml);
// Adds the common and then the automatic styles of one part.
void read_styles(StyleRegistry& registry, const xml::XmlTree& tree, const OdfPrefixes& prefixes);
// The style and its ancestors of the same family, at most 16.
std::vector<const OdfStyle*> style_chain(const StyleRegistry& registry, std::string_view family,
                                         std::string_view name);
// Every "_20_" read as a blank.
std::string decode_style_name(std::string_view name);

// ---- markup writing ----

// Paragraph content that reads back as the text under the white-space rule
// (CR dropped; TAB and LF as elements; spaces that would collapse as text:s).
std::string write_text(std::string_view text_prefix, std::string_view text);

// The start tag with the named attributes dropped (with the white space
// before them) and the pairs set in place or appended; every other byte kept.
std::string rewrite_start_tag(std::string_view start_tag, const std::vector<std::string>& drop,
                              const std::vector<std::pair<std::string, std::string>>& set);

// The element with its start tag rewritten and the rest of its bytes as they are.
std::string rewrite_element(const xml::XmlTree& tree, NodeIndex node,
                            const std::vector<std::string>& drop,
                            const std::vector<std::pair<std::string, std::string>>& set);

// A length with a unit (in, cm, mm, pt, pc) in inches.
std::optional<double> length_in_inches(std::string_view text);

}  // namespace odf
