#pragma once
// The editable file kinds, the formats table that describes them, and the
// choice of kind from a path's extension.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.hpp"

namespace roads {

using lib::ErrorChain;
using lib::Result;

// The editable kinds, in the order of FORMATS.
enum class FileKind { docx, xlsx, pptx, odt, ods, odp, pdf };

struct FormatRow {
    std::string_view name;
    std::string_view description;
};

// The single source of the offered formats: the formats listing, the
// "Supported:" lists of the kind refusals and kind_listed all read it.
inline constexpr std::array<FormatRow, 7> FORMATS{{
    {"docx", "Word documents: paragraphs, tables, images (read), text edits"},
    {"xlsx", "Excel workbooks: sheets, cells, formulas, tables (read), cell edits"},
    {"pptx", "PowerPoint decks: slides, shapes, tables, speaker notes, text edits"},
    {"odt", "OpenDocument text: paragraphs, tables, images (read), text edits"},
    {"ods", "OpenDocument spreadsheets: sheets, cells, formulas, cell edits"},
    {"odp", "OpenDocument presentations: slides, shapes, tables, speaker notes, text edits"},
    {"pdf", "PDF forms: fields (read), fill text, check boxes, radios and choices"},
}};

// "docx", "xlsx", ... "pdf".
std::string_view kind_name(FileKind kind);

// The kind whose name equals the (already lowercased) extension.
std::optional<FileKind> kind_from_ext(std::string_view ext);

// True when the kind has a row in FORMATS.
bool kind_listed(FileKind kind);

// ".{name}  {description}" for every FORMATS row, in table order.
std::vector<std::string> formats_text();

// ".docx", ".xlsx", ... one per FORMATS row.
std::vector<std::string> extension_list();

// The extension list joined with ", ".
std::string supported_list();

// The refusal of a format that is planned but not offered yet.
ErrorChain planned_format_error(std::string_view ext);

// The kind of a path, from the extension of its last component alone (ASCII
// case ignored); nothing is read from disk. Every other extension is refused
// with a message naming the supported ones.
Result<FileKind> detect_kind(const std::string& path);

// Separators of the platform: '/' and, on Windows, '\\' too.
bool is_path_separator(char c);
// The last component of a path the way path libraries see it: empty and "."
// components do not count, and ".." (or a bare root) leaves no file name.
std::optional<std::string_view> path_file_name(std::string_view path);

// The lowercased extension detect_kind looks at: empty when the file name has
// none, when the path has no file name, or when it is not valid UTF-8.
std::string path_extension(std::string_view path);

}  // namespace roads
