/*
 * Tells the kind of a file from its path alone and words the refusal when there is none to offer.
 * A path is reduced to its last component, then to a lowercased extension, and that is matched
 * against the kind names. A match must also have a row in the formats table, which feeds the
 * listings shown to the user as well. What doesn't match is sorted into planned, not yet
 * supported, missing or unknown extensions, each with its own message.
 */
#include "roads/kinds.hpp"

#include <algorithm>

#include "lib/text_fns.hpp"
#include "lib/utf8.hpp"

namespace roads {
namespace {

// Both lists are consulted only after kind_from_ext has found nothing, so the name of an existing
// kind would have no effect here.
constexpr std::array<std::string_view, 3> PLANNED{"key", "pages", "numbers"};
constexpr std::array<std::string_view, 5> NOT_YET{"docm", "xlsm", "pptm", "dotx", "xltx"};

// The extension list as a sentence: ".a, .b and .c".
std::string extension_sentence() {
    auto exts = extension_list();
    // The call to back() below needs at least one entry.
    if (exts.empty()) return {};
    std::string out;
    // Stops before the last entry, which is added after " and ". A single entry skips the loop and
    // stands alone.
    for (std::size_t i = 0; i + 1 < exts.size(); ++i) {
        if (i > 0) out += ", ";
        out += exts[i];
    }
    if (exts.size() > 1) out += " and ";
    out += exts.back();
    return out;
}

}  // namespace

// Outside Windows a backslash is an ordinary character in a file name, so "a\b.docx" is one
// component there and two on Windows.
bool is_path_separator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// The last component of the path the way path libraries see it: empty and
// "." components do not count, and ".." (or a bare root) leaves no file name.
std::optional<std::string_view> path_file_name(std::string_view path) {
#ifdef _WIN32
    // "Z:w.docx" names w.docx in the current folder of drive Z.
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        path.remove_prefix(2);
#endif
    // Stays unset when there is no real component, as for "", "/" or "./".
    std::optional<std::string_view> last;
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && is_path_separator(path[i])) ++i;
        std::size_t start = i;
        while (i < path.size() && !is_path_separator(path[i])) ++i;
        std::string_view part = path.substr(start, i - start);
        // Skipping these keeps the component before them: "dir/a.docx/" and "dir/a.docx/." both
        // give "a.docx".
        if (part.empty() || part == ".") continue;
        last = part;
    }
    // Only a ".." in last place counts: "../a.docx" still names a.docx, while "a/.." names a
    // folder.
    if (last && *last == "..") return std::nullopt;
    return last;
}

std::string_view kind_name(FileKind kind) {
    switch (kind) {
        case FileKind::docx: return "docx";
        case FileKind::xlsx: return "xlsx";
        case FileKind::pptx: return "pptx";
        case FileKind::odt: return "odt";
        case FileKind::ods: return "ods";
        case FileKind::odp: return "odp";
        case FileKind::pdf: return "pdf";
    }
    return "";
}

// Compares with kind_name, so each spelling is kept in one place. The array is written by hand: a
// new kind must be added to it, or its extension is not recognised.
std::optional<FileKind> kind_from_ext(std::string_view ext) {
    constexpr FileKind all[] = {FileKind::docx, FileKind::xlsx, FileKind::pptx, FileKind::odt,
                                FileKind::ods,  FileKind::odp,  FileKind::pdf};
    for (FileKind k : all)
        if (kind_name(k) == ext) return k;
    return std::nullopt;
}

// A kind can exist in the enum without being offered; detect_kind then refuses it as planned.
bool kind_listed(FileKind kind) {
    return std::any_of(FORMATS.begin(), FORMATS.end(),
                       [&](const FormatRow& row) { return row.name == kind_name(kind); });
}

std::vector<std::string> formats_text() {
    std::vector<std::string> lines;
    lines.reserve(FORMATS.size());
    for (const auto& row : FORMATS) lines.push_back(fmt::format(".{}  {}", row.name, row.description));
    return lines;
}

std::vector<std::string> extension_list() {
    std::vector<std::string> exts;
    exts.reserve(FORMATS.size());
    for (const auto& row : FORMATS) exts.push_back(fmt::format(".{}", row.name));
    return exts;
}

std::string supported_list() {
    std::string out;
    for (const auto& ext : extension_list()) {
        if (!out.empty()) out += ", ";
        out += ext;
    }
    return out;
}

ErrorChain planned_format_error(std::string_view ext) {
    return ErrorChain(fmt::format(
        ".{} is planned but not supported yet: quirepad only lists a format once it has "
        "round-trip tests. Supported: {}",
        ext, supported_list()));
}

// Only the part after the last dot counts: "a.tar.DOCX" gives "docx". A name that merely starts
// with its only dot, such as ".docx", has no extension, and "report." gives an empty one.
std::string path_extension(std::string_view path) {
    auto name = path_file_name(path);
    if (!name) return {};
    std::size_t dot = name->rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string ext(name->substr(dot + 1));
    // Bytes that aren't valid UTF-8 give an empty extension; detect_kind looks at the name again
    // to tell this case from a missing one.
    if (!lib::is_valid_utf8(ext)) return {};
    // Lowercases ASCII letters by hand, so the result doesn't depend on the locale.
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

Result<FileKind> detect_kind(const std::string& path) {
    std::string ext = path_extension(path);
    // An empty extension equals no kind name and matches neither list below, so it reaches its own
    // branch.
    if (auto kind = kind_from_ext(ext)) {
        if (kind_listed(*kind)) return *kind;
        return fail(planned_format_error(ext));
    }
    auto in = [&](const auto& list) { return std::find(list.begin(), list.end(), ext) != list.end(); };
    if (in(PLANNED)) return fail(planned_format_error(ext));
    if (in(NOT_YET))
        return lib::fail(".{} is not supported yet (only {} have round-trip tests)", ext,
                    extension_sentence());
    if (ext.empty()) {
        // No extension to name: say what is missing rather than show '.'.
        auto name = path_file_name(path);
        if (path.empty()) return lib::fail("the file path is empty. Supported: {}", supported_list());
        if (!name) return lib::fail("{} names a folder, not a file. Supported: {}", lib::escape_controls(path), supported_list());
        // The extension is empty, yet text follows a dot that isn't the first character:
        // path_extension refused it as invalid UTF-8. It is shown escaped. Names like ".docx" and
        // "report." go on to the message about a missing extension.
        std::size_t dot = name->rfind('.');
        if (dot != std::string_view::npos && dot > 0 && dot + 1 < name->size())
            return lib::fail("unsupported file type '.{}'. Supported: {}", lib::escape_controls(name->substr(dot + 1)),
                             supported_list());
        return lib::fail("{} has no file extension, which quirepad tells the file type by. Supported: {}",
                         lib::escape_controls(path), supported_list());
    }
    // The extension is the user's own text: shown like every other path.
    return lib::fail("unsupported file type '.{}'. Supported: {}", lib::escape_controls(ext), supported_list());
}

}  // namespace roads
