#pragma once
// Appearance streams for text and choice fields: the default appearance
// string, the field's font and its glyph widths, measuring and encoding
// text, and the content and form XObject that show a value.
//
// Everything here gives no result for what it cannot draw faithfully; the
// caller then drops the stored appearance instead of writing a wrong one.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "lib/error.hpp"
#include "pdf/file/file.hpp"

namespace pdf {

struct DefaultAppearance {
    std::string colour;     // "0 g", "r g b rg" or "c m y k k"
    std::string font_name;  // without "/", escapes decoded
    double size = 0;        // 0: automatic
};

struct FontWidthsMetrics {
    std::vector<double> widths;
    double missing_width = 0;
    std::uint64_t first_char = 0;
};
struct StandardMetrics {
    std::uint8_t index = 0;  // 0 Helvetica, 1 Helvetica-Bold, 2 Times-Roman, 3 Courier
};
struct UnmeasuredMetrics {};

struct FontMetrics {
    using Widths = FontWidthsMetrics;
    using Standard = StandardMetrics;
    using Unmeasured = UnmeasuredMetrics;
    std::variant<Widths, Standard, Unmeasured> v;
};

struct FieldFont {
    std::string name;
    std::string resource;  // the /DR /Font entry's value as PDF text
    FontMetrics metrics;
    bool winansi = false;
};

struct AppearanceLayout {
    DefaultAppearance da;
    std::optional<FieldFont> font;
    std::optional<std::string> background;
    std::optional<std::string> border;
    double border_width = 0;
    double width = 0;
    double height = 0;
    std::int64_t alignment = 0;
};

namespace ap {

inline constexpr std::size_t MAX_TEXT = 20000;
inline constexpr std::size_t MAX_OPTIONS = 10000;

// Width of a code in 1/1000 of the font size, for one of the three tables.
std::uint16_t standard_width(std::uint8_t index, unsigned char code);

std::optional<DefaultAppearance> parse_da(std::string_view da);
lib::Result<std::optional<FieldFont>> resolve_field_font(PdfDocument& document, const PdfObject* dr,
                                                         std::string_view font_name);
lib::Result<std::optional<FontMetrics>> font_widths(PdfDocument& document, const PdfDict& font,
                                                    std::optional<double> missing_width);
bool supported_subtype(const PdfObject* value);
std::string lowercase_name(std::string_view name);
bool known_family(std::string_view lower_name);

std::optional<std::string> encode_text(std::string_view text, const FieldFont& font);
double text_width(const FieldFont& font, std::string_view bytes, double size);
void push_literal(std::string& content, std::string_view bytes);

std::optional<std::pair<std::string, double>> appearance_frame(const AppearanceLayout& layout);
std::optional<std::string> text_content(const AppearanceLayout& layout, std::string_view text, bool multiline);
std::vector<std::string> wrap_lines(const FieldFont& font, std::string_view bytes, double size, double width);
std::optional<std::string> list_box_content(const AppearanceLayout& layout,
                                            const std::vector<std::string>& options,
                                            const std::vector<std::size_t>& selected, std::size_t top);
// `matrix`, when not empty, is written as the form's /Matrix (six numbers).
std::string form_xobject(std::uint32_t number, double width, double height, const FieldFont* font,
                         std::string_view content, std::string_view matrix = {});

}  // namespace ap
}  // namespace pdf
