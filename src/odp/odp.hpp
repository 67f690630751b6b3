#pragma once
// OpenDocument presentations: the model of content.xml (slides in document
// order with their hidden flags, numbered shapes with their kinds and text
// bodies, table grids with repeated rows and covered cells, speaker notes,
// animation targets and connector ends), the refs that name its parts, and
// the see outline, slide ranges and zooms with the run format words.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lib/error.hpp"
#include "lib/see_options.hpp"
#include "lib/tree_writer.hpp"
#include "odf/odf.hpp"
#include "pkg/pkg.hpp"
#include "xml/xml.hpp"

namespace odp {

using xml::NodeIndex;

// The kind code of an element that is no shape.
inline constexpr std::uint8_t NOT_A_SHAPE = 255;

enum class OdpShapeKind : std::uint8_t {
    text_shape = 0,
    picture = 1,
    table = 2,
    chart = 3,
    embedded_object = 4,
    frame = 5,
    group = 6,
    connector = 7,
    object = 8,
};

// "a text shape", "a picture", ... as messages name a shape of the kind.
std::string_view kind_noun(OdpShapeKind kind);

struct OdpShape {
    std::optional<std::size_t> parent;  // the group holding it
    std::optional<NodeIndex> text_body;
    std::string label;                  // "sh3", "sh5.sh1", "notes"
    std::vector<std::size_t> children;  // a group's members
    NodeIndex node = xml::NO_NODE;
    std::size_t slide = 0;
    OdpShapeKind kind = OdpShapeKind::text_shape;
};

using OdpTableCell = odf::OdfTableCell;
using OdpTableRow = odf::OdfTableRow;

struct OdpSlide {
    std::optional<std::size_t> notes;  // the notes shape
    std::vector<std::size_t> shapes;   // top-level shapes, sh1 first
    std::unordered_set<std::string> animation_targets;
    std::unordered_set<std::string> connector_ends;
    NodeIndex page = xml::NO_NODE;
    bool hidden = false;
};

// The model of one content.xml. It borrows the part's bytes through `tree`.
struct OdpPresentation {
    xml::XmlTree tree;
    odf::OdfPrefixes prefixes;
    odf::StyleRegistry styles;
    std::unordered_set<std::string> charts;  // chart object paths of the manifest
    std::vector<OdpSlide> slides;
    std::vector<OdpShape> shapes;  // per slide: shapes in pre-order, then its notes
    std::unordered_map<NodeIndex, std::vector<OdpTableRow>> grids;  // table:table -> rows
    std::unordered_map<NodeIndex, std::string> paragraph_refs;      // "sh3.p2", "notes.p1"
};

struct OdpRef {
    enum class Kind : std::uint8_t { slide = 0, shape = 1, cell = 2, paragraph = 3 };
    Kind kind = Kind::slide;
    std::size_t shape_target = 0;           // shape: the shape index
    NodeIndex target = xml::NO_NODE;        // cell: the cell element; paragraph: the paragraph
    NodeIndex container = xml::NO_NODE;     // paragraph: text body or cell
    std::size_t shape = 0;                  // paragraph: its text shape, notes or table
    std::string label;                      // trimmed, ASCII-lowercased
    std::size_t slide = 0;
};

// ---- the model ----

// Parses content.xml (which must outlive the model). With `load_styles`, the
// styles of styles.xml (when given) and of content.xml are read; without,
// the registry stays empty. `part_name` names the part in the refusal of
// runaway spaces.
lib::Result<OdpPresentation> build_model(std::string_view content,
                                         std::optional<std::string_view> styles_xml,
                                         std::unordered_set<std::string> charts, bool load_styles,
                                         std::string_view part_name = "content.xml");

// Only the tree and the prefixes of the model, with every check
// `build_model` makes: enough to read an edited part back when no ref of it
// is wanted.
lib::Result<OdpPresentation> open_model(std::string_view content, std::string_view part_name = "content.xml");

// The chart objects the manifest lists, paths normalised; empty when the
// manifest is missing or unreadable.
std::unordered_set<std::string> chart_objects(const pkg::Package& package);

// The path with every leading "./" and trailing "/" removed.
std::string normalise_object_path(std::string_view path);

std::vector<NodeIndex> pages(const xml::XmlTree& tree, NodeIndex presentation,
                             const odf::OdfPrefixes& prefixes);
void collect_paragraphs(const OdpPresentation& model, NodeIndex node, std::vector<NodeIndex>& out);
std::vector<NodeIndex> node_paragraphs(const OdpPresentation& model, NodeIndex node);
std::vector<NodeIndex> shape_paragraphs(const OdpPresentation& model, std::size_t shape);

// ---- shapes and tables ----

// The kind code of an element: 0 to 8, or NOT_A_SHAPE.
std::uint8_t shape_kind(const OdpPresentation& model, NodeIndex node);
// The kind code of a draw:frame: 0 to 5.
std::uint8_t frame_kind(const OdpPresentation& model, NodeIndex frame);
// Numbers the shapes below `parent`, appending them to the model.
std::vector<std::size_t> collect_shapes(OdpPresentation& model, NodeIndex parent,
                                        std::string_view prefix,
                                        std::optional<std::size_t> parent_shape, std::size_t slide,
                                        std::unordered_set<std::string>& connector_ends);

const std::vector<OdpTableRow>& grid_rows(const OdpPresentation& model, NodeIndex table);
std::uint64_t row_total(const OdpPresentation& model, NodeIndex table);
std::uint64_t row_width(const OdpTableRow& row);
std::uint64_t table_width(const OdpPresentation& model, NodeIndex table);
// The table element of a table shape: its text body, or the shape's element.
NodeIndex table_of(const OdpPresentation& model, std::size_t shape);

// ---- refs ----

inline constexpr std::string_view REF_HINT =
    "use sl2, sl2.sh3, sl2.sh3.p1, sl2.sh5.sh1, sl3.sh2.r2.c3 or sl2.notes";

// A ref trimmed of white space, ASCII letters lowercased.
std::string normalise_ref(std::string_view ref);
lib::Result<OdpRef> resolve_ref(const OdpPresentation& model, std::string_view ref);

// ---- see ----

struct OdpLocation {
    enum class Kind : std::uint8_t { range = 0, slide = 1 };
    Kind kind = Kind::range;
    std::size_t slide = 1;  // 1-based
    std::size_t last = 1;   // range: the outline's last slide
};

lib::Result<std::string> see(const pkg::Package& package, std::string_view display_name,
                             const lib::SeeOptions& options);
lib::Result<std::string> render(const OdpPresentation& model, std::string_view display_name,
                                const lib::SeeOptions& options);
void render_slide(const OdpPresentation& model, std::size_t slide, const OdpLocation& location,
                  lib::TreeWriter& writer);
void render_shape(const OdpPresentation& model, std::size_t shape, std::size_t depth,
                  const OdpLocation& location, lib::TreeWriter& writer);
void render_paragraph(const OdpPresentation& model, NodeIndex paragraph, std::string_view indent,
                      lib::TreeWriter& writer);
std::string location_ref(const OdpLocation& location, std::string_view sub_ref);
std::string shape_label(const OdpPresentation& model, std::size_t shape);
std::optional<std::string> alt_text(const OdpPresentation& model, std::size_t shape);
std::optional<std::string> shape_name(const OdpPresentation& model, std::size_t shape);
std::optional<std::string> shape_class(const OdpPresentation& model, std::size_t shape);
std::string list_tag(const OdpPresentation& model, NodeIndex paragraph);
std::string paragraph_text(const OdpPresentation& model, NodeIndex paragraph);
std::string display_text(const odf::OdfRunList& runs, const xml::XmlTree& tree);
std::string field_marker(const xml::XmlTree& tree, NodeIndex element);
std::string row_cells_text(const OdpPresentation& model, const std::vector<OdpTableCell>& cells,
                           std::size_t width);

// ---- run format ----

struct RunPiece {
    std::string text;
    bool marker = false;
    NodeIndex owner = xml::NO_NODE;
};

// The format words of a run owned by `owner`: link, b, i, u, strike, caps,
// smallCaps, super or sub, joined with ","; empty without any.
std::string run_format(const OdpPresentation& model, NodeIndex owner, NodeIndex paragraph);
std::vector<std::string> run_labels(const std::vector<RunPiece>& pieces,
                                    const OdpPresentation& model, NodeIndex paragraph,
                                    bool& any_format);

}  // namespace odp
