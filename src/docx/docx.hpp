#pragma once
// Word documents: the body model of the main part (paragraphs, tables, cells,
// images) with the labels every addressable block carries, the refs that name
// them, and the see outline, ranges and zooms.
//
// Elements are matched by their qualified name as written: the prefix of the
// part's root element followed by the local name, byte for byte. Namespace
// URIs are never resolved. Attributes are found by local name, the first
// match winning.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/error.hpp"
#include "lib/see_options.hpp"
#include "lib/tree_writer.hpp"
#include "pkg/pkg.hpp"
#include "xml/xml.hpp"

namespace docx {

using xml::NodeIndex;

// One block of a body or a cell.
struct DocxBlock {
    enum class Kind : std::uint8_t { paragraph = 0, table = 1 };
    Kind kind = Kind::paragraph;
    NodeIndex node = xml::NO_NODE;
};

// One piece of a paragraph's visible text: a text element, or a character
// that a run child stands for (TAB, LF or the non-breaking hyphen '-').
struct DocxPiece {
    enum class Kind : std::uint8_t { text = 0, character = 1 };
    Kind kind = Kind::text;
    char32_t character = 0;        // kind character
    NodeIndex node = xml::NO_NODE;  // kind text: the t element
};

// One image: the element that names it, and the paragraph block (body level
// or inside a cell) in whose subtree it lies.
struct DocxImage {
    NodeIndex doc_pr = xml::NO_NODE;
    NodeIndex paragraph = xml::NO_NODE;
};

// The model of one main part. It borrows the part's bytes through `tree`.
struct DocxModel {
    xml::XmlTree tree;
    std::string prefix;                 // "w:" for <w:document>; may be empty
    std::vector<DocxBlock> blocks;      // the body's blocks in document order
    std::vector<NodeIndex> paragraphs;  // body paragraph N (pN) is entry N-1
    std::vector<NodeIndex> tables;      // body table N (tN) is entry N-1
    std::vector<DocxImage> images;      // image N (imgN) is entry N-1
    // For each paragraph holding images: their 0-based positions, ascending.
    std::unordered_map<NodeIndex, std::vector<std::size_t>> images_by_paragraph;
    // The label of every labelled paragraph, table and cell (p3, t1.r2.c3 ...).
    std::unordered_map<NodeIndex, std::string> labels;
    NodeIndex body = xml::NO_NODE;
};

// A resolved ref.
struct DocxRef {
    enum class Kind : std::uint8_t { paragraph = 0, table = 1, cell = 2, image = 3 };
    Kind kind = Kind::paragraph;
    // paragraph: the paragraph; table: the table; cell: the cell.
    NodeIndex node = xml::NO_NODE;
    // paragraph: the body, or the cell the paragraph lies in.
    NodeIndex container = xml::NO_NODE;
    // image: the 0-based position in the model's images.
    std::size_t image = 0;
};

// Text of each listed paragraph, by paragraph node.
using TextMap = std::unordered_map<NodeIndex, std::string>;

// ---- the body model and its walks ----

// Parses the main part's bytes (which must outlive the model) into its model.
lib::Result<DocxModel> build_model(std::string_view part_bytes);

// True when the node's qualified name is the model's prefix + `local`.
bool is_named(const DocxModel& model, NodeIndex node, std::string_view local);

// True for the inline containers the run walk looks into in place
// (hyperlink, fldSimple, customXml, smartTag, ins, dir, bdo, moveTo).
bool is_inline_container(const DocxModel& model, NodeIndex node);

// Appends the blocks of a container (the body or a cell): its p and tbl
// children, with sdt content and customXml walked in place.
void blocks(const DocxModel& model, NodeIndex container, std::vector<DocxBlock>& out);

// The first element child named prefix + `local`.
std::optional<NodeIndex> child(const DocxModel& model, NodeIndex node, std::string_view local);

// The row's tc children, with content controls and custom XML looked
// through in place.
std::vector<NodeIndex> row_cells(const DocxModel& model, NodeIndex row);

// The table's tr children, with content controls and custom XML looked
// through in place.
std::vector<NodeIndex> table_rows(const DocxModel& model, NodeIndex table);

// Every paragraph of every cell of the table in document order; nested
// tables are left out with everything in them.
std::vector<NodeIndex> table_paragraphs(const DocxModel& model, NodeIndex table);

// Appends the images of one block.
void collect_images(const DocxModel& model, DocxBlock::Kind kind, NodeIndex block,
                    std::vector<DocxImage>& out);

// Appends the pieces of an element's visible text and the runs that gave
// them (runs without pieces are not listed).
void collect_runs(const DocxModel& model, NodeIndex element, std::vector<DocxPiece>& pieces,
                  std::vector<NodeIndex>& runs);

// The piece one child of a run stands for, if any.
std::optional<DocxPiece> run_piece(const DocxModel& model, NodeIndex node);

// Appends the piece's text (unescaped).
void push_piece_text(const DocxModel& model, const DocxPiece& piece, std::string& out);

// The paragraph's visible text: TAB for tabs, LF for line breaks, '-' for
// non-breaking hyphens; deleted text and page or column breaks leave no trace.
std::string paragraph_text(const DocxModel& model, NodeIndex paragraph);

// ---- refs ----


// Resolves a user-typed ref (p3, t1, t1.r2.c3, t1.r2.c3.p1, img1); trimmed
// and ASCII-lowercased first. The error is one message with no context.
lib::Result<DocxRef> resolve_ref(const DocxModel& model, std::string_view ref);

// The label outputs show for a resolved ref; "?" when it has none.
std::string ref_label(const DocxModel& model, const DocxRef& ref);

// The paragraph blocks of a cell, in order; its tables left out.
std::vector<NodeIndex> cell_paragraphs(const DocxModel& model, NodeIndex cell);

// ---- see ----

// The see function of .docx files: the outline of the body, of a paragraph
// range (p8:p40), or the zoom on one ref.
lib::Result<std::string> see(const pkg::Package& package, std::string_view display_name,
                             const lib::SeeOptions& options);

// The same on a built model.
lib::Result<std::string> render(const DocxModel& model, std::string_view display_name,
                                const lib::SeeOptions& options);

// The texts of the paragraph blocks among `stretch`.
TextMap collect_block_texts(const DocxModel& model, std::span<const DocxBlock> stretch);

// True when the paragraph's text is blank and it holds no image.
bool hidden_empty(const TextMap& texts, const DocxModel& model, NodeIndex paragraph);

// The style marker of a paragraph (h1, li, ...), shown safe for a terminal.
std::optional<std::string> paragraph_style_tag(const DocxModel& model, NodeIndex paragraph);

// "img{N} image" with the name, the alt text and, with location, " in " and
// the label of the image's paragraph.
std::string image_line(const DocxModel& model, std::size_t position, bool with_location);

// The texts of the cell's paragraphs joined with one blank.
std::string cell_text(const DocxModel& model, NodeIndex cell);

// One flattened text per cell of the row, cut at `width` characters.
std::vector<std::string> row_texts(const DocxModel& model, NodeIndex row, std::size_t width);

// ---- zooms ----

// Writes the zoom lines of a resolved ref.
void render_zoom(const DocxModel& model, const DocxRef& ref, std::string_view label,
                 lib::TreeWriter& writer);

// The zoom lines of one paragraph: its full text, then its runs when they
// say more than the text does.
void render_paragraph(const DocxModel& model, NodeIndex paragraph, std::string_view label,
                      lib::TreeWriter& writer);

// One run as the runs line shows it: its quoted text and [its property words].
std::string run_summary(const DocxModel& model, NodeIndex run);

// The run's property words (b, i, 12pt, #FF0000, style:Strong ...) joined
// with ","; empty without any.
std::string run_props(const DocxModel& model, NodeIndex run);

}  // namespace docx
