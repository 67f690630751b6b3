#pragma once
// The pieces of the see outline that a Word body and an OpenDocument text
// share: the header, a paragraph range, a paragraph's line and the image
// lines under it. What each format reads from its own markup (style tags,
// image names and alt texts, the rows of a table) stays with the format and
// comes in as values or callbacks.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "lib/error.hpp"
#include "lib/ref_parts.hpp"
#include "lib/text_fns.hpp"
#include "lib/tree_writer.hpp"
#include "lib/unicode.hpp"

namespace lib {

// The label the outline gives a node, "?" for one without.
template <class Labels, class Node>
std::string_view label_or_unknown(const Labels& labels, Node node) {
    auto it = labels.find(node);
    return it == labels.end() ? std::string_view("?") : std::string_view(it->second);
}

// The listed stretch [from, to) of a body's blocks.
struct BlockStretch {
    std::size_t from = 0;
    std::size_t to = 0;
};

// The position in blocks of paragraph `number` (1-based), or blocks.size().
template <class Block>
std::size_t block_of_paragraph(const std::vector<Block>& blocks, std::uint64_t number) {
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i].kind == Block::Kind::paragraph && ++seen == number) return i;
    return blocks.size();
}

// The two paragraph numbers of a range ref "p8:p40" (norm, as normalise_ref
// gives it; typed is echoed in the error), each within 1..paragraphs.
Result<std::pair<std::uint64_t, std::uint64_t>> read_paragraph_range(std::string_view typed,
                                                                     std::string_view norm,
                                                                     std::size_t paragraphs);

// The blocks a range ref lists, from its first paragraph to its last.
template <class Block>
Result<BlockStretch> read_block_range(const std::vector<Block>& blocks, std::size_t paragraphs,
                                      std::string_view typed, std::string_view norm) {
    std::pair<std::uint64_t, std::uint64_t> range = QP_TRY(read_paragraph_range(typed, norm, paragraphs));
    return BlockStretch{block_of_paragraph(blocks, range.first), block_of_paragraph(blocks, range.second) + 1};
}

// The blocks the outline lists for see's ref: all of them without one, a
// range's for "p8:p40". Any other ref is a zoom: zoom(ref) writes it and
// nothing comes back.
template <class Block, class Zoom>
Result<std::optional<std::span<const Block>>> listed_blocks(const std::vector<Block>& blocks,
                                                             std::size_t paragraphs,
                                                             const std::optional<std::string>& ref,
                                                             Zoom&& zoom) {
    BlockStretch stretch{0, blocks.size()};
    if (ref) {
        std::string norm = normalise_ref(*ref);
        if (norm.find(':') == std::string::npos) {
            QP_CHECK(zoom(std::string_view(*ref)));
            return std::optional<std::span<const Block>>();
        }
        stretch = QP_TRY(read_block_range(blocks, paragraphs, *ref, norm));
    }
    return std::optional<std::span<const Block>>(
        std::span<const Block>(blocks).subspan(stretch.from, stretch.to - stretch.from));
}

// "{display_name} {format} N paragraphs, N tables, N images", then
// ", N empty hidden" when some are.
std::string text_outline_header(std::string_view display_name, std::string_view format,
                                std::size_t paragraphs, std::size_t tables, std::size_t images,
                                std::size_t hidden);

// Whether the outline leaves a paragraph out: its text (from texts, none
// counting as empty) is white space only and it holds no image.
template <class Texts, class Images, class Node>
bool hidden_empty_paragraph(const Texts& texts, const Images& images_by_paragraph, Node paragraph) {
    auto it = texts.find(paragraph);
    std::string_view text = it == texts.end() ? std::string_view() : std::string_view(it->second);
    return trim_white_space(text).empty() && !images_by_paragraph.contains(paragraph);
}

// "img{N} image", then the name and the alt text quoted where not empty, and
// " in {place}" where given.
std::string image_line_text(std::size_t position, std::optional<std::string_view> name,
                            std::optional<std::string_view> alt,
                            std::optional<std::string_view> place);

// One indented line per image position, image_line(position) building it,
// each pushed with ref; once lines are left out they are only counted.
template <class ImageLine>
void write_image_lines(TreeWriter& w, const std::vector<std::size_t>& positions,
                       std::optional<std::string_view> ref, ImageLine&& image_line) {
    for (std::size_t pos : positions) {
        if (w.omitted() > 0) w.omit(ref);
        else w.push(fmt::format("  {}", image_line(pos)), ref);
    }
}

// The outline line of a listed paragraph, "{label} {marker} \"{text}\"" with
// the ref "{label}:{end_ref}", then the lines of its images (positions, or
// none). marker() gives the style marker or nothing, text() the paragraph's
// text; neither is asked for once lines are being left out and the footer's
// ref is taken, as the lines would only be counted.
template <class Marker, class Text, class ImageLine>
void write_paragraph_lines(TreeWriter& w, std::string_view label, std::string_view end_ref,
                           const std::vector<std::size_t>* positions, Marker&& marker, Text&& text,
                           ImageLine&& image_line) {
    std::size_t image_count = positions ? positions->size() : 0;
    if (w.omitted() > 0 && w.first_omitted_ref()) {
        for (std::size_t i = 0; i < 1 + image_count; ++i) w.omit();
        return;
    }

    std::string ref = fmt::format("{}:{}", label, end_ref);
    std::string line(label);
    if (std::optional<std::string> tag = marker()) {
        line += ' ';
        line += *tag;
    }
    const std::string& body = text();
    if (!trim_white_space(body).empty()) {
        line += ' ';
        line += quote_cut(body, 80);
    }
    w.push(line, ref);
    if (image_count == 0) return;
    write_image_lines(w, *positions, ref, image_line);
}

}  // namespace lib
