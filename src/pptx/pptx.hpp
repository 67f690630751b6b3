#pragma once
// PowerPoint decks: the slides of a presentation in their show order, the
// shape tree of each slide and notes page with the numbers refs count, the
// refs that name slides, shapes, cells and paragraphs, and the see outline.
//
// Elements and attributes are matched by local name (the text after the last
// ':'), case-sensitively; namespace URIs are never resolved. "The first child
// X" is the first element child whose local name is X; "the attribute X" the
// first attribute, in source order, whose local name is X.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib/error.hpp"
#include "lib/see_options.hpp"
#include "lib/tree_writer.hpp"
#include "pkg/pkg.hpp"
#include "xml/xml.hpp"

namespace pptx {

using xml::NodeIndex;

// ---- the deck ----

// One slide as read from the package. The list of entries owns every part's
// bytes for the request; the parsed trees borrow them.
struct PptxSlideEntry {
    // The slide part's entry name as stored in the archive (the relationship
    // target matched to it), so that an edit writes the entry that was read.
    std::string slide_part;
    std::string slide_bytes;
    std::optional<std::string> notes_part;  // present only when the part exists
    std::optional<std::string> notes_bytes;  // present exactly when notes_part is
    // False for a slide the request can't reach: its parts stay unread.
    bool read = true;
};

enum class PptxShapeKind : std::uint8_t {
    text_shape = 0,
    picture = 1,
    table = 2,
    chart = 3,
    smartart = 4,
    embedded_object = 5,
    graphic_frame = 6,
    group = 7,
    connector = 8,
    object = 9,
};

// "a text shape", "a picture", ... as messages name the kind.
std::string_view kind_noun(PptxShapeKind kind);

struct PptxShape {
    std::optional<std::size_t> parent;  // the enclosing group; none at the top level
    std::string label;                  // sh3, sh5.sh1, ...
    std::vector<std::size_t> children;  // a group's recognised children
    NodeIndex node = xml::NO_NODE;
    PptxShapeKind kind = PptxShapeKind::text_shape;
};

// One parsed slide or notes page. The tree borrows the bytes it was parsed
// from.
struct PptxPart {
    xml::XmlTree tree;
    bool is_notes = false;
    std::vector<PptxShape> shapes;  // pre-order: a group before its members
    std::vector<std::size_t> top;   // the shape tree's own shapes
    std::optional<std::size_t> notes_placeholder;
    // Every paragraph a ref can name, with its part-relative ref (sh3.p2,
    // sh4.r2.c3.p1, notes.p1).
    std::unordered_map<NodeIndex, std::string> refs;
};

struct PptxSlide {
    PptxPart slide;
    std::optional<PptxPart> notes;
    bool hidden = false;
    // False for a slide left unread; only its place in the deck is known.
    bool loaded = true;
};

struct PptxDeck {
    std::vector<PptxSlide> slides;
    const std::vector<PptxSlideEntry>* entries = nullptr;  // must outlive the deck
};

// The slides a request can reach, 0-based: every slide, or those listed
// (an index past the deck's end names none).
struct SlideSelection {
    bool all = true;
    std::set<std::size_t> slides;
    std::size_t from = 0, to = 0;  // and the range [from, to)
    bool has(std::size_t i) const { return all || slides.contains(i) || (i >= from && i < to); }
};

// The slides of a plain presentation in sldIdLst order, with their notes
// parts, as raw bytes. Refuses macro-enabled decks, templates and shows.
// The parts of a slide outside `only` are neither read nor checked: an edit
// of one slide costs one slide, and a damaged slide it doesn't reach can't
// stop it.
lib::Result<std::vector<PptxSlideEntry>> open_deck(const pkg::Package& package,
                                                   const SlideSelection& only = {});

// Parses every entry that was read and reads the hidden flags.
lib::Result<PptxDeck> load_slides(const std::vector<PptxSlideEntry>& entries);

// The 0-based slide a ref names, read as resolve_ref reads it; none when it
// names no slide.
std::optional<std::size_t> ref_slide(std::string_view ref);

// ---- the shape tree ----

lib::Result<PptxPart> parse_part(std::string_view bytes);

// Numbers the shapes of one container (the shape tree or a group), appending
// them to the part's list; the container's own shapes come back.
std::vector<std::size_t> walk_shapes(PptxPart& part, NodeIndex container,
                                     std::string_view prefix, std::optional<std::size_t> parent);

struct PlaceholderInfo {
    enum class Kind : std::uint8_t { none, untyped, typed };
    Kind kind = Kind::none;
    std::string_view type;  // typed only
    bool is(std::string_view t) const { return kind == Kind::typed && type == t; }
};

PlaceholderInfo placeholder_type(const PptxPart& part, std::size_t shape);
std::optional<NodeIndex> shape_cnvpr(const PptxPart& part, std::size_t shape);
std::vector<NodeIndex> table_rows(const PptxPart& part, std::size_t shape);
std::vector<NodeIndex> txbody_paragraphs(const PptxPart& part, NodeIndex node);
std::vector<NodeIndex> shape_paragraphs(const PptxPart& part, std::size_t shape);

// ---- paragraph items, cells and shape facts ----

struct PptxParagraphItem {
    enum class Kind : std::uint8_t { run = 0, line_break = 1, field = 2 };
    Kind kind = Kind::run;
    NodeIndex node = xml::NO_NODE;
    NodeIndex text = xml::NO_NODE;  // runs: the t element
};

std::vector<PptxParagraphItem> paragraph_items(const PptxPart& part, NodeIndex paragraph);
std::vector<NodeIndex> row_cells(const PptxPart& part, NodeIndex row);
std::vector<NodeIndex> body_paragraphs(const PptxPart& part, NodeIndex body);
// True for a node in a covered cell of a merged range (hMerge or vMerge).
bool in_merged_cell(const xml::XmlTree& tree, NodeIndex node);
// 0: not animated; 1: animated as a whole; 2: paragraph by paragraph.
unsigned animation_level(const PptxPart& part, std::size_t shape);

// ---- refs ----

struct PptxRef {
    enum class Kind : std::uint8_t { slide = 0, shape = 1, cell = 2, paragraph = 3 };
    Kind kind = Kind::slide;
    // shape: the shape index; cell: the tc node; paragraph: the p node.
    std::size_t node = 0;
    NodeIndex container = xml::NO_NODE;  // paragraph: its txBody
    std::size_t shape = 0;               // paragraph: the shape holding it
    std::string label;                   // the ref, ASCII-lowercased
    std::size_t slide = 0;               // 0-based
    bool notes = false;                  // indices are those of the notes part
};

lib::Result<PptxRef> resolve_ref(const std::vector<PptxSlide>& slides, std::string_view ref);

// Where an outline line stands: the 1-based slide and, while a deck or a
// range is listed, the listing's last slide.
struct Position {
    std::uint64_t slide = 1;
    std::optional<std::uint64_t> last;
};

// The ref an outline line carries: the rest of the listing (sl3:sl8, or sl8
// on the last slide), or in a zoomed view the item's own (sl2.sh4).
std::string location_ref(const Position& pos, std::string_view item);

// ---- paragraph text ----

// The text with LF for line breaks and markers for fields.
std::string paragraph_text(const PptxPart& part, NodeIndex paragraph);
std::string_view field_marker(const PptxPart& part, NodeIndex field);
// "li{N}", "li" or "".
std::string bullet(const PptxPart& part, NodeIndex paragraph);
// The format words of an r or fld element (b,i,18pt,#C00000,link), or "".
std::string run_format(const PptxPart& part, NodeIndex run);
// The label of one item in a run list, and whether it carries a format.
std::pair<std::string, bool> run_label(const PptxPart& part, const PptxParagraphItem& item);

// ---- views ----

std::string shape_label(const PptxPart& part, std::size_t shape);
std::string cell_text(const PptxPart& part, NodeIndex cell);
std::string paragraph_line(const PptxPart& part, NodeIndex paragraph, std::string_view text,
                           std::string_view head);
void render_shape(const PptxPart& part, std::size_t shape, std::size_t depth, const Position& pos,
                  lib::TreeWriter& w);
void render_paragraphs(const PptxPart& part, std::string_view head,
                       const std::vector<NodeIndex>& paragraphs, std::size_t depth,
                       std::string_view item, const Position& pos, lib::TreeWriter& w);
void render_paragraph(const PptxPart& part, NodeIndex paragraph, std::string_view prefix,
                      lib::TreeWriter& w);
void render_slide(const std::vector<PptxSlide>& slides, std::size_t index,
                  std::optional<std::uint64_t> last, lib::TreeWriter& w);

// The see function of .pptx files: the deck listing, a slide range
// (sl3:sl8), or the zoom on one ref.
lib::Result<std::string> see(const pkg::Package& package, std::string_view display_name,
                             const lib::SeeOptions& options);

// The same on a loaded deck.
lib::Result<std::string> render(const PptxDeck& deck, std::string_view display_name,
                                const lib::SeeOptions& options);

}  // namespace pptx
