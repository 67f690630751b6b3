/*
 * Checks a range ref against the paragraph count and words the header and image lines of an
 * outline. The functions share no state: counts, names and places come in as arguments, and
 * read_block_range turns the checked paragraph numbers into block positions.
 */
#include "lib/text_outline.hpp"

#include <iterator>

namespace lib {

Result<std::pair<std::uint64_t, std::uint64_t>> read_paragraph_range(std::string_view typed,
                                                                     std::string_view norm,
                                                                     std::size_t paragraphs) {
    std::size_t colon = norm.find(':');
    std::optional<std::uint64_t> a = parse_indexed(norm.substr(0, colon), "p");
    // Without a colon, npos + 1 wraps to 0 and both ends would read the whole ref. listed_blocks
    // sends such refs to its zoom instead.
    std::optional<std::uint64_t> b = parse_indexed(norm.substr(colon + 1), "p");
    if (!a || !b) return fail("bad range '{}': use p8:p40", echo_cut(typed, REF_ECHO_WIDTH));
    // Together these tests bound both ends: of 12 paragraphs, p3:p12 passes, while p3:p13 and
    // p5:p3 are refused.
    if (*a == 0 || *a > *b || *b > paragraphs)
        return fail("bad range '{}' ({})", echo_cut(typed, REF_ECHO_WIDTH),
                    count_noun(paragraphs, "paragraph"));
    return std::pair<std::uint64_t, std::uint64_t>{*a, *b};
}

std::string text_outline_header(std::string_view display_name, std::string_view format,
                                std::size_t paragraphs, std::size_t tables, std::size_t images,
                                std::size_t hidden) {
    std::string header = fmt::format("{} {} {}, {}, {}", display_name, format,
                                     count_noun(paragraphs, "paragraph"), count_noun(tables, "table"),
                                     count_noun(images, "image"));
    if (hidden > 0) fmt::format_to(std::back_inserter(header), ", {} empty hidden", hidden);
    return header;
}

std::string image_line_text(std::size_t position, std::optional<std::string_view> name,
                            std::optional<std::string_view> alt,
                            std::optional<std::string_view> place) {
    // position counts from 0, so the first image is img1.
    std::string line = fmt::format("img{} image", position + 1);
    if (name && !name->empty()) {
        line += ' ';
        line += quote_cut(*name, 40);
    }
    if (alt && !alt->empty()) {
        line += " alt=";
        line += quote_cut(*alt, 60);
    }
    // Only presence is tested here, whereas an empty name or alt text is left out.
    if (place) {
        line += " in ";
        line += *place;
    }
    return line;
}

}  // namespace lib
