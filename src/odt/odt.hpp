#pragma once
// OpenDocument text documents: the body model of content.xml (paragraphs and
// headings, tables with their repeated rows and cells, images) with the label
// every addressable block carries, the refs that name them, the see outline,
// ranges and zooms, and the markers that describe paragraph styles and run
// formatting.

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
#include "lib/style_names.hpp"
#include "lib/tree_writer.hpp"
#include "odf/odf.hpp"
#include "pkg/pkg.hpp"
#include "xml/xml.hpp"

namespace odt {

using xml::NodeIndex;

struct OdtBlock {
    enum class Kind : std::uint8_t { paragraph = 0, table = 1 };
    Kind kind = Kind::paragraph;
    NodeIndex node = xml::NO_NODE;
};

using OdtCell = odf::OdfTableCell;
using OdtRow = odf::OdfTableRow;

struct OdtImage {
    NodeIndex frame = xml::NO_NODE;
    NodeIndex paragraph = xml::NO_NODE;  // the body or cell paragraph holding the frame
};

// The model of one content.xml. It borrows the part's bytes through `tree`.
struct OdtModel {
    xml::XmlTree tree;
    odf::OdfPrefixes prefixes;
    odf::StyleRegistry registry;
    NodeIndex body = xml::NO_NODE;        // office:text
    std::vector<OdtBlock> blocks;         // the body's blocks in document order
    std::vector<NodeIndex> paragraphs;    // pN is entry N-1
    std::vector<NodeIndex> tables;        // tN is entry N-1
    std::vector<std::vector<OdtRow>> grids;  // one per table
    std::vector<OdtImage> images;         // imgN is entry N-1
    std::unordered_map<NodeIndex, std::string> labels;
    std::unordered_map<NodeIndex, std::vector<std::size_t>> images_by_paragraph;
    std::unordered_map<NodeIndex, std::size_t> table_numbers;  // table node -> position in tables
    // What tracked changes marked by start and end marks cover (full models only).
    std::vector<std::pair<std::size_t, std::size_t>> change_regions;
};

struct OdtRef {
    enum class Kind : std::uint8_t { paragraph = 0, table = 1, cell = 2, image = 3 };
    Kind kind = Kind::paragraph;
    NodeIndex node = xml::NO_NODE;       // paragraph, table or cell
    NodeIndex container = xml::NO_NODE;  // paragraph: the body or its cell
    std::size_t index = 0;               // image: position in images
};

using TextMap = std::unordered_map<NodeIndex, std::string>;

// ---- the model ----

// Parses content.xml (which must outlive the model) into its model. With
// `full`, the styles (styles.xml first when given) are loaded and the images
// collected. `part_name` names the part in the refusal of runaway spaces.
lib::Result<OdtModel> build_model(std::string_view content, std::optional<std::string_view> styles,
                                  bool full, std::string_view part_name = "content.xml");

// Only the tree, the prefixes and the body of the model, with every check
// `build_model` makes: enough to read an edited part back when no ref of it
// is wanted.
lib::Result<OdtModel> open_model(std::string_view content, std::string_view part_name = "content.xml");

void blocks(const OdtModel& model, NodeIndex container, std::vector<OdtBlock>& out);
void collect_images(const OdtModel& model, OdtBlock::Kind kind, NodeIndex node,
                    std::vector<OdtImage>& out);
std::vector<NodeIndex> cell_paragraphs(const OdtModel& model, NodeIndex cell);
std::vector<NodeIndex> table_paragraphs(const OdtModel& model, NodeIndex table);
std::optional<std::string_view> text_attr(const OdtModel& model, NodeIndex node,
                                          std::string_view local);
std::string paragraph_text(const OdtModel& model, NodeIndex node);
std::uint64_t row_count(const OdtModel& model, NodeIndex table);
// The grid of a body table; nothing for any other node.
const std::vector<OdtRow>* grid_of(const OdtModel& model, NodeIndex table);

// The paragraph styles a user may name: (style name, shown name).
std::vector<lib::StyleCandidate> style_choices(const odf::StyleRegistry& registry);

// ---- refs ----

lib::Result<OdtRef> resolve_ref(const OdtModel& model, std::string_view ref);
std::string ref_label(const OdtModel& model, const OdtRef& ref);

// ---- see ----

lib::Result<std::string> see(const pkg::Package& package, std::string_view display_name,
                             const lib::SeeOptions& options);
lib::Result<std::string> render(const OdtModel& model, std::string_view display_name,
                                const lib::SeeOptions& options);
void paragraph_view(const OdtModel& model, NodeIndex paragraph, std::string_view label,
                    lib::TreeWriter& writer);
std::string image_line(const OdtModel& model, std::size_t index, bool with_place);
std::string row_text(const OdtModel& model, const std::vector<OdtCell>& cells, std::size_t width);
std::uint64_t column_count(const std::vector<OdtRow>& rows);

// ---- format markers ----

// Consecutive runs of one paragraph that share an owner.
struct RunGroup {
    NodeIndex owner = xml::NO_NODE;
    std::string text;
};

// h2, li, textbody ... shown safe for a terminal; nothing for plain styles.
std::optional<std::string> style_marker(const OdtModel& model, NodeIndex paragraph);
// b, i, link, style:Emphasis, #c9211e, 14pt ... joined with ","; empty without any.
std::string run_words(const OdtModel& model, NodeIndex owner, NodeIndex paragraph);
std::vector<std::string> run_pieces(const OdtModel& model, const std::vector<RunGroup>& groups,
                                    NodeIndex paragraph);

}  // namespace odt
